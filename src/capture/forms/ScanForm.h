// The capture dialog "Scanning": the counters and status panels of one
// capture run, "Done", and the start of the scan loop once it is shown.
#pragma once

#include "capture/CaptureSession.h"
#include "foundation/forms/BaseForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace km {

class TfrmScanForm : public TfrmBase, public CaptureDisplay {
    Q_OBJECT
public:
    // The context's pump is the program's Qt pump, so reader events flow
    // while message boxes are open over the dialog.
    TfrmScanForm(CaptureContext& context, serial::PortMap ports, ScannerFactory factory,
                 ReaderSettingsSource settings = ReaderSettingsSource::current(), QWidget* parent = nullptr);
    // The program's own: the machine's ports and the drivers of this build.
    explicit TfrmScanForm(CaptureContext& context, QWidget* parent = nullptr);

    void SetStopOnBlank(bool on) { m_session.SetStopOnBlank(on); }
    // Keeps the sheet object; its buffer preview opens over this dialog.
    void SetSheet(TSheet* sheet);
    void SetDecodeLoaded(bool loaded) { m_session.SetDecodeLoaded(loaded); }
    bool GetDecodeLoaded() const { return m_session.GetDecodeLoaded(); }
    // Loads the settings, creates the driver, shows the dialog modally and
    // returns the scan loop's result (1 when the driver cannot be made).
    int Execute();
    CaptureSession& Session() noexcept { return m_session; }

    void setActionText(std::string_view text) override;
    void setScannerStatus(std::string_view text) override;
    void setSheetStatus(std::string_view text) override;
    void setAcceptedCount(std::string_view text) override;
    void setRejectedCount(std::string_view text) override;

    QLineEdit* txGoodCount;
    QLineEdit* txBadCount;
    QLineEdit* txLastSheetStatus;
    QLabel* pnlScannerStatus;
    QLabel* pnlUserAction;
    QPushButton* btnCancel;
    QPushButton* btnOK;
    QPushButton* btnHelp;
    QTimer* tmrMain;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void bCancelClick();
    void Start();
    void buildControls();

    CaptureContext& m_context;
    CaptureSession m_session;
    bool m_activated = false;
    bool m_closeAfterLoop = false;
};

} // namespace km
