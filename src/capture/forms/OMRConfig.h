// "Configure Optical Mark Reader": the reader model and its mark thresholds
// of the reader settings file, as a dialog, as the options dialog's
// "Scanner" page, or unseen inside the capture options summary.
#pragma once

#include "capture/OMRParams.h"
#include "capture/ReaderModelRules.h"
#include "foundation/forms/BaseForm.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace km {

class MessageService;
class TfraButtons;

class TfrmOMRConfig : public TfrmBase {
    Q_OBJECT
public:
    TfrmOMRConfig(MessageService& messages, ReaderSettingsSource source, QWidget* parent = nullptr);
    explicit TfrmOMRConfig(MessageService& messages, QWidget* parent = nullptr);

    void GetCurrentParams();
    // Saves the dialog's settings; false when the file could not be written.
    bool SetCurrentParams();
    std::vector<std::string> GetSettingsText() const;
    // The model an open sheet definition requires; set before showing.
    void SetFixedScanner(const std::string& name);
    void SetEditable(bool editable);
    void LoadControls();
    // Stores the controls and saves them; false when the file could not be
    // written (the operator was told).
    bool OkButtonClick();
    void CancelButtonClick() {}

    const TOMRParams& params() const noexcept { return m_params; }
    // The controls' shown and enabled states as the rules left them.
    const ReaderControlStates& controlStates() const noexcept { return m_states; }
    QString modelText() const;

    QWidget* UltimateParentPanel;
    QLabel* modelLabel;
    QComboBox* modelComboBox;
    QSpinBox* minDarkSpinBox;
    QSpinBox* minDiffSpinBox;
    QSpinBox* minAddSpinBox;
    QCheckBox* printerCheckBox;
    QCheckBox* swapOutputCheckBox;
    QCheckBox* ncsConfigCheckBox;
    QCheckBox* autoStartCheckBox;
    QComboBox* headsComboBox;
    QComboBox* tracksComboBox;
    QComboBox* clockTrackComboBox;
    TfraButtons* fraButtons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void modelChanged(int model);
    void applyStates();

    MessageService& m_messages;
    ReaderSettingsSource m_source;
    TOMRParams m_params;
    ReaderControlStates m_states;
    bool m_editable = true;
    std::string m_fixedModel;
    bool m_loading = false;
};

} // namespace km
