/*
 * Lets the user compare the scores of two open response files and produces the comparison report.
 * The dialog opens with the choices stored in the first file's settings; OK reads them back,
 * stores them if that file is writable and passes them to runReport. There the print setup picks
 * the output, each response file gets its own run context, and a report job writes the comparison,
 * followed by a preview when the output is the screen. The first file also supplies the messages,
 * the remembered printer choices and the report's title.
 */
#include "reports/forms/CompareDialog.h"

#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Shell.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/scores/ExamScoresTable.h"
#include "model/settings/KMGlob.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportJob.h"
#include "reports/ReportRunContext.h"
#include "reports/forms/PrintSetupForm.h"
#include "reports/forms/ReportPreview.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace km {
namespace {

// The 'g' format keeps up to six significant digits and drops trailing zeros, so 10.0 is shown as
// "10" and 2.5 as "2.5".
QString thresholdText(double threshold)
{
    return QString::number(threshold, 'g', 6);
}

// Shows the wait cursor for as long as the object lives, so that it is taken down on an early
// return or an exception too. Qt keeps override cursors on a stack and each one set needs one
// restore; a copy would restore twice, hence the deleted copy operations.
class HourglassCursor {
public:
    HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourglassCursor() { QApplication::restoreOverrideCursor(); }
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;
};

} // namespace

// Both inputs are kept by reference and used again on each OK, so they must outlive the dialog.
// The two file names are shown in disabled edits, as the files are settled before the dialog
// opens.
TfrmCompare::TfrmCompare(ResponseReportsInput& first, ResponseReportsInput& second, CompareServices services,
                         QWidget* parent)
    : TfrmBase("TfrmCompare", parent), m_first(first), m_second(second), m_services(std::move(services))
{
    setObjectName(QStringLiteral("frmCompare"));
    setWindowTitle(QStringLiteral("Compare Response Files"));
    edtCompare = new QLineEdit(toQString(first.responseFileName), this);
    edtCompare->setObjectName(QStringLiteral("edtCompare"));
    edtCompare->setEnabled(false);
    edtWith = new QLineEdit(toQString(second.responseFileName), this);
    edtWith->setObjectName(QStringLiteral("edtWith"));
    edtWith->setEnabled(false);
    auto* group = new QGroupBox(QStringLiteral("Report on"), this);
    rbAll = new QRadioButton(QStringLiteral("All Candidates"), group);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbDifference = new QRadioButton(QStringLiteral("Candidate with more than"), group);
    rbDifference->setObjectName(QStringLiteral("rbDifference"));
    edtDifference = new QLineEdit(group);
    edtDifference->setObjectName(QStringLiteral("edtDifference"));
    // Digits and the decimal separator only.
    const QString separator = QRegularExpression::escape(QString(QChar(m_services.decimalSeparator)));
    // With "." as separator the pattern becomes [0-9\.]*. It accepts an empty edit and repeated
    // separators, so CompareThresholdOf has to cope with such text.
    edtDifference->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9%1]*").arg(separator)), edtDifference));
    chkSummary = new QCheckBox(QStringLiteral("Show Individual Responses"), this);
    chkSummary->setObjectName(QStringLiteral("chkSummary"));
    fraButtons = new TfraButtons(this);
    fraButtons->btnOK->setProperty("modalResult", 0);

    auto* files = new QGridLayout;
    files->addWidget(new QLabel(QStringLiteral("Compare File"), this), 0, 0);
    files->addWidget(edtCompare, 0, 1);
    files->addWidget(new QLabel(QStringLiteral("with File"), this), 1, 0);
    files->addWidget(edtWith, 1, 1);
    auto* choices = new QGridLayout(group);
    choices->addWidget(rbAll, 0, 0, 1, 3);
    choices->addWidget(rbDifference, 1, 0);
    choices->addWidget(edtDifference, 1, 1);
    choices->addWidget(new QLabel(QStringLiteral("% difference in scores"), group), 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    layout->addWidget(group);
    layout->addWidget(chkSummary);
    layout->addWidget(fraButtons);
    resize(615, 327);

    // The choices as stored, read once when the dialog opens.
    const ini::IniFile settings(first.settings.SettingsFile);
    const CompareOptions stored = LoadCompareOptions(settings);
    // Read once here and kept for the reports run from this dialog; a missing entry counts as
    // false.
    m_populationSD = settings.readBool("ItemAnalysis", "StandardDeviation", false);
    rbAll->setChecked(stored.all);
    rbDifference->setChecked(!stored.all);
    chkSummary->setChecked(stored.responses);
    edtDifference->setText(thresholdText(stored.threshold));
    connect(fraButtons->btnOK, &QPushButton::clicked, this,
            [this] { runGuarded(m_first.messages, [this] { btnOKClick(); }); });
}

