// The scoring records at their byte offsets, the header derivations and the
// scoring list's reading and writing.
#include "model/scoring/ScoringList.h"
#include "model/scoring/ScoringRecords.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace km {
namespace {

using ::testing::HasSubstr;

// Little-endian read: the low byte is at the given offset and the high byte after it, so 0x61,
// 0x09 gives 0x0961 = 2401. vector::at throws when the record was written too short, so a missing
// field fails the test instead of being read from beyond the vector.
std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // land in the sign bit of an int.
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16
        | std::uint32_t(b.at(at + 3)) << 24;
}

// Reinterprets the four stored bytes as a float without converting the number, so the bit pattern
// itself is what gets compared.
float f32At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::bit_cast<float>(u32At(b, at));
}

// Neighbouring 16-bit fields get different values, so two fields written in swapped order show up.
// Seed 100 gives FirstQuestion 101, QuestionCount 102 and FirstResponse 103.
TPaperScoring distinctivePaper(std::uint16_t seed)
{
    TPaperScoring p;
    p.Style = kStyleTrueFalse;
    p.FirstQuestion = static_cast<std::uint16_t>(seed + 1);
    p.QuestionCount = static_cast<std::uint16_t>(seed + 2);
    p.VariableParts = true;
    p.VariableScoring = true;
    p.Parts = 5;
    // The three scores are exact binary fractions, which lets the tests compare them with plain
    // equality.
    p.CorrectScore = 1.5f;
    p.IncorrectScore = -0.25f;
    p.DontKnowScore = 0.125f;
    p.FirstResponse = static_cast<std::uint16_t>(seed + 3);
    // Marking the first and last reserved byte pins both ends of the reserved block, not just
    // where it starts.
    p.Reserved.front() = 0xA1;
    p.Reserved.back() = 0xA2;
    return p;
}

// Fills every paper slot although PaperCount is 3, so the position of the last slot can be checked
// as well. The seed is 100 times the slot, which makes the numbers tell which slot they came from.
TScoringHeader distinctiveHeader()
{
    TScoringHeader h;
    h.QuestionRecordCount = 1;
    h.PaperCount = 3;
    for (std::uint16_t k = 0; k < kPaperScoringSlots; ++k)
        h.Papers[k] = distinctivePaper(static_cast<std::uint16_t>(100 * k));
    h.LastVersionSlot = 7;
    h.HasSubTestParts = true;
    h.Reserved.front() = 0xB1;
    h.Reserved.back() = 0xB2;
    return h;
}

TQuestionScoring distinctiveQuestion()
{
    TQuestionScoring q;
    q.ItemCount = 26;
    // Slot i holds i - 0.5, from -0.5 in slot 0 to 25.5 in slot 26, so a shifted or skipped slot
    // changes the value read.
    for (std::size_t i = 0; i < kQuestionValueSlots; ++i)
        q.Values[i] = static_cast<float>(i) - 0.5f;
    q.TestQuestion = true;
    // Copies four characters without a terminator; the offset test expects the rest of the
    // eight-byte code to be zero.
    std::memcpy(q.ItemCode.data(), "AB12", 4);
    q.ItemNumber = -123456;
    for (std::size_t i = 0; i < kItemDataLength; ++i)
        q.ItemData[i] = static_cast<std::uint8_t>(0x40 + i);
    for (std::uint16_t v = 0; v < kVersionQuestionSlots; ++v)
        q.VersionQuestion[v] = static_cast<std::uint16_t>(1000 + v);
    q.Reserved.front() = 0xC1;
    q.Reserved.back() = 0xC2;
    return q;
}

