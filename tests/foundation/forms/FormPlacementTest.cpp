// Saved placements put onto offscreen Qt windows.
#include "foundation/controls/FormSettings.h"
#include "foundation/forms/FormPlacement.h"
#include "platform/ini/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace km;

// Moves window geometry and state between a QWidget and TFormSettings by way of FormPlacement, the
// adapter that both sides see. The first test takes the long route, through TFormSettingsList and
// an in-memory ini file. The other two fill a TFormSettings by hand and call AssignTo directly, so
// they need no section or form name in a file.
TEST(FormPlacement, StoresAndRestoresThroughTheSettingsFile)
{
    QWidget window;
    window.setGeometry(40, 50, 320, 200);
    FormPlacement placed(window, "TfrmMain");

    TFormSettingsList list;
    list.Section = "Form";
    list.StoreForm(placed);
    ini::MemIniFile ini;
    list.SaveToIni(ini);

    // Moves the window away first; otherwise the comparison below would pass even if RestoreForm
    // did nothing.
    window.setGeometry(300, 300, 100, 100);
    TFormSettingsList loaded;
    loaded.Section = "Form";
    loaded.LoadFromIni(ini);
    ASSERT_TRUE(loaded.RestoreForm(placed));
    EXPECT_EQ(window.frameGeometry(), QRect(40, 50, 320, 200));
    EXPECT_EQ(placed.windowState(), 0);
}

TEST(FormPlacement, AMaximisedWindowComesBackMaximised)
{
    QWidget window;
    FormPlacement placed(window, "TfrmMain");
    TFormSettings settings;
    settings.Left = 30;
    settings.Top = 40;
    settings.Right = 430;
    settings.Bottom = 340;
    settings.WindowState = 2;
    settings.AssignTo(placed);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(placed.windowState(), 2);
}

TEST(FormPlacement, AWindowStoredOffEveryScreenIsMovedOntoOne)
{
    QWidget window;
    FormPlacement placed(window);
    EXPECT_EQ(placed.placementName(), "QWidget");
    ASSERT_FALSE(placed.screens().empty());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    TFormSettings settings;
    // The position may change but the size may not: 200 wide from Left + 200, and 160 - 10 = 150
    // high.
    settings.Left = screen.right() + 5000;
    settings.Top = 10;
    settings.Right = settings.Left + 200;
    settings.Bottom = 160;
    settings.AssignTo(placed);
    EXPECT_TRUE(window.frameGeometry().intersects(screen));
    EXPECT_EQ(window.frameGeometry().size(), QSize(200, 150));
}
