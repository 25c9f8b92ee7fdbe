// The spin edits' key filter and their number reading and formatting.
#include "foundation/SpinEdit.h"

#include "foundation/Numbers.h"

#include <cmath>
#include <limits>

namespace km {

// Holds the key filter and the text-to-number rules of two spin edits, without any widget. Both
// read functions go through ParseSpinText and fall back to minValue, and both format functions
// clamp first. Reading does not clamp, so a value outside the range comes back as typed.
bool SpinIsValidChar(char key, bool editorEnabled, bool enterIsValid, std::string_view decimalSeparator)
{
    // Without the unsigned cast, bytes from 0x80 up could be negative and pass as control
    // characters.
    const auto code = static_cast<unsigned char>(key);
    bool valid = key == '+' || key == '-' || (key >= '0' && key <= '9')
        || decimalSeparator.find(key) != std::string_view::npos || code < 0x20;
    if (key == '\r' && !enterIsValid)
        valid = false;
    if (!editorEnabled && (key == '\b' || code >= 0x20))
        valid = false;
    return valid;
}

double ClampSpinValue(double value, double minimum, double maximum) noexcept
{
    if (minimum == maximum)
        return value;
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}

std::optional<double> ParseSpinText(std::string_view text, std::string_view decimalSeparator)
{
    // Only the user's separator marks the decimals; "." means nothing else
    // where the separator is ",", so "1.5" is no number there.
    std::string stored;
    for (std::size_t i = 0; i < text.size();) {
        if (!decimalSeparator.empty() && text.substr(i).starts_with(decimalSeparator)) {
            stored += '.';
            i += decimalSeparator.size();
        } else {
            // Reached only when "." is not the separator: with "," the text "1,5" is stored as
            // "1.5", while "1.5" is refused.
            if (text[i] == '.')
                return std::nullopt;
            stored += text[i++];
        }
    }
    return parseStoredFloat(stored);
}

double RTSpinValueRules::read(std::string_view text, std::string_view lastText) const
{
    // Only an empty text falls back to lastText; a wrong one goes straight to minValue.
    const auto value = ParseSpinText(text.empty() ? lastText : text, decimalSeparator);
    return value ? *value : minValue;
}

std::string RTSpinValueRules::format(double value) const
{
    return formatFixed(ClampSpinValue(value, minValue, maxValue), decimalPlaces, decimalSeparator);
}

float FSpinValueRules::read(std::string_view text) const
{
    const auto value = ParseSpinText(text, decimalSeparator);
    // Checked before narrowing, because converting a double beyond the float range is undefined;
    // 1e39 therefore reads as minValue.
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return minValue;
    return float(*value);
}

std::string FSpinValueRules::format(float value) const
{
    const double clamped = ClampSpinValue(double(value), double(minValue), double(maxValue));
    return formatGeneral(double(float(clamped)), 7, precision > 4 ? 4 : precision, decimalSeparator);
}

std::string FSpinValueRules::textNumber(float value) const
{
    return formatGeneral(double(value), 5, 0, decimalSeparator);
}

} // namespace km
