// Little-endian codecs of the scoring records at their fixed offsets.
#include "model/scoring/ScoringRecords.h"

#include "model/sheet/ModelLimits.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <string>

namespace km {

namespace {

// TScoringHeader, 1699 bytes:
//   offset  size  field
//        0     2  QuestionRecordCount   u16
//        2     1  PaperCount            u8 (at most 16)
//        3  1616  Papers                16 x TPaperScoring, paper k at 3 + 101 k
//     1619     1  LastVersionSlot       i8
//     1620     1  HasSubTestParts       u8
//     1621    78  reserved              carried unchanged
namespace header {
// Converts the header, paper and question records between structs and fixed byte layouts. Each
// write function has a matching read function that uses the same offsets, so a field must be
// changed in both and in the table above its constants. The header functions call the paper
// functions once for each of the 16 slots. Reading refuses counts over the model's limits, since
// later code uses them to walk arrays. Two further functions work out values from the records: the
// first question and response of each paper, and the last version slot in use.
constexpr std::size_t kQuestionRecordCount = 0;
constexpr std::size_t kPaperCount = 2;
constexpr std::size_t kPapers = 3;
constexpr std::size_t kLastVersionSlot = 1619;
constexpr std::size_t kHasSubTestParts = 1620;
constexpr std::size_t kReserved = 1621;
// 3 + 16 * 101 = 1619; a change to the paper record's size stops the build here instead of
// shifting the fields after it.
static_assert(kPapers + kPaperScoringSlots * kPaperScoringSize == kLastVersionSlot);
// 1621 + 78 = 1699.
static_assert(kReserved + kScoringHeaderReservedSize == kScoringHeaderSize);
} // namespace header

// TPaperScoring, 101 bytes:
//   offset  size  field
//        0     2  Style                 u16
//        2     2  FirstQuestion         u16
//        4     2  QuestionCount         u16
//        6     1  VariableParts         u8
//        7     1  VariableScoring       u8
//        8     1  Parts                 u8
//        9     4  CorrectScore          f32
//       13     4  IncorrectScore        f32
//       17     4  DontKnowScore         f32
//       21     2  FirstResponse         u16
//       23    78  reserved
namespace paper {
constexpr std::size_t kStyle = 0;
constexpr std::size_t kFirstQuestion = 2;
constexpr std::size_t kQuestionCount = 4;
constexpr std::size_t kVariableParts = 6;
constexpr std::size_t kVariableScoring = 7;
constexpr std::size_t kParts = 8;
constexpr std::size_t kCorrectScore = 9;
constexpr std::size_t kIncorrectScore = 13;
constexpr std::size_t kDontKnowScore = 17;
constexpr std::size_t kFirstResponse = 21;
constexpr std::size_t kReserved = 23;
// 23 + 78 = 101.
static_assert(kReserved + kPaperScoringReservedSize == kPaperScoringSize);
} // namespace paper

// TQuestionScoring, 190 bytes:
//   offset  size  field
//        0     1  ItemCount             u8 (at most 26)
//        1   108  Values                27 x f32
//      109     1  TestQuestion          u8
//      110     8  ItemCode              bytes
//      118     4  ItemNumber            i32
//      122    26  ItemData              bytes
//      148    20  VersionQuestion       10 x u16
//      168    22  reserved
namespace question {
constexpr std::size_t kItemCount = 0;
constexpr std::size_t kValues = 1;
constexpr std::size_t kTestQuestion = 109;
constexpr std::size_t kItemCode = 110;
constexpr std::size_t kItemNumber = 118;
constexpr std::size_t kItemData = 122;
constexpr std::size_t kVersionQuestion = 148;
constexpr std::size_t kReserved = 168;
// 1 + 4 * 27 = 109: slot 0 for the void item and 26 for the lettered items.
static_assert(kValues + 4 * kQuestionValueSlots == kTestQuestion);
// 148 + 2 * 10 = 168.
static_assert(kVersionQuestion + 2 * kVersionQuestionSlots == kReserved);
// 168 + 22 = 190.
static_assert(kReserved + kQuestionScoringReservedSize == kQuestionScoringSize);
} // namespace question

// N comes from the target array, so the number of bytes read always matches the field's declared
// size.
template <std::size_t N>
void readInto(std::array<std::uint8_t, N>& target, const ByteReader& in, std::size_t at, std::string_view field)
{
    const auto source = in.bytes(at, N, field);
    std::copy(source.begin(), source.end(), target.begin());
}

// Declared noreturn, so in.fail must not come back; callers go on as if the count were within its
// limit.
[[noreturn]] void refuseCount(const ByteReader& in, std::string_view field, unsigned found, int limit)
{
    in.fail("the scoring list gives " + std::string(field) + " " + std::to_string(found) + ", more than the "
            + std::to_string(limit) + " allowed");
}

} // namespace

// Writes at absolute offsets from `at`, which is the start of this paper's record and not of the
// header.
void writePaperScoring(ByteWriter& out, std::size_t at, const TPaperScoring& p)
{
    out.u16le(at + paper::kStyle, p.Style);
    out.u16le(at + paper::kFirstQuestion, p.FirstQuestion);
    out.u16le(at + paper::kQuestionCount, p.QuestionCount);
    out.u8(at + paper::kVariableParts, p.VariableParts ? 1 : 0);
    out.u8(at + paper::kVariableScoring, p.VariableScoring ? 1 : 0);
    out.u8(at + paper::kParts, p.Parts);
    out.f32le(at + paper::kCorrectScore, p.CorrectScore);
    out.f32le(at + paper::kIncorrectScore, p.IncorrectScore);
    out.f32le(at + paper::kDontKnowScore, p.DontKnowScore);
    out.u16le(at + paper::kFirstResponse, p.FirstResponse);
    // The reserved bytes are written back as they were read, so a read and a write do not lose
    // them.
    out.bytes(at + paper::kReserved, p.Reserved);
}

TPaperScoring readPaperScoring(const ByteReader& in, std::size_t at)
{
    // Asks for the whole record first, so a short input is reported as a missing record before any
    // single field is read.
    in.require(at, kPaperScoringSize, "paper scoring record");
    TPaperScoring p;
    p.Style = in.u16le(at + paper::kStyle, "paper scoring style");
    p.FirstQuestion = in.u16le(at + paper::kFirstQuestion, "paper first question");
    p.QuestionCount = in.u16le(at + paper::kQuestionCount, "paper question count");
    // Any nonzero byte reads as true and is written back as 1, so a stored 2 does not survive a
    // round trip.
    p.VariableParts = in.u8(at + paper::kVariableParts, "paper variable parts") != 0;
    p.VariableScoring = in.u8(at + paper::kVariableScoring, "paper variable scoring") != 0;
    p.Parts = in.u8(at + paper::kParts, "paper parts");
    p.CorrectScore = in.f32le(at + paper::kCorrectScore, "paper correct score");
    p.IncorrectScore = in.f32le(at + paper::kIncorrectScore, "paper incorrect score");
    p.DontKnowScore = in.f32le(at + paper::kDontKnowScore, "paper don't-know score");
    p.FirstResponse = in.u16le(at + paper::kFirstResponse, "paper first response");
    readInto(p.Reserved, in, at + paper::kReserved, "paper reserved bytes");
    return p;
}

void writeScoringHeader(ByteWriter& out, std::size_t at, const TScoringHeader& h)
{
    out.u16le(at + header::kQuestionRecordCount, h.QuestionRecordCount);
    out.u8(at + header::kPaperCount, h.PaperCount);
    // All 16 slots are written whatever PaperCount says, because the fields after them sit at
    // fixed offsets. Paper 2 (k = 2) starts at 3 + 202 = 205.
    for (std::size_t k = 0; k < kPaperScoringSlots; ++k)
        writePaperScoring(out, at + header::kPapers + k * kPaperScoringSize, h.Papers[k]);
    out.u8(at + header::kLastVersionSlot, static_cast<std::uint8_t>(h.LastVersionSlot));
    out.u8(at + header::kHasSubTestParts, h.HasSubTestParts ? 1 : 0);
    out.bytes(at + header::kReserved, h.Reserved);
}

TScoringHeader readScoringHeader(const ByteReader& in, std::size_t at)
{
    in.require(at, kScoringHeaderSize, "scoring header");
    TScoringHeader h;
    h.QuestionRecordCount = in.u16le(at + header::kQuestionRecordCount, "scoring question record count");
    // Refused here, before readScoringList uses the count to size its vector.
    if (h.QuestionRecordCount > kMaxQuestions)
        refuseCount(in, "question records", h.QuestionRecordCount, kMaxQuestions);
    h.PaperCount = in.u8(at + header::kPaperCount, "scoring paper count");
    if (h.PaperCount > kMaxPapers)
        refuseCount(in, "papers", h.PaperCount, kMaxPapers);
    for (std::size_t k = 0; k < kPaperScoringSlots; ++k) {
        h.Papers[k] = readPaperScoring(in, at + header::kPapers + k * kPaperScoringSize);
        // Slots past PaperCount are read and kept but not checked, so leftover values in unused
        // slots do not make a file unreadable.
        if (k >= h.PaperCount)
            continue;
        // Scoring walks the papers in use by these counts.
        if (h.Papers[k].Parts > kMaxItemsPerQuestion)
            refuseCount(in, "parts per question", h.Papers[k].Parts, kMaxItemsPerQuestion);
        if (h.Papers[k].QuestionCount > kMaxQuestions)
            refuseCount(in, "questions on a paper", h.Papers[k].QuestionCount, kMaxQuestions);
    }
    // The stored value is read as it stands; readScoringList replaces it through
    // deriveScoringHeader and lastVersionSlotOf.
    h.LastVersionSlot = in.i8(at + header::kLastVersionSlot, "scoring last version slot");
    h.HasSubTestParts = in.u8(at + header::kHasSubTestParts, "scoring sub-test parts flag") != 0;
    readInto(h.Reserved, in, at + header::kReserved, "scoring header reserved bytes");
    return h;
}

// Writes all 27 values and all 10 version numbers, not just those within ItemCount, so the record
// always takes 190 bytes.
void writeQuestionScoring(ByteWriter& out, std::size_t at, const TQuestionScoring& q)
{
    out.u8(at + question::kItemCount, q.ItemCount);
    for (std::size_t i = 0; i < kQuestionValueSlots; ++i)
        out.f32le(at + question::kValues + 4 * i, q.Values[i]);
    out.u8(at + question::kTestQuestion, q.TestQuestion ? 1 : 0);
    out.bytes(at + question::kItemCode, q.ItemCode);
    out.i32le(at + question::kItemNumber, q.ItemNumber);
    out.bytes(at + question::kItemData, q.ItemData);
    for (std::size_t v = 0; v < kVersionQuestionSlots; ++v)
        out.u16le(at + question::kVersionQuestion + 2 * v, q.VersionQuestion[v]);
    out.bytes(at + question::kReserved, q.Reserved);
}

TQuestionScoring readQuestionScoring(const ByteReader& in, std::size_t at)
{
    in.require(at, kQuestionScoringSize, "question scoring record");
    TQuestionScoring q;
    q.ItemCount = in.u8(at + question::kItemCount, "question item count");
    // The limit of 26 keeps any item number up to ItemCount a valid index into the 27 values.
    if (q.ItemCount > kMaxItemsPerQuestion)
        refuseCount(in, "items in a question", q.ItemCount, kMaxItemsPerQuestion);
    // Slot i lies at 1 + 4 * i, so item 1 is read from offset 5 and item 26 from offset 105.
    for (std::size_t i = 0; i < kQuestionValueSlots; ++i)
        q.Values[i] = in.f32le(at + question::kValues + 4 * i, "question score values");
    q.TestQuestion = in.u8(at + question::kTestQuestion, "question test flag") != 0;
    readInto(q.ItemCode, in, at + question::kItemCode, "question item code");
    q.ItemNumber = in.i32le(at + question::kItemNumber, "question item number");
    readInto(q.ItemData, in, at + question::kItemData, "question item data");
    for (std::size_t v = 0; v < kVersionQuestionSlots; ++v)
        q.VersionQuestion[v] = in.u16le(at + question::kVersionQuestion + 2 * v, "question version numbers");
    readInto(q.Reserved, in, at + question::kReserved, "question reserved bytes");
    return q;
}

// Fills in the starts that are stored as 0 by adding up the papers in order. With 10 true/false
// questions of 5 parts on the first paper, the second starts at question 11 and response 51; had
// the first been of another style, its response start would be 11.
void deriveScoringHeader(TScoringHeader& h)
{
    // The header alone cannot give this value; it depends on the question records, which are read
    // later.
    h.LastVersionSlot = -1;
    std::uint32_t firstQuestion = 1;
    std::uint32_t firstResponse = 1;
    // PaperCount is capped at the slots available, since a header built in memory has not passed
    // the check made on reading.
    const std::size_t papers = std::min<std::size_t>(h.PaperCount, kPaperScoringSlots);
    for (std::size_t k = 0; k < papers; ++k) {
        TPaperScoring& p = h.Papers[k];
        // Zero means not set, as positions start at 1. A nonzero start is kept.
        if (p.FirstResponse == 0)
            p.FirstResponse = static_cast<std::uint16_t>(firstResponse);
        if (p.FirstQuestion == 0)
            p.FirstQuestion = static_cast<std::uint16_t>(firstQuestion);
        // The totals grow by the counts alone, so a stored start that was kept does not move the
        // papers after it.
        firstQuestion += p.QuestionCount;
        // A true/false question takes one response position per part, any other style one per
        // question.
        firstResponse += p.Style == kStyleTrueFalse ? std::uint32_t(p.QuestionCount) * p.Parts : p.QuestionCount;
    }
}

// Gives the 0-based index of the highest slot with a nonzero number, or -1 if all are zero. Gaps
// do not matter: with only slots 0 and 3 filled the result is 3.
std::int8_t lastVersionSlotOf(const TQuestionScoring& q)
{
    // The index is unsigned, so it is tested before it is lowered: the body sees 9 down to 0 and
    // the loop ends without using a wrapped value.
    for (std::size_t k = kVersionQuestionSlots; k-- > 0;) {
        if (q.VersionQuestion[k] != 0)
            return static_cast<std::int8_t>(k);
    }
    return -1;
}

} // namespace km
