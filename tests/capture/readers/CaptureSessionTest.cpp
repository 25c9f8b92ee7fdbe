// Whole capture runs over a real pseudo-terminal on the virtual clock: the
// NCS simulator, the NCS driver, the base sheet object and a two-sheet
// decode, ending in the captured-data file; and the run's failures.
#include "capture/CaptureSession.h"
#include "capture/Scan.h"
#include "capture/Sheet.h"
#include "capture/readers/CreateScanner.h"
#include "foundation/controls/BaseForm.h"

#include "../DecodeLines.h"
#include "../WatchedDisplay.h"
#include "platform/serial/PollPump.h"
#include "sim/NcsSimulator.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace km {
namespace {

using serial::Millis;

using test::WatchedDisplay;

// Sheet 1 has 60 front rows with two response fields; sheet 2 has 50 rows,
// one response field and a text field read by the reader.
std::vector<std::string> twoSheetDecode()
{
    // The two sheets share one eight-column record. Sheet 1 fills columns 1 to 4, with its fields
    // in 1 and 2. Sheet 2 fills columns 5 to 8, with a mark in 5 and three text characters in 6 to
    // 8. Columns 3 and 4 have no field and stay blank in the expected files.
    return {test::headerLine(8),
            test::sheetLine(1, 60, 0, 1, 4),
            test::markLine('H', "   1", 1, 10, "ABCD"),
            test::markLine('H', "   2", 2, 10, "ABCD"),
            test::sheetLine(2, 50, 0, 5, 4),
            test::markLine('H', "   5", 1, 10, "ABCD"),
            test::textLine("   6", 1, 3)};
}

// A sheet of `rows` front rows with a mark for `choice` ("A".."D") on each
// given field row; NCS rows count from the far end of the sheet.
sim::SimSheet sheetOf(int rows, std::vector<std::pair<int, char>> marks, std::string text = {})
{
    sim::SimSheet sheet;
    sheet.front = sim::SimSheet::blankRows(rows);
    // On a 60-row sheet, field row 1 becomes reader row 60. Choice A lies on track 10 and D on
    // track 7, so later choices go to lower tracks.
    for (const auto& [fieldRow, choice] : marks)
        sim::SimSheet::mark(sheet.front, rows - fieldRow + 1, 10 - (choice - 'A'), 'E');
    if (!text.empty())
        sheet.text = {text};
    return sheet;
}

// Fixture for one run. Members are built in declaration order, so the clock exists before the pump
// that uses it, and the temporary root before the paths made from it. A test adds its own
// simulator, sheet and session.
struct CaptureRun : ::testing::Test {
    test::TempRoot root;
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    sim::Pty pty;
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    WatchedDisplay display;
    // Only the first of the three files is written by the constructor; the machine and user files
    // do not exist in these runs.
    ReaderSettingsSource settings{root / "tollomr.ini", root / "machine.ini", root / "user.ini"};
    std::filesystem::path output = root / "captured.dat";

    CaptureRun()
    {
        // PortNo=1 must match the key in ptyPort(), which leads that port number to the
        // pseudo-terminal.
        root.write("tollomr.ini", "[Scanner]\r\nType=Scantron iNSIGHT/NCS OpScan\r\nConfig=1\r\nHeads=1\r\n"
                                  "[Communications]\r\nAutoDetectPort=0\r\nPortNo=1\r\nBaud=9600\r\n");
        std::string text;
        for (const auto& line : twoSheetDecode())
            text += line + "\r\n";
        root.write("SHEET.DEC", text);
    }

    std::unique_ptr<CaptureSession> session(serial::PortMap ports)
    {
        return std::make_unique<CaptureSession>(context, std::move(ports), CreateScanner, settings);
    }
    serial::PortMap ptyPort() const { return serial::PortMap({{1, pty.slavePath()}}, {}); }
};

// The hopper holds a good document, two bad sheets and another good document, so the second
// document also shows that the rejects left nothing behind in the record.
TEST_F(CaptureRun, TwoSheetDocumentsEndInTheCapturedDataFileAndBadSheetsAreCounted)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.feed(sheetOf(60, {{1, 'B'}, {2, 'C'}}));
    reader.feed(sheetOf(50, {{1, 'D'}}, "XYZ"));
    reader.feed(sim::SimSheet{});  // nothing on it: a blank sheet
    reader.feed(sheetOf(40, {}));  // no sheet of the decode is 40 rows long
    reader.feed(sheetOf(60, {{1, 'A'}, {2, 'D'}}));
    reader.feed(sheetOf(50, {{1, 'A'}}));

