// Finds text a user cannot read in a window: a label, check box or radio
// button narrower than its text, a tree column or list that cuts its items
// short, and a label that shows a literal '&' because its mnemonic has no buddy.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace km::test {

// One line per fault, naming the control by its object name (or its class
// and text when unnamed) and what is wrong. Walks every control that is
// shown, or would be shown with `root`; lay the window out first (show it).
std::vector<std::string> unreadableTexts(const QWidget& root);

// The same for every page of every QStackedWidget and QTabWidget in `root`,
// each page made current in turn (the first page is current again after).
std::vector<std::string> unreadableTextsOnAllPages(QWidget& root);

// Shows `root`, lets its layout settle, and walks all its pages.
std::vector<std::string> unreadableTextsWhenShown(QWidget& root);

// Makes the application font `factor` times as large (1.25 stands in for a
// screen set to 125 %) for the guard's lifetime.
class ScaledApplicationFont {
public:
    explicit ScaledApplicationFont(double factor);
    ~ScaledApplicationFont();
    ScaledApplicationFont(const ScaledApplicationFont&) = delete;
    ScaledApplicationFont& operator=(const ScaledApplicationFont&) = delete;

private:
    QString m_previous;
};

} // namespace km::test
