/*
 * Turns each scanned record into a document aligned on the first sheet's start column and offers
 * it to SheetAcceptance. OpenOutput has to come first, since it builds the editor, the log and the
 * acceptance, each needed by the next step; CheckSheet throws without them. CheckSheet finds the
 * paper a sheet belongs to and has the document judged and taken, after which AcceptSheet only
 * updates counts and status and clears the list of papers. CloseOutput writes the totals and drops
 * the acceptance and the editor, but keeps the log object.
 */
#include "workspace/intake/KMSheet.h"

#include "capture/Scan.h"
#include "model/exam/PaperInfo.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>

namespace km {

namespace {

constexpr HelpContext kCaptureHelp = 22222;

} // namespace

TKMSheet::TKMSheet(const std::filesystem::path& decodeFile, CaptureContext& context, KMSheetRun run)
    : TSheet(decodeFile, context), m_run(std::move(run))
{
    // Without a decode the buffer stays empty, and CheckSheet throws before using it.
    if (m_decode)
        m_document.assign(static_cast<std::size_t>(m_recordLength) + 1, '\0');
    LengthErrorHelp = 0;
    DocumentCodeErrorHelp = 0;
    SkewErrorHelp = 0;
    BlackTestErrorHelp = 0;
    WhiteTestErrorHelp = 0;
    // Starting values for independent single sheets; OpenOutput turns both off for a paper of
    // several pages.
    AnyOrder = true;
    SingleSheets = true;
}

TKMSheet::~TKMSheet()
{
    // The acceptance was built on the editor and the log, so it goes first. Left to member order,
    // the log would be destroyed before it.
    m_acceptance.reset();
    m_editor.reset();
}

void TKMSheet::ResetDocument()
{
    if (m_acceptance)
        m_acceptance->PapersTaken.clear();
}

void TKMSheet::OpenOutput(const std::filesystem::path&, int)
{
    m_editor = std::make_unique<CandidateEditorModel>(m_run.setup, EditorMode::Acceptance);
    // Made before the acceptance, which takes a reference to it, but opened only further down.
    m_log = std::make_unique<ScanLog>(m_run.logPath);
    m_acceptance = std::make_unique<SheetAcceptance>(
        *m_editor,
        AcceptServices{m_run.store, m_run.seek, m_context.messages, m_run.prompter, *m_log, m_run.clock, m_run.keys},
        m_run.file);
    // One paper printed over several pages: the loop asks for each page in
    // turn and hands the document over once all are read.
    const auto& sheet = m_run.setup.sheet;
    // Applies only to a sheet definition with exactly one paper, for example one paper of 3 pages.
    // With several papers the constructor's values stay.
    if (sheet.Info.PaperCount == 1) {
        if (const auto* spec = GetPaperSpec(sheet, 1); spec && spec->NumPages > 1) {
            AnyOrder = false;
            SingleSheets = false;
        }
    }
    m_log->open();
    m_log->writeRunHeader(!m_run.setup.settings.StopOnError, m_run.clock.now());
    // Set last: if opening the log or writing its header throws, CloseOutput finds no open run and
    // writes no footer.
    m_open = true;
}

void TKMSheet::CloseOutput()
{
    if (!m_open)
        return;
    // Cleared before the footer is written, so a second call does nothing even if this one fails.
    // The guard below drops the acceptance and the editor in either case.
    m_open = false;
    struct Release {
        TKMSheet& sheet;
        ~Release()
        {
            sheet.m_acceptance.reset();
            sheet.m_editor.reset();
        }
    } release{*this};
    m_log->writeRunFooter(!m_run.setup.settings.StopOnError, m_accepted, m_rejected, m_run.clock.now());
    OfferLogView(*m_log, m_context.messages, "Scan Log", m_run.viewLog);
}

// Always returns false, so that CheckSheet can leave with the reason in a single statement. Driver
// and log are each told only if present; no count is changed here.
bool TKMSheet::refuse(const std::string& why)
{
    // Reading the document at a position that belongs to another document
    // would store another paper's marks under this candidate.
    if (m_driver)
        m_driver->SetSheetStatus("Sheet Rejected, " + why);
    if (m_log && m_log->isOpen())
        m_log->writeLine(LogTime(m_run.clock.now()) + " Sheet rejected, " + why);
    return false;
}

bool TKMSheet::CheckSheet()
{
    if (!m_acceptance || !m_decode)
        throw Error("The capture output is not open");
    // Wipes the previous document, since a shorter record would otherwise leave its tail behind.
    std::fill(m_document.begin(), m_document.end(), '\0');
    const int c = m_decode->Sheet(1).Start;
    if (c < 1)
        return refuse("the decode gives no start column for its first sheet");
    // Start columns count from 1. With c = 11 the first 10 characters are dropped and column 11
    // lands at index 0.
    const auto from = static_cast<std::size_t>(c - 1);
    if (from < m_record.size())
        std::copy(m_record.begin() + static_cast<std::ptrdiff_t>(from), m_record.end(), m_document.begin());

    const auto& sheet = m_run.setup.sheet;
    bool found = false;
    for (int i = 1; i <= sheet.Info.PaperCount; ++i) {
        const auto* spec = GetPaperSpec(sheet, i);
        // A paper with FirstPage 3 and NumPages 2 covers sheets 3 and 4. The loop does not stop at
        // a match: if papers overlap, each is added to PapersTaken and the last one sets
        // CurrentPaper and the range.
        if (!spec || m_currentSheet < spec->FirstPage || m_currentSheet >= spec->FirstPage + spec->NumPages)
            continue;
        m_acceptance->CurrentPaper = i;
        m_acceptance->PapersTaken.push_back(i);
        SetSheetRange(spec->FirstPage, spec->NumPages);
        found = true;
    }
    if (!found)
        return refuse("sheet " + std::to_string(m_currentSheet) + " belongs to no paper");
    // Checked before m_firstInRange is used as an index into the decode's sheets.
    if (m_firstInRange < 1 || m_firstInRange > std::min(m_decode->SheetCount(), kMaxSheetRecords))
        return refuse("the paper's first page is not a sheet of the decode");
    // Position within the shifted document, again counted from 1: a start column of 91 with c = 11
    // gives 81.
    const int position = m_decode->Sheet(m_firstInRange).Start - c + 1;
    auto* driver = m_driver.get();
    return m_acceptance->AcceptSheet(m_document, position, [driver](int destination) {
        if (driver)
            driver->OutputSheet(destination);
    });
}

void TKMSheet::AcceptSheet()
{
    try {
        auto& scanner = driver();
        scanner.SetSheetStatus("Sheet Accepted");
        // Counts sheets rather than documents, by adding the size of the range. ResetDocument
        // comes last, so an exception on the way leaves PapersTaken as it was.
        m_accepted += m_rangeCount;
        scanner.SetAcceptedCount(m_accepted);
        scanner.SetScannerStatus("Writing data");
        ResetDocument();
    } catch (const std::exception&) {
        m_context.messages.show(MessageType::Error, "An error occured attempting to save the record",
                                {MessageButton::OK}, kCaptureHelp);
    }
}

} // namespace km
