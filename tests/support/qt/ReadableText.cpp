// The readable-text walk.
#include "support/qt/ReadableText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>

namespace km::test {
namespace {

// Finds texts in a widget tree that are cut off or show a stray '&'. The basic walk sends each
// visible label, check box, radio button, tree and list to a check that compares the width needed
// with the width there is and adds one line per fault. Wider walks show the window first, or turn
// the pages of stacks and tab widgets and repeat the basic walk on each. The measurements depend
// on a finished layout and on the application font, which a guard type can scale for a test.
QString nameOf(const QWidget& widget, const QString& text)
{
    if (!widget.objectName().isEmpty())
        return widget.objectName();
    return QString::fromLatin1(widget.metaObject()->className()) + " \"" + text + "\"";
}

// The text as drawn when '&' marks a mnemonic: "&&" is one '&', a single
// '&' vanishes.
QString withoutMnemonics(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the mark and takes the character after it as it stands: "Save && &Quit" becomes
        // "Save & Quit". An '&' at the very end has nothing to mark and is kept.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// A single '&' before a letter or digit, which a label without a buddy
// shows as it stands.
bool hasMnemonicMark(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        // Steps over both characters, so that the second '&' is not read as a mark of its own.
        // "R&D" is reported, while "A && B" and "A & B" are not.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        if (text[i + 1].isLetterOrNumber())
            return true;
    }
    return false;
}

int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    // Line breaks start new lines, so the longest line decides the width and not the whole text.
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

bool isRichText(const QLabel& label)
{
    return label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

void checkLabel(const QLabel& label, std::vector<std::string>& faults)
{
    const QString text = label.text();
    // Measuring rich text would count its markup as visible characters.
    if (text.isEmpty() || isRichText(label))
        return;
    const QString name = nameOf(label, text);
    if (!label.buddy() && hasMnemonicMark(text))
        faults.push_back((name + ": shows a literal '&' in \"" + text + "\"").toStdString());
    // A wrapping label breaks its lines to fit, so the width of the unbroken text says nothing.
    if (label.wordWrap())
        return;
    const QString shown = label.buddy() ? withoutMnemonics(text) : text;
    // The margin applies on both sides and the indent on one. A negative indent means Qt picks it,
    // and counts as 0 here. A text 80 pixels wide with margin 2 and indent -1 needs 84.
    const int needed = widestLine(label.fontMetrics(), shown) + 2 * label.margin() + std::max(label.indent(), 0);
    const int room = label.contentsRect().width();
    if (needed > room)
        faults.push_back((name + ": \"" + shown + "\" needs " + QString::number(needed) + " pixels, has "
                          + QString::number(room))
                             .toStdString());
}

void checkButton(const QAbstractButton& button, std::vector<std::string>& faults)
{
    // Check boxes and radio buttons draw their text beside the mark and cut
    // it at their edge; their size hint has no minimum of its own.
    if (!qobject_cast<const QCheckBox*>(&button) && !qobject_cast<const QRadioButton*>(&button))
        return;
    if (button.text().isEmpty())
        return;
    const int needed = button.sizeHint().width();
    if (needed > button.width())
        faults.push_back((nameOf(button, button.text()) + ": \"" + withoutMnemonics(button.text()) + "\" needs "
                          + QString::number(needed) + " pixels, has " + QString::number(button.width()))
                             .toStdString());
}

void checkTree(QTreeWidget& tree, std::vector<std::string>& faults)
{
    // Columns narrower than their items elide them ("Data Capture Met...").
    for (int column = 0; column < tree.columnCount(); ++column) {
        if (tree.isColumnHidden(column))
            continue;
        // QTreeView makes this method protected, so it is called through the base class; the call
        // is virtual and still runs the tree's own version.
        const int needed = static_cast<const QAbstractItemView&>(tree).sizeHintForColumn(column);
        const int room = tree.columnWidth(column);
        if (needed > room)
            faults.push_back((nameOf(tree, QString::number(column)) + ": column " + QString::number(column)
                              + " needs " + QString::number(needed) + " pixels, has " + QString::number(room))
                                 .toStdString());
    }
}

void checkList(QListView& list, std::vector<std::string>& faults)
{
    // An item drawn in less room than it asks for is elided.
    const QAbstractItemModel* model = list.model();
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(list.rootIndex()); ++row) {
        const QModelIndex index = model->index(row, list.modelColumn(), list.rootIndex());
        if (list.isRowHidden(row))
            continue;
        const int needed = static_cast<const QAbstractItemView&>(list).sizeHintForIndex(index).width();
        // In viewport coordinates. An item 300 pixels wide at the left edge of a 200-pixel
        // viewport has 200 pixels of room.
        const QRect rect = list.visualRect(index);
        // Room up to the visible edge: an item that needs sideways scrolling
        // is cut short as the list opens.
        const int room = std::min(rect.width(), list.viewport()->width() - std::max(rect.left(), 0));
        if (needed > room)
            faults.push_back((nameOf(list, QString()) + ": \"" + index.data().toString() + "\" needs "
                              + QString::number(needed) + " pixels, has " + QString::number(room))
                                 .toStdString());
    }
}

bool shownWith(const QWidget& widget, const QWidget& root)
{
    // Visibility is judged relative to the root, so the walk also works while the root itself is
    // hidden. Pages of a stack that are not current count as hidden.
    return &widget == &root || widget.isVisibleTo(&root);
}

} // namespace

std::vector<std::string> unreadableTexts(const QWidget& root)
{
    std::vector<std::string> faults;
    // The search covers descendants at any depth but not the root itself.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!shownWith(*widget, root))
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            checkLabel(*label, faults);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            checkButton(*button, faults);
        else if (auto* tree = qobject_cast<QTreeWidget*>(widget))
            checkTree(*tree, faults);
        else if (auto* list = qobject_cast<QListView*>(widget))
            checkList(*list, faults);
    }
    return faults;
}

