// The print setup dialog.
#include "reports/forms/PrintSetupForm.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/MessageService.h"

#include "foundation/forms/FormParts.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

// Asks where and how a report is to be printed and hands the answer back in Choice. The caller
// fills Choice with its proposals, prepare copies them into the controls, and takeChoice reads the
// controls back when Print is pressed. The constructor only builds and connects, so prepare must
// run before the window is shown; exec sees to that. Cancelling skips takeChoice, though a format
// picked through Browse is stored in Choice straight away.
constexpr int kMaxCopies = 20;
// Upper limit of both page boxes, and also the last page reported for "All Pages".
constexpr int kMaxPage = 99999;

} // namespace

TfrmPrintSetup::TfrmPrintSetup(PrintSetupServices services, QWidget* parent)
    : TfrmBase("TfrmPrintSetup", parent), m_services(std::move(services))
{
    setWindowTitle(QStringLiteral("Print Setup"));
    auto* layout = new QVBoxLayout(this);

    // Radio buttons exclude each other within one parent, so the device, orientation and page
    // buttons each need their own group box to be independent choices.
    auto* device = new QGroupBox(QStringLiteral("Output Device"), this);
    auto* deviceGrid = new QGridLayout(device);
    m_screen = named(new QRadioButton(QStringLiteral("Screen"), device), "rbScreen");
    m_printer = named(new QRadioButton(QStringLiteral("Printer"), device), "rbPrinter");
    m_file = named(new QRadioButton(QStringLiteral("File"), device), "rbFile");
    m_printers = named(new QComboBox(device), "cbxPrinter");
    m_fileEdit = named(new QLineEdit(device), "edtFile");
    m_browse = named(new QPushButton(QStringLiteral("Browse"), device), "btnBrowse");
    deviceGrid->addWidget(m_screen, 0, 0);
    deviceGrid->addWidget(m_printer, 1, 0);
    deviceGrid->addWidget(m_printers, 1, 1, 1, 2);
    deviceGrid->addWidget(m_file, 2, 0);
    deviceGrid->addWidget(m_fileEdit, 2, 1);
    deviceGrid->addWidget(m_browse, 2, 2);
    layout->addWidget(device);

    auto* copies = new QGroupBox(QStringLiteral("Copies"), this);
    auto* copiesRow = new QHBoxLayout(copies);
    copiesRow->addWidget(new QLabel(QStringLiteral("Number of Copies"), copies));
    m_copies = named(new QSpinBox(copies), "speCopies");
    m_copies->setRange(1, kMaxCopies);
    copiesRow->addWidget(m_copies);
    layout->addWidget(copies);

    auto* orientation = named(new QGroupBox(QStringLiteral("Orientation"), this), "rgpOrientation");
    auto* orientationRow = new QHBoxLayout(orientation);
    m_portrait = named(new QRadioButton(QStringLiteral("Portrait"), orientation), "rbPortrait");
    m_landscape = named(new QRadioButton(QStringLiteral("Landscape"), orientation), "rbLandscape");
    orientationRow->addWidget(m_portrait);
    orientationRow->addWidget(m_landscape);
    layout->addWidget(orientation);

    auto* range = new QGroupBox(QStringLiteral("Page Range"), this);
    auto* rangeRow = new QHBoxLayout(range);
    m_allPages = named(new QRadioButton(QStringLiteral("All Pages"), range), "rbAllPages");
    m_pages = named(new QRadioButton(QStringLiteral("Pages"), range), "rbPages");
    m_fromPage = named(new QSpinBox(range), "speFromPage");
    m_toPage = named(new QSpinBox(range), "speToPage");
    m_fromPage->setRange(1, kMaxPage);
    m_toPage->setRange(1, kMaxPage);
    rangeRow->addWidget(m_allPages);
    rangeRow->addWidget(m_pages);
    rangeRow->addWidget(m_fromPage);
    rangeRow->addWidget(new QLabel(QStringLiteral("to"), range));
    rangeRow->addWidget(m_toPage);
    layout->addWidget(range);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = named(buttons->addButton(QStringLiteral("Print"), QDialogButtonBox::AcceptRole), "btnOK");
    ok->setDefault(true);
    named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "btnCancel");
    layout->addWidget(buttons);

    // These are the buttons that decide whether other controls are enabled; the orientation
    // buttons affect none and are left out.
    for (QRadioButton* radio : {m_screen, m_printer, m_file, m_allPages, m_pages})
        connect(radio, &QRadioButton::toggled, this, [this] { updateControls(); });
    // The two boxes limit each other: a new first page moves the lowest last page, and a new last
    // page moves the highest first page.
    connect(m_fromPage, &QSpinBox::valueChanged, this, [this](int first) {
        m_toPage->setMinimum(linkPageRange(first, m_toPage->value()).lastMinimum);
    });
    connect(m_toPage, &QSpinBox::valueChanged, this, [this](int last) {
        m_fromPage->setMaximum(linkPageRange(m_fromPage->value(), last).firstMaximum);
    });
    connect(m_browse, &QPushButton::clicked, this, [this] { browse(); });
    // takeChoice comes before accept, so Choice is complete when exec returns. Calling accept
    // directly would leave the caller's proposals in it.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        takeChoice();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Choice and the allowed formats must be set before this call. Copies and page range start afresh
