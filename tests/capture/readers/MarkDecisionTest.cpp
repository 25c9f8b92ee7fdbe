// The NCS family's mark decision from darkness values, and the grid side swap.
#include "capture/readers/NCSScan.h"

#include "capture/Fields.h"
#include "platform/serial/PollPump.h"
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// Writes cells and side codes straight into the scanner's own state, so a test sets up a sheet
// without any reader traffic.
class GridScanner final : public TNCSScanner {
public:
    using TNCSScanner::TNCSScanner;
    void set(int row, int track, char value) { m_sheetData[cell(row, track)] = value; }
    void setSides(int front, int rear)
    {
        m_firstSide = front;
        m_secondSide = rear;
    }
};

// Members are built in declaration order and hold references to earlier ones (pump to clock,
// scanner to port and context), so keep this order.
struct MarkDecision : ::testing::Test {
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    serial::SerialPort port{pump, serial::PortMap()};
    test::ScriptedMessages messages;
    CaptureContext context{messages, &pump};
    GridScanner scanner{&port, context};

    // A field along rows at row 1, track 5: position i is grid row L - i.
    static constexpr int kSide = 10;
    char decide(const std::string& characters, std::uint8_t flags, std::vector<int> darkness)
    {
        TBufferScanField field(characters, 1);
        field.Row = 1;
        field.Track = 5;
        field.Flags = kFieldAlongRows | flags;
        // Each darkness must be 0 to 15, as it indexes the hex digits. Cells outlast a call within
        // one test, so give one value per character or an earlier call's marks are read again.
        for (std::size_t i = 0; i < darkness.size(); ++i)
            scanner.set(kSide - static_cast<int>(i), 5, "0123456789ABCDEF"[darkness[i]]);
        scanner.DecodeMark(field, kSide);
        return field.Character;
    }
};

TEST_F(MarkDecision, DecidesByDarknessAndDifference)
{
    // Differences of 7 and 8 let the darker mark win, while 12 against 9, only 3 apart, gives '>'.
    const struct {
        const char* what;
        std::vector<int> darkness;
        char expected;
    } rows[] = {
        {"15 then 7: the lighter is ignored", {15, 7}, 'A'},
        {"8 then 15: the darker wins", {8, 15}, 'B'},
        {"12 then 9: two marks alike", {12, 9}, '>'},
        {"6 is no mark", {6, 0}, ' '},
        {"7 is a mark", {0, 7}, 'B'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(decide("AB", 0, row.darkness), row.expected);
    }
    // Positions 0 and 2 are marked, so 1 + 4 gives '5'. The inverse fields below answer with the
    // one position left unmarked.
    EXPECT_EQ(decide("1248", kFieldSumming, {12, 0, 13, 0}), '5');
    EXPECT_EQ(decide("XYZ", kFieldInverse, {0, 12, 12}), 'X');
    EXPECT_EQ(decide("XYZ", kFieldInverse, {12, 12, 0}), 'Z');
}

TEST_F(MarkDecision, CancelMarkBesideAMarkCancelsIt)
{
    // The cancel position of position 0 for a field along rows: row L - 2, track + 1.
    scanner.set(kSide - 2, 6, 'A');
    EXPECT_EQ(decide("A", kFieldCancel, {12}), ' ');
    // Darkness 3 is too light to cancel, so the mark of 12 stands.
    scanner.set(kSide - 2, 6, '3');
    EXPECT_EQ(decide("A", kFieldCancel, {12}), 'A');
}

TEST_F(MarkDecision, SumBeyondADigitIsADecodingError)
{
    messages.expect(MessageType::Error, "An error occurred during decoding", mrNo);
    decide("F8", kFieldSumming, {12, 12});
    EXPECT_EQ(context.errorCode, kFieldDecodeError);
}

TEST_F(MarkDecision, PositionOutsideTheGridIsShownAndReadsAsWhite)
{
    TBufferScanField field("AB", 1);
    field.Row = 1;
    field.Track = 48;
    field.Flags = kFieldAlongRows | kFieldCancel; // cancel position on track 49
    scanner.set(kSide, 48, 'F');
    // Positions 0 and 1 lie on rows 10 and 9, which puts their cancel cells on rows 8 and 7.
    messages.expect(MessageType::Error, "Cancel Row 8, Track 49");
    messages.expect(MessageType::Error, "Cancel Row 7, Track 49");
    scanner.DecodeMark(field, kSide);
    EXPECT_EQ(field.Character, 'A');
}

TEST_F(MarkDecision, SwapSidesReversesEachSideIntoTheOther)
{
    scanner.setSides(3, 2);
    scanner.set(1, 1, '1');
    scanner.set(3, 1, '3');
    scanner.set(126, 1, 'A');
    scanner.set(127, 1, 'B');
    scanner.SwapSides();
    EXPECT_EQ(scanner.FirstSideCode(), 2);
    EXPECT_EQ(scanner.SecondSideCode(), 3);
    // Second-side row r lands on 128 - r (127 to 1), but first-side row r on 129 - r (1 to 128).
    EXPECT_EQ(scanner.GridAt(1, 1), 'B');
    EXPECT_EQ(scanner.GridAt(2, 1), 'A');
    EXPECT_EQ(scanner.GridAt(126, 1), '3');
    EXPECT_EQ(scanner.GridAt(128, 1), '1');
    // Row 3 takes old row 125, which was never set, so its former '3' must be gone.
    EXPECT_EQ(scanner.GridAt(3, 1), '0');
}

} // namespace
} // namespace km
