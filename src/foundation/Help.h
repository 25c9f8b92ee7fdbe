// Showing a help topic by its help context.
#pragma once

#include "foundation/MessageService.h"

#include <filesystem>

namespace km {

class Shell;

class Help {
public:
    virtual ~Help() = default;
    // Shows the topic of a help context; false when there is no help to show.
    virtual bool show(HelpContext context) = 0;
};

// Opens <data>/help/index.html#<context> through the shell, when that file
// exists; otherwise shows nothing and answers false.
class ShellHelp final : public Help {
public:
    ShellHelp(Shell& shell, std::filesystem::path dataFolder);
    bool show(HelpContext context) override;

    // The page that holds the help topics.
    std::filesystem::path indexFile() const;
    // The URL opened for a context: "file://<index, percent-encoded>#<context>".
    std::string topicUrl(HelpContext context) const;

private:
    Shell& m_shell;
    std::filesystem::path m_dataFolder;
};

} // namespace km
