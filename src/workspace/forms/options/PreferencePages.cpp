// The pages of the operator's preferences: start-up, exam settings, capture
// and display.
#include "workspace/forms/options/SettingsPages.h"

#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "model/settings/KMGlob.h"
#include "workspace/forms/options/AdvancedDefaultsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace {

// Keeps the number itself in a property beside the painted colour, so that colourShown() returns
// exactly what was set with no conversion back from the palette.
void showColour(QFrame* sample, std::int32_t colour)
{
    sample->setProperty("colour", colour);
    auto palette = sample->palette();
    palette.setColor(QPalette::Window, colourOf(colour));
    sample->setPalette(palette);
}

// A sample that showColour() has not yet been called for has no such property and gives 0.
// DisplayPage::load() therefore has to run before store().
std::int32_t colourShown(const QFrame* sample)
{
    return sample->property("colour").toInt();
}

} // namespace

// Builds the controls only; the values come with load(). The stretch is added last, so it lies
// below the controls and holds them at the top.
StartupPage::StartupPage(const char* name, QWidget* parent) : SettingsPage(name, parent)
{
    auto* grid = new QGridLayout;
    cboCandOrder = named(new QComboBox(this), "cboCandOrder");
    // The items are the columns by the names the user gave them (loaded
    // with the settings); the stored order is the item's index.
    cboCandOrder->addItems({QStringLiteral("Candidate Number"), QStringLiteral("Candidate Name")});
    auto* orderLabel = new QLabel(QStringLiteral("Candidate &list order"), this);
    orderLabel->setBuddy(cboCandOrder);
    grid->addWidget(orderLabel, 0, 0);
    grid->addWidget(cboCandOrder, 0, 1);
    column()->addLayout(grid);
    cboShowFullNames = option(this, "cboShowFullNames", "Show sheet names in &full");
    chkQueryOnExit = option(this, "chkQueryOnExit", "&Query On Exit", "Ask before leaving Kestramark");
    cbReopenRecent = option(this, "cbReopenRecent", "Reopen exams on startup");
    // The panel around the tips box lets load() hide it as a whole. Without margins it lines up
    // with the options above.
    pnlTips = named(new QWidget(this), "pnlTips");
    auto* tips = new QVBoxLayout(pnlTips);
    tips->setContentsMargins(0, 0, 0, 0);
    cbShowTips = named(new QCheckBox(QStringLiteral("&Show tips at startup"), pnlTips), "cbShowTips");
    tips->addWidget(cbShowTips);
    column()->addWidget(pnlTips);
    column()->addStretch();
}

void StartupPage::load(const TSystemRec& s)
{
    // An empty label leaves the item's present text, which is the built-in "Candidate Number" or
    // "Candidate Name" until a label has been loaded.
    const auto orderItem = [this](int index, const std::string& label) {
        if (!label.empty())
            cboCandOrder->setItemText(index, toQString(label));
    };
    orderItem(0, s.CandNoLabel);
    orderItem(1, s.CandNameLabel);
    // Any stored value but 1 selects the first item, so 0 and a stray 7 both show the candidate
    // number.
    cboCandOrder->setCurrentIndex(s.CandListOrder == 1 ? 1 : 0);
    // The record holds the opposite of the caption: UseShortNames false gives a ticked box.
    // store() turns it round again, and the two must change together.
    cboShowFullNames->setChecked(!s.UseShortNames);
    chkQueryOnExit->setChecked(s.QueryOnExit);
    cbReopenRecent->setChecked(s.ReopenRecent);
    cbShowTips->setChecked(s.ShowTipAtStart);
    // With no tips file the box is hidden, but it has still been set above, so store() writes the
    // loaded value back unchanged.
    pnlTips->setVisible(!TipsFileName().empty());
}

void StartupPage::store(TSystemRec& s) const
{
    // A combo box with nothing selected has index -1, which is stored as 0 like the first item.
    s.CandListOrder = static_cast<std::int16_t>(cboCandOrder->currentIndex() == 1 ? 1 : 0);
    s.UseShortNames = !cboShowFullNames->isChecked();
    s.QueryOnExit = chkQueryOnExit->isChecked();
    s.ReopenRecent = cbReopenRecent->isChecked();
    s.ShowTipAtStart = cbShowTips->isChecked();
}

