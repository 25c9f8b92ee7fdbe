// File > Export Responses of the main window over the active response
// window: the dialog's choices reach the file and the settings file.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/KeyState.h"
#include "foundation/Progress.h"
#include "foundation/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "foundation/forms/TvdButtons.h"
#include "reports/forms/ResponseExportDialog.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/main/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace km {
namespace {

TEST(ResponseExportCommand, CountsWithHeaderRowsReachTheChosenFile)
{
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional(".", ";");
    sys.DatabaseFolder = root / "data/";
    std::filesystem::create_directories(sys.DatabaseFolder);
    sys.SettingsFile = root / "Kestramark.ini";
    sys.ImportFolder = root / "exports";
    root.write("data/TEST.sdn", test::SheetDefinitionBuilder().text());
    root.write("Kestramark.ini", "[ExportResponses]\nCounts=0\n");
    {
        NullProgress progress;
        LoadSheetData(sys, {messages, progress}, 1);
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Exam1.res",
            test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
            FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(100).build();
        document->SaveDataFile();
    }

    TfrmMain main(MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
    main.show();
    ASSERT_TRUE(main.OpenResponseFile((root / "Exam1.res").string()));
    auto* command = main.findChild<QAction*>(QStringLiteral("mnuFileExportResponses"));
    ASSERT_TRUE(command->isEnabled());

    const auto target = root / "counts.csv";
    bool shown = false;
    QString proposed;
    auto* poll = new QTimer(&main);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfrmRespScoreExport*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        shown = true;
        proposed = dialog->txExportFileName->text();
        EXPECT_EQ(dialog->cboExams->count(), 1);
        dialog->chkCounts->setChecked(true);
        EXPECT_TRUE(dialog->chkHeader->isEnabled());
        dialog->chkHeader->setChecked(true);
        dialog->txExportFileName->setText(QString::fromStdString(target.string()));
        dialog->fraButtons->btnOK->click();
    });
    poll->start();
    // The confirmation names the file written.
    messages.expect(MessageType::Information, "The export file has been created.\r\n\r\n" + target.string());
    command->trigger();
    ASSERT_TRUE(shown);

    EXPECT_TRUE(proposed.endsWith(QStringLiteral("exports/Exam1.csv"))) << proposed.toStdString();
    std::ifstream in(target, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().substr(0, 58),
        "\"\";\"Master\";\"\";\"\"\r\n\"CandNo\";\"Correct\";\"Incorrect\";\"Void\"\r\n");
    EXPECT_TRUE(ini::IniFile(sys.SettingsFile).readBool("ExportResponses", "Counts", false));
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("lblHint"))->text(), QStringLiteral("Export Complete"));
    EXPECT_TRUE(messages.allShown());
}

} // namespace
} // namespace km