    TSheet sheet(root / "SHEET.DEC", context);
    sheet.OpenOutput(output, kOutputCreate);
    auto run = session(ptyPort());
    // Without this setting the empty sheet would not be sure to bring up the blank-sheet message
    // expected below.
    run->SetStopOnBlank(true);
    run->SetSheet(&sheet);
    run->Prepare(&display);
    // The display reports many changes, some of them while the same prompt still stands, so the
    // flag lets Done through once only. It is set before the call because Done may change the
    // display again.
    bool done = false;
    display.onChange = [&] {
        if (!done && display.action == "Insert a sheet in the scanner" && reader.hopperEmpty()) {
            done = true;
            run->Done();
        }
    };
    // Messages and the display hook must be in place before Start, which returns only when the
    // whole run is over.
    messages.expect(MessageType::Error, "Blank sheet fed");
    messages.expect(MessageType::Error, "Front Sheet length: 40\r\nRear Sheet length: 0");
    run->Start();

    EXPECT_EQ(run->Result(), kScanNormal);
    // Marks B and C give columns 1 and 2, D gives column 5 and the text fills 6 to 8: "BC  DXYZ".
    // The last sheet carries no text, so its columns 6 to 8 are blank. Each record ends in line
    // feed, then carriage return.
    EXPECT_EQ(test::readText(output), "BC  DXYZ\n\rAD  A   \n\r");
    EXPECT_EQ(display.accepted, "4"); // sheets of accepted documents
    EXPECT_EQ(display.rejected, "2"); // the blank and the short sheet
    EXPECT_FALSE(sheet.OutputOpen());
    EXPECT_FALSE(run->Port().isOpen());
    EXPECT_THAT(reader.outputs(),
                ::testing::ElementsAre("accept", "accept", "other", "other", "accept", "accept"));
}

// The first Done comes between the two sheets of a document and is refused with mrNo; the second
// comes after the document is complete and needs no question.
TEST_F(CaptureRun, DoneInsideADocumentAsksAndARefusalCarriesOnWithTheNextSheet)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.feed(sheetOf(60, {{1, 'A'}}));
    TSheet sheet(root / "SHEET.DEC", context);
    sheet.OpenOutput(output, kOutputCreate);
    sheet.Preview = true;
    std::vector<std::string> previews;
    sheet.SetPreviewViewer([&](const std::string& text) { previews.push_back(text); });
    auto run = session(ptyPort());
    run->SetSheet(&sheet);
    run->Prepare(&display);
    int dones = 0;
    std::string lastAction;
    // Only a change into the prompt counts as being asked. lastAction is updated before the early
    // return, otherwise a later change under the same prompt would look like a new request.
    display.onChange = [&] {
        const bool asked = display.action != lastAction && display.action == "Insert a sheet in the scanner";
        lastAction = display.action;
        if (!asked || !reader.hopperEmpty() || dones > 1)
            return;
        ++dones;
        // The sheet has to be in the hopper before Done is called, so that the run finds it when
        // the refusal makes it carry on.
        if (dones == 1)
            reader.feed(sheetOf(50, {{1, 'B'}})); // the operator finds the second sheet after all
        run->Done();
    };
    messages.expect(MessageType::Warning, "An incomplete document has been read.", mrNo);
    run->Start();
    EXPECT_EQ(test::readText(output), "A   B   \n\r");
    // The count is in sheets, so one two-sheet document gives 2.
    EXPECT_EQ(display.accepted, "2");

    // The preview of the first sheet: its record, then the darkness rows
    // from the last row read (where field row 1 lies), tracks 48 down to 1.
    ASSERT_EQ(previews.size(), 2u);
    // The hex digits are the record bytes, 41 for "A" and 20 for each blank. The raw row has 8 + 4
    // x 10 = 48 digits; its last group starts at track 10, where choice A was marked, hence the
    // leading E.
    EXPECT_THAT(previews[0], ::testing::StartsWith("Decoded buffer: \r\n1        4120202020202020xxxx A       \r\n"
                                                   "\r\nRaw buffer: \r\n"
                                                   "1        00000000 0000000000 0000000000 0000000000 "
                                                   "E000000000\r\n2        00000000 "));
}

