// The update check's state, due test, run and start.
#include "supportlib/UpdateChecker.h"

#include "platform/folders/FolderSource.h"
#include "platform/ini/IniFile.h"
#include "supportlib/Context.h"
#include "supportlib/ErrorCodes.h"
#include "supportlib/Library.h"

#include <exception>

namespace km::qm {

namespace {

constexpr char kSection[] = "AutoUpdate";

// The first character that is neither letter nor digit: "yyyy-mm-dd" gives "-", and a format
// without one gives "/". The cast matters because isalnum is undefined for negative char values.
char separatorOf(std::string_view format)
{
    for (const char c : format)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0)
            return c;
    return '/';
}

} // namespace

UpdateChecker::UpdateChecker(const Clock& clock, const RegionalSettings& regional) : m_clock(clock), m_regional(regional)
{
}

Date UpdateChecker::today() const
{
    const auto now = m_clock.now();
    return {now.year, now.month, now.day};
}

// Fills m_state with today and no errors before touching the file, so a missing file or a failure
// part way leaves usable values. False means that no stored date could be had, which
// IsUpdateCheckDue takes as due.
bool UpdateChecker::ReadLastUpdate(const std::filesystem::path& stateFile)
{
    m_state.date = today();
    m_state.errors = 0;
    m_state.read = true;
    std::error_code error;
    if (!std::filesystem::exists(stateFile, error))
        return false;
    const ini::IniFile file(stateFile);
    m_state.errors = file.readInteger(kSection, "Errors", 0);
    const auto shortDate = m_regional.shortDateFormat();
    // Without a "Date" entry the text defaults to today's date, so such a file passes for a check
    // made today.
    const auto text = file.readString(kSection, "Date", formatDate(shortDate, m_state.date.year, m_state.date.month,
                                                                    m_state.date.day));
    // The regional format leads the list because WriteLastUpdate writes the date in it.
    const auto date = TryParseDate(text, {shortDate, "dd/mm/yyyy", "yyyy-mm-dd", "mm/dd/yyyy"}, separatorOf(shortDate));
    if (date)
        m_state.date = *date;
    return date.has_value();
}

void UpdateChecker::WriteLastUpdate(const std::filesystem::path& stateFile)
{
    ini::IniFile file(stateFile);
    file.apply([this](ini::CustomIniFile& ini) {
        ini.writeString(kSection, "Date",
                        formatDate(m_regional.shortDateFormat(), m_state.date.year, m_state.date.month, m_state.date.day));
        ini.writeInteger(kSection, "Errors", m_state.errors);
    });
}

// When the last date cannot be found out, the check counts as due.
bool UpdateChecker::IsUpdateCheckDue(const UpdateSnapshot& snapshot)
{
    try {
        if (!ReadLastUpdate(snapshot.stateFile))
            return true;
        const auto now = today();
        const auto passed = daysSince18991230(now.year, now.month, now.day)
                          - daysSince18991230(m_state.date.year, m_state.date.month, m_state.date.day);
        // With updateDays 30, a last check on 1 March is due again from 31 March. A stored date in
        // the future gives a negative count and is not due for a positive interval.
        return passed - snapshot.updateDays >= 0;
    } catch (const std::exception&) {
        return true;
    }
}

std::int32_t UpdateChecker::RecordUpdateOutcome(const UpdateSnapshot& snapshot, std::int32_t result)
{
    // A check before any due test in this process starts from the stored
    // state, not from an empty one that would overwrite the last success.
    if (!m_state.read) {
        try {
            ReadLastUpdate(snapshot.stateFile);
        } catch (const std::exception&) {
            // The file is not tried again after this; what ReadLastUpdate had set before it failed
            // stands.
            m_state.read = true;
        }
    }
    // Both are definite answers from the server, so either one restarts the interval and clears
    // the failures. Any other result keeps the date and adds a failure.
    if (result == qmUpdateAvailable || result == qmUpdateNotAvailable) {
        m_state.date = today();
        m_state.errors = 0;
    } else {
        ++m_state.errors;
        // With updateTimes 10, nine failures in a row return their own result; the tenth returns
        // qmUpdateTooManyErrors and the count starts again from 0.
        if (m_state.errors >= snapshot.updateTimes) {
            m_state.errors = 0;
            result = qmUpdateTooManyErrors;
        }
    }
    // Written after failures too, so that the count carries over to the next run of the program.
    WriteLastUpdate(snapshot.stateFile);
    return result;
}

std::int32_t UpdateChecker::RunUpdateCheck(const UpdateSnapshot& snapshot, HttpFetcher& fetcher, UpdateSink& sink,
                                           const std::atomic<bool>& stop)
{
    // Without a reply this preset stands, and RecordUpdateOutcome counts it as a failure.
    ParsedReply outcome {qmUpdateError, {}};
    if (const auto reply = fetcher.get(snapshot.address, stop))
        outcome = ParseUpdateResponse(*reply, snapshot.newVersionMarker, snapshot.upToDateMarker);
    // The same condition under which Check called showProgress. It comes before the stop test, so
    // the sink is told of the end even when the check was stopped.
    if ((snapshot.flags & (kUpdateSilent | kUpdateBackground)) == 0)
        sink.requestEnded(snapshot);
    if (stop)
        return outcome.result; // shutting down: nothing recorded or shown
    // Recording comes before delivery because it can change the result, and the sink must get the
    // same one as the caller.
    outcome.result = RecordUpdateOutcome(snapshot, outcome.result);
    sink.deliver(snapshot, outcome.message, outcome.result);
    return outcome.result;
}

