// Captions of the placeable fields, column texts of one candidate and the
// score format of reports.
#include "model/reporting/ReportFields.h"

#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDef.h"

#include <gtest/gtest.h>

#include <memory>

namespace km {
namespace {

// A master exam with two papers; the master's weighted range is 0 to 100.
std::unique_ptr<TExamInfo> twoPaperExam()
{
    // The ranges decide a caption: 0 to 100 makes the master's second score a percentage, while
    // the papers' 0 to 50 makes theirs a weighted score. ColumnHeading "FIN" is used for the rank
    // column, ExamName for the score columns.
    auto root = std::make_unique<TExamInfo>();
    root->ExamName = "Final";
    root->ColumnHeading = "FIN";
    root->WeightedLow = 0.0f;
    root->WeightedHigh = 100.0f;
    for (const char* name : {"Paper 1", "Paper 2"}) {
        auto paper = std::make_unique<TExamInfo>();
        paper->ExamName = name;
        paper->WeightedLow = 0.0f;
        paper->WeightedHigh = 50.0f;
        root->Children.add(std::move(paper));
    }
    // Only Paper 2 names its scheme, so its grade column is headed "Levels" while the other two
    // nodes fall back to "Grade".
    root->Children[1].GradeScheme.SchemeName = "Levels";
    return root;
}

std::vector<std::string> captions(const std::vector<TFieldPlacement>& fields)
{
    std::vector<std::string> out;
    for (const auto& f : fields)
        out.push_back(f.Caption);
    return out;
}

TEST(ReportFields, FieldListOfAMasterExamWithTwoPapers)
{
    TSheetDef sheet;
    TLookupSpec centre;
    centre.Label = "Centre";
    centre.Type = kLookupCoded;
    centre.Exported = true;
    centre.DataLength = 4;
    // Not marked as exported, so it gets no column, but it still takes a place in the numbering of
    // the lookups.
    TLookupSpec hidden;
    hidden.Label = "Hidden";
    TLookupSpec mark;
    mark.Label = "Mark";
    mark.Type = kLookupNumber;
    mark.Exported = true;
    mark.DataLength = 3;
    sheet.Info.Lookups = {centre, hidden, mark};

    const auto exam = twoPaperExam();
    const auto fields = BuildReportFieldList(*exam, &sheet, "Candidate Number", "", false, false);

    const std::vector<std::string> expected = {
        "Candidate Number", "Candidate Name (not used)",
        "Final Raw Score", "Final Percentage", "Final Std. Score", "Final Grade", "Final Minimum Score",
        "Final Maximum Score",
        "Paper 1 Raw Score", "Paper 1 Weighted Score", "Paper 1 Std. Score", "Paper 1 Grade",
        "Paper 1 Minimum Score", "Paper 1 Maximum Score",
        "Paper 2 Raw Score", "Paper 2 Weighted Score", "Paper 2 Std. Score", "Paper 2 Levels",
        "Paper 2 Minimum Score", "Paper 2 Maximum Score",
        "FIN Rank", "Centre", "Mark"};
    EXPECT_EQ(captions(fields), expected);

    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].Caption);
        EXPECT_EQ(fields[i].FieldNo, static_cast<int>(i + 1));
        // Of the 23 fields, 0 and 1 are the candidate's, 2 to 19 are six scores for each of three
        // nodes, 20 is the rank and 21 to 22 are lookups. The rank therefore counts as a score
        // field.
        const bool candidateField = i < 2 || i >= 21;
        EXPECT_EQ(fields[i].Kind, candidateField ? kCandidateField : kScoreField);
    }
    EXPECT_EQ(fields[21].UserField, 1);
    EXPECT_TRUE(fields[21].IsText);
    EXPECT_EQ(fields[21].Length, 4);
    // UserField is the 1-based position in Info.Lookups, not among the exported ones: "Mark" is
    // the third lookup although "Hidden" is skipped. Score fields carry 0.
    EXPECT_EQ(fields[22].UserField, 3);
    EXPECT_FALSE(fields[22].IsText);
    EXPECT_EQ(fields[22].Length, 3);
    EXPECT_EQ(fields[2].UserField, 0);
}

TEST(ReportFields, FieldListWithCertaintyMarkingAndWithoutRank)
{
    const auto exam = twoPaperExam();
    const auto fields = BuildReportFieldList(*exam, nullptr, "No.", "Name", true, true);
    // Two candidate fields and eight per node, as certainty marking adds two to the usual six.
    // There is no rank, and without a sheet there are no lookups. The master fills 2 to 9, so
    // Paper 1 starts at 10.
    ASSERT_EQ(fields.size(), 2u + 3 * 8);
    EXPECT_EQ(fields[1].Caption, "Name");
    EXPECT_EQ(fields[8].Caption, "Final Raw CM Score");
    EXPECT_EQ(fields[9].Caption, "Final % CM Score");
    EXPECT_EQ(fields[10].Caption, "Paper 1 Raw Score");
    EXPECT_EQ(fields.back().Caption, "Paper 2 % CM Score");
}

