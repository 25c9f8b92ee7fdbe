// The window only wires the grid and the menus; the file's logic is in the
// workspace library (ResponseDocument and the window rules).
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/response/ResponseCommands.h"

#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "foundation/forms/ThemedDBGrid.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/Error.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/editor/CandidateRange.h"
#include "workspace/intake/CaptureRun.h"
#include "workspace/import/KeyCapture.h"
#include "workspace/import/ResponseImport.h"
#include "foundation/files/FileUtils.h"
#include "foundation/services/Progress.h"
#include "capture/ReaderSettingsFile.h"
#include "capture/forms/ComConfig.h"
#include "capture/forms/Overprint.h"
#include "capture/forms/OverprintOutput.h"
#include "reports/PageFrame.h"
#include "capture/forms/OMRConfig.h"
#include "capture/forms/ScanSummaryForm.h"
#include "foundation/text/StringUtils.h"
#include "workspace/window/ScoresDefined.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/response/CandidateRangeDialog.h"
#include "workspace/forms/intake/CaptureRunForm.h"
#include "workspace/forms/search/QuickSearchDialog.h"
#include "workspace/forms/search/SearchWizardDialog.h"
#include "model/forms/ExamStyleChoosers.h"
#include "model/forms/Exmselfm.h"
#include "model/forms/SearchSubTest.h"
#include "workspace/search/CandidateSearch.h"
#include "workspace/forms/options/OptionsDialog.h"
#include "workspace/forms/import/ImportWizardDialog.h"
#include "workspace/forms/import/CandidateImportDialog.h"
#include "workspace/forms/import/CandidateImportSetupDialog.h"
#include "workspace/forms/import/PaperNumberDialog.h"
#include "workspace/import/CandidateImport.h"
#include "workspace/import/ImportWizard.h"
#include "foundation/controls/Tools.h"
#include "workspace/forms/editor/ResponseInfoForm.h"
#include "model/forms/CorrectAnswers.h"
#include "model/forms/ExamSetupDialog.h"
#include "model/forms/EditResGrades.h"
#include "model/forms/ExamVersions.h"
#include "platform/ini/IniFile.h"
#include "reports/forms/StatsExportWizard.h"
#include "reports/forms/ResponseReports.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QDate>
#include <QLocale>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <optional>

namespace km {

// The grid's record set: open while the working table is, and never left in
// an edit, since every change of the window is posted at once. The tick
// column, not the grid's multi-selection, shows which candidates are chosen.
class CandidateGridDataset final : public GridDataset {
public:
    // Holds a reference, so the document must outlive this object.
    explicit CandidateGridDataset(ResponseDocument& document) : m_document(document) {}
    DatasetState state() const override
    {
        // The table pointer may be null as well as closed; both count as inactive.
        const auto& table = m_document.working().table();
        return table && table->isOpen() ? DatasetState::Browse : DatasetState::Inactive;
    }
    void cancel() override {}
    bool isSelected(int) const override { return false; }

private:
    ResponseDocument& m_document;
};

namespace {

// Paints the tick column as a check box in the middle of its cell, and the
// text of the grid's selected column in the grid's selected-column colour.
class CandidateCellPainter final : public QStyledItemDelegate {
public:
    // The grid becomes the delegate's parent and deletes it. The model is held by reference and
    // has to stay alive as long as the grid paints.
    CandidateCellPainter(TThemedDBGrid& grid, const CandidateTableModel& model)
        : QStyledItemDelegate(&grid), m_grid(grid), m_model(model)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        if (!isTick(index)) {
            // The grid counts its selected column from 1 while the index counts from 0, so column
            // 2 matches a SelectedColumn of 3. The value -1, for no column, matches nothing.
            const bool selectedColumn = m_grid.SelectedColumn() == index.column() + 1;
            paintText(painter, item, style,
                      selectedColumn ? std::optional(m_grid.SelectedColumnColor()) : std::nullopt);
            return;
        }
        // The state is read first, then the check box and the text are taken out of the item, so
        // that the style draws just the cell's background and selection. The centred box is
        // painted over that.
        const Qt::CheckState state = item.checkState;
        item.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        item.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
        const QSize size = indicatorSize(style);
        const QRect box =
            QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect.adjusted(1, 1, -1, -1));
        painter->drawPixmap(box.topLeft(), checkBox(state == Qt::Checked, size, style, *painter, option.widget));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!isTick(index))
            return QStyledItemDelegate::sizeHint(option, index);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        // The added margin turns an indicator of 13 by 13 into a cell of 21 by 17.
        return indicatorSize(style) + QSize(8, 4);
    }

