// "Record Layout": variable or fixed length records, the names row and the
// delimiters of the custom export, kept in [Export Record].
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/exports/ExportLayouts.h"

#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace km {

namespace ini {
class CustomIniFile;
}
class TfraButtons;

class TfrmExportRecord : public TfrmBase {
    Q_OBJECT
public:
    // `writable`: whether OK may write the settings file.
    TfrmExportRecord(ini::CustomIniFile& settings, bool writable, const std::string& listSeparator,
        QWidget* parent = nullptr);

    // The layout the controls show.
    ExportRecordLayout layout() const;

private:
    void LoadRecordLayout();
    void UpdateControls();
    void okClicked();

    ini::CustomIniFile& m_settings;
    bool m_writable;
    QButtonGroup* m_structure = nullptr;
    QButtonGroup* m_field = nullptr;
    QButtonGroup* m_string = nullptr;
    QGroupBox* rgpFieldDelimiter = nullptr;
    QGroupBox* rgpStringDelimiter = nullptr;
    QCheckBox* chkFieldNames = nullptr;
    QLineEdit* edtField = nullptr;
    QLineEdit* edtString = nullptr;
    TfraButtons* fraButtons = nullptr;
};

} // namespace km
