// The program's sheet object of a capture run: instead of writing captured
// documents to a data file it hands each complete document to sheet
// acceptance, which makes it a candidate record of the open response file
// (or, in a key capture, the answer key). The run's log is opened with the
// output and closed, with its counts, when the scan loop ends.
#pragma once

#include "capture/Sheet.h"
#include "workspace/intake/Accept.h"
#include "workspace/editor/ResponseInfo.h"
#include "workspace/intake/ScanLog.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace km {

// Everything the run's acceptance works with, handed to the sheet object
// when it is made; the editor and the log are made when the output opens.
struct KMSheetRun {
    EditorSetup setup;
    RecordStore& store;
    CandidateSeek& seek;
    AcceptPrompter& prompter;
    const Clock& clock;
    const KeyState& keys;
    AcceptFile file;
    std::filesystem::path logPath;
    // Shows the run's log lines ("View Scan Log") when the operator asks.
    std::function<void(const std::string& caption, const std::string& text)> viewLog;
};

class TKMSheet final : public TSheet {
public:
    TKMSheet(const std::filesystem::path& decodeFile, CaptureContext& context, KMSheetRun run);
    ~TKMSheet() override;

    void ResetDocument() override;
    // The arguments are not used: no data file is written.
    void OpenOutput(const std::filesystem::path& fileName, int mode) override;
    void CloseOutput() override;
    bool CheckSheet() override;
    void AcceptSheet() override;

    // The run's acceptance while the output is open; null otherwise.
    SheetAcceptance* Acceptance() const noexcept { return m_acceptance.get(); }
    const ScanLog* Log() const noexcept { return m_log.get(); }
    bool RunOpen() const noexcept { return m_open; }

private:
    bool refuse(const std::string& why);

    KMSheetRun m_run;
    std::string m_document;
    std::unique_ptr<CandidateEditorModel> m_editor;
    std::unique_ptr<SheetAcceptance> m_acceptance;
    std::unique_ptr<ScanLog> m_log;
    bool m_open = false;
};

} // namespace km
