// Sheet acceptance, row by row of its decision: what the operator is asked
// in attended runs, the exact log lines of batch runs, and what reaches the
// candidate table.
#include "workspace/intake/AcceptFixtures.h"

#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/AnswerKeyEditor.h"
#include "workspace/intake/ScanLog.h"
#include "support/FakeClock.h"
#include "support/HeldKeys.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

namespace km {
namespace {

using ::testing::ElementsAreArray;

// Five single-answer questions of four options; the record is the number
// (5 characters), the name (6), the answers (5) and one more column (17).
struct AcceptBench {
    test::EditorBench bench;
    test::MemoryStore store;
    // Keeps a reference to store, which therefore has to be declared before it.
    test::MemorySeek seek{store};
    test::ScriptedMessages messages;
    test::ScriptedPrompter prompter;
    test::TempRoot root;
    ScanLog log{root / "MATHS.log"};
    test::FakeClock clock;
    test::HeldKeys keys;
    // This counter and the next are handed to the run by address, so the tests read back what
    // acceptance wrote into them.
    std::int32_t nextCandNo = 1;
    std::int32_t recordCount = 0;
    std::unique_ptr<CandidateEditorModel> editor;
    // Refers to the editor and to the doubles above, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<SheetAcceptance> acceptance;
    // Destinations passed to the callback of AcceptSheet. The table test checks only how many
    // there are: one when the editor was shown for a review, none when the calls were overwrite
    // questions or when there were no calls.
    std::vector<int> sheetOuts;

