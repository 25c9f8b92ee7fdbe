/*
 * Leads the user from a text file to a result table: data type and start row, then either
 * delimiters or fixed columns, then a type for each field. The settings live in one
 * ImportWizardModel; the pages write to it and show the preview rows it returns, while the table
 * models only display. Execute loads the file and fills the first page before the dialog runs.
 * Next commits a page before showing the following one, and Finish catches up on the steps not yet
 * done, so createResultTable finds the same preparation from whichever page it is started.
 */
#include "workspace/forms/import/ImportWizardDialog.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/Progress.h"
#include "foundation/forms/QtServices.h"
#include "workspace/forms/import/TextRowsModel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace km {

namespace {

// Help subjects by page index, so the order has to match the order in which the constructor adds
// the pages to the stack.
const char* const kPageCaptions[] = {"Fixed or Delimited", "Delimiters", "Set Fixed Columns", "Set Types"};

// The wizard's own progress panel for its long fills; hints go on to the
// main window's.
class PanelProgress final : public Progress {
public:
    // Holds references only, so the object must not outlive the panel, the gauge or the outer
    // progress; bFinishClick keeps it on the stack for one call.
    PanelProgress(QWidget& panel, QProgressBar& gauge, Progress& outer) : m_panel(panel), m_gauge(gauge), m_outer(outer)
    {
    }
    void hint(std::string_view text) override { m_outer.hint(text); }
    void gaugeShow(int maximum) override
    {
        // The range is set and the value reset before the panel appears, so the end state of an
        // earlier run is not shown.
        m_gauge.setRange(0, maximum);
        m_gauge.setValue(0);
        m_panel.show();
    }
    void gaugeSet(int position) override { m_gauge.setValue(position); }
    void gaugeStep(int by) override { m_gauge.setValue(m_gauge.value() + by); }
    void gaugeHide() override { m_panel.hide(); }
    // Lets the gauge repaint during work on the GUI thread. Waiting mouse and key events are
    // delivered here as well.
    void pump() override { QCoreApplication::processEvents(); }
    // The panel has no way to cancel, so the work is told to carry on each time it asks.
    bool cancelled() const override { return false; }

private:
    QWidget& m_panel;
    QProgressBar& m_gauge;
    Progress& m_outer;
};

// Restores the arrow cursor however the work ends.
struct Hourglass {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope covers early returns and exceptions, and a copy would restore twice, which is why
    // copying is deleted.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace

// The character grid of the fixed-width page: a ruler, then the lines one
// character a cell; a click places a column break, a double click takes
// it away, and a break can be dragged to another column.
class FixedColumnsGrid final : public QWidget {
public:
    // The width of the grid in characters; text beyond this column is not drawn and cannot take a
    // break.
    static constexpr int kColumns = 1000;

