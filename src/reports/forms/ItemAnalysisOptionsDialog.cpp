// The Item Analysis Report's options dialog.
#include "reports/forms/ItemAnalysisOptionsDialog.h"

#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "model/forms/Calculations.h"
#include "model/reporting/ReportOptions.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/Histogram.h"
#include "reports/ReportRunContext.h"
#include "foundation/forms/FormParts.h"
#include "reports/forms/SampleSquares.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace km {

namespace {

// The parent owns the box and the layout merely places it, so the returned pointer stays valid as
// long as the parent. An ampersand in the caption marks the shortcut letter.
QCheckBox* option(QWidget* parent, QVBoxLayout* layout, const char* name, const char* caption)
{
    auto* box = named(new QCheckBox(QString::fromLatin1(caption), parent), name);
    layout->addWidget(box);
    return box;
}

// A stored index past the list shows its first entry.
void selectStored(QComboBox* list, int index)
{
    // In a list of 8 entries, index 7 is selected as it is, while 8 or -1 selects entry 0. Passing
    // such an index straight to setCurrentIndex would leave the list blank.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
}

} // namespace

// Builds and connects the controls but gives them no values: SetReportOptions() must follow before
// the dialog is shown. Until then m_options is null, and both OK and Calculations leave the
// options alone. The sort choice is moved into the member, so the body reads m_sortChoice and not
// the emptied parameter.
TfrmItemAnalysisOpts::TfrmItemAnalysisOpts(ini::CustomIniFile& settings, bool certaintyMarking,
    ItemAnalysisSortChoice sortChoice, MessageService& messages, QWidget* parent)
    : TfrmBase("TfrmItemAnalysisOpts", parent), m_settings(settings), m_messages(messages),
      m_sortChoice(std::move(sortChoice))
{
    setObjectName(QStringLiteral("frmItemAnalysisOpts"));
    setWindowTitle(QStringLiteral("Item Analysis Options"));
    auto* column = new QVBoxLayout(this);
    // The dialog keeps to the size its contents ask for and cannot be resized, so hiding the
    // certainty marking box leaves no gap.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* statistics = named(new QGroupBox(QStringLiteral("Statistics Required"), this), "gbStatistics");
    auto* statisticsRow = new QHBoxLayout(statistics);
    auto* boxes = new QVBoxLayout;
    chkItemDisc = option(statistics, boxes, "chkItemDisc", "Item &Discrimination");
    chkPointBiser = option(statistics, boxes, "chkPointBiser", "Point &Biserial Correlation Coefficient");
    chkThirds = option(statistics, boxes, "chkThirds", "&Thirds Analysis Table");
    chkAnswerFreq = option(statistics, boxes, "chkAnswerFreq", "&Answer Frequencies");
    chkShowItemDiscrim =
        option(statistics, boxes, "chkShowItemDiscrim", "Show Item Discrimination for each item");
    chkShowItemDiscrim->setContentsMargins(20, 0, 0, 0); // under the frequencies it belongs to
    chkFifths = option(statistics, boxes, "chkFifths", "&Pentile Histograms");
    chkCMScores = option(statistics, boxes, "chkCMScores", "&Certainty Marking Scores");
    // Hiding the box also decides what is stored: bOKClick() tests isHidden() and saves false for
    // a sheet without certainty marking.
    chkCMScores->setVisible(certaintyMarking);
    chkDiscrimination = option(statistics, boxes, "chkDiscrimination", "Discrimination Diagram");
    chkMeanAsFV = option(statistics, boxes, "chkMeanAsFV", "Show Mean Score as Facility Value (%)");
    statisticsRow->addLayout(boxes);
    btnCalc = named(new QPushButton(QStringLiteral("Calculations"), statistics), "btnCalc");
    statisticsRow->addWidget(btnCalc, 0, Qt::AlignTop);
    column->addWidget(statistics);

    gbHistogram = named(new QGroupBox(QStringLiteral("Histogram Appearance"), this), "gbHistogram");
    auto* histogram = new QGridLayout(gbHistogram);
    lblColour = named(new QLabel(QStringLiteral("Bar Co&lour"), gbHistogram), "lblColour");
    cboColours = named(new QComboBox(gbHistogram), "cboColours");
    // The row in the table is the stored FifthBarColour, and likewise FifthBarStyle for the styles
    // below, so the entries must be added in table order.
    for (const HistColour& colour : HistColourTable)
        cboColours->addItem(colourSample(colour.colour), QString::fromLatin1(colour.name));
    lblColour->setBuddy(cboColours);
    lblStyle = named(new QLabel(QStringLiteral("Bar St&yle"), gbHistogram), "lblStyle");
    cboStyles = named(new QComboBox(gbHistogram), "cboStyles");
    for (const HistStyle& style : HistStyleTable)
        cboStyles->addItem(styleSample(style.style), QString::fromLatin1(style.name));
    lblStyle->setBuddy(cboStyles);
    chkFifthValues = named(new QCheckBox(QStringLiteral("Show Pentile Values"), gbHistogram), "chkFifthValues");
    histogram->addWidget(lblColour, 0, 0);
    histogram->addWidget(cboColours, 0, 1);
    histogram->addWidget(lblStyle, 1, 0);
    histogram->addWidget(cboStyles, 1, 1);
    histogram->addWidget(chkFifthValues, 2, 0, 1, 2);
    column->addWidget(gbHistogram);

    rgpSortOrder = named(new QGroupBox(QStringLiteral("Response Sort Order"), this), "rgpSortOrder");
    auto* sortLayout = new QVBoxLayout(rgpSortOrder);
    m_sortItems = new QButtonGroup(rgpSortOrder);
    for (std::size_t i = 0; i < m_sortChoice.items.size(); ++i) {
        auto* item = new QRadioButton(QString::fromLatin1(m_sortChoice.items[i].c_str()), rgpSortOrder);
        item->setObjectName(QStringLiteral("rbSortOrder%1").arg(i));
        // The button's id is its position among the offered orders, and this same number is stored
        // as IASortOrder.
        m_sortItems->addButton(item, int(i));
        sortLayout->addWidget(item);
    }
    // When no order is offered the group stays visible but greyed, and both loading and storing
    // skip the sort order.
    rgpSortOrder->setEnabled(m_sortChoice.offered);
    column->addWidget(rgpSortOrder);

    auto* breaks = named(new QGroupBox(QStringLiteral("Page Breaks"), this), "gbPageBreaks");
    auto* breaksLayout = new QVBoxLayout(breaks);
    chkBreakEveryQ = option(breaks, breaksLayout, "chkBreakEveryQ", "Start each Question on a &New Page");
    column->addWidget(breaks);

    bOK = named(new QPushButton(QStringLiteral("OK"), this), "bOK");
    bOK->setDefault(true);
    bOK->setAutoDefault(true);
    bCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "bCancel");
    bHelp = named(new QPushButton(QStringLiteral("Help"), this), "bHelp");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    buttons->addWidget(bHelp);
    column->addLayout(buttons);

    // toggled also fires when SetReportOptions() changes a box, not just on a click, so the
    // dependent controls follow loaded values too.
    for (QCheckBox* box : {chkAnswerFreq, chkFifths, chkDiscrimination})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    connect(btnCalc, &QPushButton::clicked, this, [this] { runGuarded(m_messages, [this] { btnCalcClick(); }); });
    // Storing and closing share one guarded call. If bOKClick() throws, accept() is not reached
    // and the dialog stays open with the user's choices.
    connect(bOK, &QPushButton::clicked, this, [this] {
        runGuarded(m_messages, [this] {
            bOKClick();
            accept();
        });
    });
    // Cancel skips bOKClick(), so what was changed in these controls reaches neither the options
    // nor the settings.
    connect(bCancel, &QPushButton::clicked, this, &TfrmItemAnalysisOpts::reject);
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
}