TEST(ReportFields, PercentageNeedsBothEndsOfTheRange)
{
    // Both ends are compared with a small tolerance: 0.0005 and 99.9995 still count as 0 and 100,
    // whereas 99 or 1 at either end turns the column into a weighted score.
    const struct {
        float low, high;
        const char* caption;
    } cases[] = {
        {0.0f, 100.0f, "X Percentage"},
        {0.0005f, 99.9995f, "X Percentage"},
        {0.0f, 99.0f, "X Weighted Score"},
        {1.0f, 100.0f, "X Weighted Score"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        TExamInfo node;
        node.ExamName = "X";
        node.WeightedLow = c.low;
        node.WeightedHigh = c.high;
        std::vector<TFieldPlacement> fields;
        AddExamScoreFields(node, fields, false);
        EXPECT_EQ(fields[1].Caption, c.caption);
    }
}

// Raw is 10k + 0.25, so the text tells which entry it came from: 10.25 for the master, 20.25 and
// 30.25 for the papers. Entry 3 has a CMPercent of -1 to bring out "n/a".
TCandidateInfo scoredCandidate(bool attended)
{
    TCandidateInfo c;
    c.CandNo = "000123";
    c.CandName = "Smith J";
    c.Attended = attended;
    // Makes room for one entry per exam node before score(k) is used; k counts from 1.
    c.sizeScores(3);
    for (int k = 1; k <= 3; ++k) {
        TExamScoreEntry& e = c.score(k);
        e.Raw = 10.0f * static_cast<float>(k) + 0.25f;
        e.Weighted = 62.5f;
        e.Standard = -1.5f;
        e.Grade = attended ? "B" : "Absent";
        e.Minimum = -4.0f;
        e.Maximum = 40.0f;
        e.CMDetail().CMRaw = 7.0f;
        e.CMPercent = k == 3 ? -1.0f : 55.0f;
    }
    return c;
}

TEST(ReportFields, ColumnTextsFollowTheTreeDepthFirst)
{
    const auto exam = twoPaperExam();
    const TCandidateInfo present = scoredCandidate(true);
    const TCandidateInfo absent = scoredCandidate(false);
    // Columns count from 1. After two candidate columns each node takes six, so the nodes start at
    // 3, 9 and 15 and the rank is 21. With certainty marking they take eight, starting at 3, 11
    // and 19, with the rank at 27. Column 0 and columns past the rank give an empty text.
    const struct {
        int column;
        int decimals;
        bool cm;
        const char* present;
        const char* absent;
    } cases[] = {
        {1, 2, false, "000123", "000123"},
        {2, 2, false, "Smith J", "Smith J"},
        {3, 2, false, "10.25", ""},
        {3, 0, false, "10", ""},
        {4, 1, false, "62.5", ""},
        {5, 2, false, "-1.50", ""},
        {6, 2, false, "B", "Absent"},
        {7, 0, false, "-4", ""},
        {8, 0, false, "40", ""},
        {9, 2, false, "20.25", ""}, // the first paper's raw score, entry 2
        {15, 2, false, "30.25", ""}, // the second paper's, entry 3
        {20, 2, false, "40.00", ""},
        {21, 2, false, "R*a*n*k", "R*a*n*k"},
        {22, 2, false, "", ""},
        {0, 2, false, "", ""},
        // With certainty marking every node has two more columns.
        {9, 1, true, "7.0", ""},
        {10, 1, true, "55.0", ""},
        {11, 2, true, "20.25", ""},
        {26, 2, true, "n/a", "n/a"},
        {27, 2, true, "R*a*n*k", "R*a*n*k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "column " << c.column << (c.cm ? " with CM" : ""));
        EXPECT_EQ(ReportColumnText(present, *exam, c.column, c.decimals, c.cm), c.present);
        // An absent candidate's scores are blank although the entries hold numbers. The stored
        // grade "Absent", the rank marker and "n/a" are still shown.
        EXPECT_EQ(ReportColumnText(absent, *exam, c.column, c.decimals, c.cm), c.absent);
    }
}

// sizeScores is never called here, so there is no entry to read. A score then prints as zero with
// the asked decimals, and a grade as empty text.
TEST(ReportFields, CandidateWithoutScoreEntriesShowsZeros)
{
    const auto exam = twoPaperExam();
    TCandidateInfo c;
    c.Attended = true;
    EXPECT_EQ(ReportColumnText(c, *exam, 3, 1, false), "0.0");
    EXPECT_EQ(ReportColumnText(c, *exam, 6, 1, false), "");
}

TEST(ReportFields, ScoresKeepFiveSignificantDigits)
{
    // The value is cut to five significant digits first and then given its decimals: 1234.5678
    // becomes 1234.6 and prints as 1234.60. Halves round away from zero, so -2.5 gives -3. Once
    // five digits cannot reach the units, the exponent form takes over: 99999.6 rounds up to
    // 100000 and prints as 1E5. With two decimals the exponent has two digits, E05.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {12.5, 2, "12.50"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.0, 2, "0.00"},
        {1234.5678, 2, "1234.60"},
        {12345.678, 2, "12346.00"},
        {99999.6, 1, "1E5"},
        {123456.0, 0, "1.2346E5"},
        {123456.0, 2, "1.2346E05"},
        {0.000123456, 8, "0.00012346"},
        {0.000123456, 3, "0.000"},
        {-33.333333, 3, "-33.333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatReportScore(c.value, c.decimals), c.text);
    }
}

} // namespace
} // namespace km
