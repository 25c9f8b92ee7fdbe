/*
 * Checks the custom export from candidate rows to the exact bytes on disk. The tests share one
 * path: build a scene, declare its user fields, add rows, pick columns from the field list by
 * number, script the messages, run the export and read the files back. Expected contents are
 * either written out by hand or worked out beside the export from the report list, so that faster
 * ways of sorting, slicing and writing are held to the plain result. Some tests repeat the run
 * with one worker and with four, and others make a file impossible to create or to finish. The
 * last tests cover the naming, extension and list value helpers on their own.
 */
#include "foundation/services/ParallelRuns.h"
#include "model/exam/ExamTree.h"
#include "model/reporting/ReportFields.h"
#include "reports/ItemStatsScene.h"
#include "reports/exports/CustomExport.h"
#include "reports/exports/ExportLayouts.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include <csignal>
#include <sys/resource.h>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::ItemScene;
using test::ScriptedMessages;

// Read in binary, so line ends and zero bytes arrive as they were written. A missing file gives an
// empty string, which then fails the comparison.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The rows of a delimited file as Python's csv module reads them: an
// independent reader of quoting and doubled quotes.
std::vector<std::vector<std::string>> readCsv(const fs::path& file, const std::string& delimiter,
    const std::string& quote)
{
    // The script joins fields with the byte 0x1F and ends rows with 0x1E, since commas, quotes and
    // line breaks may all be part of a field and could not mark its end.
    const std::string script = "import csv,sys\n"
                               "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
                               "    for row in csv.reader(f, delimiter=sys.argv[2], quotechar=sys.argv[3]):\n"
                               "        sys.stdout.write('\\x1f'.join(row) + '\\x1e')\n";
    const fs::path scriptFile = file.parent_path() / "read.py";
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before Python is started.
    std::ofstream(scriptFile) << script;
    const std::string command =
        "/usr/bin/python3 '" + scriptFile.string() + "' '" + file.string() + "' '" + delimiter + "' '" + quote + "'";
    // The pointer calls pclose when the function returns, and does not call it when popen gave
    // null. In that case the loop below reads nothing and the result has no rows.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer;
    while (pipe && std::fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    std::vector<std::vector<std::string>> rows;
    for (std::size_t from = 0, end; (end = out.find('\x1e', from)) != std::string::npos; from = end + 1) {
        std::vector<std::string> fields;
        // The added separator closes the last field, so one loop finds them all: a row of two
        // fields gives two entries, and an empty row gives a single empty one.
        const std::string row = out.substr(from, end - from) + '\x1f';
        for (std::size_t f = 0, bar; (bar = row.find('\x1f', f)) != std::string::npos; f = bar + 1)
            fields.push_back(row.substr(f, bar - f));
        rows.push_back(fields);
    }
    return rows;
}

// Three questions keyed A; a user field of centres.
void addCentreField(ItemScene& scene)
{
    // The reference is taken after the push, because push_back may move the elements. Tests that
    // write User[0] call this before adding rows, and they reach the same field as centreField 1.
    scene.sheet.Info.Lookups.push_back({});
    TLookupSpec& centre = scene.sheet.Info.Lookups.back();
    centre.Label = "Centre";
    centre.Type = kLookupText;
    centre.Sortable = true;
    centre.Exported = true;
    centre.DataLength = 10;
}

// The list is built from the tree and sheet as they stand at the call, so user fields and
// certainty marking must be set on the scene first.
std::vector<TFieldPlacement> fieldList(ItemScene& scene)
{
    return BuildReportFieldList(*scene.root, &scene.sheet, "Cand No", "Name", true, scene.sheet.Info.CM);
}

// Columns by their field numbers in the list.
std::vector<TFieldPlacement> columns(ItemScene& scene, std::initializer_list<int> numbers)
{
    const auto fields = fieldList(scene);
    std::vector<TFieldPlacement> out;
    // Field numbers count from 1, so 1, 2, 3 are number, name and raw score. The at() call throws
    // on a number beyond the list instead of reading past it.
    for (int n : numbers)
        out.push_back(fields.at(std::size_t(n - 1)));
    return out;
}

// Everyone is exported, absent candidates included. What is not set here keeps the request's own
// defaults, and several tests count on them: a comma between fields, two decimals and no caption
// line, as in C1,3.00,0.71.
CustomExportRequest request(ItemScene& scene, const fs::path& file, std::initializer_list<int> fieldNumbers)
{
    CustomExportRequest r;
    r.columns = columns(scene, fieldNumbers);
    r.exportFile = file;
    r.candidateChoice = kChoiceAll;
    return r;
}

TEST(CustomExport, DelimitedRecordsReadBackByAnIndependentReader)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addCentreField(scene);
    scene.add("AAA");
    scene.rows.rows().back().CandName = "Smith, \"Jo\"";
    scene.rows.rows().back().CandNo = "12,3";
    scene.add("ABB");
    scene.rows.rows().back().CandName = "O'Hara";
    scene.add("");
    scene.rows.rows().back().Scanned = 1; // absent
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "Export Complete.", mrOk);
    // Fields: number, name, raw, weighted, standard, grade.
    CustomExportRequest r = request(scene, root / "Out.exp", {1, 2, 3, 5, 6});
    r.fieldNames = true;
    r.decimals = 1;
    // A decimal comma needs another field delimiter, or 3,0 would read back as two fields.
    r.fieldDelimiter = ";";
    r.decimalSeparator = ",";

    const CustomExportResult result = RunCustomExport(*scene.context, r, messages);

    ASSERT_EQ(result.written, std::vector<fs::path>{r.exportFile});
    const auto rows = readCsv(r.exportFile, ";", "\"");
    ASSERT_EQ(rows.size(), 4u) << fileText(r.exportFile);
    // Field 4, the weighted score, is left out of the request, so the standard score follows the
    // raw score directly.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Cand No", "Name", "Maths Raw Score", "Maths Std. Score",
                           "Maths Grade"}));
    // Raw scores 3 and 1 have mean 2 and a deviation of 1.414 when divided by n - 1, so the
    // standard scores are plus and minus 0.707, written 0,7 and -0,7. The absent candidate takes
    // no part in this.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"12,3", "Smith, \"Jo\"", "3,0", "0,7", ""}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"C2", "O'Hara", "1,0", "-0,7", ""}));
    // An absent candidate: no numbers, the grade says so.
    EXPECT_EQ(rows[3], (std::vector<std::string>{"C3", "Candidate 3", "", "", "Absent"}));
    const std::string text = fileText(r.exportFile);
    // The last record is closed by a line end like the others.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // A value without the delimiter stays bare, a name with a quote but no
    // delimiter too; the quote inside an enclosed one is doubled.
    EXPECT_NE(text.find("\r\n12,3;\"Smith, \"\"Jo\"\"\";3,0;"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nC2;O'Hara;1,0;"), std::string::npos) << text;
    EXPECT_EQ(scene.progress.hints.back(), "Export Complete.");
}

// Whole files with every kind of column (number, name, each score of the
// exam, grade, certainty marking, a list field's export values, a text
// field), delimited and fixed length, so that no byte changes unnoticed.
TEST(CustomExport, EveryColumnKindKeepsItsBytes)
{
    // Both cases export the same four candidates, so the two texts differ only in layout. The raw
    // scores are 4, 2 and 1, with mean 2.333 and deviation 1.528; the first candidate's standard
    // score is 1.667 / 1.528 = 1.091.
    const struct {
        const char* name;
        bool fixed;
        const char* expected;
    } cases[] = {
        {"delimited", false,
            "Cand No;Name;Maths Raw Score;Maths Weighted Score;Maths Std. Score;Maths Grade;Maths Minim"
            "um Score;Maths Maximum Score;Maths Raw CM Score;Maths % CM Score;Centre;Subject\r\n"
            "C1;\"Smith; \"\"Jo\"\"  Jr\";4,000;0,000;1,091;;0,000;4,000;9,000;62,500;North;\"A;1\"\r\n"
            "C2;Candidate 2;2,000;0,000;-0,218;;0,000;4,000;1,000;n/a;South End;S\r\n"
            "C3;Candidate 3;;;;Absent;;;;;;\r\n"
            "C4;Candidate 4;1,000;0,000;-0,873;;0,000;4,000;-3,000;n/a;;\r\n"},
        {"fixed length", true,
            "Cand No     Name                                              Maths Raw ScoreMaths Weighte"
            "d ScoreMaths Std. ScoreMaths Grade                   Maths Minimum ScoreMaths Maximum Scor"
            "eMaths Raw CM ScoreMaths % CM Score              Centre    Subject\r\n"
            "C1          Smith; \"Jo\"  Jr                                   4,000   0,000   1,091     "
            "                            0,000   4,000   9,000   62,500                        North   "
            "  A;1\r\n"
            "C2          Candidate 2                                       2,000   0,000   -0,218      "
            "                          0,000   4,000   1,000   n/a                           South End "
            "S  \r\n"
            "C3          Candidate 3                                                               Abse"
            "nt                                                                                        "
            "   \r\n"
            "C4          Candidate 4                                       1,000   0,000   -0,873      "
            "                          0,000   4,000   -3,000  n/a                                     "
            "   \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder and scene are made anew for each case, so neither rows nor files carry over.
        test::TempRoot root;
        ItemScene scene = test::singleAnswerScene(4);
        scene.sheet.Info.CM = true;
        scene.sheet.Info.CMLevels = 3;
        scene.sheet.Info.CMTags = "123";
        // The certainty settings go onto the sheet first, because the tree is prepared from that
        // sheet.
        PrepareExamTree(*scene.root, &scene.sheet, 4);
        addCentreField(scene);
        // This push may move the centre field, so only a reference taken after it is used.
        scene.sheet.Info.Lookups.push_back({});
        TLookupSpec& subject = scene.sheet.Info.Lookups.back();
        subject.Label = "Subject";
        subject.Type = kLookupCoded;
        subject.ValueTexts = {"Science", "Arts"};
        // Export values are matched to the texts by position: Arts becomes A;1. The semicolon in
        // it makes the delimited file enclose the value, while the fixed length file writes it
        // bare.
        subject.ExportValues = {"S", "A;1"};
        subject.Exported = true;
        // A;1 fills the three characters exactly, and S is padded with two blanks.
        subject.DataLength = 3;
        scene.add("AAAA" "3321");
        // Each line break character is written as one blank, so the pair here leaves two blanks
        // before Jr and the record stays on a single line.
        scene.rows.rows().back().CandName = "Smith; \"Jo\"\r\nJr";
        scene.rows.rows().back().User = {"North", "Arts"};
        scene.add("ABCA" "1 23");
        scene.rows.rows().back().User = {"South\nEnd", "Science"};
        scene.add("");
        scene.rows.rows().back().Scanned = 1; // absent
        // Music is not among the subject's texts, so its column is expected empty.
        scene.rows.rows().back().User = {"", "Music"};
        scene.add("A>B<" "2222");
        ScriptedMessages messages;
        messages.expect(MessageType::Information, "Export Complete.", mrOk);
        const auto fields = fieldList(scene);
        CustomExportRequest r;
        // The whole field list is taken as the layout, so the expected headings also fix the order
        // in which the list is built.
        r.columns = fields;
        r.exportFile = root / "Out.exp";
        r.candidateChoice = kChoiceAll;
        r.fieldNames = true;
        r.fixedLength = c.fixed;
        r.decimals = 3;
        r.fieldDelimiter = ";";
        r.decimalSeparator = ",";

        ASSERT_FALSE(RunCustomExport(*scene.context, r, messages).failed);
        EXPECT_EQ(fileText(r.exportFile), c.expected);
    }
}

// The same name is enclosed when the comma is the delimiter and bare when it is a tab. The quote
// character can be changed, and for a delimiter of two characters the blank after the comma
// belongs to it.
TEST(CustomExport, CommaAndTabDelimitersEncloseOnlyWhatHoldsThem)
{
    struct Case {
        const char* delimiter;
        const char* quote;
        const char* name;
        const char* line;
    };
    // Also a delimiter of two characters.
    for (const Case& c : {Case{",", "\"", "Lee, Ann", "C1,\"Lee, Ann\",3.00"},
             Case{"\t", "\"", "Lee, Ann", "C1\tLee, Ann\t3.00"}, Case{"\t", "'", "Lee\tAnn", "C1\t'Lee\tAnn'\t3.00"},
             Case{",", "", "Lee, Ann", "C1,Lee, Ann,3.00"}, Case{", ", "\"", "Lee, Ann", "C1, \"Lee, Ann\", 3.00"}}) {
        SCOPED_TRACE(c.line);
        test::TempRoot root;
        ItemScene scene = test::singleAnswerScene(3);
    addCentreField(scene);
        scene.add("AAA");
        scene.rows.rows().back().CandName = c.name;
        ScriptedMessages messages;
        messages.expect(MessageType::Information, "Export Complete.", mrOk);
        CustomExportRequest r = request(scene, root / "Out.exp", {1, 2, 3});
        r.fieldDelimiter = c.delimiter;
        // An empty quote string turns enclosing off, so a name holding the delimiter is then
        // written as it is.
        r.stringDelimiter = c.quote;
        RunCustomExport(*scene.context, r, messages);
        EXPECT_EQ(fileText(r.exportFile), std::string(c.line) + "\r\n");
    }
}

// Score columns side by side are made once for each set of scores and
// copied for every candidate who has the same: each line must still be the
// candidate's own texts, with the score columns first or in the middle of
// the layout, delimited and fixed length, for absent candidates among them,
// and with every score of a long paper, where sets of scores share the
// places they are kept in.
TEST(CustomExport, RepeatedScoresGiveEachCandidateItsOwnTexts)
{
    // The layouts put the score columns at the start, in the middle and alone, the last in
    // reversed order, so that a copied run of texts would show up if it landed in the wrong place.
    const struct {
        const char* name;
        std::initializer_list<int> fields;
        bool fixed;
        int questions;
    } cases[] = {{"scores first", {3, 4, 5, 6, 1, 2}, false, 3}, {"scores between", {1, 3, 4, 5, 6, 2}, false, 3},
        {"scores first, fixed length", {3, 4, 5, 6, 1, 2}, true, 3}, {"scores alone", {4, 3}, false, 3},
        {"every score of 60", {1, 3, 4, 5, 6, 2}, false, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot root;
        ItemScene scene = test::singleAnswerScene(c.questions);
        for (int i = 0; i < 200; ++i) {
            // Raw scores 0 to the number of questions, over and over.
            const int correct = (i * 7) % (c.questions + 1);
            // Stepping by 7 visits every score: for 3 questions the counts run 0, 3, 2, 1 and
            // repeat, and for 60 questions the 61 possible scores each come up at least three
            // times in 200 rows.
            scene.add(std::string(std::size_t(correct), 'A') + std::string(std::size_t(c.questions - correct), 'B'));
            // Rows 4, 13, 22 and so on are absent, which sets them among candidates with the full
            // range of scores.
            if (i % 9 == 4)
                scene.rows.rows().back().Scanned = 1; // absent
        }
        ScriptedMessages messages;
        messages.expect(MessageType::Information, "Export Complete.", mrOk);
        CustomExportRequest r = request(scene, root / "Out.exp", c.fields);
        // Table order keeps the records in step with the list filled below, which is not sorted.
        r.sortOrder = kKeepTableOrder;
        r.fixedLength = c.fixed;
        ASSERT_FALSE(RunCustomExport(*scene.context, r, messages).failed);

        // The expected file is made the slow way, asking for each text of each candidate by
        // itself. It leaves out quotes, which is right only because no name here holds a comma.
        TCandReportList list;
        ExportCandidates(*scene.context, list, kChoiceAll, false);
        std::string expected;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            for (std::size_t k = 0; k < r.columns.size(); ++k) {
                const std::string text =
                    ReportColumnText(list[i], *scene.root, r.columns[k].FieldNo, r.decimals, false);
                // The padding is the width less the text's length, as an unsigned count, so this
                // holds only while every text fits its column.
                if (c.fixed)
                    expected += text + std::string(std::size_t(ExportFieldWidth(r.columns[k])) - text.size(), ' ');
                else
                    expected += (k > 0 ? "," : "") + text;
            }
            expected += "\r\n";
        }
        EXPECT_EQ(fileText(r.exportFile), expected);
    }
}

// The columns are 12, 50, 8 and 10 wide, which makes a candidate record 80 characters. The caption
// Maths Raw Score has 15 characters in a column of 8, so the caption line is longer and is left
// out of the width check.
TEST(CustomExport, FixedLengthRecordsPadEachFieldToItsWidth)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addCentreField(scene);
    scene.add("AAB");
    scene.rows.rows().back().CandNo = "123";
    scene.rows.rows().back().User[0] = "North";
    scene.add("AAA");
    // Fifty characters fill the name column to its last place, so the score must begin directly
    // behind it with no blank between.
    scene.rows.rows().back().CandName = std::string(50, 'N');
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "Export Complete.", mrOk);
    const auto fields = fieldList(scene);
    CustomExportRequest r = request(scene, root / "Out.exp", {1, 2, 3});
    // User fields come at the end of the list, so the centre is its last entry.
    r.columns.push_back(fields.back()); // the centre, 10 wide
    r.fixedLength = true;
    r.fieldNames = true;

    RunCustomExport(*scene.context, r, messages);

    const std::string text = fileText(r.exportFile);
    std::vector<std::string> lines;
    for (std::size_t from = 0, end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    ASSERT_EQ(lines.size(), 3u);
    // Candidate records are the layout's width; a caption longer than its
    // column is written whole, as a longer value would be.
    EXPECT_EQ(lines[0].substr(0, 12), "Cand No     ");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 12u + 50 + 8 + 10) << lines[i];
    // Candidate 1 has 11 characters and takes 39 blanks to reach 50; AAB scores 2, written as 2.00
    // with four blanks.
    EXPECT_EQ(lines[1], "123         Candidate 1" + std::string(39, ' ') + "2.00    North     ");
    EXPECT_EQ(lines[2].substr(12, 50), std::string(50, 'N'));
}

