// The response window's Search menu.
#include "workspace/forms/response/ResponseCommands.h"

#include "foundation/services/MessageService.h"
#include "foundation/forms/QtServices.h"
#include "model/exam/ExamInfo.h"
#include "model/forms/SearchSubTest.h"
#include "model/resfile/ResponseDocument.h"
#include "model/settings/KMGlob.h"
#include "workspace/forms/response/ResponseWindow.h"
#include "workspace/forms/search/QuickSearchDialog.h"
#include "workspace/forms/search/SearchWizardDialog.h"
#include "workspace/search/CandidateSearch.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace km {

// Fills the menu from a table, one row for each kind of search that differs only in its mode, then
// adds the commands with handlers of their own. The number and name captions use the labels found
// in the settings at this moment.
SearchCommands::SearchCommands(TMdiForm& window)
    : ResponseMenu(window, "mnuSearch", tr("&Search"), tr("Search in current file"))
{
    const auto& settings = m_window.m_settings;
    const struct {
        const char* name;
        QString caption;
        QString hint;
        QKeySequence shortcut;
        std::uint8_t mode;
    } searches[] = {
        {"mnuSearchNumber", tr("Search by ") + toQString(settings.CandNoLabel), tr("Find a record by candidate number"),
         QKeySequence(tr("Ctrl+F")), kSearchNumber},
        {"mnuSearchName", tr("Search by ") + toQString(settings.CandNameLabel), tr("Find a record by candidate name"),
         QKeySequence(tr("Ctrl+Shift+F")), kSearchName},
        {"mnuSearchError", tr("Search for &Error"), tr("Find a candidate with errors"), QKeySequence(tr("Ctrl+E")),
         kSearchError},
        {"mnuSearchChange", tr("Search for &Change"), tr("Find a candidate with changes"),
         QKeySequence(tr("Ctrl+Shift+E")), kSearchChange},
    };
    // The mode is copied into the handler, because the table is a local that is gone by the time
    // the command is chosen.
    for (const auto& s : searches)
        command(s.name, s.caption, s.hint, s.shortcut, [this, m = s.mode] { quickSearch(m); })
            ->setData(static_cast<int>(s.mode));
    command("mnuSearchSubTest", tr("Search by SubTest"), {}, QKeySequence(tr("Ctrl+W")), [this] { searchSubTest(); });
    command("mnuSearchSearchWizard", tr("Search using &Wizard"), {}, QKeySequence(tr("Ctrl+Shift+W")),
            [this] { searchWizard(); });
    command("mnuRepeatSearch", tr("Repeat Search"), {}, QKeySequence(Qt::Key_F3), [this] { quickSearch(kSearchRepeat); })
        ->setData(static_cast<int>(kSearchRepeat));
    // An exam without a name label has no use for the name search, so its entry is hidden. It is
    // looked up by the object name given in the table, and the two spellings must agree.
    m_menu->findChild<QAction*>(QStringLiteral("mnuSearchName"))->setVisible(!settings.CandNameLabel.empty());
}

// The quick searches by their kind (kSearchRepeat repeats the last without
// showing the dialog).
void SearchCommands::quickSearch(std::uint8_t mode)
{
    auto& document = m_window.document();
    TfrmQuickSearch dialog(document.table(), *document.SheetDef, m_window.m_settings, m_window.m_messages, &m_window);
    dialog.SearchMode = mode;
    // The dialog loads its controls when it is shown. A repeat never shows it, so LoadSearch has
    // to be called before RunSearch or the search would start from empty controls.
    if (mode == kSearchRepeat) {
        dialog.LoadSearch();
        dialog.RunSearch(true);
    } else {
        dialog.exec();
    }
    m_window.ShowCurrentCandidate();
    // Set only on a hit, so a search given up does not open the responses. editResponses may still
    // stop to ask for a key first.
    if (dialog.ShowResponsesAfter)
        m_window.editResponses();
    m_window.UpdateCommandStates();
}

// Replaces the present selection with the candidates of one subtest.
void SearchCommands::searchSubTest()
{
    auto& document = m_window.document();
    TfrmSearchSubTest dialog(&m_window);
    dialog.SetRootExam(*document.ExamTree);
    // OK without a choice gives a negative index and is treated like Cancel. The test stands
    // before DeselectAll so that the old selection survives both.
    if (dialog.exec() != mrOk || dialog.ChosenIndex() < 0)
        return;
    m_window.DeselectAll();
    try {
        SelectSubTestCandidates(document.table(), *document.SheetDef, dialog.ChosenIndex());
    } catch (...) {
        m_window.SelectionsChanged(); // what was selected before the failure shows
        throw;
    }
    m_window.SelectionsChanged();
}

void SearchCommands::searchWizard()
{
    TfrmSearchWizard wizard(m_window, m_window.m_settings, m_window.m_messages, &m_window);
    wizard.exec();
    // Needed after Cancel as well, because the wizard changes selections while it is open and its
    // Cancel button clears them.
    m_window.SelectionsChanged();
}

} // namespace km
