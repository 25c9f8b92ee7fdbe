/*
 * Lets the operator choose which candidates' sheets to overprint and in what order, then prints
 * them. The first show fills the captions and picks up to two sortable lookup fields of the sheet,
 * each with a group of its own for restricting or sorting. On OK the geometry is checked, the
 * choices are copied, the candidate list is built from the table and sorted, and the pages are
 * drawn through the report service. The alignment file is read afresh before both aligning and
 * printing, so the two work from the same stored values.
 */
#include "capture/forms/Overprint.h"

#include "capture/forms/OvpAlignDialog.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/DBTools.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/sheet/SheetDef.h"
#include "platform/Codec.h"
#include "platform/canvas/ReportCanvas.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace km {

namespace {

QRadioButton* radio(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Restores the window's table controls when the walk ends, however it ends.
class TableControlsOff {
public:
    // An empty function is allowed and does nothing. Since the destructor switches the controls on
    // again, an exception during the walk does not leave them off.
    explicit TableControlsOff(const std::function<void(bool)>& enable) : m_enable(enable)
    {
        if (m_enable)
            m_enable(false);
    }
    ~TableControlsOff()
    {
        if (m_enable)
            m_enable(true);
    }
    // A copy would switch the controls on when it is destroyed, while the original still needs
    // them off.
    TableControlsOff(const TableControlsOff&) = delete;
    TableControlsOff& operator=(const TableControlsOff&) = delete;

private:
    // A reference, so the function passed in must outlive this object.
    const std::function<void(bool)>& m_enable;
};

// Lets pending events through after each row read, as a long walk must.
class EventPump final : public Progress {
public:
    void hint(std::string_view) override {}
    void gaugeShow(int) override {}
    void gaugeSet(int) override {}
    void gaugeStep(int) override {}
    void gaugeHide() override {}
    // Handles user input as well as repaints, so buttons can be clicked in the middle of the walk.
    // That is why the walk runs under TableControlsOff and the choices are read beforehand.
    void pump() override { QCoreApplication::processEvents(); }
    // The walk cannot be stopped part-way, so the list is built to its end.
    bool cancelled() const override { return false; }
};

} // namespace

TfrmOverprint::TfrmOverprint(OverprintServices services, OverprintInput input, QWidget* parent)
    : TfrmBase("TfrmOverprint", parent), m_services(std::move(services)), m_input(std::move(input))
{
    setWindowTitle(QStringLiteral("Overprint Candidate Sheets"));
    // A pointer to a member of this form: the sheet and the printing object share the form's
    // lifetime.
    ovpOverprint.OverprintSheet = &ovpSheet;
    // A caller may supply its own alignment step; otherwise the alignment dialog opens with this
    // window as its parent.
    if (!m_services.alignPrinter)
        m_services.alignPrinter = [this](TOverprintPrint& ovp) {
            AlignOverprinting(ovp, {}, SystemAlignServices(m_services.messages), m_input.alignFile, this);
        };

    auto* printer = new QGroupBox(QStringLiteral("Printer"), this);
    btnAlign = new QPushButton(QStringLiteral("Align Printer"), printer);
    btnAlign->setObjectName(QStringLiteral("btnAlign"));
    (new QHBoxLayout(printer))->addWidget(btnAlign);
    connect(btnAlign, &QPushButton::clicked, this, [this] { runGuarded(m_services.messages, [this] { btnAlignClick(); }); });

    rgpCandidates = new QGroupBox(QStringLiteral("Candidates"), this);
    rgpCandidates->setObjectName(QStringLiteral("rgpCandidates"));
    rbAllCandidates = radio(rgpCandidates, "rbAllCandidates", QStringLiteral("All Candidates"));
    rbSelectedCandidates = radio(rgpCandidates, "rbSelectedCandidates", QStringLiteral("Selected Candidates"));
    auto* candidates = new QVBoxLayout(rgpCandidates);
    candidates->addWidget(rbAllCandidates);
    candidates->addWidget(rbSelectedCandidates);
    // Sorting by a field depends on All Candidates, so a change here re-evaluates both groups.
    for (auto* button : {rbAllCandidates, rbSelectedCandidates})
        connect(button, &QRadioButton::toggled, this, [this] {
            applySortRule(0);
            applySortRule(1);
        });

    rgpOrder = new QGroupBox(QStringLiteral("Order"), this);
    rgpOrder->setObjectName(QStringLiteral("rgpOrder"));
    // The captions are the sheet's own labels for number and name, set in FormShow.
    rbOrderFirst = radio(rgpOrder, "rbOrderFirst", {});
    rbOrderSecond = radio(rgpOrder, "rbOrderSecond", {});
    auto* order = new QVBoxLayout(rgpOrder);
    order->addWidget(rbOrderFirst);
    order->addWidget(rbOrderSecond);

    auto* column = new QVBoxLayout(this);
    column->addWidget(printer);
    column->addWidget(rgpCandidates);
    column->addWidget(rgpOrder);
    // Builds two alike groups, numbered 0 and 1 in the arrays but 1 and 2 in the object names. The
    // "Centre" captions are placeholders that FormShow replaces with the field's label.
    for (int g = 0; g < 2; ++g) {
        const QString n = QString::number(g + 1);
        grpSort[g] = new QGroupBox(QStringLiteral("Centres"), this);
        grpSort[g]->setObjectName(QStringLiteral("grpSort") + n);
        rbAllSort[g] = new QRadioButton(QStringLiteral("All Centres"), grpSort[g]);
        rbAllSort[g]->setObjectName(QStringLiteral("rbAllSort") + n);
        rbSingleSort[g] = new QRadioButton(QStringLiteral("Single Centre"), grpSort[g]);
        rbSingleSort[g]->setObjectName(QStringLiteral("rbSingleSort") + n);
        chkBySort[g] = new QCheckBox(QStringLiteral("Sort By Centre"), grpSort[g]);
        chkBySort[g]->setObjectName(QStringLiteral("chkBySort") + n);
        edtSort[g] = new QLineEdit(grpSort[g]);
        edtSort[g]->setObjectName(QStringLiteral("edtSort") + n);
        auto* grid = new QVBoxLayout(grpSort[g]);
        grid->addWidget(rbAllSort[g]);
        auto* single = new QHBoxLayout;
        single->addWidget(rbSingleSort[g]);
        single->addWidget(edtSort[g]);
        grid->addLayout(single);
        grid->addWidget(chkBySort[g]);
        column->addWidget(grpSort[g]);
        for (auto* button : {rbAllSort[g], rbSingleSort[g]})
            connect(button, &QRadioButton::toggled, this, [this, g] { applySortRule(g); });
        // Ticking one group's sort box changes whether the other group's may be used, hence 1 - g.
        connect(chkBySort[g], &QCheckBox::toggled, this, [this, g] { applySortRule(1 - g); });
    }

    fraButtons = new TfraButtons(this);
    fraButtons->pnlHelp->setVisible(applicationHelp() != nullptr);
    fraButtons->btnOK->setProperty("modalResult", 0);
    connect(fraButtons->btnOK, &QPushButton::clicked, this,
            [this] { runGuarded(m_services.messages, [this] { fraButtonsbtnOKClick(); }); });
    column->addWidget(fraButtons);
    // The window follows its layout's size, so it shrinks when FormShow hides a group.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmOverprint::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    // Only the first show sets the defaults; showing the window again keeps the operator's
    // choices.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmOverprint::FormShow()
{
    ovpOverprint.AlignIniFile = m_input.alignFile.string();
    // Aligning has to store its result, so the button needs a writable file or at least a writable
    // folder for it.
    const bool writable = IsIniWritable(m_input.alignFile, false) || IsDirWritable(m_input.alignFile.parent_path());
    btnAlign->setEnabled(writable);

    QRadioButton* candidates = m_input.hasSelected ? rbSelectedCandidates : rbAllCandidates;
    candidates->setChecked(true);
    // The window opens on the first choice to make, not on Align Printer
    // (which the dialog would pass over for OK).
    candidates->setFocus(Qt::OtherFocusReason);
    rbOrderFirst->setText(toQString(m_input.candNoLabel));
    rbOrderSecond->setText(toQString(m_input.candNameLabel));
    rbOrderFirst->setChecked(true);

    // Holds 1-based field numbers, with 0 for no field. If the lookups at indexes 1 and 3 are
    // sortable, the groups get 2 and 4; further sortable ones are ignored.
    m_groupField[0] = m_groupField[1] = 0;
    const auto& lookups = m_input.sheet.Info.Lookups;
    int found = 0;
    for (std::size_t n = 0; n < lookups.size() && found < 2; ++n)
        if (lookups[n].Sortable)
            m_groupField[found++] = int(n) + 1;
    for (int g = 0; g < 2; ++g) {
        rbAllSort[g]->setChecked(true);
        // A hidden group stays on "All", and choice() ignores it because its field is 0.
        if (m_groupField[g] == 0) {
            grpSort[g]->hide();
            continue;
        }
        const TLookupSpec& field = lookups[std::size_t(m_groupField[g] - 1)];
        const QString label = toQString(field.Label);
        grpSort[g]->setTitle(label);
        rbAllSort[g]->setText(QStringLiteral("All"));
        rbSingleSort[g]->setText(QStringLiteral("Single ") + label);
        chkBySort[g]->setText(QStringLiteral("Sort by ") + label);
        // Number fields get the digit filter on their single-value box.
        if (field.Type == kLookupNumber)
            installDigitKeyFilter(edtSort[g]);
        applySortRule(g);
    }
}

// A group's sort box is enabled only while that group shows all values, the other group is not
// sorting and all candidates are chosen. Ticking it in group 0 therefore disables it in group 1.
// The value box depends on its own radio button alone.
void TfrmOverprint::applySortRule(int group)
{
    const int other = 1 - group;
    chkBySort[group]->setEnabled(rbAllSort[group]->isChecked() && !chkBySort[other]->isChecked()
                                 && rbAllCandidates->isChecked());
    edtSort[group]->setEnabled(rbSingleSort[group]->isChecked());
}

void TfrmOverprint::btnAlignClick()
{
    // Loaded first, so that aligning starts from the values in the file.
    ovpOverprint.LoadAlignment(m_input.alignFile);
    if (m_services.alignPrinter)
        m_services.alignPrinter(ovpOverprint);
}

// Takes a copy of the controls. For an unused group both flags are forced to false; singleValue is
// filled in any case and has meaning only where single is set.
OverprintChoice TfrmOverprint::choice() const
{
    OverprintChoice result;
    result.selectedOnly = rbSelectedCandidates->isChecked();
    result.byName = rbOrderSecond->isChecked();
    for (int g = 0; g < 2; ++g) {
        result.groupField[g] = m_groupField[g];
        const bool used = m_groupField[g] != 0;
        result.sortBy[g] = used && chkBySort[g]->isChecked();
        result.single[g] = used && rbSingleSort[g]->isChecked();
        result.singleValue[g] = toStored(edtSort[g]->text());
    }
    return result;
}

void TfrmOverprint::fraButtonsbtnOKClick()
{
    // A geometry that cannot place anything must not print.
    if (!ovpSheet.Validate(m_services.messages))
        return;
    // Read before the list is built, because events run during the build and a click then must not
    // alter this run.
    const OverprintChoice chosen = choice();
    TCandReportList list;
    {
        // The inner scope ends with the walk, so the table controls are back on before sorting and
        // printing.
        TableControlsOff off(m_input.enableTable);
        EventPump pump;
        BuildOverprintList(m_input.table, m_input.sheet, list, pump);
    }
    SortOverprintList(list, chosen);
    // A field that cannot be drawn fails the same way on every page: each
    // fault is told once, after the run.
    std::vector<std::string> faults;
    // Keeps the first occurrence of each text, in order: the same fault on 200 pages gives one
    // line.
    ovpOverprint.OnFault = [&faults](const std::string& text) {
        if (std::find(faults.begin(), faults.end(), text) == faults.end())
            faults.push_back(text);
    };
    // Refers to the local list and choices, so the report service must be done with it by the time
    // runReport returns. The alignment is loaded again on each run of the body.
    const OverprintBody body = [&](canvas::ReportCanvas& canvas) {
        ovpOverprint.LoadAlignment(m_input.alignFile);
        PrintOverprintPages(canvas, ovpOverprint, m_input.sheet, list, chosen, m_input.exam, m_input.font);
    };
    if (m_services.runReport)
        m_services.runReport(body, ovpSheet.PaperSize);
    // The handler refers to the local faults list and must not outlive this call.
    ovpOverprint.OnFault = nullptr;
    if (!faults.empty()) {
        std::string text;
        for (const std::string& line : faults)
            text += line + "\n";
        m_services.messages.show(MessageType::Warning, text, {MessageButton::OK}, kNoHelpContext);
    }
    // Faults do not keep the window open, whereas a failed Validate returns before this point.
    accept();
}

} // namespace km
