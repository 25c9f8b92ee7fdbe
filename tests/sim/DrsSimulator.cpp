// Playing the DRS reader's side of the protocol.
#include "sim/DrsSimulator.h"

#include <cstdio>

namespace km::sim {

namespace {

// Input is gathered in m_input and process works through it byte by byte, cutting it into "+"
// commands that execute carries out. A command with text runs only when the next "+" arrives.
// Numbers for the host wait in m_pending until a "+=c" collects them, while side codes, records
// and acknowledgements go out at once through reply, which applies the faults and the filter.
// After "+P" the remaining input is held until feed supplies a sheet.
std::string threeDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

} // namespace

DrsSimulator::DrsSimulator(serial::EventPump& pump, Pty& pty) : m_pump(pump), m_pty(pty)
{
    m_watch = m_pump.addReadable(m_pty.masterFd(), [this] { onReadable(); });
}

DrsSimulator::~DrsSimulator()
{
    // The callback captures this, so the watch has to end with the object.
    m_pump.removeReadable(m_watch);
}

int DrsSimulator::checksumOf(const std::vector<std::string>& lines)
{
    unsigned sum = 0;
    // Each character is folded in as sum * 31 + c, and the result lands in 1 to 999. The single
    // line "AB" gives 65 * 31 + 66 = 2081, then 2081 % 999 + 1 = 84. Line boundaries do not count,
    // so "A" and "B" as two lines also give 84; no lines at all give 1.
    for (const auto& line : lines)
        for (const char c : line)
            sum = (sum * 31 + static_cast<unsigned char>(c)) % 65521;
    return static_cast<int>(sum % 999) + 1;
}

void DrsSimulator::feed(DrsSheet sheet)
{
    m_hopper.push_back(std::move(sheet));
    // Input held back since "+P" continues here, as no new bytes may come to trigger it.
    if (m_waitingForSheet)
        process();
}

void DrsSimulator::onReadable()
{
    const std::string bytes = m_pty.readAvailable();
    m_transcript += bytes;
    m_input += bytes;
    process();
}

void DrsSimulator::reply(std::string bytes)
{
    if (m_fault == SimFault::Silence)
        return;
    // "840" becomes "iea". Digits inside a record change as well, since it passes through here
    // too.
    if (m_fault == SimFault::Garbage)
        for (auto& c : bytes)
            if (c >= '0' && c <= '9')
                c = static_cast<char>('a' + (c - '0'));
    // The filter sees the bytes after the fault has altered them, and is not called for a silent
    // reader.
    if (m_filter)
        bytes = m_filter(std::move(bytes));
    m_pty.write(bytes);
}

void DrsSimulator::process()
{
    std::size_t at = 0;
    for (; at < m_input.size(); ++at) {
        if (m_waitingForSheet) {
            // The byte at this position stays unread: the erase after the loop drops only what
            // lies before it, so the next call resumes here.
            if (m_hopper.empty())
                break;
            m_waitingForSheet = false;
            m_current = m_hopper.front();
            m_hopper.pop_front();
            m_sheetInReader = true;
            m_rearSide = false;
            if (m_current.fault == SimFault::Disconnect) {
                m_pty.hangUp();
                return;
            }
        }
        const char c = m_input[at];
        const char last = m_last;
        m_last = c;
        // Bytes heard while asleep are dropped, including the "U" that completes the third call;
        // only what follows it is taken as commands.
        if (m_asleep) {
            if (c == 'U' && last == '*' && ++m_wakeCalls >= 3)
                m_asleep = false;
            continue;
        }
        // Must come before the general "=" case, which would send the ETX. The STX echo at the
        // header's start still goes out because only ETX matches.
        if (m_inCommand && m_token == "=" && c == '\x03' && m_sheetInReader &&
            m_current.fault == SimFault::CutFrame) {
            m_current.fault = SimFault::None; // the header's end never comes
            m_pending.clear();
            m_token.clear();
            m_inCommand = false;
            continue;
        }
        // The byte after "=" is taken as it is, even a "+", which is why this precedes the "+"
        // test. "+M+=" followed by x returns "840x" for model 840.
        if (m_inCommand && m_token == "=") {
            reply(m_pending + c);
            m_pending.clear();
            m_token.clear();
            m_inCommand = false;
            continue;
        }
        if (c == '+') {
            if (m_inCommand && !m_token.empty())
                execute(m_token);
            m_token.clear();
            m_inCommand = true;
            // Placed after execute so that the "+" that completes "P" already finds
            // m_waitingForSheet set.
            if (m_fault == SimFault::Disconnect && m_waitingForSheet) {
                m_pty.hangUp();
                return;
            }
            continue;
        }
        if (m_inCommand && m_token.empty() && (c == 'G' || c == 'B')) {
            // The hopper commands have no text: they act at once.
            execute(std::string(1, c));
            m_inCommand = false;
            continue;
        }
        if (m_inCommand)
            m_token += c;
    }
    m_input.erase(0, at);
}

void DrsSimulator::execute(const std::string& command)
{
    const char letter = command[0];
    // Kept lines are all stored, but only four of the letters are answered, with "1", "2" and so
    // on. A refused line is stored too, without advancing the count.
    if (m_downloading && std::string("AIO&HVlt").find(letter) != std::string::npos) {
        m_downloaded.push_back(command);
        if (std::string("&HVl").find(letter) != std::string::npos)
            reply(m_fault == SimFault::Refuse ? "?\r" : std::to_string(++m_acks) + "\r");
        return;
    }
    switch (letter) {
    case 'M':
        m_pending = std::to_string(m_model);
        break;
    case 'C':
        if (m_downloading) {
            // The checksum is computed only when a download ends; otherwise "C" reports the one
            // already held.
            m_downloading = false;
            m_checksum = checksumOf(m_downloaded);
        }
        m_pending = std::to_string(m_checksum);
        break;
    case 'Q':
        m_settings = "+" + command + "+";
        m_pending = "1";
        break;
    case 'Z':
        m_downloading = true;
        m_downloaded.clear();
        m_acks = 0;
        break;
    case 'P':
        m_waitingForSheet = true;
        break;
    case 'L': {
        std::string code = threeDigits(m_rearSide ? m_current.secondCode : m_current.firstCode);
        if (m_current.fault == SimFault::Garbage)
            code = "?x~";
        reply(" " + code);
        break;
    }
    case 'U':
        // During a download "U" is a decode line and not a turn of the sheet.
        if (m_downloading)
            m_downloaded.push_back(command);
        else
            m_rearSide = !m_rearSide;
        break;
    case 'S': {
        const auto space = command.rfind(' ');
        // The length is the number after the last blank: "S 1 80" gives 80. A shorter record is
        // padded with blanks and a longer one cut, so the host gets what it asked for unless a
        // fault is set.
        const std::size_t length = space == std::string::npos ? 0 : std::stoul(command.substr(space + 1));
        std::string record = m_current.record.substr(0, length);
        record.resize(length, ' ');
        if (m_fault == SimFault::ShortFrame)
            record.resize(length / 2);
        else if (m_fault == SimFault::OversizeFrame)
            record.assign(13000, 'X');
        reply("\r" + record);
        break;
    }
    case 'G':
    case 'B':
        // A sheet is routed once; a further "G" or "B" before the next sheet leaves no entry.
        if (m_sheetInReader)
            m_outputs.emplace_back(1, letter);
        m_sheetInReader = false;
        break;
    default:
        break; // "#", "^", "=": nothing to answer
    }
}

} // namespace km::sim