private:
    // A cell's text on one line, cut short with an ellipsis when it does not
    // fit: the background, selection and focus as the style paints them,
    // the text drawn straight, without the style's layout for wrapped text.
    // `textColour` stands for the palette's text colour (the cell's palette
    // is left as it is: a copy of it for each cell would cost more than
    // the text).
    static void paintText(QPainter* painter, QStyleOptionViewItem& item, const QStyle* style,
                          std::optional<QColor> textColour)
    {
        // The text is kept aside and cleared from the item, otherwise the style would draw it as
        // well and it would appear twice.
        const QString text = item.text;
        item.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        if (text.isEmpty())
            return;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
        const QRect area = item.rect.adjusted(margin, 0, -margin, 0);
        // Follows the style's own rule for palettes: a disabled cell comes first, then an active
        // window, then an inactive one, so that the text matches the background drawn above.
        const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        painter->save();
        painter->setFont(item.font);
        // Selection wins over the column's colour, since that colour is chosen for the normal
        // background and might not be readable on the highlight.
        if (item.state & QStyle::State_Selected)
            painter->setPen(item.palette.color(group, QPalette::HighlightedText));
        else
            painter->setPen(textColour ? *textColour : item.palette.color(group, QPalette::Text));
        const auto alignment = QStyle::visualAlignment(item.direction, item.displayAlignment);
        painter->drawText(area, static_cast<int>(alignment) | Qt::TextSingleLine,
                          item.fontMetrics.elidedText(text, item.textElideMode, area.width()));
        painter->restore();
    }

    // The check box as the style draws it, drawn once for each state: a
    // screenful of rows would otherwise draw the same box again and again.
    // It is drawn again when the style, the palette, its size or the
    // screen's pixel ratio change.
    const QPixmap& checkBox(bool checked, QSize size, const QStyle* style, const QPainter& painter,
                            const QWidget* widget) const
    {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const qint64 palette = QPalette().cacheKey();
        // A change in one of the four drops both pixmaps, as the ticked and unticked boxes depend
        // on the same values. The keys are stored at once, and each box is then drawn when it is
        // next needed.
        if (style != m_boxStyle || size != m_boxSize || ratio != m_boxRatio || palette != m_boxPalette) {
            m_boxes = {};
            m_boxStyle = style;
            m_boxSize = size;
            m_boxRatio = ratio;
            m_boxPalette = palette;
        }
        QPixmap& box = m_boxes[checked ? 1 : 0];
        if (box.isNull()) {
            // The pixmap is made in device pixels and then told its ratio: a box of 13 by 13 on a
            // screen with ratio 2 holds 26 by 26 pixels but still covers 13 by 13 in the cell.
            box = QPixmap(size * ratio);
            box.setDevicePixelRatio(ratio);
            // A new pixmap has undefined content, and the cell's background must show around the
            // box.
            box.fill(Qt::transparent);
            QStyleOptionButton drawn;
            drawn.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
            drawn.rect = QRect(QPoint(0, 0), size);
            QPainter boxPainter(&box);
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &drawn, &boxPainter, widget);
        }
        return box;
    }

    // The index is checked against the column list first, so an invalid index, whose column is -1,
    // counts as no tick column.
    bool isTick(const QModelIndex& index) const
    {
        const auto& columns = m_model.columns();
        return index.column() >= 0 && std::size_t(index.column()) < columns.size()
            && columns[std::size_t(index.column())].tick;
    }
    static QSize indicatorSize(const QStyle* style)
    {
        return {style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight)};
    }

    TThemedDBGrid& m_grid;
    const CandidateTableModel& m_model;
    // These members are mutable because Qt declares paint as const, while the cache is filled
    // during painting.
    mutable std::array<QPixmap, 2> m_boxes; // unticked, ticked
    mutable const QStyle* m_boxStyle = nullptr;
    mutable QSize m_boxSize;
    mutable qreal m_boxRatio = 0;
    mutable qint64 m_boxPalette = 0;
};

