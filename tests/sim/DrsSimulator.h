// The DRS reader on the master side of a pseudo-terminal. Commands are
// "+" and a letter with its text up to the next "+"; "+=c" sends back the
// pending reply number (model, checksum) followed by c. "+P" waits for a
// fed sheet; "+L" sends a blank and the current side's code as three digits
// ("+U" turns to the other side), so the header "+P+=STX+L+U+L+=ETX" asks
// for is STX, blank, front code, blank, rear code, ETX. "+S 1 n" sends CR and
// the decoded record of n columns. Decode lines between "+Z" and the next
// "+C" are kept; field lines ("H", "V", "&", "l") are acknowledged with a
// count and CR. "+G" and "+B" send the last read sheet to a hopper.
#pragma once

#include "platform/serial/EventPump.h"
#include "sim/Pty.h"
#include "sim/SimSheet.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace km::sim {

struct DrsSheet {
    int firstCode = 0;  // the side read (or the front, on a two-head reader)
    int secondCode = 0; // the rear on a two-head reader
    std::string record; // the decoded record, one character per column
    // CutFrame: its header stops before the ETX; Garbage: its side codes
    // are noise; Disconnect: the reader hangs up as it takes the sheet.
    SimFault fault = SimFault::None;
};

class DrsSimulator {
public:
    DrsSimulator(serial::EventPump& pump, Pty& pty);
    DrsSimulator(const DrsSimulator&) = delete;
    DrsSimulator& operator=(const DrsSimulator&) = delete;
    ~DrsSimulator();

    void setModel(int model) { m_model = model; }
    // The checksum of the decode the reader holds (any download is over).
    void setChecksum(int checksum)
    {
        m_checksum = checksum;
        m_downloading = false;
    }
    // An asleep reader answers nothing until it has heard "*U" three times.
    void setAsleep(bool asleep) { m_asleep = asleep; }
    // Lasts until changed. Silence: no answers; Garbage: letters in place of
    // reply digits; Refuse: decode lines answered "?" CR; ShortFrame: the
    // record stops half-way; OversizeFrame: 13000 columns before "%";
    // Disconnect: hangs up at the next sheet request.
    void setFault(SimFault fault) { m_fault = fault; }
    // Every reply passes through this before it is sent (mutation runs).
    void setReplyFilter(std::function<std::string(std::string)> filter) { m_filter = std::move(filter); }
    void feed(DrsSheet sheet);
    bool hopperEmpty() const noexcept { return m_hopper.empty(); }

    const std::string& transcript() const noexcept { return m_transcript; }
    const std::vector<std::string>& downloaded() const noexcept { return m_downloaded; }
    // "G" or "B" for each routed sheet, in order.
    const std::vector<std::string>& outputs() const noexcept { return m_outputs; }
    std::string settings() const { return m_settings; }
    int checksum() const noexcept { return m_checksum; }
    // What a reader computes over the kept decode lines (never 0).
    static int checksumOf(const std::vector<std::string>& lines);

private:
    void onReadable();
    void process();
    void execute(const std::string& command);
    void reply(std::string bytes);

    serial::EventPump& m_pump;
    Pty& m_pty;
    serial::EventPump::Handle m_watch = 0;
    std::string m_transcript;
    std::string m_input;
    std::string m_token;
    bool m_inCommand = false;
    bool m_waitingForSheet = false;
    bool m_asleep = false;
    int m_wakeCalls = 0;
    char m_last = 0;
    int m_model = 840;
    int m_checksum = 0;
    std::string m_pending;
    std::string m_settings;
    bool m_downloading = false;
    int m_acks = 0;
    std::vector<std::string> m_downloaded;
    std::deque<DrsSheet> m_hopper;
    DrsSheet m_current;
    bool m_sheetInReader = false;
    bool m_rearSide = false;
    std::vector<std::string> m_outputs;
    SimFault m_fault = SimFault::None;
    std::function<std::string(std::string)> m_filter;
};

} // namespace km::sim
