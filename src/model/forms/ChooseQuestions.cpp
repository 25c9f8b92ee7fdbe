/*
 * Shows a grid of ticks in a modal dialog and copies the result back when it is confirmed. A table
 * model holds the ticks and only reports them to the view. The dialog intercepts mouse presses on
 * the grid, passes them to the tick rule and then has the model announce the change. The caller's
 * choice is read before the dialog runs and written only after OK, so cancelling leaves it
 * untouched.
 */
#include "model/forms/ChooseQuestions.h"

#include "foundation/services/MessageService.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/ExamStyleEditor.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace km {

// The ticks as check boxes, one per cell; the view only shows them: a press
// goes through the tick rule, never straight to a cell.
class QuestionTicksModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces headings and ticks together. The names decide the size: extra rows or columns of
    // ticks are dropped and absent ones start unticked. Without row names the grid has no columns
    // either, because the column count is taken from the rows. The remembered previous press goes
    // with the old ticks.
    void reset(std::vector<std::string> rowNames, std::vector<std::string> columnHeadings,
               std::vector<std::vector<bool>> cells)
    {
        // All changes of size stay between the begin and end calls, since a view must not ask for
        // cells while the counts and the contents disagree.
        beginResetModel();
        m_rowNames = std::move(rowNames);
        m_columnHeadings = std::move(columnHeadings);
        cells.resize(m_rowNames.size());
        for (auto& row : cells)
            row.resize(m_columnHeadings.size(), false);
        ticks = QuestionTicks(std::move(cells));
        endResetModel();
    }
    // The ticks send no signals of their own, so this has to be called after changing them for the
    // view to repaint.
    void changedAll()
    {
        // An empty grid has no corner cells to name, so nothing is sent for it.
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::CheckStateRole});
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A table's cells have no children, so a valid parent reports none.
        return parent.isValid() ? 0 : static_cast<int>(ticks.rows());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(ticks.columns());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::CheckStateRole || !index.isValid())
            return {};
        // Model indexes count from 0, the ticks from 1.
        return ticks.ticked(index.row() + 1, index.column() + 1) ? Qt::Checked : Qt::Unchecked;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Without the user-checkable flag the view's own handling does not change a box, by mouse
        // or by the space bar.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || section < 0)
            return {};
        const auto& names = orientation == Qt::Horizontal ? m_columnHeadings : m_rowNames;
        return static_cast<std::size_t>(section) < names.size() ? toQString(names[static_cast<std::size_t>(section)])
                                                                : QVariant();
    }

    // Open to the form, which presses directly on it. A change made this way must be followed by
    // changedAll.
    QuestionTicks ticks{0, 0};

private:
    std::vector<std::string> m_rowNames;
    std::vector<std::string> m_columnHeadings;
};

TfrmChooseQuestions::TfrmChooseQuestions(QWidget* parent) : TfrmBase("TfrmChooseQuestions", parent)
{
    setObjectName(QStringLiteral("frmChooseQuestions"));
    setWindowTitle(QStringLiteral("Choose Questions for the Sub-tests"));
    lblExam = new QLabel(this);
    lblExam->setObjectName(QStringLiteral("lblExam"));
    // The form is the parent, so Qt deletes the model along with it.
    m_model = new QuestionTicksModel(this);
    sgdQuestions = new QTableView(this);
    sgdQuestions->setObjectName(QStringLiteral("sgdQuestions"));
    sgdQuestions->setModel(m_model);
    sgdQuestions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdQuestions->setSelectionMode(QAbstractItemView::SingleSelection);
    sgdQuestions->horizontalHeader()->setDefaultSectionSize(21);
    sgdQuestions->horizontalHeader()->setMinimumSectionSize(21);
    sgdQuestions->verticalHeader()->setDefaultSectionSize(21);
    sgdQuestions->verticalHeader()->setMinimumSectionSize(21);
    // An item view receives its mouse events on the viewport, so a filter on the view itself would
    // miss the presses on cells.
    sgdQuestions->viewport()->installEventFilter(this);
    // A press on a heading is "any other click": the next Shift-press
    // toggles one cell only.
    for (auto* header : {sgdQuestions->horizontalHeader(), sgdQuestions->verticalHeader()})
        connect(header, &QHeaderView::sectionPressed, this, [this] { m_model->ticks.forgetPrevious(); });

    chkMoreThanOne = new QCheckBox(QStringLiteral("A &Question may be in more than one Sub-test"), this);
    chkMoreThanOne->setObjectName(QStringLiteral("chkMoreThanOne"));
    const auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnOK = button("btnOK", "&OK");
    btnCancel = button("btnCancel", "&Cancel");
    btnHelp = button("btnHelp", "Help");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowFormHelp(*this); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblExam);
    layout->addWidget(sgdQuestions, 1);
    layout->addWidget(chkMoreThanOne);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {btnOK, btnCancel, btnHelp})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    resize(600, 360);
}