// The grid line and a little air beside a cell's text, so it is never elided.
constexpr int kCellSlack = 4;

} // namespace

// The order of the steps matters. The grid needs its model before the signals are connected, and
// the menus must exist before UpdateCommandStates, which looks their actions up by name.
TMdiForm::TMdiForm(std::unique_ptr<ResponseDocument> document, ResponseWindowServices services, QWidget* parent)
    : QWidget(parent), FormHelp("TMdiForm"), m_document(std::move(document)), m_services(services),
      m_settings(services.settings), m_messages(services.messages)
{
    setObjectName(QStringLiteral("MdiForm"));
    // Qt deletes the window once it has closed, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    showCaption();

    dbgScannedData = new TThemedDBGrid(this);
    dbgScannedData->setObjectName(QStringLiteral("dbgScannedData"));
    dbgScannedData->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgScannedData->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgScannedData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgScannedData->setFrameShape(QFrame::NoFrame);
    dbgScannedData->horizontalHeader()->setSectionsClickable(true);
    // The title of the column the list is ordered by carries the mark.
    dbgScannedData->horizontalHeader()->setSortIndicatorShown(true);
    dbgScannedData->setSelectedColumnColor(Qt::black);
    // Lets eventFilter see the grid's key presses before the grid handles them.
    dbgScannedData->installEventFilter(this);
    // The grid gets a plain pointer to the record set; this window keeps the ownership.
    m_gridDataset = std::make_unique<CandidateGridDataset>(*m_document);
    dbgScannedData->DataSet = m_gridDataset.get();
    m_model = new CandidateTableModel(this);
    dbgScannedData->setModel(m_model);
    dbgScannedData->setItemDelegate(new CandidateCellPainter(*dbgScannedData, *m_model));
    // Scrolling and a model reset both bring in rows that have not been measured, so the columns
    // are widened for them.
    connect(dbgScannedData->verticalScrollBar(), &QScrollBar::valueChanged, this, &TMdiForm::fitRowsInView);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TMdiForm::fitRowsInView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dbgScannedData);

    connect(dbgScannedData->horizontalHeader(), &QHeaderView::sectionClicked, this, &TMdiForm::titleClicked);
    connect(dbgScannedData, &QTableView::clicked, this, [this](const QModelIndex& index) { cellClicked(index, false); });
    connect(dbgScannedData, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { cellClicked(index, true); });
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the former one would be lost. Mouse, keyboard and setCurrentIndex all come
    // through here, which keeps the document on the grid's row.
    connect(dbgScannedData->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        runCommand([this] {
            // A record of 0 stands for no row, as after a reset; the document then keeps its
            // candidate and just the commands are updated.
            if (const auto record = m_model->recordOf(dbgScannedData->currentIndex().row()))
                m_document->goToCandidate(record);
            currentChanged();
        });
    });

    createMenus();
    // Set before the first UpdateCommandStates, which can turn this flag off but not on again.
    m_candidateRangeAllowed = m_document->fileState.rangeFixed == 0;
    SetupGridColumns();
    UpdateCommandStates();
}

// Defined here because destroying the unique_ptr members needs complete types, and
// CandidateGridDataset is complete in this source alone.
TMdiForm::~TMdiForm() = default;

// The order of the list is Edit, Search, Data, Print.
QList<QMenu*> TMdiForm::menus() const
{
    return {m_edit->menu(), m_search->menu(), m_data->menu(), m_print->menu()};
}