// Takes the choices from the controls and starts the report. It does not close the dialog, so the
// user is back here after the report or after cancelling the print setup.
void TfrmCompare::btnOKClick()
{
    CompareOptions options;
    options.all = rbAll->isChecked();
    options.responses = chkSummary->isChecked();
    options.threshold = CompareThresholdOf(edtDifference->text().toStdString(), m_services.decimalSeparator);
    // The choices are stored before the print setup appears and so are kept even if that is
    // cancelled. With a read-only file they still apply to this report.
    if (IsIniWritable(m_first.settings.SettingsFile, false)) {
        ini::IniFile settings(m_first.settings.SettingsFile);
        SaveCompareOptions(settings, options);
    }
    runReport(options);
}

// Runs the print setup, then the report, then the preview if one is wanted.
void TfrmCompare::runReport(const CompareOptions& options)
{
    PrintSetupServices setupServices{m_first.messages, m_first.keys, m_services.files};
    TfrmPrintSetup setup(setupServices, this);
    setup.ReportSystemFormats = reportDialogFormats();
    setup.Choice.device = m_first.memory.device;
    setup.Choice.printer = m_first.memory.printer;
    // The device and printer start from the remembered ones, but the file is proposed afresh
    // beside the first response file: the name "Maths" gives "Maths compare.pdf".
    setup.Choice.file = m_first.responseFile.parent_path() / (m_first.responseFileName + " compare.pdf");
    // When a runSetup function is supplied it takes the place of exec(), and prepare() is called
    // first so that it receives a form that is ready.
    const bool confirmed = m_services.runSetup ? (setup.prepare(), m_services.runSetup(setup)) : setup.exec() == mrOk;
    if (!confirmed)
        return;
    const PrintSetupChoice& choice = setup.Choice;
    // Remembered only after confirmation; a cancelled setup leaves the earlier choices alone.
    m_first.memory.device = choice.device;
    m_first.memory.printer = choice.printer;
    m_first.memory.file = choice.file;

    HourglassCursor hourglass;
    // Lets the closed setup window disappear from the screen before the report occupies this
    // thread.
    QApplication::processEvents();
    // The rows, progress and clock are declared before the contexts that use them, so they are
    // destroyed after them.
    DbaseCandidateRows firstRows(m_first.candidates);
    DbaseCandidateRows secondRows(m_second.candidates);
    NullProgress quiet;
    SystemClock clock;
    ReportRunContext one(m_first.settings, m_first.scoring, m_first.root, m_first.sheet, firstRows, quiet, clock);
    one.responseFileName = m_first.responseFileName;
    one.responseFile = m_first.responseFile;
    ReportRunContext two(m_second.settings, m_second.scoring, m_second.root, m_second.sheet, secondRows, quiet, clock);
    two.responseFileName = m_second.responseFileName;
    two.responseFile = m_second.responseFile;

    ReportJob job;
    job.caption = "File Comparison Report";
    // The job runs on the first file's context, which comes back as the context parameter, while
    // the second is captured. The captures are references to locals, so the job must finish before
    // this function returns.
    job.writer = [&](canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string&, std::uint8_t,
                     TReportOptions&) { WriteCompareReport(canvas, context, two, options, m_populationSD); };
    job.setup = choice;
    job.directFormats = setup.ReportSystemFormats;
    job.shiftHeld = setup.ShiftHeld;
    job.title = QApplication::applicationName().toStdString() + " - " + m_first.responseFileName;

    XdgShell shell;
    canvas::PangoFontMetrics metrics;
    ReportServices services{m_first.messages, shell, metrics, metrics.catalog()};
    ReportOutcome outcome = runReportJob(one, job, services);
    // A preview needs a report that was run to the end for the screen. The pages are moved out of
    // the outcome, which must not be used for them afterwards.
    if (choice.device == OutputDevice::Screen && outcome.run && !outcome.cancelled) {
        TfrmReportPreview preview(std::move(outcome.previewPages), services.fonts, {}, this);
        // A supplied showPreview function replaces the modal preview. The preview is a local
        // object, so that function must be done with it when it returns.
        if (m_services.showPreview)
            m_services.showPreview(preview);
        else
            preview.exec();
    }
}

} // namespace km
