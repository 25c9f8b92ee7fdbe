// The records of the question-bank statistics file at their fixed offsets.
#include "reports/exports/QuestionBankFile.h"

#include "foundation/text/Numbers.h"
#include "platform/ByteSink.h"
#include "platform/ByteWriter.h"

#include <cmath>

namespace km {

namespace {

// File header, 265 bytes:
//   offset  size  field
//        0     8  signature "KMtoIVLT", no terminator
//        8     1  format version, 1
//        9   256  zero
namespace fileHeader {
constexpr std::size_t kSignature = 0;
constexpr std::size_t kVersion = 8;
constexpr std::size_t kZero = 9;
static_assert(kZero + 256 == kBankFileHeaderSize);
} // namespace fileHeader
constexpr std::string_view kSignature = "KMtoIVLT";
constexpr std::uint8_t kFormatVersion = 1;

// Exam header, 540 bytes:
//   offset  size  field
//        0     4  exam number              i32
//        4    11  exam date                length byte 10, then dd/mm/yyyy
//       15   256  exam name                length byte, up to 255 characters
//      271     4  candidates               i32
//      275     4  questions in the block   i32
//      279     4  the exam's responses     i32
//      283     1  test questions included  u8
//      284    50  subject                  zero-padded, no length byte
//      334    50  group value              zero-padded, no length byte
//      384   156  zero
namespace examHeader {
constexpr std::size_t kExamNumber = 0;
constexpr std::size_t kDate = 4;
constexpr std::size_t kDateLength = 10;
constexpr std::size_t kName = 15;
constexpr std::size_t kCandidates = 271;
constexpr std::size_t kQuestions = 275;
constexpr std::size_t kResponses = 279;
constexpr std::size_t kIncludeTest = 283;
constexpr std::size_t kSubject = 284;
constexpr std::size_t kGroup = 334;
constexpr std::size_t kZero = 384;
static_assert(kDate + 1 + kDateLength == kName);
static_assert(kName + 1 + kBankExamNameLength == kCandidates);
static_assert(kSubject + kBankSubjectLength == kGroup);
static_assert(kGroup + kBankGroupLength == kZero);
static_assert(kZero + 156 == kBankExamHeaderSize);
} // namespace examHeader

// Question record, 287 bytes:
//   offset  size  field
//        0     2  question number          u16
//        2     8  item-bank code           bytes
//       10     4  item-bank number         i32
//       14     1  sheet style              u8: 1 single answer, 0 true/false
//       15     4  parts or options         i32
//       19     4  options + 2 (single)     i32
//       23     4  mean per counted part    f32
//       27     4  deviation per part       f32
//       31     4  candidates               i32
//       35   252  zero
namespace question {
constexpr std::size_t kNumber = 0;
constexpr std::size_t kItemCode = 2;
constexpr std::size_t kItemNumber = 10;
constexpr std::size_t kStyle = 14;
constexpr std::size_t kParts = 15;
constexpr std::size_t kOptions = 19;
constexpr std::size_t kMean = 23;
constexpr std::size_t kDeviation = 27;
constexpr std::size_t kCandidates = 31;
constexpr std::size_t kZero = 35;
static_assert(kZero + 252 == kBankQuestionSize);
} // namespace question

// Single-answer statistics record, 294 bytes:
//   offset  size  field
//        0     2  question number          u16
//        2     4  key letter index         i32, -1 none
//        6     4  facility                 f32
//       10     4  discrimination           f32
//       14     4  point-biserial           f32
//       18    20  fifths                   5 x f32, highest first
//       38   256  zero
namespace singleStats {
constexpr std::size_t kNumber = 0;
constexpr std::size_t kKey = 2;
constexpr std::size_t kFacility = 6;
constexpr std::size_t kDiscrimination = 10;
constexpr std::size_t kPointBiserial = 14;
constexpr std::size_t kFifths = 18;
constexpr std::size_t kZero = 38;
static_assert(kFifths + 5 * 4 == kZero);
static_assert(kZero + 256 == kBankSingleStatsSize);
} // namespace singleStats

// Option record, 286 bytes:
//   offset  size  field
//        0     2  question number          u16
//        2     4  option index             i32
//        6     4  item score               f32
//       10     4  total                    i32
//       14     4  lower group              i32
//       18     4  middle group             i32
//       22     4  upper group              i32
//       26     4  discrimination           f32
//       30     4  mean raw score           f32
//       34     4  mean weighted score      f32
//       38   248  zero
namespace option {
constexpr std::size_t kNumber = 0;
constexpr std::size_t kOption = 2;
constexpr std::size_t kScore = 6;
constexpr std::size_t kTotal = 10;
constexpr std::size_t kLower = 14;
constexpr std::size_t kMiddle = 18;
constexpr std::size_t kUpper = 22;
constexpr std::size_t kDiscrimination = 26;
constexpr std::size_t kMeanRaw = 30;
constexpr std::size_t kMeanWeighted = 34;
constexpr std::size_t kZero = 38;
static_assert(kZero + 248 == kBankOptionSize);
} // namespace option

// Part-question record, 262 bytes:
//   offset  size  field
//        0     2  question number          u16
//        2     4  correlation              f32
//        6   256  zero
namespace partQuestion {
constexpr std::size_t kNumber = 0;
constexpr std::size_t kCorrelation = 2;
constexpr std::size_t kZero = 6;
static_assert(kZero + 256 == kBankPartQuestionSize);
} // namespace partQuestion

// Part record, 370 bytes:
//   offset  size  field
//        0     2  question number          u16
//        2     4  item data byte           i32
//        6     4  candidates               i32
//       10     4  key                      i32: 1 T, 0 F, -1 other
//       14    20  frequencies              5 x i32
//       34    12  right lower/middle/upper 3 x i32
//       46    12  wrong lower/middle/upper 3 x i32
//       58    12  none lower/middle/upper  3 x i32
//       70     4  mean raw of right        f32
//       74     4  mean raw of wrong        f32
//       78     4  mean raw of no answer    f32
//       82     4  facility                 f32
//       86     4  discrimination           f32
//       90     4  point-biserial           f32
//       94    20  fifths                   5 x f32
//      114    12  per-answer discrimination 3 x f32
//      126    12  per-answer mean weighted  3 x f32
//      138   232  zero
namespace part {
constexpr std::size_t kNumber = 0;
constexpr std::size_t kItemData = 2;
constexpr std::size_t kCandidates = 6;
constexpr std::size_t kKey = 10;
constexpr std::size_t kFrequencies = 14;
constexpr std::size_t kRight = 34;
constexpr std::size_t kWrong = 46;
constexpr std::size_t kNone = 58;
constexpr std::size_t kMeanRight = 70;
constexpr std::size_t kMeanWrong = 74;
constexpr std::size_t kMeanVoid = 78;
constexpr std::size_t kFacility = 82;
constexpr std::size_t kDiscrimination = 86;
constexpr std::size_t kPointBiserial = 90;
constexpr std::size_t kFifths = 94;
constexpr std::size_t kAnswerDiscrimination = 114;
constexpr std::size_t kAnswerMeanWeighted = 126;
constexpr std::size_t kZero = 138;
static_assert(kFrequencies + 5 * 4 == kRight);
static_assert(kNone + 3 * 4 == kMeanRight);
static_assert(kFifths + 5 * 4 == kAnswerDiscrimination);
static_assert(kAnswerMeanWeighted + 3 * 4 == kZero);
static_assert(kZero + 232 == kBankPartSize);
} // namespace part

template <std::size_t N>
void reals(ByteWriter& out, std::size_t at, const std::array<float, N>& values)
{
    for (std::size_t i = 0; i < N; ++i)
        out.f32le(at + 4 * i, values[i]);
}

template <std::size_t N>
void integers(ByteWriter& out, std::size_t at, const std::array<std::int32_t, N>& values)
{
    for (std::size_t i = 0; i < N; ++i)
        out.i32le(at + 4 * i, values[i]);
}

} // namespace

float bankReal(double value) noexcept
{
    const float single = roundToSingle(value);
    return std::isfinite(single) ? single : kBankNotAvailable;
}

std::vector<std::uint8_t> encodeBankFileHeader()
{
    ByteWriter out(kBankFileHeaderSize);
    out.text(fileHeader::kSignature, kSignature, kSignature.size());
    out.u8(fileHeader::kVersion, kFormatVersion);
    return out.take();
}

std::vector<std::uint8_t> encodeBankExamHeader(const BankExamHeader& h)
{
    ByteWriter out(kBankExamHeaderSize);
    out.i32le(examHeader::kExamNumber, h.examNumber);
    out.u8(examHeader::kDate, std::uint8_t(examHeader::kDateLength));
    out.text(examHeader::kDate + 1, h.date, examHeader::kDateLength);
    out.shortString(examHeader::kName, h.name, kBankExamNameLength);
    out.i32le(examHeader::kCandidates, h.candidates);
    out.i32le(examHeader::kQuestions, h.questions);
    out.i32le(examHeader::kResponses, h.responses);
    out.u8(examHeader::kIncludeTest, h.includeTestQuestions ? 1 : 0);
    out.text(examHeader::kSubject, h.subject, kBankSubjectLength);
    out.text(examHeader::kGroup, h.group, kBankGroupLength);
    return out.take();
}

std::vector<std::uint8_t> encodeBankQuestion(const BankQuestion& q)
{
    ByteWriter out(kBankQuestionSize);
    out.u16le(question::kNumber, q.number);
    out.bytes(question::kItemCode, q.itemCode);
    out.i32le(question::kItemNumber, q.itemNumber);
    out.u8(question::kStyle, q.singleAnswer ? 1 : 0);
    out.i32le(question::kParts, q.parts);
    out.i32le(question::kOptions, q.options);
    out.f32le(question::kMean, q.mean);
    out.f32le(question::kDeviation, q.deviation);
    out.i32le(question::kCandidates, q.candidates);
    return out.take();
}

std::vector<std::uint8_t> encodeBankSingleStats(const BankSingleStats& s)
{
    ByteWriter out(kBankSingleStatsSize);
    out.u16le(singleStats::kNumber, s.number);
    out.i32le(singleStats::kKey, s.key);
    out.f32le(singleStats::kFacility, s.facility);
    out.f32le(singleStats::kDiscrimination, s.discrimination);
    out.f32le(singleStats::kPointBiserial, s.pointBiserial);
    reals(out, singleStats::kFifths, s.fifths);
    return out.take();
}

std::vector<std::uint8_t> encodeBankOption(const BankOption& o)
{
    ByteWriter out(kBankOptionSize);
    out.u16le(option::kNumber, o.number);
    out.i32le(option::kOption, o.option);
    out.f32le(option::kScore, o.score);
    out.i32le(option::kTotal, o.total);
    out.i32le(option::kLower, o.lower);
    out.i32le(option::kMiddle, o.middle);
    out.i32le(option::kUpper, o.upper);
    out.f32le(option::kDiscrimination, o.discrimination);
    out.f32le(option::kMeanRaw, o.meanRaw);
    out.f32le(option::kMeanWeighted, o.meanWeighted);
    return out.take();
}

std::vector<std::uint8_t> encodeBankPartQuestion(const BankPartQuestion& p)
{
    ByteWriter out(kBankPartQuestionSize);
    out.u16le(partQuestion::kNumber, p.number);
    out.f32le(partQuestion::kCorrelation, p.correlation);
    return out.take();
}

std::vector<std::uint8_t> encodeBankPart(const BankPart& p)
{
    ByteWriter out(kBankPartSize);
    out.u16le(part::kNumber, p.number);
    out.i32le(part::kItemData, p.itemData);
    out.i32le(part::kCandidates, p.candidates);
    out.i32le(part::kKey, p.key);
    integers(out, part::kFrequencies, p.frequencies);
    integers(out, part::kRight, p.right);
    integers(out, part::kWrong, p.wrong);
    integers(out, part::kNone, p.none);
    out.f32le(part::kMeanRight, p.meanRight);
    out.f32le(part::kMeanWrong, p.meanWrong);
    out.f32le(part::kMeanVoid, p.meanVoid);
    out.f32le(part::kFacility, p.facility);
    out.f32le(part::kDiscrimination, p.discrimination);
    out.f32le(part::kPointBiserial, p.pointBiserial);
    reals(out, part::kFifths, p.fifths);
    reals(out, part::kAnswerDiscrimination, p.answerDiscrimination);
    reals(out, part::kAnswerMeanWeighted, p.answerMeanWeighted);
    return out.take();
}

void QuestionBankWriter::block(const BankExamHeader& header)
{
    put(encodeBankFileHeader());
    put(encodeBankExamHeader(header));
}

void QuestionBankWriter::put(const std::vector<std::uint8_t>& record)
{
    m_sink.write(record);
}

} // namespace km