    FixedColumnsGrid(ImportWizardModel& model, QWidget* parent) : QWidget(parent), m_model(model)
    {
        setFont(TextRowsModel::gridFont());
        // Without tracking, move events arrive only while a button is held, which is all that
        // dragging needs.
        setMouseTracking(false);
    }
    // Expects the lines from the start row on. The cell size is measured anew from the font, and
    // the fixed size makes the surrounding scroll area show its bars. Twenty lines give a height
    // of 21 rows, the extra one being the ruler.
    void setLines(std::vector<std::string> lines)
    {
        m_lines = std::move(lines);
        const QFontMetrics metrics(font());
        m_cell = metrics.horizontalAdvance(QLatin1Char('X')) + 2;
        m_row = metrics.height() + 2;
        setFixedSize(m_cell * kColumns, m_row * static_cast<int>(m_lines.size() + 1));
        update();
    }
    // The grid column (1-based) under x.
    int columnAt(int x) const { return std::clamp(x / std::max(m_cell, 1) + 1, 1, kColumns); }
    int cellWidth() const { return m_cell; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QRect area = event->rect();
        // Only the exposed cells are drawn, which matters with a thousand columns and long files.
        // With 10-pixel cells an area from x 25 to 58 gives first 2 and last 6, so the zero-based
        // columns 2 to 5 are painted.
        const int firstColumn = std::max(area.left() / m_cell, 0);
        const int lastColumn = std::min(area.right() / m_cell + 1, kColumns);
        // The ruler shows the last digit of the 1-based column: c = 8 prints 9 and c = 9 prints 0
        // for column 10.
        for (int c = firstColumn; c < lastColumn; ++c)
            painter.drawText(QRect(c * m_cell, 0, m_cell, m_row), Qt::AlignCenter,
                             QString::number((c + 1) % 10));
        const int firstRow = std::max(area.top() / m_row - 1, 0);
        const int lastRow = std::min(area.bottom() / m_row, static_cast<int>(m_lines.size()));
        for (int r = firstRow; r < lastRow; ++r) {
            const auto& line = m_lines[static_cast<std::size_t>(r)];
            for (int c = firstColumn; c < lastColumn && c < static_cast<int>(line.size()); ++c)
                painter.drawText(QRect(c * m_cell, (r + 1) * m_row, m_cell, m_row), Qt::AlignCenter,
                                 toQString(std::string(1, line[static_cast<std::size_t>(c)])));
        }
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        for (const int column : m_model.breaks) {
            // A break is stored as the 1-based column in front of which it stands. With 10-pixel
            // cells, break 5 is drawn at x 39, between the fourth and fifth characters.
            const int x = (column - 1) * m_cell - 1;
            painter.drawLine(x, 0, x, height());
            const QPoint head[] = {{x, 0}, {x - 3, 4}, {x + 3, 4}};
            painter.drawPolygon(head, 3);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        const int column = columnAt(event->position().toPoint().x());
        // Remembers the break under the pointer. Columns start at 1, so 0 can stand for no break
        // held.
        m_dragging = std::find(m_model.breaks.begin(), m_model.breaks.end(), column) != m_model.breaks.end()
                         ? column
                         : 0;
        m_moved = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        const int column = columnAt(event->position().toPoint().x());
        // The held column follows the break, so the next move starts from its new place. When the
        // model refuses a move, the break stays put and the drag goes on from the old column.
        if (column != m_dragging && m_model.moveBreak(m_dragging, column)) {
            m_dragging = column;
            m_moved = true;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The end of a drag must not also place a break, so one is added only if nothing was
        // moved.
        if (!m_moved && m_model.addBreak(columnAt(event->position().toPoint().x())))
            update();
        m_dragging = 0;
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (m_model.removeBreak(columnAt(event->position().toPoint().x())))
            update();
    }

private:
    // Shared with the wizard: the grid edits the breaks in place, so there is nothing to copy back
    // when the page is left.
    ImportWizardModel& m_model;
    std::vector<std::string> m_lines;
    // Non-zero start values, as paintEvent divides by the cell and row sizes and setLines may not
    // have run yet.
    int m_cell = 10;
    int m_row = 16;
    int m_dragging = 0;
    bool m_moved = false;
};

TfrmImportWizard::TfrmImportWizard(MessageService& messages, FilePicker& files, Progress& progress, QWidget* parent)
    : TfrmBase("TfrmImportWizard", parent), m_messages(messages), m_files(files), m_progress(progress)
{
    setObjectName(QStringLiteral("frmImportWizard"));
    resize(620, 480);
    // Created before the pages, because the page builders attach these models to their table
    // views.
    m_fileRows = new TextRowsModel(this);
    m_previewRows = new TextRowsModel(this);
    m_typeRows = new TextRowsModel(this);

    nbImportWizard = new QStackedWidget(this);
    nbImportWizard->setObjectName(QStringLiteral("nbImportWizard"));
    // The order of these calls fixes the page numbers 0 to 3 that showPage, bNextClick, bBackClick
    // and bFinishClick work with.
    nbImportWizard->addWidget(makeFirstPage());
    nbImportWizard->addWidget(makeDelimitersPage());
    nbImportWizard->addWidget(makeFixedPage());
    nbImportWizard->addWidget(makeTypesPage());

    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default, so a focused Back or Cancel would take over
        // Enter. With this off, Enter stays with Next, the default button.
        b->setAutoDefault(false);
        return b;
    };
    bBack = button("bBack", "&Back");
    bNext = button("bNext", "&Next");
    bNext->setDefault(true);
    bFinish = button("bFinish", "&Finish");
    bCancel = button("bCancel", "Cancel");
    bHelp = button("bHelp", "&Help");
    connect(bBack, &QPushButton::clicked, this, [this] { bBackClick(); });
    connect(bNext, &QPushButton::clicked, this, [this] { bNextClick(); });
    connect(bFinish, &QPushButton::clicked, this, [this] { bFinishClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] {
        // The model belongs to the wizard and not to one run, so breaks placed before Cancel would
        // otherwise show up the next time.
        m_model.breaks.clear();
        reject();
    });
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowControlHelp(*this, nbImportWizard); });

