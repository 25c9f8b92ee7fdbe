// The "Response Export" dialog: choices from and to [ExportResponses], the
// export file, and the run over the window's candidates.
#include "reports/forms/ResponseExportDialog.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/Progress.h"
#include "foundation/services/RegionalSettings.h"
#include "foundation/text/StringUtils.h"
#include "foundation/files/TvPaths.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/ini/IniFile.h"
#include "reports/exports/ExportFiles.h"

#include "foundation/forms/FormParts.h"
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
#include <QSpinBox>
#include <QVBoxLayout>

namespace km {

namespace fs = std::filesystem;

namespace {

// The hourglass for the length of the run.
struct WaitCursor {
    // Runs the response export from opening the dialog to writing the file. ExportResponses builds
    // the form, gives it the file names, has FormShow fill the controls from the exam tree, the
    // sheet and the settings, and then shows it modally. OK saves the choices, gathers them into a
    // job and writes the file under a wait cursor and a progress gauge. FormShow also fills
    // m_nodes, m_fields and m_captions; their positions match the rows of the exam box and the
    // lookup list, and the later steps depend on that order.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take an entry off Qt's cursor stack that
    // this object did not push.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Builds the controls and connections only; lists, captions and stored choices arrive in FormShow.
// The form keeps a reference to `input`, which must therefore outlive it.
TfrmRespScoreExport::TfrmRespScoreExport(ResponseExportInput& input, QWidget* parent)
    : TfrmBase("TfrmRespScoreExport", parent), m_in(input)
{
    setObjectName(QStringLiteral("frmRespScoreExport"));
    setWindowTitle(QStringLiteral("Response Export"));

    auto* examGroup = new QGroupBox(QStringLiteral("Exam"), this);
    cboExams = named(new QComboBox(examGroup), "cboExams");
    chkSubExams = named(new QCheckBox(QStringLiteral("Include sub-tests"), examGroup), "chkSubExams");
    chkHeader = named(new QCheckBox(QStringLiteral("Column names in header rows"), examGroup), "chkHeader");
    auto* examLayout = new QVBoxLayout(examGroup);
    auto* examRow = new QHBoxLayout;
    examRow->addWidget(new QLabel(QStringLiteral("Export:"), examGroup));
    examRow->addWidget(cboExams, 1);
    examLayout->addLayout(examRow);
    examLayout->addWidget(chkSubExams);
    examLayout->addWidget(chkHeader);

    auto* optionsGroup = new QGroupBox(QStringLiteral("Options"), this);
    chkCandNo = named(new QCheckBox(optionsGroup), "chkCandNo");
    chkCandName = named(new QCheckBox(optionsGroup), "chkCandName");
    chkSA = named(new QCheckBox(QStringLiteral("Certainty Mark"), optionsGroup), "chkSA");
    lvLookups = named(new QListWidget(optionsGroup), "lvLookups");
    // The four content choices are radio buttons with the same parent, so Qt keeps them exclusive:
    // checking one clears the others. They must stay children of optionsGroup for that.
    chkScores = named(new QRadioButton(QStringLiteral("&Scores for each response"), optionsGroup), "chkScores");
    // Holds the spin box together with its two labels so that chkScoresClick can enable or disable
    // them in one call.
    pnlDecimals = named(new QWidget(optionsGroup), "pnlDecimals");
    speDecimals = named(new QSpinBox(pnlDecimals), "speDecimals");
    speDecimals->setRange(0, 4);
    auto* decimalsRow = new QHBoxLayout(pnlDecimals);
    decimalsRow->setContentsMargins(20, 0, 0, 0);
    decimalsRow->addWidget(new QLabel(QStringLiteral("Scores to"), pnlDecimals));
    decimalsRow->addWidget(speDecimals);
    decimalsRow->addWidget(new QLabel(QStringLiteral("decimal places"), pnlDecimals));
    chkResponses = named(new QRadioButton(QStringLiteral("&Responses"), optionsGroup), "chkResponses");
    chkCommaSeparated = named(new QCheckBox(QStringLiteral("Comma separated"), optionsGroup), "chkCommaSeparated");
    chkCounts = named(new QRadioButton(QStringLiteral("&Counts of Correct, Incorrect and Void Responses"),
        optionsGroup), "chkCounts");
    // Only the settings file chooses the feedback content.
    chkFeedback = named(new QRadioButton(QStringLiteral("Candidate &Feedback"), optionsGroup), "chkFeedback");
    chkIncorrectOnly = named(new QCheckBox(QStringLiteral("for &Incorrect Responses Only"), optionsGroup),
        "chkIncorrectOnly");
    // Hidden but still part of the exclusive group, so LoadDefaults can check it and
    // optionsFromControls can read it back.
    chkFeedback->setVisible(false);
    chkIncorrectOnly->setVisible(false);
    auto* optionsLayout = new QVBoxLayout(optionsGroup);
    for (QWidget* w : std::initializer_list<QWidget*>{chkCandNo, chkCandName, chkSA, lvLookups, chkScores,
             pnlDecimals, chkResponses, chkCommaSeparated, chkCounts, chkFeedback, chkIncorrectOnly})
        optionsLayout->addWidget(w);

    auto* fileGroup = new QGroupBox(QStringLiteral("File"), this);
    txExportFileName = named(new QLineEdit(fileGroup), "txExportFileName");
    btnBrowse = named(new QPushButton(QStringLiteral("Browse"), fileGroup), "btnBrowse");
    auto* fileRow = new QHBoxLayout(fileGroup);
    fileRow->addWidget(new QLabel(QStringLiteral("Export File:"), fileGroup));
    fileRow->addWidget(txExportFileName, 1);
    fileRow->addWidget(btnBrowse);

    fraButtons = named(new TfraButtons(this), "fraButtons");
    auto* column = new QVBoxLayout(this);
    column->addWidget(examGroup);
    column->addWidget(optionsGroup);
    column->addWidget(fileGroup);
    column->addWidget(fraButtons);

    connect(cboExams, &QComboBox::currentIndexChanged, this, [this] { cboExamsChange(); });
    // `toggled` also fires when code changes the state, so loading the defaults updates the
    // dependent controls just as a click does. A change of content fires it twice, for the button
    // going off and the one coming on; chkScoresClick only reads states, so repeated runs do no
    // harm.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chkScores, chkResponses, chkCounts,
             chkFeedback, chkSubExams})
        connect(b, &QAbstractButton::toggled, this, [this] { chkScoresClick(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    // The export runs while the dialog is still open, and its controls are read during that call;
    // only then is the dialog closed.
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] {
        btnOKClick();
        accept();
    });
    installHelpKey(this);
}

void TfrmRespScoreExport::SetFileNames(const fs::path& exportFileName, const fs::path& responseFileName,
    const std::string& extension)
{
    // Kept until OK, where its extension is replaced to find the feedback file.
    m_responseFile = responseFileName;
    m_extension = extension;
    txExportFileName->setText(toQString(exportFileName.string()));
}

void TfrmRespScoreExport::FormShow()
{
    // Filled before the exam box, because clearing the box or adding its first row can change the
    // current index and so run cboExamsChange, which looks into m_nodes.
    m_nodes = ResponseExportNodes(m_in.root);
    cboExams->clear();
    for (const TExamInfo* node : m_nodes)
        cboExams->addItem(toQString(ResponseExportNodeCaption(*node)));
    m_fields = ExportedLookups(m_in.sheet);
    m_captions.clear();
    lvLookups->clear();
    for (const int field : m_fields) {
        // Field numbers start at one and the Lookups array at zero: field 3 reads Lookups[2].
        m_captions.push_back(m_in.sheet.Info.Lookups[std::size_t(field - 1)].Label);
        auto* item = new QListWidgetItem(toQString(m_captions.back()), lvLookups);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    lvLookups->setVisible(!m_fields.empty());
    chkCandNo->setText(toQString(m_in.settings.CandNoLabel));
    chkCandName->setText(toQString(m_in.settings.CandNameLabel));
    chkSA->setVisible(m_in.sheet.Info.CM);
    // Comes after the exam box, the captions and the lookup rows are filled, since it selects a
    // row, passes on the captions and ticks the list items.
    LoadDefaults();
    // Called directly as well, because Qt sends no signal when a value stays the same: if the
    // stored exam is row 0, which is already current, the handler would not run.
    cboExamsChange();
    chkScoresClick();
}

void TfrmRespScoreExport::cboExamsChange()
{
    const int index = cboExams->currentIndex();
    // An empty exam box has index -1, which must be ruled out before the cast to an unsigned
    // index. The feedback choice then depends on whether the selected exam passes the sheet style
    // test.
    chkFeedback->setEnabled(index >= 0 && std::size_t(index) < m_nodes.size()
        && ExamUsesSheetStyle(*m_nodes[std::size_t(index)], m_in.sheet, 1));
}

void TfrmRespScoreExport::chkScoresClick()
{
    // Each content choice enables only the options that belong to it. Disabling leaves a tick in
    // place, so optionsFromControls still reads it and SaveDefaults still stores it.
    pnlDecimals->setEnabled(chkScores->isChecked());
    chkIncorrectOnly->setEnabled(chkFeedback->isChecked());
    chkCommaSeparated->setEnabled(chkResponses->isChecked());
    chkSubExams->setEnabled(chkCounts->isChecked());
    chkHeader->setEnabled(chkCounts->isChecked());
    chkSA->setEnabled(chkScores->isChecked() || chkResponses->isChecked());
}

void TfrmRespScoreExport::btnBrowseClick()
{
    const fs::path current(toStored(txExportFileName->text()));
    FileDialogRequest request;
    request.title = "Export File";
    // A bare file name has no parent folder, and the request then carries an empty one.
    request.folder = current.has_parent_path() ? current.parent_path() : fs::path();
    request.defaultExtension = m_extension;
    const auto chosen = m_in.files.saveFile(request);
    if (!chosen)
        return;
    fs::path name = *chosen;
    // With the setting on, the extension picked in the file dialog is replaced: "result.txt"
    // becomes "result.csv" when ExportExtension is "csv". The setting is expected without its dot,
    // which is added here.
    if (m_in.settings.ForceExpExt)
        name.replace_extension("." + m_in.settings.ExportExtension);
    txExportFileName->setText(toQString(name.string()));
}

void TfrmRespScoreExport::LoadDefaults()
{
    const ini::IniFile settings(m_in.settings.SettingsFile);
    const ResponseExportOptions o = LoadResponseExportDefaults(settings, m_captions);
    // The stored index may come from a larger exam tree: with three rows, 2 is kept but 5 falls
    // back to row 0.
    cboExams->setCurrentIndex(o.Exam < cboExams->count() ? o.Exam : 0);
    chkSubExams->setChecked(o.AllExams);
    chkHeader->setChecked(o.Header);
    chkCandNo->setChecked(o.CandNo);
    chkCandName->setChecked(o.CandName);
    // The stored flags may be fewer than the rows; rows beyond them are unticked.
    for (int i = 0; i < lvLookups->count(); ++i)
        lvLookups->item(i)->setCheckState(
            std::size_t(i) < o.Fields.size() && o.Fields[std::size_t(i)] ? Qt::Checked : Qt::Unchecked);
    speDecimals->setValue(o.Decimals);
    chkSA->setChecked(o.SA);
    chkCommaSeparated->setChecked(o.CommaSeparated);
    chkIncorrectOnly->setChecked(o.IncorrectOnly);
    // Checking one button clears the other three, so no case has to reset anything.
    switch (o.Content) {
    case ResponseExportContent::Scores:
        chkScores->setChecked(true);
        break;
    case ResponseExportContent::Responses:
        chkResponses->setChecked(true);
        break;
    case ResponseExportContent::Feedback:
        chkFeedback->setChecked(true);
        break;
    case ResponseExportContent::Counts:
        chkCounts->setChecked(true);
        break;
    }
}

ResponseExportOptions TfrmRespScoreExport::optionsFromControls() const
{
    ResponseExportOptions o;
    // An empty exam box reports -1, which becomes 0 here.
    o.Exam = std::max(0, cboExams->currentIndex());
    o.AllExams = chkSubExams->isChecked();
    o.Header = chkHeader->isChecked();
    o.CandNo = chkCandNo->isChecked();
    o.CandName = chkCandName->isChecked();
    // One flag for each row, ticked or not, so the flags keep the same positions as m_fields and
    // m_captions.
    for (int i = 0; i < lvLookups->count(); ++i)
        o.Fields.push_back(lvLookups->item(i)->checkState() == Qt::Checked);
    o.Decimals = speDecimals->value();
    // The box is hidden when the sheet has no CM, but a stored tick may still be set on it; the
    // second test keeps that tick out of the result.
    o.SA = chkSA->isChecked() && m_in.sheet.Info.CM;
    o.CommaSeparated = chkCommaSeparated->isChecked();
    o.IncorrectOnly = chkIncorrectOnly->isChecked();
    // Scores is the fallback when none of the other three is checked.
    o.Content = chkResponses->isChecked() ? ResponseExportContent::Responses
        : chkCounts->isChecked()          ? ResponseExportContent::Counts
        : chkFeedback->isChecked()        ? ResponseExportContent::Feedback
                                          : ResponseExportContent::Scores;
    return o;
}

void TfrmRespScoreExport::SaveDefaults()
{
    // When the settings file cannot be written the choices are just not stored; btnOKClick carries
    // on with the export.
    if (!IsIniWritable(m_in.settings.SettingsFile, false))
        return;
    ini::IniFile settings(m_in.settings.SettingsFile);
    SaveResponseExportDefaults(settings, optionsFromControls(), m_captions);
}

void TfrmRespScoreExport::btnOKClick()
{
    // Done before the run, so the choices are kept whatever becomes of the export.
    SaveDefaults();
    const WaitCursor wait;
    // The values follow the member order of ResponseExportJob, so a change to that order has to be
    // matched here. The options are read from the controls again, which works even if SaveDefaults
    // stored nothing.
    ResponseExportJob job{m_in.scoring, m_in.sheet, m_in.root, ExamScoreOptionsFrom(m_in.settings).Scoring,
        optionsFromControls(), m_fields, m_captions, {}, m_in.regional.listSeparator(),
        m_in.regional.decimalSeparator()};
    // Looks for the response file's name with the extension .obj, so "test.dat" leads to
    // "test.obj". If none is found, the job runs without loaded feedback strings.
    if (const auto feedback = resolveExisting(fs::path(m_responseFile).replace_extension(".obj")))
        LoadStringsFromFile(m_in.messages, job.feedback, *feedback);
    const fs::path file(toStored(txExportFileName->text()));
    m_in.progress.gaugeShow(100);
    // Hides the gauge on every way out of the function, an exception included. Being declared
    // after `wait`, it is destroyed first, so the gauge goes before the cursor is restored.
    struct HideGauge {
        Progress& progress;
        ~HideGauge() { progress.gaugeHide(); }
    } hideGauge{m_in.progress};
    // The hint says the export is complete only when the file was written.
    if (saveExportFile(m_in.messages, file,
            [&](ExportLineSink& lines) { WriteResponseExport(job, m_in.candidates, lines, m_in.progress); })) {
        m_in.progress.hint("Export Complete");
        m_in.messages.show(MessageType::Information, "The export file has been created.\r\n\r\n" + file.string(),
            {MessageButton::OK}, kNoHelpContext);
    }
}

void ExportResponses(ResponseExportInput& input, QWidget* parent)
{
    TfrmRespScoreExport dialog(input, parent);
    const ResponseExportNames names = ResponseExportFileNames(input.settings, input.table);
    dialog.SetFileNames(names.exportFile, names.responseFile, names.extension);
    // Must come before exec: the constructor leaves the exam box and the lookup list empty.
    dialog.FormShow();
    dialog.exec();
}

} // namespace km
