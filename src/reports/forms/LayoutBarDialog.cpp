// The layout bar dialog shared by the listing's and the export's options.
#include "reports/forms/LayoutBarDialog.h"

#include "foundation/forms/DBTools.h"
#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/forms/CommandGuard.h"
#include "foundation/forms/QtServices.h"
#include "model/scores/CandReportList.h"

#include "foundation/forms/FormParts.h"
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace km {

namespace {

// This bound is exclusive: a column must be wider than 5 pixels, so 6 is the narrowest. The
// header's minimum section size is set to one more than this to agree with it.
constexpr int kMinimumColumnWidth = 5;

// Shift with Left or Right on the bar narrows or widens the current column
// by one pixel.
class BarKeys final : public QObject {
public:
    // The bar is the parent, so the filter is deleted together with it and m_bar stays valid for
    // the filter's lifetime.
    BarKeys(QTableWidget* bar, std::function<void(int, int)> resize) : QObject(bar), m_bar(bar), m_resize(resize) {}

protected:
    // Key presses that are not handled here go to the base class, which lets the table treat them
    // as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Shift. Ctrl+Shift+Left, for example, is passed on to the
        // table.
        if (key->modifiers() != Qt::ShiftModifier || (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right))
            return QObject::eventFilter(watched, event);
        const int column = m_bar->currentColumn();
        if (column >= 0) {
            // From 7 pixels, Left gives 6, which is accepted. From 6 it gives 5, which fails the
            // test below, and the column keeps its width.
            const int width = m_bar->columnWidth(column) + (key->key() == Qt::Key_Left ? -1 : 1);
            if (width > kMinimumColumnWidth)
                m_resize(column, width);
        }
        // The key is consumed even when no column is current or the width was refused. Otherwise
        // the table would act on the same key press as well.
        return true;
    }

private:
    QTableWidget* m_bar;
    std::function<void(int, int)> m_resize;
};

} // namespace

