// The Audit Report options dialog.
#include "reports/forms/AuditOptionsDialog.h"

#include "foundation/forms/TvdButtons.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"
#include "reports/ReportRunContext.h"

#include "foundation/forms/FormParts.h"
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace km {

// Shows the Audit Report style as two radio buttons and hands the choice back through Options and
// the settings. The constructor builds the controls and ends with FormShow, so the stored style is
// selected before the dialog is executed. OK copies the checked button into Options and writes it
// out only when a writable settings file was given; closing the dialog any other way stores
// nothing.
TfrmAuditOptions::TfrmAuditOptions(
    const ini::CustomIniFile& readable, ini::CustomIniFile* settings, bool versionsInUse, QWidget* parent)
    : TfrmBase("TfrmAuditOptions", parent)
    , m_readable(readable)
    , m_settings(settings)
    , m_versionsInUse(versionsInUse)
{
    setObjectName(QStringLiteral("frmAuditOptions"));
    setWindowTitle(QStringLiteral("Audit Report Options"));
    lblStyle = named(new QLabel(QStringLiteral("Audit Report Style"), this), "lblStyle");
    rbResponses = named(new QRadioButton(QStringLiteral("Candidates' Responses"), this), "rbResponses");
    rbVersions =
        named(new QRadioButton(QStringLiteral("Candidates' Scores in Different Versions"), this), "rbVersions");
    fraButtons = named(new TfraButtons(this), "fraButtons");
    fraButtons->btnOK->setProperty("modalResult", 0);
    // The style is stored first, and only then does the dialog close as accepted.
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] {
        fraButtonsbtnOKClick();
        accept();
    });
    auto* column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(lblStyle);
    column->addWidget(rbResponses);
    column->addWidget(rbVersions);
    column->addWidget(fraButtons);
    installHelpKey(this);
    FormShow();
}

void TfrmAuditOptions::FormShow()
{
    Options.LoadStyle(m_readable);
    rbResponses->setChecked(true);
    rbVersions->setEnabled(false);
    // Without versions the responses style stays checked, even if the stored style is version
    // scores.
    if (m_versionsInUse) {
        rbVersions->setEnabled(true);
        (Options.Style == kAuditVersionScores ? rbVersions : rbResponses)->setChecked(true);
    }
}

void TfrmAuditOptions::fraButtonsbtnOKClick()
{
    if (rbResponses->isChecked())
        Options.Style = kAuditResponses;
    else if (rbVersions->isChecked())
        Options.Style = kAuditVersionScores;
    if (m_settings)
        Options.SaveStyle(*m_settings);
}

void ShowAuditOptions(ini::CustomIniFile& settings, bool writable, const ReportRunContext& context, QWidget* parent)
{
    // The scoring list is tested for emptiness before its header is read.
    const bool versionsInUse =
        context.sheet.Versions && !context.scoring.empty() && context.scoring.header().LastVersionSlot >= 0;
    // The same file serves for reading either way; a null second pointer is what turns saving off.
    TfrmAuditOptions dialog(settings, writable ? &settings : nullptr, versionsInUse, parent);
    dialog.exec();
}

} // namespace km