    pnlProgress = new QWidget(this);
    pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
    ggeProgress = new QProgressBar(pnlProgress);
    ggeProgress->setObjectName(QStringLiteral("ggeProgress"));
    auto* progressRow = new QHBoxLayout(pnlProgress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(new QLabel(QStringLiteral("Processing, please wait...."), pnlProgress));
    progressRow->addWidget(ggeProgress, 1);
    pnlProgress->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pnlProgress, 1);
    buttons->addStretch();
    for (auto* b : {bBack, bNext, bFinish, bCancel, bHelp})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nbImportWizard);
    layout->addLayout(buttons);
    // Has to come last, since showPage enables and focuses buttons that must exist by then.
    showPage(0);
}

TfrmImportWizard::~TfrmImportWizard() = default;

QWidget* TfrmImportWizard::makeFirstPage()
{
    auto* page = new QWidget;
    lblCaption = new QLabel(page);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    auto* group = new QGroupBox(QStringLiteral("&Data Type"), page);
    rbDelimited = new QRadioButton(QStringLiteral("De&limited"), group);
    rbDelimited->setObjectName(QStringLiteral("rbDelimited"));
    rbDelimited->setChecked(true);
    rbFixed = new QRadioButton(QStringLiteral("&Fixed"), group);
    rbFixed->setObjectName(QStringLiteral("rbFixed"));
    auto* types = new QGridLayout(group);
    types->addWidget(rbDelimited, 0, 0);
    types->addWidget(new QLabel(QStringLiteral("Fields are separated by a comma or tab")), 0, 1);
    types->addWidget(rbFixed, 1, 0);
    types->addWidget(new QLabel(QStringLiteral("Fields are aligned in columns")), 1, 1);
    spStartRow = new QSpinBox(page);
    spStartRow->setObjectName(QStringLiteral("spStartRow"));
    // Only row 1 is possible until Execute knows how many lines the file has.
    spStartRow->setRange(1, 1);
    auto* startLabel = new QLabel(QStringLiteral("Start import at &row"), page);
    startLabel->setBuddy(spStartRow);
    lblPreviewCaption = new QLabel(page);
    lblPreviewCaption->setObjectName(QStringLiteral("lblPreviewCaption"));
    sgFile = new QTableView(page);
    sgFile->setObjectName(QStringLiteral("sgFile"));
    sgFile->setFont(TextRowsModel::gridFont());
    sgFile->setModel(m_fileRows);
    sgFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgFile->verticalHeader()->hide();
    sgFile->horizontalHeader()->hide();

    auto* start = new QHBoxLayout;
    start->addWidget(startLabel);
    start->addWidget(spStartRow);
    start->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lblCaption);
    layout->addWidget(group);
    layout->addLayout(start);
    layout->addWidget(lblPreviewCaption);
    layout->addWidget(sgFile, 1);
    return page;
}

