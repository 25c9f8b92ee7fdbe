// The update check: whether it is due, the request, the outcome recorded in
// "LastUpdate.ini" and handed to the GUI side, one check at a time.
#pragma once

#include "foundation/services/Clock.h"
#include "foundation/services/RegionalSettings.h"
#include "supportlib/Configuration.h"
#include "supportlib/UpdateRules.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace km::qm {

class Library;

// The request: the body of a GET, or nullopt when the address could not be
// opened (no connection, refused, timed out, cancelled through `stop`).
class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    virtual std::optional<std::string> get(const std::string& address, const std::atomic<bool>& stop) = 0;
};

// Everything one check reads, taken on the thread that starts it, so a
// background check never reads the configuration while a setter writes it.
struct UpdateSnapshot {
    std::string address;
    std::int32_t flags = 0;
    UpdateCallbackProc callback = nullptr;
    std::int32_t userData = 0;
    std::intptr_t owner = 0;
    std::string appName;
    std::string description;
    std::string newVersionMarker;
    std::string upToDateMarker;
    std::int32_t updateDays = 30;
    std::int32_t updateTimes = 10;
    std::filesystem::path stateFile;
};

// The GUI side of a check. deliver() is called on the thread that runs the
// check; the implementation carries it over to the GUI thread.
class UpdateSink {
public:
    virtual ~UpdateSink() = default;
    // The request of a foreground check has ended (the progress window goes).
    virtual void requestEnded(const UpdateSnapshot& snapshot) = 0;
    // The outcome: to the callback when the snapshot has one, else to the user.
    virtual void deliver(const UpdateSnapshot& snapshot, const std::string& message, std::int32_t result) = 0;
};

// The remembered state of the last checks (process-wide).
struct UpdateState {
    Date date;          // of the last successful check; 30/12/1899 before any due test
    std::int32_t errors = 0;
    bool read = false;  // the state file was read in this process
};

class UpdateChecker {
public:
    UpdateChecker(const Clock& clock, const RegionalSettings& regional);

    // Due unless the state file holds a date fewer than `updateDays` days ago.
    bool IsUpdateCheckDue(const UpdateSnapshot& snapshot);
    bool ReadLastUpdate(const std::filesystem::path& stateFile);
    void WriteLastUpdate(const std::filesystem::path& stateFile);
    std::int32_t RecordUpdateOutcome(const UpdateSnapshot& snapshot, std::int32_t result);

    // The request, the reading of the reply, the record and the delivery.
    std::int32_t RunUpdateCheck(const UpdateSnapshot& snapshot, HttpFetcher& fetcher, UpdateSink& sink,
                                const std::atomic<bool>& stop);

    const UpdateState& state() const noexcept { return m_state; }

private:
    Date today() const;
    const Clock& m_clock;
    const RegionalSettings& m_regional;
    UpdateState m_state;
};

// What a check needs from its surroundings; the forms give the real ones.
class UpdateEnvironment {
public:
    virtual ~UpdateEnvironment() = default;
    virtual bool onGuiThread() const = 0;
    // The fetcher of one check: a foreground one keeps the GUI responsive while it waits.
    virtual std::unique_ptr<HttpFetcher> fetcher(bool foreground) = 0;
    virtual UpdateSink& sink() = 0;
    // ShowUpdateProgress: the progress window with its marquee and description.
    virtual void showProgress(const UpdateSnapshot& snapshot) = 0;
    // The owner window stands as the application window while a check runs.
    virtual void setOwner(std::intptr_t owner) = 0;
    virtual std::intptr_t owner() const = 0;
    virtual const Clock& clock() const = 0;
    virtual const RegionalSettings& regional() const = 0;
};

// The process-wide check: its lock, its running mark and its background thread.
class UpdateCheck {
public:
    static UpdateCheck& instance();
    ~UpdateCheck();

    // Check: 1 while one runs or when not due (flag 2), 11 when the app code,
    // the address template or the version is missing, 0 for a background
    // check started, else the outcome of the foreground check.
    std::int32_t Check(Library& library, UpdateEnvironment& environment, std::int32_t userData, std::intptr_t owner,
                       std::int32_t flags);

    // Ends a running background check, waits for it and frees the checker
    // with its remembered state (unload).
    void shutdown();
    bool running() const noexcept { return m_running; }

private:
    UpdateCheck() = default;
    UpdateSnapshot snapshot(Library& library, std::int32_t userData, std::intptr_t owner, std::int32_t flags);

    std::recursive_mutex m_lock; // a modal box inside a foreground check may call again
    std::atomic<bool> m_running {false};
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    std::unique_ptr<UpdateChecker> m_checker;
};

} // namespace km::qm
