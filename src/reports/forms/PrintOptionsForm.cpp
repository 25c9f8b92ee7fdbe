// The report dialog.
#include "reports/forms/PrintOptionsForm.h"

#include "foundation/services/MessageService.h"
#include "foundation/forms/DBTools.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/ExamInfo.h"
#include "model/forms/KMGlobControls.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportDefinition.h"
#include "reports/ReportRunContext.h"
#include "foundation/forms/FormParts.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/ReportPreview.h"
#include "reports/printed/ReportRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <stdexcept>

namespace km {

namespace {

// Lets the operator pick a report and its scope, and runs it. The constructor fills the controls
// from the open response file and connects them; after that, selecting a report decides through
// reportClicked which choices and buttons are live. Print goes through printReport: setup dialog,
// remembered destination, centre filter, a ReportJob, the run, then the preview for screen output.
// Options lives as long as the window and is edited in place, while each run gets its own context
// from freshContext. reject doubles as the cancel of a run, so closing then waits until
// printReport has finished.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The one place a command's error reaches the operator; nothing crosses Qt.
void runCommand(MessageService& messages, const std::function<void()>& command)
{
    // An Error carries a text fit for the operator and is shown as it is; other standard
    // exceptions get a general sentence with the details behind it. The Error handler has to stay
    // first, or the general one could take its place.
    try {
        command();
    } catch (const Error& e) {
        messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
    } catch (const std::exception& e) {
        ShowErrorDetails(messages, "The report could not be produced.", &e, kNoHelpContext);
    }
}

// Restores the controls and the cursor however printing ends.
struct PrintingScope {
    // Runs from a destructor, also while an exception unwinds, so it must not throw: that would
    // end the program.
    std::function<void()> end;
    ~PrintingScope() { end(); }
};

} // namespace

// Keeps references to input and services, so both must outlive the window. The controls get their
// first values before the signals are connected; the state that depends on the selected report is
// set by the last two lines.
TfrmPrintOptions::TfrmPrintOptions(PrintReportsInput& input, PrintReportsServices& services, QWidget* parent)
    : TfrmBase("TfrmPrintOptions", parent), m_input(input), m_services(services)
{
    // The Reporting Options button calls this function without a check, so an empty one is refused
    // here. showOptions, runSetup and showPreview may be empty; each is tested where it is used.
    if (!m_services.showReportingOptions)
        throw std::invalid_argument("the print dialog needs the way to the Options dialog");
    setWindowTitle(QStringLiteral("Print Reports"));
    resize(594, 406);
    Options.StandardDeviation = false;
    if (m_input.settingsFile)
        Options.LoadItemAnalysis(*m_input.settingsFile);

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left, 1);
    auto* listLabel = new QLabel(QStringLiteral("&Available Reports"), this);
    left->addWidget(listLabel);
    m_list = named(new QListWidget(this), "lbReports");
    listLabel->setBuddy(m_list);
    KeepItemsWhole(m_list);
    left->addWidget(m_list, 1);

    auto* right = new QVBoxLayout;
    layout->addLayout(right, 1);
    right->addWidget(new QLabel(QStringLiteral("Exam -"), this));
    m_examCombo = named(new QComboBox(this), "cboExams");
    right->addWidget(m_examCombo);
    right->addWidget(named(new QLabel(qs("Data File - " + m_input.responseFileName), this), "lblFileName"));
    m_candidates = named(new QGroupBox(QStringLiteral("&Candidates"), this), "rgpCandidates");
    m_candidateLayout = new QVBoxLayout(m_candidates);
    right->addWidget(m_candidates);
    m_testPanel = named(new QWidget(this), "pnlTestQns");
    auto* testRow = new QHBoxLayout(m_testPanel);
    m_includeTest = named(new QCheckBox(QStringLiteral("Include &Test Questions"), m_testPanel), "chkIncludeTest");
    testRow->addWidget(m_includeTest);
    right->addWidget(m_testPanel);
    m_centrePanel = named(new QGroupBox(this), "pnlCentres");
    auto* centreGrid = new QVBoxLayout(m_centrePanel);
    m_allCentres = named(new QRadioButton(m_centrePanel), "rbAllCentres");
    m_singleCentre = named(new QRadioButton(m_centrePanel), "rbSingleCentre");
    m_byCentre = named(new QCheckBox(m_centrePanel), "chkByCentre");
    m_centre = named(new QLineEdit(m_centrePanel), "edtCentre");
    centreGrid->addWidget(m_allCentres);
    centreGrid->addWidget(m_byCentre);
    centreGrid->addWidget(m_singleCentre);
    centreGrid->addWidget(m_centre);
    right->addWidget(m_centrePanel);

