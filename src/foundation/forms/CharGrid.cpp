// The character grid's cell editor: the length limit, the form's key filter
// and the keys that carry the editing to a neighbouring cell.
#include "foundation/forms/CharGrid.h"

#include "platform/Codec.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace km {

namespace {

GridKey gridKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Left:
        return GridKey::Left;
    case Qt::Key_Right:
        return GridKey::Right;
    case Qt::Key_Up:
        return GridKey::Up;
    case Qt::Key_Down:
        return GridKey::Down;
    case Qt::Key_PageUp:
        return GridKey::PageUp;
    case Qt::Key_PageDown:
        return GridKey::PageDown;
    case Qt::Key_Tab:
        return modifiers & Qt::ShiftModifier ? GridKey::BackTab : GridKey::Tab;
    case Qt::Key_Backtab:
        return GridKey::BackTab;
    default:
        return GridKey::Other;
    }
}

class CharCellDelegate final : public QStyledItemDelegate {
public:
    explicit CharCellDelegate(TCharGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName("InplaceEditor");
        editor->setFrame(false);
        if (m_grid->charsPerCell() > 0)
            editor->setMaxLength(m_grid->charsPerCell());
        (void)option;
        (void)index;
        return editor;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* editor = qobject_cast<QLineEdit*>(watched);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const CellMove move = CharGridEditorMove(gridKey(key->key(), key->modifiers()), editor->cursorPosition(),
                                                     int(editor->text().size()), int(editor->selectedText().size()));
            if (move != CellMove::None) {
                emit commitData(editor);
                emit closeEditor(editor, NoHint);
                m_grid->moveCell(move);
                return true;
            }
            const QString text = key->text();
            if (text.size() == 1 && !(key->modifiers() & Qt::ControlModifier)) {
                const std::string stored = utf8ToCp1252(text.toStdString());
                const char typed = stored.empty() ? '?' : stored.front();
                if (!CharGridAcceptsKey(m_grid->OnAcceptKey, typed, int(editor->text().size()),
                                        int(editor->selectedText().size()), m_grid->charsPerCell()))
                    return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    TCharGrid* m_grid;
};

} // namespace

TCharGrid::TCharGrid(QWidget* parent) : QTableWidget(parent)
{
    setItemDelegate(new CharCellDelegate(this));
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                    | QAbstractItemView::EditKeyPressed);
}

void TCharGrid::moveCell(CellMove move)
{
    int row = currentRow();
    int column = currentColumn();
    const int page = std::max(1, viewport()->height() / std::max(1, rowHeight(std::max(row, 0))) - 1);
    switch (move) {
    case CellMove::Left:
        --column;
        break;
    case CellMove::Right:
        ++column;
        break;
    case CellMove::Up:
        --row;
        break;
    case CellMove::Down:
        ++row;
        break;
    case CellMove::PageUp:
        row -= page;
        break;
    case CellMove::PageDown:
        row += page;
        break;
    case CellMove::Next:
        if (++column >= columnCount()) {
            column = 0;
            ++row;
        }
        break;
    case CellMove::Previous:
        if (--column < 0) {
            column = columnCount() - 1;
            --row;
        }
        break;
    case CellMove::None:
        return;
    }
    row = std::clamp(row, 0, rowCount() - 1);
    column = std::clamp(column, 0, columnCount() - 1);
    setCurrentCell(row, column);
}

} // namespace km