TEST(ScoringRecords, HeaderAndPaperFieldsSitAtTheirOffsets)
{
    ByteWriter out;
    writeScoringHeader(out, 0, distinctiveHeader());
    const auto& b = out.bytes();
    ASSERT_EQ(b.size(), kScoringHeaderSize);

    EXPECT_EQ(u16At(b, 0), 1);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[1619], 7);
    EXPECT_EQ(b[1620], 1);
    EXPECT_EQ(b[1621], 0xB1);
    EXPECT_EQ(b[1698], 0xB2);

    // Slot 0 fixes where the papers start, slot 1 the distance between them and slot 15 the far
    // end.
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{15}}) {
        SCOPED_TRACE(k);
        // Papers follow the two-byte record count and the one-byte paper count, 101 bytes apart.
        // Slot 15 starts at 3 + 1515 = 1518 and ends at 1618, right before LastVersionSlot at
        // 1619.
        const std::size_t p = 3 + 101 * k;
        EXPECT_EQ(u16At(b, p + 0), kStyleTrueFalse);
        EXPECT_EQ(u16At(b, p + 2), 100 * k + 1);
        EXPECT_EQ(u16At(b, p + 4), 100 * k + 2);
        EXPECT_EQ(b[p + 6], 1);
        EXPECT_EQ(b[p + 7], 1);
        EXPECT_EQ(b[p + 8], 5);
        EXPECT_EQ(f32At(b, p + 9), 1.5f);
        EXPECT_EQ(f32At(b, p + 13), -0.25f);
        EXPECT_EQ(f32At(b, p + 17), 0.125f);
        EXPECT_EQ(u16At(b, p + 21), 100 * k + 3);
        EXPECT_EQ(b[p + 23], 0xA1);
        EXPECT_EQ(b[p + 100], 0xA2);
    }
}

TEST(ScoringRecords, QuestionFieldsSitAtTheirOffsets)
{
    ByteWriter out;
    writeQuestionScoring(out, 0, distinctiveQuestion());
    const auto& b = out.bytes();
    ASSERT_EQ(b.size(), kQuestionScoringSize);

    EXPECT_EQ(b[0], 26);
    EXPECT_EQ(f32At(b, 1), -0.5f);
    // Value slot 26 starts at 1 + 104 = 105 and ends at 108, so TestQuestion follows at 109 with
    // no padding between them.
    EXPECT_EQ(f32At(b, 1 + 4 * 26), 25.5f);
    EXPECT_EQ(b[109], 1);
    // The explicit length 8 keeps the trailing zero bytes in the expected string; without it the
    // string would end at the first zero.
    EXPECT_EQ(std::string(b.begin() + 110, b.begin() + 118), std::string("AB12\0\0\0\0", 8));
    EXPECT_EQ(static_cast<std::int32_t>(u32At(b, 118)), -123456);
    EXPECT_EQ(b[122], 0x40);
    EXPECT_EQ(b[147], 0x40 + 25);
    EXPECT_EQ(u16At(b, 148), 1000);
    EXPECT_EQ(u16At(b, 166), 1009);
    EXPECT_EQ(b[168], 0xC1);
    EXPECT_EQ(b[189], 0xC2);
}

TEST(ScoringRecords, RecordsReadBackUnchangedReservedBytesIncluded)
{
    ByteWriter out;
    // A start of 5 shows that the given position is honoured on writing and reading, which a start
    // of 0 could not tell apart from a fixed one.
    writeScoringHeader(out, 5, distinctiveHeader());
    writeQuestionScoring(out, 5 + kScoringHeaderSize, distinctiveQuestion());
    const ByteReader in(out.bytes());
    EXPECT_EQ(readScoringHeader(in, 5), distinctiveHeader());
    EXPECT_EQ(readQuestionScoring(in, 5 + kScoringHeaderSize), distinctiveQuestion());
}

