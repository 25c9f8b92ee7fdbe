/*
 * Checks the question bank export at two levels: the bytes of each encoded record, and whole files
 * made by running the statistics export on small scenes. Record and BankReader decode those bytes
 * with their own arithmetic, so a mistake in the encoders is not mirrored in the check. A file is
 * read strictly in order: file header, exam header, then for each question its own record followed
 * by its statistics and option records or its part records. Expected figures come from a second
 * run of the statistics over the same scene. The later tests refuse, break or cancel a run and
 * check which message appears and what is left on disk.
 */
#include "reports/exports/QuestionBankFile.h"
#include "foundation/text/Numbers.h"
#include "platform/Error.h"
#include "reports/ItemStatsScene.h"
#include "reports/exports/StatsExportRun.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace km {
namespace {

using test::ItemScene;
using test::ScriptedMessages;

// ---------------------------------------------------------------------------
// A reader of the file written here from the published layout alone: every
// integer little-endian, reals 32-bit IEEE, records back to back.

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file)
{
    // Binary mode keeps bytes that look like line ends as they are. A file that cannot be opened
    // gives an empty vector, which then shows up as a wrong size.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One record cut out of the file, with offsets counted from its own start. The number readers go
// through at(), so an offset past the end throws; text() has no such check, and its caller must
// keep at + width inside the record.
class Record {
public:
    Record(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::size_t size() const { return m_bytes.size(); }
    std::uint8_t u8(std::size_t at) const { return m_bytes.at(at); }
    std::uint16_t u16(std::size_t at) const { return std::uint16_t(u8(at) | u8(at + 1) << 8); }
    std::int32_t i32(std::size_t at) const
    {
        // Each byte is widened to unsigned before it is shifted, so a top byte of 0x80 or more
        // does not shift into the sign of an int. The bytes F9 FF FF FF give -7.
        return std::int32_t(std::uint32_t(u8(at)) | std::uint32_t(u8(at + 1)) << 8 | std::uint32_t(u8(at + 2)) << 16
            | std::uint32_t(u8(at + 3)) << 24);
    }
    // Reinterprets the same 32 bits as a float, with no numeric conversion.
    float f32(std::size_t at) const { return std::bit_cast<float>(i32(at)); }
    std::string text(std::size_t at, std::size_t width) const
    {
        return std::string(m_bytes.begin() + std::ptrdiff_t(at), m_bytes.begin() + std::ptrdiff_t(at + width));
    }
    // The text of a zero-padded field.
    std::string padded(std::size_t at, std::size_t width) const
    {
        const std::string all = text(at, width);
        // Without a zero in the field find() returns npos and the whole width is the text, so a
        // name filling all 50 places is returned complete.
        return all.substr(0, all.find('\0'));
    }
    // True when no byte from the offset to the end is set. It checks the unused tail of a record.
    bool zeroFrom(std::size_t at) const
    {
        for (std::size_t i = at; i < m_bytes.size(); ++i)
            if (m_bytes[i] != 0)
                return false;
        return true;
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Hands out the records one after another. The file is not searched for record starts, so the
// caller must ask for the right size each time; one wrong size shifts everything after it.
class BankReader {
public:
    explicit BankReader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    Record next(std::size_t size)
    {
        EXPECT_LE(m_at + size, m_bytes.size()) << "a record of " << size << " bytes runs past the end";
        // EXPECT_LE does not stop the test, so a short file still needs a record to return. The
        // filler has the size asked for, which keeps later reads in range, and its 0xEE bytes
        // differ from the zeros expected in padding. The position stays where it was, so atEnd()
        // fails as well unless the file had been read exactly to its end.
        if (m_at + size > m_bytes.size())
            return Record(std::vector<std::uint8_t>(size, 0xEE));
        Record r({m_bytes.begin() + std::ptrdiff_t(m_at), m_bytes.begin() + std::ptrdiff_t(m_at + size)});
        m_at += size;
        return r;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// ---------------------------------------------------------------------------
// Each record's length and the place of each field.

enum class Kind { U8, U16, I32, F32, Text, Padded };
// One expected field: its place, its width and its value. Integers and reals share a double, which
// holds every 32-bit integer and every float exactly, so comparing through it loses nothing.
struct Field {
    const char* name;
    std::size_t at;
    std::size_t width;
    Kind kind;
    double number = 0;
    std::string text = {};
};

// Compares the encoders with a table of offsets, without a run. The question number 513 is 0x0201,
// whose two bytes differ, so a swapped byte order would be seen.
TEST(QuestionBankFile, RecordsHaveTheirLengthsAndEachFieldItsPlace)
{
    BankExamHeader exam{-7, "05/03/2009", "Maths", 41, 3, 12, true, "Algebra", "North"};
    BankQuestion question{513, {'I', 'T', 'E', 'M', '0', '0', '4', '2'}, 90210, true, 4, 6, 0.75f, 0.25f, 41};
    BankSingleStats single{513, 2, 0.5f, -0.125f, 0.375f, {100, 80, 60, 40, 20}};
    BankOption option{513, -2, -0.25f, 9, 2, 3, 4, 0.5f, 6.5f, 55.25f};
    BankPartQuestion partQuestion{513, 0.812f};
    // The counts run from 1 to 14 in the order of the record, so two of them changing places would
    // show at both offsets.
    BankPart part{513, 77, 41, 1, {1, 2, 3, 4, 5}, {6, 7, 8}, {9, 10, 11}, {12, 13, 14}, 1.5f, 2.5f, 3.5f, 0.25f, 0.5f,
        0.75f, {10, 20, 30, 40, 50}, {0.1f, 0.2f, 0.3f}, {4.5f, 5.5f, -1000.0f}};

    struct Layout {
        const char* record;
        std::vector<std::uint8_t> bytes;
        std::size_t size;
        std::vector<Field> fields;
    };
    // The widths of a record's fields need not add up to its size. The exam header's fields end at
    // 284 + 50 + 50 = 384 of 540 bytes, and the remainder must be zero. Names and dates have a
    // length byte in front of them; subject and group have none and rely on their zero padding.
    const std::vector<Layout> layouts = {
        {"file header", encodeBankFileHeader(), 265,
            {{"signature", 0, 8, Kind::Text, 0, "KMtoIVLT"}, {"version", 8, 1, Kind::U8, 1}}},
        {"exam header", encodeBankExamHeader(exam), 540,
            {{"exam number", 0, 4, Kind::I32, -7}, {"date length", 4, 1, Kind::U8, 10},
                {"date", 5, 10, Kind::Text, 0, "05/03/2009"}, {"name length", 15, 1, Kind::U8, 5},
                {"name", 16, 255, Kind::Padded, 0, "Maths"}, {"candidates", 271, 4, Kind::I32, 41},
                {"questions", 275, 4, Kind::I32, 3}, {"responses", 279, 4, Kind::I32, 12},
                {"test questions", 283, 1, Kind::U8, 1}, {"subject", 284, 50, Kind::Padded, 0, "Algebra"},
                {"group", 334, 50, Kind::Padded, 0, "North"}}},
        {"question", encodeBankQuestion(question), 287,
            {{"number", 0, 2, Kind::U16, 513}, {"item code", 2, 8, Kind::Text, 0, "ITEM0042"},
                {"item number", 10, 4, Kind::I32, 90210}, {"style", 14, 1, Kind::U8, 1}, {"parts", 15, 4, Kind::I32, 4},
                {"options", 19, 4, Kind::I32, 6}, {"mean", 23, 4, Kind::F32, 0.75},
                {"deviation", 27, 4, Kind::F32, 0.25}, {"candidates", 31, 4, Kind::I32, 41}}},
        {"single-answer statistics", encodeBankSingleStats(single), 294,
            {{"number", 0, 2, Kind::U16, 513}, {"key", 2, 4, Kind::I32, 2}, {"facility", 6, 4, Kind::F32, 0.5},
                {"discrimination", 10, 4, Kind::F32, -0.125}, {"point-biserial", 14, 4, Kind::F32, 0.375},
                {"fifth 1", 18, 4, Kind::F32, 100}, {"fifth 2", 22, 4, Kind::F32, 80},
                {"fifth 3", 26, 4, Kind::F32, 60}, {"fifth 4", 30, 4, Kind::F32, 40},
                {"fifth 5", 34, 4, Kind::F32, 20}}},
        {"option", encodeBankOption(option), 286,
            {{"number", 0, 2, Kind::U16, 513}, {"option", 2, 4, Kind::I32, -2}, {"score", 6, 4, Kind::F32, -0.25},
                {"total", 10, 4, Kind::I32, 9}, {"lower", 14, 4, Kind::I32, 2}, {"middle", 18, 4, Kind::I32, 3},
                {"upper", 22, 4, Kind::I32, 4}, {"discrimination", 26, 4, Kind::F32, 0.5},
                {"mean raw", 30, 4, Kind::F32, 6.5}, {"mean weighted", 34, 4, Kind::F32, 55.25}}},
        {"part question", encodeBankPartQuestion(partQuestion), 262,
            {{"number", 0, 2, Kind::U16, 513}, {"correlation", 2, 4, Kind::F32, double(0.812f)}}},
        {"part", encodeBankPart(part), 370,
            {{"number", 0, 2, Kind::U16, 513}, {"item data", 2, 4, Kind::I32, 77}, {"n", 6, 4, Kind::I32, 41},
                {"key", 10, 4, Kind::I32, 1}, {"multiple", 14, 4, Kind::I32, 1}, {"blank", 18, 4, Kind::I32, 2},
                {"D count", 22, 4, Kind::I32, 3}, {"F count", 26, 4, Kind::I32, 4}, {"T count", 30, 4, Kind::I32, 5},
                {"right lower", 34, 4, Kind::I32, 6}, {"right middle", 38, 4, Kind::I32, 7},
                {"right upper", 42, 4, Kind::I32, 8}, {"wrong lower", 46, 4, Kind::I32, 9},
                {"wrong middle", 50, 4, Kind::I32, 10}, {"wrong upper", 54, 4, Kind::I32, 11},
                {"none lower", 58, 4, Kind::I32, 12}, {"none middle", 62, 4, Kind::I32, 13},
                {"none upper", 66, 4, Kind::I32, 14}, {"mean right", 70, 4, Kind::F32, 1.5},
                {"mean wrong", 74, 4, Kind::F32, 2.5}, {"mean void", 78, 4, Kind::F32, 3.5},
                {"facility", 82, 4, Kind::F32, 0.25}, {"discrimination", 86, 4, Kind::F32, 0.5},
                {"point-biserial", 90, 4, Kind::F32, 0.75}, {"fifth 1", 94, 4, Kind::F32, 10},
                {"fifth 2", 98, 4, Kind::F32, 20}, {"fifth 3", 102, 4, Kind::F32, 30},
                {"fifth 4", 106, 4, Kind::F32, 40}, {"fifth 5", 110, 4, Kind::F32, 50},
                {"D discrimination", 114, 4, Kind::F32, double(0.1f)},
                {"F discrimination", 118, 4, Kind::F32, double(0.2f)},
                {"T discrimination", 122, 4, Kind::F32, double(0.3f)}, {"D mean weighted", 126, 4, Kind::F32, 4.5},
                {"F mean weighted", 130, 4, Kind::F32, 5.5}, {"T mean weighted", 134, 4, Kind::F32, -1000}}},
    };

    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.record);
        // Has to be fatal: the reads and the covered flags below use offsets that are valid only
        // at this size.
        ASSERT_EQ(layout.bytes.size(), layout.size);
        const Record r(layout.bytes);
        // Marks the bytes claimed by the listed fields, so that the remaining ones can be checked
        // for zero after the loop.
        std::vector<bool> covered(layout.size, false);
        for (const Field& f : layout.fields) {
            SCOPED_TRACE(f.name);
            switch (f.kind) {
            case Kind::U8: EXPECT_EQ(r.u8(f.at), f.number); break;
            case Kind::U16: EXPECT_EQ(r.u16(f.at), f.number); break;
            case Kind::I32: EXPECT_EQ(r.i32(f.at), f.number); break;
            case Kind::F32: EXPECT_EQ(r.f32(f.at), float(f.number)); break;
            case Kind::Text: EXPECT_EQ(r.text(f.at, f.width), f.text); break;
            case Kind::Padded:
                // Compares the full width, so leftovers behind the text fail too. The expected
                // text must not be longer than the field, or the unsigned subtraction would wrap.
                EXPECT_EQ(r.text(f.at, f.width), f.text + std::string(f.width - f.text.size(), '\0'));
                break;
            }
            for (std::size_t i = f.at; i < f.at + f.width; ++i)
                covered[i] = true;
        }
        // Every byte that no field takes is zero.
        for (std::size_t i = 0; i < layout.size; ++i)
            if (!covered[i]) {
                EXPECT_EQ(r.u8(i), 0) << "byte " << i;
            }
    }
    // The "not available" mark as the bytes show it.
    EXPECT_EQ(encodeBankOption({}).at(26), 0x00);
    // -1000 as a 32-bit float is 0xC47A0000, stored as 00 00 7A C4. An option without figures has
    // it as its discrimination at offset 26, so byte 29 is C4.
    EXPECT_EQ(encodeBankOption({}).at(29), 0xC4);
    // What a float cannot hold as a figure becomes the same mark: not-a-number, and 1e300, which
    // is far beyond the largest float of about 3.4e38.
    EXPECT_EQ(bankReal(std::nan("")), -1000.0f);
    EXPECT_EQ(bankReal(1e300), -1000.0f);
}

// ---------------------------------------------------------------------------
// Whole files through the statistics export run.

// Paper 1: one single-answer question of four letters keyed B (void score
// -0.25); paper 2: one true/false question of five parts keyed T, F, T with
// the last two parts unused.
std::unique_ptr<ItemScene> mixedScene()
{
    // The first paper takes response position 1 and the second takes positions 2 to 6, one for
    // each part, so each candidate below is a string of six characters.
    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 4, 1), test::paperSpec(0, 5, 5)});
    test::ScoringListBuilder builder(sheet.Info);
    // In the part keys 1 is true, 0 is false and -1 is an unused part. The two unused parts still
    // take positions in the responses but get no record in the file.
    builder.single({0, 1, 0, 0}, -0.25f).trueFalse({1, 0, 1, -1, -1});
    // last() is the true/false question. Its three data values must come back in the part records,
    // while its item number must not, because this exam does not come from a bank.
    builder.last().ItemData = {11, 12, 13};
    builder.last().ItemNumber = 4242;
    ScoringList scoring = builder.build();
    auto scene =
        std::make_unique<ItemScene>(std::move(sheet), std::move(scoring), test::ExamTreeBuilder("Maths", 1, 6).build());
    scene->root->ExamNumber = 321;
    scene->root->ExamDate = 39874; // 02/03/2009
    scene->root->Subject = "Algebra";
    // Six candidates; position 1 answers B, B, B, A, C and two marks.
    for (const char* r : {"BTFT  ", "BTFF  ", "BTTT  ", "AFFT  ", "C FF  ", ">TD   "})
        scene->add(r);
    // Read against the keys, part 1 is right four times, wrong once and blank once; part 2 is
    // right four times, wrong once and marked D once; part 3 is right three times, wrong twice and
    // blank once.
    return scene;
}

StatsExportRequest bankRequest(const std::filesystem::path& file)
{
    StatsExportRequest request;
    request.candidateChoice = kChoiceAttended;
    request.questionBank = true;
    // Question q of the exam becomes number 100 + q in the file, so the two questions of the mixed
    // scene are 101 and 102.
    request.firstQuestionNumber = 101;
    request.exportFile = file;
    return request;
}

TEST(QuestionBankExport, WritesTheSmallExamRecordByRecordWithTheRunsFigures)
{
    // The run must report exactly the scripted message, and it is scripted before the run starts.
    test::TempRoot root;
    const auto owned = mixedScene();
    ItemScene& scene = *owned;
    TReportOptions options;
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "The export file has been created.", mrOk);
    const StatsExportRequest request = bankRequest(root.path() / "Maths.exp");

    const StatsExportResult result = createStatsExport(*scene.context, options, request, messages);
    ASSERT_EQ(result.written.size(), 1u);
    EXPECT_TRUE(messages.allShown());

    // The same figures from a run of the statistics of their own.
    ItemStats stats;
    TCandReportList list;
    ItemStatsRun run;
    // The second run has to use the same settings as the export, above all the same group
    // percentage. Otherwise its groups and the figures built on them would differ from the file
    // for no fault of the export.
    run.keepResponseOrder = true;
    run.groupPercent = options.ThirdsProportion;
    const TExamStatistics totals = scene.run(stats, list, run);
    const int n = stats.candidateCount();
    const int G = stats.upperGroupSize();
    ASSERT_EQ(n, 6);
    // G divides the discriminations below, so the test stops here if the group is empty.
    ASSERT_GT(G, 0);

    const auto bytes = fileBytes(request.exportFile);
    // The sum is 805 bytes of headers, 2297 for the single-answer question and 1659 for the
    // true/false one, 4761 in all. The six option records are the four letters plus the multiple
    // mark and the blank.
    EXPECT_EQ(bytes.size(), 265u + 540 + (287 + 294 + 6 * 286) + (287 + 262 + 3 * 370));
    BankReader in(bytes);

    const Record file = in.next(265);
    // The length is given explicitly so that the version byte 1 after the eight letters is part of
    // the comparison.
    EXPECT_EQ(file.text(0, 9), std::string("KMtoIVLT\x01", 9));
    EXPECT_TRUE(file.zeroFrom(9));

    const Record exam = in.next(540);
    EXPECT_EQ(exam.i32(0), 321);
    EXPECT_EQ(exam.u8(4), 10);
    EXPECT_EQ(exam.text(5, 10), "02/03/2009");
    EXPECT_EQ(exam.u8(15), 5);
    EXPECT_EQ(exam.text(16, 5), "Maths");
    EXPECT_EQ(exam.i32(271), 6);
    EXPECT_EQ(exam.i32(275), 2);
    EXPECT_EQ(exam.i32(279), 6);
    EXPECT_EQ(exam.u8(283), 1);
    EXPECT_EQ(exam.padded(284, 50), "Algebra");
    // An empty group marks the block for all candidates, as no grouping was asked for.
    EXPECT_EQ(exam.padded(334, 50), "");
    EXPECT_TRUE(exam.zeroFrom(384));

    // The single-answer question: number 101 (the file's first number).
    const Record q1 = in.next(287);
    EXPECT_EQ(q1.u16(0), 101);
    EXPECT_EQ(q1.text(2, 8), std::string(8, '\0')); // no item data outside a bank exam
    EXPECT_EQ(q1.u8(14), 1);
    EXPECT_EQ(q1.i32(15), 4);
    // Four letters plus the two extra rows, numbered -2 and -1 in the option records. The count
    // has to match the number of option records that follow.
    EXPECT_EQ(q1.i32(19), 6);
    const TQuestionSums& s1 = stats.questionSums(1);
    EXPECT_FLOAT_EQ(q1.f32(23), float(s1.SumScore / n));
    EXPECT_EQ(q1.i32(31), 6);
    EXPECT_TRUE(q1.zeroFrom(35));

    const Record st = in.next(294);
    EXPECT_EQ(st.u16(0), 101);
    EXPECT_EQ(st.i32(2), 1);          // B
    EXPECT_FLOAT_EQ(st.f32(6), 0.5f); // three of six gave B
    const auto& gc = stats.groupCounts(1);
    // The group counts start with the upper group and end with the lower one, so discrimination is
    // upper minus lower, divided by the size of one group.
    EXPECT_FLOAT_EQ(st.f32(10), float((gc[0] - gc[2]) / G));
    for (std::size_t i = 0; i < 5; ++i) {
        const float fifth = st.f32(18 + 4 * i);
        EXPECT_EQ(fifth, std::round(fifth)) << "fifths are whole percentages";
        // A fifth of six candidates is 1.2, so a count of 1.2 in a fifth is 100 percent and 0.6 is
        // 50. The file holds the rounded percentage, though its field is a real.
        EXPECT_FLOAT_EQ(fifth, float(roundHalfEven(stats.pentileCounts(1)[i] * 100 / (n * 0.2))));
    }
    EXPECT_TRUE(st.zeroFrom(38));

    // Options -2 (the multiple), -1 (nobody left it blank), A to D.
    const int expectedTotals[] = {1, 0, 1, 3, 1, 0};
    // The multiple mark and the blank both earn the void score of the key, B earns 1 and the other
    // letters 0.
    const float scores[] = {-0.25f, -0.25f, 0, 1, 0, 0};
    // Lower, middle and upper group (two each): two of the three with B
    // lead, the multiple mark and C are the lowest two.
    const int groups[][3] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 2}, {1, 0, 0}, {0, 0, 0}};
    for (int j = -2; j < 4; ++j) {
        SCOPED_TRACE(j);
        const Record o = in.next(286);
        // Shifts the option number to an index from 0: -2 is slot 0, A is slot 2 and B is slot 3.
        const std::size_t slot = std::size_t(j + 2);
        EXPECT_EQ(o.u16(0), 101);
        EXPECT_EQ(o.i32(2), j);
        EXPECT_EQ(o.f32(6), scores[slot]);
        EXPECT_EQ(o.i32(10), expectedTotals[slot]);
        // The statistics number the groups from upper (0) to lower (2), while the record stores
        // lower, middle, upper.
        const auto& up = stats.groupResponses(1, 0);
        const auto& mid = stats.groupResponses(1, 1);
        const auto& low = stats.groupResponses(1, 2);
        EXPECT_EQ(o.i32(14), groups[slot][0]);
        EXPECT_EQ(o.i32(18), groups[slot][1]);
        EXPECT_EQ(o.i32(22), groups[slot][2]);
        // For B this is (2 - 0) / 2 = 1, for C (0 - 1) / 2 = -0.5.
        EXPECT_FLOAT_EQ(o.f32(26), float((up.Count[slot] - low.Count[slot]) / G));
        // The blank and D were chosen by nobody. They have no mean, so both means must hold the
        // -1000 mark and not a zero or the result of a division by zero.
        if (expectedTotals[slot] == 0) {
            EXPECT_EQ(o.f32(30), -1000.0f);
            EXPECT_EQ(o.f32(34), -1000.0f);
        } else {
            // The three groups together hold all six candidates, so their sums divided by the
            // option's total give the mean over everyone who chose it.
            EXPECT_FLOAT_EQ(
                o.f32(30), float((up.SumRaw[slot] + mid.SumRaw[slot] + low.SumRaw[slot]) / expectedTotals[slot]));
        }
        EXPECT_TRUE(o.zeroFrom(38));
    }

    // The true/false question: three counted parts of five.
    const Record q2 = in.next(287);
    EXPECT_EQ(q2.u16(0), 102);
    EXPECT_EQ(q2.text(2, 8), std::string(8, '\0'));
    // The scene gave this question the number 4242. Zero is written because item code and item
    // number are carried only for a bank exam.
    EXPECT_EQ(q2.i32(10), 0);
    EXPECT_EQ(q2.u8(14), 0);
    // Counts the keyed parts and not the five positions, and so tells how many part records
    // follow. A true/false question has no option records, hence the 0 in the next field.
    EXPECT_EQ(q2.i32(15), 3);
    EXPECT_EQ(q2.i32(19), 0);
    EXPECT_EQ(q2.i32(31), 6);

    const Record pq = in.next(262);
    EXPECT_EQ(pq.u16(0), 102);
    const QuestionMoments m = stats.questionMoments(2, totals, options.StandardDeviation);
    // The margin is half a unit of the third decimal, so a correlation rounded to three decimals
    // still passes.
    EXPECT_NEAR(pq.f32(2), m.correlation, 0.0005);
    EXPECT_TRUE(pq.zeroFrom(6));

    const char keys[] = {'T', 'F', 'T'};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Statistics for parts are indexed by response position. Position 1 is the single-answer
        // question, so parts 0 to 2 are positions 2 to 4.
        const int p = 2 + k;
        const Record t = in.next(370);
        EXPECT_EQ(t.u16(0), 102);
        EXPECT_EQ(t.i32(2), 11 + k);
        EXPECT_EQ(t.i32(6), 6);
        EXPECT_EQ(t.i32(10), keys[k] == 'T' ? 1 : 0);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(t.i32(14 + 4 * i), stats.freqCounts(p)[i]);
        // Entries 0 to 2 count the right answers of the upper, middle and lower group, and entries
        // 3 to 5 the wrong ones in the same order.
        const auto& g = stats.groupCounts(p);
        const double R = g[0] + g[1] + g[2];
        const double W = g[3] + g[4] + g[5];
        // Lower, middle, upper of right, wrong and no answer add up to n.
        int sum = 0;
        // Walks the nine counts at offsets 34 to 66. Every candidate falls into exactly one of
        // them, so they add up to six even after each was rounded to a whole number.
        for (std::size_t at = 34; at < 70; at += 4)
            sum += t.i32(at);
        EXPECT_EQ(sum, 6);
        EXPECT_EQ(t.i32(34), int(roundHalfEven(g[2])));
        EXPECT_EQ(t.i32(42), int(roundHalfEven(g[0])));
        // The three rounded counts must still add up to the rounded total, so rounding may not
        // gain or lose a candidate.
        EXPECT_EQ(t.i32(34) + t.i32(38) + t.i32(42), int(roundHalfEven(R)));
        EXPECT_EQ(t.i32(46) + t.i32(50) + t.i32(54), int(roundHalfEven(W)));
        // The mean total of those who got the part right. With nobody in the set there is no mean,
        // and the mark is expected in its place.
        EXPECT_FLOAT_EQ(t.f32(70), R > 0 ? float(stats.sumTotalCorrect(p) / R) : -1000.0f);
        EXPECT_FLOAT_EQ(t.f32(74), W > 0 ? float(stats.sumTotalIncorrect(p) / W) : -1000.0f);
        // Blank and don't-know answers stay in the divisor. Part 1 has four right of six, which
        // gives 0.667.
        EXPECT_FLOAT_EQ(t.f32(82), float(R / 6));
        EXPECT_FLOAT_EQ(t.f32(86), float((g[0] - g[2]) / G));
        EXPECT_TRUE(t.zeroFrom(138));
    }
    // The candidates' don't-know on part 2 has no wrong answer, so "none".
    EXPECT_TRUE(in.atEnd());
}