// Builds the window around an editor that holds the layouts, the bar and the sort choices.
// Handlers pass the user's action to the editor and then redraw from it, so the widgets are a view
// and not the source. The bar and the layout list are still empty afterwards: initialise() fills
// them. m_editor refers to the object owned by m_editorOwned, so the class must declare the owner
// first.
LayoutBarDialog::LayoutBarDialog(const char* formName, std::unique_ptr<LayoutBarEditor> editor,
    FieldPlacementServices services, const LayoutBarText& text, QWidget* parent)
    : TfrmBase(formName, parent), m_services(services), m_editorOwned(std::move(editor)), m_editor(*m_editorOwned)
{
    setWindowTitle(QString::fromLatin1(text.title));
    resize(636, 452);
    const std::string candNoLabel = m_editor.choices().numberCaption;
    const std::string candNameLabel = m_editor.choices().nameCaption;
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* sort = named(new QGroupBox(QStringLiteral("Sort Order"), this), "rgpSortOrder");
    auto* sortColumn = new QVBoxLayout(sort);
    rbCandNo = named(new QRadioButton(toQString(candNoLabel), sort), "rbCandNo");
    rbCandName = named(new QRadioButton(toQString(candNameLabel), sort), "rbCandName");
    rbRawScore = named(new QRadioButton(QStringLiteral("Raw Score"), sort), "rbRawScore");
    rbPercentScore = named(new QRadioButton(QStringLiteral("Weighted Score"), sort), "rbPercentScore");
    rbScreen = named(new QRadioButton(QStringLiteral("in Order on Screen"), sort), "rbScreen");
    for (QRadioButton* choice : {rbCandNo, rbCandName, rbRawScore, rbPercentScore, rbScreen}) {
        sortColumn->addWidget(choice);
        // clicked comes from the user alone, whereas toggled would also fire when showChoices()
        // checks a button and would send the choice back to the editor.
        connect(choice, &QRadioButton::clicked, this, &LayoutBarDialog::sortClicked);
    }
    top->addWidget(sort);

    auto* layouts = new QGroupBox(QStringLiteral("Standard Layouts"), this);
    auto* layoutsGrid = new QGridLayout(layouts);
    cbxLayouts = named(new QComboBox(layouts), "cbxLayouts");
    // With this policy a right click emits customContextMenuRequested, which is connected below to
    // open m_layoutMenu.
    cbxLayouts->setContextMenuPolicy(Qt::CustomContextMenu);
    btnNew = named(new QPushButton(QStringLiteral("Save &As"), layouts), "btnNew");
    btnSave = named(new QPushButton(QStringLiteral("&Save"), layouts), "btnSave");
    btnDelete = named(new QPushButton(QStringLiteral("&Delete"), layouts), "btnDelete");
    layoutsGrid->addWidget(cbxLayouts, 0, 0, 1, 3);
    layoutsGrid->addWidget(btnNew, 1, 0);
    layoutsGrid->addWidget(btnSave, 1, 1);
    layoutsGrid->addWidget(btnDelete, 1, 2);
    m_layoutMenu = named(new QMenu(this), "pmLayouts");
    QAction* menuSave = m_layoutMenu->addAction(QStringLiteral("&Save"));
    menuSave->setObjectName(QStringLiteral("miSave"));
    QAction* menuDelete = m_layoutMenu->addAction(QStringLiteral("&Delete"));
    menuDelete->setObjectName(QStringLiteral("miDelete"));
    QAction* menuRename = m_layoutMenu->addAction(QStringLiteral("&Rename"));
    menuRename->setObjectName(QStringLiteral("miRename"));
    top->addWidget(layouts);

    auto* columns = new QVBoxLayout;
    auto* columnsLabel = new QLabel(QStringLiteral("&Columns"), this);
    columns->addWidget(columnsLabel);
    lbFields = named(new QListWidget(this), "lbFields");
    KeepItemsWhole(lbFields);
    columnsLabel->setBuddy(lbFields);
    columns->addWidget(lbFields);
    auto* columnButtons = new QHBoxLayout;
    bAdd = named(new QPushButton(QStringLiteral("&Add"), this), "bAdd");
    bDelete = named(new QPushButton(QStringLiteral("&Delete"), this), "bDelete");
    columnButtons->addWidget(bAdd);
    columnButtons->addWidget(bDelete);
    columns->addLayout(columnButtons);
    top->addLayout(columns);
    layout->addLayout(top);

    auto* instructions = named(new QPlainTextEdit(QString::fromLatin1(text.instructions), this), "memInstructions");
    instructions->setReadOnly(true);
    instructions->setMaximumHeight(60);
    layout->addWidget(instructions);

    // The bar is a table with one row: the header carries the captions, the cells the text from
    // barCellText(), and the section widths are the column widths of the layout.
    sgFieldsIncluded = named(new QTableWidget(1, 1, this), "sgFieldsIncluded");
    sgFieldsIncluded->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgFieldsIncluded->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgFieldsIncluded->verticalHeader()->hide();
    sgFieldsIncluded->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgFieldsIncluded->setSelectionMode(QAbstractItemView::SingleSelection);
    // Dragging a header section is how the user reorders columns. It arrives in the sectionMoved
    // handler below.
    sgFieldsIncluded->horizontalHeader()->setSectionsMovable(true);
    sgFieldsIncluded->horizontalHeader()->setMinimumSectionSize(kMinimumColumnWidth + 1);
    sgFieldsIncluded->horizontalHeader()->setStretchLastSection(false);
    // The frame is drawn inside the widget's width, so both sides are added to leave
    // kLayoutBarWidth for the columns. A frame of 1 pixel makes the widget 2 pixels wider than the
    // bar.
    sgFieldsIncluded->setFixedWidth(kLayoutBarWidth + 2 * sgFieldsIncluded->frameWidth());
    sgFieldsIncluded->setFixedHeight(sgFieldsIncluded->horizontalHeader()->sizeHint().height() +
        sgFieldsIncluded->verticalHeader()->defaultSectionSize() + 2 * sgFieldsIncluded->frameWidth());
    // The new width goes to the editor first, and showBar() then draws what the editor holds.
    sgFieldsIncluded->installEventFilter(new BarKeys(sgFieldsIncluded, [this](int column, int width) {
        m_editor.SetColumnWidth(column, width);
        showBar();
    }));
    layout->addWidget(sgFieldsIncluded, 0, Qt::AlignHCenter);
    // A null caption means that the window has no line of text under the bar.
    if (text.barCaption) {
        auto* pageWidth = named(new QLabel(QString::fromLatin1(text.barCaption), this), "lblPageWidth");
        pageWidth->setAlignment(Qt::AlignHCenter);
        layout->addWidget(pageWidth);
    }
    // The row is left empty here. Controls placed in it are brought into the tab order by
    // initialise().
    m_extraRow = new QHBoxLayout;
    layout->addLayout(m_extraRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bOK = named(new QPushButton(QStringLiteral("OK"), this), "bOK");
    bOK->setDefault(true);
    auto* bCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "bCancel");
    auto* bHelp = named(new QPushButton(QStringLiteral("Help"), this), "bHelp");
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    buttons->addWidget(bHelp);
    layout->addLayout(buttons);

    // The list keeps the order of the editor's fields, so a row number can be passed as the field
    // index to AddField() and ColumnOfField(). Sorting the list would break that.
    for (const TFieldPlacement& field : m_editor.fields())
        lbFields->addItem(toQString(field.Caption));

    // The settings file is written from these: a failure is shown, never
    // thrown into Qt.
    const auto guarded = [this](void (LayoutBarDialog::*handler)()) {
        // The inner function runs long after this helper has returned, so it captures the handler
        // by value.
        return [this, handler] { runGuarded(m_services.messages, [this, handler] { (this->*handler)(); }); };
    };
    connect(bOK, &QPushButton::clicked, this, guarded(&LayoutBarDialog::accept));
    connect(bCancel, &QPushButton::clicked, this, &LayoutBarDialog::reject);
    connect(bHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });
    connect(bAdd, &QPushButton::clicked, this, &LayoutBarDialog::addClicked);
    connect(lbFields, &QListWidget::itemDoubleClicked, this, &LayoutBarDialog::addClicked);
    // Clicking a field makes its column current in the bar. They are matched by caption, because a
    // row in the list and a column in the bar are numbered independently. A field that is not in
    // the bar leaves the current column alone.
    connect(lbFields, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        for (int c = 0; c < int(m_editor.bar().size()); ++c)
            if (toQString(m_editor.bar()[std::size_t(c)].Caption) == item->text())
                sgFieldsIncluded->setCurrentCell(0, c);
    });
    connect(sgFieldsIncluded, &QTableWidget::cellClicked, this, [this](int, int column) {
        // An empty bar still shows one blank column, and a click on it must not index the editor's
        // empty list.
        if (column >= 0 && std::size_t(column) < m_editor.bar().size()) {
            const auto found = lbFields->findItems(toQString(m_editor.bar()[std::size_t(column)].Caption),
                Qt::MatchExactly);
            if (!found.isEmpty())
                lbFields->setCurrentItem(found.front());
        }
    });
    connect(lbFields, &QListWidget::currentRowChanged, this, [this] { updateColumnButtons(); });
    connect(sgFieldsIncluded, &QTableWidget::currentCellChanged, this, [this] { updateColumnButtons(); });
    // The sort choices are redrawn along with the bar, since the editor is asked for them anew
    // after the column has gone.
    connect(bDelete, &QPushButton::clicked, this, [this] {
        m_editor.DeleteColumn(sgFieldsIncluded->currentColumn());
        showBar();
        showChoices();
    });
    connect(sgFieldsIncluded->horizontalHeader(), &QHeaderView::sectionResized, this,
        [this](int column, int, int width) {
            // showBar() sets widths itself, which also emits this signal. Those widths came from
            // the editor and must not be sent back.
            if (m_showing)
                return;
            m_editor.SetColumnWidth(column, width);
            // Just the cell text is refreshed, because the signal arrives while the section is
            // still being dragged. An empty bar has no cell item, so its list is not indexed here.
            if (auto* cell = sgFieldsIncluded->item(0, column))
                cell->setText(toQString(barCellText(m_editor.bar()[std::size_t(column)])));
        });
    // The signal gives visual positions. They serve as editor columns because showBar() keeps
    // visual and logical order equal. Dragging the first of three columns to the end gives from 0
    // and to 2.
    connect(sgFieldsIncluded->horizontalHeader(), &QHeaderView::sectionMoved, this,
        [this](int, int from, int to) {
            if (m_showing)
                return;
            m_editor.MoveColumn(from, to);
            // The header is rebuilt in the editor's order once the move is over.
            QTimer::singleShot(0, this, [this] { showBar(); });
        });
    // activated fires on the user's choice alone. Refilling the list in showLayouts() therefore
    // does not load a layout again.
    connect(cbxLayouts, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        runGuarded(m_services.messages, [this, index] { layoutChosen(index); });
    });
    connect(cbxLayouts, &QComboBox::customContextMenuRequested, this,
        [this](const QPoint& at) { m_layoutMenu->popup(cbxLayouts->mapToGlobal(at)); });
    connect(btnNew, &QPushButton::clicked, this, guarded(&LayoutBarDialog::saveAsClicked));
    // The button and the menu entry share this handler. Nothing is redrawn after it, as the
    // displayed layout is the one being saved.
    const auto save = [this] { runGuarded(m_services.messages, [this] { m_editor.Save(); }); };
    connect(btnSave, &QPushButton::clicked, this, save);
    connect(menuSave, &QAction::triggered, this, save);
    connect(btnDelete, &QPushButton::clicked, this, guarded(&LayoutBarDialog::deleteLayoutClicked));
    connect(menuDelete, &QAction::triggered, this, guarded(&LayoutBarDialog::deleteLayoutClicked));
    connect(menuRename, &QAction::triggered, this, guarded(&LayoutBarDialog::renameClicked));
}

