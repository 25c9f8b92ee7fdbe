// The "Export File" dialog.
#include "reports/forms/CustomExportDialog.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomExport.h"
#include "reports/exports/ExportLayouts.h"
#include "reports/forms/ExportLayoutsDialog.h"
#include "reports/forms/ExportRecordLayoutDialog.h"
#include "reports/forms/ExportPanels.h"

#include "foundation/forms/FormParts.h"
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace km {

namespace {

constexpr HelpContext kExportHelp = 0;

// Builds the field list in one place, so that the Fields dialog and the export run resolve a
// stored layout against the same fields. The candidate number and name columns take their labels
// from the settings.
std::vector<TFieldPlacement> exportFieldList(const ExportDialogInput& in)
{
    return BuildReportFieldList(in.root, &in.sheet, in.settings.CandNoLabel, in.settings.CandNameLabel, true,
        in.sheet.Info.CM);
}

} // namespace

// Keeps copies of the two structs, but their reference members still point at the caller's
// objects, which must live as long as the dialog. FormShow() runs at the end because it sets the
// state of controls made here.
TfrmExportFile::TfrmExportFile(ExportDialogInput input, ExportDialogServices services, QWidget* parent)
    : TfrmBase("TfrmExportFile", parent), m_in(input), m_services(services)
{
    setWindowTitle(QStringLiteral("Export File"));
    resize(491, 236);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* select = named(new QGroupBox(QStringLiteral("Export Options"), this), "rgpSelect");
    auto* selectColumn = new QVBoxLayout(select);
    const char* const captions[] = {"Selected Candidates who Attended", "All Candidates who Attended",
        "Selected Candidates including Absentees", "All Candidates including Absentees"};
    // The loop index is also the value that candidateChoice() returns and the export job receives,
    // so the order of the captions must not change on its own. Index 2, for example, stands for
    // the selected candidates including absentees.
    for (int i = 0; i < 4; ++i) {
        rbSelect[i] = new QRadioButton(QString::fromLatin1(captions[i]), select);
        rbSelect[i]->setObjectName(QStringLiteral("rbSelect%1").arg(i));
        selectColumn->addWidget(rbSelect[i]);
    }
    top->addWidget(select, 1);
    auto* buttons = new QVBoxLayout;
    btnRecord = named(new QPushButton(QStringLiteral("&Record"), this), "btnRecord");
    btnRecord->setToolTip(QStringLiteral("Configure Record Structure"));
    btnFields = named(new QPushButton(QStringLiteral("&Fields"), this), "btnFields");
    btnFields->setToolTip(QStringLiteral("Configure Field List"));
    buttons->addWidget(btnRecord);
    buttons->addWidget(btnFields);
    buttons->addStretch();
    top->addLayout(buttons);
    column->addLayout(top);

    const auto testQuestions = AddTestQuestionsPanel(this, column);
    pnlTestQns = testQuestions.panel;
    chkIncludeTest = testQuestions.include;
    pnlSort = named(new QWidget(this), "pnlSort");
    chkSortByCentre = named(new QCheckBox(QStringLiteral("Create Files by Centre"), pnlSort), "chkSortByCentre");
    (new QHBoxLayout(pnlSort))->addWidget(chkSortByCentre);
    column->addWidget(pnlSort);

    const auto exportStatus = AddExportStatusPanel(this, column);
    pnlExportStatus = exportStatus.panel;
    lblExportStatus = exportStatus.status;
    ggeExportProgress = exportStatus.gauge;

    fraButtons = named(new TfraButtons(this), "fraButtons");
    fraButtons->btnOK->setProperty("modalResult", 0);
    column->addWidget(fraButtons);

    for (QCheckBox* box : {chkIncludeTest, chkSortByCentre})
        connect(box, &QCheckBox::clicked, this, [this] { m_in.settings.IncludeTestQns = chkIncludeTest->isChecked(); });
    connect(btnRecord, &QPushButton::clicked, this,
        [this] { runGuarded(m_services.messages, [this] { btnRecordClick(); }); });
    connect(btnFields, &QPushButton::clicked, this,
        [this] { runGuarded(m_services.messages, [this] { btnFieldsClick(); }); });
    connect(fraButtons->btnOK, &QPushButton::clicked, this, &TfrmExportFile::bExportClick);
    installHelpKey(this);
    FormShow();
}

// Sets the starting state from the settings and the sheet. The sort panel is hidden first and
// shown again only if the sheet has a sortable lookup.
void TfrmExportFile::FormShow()
{
    pnlTestQns->setVisible(m_in.settings.AllowTestQns);
    chkIncludeTest->setChecked(m_in.settings.IncludeTestQns);
    pnlSort->hide();
    // Starts on the selected candidates when the caller reports a selection, otherwise on all
    // candidates; both defaults leave out absentees.
    rbSelect[m_in.hasSelected ? 0 : 1]->setChecked(true);
    m_centreField = 0;
    const auto& lookups = m_in.sheet.Info.Lookups;
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        if (!lookups[i].Sortable)
            continue;
        pnlSort->show();
        // Stored 1-based, because 0 means no field. The loop runs to the end, so the last sortable
        // lookup wins: with the first and third of three sortable, m_centreField ends as 3 and the
        // caption names the third.
        m_centreField = int(i + 1);
        chkSortByCentre->setText(QStringLiteral("Create Files by ") + toQString(lookups[i].Label));
    }
}

