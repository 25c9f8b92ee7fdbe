// Importing responses from OCR text files and online-test exports: the
// records built from item files, the records handed to acceptance, the
// key records, and the log of the run, over real files and real archives.
#include "workspace/import/ResponseImport.h"

#include "workspace/intake/AcceptFixtures.h"

#include "foundation/services/Progress.h"
#include "model/exam/ExamTree.h"
#include "support/FakeClock.h"
#include "support/HeldKeys.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "support/ZipBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Five questions whose item-bank numbers are 10, 11, 12 (part 3), 12
// (part 4) and 14; numbers of 5 characters, names of 6.
void numberItems(ScoringList& scoring)
{
    const std::int32_t items[] = {10, 11, 12, 12, 14};
    const std::uint8_t parts[] = {0, 0, 3, 4, 0};
    // Questions count from 1 and the arrays from 0. The part separates the two questions that
    // share item 12; a part of 0 goes with an item number that stands alone.
    for (std::size_t q = 1; q <= 5; ++q) {
        scoring.question(q).ItemNumber = items[q - 1];
        scoring.question(q).ItemData[0] = parts[q - 1];
    }
}

// A record built from an export: the number in 5 characters, a blank name
// of 6, the responses.
std::string exported(const std::string& id, const std::string& responses)
{
    // The id may have at most 5 characters, because the subtraction is unsigned and would wrap for
    // a longer one. For "101" and "A   D" the result is 101, two blanks to fill the number, six
    // for the name and then the answers, 16 characters in total.
    return id + std::string(5 - id.size(), ' ') + std::string(6, ' ') + responses;
}

// Plays the operator in the file dialog. Leaving the list empty is how a test cancels the dialog,
// and the requests are kept so that the filter and the starting folder can be checked afterwards.
class ChosenFiles final : public FilePicker {
public:
    std::vector<std::filesystem::path> files;
    std::vector<FileDialogRequest> requests;
    std::optional<std::filesystem::path> openFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> saveFile(const FileDialogRequest&) override { return std::nullopt; }
    std::vector<std::filesystem::path> openFiles(const FileDialogRequest& request) override
    {
        requests.push_back(request);
        return files;
    }
};

// Answers the importer's questions from its fields and records what it is told. The tests use it
// to see which records were taken as the answer key instead of being stored as candidates.
class RecordingPort final : public ResponseImportPort {
public:
    // An empty optional stands for a cancelled question; otherwise papers count from 1.
    std::optional<int> paper = 1;
    std::vector<int> paperCounts;
    std::vector<std::string> keys;
    std::vector<std::string> controls;
    // Two different outcomes share this field: no value means the wizard was cancelled, while an
    // empty string means it ran and found no key row.
    std::optional<std::string> wizardKey;
    std::vector<std::vector<std::string>> wizardFields;

    std::optional<int> askPaperNumber(int paperCount) override
    {
        paperCounts.push_back(paperCount);
        return paper;
    }
    void captureKeyFromRecord(const std::string& record) override { keys.push_back(record); }
    std::optional<std::string> importThroughWizard(const std::filesystem::path&,
                                                   const std::vector<std::string>& fields) override
    {
        wizardFields.push_back(fields);
        return wizardKey;
    }
    void setControlsEnabled(bool enabled) override { controls.push_back(enabled ? "on" : "off"); }
};

// Holds what one import needs, with real files under a temporary root and the response table in
// memory. The setup and the accept file point at members of this object, so it must stay in place
// and outlive the run. The store is declared before the seek that is built on it.
struct ImportBench {
    test::EditorBench bench;
    test::MemoryStore store;
    test::MemorySeek seek{store};
    test::ScriptedMessages messages;
    test::ScriptedPrompter prompter;
    test::TempRoot root;
    test::FakeClock clock;
    test::HeldKeys keys;
    test::RecordingProgress progress;
    ChosenFiles files;
    RecordingPort port;
    std::int32_t nextCandNo = 1;
    std::int32_t recordCount = 0;
    ResponseImportSetup setup;

