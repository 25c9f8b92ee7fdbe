// A Qt program without a version block that loads libQuillmere.so by name:
// the library's windows run on this host's QApplication, and what needs the
// host's version information fails the way the library says.
#include "supportlib/Quillmere.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int failures = 0;

void expect(const char* what, bool ok)
{
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    const char* text = nullptr;
    expect("no version block: GetVersionText gives 10", GetVersionText("FileVersion", &text) == 10);
    expect("no version block: CheckForUpdates gives 11", CheckForUpdates(0, 0, 0) == 11);
    expect("no version block: ShowSplashAbout gives 6", ShowSplashAbout(0, 1) == 6);
    GetLastError(&text);
    expect("the last error names the export and the cause",
           std::strcmp(text, "ShowSplashAbout: The program file has no version information") == 0);
    expect("HideSplashAbout with no window gives 1", HideSplashAbout(0) == 1);

    // The agreement from the bundle beside the library, accepted by a click.
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QStringLiteral("TqmLicenceAgreementForm"))
            return;
        shown = true;
        poll.stop();
        if (auto* accept = modal->findChild<QPushButton*>(QStringLiteral("btnOk")))
            accept->click();
    });
    poll.start(10);
    expect("the agreement is accepted", ShowLicenseAgreement("LicenseAgreement", 0) == 0);
    expect("the agreement dialog came up on the host's application", shown);

    if (failures == 0)
        std::printf("the library served the Qt host as expected\n");
    return failures == 0 ? 0 : 1;
}
