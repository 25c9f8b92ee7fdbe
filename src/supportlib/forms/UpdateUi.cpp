// The GUI side of the update check.
#include "supportlib/forms/UpdateUi.h"

#include "foundation/services/MessageService.h"
#include "supportlib/CurlFetcher.h"
#include "supportlib/Library.h"
#include "supportlib/UpdateRules.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>

#include <thread>

namespace km::qm {

namespace {

FetcherFactory g_factory = nullptr;

std::unique_ptr<HttpFetcher> makeFetcher()
{
    return g_factory ? g_factory() : std::make_unique<CurlFetcher>();
}

} // namespace

void setFetcherFactory(FetcherFactory factory)
{
    g_factory = factory;
}

std::optional<std::string> EventLoopFetcher::get(const std::string& address, const std::atomic<bool>& stop)
{
    if (!QCoreApplication::instance())
        return m_inner->get(address, stop);
    QEventLoop loop;
    std::optional<std::string> reply;
    std::thread worker([&] {
        try {
            reply = m_inner->get(address, stop);
        } catch (...) {
            reply.reset();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return reply;
}

QtUpdateEnvironment& updateEnvironment()
{
    static QtUpdateEnvironment environment;
    return environment;
}

QtUpdateEnvironment::QtUpdateEnvironment() = default;

QtUpdateEnvironment::~QtUpdateEnvironment()
{
    closeWindows();
}

void QtUpdateEnvironment::closeWindows()
{
    if (QCoreApplication::instance())
        m_progress.reset();
    else
        static_cast<void>(m_progress.release()); // its application has gone with it
}

bool QtUpdateEnvironment::onGuiThread() const
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::unique_ptr<HttpFetcher> QtUpdateEnvironment::fetcher(bool foreground)
{
    if (foreground)
        return std::make_unique<EventLoopFetcher>(makeFetcher());
    return makeFetcher();
}

void QtUpdateEnvironment::attachToGuiThread()
{
    if (!m_receiver && onGuiThread()) {
        auto* app = QCoreApplication::instance();
        auto* receiver = new QObject(app); // goes with the application
        // A background check still running when the program quits ends
        // while the application is whole, so no outcome is posted to it
        // while it is being torn down.
        QObject::connect(app, &QCoreApplication::aboutToQuit, receiver, [] { UpdateCheck::instance().shutdown(); });
        m_receiver = receiver;
    }
}

void QtUpdateEnvironment::showProgress(const UpdateSnapshot& snapshot)
{
    requireApplication();
    m_progress.reset();
    m_progress = std::make_unique<TqmProgressForm>(Library::instance(), applicationWindow());
    m_progress->show();
    m_progress->SetMarquee(true);
    m_progress->SetDescription(snapshot.description);
    QCoreApplication::processEvents();
}

void QtUpdateEnvironment::setOwner(std::intptr_t owner)
{
    m_owner = owner;
    setApplicationWindow(windowOfHandle(owner));
}

const Clock& QtUpdateEnvironment::clock() const
{
    return systemClock();
}

const RegionalSettings& QtUpdateEnvironment::regional() const
{
    return systemRegionalSettings();
}

void QtUpdateEnvironment::requestEnded(const UpdateSnapshot&)
{
    m_progress.reset();
}

void QtUpdateEnvironment::deliver(const UpdateSnapshot& snapshot, const std::string& message, std::int32_t result)
{
    if (onGuiThread()) {
        ReportUpdateResult(snapshot, message, result);
        return;
    }
    // From the background thread: carried over to the GUI thread that
    // started the check, and dropped when the application has gone.
    QPointer<QObject> receiver = m_receiver;
    if (!receiver)
        return;
    QMetaObject::invokeMethod(receiver.data(), [snapshot, message, result] {
        try {
            ReportUpdateResult(snapshot, message, result);
        } catch (...) {
            // A report that fails shows nothing more; the check has ended.
        }
    }, Qt::QueuedConnection);
}

void ReportUpdateResult(const UpdateSnapshot& snapshot, const std::string& message, std::int32_t result)
{
    if (snapshot.callback) {
        snapshot.callback(snapshot.userData, snapshot.flags, message.c_str(), result);
        return;
    }
    const auto report = decideUpdateReport(result, snapshot.flags, message);
    auto& messages = libraryMessages();
    switch (report.kind) {
    case UpdateReport::Kind::Nothing:
        return;
    case UpdateReport::Kind::Information:
        messages.show(MessageType::Information, report.text, {MessageButton::OK}, kNoHelpContext);
        return;
    case UpdateReport::Kind::Question:
        // Titled with the application's name, owned by the check's owner window.
        if (messages.show(MessageType::Custom, report.text, {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
            != mrYes)
            return;
        ShellOpen(report.link);
        return;
    case UpdateReport::Kind::OpenLink:
        ShellOpen(report.link);
        return;
    }
}

} // namespace km::qm