// Gives the index of the checked button, 0 to 3. Should none be checked it falls back to 1, the
// choice FormShow() makes when there is no selection.
int TfrmExportFile::candidateChoice() const
{
    for (int i = 0; i < 4; ++i)
        if (rbSelect[i]->isChecked())
            return i;
    return 1;
}

// The dialog's result is not used: it stores the record layout in the settings file itself, and
// runExport() reads it back from there.
void TfrmExportFile::btnRecordClick()
{
    TfrmExportRecord dialog(m_in.settingsFile, m_in.settingsWritable, m_services.regional.listSeparator(), this);
    dialog.exec();
}

void TfrmExportFile::btnFieldsClick()
{
    // Takes the same field list as runExport(). The last flag before the services tells the dialog
    // whether the settings file may be written.
    TfrmSetExprtFields dialog(m_in.settingsFile, exportFieldList(m_in), &m_in.sheet, m_in.settings.CandNoLabel,
        m_in.settings.CandNameLabel, isPercentageRange(m_in.root), m_in.settingsWritable,
        {m_services.messages, m_services.prompt}, this);
    dialog.SetColumnSizing(false);
    dialog.exec();
}

// accept() stands outside the guarded call, so the early returns of runExport() close the dialog
// as well: no score values, no file chosen or a wrong extension.
void TfrmExportFile::bExportClick()
{
    runGuarded(m_services.messages, [this] { runExport(); });
    accept();
}

// Runs the checks that can stop the export first, then fills the job from the stored layouts, the
// regional settings and the controls, and starts the export last.
void TfrmExportFile::runExport()
{
    // Checked before the file dialog opens, so the operator is not asked for a destination that
    // cannot be used.
    if (m_in.scoring.count() == 0) {
        m_services.messages.show(MessageType::Error,
            "No score values have been defined for this exam.\r\n\r\nIt is not possible to export information.",
            {MessageButton::OK, MessageButton::Help}, kExportHelp);
        return;
    }
    const std::vector<TFieldPlacement> fields = exportFieldList(m_in);
    const ExportLayout layout = LoadExportLayout(m_in.settingsFile, 0, fields, &m_in.sheet, m_in.settingsWritable);

    // The proposed name is built from the import folder, the response file's base name and the
    // configured extension; ForceExpExt takes part both here and in the check of the chosen name.
    const CustomExportDestination destination = customExportDestination(m_in.settings.ImportFolder,
        m_in.responseBase, m_in.settings.ExportExtension, m_in.settings.ForceExpExt);
    FileDialogRequest request;
    request.title = "Export Destination";
    request.filter = destination.filter;
    request.folder = destination.proposed;
    request.defaultExtension = destination.defaultExtension;
    // An empty result means that no file was chosen; the run then ends without a message.
    const auto chosen = m_services.files.saveFile(request);
    if (!chosen)
        return;
    // The operator can type another name in the file dialog, so the extension is checked again on
    // the final choice. A non-empty text is the error to show.
    const std::string wrong =
        customExportExtensionError(*chosen, m_in.settings.ExportExtension, m_in.settings.ForceExpExt);
    if (!wrong.empty()) {
        m_services.messages.show(MessageType::Error, wrong, {MessageButton::OK}, kNoHelpContext);
        return;
    }

    // Read from the file at each run, so a layout just stored by the Record dialog takes effect
    // without being passed on.
    const ExportRecordLayout record = LoadRecordLayout(m_in.settingsFile);
    CustomExportRequest job;
    job.columns = layout.Columns;
    job.sortOrder = layout.SortOrder;
    job.decimals = layout.Decimals;
    job.fixedLength = record.FixedLength;
    job.fieldNames = record.FieldNames;
    // The list separator is handed in here, not stored with the layout, so that choice follows the
    // regional settings in force at the time of the export.
    job.fieldDelimiter = record.fieldDelimiter(m_services.regional.listSeparator());
    job.stringDelimiter = record.stringDelimiter();
    job.decimalSeparator = m_services.regional.decimalSeparator();
    // The cast loses nothing, as the choice lies between 0 and 3.
    job.candidateChoice = std::uint8_t(candidateChoice());
    job.populationSD = m_in.settingsFile.readBool("ItemAnalysis", "StandardDeviation", false);
    // Passes the field only when the box is ticked. With m_centreField at 3, a ticked box gives 3
    // and an unticked one 0, which means no files by centre.
    job.centreField = chkSortByCentre->isChecked() ? m_centreField : 0;
    job.exportFile = *chosen;

    m_in.settings.IncludeTestQns = chkIncludeTest->isChecked();
    // The panel stays hidden until here, so an export stopped by one of the checks above never
    // shows it.
    pnlExportStatus->show();
    lblExportStatus->setText(QStringLiteral("Processing File"));
    QtProgress progress(*lblExportStatus, *ggeExportProgress);
    ReportRunContext context(m_in.settings, m_in.scoring, m_in.root, m_in.sheet, m_in.candidates, progress,
        m_services.clock);
    RunCustomExport(context, job, m_services.messages);
}

// Modal: the call returns only once the dialog is closed, so the references in `input` and
// `services` need to stay valid just for this call.
void ExportCustomFile(ExportDialogInput input, ExportDialogServices services, QWidget* parent)
{
    TfrmExportFile dialog(input, services, parent);
    dialog.exec();
}

} // namespace km