QAction* TMdiForm::addCommand(QMenu* menu, const char* name, const QString& caption, const QString& hint,
                              const QKeySequence& shortcut)
{
    auto* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(hint);
    action->setShortcut(shortcut);
    // The shortcuts act on the window they belong to, so two open files
    // never take each other's keys.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut context looks at the widgets an action has been added to. Without this call the
    // action would belong to the menu alone, and its keys would not work from the grid.
    addAction(action);
    return action;
}

// A name that no action carries is passed over without an error.
void TMdiForm::setCommand(const char* name, bool enabled)
{
    if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
        action->setEnabled(enabled);
}

// The menus are plain pointers without a delete, since each one makes this window its QObject
// parent.
void TMdiForm::createMenus()
{
    m_edit = new EditCommands(*this);
    m_search = new SearchCommands(*this);
    m_data = new DataCommands(*this);
    m_print = new PrintCommands(*this);
}

// Brings an open window in line with changed options: the captions of the search commands, the
// order of the list and the column titles.
void TMdiForm::ApplyOptions(std::uint8_t captureDevice)
{
    m_services.captureDevice = captureDevice;
    if (auto* search = findChild<QAction*>(QStringLiteral("mnuSearchNumber")))
        search->setText(tr("Search by ") + toQString(m_settings.CandNoLabel));
    if (auto* search = findChild<QAction*>(QStringLiteral("mnuSearchName")))
        search->setText(tr("Search by ") + toQString(m_settings.CandNameLabel));
    // An order of 1 lists by name and another value by number. The table is sorted again only when
    // it already has an order and that order differs, which spares a refresh when the option did
    // not change.
    const std::string order = m_settings.CandListOrder == 1 ? "CandName" : "CandNo";
    if (!m_document->orderTag().empty() && !sameNameCaseBlind(m_document->orderTag(), order)) {
        m_document->orderBy(order);
        m_model->refresh();
    }
    SetupGridColumns();
}

// The result refers to the window's settings, document and report memory, so it must not outlive
// the window.
ResponseReportsInput TMdiForm::reportsInput()
{
    // Made on first use and kept with the window, so that later reports of this file share the
    // same memory.
    if (!m_reportMemory)
        m_reportMemory = std::make_unique<ReportOutputMemory>();
    ResponseReportsInput input{m_settings, m_messages, m_services.keys, m_document->scoringList,
                               *m_document->ExamTree, *m_document->SheetDef, m_document->table(),
                               m_document->FileBaseName(), m_document->selectedCount() > 0, *m_reportMemory,
                               m_document->paths().res};
    input.firstQuestionNumber = m_document->fileState.firstQuestionNumber;
    // Reporting and certainty-marking settings reached from the reports.
    input.showOptionsPage = [this](const std::string& page) {
        QtFolderPicker folders(this);
        ShowOptionsDialog({m_settings, m_messages, folders, m_document->SheetDef.get()}, page, this);
    };
    return input;
}

// The common way in for menu commands and grid clicks, so their errors are handled in one place.
// Calls may nest: the Save command ends up in SaveCopy, which calls this again.
void TMdiForm::runCommand(const std::function<void()>& command)
{
    runGuarded(m_messages, command);
}

