// The subtest style of the Performance Breakdown: a letter-like page per
// candidate printed from the operator's templates.
#include "reports/printed/breakdown/BreakdownRun.h"

#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/scoring/CandidateInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"

namespace km {

namespace {

// Prints one candidate's page from top to bottom: logo, sub-header, grade text, a line for each
// exam node that qualifies, and a footer placed from the page's lower edge. Each template is
// filled by ExpandTemplateFields before TemplatePrinter reads it, so directives are found in text
// that already holds the candidate's values. Position 1 supplies the fields everywhere except in
// the node lines, which use their own position. The helpers here choose the grade text by name,
// letter case ignored.
bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The grade text named after the grade, else the one named "default".
const std::string* gradeText(const std::vector<std::string>& grades, std::string_view grade)
{
    // The name ends at the first '=', so the text after it may contain more of them.
    const auto find = [&grades](std::string_view name) -> const std::string* {
        for (const std::string& line : grades) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos && sameText(std::string_view(line).substr(0, equals), name))
                return &line;
        }
        return nullptr;
    };
    const std::string* line = find(grade);
    return line ? line : find("default");
}

} // namespace

void PrintSubtestBreakdown(BreakdownRun& run, int position, const TCandidateInfo& candidate)
{
    auto& canvas = run.canvas;
    const TBreakdownOptions& options = run.options;
    TemplatePrinter printer(canvas, run.pictures);
    const auto expand = [&](std::string_view text, int at) {
        return ExpandTemplateFields(text, candidate, run.nodes, at);
    };
    run.pictures.draw(canvas, "logo", 0, 0, 0, 0);
    printer.printTemplateText(expand(options.SubHeader, 1));

    const TExamScoreEntry* own = run.entry(candidate, 1);
    // Without an entry the lookup uses an empty name, which normally ends at "default"; if that is
    // absent too, nothing is printed.
    if (const std::string* line = gradeText(options.Grades, own ? own->Grade.view() : std::string_view()))
        printer.printTemplateText(expand(std::string_view(*line).substr(line->find('=') + 1), 1));

    const std::string subjectHeader = expand(options.SubSubjectHeader, 1);
    // A blank header drops the whole list of nodes, not just its heading.
    if (!TrimStr(subjectHeader).empty()) {
        printer.printTemplateText(subjectHeader);
        for (int i = 1; i <= int(run.nodes.size()); ++i) {
            if (run.context.sheet.Selections && i != position)
                continue;
            if (i == 1 && !options.SubIncludeTotal)
                continue;
            const TExamScoreEntry* entry = run.entry(candidate, i);
            // A missing entry counts like a raw score of 0: both are left out unless
            // SubIncludeZero is set.
            if (options.SubIncludeZero || (entry && entry->Raw != 0)) {
                // parseStyleTags does not end the line, so newLine follows; this way even an empty
                // expansion takes up a line.
                printer.parseStyleTags(expand(options.SubSubject, i));
                canvas.newLine();
            }
        }
    }

    const std::string footer = expand(options.SubFooter, 1);
    // The footer starts one line height above the bottom margin, however far down the node lines
    // reached.
    canvas.setY(canvas.pageHeight() - canvas.unprintable().bottom - canvas.bottomMargin() - canvas.lineHeight());
    printer.printTemplateText(footer);
    // Tab stops set by a directive would otherwise stay on the canvas after this page.
    canvas.clearTabs();
}

} // namespace km
