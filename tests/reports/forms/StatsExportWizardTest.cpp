// The statistics export wizard offscreen: its pages, the column order, the
// kept options and the file it creates.
#include "reports/ItemStatsScene.h"

#include "foundation/FilePicker.h"
#include "foundation/RegionalSettings.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/StatsExportWizard.h"
#include "support/TempRoot.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace km::test {
namespace {

template <typename W> W* child(QWidget& parent, const char* name)
{
    W* widget = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

class PickedFile final : public FilePicker {
public:
    std::optional<std::filesystem::path> file;
    FileDialogRequest asked;
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest& request) override
    {
        asked = request;
        return file;
    }
};

struct WizardScene {
    TempRoot root;
    ItemScene scene = singleAnswerScene(3);
    ini::MemIniFile ini;
    ScriptedMessages messages;
    PickedFile files;
    FixedRegionalSettings regional{".", ";"};

    WizardScene()
    {
        for (const char* responses : {"AAA", "AAB", "ABB", "BBB"})
            scene.add(responses);
        scene.settings.ImportFolder = root.path();
        scene.settings.AllowTestQns = false;
    }
    std::unique_ptr<TfrmExportStatsOptions> wizard()
    {
        auto form = std::make_unique<TfrmExportStatsOptions>(
            StatsExportInput{scene.settings, ini, true, scene.scoring, *scene.root, scene.sheet, scene.rows, 0},
            StatsExportServices{messages, files, regional, scene.clock});
        form->SetResponseFileName((root.path() / "Maths").string());
        return form;
    }
};

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StatsExportWizard, WalksThePagesAndWritesTheColumnsInTheChosenOrder)
{
    WizardScene w;
    auto form = w.wizard();
    form->show();
    auto* pages = child<QStackedWidget>(*form, "nbWizard");
    auto* next = child<QPushButton>(*form, "btnNext");
    EXPECT_EQ(form->ExportFileName(), (w.root.path() / "Maths.csv").string());
    // No true/false paper: no question statistics, whatever is kept.
    EXPECT_FALSE(child<QCheckBox>(*form, "cbQuestionStats")->isEnabled());
    EXPECT_EQ(child<QRadioButton>(*form, "rbComma")->text(), "Windows List Separator (';')");
    EXPECT_FALSE(child<QPushButton>(*form, "btnBack")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*form, "btnCreate")->isVisible());

    w.messages.expect(MessageType::Warning, "You must specify some fields to output");
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(pages->currentIndex(), 0);

    child<QCheckBox>(*form, "cbRespNo")->setChecked(true);
    child<QCheckBox>(*form, "cbRespFacility")->setChecked(true);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), "OutputOrder");
    auto* list = child<QListWidget>(*form, "lbExportfields");
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>(*form, "bMoveDown"), Qt::LeftButton);
    EXPECT_EQ(list->item(0)->text(), "Response Facility");
    EXPECT_EQ(list->currentRow(), 1);
    QTest::mouseClick(next, Qt::LeftButton);
    child<QRadioButton>(*form, "rbTab")->setChecked(true);
    child<QRadioButton>(*form, "rbLFOnly")->setChecked(true);
    child<QCheckBox>(*form, "cbExportFieldNames")->setChecked(true);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget()->objectName(), "CreateExport");
    EXPECT_FALSE(next->isVisible());

    // The confirmation names the file.
    w.messages.expect(MessageType::Information,
        "The export file has been created.\r\n\r\n" + (w.root.path() / "Maths.csv").string());
    QTest::mouseClick(child<QPushButton>(*form, "btnCreate"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(fileText(w.root.path() / "Maths.csv"),
        "Response Facility\tResponse No.\n0.750\t1\n0.500\t2\n0.250\t3\n");
    form.reset();
    EXPECT_TRUE(w.messages.allShown());
    EXPECT_EQ(w.ini.readString("ExportStats", "FieldDelim", ""), "$09");
    EXPECT_EQ(w.ini.readString("ExportStats", "RecordDelim", ""), "LFOnly");
    EXPECT_TRUE(w.ini.readBool("ExportStats", "RespNo", false));
}

TEST(StatsExportWizard, KeptOptionsComeBackAndTheSaveDialogPicksTheFolder)
{
    WizardScene w;
    w.ini.writeString("ExportStats", "FieldDelim", ",");
    w.ini.writeString("ExportStats", "RecordDelim", "CROnly");
    auto form = w.wizard();
    // "," is not the list separator here: it comes back as Other.
    EXPECT_TRUE(child<QRadioButton>(*form, "rbOther")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*form, "txField")->text(), ",");
    EXPECT_TRUE(child<QRadioButton>(*form, "rbCROnly")->isChecked());

    w.files.file = w.root.path() / "sub" / "Picked.dat";
    std::filesystem::create_directories(w.root.path() / "sub");
    QTest::mouseClick(child<QPushButton>(*form, "btnExportFile"), Qt::LeftButton);
    EXPECT_EQ(w.files.asked.title, "Statistics Export File");
    EXPECT_EQ(w.files.asked.filter, "Export Files (*.csv)|*.csv|All Files (*.*)|*.*");
    EXPECT_EQ(form->ExportFileName(), (w.root.path() / "sub" / "Picked.dat").string());
}

} // namespace
} // namespace km::test