// Candidates with an empty centre go to the file under its plain name, the others to one file per
// centre, each with its own caption line. Within a file the candidates keep their table order: C1
// and C4 for North, C2 and C5 for none.
TEST(CustomExport, FilesByCentreKeepEveryLineAndStayInTheFolder)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addCentreField(scene);
    // In screen order the centres are not together.
    for (const auto& [responses, centre] : {std::pair{"AAA", "North"}, std::pair{"AAB", ""},
             std::pair{"ABB", "../South"}, std::pair{"BBB", "North"}, std::pair{"BBA", ""}}) {
        scene.add(responses);
        scene.rows.rows().back().User[0] = centre;
    }
    ScriptedMessages messages;
    // The files are listed in the order of the centre texts, not of the file names: the empty one,
    // then ../South, then North, as a full stop sorts before a letter.
    messages.expect(MessageType::Information,
        "Export Complete.\r\n\r\n" + (root / "Out.exp").string() + "\r\n" + (root / "Out South.exp").string() +
            "\r\n" + (root / "Out North.exp").string(),
        mrOk);
    CustomExportRequest r = request(scene, root / "Out.exp", {1, 3});
    r.sortOrder = kKeepTableOrder;
    r.fieldNames = true;
    r.decimals = 0;
    r.centreField = 1;

    const CustomExportResult result = RunCustomExport(*scene.context, r, messages);

    EXPECT_EQ(result.written.size(), 3u);
    EXPECT_EQ(fileText(root / "Out.exp"), "Cand No,Maths Raw Score\r\nC2,2\r\nC5,1\r\n");
    EXPECT_EQ(fileText(root / "Out North.exp"), "Cand No,Maths Raw Score\r\nC1,3\r\nC4,0\r\n");
    EXPECT_EQ(fileText(root / "Out South.exp"), "Cand No,Maths Raw Score\r\nC3,1\r\n");
    // The folder above is looked at as well, because a centre text used as it stands would have
    // led there.
    EXPECT_FALSE(fs::exists(root.path().parent_path() / "Out South.exp"));
    EXPECT_TRUE(messages.allShown());
}

