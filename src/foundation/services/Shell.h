// Opening documents, folders and web addresses with the desktop's own handler.
#pragma once

#include <chrono>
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
// so no character of the target is ever interpreted. The opener runs
// detached; for its first `watch` it is watched, and an opener that fails
// in that time (no browser: it says so on its standard error only and exits
// with an error) means the target was not opened.
class XdgShell final : public Shell {
public:
    explicit XdgShell(std::vector<std::string> opener = {"xdg-open"},
                      std::chrono::milliseconds watch = std::chrono::milliseconds(2000));
    bool open(std::string_view target) override;

private:
    std::vector<std::string> m_opener;
    std::chrono::milliseconds m_watch;
};

// The process-wide shell the program uses.
Shell& systemShell();

// Starts a program with these arguments (argv[0] is looked up in PATH unless
// it holds a "/"), detached from this process. True when exec succeeded and
// the program did not end with an error status within `watch` (a program
// still running then is left to run).
bool startDetached(const std::vector<std::string>& argv,
                   std::chrono::milliseconds watch = std::chrono::milliseconds(0));

} // namespace km
