/*
 * Lets the operator choose a folder and the criteria by which response files are picked for a
 * merge: exam style, number range and dates. The widgets hold the state, and one method reads them
 * into a MergeSelection that serves both the enabling of OK and the check when it is clicked.
 * Nearly every change of a criterion leads back to that enabling step. A click on OK closes the
 * dialog only after the check passes and the folder's files are listed, so a caller should read
 * the selection and the list after an accepted run.
 */
#include "workspace/forms/main/MergeSelectDialog.h"

#include "foundation/services/Clock.h"
#include "foundation/services/FolderPicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/TvdButtons.h"
#include "model/settings/KMGlob.h"
#include "platform/CaseBlind.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {
namespace {

// Built from year, month and day alone, so the number carries no time of day.
double dayNumber(const QDate& date)
{
    return static_cast<double>(daysSince18991230(date.year(), date.month(), date.day()));
}

// Registry entries without a sheet object are left out. The pointers lead into the registry of the
// settings and must not be kept beyond it.
std::vector<const TSheetsRegistered*> registeredSheets(const TSystemRec& sys)
{
    std::vector<const TSheetsRegistered*> sheets;
    for (std::size_t i = 0; i < sys.SheetRegistry.Count(); ++i)
        if (const auto* sheet = sys.SheetRegistry.Objects(i))
            sheets.push_back(sheet);
    return sheets;
}

} // namespace

TfrmMergeSelect::TfrmMergeSelect(const TSystemRec& sys, MessageService& messages, FolderPicker& folders,
                                 const LocalDateTime& today, QWidget* parent)
    : TfrmBase("TfrmMergeSelect", parent), m_messages(messages), m_folders(folders)
{
    setObjectName(QStringLiteral("frmMergeSelect"));
    setWindowTitle(QStringLiteral("Select Merge Criteria"));
    auto* lblFolder = new QLabel(QStringLiteral("Folder"), this);
    edtFolder = new QLineEdit(QString::fromStdString(sys.ResponseFolder.string()), this);
    edtFolder->setObjectName(QStringLiteral("edtFolder"));
    btnBrowse = new QPushButton(QStringLiteral("Browse"), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    cbExamStyle = new QCheckBox(QStringLiteral("Exam Style"), this);
    cbExamStyle->setObjectName(QStringLiteral("cbExamStyle"));
    // Set before the signals are connected, so it triggers no update while later widgets do not
    // exist yet.
    cbExamStyle->setChecked(true);
    lbxExam = new QListWidget(this);
    lbxExam->setObjectName(QStringLiteral("lbxExam"));
    // A missing or unreadable exam table offers no style; the other
    // criteria still serve.
    try {
        m_styles = MergeExamStyles(sys.DatabaseFolder, registeredSheets(sys));
    } catch (const std::exception&) {
        m_styles.clear();
    }
    // The items are added in the order of m_styles because selection() uses the row as an index
    // into it; sorting the list widget would pair names with the wrong exam.
    for (const auto& style : m_styles)
        lbxExam->addItem(toQString(style.name));
    // Kept as a member because the message for an invalid range begins with the same words, such
    // as "Exam No. invalid."
    m_rangeLabel = sys.TestNoLabel.empty() ? "Exam No." : sys.TestNoLabel;
    lblCentres = new QLabel(toQString(m_rangeLabel), this);
    lblCentres->setObjectName(QStringLiteral("lblCentres"));
    edtCentreFrom = new QLineEdit(this);
    edtCentreFrom->setObjectName(QStringLiteral("edtCentreFrom"));
    edtCentreTo = new QLineEdit(this);
    edtCentreTo->setObjectName(QStringLiteral("edtCentreTo"));
    cbDates = new QCheckBox(QStringLiteral("Dates"), this);
    cbDates->setObjectName(QStringLiteral("cbDates"));
    // Both dates start at the given day, so the range first covers that single day.
    const QDate day(today.year, today.month, today.day);
    dtpDateFrom = new QDateEdit(day, this);
    dtpDateFrom->setObjectName(QStringLiteral("dtpDateFrom"));
    dtpDateFrom->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtpDateTo = new QDateEdit(day, this);
    dtpDateTo->setObjectName(QStringLiteral("dtpDateTo"));
    dtpDateTo->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    fraButtons = new TfraButtons(this);
    // btnOKClick must be able to refuse, so the button gets no modal result of its own and the
    // dialog is accepted there.
    fraButtons->btnOK->setProperty("modalResult", 0);

    auto* grid = new QGridLayout;
    grid->addWidget(lblFolder, 0, 0);
    grid->addWidget(edtFolder, 0, 1, 1, 3);
    grid->addWidget(btnBrowse, 0, 4);
    grid->addWidget(cbExamStyle, 1, 0);
    grid->addWidget(lbxExam, 1, 1, 1, 4);
    grid->addWidget(lblCentres, 2, 0);
    grid->addWidget(edtCentreFrom, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("to"), this), 2, 2);
    grid->addWidget(edtCentreTo, 2, 3);
    grid->addWidget(cbDates, 3, 0);
    grid->addWidget(dtpDateFrom, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("to"), this), 3, 2);
    grid->addWidget(dtpDateTo, 3, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(fraButtons);
    resize(624, 402);

    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        // Browsing starts from the folder now in the field; cancelling leaves the text as it was.
        if (auto folder = m_folders.selectDirectory("Folder containing files to merge",
                                                    edtFolder->text().toStdString()))
            edtFolder->setText(QString::fromStdString(folder->string()));
    });
    connect(cbExamStyle, &QCheckBox::toggled, this, [this] { updateOk(); });
    connect(cbDates, &QCheckBox::toggled, this, [this] { updateOk(); });
    connect(lbxExam, &QListWidget::currentRowChanged, this, [this] { updateOk(); });
    // textEdited reports typing only, not setText, so the correction made in rangeEdited does not
    // call it again.
    connect(edtCentreFrom, &QLineEdit::textEdited, this, [this] { rangeEdited(edtCentreFrom, m_fromRule); });
    connect(edtCentreTo, &QLineEdit::textEdited, this, [this] { rangeEdited(edtCentreTo, m_toRule); });
    connect(fraButtons->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // Nothing has fired yet, so this call sets the first state of OK and of the dependent fields.
    updateOk();
}

