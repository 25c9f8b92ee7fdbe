// The sheet object of a capture run: identifies each read sheet, tests its
// length, skew and black and white marks, merges its fields into the
// document record, decides when a document is complete and counts accepted
// and rejected documents. The base writes accepted records to a
// captured-data file; the program's own sheet object derives from it.
#pragma once

#include "capture/CaptureContext.h"
#include "capture/Decode.h"
#include "platform/UniqueFd.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TScanner;

// Help contexts of the sheet tests' messages.
inline constexpr HelpContext kLengthErrorHelp = 8002;
inline constexpr HelpContext kDocumentCodeErrorHelp = 8003;
inline constexpr HelpContext kSkewErrorHelp = 8004;
inline constexpr HelpContext kBlackTestErrorHelp = 8005;
inline constexpr HelpContext kWhiteTestErrorHelp = 8006;

// Modes of the captured-data file.
inline constexpr int kOutputNone = 0;
inline constexpr int kOutputCreate = 1;
inline constexpr int kOutputAppend = 2;

class TSheet {
public:
    // Shows the capture buffer preview text (a window in the program).
    using PreviewViewer = std::function<void(const std::string& text)>;

    // Loads the decode when a name is given; without one the sheet has no
    // decode (the scan loop refuses to run).
    TSheet(const std::filesystem::path& decodeFile, CaptureContext& context);
    TSheet(const TSheet&) = delete;
    TSheet& operator=(const TSheet&) = delete;
    virtual ~TSheet();

    // The operations, in the classic slot order.
    virtual void ResetDocument();
    virtual bool IsDocumentComplete();
    virtual bool HasPartialDocument() const;
    virtual bool ConfirmEndOfDocument();
    virtual bool ProcessSheet();
    virtual void OpenOutput(const std::filesystem::path& fileName, int mode);
    virtual void CloseOutput();
    virtual bool CheckSheet();
    virtual void AcceptSheet();
    virtual void RejectSheet();
    virtual void SetSheetRange(int first, int count);

    // The sheet object owns the driver from now on (null frees the one it
    // has); a driver that needs the decode gets it.
    void AttachScanner(std::unique_ptr<TScanner> driver);
    TScanner* Scanner() const noexcept { return m_driver.get(); }
    TDecode* Decode() const noexcept { return m_decode.get(); }

    int CurrentSheet() const noexcept { return m_currentSheet; }
    void SetCurrentSheet(int sheet) noexcept { m_currentSheet = sheet; }
    int ExpectedSheet() const noexcept { return m_expectedSheet; }
    int SheetsRead() const noexcept { return m_sheetsRead; }
    void CountSheetRead() noexcept { ++m_sheetsRead; }
    bool SheetSeen(int sheet) const { return m_seen.at(static_cast<std::size_t>(sheet)); }
    int AcceptedCount() const noexcept { return m_accepted; }
    int RejectedCount() const noexcept { return m_rejected; }
    int FailingSide() const noexcept { return m_failingSide; }
    const std::string& Record() const noexcept { return m_record; }
    bool OutputOpen() const noexcept { return m_outputOpen; }

    bool AnyOrder = false;
    bool SingleSheets = false;
    bool Preview = false;
    HelpContext LengthErrorHelp = kLengthErrorHelp;
    HelpContext DocumentCodeErrorHelp = kDocumentCodeErrorHelp;
    HelpContext SkewErrorHelp = kSkewErrorHelp;
    HelpContext BlackTestErrorHelp = kBlackTestErrorHelp;
    HelpContext WhiteTestErrorHelp = kWhiteTestErrorHelp;
    void SetPreviewViewer(PreviewViewer viewer) { m_previewViewer = std::move(viewer); }

    // The sheet record (1..) whose length the reader's side codes match,
    // with every matched record's document code in `codes` (-1: no match).
    // `sheet` stays 0 when the reader reports no side codes.
    bool MatchSheetLength(int& sheet, std::vector<long>& codes);
    bool IdentifySheet(int& sheet, const std::vector<long>& codes, long& numberRead);
    bool SkewTest(int sheet);
    // 0 passed, 1 black test failed, 2 white test failed.
    int BlackWhiteTest(int sheet);

protected:
    CaptureContext& m_context;
    std::unique_ptr<TDecode> m_decode;
    std::unique_ptr<TScanner> m_driver;
    std::string m_record;
    std::uint16_t m_recordLength = 0;
    int m_expectedSheet = 1;
    int m_currentSheet = 0;
    std::array<bool, kMaxSheetRecords + 1> m_seen{};
    int m_sheetsRead = 0;
    int m_firstInRange = 1;
    int m_rangeCount = 0;
    int m_failingSide = 0;
    int m_accepted = 0;
    int m_rejected = 0;

    TScanner& driver() const;
    void markAllUnseen() noexcept { m_seen.fill(false); }
    // An error box with OK and Help, the last-sheet status and the error code.
    void sheetError(const std::string& text, const char* status, int code, HelpContext help);

private:
    bool runSheetTests();
    void mergeFields(int sheet);
    // Reads `digits` mark fields from field number `first` (from 1) as a
    // decimal number of hexadecimal digit values.
    long readNumber(int first, int digits, bool blankFirst);
    bool markPositionsFail(std::uint16_t position, bool second, const char* failing);
    void restartDocument();
    void appendRecord();

    int m_outputMode = kOutputNone;
    bool m_outputOpen = false;
    UniqueFd m_output;
    std::filesystem::path m_outputFile;
    PreviewViewer m_previewViewer;
};

} // namespace km
