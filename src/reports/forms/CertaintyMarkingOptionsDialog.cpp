// The certainty marking report's options dialog.
#include "reports/forms/CertaintyMarkingOptionsDialog.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/CandReportList.h"
#include "reports/printed/CertaintyMarkingOptions.h"

#include "foundation/forms/FormParts.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <stdexcept>
#include <vector>

namespace km {

// Builds the whole form and then fills it. The input is moved in, but its settings and options
// members are references, so the caller's objects must outlive the dialog.
TfrmSACATOpts::TfrmSACATOpts(CertaintyMarkingOptionsInput input, CertaintyMarkingOptionsServices services,
    QWidget* parent)
    : TfrmBase("TfrmSACATOpts", parent), m_input(std::move(input)), m_services(std::move(services))
{
    // Checked before any widget is built: an empty std::function would otherwise throw only when
    // Scores is clicked.
    if (!m_services.showScoreOptions)
        throw std::invalid_argument("the certainty marking options need the way to the Options dialog");
    setWindowTitle(QStringLiteral("Certainty Marking Report Options"));
    auto* layout = new QVBoxLayout(this);

    // The sort items in two columns: number, name (when it has a label),
    // the order on screen.
    auto* sort = named(new QGroupBox(QStringLiteral("Sort order"), this), "rgpSortOrder");
    auto* sortGrid = new QGridLayout(sort);
    std::vector<QRadioButton*> items;
    rbCandNo = named(new QRadioButton(toQString(m_input.candNoLabel), sort), "rbCandNo");
    items.push_back(rbCandNo);
    // Without a name label this button is not created and rbCandName stays null, so both
    // LoadOptions and SaveOptions test the pointer before using it.
    if (!m_input.candNameLabel.empty()) {
        rbCandName = named(new QRadioButton(toQString(m_input.candNameLabel), sort), "rbCandName");
        items.push_back(rbCandName);
    }
    rbScreen = named(new QRadioButton(QStringLiteral("in Order on Screen"), sort), "rbScreen");
    items.push_back(rbScreen);
    // Halves the item count, rounding up, and fills column by column. Three items give two rows:
    // items 0 and 1 in the first column, item 2 in the second. Two items give one row with the two
    // side by side.
    const int rows = int(items.size() + 1) / 2;
    for (int i = 0; i < int(items.size()); ++i)
        sortGrid->addWidget(items[std::size_t(i)], i % rows, i / rows);
    layout->addWidget(sort);

    auto* options = named(new QGroupBox(QStringLiteral("Options"), this), "gbOptions");
    auto* optionsRow = new QHBoxLayout(options);
    optionsRow->addWidget(new QLabel(QStringLiteral("Set Certainty Marking global score configuration"), options));
    btnScores = named(new QPushButton(QStringLiteral("&Scores"), options), "btnScores");
    optionsRow->addWidget(btnScores);
    layout->addWidget(options);

    gbBonus = named(new QGroupBox(QStringLiteral("Bonus"), this), "gbBonus");
    auto* bonusRow = new QHBoxLayout(gbBonus);
    bonusRow->addWidget(new QLabel(QStringLiteral("Bonus points awarded for accuracy in certainty marking"), gbBonus));
    edtBonus = named(new QLineEdit(QStringLiteral("0.0"), gbBonus), "edtBonus");
    // Digits and either decimal point only, as the keys the edit takes.
    edtBonus->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), edtBonus));
    bonusRow->addWidget(edtBonus);
    // Only the visibility changes: the edit still exists when no bonus is offered, so its value is
    // loaded, parsed and stored all the same.
    gbBonus->setVisible(m_input.bonusOffered);
    layout->addWidget(gbBonus);

    auto* buttons = new TfraButtons(this);
    buttons->btnOK->setText(QStringLiteral("&OK"));
    buttons->btnCancel->setText(QStringLiteral("&Cancel"));
    buttons->btnHelp->setText(QStringLiteral("Help"));
    // OK checks and stores first.
    buttons->btnOK->setProperty("modalResult", 0);
    // The button calls accept(), which closes the form only if SaveOptions succeeds.
    connect(buttons->btnOK, &QPushButton::clicked, this, [this] { runGuarded(m_services.messages, [this] { accept(); }); });
    layout->addWidget(buttons);
    connect(btnScores, &QPushButton::clicked, this, [this] {
        runGuarded(m_services.messages, [this] { m_services.showScoreOptions(); });
    });

    // Comes last because it writes to the radio buttons and the bonus edit, which must exist by
    // then.
    LoadOptions();
}

// The stored values go straight into the caller's options when the form opens, so they are there
// even if the user then cancels.
void TfrmSACATOpts::LoadOptions()
{
    LoadCertaintyMarkingOptions(m_input.settings, m_input.options);
    switch (m_input.options.CandSortOrder) {
    case kSortByNumber: rbCandNo->setChecked(true); break;
    // If the stored order is by name but there is no name button, no item is checked. SaveOptions
    // then finds no choice and leaves CandSortOrder as it was.
    case kSortByName:
        if (rbCandName)
            rbCandName->setChecked(true);
        break;
    case kKeepTableOrder: rbScreen->setChecked(true); break;
    default: break;
    }
    edtBonus->setText(toQString(BonusText(m_input.options.Bonus, m_services.regional.decimalSeparator())));
}

// With a read-only settings file this returns true at once: the form closes as accepted, the typed
// bonus is not checked and the choices are not taken over.
bool TfrmSACATOpts::SaveOptions()
{
    if (!m_input.writable)
        return true;
    const std::string typed = toStored(edtBonus->text());
    // The edit's validator limits the characters but not their arrangement, so text such as
    // "1.2.3" can be typed and has to be judged here.
    const std::optional<float> bonus = ParseBonusText(typed);
    // Nothing has been assigned to the options yet, so a rejected bonus leaves both them and the
    // settings file untouched. The focus goes back to the edit for correction.
    if (!bonus) {
        edtBonus->setFocus();
        m_services.messages.show(MessageType::Error, "'" + typed + "' is not a valid number of bonus points.",
            MessageButtons{MessageButton::OK}, kNoHelpContext);
        return false;
    }
    TReportOptions& options = m_input.options;
    if (rbCandNo->isChecked())
        options.CandSortOrder = kSortByNumber;
    else if (rbCandName && rbCandName->isChecked())
        options.CandSortOrder = kSortByName;
    else if (rbScreen->isChecked())
        options.CandSortOrder = kKeepTableOrder;
    options.Bonus = *bonus;
    SaveCertaintyMarkingOptions(m_input.settings, options);
    return true;
}

// A false result from SaveOptions keeps the form open, with its message already shown.
void TfrmSACATOpts::accept()
{
    if (SaveOptions())
        TfrmBase::accept();
}

bool ShowCertaintyMarkingOptions(CertaintyMarkingOptionsInput input, CertaintyMarkingOptionsServices services,
    QWidget* parent)
{
    TfrmSACATOpts dialog(std::move(input), std::move(services), parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace km
