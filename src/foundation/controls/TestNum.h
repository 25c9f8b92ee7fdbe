// The rules of the exam details dialog: the "yy" shorthand for the year and
// when a test number counts as entered.
#pragma once

#include <string>
#include <string_view>

namespace km {

class Clock;

// A test number text whose trimmed form is "yy" becomes the current year's
// last two digits ("2007" -> "07"); any other text stays as it is.
std::string ExpandYearShorthand(std::string_view text, const Clock& clock);

struct TestNoRules {
    bool FreeText = false;       // any text; otherwise digits, exactly maxLength of them
    bool CancelNotAllowed = false;
    bool TestNoRequired = false;
    int maxLength = 0;

    // The test number is there: free text not blank after trimming, else
    // the trimmed text exactly maxLength characters long.
    bool testNoComplete(std::string_view text) const;
    // OK is enabled when no test number is required or it is complete.
    bool okEnabled(std::string_view text) const;
    // Cancel is enabled unless a test number is required and cancelling is
    // not allowed.
    bool cancelEnabled() const noexcept;
    // OK or Cancel is refused with "Test Number must be entered".
    bool okRefused(std::string_view text) const;
    bool cancelRefused() const noexcept;
};

} // namespace km
