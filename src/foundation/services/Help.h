// Showing a help topic by its help context.
#pragma once

#include "foundation/services/MessageService.h"

#include <filesystem>

namespace km {

class Shell;

class Help {
public:
    virtual ~Help() = default;
    // Shows the topic of a help context; false when there is no help to show.
    virtual bool show(HelpContext context) = 0;
};

// Opens <data>/help/index.html#<context> through the shell when that file
// has the context's topic (an element with the context as its id);
// otherwise shows nothing and answers false, so a caller may try a wider
// topic. When no program can show the page, says so through `messages`
// (naming the file, which the user may open by hand) and answers true:
// the request was dealt with and no other topic is tried.
class ShellHelp final : public Help {
public:
    ShellHelp(Shell& shell, std::filesystem::path dataFolder, MessageService* messages = nullptr);
    bool show(HelpContext context) override;

    // The page that holds the help topics.
    std::filesystem::path indexFile() const;
    // The URL opened for a context: "file://<index, percent-encoded>#<context>".
    std::string topicUrl(HelpContext context) const;

private:
    Shell& m_shell;
    std::filesystem::path m_dataFolder;
    MessageService* m_messages;
};

} // namespace km
