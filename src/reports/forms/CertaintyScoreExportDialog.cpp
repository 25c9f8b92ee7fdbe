// The certainty-marking score export dialog.
#include "reports/forms/CertaintyScoreExportDialog.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CertaintyScoreExport.h"
#include "reports/forms/ExportPanels.h"

#include "foundation/forms/FormParts.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace km {

namespace fs = std::filesystem;

// Builds the controls from top to bottom, connects them and ends with FormShow, so the stored
// choices are in place before the dialog is run.
TfrmExportSA::TfrmExportSA(ExportDialogInput input, ExportDialogServices services, QWidget* parent)
    : TfrmBase("TfrmExportSA", parent), m_in(input), m_services(services)
{
    setWindowTitle(QStringLiteral("Export Certainty Marking Scores"));
    auto* column = new QVBoxLayout(this);
    // Each call adds its check box below the one before, so the order of the calls is the order on
    // screen.
    const auto box = [&](const char* name, const char* caption) {
        auto* check = named(new QCheckBox(QString::fromLatin1(caption), this), name);
        column->addWidget(check);
        return check;
    };
    chkHeadings = box("chkHeadings", "Column Headings");
    chkName = box("chkName", "Candidate Name");
    chkCorrect = box("chkCorrect", "Number correct and incorrect for each certainty level");
    chkPercent = box("chkPercent", "Percentage Score");
    chkSA = box("chkSA", "Certainty Marking Percentage Score");
    chkSARaw = box("chkSARaw", "Certainty Marking Raw Score");
    chkCount = box("chkCount", "Count of Blank and Multiple Marks");

    auto* fileGroup = new QGroupBox(QStringLiteral("Export File Name"), this);
    auto* fileRow = new QHBoxLayout(fileGroup);
    edtFileName = named(new QLineEdit(fileGroup), "edtFileName");
    btnBrowse = named(new QPushButton(QStringLiteral("Browse"), fileGroup), "btnBrowse");
    fileRow->addWidget(edtFileName, 1);
    fileRow->addWidget(btnBrowse);
    column->addWidget(fileGroup);

    auto* choices = new QHBoxLayout;
    auto* select = named(new QGroupBox(QStringLiteral("Export Options"), this), "rgpSASelect");
    auto* selectColumn = new QVBoxLayout(select);
    m_select = new QButtonGroup(this);
    // The ids follow the captions: 0 for those who attended, 1 for the selected, 2 for all with
    // absentees. FormShow looks buttons up by the kCertainty constants and the checked id becomes
    // the export's choice, so reordering the captions changes what is exported.
    int id = 0;
    for (const char* caption :
        {"All Candidates who Attended", "Selected Candidates", "All Candidates including Absentees"}) {
        auto* button = new QRadioButton(QString::fromLatin1(caption), select);
        button->setObjectName(QStringLiteral("rbSASelect%1").arg(id));
        m_select->addButton(button, id++);
        selectColumn->addWidget(button);
    }
    choices->addWidget(select);
    auto* sort = named(new QGroupBox(QStringLiteral("Sort by"), this), "rgpSASort");
    auto* sortColumn = new QVBoxLayout(sort);
    m_sort = new QButtonGroup(this);
    // Restarts the count for the second group: 0 is the candidate number and 1 the name, and that
    // id is passed on as the sort order.
    id = 0;
    for (const std::string& label : {m_in.settings.CandNoLabel, m_in.settings.CandNameLabel}) {
        auto* button = new QRadioButton(toQString(label), sort);
        button->setObjectName(QStringLiteral("rbSASort%1").arg(id));
        m_sort->addButton(button, id++);
        sortColumn->addWidget(button);
    }
    choices->addWidget(sort);
    column->addLayout(choices);

    const auto testQuestions = AddTestQuestionsPanel(this, column);
    pnlTestQns = testQuestions.panel;
    chkIncludeTest = testQuestions.include;

    const auto exportStatus = AddExportStatusPanel(this, column);
    pnlExportStatus = exportStatus.panel;
    lblExportStatus = exportStatus.status;
    ggeExportProgress = exportStatus.gauge;

    fraButtons = named(new TfraButtons(this), "fraButtons");
    // Keeps the button from ending the dialog by itself; the click handler calls accept() after
    // the export.
    fraButtons->btnOK->setProperty("modalResult", 0);
    column->addWidget(fraButtons);

    // idClicked is sent for clicks by the user and not for setChecked, which is why FormShow calls
    // rgpSASelectClick itself.
    connect(m_select, &QButtonGroup::idClicked, this, [this] { rgpSASelectClick(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(fraButtons->btnOK, &QPushButton::clicked, this, &TfrmExportSA::fraButtonsbtnOKClick);
    installHelpKey(this);
    FormShow();
}

// Fills the controls from the stored column choices and the exam's settings. The candidate group
// and the sort order are not read from the stored options but start from defaults.
void TfrmExportSA::FormShow()
{
    const CertaintyExportOptions options = LoadCertaintyExportOptions(m_in.settingsFile);
    chkHeadings->setChecked(options.Headings);
    chkName->setChecked(options.Name);
    chkCorrect->setChecked(options.Correct);
    chkPercent->setChecked(options.Percent);
    chkSA->setChecked(options.CM);
    chkSARaw->setChecked(options.CMRaw);
    chkCount->setChecked(options.Count);
    // Offers the selected candidates first when there is a selection, otherwise those who
    // attended. button() returns null for an unknown id, so both constants must be among the ids
    // given in the constructor.
    m_select->button(m_in.hasSelected ? kCertaintySelected : kCertaintyAttended)->setChecked(true);
    rgpSASelectClick();
    // Hiding the panel does not take its check box out of use: it is still filled here and read
    // back on OK.
    pnlTestQns->setVisible(m_in.settings.AllowTestQns);
    chkIncludeTest->setChecked(m_in.settings.IncludeTestQns);
    m_sort->button(0)->setChecked(true);
}

// Proposes a file name for the chosen group of candidates. It replaces whatever is in the edit,
// including a name typed or browsed for earlier, so a later change of group discards that name.
void TfrmExportSA::rgpSASelectClick()
{
    edtFileName->setText(toQString(
        certaintyExportFileName(m_in.settings.ImportFolder, m_in.responseBase, m_select->checkedId()).string()));
}

// The edit changes only when a file is chosen; cancelling the file dialog keeps the present name.
void TfrmExportSA::btnBrowseClick()
{
    FileDialogRequest request;
    request.title = "Export File Name";
    request.filter = "CSV Files|*.csv|All Files|*.*";
    request.defaultExtension = "csv";
    request.folder = fs::path(toStored(edtFileName->text()));
    if (const auto chosen = m_services.files.saveFile(request))
        edtFileName->setText(toQString(chosen->string()));
}

// Collects the choices, stores them where allowed and runs the export inside runGuarded, with the
// message service at hand for reporting.
void TfrmExportSA::fraButtonsbtnOKClick()
{
    runGuarded(m_services.messages, [this] {
        CertaintyExportRequest request;
        // The values are matched by position, so their order must follow the members of the
        // options: Headings, Name, Correct, Percent, CM, CMRaw, Count. They are all bools, so a
        // swap would compile and export the wrong columns.
        request.options = {chkHeadings->isChecked(), chkName->isChecked(), chkCorrect->isChecked(),
            chkPercent->isChecked(), chkSA->isChecked(), chkSARaw->isChecked(), chkCount->isChecked()};
        // A read-only settings file only prevents the choices from being remembered; the export
        // itself still runs with them.
        if (m_in.settingsWritable)
            SaveCertaintyExportOptions(m_in.settingsFile, request.options);
        // Set before the run context is built from these same settings, so that the export works
        // with the choice just made.
        m_in.settings.IncludeTestQns = chkIncludeTest->isChecked();
        request.choice = m_select->checkedId();
        // checkedId() is -1 when no button is checked. Without the lower bound of 0, the cast
        // would turn that into 255.
        request.sortOrder = std::uint8_t(std::max(m_sort->checkedId(), 0));
        request.listSeparator = m_services.regional.listSeparator();
        request.decimalSeparator = m_services.regional.decimalSeparator();
        request.exportFile = fs::path(toStored(edtFileName->text()));
        // Shown before the work starts, because the progress object below reports through this
        // panel's label and gauge.
        pnlExportStatus->show();
        lblExportStatus->setText(QStringLiteral("Exporting ..."));
        QtProgress progress(*lblExportStatus, *ggeExportProgress);
        ReportRunContext context(m_in.settings, m_in.scoring, m_in.root, m_in.sheet, m_in.candidates, progress,
            m_services.clock);
        RunCertaintyExport(context, request, m_services.messages);
    });
    accept();
}

// An exam without score values has nothing to export, so the user gets the message and the dialog
// is not even built.
void ExportCertaintyScores(ExportDialogInput input, ExportDialogServices services, QWidget* parent)
{
    if (input.scoring.count() == 0) {
        services.messages.show(MessageType::Error,
            "No score values have been defined for this exam.\r\n\r\nIt is not possible to export information.",
            {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return;
    }
    TfrmExportSA dialog(input, services, parent);
    dialog.exec();
}

} // namespace km
