// The customer file layouts, each checked byte for byte against lines built
// here field by field from the layouts' own tables.
#include "model/exam/ResponseCodes.h"
#include "reports/exports/CustomerFormats.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

using Lines = std::vector<std::string>;

// Sets only what most layouts read. Grade, sub-test scores, counts and ids keep their defaults,
// and the Mirlo test fills them in itself.
CustomerCandidate candidate(std::string number, std::string responses, float raw = 0)
{
    CustomerCandidate c;
    c.number = std::move(number);
    c.responses = std::move(responses);
    c.raw = raw;
    return c;
}

// Zero times gives an empty string. Callers put the trailing blank in the group, so the joined
// groups end with a blank as well.
std::string repeat(std::string_view group, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += group;
    return out;
}

// A response code with its flag set. The tests mix these with plain letters to show that the flag
// does not alter what is written: a flagged T still gives 1, a flagged B still gives B.
char flagged(char response)
{
    return responseCode(response, true);
}

TEST(CustomerFormats, ChosenByDecodeFileThenExportNameExactly)
{
    // The first two rows pair a known decode file with another format's export name, and the
    // decode file wins. An unknown decode file falls through to the name. The lower-case row gives
    // None because both comparisons respect case.
    struct Case {
        const char* decode;
        const char* name;
        CustomerFormat format;
    } cases[] = {
        {"DUNMOR.DEC", "MIRLO", CustomerFormat::Dunmor},
        {"BRAVEL.DEC", "OKTAV", CustomerFormat::Bravel},
        {"X.DEC", "BRAVEL", CustomerFormat::Bravel},
        {"X.DEC", "OKTAV", CustomerFormat::Oktav},
        {"X.DEC", "MIRLO", CustomerFormat::Mirlo},
        {"dunmor.dec", "mirlo", CustomerFormat::None},
        {"X.DEC", "", CustomerFormat::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(customerExportFormat(c.decode, c.name), c.format) << c.decode << " " << c.name;
}

TEST(CustomerFormats, DunmorKeyFileDescribesSixtyFivePartQuestions)
{
    // Line 3 + i - 1: "03 0<i> 06", then ten groups of five digits, each
    // followed by a blank; a part is 1 only when its key is 'T'.
    const std::string zeros = repeat("00000 ", 10);
    // The key has 5 + 290 + 5 = 300 characters, 50 to a line, so its first five land in the first
    // group of line "03 01" and its last five in the tenth group of "03 06". The inner parentheses
    // are needed because two string literals cannot be added; one side must already be a
    // std::string.
    struct Case {
        std::string key;
        Lines expected;
    } cases[] = {
        {"TFTFT" + repeat("FFFFF", 58) + "TTTTT",
            {"0101 Biology", "020002300", "03 01 06" + ("10101 " + repeat("00000 ", 9)), "03 02 06" + zeros,
                "03 03 06" + zeros, "03 04 06" + zeros, "03 05 06" + zeros,
                "03 06 06" + (repeat("00000 ", 9) + "11111 ")}},
        // A shorter key (a smaller exam) still gives all 60 questions.
        {"T  T*", {"0101 Biology", "020002300", "03 01 06" + ("10010 " + repeat("00000 ", 9)), "03 02 06" + zeros,
                      "03 03 06" + zeros, "03 04 06" + zeros, "03 05 06" + zeros, "03 06 06" + zeros}},
    };
    // The count of 300 is passed apart from the key, which is why the five-character key still
    // gives "020002300".
    for (const Case& c : cases)
        EXPECT_EQ(DunmorKeyLines("Biology", 300, c.key), c.expected) << c.key;
}

TEST(CustomerFormats, DunmorResponsesFileHasSevenLinesPerCandidate)
{
    // Line 1: number, 64 blanks, "1". Lines 2 to 7: number, sheet (1 or 2),
    // ten groups (T 1, F 0, anything else 2) each with a blank, three
    // blanks, the line number.
    std::string first = std::string("TF >") + flagged('T') + repeat("TTTTT", 59);
    first.back() = flagged('F');
    const std::string twos = repeat("22222 ", 10);
    const std::string ones = repeat("11111 ", 10);
    struct Case {
        std::vector<CustomerCandidate> candidates;
        Lines expected;
    } cases[] = {
        {{candidate("0001", first), candidate("12", "")},
            {"0001" + std::string(64, ' ') + "1", "00011" + ("10221 " + repeat("11111 ", 9)) + "   2",
                "00011" + ones + "   3", "00011" + ones + "   4", "00012" + ones + "   5", "00012" + ones + "   6",
                "00012" + (repeat("11111 ", 9) + "11110 ") + "   7",
                "12" + std::string(64, ' ') + "1", "121" + twos + "   2", "121" + twos + "   3",
                "121" + twos + "   4", "122" + twos + "   5", "122" + twos + "   6", "122" + twos + "   7"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DunmorResponseLines(c.candidates), c.expected);
}

TEST(CustomerFormats, BravelLineHoldsExamCandidateScoreCountAndResponses)
{
    // exam 1-2, exam 3-4, candidate 1-5, candidate 6-7, raw (half to even),
    // answered count, then A to E or X per position.
    struct Case {
        std::int32_t exam;
        CustomerCandidate who;
        std::string expected;
    } cases[] = {
        {12, candidate("0003509", "AB E", 12.5f), "00,12,00035,09,12,3,A,B,X,E"},
        {12345, candidate("0000903", "EEEE", 13.5f), "12,34,00009,03,14,4,E,E,E,E"},
        {7, candidate("12", std::string("F>") + flagged('B'), 2.4f), "00,07,12,,2,1,X,X,B,X"},
        {7, candidate("123456789", "", -0.5f), "00,07,12345,67,0,0,X,X,X,X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BravelLines(c.exam, 4, {c.who}), Lines{c.expected}) << c.expected;
}

TEST(CustomerFormats, BravelRefusesANumberHoldingItsSeparator)
{
    try {
        // Written as it stands, the comma would add a field and shift those after it. The error
        // must name both the candidate and the field at fault.
        BravelLines(12, 4, {candidate("12,45", "AAAA")});
        FAIL() << "a comma in the number was written";
    } catch (const CustomerLayoutError& e) {
        EXPECT_NE(std::string(e.what()).find("Candidate \"12,45\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("candidate number"), std::string::npos) << e.what();
    }
}

TEST(CustomerFormats, OktavFileNameTurnsTheExamNumberAround)
{
    // The number is padded to seven digits, then the last three go before the first four: 42
    // becomes 0000042, then 042 and 0000.
    EXPECT_EQ(OktavFileName(1234567), "E5671234.S01");
    EXPECT_EQ(OktavFileName(42), "E0420000.S01");
}

TEST(CustomerFormats, OktavRowsAreFixedWidthBetweenHeaderAndTrailer)
{
    // Header "E" + 7 digits + "000000"; row: 7 digits, blank, candidate 1-4,
    // "000000", A to D kept, '>' as '+', anything else blank; trailer "Z" + count.
    const std::string responses = std::string("AB") + flagged('C') + "DE><" + flagged('B');
    struct Case {
        std::int32_t exam;
        std::vector<CustomerCandidate> candidates;
        Lines expected;
    } cases[] = {
        {1234567, {candidate("0003509", responses), candidate("ABCD", "")},
            {"E1234567000000", "1234567 0003000000ABCD + B ", "1234567 ABCD000000" + std::string(9, ' '),
                "Z0002"}},
        {0, {}, {"E0000000000000", "Z0000"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OktavLines(c.exam, 9, c.candidates), c.expected);
}

TEST(CustomerFormats, OktavRefusesWhatItsColumnsCannotHold)
{
    // Each row breaks one limit: a candidate number shorter than four characters, a negative exam
    // number, and one of eight digits where seven fit.
    struct Case {
        std::int32_t exam;
        std::string number;
        std::string named;
    } cases[] = {
        {1234567, "123", "Candidate \"123\""},
        {-1, "1234", "exam number -1"},
        {12345678, "1234", "exam number 12345678"},
    };
    for (const Case& c : cases) {
        try {
            // The first candidate is valid, so a bad second one must refuse the whole file rather
            // than drop a single row.
            OktavLines(c.exam, 4, {candidate("5678", "AAAA"), candidate(c.number, "AAAA")});
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << c.named << " was written";
        } catch (const CustomerLayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    // The trailer has four digits for the count, so 9999 is the most it can hold. Zero questions
    // keeps the rows short.
    EXPECT_THROW(OktavLines(1, 0, std::vector<CustomerCandidate>(10000, candidate("1234", ""))),
        CustomerLayoutError);
}

TEST(CustomerFormats, MirloLinesQuoteEveryField)
{
    const std::string header = "\"assessment.points\",\"assessment.grade\",\"moduleenrolment.projgrade\","
                               "\"moduleenrolment.grade\",\"moduleenrolment.id\",\"assessment.id\"";
    CustomerCandidate full = candidate("1", "", 12.5f);
    full.grade = " Merit ";
    // Neither 2.1f nor 10.4f is exact in binary, so the shortest text that identifies the float is
    // needed; printed with more digits, 2.1f would show as 2.0999999.
    full.subTestRaws = {2.1f, 10.4f, 0.0f};
    full.correct = 7;
    full.wrong = 2;
    full.notAnswered = 1;
    full.ids = {"MOD-1", "AS \"7\""};
    // Without ids the line stops after the counts, four fields under a header of six. The counts
    // still print as "0~0~0", while missing sub-tests leave an empty field.
    CustomerCandidate bare = candidate("2", "", 13.0f);
    // raw "%6.0f" trimmed; grade trimmed; sub-tests shortest and joined by
    // "~" (empty without sub-tests); counts; the id fields; a quote doubled.
    struct Case {
        CustomerCandidate who;
        std::string expected;
    } cases[] = {
        {full, "\"12\",\"Merit\",\"2.1~10.4~0\",\"7~2~1\",\"MOD-1\",\"AS \"\"7\"\"\""},
        {bare, "\"13\",\"\",\"\",\"0~0~0\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MirloLines({c.who}), (Lines{header, c.expected}));
}

} // namespace
} // namespace km::test
