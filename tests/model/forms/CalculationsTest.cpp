// The calculation options dialog edits the caller's report options, modally
// or as a page of another dialog.
#include "model/forms/Calculations.h"

#include "foundation/forms/TvdButtons.h"
#include "model/reporting/ReportOptions.h"
#include "platform/ini/IniFile.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace km {
namespace {

// Goes through the same ini loader that reads stored settings, so a key left out of the text takes
// whatever default LoadItemAnalysis gives it.
TReportOptions optionsFrom(const char* settings)
{
    TReportOptions options;
    options.LoadItemAnalysis(ini::MemIniFile(settings));
    return options;
}

QRadioButton* item(QGroupBox* group, int index)
{
    return group->findChildren<QRadioButton*>().at(index);
}

TEST(TfrmCalculations, ShowsTheStoredChoicesAndStoresTheNewOnesOnOK)
{
    // Index 0 of the first group means standard deviation on, index 1 off; the third row leaves
    // the key out and is shown as off. The stored proportion need not equal the choice shown: 2500
    // in the file selects button 0, yet confirming button 0 saves 3333, while button 1 saves 2750.
    const struct { const char* settings; int sdShown; int thirdsShown; int sdPicked; int thirdsPicked;
                   bool storedSd; int storedProportion; } cases[] = {
        {"[ItemAnalysis]\nStandardDeviation=1\nThirdsProportion=2500\n", 0, 0, 0, 0, true, 3333},
        {"[ItemAnalysis]\nStandardDeviation=0\nThirdsProportion=2750\n", 1, 1, 1, 1, false, 2750},
        {"[ItemAnalysis]\nThirdsProportion=2750\n", 1, 1, 0, 0, true, 3333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        TReportOptions options = optionsFrom(c.settings);
        TfrmCalculations form;
        EXPECT_EQ(form.windowTitle(), "Item Analysis Calculations");
        form.SetReportOptions(&options);
        // exec() blocks in its own event loop, so the checks and clicks must be queued before it.
        // The zero timer fires once that loop runs, and the click on OK is what lets exec()
        // return.
        QTimer::singleShot(0, &form, [&] {
            EXPECT_EQ(form.standardDeviationIndex(), c.sdShown);
            EXPECT_EQ(form.thirdsAnalysisIndex(), c.thirdsShown);
            item(form.rgpStandardDeviation, c.sdPicked)->click();
            item(form.rgpThirdsAnalysis, c.thirdsPicked)->click();
            form.findChild<QPushButton*>("btnOK")->click();
        });
        EXPECT_EQ(form.exec(), mrOk);
        EXPECT_EQ(options.StandardDeviation, c.storedSd);
        ini::MemIniFile saved;
        options.SaveItemAnalysis(saved);
        EXPECT_EQ(saved.readInteger("ItemAnalysis", "ThirdsProportion", 0), c.storedProportion);
    }
}

TEST(TfrmCalculations, CancelStoresNothing)
{
    TReportOptions options = optionsFrom("[ItemAnalysis]\nThirdsProportion=2750\n");
    TfrmCalculations form;
    form.SetReportOptions(&options);
    QTimer::singleShot(0, &form, [&] {
        item(form.rgpThirdsAnalysis, 0)->click();
        form.findChild<QPushButton*>("btnCancel")->click();
    });
    EXPECT_EQ(form.exec(), mrCancel);
    // The ini integer counts hundredths of a percent, so 2750 is held as 27.5. Button 0 was
    // clicked before Cancel, and its value must not reach the options.
    EXPECT_FLOAT_EQ(options.ThirdsProportion, 27.5f);
}

TEST(TfrmCalculations, AsAPageItHasNoButtonsAndStoresOnlyWhenItsDialogIsConfirmed)
{
    TReportOptions options = optionsFrom("[ItemAnalysis]\nStandardDeviation=0\n");
    QWidget page;
    auto* form = new TfrmCalculations;
    // Embedding makes the page the parent of the form. Qt then deletes the form with the page,
    // which is why a plain new without a delete is enough here.
    form->EmbedInPage(&page);
    form->SetReportOptions(&options);
    page.show();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(form->parentWidget(), &page);
    EXPECT_FALSE(form->isWindow());
    EXPECT_FALSE(form->fraButtons->isVisible());
    item(form->rgpStandardDeviation, 0)->click();
    EXPECT_FALSE(options.StandardDeviation) << "nothing stored before the options dialog's OK";
    // The button frame is hidden on a page, so the OK handler is called directly, as the
    // surrounding dialog would do on its own OK.
    form->fraButtonsbtnOKClick();
    EXPECT_TRUE(options.StandardDeviation);
}

} // namespace
} // namespace km