TEST(QuestionBankExport, GroupsGiveABlockEachAndLongNamesAreCut)
{
    test::TempRoot root;
    const auto owned = mixedScene();
    ItemScene& scene = *owned;
    scene.sheet.Info.Lookups.push_back({});
    // Grouping runs by a lookup that can be sorted. Lookup 1 is the value in User[0], the same
    // field the request names below.
    scene.sheet.Info.Lookups.back().Sortable = true;
    // The group name has 66 characters, of which the file's field holds 50. Rows 1, 3 and 5 get it
    // and the other three get "South", so each group has three candidates.
    const std::string longGroup = "North " + std::string(60, 'n');
    for (std::size_t i = 0; i < scene.rows.rows().size(); ++i)
        scene.rows.rows()[i].User[0] = i % 2 ? longGroup : "South";
    // 300 characters exceed both the 255 places of the name and what its single length byte can
    // express, so text and length are cut together.
    scene.root->ExamName = std::string(300, 'M');
    scene.root->Subject = std::string(60, 'S');
    TReportOptions options;
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "The export file has been created.", mrOk);
    StatsExportRequest request = bankRequest(root.path() / "Maths.exp");
    request.byGroup = true;
    request.groupFieldNo = 1;

    const StatsExportResult result = createStatsExport(*scene.context, options, request, messages);
    ASSERT_EQ(result.written.size(), 1u);
    EXPECT_TRUE(messages.allShown());
    const std::size_t block = 265 + 540 + (287 + 294 + 6 * 286) + (287 + 262 + 3 * 370);
    const auto bytes = fileBytes(request.exportFile);
    // One complete block for all candidates and one for each group, every block with its own file
    // header: 3 * 4761 = 14283 bytes.
    ASSERT_EQ(bytes.size(), 3 * block);
    BankReader in(bytes);
    // The block of all candidates comes first. The groups follow in the order of their names, not
    // of the rows, as the first row belongs to "South".
    const std::vector<std::pair<std::string, int>> groups = {{"", 6}, {longGroup.substr(0, 50), 3}, {"South", 3}};
    for (const auto& [group, candidates] : groups) {
        SCOPED_TRACE(group);
        EXPECT_EQ(in.next(265).text(0, 8), "KMtoIVLT");
        const Record exam = in.next(540);
        EXPECT_EQ(exam.u8(15), 255);
        EXPECT_EQ(exam.text(16, 255), std::string(255, 'M'));
        EXPECT_EQ(exam.i32(271), candidates);
        EXPECT_EQ(exam.text(284, 50), std::string(50, 'S'));
        EXPECT_EQ(exam.padded(334, 50), group);
        // Steps over the question records to the next file header. The record is not needed, but
        // the call moves the reader.
        in.next(block - 265 - 540);
    }
    EXPECT_TRUE(in.atEnd());
}

