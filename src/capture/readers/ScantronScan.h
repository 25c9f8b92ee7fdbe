// The Scantron ("Datascan/Scantron 8X00") and Scanmark ("Scantron Scanmark
// 2000") readers: commands framed by ESC and CR, a form definition (the
// ".scn" file converted once from the decode) downloaded line by line, and a
// record of one character per record column for each sheet read.
#pragma once

#include "capture/Scan.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace km {

// Reply states of this family: the number of the command awaited.
enum ScantronState : std::uint8_t {
    kScReset = 0,
    kScRevision = 1,
    kScStatus = 2,
    kScDefinitionLine = 3,
    kScRead = 4,
    kScEjectAccept = 5,
    kScEjectReject = 6,
    kScIdle = 12,
    kScThreshold = 11,
    kScMmk = 13,
    kScNmk = 14,
    kScPrint = 15,
};

// The longest line of a ".scn" file.
inline constexpr std::size_t kScnLineLimit = 2000;

// Converts the decode into the lines of its form definition (CR LF after
// each). Raises DecodeError on a line whose numbers cannot be read or do not
// fit, or an output line past its limit; "Decode Line too long." is shown
// through `messages` for an overlong definition line first.
std::string ConvertScantronForm(const TDecode& decode, int tracks, bool doubleSided, MessageService& messages);

class TScantronScanner : public TScanner {
public:
    TScantronScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display = nullptr);
    ~TScantronScanner() override;

    void SendString(std::string_view text) override;
    void ReadSheet(bool doubleSidedDocument) override;
    void RequestSheet() override;
    void PollStatus() override {}
    void SetDecode(TDecode* decode) override { m_decode = decode; }
    void DecodeMark(TBufferScanField& field, int sideCode) override;
    void ReadRawField(TBufferBarCodeField& field) override;
    void DataAvailable(std::size_t count) override;
    void TimerExpired() override;
    bool NeedsDecode() const override { return true; }
    void SetPrintText(std::string_view text) override { m_printText = text; }

    // Settings from the capture dialog.
    void SetThresholds(std::uint8_t dark, std::uint8_t difference);
    void SetTracks(std::uint8_t tracks) noexcept { m_tracks = tracks; }
    void SetPrinter(bool on) noexcept { m_printing = on; }

    bool InitialiseReader();
    // Downloads the ".scn" file beside the decode, converting it first when
    // there is none.
    void DownloadDecode();
    // Sends the command of `state`; 0, or -1 (error reply), -2 (download
    // refused), -3 (stopped), -4 (a record cut short).
    int SendCommand(std::uint8_t state, bool wait);

    const std::string& ThresholdCommand() const noexcept { return m_thresholdCommand; }
    std::string ReadCommand() const { return "READ" + m_readSuffix1 + " Y" + m_readSuffix2; }
    int ModelNumber() const noexcept { return m_model; }
    bool Initialised() const noexcept { return m_initialised; }
    // Reply byte n (from 1) of the last revision or status reply; 0 past it.
    std::uint8_t ReplyByte(std::size_t n) const;
    std::filesystem::path FormFile() const;

protected:
    // The model assumed when the reader does not tell its revision.
    virtual int SilentModel() const { return 8000; }
    std::string EjectCommand(char output) const;

private:
    std::string commandOf(std::uint8_t state) const;
    void readNextSheet();
    bool askToContinue(const std::string& text, MessageButtons buttons);
    bool convertDecode();
    void receiveAcknowledgement();
    void receiveReply();
    void receiveSheet();

    int m_charDelay = 0;
    bool m_initialised = false;
    TDecode* m_decode = nullptr;
    std::string m_thresholdCommand = "THR=";
    std::string m_lastCommand;
    bool m_downloadError = false;
    bool m_errorReply = false;
    bool m_cutShort = false; // a record stopped before its end
    bool m_answer = false;
    bool m_lineAcknowledged = false;
    std::string m_line;
    int m_model = 0;
    std::string m_readSuffix1;
    std::string m_readSuffix2;
    std::uint8_t m_tracks = 0;
    std::uint8_t m_statusFlags = 0;
    bool m_printing = false;
    std::string m_printText;
};

class TScanmarkScanner final : public TScantronScanner {
public:
    using TScantronScanner::TScantronScanner;
    void OutputSheet(int destination) override;

protected:
    int SilentModel() const override { return 2000; }
};

} // namespace km
