/*
 * Collects the terms of a search for one candidate, hands them to RunQuickSearch and keeps them in
 * the settings for the next time. The caller sets SearchMode first; LoadSearch then fills the
 * controls, either on the first showing or by a direct call when the search runs unseen. RunSearch
 * reads the controls back through options() and closes the dialog on a hit or when the operator
 * gives up. The way out is done(), which stores the options, but only if m_loaded says the
 * controls were ever filled.
 */
#include "workspace/forms/search/QuickSearchDialog.h"

#include "foundation/controls/BaseForm.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/FormParts.h"
#include "foundation/forms/QtServices.h"
#include "model/settings/KMGlob.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace km {

// Creates the panels for both kinds of search; LoadSearch later decides which one shows. The
// settings are taken as changeable because done() writes the search back to them.
TfrmQuickSearch::TfrmQuickSearch(dbase::Table& table, const TSheetDef& sheet, TSystemRec& settings,
                                 MessageService& messages, QWidget* parent)
    : TfrmBase("TfrmQuickSearch", parent), m_table(table), m_sheet(sheet), m_settings(settings), m_messages(messages)
{
    setObjectName(QStringLiteral("frmQuickSearch"));
    setWindowTitle(QStringLiteral("Quick Search"));

    pnlTextSearch = named(new QWidget(this), "pnlTextSearch");
    lblSearchField = named(new QLabel(pnlTextSearch), "lblSearchField");
    txSearchData = named(new QLineEdit(pnlTextSearch), "txSearchData");
    cbExactMatch = named(new QCheckBox(QStringLiteral("Exact Match"), pnlTextSearch), "cbExactMatch");
    auto* textForm = new QFormLayout(pnlTextSearch);
    textForm->setContentsMargins(0, 0, 0, 0);
    textForm->addRow(QStringLiteral("Search by :"), lblSearchField);
    textForm->addRow(QStringLiteral("Search for :"), txSearchData);
    textForm->addRow(QString(), cbExactMatch);

    pnlOtherSearch = named(new QWidget(this), "pnlOtherSearch");
    lblSearchFor = named(new QLabel(pnlOtherSearch), "lblSearchFor");
    auto* otherForm = new QFormLayout(pnlOtherSearch);
    otherForm->setContentsMargins(0, 0, 0, 0);
    otherForm->addRow(QStringLiteral("Search For : "), lblSearchFor);

    gbDirection = named(new QGroupBox(QStringLiteral("&Direction"), this), "gbDirection");
    rbForwards = named(new QRadioButton(QStringLiteral("&Forwards"), gbDirection), "rbForwards");
    rbBackwards = named(new QRadioButton(QStringLiteral("&Backwards"), gbDirection), "rbBackwards");
    rbForwards->setChecked(true);
    auto* direction = new QVBoxLayout(gbDirection);
    direction->addWidget(rbForwards);
    direction->addWidget(rbBackwards);
    // Direction and range sit in separate group boxes because radio buttons exclude each other
    // within one parent; in a common parent, choosing a range would clear the direction.
    gbRange = named(new QGroupBox(QStringLiteral("&Range"), this), "gbRange");
    rbAll = named(new QRadioButton(QStringLiteral("&All"), gbRange), "rbAll");
    rbSelected = named(new QRadioButton(QStringLiteral("&Selected"), gbRange), "rbSelected");
    rbAll->setChecked(true);
    auto* range = new QVBoxLayout(gbRange);
    range->addWidget(rbAll);
    range->addWidget(rbSelected);
    cbImmediateResponses = named(
        new QCheckBox(QStringLiteral("After finding candidate show responses immediately"), this),
        "cbImmediateResponses");

    bOK = named(new QPushButton(QStringLiteral("&OK"), this), "bOK");
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bHelp = named(new QPushButton(QStringLiteral("Help"), this), "bHelp");
    bOK->setDefault(true);
    connect(bOK, &QPushButton::clicked, this, [this] { runGuarded(m_messages, [this] { RunSearch(true); }); });
    // Cancel leaves through done() as well, so the terms typed are kept for next time even though
    // no search was accepted.
    connect(bCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnlTextSearch);
    layout->addWidget(pnlOtherSearch);
    auto* groups = new QHBoxLayout;
    groups->addWidget(gbDirection);
    groups->addWidget(gbRange);
    layout->addLayout(groups);
    layout->addWidget(cbImmediateResponses);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {bOK, bCancel, bHelp})
        buttons->addWidget(b);
    layout->addLayout(buttons);
}

