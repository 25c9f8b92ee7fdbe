// Sheet processing against a driver whose marks and side codes the test
// sets: length, document code, skew, black and white and sequence errors
// with their exact texts, merging, turning, completeness and the file.
#include "capture/BufferPreview.h"
#include "capture/Scan.h"
#include "capture/Sheet.h"

#include "RecordingDisplay.h"
#include "platform/serial/PollPump.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <tuple>

namespace km {
namespace {

// A driver that reads marks from a table: (side as read, row, track) ->
// character. A sheet fed upside down holds its front marks on side 2 until
// the sheet object turns it.
class TableScanner final : public TScanner {
public:
    using TScanner::TScanner;

    // A turned sheet is looked up on the opposite side, 3 - 1 = 2 and 3 - 2 = 1. A place missing
    // from the table leaves field.Character as the caller set it, which is how an unmarked place
    // reads.
    void DecodeMark(TBufferScanField& field, int) override
    {
        ++decoded;
        const int side = turned ? 3 - field.Side : field.Side;
        if (const auto it = marks.find({side, field.Row, field.Track}); it != marks.end())
            field.Character = it->second;
    }
    // Turns the lookup and the side codes together, so codes of 20 and 60 become 60 and 20. Both
    // arguments are read before SetSideCodes runs, so neither code is lost. A second call would
    // undo the first.
    void SwapSides() override
    {
        ++swaps;
        turned = !turned;
        SetSideCodes(SecondSideCode(), FirstSideCode());
    }
    void OutputSheet(int destination) override { outputs.push_back(destination); }
    // Cuts the text to the field's width; shorter text is passed on as short as it is, without
    // padding.
    void ReadRawField(TBufferBarCodeField& field) override { field.Value = text.substr(0, field.Width); }
    // Lays a new sheet in the reader and restarts the counts that belong to one sheet. text and
    // outputs are kept from sheet to sheet, so a test that uses them has to allow for what earlier
    // sheets left.
    void feed(int first, int second, std::map<std::tuple<int, int, int>, char> sheetMarks = {})
    {
        SetSideCodes(first, second);
        marks = std::move(sheetMarks);
        turned = false;
        swaps = 0;
        decoded = 0;
    }

    std::map<std::tuple<int, int, int>, char> marks;
    std::string text; // what the reader reads as text on the sheet
    bool turned = false;
    int swaps = 0;
    int decoded = 0;
    std::vector<int> outputs;
};

// Builds the first line of a decode file, whose values are found by column: every width has to
// stay as it is, and a number too wide for its place would shift all that follow. z1 to z4 are the
// lengths of the zones at the start of the record; the other two values stay 0.
std::string header(int z1, int z2, int z3, int z4, int recordLength)
{
    char line[40];
    std::snprintf(line, sizeof line, "R%2d%3d%3d%3d%3d%4d%6d ", 0, z1, z2, z3, z4, recordLength, 0);
    return line;
}

// One sheet record with defaults for a plain single sheet, so a test names only what matters to
// it. Designated initialisers have to follow the order of declaration, so moving a member here
// breaks the callers.
struct P {
    int sheet = 1, front = 60, rear = 0, skew = 0, black = 0, white = 0, start = 1, length = 10;
    int docField = 0, docDigits = 0, sheetField = 0, sheetDigits = 0;
    const char* code = "";
};

// Writes the sheet record in its fixed columns. start, length and docField follow one another with
// no space between them, so only their widths keep them apart.
std::string sheetLine(const P& p)
{
    char line[80];
    std::snprintf(line, sizeof line, "P %2d %3d %2d %2d %2d %2d %4d%4d%2d %2d %2d %2d %s", p.sheet, p.front, p.rear,
                  p.skew, p.black, p.white, p.start, p.length, p.docField, p.docDigits, p.sheetField, p.sheetDigits,
                  p.code);
    return line;
}

// Position is text rather than a number so that it can be left blank; it is then padded to four
// spaces and the columns after it still line up.
std::string mark(const char* position, int row, int track, const char* characters)
{
    char line[80];
    std::snprintf(line, sizeof line, "H %4s%3d%3d %s", position, row, track, characters);
    return line;
}

struct SheetTest : ::testing::Test {
    test::TempRoot root;
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    // Has no ports and is never opened; the scanner needs a port to be built, but its marks come
    // from the table.
    serial::SerialPort port{pump, serial::PortMap{}};
    test::RecordingDisplay display;
    // Declared after the port, context and display, so it is destroyed before them, together with
    // the scanner that was built on them.
    std::unique_ptr<TSheet> sheet;
    // Not owned: it points at the scanner that the sheet holds, so it is valid only until the next
    // load or the end of the sheet.
    TableScanner* reader = nullptr;

