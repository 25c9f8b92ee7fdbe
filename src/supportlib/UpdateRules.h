// The update check's pure rules: the address, the reply, the dates of the
// state file and what the user is told.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km::qm {

// Flags of CheckForUpdates.
inline constexpr std::int32_t kUpdateSilent = 1;
inline constexpr std::int32_t kUpdateWhenDue = 2;
inline constexpr std::int32_t kUpdateBackground = 4;

// The template with its first "%s" replaced by the app code and its second by
// the version, both percent-encoded; nothing else of the template changes.
std::string formatUpdateAddress(std::string_view urlTemplate, std::string_view appCode, std::string_view version);

struct ParsedReply {
    std::int32_t result;
    std::string message;
};
// The reply's first character against the two markers: 32 or 33 with the
// rest trimmed of blanks and control characters, else 34 with the whole reply.
ParsedReply ParseUpdateResponse(std::string_view reply, std::string_view newVersionMarker, std::string_view upToDateMarker);

struct Date {
    int year = 1899;
    int month = 12;
    int day = 30;
    bool operator==(const Date&) const = default;
};

// The first of the formats (classic letters: d, dd, m, mm, yy, yyyy) that
// reads the text as a date, optionally followed by a time. Each format's
// separator is its first character that is neither letter nor digit (the
// previous format's when it has none, at first `localeSeparator`).
std::optional<Date> TryParseDate(std::string_view text, const std::vector<std::string>& formats, char localeSeparator);

// What the user is told of an outcome.
struct UpdateReport {
    enum class Kind { Nothing, Information, Question, OpenLink };
    Kind kind = Kind::Nothing;
    std::string text; // the box's text (for a question: the message before the link)
    std::string link; // the address to open (question answered Yes, or at once)
};
UpdateReport decideUpdateReport(std::int32_t result, std::int32_t flags, std::string_view message);

// An absolute http or https address with a host and no blank or control
// character: the only kind of link the check ever opens.
bool isWebLink(std::string_view address);

} // namespace km::qm
