// The Item Analysis options dialog offscreen: what it shows, what it
// enables, the response orders it offers and what OK stores.
#include "reports/ReportTestSupport.h"

#include "model/forms/Calculations.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/ItemAnalysisOptionsDialog.h"
#include "support/qt/WhenShown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace km::test {
namespace {

// Exercises the item analysis options dialog on an in-memory settings file. Each test builds the
// dialog, hands it a TReportOptions through SetReportOptions, works the controls, and then checks
// that the ItemAnalysis section changes on OK and at no other point. The options object is shared
// with the dialog: the calculations dialog opened from it edits that object at once, while the
// file waits for OK. The helper below looks controls up by object name and returns null after
// reporting a failure.
template <typename W> W* child(QWidget& parent, const char* name)
{
    W* widget = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Lists the radio button texts in the order of the group's children, so the comparison covers
// their order as well as their wording.
QStringList sortItems(QWidget& dialog)
{
    QStringList items;
    for (auto* item : child<QGroupBox>(dialog, "rgpSortOrder")->findChildren<QRadioButton*>())
        items << item->text();
    return items;
}

// The flag says whether sorting is offered at all. There are two entries, so a stored order of 2
// has no button here.
const ItemAnalysisSortChoice kSingleAnswer{
    true, {"Response Number", "Question Point Biserial Correlation Coefficient"}};

TEST(ItemAnalysisOptionsDialog, FreshSettingsShowTheDefaultsAndOkStoresTheWholeSection)
{
    ini::MemIniFile ini;
    ScriptedMessages messages;
    TReportOptions options;
    options.FifthBarColour = 7; // what the run held: the stored settings win
    // The false says that the sheet has no certainty marking, which hides chkCMScores.
    TfrmItemAnalysisOpts dialog(ini, false, kSingleAnswer, messages);
    dialog.SetReportOptions(&options);
    // Needed for the visibility check below: a control in a dialog that is not shown is never
    // visible, whatever its own state.
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Item Analysis Options"));
    EXPECT_EQ(dialog.cboColours->currentText(), QStringLiteral("Maroon"));
    EXPECT_EQ(dialog.cboStyles->currentText(), QStringLiteral("Solid"));
    EXPECT_EQ(dialog.cboColours->count(), 16);
    EXPECT_EQ(dialog.cboStyles->count(), 8);
    EXPECT_FALSE(dialog.chkCMScores->isVisible()) << "the sheet has no certainty marking";
    EXPECT_TRUE(dialog.rgpSortOrder->isEnabled());
    EXPECT_EQ(sortItems(dialog), (QStringList{"Response Number", "Question Point Biserial Correlation Coefficient"}));
    EXPECT_TRUE(child<QRadioButton>(dialog, "rbSortOrder0")->isChecked());
    EXPECT_TRUE(dialog.chkBreakEveryQ->isChecked());

    // These changes all move away from what the dialog showed, so that a stored value cannot be
    // mistaken for a default.
    dialog.chkThirds->setChecked(false);
    dialog.chkMeanAsFV->setChecked(true);
    dialog.cboColours->setCurrentIndex(12);
    dialog.cboStyles->setCurrentIndex(6);
    child<QRadioButton>(dialog, "rbSortOrder1")->setChecked(true);
    dialog.bOK->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Read back into a new object, so the checks see what the file holds and not what the dialog
    // left in memory.
    TReportOptions stored;
    stored.LoadItemAnalysis(ini);
    EXPECT_FALSE(stored.Thirds);
    EXPECT_TRUE(stored.MeanAsFV);
    EXPECT_EQ(stored.FifthBarColour, 12);
    EXPECT_EQ(stored.FifthBarStyle, 6);
    EXPECT_EQ(stored.IASortOrder, 1);
    EXPECT_FALSE(stored.CMScores) << "not offered on this sheet, so not printed";
    EXPECT_EQ(ini.readString("ItemAnalysis", "ThirdsProportion", ""), "3333") << "kept as it was";
    EXPECT_TRUE(messages.shown().empty());
}

TEST(ItemAnalysisOptionsDialog, FrequenciesAndPentilesEnableWhatDependsOnThem)
{
    ini::MemIniFile ini;
    ScriptedMessages messages;
    TReportOptions options;
    TfrmItemAnalysisOpts dialog(ini, true, kSingleAnswer, messages);
    dialog.SetReportOptions(&options);
    dialog.show();
    EXPECT_TRUE(dialog.chkCMScores->isVisible());
    EXPECT_TRUE(dialog.chkShowItemDiscrim->isEnabled());
    EXPECT_TRUE(dialog.cboColours->isEnabled());

    // Clicks near the left edge, where the check box itself is. The middle of a wide control can
    // lie to the right of its text, where a click has no effect.
    QTest::mouseClick(dialog.chkAnswerFreq, Qt::LeftButton, {}, QPoint(5, dialog.chkAnswerFreq->height() / 2));
    // The frequencies control the item discrimination box only; the colour list depends on
    // chkFifths and stays enabled.
    EXPECT_FALSE(dialog.chkShowItemDiscrim->isEnabled());
    EXPECT_TRUE(dialog.cboColours->isEnabled());
    dialog.chkFifths->setChecked(false);
    for (QWidget* control : std::initializer_list<QWidget*>{dialog.gbHistogram, dialog.lblColour, dialog.lblStyle,
             dialog.cboColours, dialog.cboStyles, dialog.chkFifthValues})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    dialog.chkFifths->setChecked(true);
    EXPECT_TRUE(dialog.chkFifthValues->isEnabled());

    // Escape closes without storing anything.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), mrCancel);
    EXPECT_FALSE(ini.sectionExists("ItemAnalysis"));
}

TEST(ItemAnalysisOptionsDialog, SortOrderShowsAndStoresOnlyWhatTheExamOffers)
{
    const ItemAnalysisSortChoice parts{true,
        {"Response Number", "Item Point Biserial Correlation Coefficient", "Question Correlation Coefficient"}};
    // The group is disabled here but still has its three buttons, so their number is checked in
    // this case too.
    const ItemAnalysisSortChoice notOffered{false,
        {"&Response Number ", "&Item Point Biserial Correlation Coefficient", "&Question Correlation Coefficient"}};
    const struct {
        const char* scene;
        ItemAnalysisSortChoice choice;
        // The order in the file before the dialog opens. It is 2 in each row, so the different
        // outcomes come from the choice alone.
        int stored;
        const char* checked; // none: nothing shown
        int afterOk;
    } rows[] = {
        {"true/false paper: the question order is offered", parts, 2, "rbSortOrder2", 2},
        {"single-answer paper: a stored question order shows as response order", kSingleAnswer, 2, "rbSortOrder0",
            0},
        {"two correct items somewhere: neither shown nor changed", notOffered, 2, nullptr, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scene);
        ini::MemIniFile ini;
        ini.writeInteger("ItemAnalysis", "SortOrder", row.stored);
        ScriptedMessages messages;
        TReportOptions options;
        TfrmItemAnalysisOpts dialog(ini, false, row.choice, messages);
        dialog.SetReportOptions(&options);
        // Without an offer the group is disabled, none of its buttons is checked, and the stored
        // order has to survive OK.
        EXPECT_EQ(dialog.rgpSortOrder->isEnabled(), row.choice.offered);
        EXPECT_EQ(sortItems(dialog).size(), qsizetype(row.choice.items.size()));
        for (auto* item : dialog.rgpSortOrder->findChildren<QRadioButton*>())
            EXPECT_EQ(item->isChecked(), row.checked && item->objectName() == QString::fromLatin1(row.checked))
                << item->objectName().toStdString();
        QTest::mouseClick(dialog.bOK, Qt::LeftButton);
        // A stored 2 stays 2 where the third button exists, becomes 0 on the single-answer paper,
        // and stays 2 where sorting is not offered. A missing key would read as -1.
        EXPECT_EQ(ini.readInteger("ItemAnalysis", "SortOrder", -1), row.afterOk);
    }
}

TEST(ItemAnalysisOptionsDialog, CalculationsEditTheOptionsThatOkThenStores)
{
    ini::MemIniFile ini;
    ScriptedMessages messages;
    TReportOptions options;
    TfrmItemAnalysisOpts dialog(ini, false, kSingleAnswer, messages);
    dialog.SetReportOptions(&options);
    dialog.show();
    // Armed before btnCalc is clicked, because the click does not return until the calculations
    // dialog has been closed by this callback.
    const auto shown = whenShown<TfrmCalculations>([](TfrmCalculations& calculations) {
        EXPECT_EQ(calculations.standardDeviationIndex(), 1) << "sample divisor by default";
        calculations.rgpStandardDeviation->findChildren<QRadioButton*>().at(0)->setChecked(true);
        calculations.rgpThirdsAnalysis->findChildren<QRadioButton*>().at(1)->setChecked(true);
        QTest::mouseClick(calculations.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.btnCalc, Qt::LeftButton);
    // If the callback never ran, nothing was changed and the checks below would mean nothing.
    ASSERT_TRUE(*shown);
    // The calculations dialog has already written to the options object, while the file is
    // untouched until OK.
    EXPECT_TRUE(options.StandardDeviation);
    EXPECT_TRUE(dialog.isVisible()) << "the options dialog stays open";
    EXPECT_FALSE(ini.sectionExists("ItemAnalysis")) << "stored only by OK";
    QTest::mouseClick(dialog.bOK, Qt::LeftButton);
    EXPECT_TRUE(ini.readBool("ItemAnalysis", "StandardDeviation", false));
    // The second button of the thirds group is stored as 2750; the first test, which leaves the
    // group alone, finds 3333.
    EXPECT_EQ(ini.readInteger("ItemAnalysis", "ThirdsProportion", 0), 2750);
}

} // namespace
} // namespace km::test
