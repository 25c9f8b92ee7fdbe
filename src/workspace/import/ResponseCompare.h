// Whether two open response files hold the same exam closely enough to be
// merged or compared: same sheet, same exam layout, same answer key shape and
// the same lookups.
#pragma once

#include <string>

namespace km {

class ResponseDocument;

inline constexpr const char* kHeadersMatch = "OK";

// "OK" when the two files may be merged or compared, else the name of the
// first check that failed ("Decode File Names", "Paper 2 Scoring Style", ...).
std::string CompareHeaders(const ResponseDocument& first, const ResponseDocument& second);

// The error text shown when two files' headers differ; `verb` is "merged" or
// "compared".
std::string HeaderMismatchText(const std::string& firstName, const std::string& secondName, const std::string& verb,
                               const std::string& reason);

} // namespace km
