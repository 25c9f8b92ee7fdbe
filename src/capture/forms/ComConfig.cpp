// The serial settings dialog.
#include "capture/forms/ComConfig.h"

#include "foundation/forms/FormParts.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/TvdButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace km {

namespace {

// Items can be left out for lists that LoadControls fills on each load; the lists given here are
// fixed, and their order matters to the index arithmetic in LoadControls and btnOKClick.
QComboBox* choice(QWidget* parent, const char* name, const QStringList& items = {})
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    return box;
}

// A labelled row on a panel of its own, so the panel can be hidden.
QWidget* row(QWidget* parent, const char* panelName, const QString& caption, QWidget* control, QVBoxLayout* column)
{
    // The control is created on the dialog and moved to this panel, so hiding the returned panel
    // takes the caption and the control with it.
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(panelName));
    auto* layout = new QFormLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, panel);
    label->setBuddy(control);
    control->setParent(panel);
    layout->addRow(label, control);
    column->addWidget(panel);
    return panel;
}

} // namespace

TfrmComConfig::TfrmComConfig(MessageService& messages, QWidget* parent)
    : TfrmComConfig(messages, ReaderSettingsSource::current(), {}, parent)
{
}

// Builds the widgets only; their values arrive with LoadControls. The shorter constructor
// delegates here with an empty port source.
TfrmComConfig::TfrmComConfig(MessageService& messages, ReaderSettingsSource source, PortSource ports, QWidget* parent)
    : TfrmBase("TfrmComConfig", parent), m_messages(messages), m_source(std::move(source)), m_ports(std::move(ports))
{
    // An empty source falls back to the settings file. The file is read when the function is
    // called, not here, so each load of the controls sees the present [Ports] lines.
    if (!m_ports)
        m_ports = [this] { return LoadPortMap(m_source); };
    setObjectName(QStringLiteral("frmComConfig"));
    setWindowTitle(QStringLiteral("Communications Parameters"));

    auto* column = new QVBoxLayout(this);
    portComboBox = choice(this, "portComboBox");
    row(this, "portPanel", QStringLiteral("Port"), portComboBox, column);
    deviceComboBox = choice(this, "deviceComboBox");
    deviceComboBox->setEditable(true);
    // A typed path stays in the edit field and is not added to the list; btnOKClick reads the
    // field's text, not the selected item.
    deviceComboBox->setInsertPolicy(QComboBox::NoInsert);
    deviceComboBox->setToolTip(QStringLiteral("The serial device the port stands for: one of those present, "
                                              "or any other (a pseudo-terminal) typed in"));
    row(this, "devicePanel", QStringLiteral("Device"), deviceComboBox, column);
    // Choosing another port replaces the device text, including one typed but not yet confirmed.
    connect(portComboBox, &QComboBox::currentIndexChanged, this, [this] { showPortDevice(); });
    baudComboBox = choice(this, "baudComboBox");
    row(this, "baudPanel", QStringLiteral("Speed (Baud)"), baudComboBox, column);

    autoDetectPanel = new QWidget(this);
    autoDetectPanel->setObjectName(QStringLiteral("autoDetectPanel"));
    auto* autoDetect = new QVBoxLayout(autoDetectPanel);
    autoDetect->setContentsMargins(0, 0, 0, 0);
    autoDetectCheckBox = new QCheckBox(QStringLiteral("Automatically detect port"), autoDetectPanel);
    autoDetectCheckBox->setObjectName(QStringLiteral("autoDetectCheckBox"));
    auto* note = new QLabel(
        QStringLiteral("Setting this option enables the auto discovery of the scanner's COM port and baud rate."),
        autoDetectPanel);
    note->setWordWrap(true);
    autoDetect->addWidget(autoDetectCheckBox);
    autoDetect->addWidget(note);
    column->addWidget(autoDetectPanel);
    // Hidden until SetShowAutoDetect(true). The check box is loaded and saved even while its panel
    // is hidden.
    autoDetectPanel->hide();

    // Parity, data bits and stop bits are kept as stored but never offered.
    parityComboBox = choice(this, "parityComboBox", {"None", "Odd", "Even"});
    parityPanel = row(this, "parityPanel", QStringLiteral("Parity"), parityComboBox, column);
    dataBitsComboBox = choice(this, "dataBitsComboBox", {"8", "7"});
    dataBitsPanel = row(this, "dataBitsPanel", QStringLiteral("Data Bits"), dataBitsComboBox, column);
    stopBitsComboBox = choice(this, "stopBitsComboBox", {"1", "2"});
    stopBitsPanel = row(this, "stopBitsPanel", QStringLiteral("Stop Bits"), stopBitsComboBox, column);
    for (auto* hidden : {parityPanel, dataBitsPanel, stopBitsPanel})
        hidden->hide();
    column->addStretch();

    fraButtons = new TfraButtons(this);
    fraButtons->btnOK->setProperty("modalResult", 0);
    // The dialog is accepted only when btnOKClick returns true, so a refused device or a failed
    // save gives the operator another try.
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] {
        if (btnOKClick())
            accept();
    });
    fraButtons->pnlHelp->setVisible(applicationHelp() != nullptr);
    column->addWidget(fraButtons);
}

void TfrmComConfig::LoadParams()
{
    m_params.Load(m_source);
}

std::vector<std::string> TfrmComConfig::GetSettingsText() const
{
    return m_params.GetSettingsText(m_source);
}

void TfrmComConfig::SetShowAutoDetect(bool show)
{
    autoDetectPanel->setVisible(show);
}

