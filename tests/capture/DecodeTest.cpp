// Decode files: the loader's line kinds, the fields with their groups, and
// every refusal naming its file and line, also under a seeded mutation run.
#include "capture/Decode.h"

#include "CollectingMessages.h"
#include "DecodeLines.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace km {
namespace {

using ::testing::HasSubstr;
using test::groupEnd;
using test::headerLine;
using test::markLine;
using test::sheetLine;
using test::textLine;

// Writes decode files into a temporary folder, loads them with TDecode and checks the result.
// Loading checks the header and the sheet records and keeps the field lines as text; BuildFields
// then turns these into bar code and mark fields and replays the groups. The two steps fail in
// different ways: a load shows a message box and sets the context's error code, while building
// throws DecodeError. This helper ends lines with CR LF and some tests add a bare line feed, so
// both line ends are covered.
std::string joined(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Members are built in this order, and context needs messages to exist first. A test adds its
// expect() calls before load(), because the boxes come up while the file is being read.
struct DecodeFile : ::testing::Test {
    test::TempRoot root;
    test::ScriptedMessages messages;
    CaptureContext context{messages};

    TDecode load(const std::string& text)
    {
        return TDecode(root.write("decodes/Sheet.Form.dec", text), context);
    }
};

// Upper-case FIELD, PROMPT, DATA and INDEX lines are dropped, while "field" in lower case is kept
// as an f line. The name keyword is accepted in lower case as well.
TEST_F(DecodeFile, ReadsHeaderSheetRecordsNamesCommentsAndKeepsFieldLines)
{
    auto decode = load(joined({
        "; a comment", "# another", "   ", "",
        headerLine(120, true, 45),
        "name Biology Paper 1  ",
        "FIELD ignored", "field kept as an f line", "PROMPT x", "DATA y", "INDEX z",
        sheetLine(1, 60, 55, 1, 100, 1, 4, 5, 1, "12345"),
        markLine('H', "  10", 3, 5, "ABCD ;comment"),
    }));
    ASSERT_TRUE(decode.Loaded());
    EXPECT_EQ(context.errorCode, kCaptureOk);
    // The blanks after the name belong to it and are not trimmed.
    EXPECT_EQ(decode.Name(), "Biology Paper 1  ");
    EXPECT_EQ(decode.Header().RecordLength, 120);
    EXPECT_EQ(decode.Header().Checksum, 45);
    EXPECT_TRUE(decode.Header().DoubleSided);
    ASSERT_EQ(decode.SheetCount(), 1);
    const auto& sheet = decode.Sheet(1);
    EXPECT_EQ(sheet.FrontCode, 60);
    EXPECT_EQ(sheet.RearCode, 55);
    EXPECT_EQ(sheet.DocCodeDigits, 4);
    EXPECT_EQ(sheet.SheetNoDigits, 1);
    EXPECT_EQ(sheet.DocumentCode, 12345u); // columns 42 to 46
    EXPECT_EQ(decode.Lines().size(), 3u);   // the f line, the P line and the H line
    EXPECT_EQ(decode.Lines()[0], "field kept as an f line");

    // The load only kept the lines; the fields exist after this call. The characters of the mark
    // line end before the blank and the semicolon, so "ABCD ;comment" gives ABCD.
    decode.BuildFields();
    ASSERT_EQ(decode.MarkFields().size(), 1u);
    const auto& field = *decode.MarkFields()[0];
    EXPECT_EQ(field.Characters, "ABCD");
    EXPECT_EQ(field.Position, 10);
    EXPECT_EQ(field.Sheet, 1);
    EXPECT_EQ(field.Flags, kFieldAlongTracks);
}

// Relative positions count from the last one used: the text field fills 10 to 14, the B line moves
// on to 15, and the first mark in the group lands on 16.
TEST_F(DecodeFile, BuildsFieldsWithPositionsGroupsFlagsSidesAndSheets)
{
    auto decode = load(joined({
        headerLine(50),
        sheetLine(1, 60, 0, 1, 40),
        textLine("  10", 1, 5, '*'),
        "B    +",                     // past the text field: 15
        "G",
        markLine('H', "   +", 10, 4, "AB"),
        "G",
        "X",
        markLine('V', "   +", 1, 20, "12"),
        groupEnd(2, 0, 3),
        groupEnd(3, 2, 0),
        "U",
        "A",
        markLine('H', "  +5", 0, 7, "1248"), // row 0: no field, the position still moves
        "I",
        markLine('H', "  -1", 2, 7, "1248"),
        sheetLine(2, 60, 0, 41, 10),
        "F",
        markLine('V', "  45", 3, 3, "YN"),
    }));
    ASSERT_TRUE(decode.Loaded());
    EXPECT_EQ(decode.RecordLength(), 50);
    decode.BuildFields();
    const auto& bars = decode.BarCodeFields();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->Position, 10);
    EXPECT_EQ(bars[0]->Value, "*****");

    struct Expected {
        int position, row, track, side, sheet, flags;
    };
    // The outer group makes three passes with row step 2, the inner one two passes with track step
    // 3. The H line gives rows 10, 12 and 14; the V line gives rows 1, 3 and 5, each at tracks 20
    // and 23. That is 3 + 3 x 2 = 9 marks, and their positions run on from 16 to 24, since "+"
    // moves one further on each replay. Then +5 leads to 29 without a field, and -1 back to 28.
    const Expected expected[] = {
        {16, 10, 4, kSideFront, 1, kFieldAlongTracks},
        {17, 1, 20, kSideFront, 1, kFieldAlongRows | kFieldCancel},
        {18, 1, 23, kSideFront, 1, kFieldAlongRows | kFieldCancel},
        {19, 12, 4, kSideFront, 1, kFieldAlongTracks},
        {20, 3, 20, kSideFront, 1, kFieldAlongRows | kFieldCancel},
        {21, 3, 23, kSideFront, 1, kFieldAlongRows | kFieldCancel},
        {22, 14, 4, kSideFront, 1, kFieldAlongTracks},
        {23, 5, 20, kSideFront, 1, kFieldAlongRows | kFieldCancel},
        {24, 5, 23, kSideFront, 1, kFieldAlongRows | kFieldCancel},
        {28, 2, 7, kSideRear, 1, kFieldAlongTracks | kFieldInverse},
        {45, 3, 3, kSideFront, 2, kFieldAlongRows},
    };
    const auto& marks = decode.MarkFields();
    // The loop indexes both lists by the same number, so it may only run when their sizes agree.
    ASSERT_EQ(marks.size(), std::size(expected));
    for (std::size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(marks[i]->Position, expected[i].position);
        EXPECT_EQ(marks[i]->Row, expected[i].row);
        EXPECT_EQ(marks[i]->Track, expected[i].track);
        EXPECT_EQ(marks[i]->Side, expected[i].side);
        EXPECT_EQ(marks[i]->Sheet, expected[i].sheet);
        EXPECT_EQ(marks[i]->Flags, expected[i].flags);
    }
    // First and last are indices into MarkFields(), counted from 0 and both included. Nine marks
    // from the groups and the one at position 28 make 0 to 9 for sheet 1, which leaves index 10
    // for sheet 2.
    EXPECT_EQ(decode.Sheet(1).FirstMarkField, 0);
    EXPECT_EQ(decode.Sheet(1).LastMarkField, 9);
    EXPECT_EQ(decode.Sheet(2).FirstMarkField, 10);
    EXPECT_EQ(decode.Sheet(2).LastMarkField, 10);
    EXPECT_EQ(decode.Sheet(2).LastBarField, 0);

    marks[0]->Character = 'A';
    marks[0]->Darkness = 12;
    // The reading results go back to a blank and 0 inside the same field objects: marks was taken
    // before the call and is read again after it.
    decode.ClearFields();
    EXPECT_EQ(marks[0]->Character, ' ');
    EXPECT_EQ(marks[0]->Darkness, 0);
}

// The constructor does not throw for a missing file. It shows a box, sets the error code and
// leaves an unloaded object, whose name is the file name without its extension.
TEST_F(DecodeFile, MissingFileIsReportedWithItsFullName)
{
    const auto path = root / "decodes/NOPE.DEC";
    messages.expect(MessageType::Error, "The decode file (" + path.string() + ") was not found.");
    TDecode decode(path, context);
    EXPECT_EQ(context.errorCode, kDecodeInvalid);
    EXPECT_FALSE(decode.Loaded());
    EXPECT_EQ(decode.Name(), "NOPE");
}

TEST_F(DecodeFile, RefusesInvalidLinesNamingTheLine)
{
    // A sheet's part ends at start + length - 1, so 8000 with length 500 gives the 8499 in the
    // message, above the limit of 8192.
    const struct {
        const char* what;
        std::string line;
        const char* detail;
    } rows[] = {
        {"short header", "R 0  0  0  0  0 100", "26"},
        {"header not a number", "R 0  0  0  0  0 1x0     0 ", "record length"},
        {"record length above 8192", headerLine(9000), "9000"},
        {"sheet part beyond 8192", sheetLine(1, 60, 0, 8000, 500), "8499"},
        {"sheet number above 50", sheetLine(51, 60, 0, 1, 10), "sheet number"},
        {"missing front code", "P  1", "front code"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        messages.expect(MessageType::Error, "The decode file is invalid on line 3", mrYes);
        messages.expect(MessageType::Error, row.detail);
        auto decode = load(joined({"; comment", headerLine(100), row.line, "H    1  1  1 A"}));
        EXPECT_EQ(context.errorCode, kDecodeInvalid);
        EXPECT_FALSE(decode.Loaded());
        EXPECT_TRUE(decode.Lines().empty()); // reading stopped at the fault
        ASSERT_FALSE(messages.shown().empty());
        EXPECT_THAT(messages.shown().back().text, HasSubstr("line 3"));
    }
}

TEST_F(DecodeFile, FiftyFirstSheetRecordIsRefused)
{
    std::string text = headerLine(100) + "\n";
    for (int i = 1; i <= 51; ++i)
        text += sheetLine(1, 60, 0, 1, 10) + "\n";
    messages.expect(MessageType::Error, "The decode file is invalid on line 52", mrNo);
    auto decode = load(text);
    EXPECT_EQ(decode.SheetCount(), 50);
    EXPECT_EQ(context.errorCode, kDecodeInvalid);
}

TEST_F(DecodeFile, BuildingRefusesFaultyGroupsAndFieldsWithTheirLocation)
{
    // Row 250 with step 1 reaches 256 on the seventh pass. Position 9999 plus 999 a pass gives
    // 65943 on the 56th, past 65535. Three nested counts of 255 ask for 16581375 fields, while the
    // fixed position 1 and the zero steps keep position and row in range. The five nested groups
    // hold no mark line and so make no field; it takes the limit on replayed lines to end them.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* fragment;
    } rows[] = {
        {"repeat count 0", {"G", markLine('H', "   +", 1, 1, "A"), groupEnd(0, 1, 0)}, "repeat count"},
        {"end without group", {markLine('H', "   +", 1, 1, "A"), groupEnd(2, 1, 0)}, "no start of group"},
        {"six levels", {"G", "G", "G", "G", "G", "G"}, "deeper than 5"},
        {"row past 255", {"G", markLine('H', "   +", 250, 1, "A"), groupEnd(9, 1, 0)}, "row 256"},
        {"row not a number", {"H   +  x  1 A"}, "row"},
        {"position past 65535", {"B 9999", "G", "B +999", groupEnd(255, 0, 0)}, "record position"},
        {"too many fields", {"G", "G", "G", markLine('H', "   1", 1, 1, "A"), groupEnd(255, 0, 0),
                             groupEnd(255, 0, 0), groupEnd(255, 0, 0)}, "more than 100000 fields"},
        {"endless empty groups", {"G", "G", "G", "G", "G", "B    1", groupEnd(255, 0, 0), groupEnd(255, 0, 0),
                                  groupEnd(255, 0, 0), groupEnd(255, 0, 0), groupEnd(255, 0, 0)},
         "replay more than"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text = headerLine(100) + "\n" + sheetLine(1, 60, 0, 1, 100) + "\n";
        for (const auto& line : row.lines)
            text += line + "\n";
        auto decode = load(text);
        // The load accepts these files: group structure and the columns of field lines are first
        // checked when the fields are built.
        ASSERT_TRUE(decode.Loaded());
        try {
            decode.BuildFields();
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "built";
        } catch (const DecodeError& e) {
            EXPECT_THAT(e.what(), HasSubstr(row.fragment));
            EXPECT_THAT(e.what(), HasSubstr("Sheet.Form.dec"));
            EXPECT_THAT(e.what(), HasSubstr("(decode line: "));
            EXPECT_THAT(e.what(), HasSubstr("BuffPos: "));
        }
        // A build that throws must not leave the decode marked as built.
        EXPECT_FALSE(decode.FieldsBuilt());
    }
}

TEST_F(DecodeFile, GroupFaultCarriesTheGroupState)
{
    auto decode = load(joined({headerLine(100), sheetLine(1, 60, 0, 1, 100), "G",
                               markLine('H', "  10", 254, 3, "AB"), groupEnd(4, 1, 2)}));
    EXPECT_THAT([&] { decode.BuildFields(); },
                ::testing::ThrowsMessage<DecodeError>(HasSubstr(
                    "(decode line: 2, page: 1, row: 256, track: 7, G: 1 (TInc: 2, RInc: 1, DInc: 0, From: 1, "
                    "Count: 2, Repeated: 3), BuffPos: 10)")));
}

// A fixed-seed run over damaged copies of a rich decode: nothing crashes,
// and every refusal, at load or at building, says where.
TEST_F(DecodeFile, MutatedDecodeFilesNeverCrashAndEveryRefusalNamesItsLine)
{
    const std::string seed = joined({
        headerLine(200, true), "NAME Mutation seed",
        sheetLine(1, 60, 55, 1, 120, 1, 2, 3, 1, "123"),
        textLine("  10", 1, 5), "B    +",
        "G", "A", markLine('H', "   +", 10, 4, "1248"), "G", "X", markLine('V', "   +", 1, 20, "AB"),
        groupEnd(2, 0, 3), groupEnd(3, 2, 0),
        "U", "I", markLine('H', "  +5", 3, 7, "ABCDE"),
        sheetLine(2, 60, 55, 121, 60), "F", markLine('V', " 130", 3, 3, "YN"),
    });
    // The fixed seed gives the same numbers on each run, so a failing mutant can be produced
    // again.
    std::mt19937 random(20261217);
    const char alphabet[] = " 0123456789+-;#RPHVCGEBAIXFU\r\nabz$";
    int refusedAtLoad = 0;
    int refusedAtBuild = 0;
    for (int run = 0; run < 5000; ++run) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            // One edit replaces a character, erases one to four, inserts one, or inserts a copy of
            // up to 39 characters from somewhere in the text. The alphabet's size is taken less
            // one to leave out the literal's closing null.
            switch (random() % 4) {
            case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1 + random() % 4); break;
            case 2: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            default: text.insert(at, text.substr(random() % text.size(), random() % 40)); break;
            }
            if (text.empty())
                text = "R";
        }
        // New for each run, so the boxes and the error code belong to this file alone. Answering
        // No keeps a refusal to a single box, which the size check below relies on.
        test::CollectingMessages quiet(mrNo);
        CaptureContext local{quiet};
        TDecode decode(root.write("decodes/mutant.dec", text), local);
        if (!decode.Loaded()) {
            ++refusedAtLoad;
            EXPECT_EQ(local.errorCode, kDecodeInvalid);
            ASSERT_EQ(quiet.texts().size(), 1u);
            EXPECT_THAT(quiet.texts()[0], HasSubstr("The decode file is invalid on line ")) << text;
            continue;
        }
        EXPECT_TRUE(quiet.texts().empty());
        // Only DecodeError is caught. An exception of another type leaves the test body, and
        // GoogleTest reports it as a failure.
        try {
            decode.BuildFields();
        } catch (const DecodeError& e) {
            ++refusedAtBuild;
            EXPECT_THAT(e.what(), HasSubstr("(decode line: ")) << text;
        }
    }
    RecordProperty("refused_at_load", refusedAtLoad);
    RecordProperty("refused_at_build", refusedAtBuild);
    // With no refusals of one kind, the checks on that kind in the loop would never have run, so
    // both must occur.
    EXPECT_GT(refusedAtLoad, 0);
    EXPECT_GT(refusedAtBuild, 0);
}

// A lower-case f is not taken as a hex digit and gives 0, the same as '0', so the result alone
// does not reveal a bad digit. In the other direction HexDigitChar throws for a value above 15.
TEST(DecodeStrings, HexDigitsTrimsAndShortCharArrays)
{
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('f'), 0);
    EXPECT_EQ(HexDigitChar(10), 'A');
    EXPECT_THROW(HexDigitChar(16), Error);
    EXPECT_EQ(TrimTrailingBlanks("  ab  "), "  ab");
    EXPECT_EQ(TrimLeadingBlanks("  ab  "), "ab  ");
    // Filled without a null, so the terminator that EXPECT_STREQ needs must come from the call:
    // four characters and the null use all five places.
    char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    StrToShortCharArray("ABCDE", buffer, 4); // n + 1 characters: still terminated
    EXPECT_STREQ(buffer, "ABCD");
}

} // namespace
} // namespace km