void TfrmQuickSearch::LoadSearch()
{
    const auto loaded = LoadQuickSearch(SearchMode, m_settings);
    // A repeat asks for mode 0 and gets the stored kind back. This has to happen before the lines
    // below, which choose panel and labels by SearchMode: with a stored name search, 0 becomes 2
    // and the text panel is used. RepeatSearch remembers that it was a repeat.
    if (SearchMode == kSearchRepeat) {
        SearchMode = loaded.mode;
        RepeatSearch = true;
    }
    cbImmediateResponses->setChecked(loaded.showResponses);
    (loaded.backwards ? rbBackwards : rbForwards)->setChecked(true);
    (loaded.selectedOnly ? rbSelected : rbAll)->setChecked(true);
    cbExactMatch->setChecked(loaded.exactMatch);
    // A disabled box still reports its tick, so options() passes on the stored setting unchanged
    // during a number search.
    cbExactMatch->setEnabled(SearchMode != kSearchNumber);
    const bool textSearch = SearchMode == kSearchNumber || SearchMode == kSearchName;
    pnlTextSearch->setVisible(textSearch);
    pnlOtherSearch->setVisible(SearchMode == kSearchError || SearchMode == kSearchChange);
    if (SearchMode == kSearchNumber) {
        lblSearchField->setText(toQString(m_settings.CandNoLabel));
        txSearchData->setMaxLength(32);
    } else if (SearchMode == kSearchName) {
        lblSearchField->setText(toQString(m_settings.CandNameLabel));
        txSearchData->setMaxLength(50);
    } else if (SearchMode == kSearchError) {
        lblSearchFor->setText(QStringLiteral("Error"));
    } else if (SearchMode == kSearchChange) {
        lblSearchFor->setText(QStringLiteral("Change"));
    }
    // Comes after the length limit, so stored text is cut to it: 60 characters become 50 in a name
    // search and 32 in a number search.
    txSearchData->setText(toQString(loaded.text));
    m_loaded = true;
}

// Serves both the search and the storing in done(). After a repeat was loaded, the mode is the
// actual kind, so what is stored can be repeated again.
QuickSearchOptions TfrmQuickSearch::options() const
{
    QuickSearchOptions options;
    options.mode = SearchMode;
    options.text = toStored(txSearchData->text());
    options.exactMatch = cbExactMatch->isChecked();
    options.backwards = rbBackwards->isChecked();
    options.selectedOnly = rbSelected->isChecked();
    options.showResponses = cbImmediateResponses->isChecked();
    options.repeat = RepeatSearch;
    return options;
}

void TfrmQuickSearch::RunSearch(bool continueSearch)
{
    auto search = options();
    search.text = QuickSearchText(search, m_sheet);
    // The number goes back into the box in the form that was searched for. As options() reads the
    // box again when closing, that form is also the one stored; for the other modes the text stays
    // as typed.
    if (SearchMode == kSearchNumber)
        txSearchData->setText(toQString(search.text));
    // Found and GiveUp close the dialog below. Any other outcome falls through and leaves it open
    // with its terms.
    const auto outcome = RunQuickSearch(m_table, search, m_settings.StopOnMissing, continueSearch, m_messages,
                                        toStored(QApplication::applicationName()),
                                        GetFormHelpContext(NamedHelpOwner("TMdiForm")));
    if (outcome == QuickSearchOutcome::Found) {
        ShowResponsesAfter = cbImmediateResponses->isChecked();
        done(mrOk);
    } else if (outcome == QuickSearchOutcome::GiveUp) {
        done(mrCancel);
    }
}

void TfrmQuickSearch::showEvent(QShowEvent* event)
{
    // The controls are loaded once, when the dialog opens: coming back from
    // the "Perform another search?" box keeps what the operator typed.
    if (!m_loaded)
        LoadSearch();
    TfrmBase::showEvent(event);
    if (pnlTextSearch->isVisible())
        txSearchData->setFocus();
}

// Storing without loaded controls would overwrite the last search with the constructor's defaults,
// hence the test.
void TfrmQuickSearch::done(int result)
{
    if (m_loaded)
        StoreQuickSearch(options(), m_settings);
    TfrmBase::done(result);
}

} // namespace km
