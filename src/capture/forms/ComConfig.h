// "Communications Parameters": the serial settings of the reader settings
// file, as a dialog of its own or as a page of the options dialog.
#pragma once

#include "capture/ComParams.h"
#include "foundation/forms/BaseForm.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QWidget;

namespace km {

class MessageService;
class TfraButtons;

class TfrmComConfig : public TfrmBase {
    Q_OBJECT
public:
    // The machine's ports come from `ports` each time the controls load
    // (by default the devices and the file's [Ports] lines).
    using PortSource = std::function<serial::PortMap()>;
    TfrmComConfig(MessageService& messages, ReaderSettingsSource source, PortSource ports = {},
                  QWidget* parent = nullptr);
    explicit TfrmComConfig(MessageService& messages, QWidget* parent = nullptr);

    void LoadParams();
    std::vector<std::string> GetSettingsText() const;
    void SetShowAutoDetect(bool show);
    void LoadControls();
    // Stores the controls and saves them; false when the file could not be
    // written (the operator was told).
    bool btnOKClick();
    // Puts the dialog borderless into a page of another dialog; that dialog
    // runs btnOKClick when it is confirmed.
    void EmbedInPage(QWidget* page);

    const TComParams& params() const noexcept { return m_params; }

    QComboBox* portComboBox;
    // The device the chosen port stands for; the operator may type or pick
    // another, which OK stores as the port's [Ports] line.
    QComboBox* deviceComboBox;
    QComboBox* baudComboBox;
    QWidget* autoDetectPanel;
    QCheckBox* autoDetectCheckBox;
    QWidget* parityPanel;
    QComboBox* parityComboBox;
    QWidget* dataBitsPanel;
    QComboBox* dataBitsComboBox;
    QWidget* stopBitsPanel;
    QComboBox* stopBitsComboBox;
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPortDevice();

    MessageService& m_messages;
    serial::PortMap m_portMap;
    ReaderSettingsSource m_source;
    PortSource m_ports;
    TComParams m_params;
};

} // namespace km