QWidget* TfrmImportWizard::makeDelimitersPage()
{
    auto* page = new QWidget;
    auto* text = new QLabel(QStringLiteral("Now you must set the delimiters for the file.  Changes made will affect the "
                                           "way the data is displayed in the preview below"),
                            page);
    text->setWordWrap(true);
    auto* group = new QGroupBox(QStringLiteral("&Delimiters"), page);
    const auto box = [group](const char* name, const char* caption) {
        auto* b = new QCheckBox(QString::fromLatin1(caption), group);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cbTab = box("cbTab", "&Tab");
    cbSemicolon = box("cbSemicolon", "&Semicolon");
    cbComma = box("cbComma", "&Comma");
    // Set before the signals are connected below, so the start value does not trigger a read of
    // controls that do not exist yet.
    cbComma->setChecked(true);
    cbSpace = box("cbSpace", "S&pace");
    cbOther = box("cbOther", "&Other");
    txOtherDelimiter = new QLineEdit(group);
    txOtherDelimiter->setObjectName(QStringLiteral("txOtherDelimiter"));
    txOtherDelimiter->setMaxLength(1);
    auto* delimiters = new QHBoxLayout(group);
    for (auto* b : {cbTab, cbSemicolon, cbComma, cbSpace, cbOther})
        delimiters->addWidget(b);
    delimiters->addWidget(txOtherDelimiter);
    cbFirstRowFieldNames = new QCheckBox(QStringLiteral("&First row contains field names"), page);
    cbFirstRowFieldNames->setObjectName(QStringLiteral("cbFirstRowFieldNames"));
    cbIgnoreConsDels = new QCheckBox(QStringLiteral("&Ignore consecutive delimiters"), page);
    cbIgnoreConsDels->setObjectName(QStringLiteral("cbIgnoreConsDels"));
    cboTextQualifier = new QComboBox(page);
    cboTextQualifier->setObjectName(QStringLiteral("cboTextQualifier"));
    // loadDelimiterControls relies on {none} being entry 2, and ChangeDelimiterClick recognises it
    // by its length, as a real qualifier is a single character.
    cboTextQualifier->addItems({QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("{none}")});
    sgPreview = new QTableView(page);
    sgPreview->setObjectName(QStringLiteral("sgPreview"));
    sgPreview->setFont(TextRowsModel::gridFont());
    sgPreview->setModel(m_previewRows);
    sgPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgPreview->verticalHeader()->hide();
    sgPreview->horizontalHeader()->hide();

    for (auto* b : {cbTab, cbSemicolon, cbComma, cbSpace, cbOther, cbIgnoreConsDels, cbFirstRowFieldNames})
        connect(b, &QCheckBox::toggled, this, [this] { ChangeDelimiterClick(); });
    // Columns padded with spaces would otherwise split into many empty fields. Switching Space off
    // again leaves the other box as it is.
    connect(cbSpace, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbIgnoreConsDels->setChecked(true);
    });
    // Keeps box and text in step: clearing the box empties the text, and an emptied text clears
    // the box. The circle ends because setting an unchanged state emits no signal.
    connect(cbOther, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            txOtherDelimiter->clear();
    });
    connect(txOtherDelimiter, &QLineEdit::textChanged, this, [this](const QString& typed) {
        cbOther->setChecked(!typed.isEmpty());
        // Called directly because replacing one character by another, say | by ~, leaves Other
        // ticked and so emits no toggled signal.
        ChangeDelimiterClick();
    });
    connect(cboTextQualifier, &QComboBox::currentIndexChanged, this, [this] { ChangeDelimiterClick(); });

    auto* qualifier = new QHBoxLayout;
    auto* qualifierLabel = new QLabel(QStringLiteral("Text Qualifier"), page);
    qualifierLabel->setBuddy(cboTextQualifier);
    qualifier->addWidget(cbFirstRowFieldNames);
    qualifier->addWidget(cbIgnoreConsDels);
    qualifier->addWidget(qualifierLabel);
    qualifier->addWidget(cboTextQualifier);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(text);
    layout->addWidget(group);
    layout->addLayout(qualifier);
    layout->addWidget(sgPreview, 1);
    return page;
}

QWidget* TfrmImportWizard::makeFixedPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (const char* text : {"Now you must set the field widths for the file.",
                             "To CREATE  a field width marker, click at the desired point.",
                             "To DELETE a field width marker, double click on it.",
                             "To MOVE a field width marker, click and drag it."})
        layout->addWidget(new QLabel(QString::fromLatin1(text), page));
    sgFixedFields = new FixedColumnsGrid(m_model, page);
    sgFixedFields->setObjectName(QStringLiteral("sgFixedFields"));
    auto* scroll = new QScrollArea(page);
    // The scroll area leaves the grid at its own fixed size, so setLines alone decides how far it
    // scrolls.
    scroll->setWidget(sgFixedFields);
    layout->addWidget(scroll, 1);
    return page;
}

