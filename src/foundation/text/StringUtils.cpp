// String-list files, the error-details box and buffer helpers.
#include "foundation/text/StringUtils.h"

#include "foundation/services/RegionalSettings.h"
#include "platform/Codec.h"
#include "platform/Error.h"
#include "platform/FileIo.h"
#include "platform/ReplacementFile.h"
#include "platform/UniqueFd.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <typeinfo>

namespace km {
namespace {

// Reads and writes lists of text lines and reports failures to the user. Loading runs
// openTextFile, then textFileLines, which converts marked UTF-8 and hands the text to splitLines;
// the load that shows boxes and the one that throws share that path and differ only in how a
// failed open is reported. The error boxes build on one another: ShowErrorOnce calls
// ShowErrorDetails, which takes its second text from ExceptionDetailsText. Nothing is kept between
// calls except the format settings object; the ignore answer lives with the caller.
constexpr std::string_view kDetailsQuestion = "Do you want to see the details of this problem ?";
constexpr std::string_view kIgnoreQuestion = "Do you want to ignore subsequent errors like this?";
constexpr std::string_view kOpenedElsewhere = "Please check if the file is not already opened by another application.";

std::string demangledName(const std::type_info& type)
{
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // A name that cannot be demangled falls back to the raw type name, so the details box still
    // has something to show.
    if (status != 0 || !name)
        return type.name();
    std::string result(name);
    // __cxa_demangle allocates its result with malloc, so it is copied into a string first and
    // then released with free, not delete.
    std::free(name);
    return result;
}

} // namespace

std::string fileErrorText(std::string_view action, const std::filesystem::path& fileName)
{
    std::string text = "Error ";
    text += action;
    text += " '" + fileName.string() + "'. \r\n";
    text += kOpenedElsewhere;
    return text;
}

namespace {

std::string readWhole(int fd, const std::filesystem::path& fileName)
{
    const auto bytes = readToEnd(fd, fileName);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Each break closes the line begun at `start`, and CR followed by LF is consumed as one break.
// "a\r\n\nb" gives "a", "" and "b": the pair ends the first line, the lone LF ends an empty one,
// and the rest is added after the loop. Empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        ++i;
        if (c == '\r' && i < text.size() && text[i] == '\n')
            ++i;
        start = i;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

const RegionalSettings& EnGBFormatSettings()
{
    static const FixedRegionalSettings settings(".", ",", "dd/mm/yyyy");
    return settings;
}

// typeid on a reference to a polymorphic class yields the dynamic type, so the box names the
// exception really thrown, not std::exception. One trailing full stop is dropped from the message
// because one is appended again.
std::string ExceptionDetailsText(const std::exception& error)
{
    std::string message = error.what();
    if (!message.empty() && message.back() == '.')
        message.pop_back();
    return "Exception " + demangledName(typeid(error)) + ".\r\n" + message + ".";
}

void ShowErrorDetails(MessageService& messages, std::string_view text, const std::exception* error,
                      HelpContext helpContext)
{
    if (!error) {
        messages.show(MessageType::Error, text, {MessageButton::OK}, kNoHelpContext);
        return;
    }
    std::string question(text);
    question += "\r\n\r\n";
    question += kDetailsQuestion;
    if (messages.show(MessageType::Error, question, {MessageButton::Yes, MessageButton::No}, helpContext) == mrYes)
        messages.show(MessageType::Error, ExceptionDetailsText(*error), {MessageButton::OK}, kNoHelpContext);
}

// An `answer` of mrYes suppresses everything, and 0 means the user has not been asked yet. Any
// other stored value keeps the error boxes coming but does not ask the ignore question again.
void ShowErrorOnce(MessageService& messages, int& answer, std::string_view text, const std::exception* error,
                   HelpContext helpContext)
{
    if (answer == mrYes)
        return;
    ShowErrorDetails(messages, text, error, helpContext);
    if (answer == 0)
        answer = messages.show(MessageType::Error, kIgnoreQuestion, {MessageButton::Yes, MessageButton::No},
                               kNoHelpContext);
}

namespace {

// The file opened for reading, or the system's reason it cannot be (a folder
// counts as unreadable).
UniqueFd openTextFile(const std::filesystem::path& fileName, int& openError)
{
    UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    // errno is read straight after open, before another call can change it.
    openError = fd ? 0 : errno;
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX systems, so it has to be recognised here;
    // otherwise the failure would only appear at the first read.
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode))
        openError = EISDIR;
    return fd;
}

std::vector<std::string> textFileLines(int fd, const std::filesystem::path& fileName)
{
    std::string text = readWhole(fd, fileName);
    // A file saved as UTF-8 with its byte-order mark comes in as stored text.
    if (text.starts_with("\xEF\xBB\xBF"))
        text = utf8ToCp1252(std::string_view(text).substr(3));
    return splitLines(text);
}

} // namespace

bool LoadStringsFromFile(MessageService& messages, std::vector<std::string>& lines,
                         const std::filesystem::path& fileName)
{
    int openError = 0;
    const UniqueFd fd = openTextFile(fileName, openError);
    if (openError != 0) {
        const FileIoError error(fileName, "open", openError);
        ShowErrorDetails(messages, fileErrorText("opening", fileName), &error, kNoHelpContext);
        return false;
    }
    // Assigned only once the whole file has been read, so an exception while reading leaves the
    // caller's lines as they were.
    lines = textFileLines(fd.get(), fileName);
    return true;
}

std::vector<std::string> ReadTextFileLines(const std::filesystem::path& fileName)
{
    int openError = 0;
    const UniqueFd fd = openTextFile(fileName, openError);
    if (openError != 0)
        throw FileIoError(fileName, "open", openError);
    return textFileLines(fd.get(), fileName);
}

bool SaveStringsToFile(MessageService& messages, const std::vector<std::string>& lines,
                       const std::filesystem::path& fileName)
{
    std::unique_ptr<ReplacementFile> file;
    try {
        std::error_code ec;
        // The error_code overload does not throw when the path cannot be examined; it returns
        // false and the replacement file's constructor gets to report the trouble.
        if (std::filesystem::is_directory(fileName, ec))
            throw FileIoError(fileName, "create", EISDIR);
        file = std::make_unique<ReplacementFile>(fileName);
    } catch (const FileIoError& error) {
        ShowErrorDetails(messages, fileErrorText("creating", fileName), &error, kNoHelpContext);
        return false;
    }
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    // Writing and committing stand outside the try block, so their exceptions reach the caller
    // instead of the "creating" box.
    file->sink().write(std::string_view(text));
    file->commit();
    return true;
}

std::string StripCharsBelow(std::span<const char> buffer, char limit)
{
    std::string result;
    // Plain char may be signed. Compared as signed, byte 0xE9 would be negative and fall below a
    // limit of 0x20; as unsigned, 233 is kept.
    const auto floor = static_cast<unsigned char>(limit);
    for (const char c : buffer)
        if (static_cast<unsigned char>(c) >= floor)
            result += c;
    return result;
}

void TruncateAtNul(std::string& text)
{
    const auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.erase(nul);
}

} // namespace km