void TMdiForm::SetupGridColumns()
{
    {
        // Setting the document resets the model, which would call fitRowsInView halfway through.
        // The flag holds that back, and the rollback clears it on an exception too.
        const QScopedValueRollback fittingAfresh(m_fittingAfresh, true);
        // When the candidates are not open the model gets a null document, so it has columns but
        // no file behind it. The km:: prefix is needed, as the plain name would find this method
        // instead of the free function.
        m_model->setDocument(m_document->candidatesOpen() ? m_document.get() : nullptr,
                             km::SetupGridColumns(*m_document->SheetDef, m_settings.CandNoLabel,
                                                  m_settings.CandNameLabel));
        // The rows a screen can show at once size the columns, so a large
        // file opens as fast as a small one; rows scrolled to later widen them.
        const QScreen* screen = dbgScannedData->screen();
        const int screenHeight = screen ? screen->availableGeometry().height() : 0;
        const int rowHeight = std::max(1, dbgScannedData->verticalHeader()->defaultSectionSize());
        // On a screen 1080 high with rows of 24, rows 0 to 45 are measured. Without a screen the
        // viewport's height serves alone, and the lower limit of 1 for the row height prevents a
        // division by zero.
        fitColumns(0, std::max(screenHeight, dbgScannedData->viewport()->height()) / rowHeight, false);
    }
    showOrderColumn();
    // Column 0 holds the ticks, so an order of 0 starts on column 1 and an order of 1 on column 2.
    // Moving to the first row also moves the document there, through the row change signal.
    if (m_model->rowCount() > 0)
        dbgScannedData->setCurrentIndex(m_model->index(0, m_settings.CandListOrder + 1));
}

void TMdiForm::showOrderColumn()
{
    // The column the list is ordered by is the grid's selected column, and
    // its title carries the order mark.
    int ordered = -1;
    const auto& columns = m_model->columns();
    for (std::size_t column = 0; column < columns.size(); ++column)
        if (!m_document->orderTag().empty() && sameNameCaseBlind(columns[column].field, m_document->orderTag()))
            ordered = int(column);
    // The grid counts from 1: column 2 is passed as 3, and no ordered column as -1.
    dbgScannedData->setSelectedColumn(ordered < 0 ? -1 : ordered + 1);
    // With a column of -1 the header shows no mark. The direction is fixed, since the list is
    // ordered one way.
    dbgScannedData->horizontalHeader()->setSortIndicator(ordered, Qt::AscendingOrder);
}

// Sets each column to the widest of its cells in rows `first` to `last`. With widenOnly the
// current width is the starting point, so columns do not shrink; otherwise the title's width is. A
// `last` beyond the end of the list is allowed.
void TMdiForm::fitColumns(int first, int last, bool widenOnly)
{
    const bool fresh = !widenOnly;
    const auto* header = dbgScannedData->horizontalHeader();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        // A title of 60 with cells of 85 and 72 gives 89 in a fresh fit, the 4 being kCellSlack.
        // If the column already stood at 100, widenOnly would leave it there.
        int width = fresh ? header->sectionSizeHint(column) : dbgScannedData->columnWidth(column);
        for (int row = std::max(first, 0); row <= last && row < m_model->rowCount(); ++row)
            width = std::max(width, dbgScannedData->sizeHintForIndex(m_model->index(row, column)).width()
                                        + kCellSlack);
        dbgScannedData->setColumnWidth(column, width);
    }
}

void TMdiForm::fitRowsInView()
{
    if (m_fittingAfresh)
        return;
    // rowAt gives -1 when no row lies at that height, which at the top means that the grid is
    // empty.
    const int first = dbgScannedData->rowAt(0);
    if (first < 0)
        return;
    // At the bottom, -1 means that the rows end above the edge of the viewport, so the last row of
    // the model is taken instead.
    const int last = dbgScannedData->rowAt(dbgScannedData->viewport()->height() - 1);
    fitColumns(first, last < 0 ? m_model->rowCount() - 1 : last, true);
}

// Called for each row a capture run writes. Measuring just the new row keeps this quick in a long
// list, and scrolling to it lets the operator follow the run.
void TMdiForm::recordWritten(std::uint32_t recordNo)
{
    const int row = m_model->recordWritten(recordNo);
    if (row < 0)
        return;
    fitColumns(row, row, true);
    dbgScannedData->scrollTo(m_model->index(row, 0));
    MarkModified();
    // The main window's record count follows each row.
    emit commandStatesChanged();
}

void TMdiForm::showCaption()
{
    // Qt replaces [*] with a star while the window is marked as modified and hides it otherwise,
    // so it has to stay in the title.
    setWindowTitle(toQString(m_document->caption()) + QStringLiteral("[*]"));
}