    m_buttonPanel = named(new QWidget(this), "pnlButtons");
    auto* buttons = new QHBoxLayout(m_buttonPanel);
    m_options = named(new QPushButton(QStringLiteral("&Options"), m_buttonPanel), "bOptions");
    m_defaults = named(new QPushButton(QStringLiteral("&Reporting Options"), m_buttonPanel), "bDefaults");
    m_print = named(new QPushButton(QStringLiteral("Print"), m_buttonPanel), "btnPrint");
    auto* help = named(new QPushButton(QStringLiteral("Help"), m_buttonPanel), "bHelp");
    for (QPushButton* b : {m_options, m_defaults, m_print, help})
        buttons->addWidget(b);
    m_cancel = named(new QPushButton(QStringLiteral("&Close"), this), "bCancel");
    right->addWidget(m_buttonPanel);
    right->addWidget(m_cancel);
    right->addStretch();

    // FormShow: exams, candidates, report list, centre panel.
    fillExams(m_input.root, 0);
    m_examCombo->setCurrentIndex(0);
    // Without candidate rows some reports may be unavailable; reportAvailable gets this flag both
    // for the greying below and on each selection.
    m_hasCandidates = m_input.candidates.rowCount() > 0;
    Options.ProgramName = "Kestramark";
    Options.ResponseFileName = m_input.responseFileName + ".RES";
    // The starting choice is 0 only when the file has selected candidates, otherwise 1.
    // rebuildCandidateItems later fits it to the items each report offers.
    m_candidateChoice = m_input.hasSelected ? 0 : 1;
    m_disabled = disabledReports(m_input.sheet);
    m_reports = reportListFor(m_input.settings.Reports, m_input.sheet);
    // A report the program cannot draw is not offered at all.
    std::erase_if(m_reports, [this](const ReportListEntry& entry) { return !m_services.writers.find(entry.number); });
    // From here on a list row and an index into m_reports mean the same entry, so neither may be
    // sorted or filtered alone. Dropping entries has shifted the rows against the full list, which
    // is why availability is asked with fullListIndex.
    for (std::size_t i = 0; i < m_reports.size(); ++i) {
        auto* item = new QListWidgetItem(qs(m_reports[i].caption), m_list);
        // An unavailable report is greyed but can still be selected; reportClicked then turns
        // Print off.
        if (!reportAvailable(fullListIndex(int(i)), m_reports[i].number, m_disabled, m_hasCandidates))
            item->setForeground(QColor(Qt::gray));
    }
    m_centreField = sheetCentreField(m_input.sheet);
    m_centrePanel->setVisible(m_centreField.has_value());
    if (m_centreField) {
        const std::string& label = m_centreField->label;
        m_allCentres->setText(qs("All " + label + "s"));
        m_singleCentre->setText(qs("Single " + label));
        m_byCentre->setText(qs("Report by " + label));
        if (m_centreField->numeric)
            m_centre->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_centre));
        const CentreChoice stored =
            m_input.settingsFile ? loadCentreChoice(*m_input.settingsFile) : CentreChoice{};
        // Exactly one of the two radio buttons ends up checked, whatever was stored. The signals
        // are not connected yet, so centreClicked does not run on half-filled controls.
        m_singleCentre->setChecked(stored.single);
        m_allCentres->setChecked(!stored.single);
        m_centre->setText(qs(stored.centreNo));
        m_byCentre->setChecked(stored.byCentre);
    }
    m_testPanel->setVisible(m_input.settings.AllowTestQns);
    m_includeTest->setChecked(m_input.settings.IncludeTestQns);

    connect(m_list, &QListWidget::currentRowChanged, this, [this] { reportClicked(); });
    connect(m_allCentres, &QRadioButton::toggled, this, [this] { centreClicked(); });
    connect(m_singleCentre, &QRadioButton::toggled, this, [this] { centreClicked(); });
    // Written to the shared settings at the moment of the click, not on Print, so closing the
    // window does not take it back.
    connect(m_includeTest, &QCheckBox::toggled, this, [this](bool on) { m_input.settings.IncludeTestQns = on; });
    connect(m_options, &QPushButton::clicked, this,
        [this] { runCommand(m_services.messages, [this] { optionsClicked(); }); });
    connect(m_defaults, &QPushButton::clicked, this,
        [this] { runCommand(m_services.messages, [this] { m_services.showReportingOptions(); }); });
    connect(m_print, &QPushButton::clicked, this,
        [this] { runCommand(m_services.messages, [this] { printReport(); }); });
    connect(help, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

    // Selecting the row runs reportClicked by signal when the row changes; the direct call below
    // covers the case where it does not. With an empty list reportClicked returns at once.
    m_list->setCurrentRow(0);
    reportClicked();
}

