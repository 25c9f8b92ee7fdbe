// Help topics opened in the browser from the help folder of the data.
#include "foundation/Help.h"

#include "foundation/Shell.h"

#include <string>

namespace km {

namespace {

// Percent-encodes a path for a file URL; "/" and the unreserved characters stay.
std::string percentEncodePath(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

} // namespace

ShellHelp::ShellHelp(Shell& shell, std::filesystem::path dataFolder) : m_shell(shell), m_dataFolder(std::move(dataFolder))
{
}

std::filesystem::path ShellHelp::indexFile() const
{
    return m_dataFolder / "help" / "index.html";
}

std::string ShellHelp::topicUrl(HelpContext context) const
{
    std::error_code error;
    auto index = std::filesystem::absolute(indexFile(), error);
    if (error)
        index = indexFile();
    return "file://" + percentEncodePath(index.lexically_normal().string()) + "#" + std::to_string(context);
}

bool ShellHelp::show(HelpContext context)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(indexFile(), error))
        return false;
    return m_shell.open(topicUrl(context));
}

} // namespace km