QWidget* TfrmImportWizard::makeTypesPage()
{
    auto* page = new QWidget;
    auto* group = new QGroupBox(QStringLiteral("Field For&mats"), page);
    const auto radio = [group](const char* name, const char* caption) {
        auto* b = new QRadioButton(QString::fromLatin1(caption), group);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    rbAuto = radio("rbAuto", "&Auto");
    rbAuto->setChecked(true);
    rbNumber = radio("rbNumber", "&Number");
    rbText = radio("rbText", "&Text");
    rbDate = radio("rbDate", "&Date");
    cboDateformat = new QComboBox(group);
    cboDateformat->setObjectName(QStringLiteral("cboDateformat"));
    cboDateformat->addItems({QStringLiteral("D/M/Y"), QStringLiteral("M/D/Y"), QStringLiteral("Y/M/D")});
    rbSkip = radio("rbSkip", "&Skip (Do not import this field)");
    auto* formats = new QHBoxLayout(group);
    for (QWidget* w : std::initializer_list<QWidget*>{rbAuto, rbNumber, rbText, rbDate, cboDateformat, rbSkip})
        formats->addWidget(w);
    // clicked reacts to the user only. The setChecked calls in sgDefineFieldsSelectCell, which
    // merely show a column's type, therefore do not write it back.
    for (auto* b : {rbAuto, rbNumber, rbText, rbDate, rbSkip})
        connect(b, &QRadioButton::clicked, this, [this] { rgFieldFormatsClick(); });
    // Picking a format implies the type Date, so the radio button is set first and the cell text
    // is then built from both. activated, like clicked, stays silent when code changes the index.
    connect(cboDateformat, &QComboBox::activated, this, [this] {
        rbDate->setChecked(true);
        rgFieldFormatsClick();
    });
    sgDefineFields = new QTableView(page);
    sgDefineFields->setObjectName(QStringLiteral("sgDefineFields"));
    sgDefineFields->setFont(TextRowsModel::gridFont());
    sgDefineFields->setModel(m_typeRows);
    sgDefineFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDefineFields->verticalHeader()->hide();
    sgDefineFields->horizontalHeader()->hide();
    connect(sgDefineFields, &QTableView::clicked, this,
            [this](const QModelIndex& index) { sgDefineFieldsSelectCell(index.column()); });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Now you must select the field types for each field"), page));
    layout->addWidget(new QLabel(QStringLiteral("Auto applies automatic conversion."), page));
    layout->addWidget(group);
    layout->addWidget(sgDefineFields, 1);
    return page;
}

// Returns true only when the dialog was closed through a created result table. A cancelled file
// choice or a failed load gives false without showing the wizard.
bool TfrmImportWizard::Execute()
{
    // A preset source replaces the file selection; the user is asked only when there is none.
    std::optional<std::filesystem::path> file = m_model.presetSource();
    if (!file) {
        file = m_files.openFile({"Select Import file", m_model.openFilter(), m_model.SourceFolder, "txt"});
        if (!file)
            return false;
    }
    if (!m_model.load(*file, m_messages))
        return false;
    const auto& lines = m_model.lines();
    std::vector<std::string> numbers;
    std::vector<std::vector<std::string>> rows;
    numbers.reserve(lines.size());
    rows.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        numbers.push_back(std::to_string(i + 1));
        rows.push_back({lines[i]});
    }
    m_fileRows->setRows(std::move(numbers), std::move(rows));
    spStartRow->setRange(1, std::max<int>(static_cast<int>(lines.size()), 1));
    spStartRow->setValue(1);
    (m_model.delimited ? rbDelimited : rbFixed)->setChecked(true);
    lblCaption->setText(QApplication::applicationName() + QStringLiteral(" has determined the data in the file is ")
                        + (m_model.delimited ? QStringLiteral("Delimited") : QStringLiteral("Fixed"))
                        + QStringLiteral(" format."));
    lblPreviewCaption->setText(QStringLiteral("Preview of File ") + toQString(m_model.sourcePath().string()));
    showPage(0);
    return exec() == mrOk;
}

std::string TfrmImportWizard::GetHelpSubject(QWidget*) const
{
    // An empty stack reports -1, and the clamp keeps the index within the four captions.
    return kPageCaptions[std::clamp(nbImportWizard->currentIndex(), 0, 3)];
}

void TfrmImportWizard::showPage(int page)
{
    nbImportWizard->setCurrentIndex(page);
    // Pages 1 and 2 are alternatives and both count as step 2, so the four pages 0, 1, 2, 3 are
    // shown as steps 1, 2, 2, 3.
    const int step = page == 0 ? 1 : page == 3 ? 3 : 2;
    setWindowTitle(QStringLiteral("Import Wizard - Step %1 of 3").arg(step));
    bBack->setEnabled(page > 0);
    bNext->setEnabled(page < 3);
    bNext->setFocus();
}

