// The import wizard's window, offscreen: the pages reach the model and
// Finish writes the staging table.
#include "foundation/services/Progress.h"
#include "platform/dbase/Table.h"
#include "support/ScriptedMessages.h"
#include "support/qt/ReadableText.h"
#include "support/TempRoot.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/import/ImportWizardDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace km {
namespace {

// Runs the import wizard on a small text file in a temporary folder and then checks the table it
// leaves on disk. A test builds a WizardWindow with the file's text and hands its mouse clicks to
// execute, which blocks until the wizard closes; only after that can fieldNames read IMPORTED.DBF.
// The steps have to end by closing the wizard, with Finish or Cancel. The wizard is declared after
// the messages, files and progress it is built from, so it is destroyed before them.
struct WizardWindow {
    test::TempRoot root;
    test::ScriptedMessages messages;
    test::ScriptedFiles files;
    NullProgress progress;
    TfrmImportWizard wizard{messages, files, progress};

    explicit WizardWindow(const std::string& text)
    {
        const auto file = root.write("in/list.txt", text);
        wizard.model().SourceFileName = file.string();
        // The result goes into the source file's own folder, which is why the table is looked for
        // at in/IMPORTED.DBF.
        wizard.model().ResultDatabase = root / "in";
        wizard.model().AllColumnsText = true;
    }
    // Runs Execute with `steps` played on the shown wizard.
    bool execute(const std::function<void()>& steps)
    {
        // Execute holds the caller in the wizard's modal loop, so the steps can only run from a
        // timer firing inside that loop. The timer goes on ticking until the wizard closes, and
        // this flag keeps the steps from being played again.
        bool played = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!played && QApplication::activeModalWidget() == &wizard) {
                played = true;
                steps();
            }
        });
        watch.start(20);
        return wizard.Execute();
    }
    std::vector<std::string> fieldNames() const
    {
        std::vector<std::string> names;
        for (const auto& field : dbase::Table::fieldsOf(root / "in/IMPORTED.DBF"))
            names.push_back(field.name);
        return names;
    }
};

TEST(ImportWizardWindow, TakesTheDelimitersPageAndFinishes)
{
    WizardWindow w("Number;Name\r\n101;SMITH\r\n102;JONES\r\n");
    const bool created = w.execute([&] {
        EXPECT_EQ(w.wizard.windowTitle(), "Import Wizard - Step 1 of 3");
        EXPECT_TRUE(w.wizard.rbDelimited->isChecked());
        EXPECT_TRUE(w.wizard.lblCaption->text().endsWith("has determined the data in the file is Delimited format."));
        QTest::mouseClick(w.wizard.bNext, Qt::LeftButton);
        // Next leads to page index 1 for delimited data and to index 2 for fixed columns, as the
        // mouse test below shows.
        EXPECT_EQ(w.wizard.nbImportWizard->currentIndex(), 1);
        w.wizard.cbSemicolon->setChecked(true);
        w.wizard.cbFirstRowFieldNames->setChecked(true);
        // A semicolon splits each line into two fields; the preview has one column more than that.
        EXPECT_EQ(w.wizard.sgPreview->model()->columnCount(), 3);
        QTest::mouseClick(w.wizard.bFinish, Qt::LeftButton);
    });
    ASSERT_TRUE(created);
    EXPECT_EQ(w.fieldNames(), (std::vector<std::string>{"Number", "Name"}));
    auto table = dbase::Table::open(w.root / "in/IMPORTED.DBF");
    // The file has three lines, but the first gave the field names, so two records remain.
    EXPECT_EQ(table.liveCount(), 2u);
}

TEST(ImportWizardWindow, PlacesColumnBreaksWithTheMouse)
{
    WizardWindow w("00101SMITH\r\n00102JONES\r\n");
    const bool created = w.execute([&] {
        EXPECT_TRUE(w.wizard.rbFixed->isChecked());
        QTest::mouseClick(w.wizard.bNext, Qt::LeftButton);
        ASSERT_EQ(w.wizard.nbImportWizard->currentIndex(), 2);
        auto* grid = w.wizard.findChild<QWidget*>(QStringLiteral("sgFixedFields"));
        // The clicks are aimed by character cell: the width of an X plus 2 pixels, which has to
        // agree with the grid's own spacing. Half a cell is added to land in the middle, away from
        // the borders.
        const int cell = QFontMetrics(grid->font()).horizontalAdvance(QLatin1Char('X')) + 2;
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(5 * cell + cell / 2, 20));
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(2 * cell + cell / 2, 20));
        QTest::mouseDClick(grid, Qt::LeftButton, {}, QPoint(2 * cell + cell / 2, 20));
        // The first click falls in the sixth cell, 5 * cell plus a half, and is kept as break 6.
        // The click and double click in the third cell cancel out, so no break stays there.
        EXPECT_EQ(w.wizard.model().breaks, (std::vector<int>{6}));
        QTest::mouseClick(w.wizard.bNext, Qt::LeftButton);
        EXPECT_EQ(w.wizard.windowTitle(), "Import Wizard - Step 3 of 3");
        QTest::mouseClick(w.wizard.bFinish, Qt::LeftButton);
    });
    ASSERT_TRUE(created);
    // One break makes two columns, and with no heading row they get numbered names.
    EXPECT_EQ(w.fieldNames(), (std::vector<std::string>{"Field1", "Field2"}));
}

TEST(ImportWizardWindow, CancelLeavesNoTable)
{
    WizardWindow w("a,b\r\n");
    EXPECT_FALSE(w.execute([&] { QTest::mouseClick(w.wizard.bCancel, Qt::LeftButton); }));
    EXPECT_FALSE(dbase::Table::exists(w.root / "in/IMPORTED.DBF"));
}


TEST(ImportWizardWindow, FinishOnTheFirstPageTakesThePresetDelimiters)
{
    WizardWindow w("101  SMITH ABCDA\r\n102 JONES   DCBAD\r\n");
    w.wizard.model().PresetDelimiters = true;
    // The columns are padded with one to three spaces. Counting a run of spaces as one delimiter
    // gives three fields per line; otherwise the extra spaces would make empty fields.
    w.wizard.model().DelimiterBits = kDelimSpace | kDelimIgnoreConsecutive;
    ASSERT_TRUE(w.execute([&] { w.wizard.bFinish->click(); }));
    EXPECT_EQ(w.fieldNames(), (std::vector<std::string>{"Field1", "Field2", "Field3"}));
}

TEST(ImportWizardWindow, EveryPageIsReadableAtTheDefaultAndALargerFont)
{
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        // The font is set before the wizard is built and, being declared first, outlasts it. Each
        // scale gets a fresh wizard, so no layout carries over.
        test::ScaledApplicationFont font(scale);
        WizardWindow w("000001,Smith\r\n000002,Jones\r\n");
        EXPECT_THAT(test::unreadableTextsWhenShown(w.wizard), ::testing::IsEmpty());
    }
}

} // namespace
} // namespace km
