// "Report Options" of the Candidate Listing, offscreen: the bar in page
// shares, adding and confirming, an empty bar, deleting a layout.
#include "fixtures/ExamFixtures.h"
#include "foundation/services/FilePicker.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "model/scores/CandReportList.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/CandidateListLayoutsDialog.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/qt/ReadableText.h"

#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km::test {
namespace {

// Returns the prepared answer at once. With none set the result is empty, as when the user cancels
// the prompt.
class ScriptedPrompt final : public TextPrompt {
public:
    std::optional<std::string> ask(std::string_view, std::string_view, std::string_view) override
    {
        return answer;
    }
    std::optional<std::string> answer;
};

// The order of the members matters: the dialog is built from the ones above it, so it has to come
// last. It is then also the first to be destroyed, while the objects it was given still exist.
struct DialogScene {
    ini::MemIniFile settings;
    TReportOptions options;
    ScriptedMessages messages;
    ScriptedPrompt prompt;
    std::unique_ptr<TExamInfo> root = ExamTreeBuilder("Maths", 1, 10).build();
    TfrmSetFieldPlacement dialog{settings,
        BuildReportFieldList(*root, nullptr, "Candidate Number", "Candidate Name", false, false), options,
        "Candidate Number", "Candidate Name", false, FieldPlacementServices{messages, prompt}};