// Gathers the counts and the current candidate's state, lets ResponseCommandStates decide, and
// puts the result on the actions. It has to run after each change to the records, the ticks or the
// current row, as the actions do not watch the document themselves.
void TMdiForm::UpdateCommandStates()
{
    CommandStateInput input;
    input.recordCount = m_document->recordCount();
    input.selectedCount = m_document->selectedCount();
    input.quickSearchMode = m_settings.QuickSearchMode;
    // Without a current candidate the two fields keep their defaults.
    if (const auto current = m_document->currentState()) {
        input.hasCandidate = current->hasNumber;
        input.currentSelected = current->selected;
    }
    m_states = ResponseCommandStates(*m_document->SheetDef, input);
    // The permission can be lost but not regained: once one call has found it false, a later true
    // from the rules still gives false while this window is open.
    m_candidateRangeAllowed = m_candidateRangeAllowed && m_states.candidateRangeAllowed;
    m_states.candidateRangeAllowed = m_candidateRangeAllowed;
    setCommand("mnuSelectOne", m_states.select);
    setCommand("mnuDeselectOne", m_states.deselect);
    setCommand("mnuSelectAll", m_states.selectAll);
    setCommand("mnuDeselectAll", m_states.deselectAll);
    setCommand("mnuEditResponses", m_states.responses);
    setCommand("mnuDeleteCand", m_states.responses);
    setCommand("mnuEditScores", m_states.editScores);
    setCommand("miVersions", m_states.editScores);
    setCommand("mnuOverprint", m_states.overprint);
    setCommand("mnuSetCandidateRange", m_states.candidateRangeAllowed);
    // Used without a null check, so the Search menu must have created this action before the first
    // call.
    findChild<QAction*>(QStringLiteral("mnuSearchSubTest"))->setVisible(m_states.searchBySubTest);
    m_search->menu()->menuAction()->setEnabled(m_states.searchMenu);
    // A disabled menu still lets its items' shortcuts (Ctrl+F and the rest)
    // fire, so the items follow the menu.
    for (auto* action : m_search->menu()->actions())
        if (!action->isSeparator())
            action->setEnabled(m_states.searchMenu
                               && (action->objectName() != QLatin1String("mnuRepeatSearch") || m_states.repeatSearch));
    emit commandStatesChanged();
}

bool TMdiForm::ScoresDefined() const
{
    // The km:: prefix picks the free function; the plain name would call this method again.
    return km::ScoresDefined(*m_document->ExamTree, *m_document->SheetDef, m_document->scoringList,
                             m_settings.CheckCorrectAnswers);
}

void TMdiForm::currentChanged()
{
    UpdateCommandStates();
}

void TMdiForm::setSelected(bool selected)
{
    // A false result leaves the grid and the commands as they are.
    if (!m_document->setCurrentSelected(selected))
        return;
    const int row = m_model->rowOf(m_document->currentCandidate());
    // The whole row is announced, from the tick to the last column.
    emit m_model->dataChanged(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    UpdateCommandStates();
}

void TMdiForm::setAllSelected(bool selected)
{
    m_document->setAllSelected(selected);
    // Only column 0 is announced, since the ticks are what changed.
    emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 0));
    UpdateCommandStates();
}

void TMdiForm::toggleSelected()
{
    // Without a current candidate there is nothing to toggle.
    if (const auto current = m_document->currentState())
        setSelected(!current->selected);
}

// Unlike setAllSelected(false), this goes on after an Error, so a command that ends by clearing
// the ticks is not stopped by it. Exceptions of other types still pass through.
void TMdiForm::DeselectAll()
{
    try {
        m_document->setAllSelected(false);
    } catch (const Error&) {
        // Deselecting never stops a command; the count below says what stayed.
    }
    SelectionsChanged();
}

void TMdiForm::SelectionsChanged()
{
    // The recount comes first because the command states below are worked out from the selected
    // count.
    m_document->recount();
    if (m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 0));
    UpdateCommandStates();
}

