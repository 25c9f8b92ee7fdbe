// The capture options summary.
#include "capture/forms/ScanSummaryForm.h"

#include "capture/ScanSummary.h"
#include "capture/forms/OMRConfig.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

// Takes the current reader settings as the source; the other constructor lets the caller supply
// them.
TfrmScanSummary::TfrmScanSummary(MessageService& messages, QWidget* parent)
    : TfrmScanSummary(messages, ReaderSettingsSource::current(), parent)
{
}

TfrmScanSummary::TfrmScanSummary(MessageService& messages, ReaderSettingsSource source, QWidget* parent)
    : TfrmBaseDialog("TfrmScanSummary", parent), m_source(std::move(source))
{
    setObjectName(QStringLiteral("frmScanSummary"));
    setWindowTitle(QStringLiteral("Scanning Options Summary"));
    resize(420, 360);

    // The reader dialog is never seen: its controls hold the reader settings
    // as it would show them, with its rules applied.
    auto* readerPanel = new QWidget(this);
    readerPanel->setObjectName(QStringLiteral("readerPanel"));
    readerPanel->setFixedHeight(0);
    readerPanel->hide(); // nor can its controls take the focus
    reader = new TfrmOMRConfig(messages, m_source, readerPanel);
    // A dialog is a window of its own even with a parent; the plain widget flag embeds it in the
    // hidden panel instead.
    reader->setWindowFlags(Qt::Widget);
    reader->fraButtons->hide();
    auto* readerLayout = new QVBoxLayout(readerPanel);
    readerLayout->setContentsMargins(0, 0, 0, 0);
    readerLayout->addWidget(reader);

    summaryListWidget = new QListWidget(this);
    summaryListWidget->setObjectName(QStringLiteral("summaryListWidget"));
    summaryListWidget->setSelectionMode(QAbstractItemView::NoSelection);
    dontShowCheckBox =
        new QCheckBox(QStringLiteral("Do not show this window before scanning (can be changed in Options)"), this);
    dontShowCheckBox->setObjectName(QStringLiteral("dontShowCheckBox"));
    fraButtons = new TfraButtons(this);
    fraButtons->pnlHelp->setVisible(applicationHelp() != nullptr);
    fraButtons->btnOK->setProperty("modalResult", 0);
    // The answer must be stored before accept() ends exec(). It is the box turned round: checked
    // means ShowSummary becomes false. Leaving by another way does not touch ShowSummary.
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] {
        ShowSummary = !dontShowCheckBox->isChecked();
        accept();
    });

    auto* column = new QVBoxLayout(this);
    column->addWidget(readerPanel);
    column->addWidget(summaryListWidget, 1);
    column->addWidget(dontShowCheckBox);
    column->addWidget(fraButtons);
}

// Options are only collected here and reach the list at the next show, so add them before exec().
void TfrmScanSummary::AddOption(const std::string& caption, bool on)
{
    m_options.emplace_back(caption, on);
}

// Everything is read again on each show, so the list follows the settings of that moment. The
// order matters: fillSummary takes its lines from m_com and from the hidden reader's controls, so
// both must be loaded before it runs.
void TfrmScanSummary::showEvent(QShowEvent* event)
{
    TfrmBaseDialog::showEvent(event);
    m_com.Load(m_source);
    reader->SetEditable(true);
    reader->SetFixedScanner({});
    reader->LoadControls();
    dontShowCheckBox->setChecked(!ShowSummary);
    fillSummary();
    fraButtons->btnOK->setFocus();
}

void TfrmScanSummary::fillSummary()
{
    summaryListWidget->setUpdatesEnabled(false);
    // Without this a second show would add the lines below the old ones.
    summaryListWidget->clear();
    for (const auto& line : ScanSummaryLines(m_com, reader->params(), reader->controlStates(), m_options))
        summaryListWidget->addItem(toQString(line));
    summaryListWidget->setUpdatesEnabled(true);
}

bool ShowScanSummary(MessageService& messages, const std::vector<std::pair<std::string, bool>>& options,
                     bool& showAgain, QWidget* parent)
{
    TfrmScanSummary summary(messages, parent);
    // Handed over before exec(), because showEvent sets the box from it.
    summary.ShowSummary = showAgain;
    for (const auto& [caption, on] : options)
        summary.AddOption(caption, on);
    // Any result but OK returns before showAgain is written, so the caller's value stays as it
    // was, even if the box was ticked.
    if (summary.exec() != mrOk)
        return false;
    showAgain = summary.ShowSummary;
    return true;
}

} // namespace km
