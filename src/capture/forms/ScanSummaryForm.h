// "Scanning Options Summary": the serial, reader and capture settings shown
// before a capture run, which starts only with OK.
#pragma once

#include "capture/ComParams.h"
#include "foundation/forms/BaseDialogForm.h"

#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QListWidget;

namespace km {

class MessageService;
class TfraButtons;
class TfrmOMRConfig;

class TfrmScanSummary : public TfrmBaseDialog {
    Q_OBJECT
public:
    TfrmScanSummary(MessageService& messages, ReaderSettingsSource source, QWidget* parent = nullptr);
    explicit TfrmScanSummary(MessageService& messages, QWidget* parent = nullptr);

    void AddOption(const std::string& caption, bool on);
    // Set before showing; after OK, false when the operator asked not to see
    // the summary again.
    bool ShowSummary = true;

    QListWidget* summaryListWidget;
    QCheckBox* dontShowCheckBox;
    TfraButtons* fraButtons;
    TfrmOMRConfig* reader;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillSummary();

    ReaderSettingsSource m_source;
    TComParams m_com;
    std::vector<std::pair<std::string, bool>> m_options;
};

// Shows the summary for a capture run: true (start) on OK, where `showAgain`
// takes the box's answer; false abandons the run and changes nothing.
bool ShowScanSummary(MessageService& messages, const std::vector<std::pair<std::string, bool>>& options,
                     bool& showAgain, QWidget* parent = nullptr);

} // namespace km
