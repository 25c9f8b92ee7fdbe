/*
 * Checks the walking progress bar on its own and then inside the progress window. The bar's
 * position is stepped by hand with Advance, while its ticks come only with time, so those tests
 * let the event loop run for a while and compare tick counts within wide bounds.
 */
#include "supportlib/Library.h"
#include "supportlib/forms/ProgressForm.h"
#include "supportlib/forms/WalkingProgress.h"

#include "FormsFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace km::qm::test {
namespace {

using ProgressTest = FormsFixture;

TEST_F(ProgressTest, AdvanceStepsAndWraps)
{
    TtwWalkingProgress bar;
    EXPECT_EQ(bar.size(), QSize(150, 16));
    EXPECT_FALSE(bar.Active());
    // Each step adds 3, so 33 steps reach 99, and the step after that starts again at 0 instead of
    // going on to 102.
    for (int i = 0; i < 33; ++i)
        bar.Advance();
    EXPECT_EQ(bar.position(), 99);
    bar.Advance();
    EXPECT_EQ(bar.position(), 0);
}

TEST_F(ProgressTest, TheTickThreadFollowsTheInterval)
{
    TtwWalkingProgress bar;
    bar.setInterval(100);
    bar.setActive(true);
    EXPECT_TRUE(bar.Active());
    // A condition that never holds turns waitUntil into a plain wait that still handles events.
    // 550 ms at 100 ms a tick is about five ticks.
    waitUntil([] { return false; }, 550);
    const int slow = bar.ticks();
    EXPECT_GE(slow, 2);
    EXPECT_LE(slow, 6);
    bar.setInterval(10);
    const int before = bar.ticks();
    waitUntil([] { return false; }, 300);
    EXPECT_GT(bar.ticks() - before, 5);
    QElapsedTimer timer;
    timer.start();
    bar.setActive(false);
    EXPECT_LT(timer.elapsed(), 100); // stopping never waits on the GUI thread
    EXPECT_FALSE(bar.Active());
}

TEST_F(ProgressTest, ActiveSetWhileLoadingStartsWhenLoadingEnds)
{
    TtwWalkingProgress bar;
    bar.beginLoading();
    bar.setActive(true);
    EXPECT_TRUE(bar.Active()); // the stored setting
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(bar.ticks(), 0);
    bar.endLoading();
    EXPECT_TRUE(waitUntil([&] { return bar.ticks() > 0; }, 1000));
}

TEST_F(ProgressTest, CancelCanBePressedOnlyOnce)
{
    useBundle({{"Configuration", "ProgressCaption=%AppName% update"}});
    TqmProgressForm form(Library::instance());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kestramark update"));
    EXPECT_TRUE(form.bar().Active());
    int cancels = 0;
    form.onCancel = [&cancels] { ++cancels; };
    form.show();
    auto* cancel = form.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The first click has disabled the button, so this one must not reach onCancel.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), QStringLiteral("Please wait..."));
    form.SetDescription("Checking");
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lblDescription"))->text(), QStringLiteral("Checking"));
}

} // namespace
} // namespace km::qm::test