// at 1 and all pages; device, printer, file and orientation come from Choice.
void TfrmPrintSetup::prepare()
{
    // There is no button for these two devices, so they become Printer, which may still turn into
    // File below.
    if (Choice.device == OutputDevice::None || Choice.device == OutputDevice::Email)
        Choice.device = OutputDevice::Printer;
    // Keeps a second call from listing the printers twice.
    m_printers->clear();
    const auto printers = m_services.printers();
    m_allowed = allowedDevices(!printers.empty());
    int chosen = -1;
    for (std::size_t i = 0; i < printers.size(); ++i) {
        m_printers->addItem(QString::fromStdString(printers[i].name));
        // A name match always wins; the default counts only while nothing is chosen. With A as
        // default and B remembered, chosen goes from 0 to 1. With A remembered and B as default,
        // it stays 0. With neither, it stays -1 and the first printer is taken.
        if (printers[i].name == Choice.printer || (chosen < 0 && printers[i].isDefault))
            chosen = int(i);
    }
    if (printers.empty()) {
        m_services.messages.show(MessageType::Warning, "No printer has been installed.", {MessageButton::OK},
            kNoHelpContext);
        // Done before the buttons are checked, so that Printer is not selected without a printer:
        // a remembered Printer becomes File, while Screen stays.
        if (Choice.device != OutputDevice::Screen)
            Choice.device = OutputDevice::File;
    } else {
        m_printers->setCurrentIndex(chosen < 0 ? 0 : chosen);
    }
    m_screen->setEnabled(m_allowed.screen);
    m_printer->setEnabled(m_allowed.printer);
    m_file->setEnabled(m_allowed.file);
    m_screen->setChecked(Choice.device == OutputDevice::Screen);
    m_printer->setChecked(Choice.device == OutputDevice::Printer);
    m_file->setChecked(Choice.device == OutputDevice::File);
    m_fileEdit->setText(QString::fromStdString(Choice.file.string()));
    m_copies->setValue(1);
    m_portrait->setChecked(Choice.orientation == canvas::Orientation::Portrait);
    m_landscape->setChecked(Choice.orientation == canvas::Orientation::Landscape);
    m_allPages->setChecked(true);
    // The first page goes back to 1 before the last page is set, so a limit left from an earlier
    // range does not get in the way.
    m_fromPage->setValue(1);
    m_toPage->setValue(kMaxPage);
    // Needed even though the buttons' signals call it too: a button that already has the right
    // state sends none.
    updateControls();
}

int TfrmPrintSetup::exec()
{
    prepare();
    return TfrmBase::exec();
}

// A device button can be checked and yet disabled, so both are tested before its own controls are
// enabled.
void TfrmPrintSetup::updateControls()
{
    m_printers->setEnabled(m_printer->isChecked() && m_printer->isEnabled());
    const bool file = m_file->isChecked() && m_file->isEnabled();
    m_fileEdit->setEnabled(file);
    m_browse->setEnabled(file);
    m_fromPage->setEnabled(m_pages->isChecked());
    m_toPage->setEnabled(m_pages->isChecked());
}

void TfrmPrintSetup::browse()
{
    const std::filesystem::path current = m_fileEdit->text().toStdString();
    FileDialogRequest request{"Save Report As ...", saveFilter(AllowSpreadsheet), current, "pdf"};
    // The picker has no filter index; the chosen file's extension names the
    // format, and a name without a known one keeps the current format.
    const auto chosen = m_services.files.saveFile(request);
    // Leaving the picker without a name keeps file and format as they were.
    if (!chosen)
        return;
    // The upper bound leaves the spreadsheet format out unless AllowSpreadsheet is set, and
    // numbers without a format entry are skipped. The path's extension includes the dot and is
    // compared exactly.
    for (int format = kFormatPdf; format <= (AllowSpreadsheet ? kFormatSpreadsheet : kFormatText); ++format) {
        if (formatInfo(format) && chosen->extension() == formatInfo(format)->extension)
            Choice.format = format;
    }
    // The name goes only into the edit box; Choice.file follows in takeChoice.
    m_fileEdit->setText(QString::fromStdString(withFormatExtension(*chosen, Choice.format).string()));
}

// Reads disabled controls as well, so the printer's name is kept even when the report goes to a
// file.
void TfrmPrintSetup::takeChoice()
{
    Choice.printer = m_printers->currentText().toStdString();
    Choice.file = m_fileEdit->text().toStdString();
    Choice.copies = m_copies->value();
    Choice.orientation = m_landscape->isChecked() ? canvas::Orientation::Landscape : canvas::Orientation::Portrait;
    Choice.allPages = m_allPages->isChecked();
    // Pages 3 to 5 give 3 and 5; with all pages the boxes are ignored and the range is 1 to 99999.
    Choice.firstPage = Choice.allPages ? 1 : m_fromPage->value();
    Choice.lastPage = Choice.allPages ? kMaxPage : m_toPage->value();
    Choice.device = m_screen->isChecked() ? OutputDevice::Screen
        : m_printer->isChecked()          ? OutputDevice::Printer
        : m_file->isChecked()             ? OutputDevice::File
                                          : OutputDevice::None;
    // Sampled at the press of Print, since the key may be up again by the time the report runs.
    ShiftHeld = m_services.keys.shiftDown();
}

} // namespace km