// A sheet longer than the reader's frame can hold is rejected with the
// reason, not left unrouted in the reader; the run goes on.
TEST_F(CaptureRun, SheetTooLongForTheFrameIsRejectedAndTheRunGoesOn)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.feed(sheetOf(60, {{1, 'C'}})); // read as a frame past the buffer
    reader.feed(sheetOf(60, {{1, 'A'}}));
    reader.feed(sheetOf(50, {{1, 'B'}}));
    TSheet sheet(root / "SHEET.DEC", context);
    sheet.OpenOutput(output, kOutputCreate);
    auto run = session(ptyPort());
    run->SetSheet(&sheet);
    run->Prepare(&display);
    bool tooLong = false;
    // The fault is set at the first sheet request, not earlier, so the set-up replies arrive
    // undamaged. The flag keeps it from being set again for the sheets that follow.
    display.onChange = [&] {
        if (!tooLong && display.status == "Requested Sheet") {
            tooLong = true;
            reader.setFault(sim::SimFault::OversizeFrame); // the answer to the read command
        }
        // The Stopped check keeps display changes made while the run is ending from calling Done
        // again.
        if (display.action == "Insert a sheet in the scanner" && reader.hopperEmpty() && !run->Stopped())
            run->Done();
    };
    messages.expect(MessageType::Error, "The sheet in the reader is too long");
    run->Start();
    // The C of the rejected sheet is absent, and the next 60-row sheet is taken as sheet 1 of the
    // document.
    EXPECT_EQ(test::readText(output), "A   B   \n\r");
    EXPECT_EQ(display.rejected, "1");
    EXPECT_THAT(reader.outputs(), ::testing::ElementsAre("other", "accept", "accept"));
}

TEST_F(CaptureRun, DocumentThatCannotBeStoredIsRejectedAndTheRunGoesOn)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.feed(sheetOf(60, {{1, 'A'}}));
    reader.feed(sheetOf(50, {{1, 'B'}}));
    TSheet sheet(root / "SHEET.DEC", context);
    // Opening this device succeeds and only writing fails, so the error appears when the finished
    // document is stored, not at the start.
    sheet.OpenOutput("/dev/full", kOutputAppend); // every write fails: no space
    auto run = session(ptyPort());
    run->SetSheet(&sheet);
    run->Prepare(&display);
    display.onChange = [&] {
        if (display.action == "Insert a sheet in the scanner" && reader.hopperEmpty() && !run->Stopped())
            run->Done();
    };
    messages.expect(MessageType::Error, "An Error occurred during data transfer");
    run->Start();
    EXPECT_EQ(run->Result(), kScanNormal);
    EXPECT_EQ(display.accepted, "0"); // never counted as accepted
    // The first sheet had already gone to the accept output when the store failed, so just the
    // second is counted and routed as rejected.
    EXPECT_EQ(display.rejected, "1");
    EXPECT_THAT(reader.outputs(), ::testing::ElementsAre("accept", "other"));
}

TEST_F(CaptureRun, ReaderPulledOutMidRunKeepsEveryDocumentCapturedBeforeIt)
{
    sim::NcsSimulator reader(pump, pty, 1);
    reader.feed(sheetOf(60, {{1, 'B'}}));
    reader.feed(sheetOf(50, {{1, 'C'}}));
    // This sheet begins a second document that is never completed; its D must not reach the file.
    reader.feed(sheetOf(60, {{1, 'D'}}));
    TSheet sheet(root / "SHEET.DEC", context);
    sheet.OpenOutput(output, kOutputCreate);
    auto run = session(ptyPort());
    run->SetSheet(&sheet);
    run->Prepare(&display);
    bool pulled = false;
    display.onChange = [&] {
        // A count of two sheets means the first document has been accepted, so the line is cut
        // only after that point.
        if (!pulled && display.accepted == "2") {
            pulled = true;
            reader.setFault(sim::SimFault::Disconnect); // at the next answer the line goes
        }
    };
    messages.expect(MessageType::Error, "COM1");
    run->Start();

    EXPECT_EQ(test::readText(output), "B   C   \n\r");
    EXPECT_FALSE(sheet.OutputOpen());
}

