// The exam details dialog's rules.
#include "foundation/controls/TestNum.h"

#include "foundation/services/Clock.h"
#include "foundation/controls/Tools.h"

namespace km {

// Expands the year shorthand and decides when a test number counts as entered. testNoComplete is
// the base test; okEnabled and okRefused are exact opposites, as are cancelEnabled and
// cancelRefused, so a change to one of a pair must be matched in the other.
std::string ExpandYearShorthand(std::string_view text, const Clock& clock)
{
    // The comparison is case-sensitive; text that does not match is returned with its blanks.
    if (TrimStr(text) != "yy")
        return std::string(text);
    // Always two digits: the years 2000 to 2009 give "00" to "09".
    return PadZeros(std::to_string(clock.now().year % 100), 2);
}

bool TestNoRules::testNoComplete(std::string_view text) const
{
    const std::string trimmed = TrimStr(text);
    if (FreeText)
        return !trimmed.empty();
    return int(trimmed.size()) == maxLength;
}

bool TestNoRules::okEnabled(std::string_view text) const
{
    return !TestNoRequired || testNoComplete(text);
}

bool TestNoRules::cancelEnabled() const noexcept
{
    return !(TestNoRequired && CancelNotAllowed);
}

bool TestNoRules::okRefused(std::string_view text) const
{
    return TestNoRequired && !testNoComplete(text);
}

bool TestNoRules::cancelRefused() const noexcept
{
    return TestNoRequired && CancelNotAllowed;
}

} // namespace km
