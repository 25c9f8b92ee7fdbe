// "Import Correct Answers" from the response window: the key of an exam
// file stored and saved without the editor showing; a cancelled file
// dialog stores nothing.
#include "fixtures/ExamFileWriter.h"
#include "fixtures/ExamFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/ResFile.h"
#include "model/settings/KMGlob.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/OneFilePicker.h"
#include "support/ScriptedMessages.h"
#include "workspace/intake/CaptureRunSheets.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/SheetRegistry.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>

#include <gtest/gtest.h>

namespace km {
namespace {

// The same import as a menu command, with the exam's title checked as well as its key. The loop
// runs a chosen file and a cancelled dialog, each on a folder and form of its own.
TEST(ResponseWindowKeyImport, StoresAndSavesTheImportedKeyWithoutTheEditor)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "dialog cancelled" : "exam file chosen");
        test::MacroRoot root;
        TSystemRec sys;
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        root.write("data/TEST.sdn", test::captureRunDefinition().text());
        root.write("data/TEST.dec", test::captureRunDecode());
        test::ScriptedMessages messages;
        NullProgress progress;
        test::FakeClock clock;
        LoadSheetData(sys, {messages, progress}, 1);
        // The new file starts under the exam name "Master" and without a key, so both passes can
        // tell whether the import touched it.
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Maths.res",
                                           test::ExamTreeBuilder("Master", 1, 5).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        ASSERT_NE(document, nullptr);
        // Has to be read before the document is moved into the form.
        const int options = document->SheetDef->Info.Papers.at(0).Parts;
        NoKeysDown keys;
        FixedRegionalSettings regional;
        test::OneFilePicker picker;
        // The last service is the picker that answers the file dialog, so the command can run to
        // its end without a user.
        TMdiForm form(std::move(document), {sys, messages, keys, regional, 1, &picker});

        test::ExamFileWriter exam;
        exam.header(3, "05/05/2026", "Algebra", 5);
        for (std::uint16_t q = 1; q <= 5; ++q) {
            std::vector<float> scores(static_cast<std::size_t>(options) + 1, 0.0f);
            // Option 1 scores 1 in every question; slot 0 stays 0, since options count from 1.
            scores[1] = 1;
            exam.single(q, scores, 0);
        }
        // Without a file the picker answers as a cancelled dialog does.
        if (!cancelled)
            picker.file = exam.write(root / "algebra.exm");
        auto* command = form.findChild<QAction*>(QStringLiteral("mnuImportCorrectAnswers"));
        // The command is open to use even while the file has no key.
        ASSERT_TRUE(command->isEnabled());
        command->trigger();

        const auto& list = form.document().scoringList;
        if (cancelled) {
            EXPECT_TRUE(list.empty());
            // A cancel must leave the exam's name alone too, not only the key.
            EXPECT_EQ(form.document().ExamTree->ExamName, "Master");
            continue;
        }
        ASSERT_EQ(list.questionCount(), 5u);
        // ItemCount is the number of options, one less than the length of the score list written
        // above, which has the extra slot 0.
        EXPECT_EQ(list.question(5).ItemCount, options);
        EXPECT_FLOAT_EQ(list.question(5).Values[1], 1.0f);
        // The name comes from the header of the exam file and replaces "Master".
        EXPECT_EQ(form.document().ExamTree->ExamName, "Algebra");
        // The import also leaves the exam tree locked, a side effect to keep when changing how the
        // key is stored.
        EXPECT_TRUE(form.document().ExamTree->Locked);
        EXPECT_TRUE(messages.allShown());
    }
}

} // namespace
} // namespace km