// The filter changes which rows are shown, not the document's current candidate, so the grid is
// then brought back to that candidate if it still has a row.
void TMdiForm::SetCandidateFilter(std::optional<std::vector<std::uint32_t>> records)
{
    m_model->setRowFilter(std::move(records));
    ShowCurrentCandidate();
}

void TMdiForm::ShowCurrentCandidate()
{
    const auto current = m_document->currentCandidate();
    // The current candidate can be without a row, as when a filter hides it; the grid then stays
    // where it is.
    const int row = current != 0 ? m_model->rowOf(current) : -1;
    if (row < 0)
        return;
    // The column is held between 1 and the last one, so the current cell stays off the ticks and
    // inside a grid that now has fewer columns.
    const int column = std::max(1, dbgScannedData->currentIndex().column());
    dbgScannedData->setCurrentIndex(m_model->index(row, std::min(column, m_model->columnCount() - 1)));
    dbgScannedData->scrollTo(dbgScannedData->currentIndex());
}

// To be called after records were added or deleted. The model is refreshed first, because the row
// lookup that follows depends on its new list.
void TMdiForm::candidatesChanged()
{
    m_model->refresh();
    ShowCurrentCandidate();
    UpdateCommandStates();
}

void TMdiForm::titleClicked(int column)
{
    runCommand([this, column] {
        // at() throws for a column outside the list, and runCommand takes care of that error.
        const auto& field = m_model->columns().at(static_cast<std::size_t>(column)).field;
        if (m_document->orderBy(field)) {
            m_model->refresh();
            // Sorting moves the rows, so the candidate's row is looked up again; the operator
            // stays on the same candidate, in the column that was clicked.
            dbgScannedData->setCurrentIndex(
                m_model->index(std::max(0, m_model->rowOf(m_document->currentCandidate())), column));
        }
        // A click on a column without an order leaves the mark where it was.
        showOrderColumn();
    });
}

// With SingleClickCand off, a double click on any cell toggles the tick. With it on, a single
// click on the tick column toggles, and a double click on another column opens the editor; other
// clicks change no tick.
void TMdiForm::cellClicked(const QModelIndex& index, bool doubleClick)
{
    if (!index.isValid())
        return;
    runCommand([&] {
        const bool tickColumn = index.column() == 0;
        if (!m_settings.SingleClickCand) {
            if (doubleClick)
                toggleSelected();
        } else if (tickColumn && !doubleClick) {
            toggleSelected();
        } else if (!tickColumn && doubleClick) {
            editResponses();
        }
    });
}

