// The setting of the library's window tests.
#include "FormsFixture.h"

#include "supportlib/Library.h"
#include "supportlib/UpdateChecker.h"
#include "supportlib/forms/QmForms.h"
#include "supportlib/forms/SplashAbout.h"
#include "supportlib/TestBundle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace km::qm::test {

void FormsFixture::SetUp()
{
    // A running check and an open splash are ended before the reset, so neither carries on over
    // library state that has been renewed under it.
    UpdateCheck::instance().shutdown();
    freeSplash();
    Library::instance().reset();
    setLibraryMessages(&messages);
    setLibraryShell(&shell);
}

void FormsFixture::TearDown()
{
    UpdateCheck::instance().shutdown();
    freeSplash();
    // Widgets released with deleteLater live until their DeferredDelete event is handled. No event
    // loop runs at this point, so the events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The message boxes and the shell are members of the fixture and die after TearDown, so the
    // library must let go of them here.
    setLibraryMessages(nullptr);
    setLibraryShell(nullptr);
    Library::instance().reset();
}

void FormsFixture::useBundle(const std::map<std::string, std::string>& entries)
{
    ASSERT_TRUE(Library::instance().resources().load(km::test::writeBundle(root / "bundle.zip", entries)));
}

void whenModal(const char* objectName, std::function<void(QWidget&)> action)
{
    auto* timer = new QTimer(qApp);
    auto shared = std::make_shared<std::function<void(QWidget&)>>(std::move(action));
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, shared, polls, name = QString::fromLatin1(objectName)] {
        // At 10 ms a poll this gives up after about ten seconds.
        if (++*polls > 1000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window " << name.toStdString() << " came up";
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != name || !modal->isVisible())
            return;
        // Stopped before the action runs, because an action that spins the event loop would
        // otherwise be started again by the next timeout.
        timer->stop();
        timer->deleteLater();
        (*shared)(*modal);
    });
    timer->start(10);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace km::qm::test
