// The menus the response window merges into the main window's bar, one
// class per menu: each owns its actions, and each action runs one command
// on the window's file through the window's error handling.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QMenu;

namespace km {

class TMdiForm;

class ResponseMenu : public QObject {
    Q_OBJECT
public:
    ResponseMenu(TMdiForm& window, const char* name, const QString& title, const QString& hint);
    QMenu* menu() const noexcept { return m_menu; }

protected:
    // An action of this menu that runs `run`; its shortcut acts on this
    // window only.
    QAction* command(const char* name, const QString& caption, const QString& hint, const QKeySequence& shortcut,
                     std::function<void()> run);

    TMdiForm& m_window;
    QMenu* m_menu;
};

// Edit: the selection, deleting, the answer key and scores, the exam
// definition, versions and grade schemes, and the candidate editor.
class EditCommands final : public ResponseMenu {
    Q_OBJECT
public:
    explicit EditCommands(TMdiForm& window);

private:
    void deleteCandidates();
};

// Search: the quick searches, the search by sub-test and the wizard.
class SearchCommands final : public ResponseMenu {
    Q_OBJECT
public:
    explicit SearchCommands(TMdiForm& window);

private:
    void quickSearch(std::uint8_t mode);
    void searchSubTest();
    void searchWizard();
};

// Data: reading sheets, importing the answer key and candidates, the
// candidate number range and the reader's settings.
class DataCommands final : public ResponseMenu {
    Q_OBJECT
public:
    explicit DataCommands(TMdiForm& window);

private:
    void setCandidateRange();
    void selectScanner();
};

// Print: the reports and the overprinting of candidate sheets.
class PrintCommands final : public ResponseMenu {
    Q_OBJECT
public:
    explicit PrintCommands(TMdiForm& window);

private:
    void printReports();
    void overprintCandidateSheets();
};

} // namespace km