UpdateCheck& UpdateCheck::instance()
{
    static UpdateCheck check;
    return check;
}

// Destroying a std::thread that is still joinable would terminate the program, so the join in
// shutdown has to come first.
UpdateCheck::~UpdateCheck()
{
    shutdown();
}

void UpdateCheck::shutdown()
{
    // Set before the join, so that a running check sees it and ends without recording or
    // delivering. m_lock must not be held here: the thread takes it to clear m_running, and the
    // join would never return.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Cleared again so that a later Check can run normally. Dropping the checker below makes that
    // check read the stored state afresh.
    m_stop = false;
    std::lock_guard lock(m_lock);
    m_checker.reset();
}

// Gathers what a run needs in one object, which a background thread takes by value instead of
// reading the library's settings while they may change. The address stays unset here; Check fills
// it in.
UpdateSnapshot UpdateCheck::snapshot(Library& library, std::int32_t userData, std::intptr_t owner, std::int32_t flags)
{
    const auto& configuration = library.configuration();
    UpdateSnapshot s;
    s.flags = flags;
    s.callback = configuration.UpdateCallback;
    s.userData = userData;
    s.owner = owner;
    s.appName = configuration.AppName;
    s.description = library.GetConfigValue("UpdateDescription");
    s.newVersionMarker = library.GetConfigValue("UpdateResultNewVersionAvailable");
    s.upToDateMarker = library.GetConfigValue("UpdateResultUpToDate");
    s.updateDays = library.GetConfigNumber("UpdateDays", 30);
    s.updateTimes = library.GetConfigNumber("UpdateTimes", 10);
    s.stateFile = GetDataFolder(configuration, folders::systemFolderSource()) / "LastUpdate.ini";
    return s;
}

std::int32_t UpdateCheck::Check(Library& library, UpdateEnvironment& environment, std::int32_t userData,
                                std::intptr_t owner, std::int32_t flags)
{
    std::unique_lock lock(m_lock);
    if (m_running)
        return qmCancelled;
    if (m_thread.joinable())
        m_thread.join(); // the last background check has cleared its mark and is ending
    // Kept from one check to the next, so the date and failure count in its state carry over until
    // shutdown.
    if (!m_checker)
        m_checker = std::make_unique<UpdateChecker>(environment.clock(), environment.regional());
    auto s = snapshot(library, userData, owner, flags);
    // Tested before the arguments, so a check that is not due gives qmCancelled even when the
    // application code or address is missing.
    if ((flags & kUpdateWhenDue) != 0 && !m_checker->IsUpdateCheckDue(s))
        return qmCancelled;
    const auto& configuration = library.configuration();
    const auto urlTemplate = library.GetConfigValue("UpdateURL");
    if (configuration.UpdateAppCode.empty() || urlTemplate.empty() || configuration.UpdateVersion.empty())
        return qmInvalidArgument;
    s.address = formatUpdateAddress(urlTemplate, configuration.UpdateAppCode, configuration.UpdateVersion);
    // Set after the early returns above, so none of them leaves the mark behind and blocks later
    // checks.
    m_running = true;

    if ((flags & kUpdateBackground) != 0) {
        // The fetcher is made on the calling thread and moved into the new one with the copied
        // snapshot. The environment is held by reference and must live until the thread has been
        // joined.
        m_thread = std::thread([this, s, fetcher = environment.fetcher(false), &environment] {
            try {
                m_checker->RunUpdateCheck(s, *fetcher, environment.sink(), m_stop);
            } catch (...) {
                // An exception here ends this check; nothing is reported.
            }
            // Reached after an exception as well. Clearing the mark under m_lock is the thread's
            // last use of the lock, so a Check that finds it cleared can join while holding the
            // lock.
            std::lock_guard last(m_lock);
            m_running = false;
        });
        return qmNoError;
    }

    // Undoes the foreground run's marks on return and on an exception alike. The previous owner is
    // read when this object is built, before setOwner replaces it. As lock was declared earlier,
    // it is released after this destructor has run.
    struct Restore {
        UpdateEnvironment& environment;
        std::intptr_t previous;
        std::atomic<bool>& running;
        ~Restore()
        {
            running = false;
            environment.setOwner(previous);
        }
    } restore {environment, environment.owner(), m_running};
    if (environment.onGuiThread())
        environment.setOwner(owner);
    if ((flags & kUpdateSilent) == 0)
        environment.showProgress(s);
    auto fetcher = environment.fetcher(true);
    return m_checker->RunUpdateCheck(s, *fetcher, environment.sink(), m_stop);
}

} // namespace km::qm
