// The capture run: setting up the port and the driver, and the scan loop.
#include "capture/CaptureSession.h"

#include "capture/Scan.h"
#include "capture/Sheet.h"
#include "foundation/controls/BaseForm.h"
#include "foundation/text/StringUtils.h"

namespace km {

namespace {

// The dialog's class name keys the help of the loop's messages.
const NamedHelpOwner kScanFormHelp("TfrmScanForm");

// How long the loop waits for reader events between its checks.
constexpr serial::Millis kLoopWait{100};

// Called while the members are being initialised, so a context without a pump makes the
// constructor throw and no session comes to exist.
serial::EventPump& pumpOf(CaptureContext& context)
{
    if (!context.pump)
        throw Error("The capture run has no event pump");
    return *context.pump;
}

} // namespace

// The port is built on m_pump, so m_pump must stay declared before m_port in the class: members
// are initialised in the order of declaration, not of this list.
CaptureSession::CaptureSession(CaptureContext& context, serial::PortMap ports, ScannerFactory factory,
                               ReaderSettingsSource settings)
    : m_context(context), m_pump(pumpOf(context)), m_port(m_pump, std::move(ports)), m_factory(std::move(factory)),
      m_settings(std::move(settings))
{
}

CaptureSession::~CaptureSession()
{
    // The sheet owns the driver, but the driver works on m_port, which dies with this session. The
    // comparison leaves alone a driver that someone else has attached since. The sheet must
    // therefore outlive the session.
    if (m_sheet && m_scanner && m_sheet->Scanner() == m_scanner)
        m_sheet->AttachScanner(nullptr);
    m_ownScanner.reset();
}

void CaptureSession::SetDecodeLoaded(bool loaded)
{
    // Kept here as well, so that a flag set before Prepare reaches the driver made there.
    m_decodeLoaded = loaded;
    if (m_scanner)
        m_scanner->SetDecodeLoaded(loaded);
}

bool CaptureSession::GetDecodeLoaded() const
{
    return m_scanner ? m_scanner->DecodeLoaded() : m_decodeLoaded;
}

void CaptureSession::SetTraceFile(const std::filesystem::path& file)
{
    m_port.setTrace(std::make_unique<serial::SerialTrace>(), file);
}

// The sheet has to be set before this call, because the driver is attached to it only here. The
// settings are loaded first since the factory chooses the driver by them.
void CaptureSession::Prepare(CaptureDisplay* display)
{
    m_display = display;
    m_omr.Load(m_settings);
    m_com.Load(m_settings);
    auto scanner = m_factory(m_omr, m_port, m_context, display);
    if (!scanner)
        throw Error("No driver exists for the reader model " + std::to_string(m_omr.Model()));
    scanner->SetSwapOutput(m_omr.SwapOutput());
    scanner->SetBaudRate(m_com.Baud());
    // The markers are the ASCII control characters STX and ETX; for the NCS model none are set
    // here.
    if (m_omr.Model() != kModelNcs)
        scanner->SetMarkers("\x02", "", "\x03");
    scanner->SetDecodeLoaded(m_decodeLoaded);
    // Taken before the move, which empties the unique_ptr. The other methods use this pointer
    // whoever owns the driver.
    m_scanner = scanner.get();
    if (m_sheet)
        m_sheet->AttachScanner(std::move(scanner));
    else
        m_ownScanner = std::move(scanner);
}

bool CaptureSession::Stopped() const
{
    // The driver's flag counts as soon as there is a driver; m_stopped only answers before that.
    return m_scanner ? m_scanner->Stopped() : m_stopped;
}

void CaptureSession::Start()
{
    // Also returns when Done came first, since Done sets m_started.
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    m_result = RunScanLoop();
    m_running = false;
    m_stopped = true;
    // A run that ended by an error may not have set the driver's flag; setting it here lets the
    // dialog close.
    if (m_scanner)
        m_scanner->Stop();
}

// During a run this only sets the stop flags; the loop notices at its next check and RunScanLoop
// closes the output itself.
void CaptureSession::Done()
{
    if (m_scanner) {
        m_scanner->SetScannerStatus("Cancel request acknowledged");
        m_scanner->Stop();
    }
    m_stopped = true;
    if (!m_started) {
        m_started = true; // the loop never runs now
        if (m_sheet)
            m_sheet->CloseOutput();
    }
}

void CaptureSession::showError(const std::string& text)
{
    MessageDlgHelp(m_context.messages, &kScanFormHelp, text, MessageType::Error, {MessageButton::OK},
                   kNoHelpContext);
}

// The outer try reports a missing part or a failed set-up, the inner one a failure of the port or
// the loop. Each path goes on to close the sheet's output and return m_result.
int CaptureSession::RunScanLoop()
{
    m_result = kScanNormal;
    try {
        // Checked before setUpRun, which clears the flag. A stopped driver skips the scan; a
        // missing one passes, so that the checks below can report it.
        if (!(m_scanner && m_scanner->Stopped())) {
            if (!m_sheet) {
                // Set before the throw, because the handler only shows the message and leaves the
                // result as it is.
                m_result = kScanNoSheet;
                throw Error("No sheet object was supplied");
            }
            if (!m_sheet->Decode()) {
                m_result = kScanNoDecode;
                throw Error("No decode object was supplied");
            }
            if (!m_scanner)
                throw Error("No scanner driver was created");
            setUpRun();
            try {
                if (!m_port.isOpen())
                    m_port.open();
                firstRequest();
                while (!m_scanner->Stopped()) {
                    if (m_scanner->SheetReceived()) {
                        if (!m_scanner->SheetFailed())
                            m_scanner->ReadSheet(m_sheet->Decode()->Header().DoubleSided);
                        // Asked again after ReadSheet, so that a failure found while reading
                        // counts too.
                        const bool failed = m_scanner->SheetFailed();
                        // A sheet the reader could not deliver whole leaves
                        // by the reject output, also when the run ends now.
                        if (failed)
                            m_sheet->RejectSheet();
                        if (!m_scanner->Stopped()) {
                            if (!failed)
                                handleSheet();
                            // Handles waiting events without delay, so that a "Done" among them is
                            // seen before another sheet is requested.
                            m_pump.processEvents(serial::Millis{0});
                            if (!m_scanner->Stopped())
                                m_scanner->RequestSheet();
                            m_pump.processEvents(serial::Millis{0});
                        }
                    }
                    // No wait once stopped: the end of the document is then settled at once.
                    if (!m_scanner->Stopped())
                        m_pump.processEvents(kLoopWait);
                    // A stop is not final. If the sheet does not confirm the end, the flag is
                    // cleared and another sheet requested, which keeps the loop going.
                    if (m_scanner->Stopped() && !m_sheet->ConfirmEndOfDocument()) {
                        m_scanner->ClearStop();
                        m_scanner->RequestSheet();
                    }
                }
            } catch (const std::exception& e) {
                // The operator is told which port and device to check, and why.
                const auto device = m_port.devicePath();
                showError("A problem occurred when attempting to initialise the scanner.\r\n"
                          "Please check port settings.\r\n\r\nPort: " + m_port.portName() + ", device: " +
                          (device ? device->string() : std::string("none (no serial device is numbered so)")) +
                          "\r\n" + e.what());
                m_result = kScanFailed;
            }
            // Reached after a normal end and after a failure caught above.
            m_port.close();
        }
    } catch (const std::exception& e) {
        ShowErrorDetails(m_context.messages,
                         std::string("During the scanning process, the following error occurred:\r\n") + e.what(), &e,
                         kNoHelpContext);
    }
    // Always, whatever ended the run: the captured documents are kept.
    if (m_sheet) {
        // Has its own try so that a failure here is shown and the result still returned; an
        // exception leaving this method would skip the end of Start and leave m_running set.
        try {
            m_sheet->CloseOutput();
        } catch (const std::exception& e) {
            ShowErrorDetails(m_context.messages,
                             std::string("During the scanning process, the following error occurred:\r\n") + e.what(),
                             &e, kNoHelpContext);
        }
    }
    return m_result;
}

void CaptureSession::setUpRun()
{
    // The port gets its settings here, before RunScanLoop opens it.
    m_port.setPortNumber(m_com.PortNo());
    m_port.setBaud(m_com.Baud());
    m_port.setParity(static_cast<serial::Parity>(m_com.Parity()));
    m_port.setDataBits(m_com.DataBits());
    m_port.setStopBits(m_com.StopBits());
    m_scanner->SetAutoDetect(m_com.AutoDetectPort());
    m_sheet->Decode()->BuildFields();
    m_scanner->ResetPortSearch();
    // Must come before the events are pumped below, or a "Done" handled there would be wiped out.
    m_scanner->ClearStop();
    m_scanner->SetDoubleSidedFromHeads(m_omr.Heads());
    m_pump.processEvents(serial::Millis{0});
    if (m_display) {
        m_display->setAcceptedCount("0");
        m_display->setRejectedCount("0");
    }
}

// With port detection on, one request may not be enough: it is repeated while the driver reports
// that it is still searching, and ends when the search does or the operator stops the run.
void CaptureSession::firstRequest()
{
    const bool autoDetect = m_com.AutoDetectPort();
    for (;;) {
        try {
            m_scanner->RequestSheet();
        } catch (const std::exception&) {
            // An error during the search only means another try; any other goes to RunScanLoop,
            // which ends the run.
            if (!(autoDetect && m_scanner->Searching()))
                throw;
        }
        if (!(autoDetect && !m_scanner->Stopped() && m_scanner->Searching()))
            return;
    }
}

// A valid sheet that completes its document is accepted or rejected by CheckSheet. A sheet that is
// not valid falls through to the checks at the end.
void CaptureSession::handleSheet()
{
    bool valid = false;
    try {
        valid = m_sheet->ProcessSheet();
        if (valid) {
            if (m_sheet->IsDocumentComplete()) {
                if (m_sheet->CheckSheet())
                    m_sheet->AcceptSheet();
                else
                    m_sheet->RejectSheet();
            } else {
                // The document still needs sheets, so this one is passed out without a decision.
                m_scanner->OutputSheet(0);
            }
        }
    } catch (const std::exception&) {
        // One sheet that cannot be decided or stored is rejected; the run goes on.
        m_sheet->RejectSheet();
        showError("An Error occurred during data transfer");
        return;
    }
    if (valid)
        return;
    // A code of 0 is taken as a blank sheet. It is rejected and reported only when m_stopOnBlank
    // is set; otherwise nothing is done with it here and the loop requests the next.
    if (m_scanner->FirstSideCode() != 0) {
        m_sheet->RejectSheet();
    } else if (m_stopOnBlank) {
        m_sheet->RejectSheet();
        showError("Blank sheet fed");
    }
}

} // namespace km
