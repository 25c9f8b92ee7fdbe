// The update check's pure rules.
#include "supportlib/UpdateRules.h"

#include "foundation/services/PercentEncoding.h"
#include "supportlib/ErrorCodes.h"

#include <array>
#include <cctype>

namespace km::qm {

namespace {

// Supplies the rules of an update check as functions that keep no state and touch no file or
// network. One part fills in the request address, and another splits the reply into a result code
// and a message. decideUpdateReport turns such a code and message into what the user sees, opening
// a link only when isWebLink accepts it. Dates are read by trying the given formats in turn, each
// parsed strictly by shape and then checked against the calendar. Input that does not fit gives
// nullopt, false or an error result, not an exception.
std::string_view trimmed(std::string_view text)
{
    // The cast matters where char is signed: UTF-8 bytes above 127 would otherwise be negative and
    // be cut off as blanks.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

bool isLeapYear(int year)
{
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool validDate(int year, int month, int day)
{
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must pass this test before it is used as an index into kDays.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const int last = kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && isLeapYear(year) ? 1 : 0);
    return day <= last;
}

// A time after the date: digits, ":", "." and blanks, an optional AM or PM.
bool looksLikeTime(std::string_view text)
{
    // Checks only the shape, because the caller throws the time away: "10:30 PM" and even "99:99"
    // pass, while "PM" fails for want of a leading digit.
    text = trimmed(text);
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool allowed = std::isdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.' || c == ' '
                          || c == 'A' || c == 'P' || c == 'M' || c == 'a' || c == 'p' || c == 'm';
        if (!allowed)
            return false;
    }
    return std::isdigit(static_cast<unsigned char>(text.front())) != 0;
}

std::optional<Date> parseWithFormat(std::string_view text, std::string_view format, char separator)
{
    // The order of day, month and year in the format.
    std::string order;
    for (const char c : format) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the first occurrence of each letter counts, so "dd/mm/yyyy" gives "dmy". A format
        // lacking one of the three is refused below.
        if ((lower == 'd' || lower == 'm' || lower == 'y') && order.find(lower) == std::string::npos)
            order += lower;
    }
    if (order.size() != 3)
        return std::nullopt;
    text = trimmed(text);
    const auto blank = text.find(' ');
    if (blank != std::string_view::npos) {
        if (!looksLikeTime(text.substr(blank)))
            return std::nullopt;
        text = text.substr(0, blank);
    }
    std::array<int, 3> parts {};
    std::array<std::size_t, 3> digits {};
    for (std::size_t i = 0; i < 3; ++i) {
        // The first two parts end at a separator and the last takes whatever is left. A part has
        // one to four digits, so value stays at or below 9999 and cannot overflow, and a surplus
        // separator fails the digit test.
        const auto end = i < 2 ? text.find(separator) : text.size();
        if (end == std::string_view::npos || end == 0 || end > 4)
            return std::nullopt;
        int value = 0;
        for (const char c : text.substr(0, end)) {
            if (std::isdigit(static_cast<unsigned char>(c)) == 0)
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        parts[i] = value;
        digits[i] = end;
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    Date date;
    for (std::size_t i = 0; i < 3; ++i) {
        if (order[i] == 'd')
            date.day = parts[i];
        else if (order[i] == 'm')
            date.month = parts[i];
        else
            date.year = digits[i] <= 2 ? parts[i] + (parts[i] < 50 ? 2000 : 1900) : parts[i];
    }
    if (!validDate(date.year, date.month, date.day))
        return std::nullopt;
    return date;
}

} // namespace

std::string formatUpdateAddress(std::string_view urlTemplate, std::string_view appCode, std::string_view version)
{
    std::string address;
    const std::array<std::string, 2> values = {percentEncode(appCode), percentEncode(version)};
    std::size_t next = 0;
    while (!urlTemplate.empty()) {
        // Inserted values go straight to the result and are not searched again. After two
        // replacements the rest is copied unchanged, including a further "%s"; with a single "%s"
        // the version is left out.
        const auto at = next < values.size() ? urlTemplate.find("%s") : std::string_view::npos;
        if (at == std::string_view::npos) {
            address.append(urlTemplate);
            break;
        }
        address.append(urlTemplate.substr(0, at));
        address += values[next++];
        urlTemplate.remove_prefix(at + 2);
    }
    return address;
}

ParsedReply ParseUpdateResponse(std::string_view reply, std::string_view newVersionMarker, std::string_view upToDateMarker)
{
    // An empty reply leaves this view empty; the empty tests then keep it from matching an empty
    // marker. If both markers are the same character, the new-version one wins.
    const std::string_view first = reply.substr(0, 1);
    if (!first.empty() && first == newVersionMarker)
        return {qmUpdateAvailable, std::string(trimmed(reply.substr(1)))};
    if (!first.empty() && first == upToDateMarker)
        return {qmUpdateNotAvailable, std::string(trimmed(reply.substr(1)))};
    return {qmUpdateError, std::string(reply)};
}

std::optional<Date> TryParseDate(std::string_view text, const std::vector<std::string>& formats, char localeSeparator)
{
    char separator = localeSeparator;
    for (const auto& format : formats) {
        for (const char c : format) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                separator = c;
                break;
            }
        }
        // An impossible date moves on to the next format. With "d.m.yyyy" and then "mdy", the text
        // "1.13.2024" fails as month 13, then reads as 13 January, still split at the dot found in
        // the first format.
        if (const auto date = parseWithFormat(text, format, separator))
            return date;
    }
    return std::nullopt;
}