// Defined here, where the editor's type is complete, as the owning unique_ptr needs that to delete
// it.
LayoutBarDialog::~LayoutBarDialog() = default;

// To be called once the extra row has its controls and before the window is used. InitDialog()
// must precede the three show methods, because they display what the editor holds.
void LayoutBarDialog::initialise()
{
    // A window's own controls were made after the buttons: Tab reaches
    // them after the bar, where they are laid out, not after Help.
    QWidget* previous = sgFieldsIncluded;
    for (int i = 0; i < m_extraRow->count(); ++i) {
        QWidget* control = m_extraRow->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and are skipped, as are controls that do not
        // take focus by Tab, such as plain labels.
        if (control && (control->focusPolicy() & Qt::TabFocus)) {
            setTabOrder(previous, control);
            previous = control;
        }
    }
    m_editor.InitDialog();
    if (lbFields->count() > 0)
        lbFields->setCurrentRow(0);
    showLayouts();
    showBar();
    showChoices();
}

// Fixed stops the user from dragging section edges. Widths set from code, as in showBar(), still
// take effect.
void LayoutBarDialog::SetColumnSizing(bool allowed)
{
    sgFieldsIncluded->horizontalHeader()->setSectionResizeMode(allowed ? QHeaderView::Interactive
                                                                       : QHeaderView::Fixed);
}