// Records are made in slices on several cores: the files, split by centre
// across slice boundaries, are the same bytes on one core as on many, and
// the gauge still walks every hundredth candidate in order.
TEST(CustomExport, ManyCandidatesGiveTheSameFilesOnOneCoreAsOnMany)
{
    // One run with a given number of workers, returned as a single string holding each file's name
    // and contents, so that one comparison covers names, order and bytes.
    const auto exportWith = [](unsigned workers, std::vector<std::string>& hints) {
        // The scope object has a name so that it lasts to the end of the lambda and covers the
        // whole export.
        WorkerCountScope cores(workers);
        test::TempRoot root;
        ItemScene scene = test::singleAnswerScene(3);
        addCentreField(scene);
        const char* answers[] = {"AAA", "ABA", "BBB", "A C", "CAB"};
        const char* centres[] = {"North", "South", "", "East"};
        for (int i = 0; i < 1300; ++i) {
            scene.add(answers[i % 5]);
            // The centre changes every seven rows and comes round after 28, so the lines of each
            // file are scattered over the whole table.
            scene.rows.rows().back().User[0] = centres[(i / 7) % 4];
            scene.rows.rows().back().CandName = i % 3 ? "Lee, Ann" : "Ng \"Al\"";
        }
        ScriptedMessages messages;
        messages.expect(MessageType::Information, "Export Complete.", mrOk);
        CustomExportRequest r = request(scene, root / "Out.exp", {1, 2, 3, 4, 5, 6});
        r.centreField = 1;
        r.fieldNames = true;
        const CustomExportResult result = RunCustomExport(*scene.context, r, messages);
        std::string files;
        // Only the file name goes in, since each run has a temporary folder of its own and full
        // paths would differ.
        for (const fs::path& file : result.written)
            files += file.filename().string() + "\n" + fileText(file);
        // The hints are copied out because the scene ends with this call.
        hints = scene.progress.hints;
        return files;
    };
    std::vector<std::string> oneHints;
    std::vector<std::string> manyHints;
    const std::string one = exportWith(1, oneHints);
    const std::string many = exportWith(4, manyHints);
    EXPECT_EQ(one, many);
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1300 + 4 * 2); // records, names and captions of 4 files
    EXPECT_EQ(oneHints, manyHints);
    std::vector<std::string> analysing;
    // Finding the text at position 0 means the hint starts with it; other hints, such as the
    // closing one, are left out.
    std::copy_if(oneHints.begin(), oneHints.end(), std::back_inserter(analysing),
        [](const std::string& hint) { return hint.rfind("Analysing Candidate ", 0) == 0; });
    // Candidates 1, 101 and so on up to 1201 make 13 hints, and the last candidate, 1300, adds the
    // fourteenth.
    ASSERT_EQ(analysing.size(), 14u);
    EXPECT_EQ(analysing.front(), "Analysing Candidate 1 of 1300");
    EXPECT_EQ(analysing[1], "Analysing Candidate 101 of 1300");
    EXPECT_EQ(analysing.back(), "Analysing Candidate 1300 of 1300");
}