ExamSettingsPage::ExamSettingsPage(const char* name, QWidget* parent) : SettingsPage(name, parent)
{
    auto* negative = new QGroupBox(QStringLiteral("Negative Scoring"), this);
    // option() adds to the layout of the box it is given, so each group has to get its column
    // before its first option.
    new QVBoxLayout(negative);
    chkNegativeScoring = option(negative, "chkNegativeScoring", "&Advanced default value for Negative Scoring",
                                "Uses the number of options to calculate the negative score");
    chkZero = option(negative, "chkZero", "Never score less than &Zero",
                     "A candidate never scores less than zero for each Multiple True/False Question");
    column()->addWidget(negative);
    auto* other = new QGroupBox(QStringLiteral("Other Options"), this);
    new QVBoxLayout(other);
    cbAllowTestQn = option(other, "cbAllowTestQn", "Enable Marker/Test Question options");
    cbCheckCorrectAnswers = option(other, "cbCheckCorrectAnswers", "Check for missing correct answers");
    column()->addWidget(other);
    column()->addStretch();
}

// Reads the same four fields that store() writes. A new option needs a line in both, or its box
// would show a value that is not kept.
void ExamSettingsPage::load(const TSystemRec& s)
{
    chkNegativeScoring->setChecked(s.NegativeScoring);
    chkZero->setChecked(s.NegativeZero);
    cbAllowTestQn->setChecked(s.AllowTestQns);
    cbCheckCorrectAnswers->setChecked(s.CheckCorrectAnswers);
}

void ExamSettingsPage::store(TSystemRec& s) const
{
    s.NegativeScoring = chkNegativeScoring->isChecked();
    s.NegativeZero = chkZero->isChecked();
    s.AllowTestQns = cbAllowTestQn->isChecked();
    s.CheckCorrectAnswers = cbCheckCorrectAnswers->isChecked();
}

// The record is needed beyond load() and store(), for the Advanced button, so it must live as long
// as the page.
CapturePage::CapturePage(const char* name, TSystemRec& settings, QWidget* parent)
    : SettingsPage(name, parent), m_settings(settings)
{
    cbStopOnError = option(this, "cbStopOnError", "Stop on &errors",
                           "Setting this option will stop capturing data when an error is encountered.  If it is "
                           "not set errors will be stored within the file for subsequent editing.");
    cbStopOnMissing = option(this, "cbStopOnMissing", "Treat missing mark as error");
    btnAdvanced = button(this, "btnAdvanced", "&Advanced");
    column()->addWidget(btnAdvanced, 0, Qt::AlignLeft);
    // The thresholds it edits go into the settings record at once.
    connect(btnAdvanced, &QPushButton::clicked, this, [this] {
        // window() is asked at the click, when the page sits in its dialog, so the new dialog
        // belongs to the whole options dialog and not to this page.
        TfrmAdvancedDefaults advanced(m_settings, window());
        advanced.exec();
    });
    cbRejectCandNoErrors = option(this, "cbRejectCandNoErrors", "Reject Candidate No. errors");
    cbAutoOverwrite = option(this, "cbAutoOverwrite", "Automatic o&verwrite");
    auto* warning = new QHBoxLayout;
    // 0 has to stay in the range, as the note beside it gives it the meaning of no warning.
    spCandWarningLimit = spin(this, "spCandWarningLimit", 0, 16000);
    auto* warningLabel = new QLabel(QStringLiteral("Candidate warning limit"), this);
    warningLabel->setBuddy(spCandWarningLimit);
    warning->addWidget(warningLabel);
    warning->addWidget(spCandWarningLimit);
    warning->addWidget(new QLabel(QStringLiteral("(0 for no warning message)"), this));
    warning->addStretch();
    column()->addLayout(warning);
    chkForceImport = option(this, "chkForceImport", "Cannot scan unless Candidates have been imported");
    chkShowScanSummary = option(this, "chkShowScanSummary", "Show summary of scanning options before scanning");
    cbStopOnBlank = option(this, "cbStopOnBlank", "Stop if blank page is fed into a scanner");
    column()->addStretch();
}

