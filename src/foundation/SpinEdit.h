// The rules of the two spin edits, apart from their widgets: which typed key
// an edit takes, how its text reads as a number and how a number is shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km {

// The auto-repeat of a held spin button: the first repeat after 400 ms, then
// one every 100 ms while the button stays down.
inline constexpr int kSpinRepeatDelayMs = 400;
inline constexpr int kSpinRepeatIntervalMs = 100;

// The spin edits' key filter, on the typed character (8-bit). Accepted:
// "+", "-", the digits, every character of the decimal separator and every
// control character. Without `editorEnabled` backspace and every printable
// character are refused. `enterIsValid` distinguishes the extended-precision
// edit (Enter reformats) from the single-precision one (Enter beeps).
bool SpinIsValidChar(char key, bool editorEnabled, bool enterIsValid, std::string_view decimalSeparator);

// Values outside [minimum, maximum] are moved to the nearer end; a range
// whose ends are equal clamps nothing.
double ClampSpinValue(double value, double minimum, double maximum) noexcept;

// A number typed with the user's decimal separator (no other separator, no
// grouping), or nothing when the text is no number.
std::optional<double> ParseSpinText(std::string_view text, std::string_view decimalSeparator);

// The extended-precision edit (TRTSpinEdit).
struct RTSpinValueRules {
    double minValue = 0;
    double maxValue = 0;
    int decimalPlaces = 0;
    std::string decimalSeparator = ".";

    // The text (the last text seen when it is empty) as a number; a text that
    // is no number reads as minValue.
    double read(std::string_view text, std::string_view lastText) const;
    // The clamped value with exactly decimalPlaces decimals ("0", "0.0", ...).
    std::string format(double value) const;
};

// The single-precision edit (TFSpinEdit).
struct FSpinValueRules {
    float minValue = 0;
    float maxValue = 0;
    int precision = 2; // the general format's minimum exponent digits
    std::string decimalSeparator = ".";

    // The text as a number; a text that is no number reads as minValue.
    float read(std::string_view text) const;
    // The clamped value in the general format with 7 significant digits.
    std::string format(float value) const;
    // The value in the general format with 5 significant digits.
    std::string textNumber(float value) const;
};

} // namespace km
