// Help topics opened in the browser from the help folder of the data.
#include "foundation/Help.h"

#include "foundation/PercentEncoding.h"
#include "foundation/Shell.h"

#include <string>

namespace km {

// Turns a help context into a file URL with the number as its fragment and hands it to the shell,
// after checking that the index page exists.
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
    // Only the path is encoded; the "#" is added afterwards so that it still separates the
    // fragment.
    return "file://" + percentEncode(index.lexically_normal().string(), "/") + "#" + std::to_string(context);
}

bool ShellHelp::show(HelpContext context)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(indexFile(), error))
        return false;
    return m_shell.open(topicUrl(context));
}

} // namespace km
