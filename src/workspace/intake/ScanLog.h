// The run log of a response file: every capture run and every import of
// responses appends its lines to "<base name>.log" in the product's
// per-version local data folder; at the end of a run the operator may view
// the lines of that run only.
#pragma once

#include "foundation/services/Clock.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;

// "<base name with its last extension replaced by .log>" in `folder`.
std::filesystem::path ScanLogPath(const std::filesystem::path& folder, std::string_view baseName);
// The same in the product's local data folder of this version (made when missing).
std::filesystem::path ScanLogPath(std::string_view baseName);

// "dd/mm/yyyy hh:mm" and "hh:mm:ss" of the log lines.
std::string LogDateTime(const LocalDateTime& when);
std::string LogTime(const LocalDateTime& when);

class ScanLog {
public:
    explicit ScanLog(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const noexcept { return m_path; }
    // Creates the folder when missing and opens the file for appending,
    // remembering where this run starts. km::FileIoError when it cannot.
    void open();
    bool isOpen() const noexcept { return static_cast<bool>(m_fd); }
    // The text and CR LF; km::FileIoError on a failed write.
    void writeLine(std::string_view text);
    // Does nothing when the log is not open.
    void close() noexcept;
    // Where the current run began in the file.
    std::uint64_t runStart() const noexcept { return m_runStart; }
    // The file from the run's start on.
    std::string runText() const;

    // Header and footer of a capture run.
    void writeRunHeader(bool batch, const LocalDateTime& when);
    void writeRunFooter(bool batch, int accepted, int rejected, const LocalDateTime& when);

private:
    std::filesystem::path m_path;
    UniqueFd m_fd;
    std::uint64_t m_runStart = 0;
};

// Closes the log and asks "Would you like to view the <name> now?"; on Yes
// calls `view` with the caption "View <name>" and the run's text.
void OfferLogView(ScanLog& log, MessageService& messages, std::string_view name,
                  const std::function<void(const std::string& caption, const std::string& text)>& view);

} // namespace km
