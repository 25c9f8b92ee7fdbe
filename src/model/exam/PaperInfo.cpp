// Loading the paper layout of an exam and the small lookups that go with it.
#include "model/exam/PaperInfo.h"

#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"

#include <algorithm>
#include <stdexcept>

namespace km {

namespace {

// Layout numbers are 16-bit unsigned; a negative first response (a
// non-contiguous node) has no position and reads as 0.
std::uint16_t toLayoutNumber(std::int32_t value) noexcept
{
    // The clamp comes before the cast, so 70000 becomes 65535 instead of wrapping round to 4464.
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(value, 0, 0xFFFF));
}

// The paper specs the paper walks go over: the sub-test parts' first
// papers, or the sheet's papers.
template <typename Visit>
void forEachPaperSpec(const TSheetDefInfo& info, Visit visit)
{
    // Upper bound of either walk; entries from index 256 on are not visited.
    constexpr std::size_t kMostWalked = 256;
    if (info.hasSubTestParts()) {
        for (std::size_t k = 0; k < info.SubTestParts.size() && k < kMostWalked; ++k) {
            const auto& part = info.SubTestParts[k];
            // A part without papers ends the whole walk rather than being skipped, so parts behind
            // it are not reached. The visitor gets the 0-based index and returns false to stop.
            if (part.Papers.empty() || !visit(static_cast<int>(k), part.Papers.front()))
                return;
        }
        return;
    }
    for (std::size_t k = 0; k < info.Papers.size() && k < kMostWalked; ++k)
        if (!visit(static_cast<int>(k), info.Papers[k]))
            return;
}

} // namespace

void TPaperInfo::Load(const TExamInfo& root, const TSheetDef& sheet)
{
    // PaperCount doubles as the loaded mark. A tree whose children all have paper number 0 leaves
    // it at 0, so the next call walks the tree again.
    if (PaperCount != 0)
        return;

    // Built aside and taken over at the end, so a refused tree leaves this
    // layout unloaded rather than half filled.
    TPaperInfo layout;
    // The whole object is replaced at the end, so the two fields that do not come from the tree or
    // the sheet are carried over here; without this, loading would reset them.
    layout.CurrentPaper = CurrentPaper;
    layout.PapersTaken = PapersTaken;
    // Seed of the running sum: question numbers start at 1. Papers of 40 and 30 questions give
    // Offsets 1, 41, 71, so paper 2 begins at Offsets[1] = 41, and the last entry is one past the
    // last question.
    layout.Offsets[0] = 1;

    const auto& info = sheet.Info;
    if (!info.hasSubTestParts()) {
        // The tree is spread over papers only when the sheet's PaperCount is not 1 and the exam
        // has children. Otherwise the root itself is laid out as paper 1, using the sheet's first
        // paper.
        if (info.PaperCount != 1 && !root.Children.empty()) {
            for (const auto& child : root.Children) {
                // Paper number 0 means the child takes no slot in the layout; the loop passes over
                // it.
                const int a = child.PaperNo;
                if (a == 0)
                    continue;
                // The negative test has to come before the cast to an unsigned type. The
                // kMaxPapers test keeps the slot inside the fixed arrays even when the sheet lists
                // more papers than that.
                if (a < 0 || a > kMaxPapers || static_cast<std::size_t>(a) > info.Papers.size())
                    throw Error("The exam \"" + root.ExamName + "\" is damaged: its part \"" + child.ExamName
                                + "\" lies on paper " + std::to_string(a) + ", but the sheet \"" + sheet.FileName
                                + "\" has " + std::to_string(info.Papers.size()) + " papers.");
                const auto& spec = info.Papers[static_cast<std::size_t>(a) - 1];
                const auto slot = static_cast<std::size_t>(a);
                layout.PaperNames[slot] = "Paper " + std::to_string(a);
                layout.FirstResponse[slot] = toLayoutNumber(child.FirstResponse);
                layout.Responses[slot] = toLayoutNumber(spec.MaxResps);
                layout.ExamQuestions[slot] = toLayoutNumber(child.QuestionCount);
                layout.Questions[slot] = toLayoutNumber(SpecQuestions(spec, spec.SheetStyle != 0));
                // Computed from the slot before rather than added to a running total, so two
                // children on the same paper do not count its questions twice. It relies on the
                // slot before being filled already, that is, on lower papers coming first.
                layout.Offsets[slot] = static_cast<std::uint16_t>(layout.Offsets[slot - 1] + layout.Questions[slot]);
                // The highest paper number met, not the number of children: children on papers 1
                // and 3 give 3.
                layout.PaperCount = std::max<std::uint16_t>(layout.PaperCount, static_cast<std::uint16_t>(a));
            }
        } else {
            if (info.Papers.empty())
                throw Error("The sheet \"" + sheet.FileName + "\" has no paper.");
            const auto& spec = info.Papers.front();
            layout.PaperNames[1] = "Paper 1";
            layout.FirstResponse[1] = toLayoutNumber(root.FirstResponse);
            layout.Responses[1] = toLayoutNumber(spec.MaxResps);
            layout.Questions[1] = toLayoutNumber(SpecQuestions(spec, spec.SheetStyle != 0));
            // With a single paper the exam's question count is taken from the sheet, not from the
            // root's own QuestionCount.
            layout.ExamQuestions[1] = layout.Questions[1];
            layout.Offsets[1] = static_cast<std::uint16_t>(1 + layout.Questions[1]);
            layout.PaperCount = 1;
        }
    } else {
        // Parts beyond the sixteenth are left out without an error, since the arrays have no slot
        // for them.
        const auto parts = std::min<std::size_t>(info.SubTestParts.size(), kMaxPapers);
        for (std::size_t k = 0; k < parts; ++k) {
            const auto& part = info.SubTestParts[k];
            // Count and name are set before the check below, so a part without a matching child or
            // without papers still counts as a paper, with its response and question numbers left
            // at 0. Children are matched to parts by position here, not by PaperNo.
            layout.PaperCount = static_cast<std::uint16_t>(k + 1);
            layout.PaperNames[k + 1] = part.LongDescription;
            if (k >= root.Children.size() || part.Papers.empty())
                continue;
            const auto& spec = part.Papers.front();
            const auto& child = root.Children[k];
            layout.FirstResponse[k + 1] = toLayoutNumber(child.FirstResponse);
            layout.Responses[k + 1] = toLayoutNumber(spec.MaxResps);
            // Indexed by k, one lower than the neighbouring arrays; PartsPerQuestion reads it back
            // with slot - 1. Only sheets with sub-test parts fill it.
            layout.SingleAnswer[k] = spec.SheetStyle;
            layout.ExamQuestions[k + 1] = toLayoutNumber(child.QuestionCount);
            layout.Questions[k + 1] = toLayoutNumber(SpecQuestions(spec, spec.SheetStyle == 1));
            layout.Offsets[k + 1] = static_cast<std::uint16_t>(layout.Offsets[k] + layout.Questions[k + 1]);
        }
    }
    *this = std::move(layout);
}

