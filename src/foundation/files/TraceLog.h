// The "/d FILE" trace log: one line per path-macro operation, for support.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// Off unless opened. A debug aid must never break what it traces: a failing
// open leaves it off, a failing write switches it off; neither raises.
class TraceLog {
public:
    TraceLog() = default;
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;
    ~TraceLog();

    // Creates or empties the file and switches the log on; false (and off)
    // when the file cannot be made.
    bool open(const std::filesystem::path& file);
    void close() noexcept;
    bool on() const noexcept { return m_file != nullptr; }

    // Writes the text and a line end, flushed at once.
    void line(std::string_view text) noexcept;

private:
    struct FileClose {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileClose> m_file;
};

// The trace file named on the command line: the argument after "/d" (or
// "-d"), trimmed of blanks; nullopt when there is none.
std::optional<std::filesystem::path> traceFileFromArguments(const std::vector<std::string>& arguments);

// The process-wide log the path macros write to.
TraceLog& GlobalTraceLog();

// Opens the process-wide log when the arguments name a trace file. Called by
// main() before anything expands a macro.
void StartTraceLog(const std::vector<std::string>& arguments);

} // namespace km
