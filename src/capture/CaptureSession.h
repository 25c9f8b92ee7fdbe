// One capture run, as the capture dialog drives it: the settings, the
// serial port and the driver for the configured reader model, and the scan
// loop that hands each read sheet to the sheet object until "Done".
#pragma once

#include "capture/CaptureContext.h"
#include "capture/CaptureDisplay.h"
#include "capture/ComParams.h"
#include "capture/OMRParams.h"
#include "capture/Scan.h"
#include "platform/serial/SerialPort.h"

#include <functional>
#include <memory>

namespace km {

class TSheet;

// Results of the scan loop.
inline constexpr int kScanNormal = 0;
inline constexpr int kScanFailed = 1;
inline constexpr int kScanNoDecode = 3;
inline constexpr int kScanNoSheet = 4;

// Makes the driver of the settings' reader model on the port, with the
// model's own settings handed over.
using ScannerFactory = std::function<std::unique_ptr<TScanner>(const TOMRParams&, serial::SerialPort&,
                                                               CaptureContext&, CaptureDisplay*)>;

class CaptureSession {
public:
    // The context's pump must be set: the port and the loop wait in it.
    CaptureSession(CaptureContext& context, serial::PortMap ports, ScannerFactory factory,
                   ReaderSettingsSource settings = ReaderSettingsSource::current());
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;
    // Frees the sheet's driver, which works on this session's port.
    ~CaptureSession();

    void SetStopOnBlank(bool on) noexcept { m_stopOnBlank = on; }
    void SetSheet(TSheet* sheet) noexcept { m_sheet = sheet; }
    void SetDecodeLoaded(bool loaded);
    bool GetDecodeLoaded() const;
    // Traffic trace of the port, written to `file` when the port closes.
    void SetTraceFile(const std::filesystem::path& file);

    // Loads the settings, creates the driver, hands it the decode-loaded
    // flag and attaches it to the sheet. Raises when the driver cannot be made.
    void Prepare(CaptureDisplay* display);
    // The start of the run (once): the scan loop, then the stop flag.
    void Start();
    // The operator's "Done". Before the start the output is closed at once
    // and the loop never runs.
    void Done();
    bool Started() const noexcept { return m_started; }
    bool Running() const noexcept { return m_running; }
    // The dialog may close only while the stop flag is set.
    bool Stopped() const;
    int Result() const noexcept { return m_result; }

    // The scan loop itself; its result as above.
    int RunScanLoop();

    TScanner* Scanner() const noexcept { return m_scanner; }
    serial::SerialPort& Port() noexcept { return m_port; }
    const TOMRParams& OmrParams() const noexcept { return m_omr; }
    const TComParams& ComParams() const noexcept { return m_com; }

private:
    void setUpRun();
    void firstRequest();
    void handleSheet();
    void showError(const std::string& text);

    CaptureContext& m_context;
    serial::EventPump& m_pump;
    serial::SerialPort m_port;
    ScannerFactory m_factory;
    ReaderSettingsSource m_settings;
    TOMRParams m_omr;
    TComParams m_com;
    CaptureDisplay* m_display = nullptr;
    TSheet* m_sheet = nullptr;
    TScanner* m_scanner = nullptr;            // owned by the sheet once attached
    std::unique_ptr<TScanner> m_ownScanner;   // while there is no sheet
    bool m_stopOnBlank = false;
    bool m_decodeLoaded = false;
    bool m_started = false;
    bool m_running = false;
    bool m_stopped = false;
    int m_result = kScanNormal;
};

} // namespace km
