// Setting up the report context of a run.
#include "reports/ReportRunContext.h"

#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"

namespace km {

void ReportRunContext::setExam(TExamInfo& node, int index)
{
    exam = &node;
    examIndex = index;
    // Starting from an empty layout drops what the previous report left, such as its current
    // paper. The layout is loaded from the whole tree, not the chosen node.
    papers = TPaperInfo{};
    papers.Load(root, sheet);
}

// The pointers lead into this context, which must outlive `scores`.
void ReportRunContext::fillScoreContext(ReportContext& scores)
{
    scores.Options = ExamScoreOptionsFrom(settings);
    scores.Scoring = &scoring;
    scores.Exam = exam;
    scores.Table = &candidates;
    scores.SheetDef = &sheet;
    scores.SelectionOffset = examIndex;
    scores.Root = &root;
    scores.Papers = &papers;
    scores.progress = &runProgress;
}

} // namespace km