// Redraws the whole bar from the editor. m_showing stays set meanwhile, so that the resize and
// move signals caused here are not taken for user actions and written back.
void LayoutBarDialog::showBar()
{
    m_showing = true;
    const auto& bar = m_editor.bar();
    QHeaderView* header = sgFieldsIncluded->horizontalHeader();
    sgFieldsIncluded->clear();
    // One column is kept even for an empty bar, so that the header and its row remain visible.
    sgFieldsIncluded->setColumnCount(std::max<int>(1, int(bar.size())));
    // Put moved sections back in their logical order: the editor holds it.
    for (int c = 0; c < header->count(); ++c)
        if (header->visualIndex(c) != c)
            header->moveSection(header->visualIndex(c), c);
    // An empty bar appears as a single blank column over the full width.
    if (bar.empty()) {
        sgFieldsIncluded->setHorizontalHeaderLabels({QString()});
        sgFieldsIncluded->setColumnWidth(0, kLayoutBarWidth);
    }
    for (std::size_t c = 0; c < bar.size(); ++c) {
        const int column = int(c);
        sgFieldsIncluded->setHorizontalHeaderItem(column, new QTableWidgetItem(toQString(bar[c].Caption)));
        sgFieldsIncluded->setColumnWidth(column, bar[c].Width);
        auto* share = new QTableWidgetItem(toQString(barCellText(bar[c])));
        share->setTextAlignment(Qt::AlignCenter);
        sgFieldsIncluded->setItem(0, column, share);
    }
    m_showing = false;
    // Rebuilding can change the current column and which fields are in use, so the buttons are
    // checked again at the end.
    updateColumnButtons();
}

// Add needs a selected field that is not marked "not used" and has no column in the bar yet; a
// negative column means it is absent. Delete needs a current column that exists in the editor. On
// an empty bar the blank column 0 fails that test, as the size is 0.
void LayoutBarDialog::updateColumnButtons()
{
    const QListWidgetItem* item = lbFields->currentItem();
    bAdd->setEnabled(item && !item->text().contains(QStringLiteral("not used"))
        && m_editor.ColumnOfField(lbFields->row(item)) < 0);
    const int column = sgFieldsIncluded->currentColumn();
    bDelete->setEnabled(column >= 0 && std::size_t(column) < m_editor.bar().size());
}

// Takes over from the editor which orders are possible, their state and whether OK is allowed. It
// is called after each change to the bar made by adding, deleting or choosing a layout.
void LayoutBarDialog::showChoices()
{
    const LayoutSortChoices& c = m_editor.choices();
    rbCandName->setVisible(c.nameVisible);
    rbCandNo->setEnabled(c.number);
    rbCandName->setEnabled(c.name);
    rbRawScore->setEnabled(c.raw);
    rbPercentScore->setEnabled(c.weighted);
    rbPercentScore->setText(toQString(c.weightedCaption));
    bOK->setEnabled(c.ok);
    // The number order is the fallback for a value the switch does not list.
    QRadioButton* checked = rbCandNo;
    switch (c.checked) {
    case kSortByName: checked = rbCandName; break;
    case kSortByRawScore: checked = rbRawScore; break;
    case kKeepTableOrder: checked = rbScreen; break;
    case kSortByWeightedScore: checked = rbPercentScore; break;
    default: break;
    }
    // setChecked does not emit clicked, so sortClicked() is not run by this redraw.
    checked->setChecked(true);
}