void TfrmImportWizard::loadDelimiterControls()
{
    // Each control set below still runs ChangeDelimiterClick. The flag only holds back the
    // preview, which would otherwise be rebuilt for every half-finished combination.
    m_loadingDelimiters = true;
    m_model.loadPresetDelimiters();
    // A copy: each control set reads the controls back into the model.
    const DelimiterSet d = m_model.delimiters;
    cbTab->setChecked(d.tab);
    cbSemicolon->setChecked(d.semicolon);
    cbComma->setChecked(d.comma);
    cbSpace->setChecked(d.space);
    cbOther->setChecked(d.other);
    txOtherDelimiter->setText(toQString(d.otherText));
    // Comes after Space, whose handler ticks this box; in this order the preset value has the last
    // word.
    cbIgnoreConsDels->setChecked(d.ignoreConsecutive);
    const int at = d.qualifier ? cboTextQualifier->findText(toQString(std::string(1, *d.qualifier))) : -1;
    // A missing qualifier, or one that is not in the list, selects {none}: a double quote gives 0,
    // a # falls back to 2.
    cboTextQualifier->setCurrentIndex(at >= 0 ? at : 2);
    m_loadingDelimiters = false;
}

// Reads all the controls on every change instead of only the one that sent the signal, so the
// model matches the page whatever the order of the signals.
void TfrmImportWizard::ChangeDelimiterClick()
{
    auto& d = m_model.delimiters;
    d.tab = cbTab->isChecked();
    d.semicolon = cbSemicolon->isChecked();
    d.comma = cbComma->isChecked();
    d.space = cbSpace->isChecked();
    d.other = cbOther->isChecked();
    d.otherText = toStored(txOtherDelimiter->text());
    d.ignoreConsecutive = cbIgnoreConsDels->isChecked();
    const auto qualifier = toStored(cboTextQualifier->currentText());
    // A one-character entry is the qualifier itself; the six characters of {none} give no
    // qualifier.
    d.qualifier = qualifier.size() == 1 ? std::optional<char>(qualifier.front()) : std::nullopt;
    m_model.firstRowNames = cbFirstRowFieldNames->isChecked();
    if (!m_loadingDelimiters)
        FillDelimitedPreview();
}

void TfrmImportWizard::FillDelimitedPreview()
{
    auto rows = m_model.previewRows();
    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < rows.size(); ++i)
        numbers.push_back(std::to_string(i + 1));
    m_previewRows->setRows(std::move(numbers), std::move(rows));
}

void TfrmImportWizard::FillFieldTypes()
{
    // Must run first, because the type cells it sets up are shown above the rows and read again
    // when the first column is selected.
    m_model.fillFieldTypes();
    auto rows = m_model.previewRows();
    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < rows.size(); ++i)
        numbers.push_back(std::to_string(static_cast<std::size_t>(m_model.startRow) + i));
    m_typeRows->setRows(std::move(numbers), std::move(rows), m_model.typeCells);
    // Sized for the longest type text, a date with its format. The letters W stand in for the
    // widest characters, so no format is cut off.
    const int width = QFontMetrics(TextRowsModel::gridFont()).horizontalAdvance(QStringLiteral("Date (WWW)")) + 10;
    // Column 0 holds the row numbers and keeps its width.
    for (int c = 1; c < m_typeRows->columnCount(); ++c)
        sgDefineFields->setColumnWidth(c, width);
    // Selects the first field so that the radio buttons show its type at once; without fields the
    // call returns early.
    sgDefineFieldsSelectCell(1);
}

