// The base of every OMR reader driver: the driver operations the capture
// loop and the sheet object call, the reception of reader bytes by reply
// state, the shared reply time-out, the port and speed search, and the
// status texts and counters of the capture dialog.
#pragma once

#include "capture/CaptureContext.h"
#include "capture/CaptureDisplay.h"
#include "platform/serial/SerialPort.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace km {

class TDecode;
class TBufferScanField;
class TBufferBarCodeField;

// Raised by a model when the reader stays silent while it is set up.
class EScNoResponse : public Error {
public:
    EScNoResponse() : Error("Scanner is not responding") {}
};

// Reply states: what the driver waits for.
enum ReplyState : std::uint8_t {
    kReplyNone = 0,
    kReplyStatus = 2,     // NCS status
    kReplySheet = 4,      // any model: a sheet frame
    kReplyInitialise = 16 // NCS initialisation
};

enum class ScannerFamily { Other, Ncs, Drs };

inline constexpr std::size_t kSheetBufferSize = 12288;
inline constexpr std::size_t kReplyBufferSize = 101;
// The shared reply time-out: 54 ticks of 1/18.2 s, about 3 s.
inline constexpr int kReplyTimeoutTicks = 54;

class TScanner {
public:
    // The port is the capture dialog's; not owned. Raises "Port not provided"
    // without one. `display` may be null (nothing shown).
    TScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display = nullptr);
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;
    virtual ~TScanner();

    // The driver operations, in the classic slot order.
    virtual void SendString(std::string_view text);
    virtual void SendChar(char c);
    virtual void ReadSheet(bool doubleSidedDocument);
    virtual void RequestSheet();
    virtual void PollStatus();
    virtual void SetDecode(TDecode* decode);
    virtual void DecodeMark(TBufferScanField& field, int sideCode);
    virtual void ReadRawField(TBufferBarCodeField& field);
    virtual void SwapSides();
    virtual void DataAvailable(std::size_t count);
    virtual void TimerExpired();
    virtual bool NeedsDecode() const;
    virtual bool IsDoubleSided() const;
    virtual void SetDecodeLoaded(bool loaded);
    virtual void SetPrintText(std::string_view text);
    virtual void OutputSheet(int destination);

    // Sleeps ms / (baud / 240) (the full time at baud 0), then pumps once.
    void Wait(int milliseconds);
    // How long Wait(milliseconds) sleeps at the configured speed.
    serial::Millis WaitDuration(int milliseconds) const;
    void ResetPortSearch();
    void MarkPortFound();
    // True when the operator gives up.
    bool FindPort();
    std::string PortText() const;
    bool SheetReceived() const noexcept { return m_sheetReceived; }
    // The sheet received could not be read (a frame cut short, too long or
    // that did not decode): the operator was told, and the capture loop
    // sends it to the reject output instead of reading it. Cleared by the
    // next request.
    bool SheetFailed() const noexcept { return m_sheetFailed; }
    bool DecodeLoaded() const noexcept { return m_decodeLoaded; }
    void SetDoubleSidedFromHeads(int heads) noexcept { m_doubleSided = heads == 2; }

    void SetActionText(std::string_view text);
    void SetScannerStatus(std::string_view text);
    void SetSheetStatus(std::string_view text);
    void SetAcceptedCountText(std::string_view text);
    void SetAcceptedCount(int count);
    void SetRejectedCountText(std::string_view text);
    void SetRejectedCount(int count);

    // Settings the capture dialog hands over.
    void SetMarkers(std::string start, std::string end1, std::string end2);
    void SetAutoDetect(bool on) noexcept { m_autoDetect = on; }
    void SetSwapOutput(bool on) noexcept { m_swapOutput = on; }
    void SetBaudRate(int baud) noexcept { m_baud = baud; }
    void Stop() noexcept { m_stop = true; }
    // The scan loop goes on after the operator refused to end a document.
    void ClearStop() noexcept { m_stop = false; }

    bool Stopped() const noexcept { return m_stop; }
    bool Searching() const noexcept { return m_searching; }
    bool FoundByDetection() const noexcept { return m_foundByDetection; }
    bool TimerFired() const noexcept { return m_timerFired; }
    bool ReplyComplete() const noexcept { return m_replyComplete; }
    int FirstSideCode() const noexcept { return m_firstSide; }
    int SecondSideCode() const noexcept { return m_secondSide; }
    // The sheet object fills in codes the reader did not report (below 0)
    // and marks a sheet with a document-code error as one with data.
    void SetSideCodes(int first, int second) noexcept
    {
        m_firstSide = first;
        m_secondSide = second;
    }
    bool AwaitingSecondSide() const noexcept { return m_awaitingSecondSide; }
    // The buffer preview shows the NCS family's darkness grid.
    bool IsNcsFamily() const { return Family() == ScannerFamily::Ncs; }
    // A byte of the sheet buffer (from 0); '\0' beyond it.
    char SheetByte(std::size_t index) const noexcept { return index < m_sheetData.size() ? m_sheetData[index] : '\0'; }
    const std::deque<std::string>& Candidates() const noexcept { return m_candidates; }
    CaptureContext& Context() noexcept { return m_context; }
    serial::SerialPort& Port() noexcept { return *m_port; }