// Files far larger than one write, their ends falling inside the runs of
// lines made together: every line lands once, in order, in its centre's
// file, on one core and on many.
TEST(CustomExport, LargeFilesKeepEveryLineInOrder)
{
    // No centre is empty here, so three files are expected and none under the plain name.
    const char* centres[] = {"North", "South", "East"};
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        WorkerCountScope cores(workers);
        test::TempRoot root;
        ItemScene scene = test::singleAnswerScene(3);
        addCentreField(scene);
        std::map<std::string, std::string> expected;
        for (int i = 0; i < 30000; ++i) {
            scene.add("AAA");
            CandidateRow& row = scene.rows.rows().back();
            // Centres change every 777 rows, a length unlikely to match the size of a slice or of
            // a write, so the joins fall inside runs of lines.
            const std::string centre = centres[(i / 777) % 3];
            row.User[0] = centre;
            row.CandNo = "N" + std::to_string(i);
            // The tail grows from 5 to 33 characters and starts again, so lines differ in length
            // and a lost or shifted piece cannot go unnoticed.
            row.CandName = "Candidate " + std::to_string(i) + std::string(std::size_t(5 + i % 29), 'n');
            // The expected contents are gathered in table order as the rows are made, which is why
            // the request below keeps that order.
            expected[centre] += row.CandNo + "|" + row.CandName + "\r\n";
        }
        ScriptedMessages messages;
        messages.expect(MessageType::Information, "Export Complete.", mrOk);
        CustomExportRequest r = request(scene, root / "Out.exp", {1, 2});
        r.centreField = 1;
        r.sortOrder = kKeepTableOrder;
        r.fieldDelimiter = "|";
        r.stringDelimiter = "";
        const CustomExportResult result = RunCustomExport(*scene.context, r, messages);
        ASSERT_EQ(result.written.size(), 3u);
        for (const auto& [centre, lines] : expected) {
            SCOPED_TRACE(centre);
            // Guards the test itself: each file must pass 393,216 bytes. About 10,000 lines of
            // some 43 bytes reach this, and fewer rows or shorter names might not.
            EXPECT_GT(lines.size(), std::size_t(384) << 10);
            EXPECT_EQ(fileText(root / ("Out " + centre + ".exp")), lines);
        }
    }
}