bool isWebLink(std::string_view address)
{
    std::string_view rest;
    // The comparison is case-sensitive, so a scheme in capitals is refused.
    if (address.starts_with("http://"))
        rest = address.substr(7);
    else if (address.starts_with("https://"))
        rest = address.substr(8);
    else
        return false;
    for (const char c : address) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7F' || c == '"' || c == '<' || c == '>' || c == '\\')
            return false;
    }
    // The host part runs to the first slash, question mark or hash. An "@" is refused there
    // because the real host would follow it, but is allowed later in the path; a leading colon
    // means a port without a host.
    const auto hostEnd = rest.find_first_of("/?#");
    const auto host = rest.substr(0, hostEnd);
    return !host.empty() && host.find('@') == std::string_view::npos && host.front() != ':';
}

UpdateReport decideUpdateReport(std::int32_t result, std::int32_t flags, std::string_view message)
{
    using Kind = UpdateReport::Kind;
    // Silent mode still reports an available update; errors and "no update" stay unseen.
    if ((flags & kUpdateSilent) != 0 && result != qmUpdateAvailable)
        return {};
    switch (result) {
    case qmUpdateError:
        if (trimmed(message).empty())
            return {Kind::Information, "Error connecting to the update server.", {}};
        return {Kind::Information, std::string(message), {}};
    case qmUpdateTooManyErrors:
        return {Kind::Information,
                "There is a persistent problem connecting to the update server.\nPlease check the network and firewall "
                "settings.",
                {}};
    case qmUpdateAvailable:
    case qmUpdateNotAvailable: {
        const auto at = message.find("http://");
        if (at == std::string_view::npos)
            return {Kind::Information, std::string(message), {}};
        // The link is everything to the end of the message, so a blank or further words after the
        // address make it fail the test and the whole message is shown as text.
        const std::string link(message.substr(at));
        // Only a well-formed web address is ever opened; anything else is
        // shown as the text it is.
        if (!isWebLink(link))
            return {Kind::Information, std::string(message), {}};
        // A link at index 20 or later has enough text before it to ask a question. At index 19 or
        // earlier it is opened at once and the text before it is not shown.
        if (at + 1 > 20)
            return {Kind::Question, std::string(message.substr(0, at)), link};
        return {Kind::OpenLink, {}, link};
    }
    default:
        return {};
    }
}

} // namespace km::qm