int TPaperInfo::PartsPerQuestion(int paper) const
{
    if (paper < 1 || paper > kMaxPapers)
        throw std::out_of_range("PartsPerQuestion: paper " + std::to_string(paper) + " is outside 1 to 16");
    const auto slot = static_cast<std::size_t>(paper);
    // The test for zero questions also guards the division below.
    if (SingleAnswer[slot - 1] != 0 || Questions[slot] == 0)
        return 1;
    // Integer division: 120 responses over 30 questions give 4. Fewer responses than questions
    // would give 0, which is raised to 1.
    return std::max(1, Responses[slot] / Questions[slot]);
}

bool TPaperInfo::HasPaper(int paper) const
{
    // Looks at PapersTaken alone, so with an empty list the answer is true for a number above
    // PaperCount too.
    return PapersTaken.empty() || std::find(PapersTaken.begin(), PapersTaken.end(), paper) != PapersTaken.end();
}

// The pointer leads into the sheet's own vectors, so it holds only as long as they are neither
// changed nor destroyed.
const TPaperSpec* GetPaperSpec(const TSheetDefInfo& info, int paper) noexcept
{
    if (paper < 1)
        return nullptr;
    const auto index = static_cast<std::size_t>(paper) - 1;
    if (info.hasSubTestParts()) {
        if (index >= info.SubTestParts.size() || info.SubTestParts[index].Papers.empty())
            return nullptr;
        return &info.SubTestParts[index].Papers.front();
    }
    return index < info.Papers.size() ? &info.Papers[index] : nullptr;
}

const TPaperSpec* GetPaperSpec(const TSheetDef& sheet, int paper) noexcept
{
    return GetPaperSpec(sheet.Info, paper);
}

int PrintedQuestionNumber(const TSheetDef& sheet, const TPaperInfo& /*papers*/, int paper, const TExamInfo* exam,
                          std::optional<std::string_view> selectionText, int question)
{
    // Only the presence of the selection text counts, not its content. Numbering restarts at 1
    // within the exam node: with FirstQuestion 21, question 25 prints as 5.
    if (selectionText && exam && sheet.Selections)
        return question - exam->FirstQuestion + 1;
    if (!sheet.Info.hasSubTestParts()) {
        const auto* spec = GetPaperSpec(sheet, paper);
        // FirstNumber is what question 1 prints as: with 101, question 3 becomes 103. Without a
        // spec the number stays as it is.
        return question + (spec ? spec->FirstNumber : 1) - 1;
    }
    return question;
}

// Adds up question counts from 1 until the number falls inside a paper. With papers of 40 and 30
// questions, question 41 misses 1 to 40 and lands in 41 to 70, giving index 1. GetPaperSpec counts
// from 1, so the result needs 1 added before it is passed there.
int PaperOfQuestion(const TSheetDefInfo& info, int question) noexcept
{
    int found = kNoPaper;
    int first = 1;
    forEachPaperSpec(info, [&](int index, const TPaperSpec& spec) {
        const int span = SpecQuestions(spec, spec.SheetStyle != 0);
        // The upper end is excluded, so a paper without questions matches nothing and the next one
        // starts at the same number.
        if (question >= first && question < first + span) {
            found = index;
            return false;
        }
        first += span;
        return true;
    });
    return found;
}

// The same walk measured in response positions: each paper spans its MaxResps. With 60 and 80
// responses, position 61 gives index 1.
int PaperOfResponse(const TSheetDefInfo& info, int position) noexcept
{
    int found = kNoPaper;
    int first = 1;
    forEachPaperSpec(info, [&](int index, const TPaperSpec& spec) {
        const int span = spec.MaxResps;
        if (position >= first && position < first + span) {
            found = index;
            return false;
        }
        first += span;
        return true;
    });
    return found;
}

} // namespace km
