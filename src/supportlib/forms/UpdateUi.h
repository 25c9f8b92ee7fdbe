// The GUI side of the update check: the progress window, the request kept
// off the GUI thread, and the outcome shown on the GUI thread.
#pragma once

#include "supportlib/UpdateChecker.h"
#include "supportlib/forms/ProgressForm.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace km::qm {

class QtUpdateEnvironment final : public UpdateEnvironment, private UpdateSink {
public:
    QtUpdateEnvironment();
    ~QtUpdateEnvironment() override;

    bool onGuiThread() const override;
    std::unique_ptr<HttpFetcher> fetcher(bool foreground) override;
    UpdateSink& sink() override { return *this; }
    void showProgress(const UpdateSnapshot& snapshot) override;
    void setOwner(std::intptr_t owner) override;
    std::intptr_t owner() const override { return m_owner; }
    const Clock& clock() const override;
    const RegionalSettings& regional() const override;

    // The progress window of the running foreground check (null when none).
    TqmProgressForm* progress() const noexcept { return m_progress.get(); }
    // Makes the receiver of background outcomes on the calling (GUI) thread.
    void attachToGuiThread();
    // Frees the progress window (unload).
    void closeWindows();

private:
    void requestEnded(const UpdateSnapshot& snapshot) override;
    void deliver(const UpdateSnapshot& snapshot, const std::string& message, std::int32_t result) override;

    std::unique_ptr<TqmProgressForm> m_progress;
    QPointer<QObject> m_receiver;
    std::intptr_t m_owner = 0;
};

// Tells the user, or the callback, the outcome of a check (GUI thread).
void ReportUpdateResult(const UpdateSnapshot& snapshot, const std::string& message, std::int32_t result);

QtUpdateEnvironment& updateEnvironment();

// A fetcher that runs another on a worker thread while the GUI thread keeps
// handling its events, so windows (the marquee) stay alive during the request.
class EventLoopFetcher final : public HttpFetcher {
public:
    explicit EventLoopFetcher(std::unique_ptr<HttpFetcher> inner) : m_inner(std::move(inner)) {}
    std::optional<std::string> get(const std::string& address, const std::atomic<bool>& stop) override;

private:
    std::unique_ptr<HttpFetcher> m_inner;
};

// The fetcher the checks use; tests may put a factory with short limits in place.
using FetcherFactory = std::unique_ptr<HttpFetcher> (*)();
void setFetcherFactory(FetcherFactory factory);

} // namespace km::qm