bool TMdiForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dbgScannedData && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Returning true keeps the key from the grid, which would otherwise apply its own handling
        // of Space to the selection.
        runCommand([this] { toggleSelected(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMdiForm::editExamDefinition()
{
    auto& document = *m_document;
    // Declared before the dialog, which holds a pointer to it, so that it is destroyed later. The
    // system clock serves when the window was given none.
    StandardExamStyleChoosers questions(m_settings.DatabaseFolder, m_messages,
                                        m_services.clock ? *m_services.clock : systemClock());
    TfrmExamSetup setup(*document.ExamTree, *document.SheetDef, m_settings, m_services.captureDevice,
                        {m_messages, m_services.keys, m_services.regional, &questions, {}}, this);
    if (setup.exec() == mrOk)
        MarkModified();
    // Runs after a cancel as well, and keeps the caption in step with the exam's definition.
    showCaption();
}

void TMdiForm::scanNewForms()
{
    CaptureRunHooks hooks;
    hooks.defineScoresNow = [this] { return DefineScoresNow(); };
    hooks.importCandidates = [this] { return ImportCandidates(); };
    // The import runs inside the capture run: it takes the run's acceptance
    // services and batch number.
    MdiCaptureRun* runPort = nullptr;
    CaptureRun* capture = nullptr;
    // The hooks have to exist before the port and the run do, so the two pointers are captured by
    // reference and filled in further down. Calling this hook before then would use null pointers.
    hooks.importResponses = [this, &runPort, &capture](bool keyFromFile) {
        importResponsesFromFile(*runPort, capture->BatchValue, keyFromFile);
    };
    // Keeps the operator from moving through the grid while the run has the controls switched off.
    hooks.setControlsEnabled = [this](bool enabled) { dbgScannedData->setEnabled(enabled); };
    // The options dialog on its "Communications" page alone; its OK saves
    // the serial settings the run then checks again.
    hooks.showCommunicationsOptions = [this] {
        QtFolderPicker folders(this);
        ShowOptionsDialog({m_settings, m_messages, folders, m_document->SheetDef.get()}, "Communications", this);
    };
    hooks.scanSummary = [this](const std::vector<std::pair<std::string, bool>>& options, bool& showAgain) {
        return ShowScanSummary(m_messages, options, showAgain, this);
    };
    hooks.saveCopy = [this] { return SaveCopy(); };
    // Sets the columns up again as well as the commands, so the list is read afresh from the
    // document.
    hooks.refreshWindow = [this] {
        SetupGridColumns();
        UpdateCommandStates();
    };
    hooks.recordWritten = [this](std::uint32_t recordNo) { recordWritten(recordNo); };
    // Sheets that need the operator go to the candidate editor, unless a
    // test put its own in.
    ResponseInfoAcceptance editor(*this, m_settings, m_messages);
    // Takes over the hooks, so `hooks` may not be used after this. The port is made before the
    // run, which works through it.
    MdiCaptureRun port(*m_document, m_settings, m_messages, m_services.keys,
                       m_acceptanceEditor ? m_acceptanceEditor : &editor, std::move(hooks), this);
    CaptureRun run(*m_document, m_settings, m_services.captureDevice, m_messages, m_services.keys, port);
    // Both pointers must be set before ScanNewForms, as the import hook can be called from inside
    // it.
    runPort = &port;
    capture = &run;
    // The value is handed to the run and taken back afterwards, so it carries over from one run of
    // this window to the next.
    run.DecodeLoaded = m_decodeLoaded;
    run.ScanNewForms();
    m_decodeLoaded = run.DecodeLoaded;
    // The run can withdraw the permission to set a candidate range, but a run that leaves it
    // allowed does not restore it.
    if (!run.CandidateRangeAllowed)
        m_candidateRangeAllowed = false;
    UpdateCommandStates();
}

// The flag is set inside the guarded call, so it stays false when saving throws, and the caller
// sees a failure that has already been dealt with.
bool TMdiForm::SaveCopy()
{
    bool saved = false;
    runCommand([this, &saved] {
        saved = m_document->SaveCopy(m_messages);
        if (saved)
            setWindowModified(false);
        // Done whether or not the save succeeded, so the grid and the commands match the document
        // either way.
        SetupGridColumns();
        UpdateCommandStates();
    });
    return saved;
}

// Returns false for a refused rename and also for one that threw, since the flag is set by the
// last step of the rename itself.
bool TMdiForm::RenameResponseFile(const std::string& newName)
{
    bool renamed = false;
    runCommand([this, &newName, &renamed] {
        renamed = m_document->RenameResponseFile(newName, m_messages);
        showCaption();
        SetupGridColumns();
    });
    return renamed;
}

void TMdiForm::closeEvent(QCloseEvent* event)
{
    // Copied before SaveAtClose runs, so the signal below reports the name the file had while it
    // was open.
    const auto responseFile = QString::fromStdString(m_document->paths().res.string());
    runCommand([this] { m_document->SaveAtClose(m_messages); });
    // The model lets go of the document before fileClosed goes out, so what the listeners do
    // cannot make the grid read it.
    m_model->setDocument(nullptr, {});
    emit fileClosed(responseFile, m_closingAtExit);
    // The window closes whatever the result of the save, and is then deleted through
    // WA_DeleteOnClose.
    event->accept();
}

} // namespace km