// Replaces the item analysis values in the caller's options with those from the settings and then
// shows them. The pointer is kept, not copied, so the options must outlive their use here. Null
// detaches the dialog and leaves the controls as they were.
void TfrmItemAnalysisOpts::SetReportOptions(TReportOptions* options)
{
    m_options = options;
    if (!m_options)
        return;
    TReportOptions& o = *m_options;
    o.LoadItemAnalysis(m_settings);
    chkItemDisc->setChecked(o.ItemDisc);
    chkPointBiser->setChecked(o.PointBiser);
    chkThirds->setChecked(o.Thirds);
    chkAnswerFreq->setChecked(o.AnswerFreq);
    chkShowItemDiscrim->setChecked(o.ShowItemDiscrim);
    chkFifths->setChecked(o.Fifths);
    chkFifthValues->setChecked(o.FifthValues);
    chkCMScores->setChecked(o.CMScores);
    chkDiscrimination->setChecked(o.Discrimination);
    chkMeanAsFV->setChecked(o.MeanAsFV);
    selectStored(cboColours, o.FifthBarColour);
    selectStored(cboStyles, o.FifthBarStyle);
    chkBreakEveryQ->setChecked(o.BreakEveryQ);
    // A stored order this exam does not offer shows as the response order,
    // so OK never stores an order without an item.
    if (m_sortChoice.offered) {
        // button() returns null for an id without an item. With three orders offered, ids 0 to 2
        // exist, so a stored 4 falls back to the response order. The offered list must therefore
        // contain kItemResponseOrder, because its button is used without a further check.
        QAbstractButton* item = m_sortItems->button(o.IASortOrder);
        (item ? item : m_sortItems->button(kItemResponseOrder))->setChecked(true);
    }
    // The direct call is needed because toggled fires on a change alone. If Fifths loads as false,
    // its box was already unchecked, no signal comes, and the histogram controls would stay
    // enabled.
    UpdateControls();
}

