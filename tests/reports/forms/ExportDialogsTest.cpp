// The custom export's layout dialogs offscreen: "Export Options" over the
// shared layout bar with character widths and decimals, and "Record
// Layout" with its delimiters.
#include "fixtures/ExamFixtures.h"
#include "foundation/FilePicker.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/ExportLayoutsDialog.h"
#include "reports/forms/ExportRecordLayoutDialog.h"
#include "support/ScriptedMessages.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace km::test {
namespace {

class AnswerPrompt final : public TextPrompt {
public:
    std::optional<std::string> ask(std::string_view, std::string_view, std::string_view) override { return answer; }
    std::optional<std::string> answer;
};

struct ExportOptionsScene {
    ini::MemIniFile settings;
    ScriptedMessages messages;
    AnswerPrompt prompt;
    std::unique_ptr<TExamInfo> root = ExamTreeBuilder("Maths", 1, 10).build();
    TfrmSetExprtFields dialog{settings, BuildReportFieldList(*root, nullptr, "Candidate Number", "", true, false),
        nullptr, "Candidate Number", "", false, true, FieldPlacementServices{messages, prompt}};

    template <typename W>
    W* child(const char* name)
    {
        W* widget = dialog.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QStringList barTexts()
    {
        auto* bar = child<QTableWidget>("sgFieldsIncluded");
        QStringList texts;
        for (int c = 0; c < bar->columnCount(); ++c) {
            const auto* title = bar->horizontalHeaderItem(c);
            const auto* width = bar->item(0, c);
            texts << (title ? title->text() : QString()) + "=" + (width ? width->text() : QString());
        }
        return texts;
    }
};

TEST(ExportOptionsDialog, TheBarShowsCharacterWidthsAndOkKeepsTheLayoutAsLastUsed)
{
    ExportOptionsScene s;
    EXPECT_EQ(s.dialog.windowTitle(), QStringLiteral("Export Options"));
    // No name label: the name field is "not used" and cannot be placed.
    EXPECT_EQ(s.barTexts(), (QStringList{"Candidate Number=12", "Candidate Name (not used)=50", "Maths Raw Score=8"}));
    EXPECT_FALSE(s.child<QRadioButton>("rbCandName")->isVisible());
    EXPECT_EQ(s.child<QSpinBox>("speDecimals")->value(), 2);

    auto* fields = s.child<QListWidget>("lbFields");
    fields->setCurrentRow(5); // the grade: every fourth field from 6 is 30 wide
    s.child<QPushButton>("bAdd")->click();
    fields->setCurrentRow(1);
    s.child<QPushButton>("bAdd")->click();
    EXPECT_EQ(s.barTexts().size(), 4);
    EXPECT_EQ(s.barTexts().back(), QStringLiteral("Maths Grade=30"));

    s.prompt.answer = "Grades";
    s.child<QPushButton>("btnNew")->click();
    EXPECT_EQ(s.child<QComboBox>("cbxLayouts")->currentText(), QStringLiteral("Grades"));
    s.child<QSpinBox>("speDecimals")->setValue(0);
    s.child<QRadioButton>("rbRawScore")->click();
    QTest::keyClick(s.child<QPushButton>("bOK"), Qt::Key_Space);

    EXPECT_EQ(s.dialog.result(), QDialog::Accepted);
    for (const char* section : {"Export1", "Export0"}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(s.settings.readInteger(section, "FieldCount", 0), 4);
        EXPECT_EQ(s.settings.readInteger(section, "FieldNo3", 0), 6);
        EXPECT_EQ(s.settings.readInteger(section, "Decimals", 9), 0);
        EXPECT_EQ(s.settings.readInteger(section, "SortOrder", 0), 2);
    }
    EXPECT_EQ(s.settings.readString("Exports", "2", ""), "Grades");
}

TEST(ExportOptionsDialog, AnEmptyBarDisablesOkAndTheLayoutButtons)
{
    ExportOptionsScene s;
    auto* bar = s.child<QTableWidget>("sgFieldsIncluded");
    for (int i = 0; i < 3; ++i) {
        bar->setCurrentCell(0, 0);
        s.child<QPushButton>("bDelete")->click();
    }
    EXPECT_FALSE(s.child<QPushButton>("bOK")->isEnabled());
    EXPECT_FALSE(s.child<QPushButton>("btnDelete")->isEnabled());
    EXPECT_FALSE(s.child<QPushButton>("btnSave")->isEnabled());
}

TEST(ExportOptionsDialog, ColumnSizingCanBeForbidden)
{
    ExportOptionsScene s;
    s.dialog.SetColumnSizing(false);
    EXPECT_EQ(s.child<QTableWidget>("sgFieldsIncluded")->horizontalHeader()->sectionResizeMode(0),
        QHeaderView::Fixed);
}

TEST(RecordLayoutDialog, AnOtherDelimiterNeedsItsCharacterAndOkWritesTheLayout)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        ini::MemIniFile settings;
        TfrmExportRecord dialog(settings, writable, ";");
        auto* first = dialog.findChild<QRadioButton*>(QStringLiteral("rbComma"));
        EXPECT_EQ(first->text(), QStringLiteral("Windows List Separator (';')"));
        EXPECT_TRUE(first->isChecked());
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(QStringLiteral("rbDouble"))->isChecked());
        auto* ok = dialog.findChild<TfraButtons*>(QStringLiteral("fraButtons"))->btnOK;

        dialog.findChild<QRadioButton*>(QStringLiteral("rbFieldOther"))->click();
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edtField"));
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_FALSE(ok->isEnabled());
        QTest::keyClicks(edit, "|");
        EXPECT_TRUE(ok->isEnabled());
        dialog.findChild<QRadioButton*>(QStringLiteral("rbFixed"))->click();
        EXPECT_FALSE(edit->isEnabled());
        dialog.findChild<QRadioButton*>(QStringLiteral("rbVariable"))->click();
        ok->click();

        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(settings.readString("Export Record", "Sep Char", ""), writable ? "|" : "");
        EXPECT_EQ(LoadRecordLayout(settings).fieldDelimiter(";"), writable ? "|" : ";");
    }
}

} // namespace
} // namespace km::test
