// "Score Distribution Options": the axis titles, the number of bands, the
// label spacing, the bar colour and fill and the description of the Score
// Distribution Histogram, kept in the settings file.
#pragma once

#include "foundation/forms/BaseForm.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace km {

namespace ini {
class CustomIniFile;
}
class MessageService;
struct TReportOptions;

class TfrmHistOptions : public TfrmBase {
    Q_OBJECT
public:
    // `writable` says whether OK may store the options in `settings`.
    TfrmHistOptions(ini::CustomIniFile& settings, bool writable, TReportOptions& options, MessageService& messages,
        QWidget* parent = nullptr);

    // Reads [DistHistogram] into the options and shows them.
    void LoadOptions();
    // Writes the options when the settings file can be written.
    void SaveOptions();
    void accept() override;

private:
    ini::CustomIniFile& m_settings;
    bool m_writable;
    TReportOptions& m_options;
    MessageService& m_messages;

    QLineEdit* edtXTitle = nullptr;
    QLineEdit* edtYTitle = nullptr;
    QSpinBox* speBands = nullptr;
    QComboBox* cboLabels = nullptr;
    QComboBox* cboColour = nullptr;
    QComboBox* cboStyle = nullptr;
    QPlainTextEdit* memDescription = nullptr;
};

// Shows the dialog modally over the report options; true on OK.
bool ShowHistogramOptions(ini::CustomIniFile& settings, bool writable, TReportOptions& options,
    MessageService& messages, QWidget* parent = nullptr);

} // namespace km
