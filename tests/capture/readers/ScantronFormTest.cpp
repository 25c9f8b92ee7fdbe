// The form definition converted from a decode: a golden file of our own,
// refusals of bad decode lines, and a seeded mutation run.
#include "capture/Decode.h"
#include "capture/readers/ScantronScan.h"

#include "../CollectingMessages.h"
#include "ScantronFixture.h"
#include "support/BuildPath.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace km {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct FormConversion : ::testing::Test {
    test::TempRoot root;
    test::ScriptedMessages messages;
    CaptureContext context{messages};

    std::string convert(const std::string& decodeText, int tracks = 48, bool doubleSided = false)
    {
        TDecode decode(root.write("Form.dec", decodeText), context);
        EXPECT_TRUE(decode.Loaded());
        return ConvertScantronForm(decode, tracks, doubleSided, messages);
    }
};

// Every line worked out by hand from the fixture: rows counted from the far
// end of the sheet, the skew mark summed on both sheets, the identification
// masks of 8, 4, 2, 1 against the expected digit 5, the filler lines of the
// gaps (99 columns at most), the bar code, and the groups repeated in place.
std::string goldenForm()
{
    const std::string lines[] = {
        "FRM=FS 60 0 48 N N N 0",
        "FRM=RSE N 1 1 1/1 60 48 1",
        "FRM=ID 1 C 3 " + std::string(55, 'X') + "0101",
        "FRM=RI N N 1/1 56 3 8/1 55 3 4/1 54 3 2/1 53 3 1",
        "FRM=ID 1 L 51 1010",
        "FRM=RI N N 1/1 51 4 8/1 51 3 4/1 51 2 2/1 51 1 1",
        "FRM=IN 7 " + std::string(7, ' '),
        "FRM=RSE N 1 0 9/1 41 10 A/1 41 9 B/1 41 8 C/1 41 7 D/1 41 6 E",
        "FRM=IN 99 " + std::string(99, ' '),
        "FRM=IN 21 " + std::string(21, ' '),
        "FRM=RI N N 1/1 60 5 A/1 59 5 B",
        "FRM=BC 1 10 0 N 48",
        "FRM=LS",
        "FRM=FS 50 40 48 N N N 0",
        "FRM=RSE N 1 1 1/1 50 48 1",
        "FRM=IN 15 " + std::string(15, ' '),
        "FRM=RI N N 1/2 31 1 A/2 31 2 B",
        "FRM=RI N N 1/2 30 1 A/2 30 2 B",
        "FRM=RI N N 1/2 29 1 A/2 29 2 B",
        "FRM=RI N N 1/2 21 5 1/2 20 5 2",
        "FRM=RI N N 1/2 21 6 1/2 20 6 2",
        "FRM=RI N N 1/2 16 5 1/2 15 5 2",
        "FRM=RI N N 1/2 16 6 1/2 15 6 2",
        "FRM=IN 12 " + std::string(12, ' '),
        "FRM=RI N N 1/1 21 7 0/1 20 7 0/1 19 7 0/1 18 7 0",
        "FRM=LS",
    };
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

TEST_F(FormConversion, TwoSheetDecodeGivesTheGoldenDefinitionByteForByte)
{
    EXPECT_EQ(convert(test::scantronDecode()), goldenForm());
}

TEST_F(FormConversion, DoubleSidedReaderAndTracksGoIntoEachSheetLine)
{
    const std::string form = convert(test::scantronDecode(), 40, true);
    EXPECT_THAT(form, HasSubstr("FRM=FS 60 0 40 Y N N 0\r\n"));
    EXPECT_THAT(form, HasSubstr("FRM=FS 50 40 40 Y N N 0\r\n"));
}

// The shipped sample has no test zones: every answer column is read with
// its own characters, none is taken for a white-test mark.
TEST_F(FormConversion, ShippedSampleDecodeReadsEveryAnswerField)
{
    TDecode decode(test::buildPath(KM_SHIPPED_DATA) / "sheets" / "KM100.dec", context);
    ASSERT_TRUE(decode.Loaded());
    const std::string form = ConvertScantronForm(decode, 48, false, messages);
    EXPECT_THAT(form, Not(HasSubstr("/1 1 1 0")));
    EXPECT_THAT(form, Not(HasSubstr("FRM=RSE")));
    EXPECT_THAT(form, HasSubstr("\r\nFRM=RI N N 1/1 31 5 A/1 31 4 B/1 31 3 C/1 31 2 D/1 31 1 E\r\n"));
    // Question 100: the last row of the fourth block.
    EXPECT_THAT(form, HasSubstr("\r\nFRM=RI N N 1/1 7 23 A/1 7 22 B/1 7 21 C/1 7 20 D/1 7 19 E\r\n"));
    int answers = 0;
    for (std::size_t at = form.find("FRM=RI N N 1/"); at != std::string::npos; at = form.find("FRM=RI N N 1/", at + 1))
        answers += form.compare(form.find("\r\n", at) - 2, 2, " E") == 0;
    EXPECT_EQ(answers, 100);
}

TEST_F(FormConversion, BadDecodeLinesEndTheConversion)
{
    const std::string start = test::scantronHeader() + "\r\n" + test::scantronSheet(1, 60, 0, 160, "5512") + "\r\n";
    const struct {
        const char* name;
        std::string lines;
        const char* error;
    } rows[] = {
        {"group count past 255", "G\r\nH   20 10 01 AB\r\nE 300  0  0\r\n", "group count"},
        {"row increment past 127", "G\r\nH   20 10 01 AB\r\nE   2 200  0\r\n", "row increment"},
        {"track not a number", "H   20 10 x1 AB\r\n", "track"},
        {"row missing", "H   20\r\n", "row"},
        {"bar code width not a number", "C   201 xx 0\r\n", "bar code width"},
        {"groups repeating past the field limit", "G\r\nG\r\nG\r\nH    + 10 01 AB\r\nE 255  0  0\r\nE 255  0  0\r\nE 255  0  0\r\n",
         "repeats"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            convert(start + row.lines);
            ADD_FAILURE() << "converted";
        } catch (const DecodeError& e) {
            EXPECT_THAT(e.what(), HasSubstr(row.error));
        }
    }
}

TEST_F(FormConversion, DefinitionLinePastTwoThousandCharactersIsShownAndRefused)
{
    const std::string start = test::scantronHeader() + "\r\n" + test::scantronSheet(1, 60, 0, 160, "5512") + "\r\n";
    messages.expect(MessageType::Error, "Decode Line too long.\r\nFRM=RI N N 1/1 51 4");
    EXPECT_THROW(convert(start + "G\r\nH   20 10 04 ABCD\r\nE 200  0  0\r\n" + "H   30 10 04 ABCD\r\n"), DecodeError);
    messages.expect(MessageType::Error, "Decode Line too long.");
    EXPECT_THROW(convert(start + "V   20 10 04 " + std::string(300, 'A') + "\r\n"), DecodeError);
}

// Mutated decode files either convert or are refused with a DecodeError;
// nothing else escapes and nothing reads past a line (run under
// AddressSanitizer as well).
TEST_F(FormConversion, MutatedDecodesNeverCrashTheConversion)
{
    test::CollectingMessages quiet;
    CaptureContext quietContext{quiet};
    const std::string base = test::scantronDecode();
    const std::string alphabet = " +-0123456789;ABCEFGHIPUVxR\r\n\t\xff";
    std::mt19937 random(20261217);
    int converted = 0;
    for (int run = 0; run < 400; ++run) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                text[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                text.erase(at, 1 + random() % 8);
                break;
            case 2:
                text.insert(at, std::string(1 + random() % 4, alphabet[random() % alphabet.size()]));
                break;
            default:
                text.insert(at, "G\r\nG\r\nE 255 -5 99\r\n");
                break;
            }
            if (text.empty())
                text = "P";
        }
        TDecode decode(root.write("Mutated.dec", text), quietContext);
        try {
            const std::string form = ConvertScantronForm(decode, 48, false, quiet);
            EXPECT_EQ(form.substr(form.size() - 8), "FRM=LS\r\n");
            ++converted;
        } catch (const DecodeError&) {
        }
    }
    EXPECT_GT(converted, 0);
}

} // namespace
} // namespace km
