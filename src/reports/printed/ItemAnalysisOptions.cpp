// The response orders the Item Analysis options offer.
#include "reports/printed/ItemAnalysisOptions.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ResponseScoring.h"
#include "model/sheet/SheetDef.h"
#include "reports/ReportRunContext.h"

namespace km {

namespace {

// The designed captions, kept when the choice is not offered.
const std::vector<std::string> kDesignedItems{
    "&Response Number ", "&Item Point Biserial Correlation Coefficient", "&Question Correlation Coefficient"};

// The paper of the chosen exam: the one holding its first response when it
// has a contiguous range, else the paper in force for it.
const TPaperSpec* examPaper(const ReportRunContext& context)
{
    const TExamInfo& exam = *context.exam;
    const int index =
        exam.FirstResponse > 0 ? PaperOfResponse(context.sheet.Info, exam.FirstResponse) : exam.ExamPaper - 1;
    return index < 0 ? nullptr : GetPaperSpec(context.sheet.Info, index + 1);
}

} // namespace

ItemAnalysisSortChoice itemAnalysisSortChoice(const ReportRunContext& context)
{
    ItemAnalysisSortChoice choice;
    choice.offered = HasSingleCorrectAnswers(context.scoring, context.sheet.Info);
    if (!choice.offered) {
        choice.items = kDesignedItems;
        return choice;
    }
    choice.items.push_back("Response Number");
    const TPaperSpec* paper = examPaper(context);
    if (!paper || paper->SheetStyle != 0 || paper->Parts < 2) {
        choice.items.push_back("Question Point Biserial Correlation Coefficient");
    } else {
        choice.items.push_back("Item Point Biserial Correlation Coefficient");
        choice.items.push_back("Question Correlation Coefficient");
    }
    return choice;
}

} // namespace km