TEST(QuestionBankExport, ABankExamCarriesItsItemDataAndASubTestWithoutCandidatesHasNoFigures)
{
    test::TempRoot root;
    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 4, 4)});
    ScoringList list = test::ScoringListBuilder(sheet.Info).singles(4, 4).build();
    auto tree = test::ExamTreeBuilder("Bank", 1, 4).subTest("One", 1, 2).subTest("Two", 3, 2).build();
    // This flag makes the export write item codes and numbers; the same fields are zero in the
    // mixed scene, where it is not set.
    tree->FromItemVault = true;
    tree->FirstQuestion = 1;
    tree->QuestionCount = 4;
    tree->Children[0].FirstQuestion = 1;
    tree->Children[0].QuestionCount = 2;
    tree->Children[1].FirstQuestion = 3;
    tree->Children[1].QuestionCount = 2;
    // Sub-tests of a sheet with selections count only who answered them.
    sheet.Selections = true;
    ItemScene scene(std::move(sheet), std::move(list), std::move(tree));
    // Questions are numbered from 1 here, so this is the first question of the second sub-test.
    scene.scoring.question(3).ItemCode = {'Q', '3'};
    scene.scoring.question(3).ItemNumber = 33;
    // Nobody answered the second sub-test.
    for (const char* r : {"AB  ", "AA  ", "BB  "})
        scene.add(r);
    TReportOptions options;
    ScriptedMessages messages;
    messages.expect(MessageType::Information, "The export file has been created.", mrOk);
    const StatsExportRequest request = bankRequest(root.path() / "Bank.exp");

    ASSERT_EQ(createStatsExport(*scene.context, options, request, messages).written.size(), 1u);
    BankReader in(fileBytes(request.exportFile));
    in.next(265);
    in.next(540);
    for (int q = 1; q <= 4; ++q) {
        SCOPED_TRACE(q);
        const Record question = in.next(287);
        // Numbering runs on across the sub-tests, so the second one begins at 103 and not at 101
        // again.
        EXPECT_EQ(question.u16(0), 100 + q);
        const bool second = q > 2;
        // All three candidates answered positions 1 and 2 and left 3 and 4 blank, so the second
        // sub-test counts nobody.
        EXPECT_EQ(question.i32(31), second ? 0 : 3);
        if (q == 3) {
            EXPECT_EQ(question.text(2, 2), "Q3");
            EXPECT_EQ(question.i32(10), 33);
        }
        const Record st = in.next(294);
        // Covers the eight reals at offsets 6 to 34. With no candidates a careless division would
        // give not-a-number or infinity, which a reader of the file could not use.
        for (std::size_t at = 6; at < 38; at += 4)
            EXPECT_TRUE(std::isfinite(st.f32(at))) << at;
        if (second) {
            // Facility and the fifths are shares and become 0 without candidates, whereas the mean
            // of an option becomes the -1000 mark.
            EXPECT_EQ(st.f32(6), 0.0f);
            EXPECT_EQ(st.f32(18), 0.0f);
        }
        for (int j = -2; j < 4; ++j) {
            const Record o = in.next(286);
            for (std::size_t at : {6u, 26u, 30u, 34u})
                EXPECT_TRUE(std::isfinite(o.f32(at))) << j << " at " << at;
            if (second) {
                EXPECT_EQ(o.i32(10), 0);
                EXPECT_EQ(o.f32(30), -1000.0f);
            }
        }
    }
    EXPECT_TRUE(in.atEnd());
    EXPECT_TRUE(messages.allShown());
}