// This changes what can be clicked, not what is checked. A greyed box keeps its mark, and
// bOKClick() still stores it, so the choice is there again when its parent option is switched back
// on.
void TfrmItemAnalysisOpts::UpdateControls()
{
    chkShowItemDiscrim->setEnabled(chkAnswerFreq->isChecked());
    const bool histograms = chkFifths->isChecked();
    // The list type is spelled out because the controls have different widget classes, from which
    // the loop could not deduce one common type.
    for (QWidget* control : std::initializer_list<QWidget*>{
             gbHistogram, lblColour, lblStyle, cboColours, cboStyles, chkFifthValues})
        control->setEnabled(histograms);
}

// The calculations dialog is handed the same options object, not a copy. It runs modally, and this
// dialog stays open when it returns.
void TfrmItemAnalysisOpts::btnCalcClick()
{
    if (!m_options)
        return;
    TfrmCalculations calculations(this);
    calculations.SetReportOptions(m_options);
    calculations.exec();
}

// Copies the controls into the options and then writes the section. Without options it does
// nothing, and the OK handler still closes the dialog.
void TfrmItemAnalysisOpts::bOKClick()
{
    if (!m_options)
        return;
    TReportOptions& o = *m_options;
    o.ItemDisc = chkItemDisc->isChecked();
    o.PointBiser = chkPointBiser->isChecked();
    o.Thirds = chkThirds->isChecked();
    o.AnswerFreq = chkAnswerFreq->isChecked();
    o.ShowItemDiscrim = chkShowItemDiscrim->isChecked();
    o.Fifths = chkFifths->isChecked();
    o.FifthValues = chkFifthValues->isChecked();
    // isHidden() reports whether the box itself was hidden. A value loaded as true is thus stored
    // as false when the sheet has no certainty marking, even though the hidden box is still
    // checked.
    o.CMScores = !chkCMScores->isHidden() && chkCMScores->isChecked();
    o.Discrimination = chkDiscrimination->isChecked();
    o.MeanAsFV = chkMeanAsFV->isChecked();
    // A list without a selection reports -1, which the cast alone would turn into 255.
    o.FifthBarColour = std::uint8_t(std::max(cboColours->currentIndex(), 0));
    o.FifthBarStyle = std::uint8_t(std::max(cboStyles->currentIndex(), 0));
    o.BreakEveryQ = chkBreakEveryQ->isChecked();
    // checkedId() is -1 when no button is checked. In that case, or when no order is offered, the
    // loaded order is kept and written back unchanged.
    if (m_sortChoice.offered && m_sortItems->checkedId() >= 0)
        o.IASortOrder = std::uint8_t(m_sortItems->checkedId());
    // Saving comes last because SaveItemAnalysis() takes its values from the options filled above.
    m_settings.apply([&o](ini::CustomIniFile& file) { o.SaveItemAnalysis(file); });
}

// The sheet's certainty marking flag and the orders offered for this run are settled before the
// dialog exists. SetReportOptions() has to come before exec(), or the dialog would open without
// stored values.
bool ShowItemAnalysisOptions(ini::CustomIniFile& settings, TReportOptions& options, const ReportRunContext& context,
    MessageService& messages, QWidget* parent)
{
    TfrmItemAnalysisOpts dialog(settings, context.sheet.Info.CM, itemAnalysisSortChoice(context), messages, parent);
    dialog.SetReportOptions(&options);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace km