    // The tests use method 3 for zipped exports and method 2 for text files. Item numbers are set
    // only for the single paper, since the two-paper tests read text lines whose answers go by
    // position.
    explicit ImportBench(std::uint8_t method, bool twoPapers = false)
        : bench(twoPapers ? test::EditorBench(test::EditorBench::TwoPapers{5}) : test::EditorBench(5, 4))
    {
        bench.sheet.Info.CandNoLen = 5;
        bench.sheet.Info.CandNameLen = 6;
        bench.settings.StopOnError = false;
        if (!twoPapers)
            numberItems(bench.scoring);
        setup.method = method;
        setup.folder = root / "imports";
        setup.scoring = &bench.scoring;
        setup.temporaryFolder = root.path();
    }
    KMSheetRun sheetRun()
    {
        // The two counters are passed by address, so the run works on the bench's own values and a
        // later call would go on from them.
        AcceptFile file;
        file.fileBaseName = "MATHS";
        file.nextCandNo = &nextCandNo;
        file.recordCount = &recordCount;
        return {bench.setup(), store, seek, prompter, clock, keys, file, root / "MATHS.log", {}};
    }
    bool import()
    {
        // A run that gets as far as writing its log ends by offering to show it, so the answer is
        // queued first. Tests that cancel a dialog call the import function directly, because that
        // question does not come up there.
        messages.expect(MessageType::Confirmation, "Would you like to view the Import Log now?", mrNo);
        return ImportResponsesFromFile(setup, sheetRun(), files, port, messages, progress);
    }
    // Splits the log at its CRLF pairs. A final CRLF adds no empty entry, so the last element is
    // the closing line of dashes. Without a final CRLF the length passed to substr is too large
    // and is cut to the rest of the text.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        const auto text = test::readText(root / "MATHS.log");
        for (std::size_t from = 0; from < text.size();) {
            const auto end = text.find("\r\n", from);
            lines.push_back(text.substr(from, end - from));
            from = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }
    // Gives one field of the stored rows in the order they were added. The field must exist in
    // each row, because the result of find is used directly.
    std::vector<std::string> stored(std::string_view field) const
    {
        std::vector<std::string> values;
        for (const auto& row : store.rows)
            values.push_back(row.find(field)->second);
        return values;
    }
};

TEST(ReadItemFile, BuildsOneRecordForEachCandidateOfTheFile)
{
    const struct {
        const char* name;
        // The importer reads the id from field 1, the item from field 3, the kind from field 5 and
        // the response from field 6. Items 10 and 14 are questions 1 and 5, so A and D give "A
        // D". Item 12-3 goes to position 3 and 12-4 to position 4, where "C D" leaves just its
        // first character.
        std::vector<std::string> lines;
        // A candidate whose lines store nothing still gets a record with five blank answers. An id
        // of 6 or 7 characters gives no record, while one of exactly 5 fits.
        std::vector<std::string> records;
        std::vector<std::string> log;
    } cases[] = {
        {"two candidates, each with only their own responses",
         {"RegID,x,Item,y,Kind,Response", "101,a,10,b,s,A", "101,a,14,b,s,D", "202,a,11,b,s,C"},
         {exported("101", "A   D"), exported("202", " C   ")},
         {"Reading File 'item-1.dat'", "Responses read for Candidate No. '101'",
          "Responses read for Candidate No. '202'"}},
        {"an item with a part, quotes and blanks between fields",
         {"RegID", "101, a, 12-3, b, s, B", "\"101\",a,\"12-4\",b,s,\"C D\""},
         {exported("101", "  BC ")},
         {"Reading File 'item-1.dat'", "Responses read for Candidate No. '101'"}},
        {"lines of another kind or without a response store nothing",
         {"RegID", "101,a,10,b,v,A", "101,a,11,b,s,"},
         {exported("101", "     ")},
         {"Reading File 'item-1.dat'", "Responses read for Candidate No. '101'"}},
        {"an item no question answers is passed over",
         {"RegID", "101,a,99,b,s,A", "101,a,12-9,b,s,B", "101,a,10,b,s,C"},
         {exported("101", "C    ")},
         {"Reading File 'item-1.dat'", "Item '99' of Candidate No. '101' answers no question; its response was not stored",
          "Item '12-9' of Candidate No. '101' answers no question; its response was not stored",
          "Responses read for Candidate No. '101'"}},
        {"an item that is no number is passed over",
         {"RegID", "101,a,1x,b,s,A", "101,a,12-y,b,s,A", "101,a,11,b,s,B"},
         {exported("101", " B   ")},
         {"Reading File 'item-1.dat'", "Line 2 of file 'item-1.dat' was passed over: the item '1x' is not a number",
          "Line 3 of file 'item-1.dat' was passed over: the item '12-y' is not a number",
          "Responses read for Candidate No. '101'"}},
        {"an id longer than the number field is refused, not cut",
         {"RegID", "1234567,a,10,b,s,A", "123456,a,10,b,s,B", "12345,a,10,b,s,C"},
         {exported("12345", "C    ")},
         {"Reading File 'item-1.dat'",
          "Candidate No. '1234567' is longer than 5 characters; the candidate's responses were not read",
          "Candidate No. '123456' is longer than 5 characters; the candidate's responses were not read",
          "Responses read for Candidate No. '12345'"}},
        {"a file of another kind", {"Name,Item", "101,10"}, {}, {"File 'item-1.dat' is not a Pearson VUE Export File"}},
        {"a header alone", {"RegID,Item"}, {}, {"File 'item-1.dat' contains no candidate data"}},
        {"an empty file", {}, {}, {}},
    };
    // The bench and the item positions are only read, so the cases can share them; the records,
    // the log and the progress are fresh for each case because the reader appends to them.
    ImportBench b(3);
    const ItemPositions items(b.bench.scoring);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> records;
        std::vector<std::string> log;
        test::RecordingProgress progress;
        // The braces hold the paper digit switch, then the widths of the number and the name. The
        // widths must match those used by exported(), or the expected records would be shifted.
        ReadItemFile(c.lines, "item-1.dat", items, {false, 5, 6}, [&](const std::string& line) { log.push_back(line); },
                     progress, records);
        EXPECT_THAT(records, ElementsAreArray(c.records));
        EXPECT_THAT(log, ElementsAreArray(c.log));
    }
}

