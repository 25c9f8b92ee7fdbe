// "Read Candidate Sheets" without its window: the checks that the response
// file is ready (candidates, answer key, the reader's port), the pack, the
// batch number, the safety copy before the run, the run itself (an OMR
// capture, or an import of responses by the capture method), the safety
// copy after it and the window brought up to date.
#pragma once

#include "foundation/services/KeyState.h"
#include "foundation/services/MessageService.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace km {

class AnswerKeyEditorModel;
class Clock;
class ResponseDocument;
class TSheet;
struct CaptureContext;
struct KMSheetRun;
struct TSheetDef;
struct TSystemRec;

// The capture methods: the OMR reader, OCR data files, online tests.
inline constexpr std::uint8_t kDeviceReader = 1;
inline constexpr std::uint8_t kDeviceTextFiles = 2;
inline constexpr std::uint8_t kDeviceOnlineTests = 3;

// What the capture dialog reports when it has closed.
struct CaptureDialogOutcome {
    bool decodeLoaded = false;
    // The reader was found by the port search: its port and speed.
    std::optional<std::pair<std::int32_t, std::int32_t>> foundPort;
};

// The windows and commands a capture run calls on.
class CaptureRunPort {
public:
    virtual ~CaptureRunPort() = default;
    // The candidate import; true when it ended with OK.
    virtual bool importCandidates() = 0;
    virtual bool scoresDefined() = 0;
    // The answer-key editor; true when the key was stored.
    virtual bool defineScoresNow() = 0;
    virtual bool configuredPortPresent() = 0;
    // The options dialog on its "Communications" page.
    virtual void showCommunicationsOptions() = 0;
    // The exam details dialog asking for the batch number: the edit's text,
    // none on Cancel.
    virtual std::optional<std::string> askBatchNumber(const std::string& label, int length,
                                                      const std::string& proposal) = 0;
    // The table's controls follow the records (true) or not (false).
    virtual void setControlsEnabled(bool enabled) = 0;
    virtual bool saveCopy() = 0;
    // The import of responses from files (capture methods 2 and 3).
    virtual void importResponses(bool keyFromFile) = 0;
    // The capture-options summary: false on Cancel; `showAgain` in and out.
    virtual bool showScanSummary(const std::vector<std::pair<std::string, bool>>& options, bool& showAgain) = 0;
    // The context the capture's sheet object and dialog share.
    virtual CaptureContext& captureContext() = 0;
    // Everything the sheet object's acceptance needs; the batch number is
    // filled in by the run.
    virtual KMSheetRun sheetRun() = 0;
    // The capture dialog, modal, on the sheet object; its reader driver goes
    // before it returns.
    virtual CaptureDialogOutcome runCaptureDialog(TSheet& sheet, bool decodeLoaded, bool stopOnBlank) = 0;
    // Stores and saves the serial settings found by the port search.
    virtual void saveFoundPort(std::int32_t portNo, std::int32_t baud) = 0;
    // Refresh the table, the record count panel and the command states.
    virtual void refreshWindow() = 0;
};

class CaptureRun {
public:
    CaptureRun(ResponseDocument& document, TSystemRec& settings, std::uint8_t captureDevice, MessageService& messages,
               const KeyState& keys, CaptureRunPort& port);

    // The handler of "Read Candidate Sheets". True when a run was started.
    bool ScanNewForms();
    // One OMR capture run for this window.
    void StartCapture();
    // The answer-key editor's Capture from the reader: correct-answers
    // sheets fill `key`'s grid.
    void CaptureKeySheet(AnswerKeyEditorModel& key);

    bool DecodeLoaded = false;            // lives as long as the window
    std::optional<std::int32_t> BatchValue; // this run's batch number
    bool CandidateRangeAllowed = true;    // cleared after a run

private:
    bool checkCandidates();
    bool checkScores(bool& keyFromFile);
    // Says that the run stops here for want of a key.
    void tellNotStarted();
    bool checkPort();
    bool askBatch();
    // The capture dialog over a sheet object of `run` on the decode file.
    void runSheets(const std::filesystem::path& decodeFile, KMSheetRun run);

    ResponseDocument& m_document;
    TSystemRec& m_settings;
    std::uint8_t m_device;
    MessageService& m_messages;
    const KeyState& m_keys;
    CaptureRunPort& m_port;
};

// The decode file of a sheet: its definition file name with ".dec"; a name
// without a folder lies in `databaseFolder`.
std::filesystem::path DecodeFileOf(const TSheetDef& sheet, const std::filesystem::path& databaseFolder);

// The batch number proposed: one more than the highest whole number in the
// batch column at or above 1 (texts that are no number are passed over).
std::int32_t ProposedBatchNumber(const std::vector<std::string>& values);

// The options the capture-options summary lists, with their states.
std::vector<std::pair<std::string, bool>> ScanSummaryOptions(const TSystemRec& settings);

} // namespace km