TfrmChooseQuestions::~TfrmChooseQuestions() = default;

void TfrmChooseQuestions::setGrid(std::vector<std::string> rowNames, std::vector<std::string> columnHeadings,
                                  std::vector<std::vector<bool>> ticks)
{
    m_model->reset(std::move(rowNames), std::move(columnHeadings), std::move(ticks));
}

const QuestionTicks& TfrmChooseQuestions::ticks() const
{
    return m_model->ticks;
}

void TfrmChooseQuestions::showEvent(QShowEvent* event)
{
    // Every time the dialog is shown, the first Shift-press has no earlier press to extend from.
    FormActivate();
    TfrmBase::showEvent(event);
}

void TfrmChooseQuestions::FormActivate()
{
    m_model->ticks.forgetPrevious();
}

bool TfrmChooseQuestions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgdQuestions->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const auto index = sgdQuestions->indexAt(press->position().toPoint());
        // A press beside the cells gives an invalid index and becomes cell 0, 0, which the tick
        // rule takes as outside the grid: nothing is toggled and the previous press is forgotten.
        const QuestionCell cell = index.isValid() ? QuestionCell{index.column() + 1, index.row() + 1} : QuestionCell{};
        m_model->ticks.press(cell, press->modifiers().testFlag(Qt::ShiftModifier), chkMoreThanOne->isChecked());
        // One press may clear the same question in other rows or toggle a whole range, so every
        // cell is refreshed, not only the pressed one.
        m_model->changedAll();
        // The view does not get to see the press, so the current cell has to be moved by hand.
        if (index.isValid())
            sgdQuestions->setCurrentIndex(index);
        // Reports the press as handled, which keeps the view from acting on it as well.
        return true;
    }
    return TfrmBase::eventFilter(watched, event);
}

bool ChooseQuestions(QWidget* parent, ExamStyleQuestionChoice& choice)
{
    TfrmChooseQuestions form(parent);
    form.lblExam->setText(toQString(choice.Title));
    std::vector<std::string> headings;
    // Column headings are question numbers counted from Base: Base 21 with 3 columns gives 21, 22,
    // 23. The ticks themselves go by position, so the first column always stands for question
    // Base.
    for (int c = 0; c < choice.Columns; ++c)
        headings.push_back(std::to_string(choice.Base + c));
    // Row names and cells are passed as copies, while the headings, needed nowhere else, are
    // moved.
    form.setGrid(choice.RowNames, std::move(headings), choice.Cells);
    form.chkMoreThanOne->setChecked(choice.MoreThanOne);
    if (form.exec() != mrOk)
        return false;
    // The cells come back in the size of the grid, one row per name and all rows equally long,
    // even if they went in shorter.
    choice.Cells = form.ticks().cells();
    choice.MoreThanOne = form.chkMoreThanOne->isChecked();
    return true;
}

} // namespace km
