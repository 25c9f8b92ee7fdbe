/*
 * Small decisions of the main window as plain functions: texts for the record count and the merge
 * item, the check of a typed file name, and the command behind the scores button. They keep no
 * state and depend on their arguments alone. The name check has one set of rules, which yields
 * either a message or the trimmed name.
 */
#include "workspace/window/MainWindowRules.h"

#include <algorithm>

namespace km {

std::string RecordCountText(std::optional<std::int64_t> recordCount)
{
    if (!recordCount)
        return {};
    // Only exactly 1 is singular, so an open file without candidates reads "0 Records".
    return std::to_string(*recordCount) + (*recordCount == 1 ? " Record" : " Records");
}

std::string MergeCaption(bool anyResponseWindow)
{
    return anyResponseWindow ? "Merge" : "Merge Files";
}

namespace {

// Strips spaces and tabs at both ends; the result is a view into the caller's text and must not
// outlive it.
std::string_view trimBlanks(std::string_view name)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!name.empty() && isBlank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && isBlank(name.back()))
        name.remove_suffix(1);
    return name;
}

bool isControl(char c)
{
    // Without the cast, a signed char would make bytes from 0x80 up negative, and accented letters
    // would count as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

} // namespace

std::optional<std::string> CheckResponseFileName(std::string_view name)
{
    if (ResponseFileNameProblem(name))
        return std::nullopt;
    return std::string(trimBlanks(name));
}

std::optional<std::string> ResponseFileNameProblem(std::string_view typed)
{
    const auto name = trimBlanks(typed);
    // Quotes the name as typed, blanks included, while the tests use the trimmed one.
    const std::string quoted = "Response file name \"" + std::string(typed) + "\"";
    const std::string again = " Please choose a different name.";
    if (name.empty())
        return "A response file needs a name." + again;
    // These two hold no separator or control character, so the later tests would let them through.
    if (name == "." || name == "..")
        return quoted + " names a folder, not a file." + again;
    if (std::any_of(name.begin(), name.end(), isControl))
        return quoted + " contains a control character." + again;
    if (std::any_of(name.begin(), name.end(), isSeparator))
        return quoted + " may not contain \"/\", \"\\\" or \":\": the file stays in its folder." + again;
    return std::nullopt;
}

const char* ScoresButtonCommand(bool hideCorrectAnswers)
{
    return hideCorrectAnswers ? "mnuImportCorrectAnswers" : "mnuEditScores";
}

} // namespace km
