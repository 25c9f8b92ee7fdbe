// String lists that own their objects, string-list load and save with the
// standard error box, the error-details box, and small buffer helpers.
#pragma once

#include "foundation/services/MessageService.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace km {

class RegionalSettings;

// The process-wide English (United Kingdom) format of numbers and dates kept
// in stored texts ("." decimal point, "dd/mm/yyyy"), whatever the user's
// locale; the conversions themselves are in Numbers.h.
const RegionalSettings& EnGBFormatSettings();

// A string list whose lines own the objects attached to them: deleting a line
// or clearing the list frees those objects.
template <class T>
class TObjectStringList {
public:
    std::size_t Add(std::string text, std::unique_ptr<T> object = nullptr)
    {
        m_lines.push_back({std::move(text), std::move(object)});
        return m_lines.size() - 1;
    }
    void Delete(std::size_t index) { m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(index)); }
    void Clear() noexcept { m_lines.clear(); }

    std::size_t Count() const noexcept { return m_lines.size(); }
    const std::string& Strings(std::size_t index) const { return m_lines[index].text; }
    T* Objects(std::size_t index) const { return m_lines[index].object.get(); }
    // Replaces the line's object, freeing the one it had.
    void SetObject(std::size_t index, std::unique_ptr<T> object) { m_lines[index].object = std::move(object); }
    // Orders the lines by their texts with `less`; equal texts keep no set order.
    template <class Less>
    void SortByText(Less less)
    {
        std::sort(m_lines.begin(), m_lines.end(), [&](const Line& a, const Line& b) { return less(a.text, b.text); });
    }

private:
    struct Line {
        std::string text;
        std::unique_ptr<T> object;
    };
    std::vector<Line> m_lines;
};

// "Error <action> '<file>'. " and the line asking whether another program has it open.
std::string fileErrorText(std::string_view action, const std::filesystem::path& fileName);

// Error box with the text, and when an exception is given the question
// whether to see its details (then a second box with its kind and message).
void ShowErrorDetails(MessageService& messages, std::string_view text, const std::exception* error,
                      HelpContext helpContext);

// For a series of like errors: `answer` starts at 0 and is kept by the caller.
// After the first error the user is asked whether to ignore further ones; a
// Yes stored in `answer` silences the rest of the series.
void ShowErrorOnce(MessageService& messages, int& answer, std::string_view text, const std::exception* error,
                   HelpContext helpContext);

// The kind and message of an exception as the details box shows them.
std::string ExceptionDetailsText(const std::exception& error);

// Loads a text file (CR, LF or CRLF line breaks; a UTF-8 file with its mark
// becomes stored text) into `lines`, replacing what they held. A file that
// cannot be opened gets the standard error box and a false result; any later
// failure is thrown to the caller.
bool LoadStringsFromFile(MessageService& messages, std::vector<std::string>& lines,
                         const std::filesystem::path& fileName);

// The lines of a text file read as LoadStringsFromFile reads them; a file
// that cannot be opened or read raises FileIoError for the caller to show.
std::vector<std::string> ReadTextFileLines(const std::filesystem::path& fileName);

// Saves the lines with CRLF after each one, through a temporary file that
// replaces the old file only when complete. A file that cannot be created gets
// the standard error box and a false result; a later failure is thrown.
bool SaveStringsToFile(MessageService& messages, const std::vector<std::string>& lines,
                       const std::filesystem::path& fileName);

// The characters of the whole buffer whose code is at least `limit`, in order
// (codes compared as unsigned bytes).
std::string StripCharsBelow(std::span<const char> buffer, char limit);

// The lines of a text split at CR, LF or CRLF; a break at the very end adds
// no empty line.
std::vector<std::string> splitLines(std::string_view text);

// Cuts the text before its first NUL.
void TruncateAtNul(std::string& text);

} // namespace km