protected:
    // Which reception rules apply beyond the common sheet frame.
    virtual ScannerFamily Family() const { return ScannerFamily::Other; }
    // A model's own reply states (the DRS family's) and their reception.
    virtual bool HandlesModelState(std::uint8_t) const { return false; }
    virtual void ReceiveModelByte(std::uint8_t) {}

    // Arms the shared time-out for 54 ticks (clearing the fired flag).
    void ArmReplyTimer();
    // Pumps until `done`, the stop flag or (when `endOnTimer`) the time-out.
    void AwaitReply(const bool& done, bool endOnTimer = true);
    // Calls RequestSheet from the pump, after the reception that asked for it.
    void PostRequestSheet();
    // The question of a silent reader (pending bytes discarded), without a
    // port search: true when the operator gives up (Cancel), false for Retry.
    bool AskNotResponding();
    // A sheet frame has begun and its end has not come yet.
    bool FrameInProgress() const noexcept
    {
        return m_replyState == kReplySheet && m_startSeen && m_fillPos > 1 && !m_sheetReceived;
    }
    // The reader went quiet inside a sheet frame: the sheet fails, and the
    // operator is asked whether to go on.
    void FrameCutShort();
    void ClearReceiveBuffer(char fill);

    serial::SerialPort* m_port;
    CaptureContext& m_context;
    CaptureDisplay* m_display;

    bool m_searching = false;
    std::deque<std::string> m_candidates;
    bool m_autoDetect = false;
    bool m_foundByDetection = false;
    bool m_stop = false;
    bool m_startSeen = false;
    int m_baud = 0;
    std::string m_startMarker;
    std::string m_endMarker1;
    std::string m_endMarker2;
    bool m_swapOutput = false;

    std::array<char, kSheetBufferSize> m_sheetData{};
    std::array<char, kSheetBufferSize> m_receive{};
    std::size_t m_fillPos = 1; // from 1
    std::size_t m_endPos = 0;
    bool m_frameOverflow = false;
    int m_firstSide = -1;
    int m_secondSide = -1;
    std::uint8_t m_codeRows = 0;
    bool m_sheetReceived = false;
    bool m_sheetFailed = false;
    bool m_recordComplete = false;
    std::uint8_t m_replyState = kReplyNone;
    std::array<char, kReplyBufferSize> m_reply{};
    std::size_t m_replyLength = 0;
    bool m_replyComplete = false;
    bool m_doubleSided = false;
    bool m_timerFired = false;
    bool m_awaitingSecondSide = false;
    bool m_decodeLoaded = false;
    std::uint8_t m_darkThreshold = 0;
    std::uint8_t m_diffThreshold = 0;

private:
    bool handlesState() const;
    bool isEnd(std::uint8_t byte, bool emptyEnd1Matches) const;
    void receiveStatus(std::uint8_t byte);
    void receiveInitialise(std::uint8_t byte);
    void receiveFrame(std::uint8_t byte);
    void lineLost(const std::string& message);
    void showPanel(std::string& last, std::string_view text, void (CaptureDisplay::*set)(std::string_view));

    std::string m_lastAction;
    std::string m_lastStatus;
    std::string m_lastAccepted;
    std::string m_lastRejected;
    bool m_showingUnexpected = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace km
