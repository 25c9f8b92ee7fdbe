// The character grid's cell editor: the length limit, the form's key filter
// and the keys that carry the editing to a neighbouring cell.
#include "foundation/forms/CharGrid.h"

#include "platform/Codec.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace km {

namespace {

// Handles keys and painting for a table grid whose cells are edited in a line edit. While an
// editor is open, the delegate's event filter offers a key press to OnKeyDown, then asks
// CharGridEditorMove whether it leaves the cell, then passes a typed character through OnKeyPress
// and CharGridAcceptsKey; what remains goes to Qt's own delegate. Without an open editor, the
// grid's keyPressEvent offers the key to OnKeyDown and otherwise leaves it to the table.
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
        // Zero means no limit here, but QLineEdit would take a maximum of 0 literally and accept
        // no text, so its default is left in place.
        if (m_grid->charsPerCell() > 0)
            editor->setMaxLength(m_grid->charsPerCell());
        (void)option;
        (void)index;
        return editor;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (m_grid->OnDrawCell) {
            // The hook may change pen, brush or clipping; save and restore keep that out of the
            // default painting below and out of the next cells.
            painter->save();
            const bool drawn = m_grid->OnDrawCell(*painter, option.rect, index.row(), index.column());
            painter->restore();
            if (drawn)
                return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* editor = qobject_cast<QLineEdit*>(watched);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Local copies of the current cell: OnKeyDown gets them by reference and writes the
            // target cell into them.
            int row = m_grid->currentRow();
            int column = m_grid->currentColumn();
            if (m_grid->OnKeyDown && m_grid->OnKeyDown(key->key(), row, column)) {
                // The order matters: the text is committed while the editor still exists and its
                // cell is still current, and only then does the current cell change. NoHint keeps
                // the view from choosing another cell to edit by itself.
                emit commitData(editor);
                emit closeEditor(editor, NoHint);
                m_grid->setCurrentCell(row, column);
                return true;
            }
            const CellMove move = CharGridEditorMove(gridKey(key->key(), key->modifiers()), editor->cursorPosition(),
                                                     int(editor->text().size()), int(editor->selectedText().size()));
            if (move != CellMove::None) {
                emit commitData(editor);
                emit closeEditor(editor, NoHint);
                m_grid->moveCell(move);
                return true;
            }
            const QString text = key->text();
            // Arrow and function keys carry no text and skip this step, as do Ctrl shortcuts.
            // Backspace can carry a single control character, so the filter may see it too.
            if (text.size() == 1 && !(key->modifiers() & Qt::ControlModifier)) {
                const std::string stored = utf8ToCp1252(text.toStdString());
                const char pressed = stored.empty() ? '?' : stored.front();
                char typed = pressed;
                if (m_grid->OnKeyPress)
                    m_grid->OnKeyPress(typed);
                // The filter judges the character as OnKeyPress left it. Returning true swallows a
                // refused key, so the editor never sees it.
                if (!CharGridAcceptsKey(m_grid->OnAcceptKey, typed, int(editor->text().size()),
                                        int(editor->selectedText().size()), m_grid->charsPerCell()))
                    return true;
                // The event still holds the original character, so a changed one ("a" made "A") is
                // inserted by hand, replacing any selection, and the event stops here. The
                // unsigned cast keeps codes above 0x7F, negative where char is signed, from
                // failing the test for control characters.
                if (typed != pressed && static_cast<unsigned char>(typed) >= 0x20) {
                    editor->insert(QString::fromStdString(cp1252ToUtf8(std::string(1, typed))));
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    // Not owned: the grid is the delegate's parent and deletes it, so the pointer stays valid for
    // the delegate's life.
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
    CursorAction action = MoveNext;
    switch (move) {
    case CellMove::Left:
        action = MoveLeft;
        break;
    case CellMove::Right:
        action = MoveRight;
        break;
    case CellMove::Up:
        action = MoveUp;
        break;
    case CellMove::Down:
        action = MoveDown;
        break;
    case CellMove::PageUp:
        action = MovePageUp;
        break;
    case CellMove::PageDown:
        action = MovePageDown;
        break;
    case CellMove::Next:
        action = MoveNext;
        break;
    case CellMove::Previous:
        action = MovePrevious;
        break;
    case CellMove::None:
        return;
    }
    // The view's own cursor moves step over disabled cells (a response
    // editor's cells beyond a question's choices), which a plain +1 would not.
    const QModelIndex target = moveCursor(action, Qt::NoModifier);
    // An invalid index means there is no cell to go to, and the current one stays.
    if (target.isValid())
        setCurrentIndex(target);
}

void TCharGrid::keyPressEvent(QKeyEvent* event)
{
    int row = currentRow();
    int column = currentColumn();
    // While a cell is being edited, the delegate's filter has already offered the key to
    // OnKeyDown; the state test prevents a second call if the editor passes the key up to the
    // grid.
    if (state() != EditingState && OnKeyDown && OnKeyDown(event->key(), row, column)) {
        setCurrentCell(row, column);
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

} // namespace km
