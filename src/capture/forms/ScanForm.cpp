// The capture dialog: thin over the capture session, which runs the loop.
#include "capture/forms/ScanForm.h"

#include "capture/Sheet.h"
#include "capture/forms/BufferPreviewForm.h"
#include "capture/readers/CreateScanner.h"
#include "foundation/text/StringUtils.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/QtServices.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace km {

namespace {

constexpr int kStartDelayMs = 100;

QLabel* panel(QWidget* parent, const char* name, const char* text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLineEdit* readOnlyEdit(QWidget* parent, const char* name, const char* text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // A count shown, not a field to fill in: Tab and the first focus belong
    // to Done.
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

} // namespace

TfrmScanForm::TfrmScanForm(CaptureContext& context, serial::PortMap ports, ScannerFactory factory,
                           ReaderSettingsSource settings, QWidget* parent)
    : TfrmBase("TfrmScanForm", parent), m_context(context),
      m_session(context, std::move(ports), std::move(factory), std::move(settings))
{
    buildControls();
}

// Delegates with the machine's own ports, driver factory and current settings; the longer
// constructor takes these from its caller instead.
TfrmScanForm::TfrmScanForm(CaptureContext& context, QWidget* parent)
    : TfrmScanForm(context, LoadPortMap(), CreateScanner, ReaderSettingsSource::current(), parent)
{
}

void TfrmScanForm::buildControls()
{
    setWindowTitle("Scanning");
    // With only the title hint given, the window gets no close button, so the usual ways out are
    // Done and Escape, which both end in bCancelClick.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(313, 219);

    auto* pnlCounts = new QFrame(this);
    pnlCounts->setObjectName("pnlCounts");
    pnlCounts->setFrameShape(QFrame::Panel);
    txGoodCount = readOnlyEdit(pnlCounts, "txGoodCount", "0");
    txBadCount = readOnlyEdit(pnlCounts, "txBadCount", "0");
    auto* counts = new QGridLayout(pnlCounts);
    counts->addWidget(new QLabel("Sheets Scanned", pnlCounts), 0, 0, 1, 2, Qt::AlignHCenter);
    counts->addWidget(new QLabel("Accepted", pnlCounts), 1, 0);
    counts->addWidget(new QLabel("Rejected", pnlCounts), 1, 1);
    counts->addWidget(txGoodCount, 2, 0);
    counts->addWidget(txBadCount, 2, 1);

    auto* pnlMessage = new QFrame(this);
    pnlMessage->setObjectName("pnlMessage");
    txLastSheetStatus = readOnlyEdit(pnlMessage, "txLastSheetStatus", "Initialising Scanner.");
    auto* message = new QVBoxLayout(pnlMessage);
    message->setContentsMargins(0, 0, 0, 0);
    message->addWidget(txLastSheetStatus);

    pnlScannerStatus = panel(this, "pnlScannerStatus", "Waiting");
    pnlUserAction = panel(this, "pnlUserAction", "Please Wait .");

    // Named for cancelling but labelled Done: it ends the run and closes the dialog, and Execute
    // still returns the session's own result.
    btnCancel = new QPushButton("Done", this);
    btnCancel->setObjectName("btnCancel");
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->hide();
    btnHelp = new QPushButton("Help", this);
    btnHelp->setObjectName("btnHelp");
    btnHelp->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });

    tmrMain = new QTimer(this);
    tmrMain->setObjectName("tmrMain");
    // The timer repeats by default; Start has to stop it, or it would tick again while the scan
    // loop is running.
    tmrMain->setInterval(kStartDelayMs);
    connect(tmrMain, &QTimer::timeout, this, [this] { Start(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnlCounts);
    layout->addWidget(pnlMessage);
    layout->addWidget(pnlScannerStatus);
    layout->addWidget(pnlUserAction);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
}

// A null sheet is still handed to the session; just the preview hook is skipped. The hook holds a
// pointer to this dialog, so the dialog must be alive whenever the sheet calls it.
void TfrmScanForm::SetSheet(TSheet* sheet)
{
    m_session.SetSheet(sheet);
    if (sheet)
        sheet->SetPreviewViewer([this](const std::string& text) { ShowBufferPreview(text, this); });
}

int TfrmScanForm::Execute()
{
    try {
        // Prepare comes before exec, so a driver that cannot be made is reported without the
        // dialog ever being shown. Only Error is turned into kScanFailed; other exceptions pass to
        // the caller.
        m_session.Prepare(this);
    } catch (const Error& e) {
        ShowErrorDetails(m_context.messages,
                         std::string("During the scanning process, the following error occurred:\r\n") + e.what(), &e,
                         kNoHelpContext);
        return kScanFailed;
    }
    // Blocks until done() is called. The dialog closes with mrCancel in every case, so its own
    // result says nothing about the run and the session is asked instead.
    exec();
    return m_session.Result();
}

// Qt can send this event more than once, for example after the window was hidden, so m_activated
// guards the start. The trace file is set on each show, ahead of the timer that leads to the
// session's start.
void TfrmScanForm::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    m_session.SetTraceFile(GetLocalAppDataFolder(true) / "apd.trc");
    // The loop starts once, a moment after the dialog is first shown.
    if (!m_activated) {
        m_activated = true;
        tmrMain->start();
    }
}

void TfrmScanForm::Start()
{
    // Stopped before the session starts: Start returns only when the loop has ended, and events
    // handled meanwhile could otherwise enter it a second time.
    tmrMain->stop();
    m_session.Start();
    // Set by bCancelClick while the loop was running. The close was put off until here, where the
    // session's loop is no longer on the call stack.
    if (m_closeAfterLoop) {
        done(mrCancel);
        return;
    }
    // The loop ended by itself (the reader failed or stopped): nothing is
    // awaited any more, and the operator is told so.
    setScannerStatus("Stopped");
    setActionText(m_session.Result() == kScanFailed ? "The reader could not be used. Press Done to close."
                                                    : "The run has ended. Press Done to close.");
}

// Ends the run in one of two ways. Before the loop starts or after it has ended, the dialog closes
// at once; while it runs, the session is only asked to stop, and Start closes the dialog when the
// loop returns.
void TfrmScanForm::bCancelClick()
{
    tmrMain->stop(); // before the start: the session closes the output at once
    m_session.Done();
    // Asked after Done(), so the choice rests on the state the session has once it was told to
    // stop.
    if (m_session.Running())
        m_closeAfterLoop = true; // the loop ends first, then the dialog
    else
        done(mrCancel);
}

// Qt calls this for Escape. The default would close the dialog even in the middle of a run, so it
// takes the same path as the Done button.
void TfrmScanForm::reject()
{
    bCancelClick();
}

// A close request from the window system is refused unless the session has stopped and its loop
// has returned, so it cannot take the dialog away from a running loop.
void TfrmScanForm::closeEvent(QCloseEvent* event)
{
    if (m_session.Stopped() && !m_session.Running())
        event->accept();
    else
        event->ignore();
}

void TfrmScanForm::setActionText(std::string_view text)
{
    pnlUserAction->setText(toQString(text));
}

void TfrmScanForm::setScannerStatus(std::string_view text)
{
    pnlScannerStatus->setText(toQString(text));
}

void TfrmScanForm::setSheetStatus(std::string_view text)
{
    txLastSheetStatus->setText(toQString(text));
}

// Counts arrive as finished text; the dialog does no counting or formatting of its own.
void TfrmScanForm::setAcceptedCount(std::string_view text)
{
    txGoodCount->setText(toQString(text));
}

void TfrmScanForm::setRejectedCount(std::string_view text)
{
    txBadCount->setText(toQString(text));
}

} // namespace km