// ---------------------------------------------------------------------------
// Bad input and faults: a clear message, no file or the earlier one whole.

TEST(QuestionBankExport, RefusesWhatItCannotWriteAndKeepsTheEarlierFile)
{
    // setUp changes a working scene and request just before the run, so each case has a single
    // reason to be refused. The expected text may be a part of the message, as where a path
    // follows.
    struct Case {
        const char* what;
        std::function<void(ItemScene&, StatsExportRequest&)> setUp;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no questions",
            [](ItemScene& s, StatsExportRequest&) {
                // Both questions are made test questions while test questions are left out, which
                // leaves the exam without any.
                s.settings.IncludeTestQns = false;
                for (int q = 1; q <= 2; ++q)
                    s.scoring.question(std::size_t(q)).TestQuestion = true;
            },
            "The exam \"Maths\" has no questions to export. No file was written."},
        {"no candidates", [](ItemScene& s, StatsExportRequest&) { s.rows.rows().clear(); },
            "No candidates on which to perform item analysis."},
        {"groups alike in their first 50 characters",
            [](ItemScene& s, StatsExportRequest& r) {
                s.sheet.Info.Lookups.push_back({});
                s.sheet.Info.Lookups.back().Sortable = true;
                // The names differ in case and in their 51st character. The file keeps 50
                // characters, and the expected refusal shows that upper and lower case count as
                // equal, so the two blocks could not be told apart.
                for (std::size_t i = 0; i < s.rows.rows().size(); ++i)
                    s.rows.rows()[i].User[0] = i % 2 ? std::string(50, 'G') + "1" : std::string(50, 'g') + "2";
                r.byGroup = true;
                r.groupFieldNo = 1;
            },
            "begin with the same 50 characters"},
        {"a question number past the file's range",
            [](ItemScene&, StatsExportRequest& r) { r.firstQuestionNumber = 65535; },
            "Question 2 would be question 65536 in the question bank"},
        {"a folder in the file's place",
            [](ItemScene&, StatsExportRequest& r) {
                // The earlier file has to go before a folder can take its name.
                std::filesystem::remove(r.exportFile);
                std::filesystem::create_directory(r.exportFile);
            },
            "Error creating '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempRoot root;
        const auto owned = mixedScene();
        ItemScene& scene = *owned;
        StatsExportRequest request = bankRequest(root.path() / "Maths.exp");
        {
            // The inner block closes the stream, so the old content is on disk before setUp or the
            // run touches the file.
            std::ofstream old(request.exportFile, std::ios::binary);
            old << "the earlier export";
        }
        c.setUp(scene, request);
        TReportOptions options;
        ScriptedMessages messages;
        messages.expect(MessageType::Error, c.message, mrNo);
        const StatsExportResult result = createStatsExport(*scene.context, options, request, messages);
        EXPECT_TRUE(result.written.empty());
        EXPECT_TRUE(messages.allShown());
        // Skipped for the case that put a folder here, which has no earlier content to compare.
        if (std::filesystem::is_regular_file(request.exportFile)) {
            const auto kept = fileBytes(request.exportFile);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier export");
        }
        // The folder must hold a single entry, the earlier file or the folder in its place. A
        // second one would be a temporary left by the refused run.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path()))
            ++files;
        EXPECT_EQ(files, 1u) << "no temporary stays behind";
    }
}

