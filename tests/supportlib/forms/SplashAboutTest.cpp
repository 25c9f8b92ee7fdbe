/*
 * Drives the splash and about window through ShowSplashAbout and HideSplashAbout and checks its
 * fades, clicks, keys, layout, credits and hidden extras. The second argument of ShowSplashAbout
 * is a sum of option bits, and each test passes just the ones it needs. The helpers look up the
 * open window through currentSplash(), which turns null once the window has gone, so a test has to
 * show a window before it uses them and must not keep pointers into it past a close.
 */
#include "supportlib/Quillmere.h"

#include "supportlib/Library.h"
#include "supportlib/TestBundle.h"
#include "supportlib/forms/SplashAbout.h"

#include "FormsFixture.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace km::qm::test {
namespace {

class SplashTest : public FormsFixture {
protected:
    void SetUp() override
    {
        // The base set-up resets the library, so it has to come before the bundle is loaded into
        // it.
        FormsFixture::SetUp();
        useBundle({{"SplashImage", km::test::tinyPng()}, {"SplashCredits", "{\\rtf1 Credits of %AppName%\\par}"}});
    }
    static QLabel* label(const char* name) { return currentSplash()->findChild<QLabel*>(QString::fromLatin1(name)); }
    static void clickPicture() { QTest::mouseClick(label("Image"), Qt::LeftButton, {}, QPoint(10, 10)); }
    // Gives the event loop up to two seconds, since a window that is closing may go only after
    // further events have been handled.
    static bool closed()
    {
        return waitUntil([] { return currentSplash() == nullptr; }, 2000);
    }
};

TEST_F(SplashTest, StartUpSplashFadesInIgnoresClicksAndClosesAtOnce)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ShowSplashAbout(0, 1), 0);
    // ShowSplashAbout returns only when the fade-in is over, so the time has already passed here
    // and the window is fully opaque.
    EXPECT_GE(timer.elapsed(), 450);
    auto* splash = currentSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_DOUBLE_EQ(splash->windowOpacity(), 1.0);
    EXPECT_EQ(splash->size(), QSize(540, 382));
    EXPECT_FALSE(label("lblClose")->isVisible());
    EXPECT_FALSE(splash->findChild<QPushButton*>(QStringLiteral("btnComponents"))->isVisible());
    EXPECT_FALSE(label("Image")->pixmap().isNull());
    EXPECT_EQ(label("lblVersion")->text(), QStringLiteral("3.0.19.995"));
    EXPECT_TRUE(label("lblSplashCopyright")->text().startsWith(QStringLiteral("Copyright")));
    // Option 4, which lets a click close the window, is not set, so the same window must still be
    // there afterwards.
    clickPicture();
    EXPECT_EQ(currentSplash(), splash);
    timer.restart();
    EXPECT_EQ(HideSplashAbout(0), 1);
    EXPECT_EQ(currentSplash(), nullptr);
    // Hiding does not fade: a fade takes at least 450 ms, well over this limit.
    EXPECT_LT(timer.elapsed(), 200);
    EXPECT_EQ(HideSplashAbout(0), 1); // nothing open: nothing happens
}

TEST_F(SplashTest, AboutBoxFadesOutOnAClick)
{
    // 13 is 1 + 4 + 8: fading, closing on a click, and the components button.
    EXPECT_EQ(ShowSplashAbout(0, 13), 0);
    EXPECT_TRUE(label("lblClose")->isVisible());
    EXPECT_TRUE(currentSplash()->findChild<QPushButton*>(QStringLiteral("btnComponents"))->isVisible());
    QElapsedTimer timer;
    timer.start();
    clickPicture();
    // The fade-out runs inside the click, before mouseClick returns, so its time shows up even
    // before closed() is asked.
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_TRUE(closed());
}

TEST_F(SplashTest, AboutBoxTakesTheKeysAndGivesThemBack)
{
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        QWidget behind;
        auto* edit = new QLineEdit(&behind);
        behind.show();
        behind.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&behind));
        edit->setFocus();
        EXPECT_EQ(ShowSplashAbout(0, 4 + 16), 0);
        auto* splash = currentSplash();
        ASSERT_NE(splash, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowActive(splash));
        // The key goes to whatever widget holds the focus, so a splash that failed to take the
        // focus would leave the key to the edit behind it.
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(closed());
        EXPECT_TRUE(edit->text().isEmpty()) << "no key reached the window behind";
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == edit; }, 2000));
    }
}

TEST_F(SplashTest, CloseMarkCanStayHiddenWhileClicksClose)
{
    EXPECT_EQ(ShowSplashAbout(0, 4 + 16), 0);
    EXPECT_FALSE(label("lblClose")->isVisible());
    QElapsedTimer timer;
    timer.start();
    clickPicture();
    EXPECT_TRUE(closed());
    // Without option 1 there is no fade, so the window is gone before a fade could have ended.
    EXPECT_LT(timer.elapsed(), 400);
}

TEST_F(SplashTest, ButtonOpensTheCreditsDialog)
{
    EXPECT_EQ(ShowSplashAbout(0, 8), 0);
    // Set up before the click, because the click does not return until the dialog it opens has
    // been closed.
    whenModal("TqmCreditsForm", [](QWidget& dialog) {
        EXPECT_EQ(dialog.size(), QSize(500, 394));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    });
    QTest::mouseClick(currentSplash()->findChild<QPushButton*>(QStringLiteral("btnComponents")), Qt::LeftButton);
    EXPECT_NE(currentSplash(), nullptr);
}