TEST(ReadItemFile, PutsThePaperDigitInFrontWhenTheSheetAsks)
{
    ImportBench b(3);
    std::vector<std::string> records;
    test::RecordingProgress progress;
    ReadItemFile({"RegID", "101,a,10,b,s,A"}, "item-1.dat", ItemPositions(b.bench.scoring), {true, 5, 6},
                 [](const std::string&) {}, progress, records);
    // The paper digit comes before the number field, which makes the record one character longer
    // and moves the columns after it by one.
    EXPECT_THAT(records, ElementsAre("1" + exported("101", "A    ")));
    EXPECT_THAT(progress.hints, ElementsAre("Reading responses for Candidate 101"));
}

TEST(ResponseImport, ReadsEveryExportAndAcceptsItsCandidates)
{
    ImportBench b(3);
    // A folder named "extract" beside the archives is the operator's own.
    const auto own = b.root.write("imports/extract/item-9.dat", "RegID\r\n999,a,10,b,s,A\r\n");
    // The item file is found inside a subfolder of the first archive and the text file beside it
    // is ignored. Candidate 00000 is the answer key, so it should reach the port and not the
    // store.
    b.files.files = {
        test::ZipBuilder()
            .file("results/item-1.dat", "RegID,x\r\n101,a,10,b,s,A\r\n101,a,11,b,s,B\r\n00000,a,10,b,s,D\r\n")
            .file("readme.txt", "not an item file")
            .write(b.root / "imports/first.zip"),
        test::ZipBuilder()
            .file("item-1.dat", "RegID,x\r\n202,a,14,b,s,C\r\n")
            .write(b.root / "imports/second.zip"),
    };

    ASSERT_TRUE(b.import());

    EXPECT_EQ(b.files.requests.at(0).filter, "Pearson VUE Response Files (*.zip)|*.zip");
    EXPECT_EQ(b.files.requests.at(0).folder, b.root / "imports");
    // With a single paper there is nothing to choose, so the operator is not asked.
    EXPECT_TRUE(b.port.paperCounts.empty());
    EXPECT_THAT(b.stored("CandNo"), ElementsAre("101", "202"));
    EXPECT_THAT(b.stored("Scanned"), ElementsAre("0", "0"));
    EXPECT_THAT(b.port.keys, ElementsAre(exported("00000", "D    ")));
    // The controls are switched off once for the whole run, not once per archive, and are on again
    // at the end.
    EXPECT_THAT(b.port.controls, ElementsAre("off", "on"));
    const auto lines = b.logLines();
    // Ends the test here if the log is too short, because the checks below index from its end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Import from file '" + (b.root / "imports/first.zip").string() + "' started - 15/03/2024 10:30");
    EXPECT_THAT(lines, testing::Contains("Reading File 'item-1.dat'"));
    EXPECT_THAT(lines, testing::Contains("Setting Correct Answers (00000)"));
    // The two trailing blanks belong to the number, which is logged as the full 5-character field.
    EXPECT_THAT(lines, testing::Contains("Extracting responses for Candidate Number 202  "));
    EXPECT_EQ(lines[lines.size() - 2], "Import complete - 15/03/2024 10:30");
    EXPECT_EQ(lines.back(), std::string(80, '-'));
    // Nothing unpacked is left behind, and the operator's folder is whole.
    EXPECT_EQ(test::readText(own), "RegID\r\n999,a,10,b,s,A\r\n");
    // The temporary folder of the setup is this root, so an unpacking folder that was not removed
    // would show up among its direct entries.
    for (const auto& entry : std::filesystem::directory_iterator(b.root.path()))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr("extract-")));
    EXPECT_EQ(b.progress.hints.back(), "");
}

