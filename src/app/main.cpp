// Entry point of the Kestramark program: start-up in its fixed order, then
// the main window and the message loop.
#include "app/QuillmereSupport.h"
#include "foundation/services/Clock.h"
#include "foundation/services/Help.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/services/Shell.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/BaseForm.h"
#include "foundation/forms/QtMessageService.h"
#include "foundation/forms/QtServices.h"
#include "model/settings/OmrIniFile.h"
#include "platform/crash/CrashReport.h"
#include "workspace/startup/FirstRunData.h"
#include "workspace/startup/ProgramStartup.h"
#include "workspace/forms/main/MainWindow.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Qt cannot carry an exception through its event loop: one that reaches
// here is reported as a crash and ends the program.
class KestramarkApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            km::crash::writeCrashReport(std::string("uncaught exception: ") + e.what());
        } catch (...) {
            km::crash::writeCrashReport("uncaught exception of an unknown type");
        }
        std::abort();
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The application comes first: the data-folder prompt of start-up may show.
    KestramarkApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestramark"));

    km::QtMessageService messages;
    km::setApplicationMessages(&messages);
    km::QtFolderPicker folderPicker;
    km::QtKeyState keys;
    km::QuillmereSupport support;
    km::ProgramStartup startup({messages, folderPicker, keys, support, km::ShippedDataFolder()});
    if (startup.run(std::vector<std::string>(argv, argv + argc)) != km::StartupResult::Run)
        return 0;

    km::XdgShell shell;
    km::ShellHelp help(shell, km::GetCommonAppDataFolder(true), &messages);
    km::setApplicationHelp(&help);
    km::QtFilePicker files;
    km::QtTextPrompt prompt;
    km::TfrmMain window(
        {startup.settings(), support, messages, shell, files, prompt, km::systemClock(), keys,
         km::systemRegionalSettings(), km::CaptureDevice()});
    window.showMaximized();
    // The smoke test of the installed program starts it offscreen with this
    // variable set: once the first activation is done, it lists the menus by
    // object name and closes the window the way a user would.
    if (qEnvironmentVariableIsSet("KESTRAMARK_SMOKE_TEST")) {
        QTimer::singleShot(0, &window, [&window] {
            window.onFirstActivation();
            for (auto* action : window.menuBar()->actions())
                if (auto* menu = action->menu())
                    std::printf("menu %s\n", menu->objectName().toUtf8().constData());
            std::fflush(stdout);
            window.close();
        });
    }
    return QApplication::exec();
}