    template <typename W>
    W* child(const char* name)
    {
        W* widget = dialog.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Gives each column as "title=share", with the share taken from the first row. A missing title
    // or cell turns into an empty text, so the comparison fails visibly instead of the test
    // crashing.
    QStringList barTexts()
    {
        auto* bar = child<QTableWidget>("sgFieldsIncluded");
        QStringList texts;
        for (int c = 0; c < bar->columnCount(); ++c) {
            const auto* title = bar->horizontalHeaderItem(c);
            const auto* share = bar->item(0, c);
            texts << (title ? title->text() : QString()) + "=" + (share ? share->text() : QString());
        }
        return texts;
    }
};

TEST(FieldPlacementDialog, TheBarShowsPageSharesAndOkStoresTheLayout)
{
    DialogScene s;
    EXPECT_EQ(s.dialog.windowTitle(), QStringLiteral("Report Options"));
    EXPECT_EQ(s.barTexts(), (QStringList{"Candidate Number=20.0%", "Candidate Name=60.0%", "Maths Raw Score=20.0%"}));
    EXPECT_TRUE(s.child<QRadioButton>("rbCandNo")->isChecked());
    // The first layout cannot be deleted; the button comes on only for a layout that was added.
    EXPECT_FALSE(s.child<QPushButton>("btnDelete")->isEnabled());

    auto* fields = s.child<QListWidget>("lbFields");
    // Rows count from zero but stored field numbers from one, so row 8 is saved as field 9 below.
    fields->setCurrentRow(8); // the rank
    s.child<QPushButton>("bAdd")->click();
    EXPECT_EQ(s.barTexts().back(), QStringLiteral(" Rank=12.5%"));
    // Dragging a column is imitated by setting its width. 300 gives 50.0%, so the whole page is
    // 600 wide on this scale.
    s.child<QTableWidget>("sgFieldsIncluded")->setColumnWidth(1, 300);
    EXPECT_EQ(s.barTexts().at(1), QStringLiteral("Candidate Name=50.0%"));
    s.child<QRadioButton>("rbRawScore")->click();
    s.child<QPushButton>("bOK")->click();

    EXPECT_EQ(s.settings.readInteger("Candidate List 0", "FieldCount", 0), 4);
    EXPECT_EQ(s.settings.readInteger("Candidate List 0", "SortOrder", 0), kSortByRawScore);
    // The number at the end of a key is the column's place in the bar, from zero: FieldNo3 is the
    // fourth column, the rank just added.
    EXPECT_EQ(s.settings.readInteger("Candidate List 0", "FieldNo3", 0), 9);
    EXPECT_EQ(s.settings.readInteger("Candidate List 0", "Width1", 0), 300);
    // The share is stored in tenths of a percent, so 50.0% is written as 500.
    EXPECT_EQ(s.settings.readInteger("Candidate List 0", "WidthPC1", 0), 500);
    // OK also hands the layout to the report options, where the share is a plain percentage of 50.
    // The size is asserted first because the next line uses an index.
    ASSERT_EQ(s.options.Placements.size(), 4u);
    EXPECT_FLOAT_EQ(s.options.Placements[1].WidthPercent, 50.0f);
    EXPECT_EQ(s.options.CandSortOrder, kSortByRawScore);
}

TEST(FieldPlacementDialog, AnEmptyBarCannotBeConfirmedAndALayoutIsDeletedOnYes)
{
    DialogScene s;
    // The name has to be ready before the click, since the prompt answers while the click is being
    // handled.
    s.prompt.answer = "Short";
    s.child<QPushButton>("btnNew")->click();
    EXPECT_EQ(s.child<QComboBox>("cbxLayouts")->currentText(), QStringLiteral("Short"));
    EXPECT_TRUE(s.child<QPushButton>("btnDelete")->isEnabled());
    auto* bar = s.child<QTableWidget>("sgFieldsIncluded");
    // A new layout starts with three fields. Removing one moves the rest to the left, so the first
    // cell is selected again each time.
    for (int i = 0; i < 3; ++i) {
        bar->setCurrentCell(0, 0);
        s.child<QPushButton>("bDelete")->click();
    }
    EXPECT_FALSE(s.child<QPushButton>("bOK")->isEnabled());

    // The question names the layout and is answered with Yes, on which the deletion depends.
    s.messages.expect(MessageType::Confirmation, "Delete layout 'Short'", mrYes);
    s.child<QPushButton>("btnDelete")->click();
    EXPECT_EQ(s.child<QComboBox>("cbxLayouts")->count(), 1);
    EXPECT_EQ(s.settings.readInteger("Candidate Lists", "Count", 0), 1);
    // Sections are numbered from zero, so the added layout was "Candidate List 1" and its whole
    // section must be gone.
    EXPECT_FALSE(s.settings.sectionExists("Candidate List 1"));
    // The first layout comes back as stored.
    EXPECT_EQ(s.barTexts().size(), 3);
    // The first layout has fields again, which allows OK once more.
    EXPECT_TRUE(s.child<QPushButton>("bOK")->isEnabled());
}

TEST(FieldPlacementDialog, ASettingsFileThatCannotBeWrittenIsReportedAndTheDialogStays)
{
    TempRoot temp;
    // The folder does not exist, so saving fails. DialogScene is not used here because its
    // settings live in memory only.
    ini::IniFile settings(temp.path() / "missing folder" / "Kestramark.ini");
    TReportOptions options;
    ScriptedMessages messages;
    ScriptedPrompt prompt;
    const auto root = ExamTreeBuilder("Maths", 1, 10).build();
    TfrmSetFieldPlacement dialog(settings,
        BuildReportFieldList(*root, nullptr, "Candidate Number", "Candidate Name", false, false), options,
        "Candidate Number", "Candidate Name", false, FieldPlacementServices{messages, prompt});
    dialog.show();
    messages.expect(MessageType::Error, "Kestramark.ini");
    dialog.findChild<QPushButton*>(QStringLiteral("bOK"))->click();
    // After the failed save the dialog must stay open. The result alone would not show this, as 0
    // is also the value of a rejected dialog.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}

TEST(FieldPlacementDialog, EveryTextIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // Set before the scene, because the scene builds its dialog at once and the dialog must
        // pick up the scaled font.
        ScaledApplicationFont font(scale);
        DialogScene d;
        EXPECT_THAT(unreadableTextsWhenShown(d.dialog), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km::test