TEST(ResponseImport, ReportsAnArchiveThatDoesNotUnpackAndGoesOn)
{
    ImportBench b(3);
    b.files.files = {b.root.write("imports/broken.zip", "PK this is no archive"),
                     test::ZipBuilder().file("item-1.dat", "RegID\r\n101,a,10,b,s,A\r\n").write(b.root / "imports/good.zip")};
    // Queued before import() adds the question about the log, which is the order in which the two
    // messages come up. The good archive after the broken one must still be read.
    b.messages.expect(MessageType::Error, "Unzip error code -1");
    ASSERT_TRUE(b.import());
    EXPECT_THAT(b.stored("CandNo"), ElementsAre("101"));
}

TEST(ResponseImport, TakesOcrLinesOnThePaperTheOperatorChooses)
{
    ImportBench b(2, true);
    // A line is 5 characters of number, 6 of name and 5 answers. The blank line is passed over,
    // and the line numbered 00000 goes to the port as the key with its text unchanged.
    b.files.files = {b.root.write("imports/scan.txt", "00012SMITH BADCA\r\n\r\n00000KEY   ABCDA\r\n00013JONES CCCCC\r\n")};
    b.port.paper = 2;

    ASSERT_TRUE(b.import());

    EXPECT_EQ(b.files.requests.at(0).filter, "OCR Data Capture Files (*.txt)|*.txt");
    // The recorded value is the number of papers offered, not the choice made. A single entry
    // shows that one answer serves the whole file.
    EXPECT_THAT(b.port.paperCounts, ElementsAre(2));
    EXPECT_THAT(b.port.keys, ElementsAre("00000KEY   ABCDA"));
    EXPECT_THAT(b.stored("CandNo"), ElementsAre("00012", "00013"));
    // The answers are the second paper's, positions 6 to 10 of the record.
    EXPECT_EQ(b.store.rows.at(0).at("Responses").substr(5, 5), "BADCA");
    EXPECT_EQ(b.store.rows.at(0).at("Responses").substr(0, 5), "     ");
}

TEST(ResponseImport, CancelledDialogsEndTheImportWithNothingDone)
{
    {
        SCOPED_TRACE("the file dialog");
        ImportBench b(2);
        // No files were set, which counts as a cancelled dialog. The result is false and the log
        // has not been created.
        EXPECT_FALSE(ImportResponsesFromFile(b.setup, b.sheetRun(), b.files, b.port, b.messages, b.progress));
        EXPECT_FALSE(std::filesystem::exists(b.root / "MATHS.log"));
    }
    {
        SCOPED_TRACE("the paper number");
        ImportBench b(2, true);
        b.files.files = {b.root.write("imports/scan.txt", "00012SMITH BADCA\r\n")};
        // The cancel comes after a file was picked but before a record is stored or the log is
        // opened, so neither leaves a trace.
        b.port.paper = std::nullopt;
        EXPECT_FALSE(ImportResponsesFromFile(b.setup, b.sheetRun(), b.files, b.port, b.messages, b.progress));
        EXPECT_TRUE(b.store.rows.empty());
        EXPECT_FALSE(std::filesystem::exists(b.root / "MATHS.log"));
    }
}