TEST_F(SplashTest, LinesStandAtTheDefaultsWithoutConfiguration)
{
    EXPECT_EQ(ShowSplashAbout(0, 0), 0);
    // The modules line begins 18 pixels after the version text, whose width depends on the font in
    // use. A text 60 pixels wide would put it at 179 + 60 + 18 = 257.
    const int versionWidth = label("lblVersion")->fontMetrics().horizontalAdvance(label("lblVersion")->text());
    EXPECT_EQ(label("lblBetaInfo")->pos(), QPoint(179, 307));
    EXPECT_EQ(label("lblSplashCopyright")->pos(), QPoint(179, 343));
    EXPECT_EQ(label("lblVersion")->pos(), QPoint(179, 361));
    EXPECT_EQ(label("lblModules")->pos(), QPoint(179 + versionWidth + 18, 361));
}

TEST_F(SplashTest, CreditsScrollFromTheBottomOfTheirLabel)
{
    SetSplashCredits("Line one\nLine two");
    EXPECT_EQ(ShowSplashAbout(0, 2), 0);
    auto* credits = currentSplash()->creditsLabel();
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->text(), QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(credits->delay(), 20);
    EXPECT_EQ(credits->geometry(), QRect(270, 8, 254, 175));
    // The scroll position starts at the label's height, 175, which keeps the text just below the
    // visible part. One tick lowers it to 174 and moves the text up by a pixel.
    const int start = credits->scrollPos();
    EXPECT_EQ(start, credits->height());
    credits->TimerTick();
    EXPECT_EQ(credits->scrollPos(), start - 1);
}

TEST_F(SplashTest, ANonPngPictureLeavesThePictureEmpty)
{
    // Replaces the bundle from the set-up. The bad picture must not stop the window from opening,
    // so the call still returns 0.
    useBundle({{"SplashImage", "not a picture"}});
    EXPECT_EQ(ShowSplashAbout(0, 0), 0);
    EXPECT_TRUE(label("Image")->pixmap().isNull());
}

TEST_F(SplashTest, EightMovesOfTheHiddenSequenceShowTheHiddenCredits)
{
    EXPECT_EQ(ShowSplashAbout(0, 8), 0);
    auto* image = label("Image");
    // The pointer changes sides with each event, and all eight are counted, the first one
    // included: move 0 is at x = 100, move 1 at x = 400, and so on.
    for (int move = 0; move < 8; ++move) {
        const QPoint at = move % 2 == 0 ? QPoint(100, 200) : QPoint(400, 200); // left half, then right
        QMouseEvent event(QEvent::MouseMove, at, image->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(image, &event);
    }
    EXPECT_EQ(currentSplash()->helper().count(), 8);
    // Option 2 was not given, so a credits label can only come from the sequence, and the button
    // makes way for it.
    ASSERT_NE(currentSplash()->creditsLabel(), nullptr);
    EXPECT_TRUE(currentSplash()->creditsLabel()->text().startsWith(QStringLiteral("Kestramark")));
    EXPECT_FALSE(currentSplash()->findChild<QPushButton*>(QStringLiteral("btnComponents"))->isVisible());
}

TEST_F(SplashTest, SixteenMovesStartTheHiddenSoundUntilTheWindowGoes)
{
    // A tenth of a second of silence as 16-bit mono PCM.
    std::string wave = "RIFF" + std::string("\x2A\x11\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0", 8) +
                       std::string("\x22\x56\0\0\x44\xAC\0\0\x02\0\x10\0", 12) + "data" +
                       std::string("\x06\x11\0\0", 4) + std::string(0x1106, '\0');
    useBundle({{"SplashImage", km::test::tinyPng()}, {"HiddenSound", wave}});
    EXPECT_EQ(ShowSplashAbout(0, 4), 0);
    auto* image = label("Image");
    const auto move = [image](int n) {
        const QPoint at = n % 2 == 0 ? QPoint(100, 200) : QPoint(400, 200);
        QMouseEvent event(QEvent::MouseMove, at, image->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(image, &event);
    };
    // Moves 0 to 14 are fifteen in all, one short of what starts the sound. Move 15 is the
    // sixteenth.
    for (int n = 0; n < 15; ++n)
        move(n);
    EXPECT_FALSE(currentSplash()->helper().soundStarted());
    move(15);
    EXPECT_EQ(currentSplash()->helper().count(), 16);
    EXPECT_TRUE(currentSplash()->helper().soundStarted()) << "played, or found no device and failed nothing";
    currentSplash()->helper().StopSound();
    EXPECT_FALSE(currentSplash()->helper().soundStarted());
    // Started again by hand, so that the window is closed after a start that no StopSound has
    // followed.
    currentSplash()->helper().PlayHiddenSound();
    clickPicture();
    EXPECT_TRUE(closed()) << "the window goes and takes its sound with it";
}

TEST_F(SplashTest, ANewWindowReplacesTheOpenOne)
{
    EXPECT_EQ(ShowSplashAbout(0, 0), 0);
    // A QPointer turns null when its object is destroyed, so it proves that the first window is
    // gone by the time the second call returns. Comparing plain addresses would not, since a new
    // window may be given the old one's memory.
    QPointer<TqmSplashAbout> first = currentSplash();
    EXPECT_EQ(ShowSplashAbout(0, 0), 0);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(currentSplash(), nullptr);
}

} // namespace
} // namespace km::qm::test
