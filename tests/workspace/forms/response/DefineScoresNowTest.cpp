// Defining a missing key "now" on a sheet that hides its correct answers:
// the key comes from an exam file without the editor showing, and is kept.
#include "fixtures/ExamFileWriter.h"
#include "fixtures/ExamFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/resfile/OpenResponseFile.h"
#include "model/resfile/ResFile.h"
#include "model/resfile/SheetRegistry.h"
#include "model/settings/KMGlob.h"
#include "support/FakeClock.h"
#include "support/MacroRoot.h"
#include "support/OneFilePicker.h"
#include "support/ScriptedMessages.h"
#include "workspace/intake/CaptureRunSheets.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// Runs once with an exam file to pick and once with nothing picked. Each pass builds its own
// folder, sheet and form, so no key can carry over from the first to the second.
TEST(ResponseWindowDefineNow, AHiddenKeyIsImportedAndKeptWithoutTheEditor)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "dialog cancelled" : "exam file chosen");
        test::MacroRoot root;
        TSystemRec sys;
        sys.DatabaseFolder = root / "data/";
        std::filesystem::create_directories(sys.DatabaseFolder);
        // The setting that makes this sheet hide its correct answers. The definition has to be on
        // disk before LoadSheetData reads it.
        root.write("data/TEST.sdn", test::captureRunDefinition().set("Custom", "HideCorrectAnswers", "Y").text());
        root.write("data/TEST.dec", test::captureRunDecode());
        test::ScriptedMessages messages;
        NullProgress progress;
        test::FakeClock clock;
        LoadSheetData(sys, {messages, progress}, 1);
        auto document = CreateResponseFile(sys, {messages, progress, clock, {}}, root / "Maths.res",
                                           test::ExamTreeBuilder("Master", 1, 5).decodeFile("TEST.dec").build(),
                                           FindRegisteredSheet(sys.SheetRegistry, "TEST.dec"));
        ASSERT_NE(document, nullptr);
        // Read now because the document is moved into the form below, and the local pointer is
        // null after that.
        const int options = document->SheetDef->Info.Papers.at(0).Parts;
        NoKeysDown keys;
        FixedRegionalSettings regional;
        test::OneFilePicker picker;
        TMdiForm form(std::move(document), {sys, messages, keys, regional, 1, &picker});
        // The starting point of both passes: without it a key that was there already would look
        // like an imported one.
        ASSERT_FALSE(form.ScoresDefined());

        test::ExamFileWriter exam;
        exam.header(3, "05/05/2026", "Algebra", 5);
        for (std::uint16_t q = 1; q <= 5; ++q) {
            // Scores are indexed by option number from 1, so the list is one longer than the
            // number of options and slot 0 stays 0.
            std::vector<float> scores(static_cast<std::size_t>(options) + 1, 0.0f);
            // Moves the scoring option along with the question: question 2 scores in slot 2 %
            // options + 1, which is 3 whenever there are more than two options. That is the value
            // checked below.
            scores[static_cast<std::size_t>(q % options) + 1] = 2;
            exam.single(q, scores, 0);
        }
        // In the cancelled pass the picker is left without a file, which stands for the user
        // closing the file dialog.
        if (!cancelled)
            picker.file = exam.write(root / "algebra.exm");

        // The return value tells the caller whether there is a key now, so it must be false after
        // a cancel.
        EXPECT_EQ(form.DefineScoresNow(), !cancelled);
        const auto& list = form.document().scoringList;
        if (cancelled) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(list.questionCount(), 5u);
        EXPECT_FLOAT_EQ(list.question(2).Values[3], 2.0f) << "the file's own scores";
        EXPECT_TRUE(form.ScoresDefined());
        EXPECT_TRUE(messages.allShown());
    }
}

} // namespace
} // namespace km
