// What one report run works on, passed explicitly to every writer: the
// settings, the open response file's scoring list, exam tree, sheet and
// candidate table, the chosen exam, the paper layout of the run, the
// progress channel, the clock and the cancel flag of printing.
#pragma once

#include "foundation/services/Progress.h"
#include "model/exam/PaperInfo.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace km {

class CandidateRowSource;
class Clock;
class ScoringList;
class TExamInfo;
struct ReportContext;
struct TSheetDef;
struct TSystemRec;

// The operator's request to stop printing. Raised from the dialog's Cancel;
// every writer clears it when it starts, and the score calculation and the
// candidate loops stop once it is raised.
class ReportCancel {
public:
    void raise() noexcept { m_raised = true; }
    void clear() noexcept { m_raised = false; }
    bool raised() const noexcept { return m_raised; }

private:
    bool m_raised = false;
};

// The run's progress channel with the cancel flag of printing added: the
// calculations stop on either.
class ReportProgress final : public Progress {
public:
    ReportProgress(Progress& outer, const ReportCancel& cancel) : m_outer(outer), m_cancel(cancel) {}
    void hint(std::string_view text) override { m_outer.hint(text); }
    void gaugeShow(int maximum) override { m_outer.gaugeShow(maximum); }
    void gaugeSet(int position) override { m_outer.gaugeSet(position); }
    void gaugeStep(int by) override { m_outer.gaugeStep(by); }
    void gaugeHide() override { m_outer.gaugeHide(); }
    void pump() override { m_outer.pump(); }
    bool cancelled() const override { return m_cancel.raised() || m_outer.cancelled(); }

private:
    Progress& m_outer;
    const ReportCancel& m_cancel;
};

struct ReportRunContext {
    ReportRunContext(const TSystemRec& theSettings, const ScoringList& theScoring, TExamInfo& theRoot,
        const TSheetDef& theSheet, CandidateRowSource& theCandidates, Progress& theProgress, const Clock& theClock)
        : settings(theSettings), scoring(theScoring), root(theRoot), exam(&theRoot), sheet(theSheet),
          candidates(theCandidates), progress(theProgress), clock(theClock)
    {
    }

    const TSystemRec& settings;
    const ScoringList& scoring;
    TExamInfo& root;
    TExamInfo* exam;   // the chosen node; the root for the whole exam
    int examIndex = 0; // its place in the dialog's exam list, 0 for the whole exam
    const TSheetDef& sheet;
    CandidateRowSource& candidates;
    Progress& progress;
    const Clock& clock;
    ReportCancel cancel;
    // The response file's name as the page header shows it.
    std::string responseFileName;
    std::filesystem::path responseFile; // the response file itself; its companions sit beside it
    // The paper layout of the running report, loaded from tree and sheet.
    TPaperInfo papers;

    // Points the context at a chosen exam node and loads the paper layout.
    void setExam(TExamInfo& node, int index);
    // The run's progress: the operator's, stopped also by the cancel flag.
    ReportProgress runProgress{progress, cancel};

    // Fills the score calculation's context from this one.
    void fillScoreContext(ReportContext& scores);
};

} // namespace km