TEST(ScoringRecords, ZeroFirstNumbersAreFilledFromThePapersBefore)
{
    TScoringHeader h;
    h.PaperCount = 3;
    // A stale value, set so that the reset to -1 is visible: deriveScoringHeader gets the header
    // without any question records to take a slot from.
    h.LastVersionSlot = 4;
    h.Papers[0] = {.Style = kStyleSingleAnswer, .QuestionCount = 10, .Parts = 1};
    h.Papers[1] = {.Style = kStyleTrueFalse, .QuestionCount = 20, .Parts = 3};
    h.Papers[2] = {.Style = kStyleSingleAnswer, .QuestionCount = 5};
    h.Papers[3] = {.Style = kStyleSingleAnswer, .QuestionCount = 7}; // beyond PaperCount

    deriveScoringHeader(h);

    EXPECT_EQ(h.LastVersionSlot, -1);
    EXPECT_EQ(h.Papers[0].FirstQuestion, 1);
    EXPECT_EQ(h.Papers[0].FirstResponse, 1);
    EXPECT_EQ(h.Papers[1].FirstQuestion, 11);
    EXPECT_EQ(h.Papers[1].FirstResponse, 11);
    EXPECT_EQ(h.Papers[2].FirstQuestion, 31);
    // A true/false question takes one response per part, so paper 1 uses 20 * 3 = 60 responses and
    // paper 2 starts at 71, while its first question is 31.
    EXPECT_EQ(h.Papers[2].FirstResponse, 11 + 20 * 3);
    // Slots from PaperCount on are left alone, so the zeros stay.
    EXPECT_EQ(h.Papers[3].FirstQuestion, 0);
    EXPECT_EQ(h.Papers[3].FirstResponse, 0);
}

TEST(ScoringRecords, SetFirstNumbersAreKept)
{
    TScoringHeader h;
    h.PaperCount = 2;
    // Counting on from these stored numbers would give the next paper question 15 and response 50
    // instead of 11 and 11.
    h.Papers[0] = {.Style = kStyleSingleAnswer, .FirstQuestion = 5, .QuestionCount = 10, .FirstResponse = 40};
    h.Papers[1] = {.Style = kStyleSingleAnswer, .QuestionCount = 10};
    deriveScoringHeader(h);
    EXPECT_EQ(h.Papers[0].FirstQuestion, 5);
    EXPECT_EQ(h.Papers[0].FirstResponse, 40);
    // The running numbers count from 1, not from the stored ones.
    EXPECT_EQ(h.Papers[1].FirstQuestion, 11);
    EXPECT_EQ(h.Papers[1].FirstResponse, 11);
}

TEST(ScoringRecords, LastVersionSlotIsTheHighestSlotInUse)
{
    TQuestionScoring q;
    EXPECT_EQ(lastVersionSlotOf(q), -1);
    q.VersionQuestion[0] = 3;
    q.VersionQuestion[1] = 1;
    q.VersionQuestion[2] = 2;
    EXPECT_EQ(lastVersionSlotOf(q), 2);
    // Slots 3 to 8 stay zero, so the result 9 shows that gaps are passed over and that the slots
    // in use are not simply counted.
    q.VersionQuestion[9] = 4;
    EXPECT_EQ(lastVersionSlotOf(q), 9);
}

// A small valid list shared by the list tests. Its header carries no record count, first numbers
// or version slot, so whatever a test finds there was derived by the list.
ScoringList threeQuestionList()
{
    TScoringHeader h;
    h.PaperCount = 1;
    h.Papers[0] = {.Style = kStyleSingleAnswer, .QuestionCount = 3, .Parts = 1, .CorrectScore = 1.0f};
    std::vector<TQuestionScoring> questions(3);
    for (std::size_t j = 0; j < 3; ++j) {
        questions[j].ItemCount = 4;
        questions[j].Values[j + 1] = 1.0f;
    }
    // Uses version slots 0 to 2 of one question, from which the header's LastVersionSlot must come
    // out as 2.
    questions[0].VersionQuestion = {3, 1, 2};
    questions[2].Reserved[5] = 0x77;
    ScoringList list;
    list.assign(h, questions);
    return list;
}

TEST(ScoringList, EmptyListIsWrittenAsZeroHeaderAndReadBackEmpty)
{
    ByteWriter out;
    out.appendU8(0xEE); // something before the list
    ScoringList().writeTo(out);
    ASSERT_EQ(out.size(), 1 + kScoringHeaderSize);
    EXPECT_EQ(std::count(out.bytes().begin() + 1, out.bytes().end(), 0), kScoringHeaderSize);

    const ByteReader in(out.bytes());
    const auto read = readScoringList(in, 1);
    EXPECT_TRUE(read.list.empty());
    EXPECT_EQ(read.list.count(), 0u);
    EXPECT_EQ(read.end, out.size());
}