// Forwards bytes to the file until `left` runs out, then fails as a full disk.
class FailAfter final : public ByteSink {
public:
    // Keeps a reference, so the sink behind it must outlive this object.
    FailAfter(ByteSink& next, std::size_t left) : m_next(next), m_left(left) {}
    void write(std::span<const std::uint8_t> bytes) override
    {
        // A write that fits exactly still succeeds, so a limit equal to the file's size would not
        // fail. The part that fits is passed on before the throw, which leaves a partly written
        // record behind as a real full disk can.
        if (bytes.size() > m_left) {
            m_next.write(bytes.first(m_left));
            throw FileIoError("temporary", "write", ENOSPC);
        }
        m_left -= bytes.size();
        m_next.write(bytes);
    }
    using ByteSink::write;

private:
    ByteSink& m_next;
    std::size_t m_left;
};

TEST(QuestionBankExport, AFullDiskAtAnyPointLeavesTheEarlierFileWhole)
{
    test::TempRoot root;
    const std::size_t size = 265 + 540 + (287 + 294 + 6 * 286) + (287 + 262 + 3 * 370);
    // One target serves all rounds, so damage done by any round would also show in those after it.
    const std::filesystem::path target = root.path() / "Maths.exp";
    {
        std::ofstream old(target, std::ios::binary);
        old << "the earlier export";
    }
    // The limits fall before the first byte, one byte short of the file header, right after it,
    // inside the first question's record (bytes 805 to 1091), one byte before the last part record
    // begins, and one byte before the end. The last one shows that even a nearly complete file
    // does not replace the old one.
    for (const std::size_t failAt :
        {std::size_t(0), std::size_t(264), std::size_t(265), std::size_t(1000), size - 371, size - 1}) {
        SCOPED_TRACE(failAt);
        const auto owned = mixedScene();
        ItemScene& scene = *owned;
        StatsExportRequest request = bankRequest(target);
        // Declared outside the filter because the filter returns a reference to it, which must
        // stay valid for the whole run.
        std::unique_ptr<FailAfter> failing;
        request.sinkFilter = [&](ByteSink& file) -> ByteSink& {
            failing = std::make_unique<FailAfter>(file, failAt);
            return *failing;
        };
        TReportOptions options;
        ScriptedMessages messages;
        // The message names the file the user asked for, not the "temporary" given in the thrown
        // error.
        messages.expect(MessageType::Error, "Error writing '" + target.string() + "'.", mrNo);
        const StatsExportResult result = createStatsExport(*scene.context, options, request, messages);
        EXPECT_TRUE(result.failed);
        EXPECT_TRUE(result.written.empty());
        EXPECT_TRUE(messages.allShown());
        const auto kept = fileBytes(target);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier export");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.path()))
            ++files;
        EXPECT_EQ(files, 1u) << "no temporary stays behind";
    }
}