TEST_F(CaptureRun, PortThatCannotBeOpenedEndsTheRunWithTheSettingsMessage)
{
    TSheet sheet(root / "SHEET.DEC", context);
    sheet.OpenOutput(output, kOutputCreate);
    auto run = session(serial::PortMap({{1, root / "no-such-device"}}, {}));
    run->SetSheet(&sheet);
    run->Prepare(&display);
    messages.expect(MessageType::Error, "A problem occurred");
    run->Start();
    const std::string text = messages.shown().back().text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // whatever follows the device line is left open.
    EXPECT_EQ(text.rfind("A problem occurred when attempting to initialise the scanner.\r\nPlease check port settings."
                         "\r\n\r\nPort: COM1, device: " + (root / "no-such-device").string() + "\r\n", 0),
              0u)
        << text;
    EXPECT_EQ(messages.shown().back().help, GetClassHelpContext("TfrmScanForm"));
    EXPECT_EQ(run->Result(), kScanFailed);
    EXPECT_FALSE(run->Port().isOpen());
    EXPECT_FALSE(sheet.OutputOpen());
    EXPECT_TRUE(run->Stopped());
}

TEST_F(CaptureRun, SheetWithoutDecodeOrNoSheetAtAllGiveTheirResults)
{
    // An empty path gives a sheet object that has no decode, a different case from the session
    // below, which gets no sheet object at all.
    TSheet noDecode({}, context);
    auto run = session(ptyPort());
    run->SetSheet(&noDecode);
    run->Prepare(&display);
    messages.expect(MessageType::Error,
                    "During the scanning process, the following error occurred:\r\nNo decode object was supplied",
                    mrNo);
    run->Start();
    EXPECT_EQ(run->Result(), kScanNoDecode);

    auto bare = session(ptyPort());
    bare->Prepare(&display);
    messages.expect(MessageType::Error, "No sheet object was supplied", mrNo);
    // The loop is called directly here, so its return value is checked instead of Result().
    EXPECT_EQ(bare->RunScanLoop(), kScanNoSheet);
}

TEST_F(CaptureRun, DoneBeforeTheStartClosesTheOutputAndSendsNothing)
{
    sim::NcsSimulator reader(pump, pty, 1);
    TSheet sheet(root / "SHEET.DEC", context);
    sheet.OpenOutput(output, kOutputCreate);
    auto run = session(ptyPort());
    run->SetSheet(&sheet);
    run->Prepare(&display);
    run->Done();
    EXPECT_FALSE(sheet.OutputOpen());
    run->Start(); // the timer that would have started it
    // Time is given for bytes to travel to the simulator; without it an empty transcript would
    // prove nothing.
    pump.processEvents(Millis{50});
    EXPECT_EQ(reader.transcript(), "");
    EXPECT_EQ(run->Result(), kScanNormal);
    EXPECT_TRUE(run->Stopped());
}

TEST_F(CaptureRun, DecodeLoadedFlagGoesThroughTheDriverAndBack)
{
    TSheet sheet(root / "SHEET.DEC", context);
    auto run = session(ptyPort());
    run->SetSheet(&sheet);
    // Set before Prepare, the flag is held by the session and has to be handed to the driver once
    // Prepare has made one.
    run->SetDecodeLoaded(true);
    EXPECT_TRUE(run->GetDecodeLoaded()); // no driver yet
    run->Prepare(&display);
    EXPECT_TRUE(sheet.Scanner()->DecodeLoaded());
    // From here on the session and the driver must agree, so clearing the flag through the session
    // is checked on both.
    run->SetDecodeLoaded(false);
    EXPECT_FALSE(run->GetDecodeLoaded());
    EXPECT_FALSE(sheet.Scanner()->DecodeLoaded());
}

} // namespace
} // namespace km