TfrmPrintOptions::~TfrmPrintOptions() = default;

// Walks the exam tree parent first and adds one combo item and one pointer per node, so the combo
// index is also the index into m_exams. A root with children A and B, where A has a child A1,
// gives root, A, A1, B at 0 to 3, indented by 0, 1, 2 and 1 spaces. The pointers refer into the
// caller's tree, whose Children must not be rebuilt while the window is open.
void TfrmPrintOptions::fillExams(TExamInfo& node, int level)
{
    m_examCombo->addItem(qs(std::string(std::size_t(level), ' ') + node.ExamName));
    m_exams.push_back(&node);
    for (TExamInfo& child : node.Children)
        fillExams(child, level + 1);
}

// Gives 0 when no row is selected.
int TfrmPrintOptions::currentReportNumber() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < int(m_reports.size()) ? m_reports[std::size_t(row)].number : 0;
}

// Goes by report number, because the list row no longer matches the full list once entries have
// been dropped. A row outside m_reports throws.
int TfrmPrintOptions::fullListIndex(int row) const
{
    return reportIndexOfNumber(m_reports.at(std::size_t(row)).number, m_input.sheet.Info.CM);
}

// The subject is the selected report's caption, whichever control asks; without a selection it is
// empty.
std::string TfrmPrintOptions::GetHelpSubject(QWidget*) const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < int(m_reports.size()) ? m_reports[std::size_t(row)].caption : std::string();
}

// Brings every dependent control in line with the selected report. The candidate items are rebuilt
// before centreClicked, which reads the choice they settle.
void TfrmPrintOptions::reportClicked()
{
    if (m_list->currentRow() < 0)
        return;
    // The disabled set and the options follow the place in the full list.
    const int index = fullListIndex(m_list->currentRow());
    const int number = currentReportNumber();
    // reportAvailable takes the index counted from 0, but reportOptionsDialog below counts from 1:
    // the first report of the full list is asked for as 0 here and as 1 there.
    const bool available = reportAvailable(index, number, m_disabled, m_hasCandidates);
    // Without the dialogs (a caller that offers none) the button stays off.
    m_optionsKind = available && m_services.showOptions ? reportOptionsDialog(index + 1, m_input.sheet.Info.CM)
                                                        : ReportOptionsKind::None;
    m_options->setEnabled(m_optionsKind != ReportOptionsKind::None);
    m_print->setEnabled(available);
    rebuildCandidateItems(number);

    // For an unavailable report the definition stays null, and the tests below then switch off all
    // the choices at once.
    const ReportDefinition* definition = available ? FindReportDefinition(number) : nullptr;
    // Printing reads the combo's index even when the combo is disabled. Going back to 0 makes a
    // report without an exam choice run on the root exam rather than on a sub-test picked for an
    // earlier report.
    m_examCombo->setEnabled(definition && definition->examChoice);
    if (!m_examCombo->isEnabled())
        m_examCombo->setCurrentIndex(0);
    m_testPanel->setEnabled(definition && definition->testQuestionChoice);
    m_candidates->setEnabled(definition && definition->candidateChoice);
    m_centrePanel->setEnabled(definition && definition->centreChoice);
    centreClicked();
}

void TfrmPrintOptions::rebuildCandidateItems(int number)
{
    // Deleting at once is possible because this runs from the report list's signal or the
    // constructor, not from a signal of the buttons being deleted. Qt also takes them out of the
    // layout.
    for (QRadioButton* item : m_candidateItems)
        delete item;
    m_candidateItems.clear();
    const auto captions = candidateChoiceItems(number);
    m_candidateChoice = keptCandidateChoice(m_candidateChoice, int(captions.size()), m_input.hasSelected);
    for (std::size_t i = 0; i < captions.size(); ++i) {
        auto* item = new QRadioButton(qs(captions[i]), m_candidates);
        item->setObjectName(QStringLiteral("rgpCandidates%1").arg(i));
        // Checked before the connection is made, so building the items does not call centreClicked
        // for each of them.
        item->setChecked(int(i) == m_candidateChoice);
        // A click toggles two buttons, the old one off and the new one on. Only the one going on
        // stores its index, and it does so before centreClicked reads it.
        connect(item, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                m_candidateChoice = int(i);
            centreClicked();
        });
        m_candidateLayout->addWidget(item);
        m_candidateItems.push_back(item);
    }
}

