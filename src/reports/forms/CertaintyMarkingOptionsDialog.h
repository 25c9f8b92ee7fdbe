// "Certainty Marking Report Options": the report's sort order and the bonus
// points awarded for accuracy in certainty marking, kept in the settings
// file; "&Scores" leads to the global certainty-marking score settings.
#pragma once

#include "foundation/forms/BaseForm.h"

#include <functional>
#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace km {

namespace ini {
class CustomIniFile;
}
class MessageService;
class RegionalSettings;
struct TReportOptions;

struct CertaintyMarkingOptionsInput {
    ini::CustomIniFile& settings;
    bool writable = false; // whether OK may store the options
    TReportOptions& options;
    std::string candNoLabel;
    std::string candNameLabel;
    bool bonusOffered = false; // the sheet awards bonus points
};

struct CertaintyMarkingOptionsServices {
    MessageService& messages;
    const RegionalSettings& regional;
    // The Options dialog at its "Certainty Marking" page (required).
    std::function<void()> showScoreOptions;
};

class TfrmSACATOpts : public TfrmBase {
    Q_OBJECT
public:
    TfrmSACATOpts(CertaintyMarkingOptionsInput input, CertaintyMarkingOptionsServices services,
        QWidget* parent = nullptr);

    // Reads [CM] into the options and shows them.
    void LoadOptions();
    // Stores the choices when the settings file can be written; false (with
    // the reason shown) when the bonus typed is no number.
    bool SaveOptions();
    void accept() override;

private:
    CertaintyMarkingOptionsInput m_input;
    CertaintyMarkingOptionsServices m_services;

    QRadioButton* rbCandNo = nullptr;
    QRadioButton* rbCandName = nullptr;
    QRadioButton* rbScreen = nullptr;
    QPushButton* btnScores = nullptr;
    QGroupBox* gbBonus = nullptr;
    QLineEdit* edtBonus = nullptr;
};

// Shows the dialog modally over the report options; true on OK.
bool ShowCertaintyMarkingOptions(CertaintyMarkingOptionsInput input, CertaintyMarkingOptionsServices services,
    QWidget* parent = nullptr);

} // namespace km
