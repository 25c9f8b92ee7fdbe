// The statistics export wizard.
#include "reports/forms/StatsExportWizard.h"

#include "foundation/services/Clock.h"
#include "foundation/services/FilePicker.h"
#include "foundation/files/TvPaths.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TestNum.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/forms/KMGlobControls.h"
#include "model/reporting/ReportOptions.h"
#include "model/scores/ExamScoresTable.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/StatsExportRun.h"
#include "foundation/forms/FormParts.h"
#include "reports/forms/ResponseReports.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace km {

namespace {

// Indexed by page number. The names serve as the pages' object names and as the ending of the help
// subject, so the order must match the pages built in the constructor.
constexpr std::array<const char*, 4> kPageNames{"SetExportOptions", "OutputOrder", "SetExportStyle", "CreateExport"};
// The sheet style that cbxExamChange tests for before it offers question statistics.
constexpr int kTrueFalseStyle = 0;

// Ties a column to the object name and caption of its check box.
struct BoxSpec {
    StatColumn column;
    const char* name;
    const char* caption;
};
// The order is binding. The constructor adds the boxes to columnBoxes in this order, and other
// code indexes that list by the StatColumn value, so each row must stand at the position of its
// enumerator. CM has to stay last, because chkSACAT is taken from the end of the list.
constexpr std::array<BoxSpec, kStatColumnCount> kBoxes{{
    {StatColumn::QuestNo, "cbQuestNo", "Question Nu&mber"},
    {StatColumn::QStatsMean, "cbQStatsMean", "Me&an"},
    {StatColumn::QStatsStDev, "cbQStatsStDev", "Standard de&viation"},
    {StatColumn::QStatsCoCo, "cbQStatsCoCo", "Corre&lation Coefficient"},
    {StatColumn::RespNo, "cbRespNo", "Response N&umber"},
    {StatColumn::NoResponse, "cbNoResponse", "No Res&ponse"},
    {StatColumn::RespStatsMean, "cbRespStatsMean", "&Mean"},
    {StatColumn::RespFacility, "cbRespFacility", "&Facility"},
    {StatColumn::RespStatsStDev, "cbRespStatsStDev", "Standard &deviation"},
    {StatColumn::RespStatsItemDisc, "cbRespStatsItemDisc", "&Item Discrimination"},
    {StatColumn::RespStatsPointB, "cbRespStatsPointB", "Point &Biserial"},
    {StatColumn::RespStatsCPct, "cbRespStatsCPct", "Correct percenta&ges"},
    {StatColumn::RespStatsIPct, "cbRespStatsIPct", "I&ncorrect percentages"},
    {StatColumn::RespStatsThirds, "cbRespStatsThirds", "T&hirds"},
    {StatColumn::RespStatsFifths, "cbRespStatsFifths", "&Fifths"},
    {StatColumn::RespStatsCorrCoeff, "cbRespStatsCorrCoeff", "Correlation Coefficient"},
    {StatColumn::RespStatsItems, "cbRespStatsItems", "Items"},
    {StatColumn::CM, "chkSACAT", "&Certainty Marking Statistics"},
}};

QString qs(std::string_view text)
{
    return toQString(text);
}

// The wizard's status line and gauge; the run lets pending events through.
class PanelProgress final : public Progress {
public:
    PanelProgress(QLabel& status, QProgressBar& gauge) : m_shown(status, gauge) {}
    void hint(std::string_view text) override { m_shown.hint(text); }
    void gaugeShow(int maximum) override { m_shown.gaugeShow(maximum); }
    void gaugeSet(int position) override { m_shown.gaugeSet(position); }
    void gaugeStep(int by) override { m_shown.gaugeStep(by); }
    void gaugeHide() override { m_shown.gaugeHide(); }
    // Events are handled during the run, which is why btnCreateClick disables the form before it
    // starts.
    void pump() override { QApplication::processEvents(); }
    bool cancelled() const override { return false; }

private:
    QtProgress m_shown;
};

} // namespace