    AcceptBench() : AcceptBench(test::EditorBench::TwoPapers{0}) {}
    // Two papers of five questions each (a count of 0: one paper of five).
    explicit AcceptBench(test::EditorBench::TwoPapers two)
        : bench(two.each == 0 ? test::EditorBench(5, 4) : test::EditorBench(two))
    {
        // These lengths fix where the answers start: number in columns 1 to 5, name in 6 to 11,
        // answers in 12 to 16, which leaves column 17 for the extra character.
        bench.sheet.Info.CandNoLen = 5;
        bench.sheet.Info.CandNameLen = 6;
        log.open();
    }
    // Makes the run's editor once the test has arranged the sheet and settings.
    SheetAcceptance& run(AnswerKeyEditorModel* key = nullptr)
    {
        // Built on the first call and reused afterwards, so a CurrentPaper set through run() still
        // holds when accept() calls it again. The key argument counts on the first call only;
        // later ones ignore it.
        if (!acceptance) {
            editor = std::make_unique<CandidateEditorModel>(bench.setup(), EditorMode::Acceptance);
            acceptance = std::make_unique<SheetAcceptance>(
                *editor, AcceptServices{store, seek, messages, prompter, log, clock, keys},
                AcceptFile{1, "MATHS", 0, {}, &nextCandNo, &recordCount, std::nullopt, key});
        }
        return *acceptance;
    }
    bool accept(const std::string& record)
    {
        return run().AcceptSheet(record, 1, [this](int destination) { sheetOuts.push_back(destination); });
    }
    // Empty responses with Scanned at 1 stand for a candidate who is registered but has no paper
    // yet; with responses the row is a paper on file.
    void onFile(const std::string& number, const std::string& responses, int scanned = 0)
    {
        store.rows.push_back({{"CandNo", number}, {"CandName", "SMITH"}, {"Scanned", std::to_string(scanned)},
                              {"Responses", responses}});
    }
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        const auto text = log.runText();
        // Splits at CR LF, and a final line end adds no empty line: for "a\r\nb\r\n" the start
        // moves from 0 to 3 to 6, which is the length, and the loop stops with two lines.
        for (std::size_t from = 0; from < text.size();) {
            const auto end = text.find("\r\n", from);
            // Without a further line end the length is huge, and substr cuts it to what remains of
            // the text.
            lines.push_back(text.substr(from, end - from));
            from = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }
    const std::string& stored(std::string_view field) const
    {
        // Reads the row the store currently stands on, so it is meant for use after an accepted
        // sheet or a successful seek. The field has to exist in that row, since the result of find
        // is used directly.
        return store.rows.at(store.current).find(field)->second;
    }
};

std::string sheetRecord(std::string number, std::string answers = "ABCDA", std::string extra = "1")
{
    // The number has to be five characters long, or every later field shifts. The blank after
    // SMITH fills the name to six, so 5 + 6 + 5 + 1 gives 17 characters.
    return number + "SMITH " + answers + extra;
}

// A message box the run must show, and the button the script presses. The text may be just a part
// of the message, as in "fails validation: 9".
struct Box {
    MessageType type;
    std::string text;
    int answer;
};

// One line of the decision table: the sheet and settings to arrange, the operator's scripted
// answers, and the expected result. The log lines and prompter calls are compared in full and in
// order, so an empty list means that there must be none.
struct Row {
    const char* name;
    bool batch;
    std::function<void(AcceptBench&)> arrange;
    std::string record;
    std::vector<Box> boxes;
    std::vector<int> reviews;
    std::vector<int> overwrites;
    bool accepted;
    std::vector<std::string> log;
    std::vector<std::string> calls;
};

// A rule that refuses every number: a custom rule of no known customer.
void failingCheckDigit(AcceptBench& b)
{
    b.bench.sheet.Checksum.Custom = true;
    b.bench.sheet.Checksum.Name = "NOBODY";
    b.bench.sheet.Checksum.Length = 5;
    b.bench.sheet.Checksum.Level = 1;
}

std::function<void(AcceptBench&)> formRule(int action)
{
    // The action is captured by value because the returned function runs long after formRule has
    // ended.
    return [action](AcceptBench& b) {
        auto& rule = b.bench.sheet.Validation;
        rule.FieldName = "Form";
        // Column 17 is the extra character of sheetRecord. Its default "1" lies within 1 to 3 and
        // passes, while the "9" used by the validation rows fails. With action 1 the operator may
        // keep the sheet; with action 2 it is rejected after a warning.
        rule.FieldStart = 17;
        rule.FieldLength = 1;
        rule.MinValue = 1;
        rule.MaxValue = 3;
        rule.ActionOnFail = static_cast<std::uint8_t>(action);
    };
}

void oneTestSelected(AcceptBench& b)
{
    auto& sheet = b.bench.sheet;
    sheet.Selections = true;
    sheet.NumericSelections = true;
    sheet.SelectionLength = 5;
    sheet.MaxSelections = 1;
    TLookupSpec test;
    test.Label = "Test";
    test.Type = kLookupNumber;
    test.Selection = true;
    // The test number is read from the extra column, so a record ending in "0" is one with no test
    // selected.
    test.BufferStart = 17;
    test.BufferLen = 1;
    sheet.Info.Lookups.push_back(test);
}

const std::string kOnFile = "DDDDD";
// The log lines start with the time of the fake clock. The tests do not move that clock, so whole
// lines can be compared.
const std::string kTime = "10:30:00";

TEST(SheetAcceptance, EveryRowOfTheDecisionAsksOrLogsExactly)
{
    // Runs two arrangements one after the other. Both are copied into the result, since the row
    // keeps it after the parameters are gone.
    const auto with = [](std::function<void(AcceptBench&)> a, std::function<void(AcceptBench&)> b) {
        return [a, b](AcceptBench& bench) { a(bench); b(bench); };
    };
    const auto autoOverwrite = [](AcceptBench& b) { b.bench.settings.AutoOverwrite = true; };
    const auto rejectNumberErrors = [](AcceptBench& b) { b.bench.settings.RejectCandNoErrors = true; };
    const auto onFile = [](AcceptBench& b) { b.onFile("00012", kOnFile); };
    // Differs from onFile in its empty responses: the same number is then accepted without an
    // overwrite question or log line.
    const auto registered = [](AcceptBench& b) { b.onFile("00012", "", 1); };
    const auto rangeFixed = [](AcceptBench& b) { b.bench.rangeFixed = true; };
    const auto nothing = [](AcceptBench&) {};
    // Holding Ctrl brings up the editor even for a clean sheet in a batch run, and the row expects
    // no log line then.
    const auto ctrl = [](AcceptBench& b) { b.keys.ctrl = true; };
    // Matches the record "  CDA", whose first two answers are blank, so the limit is met exactly.
    const auto firstMissing = [](AcceptBench& b) { b.bench.settings.FirstMissing = 2; };
    // The record "A C A" misses two of five answers, which is exactly 40 percent, so reaching the
    // limit is already enough.
    const auto percentMissing = [](AcceptBench& b) { b.bench.settings.PercentMissing = 40; };
    // The sheet says SMITH and the row says JONES. The row has no responses, so the name is the
    // only thing that stands out and no overwrite question comes first.
    const auto nameChecked = [](AcceptBench& b) {
        b.bench.sheet.ValidateCandName = true;
        b.store.rows.push_back({{"CandNo", "00012"}, {"CandName", "JONES"}, {"Scanned", "1"}});
    };
    // Makes the table count as full without creating 32000 rows.
    const auto full = [](AcceptBench& b) { b.store.extraRows = 32000; };
    // Turns a single blank answer, as in "A CDA", into an error; without this setting the blank
    // would not call for the editor.
    const auto missingIsError = [](AcceptBench& b) { b.bench.settings.StopOnMissing = true; };
    const std::string no = "Candidate Number 00012";

    // After the record come the boxes, the editor answers, the overwrite answers, whether the
    // sheet is accepted, the log and the prompter calls. A blank in a number is reported as "<",
    // so "00 12" appears as 00<12. Doubled and trailing spaces in the log texts are part of the
    // exact comparison.
    const Row rows[] = {
        {"check digit, batch", true, failingCheckDigit, sheetRecord("00012"), {}, {}, {}, false,
         {kTime + " Sheet rejected 00012, Candidate Number failed checksum"}, {}},
        {"check digit, attended", false, failingCheckDigit, sheetRecord("00012"),
         {{MessageType::Warning, "Candidate Number 00012 failed checksum test", mrOk}}, {}, {}, false, {}, {}},
        {"check digit, attended, number errors rejected quietly", false, with(failingCheckDigit, rejectNumberErrors),
         sheetRecord("00012"), {}, {}, {}, false, {}, {}},
        {"validation, batch", true, formRule(2), sheetRecord("00012", "ABCDA", "9"), {}, {}, {}, false,
         {kTime + " Sheet rejected 00012, Candidate Number failed Form validation"}, {}},
        {"validation, attended, action 2", false, formRule(2), sheetRecord("00012", "ABCDA", "9"),
         {{MessageType::Warning, "Candidate Number 00012 has an incorrect Form: 9.", mrOk}}, {}, {}, false, {}, {}},
        {"validation, attended, action 1, Yes rejects", false, formRule(1), sheetRecord("00012", "ABCDA", "9"),
         {{MessageType::Warning, "The data from the sheet for Form fails validation: 9\r\nDo you wish to reject",
           mrYes}},
         {}, {}, false, {}, {}},
        {"validation, attended, action 1, No keeps the sheet", false, formRule(1), sheetRecord("00012", "ABCDA", "9"),
         {{MessageType::Warning, "fails validation: 9", mrNo}}, {}, {}, true, {}, {}},
        {"number with a blank, batch", true, nothing, sheetRecord("00 12"), {}, {}, {}, false,
         {kTime + " Sheet rejected 00<12, Candidate Number is invalid"}, {}},
        {"number with a blank, attended", false, nothing, sheetRecord("00 12"),
         {{MessageType::Warning, "The Candidate Number '00<12' is invalid, this sheet will be rejected", mrOk}}, {}, {},
         false, {}, {}},
        {"number with a blank, attended, number errors rejected quietly", false, rejectNumberErrors,
         sheetRecord("00 12"), {}, {}, {}, false, {}, {}},
        {"no test selected, batch", true, oneTestSelected, sheetRecord("00012", "ABCDA", "0"), {}, {}, {}, false,
         {kTime + " Sheet rejected 00012,  Invalid number of selections."}, {}},
        {"no test selected, attended", false, oneTestSelected, sheetRecord("00012", "ABCDA", "0"),
         {{MessageType::Warning, "Invalid test number.\r\nSheet rejected.", mrOk}}, {}, {}, false, {}, {}},
        {"key sheet in a candidate run, batch", true, nothing, sheetRecord("00000"),
         {{MessageType::Confirmation, "Invalid sheet fed, Candidate Number '00000'.\r\nPlease correct and re-feed",
           mrOk}},
         {}, {}, false, {}, {}},
        {"paper on file, automatic overwrite, batch", true, with(onFile, autoOverwrite), sheetRecord("00012"), {}, {},
         {}, true,
         {kTime + " Sheet Candidate Number 00012 already existed and was overwritten automatically. ",
          kTime + " Sheet accepted without errors for " + no},
         {}},
        {"paper on file, batch", true, onFile, sheetRecord("00012"), {}, {}, {}, false,
         {kTime + " Sheet Candidate Number 00012 already existed and was rejected. ",
          "Candidate No. '00012' already on file and rejected"},
         {}},
        {"paper on file, attended, view then replace", false, onFile, sheetRecord("00012"), {}, {},
         {mrYes, mrIgnore}, true, {"Candidate No. '00012' already on file and overwritten"},
         {"overwrite 00012", "view paper 1", "overwrite 00012"}},
        {"paper on file, attended, reject", false, onFile, sheetRecord("00012"), {}, {}, {mrNo}, false,
         {"Candidate No. '00012' already on file and rejected"}, {"overwrite 00012"}},
        {"paper on file, attended, dialog closed", false, onFile, sheetRecord("00012"), {}, {}, {mrCancel}, false, {},
         {"overwrite 00012"}},
        {"registered candidate, batch", true, registered, sheetRecord("00012"), {}, {}, {}, true,
         {kTime + " Sheet accepted without errors for " + no}, {}},
        {"unregistered while the range is fixed, attended, Yes", false, rangeFixed, sheetRecord("00012"),
         {{MessageType::Confirmation, "The candidate with Candidate Number '00012', is not registered\r\n\r\nAccept?",
           mrYes}},
         {mrOk}, {}, true, {}, {"review 00012"}},
        {"unregistered while the range is fixed, attended, No", false, rangeFixed, sheetRecord("00012"),
         {{MessageType::Confirmation, "is not registered", mrNo}}, {}, {}, false, {}, {}},
        {"unregistered while the range is fixed, batch", true, rangeFixed, sheetRecord("00012"), {}, {}, {}, true,
         {kTime + " Sheet Candidate Number 00012 unexpected. ", kTime + " Sheet accepted without errors for " + no},
         {}},
        {"Ctrl held, batch", true, ctrl, sheetRecord("00012"), {}, {mrOk}, {}, true, {}, {"review 00012"}},
        {"clean, attended", false, nothing, sheetRecord("00012"), {}, {}, {}, true, {}, {}},
        {"clean, batch", true, nothing, sheetRecord("00012"), {}, {}, {}, true,
         {kTime + " Sheet accepted without errors for " + no}, {}},
        {"errors, attended, editor OK", false, missingIsError, sheetRecord("00012", "A CDA"), {}, {mrOk}, {}, true, {},
         {"review 00012"}},
        {"errors, attended, editor Cancel", false, missingIsError, sheetRecord("00012", "A CDA"), {}, {mrCancel}, {},
         false, {}, {"review 00012"}},
        {"errors, batch", true, missingIsError, sheetRecord("00012", "A CDA"), {}, {}, {}, true,
         {kTime + " Sheet accepted with errors for " + no}, {}},
        {"changed name, batch", true, nameChecked, sheetRecord("00012"), {}, {}, {}, true,
         {kTime + " Sheet accepted with invalid Candidate Name for " + no}, {}},
        {"changed name, attended", false, nameChecked, sheetRecord("00012"), {}, {mrOk}, {}, true, {},
         {"review 00012"}},
        {"missing at start, batch", true, firstMissing, sheetRecord("00012", "  CDA"), {}, {}, {}, true,
         {kTime + " Sheet accepted with missing responses at start for " + no}, {}},
        {"missing at start, attended", false, firstMissing, sheetRecord("00012", "  CDA"), {}, {mrOk}, {}, true, {},
         {"review 00012"}},
        {"missing overall, batch", true, percentMissing, sheetRecord("00012", "A C A"), {}, {}, {}, true,
         {kTime + " Sheet accepted with missing responses for " + no}, {}},
        {"file full, batch", true, full, sheetRecord("00012"),
         {{MessageType::Error, "It is not possible to have any more than 32000 candidates in a file", mrOk}}, {}, {},
         false,
         {kTime + " Sheet rejected with no responses for " + no
          + " (It is not possible to have any more than 32000 candidates in a file)"},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh bench for each row keeps candidates, log lines and scripted answers from
        // reaching the next one.
        AcceptBench b;
        // A batch run is one that does not stop on errors. This and the row's own arrangement come
        // before accept(), because the first call there builds the editor from the bench.
        b.bench.settings.StopOnError = !row.batch;
        row.arrange(b);
        for (const auto& box : row.boxes)
            b.messages.expect(box.type, box.text, box.answer);
        b.prompter.reviews.assign(row.reviews.begin(), row.reviews.end());
        b.prompter.overwrites.assign(row.overwrites.begin(), row.overwrites.end());
        EXPECT_EQ(b.accept(row.record), row.accepted);
        EXPECT_THAT(b.logLines(), ElementsAreArray(row.log));
        EXPECT_THAT(b.prompter.calls, ElementsAreArray(row.calls));
        // Catches a scripted box that never came; without it a row could pass although the
        // operator was not asked.
        EXPECT_TRUE(b.messages.allShown());
        // The reader's reject output is chosen before the editor shows a sheet.
        EXPECT_EQ(b.sheetOuts.size(), b.prompter.calls.empty() || row.overwrites.size() ? 0u : 1u);
        if (row.accepted) {
            EXPECT_EQ(b.stored("CandNo"), "00012");
            // Blank answers are stored as "<", so a raw blank among the first five characters
            // fails here. Anything stored after them is not looked at.
            EXPECT_EQ(b.stored("Responses").substr(0, 5).find_first_not_of("ABCD<"), std::string::npos);
        }
    }
}

TEST(SheetAcceptance, AnOverwriteReplacesOnlyThePaperOfTheSheet)
{
    AcceptBench b(test::EditorBench::TwoPapers{5});
    // Paper 2 is already on file, so without this setting the run would ask before replacing it.
    b.bench.settings.AutoOverwrite = true;
    b.onFile("00012", "ABCDA" "DCBAD");
    // Directs the sheet to the second paper, which occupies characters 6 to 10 of the responses.
    // The first five must come through unchanged, giving ABCDA followed by BBBBB.
    b.run().CurrentPaper = 2;
    EXPECT_TRUE(b.accept(sheetRecord("00012", "BBBBB")));
    EXPECT_EQ(b.stored("Responses").substr(0, 10), "ABCDABBBBB");

    // The other paper of a candidate who has only paper 1 is merged without a question.
    AcceptBench merge(test::EditorBench::TwoPapers{5});
    // Five characters fill paper 1 only, so there is nothing in the place of paper 2 to overwrite.
    // Automatic overwriting stays unset here, and still no question may come.
    merge.onFile("00012", "ABCDA");
    merge.run().CurrentPaper = 2;
    EXPECT_TRUE(merge.accept(sheetRecord("00012", "CCCCC")));
    EXPECT_EQ(merge.stored("Responses").substr(0, 10), "ABCDACCCCC");
    EXPECT_TRUE(merge.prompter.calls.empty());
}

TEST(SheetAcceptance, ARegisteredCandidateIsFilledAndMarkedAnswered)
{
    AcceptBench b;
    b.onFile("00012", "", 1);
    // onFile has put SMITH into the row, the same name as on the sheet. Clearing it makes sure
    // that the name found afterwards came from the sheet.
    b.store.rows[0]["CandName"] = "";
    EXPECT_TRUE(b.accept(sheetRecord("00012")));
    EXPECT_EQ(b.stored("Scanned"), "2");
    EXPECT_EQ(b.stored("CandName"), "SMITH");
    EXPECT_EQ(b.stored("Responses").substr(0, 5), "ABCDA");
    // The existing row is filled in place; a second row for the same number would be an error.
    EXPECT_EQ(b.store.rows.size(), 1u);
}

TEST(SheetAcceptance, YesToAllSavesSheetsWithErrorsUntilTheEditorIsCancelled)
{
    AcceptBench b;
    b.bench.settings.StopOnMissing = true;
    // Set as if the operator had already answered Yes to All. The next sheet has a missing answer
    // but must be saved without the editor, and no answer is scripted for it.
    b.run().editor().operatorAnswer = mrYesToAll;
    EXPECT_TRUE(b.accept(sheetRecord("00012", "A CDA")));
    EXPECT_TRUE(b.prompter.calls.empty());
    // Ctrl is what brings up the editor while Yes to All is still in force.
    b.keys.ctrl = true; // shown once by hand, cancelled
    b.prompter.reviews = {mrCancel};
    EXPECT_FALSE(b.accept(sheetRecord("00013", "A CDA")));
    // With Ctrl released, only the error can bring the editor up. That it does so for 00014 shows
    // that the cancel ended Yes to All. Each sheet has its own number, so no overwrite question
    // interferes.
    b.keys.ctrl = false;
    b.prompter.reviews = {mrOk};
    EXPECT_TRUE(b.accept(sheetRecord("00014", "A CDA")));
    EXPECT_THAT(b.prompter.calls, ::testing::ElementsAre("review 00013", "review 00014"));
}

TEST(SheetAcceptance, ASheetWithoutANumberFieldTakesTheNextAutomaticNumber)
{
    AcceptBench b;
    // Has to be set before run() builds the editor. With no number field the name starts in column
    // 1, so the record is just "SMITH ABCDA".
    b.bench.sheet.Info.CandNoLen = 0;
    b.nextCandNo = 41;
    EXPECT_TRUE(b.run().AcceptSheet("SMITH ABCDA", 1, {}));
    // The number 41 is padded to five digits although the sheet's number length is 0. Using it
    // moves the counter on to 42 and the record count from 0 to 1.
    EXPECT_EQ(b.stored("CandNo"), "00041");
    EXPECT_EQ(b.nextCandNo, 42);
    EXPECT_EQ(b.recordCount, 1);
}

TEST(SheetAcceptance, AShortRecordReadsAsBlanksPastItsEnd)
{
    AcceptBench b;
    // The question about missing responses appears even in a batch run, and the scripted Yes lets
    // the sheet through.
    b.bench.settings.StopOnError = false;
    // An import line that stops inside the name: every answer is missing.
    b.messages.expect(MessageType::Warning, "There are no responses for this candidate.", mrYes);
    EXPECT_TRUE(b.accept("00012SMI"));
    // The record has 8 characters: five of number and three of name. The name keeps only those
    // three, and the answer columns 12 to 16 lie wholly past the end, so all five are stored as
    // missing.
    EXPECT_EQ(b.stored("CandName"), "SMI");
    EXPECT_EQ(b.stored("Responses").substr(0, 5), "<<<<<");
}

TEST(SheetAcceptance, TheKeySheetOfAKeyCaptureBecomesTheAnswerKey)
{
    AcceptBench b;
    b.bench.keyCapture = true;
    b.bench.settings.StopOnError = false;
    PrepareExamTree(*b.bench.exam, &b.bench.sheet, b.bench.exam->ResponseCount);
    // The context holds plain pointers into the bench, which therefore has to outlive the key
    // editor made from it.
    AnswerKeyContext context;
    context.DataFile = b.root / "MATHS.DBF";
    context.Exam = b.bench.exam.get();
    context.Sheet = &b.bench.sheet;
    context.Scoring = &b.bench.scoring;
    context.Messages = &b.messages;
    AnswerKeyEditorModel key(std::move(context));
    key.FirstLoad();
    // This has to be the first call of run(), because only that one passes the key on to the
    // acceptance.
    auto& run = b.run(&key);
    EXPECT_TRUE(run.AcceptSheet(sheetRecord("00000", "BADCA"), 1, {}));
    // Cells are addressed by question and option, with A as 1. The answers BADCA give question 1
    // the option B, so cell (1, 2) is set and (1, 1) is not; question 3 has D, so cell (3, 4) is
    // set.
    EXPECT_EQ(key.cell(1, 2), "1");
    EXPECT_EQ(key.cell(1, 1), "0");
    EXPECT_EQ(key.cell(3, 4), "1");
    EXPECT_THAT(b.logLines(), ::testing::ElementsAre(kTime + " Correct Answers Sheet accepted. "));
    // The key sheet goes to the key editor alone and must not become a candidate numbered 00000.
    EXPECT_TRUE(b.store.rows.empty());

    // The reverse of a key sheet in a candidate run: a sheet with an ordinary number is refused
    // while a key is being captured.
    b.messages.expect(MessageType::Confirmation, "Unexpected sheet fed, correct answers sheet expected.");
    EXPECT_FALSE(run.AcceptSheet(sheetRecord("00012"), 1, {}));
}

TEST(TrimBlanks, EachModeDropsItsBlanksAndTheLastPairIsExamined)
{
    // The missing mark "<" counts as a blank here. Mode 0 trims the ends and shortens inner runs
    // to one blank, and mode 1 drops them all. Mode 2 drops blanks before a comma and mode 3
    // before a semicolon, so "SMITH , JOHN" is unchanged in mode 3. The blank after the separator
    // stays.
    const struct {
        const char* text;
        int mode;
        const char* expected;
    } cases[] = {
        {"  JOHN   SMITH  ", 0, "JOHN SMITH"},
        {"AB C", 1, "ABC"}, // the blank before the last character goes too
        {"J<O<H N", 1, "JOHN"},
        {"SMITH , JOHN", 2, "SMITH, JOHN"},
        {"SMITH  ; JOHN", 3, "SMITH; JOHN"},
        {"SMITH , JOHN", 3, "SMITH , JOHN"},
        {"<<<", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TrimBlanks(c.text, c.mode), c.expected);
    }
}

} // namespace
} // namespace km