// The export sorts by number or name on keys of its own: the candidates
// must come out exactly as the report list orders them, equal keys
// included (its sort is not stable), on one core and on many.
TEST(CustomExport, SortsByNumberAndNameAsTheReportListDoes)
{
    // Keys alike in their first eight bytes, prefixes of one another, bytes
    // above 0x7F and a zero byte; once with keys repeated, once each key
    // different, and once for enough candidates that the keys are sorted
    // in several runs and merged.
    const std::vector<std::string> pool = {"B", "a", "A", "10", "9", "100000000001", "100000000000", "1000000",
        "10000000", "\xE9t\xE9", "\xC9T", std::string("AB\0C", 4), "AB", "", "b"};
    // The suffix is the round through the pool, so the 15 keys give 300 different ones in 20
    // rounds.
    std::vector<std::string> distinct;
    for (std::size_t i = 0; i < 300; ++i)
        distinct.push_back(pool[i % pool.size()] + std::to_string(i / pool.size()));
    ASSERT_EQ(std::set<std::string>(distinct.begin(), distinct.end()).size(), distinct.size());
    std::vector<std::string> many;
    // The full stop keeps the keys apart. Without it round 100 of the empty key and round 0 of
    // another pool key would collide: "" + "100" equals "10" + "0".
    for (std::size_t i = 0; i < 21001; ++i)
        many.push_back(pool[i % pool.size()] + "." + std::to_string(i / pool.size()));
    ASSERT_EQ(std::set<std::string>(many.begin(), many.end()).size(), many.size());
    // Tables already in order, or in the reverse order, strictly or all but
    // one pair; given row by row as they stand.
    std::vector<std::string> ascending = many;
    std::sort(ascending.begin(), ascending.end());
    const std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::string> allButOnePair = ascending;
    // Neighbours are swapped near the middle, so a check that looks only at the ends, or gives up
    // early, would take the table for sorted.
    std::swap(allButOnePair[10000], allButOnePair[10001]);
    std::vector<std::string> descendingWithARepeat = descending;
    // Two equal keys side by side break the strictly descending order, so simply reversing the
    // table need not give the report list's order for that pair.
    descendingWithARepeat[5001] = descendingWithARepeat[5000];
    struct Case {
        std::string what;
        std::uint8_t order;
        const std::vector<std::string>* keys;
        // The default step of 7 shares no factor with 15, 300 or 21001, so every key is reached. A
        // key count divisible by 7 would leave most of them unused. Step 1 hands the table over as
        // it stands.
        std::size_t step = 7; // row i has key (i * step) % keys
    };
    const Case cases[] = {{"repeated numbers", kSortByNumber, &pool}, {"repeated names", kSortByName, &pool},
        {"distinct numbers", kSortByNumber, &distinct}, {"distinct names", kSortByName, &distinct},
        {"many numbers", kSortByNumber, &many}, {"many names", kSortByName, &many},
        {"numbers in order", kSortByNumber, &ascending, 1}, {"names in reverse order", kSortByName, &descending, 1},
        {"numbers in reverse order", kSortByNumber, &descending, 1},
        {"names in order but one pair", kSortByName, &allButOnePair, 1},
        {"numbers in reverse order with a repeat", kSortByNumber, &descendingWithARepeat, 1}};
    for (const Case& c : cases) {
        for (const unsigned workers : {1u, 4u}) {
            SCOPED_TRACE(c.what + " on " + std::to_string(workers));
            const WorkerCountScope cores(workers);
            test::TempRoot root;
            ItemScene scene = test::singleAnswerScene(3);
            // At least 300 rows are made, so the short pool repeats each of its 15 keys 20 times.
            for (std::size_t i = 0; i < std::max<std::size_t>(300, c.keys->size()); ++i) {
                scene.add(i % 4 ? "AAB" : "");
                CandidateRow& row = scene.rows.rows().back();
                const std::string key = (*c.keys)[(i * c.step) % c.keys->size()];
                // The other field tells candidates with equal keys apart.
                (c.order == kSortByNumber ? row.CandNo : row.CandName) = key;
                (c.order == kSortByNumber ? row.CandName : row.CandNo) = "R" + std::to_string(i);
            }
            // The reference list is filled from the same rows and given its sort order before Sort
            // is called. Because that sort is not stable, the order of equal keys depends on the
            // order they arrive in, so the list must not be filled in another way.
            TCandReportList expected;
            ExportCandidates(*scene.context, expected, kChoiceAll, false);
            expected.SetSortOrder(c.order);
            expected.Sort();
            std::string lines;
            for (std::size_t i = 0; i < expected.Count(); ++i)
                lines += expected[i].CandNo + "|" + expected[i].CandName + "\r\n";

            ScriptedMessages messages;
            messages.expect(MessageType::Information, "Export Complete.", mrOk);
            CustomExportRequest r = request(scene, root / "Out.exp", {1, 2});
            r.sortOrder = c.order;
            // The bar does not occur in any key and quoting is off, so the keys reach the file
            // byte for byte, zero bytes included.
            r.fieldDelimiter = "|";
            r.stringDelimiter = "";
            RunCustomExport(*scene.context, r, messages);
            EXPECT_EQ(fileText(r.exportFile), lines);
        }
    }
}

