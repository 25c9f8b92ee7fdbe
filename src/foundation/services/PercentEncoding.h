// Percent-encoding of texts placed into URLs.
#pragma once

#include <string>
#include <string_view>

namespace km {

// Every byte but the unreserved characters (letters, digits, "-", ".", "_",
// "~") and those in `alsoKeep` becomes "%" and two upper-case hex digits.
std::string percentEncode(std::string_view text, std::string_view alsoKeep = {});

} // namespace km
