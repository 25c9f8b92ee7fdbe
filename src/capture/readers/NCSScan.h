// The NCS reader ("Scantron iNSIGHT/NCS OpScan") and the Kendata XR5: both
// send the raw darkness of every mark position, and the driver decides the
// marks itself.
#pragma once

#include "capture/Scan.h"

#include <array>
#include <string>

namespace km {

// The darkness grid in the sheet buffer: 256 rows of 48 tracks.
inline constexpr int kGridTracks = 48;
inline constexpr int kGridRows = 256;
inline constexpr int kSideRows = 125;     // front rows 1-125, rear rows 126-250
inline constexpr int kFirstTextRow = 251; // text rows 251-256
inline constexpr int kTextRows = 6;

class TNCSScanner : public TScanner {
public:
    TNCSScanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display = nullptr);

    // The command table entry of the configuration (0 or 1), 0..22.
    const std::string& Command(int index) const;
    // Entry 0 + letter + text + entry 21 + entry 1.
    std::string Framed(std::string_view letterAndText) const;

    void SendString(std::string_view text) override;
    void ReadSheet(bool doubleSidedDocument) override;
    void RequestSheet() override;
    void PollStatus() override;
    void DecodeMark(TBufferScanField& field, int sideCode) override;
    void ReadRawField(TBufferBarCodeField& field) override;
    void SwapSides() override;
    void SetPrintText(std::string_view text) override;
    void OutputSheet(int destination) override;

    // Slots 17 to 20 of the mark decision.
    virtual int RowOfPosition(const TBufferScanField& field, int sideCode, int rowStep, int i) const;
    virtual int TrackOfPosition(const TBufferScanField& field, int trackStep, int i) const;
    virtual int ReadDarkness(const TBufferScanField& field, int sideCode, int trackStep, int rowStep, int i);
    virtual int ReadCancelDarkness(const TBufferScanField& field, int sideCode, int trackStep, int rowStep, int i);

    void SetThresholds(std::uint8_t dark, std::uint8_t difference, std::uint8_t additive);
    void SetConfig(int config) { m_config = config == 0 ? 0 : 1; }
    void SetAutoStart(bool on) { m_autoStart = on; }
    void SetPrinter(bool on) { m_printer = on; }
    void SetModes();
    // Sends a command and waits for its reply (reply state 16). Mended: the
    // wait also ends on the reply time-out; false when no reply came.
    bool SendAndAwait(std::string_view command, std::string_view statusText);
    // The 12288 bytes of the grid (the buffer preview shows them).
    std::string CopyGrid() const { return std::string(m_sheetData.data(), m_sheetData.size()); }

    // The grid character at row 1..256, track 1..48.
    char GridAt(int row, int track) const { return m_sheetData[cell(row, track)]; }
    std::uint8_t StatusByte(std::size_t index) const;
    int CodeRows() const noexcept { return m_codeRows; }

protected:
    ScannerFamily Family() const override { return ScannerFamily::Ncs; }
    static std::size_t cell(int row, int track)
    {
        return static_cast<std::size_t>((row - 1) * kGridTracks + (track - 1));
    }
    static bool inGrid(int row, int track) { return row >= 1 && row <= kGridRows && track >= 1 && track <= kGridTracks; }
    void setGridRowsToZero(int firstRow, int lastRow);
    // A frame past the receive buffer: tells the operator, fails the sheet
    // and answers true.
    bool FailSheetTooLong();

    std::uint8_t m_addThreshold = 5;
    int m_config = 1;
    bool m_autoStart = false;
    bool m_printer = false;
    int m_charDelay = 0;

private:
    void setMode(char mode);
    void actOnStatus();
    bool markInGrid(int row, int track, const char* prefix);
};

class TXR5Scanner final : public TNCSScanner {
public:
    TXR5Scanner(serial::SerialPort* port, CaptureContext& context, CaptureDisplay* display = nullptr);

    void ReadSheet(bool doubleSidedDocument) override;
    void RequestSheet() override;
    void PollStatus() override;
    void SwapSides() override;
    void OutputSheet(int destination) override;
    int RowOfPosition(const TBufferScanField& field, int sideCode, int rowStep, int i) const override;

    // Where omrout.log goes (the per-user folder of the version by default).
    void SetLogFile(std::filesystem::path file) { m_logFile = std::move(file); }

private:
    // Decodes the frame into grid rows from `firstRow`; the row count, or -1.
    int decodeFrame(int firstRow, std::string& log);

    std::filesystem::path m_logFile;
};

} // namespace km