// The files are written in the order A, B, C. A is new, B replaces an older file, and C cannot be
// made, so the run fails after two files are finished; those two stay.
TEST(CustomExport, AFileThatCannotBeWrittenLeavesNoHalfFileAndNamesWhatWasWritten)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addCentreField(scene);
    for (const char* centre : {"A", "B", "C"}) {
        scene.add("AAA");
        scene.rows.rows().back().User[0] = centre;
    }
    root.write("Out B.exp", "the old file");
    // A folder under the third file's name is what makes that file fail.
    fs::create_directory(root / "Out C.exp");
    ScriptedMessages messages;
    // The error is shown first and the list of finished files after it.
    messages.expect(MessageType::Error, "Error creating '" + (root / "Out C.exp").string() + "'.", mrNo);
    messages.expect(MessageType::Information,
        "These files were written:\r\n" + (root / "Out A.exp").string() + "\r\n" + (root / "Out B.exp").string(),
        mrOk);
    CustomExportRequest r = request(scene, root / "Out.exp", {1});
    r.centreField = 1;

    const CustomExportResult result = RunCustomExport(*scene.context, r, messages);

    EXPECT_TRUE(result.failed);
    // The old contents are gone although the run failed, since this file was complete before the
    // failure.
    EXPECT_EQ(fileText(root / "Out B.exp"), "C2\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.path()))
        names.push_back(entry.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted before they are compared. The
    // exact list also shows that no temporary file is left behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Out A.exp", "Out B.exp", "Out C.exp"}));
    EXPECT_TRUE(messages.allShown());
}

// The disk filling up part way through a file, while the candidates are
// freed beside the writing: the failure is told, the file the export would
// have replaced is kept whole and no half-written file is left.
TEST(CustomExport, AWriteFailingPartWayKeepsTheOldFile)
{
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        const WorkerCountScope cores(workers);
        test::TempRoot root;
        ItemScene scene = test::singleAnswerScene(3);
        // The fixed part of the name alone is 27 characters, or 162,000 bytes over 6000 rows, well
        // above the limit of 65,536 set below.
        for (int i = 0; i < 6000; ++i) {
            scene.add(i % 2 ? "ABA" : "AAB");
            scene.rows.rows().back().CandName = "Candidate with a long name " + std::to_string(i);
        }
        // The old file must be in place before the limit is lowered, and its contents tell later
        // whether it was touched.
        root.write("Out.exp", "the old file");
        ScriptedMessages messages;
        messages.expect(MessageType::Error, "Error creating '" + (root / "Out.exp").string() + "'.", mrNo);
        CustomExportRequest r = request(scene, root / "Out.exp", {1, 2, 3, 4, 5, 6});
        r.sortOrder = kSortByName;

        // Files may grow to 64 KB, well short of the export's size.
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored, a write beyond the limit comes back as an error instead of
        // ending the test process. The old limit is kept because it applies to the whole process
        // and must be put back.
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        // Only the soft limit is lowered. The hard limit stays, so the earlier value can be
        // restored without special rights.
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const CustomExportResult result = RunCustomExport(*scene.context, r, messages);
        ::setrlimit(RLIMIT_FSIZE, &before);
        // The signal is given back only after the limit, and both before the expectations, so
        // nothing later runs under the small limit.
        std::signal(SIGXFSZ, oldSignal);

        EXPECT_TRUE(result.failed);
        // This run has a single file, so with its failure there is nothing to report as written.
        EXPECT_TRUE(result.written.empty());
        EXPECT_EQ(fileText(root / "Out.exp"), "the old file");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root.path()))
            names.push_back(entry.path().filename().string());
        // The old file stands alone in the folder, so whatever the export had begun to write is
        // gone.
        EXPECT_EQ(names, std::vector<std::string>{"Out.exp"});
        EXPECT_TRUE(messages.allShown());
    }
}