// The three menu actions follow the same condition as the Save and Delete buttons. Save As stays
// available, since it makes a new layout.
void LayoutBarDialog::showLayouts()
{
    cbxLayouts->clear();
    for (const std::string& name : m_editor.names())
        cbxLayouts->addItem(toQString(name));
    cbxLayouts->setCurrentIndex(m_editor.currentLayout());
    const bool enabled = m_editor.LayoutButtonsEnabled();
    btnDelete->setEnabled(enabled);
    btnSave->setEnabled(enabled);
    for (QAction* action : m_layoutMenu->actions())
        action->setEnabled(enabled);
}

// The reverse of the switch in showChoices(). The number order is returned both when its button is
// checked and when none is, so the two must be changed together.
std::uint8_t LayoutBarDialog::checkedOrder() const
{
    if (rbCandName->isChecked())
        return kSortByName;
    if (rbRawScore->isChecked())
        return kSortByRawScore;
    if (rbPercentScore->isChecked())
        return kSortByWeightedScore;
    if (rbScreen->isChecked())
        return kKeepTableOrder;
    return kSortByNumber;
}

void LayoutBarDialog::sortClicked()
{
    m_editor.CheckSortOrder(checkedOrder());
}

// A double click on the list also ends up here without regard to whether Add is enabled, so the
// conditions are tested again. The "not used" test is made here, and a false result from
// AddField() leaves the display as it is.
void LayoutBarDialog::addClicked()
{
    QListWidgetItem* item = lbFields->currentItem();
    if (!item || item->text().contains(QStringLiteral("not used")))
        return;
    if (m_editor.AddField(lbFields->row(item))) {
        showBar();
        showChoices();
    }
}

// The editor switches first. A layout brings its own columns and sort choices, so the list, the
// bar and the choices are all redrawn.
void LayoutBarDialog::layoutChosen(int index)
{
    m_editor.ChangeLayout(index);
    showLayouts();
    showBar();
    showChoices();
}

void LayoutBarDialog::saveAsClicked()
{
    const auto name = m_services.prompt.ask("Save as new Layout", "Name", "New Layout");
    // An empty result means that the user gave no name, and nothing is saved.
    if (!name)
        return;
    m_editor.SaveAs(*name);
    showLayouts();
}

void LayoutBarDialog::renameClicked()
{
    const int current = m_editor.currentLayout();
    // With no current layout the index can be -1, and names() must not be indexed with it.
    if (current < 0 || std::size_t(current) >= m_editor.names().size())
        return;
    const auto name = m_services.prompt.ask("Rename Layout", "Name", m_editor.names()[std::size_t(current)]);
    if (!name)
        return;
    m_editor.Rename(*name);
    showLayouts();
}

void LayoutBarDialog::deleteLayoutClicked()
{
    const int current = m_editor.currentLayout();
    // Unlike renaming, deleting also refuses index 0. With three layouts, 1 and 2 can be deleted
    // and the first one remains.
    if (current <= 0 || std::size_t(current) >= m_editor.names().size())
        return;
    const int answer = m_services.messages.show(MessageType::Confirmation,
        "Delete layout '" + m_editor.names()[std::size_t(current)] + "'", {MessageButton::Yes, MessageButton::No},
        kNoHelpContext);
    // Every answer except Yes keeps the layout.
    if (answer != mrYes)
        return;
    // The editor settles which layout is current after the deletion, so the list, bar and choices
    // are read from it again.
    m_editor.Delete();
    showLayouts();
    showBar();
    showChoices();
}

// The steps depend on their order: the checked sort order is given to the editor, beforeConfirm()
// can then act, Confirm() completes the work and the window closes last. An exception on the way
// leaves the window open, and the guarded OK handler deals with it.
void LayoutBarDialog::accept()
{
    // accept() can be called other than through the button, so the editor's refusal, shown as a
    // disabled OK, is honoured here too.
    if (!bOK->isEnabled())
        return;
    m_editor.CheckSortOrder(checkedOrder());
    beforeConfirm();
    m_editor.Confirm();
    TfrmBase::accept();
}

} // namespace km