void TfrmImportWizard::sgDefineFieldsSelectCell(int column)
{
    // Column 0 is the row number and has no type, so grid column 1 belongs to type cell 0 and
    // column 3 to cell 2.
    if (column < 1 || static_cast<std::size_t>(column) > m_model.typeCells.size())
        return;
    m_currentTypeColumn = column;
    m_typeRows->setCurrent(column);
    const std::string& cell = m_model.typeCells[static_cast<std::size_t>(column - 1)];
    // The first letter identifies the type, and an empty cell counts as Auto.
    switch (cell.empty() ? 'A' : cell.front()) {
    case 'D': {
        rbDate->setChecked(true);
        const auto open = cell.find('(');
        // Takes the five characters after the bracket: "Date (M/D/Y)" has it at position 5, so
        // "M/D/Y" is cut from position 6 and found at index 1. An unknown format leaves the box
        // unchanged.
        const int at = open == std::string::npos ? -1 : cboDateformat->findText(toQString(cell.substr(open + 1, 5)));
        if (at >= 0)
            cboDateformat->setCurrentIndex(at);
        break;
    }
    case 'N': rbNumber->setChecked(true); break;
    case 'S': rbSkip->setChecked(true); break;
    case 'T': rbText->setChecked(true); break;
    default: rbAuto->setChecked(true); break;
    }
}

void TfrmImportWizard::rgFieldFormatsClick()
{
    const auto column = static_cast<std::size_t>(m_currentTypeColumn);
    if (column < 1 || column > m_model.typeCells.size())
        return;
    // These texts are the stored form of the type and are read back by sgDefineFieldsSelectCell.
    // Their first letters must stay distinct, and the date format has to follow the bracket
    // directly.
    std::string text = "Auto";
    if (rbNumber->isChecked())
        text = "Number";
    else if (rbText->isChecked())
        text = "Text";
    else if (rbDate->isChecked())
        text = "Date (" + toStored(cboDateformat->currentText()) + ")";
    else if (rbSkip->isChecked())
        text = "Skip";
    m_model.typeCells[column - 1] = text;
    // Updates the heading in the grid as well, which is set apart from the model's cell; both use
    // the zero-based field index.
    m_typeRows->setTop(column - 1, text);
}

void TfrmImportWizard::leaveFirstPage()
{
    m_model.startRow = spStartRow->value();
    m_model.delimited = rbDelimited->isChecked();
    if (m_model.delimited) {
        if (m_model.PresetDelimiters)
            loadDelimiterControls();
        // Needed even when no control has changed, since the start row may have, and loading the
        // presets built no preview.
        ChangeDelimiterClick();
        showPage(1);
    } else {
        const auto& lines = m_model.lines();
        // The start row is 1-based, so start row 4 skips three lines. The minimum keeps the
        // iterator from running past the end when there are fewer lines than that.
        sgFixedFields->setLines({lines.begin() + std::min<std::ptrdiff_t>(m_model.startRow - 1,
                                                                          static_cast<std::ptrdiff_t>(lines.size())),
                                 lines.end()});
        showPage(2);
    }
}

void TfrmImportWizard::bNextClick()
{
    const Hourglass wait;
    switch (nbImportWizard->currentIndex()) {
    case 0: leaveFirstPage(); break;
    // Both pages have already written their settings to the model as the user worked, so only the
    // field types remain to be prepared.
    case 1:
    case 2:
        FillFieldTypes();
        showPage(3);
        break;
    default: break;
    }
}

void TfrmImportWizard::bBackClick()
{
    switch (nbImportWizard->currentIndex()) {
    case 1: showPage(0); break;
    case 2:
        // With preset delimiters the breaks are dropped on the way back; otherwise they are kept
        // for the next visit to the page.
        if (m_model.PresetDelimiters)
            m_model.breaks.clear();
        showPage(0);
        break;
    // Returns to whichever of the two alternative pages belongs to the chosen data type.
    case 3: showPage(m_model.delimited ? 1 : 2); break;
    default: break;
    }
}

void TfrmImportWizard::bFinishClick()
{
    const Hourglass wait;
    // Read once before leaveFirstPage switches the page, so the checks below refer to the page on
    // which Finish was pressed.
    const int page = nbImportWizard->currentIndex();
    if (page == 0)
        leaveFirstPage();
    // From page 0 both steps run, from page 1 or 2 only this one. Page 3 skips it, because the
    // types are already there and may hold the user's own choices.
    if (page < 3)
        FillFieldTypes();
    PanelProgress panel(*pnlProgress, *ggeProgress, m_progress);
    // Created closes the dialog and makes Execute return true, Failed closes it with false, and
    // Stayed leaves the wizard open on its current page so that the user can change the settings
    // and try again.
    switch (m_model.createResultTable(m_messages, panel)) {
    case FinishResult::Created: accept(); break;
    case FinishResult::Failed: reject(); break;
    case FinishResult::Stayed: break;
    }
}

} // namespace km