// Changes only what is enabled; ticks and the typed centre survive a switch to another report and
// back. Reporting by centre needs all centres and a candidate choice other than 0, so with choice
// 0 the box is off even when all centres are chosen.
void TfrmPrintOptions::centreClicked()
{
    const bool panel = m_centrePanel->isEnabled();
    m_byCentre->setEnabled(panel && m_allCentres->isChecked() && m_candidateChoice != 0);
    m_centre->setEnabled(panel && m_singleCentre->isChecked());
}

CentreChoice TfrmPrintOptions::centreChoice() const
{
    return {m_singleCentre->isChecked(), m_centre->text().toStdString(), m_byCentre->isChecked()};
}

// Replaces the previous context, so a reference from an earlier call is dead after the next one.
// m_context keeps it alive for reject, which needs it to cancel a run.
ReportRunContext& TfrmPrintOptions::freshContext()
{
    m_context = std::make_unique<ReportRunContext>(m_input.settings, m_input.scoring, m_input.root, m_input.sheet,
        m_input.candidates, m_services.progress, m_services.clock);
    m_context->responseFileName = m_input.responseFileName;
    m_context->responseFile = m_input.responseFile;
    // The combo gives -1 when nothing is selected; that counts as the root exam at 0.
    const int exam = std::max(0, m_examCombo->currentIndex());
    m_context->setExam(*m_exams.at(std::size_t(exam)), exam);
    return *m_context;
}

// The dialog edits Options itself, so its changes apply to the next print without a further step.
void TfrmPrintOptions::optionsClicked()
{
    if (m_optionsKind == ReportOptionsKind::None || !m_services.showOptions)
        return;
    m_services.showOptions(m_optionsKind, Options, freshContext());
}