TEST(ScoringList, HeaderWithoutQuestionRecordsIsNotKept)
{
    TScoringHeader h = distinctiveHeader();
    // Everything else in the header stays filled in, so the zero record count alone decides that
    // the list is read as empty.
    h.QuestionRecordCount = 0;
    ByteWriter out;
    writeScoringHeader(out, 0, h);
    EXPECT_TRUE(readScoringList(ByteReader(out.bytes()), 0).list.empty());
}

TEST(ScoringList, ListReadsBackWithDerivedHeader)
{
    const ScoringList list = threeQuestionList();
    ByteWriter out;
    list.writeTo(out);
    ASSERT_EQ(out.size(), kScoringHeaderSize + 3 * kQuestionScoringSize);
    EXPECT_EQ(u16At(out.bytes(), 0), 3);

    const auto read = readScoringList(ByteReader(out.bytes()), 0);
    EXPECT_EQ(read.end, out.size());
    // count() includes the header record, so three questions give 4; questionCount() leaves it
    // out.
    ASSERT_EQ(read.list.count(), 4u);
    EXPECT_EQ(read.list.questions(), list.questions());
    EXPECT_EQ(read.list.header().LastVersionSlot, 2);
    EXPECT_EQ(read.list.header().Papers[0].FirstQuestion, 1);
    EXPECT_EQ(read.list.header().Papers[0].FirstResponse, 1);
    EXPECT_EQ(read.list.question(3).Reserved[5], 0x77);
}

TEST(ScoringList, StoredCountFollowsTheRecordsHeld)
{
    ScoringList list = threeQuestionList();
    list.header().QuestionRecordCount = 9; // stale count set by hand
    list.appendQuestion(TQuestionScoring{});
    ByteWriter out;
    list.writeTo(out);
    EXPECT_EQ(u16At(out.bytes(), 0), 4);
    EXPECT_EQ(readScoringList(ByteReader(out.bytes()), 0).list.questionCount(), 4u);
}

TEST(ScoringList, RefusesCountsBeyondTheModelAndRecordsPastTheEnd)
{
    ByteWriter valid;
    threeQuestionList().writeTo(valid);
    // Each case overwrites a few bytes of a valid list and names a part of the expected message.
    // The first five go one past a limit, as with 0x0961 = 2401; the last claims four records
    // where three are stored.
    const struct {
        const char* part;
        std::size_t at;
        std::vector<std::uint8_t> value;
    } damages[] = {
        {"question records 2401", 0, {0x61, 0x09}},
        {"papers 17", 2, {17}},
        {"parts per question 27", 3 + 8, {27}},
        {"questions on a paper 2401", 3 + 4, {0x61, 0x09}},
        {"items in a question 27", kScoringHeaderSize, {27}},
        {"question scoring records", 0, {4, 0}},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.part);
        // A fresh copy for each case, so that an earlier damage cannot cause the error expected
        // from a later one.
        auto bytes = valid.bytes();
        std::copy(d.value.begin(), d.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(d.at));
        EXPECT_THAT([&] { readScoringList(ByteReader(bytes, "exam.RES"), 0); },
                    ::testing::ThrowsMessage<FileFormatError>(HasSubstr(d.part)));
    }
}

TEST(ScoringList, UnusedPaperSlotsAreNotChecked)
{
    ByteWriter out;
    threeQuestionList().writeTo(out);
    auto bytes = out.bytes();
    // The same byte in paper slot 0 is refused from 27 on, as the damage cases above show; here
    // 200 is read and kept.
    bytes[3 + 101 * 5 + 8] = 200; // parts of paper 6, beyond PaperCount 1
    EXPECT_EQ(readScoringList(ByteReader(bytes), 0).list.header().Papers[5].Parts, 200);
}

} // namespace
} // namespace km