TEST(ResponseImport, PaperDigitsInTheFileChooseThePaper)
{
    ImportBench b(2, true);
    b.bench.sheet.Info.PaperNoInFile = true;
    // The first character of each line names the paper: 2 is valid, x is no digit and 3 is beyond
    // the two papers. A bad digit rejects its own record and the run goes on.
    b.files.files = {b.root.write("imports/scan.txt", "200012SMITH BADCA\r\nx00013JONES CCCCC\r\n300014BROWN AAAAA\r\n")};

    ASSERT_TRUE(b.import());

    EXPECT_TRUE(b.port.paperCounts.empty());
    EXPECT_THAT(b.stored("CandNo"), ElementsAre("00012"));
    // Paper 2 starts after the five answers of paper 1, so its answers are at offset 5.
    EXPECT_EQ(b.store.rows.at(0).at("Responses").substr(5, 5), "BADCA");
    const auto lines = b.logLines();
    EXPECT_THAT(lines, testing::Contains("Record 2 was rejected: its paper number 'x' is not a paper of the sheet"));
    EXPECT_THAT(lines, testing::Contains("Record 3 was rejected: its paper number '3' is not a paper of the sheet"));
}

TEST(ResponseImport, StopsWhenTheOperatorCancelsTheEditorAndStillEndsTheLog)
{
    ImportBench b(2);
    b.bench.settings.StopOnError = true;
    // Ctrl held shows every sheet in the editor.
    b.keys.ctrl = true;
    b.files.files = {b.root.write("imports/scan.txt", "00012SMITH BADCA\r\n00013JONES CCCCC\r\n00014BROWN AAAAA\r\n")};
    // The first sheet is confirmed and stored. Cancelling the second drops that sheet and ends the
    // run, so the third is not shown.
    b.prompter.reviews = {mrOk, mrCancel};

    // The result is still true, because the import had begun; false is what the cancelled dialogs
    // before the run give.
    ASSERT_TRUE(b.import());

    EXPECT_THAT(b.stored("CandNo"), ElementsAre("00012"));
    EXPECT_THAT(b.prompter.calls, ElementsAre("review 00012", "review 00013"));
    const auto lines = b.logLines();
    EXPECT_THAT(lines, testing::Not(testing::Contains("Extracting responses for Candidate Number 00014")));
    EXPECT_EQ(lines.back(), std::string(80, '-'));
}

TEST(ResponseImport, TheWizardPathTakesTheKeyRowOnlyWhenAskedAndPresent)
{
    // A key is passed on only if the operator asked for one from the file and the wizard returned
    // a row that is not empty. The row is then made into a record with number 00000 and six blanks
    // for the name. A cancelled wizard still lets the import return true.
    const struct {
        const char* name;
        bool keyFromFile;
        std::optional<std::string> keyRow;
        std::vector<std::string> keys;
    } cases[] = {
        {"key from the file", true, "ABCDA", {"00000      ABCDA"}},
        {"the key question was not answered so", false, "ABCDA", {}},
        {"no key row in the file", true, "", {}},
        {"the wizard cancelled", true, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportBench b(2);
        b.bench.sheet.ImportWizard = true;
        // The second lookup stays without the imported flag, to show that the field list skips it.
        b.bench.sheet.Info.Lookups.resize(3);
        b.bench.sheet.Info.Lookups[0].Label = "Group";
        b.bench.sheet.Info.Lookups[0].Imported = true;
        b.bench.sheet.Info.Lookups[2].Label = "Centre";
        b.bench.sheet.Info.Lookups[2].Imported = true;
        b.setup.keyFromFile = c.keyFromFile;
        b.port.wizardKey = c.keyRow;
        b.files.files = {b.root.write("imports/scan.csv", "00012 SMITH BADCA\r\n")};

        ASSERT_TRUE(b.import());

        EXPECT_EQ(b.files.requests.at(0).filter, "OCR Data Capture Files (*.txt)|*.txt|All Files (*.*)|*.*");
        ASSERT_EQ(b.port.wizardFields.size(), 1u);
        // The numbers follow the position of the lookup and not the count of imported ones, so the
        // third lookup is USER3 even though USER2 is absent.
        EXPECT_THAT(b.port.wizardFields[0], ElementsAre("USER1\\Group", "USER3\\Centre", "Responses\\Responses"));
        EXPECT_THAT(b.port.keys, ElementsAreArray(c.keys));
        // Storing candidates is left to the wizard on this path, and the recording port stores
        // none.
        EXPECT_TRUE(b.store.rows.empty());
    }
}

} // namespace
} // namespace km