// A value found among the texts gives the export value at the same position, one that is already
// an export value passes unchanged, and an unknown one becomes empty. Without any lists the value
// is written as it is.
TEST(CustomExport, ListFieldsWriteTheirExportValues)
{
    TSheetDef sheet;
    sheet.Info.Lookups.push_back({});
    TLookupSpec& list = sheet.Info.Lookups.back();
    list.Type = kLookupCoded;
    list.ValueTexts = {"<<<<<<<<", ">>>>>>>>", "Science", "Arts"};
    list.ExportValues = {"<", ">", "S", "A"};
    EXPECT_EQ(exportUserValue(sheet, 1, "Arts"), "A");
    EXPECT_EQ(exportUserValue(sheet, 1, "S"), "S");
    EXPECT_EQ(exportUserValue(sheet, 1, "Music"), "");
    // The variable is a reference into the sheet, so emptying the lists here changes what the next
    // call sees.
    list.ValueTexts = {};
    list.ExportValues = {};
    EXPECT_EQ(exportUserValue(sheet, 1, "Music"), "Music");
}

// Slashes and full stops in the centre are dropped, so ../../etc/x becomes etcx. When nothing is
// left, the plain file name is used without a trailing blank.
TEST(CustomExport, CentreFileNames)
{
    EXPECT_EQ(centreExportFile("/out/Res.exp", "North"), "/out/Res North.exp");
    EXPECT_EQ(centreExportFile("/out/Res.exp", "../../etc/x"), "/out/Res etcx.exp");
    EXPECT_EQ(centreExportFile("/out/Res.exp", "..."), "/out/Res.exp");
}