// Builds the four pages, connects the signals and lets showForm fill in the values. `input` and
// `services` are copied, but they lead to objects of the caller, among them the settings file that
// the destructor still writes to. Those objects must outlive the form.
TfrmExportStatsOptions::TfrmExportStatsOptions(StatsExportInput input, StatsExportServices services, QWidget* parent)
    : TfrmBase("TfrmExportStatsOptions", parent)
    , m_input(input)
    , m_services(services)
    , m_reportOptions(std::make_unique<TReportOptions>())
{
    setObjectName(QStringLiteral("frmExportStatsOptions"));
    setWindowTitle(QStringLiteral("Export Item Response Statistics"));

    auto* top = new QGridLayout;
    cbxExam = named(new QComboBox(this), "cbxExam");
    txRespFileName = named(new QLineEdit(this), "txRespFileName");
    txRespFileName->setReadOnly(true);
    txExportFileName = named(new QLineEdit(this), "txExportFileName");
    txExportFileName->setReadOnly(true);
    btnExportFile = named(new QPushButton(QStringLiteral("..."), this), "btnExportFile");
    btnExportFile->setToolTip(QStringLiteral("Export File Name"));
    top->addWidget(new QLabel(QStringLiteral("Exam"), this), 0, 0);
    top->addWidget(cbxExam, 0, 1, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Response File"), this), 1, 0);
    top->addWidget(txRespFileName, 1, 1, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Export File"), this), 2, 0);
    top->addWidget(txExportFileName, 2, 1);
    top->addWidget(btnExportFile, 2, 2);

    nbWizard = named(new QStackedWidget(this), "nbWizard");
    std::array<QWidget*, 4> pages{};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i] = named(new QWidget(nbWizard), kPageNames[i]);
        nbWizard->addWidget(pages[i]);
    }

    // Page 1.
    auto* typeBox = new QGroupBox(QStringLiteral("&Type"), pages[0]);
    rbCustomExport = named(new QRadioButton(QStringLiteral("Custom &Export"), typeBox), "rbCustomExport");
    rbIVLTExport = named(new QRadioButton(QStringLiteral("&Item Vault export"), typeBox), "rbIVLTExport");
    rbCustomExport->setChecked(true);
    auto* typeLayout = new QVBoxLayout(typeBox);
    typeLayout->addWidget(rbCustomExport);
    typeLayout->addWidget(rbIVLTExport);
    auto* choiceBox = new QGroupBox(pages[0]);
    rbSelected = named(new QRadioButton(QStringLiteral("Selected Candidates who Attended"), choiceBox), "rbSelected");
    rbAll = named(new QRadioButton(QStringLiteral("All Candidates who Attended"), choiceBox), "rbAll");
    rbAll->setChecked(true);
    auto* choiceLayout = new QVBoxLayout(choiceBox);
    choiceLayout->addWidget(rbSelected);
    choiceLayout->addWidget(rbAll);
    cbIncludeTest = named(new QCheckBox(QStringLiteral("Include &Test Questions"), pages[0]), "cbIncludeTest");
    cbClassify = named(new QCheckBox(pages[0]), "cbClassify");
    // Both boxes stay hidden until showForm knows whether test questions are allowed and whether
    // the sheet has a sortable lookup.
    cbIncludeTest->hide();
    cbClassify->hide();

    pnlStats = named(new QWidget(pages[0]), "pnlStats");
    auto* statsLayout = new QGridLayout(pnlStats);
    cbQuestionStats = named(new QCheckBox(QStringLiteral("&Question Statistics"), pnlStats), "cbQuestionStats");
    pnlQuestionStats = named(new QWidget(pnlStats), "pnlQuestionStats");
    cbRespStats = named(new QCheckBox(QStringLiteral("&Response Statistics"), pnlStats), "cbRespStats");
    pnlRespStats = named(new QWidget(pnlStats), "pnlRespStats");
    auto* qLayout = new QVBoxLayout(pnlQuestionStats);
    auto* rLayout = new QGridLayout(pnlRespStats);
    int respCount = 0;
    // Each box gets its panel from the column's group. A column in neither the question nor the
    // response group is parented to pnlStats and gets no place in a layout here; chkSACAT is
    // placed by hand further down, and another such column would need the same.
    for (const BoxSpec& spec : kBoxes) {
        const StatColumnGroup group = statColumnInfo(spec.column).group;
        QWidget* owner = group == StatColumnGroup::Question ? pnlQuestionStats
                         : group == StatColumnGroup::Response ? pnlRespStats
                                                              : pnlStats;
        auto* box = named(new QCheckBox(qs(spec.caption), owner), spec.name);
        columnBoxes.push_back(box);
        if (group == StatColumnGroup::Question)
            qLayout->addWidget(box);
        else if (group == StatColumnGroup::Response) {
            // Fills downwards, seven boxes to a column: the box with respCount 6 goes to row 6 of
            // column 0, the next one to row 0 of column 1.
            rLayout->addWidget(box, respCount % 7, respCount / 7);
            ++respCount;
        }
    }
    // Relies on CM being the last row of kBoxes.
    chkSACAT = columnBoxes.back();
    // Takes the next free cell after the response boxes but is kept out of columnBoxes: it is not
    // an export column, and its value is loaded and saved with the item analysis options.
    chkVoid = named(new QCheckBox(QStringLiteral("Count includes Void"), pnlRespStats), "chkVoid");
    rLayout->addWidget(chkVoid, respCount % 7, respCount / 7);
    statsLayout->addWidget(cbQuestionStats, 0, 0);
    statsLayout->addWidget(pnlQuestionStats, 1, 0);
    statsLayout->addWidget(cbRespStats, 0, 1);
    statsLayout->addWidget(pnlRespStats, 1, 1);
    statsLayout->addWidget(chkSACAT, 2, 0, 1, 2);
    auto* page1 = new QGridLayout(pages[0]);
    page1->addWidget(typeBox, 0, 0);
    page1->addWidget(choiceBox, 0, 1);
    page1->addWidget(cbIncludeTest, 1, 0);
    page1->addWidget(cbClassify, 1, 1);
    page1->addWidget(pnlStats, 2, 0, 1, 2);

    // Page 2.
    lbExportfields = named(new QListWidget(pages[1]), "lbExportfields");
    auto* up = named(new QPushButton(QStringLiteral("Up"), pages[1]), "bMoveUp");
    auto* down = named(new QPushButton(QStringLiteral("Down"), pages[1]), "bMoveDown");
    auto* page2 = new QGridLayout(pages[1]);
    page2->addWidget(new QLabel(QStringLiteral("Change the order of export as desired."), pages[1]), 0, 0);
    page2->addWidget(lbExportfields, 1, 0, 2, 1);
    page2->addWidget(up, 1, 1);
    page2->addWidget(down, 2, 1);

    // Page 3.
    auto* namesBox = new QGroupBox(QStringLiteral("Field Names"), pages[2]);
    cbExportFieldNames =
        named(new QCheckBox(QStringLiteral(" &Export field names as first row"), namesBox), "cbExportFieldNames");
    chkShortNames =
        named(new QCheckBox(QStringLiteral(" &8-character field names (for SPSS)"), namesBox), "chkShortNames");
    auto* namesLayout = new QVBoxLayout(namesBox);
    namesLayout->addWidget(cbExportFieldNames);
    namesLayout->addWidget(chkShortNames);
    auto* fieldBox = new QGroupBox(QStringLiteral("Field Delimiter"), pages[2]);
    rbComma = named(new QRadioButton(QStringLiteral("Comma"), fieldBox), "rbComma");
    rbTab = named(new QRadioButton(QStringLiteral("Tab"), fieldBox), "rbTab");
    rbSpace = named(new QRadioButton(QStringLiteral("Space"), fieldBox), "rbSpace");
    rbOther = named(new QRadioButton(QStringLiteral("Other"), fieldBox), "rbOther");
    txField = named(new QLineEdit(fieldBox), "txField");
    rbComma->setChecked(true);
    auto* fieldLayout = new QGridLayout(fieldBox);
    fieldLayout->addWidget(rbComma, 0, 0);
    fieldLayout->addWidget(rbTab, 1, 0);
    fieldLayout->addWidget(rbSpace, 2, 0);
    fieldLayout->addWidget(rbOther, 3, 0);
    fieldLayout->addWidget(txField, 3, 1);
    auto* recordBox = new QGroupBox(QStringLiteral("Record Delimiter"), pages[2]);
    rbCRLF = named(new QRadioButton(QStringLiteral("CR/LF"), recordBox), "rbCRLF");
    rbCROnly = named(new QRadioButton(QStringLiteral("CR Only"), recordBox), "rbCROnly");
    rbLFOnly = named(new QRadioButton(QStringLiteral("LF Only"), recordBox), "rbLFOnly");
    rbCRLF->setChecked(true);
    auto* recordLayout = new QVBoxLayout(recordBox);
    for (auto* b : {rbCRLF, rbCROnly, rbLFOnly})
        recordLayout->addWidget(b);
    auto* page3 = new QGridLayout(pages[2]);
    page3->addWidget(namesBox, 0, 0, 1, 2);
    page3->addWidget(fieldBox, 1, 0);
    page3->addWidget(recordBox, 1, 1);

    // Page 4.
    memo = named(new QPlainTextEdit(pages[3]), "memo");
    // The memo only shows text. Without focus and text interaction it is skipped by Tab and cannot
    // be selected.
    memo->setReadOnly(true);
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setTextInteractionFlags(Qt::NoTextInteraction);
    memo->setPlainText(QStringLiteral("The export file is now ready to be created.\n\n\n\nClick on the 'Create' Button "
                                      "to complete the \nprocess."));
    pnlProgress = named(new QWidget(pages[3]), "pnlProgress");
    lblStatus = named(new QLabel(pnlProgress), "lblStatus");
    gauge = named(new QProgressBar(pnlProgress), "gauge");
    auto* progressLayout = new QVBoxLayout(pnlProgress);
    progressLayout->addWidget(lblStatus);
    progressLayout->addWidget(gauge);
    pnlProgress->hide();
    auto* page4 = new QVBoxLayout(pages[3]);
    page4->addWidget(memo);
    page4->addWidget(pnlProgress);

    btnBack = named(new QPushButton(QStringLiteral("&Back"), this), "btnBack");
    btnNext = named(new QPushButton(QStringLiteral("&Next"), this), "btnNext");
    btnCreate = named(new QPushButton(QStringLiteral("C&reate"), this), "btnCreate");
    btnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    auto* help = named(new QPushButton(QStringLiteral("Help"), this), "btnHelp");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {btnBack, btnNext, btnCreate, btnCancel, help})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(nbWizard);
    layout->addLayout(buttons);

    // Connected only after the starting states are set, so no handler runs while the form is half
    // built. From here on, showForm and LoadOptions do set off these handlers when they change a
    // value.
    connect(cbxExam, &QComboBox::currentIndexChanged, this, [this] { cbxExamChange(); });
    // One connection serves both types: the two buttons exclude each other, so choosing either one
    // toggles this one.
    connect(rbCustomExport, &QRadioButton::toggled, this, [this] { rbCustomExportClick(); });
    connect(cbQuestionStats, &QCheckBox::toggled, this, [this] { cbQuestionStatsClick(); });
    connect(cbRespStats, &QCheckBox::toggled, this, [this] { cbRespStatsClick(); });
    // The incorrect percentages box also decides whether chkVoid is enabled, hence the same
    // handler as for the response group.
    connect(columnBoxes[std::size_t(StatColumn::RespStatsIPct)], &QCheckBox::toggled, this,
        [this] { cbRespStatsClick(); });
    // Written straight into the program's settings when the box changes, so Cancel does not take
    // it back.
    connect(cbIncludeTest, &QCheckBox::toggled, this,
        [this](bool on) { m_input.settings.IncludeTestQns = on; });
    connect(btnExportFile, &QPushButton::clicked, this, [this] { btnExportFileClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(up, &QPushButton::clicked, this, [this] { bMoveItemClick(-1); });
    connect(down, &QPushButton::clicked, this, [this] { bMoveItemClick(1); });
    connect(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(help, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    showForm();
}

// Saves the options however the wizard was closed, Cancel included. The child widgets are
// destroyed only after this body has run, so their states can still be read here.
TfrmExportStatsOptions::~TfrmExportStatsOptions()
{
    SaveOptions();
}

// The order matters: the exam list and the captions come first, then the stored options, and last
// the calls that enable or clear controls according to the exam and the stored choices.
void TfrmExportStatsOptions::showForm()
{
    nbWizard->setCurrentIndex(0);
    // Walks the exam tree depth first, each parent before its children. An exam's position in
    // m_exams equals its row in cbxExam, and the other methods rely on that. The names are
    // indented by two spaces a level, so depth 2 gives four. m_exams points into the tree, which
    // must not change while the wizard is open.
    const std::function<void(TExamInfo&, int)> add = [&](TExamInfo& node, int depth) {
        m_exams.push_back(&node);
        {
            // The first item added to an empty combo box becomes current and would call
            // cbxExamChange too early. showForm calls it itself once the options are loaded.
            const QSignalBlocker block(cbxExam);
            cbxExam->addItem(qs(std::string(std::size_t(depth) * 2, ' ') + node.ExamName));
        }
        for (TExamInfo& child : node.Children)
            add(child, depth + 1);
    };
    add(m_input.root, 0);
    if (m_input.selectedCount > 0)
        rbSelected->setChecked(true);
    const auto& lookups = m_input.sheet.Info.Lookups;
    // The loop goes on after a match, so with several sortable lookups the last one gives the
    // caption and the number. Field numbers start at 1: the lookup at index 2 becomes field 3.
    for (std::size_t i = 0; i < lookups.size(); ++i)
        if (lookups[i].Sortable) {
            cbClassify->setText(qs("Export by " + lookups[i].Label));
            cbClassify->show();
            m_hasGroupField = true;
            m_groupFieldNo = int(i) + 1;
        }
    // rbComma stands for the regional list separator, not for a fixed comma. Where the separator
    // is ';' the caption becomes "Windows List Separator (';')", in line with what FieldDelimiter
    // returns.
    const std::string separator = m_services.regional.listSeparator();
    if (separator != ",")
        rbComma->setText(qs("Windows List Separator ('" + separator + "')"));
    LoadOptions();
    cbIncludeTest->setVisible(m_input.settings.AllowTestQns);
    cbIncludeTest->setChecked(m_input.settings.IncludeTestQns);
    chkSACAT->setVisible(m_input.sheet.Info.CM);
    // Has to follow LoadOptions, which may have ticked the box from the stored options. A hidden
    // box that stayed ticked would still count as a chosen column.
    if (!m_input.sheet.Info.CM)
        chkSACAT->setChecked(false);
    // Called directly because the loaded values may equal the current ones, in which case no
    // signal was sent and the dependent controls were not updated.
    cbxExamChange();
    cbRespStatsClick();
    UpdateFileNames();
    UpdateButtons();
}

bool TfrmExportStatsOptions::questionBank() const
{
    return rbIVLTExport->isChecked();
}

// Needs the exam list in place, as cbxExamChange then adapts the name to the current exam. An
// empty path leaves the name as it is.
void TfrmExportStatsOptions::SetResponseFileName(const std::string& path)
{
    m_chosenFileName = path;
    UpdateFileNames();
    cbxExamChange();
}

// Adds the name of the current page, so each page has a help subject of its own.
std::string TfrmExportStatsOptions::GetHelpSubject(QWidget* control) const
{
    return TfrmBase::GetHelpSubject(control) + kPageNames.at(std::size_t(nbWizard->currentIndex()));
}

// Adapts the file name to the chosen exam and decides whether question statistics are on offer.
// Also called by showForm, SetResponseFileName and rbCustomExportClick, since the answer depends
// on the export type as well.
void TfrmExportStatsOptions::cbxExamChange()
{
    const int index = cbxExam->currentIndex();
    // A combo box without a current item reports -1.
    if (index < 0 || index >= int(m_exams.size()))
        return;
    const TExamInfo& node = *m_exams[std::size_t(index)];
    if (!m_chosenFileName.empty()) {
        // The result replaces m_chosenFileName, so the next change of exam starts from the name
        // already adapted, not from the one first given.
        m_chosenFileName = statsFileNameForNode(m_chosenFileName, node.ExamName);
        UpdateFileNames();
    }
    // Question statistics need both a custom export and an exam in the true/false style. The box
    // follows this condition: it is cleared and disabled when the condition fails, and ticked
    // again each time this runs and it holds, even if the user had cleared it.
    const bool trueFalse =
        rbCustomExport->isChecked() && ExamUsesSheetStyle(node, m_input.sheet, kTrueFalseStyle);
    if (!trueFalse)
        cbQuestionStats->setChecked(false);
    cbQuestionStats->setEnabled(trueFalse);
    if (trueFalse)
        cbQuestionStats->setChecked(true);
    // Called directly because setChecked sends no signal when the tick stays the same, although
    // the enabled state may have changed.
    cbQuestionStatsClick();
}

void TfrmExportStatsOptions::rbCustomExportClick()
{
    UpdateFileNames();
    // Works on pnlStats, which holds both inner panels. The two calls below must come after it, to
    // give those panels and chkVoid the state that fits their own check boxes.
    EnableControlTree(*pnlStats, rbCustomExport->isChecked());
    cbxExamChange();
    cbRespStatsClick();
}

void TfrmExportStatsOptions::cbQuestionStatsClick()
{
    // A tick alone is not enough: the group box may be disabled by the exam or by the export type.
    EnableControlTree(*pnlQuestionStats, cbQuestionStats->isEnabled() && cbQuestionStats->isChecked());
}

void TfrmExportStatsOptions::cbRespStatsClick()
{
    EnableControlTree(*pnlRespStats, cbRespStats->isEnabled() && cbRespStats->isChecked());
    // Set after the panel, because chkVoid lies inside it and depends on one more condition, the
    // incorrect percentages box.
    chkVoid->setEnabled(pnlRespStats->isEnabled()
                        && columnBoxes[std::size_t(StatColumn::RespStatsIPct)]->isChecked());
}

// Gathers the chosen name, folder, type and settings and leaves the naming to statsExportFileName.
// The result is kept in m_exportFileName, which btnCreateClick writes to; the read-only text
// fields are for display. Must be called again whenever one of the inputs changes.
void TfrmExportStatsOptions::UpdateFileNames()
{
    StatsExportNameRequest request;
    request.chosenFileName = m_chosenFileName;
    request.chosenFolder = m_chosenFolder;
    request.questionBank = questionBank();
    request.exportExtension = m_input.settings.ExportExtension;
    request.forceExtension = m_input.settings.ForceExpExt;
    request.questionBankFolder = m_input.settings.ItemVaultFolder.string();
    request.importFolder = m_input.settings.ImportFolder.string();
    // The overload with an error code reports false for a folder that cannot be checked, where the
    // other one would throw.
    request.folderExists = [](const std::string& folder) {
        std::error_code error;
        return std::filesystem::is_directory(folder, error);
    };
    const StatsExportNames names = statsExportFileName(request);
    m_exportFileName = names.exportFile;
    txExportFileName->setText(qs(names.exportFile));
    txRespFileName->setText(qs(names.base));
}

void TfrmExportStatsOptions::btnExportFileClick()
{
    const std::filesystem::path current(m_exportFileName);
    // extension() includes the dot, which the dialog filter adds itself: ".csv" becomes "csv" and
    // gives "*.csv".
    std::string e = current.extension().string();
    if (!e.empty())
        e.erase(0, 1);
    FileDialogRequest request;
    request.title = "Statistics Export File";
    request.filter = "Export Files (*." + e + ")|*." + e + "|All Files (*.*)|*.*";
    request.folder = current;
    request.defaultExtension = e;
    const auto picked = m_services.files.saveFile(request);
    // A cancelled dialog leaves the name and the folder as they were.
    if (!picked)
        return;
    // The picked path is not used as it stands: it becomes the chosen name and goes through the
    // naming rules again with its folder.
    m_chosenFileName = picked->string();
    m_chosenFolder = picked->parent_path().string();
    UpdateFileNames();
}

// Refills m_fields and the list box together, so row n of the list is m_fields[n]. An order set
// with Up and Down is lost, because the columns are collected anew from the check boxes. Returns
// the number of columns.
int TfrmExportStatsOptions::BuildFieldList()
{
    lbExportfields->clear();
    m_fields = chosenStatColumns(currentOptions(), cbQuestionStats->isEnabled() && cbQuestionStats->isChecked());
    for (StatColumn c : m_fields)
        lbExportfields->addItem(qs(statColumnInfo(c).caption));
    return int(m_fields.size());
}

// Has a side effect: on the first page of a custom export it builds the field list that the order
// page shows and Create uses. The order of the tests matters, as the list must not be rebuilt when
// leaving the order page. An Item Vault export is not asked for fields.
bool TfrmExportStatsOptions::ValidatePage()
{
    if (nbWizard->currentIndex() == 0 && rbCustomExport->isChecked() && BuildFieldList() == 0) {
        m_services.messages.show(MessageType::Warning, "You must specify some fields to output",
            {MessageButton::OK, MessageButton::Help}, GetHelpContext(this));
        return false;
    }
    return true;
}

void TfrmExportStatsOptions::btnNextClick()
{
    if (!ValidatePage())
        return;
    const int last = nbWizard->count() - 1;
    // An Item Vault export skips the order and style pages and goes from page 0 straight to page
    // 3. A custom export moves one page at a time and stops at the last.
    if (nbWizard->currentIndex() == 0 && questionBank())
        nbWizard->setCurrentIndex(last);
    else
        nbWizard->setCurrentIndex(std::min(nbWizard->currentIndex() + 1, last));
    UpdateButtons();
}

void TfrmExportStatsOptions::btnBackClick()
{
    // Mirrors btnNextClick: an Item Vault export returns from the last page straight to the first.
    nbWizard->setCurrentIndex(questionBank() ? 0 : std::max(nbWizard->currentIndex() - 1, 0));
    UpdateButtons();
}

// `by` is -1 for Up and 1 for Down. As the rows are neighbours, swapping them in m_fields has the
// same effect as taking the item out and putting it back in the list; a larger step would put the
// two out of order with each other.
void TfrmExportStatsOptions::bMoveItemClick(int by)
{
    const int from = lbExportfields->currentRow();
    const int to = from + by;
    // Does nothing without a current row (-1) or when the move would pass either end.
    if (from < 0 || to < 0 || to >= lbExportfields->count())
        return;
    std::swap(m_fields[std::size_t(from)], m_fields[std::size_t(to)]);
    // takeItem hands the item over to the caller, and insertItem gives it back to the list.
    QListWidgetItem* item = lbExportfields->takeItem(from);
    lbExportfields->insertItem(to, item);
    // Keeps the moved field current, so that repeated clicks move the same one on.
    lbExportfields->setCurrentRow(to);
}

// Must follow each change of page; it derives all button states from the current index.
void TfrmExportStatsOptions::UpdateButtons()
{
    const int page = nbWizard->currentIndex();
    const bool last = page == nbWizard->count() - 1;
    // Read before the buttons change, because Qt moves the focus on by itself when the focused
    // widget is hidden or disabled.
    QWidget* const focused = focusWidget();
    btnBack->setEnabled(page > 0);
    btnNext->setEnabled(!last);
    btnNext->setVisible(!last);
    btnCreate->setEnabled(last);
    btnCreate->setVisible(last);
    // Enter goes forward; a button that went away hands the focus forward
    // too, never to Cancel.
    QPushButton* forward = last ? btnCreate : btnNext;
    forward->setDefault(true);
    (last ? btnNext : btnCreate)->setDefault(false);
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // form has not been shown yet.
    if (focused && (focused->isHidden() || !focused->isEnabled()))
        forward->setFocus();
}

// The comma button is the case left over at the end and gives the regional list separator. For
// Other the text is returned as typed, whatever its length.
std::string TfrmExportStatsOptions::FieldDelimiter() const
{
    if (rbTab->isChecked())
        return "\t";
    if (rbSpace->isChecked())
        return " ";
    if (rbOther->isChecked())
        return toStored(txField->text());
    return m_services.regional.listSeparator();
}

// CR/LF is the fallback when neither of the other buttons is checked; currentOptions chooses the
// same way and must stay in step.
std::string TfrmExportStatsOptions::RecordDelimiter() const
{
    return std::string(recordEndText(rbCROnly->isChecked()   ? RecordEnd::CROnly
                                     : rbLFOnly->isChecked() ? RecordEnd::LFOnly
                                                             : RecordEnd::CRLF));
}

// A snapshot of the controls, used to pick the columns in BuildFieldList and to store the choices
// in SaveOptions. The order set on the second page is not part of it.
StatsExportOptions TfrmExportStatsOptions::currentOptions() const
{
    StatsExportOptions o;
    o.questionBank = questionBank();
    o.questionStats = cbQuestionStats->isChecked();
    o.responseStats = cbRespStats->isChecked();
    // The index is the StatColumn value, which holds because kBoxes follows the order of the enum.
    for (std::size_t i = 0; i < columnBoxes.size(); ++i)
        o.columns[i] = columnBoxes[i]->isChecked();
    o.fieldNames = cbExportFieldNames->isChecked();
    o.shortNames = chkShortNames->isChecked();
    o.fieldDelimiter = FieldDelimiter();
    o.recordEnd = rbCROnly->isChecked() ? RecordEnd::CROnly : rbLFOnly->isChecked() ? RecordEnd::LFOnly : RecordEnd::CRLF;
    o.byGroup = cbClassify->isChecked();
    return o;
}

// Puts the stored choices into the controls, which sets off their handlers on the way. showForm
// applies the limits of the exam and the sheet afterwards.
void TfrmExportStatsOptions::LoadOptions()
{
    const StatsExportOptions o = loadStatsExportOptions(m_input.settingsFile);
    (o.questionBank ? rbIVLTExport : rbCustomExport)->setChecked(true);
    cbQuestionStats->setChecked(o.questionStats && cbQuestionStats->isEnabled());
    cbRespStats->setChecked(o.responseStats);
    for (std::size_t i = 0; i < columnBoxes.size(); ++i)
        columnBoxes[i]->setChecked(o.columns[i]);
    cbExportFieldNames->setChecked(o.fieldNames);
    chkShortNames->setChecked(o.shortNames);
    const std::string separator = m_services.regional.listSeparator();
    // Only the first character decides which button is checked; an empty delimiter counts as a
    // comma.
    const char first = o.fieldDelimiter.empty() ? ',' : o.fieldDelimiter[0];
    // Compared with the regional separator first. A stored ',' checks rbComma where the separator
    // is ',', but where it is ';' the comma ends up under Other with its text filled in.
    if (std::string(1, first) == separator)
        rbComma->setChecked(true);
    else if (first == ' ')
        rbSpace->setChecked(true);
    else if (first == '\t')
        rbTab->setChecked(true);
    else {
        rbOther->setChecked(true);
        txField->setText(qs(o.fieldDelimiter));
    }
    (o.recordEnd == RecordEnd::CROnly   ? rbCROnly
        : o.recordEnd == RecordEnd::LFOnly ? rbLFOnly
                                           : rbCRLF)
        ->setChecked(true);
    cbClassify->setChecked(o.byGroup);
    // Whether void answers are counted belongs to the item analysis options, so this box shares
    // its value with that report.
    m_reportOptions->LoadItemAnalysis(m_input.settingsFile);
    chkVoid->setChecked(m_reportOptions->IncludeVoid);
}

void TfrmExportStatsOptions::SaveOptions()
{
    // Lets the options be saved only once per wizard.
    if (m_saved)
        return;
    m_saved = true;
    if (m_input.settingsWritable)
        saveStatsExportOptions(m_input.settingsFile, currentOptions(), m_input.settings.IncludeTestQns);
    // LoadOptions filled this object from the same file, so only IncludeVoid differs from what was
    // loaded here.
    m_reportOptions->IncludeVoid = chkVoid->isChecked();
    m_reportOptions->SaveItemAnalysis(m_input.settingsFile);
}

// Turns the state of the controls into a request, runs the export on the calling thread and closes
// the wizard. The columns are those in m_fields, so the first page must have been left through
// Next for a custom export.
void TfrmExportStatsOptions::btnCreateClick()
{
    const int index = cbxExam->currentIndex();
    if (index < 0 || index >= int(m_exams.size()))
        return;
    // Declared before the context, which is given a reference to it and so is destroyed first.
    PanelProgress progress(*lblStatus, *gauge);
    ReportRunContext context(m_input.settings, m_input.scoring, m_input.root, m_input.sheet, m_input.candidates,
        progress, m_services.clock);
    // The index is the exam's position in the depth-first list that showForm built.
    context.setExam(*m_exams[std::size_t(index)], index);

    StatsExportRequest request;
    // 0 stands for the selected candidates, 1 for all who attended.
    request.candidateChoice = rbSelected->isChecked() ? 0 : 1;
    // The hidden box can be ticked from stored options, so the sheet must also have a sortable
    // lookup.
    request.byGroup = m_hasGroupField && cbClassify->isChecked();
    request.groupFieldNo = m_groupFieldNo;
    request.responseStats = cbRespStats->isChecked();
    // In the order the user arranged, not the order of the check boxes.
    request.columns = m_fields;
    request.fieldNames = cbExportFieldNames->isChecked();
    request.shortNames = chkShortNames->isChecked();
    request.fieldDelimiter = FieldDelimiter();
    request.recordDelimiter = RecordDelimiter();
    request.decimalSeparator = m_services.regional.decimalSeparator();
    request.exportFile = m_exportFileName;
    request.questionBank = questionBank();
    request.firstQuestionNumber = m_input.firstQuestionNumber;
    // Called back if the run needs details from the user; askExamDetails then answers while this
    // form is still disabled.
    request.examDetails = [this](const TestNumberRequest& ask) { return askExamDetails(ask); };
    m_reportOptions->IncludeVoid = chkVoid->isChecked();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    pnlProgress->show();
    gauge->hide();
    // The run lets events through, so without this a second click on Create or a click on Cancel
    // would be handled in the middle of the export.
    setEnabled(false);
    // Undoes the three changes when the function is left, also by an exception, so the form cannot
    // stay disabled or keep the wait cursor.
    struct Restore {
        TfrmExportStatsOptions& form;
        ~Restore()
        {
            form.pnlProgress->hide();
            form.setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    } restore{*this};
    lblStatus->setText(QStringLiteral("Calculating exam scores"));
    createStatsExport(context, *m_reportOptions, request, m_services.messages);
    accept();
}

// Answers the run's question for exam details. A function given in the services replaces the
// dialog; an empty result means the user cancelled.
std::optional<TestNumberAnswer> TfrmExportStatsOptions::askExamDetails(const TestNumberRequest& request)
{
    if (m_services.examDetails)
        return m_services.examDetails(request);
    // Override cursors are stacked: the arrow covers the wait cursor of btnCreateClick while the
    // dialog is open, and removing it brings the wait cursor back.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    TfrmTestNo dialog(this);
    dialog.setWindowTitle(qs("Enter " + request.label));
    dialog.lblTestNo->setText(qs(request.label));
    // A length of zero or less means no limit of its own; 32767 is the default maximum of
    // QLineEdit.
    dialog.edtTestNo->setMaxLength(request.length > 0 ? request.length : 32767);
    dialog.edtTestNo->setText(qs(request.mask));
    dialog.dtpExamDate->setDate(QDate(request.today.year, request.today.month, request.today.day));
    dialog.pnlExam->show();
    dialog.TestNoRequired = request.required;
    // Set along with the label, length and mask from the request, so that the dialog asks for this
    // detail instead of its usual one.
    dialog.FreeText = true;
    dialog.clock = &m_services.clock;
    dialog.messages = &m_services.messages;
    if (dialog.exec() != mrOk)
        return std::nullopt;
    const QDate date = dialog.dtpExamDate->date();
    return TestNumberAnswer{toStored(dialog.edtTestNo->text()), {date.year(), date.month(), date.day()}};
}

// The wizard is declared last and so destroyed first. Its destructor still saves to settingsFile,
// which therefore has to be declared before it.
void ExportStatistics(ResponseReportsInput& in, QWidget* parent)
{
    ini::IniFile settingsFile(in.settings.SettingsFile);
    DbaseCandidateRows rows(in.candidates);
    QtFilePicker files(parent);
    SystemClock clock;
    // The count is only 1 or 0, not the real number of selected candidates; showForm merely tests
    // whether it is above zero. No function for exam details is given, so askExamDetails shows its
    // own dialog.
    TfrmExportStatsOptions wizard({in.settings, settingsFile, IsIniWritable(in.settings.SettingsFile, false),
                                      in.scoring, in.root, in.sheet, rows, in.hasSelected ? 1 : 0,
                                      in.firstQuestionNumber},
        {in.messages, files, systemRegionalSettings(), clock}, parent);
    // Works on a copy, because replace_extension changes the path in place. Without an argument it
    // removes the extension: "maths.dat" becomes "maths".
    std::filesystem::path base = in.responseFile;
    wizard.SetResponseFileName(base.replace_extension().string());
    wizard.exec();
}

} // namespace km
