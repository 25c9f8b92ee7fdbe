// "Print Setup": output device, printer, file and format, copies,
// orientation and page range; the last step before a report is produced.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "platform/print/Printers.h"
#include "reports/PrintSetup.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace km {

class FilePicker;
class KeyState;
class MessageService;

struct PrintSetupServices {
    MessageService& messages;
    const KeyState& keys;
    FilePicker& files;
    // The installed printers; the system's through CUPS unless replaced.
    std::function<std::vector<print::PrinterInfo>()> printers = print::listPrinters;
};

class TfrmPrintSetup : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmPrintSetup(PrintSetupServices services, QWidget* parent = nullptr);

    // Set by the caller before showing; read after "Print".
    PrintSetupChoice Choice;
    FormatSet ReportSystemFormats = FormatSet().set(kFormatCsv);
    bool AllowSpreadsheet = true;
    // Whether Shift was held at "Print" (it swaps the format's route).
    bool ShiftHeld = false;

    // Fills the controls from Choice and the printer list (FormShow).
    void prepare();
    int exec() override;

private:
    void updateControls();
    void browse();
    void takeChoice();

    PrintSetupServices m_services;
    AllowedDevices m_allowed;
    QRadioButton* m_screen = nullptr;
    QRadioButton* m_printer = nullptr;
    QRadioButton* m_file = nullptr;
    QComboBox* m_printers = nullptr;
    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_browse = nullptr;
    QSpinBox* m_copies = nullptr;
    QRadioButton* m_portrait = nullptr;
    QRadioButton* m_landscape = nullptr;
    QRadioButton* m_allPages = nullptr;
    QRadioButton* m_pages = nullptr;
    QSpinBox* m_fromPage = nullptr;
    QSpinBox* m_toPage = nullptr;
};

} // namespace km
