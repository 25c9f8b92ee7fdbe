// Edit | Responses: the candidate response editor opened on a response
// window's current candidate, walking the window's grid in its order.
#include "workspace/forms/editor/ResponseInfoForm.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/settings/KMGlob.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/editor/ResponseInfoSave.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QAction>
#include <QTableView>

namespace km {

namespace {

// The window's grid rows are the table's current order; a move selects the
// row in the grid, which moves the table with it.
class WindowCursor final : public CandidateCursor {
public:
    // Finds the grid and the Delete action by object name. Either lookup can give null, which move
    // and canDelete allow for.
    explicit WindowCursor(TMdiForm& window)
        : m_window(window), m_view(window.findChild<QTableView*>(QStringLiteral("dbgScannedData"))),
          m_delete(window.findChild<QAction*>(QStringLiteral("mnuDeleteCand")))
    {
    }

    // With no current row, row() is -1 and both atStart and atEnd are true, so there is nowhere to
    // move in either direction.
    bool atStart() const override { return row() <= 0; }
    bool atEnd() const override { return row() < 0 || row() >= m_window.model().rowCount() - 1; }

    // Tag 1 goes to the first row, 2 to the previous, 3 to the next and 4 to the last; another tag
    // does nothing. The ends hold: in a grid of 10 rows, tag 3 on row 9 stays on row 9.
    void move(int tag) override
    {
        const int last = m_window.model().rowCount() - 1;
        int target = row();
        switch (tag) {
        case 1:
            target = 0;
            break;
        case 2:
            target = std::max(target - 1, 0);
            break;
        case 3:
            target = std::min(target + 1, last);
            break;
        case 4:
            target = last;
            break;
        default:
            return;
        }
        // In an empty grid `last` is -1, so tags 3 and 4 end here.
        if (target < 0)
            return;
        // The document moves first, then the grid; the grid's row change makes the window go to
        // the same record and update its commands. Column 1 is the lowest used, which keeps the
        // current cell off the tick column.
        m_window.document().goToCandidate(m_window.model().recordOf(target));
        if (m_view)
            m_view->setCurrentIndex(m_window.model().index(target, std::max(m_view->currentIndex().column(), 1)));
    }

    bool canDelete() const override { return m_delete && m_delete->isEnabled(); }

    // Requires canDelete to hold, as m_delete is used without a check. The trigger runs the menu's
    // whole Delete command, including the refresh, before it returns, so the row count is the new
    // one; false means that no rows are left.
    bool deleteCurrent() override
    {
        m_delete->trigger();
        return m_window.model().rowCount() > 0;
    }

private:
    // Candidate 0 means that there is no current one. A negative result may also come from rowOf,
    // for a record the grid does not show.
    int row() const
    {
        const auto current = m_window.document().currentCandidate();
        return current == 0 ? -1 : m_window.model().rowOf(current);
    }

    TMdiForm& m_window;
    QTableView* m_view;
    QAction* m_delete;
};

} // namespace

namespace {

// The values are matched by position, so their order must follow the fields of EditorSetup. An
// empty scoring list is passed as a null pointer rather than as an empty list.
EditorSetup editorSetupOf(ResponseDocument& document, const TPaperInfo& papers, const TSystemRec& settings)
{
    return {*document.SheetDef,
            papers,
            *document.ExamTree,
            document.scoringList.empty() ? nullptr : &document.scoringList,
            settings,
            document.fileState.firstQuestionNumber,
            document.fileState.rangeFixed != 0,
            false};
}

} // namespace

void EditResponses(TMdiForm& window, const TSystemRec& settings, MessageService& messages)
{
    auto& document = window.document();
    if (document.recordCount() < 1 || document.currentCandidate() == 0)
        return;
    // Declared ahead of the model and the form, which work with it, so that it is destroyed after
    // them.
    TPaperInfo papers;
    papers.Load(*document.ExamTree, *document.SheetDef);
    CandidateEditorModel model(editorSetupOf(document, papers, settings), EditorMode::Edit);
    TableRecordStore store(document.table());
    store.onPosted = [&window](std::uint32_t) { window.MarkModified(); };
    WindowCursor cursor(window);
    ResponseInfoServices services{messages, store, &cursor, &document.RecordCount, nullptr, {},
                                  [&window] { window.UpdateCommandStates(); }, nullptr, false, {}};
    {
        // The inner block destroys the form before the grid is refreshed below.
        TfrmResponseInfo form(model, std::move(services), &window);
        form.ShowEdit(1);
    }
    // The saved rows show in the grid, on the candidate the editor ended on.
    const auto record = document.currentCandidate();
    auto* view = window.findChild<QTableView*>(QStringLiteral("dbgScannedData"));
    // Read before the refresh, which can clear the grid's current cell.
    const int column = view ? std::max(view->currentIndex().column(), 1) : 1;
    window.model().refresh();
    // A record that has no row any more falls back to row 0.
    if (view && record != 0)
        view->setCurrentIndex(window.model().index(std::max(window.model().rowOf(record), 0), column));
    window.UpdateCommandStates();
}

// Uses the caller's model and save function and passes no cursor, so this editor stays on the one
// sheet. The form's result goes back to the caller unchanged.
int ResponseInfoAcceptance::reviewSheet(CandidateEditorModel& model, const std::function<bool()>& save)
{
    auto& document = m_window.document();
    TableRecordStore store(document.table());
    TfrmResponseInfo form(
        model, {m_messages, store, nullptr, &document.RecordCount, nullptr, {}, {}, nullptr, false, save}, &m_window);
    return form.ShowAcceptance();
}

// viewOnly is set before the form is built on the model. The services carry no cursor, no record
// count and no save function, and the store has no onPosted, so nothing here marks the file as
// modified.
void ResponseInfoAcceptance::viewExisting(int paper)
{
    auto& document = m_window.document();
    TPaperInfo papers;
    papers.Load(*document.ExamTree, *document.SheetDef);
    CandidateEditorModel model(editorSetupOf(document, papers, m_settings), EditorMode::Edit);
    model.viewOnly = true;
    TableRecordStore store(document.table());
    TfrmResponseInfo form(model, {m_messages, store, nullptr, nullptr, nullptr, {}, {}, nullptr, false, {}},
                          &m_window);
    form.ShowEdit(paper);
}

} // namespace km