MergeSelection TfrmMergeSelect::selection() const
{
    MergeSelection s;
    s.folder = edtFolder->text().toStdString();
    s.styleChecked = cbExamStyle->isChecked();
    const int row = lbxExam->currentRow();
    // A current row may exist without being selected, and with no row at all the index is -1; in
    // both cases the exam id keeps its default. The id is filled in even when the style box is
    // unchecked, so styleChecked has to be read with it.
    if (row >= 0 && static_cast<std::size_t>(row) < m_styles.size() && lbxExam->currentItem()->isSelected())
        s.examId = m_styles[static_cast<std::size_t>(row)].examId;
    s.lowText = edtCentreFrom->text().toStdString();
    s.highText = edtCentreTo->text().toStdString();
    s.datesChecked = cbDates->isChecked();
    s.firstDate = dayNumber(dtpDateFrom->date());
    s.lastDate = dayNumber(dtpDateTo->date());
    return s;
}

void TfrmMergeSelect::updateOk()
{
    lbxExam->setEnabled(cbExamStyle->isChecked());
    dtpDateFrom->setEnabled(cbDates->isChecked());
    dtpDateTo->setEnabled(cbDates->isChecked());
    fraButtons->btnOK->setEnabled(MergeSelectOkEnabled(selection()));
}

// Each field has its own rule object, passed by reference so that any state it keeps stays with
// that field.
void TfrmMergeSelect::rangeEdited(QLineEdit* edit, MergeRangeEdit& rule)
{
    const auto shown = rule.filter(edit->text().toStdString());
    // The text is replaced only when the rule changed it, since setText would move the cursor to
    // the end at every keystroke.
    if (shown != edit->text().toStdString())
        edit->setText(QString::fromStdString(shown));
    updateOk();
}

void TfrmMergeSelect::btnOKClick()
{
    // One reading of the fields serves both the check and the file list. A failed check puts the
    // focus on the first field of the pair and returns, which leaves the dialog open.
    const auto chosen = selection();
    switch (CheckMergeSelection(chosen)) {
    case MergeSelectProblem::Range:
        m_messages.show(MessageType::Error, m_rangeLabel + " invalid.", {MessageButton::OK}, kNoHelpContext);
        edtCentreFrom->setFocus();
        return;
    case MergeSelectProblem::Dates:
        m_messages.show(MessageType::Error, "Dates invalid.", {MessageButton::OK}, kNoHelpContext);
        dtpDateFrom->setFocus();
        return;
    case MergeSelectProblem::None:
        break;
    }
    // Filled before accept(), so the list is ready when exec() returns. Only the folder and the
    // file pattern count here; the style, range and dates reach the merge through selection().
    m_files = filesMatching(chosen.folder, "*.RES");
    accept();
}

} // namespace km