// Without a user extension the proposal ends in .exp. With one, its filter comes first and the
// usual filter follows; when it is forced, the usual filter goes and the extension also becomes
// the default.
TEST(CustomExport, SaveDialogAndForcedExtension)
{
    CustomExportDestination d = customExportDestination("/imp", "EXAM1", "", false);
    EXPECT_EQ(d.proposed, "/imp/EXAM1.exp");
    EXPECT_EQ(d.filter, "Export Files (*.out, *.exp)|*.OUT;*.EXP");
    d = customExportDestination("/imp", "EXAM1", "txt", false);
    EXPECT_EQ(d.proposed, "/imp/EXAM1.txt");
    EXPECT_EQ(d.filter, "User Files (*.txt)|*.txt|Export Files (*.out, *.exp)|*.OUT;*.EXP");
    EXPECT_EQ(d.defaultExtension, "");
    d = customExportDestination("/imp", "EXAM1", "txt", true);
    EXPECT_EQ(d.filter, "User Files (*.txt)|*.txt");
    EXPECT_EQ(d.defaultExtension, "txt");

    EXPECT_EQ(customExportExtensionError("/x/a.dat", "txt", true), "Export File must have a valid extension: '.txt'");
    EXPECT_EQ(customExportExtensionError("/x/a", "txt", true), "Export File must have a valid extension: '.txt'");
    // The extension is compared without regard to case, and a name with no extension at all counts
    // as wrong only when one is forced.
    EXPECT_EQ(customExportExtensionError("/x/a.TXT", "txt", true), "");
    EXPECT_EQ(customExportExtensionError("/x/a.dat", "txt", false), "");
}

// Two candidates with 3 and 2 right have mean 2.5 and deviation 0.707, so their standard scores
// are plus and minus 0.71. The second run must give the same file after the context was moved to
// another node.
TEST(CustomExport, ScoresComeFromTheMasterExamWhateverTheLastReportChose)
{
    test::TempRoot root;
    ItemScene scene = test::singleAnswerScene(3);
    addCentreField(scene);
    scene.add("AAA");
    scene.add("AAB");
    ScriptedMessages messages;
    // One message is scripted for each of the two runs.
    messages.expect(MessageType::Information, "Export Complete.", mrOk);
    messages.expect(MessageType::Information, "Export Complete.", mrOk);
    CustomExportRequest r = request(scene, root / "Out.exp", {1, 3, 5});
    RunCustomExport(*scene.context, r, messages);
    // Both runs write to the same path, so the first result is read before the second replaces it.
    const std::string first = fileText(r.exportFile);
    // A report on another node leaves its index in the context.
    scene.context->setExam(*scene.root, 3);
    RunCustomExport(*scene.context, r, messages);
    EXPECT_EQ(fileText(r.exportFile), first);
    EXPECT_EQ(first, "C1,3.00,0.71\r\nC2,2.00,-0.71\r\n");
}

} // namespace
} // namespace km
