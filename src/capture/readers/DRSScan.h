// The DRS reader ("DRS CD & OMR"): commands prefixed "+", replies of
// decimal digits ended by "%" (CR for a decode line), the decode downloaded
// into the reader, which then sends each sheet as a decoded record of one
// character per decode column.
#pragma once

#include "capture/Scan.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace km {

// The DRS reply states beside the common sheet frame (4).
enum DrsReplyState : std::uint8_t {
    kDrsInterrogate = 1,
    kDrsDownload = 3,
    kDrsRecord = 9,
    kDrsChecksum = 10,
    kDrsSettings = 11,
    kDrsInitialise = 12
};

// The most digits a DRS reply number has (its values are 16-bit).
inline constexpr std::size_t kDrsMaxReplyDigits = 5;

class TDRSScanner final : public TScanner {
public:
    TDRSScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display = nullptr);
    ~TDRSScanner() override;

    void SendString(std::string_view text) override;
    void ReadSheet(bool doubleSidedDocument) override;
    void RequestSheet() override;
    void PollStatus() override {}
    void SetDecode(TDecode* decode) override { m_decode = decode; }
    void DecodeMark(TBufferScanField& field, int sideCode) override;
    void ReadRawField(TBufferBarCodeField& field) override;
    void SwapSides() override {}
    bool NeedsDecode() const override { return true; }
    bool IsDoubleSided() const override;
    void SetDecodeLoaded(bool) override { m_decodeLoaded = false; }
    void OutputSheet(int destination) override;

    void SetThresholds(std::uint8_t dark, std::uint8_t difference, std::uint8_t additive);
    bool InitialiseReader();
    bool WakeUpReader();
    // Sends the settings and, unless the reader's checksum shows it holds
    // this decode already, the decode's lines. False when the reader stopped
    // answering (a settings or line acknowledgement did not come in time).
    bool DownloadDecode();

    const std::string& SettingsCommand() const noexcept { return m_settingsCommand; }
    std::uint16_t ModelNumber() const noexcept { return m_modelNumber; }
    int CharacterDelay() const noexcept { return m_charDelay; }
    bool Initialised() const noexcept { return m_initialised; }
    // The sheet data byte of record column 1.. (what DecodeMark reads).
    char RecordAt(std::size_t column) const { return m_sheetData.at(column - 1); }
    std::uint8_t SideMaskAt(std::size_t column) const { return m_sideMask.at(column - 1); }

protected:
    ScannerFamily Family() const override { return ScannerFamily::Drs; }
    bool HandlesModelState(std::uint8_t state) const override;
    void ReceiveModelByte(std::uint8_t byte) override;

private:
    struct DownloadState;

    // Pumps until `flag`, the stop flag (when `endOnStop`) or `times` waits
    // of `milliseconds` have passed; true when the flag came.
    bool waitFor(const bool& flag, int times, int milliseconds, bool endOnStop = true);
    // Pumps until `flag`, the stop flag or the reply time-out.
    bool awaitAcknowledgement(const bool& flag);
    void noResponse();
    std::uint16_t readChecksum();
    bool sendDecodeLines();
    void rewriteMarkLine(DownloadState& state, std::string& line, char letter);
    void rewriteColumn(DownloadState& state, std::string& line);
    void writeChecksum(std::uint16_t checksum);
    int headerCode(std::size_t first) const;
    bool decodeDoubleSided() const;
    bool isRearSide(int code) const;
    void mergeSide(int code);
    void clearReplyNumber() noexcept { m_replyNumber.clear(), m_replyNumberTooLong = false; }
    // The reply number, or -1 when there is none or it is not 0..65535.
    long replyValue() const;

    TDecode* m_decode = nullptr;
    int m_charDelay = 0;
    std::uint8_t m_addThreshold = 6;
    bool m_initialised = false;
    std::vector<std::uint8_t> m_sideMask = std::vector<std::uint8_t>(kSheetBufferSize, 0);
    int m_savedSideCode = 0;
    bool m_secondPass = false;
    std::string m_settingsCommand = "+q";
    std::string m_replyNumber;
    bool m_replyNumberTooLong = false;
    bool m_replyFlag = false;
    bool m_lineAcknowledged = false;
    bool m_checksumReceived = false;
    std::uint16_t m_checksum = 0;
    std::uint16_t m_modelNumber = 0;
    bool m_recordOverflow = false;
};

} // namespace km