    void load(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += line + "\r\n";
        sheet = std::make_unique<TSheet>(root.write("SHEET.DEC", text), context);
        sheet->Decode()->BuildFields();
        auto scanner = std::make_unique<TableScanner>(&port, context, &display);
        // Taken before the move, after which the local pointer is empty.
        reader = scanner.get();
        sheet->AttachScanner(std::move(scanner));
    }
    // The message shown last, whole.
    std::string lastText() const { return messages.shown().empty() ? "" : messages.shown().back().text; }
};

TEST_F(SheetTest, LengthErrorNamesEverySheetRecordAndABlankSheetIsQuietlyNotValid)
{
    load({header(0, 0, 0, 0, 20), sheetLine({.sheet = 1, .front = 60, .docDigits = 1, .code = "7"}),
          sheetLine({.sheet = 2, .front = 50, .rear = 12, .start = 11, .docDigits = 1, .code = "8"})});
    // 40 and 0 fit neither 60 and 0 nor 50 and 12, so no record can claim the sheet and the
    // message lists both.
    reader->feed(40, 0);
    messages.expect(MessageType::Error, "Incorrect sheet fed");
    EXPECT_FALSE(sheet->ProcessSheet());
    EXPECT_EQ(lastText(), "Sheet error\r\nIncorrect sheet fed\r\n\r\nFront Sheet length: 40\r\nRear Sheet length: 0\r\n"
                          "\r\nExpected lengths: \r\nDocument No. 7 front: 60, rear: 0\r\n"
                          "Document No. 8 front: 50, rear: 12");
    EXPECT_EQ(messages.shown().back().help, kLengthErrorHelp);
    EXPECT_EQ(display.sheetStatuses.back(), "Sheet Rejected, Length Error");
    EXPECT_EQ(context.errorCode, kLengthError);
    // A rejected sheet counts as read too.
    EXPECT_EQ(sheet->SheetsRead(), 1);

    reader->feed(0, 0); // nothing on the sheet: not valid, no message
    EXPECT_FALSE(sheet->ProcessSheet());
    // Still the one message from the sheet before.
    EXPECT_EQ(messages.shown().size(), 1u);
}

TEST_F(SheetTest, WithoutSideCodesADocumentCodeOfZeroTakesTheSheetWithoutReadingMarks)
{
    load({header(0, 0, 0, 0, 4), sheetLine({.front = 60, .rear = 7, .length = 4}), mark("   1", 1, 1, "A")});
    // Side codes of -1 mean that the reader gave no lengths to match against. With docDigits at 0
    // there is no code to compare either, so the record is taken as it stands.
    reader->feed(-1, -1, {{{1, 1, 1}, 'A'}});
    EXPECT_TRUE(sheet->ProcessSheet());
    EXPECT_EQ(sheet->CurrentSheet(), 1);
    EXPECT_EQ(reader->FirstSideCode(), 60); // taken from the sheet record
    EXPECT_EQ(reader->SecondSideCode(), 7);
    EXPECT_EQ(reader->decoded, 1);           // the one response field, no code field
    EXPECT_EQ(sheet->Record(), "A   ");
}

TEST_F(SheetTest, DocumentCodeErrorShowsExpectedAndFoundNumbers)
{
    // The document number takes two digits from position 1, so the fields at positions 1 and 2 are
    // read and compared with "27".
    load({header(0, 0, 0, 0, 4), sheetLine({.length = 4, .docField = 1, .docDigits = 2, .code = "27"}),
          mark("   1", 1, 1, "0123456789"), mark("   2", 2, 1, "0123456789")});
    // Keys are side, row and track: row 1 gives '3' and row 2 gives '5', hence the 35 found.
    reader->feed(60, 0, {{{1, 1, 1}, '3'}, {{1, 2, 1}, '5'}});
    messages.expect(MessageType::Error, "Document No.");
    EXPECT_FALSE(sheet->ProcessSheet());
    EXPECT_EQ(lastText(), "Sheet error\r\nDocument No. expected = 27\r\nDocument No. found    = 35\r\nSheet length = 60");
    EXPECT_EQ(display.sheetStatuses.back(), "Sheet Rejected, Doc Code Error");
    EXPECT_EQ(context.errorCode, kDocumentCodeError);

    reader->feed(60, 0, {{{1, 1, 1}, '2'}, {{1, 2, 1}, '7'}});
    EXPECT_TRUE(sheet->ProcessSheet());
    EXPECT_EQ(sheet->Record(), "27  ");
}

TEST_F(SheetTest, SkewBlackAndWhiteTestsNameTheFailingSide)
{
    // Zones: 1 position of identification, then skew, black and white
    // positions of two each (front and rear).
    load({header(1, 2, 2, 2, 8), sheetLine({.front = 60, .rear = 40, .skew = 1, .black = 1, .white = 1, .length = 8}),
          "F", mark("   2", 1, 1, "B"), mark("   4", 1, 2, "B"), mark("   6", 1, 3, "W"), "U", mark("   3", 1, 1, "B"),
          mark("   5", 1, 2, "B"), mark("   7", 1, 3, "W")});
    const struct {
        std::tuple<int, int, int> at;
        char character;
        const char* text;
        HelpContext help;
    } rows[] = {{{1, 1, 1}, 'B', "Sheet error, Skew error (front)", kSkewErrorHelp},
                {{2, 1, 1}, 'B', "Sheet error, Skew error (rear)", kSkewErrorHelp},
                {{1, 1, 2}, 'B', "Sheet error, Black test error (front)", kBlackTestErrorHelp},
                {{2, 1, 3}, 'W', "Sheet error, White test error (rear)", kWhiteTestErrorHelp}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // One character at a test place is enough to fail the sheet; the other five places stay
        // clear, so the message can come only from the place under test.
        reader->feed(60, 40, {{row.at, row.character}});
        messages.expect(MessageType::Error, row.text);
        EXPECT_FALSE(sheet->ProcessSheet());
        EXPECT_EQ(lastText(), row.text);
        EXPECT_EQ(messages.shown().back().help, row.help);
        // Black and white failures share one error code and one status text; only the message and
        // its help topic tell them apart.
        EXPECT_EQ(context.errorCode, row.help == kSkewErrorHelp ? kSkewError : kBlackWhiteError);
        EXPECT_EQ(display.sheetStatuses.back(),
                  row.help == kSkewErrorHelp ? "Sheet Rejected, Skew Error" : "Sheet Rejected, B/W error");
    }
    reader->feed(60, 40, {}); // every test mark clear
    EXPECT_TRUE(sheet->ProcessSheet());
}

TEST_F(SheetTest, FieldsAtOnePositionMergeToTheirCharacterOrToTheConflictMark)
{
    load({header(0, 0, 0, 0, 2), sheetLine({.length = 2}), mark("   1", 1, 1, "A"), mark("   1", 2, 1, "B"),
          mark("   2", 3, 1, "A"), mark("   2", 4, 1, "A")});
    // Position 1 gets 'A' from one field and 'B' from another, which disagree and leave '>'. Both
    // fields at position 2 hold 'A', so it stays 'A'.
    reader->feed(60, 0, {{{1, 1, 1}, 'A'}, {{1, 2, 1}, 'B'}, {{1, 3, 1}, 'A'}, {{1, 4, 1}, 'A'}});
    EXPECT_TRUE(sheet->ProcessSheet());
    EXPECT_EQ(sheet->Record(), ">A");
}

TEST_F(SheetTest, CrosswiseSheetIsTurnedOnceBeforeAnyMarkIsRead)
{
    // Two records match crosswise: the sheet is still turned only once.
    load({header(0, 0, 0, 0, 2), sheetLine({.sheet = 1, .front = 60, .rear = 20, .length = 2}),
          mark("   1", 1, 1, "A"), sheetLine({.sheet = 2, .front = 60, .rear = 20, .length = 2}),
          mark("   2", 1, 1, "Q")});
    reader->feed(20, 60, {{{2, 1, 1}, 'A'}}); // the front as read on the second side
    EXPECT_TRUE(sheet->ProcessSheet());
    // One turn for each matching record would make two, which puts the sheet back as it was fed
    // and loses the mark.
    EXPECT_EQ(reader->swaps, 1);
    EXPECT_EQ(reader->FirstSideCode(), 60);
    EXPECT_EQ(sheet->Record(), "A ");
}

TEST_F(SheetTest, TextFieldsAreCopiedOnlyFromTheirOwnSheet)
{
    load({header(0, 0, 0, 0, 4), sheetLine({.sheet = 1, .length = 2}), mark("   1", 1, 1, "A"),
          sheetLine({.sheet = 2, .front = 50, .start = 3, .length = 2}), "C    3 1  2"});
    reader->feed(60, 0, {{{1, 1, 1}, 'A'}});
    reader->text = "ZZ";
    ASSERT_TRUE(sheet->ProcessSheet());
    EXPECT_EQ(sheet->Record(), "A   "); // sheet 1 has no text field of its own
    // The front length of 50 picks sheet 2. The 'A' from sheet 1 stays in the record, because the
    // sheets of a document fill one record together.
    reader->feed(50, 0);
    reader->text = "XY";
    ASSERT_TRUE(sheet->ProcessSheet());
    EXPECT_EQ(sheet->Record(), "A XY"); // ending on the record's last position
}

TEST_F(SheetTest, SheetNumberOfAnotherSheetRestartsTheDocument)
{
    // Both sheets have the same lengths, so only the number marked on them tells them apart. Each
    // record looks for it at its own position, 1 or 3, but both fields lie at row 1, track 1, so
    // one mark serves whichever sheet is fed.
    load({header(0, 0, 0, 0, 4), sheetLine({.sheet = 1, .length = 2, .sheetField = 1, .sheetDigits = 1, .code = "0"}),
          mark("   1", 1, 1, "123"), mark("   2", 2, 1, "X"),
          sheetLine({.sheet = 2, .start = 3, .length = 2, .sheetField = 3, .sheetDigits = 1, .code = "0"}),
          mark("   3", 1, 1, "123"), mark("   4", 2, 1, "Y")});
    reader->feed(60, 0, {{{1, 1, 1}, '2'}});
    messages.expect(MessageType::Error, "out of sequence");
    EXPECT_FALSE(sheet->ProcessSheet());
    EXPECT_EQ(lastText(), "Sheets out of sequence.\r\nSheet 2 read.\r\nSheet 1 expected.\r\n"
                          "Start again from first sheet of document.");
    EXPECT_EQ(context.errorCode, kSequenceError);
    EXPECT_EQ(display.actions.back(), "Please Feed Sheet 1");

    // The error left the document at its beginning, so sheet 1 is accepted as a first sheet.
    reader->feed(60, 0, {{{1, 1, 1}, '1'}, {{1, 2, 1}, 'X'}});
    EXPECT_TRUE(sheet->ProcessSheet());
    EXPECT_EQ(sheet->CurrentSheet(), 1);
    EXPECT_EQ(display.actions.back(), "Please Feed Sheet 2");
    EXPECT_EQ(sheet->Record(), "1X  ");
    EXPECT_FALSE(sheet->IsDocumentComplete());

    // No record has the number 9. The sheet 1 already read is given up as well, which is why no
    // partial document remains.
    reader->feed(60, 0, {{{1, 1, 1}, '9'}});
    messages.expect(MessageType::Error, "Unknown sheet read.\r\nExpected sheet 2.\r\nStart again");
    EXPECT_FALSE(sheet->ProcessSheet());
    EXPECT_FALSE(sheet->HasPartialDocument());
}

TEST_F(SheetTest, FieldOutsideTheRecordIsAnInternalErrorAndTheSheetIsNotTaken)
{
    // The second mark carries no position of its own and follows the "B   -" line, so it has no
    // place within the two characters of the record.
    load({header(0, 0, 0, 0, 2), sheetLine({.length = 2}), mark("   1", 1, 1, "A"), "B   -", mark("", 2, 1, "B")});
    reader->feed(60, 0, {{{1, 2, 1}, 'B'}});
    messages.expect(MessageType::Error, "Internal error in buffer data 0, 2");
    EXPECT_FALSE(sheet->ProcessSheet());
    EXPECT_EQ(lastText(), "Internal error in buffer data 0, 2");
}

TEST_F(SheetTest, MissingSheetIsAskedAboutAndAnIncompleteDocumentNeedsConfirming)
{
    load({header(0, 0, 0, 0, 4), sheetLine({.sheet = 1, .front = 60, .length = 2, .code = "0"}),
          sheetLine({.sheet = 2, .front = 50, .start = 3, .length = 2, .code = "0"})});
    // Without this, feeding sheet 2 first would be a sequence error.
    sheet->AnyOrder = true;
    reader->feed(50, 0);
    ASSERT_TRUE(sheet->ProcessSheet());
    EXPECT_EQ(sheet->CurrentSheet(), 2);
    messages.expect(MessageType::Error, "Sheet no 1 missing from set,\r\nAccept data?", mrNo);
    // Answering No to the missing sheet leaves the document incomplete.
    EXPECT_FALSE(sheet->IsDocumentComplete());

    reader->feed(60, 0);
    ASSERT_TRUE(sheet->ProcessSheet());
    EXPECT_TRUE(sheet->HasPartialDocument());
    messages.expect(MessageType::Warning, "An incomplete document has been read.\r\nAre you sure?", mrNo);
    // No changes nothing: the partial document is still there, and the question can be asked
    // again.
    EXPECT_FALSE(sheet->ConfirmEndOfDocument());
    messages.expect(MessageType::Warning, "An incomplete document", mrYes);
    EXPECT_TRUE(sheet->ConfirmEndOfDocument());
    // Ending the document rejects what it holds. The count is 1 although two sheets were
    // processed, and one sheet goes to output 1.
    EXPECT_EQ(sheet->RejectedCount(), 1); // the one seen sheet
    EXPECT_EQ(display.rejected, "1");
    EXPECT_EQ(reader->outputs, std::vector<int>{1});
}

TEST_F(SheetTest, CapturedDataFileHoldsEachAcceptedRecordWithLineFeedAndReturn)
{
    load({header(0, 0, 0, 0, 3), sheetLine({.length = 3}), mark("   1", 1, 1, "AB")});
    const auto file = root / "captured.dat";
    // Old content that has to be gone after opening with kOutputCreate.
    root.write("captured.dat", "old");
    sheet->OpenOutput(file, kOutputCreate); // emptied
    for (const char c : {'A', 'B'}) {
        reader->feed(60, 0, {{{1, 1, 1}, c}});
        ASSERT_TRUE(sheet->ProcessSheet());
        ASSERT_TRUE(sheet->IsDocumentComplete());
        sheet->AcceptSheet();
    }
    sheet->CloseOutput();
    // Each record is padded to its length of 3 and followed by line feed, then return, in that
    // order: five bytes a record.
    EXPECT_EQ(test::readText(file), "A  \n\rB  \n\r");
    EXPECT_EQ(display.accepted, "2");
    EXPECT_EQ(display.statuses.back(), "Writing data");

    sheet->OpenOutput(file, kOutputAppend);
    // No new sheet was processed, so the current record is written once more: 10 bytes already
    // there and 5 added make 15.
    sheet->AcceptSheet();
    sheet->CloseOutput();
    EXPECT_EQ(test::readText(file).size(), 15u);

    // Opening reports nothing; the failure shows only when a sheet is accepted and there is no
    // file to write to.
    sheet->OpenOutput(root / "missing.dat", kOutputAppend); // not created
    messages.expect(MessageType::Error, "Error.\r\nData file not open.");
    sheet->AcceptSheet();
    EXPECT_FALSE(std::filesystem::exists(root / "missing.dat"));
}

TEST(BufferPreview, ShowsTenPositionsALineWithHexCharactersAndMissingBytes)
{
    // The byte 01 is joined on separately because a hex escape takes every hex digit after it:
    // written in one literal, the E and F would become part of the escape. The record is 12 bytes
    // long, so the second line holds two bytes and eight missing ones, and the unprintable byte
    // shows as a dot.
    const std::string record = std::string("ABC") + '\x01' + "EFGHIJKL";
    EXPECT_EQ(BufferPreviewText(record, 1, 12, nullptr),
              "Decoded buffer: \r\n"
              "1        4142430145464748494A ABC.EFGHIJ\r\n"
              "11       4B4Cxxxxxxxxxxxxxxxx KL\r\n");
}

} // namespace
} // namespace km
