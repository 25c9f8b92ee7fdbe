// Help topics opened in the browser from the help folder of the data.
#include "foundation/services/Help.h"

#include "foundation/services/PercentEncoding.h"
#include "foundation/services/Shell.h"
#include "platform/Codec.h"

#include <fstream>
#include <iterator>
#include <string>

namespace km {

namespace {

// Whether the help page has the topic: an element whose id is the context.
bool hasTopic(const std::filesystem::path& page, HelpContext context)
{
    std::ifstream in(page, std::ios::binary);
    if (!in)
        return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The closing quote is part of the search, so context 12 does not match id="123". An id in
    // single quotes is not found.
    return text.find("id=\"" + std::to_string(context) + "\"") != std::string::npos;
}

} // namespace

ShellHelp::ShellHelp(Shell& shell, std::filesystem::path dataFolder, MessageService* messages)
    : m_shell(shell), m_dataFolder(std::move(dataFolder)), m_messages(messages)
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
    // absolute() reports failure through the error code instead of throwing; the path then stays
    // as it was given.
    if (error)
        index = indexFile();
    return "file://" + percentEncode(index.lexically_normal().string(), "/") + "#" + std::to_string(context);
}

bool ShellHelp::show(HelpContext context)
{
    std::error_code error;
    // Both checks come before the shell is asked, so a context without a topic never opens the
    // browser.
    if (!std::filesystem::is_regular_file(indexFile(), error) || !hasTopic(indexFile(), context))
        return false;
    if (m_shell.open(topicUrl(context)))
        return true;
    // With nobody to tell, the failed start is answered like a missing topic.
    if (!m_messages)
        return false;
    std::filesystem::path page = std::filesystem::absolute(indexFile(), error);
    if (error)
        page = indexFile();
    // Message boxes take 8-bit stored text, hence the conversion of the path. It is made absolute
    // above so that the user can find the file.
    m_messages->show(MessageType::Warning,
                     "The help could not be shown: no web browser was found to open it.\r\n\r\n"
                     "The help is the file\r\n" + utf8ToCp1252(page.lexically_normal().string())
                         + "\r\nwhich any web browser can open.",
                     {MessageButton::OK}, kNoHelpContext);
    return true;
}

} // namespace km
