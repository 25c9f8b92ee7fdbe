// File > Custom Export of the main window: captioned by the sheet, offered
// only for a sheet with a custom export, and writing the customer file of
// the active response window.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResponseDocument.h"
#include "model/resfile/SheetRegistry.h"
#include "model/settings/KMGlob.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "workspace/forms/main/MainWindow.h"
#include "workspace/startup/WorkspaceDoubles.h"

#include <QAction>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace km {
namespace {

// Builds a one-file workspace around a given sheet and runs the main window's custom export on it.
// The constructor writes the sheet definition, loads it, and saves Exam1.res with an exam number
// and a key; a test then creates the window from services(), opens that file and looks up the
// command. The sheet's Export section decides whether the command is offered and what it is
// called. The exported file is compared byte for byte.
struct CustomExportScene {
    test::MacroRoot root;
    TSystemRec sys;
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional{".", ","};

    explicit CustomExportScene(test::SheetDefinitionBuilder sheet)
    {
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        sys.SettingsFile = root / "Kestramark.ini";
        root.write("data/TEST.sdn", sheet.text());
        root.write("Kestramark.ini", "");
        NullProgress progress;
        // Has to follow the writing of TEST.sdn and come before the registry lookup below, which
        // finds the sheet by its decode file.
        LoadSheetData(sys, {messages, progress}, 1);
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Exam1.res",
            test::ExamTreeBuilder("Master", 1, 10).decodeFile("TEST.dec").build(),
            FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        // The number the operator gives a new file.
        document->fileState.examNumber = 1234567;
        // The number is held both in the file state and in the exam tree, so both are set before
        // saving.
        document->ExamTree->ExamNumber = 1234567;
        document->scoringList = test::ScoringListBuilder(document->SheetDef->Info).singles(10).build();
        document->SaveDataFile();
    }

    // Built from the scene's own members, so the scene must outlive the window. The tests declare
    // it first, and it is therefore destroyed last.
    MainWindowServices services() { return {sys, support, messages, shell, files, files, clock, keys, regional}; }
};

std::string fileText(const std::filesystem::path& file)
{
    // Binary mode keeps CR LF as written. A file that does not exist reads as an empty string, so
    // the comparison fails without an exception.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(CustomExportCommand, CaptionedByTheSheetAndWritingItsFormat)
{
    CustomExportScene scene(test::SheetDefinitionBuilder()
                                .set("Export", "Custom", "Y")
                                .set("Export", "Name", "OKTAV")
                                .set("Export", "Description", "Send to &OKTAV"));
    TfrmMain main(scene.services());
    main.show();
    auto* command = main.findChild<QAction*>(QStringLiteral("mnuCustomExport"));
    ASSERT_NE(command, nullptr);
    // The command belongs to the main window itself: it exists before a file is open, but cannot
    // be used.
    EXPECT_FALSE(command->isEnabled());

    ASSERT_TRUE(main.OpenResponseFile((scene.root / "Exam1.res").string()));
    EXPECT_TRUE(command->isVisible());
    EXPECT_TRUE(command->isEnabled());
    // The ampersand stays in the text, where Qt reads it as the mnemonic marker.
    EXPECT_EQ(command->text(), QStringLiteral("Send to &OKTAV"));

    scene.messages.expect(MessageType::Information, "Export Complete");
    command->trigger();
    EXPECT_TRUE(scene.messages.allShown());
    // For 1234567 the name takes the last three digits first, 567 and then 1234, while the first
    // line has the number in its usual order. The file has no candidates, so just these two lines
    // are written.
    EXPECT_EQ(fileText(scene.sys.DatabaseFolder / "E5671234.S01"), "E1234567000000\r\nZ0000\r\n");
}

TEST(CustomExportCommand, NotOfferedForASheetWithoutACustomExport)
{
    // The braces matter: with parentheses around the empty builder call this would declare a
    // function instead of an object.
    CustomExportScene scene{test::SheetDefinitionBuilder()};
    TfrmMain main(scene.services());
    main.show();
    ASSERT_TRUE(main.OpenResponseFile((scene.root / "Exam1.res").string()));
    auto* command = main.findChild<QAction*>(QStringLiteral("mnuCustomExport"));
    // An open file is not enough: without the sheet's export the command is hidden as well as
    // disabled.
    EXPECT_FALSE(command->isVisible());
    EXPECT_FALSE(command->isEnabled());
}

} // namespace
} // namespace km