std::vector<std::string> unreadableTextsOnAllPages(QWidget& root)
{
    std::vector<std::string> faults = unreadableTexts(root);
    // Texts outside the turning pages are measured again on each page, so a fault with the same
    // wording is added once.
    const auto add = [&faults](const std::vector<std::string>& more) {
        for (const auto& fault : more)
            if (std::find(faults.begin(), faults.end(), fault) == faults.end())
                faults.push_back(fault);
    };
    for (QStackedWidget* stack : root.findChildren<QStackedWidget*>()) {
        // A tab widget keeps its pages in an inner stack. Turning that stack directly would bypass
        // the tab bar, so the loop over tab widgets below handles it.
        if (qobject_cast<QTabWidget*>(stack->parentWidget()))
            continue; // the tab widget turns its own pages
        const int current = stack->currentIndex();
        for (int page = 0; page < stack->count(); ++page) {
            stack->setCurrentIndex(page);
            // Lets the newly shown page be laid out before it is measured.
            QApplication::processEvents();
            add(unreadableTexts(root));
        }
        // The page that was current comes back, so each stack is turned while the others show
        // their original pages.
        stack->setCurrentIndex(current);
    }
    for (QTabWidget* tabs : root.findChildren<QTabWidget*>()) {
        const int current = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QApplication::processEvents();
            add(unreadableTexts(root));
        }
        tabs->setCurrentIndex(current);
    }
    return faults;
}

std::vector<std::string> unreadableTextsWhenShown(QWidget& root)
{
    root.show();
    QApplication::processEvents();
    // Forces pending layout work, so that sizes are final before measuring. A root without a
    // layout skips this.
    if (root.layout())
        root.layout()->activate();
    QApplication::processEvents();
    return unreadableTextsOnAllPages(root);
}

ScaledApplicationFont::ScaledApplicationFont(double factor) : m_previous(QApplication::font().toString())
{
    QFont font = QApplication::font();
    // A font set in pixels reports a point size of -1, so its pixel size is scaled and rounded
    // instead: 13 pixels times 1.5 gives 20.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(int(font.pixelSize() * factor + 0.5));
    QApplication::setFont(font);
}

ScaledApplicationFont::~ScaledApplicationFont()
{
    QFont font;
    // Rebuilds the font from the description saved before scaling. Nested guards must therefore
    // end in reverse order.
    font.fromString(m_previous);
    QApplication::setFont(font);
}

} // namespace km::test
