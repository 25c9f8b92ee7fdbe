// Check digits of candidate numbers and validation of captured fields.
#include "model/sheet/CandidateNumberCheck.h"

#include "model/sheet/SheetDef.h"

#include <array>
#include <charconv>
#include <optional>

namespace km {

namespace {

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The part of `text` that starts at `start` (0-based) and is `length` long,
// cut to what the text holds.
std::string_view stretch(std::string_view text, std::size_t start, std::size_t length) noexcept
{
    if (start >= text.size())
        return {};
    return text.substr(start, length);
}

// A whole integer: leading blanks and a sign allowed, nothing after the digits.
std::optional<std::int64_t> wholeInteger(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !isDigit(text.front()))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

// At least `digits` digits, zero-filled, and a minus sign before them for a
// negative value (the classic "%4.4d").
std::string zeroFilled(std::int64_t value, std::size_t digits)
{
    auto text = std::to_string(value < 0 ? -value : value);
    if (text.size() < digits)
        text.insert(0, digits - text.size(), '0');
    return value < 0 ? "-" + text : text;
}

} // namespace

bool CheckCandidateNumber(std::string_view number, const TChecksum& rule, const CandidateNumberContext& file)
{
    if (static_cast<std::int64_t>(number.size()) > rule.Length)
        return false;
    if (rule.Custom)
        return IsValidCustomerCandidateNo(number, rule.Name, file);
    if (rule.Modulus == 0)
        return false; // no rule can be applied; the loader refuses such a sheet
    long sum = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        // Only 12 weights exist; a position beyond them has weight 0 and so
        // fails like any other position without a weight.
        const int weight = i < rule.Mults.size() ? rule.Mults[i] : 0;
        if (weight == 0)
            return false;
        if (isDigit(number[i]))
            sum += (number[i] - '0') * weight;
    }
    return sum % rule.Modulus == 0;
}

bool IsValidCustomerCandidateNo(std::string_view number, std::string_view ruleName, const CandidateNumberContext& file)
{
    if (ruleName == "BRAVEL" || file.DecodeFile == "BRAVEL.DEC")
        return CheckCandidateNoMod11(number, file.ExamNumber);
    return false;
}

bool CheckCandidateNoMod11(std::string_view number, std::int32_t examNumber)
{
    const std::string digits = (zeroFilled(examNumber, 4) + std::string(number.substr(0, 5))).substr(0, 9);
    // A number too short to give nine digits and two check characters is
    // refused: it cannot carry the check digits at all.
    if (digits.size() != 9 || number.size() < 7)
        return false;
    static constexpr std::array<int, 9> kWeights{4, 3, 2, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!isDigit(digits[i]))
            return false;
        sum += kWeights[i] * (digits[i] - '0');
    }
    return number.substr(5, 2) == zeroFilled(11 - sum % 11, 2);
}

bool ValidateFieldValue(std::string_view value, const TFieldValidation& rule, std::string_view comparison, bool trim,
                        MessageService& messages, bool* maskNoticeShown)
{
    if (rule.BasedOnFileName || rule.BasedOnTestNo) {
        std::size_t start = 0;
        std::size_t length = rule.FieldLength;
        if (trim) {
            start = rule.IgnoreAtStartIfAnswers;
            const std::size_t ignored = std::size_t(rule.IgnoreAtStartIfAnswers) + rule.IgnoreAtEndIfAnswers;
            length = length > ignored ? length - ignored : 0;
        }
        if (stretch(value, start, length) != stretch(comparison, start, length))
            return false;
    }
    if (rule.MinValue != 0 || rule.MaxValue != 0) {
        const auto number = wholeInteger(value);
        return number && *number >= rule.MinValue && *number <= rule.MaxValue;
    }
    if (!rule.FieldMask.empty() && !(maskNoticeShown && *maskNoticeShown)) {
        messages.show(MessageType::Information, "Validation masks have not been implemented", {MessageButton::OK},
                      kNoHelpContext);
        if (maskNoticeShown)
            *maskNoticeShown = true;
    }
    return true;
}

} // namespace km
