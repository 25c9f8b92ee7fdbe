/*
 * Chains a series of yes-or-no steps in which the first refusal ends the command, then sends the
 * work either to a sheet object built here or to an import behind the port interface. ScanNewForms
 * sets the order and StartCapture is its reader branch; CaptureKeySheet enters lower down, at
 * runSheets, and so skips the checks, the pack and the batch question. BatchValue carries the
 * operator's answer from askBatch to StartCapture, and DecodeLoaded carries the dialog's state
 * from one run to the next. Scope guards restore the controls and the window, so early returns and
 * exceptions need no clean-up of their own.
 */
#include "workspace/intake/CaptureRun.h"

#include "capture/CaptureContext.h"
#include "foundation/controls/BaseForm.h"
#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "workspace/intake/KMSheet.h"
#include "model/resfile/ResponseDocument.h"

#include <algorithm>
#include <cstdint>

namespace km {

namespace {

// Runs `undo` however the scope ends.
template <typename F>
struct Finally {
    // Must not let an exception out: the destructor is implicitly noexcept, so one escaping from
    // here would end the program.
    F undo;
    ~Finally() { undo(); }
};
// Lets a guard be written as `Finally x{lambda}`; before C++20 an aggregate's template argument is
// not deduced without such a guide.
template <typename F>
Finally(F) -> Finally<F>;

} // namespace

std::filesystem::path DecodeFileOf(const TSheetDef& sheet, const std::filesystem::path& databaseFolder)
{
    std::string name = sheet.FileName;
    // On POSIX a backslash is an ordinary character, so without this a name like "forms\A4.def"
    // would seem to have no folder and be put under databaseFolder.
    std::replace(name.begin(), name.end(), '\\', '/');
    std::filesystem::path file(name);
    file.replace_extension(".dec");
    // "A4.def" becomes databaseFolder/"A4.dec", while "forms/A4.def" becomes "forms/A4.dec" and is
    // not joined to databaseFolder.
    if (!file.has_parent_path())
        file = databaseFolder / file;
    return file;
}

std::int32_t ProposedBatchNumber(const std::vector<std::string>& values)
{
    // Holds the next free number, not the highest seen: "3", "x", "7", "5" take it from 1 to 4,
    // then to 8, where 5 is too low to move it. An empty list gives 1.
    std::int64_t running = 1;
    for (const auto& value : values) {
        const auto number = parseIntStr(TrimStr(value));
        // INT32_MAX itself is passed over, so that adding one still fits the 32-bit result.
        if (number && *number >= running && *number < INT32_MAX)
            running = *number + 1;
    }
    return static_cast<std::int32_t>(running);
}

std::vector<std::pair<std::string, bool>> ScanSummaryOptions(const TSystemRec& settings)
{
    std::vector<std::pair<std::string, bool>> options{
        {"Stop on errors", settings.StopOnError},
        {"Treat missing mark as error", settings.StopOnMissing},
        {"Reject Candidate No. errors", settings.RejectCandNoErrors},
        {"Automatic overwrite", settings.AutoOverwrite},
    };
    // The two thresholds are listed only when they are not zero, and then always as switched on;
    // the four switches above appear in either state. A FirstMissing of 5 gives "Stop if first 5
    // responses are blank".
    if (settings.FirstMissing != 0)
        options.emplace_back("Stop if first " + std::to_string(settings.FirstMissing) + " responses are blank", true);
    if (settings.PercentMissing != 0)
        options.emplace_back("Stop if " + std::to_string(settings.PercentMissing) + "% or more responses are blank",
                             true);
    return options;
}

CaptureRun::CaptureRun(ResponseDocument& document, TSystemRec& settings, std::uint8_t captureDevice,
                       MessageService& messages, const KeyState& keys, CaptureRunPort& port)
    : m_document(document), m_settings(settings), m_device(captureDevice), m_messages(messages), m_keys(keys),
      m_port(port)
{
}

bool CaptureRun::checkCandidates()
{
    // The question comes up only when ForceImport is set and the file holds no records; otherwise
    // the run goes on without asking.
    if (!m_settings.ForceImport || m_document.RecordCount != 0)
        return true;
    if (m_messages.show(MessageType::Confirmation,
                        "No candidate records have been imported.\r\n\r\nDo you want to import now?",
                        {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
        != mrYes)
        return false;
    return m_port.importCandidates();
}

bool CaptureRun::checkScores(bool& keyFromFile)
{
    if (m_port.scoresDefined())
        return true;
    // For text files a refusal is no dead end: the run goes on and keyFromFile tells
    // importResponses to take the key from the file. For the other devices a refusal stops the
    // run.
    if (m_device == kDeviceTextFiles) {
        if (m_messages.show(MessageType::Confirmation,
                            "Correct answers and score values have not been set up for this exam.\r\n"
                            "Key them in now?\r\n\r\n(Click 'No' to read them from the candidate answers file.)",
                            {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
            != mrYes) {
            keyFromFile = true;
            return true;
        }
    } else if (m_messages.show(MessageType::Confirmation,
                               "Correct answers and score values have not been set up for this exam.\r\n\r\n"
                               "Do you want to define these now?",
                               {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
               != mrYes) {
        tellNotStarted();
        return false;
    }
    // Reached after a Yes for either kind of device. Leaving the editor without a stored key stops
    // the run just as a No does.
    if (m_port.defineScoresNow())
        return true;
    tellNotStarted();
    return false;
}

void CaptureRun::tellNotStarted()
{
    m_messages.show(MessageType::Information,
                    "The capture run was not started: the correct answers and score values of this exam must be "
                    "defined first (Edit > Correct Answers and Scores).",
                    {MessageButton::OK}, kNoHelpContext);
}

bool CaptureRun::checkPort()
{
    if (m_device != kDeviceReader)
        return true;
    // The port is tested again after each visit to the options, so the loop ends only with a port
    // that is present or an answer other than Yes.
    while (!m_port.configuredPortPresent()) {
        if (m_messages.show(MessageType::Confirmation,
                            "Communications settings are incorrect. Do you want to configure communications now?",
                            {MessageButton::Yes, MessageButton::No, MessageButton::Help},
                            GetClassHelpContext("TOptionsForm", "tsCommunications"))
            != mrYes)
            return false;
        m_port.showCommunicationsOptions();
    }
    return true;
}

bool CaptureRun::askBatch()
{
    const auto& sheet = *m_document.SheetDef;
    // Cleared first, so that a sheet without a batch field, or a cancelled question, cannot leave
    // the previous run's number in place.
    BatchValue.reset();
    if (sheet.BatchField <= 0)
        return true;
    std::vector<std::string> values;
    {
        // The controls are detached while the loop below moves through the whole table. The inner
        // block ends before the question is asked, so they are live again when the dialog opens.
        m_port.setControlsEnabled(false);
        Finally enable{[this] { m_port.setControlsEnabled(true); }};
        auto& table = m_document.table();
        // A BatchField of 3 reads column "USER3".
        const std::string column = "USER" + std::to_string(sheet.BatchField);
        for (bool more = table.first(); more; more = table.next())
            values.push_back(table.text(column));
        // Leaves the table on its first record, not on the one that was current before the walk.
        table.first();
    }
    std::string proposal = std::to_string(ProposedBatchNumber(values));
    // Repeats until the text is a whole number from 0 to INT32_MAX or the operator cancels. Zero
    // is accepted although proposals start at 1, and a rejected text is offered again for
    // correction.
    for (;;) {
        const auto answer = m_port.askBatchNumber(sheet.BatchLabel, sheet.BatchValuesLength, proposal);
        if (!answer)
            return false;
        // The run never starts with a batch value that is no number.
        if (const auto number = parseIntStr(TrimStr(*answer)); number && *number >= 0 && *number <= INT32_MAX) {
            BatchValue = static_cast<std::int32_t>(*number);
            return true;
        }
        m_messages.show(MessageType::Error, "'" + *answer + "' is not a valid " + sheet.BatchLabel + ".",
                        {MessageButton::OK}, kNoHelpContext);
        proposal = *answer;
    }
}

bool CaptureRun::ScanNewForms()
{
    bool keyFromFile = false;
    if (!checkCandidates() || !checkScores(keyFromFile) || !checkPort())
        return false;
    // Comes before the batch question, so the table has been packed even if the operator then
    // cancels.
    m_document.table().pack();
    if (!askBatch())
        return false;
    m_port.saveCopy();

    // From here on the window is brought up to date however the run ends;
    // a run that fails is reported and the file still saved.
    Finally refresh{[this] {
        try {
            m_document.recount();
        } catch (const std::exception&) {
            // The refresh below shows what the table still allows.
        }
        m_port.refreshWindow();
    }};
    // Failures of the run are reported here and go no further, so the second saveCopy and the true
    // result follow them too. The refresh guard acts last, after that copy.
    try {
        switch (m_device) {
        case kDeviceReader:
            StartCapture();
            break;
        case kDeviceTextFiles:
        case kDeviceOnlineTests:
            m_port.importResponses(keyFromFile);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        ShowErrorDetails(m_messages, e.what(), &e, kNoHelpContext);
    }
    m_port.saveCopy();
    CandidateRangeAllowed = false;
    return true;
}

void CaptureRun::StartCapture()
{
    m_port.setControlsEnabled(false);
    Finally enable{[this] { m_port.setControlsEnabled(true); }};

    const auto decodeFile = DecodeFileOf(*m_document.SheetDef, m_settings.DatabaseFolder);
    if (m_settings.ShowScanSummary) {
        bool showAgain = m_settings.ShowScanSummary;
        // Cancel leaves before showAgain is stored, so the setting changes only when the summary
        // is confirmed.
        if (!m_port.showScanSummary(ScanSummaryOptions(m_settings), showAgain))
            return;
        m_settings.ShowScanSummary = showAgain;
    }

    auto run = m_port.sheetRun();
    // Stays without a value when the sheet has no batch field.
    run.file.batchNumber = BatchValue;
    run.setup.keyCapture = false; // the sheets of this run are candidate sheets
    runSheets(decodeFile, std::move(run));
    m_port.refreshWindow();
    // Set only when runSheets returns normally; an exception from it skips this line. The other
    // change flags are kept.
    m_document.fileState.changeFlags |= kChangeCaptureStarted;
}

// Shared by candidate runs and key captures; what becomes of the sheets depends on the `run`
// passed in. Exceptions are not caught here: ScanNewForms reports those of its own runs, while
// CaptureKeySheet passes them to its caller.
void CaptureRun::runSheets(const std::filesystem::path& decodeFile, KMSheetRun run)
{
    TKMSheet sheet(decodeFile, m_port.captureContext(), std::move(run));
    CaptureDialogOutcome outcome;
    {
        struct StoreFoundPort {
            CaptureRun& run;
            // A reference, because the guard is built before the dialog fills the outcome in. If
            // the dialog throws, the outcome is still empty and nothing is saved; if CloseOutput
            // throws, a port already found is still stored.
            CaptureDialogOutcome& outcome;
            ~StoreFoundPort()
            {
                if (!outcome.foundPort)
                    return;
                try {
                    run.m_port.saveFoundPort(outcome.foundPort->first, outcome.foundPort->second);
                } catch (const std::exception&) {
                    // The settings save tells the operator itself.
                }
            }
        } storeFoundPort{*this, outcome};
        sheet.OpenOutput({}, kOutputAppend);
        // Read once, at this moment: Shift held down as the run begins turns the preview on.
        sheet.Preview = m_keys.shiftDown();
        outcome = m_port.runCaptureDialog(sheet, DecodeLoaded, m_settings.StopOnBlank);
        // Kept in the CaptureRun, so the next run's dialog is told whether the decode is already
        // loaded.
        DecodeLoaded = outcome.decodeLoaded;
        sheet.CloseOutput();
    }
}

void CaptureRun::CaptureKeySheet(AnswerKeyEditorModel& key)
{
    // The correct-answers sheet is copied into the editor's grid instead of
    // becoming a candidate; nothing reaches the table.
    auto run = m_port.sheetRun();
    // StartCapture sets this flag to false for candidate sheets. `key` is passed on as a plain
    // pointer and must outlive the call.
    run.setup.keyCapture = true;
    run.file.keyEditor = &key;
    runSheets(DecodeFileOf(*m_document.SheetDef, m_settings.DatabaseFolder), std::move(run));
}

} // namespace km