void CapturePage::load(const TSystemRec& s)
{
    cbStopOnError->setChecked(s.StopOnError);
    cbStopOnMissing->setChecked(s.StopOnMissing);
    cbRejectCandNoErrors->setChecked(s.RejectCandNoErrors);
    cbAutoOverwrite->setChecked(s.AutoOverwrite);
    // The spin box moves a value outside 0 to 16000 to the nearer end: 20000 shows as 16000, and
    // store() then writes 16000.
    spCandWarningLimit->setValue(s.CandsWarning);
    chkForceImport->setChecked(s.ForceImport);
    chkShowScanSummary->setChecked(s.ShowScanSummary);
    cbStopOnBlank->setChecked(s.StopOnBlank);
}

// Writes only the fields that have a control on this page; what the Advanced dialog edits is not
// among them.
void CapturePage::store(TSystemRec& s) const
{
    s.StopOnError = cbStopOnError->isChecked();
    s.StopOnMissing = cbStopOnMissing->isChecked();
    s.RejectCandNoErrors = cbRejectCandNoErrors->isChecked();
    s.AutoOverwrite = cbAutoOverwrite->isChecked();
    s.CandsWarning = spCandWarningLimit->value();
    s.ForceImport = chkForceImport->isChecked();
    s.ShowScanSummary = chkShowScanSummary->isChecked();
    s.StopOnBlank = cbStopOnBlank->isChecked();
}

DisplayPage::DisplayPage(const char* name, const ColourChooser& chooseColour, QWidget* parent)
    : SettingsPage(name, parent), m_chooseColour(chooseColour)
{
    auto* grid = new QGridLayout;
    txCandNoLabel = labelledEdit(grid, 0, "txCandNoLabel", "Label for Candidate N&umbers", 35);
    txCandNameLabel = labelledEdit(grid, 1, "txCandNameLabel", "Label for Candidate N&ames", 35);
    // Makes one row of caption, sample and button and returns the sample for its member. The
    // captures by reference are good only while the constructor runs, so the click handler inside
    // copies the sample pointer.
    const auto colourRow = [&](int row, const char* caption, const char* panelName, const char* buttonName) {
        auto* sample = named(new QFrame(this), panelName);
        sample->setFrameShape(QFrame::Panel);
        // Needed for showColour(): a plain frame does not otherwise paint the background colour of
        // its palette.
        sample->setAutoFillBackground(true);
        sample->setMinimumSize(60, 20);
        auto* choose = button(this, buttonName, "Colour");
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(choose);
        grid->addWidget(label, row, 0);
        grid->addWidget(sample, row, 1);
        grid->addWidget(choose, row, 2);
        connect(choose, &QPushButton::clicked, this, [this, sample] { pickColour(sample); });
        return sample;
    };
    pnlErrorColour = colourRow(2, "&Error Colour", "pnlErrorColour", "bErrorColour");
    pnlAuditColour = colourRow(3, "&Audit Colour", "pnlAuditColour", "bAuditColour");
    column()->addLayout(grid);
    cbSingleClickCand = option(this, "cbSingleClickCand", "Single click Candidate Selection");
    column()->addStretch();
}

void DisplayPage::load(const TSystemRec& s)
{
    // The edits hold at most 35 characters, and setText() cuts a longer label to that, so store()
    // would write the shortened one.
    txCandNoLabel->setText(toQString(s.CandNoLabel));
    txCandNameLabel->setText(toQString(s.CandNameLabel));
    showColour(pnlErrorColour, s.ErrorColour);
    showColour(pnlAuditColour, s.AuditColour);
    cbSingleClickCand->setChecked(s.SingleClickCand);
}

// StartupPage::load() reads the same two labels for its list, so a label changed here appears
// there only when that page is next loaded.
void DisplayPage::store(TSystemRec& s) const
{
    s.CandNoLabel = toStored(txCandNoLabel->text());
    s.CandNameLabel = toStored(txCandNameLabel->text());
    // Taken from the number kept with the sample, so a colour that was not changed goes back
    // exactly as it was loaded.
    s.ErrorColour = colourShown(pnlErrorColour);
    s.AuditColour = colourShown(pnlAuditColour);
    s.SingleClickCand = cbSingleClickCand->isChecked();
}

// Offers the present colour to the chooser as its start. An empty answer leaves the sample as it
// is; a chosen colour changes only the sample until store() runs.
void DisplayPage::pickColour(QFrame* sample)
{
    if (const auto colour = m_chooseColour(colourShown(sample)))
        showColour(sample, *colour);
}

} // namespace km
