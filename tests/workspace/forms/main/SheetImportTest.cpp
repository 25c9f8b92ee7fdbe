// File, Import Sheet in the main window offscreen: the package is picked,
// unpacked into the data folder, and an open response window follows its
// sheet to the new definition.
#include "workspace/forms/main/MainWindow.h"

#include "fixtures/ExamFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/RecordingShell.h"
#include "support/ScriptedMessages.h"
#include "support/ZipBuilder.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/startup/WorkspaceDoubles.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace km {
namespace {

// Imports twice through the same action. The first attempt is cancelled at the file picker; the
// second brings a changed TEST.sdn, and the open window must swap its definition and refresh its
// commands without being reopened.
TEST(ImportSheet, AnOpenWindowFollowsItsSheetToTheImportedDefinition)
{
    test::MacroRoot root;
    TSystemRec sys;
    sys.DatabaseFolder = root / "data/";
    sys.SettingsFile = root / "Kestramark.ini";
    root.write("data/TEST.sdn", test::SheetDefinitionBuilder().text());
    test::RecordingSupport support;
    test::ScriptedMessages messages;
    test::RecordingShell shell;
    test::ScriptedFiles files;
    test::FakeClock clock;
    NoKeysDown keys;
    FixedRegionalSettings regional;
    clock.set({2026, 12, 17, 9, 30});
    {
        NullProgress progress;
        LoadSheetData(sys, {messages, progress}, 1);
        CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Exam1.res",
                           test::ExamTreeBuilder("Master", 1, 100).decodeFile("TEST.dec").build(),
                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"))
            ->SaveDataFile();
    }
    TfrmMain main(MainWindowServices{sys, support, messages, shell, files, files, clock, keys, regional});
    main.show();
    ASSERT_TRUE(main.OpenResponseFile((root / "Exam1.res").string()));
    auto* form = main.ActiveResponseForm();
    ASSERT_NE(form, nullptr);
    // A weak pointer watches the old definition without keeping it alive; a shared one would make
    // the expiry check below impossible to pass.
    const std::weak_ptr<TSheetDef> bound = form->document().SheetDef;
    auto* editScores = form->findChild<QAction*>(QStringLiteral("mnuEditScores"));
    EXPECT_TRUE(editScores->isEnabled());

    auto* importSheet = main.findChild<QAction*>(QStringLiteral("miImportSheet"));
    ASSERT_TRUE(importSheet->isEnabled());
    // No file has been scripted yet, so the picker comes back empty and just its title is
    // recorded.
    importSheet->trigger();
    EXPECT_EQ(files.titles.at(0), "Import Sheet Definition File") << "a cancelled dialog imports nothing";

    // The package holds the same file name as the sheet in use, so it replaces that definition.
    // HideCorrectAnswers is what tells the new one from the old.
    files.files = {test::ZipBuilder()
                       .file("TEST.sdn", test::SheetDefinitionBuilder().set("Custom", "HideCorrectAnswers", "Y").text())
                       .write(root / "hidden.km")};
    messages.expect(MessageType::Information, "Updated sheet files: 1");
    importSheet->trigger();
    // Lets events posted during the import be delivered before the window is examined.
    QApplication::processEvents();
    // Expires only when the last owner has let go, the registry as well as the window.
    EXPECT_TRUE(bound.expired()) << "the window let go of the old definition";
    // Compares pointers: the window must share the registry's new object, not hold an equal copy.
    EXPECT_EQ(form->document().SheetDef, FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
    EXPECT_TRUE(form->document().SheetDef->HideCorrectAnswers);
    EXPECT_FALSE(editScores->isEnabled()) << "the commands follow the new definition";
    // Closes the response window through its parent and lets the closing finish while the main
    // window and its services still exist.
    form->parentWidget()->close();
    QApplication::processEvents();
}

} // namespace
} // namespace km
