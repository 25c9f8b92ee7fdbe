// The response window's side of a capture run: the capture dialog on the
// program's Qt pump, the batch-number dialog, the overwrite question, the
// log viewer, and the candidate editor through the seam the window is
// given.
#pragma once

#include "capture/CaptureContext.h"
#include "capture/forms/QtPump.h"
#include "model/exam/PaperInfo.h"
#include "workspace/intake/Accept.h"
#include "workspace/intake/CaptureRun.h"
#include "workspace/editor/ResponseInfoSave.h"

#include <functional>
#include <memory>

class QWidget;

namespace km {

class ResponseDocument;
struct TSystemRec;

// What the window does for the run; an empty hook is a step whose window is
// not in the program yet (its question answers "no").
struct CaptureRunHooks {
    std::function<bool()> importCandidates;
    std::function<bool()> defineScoresNow;
    std::function<void()> showCommunicationsOptions;
    std::function<void(bool keyFromFile)> importResponses;
    // The capture-options summary; without it the run starts at once.
    std::function<bool(const std::vector<std::pair<std::string, bool>>& options, bool& showAgain)> scanSummary;
    std::function<void(bool)> setControlsEnabled;
    std::function<bool()> saveCopy;
    std::function<void()> refreshWindow;
    // A candidate row was posted during the run (its record number), so the
    // window can show it at once.
    std::function<void(std::uint32_t recordNo)> recordWritten;
};

class MdiCaptureRun final : public CaptureRunPort, public AcceptPrompter {
public:
    MdiCaptureRun(ResponseDocument& document, TSystemRec& settings, MessageService& messages, const KeyState& keys,
                  AcceptanceEditor* editor, CaptureRunHooks hooks, QWidget* parent);
    ~MdiCaptureRun() override;

    // CaptureRunPort
    bool importCandidates() override;
    bool scoresDefined() override;
    bool defineScoresNow() override;
    bool configuredPortPresent() override;
    void showCommunicationsOptions() override;
    std::optional<std::string> askBatchNumber(const std::string& label, int length,
                                              const std::string& proposal) override;
    void setControlsEnabled(bool enabled) override;
    bool saveCopy() override;
    void importResponses(bool keyFromFile) override;
    bool showScanSummary(const std::vector<std::pair<std::string, bool>>& options, bool& showAgain) override;
    CaptureContext& captureContext() override { return m_context; }
    KMSheetRun sheetRun() override;
    CaptureDialogOutcome runCaptureDialog(TSheet& sheet, bool decodeLoaded, bool stopOnBlank) override;
    void saveFoundPort(std::int32_t portNo, std::int32_t baud) override;
    void refreshWindow() override;

    // AcceptPrompter
    int reviewSheet(CandidateEditorModel& model, const std::function<bool()>& save) override;
    void viewExisting(int paper) override;
    int askOverwrite(const std::string& candNo) override;

private:
    ResponseDocument& m_document;
    TSystemRec& m_settings;
    MessageService& m_messages;
    const KeyState& m_keys;
    AcceptanceEditor* m_editor;
    CaptureRunHooks m_hooks;
    QWidget* m_parent;
    QtPump m_pump;
    CaptureContext m_context{m_messages, &m_pump};
    TPaperInfo m_papers;
    std::unique_ptr<TableRecordStore> m_store;
    std::unique_ptr<TableCandidateSeek> m_seek;
};

} // namespace km