void TfrmComConfig::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // Embedded, the page loads the controls once when it is made.
    if (isWindow())
        LoadControls();
}

// Fills the lists before it selects the stored values, because findData can only find items
// already added. Edits that were not saved are lost, as the parameters are read again from the
// source.
void TfrmComConfig::LoadControls()
{
    // Each port with the device behind it, and one number more, so a device
    // can always be given a port of its own.
    m_portMap = m_ports();
    // Clearing and filling the port list changes its current index, which would run showPortDevice
    // on a half-built list. The signals stay blocked to the end of the method, hence the direct
    // call to showPortDevice further down.
    const QSignalBlocker quiet(portComboBox);
    portComboBox->clear();
    auto ports = ListSerialPorts(m_portMap);
    int highest = 0;
    for (const auto& port : ports)
        highest = std::max(highest, port.number);
    // With COM1 and COM3 listed, highest is 3 and COM4 is added; with no ports at all, highest
    // stays 0 and the list offers COM1.
    ports.push_back({"COM" + std::to_string(highest + 1), highest + 1});
    for (const auto& port : ports) {
        // A port without a mapping, usually the extra one, is shown as "COM4 (no device)". The
        // number travels as item data, so the caption is never parsed.
        const auto device = m_portMap.devicePath(port.number);
        portComboBox->addItem(QString::fromStdString(port.name + " (" + (device ? device->string() : "no device") + ")"),
                              port.number);
    }
    deviceComboBox->clear();
    for (const auto& device : serial::serialDeviceChoices())
        deviceComboBox->addItem(QString::fromStdString(device.string()));
    baudComboBox->clear();
    for (const int rate : ListBaudRates())
        baudComboBox->addItem(QString::number(rate), rate);
    LoadParams();
    autoDetectCheckBox->setChecked(m_params.AutoDetectPort());
    // A stored port that is not in the list gives -1, which leaves no port selected and the device
    // text empty.
    portComboBox->setCurrentIndex(portComboBox->findData(m_params.PortNo()));
    showPortDevice();
    baudComboBox->setCurrentIndex(baudComboBox->findData(m_params.Baud()));
    // In these three lists a stored value without an item selects nothing. Data bits of 7 give
    // index 1, while 6 gives -1, which btnOKClick saves as the first item, 8.
    parityComboBox->setCurrentIndex(m_params.Parity() < 3 ? m_params.Parity() : -1);
    dataBitsComboBox->setCurrentIndex(m_params.DataBits() == 8 ? 0 : m_params.DataBits() == 7 ? 1 : -1);
    stopBitsComboBox->setCurrentIndex(m_params.StopBits() == 1 ? 0 : m_params.StopBits() == 2 ? 1 : -1);
}

void TfrmComConfig::showPortDevice()
{
    // The optional covers both cases that clear the text: no port selected, and a port that has no
    // device.
    const auto device = portComboBox->currentIndex() < 0
        ? std::nullopt
        : m_portMap.devicePath(portComboBox->currentData().toInt());
    deviceComboBox->setEditText(device ? QString::fromStdString(device->string()) : QString());
}

// Checks the device first, then copies the controls into the parameters and saves them. False
// means either a refused device or a failed save.
bool TfrmComConfig::btnOKClick()
{
    const int portNo = portComboBox->currentIndex() < 0 ? 0 : portComboBox->currentData().toInt();
    const std::filesystem::path device = deviceComboBox->currentText().trimmed().toStdString();
    // Only a changed path is checked. A port left on its mapped device passes even if that device
    // is unplugged, and an empty text leaves the mapping as it is. A port with no mapping differs
    // from any path, so its new device is checked.
    if (portNo > 0 && !device.empty() && m_portMap.devicePath(portNo) != device) {
        std::error_code error;
        // The overload with an error code returns false for a missing path where the other would
        // throw. Symbolic links are followed, so a link to a serial device is accepted.
        if (!device.is_absolute() || !std::filesystem::is_character_file(device, error)) {
            m_messages.show(MessageType::Warning, "'" + device.string() + "' is not a serial device.",
                            {MessageButton::OK}, kNoHelpContext);
            deviceComboBox->setFocus();
            // No setter has run yet, so the parameters still hold what was loaded.
            return false;
        }
        m_params.SetPortDevice(portNo, device);
    }
    m_params.SetAutoDetectPort(autoDetectCheckBox->isChecked());
    // No selection is stored as port 0; the baud rate below follows the same rule.
    m_params.SetPortNo(portComboBox->currentIndex() < 0 ? 0 : portComboBox->currentData().toInt());
    m_params.SetBaud(baudComboBox->currentIndex() < 0 ? 0 : baudComboBox->currentData().toInt());
    m_params.SetParity(static_cast<std::uint8_t>(std::max(parityComboBox->currentIndex(), 0)));
    // Turns the index back into the value: 0 gives 8, 1 gives 7, and -1 is raised to 0 and gives
    // 8. Stop bits work the same way with index + 1. Reordering either list would break this.
    m_params.SetDataBits(static_cast<std::uint8_t>(8 - std::max(dataBitsComboBox->currentIndex(), 0)));
    m_params.SetStopBits(static_cast<std::uint8_t>(std::max(stopBitsComboBox->currentIndex(), 0) + 1));
    return m_params.Save(m_source, m_messages);
}

// With its own buttons hidden and no longer a window, the form neither loads nor saves by itself:
// the host must call LoadControls as well as btnOKClick.
void TfrmComConfig::EmbedInPage(QWidget* page)
{
    EmbedFormInPage(this, page);
    fraButtons->hide();
}

} // namespace km