// The Close button is not a child of the button panel and so stays live during a run, as Cancel.
// Qt stacks override cursors, so each call with true needs exactly one with false.
void TfrmPrintOptions::setPrinting(bool printing)
{
    m_printing = printing;
    EnableControlTree(*m_buttonPanel, !printing);
    // Enabling the whole panel would also bring back the options button for a report that has no
    // options, so its state is worked out again.
    if (!printing) {
        m_options->setEnabled(m_optionsKind != ReportOptionsKind::None);
        m_defaults->setEnabled(true);
    }
    m_cancel->setText(printing ? QStringLiteral("&Cancel") : QStringLiteral("&Close"));
    if (printing)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmPrintOptions::printReport()
{
    const int index = m_list->currentRow();
    // Also turns away a second call during a run, when setPrinting has the button panel disabled.
    if (index < 0 || !m_print->isEnabled())
        return;
    const int number = currentReportNumber();
    // Read again for each run rather than once in the constructor, so a setting changed while the
    // window is open counts.
    if (m_input.settingsFile)
        Options.LoadShowOrgHeader(*m_input.settingsFile);

    PrintSetupServices setupServices{m_services.messages, m_services.keys, m_services.files, m_services.printers};
    TfrmPrintSetup setup(setupServices, this);
    setup.ReportSystemFormats = reportDialogFormats();
    setup.Choice.device = m_input.memory.device;
    setup.Choice.printer = m_input.memory.printer;
    const int exam = std::max(0, m_examCombo->currentIndex());
    // Never the process's working folder: the last report folder, else the
    // response file's own.
    const std::filesystem::path folder = reportOutputFolder(m_input.memory.lastReportFolder, m_input.responseFile);
    // The exam's name goes into the proposed file name only for a sub-test; the root exam at index
    // 0 passes none.
    setup.Choice.file = defaultReportFileName(folder, m_input.responseFileName,
        reportShortName(number, m_input.sheet),
        exam > 0 ? std::optional<std::string>(m_examCombo->currentText().toStdString()) : std::nullopt);
    // exec calls prepare itself; runSetup gets the dialog without exec, so prepare has to come
    // first or the controls would hold no values.
    const bool confirmed = m_services.runSetup ? (setup.prepare(), m_services.runSetup(setup)) : setup.exec() == mrOk;
    if (!confirmed)
        return;
    // A bare name typed into the setup lands in that folder too.
    if (setup.Choice.device == OutputDevice::File)
        setup.Choice.file = reportOutputFile(setup.Choice.file, folder);

    // The file has its folder by now. If "scores.pdf" is typed and the folder is "reports/june",
    // the parent path remembered below is "reports/june"; taken from the bare name it would be
    // empty and wipe the remembered folder.
    const PrintSetupChoice& choice = setup.Choice;
    if (choice.device == OutputDevice::File)
        m_input.memory.lastReportFolder = choice.file.parent_path();
    m_input.memory.device = choice.device;
    m_input.memory.printer = choice.printer;
    m_input.memory.file = choice.file;

    // The centre choice of this run, kept when the settings can be written.
    const CentreChoice centres = centreChoice();
    // Qt reports the panel as visible only while the window itself is shown. Otherwise no centre
    // field is passed on and the stored choice is left alone.
    applyCentreChoice(Options, m_centrePanel->isVisible() ? m_centreField : std::nullopt, centres);
    if (m_input.settingsFile && m_centrePanel->isVisible())
        storeCentreChoice(*m_input.settingsFile, centres);

    ReportJob job;
    job.number = number;
    if (const ReportDefinition* definition = FindReportDefinition(number))
        job.headingFollowsOptions = definition->headingFollowsOptions;
    job.caption = m_reports[std::size_t(index)].caption;
    job.candidateChoice = std::uint8_t(m_candidateChoice);
    // The job points to the window's Options rather than copying them, and so does the copy made
    // for printing from the preview.
    job.options = &Options;
    if (const ReportWriter* writer = m_services.writers.find(number))
        job.writer = *writer;
    job.exam = m_exams.at(std::size_t(exam));
    job.examIndex = exam;
    job.setup = choice;
    job.directFormats = setup.ReportSystemFormats;
    job.shiftHeld = setup.ShiftHeld;
    job.title = m_input.jobTitle;

    ReportRunContext& context = freshContext();
    ReportServices services{m_services.messages, m_services.shell, m_services.metrics, m_services.fonts};
    // Declared outside the block so that the result outlives it. The block ends before the preview
    // opens, which gives back the cursor and the buttons first, also when the run throws.
    ReportOutcome outcome;
    {
        setPrinting(true);
        PrintingScope scope{[this] {
            setPrinting(false);
            m_services.progress.hint({});
        }};
        outcome = runReportJob(context, job, services);
    }
    // Comes after the block, whose end clears the hint and would wipe this message.
    if (outcome.file && !outcome.cancelled)
        m_services.progress.hint("Report written to " + outcome.file->string());
    if (choice.device == OutputDevice::Screen && outcome.run && !outcome.cancelled) {
        // Called from inside the preview, hence its own runCommand. It captures this function's
        // locals by reference, so it must not be kept beyond the preview. The copied job differs
        // only in its device; pages and copies stay as set up.
        const auto printAgain = [&] {
            runCommand(m_services.messages, [&] {
                ReportJob toPrinter = job;
                toPrinter.setup.device = OutputDevice::Printer;
                runReportJob(freshContext(), toPrinter, services);
            });
        };
        TfrmReportPreview preview(std::move(outcome.previewPages), m_services.fonts, printAgain, this);
        if (m_services.showPreview)
            m_services.showPreview(preview);
        else
            preview.exec();
    }
    // Calls the base directly to carry out the close that reject put off during the run.
    if (m_closeWhenDone)
        TfrmBase::reject();
}

// During a run the window must not close, because printReport is still working with it. A
// confirmed cancel only sets m_closeWhenDone; further attempts then do nothing until the run ends.
// When nothing is printing the window closes at once.
void TfrmPrintOptions::reject()
{
    if (m_printing && m_context && !m_closeWhenDone) {
        if (confirmCancelPrinting(m_services.messages, *m_context))
            m_closeWhenDone = true;
        return;
    }
    if (!m_printing)
        TfrmBase::reject();
}

// What the operator chose remains in input.memory and input.settings after the window is gone.
int ShowPrintReports(PrintReportsInput& input, PrintReportsServices& services, QWidget* parent)
{
    TfrmPrintOptions dialog(input, services, parent);
    return dialog.exec();
}

} // namespace km