TEST(QuestionBankExport, AsksARequiredSubjectFirstAndStopsQuietlyOnCancel)
{
    test::TempRoot root;
    // The cancelled round has to come first. Both rounds use the same path, so a file from a
    // successful round would hide whether the cancelled one wrote anything.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        const auto owned = mixedScene();
        ItemScene& scene = *owned;
        // A subject of blanks counts as missing, so the question is asked although the text is not
        // empty.
        scene.root->Subject = "  ";
        scene.sheet.Subject = {20, "MATH", true, "Course"};
        StatsExportRequest request = bankRequest(root.path() / "Maths.exp");
        std::vector<TestNumberRequest> asked;
        // Stands in for the dialog: it records what was asked, and an empty result means the user
        // cancelled.
        request.examDetails = [&](const TestNumberRequest& r) -> std::optional<TestNumberAnswer> {
            asked.push_back(r);
            if (!answer)
                return std::nullopt;
            return TestNumberAnswer{"Geometry", {2010, 7, 14}};
        };
        TReportOptions options;
        ScriptedMessages messages;
        // A cancelled run has no message scripted, neither an error nor a confirmation.
        if (answer)
            messages.expect(MessageType::Information, "The export file has been created.", mrOk);
        createStatsExport(*scene.context, options, request, messages);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].label, "Course");
        EXPECT_EQ(asked[0].length, 20);
        EXPECT_EQ(asked[0].mask, "MATH");
        EXPECT_TRUE(asked[0].required);
        // The date offered is the exam's own, day 39874, and not the current date.
        EXPECT_EQ(asked[0].today, (LocalDateTime{2009, 3, 2}));
        EXPECT_TRUE(messages.allShown());
        EXPECT_EQ(std::filesystem::exists(request.exportFile), answer);
        if (answer) {
            const auto bytes = fileBytes(request.exportFile);
            // The exam header follows the 265 bytes of the file header. Its date and subject must
            // be those of the answer, so the reply is applied before the header is written.
            const Record exam({bytes.begin() + 265, bytes.begin() + 265 + 540});
            EXPECT_EQ(exam.text(5, 10), "14/07/2010");
            EXPECT_EQ(exam.padded(284, 50), "Geometry");
        }
    }
}

} // namespace
} // namespace km
