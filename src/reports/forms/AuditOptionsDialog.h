// "Audit Report Options": the Audit Report's style, shown from and stored
// to [Audit Report] when the settings file can be written.
#pragma once

#include "foundation/forms/BaseForm.h"
#include "reports/printed/correctanswers/CorrectAnswersOptions.h"

class QLabel;
class QRadioButton;

namespace km {

namespace ini {
class CustomIniFile;
}
class TfraButtons;
struct ReportRunContext;

class TfrmAuditOptions : public TfrmBase {
    Q_OBJECT
public:
    // `settings` is none when the settings file cannot be written: the
    // stored style is then shown from `readable` and nothing is written.
    // `versionsInUse`: the sheet allows versions and the answer key has a
    // version slot.
    TfrmAuditOptions(const ini::CustomIniFile& readable, ini::CustomIniFile* settings, bool versionsInUse,
        QWidget* parent = nullptr);

    AuditOptions Options;

    void FormShow();
    void fraButtonsbtnOKClick();

    QLabel* lblStyle;
    QRadioButton* rbResponses;
    QRadioButton* rbVersions;
    TfraButtons* fraButtons;

private:
    const ini::CustomIniFile& m_readable;
    ini::CustomIniFile* m_settings;
    bool m_versionsInUse;
};

// The report dialog's Options for report 6: shows the dialog modally.
void ShowAuditOptions(ini::CustomIniFile& settings, bool writable, const ReportRunContext& context, QWidget* parent);

} // namespace km
