// Opening documents, folders and web addresses with the desktop's own handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace km {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a file, a folder or a URL (native path text or "scheme:..." URL).
    // True when the handler was started; false when it could not be.
    virtual bool open(std::string_view target) = 0;
};

// Runs the opener ("xdg-open" unless another program is given) with the
// target as its one last argument: an argument vector, never a shell string,
// so no character of the target is ever interpreted. The opener runs detached
// and is never waited for.
class XdgShell final : public Shell {
public:
    explicit XdgShell(std::vector<std::string> opener = {"xdg-open"});
    bool open(std::string_view target) override;

private:
    std::vector<std::string> m_opener;
};

// The process-wide shell the program uses.
Shell& systemShell();

// Starts a program with these arguments (argv[0] is looked up in PATH unless
// it holds a "/"), detached from this process. True when exec succeeded.
bool startDetached(const std::vector<std::string>& argv);

} // namespace km
