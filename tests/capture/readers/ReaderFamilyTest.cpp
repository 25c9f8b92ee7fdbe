// What every reader family must do alike when the reader misbehaves, run as
// one suite over each family's simulator: whole capture runs over a real
// pseudo-terminal on the virtual clock, with a silent reader, a garbled
// reply, a line that goes away and a sheet frame cut short. Whatever the
// family, the operator is told, nothing wrong is stored and nothing read
// before is lost.
#include "capture/CaptureSession.h"
#include "capture/Sheet.h"
#include "capture/readers/CreateScanner.h"

#include "../DecodeLines.h"
#include "../WatchedDisplay.h"
#include "platform/serial/PollPump.h"
#include "sim/AxiomeSimulator.h"
#include "sim/DrsSimulator.h"
#include "sim/NcsSimulator.h"
#include "sim/ScantronSimulator.h"
#include "sim/Xr5Simulator.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace km {
namespace {

using serial::Millis;
using sim::SimFault;

// The decode of every family's sheet: 60 front rows, one question of four
// choices on row 1 from track 10 down, stored in column 1 of a 4-column
// record.
std::string decodeText()
{
    return test::headerLine(4) + "\r\n" + test::sheetLine(1, 60, 0, 1, 4) + "\r\n" +
           test::markLine('H', "   1", 1, 10, "ABCD") + "\r\n";
}

std::string recordOf(char answer)
{
    return std::string(1, answer) + "   ";
}

// One family's simulated reader, as the suite drives it.
class FamilyReader {
public:
    virtual ~FamilyReader() = default;
    // A sheet answering the question with `answer`; with a fault its frame
    // or reply goes wrong so (Garbage, CutFrame, Disconnect).
    virtual void feed(char answer, SimFault fault = SimFault::None) = 0;
    // The reader answers nothing any more.
    virtual void silence() = 0;
    virtual bool hopperEmpty() const = 0;
};

// The darkness rows of a sheet for the readers that send them: `row` is the
// grid row the decode's row 1 lands on.
std::vector<std::string> markedRows(char answer, int row)
{
    auto rows = sim::SimSheet::blankRows(60);
    sim::SimSheet::mark(rows, row, 10 - (answer - 'A'), 'F');
    return rows;
}

class NcsReader final : public FamilyReader {
public:
    NcsReader(serial::EventPump& pump, sim::Pty& pty) : m_sim(pump, pty, 1) {}
    void feed(char answer, SimFault fault) override
    {
        sim::SimSheet sheet;
        sheet.front = markedRows(answer, 60); // rows count from the far end
        sheet.fault = fault;
        m_sim.feed(std::move(sheet));
    }
    void silence() override { m_sim.setFault(SimFault::Silence); }
    bool hopperEmpty() const override { return m_sim.hopperEmpty(); }

private:
    sim::NcsSimulator m_sim;
};

class Xr5Reader final : public FamilyReader {
public:
    Xr5Reader(serial::EventPump& pump, sim::Pty& pty) : m_sim(pump, pty) {}
    void feed(char answer, SimFault fault) override
    {
        if (!m_silent)
            m_sim.load(markedRows(answer, 1), fault);
    }
    void silence() override { m_silent = true; } // it never speaks first: no sheet comes
    bool hopperEmpty() const override { return m_sim.hopperEmpty(); }

private:
    sim::Xr5Simulator m_sim;
    bool m_silent = false;
};

class DrsReader final : public FamilyReader {
public:
    DrsReader(serial::EventPump& pump, sim::Pty& pty) : m_sim(pump, pty) {}
    void feed(char answer, SimFault fault) override
    {
        sim::DrsSheet sheet{60, 0, recordOf(answer)};
        sheet.fault = fault;
        m_sim.feed(std::move(sheet));
    }
    void silence() override { m_sim.setFault(SimFault::Silence); }
    bool hopperEmpty() const override { return m_sim.hopperEmpty(); }

private:
    sim::DrsSimulator m_sim;
};

class ScantronReader final : public FamilyReader {
public:
    ScantronReader(serial::EventPump& pump, sim::Pty& pty, int model) : m_sim(pump, pty, model) {}
    void feed(char answer, SimFault fault) override { m_sim.feed(recordOf(answer), fault); }
    void silence() override { m_sim.setSilent(true); }
    bool hopperEmpty() const override { return m_sim.hopperEmpty(); }

private:
    sim::ScantronSimulator m_sim;
};

class AxiomeReader final : public FamilyReader {
public:
    AxiomeReader(serial::EventPump& pump, sim::Pty& pty) : m_sim(pump, pty) {}
    void feed(char answer, SimFault fault) override
    {
        m_sim.feed({60, 0, recordOf(answer)}, fault);
        ++m_fed;
    }
    void silence() override { m_sim.setFault(SimFault::Silence); }
    bool hopperEmpty() const override { return m_sim.reads() >= m_fed; }

private:
    sim::AxiomeSimulator m_sim;
    int m_fed = 0;
};

struct Family {
    const char* name;
    const char* model; // the reader settings' Type
    std::function<std::unique_ptr<FamilyReader>(serial::EventPump&, sim::Pty&)> make;
    bool speaksFirst; // a silent reader is noticed (the XR5 only ever answers a sheet)
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.name;
}

const Family kFamilies[] = {
    {"Ncs", "Scantron iNSIGHT/NCS OpScan",
     [](serial::EventPump& p, sim::Pty& t) { return std::make_unique<NcsReader>(p, t); }, true},
    {"Xr5", "Kendata XR5", [](serial::EventPump& p, sim::Pty& t) { return std::make_unique<Xr5Reader>(p, t); },
     false},
    {"Drs", "DRS CD & OMR", [](serial::EventPump& p, sim::Pty& t) { return std::make_unique<DrsReader>(p, t); },
     true},
    {"Scantron", "Datascan/Scantron 8X00",
     [](serial::EventPump& p, sim::Pty& t) { return std::make_unique<ScantronReader>(p, t, 8000); }, true},
    {"Scanmark", "Scantron Scanmark 2000",
     [](serial::EventPump& p, sim::Pty& t) { return std::make_unique<ScantronReader>(p, t, 2000); }, true},
    {"Axiome", "Axiome AXM 900",
     [](serial::EventPump& p, sim::Pty& t) { return std::make_unique<AxiomeReader>(p, t); }, true},
};

// Answers every box alike and keeps the texts: which boxes a family shows
// differs, what they say is what the suite checks.
class OperatorMessages final : public MessageService {
public:
    int show(MessageType, std::string_view text, MessageButtons, HelpContext) override
    {
        texts.emplace_back(text);
        return answer;
    }
    bool anyContains(std::string_view fragment) const
    {
        for (const auto& text : texts)
            if (text.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    int answer = mrRetry;
    std::vector<std::string> texts;
};

class EveryReaderFamily : public ::testing::TestWithParam<Family> {
protected:
    test::TempRoot root;
    serial::VirtualClock clock;
    serial::PollPump pump{clock};
    sim::Pty pty;
    OperatorMessages messages;
    CaptureContext context{messages, &pump};
    test::WatchedDisplay display;
    ReaderSettingsSource settings{root / "tollomr.ini", root / "machine.ini", root / "user.ini"};
    std::filesystem::path output = root / "captured.dat";
    std::unique_ptr<FamilyReader> reader = GetParam().make(pump, pty);
    bool endedByWatchdog = false;

    EveryReaderFamily()
    {
        root.write("tollomr.ini", std::string("[Scanner]\r\nType=") + GetParam().model +
                                      "\r\nConfig=1\r\nHeads=1\r\n[Communications]\r\nAutoDetectPort=0\r\n"
                                      "PortNo=1\r\nBaud=9600\r\n");
        root.write("SHEET.DEC", decodeText());
    }

    // A capture run that the operator ends once `accepted` sheets are in
    // and the hopper is empty, or after forty quiet seconds; the stored text.
    std::string capture(const std::string& accepted)
    {
        TSheet sheet(root / "SHEET.DEC", context);
        sheet.OpenOutput(output, kOutputCreate);
        CaptureSession run(context, serial::PortMap({{1, pty.slavePath()}}, {}), CreateScanner, settings);
        run.SetStopOnBlank(true);
        run.SetSheet(&sheet);
        run.Prepare(&display);
        display.onChange = [&] {
            if (display.accepted == accepted && reader->hopperEmpty() && !run.Stopped())
                run.Done();
        };
        const auto watchdog = pump.startTimer(Millis{40000}, [&] {
            endedByWatchdog = true;
            run.Done();
        });
        run.Start();
        pump.stopTimer(watchdog);
        EXPECT_FALSE(sheet.OutputOpen());
        return test::readText(output);
    }
};

TEST_P(EveryReaderFamily, SilentReaderStoresNothingAndIsReportedWhenItShouldSpeak)
{
    reader->silence();
    reader->feed('B');
    messages.answer = mrCancel;
    EXPECT_EQ(capture("1"), "");
    EXPECT_NE(display.accepted, "1");
    if (GetParam().speaksFirst) {
        EXPECT_TRUE(messages.anyContains("ot responding")) << ::testing::PrintToString(messages.texts);
        EXPECT_FALSE(endedByWatchdog); // the operator's Cancel ended it
    } else {
        EXPECT_TRUE(messages.texts.empty()) << ::testing::PrintToString(messages.texts);
    }
}

TEST_P(EveryReaderFamily, GarbledReplyIsReportedAndOnlyTheNextGoodSheetIsStored)
{
    reader->feed('A', SimFault::Garbage);
    reader->feed('B');
    EXPECT_EQ(capture("1"), recordOf('B') + "\n\r");
    EXPECT_FALSE(messages.texts.empty());
    EXPECT_FALSE(endedByWatchdog) << ::testing::PrintToString(messages.texts);
}

TEST_P(EveryReaderFamily, LineThatGoesAwayEndsTheRunAndKeepsWhatWasStored)
{
    reader->feed('B');
    reader->feed('C', SimFault::Disconnect);
    EXPECT_EQ(capture("2"), recordOf('B') + "\n\r");
    EXPECT_TRUE(messages.anyContains("COM1")) << ::testing::PrintToString(messages.texts);
    EXPECT_FALSE(endedByWatchdog) << ::testing::PrintToString(messages.texts);
}

TEST_P(EveryReaderFamily, FrameCutShortIsReportedAndTheSheetFedAgainIsStored)
{
    reader->feed('A', SimFault::CutFrame);
    reader->feed('B');
    EXPECT_EQ(capture("1"), recordOf('B') + "\n\r");
    EXPECT_TRUE(messages.anyContains("ot responding")) << ::testing::PrintToString(messages.texts);
    EXPECT_FALSE(endedByWatchdog) << ::testing::PrintToString(messages.texts);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, EveryReaderFamily, ::testing::ValuesIn(kFamilies),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace km
