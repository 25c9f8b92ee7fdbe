/*
 * Compares two open response files from the coarsest facts to the finest: sheet and exam, scoring
 * header, each paper, each question with its scores, then lookups. The checks run in a fixed order
 * and stop at the first that fails, because later ones read data whose presence or size the
 * earlier ones established. The name of the check in hand is kept in one string shared by all of
 * them, so after a failure that string is the reason. CompareHeaders turns the outcome into the
 * match text or that reason, and HeaderMismatchText wraps a reason into the sentence for the
 * operator.
 */
#include "workspace/import/ResponseCompare.h"

#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "model/resfile/ResponseDocument.h"

#include <algorithm>
#include <string_view>

namespace km {
namespace {

// The wording of one paper check: one text for an answer key of one paper,
// another naming the paper when there are several.
struct PaperCheck {
    // The paper number goes between the two several-paper parts: "Paper " and " Scoring Style"
    // give "Paper 2 Scoring Style" for paper 2.
    std::string_view single;
    std::string_view severalBefore;
    std::string_view severalAfter;
};

std::string paperReason(const PaperCheck& check, std::size_t paperCount, std::size_t paper)
{
    // The choice depends on how many papers are compared, not on which one failed, so paper 1 of a
    // three-paper key is still named by number.
    if (paperCount == 1)
        return std::string(check.single);
    return std::string(check.severalBefore) + std::to_string(paper) + std::string(check.severalAfter);
}

// The comparison proper; `reason` names each check before it is made.
bool headersMatch(const ResponseDocument& first, const ResponseDocument& second, std::string& reason)
{
    // Everything below dereferences these four pointers, so a document without a sheet or exam is
    // an error here and not a mismatch with a reason.
    if (!first.SheetDef || !second.SheetDef || !first.ExamTree || !second.ExamTree)
        throw Error("A response file to compare has no sheet or no exam.");
    const auto& sheet1 = *first.SheetDef;
    const auto& sheet2 = *second.SheetDef;
    const auto& root1 = *first.ExamTree;
    const auto& root2 = *second.ExamTree;
    // Stores the name even when the check passes, so the reason is meaningful only after a false
    // result. The || chains stop at the first failure, which keeps a later check from overwriting
    // its name.
    const auto check = [&reason](std::string name, bool passes) {
        reason = std::move(name);
        return passes;
    };
    // The two checks for an empty scoring list have to pass before the scoring headers and
    // questions are read further down.
    if (!check("Decode File Names", sheet1.FileName == sheet2.FileName)
        || !check("Number of Papers", sheet1.Info.PaperCount == sheet2.Info.PaperCount)
        || !check("Number of Questions", sheet1.Info.Questions == sheet2.Info.Questions)
        || !check("First Question Number",
                  first.fileState.firstQuestionNumber == second.fileState.firstQuestionNumber)
        || !check("Parent Exam", root1.ParentId == root2.ParentId)
        || !check("Number of Responses", root1.ResponseCount == root2.ResponseCount)
        || !check("Correct Answers not set in Current File", !first.scoringList.empty())
        || !check("Correct Answers not set in Merge File", !second.scoringList.empty())
        || !check("First Response", root1.FirstResponse == root2.FirstResponse))
        return false;
    const auto& header1 = first.scoringList.header();
    const auto& header2 = second.scoringList.header();
    // The wording repeats that of the sheet-level checks above, so the reason alone does not tell
    // whether the sheets or the answer keys differ.
    if (!check("Number of Questions", header1.QuestionRecordCount == header2.QuestionRecordCount)
        || !check("Number of Papers", header1.PaperCount == header2.PaperCount))
        return false;

    static constexpr PaperCheck kStyle{"Scoring Style", "Paper ", " Scoring Style"};
    static constexpr PaperCheck kFirst{"First Question Number", "First Question on Paper ", ""};
    static constexpr PaperCheck kCount{"Number of Questions", "Number of Questions on Paper ", ""};
    static constexpr PaperCheck kVariableParts{"Number of Parts is/is not variable",
                                               "Number of Parts is/is not variable on Paper ", ""};
    static constexpr PaperCheck kVariableScoring{"Variable Scoring Style", "Variable Scoring Question on Paper ", ""};
    static constexpr PaperCheck kParts{"Number Parts per Question", "Number of Parts per Question on Paper ", ""};
    static constexpr PaperCheck kCorrect{"Default Correct Score", "Default Correct Score on Paper ", ""};
    static constexpr PaperCheck kIncorrect{"Default Incorrect Score", "Default Incorrect Score on Paper ", ""};
    static constexpr PaperCheck kVoid{"Default Void Score", "Default Void Score on Paper ", ""};
    // Capped by the size of the paper table, so a larger count in the header cannot index past the
    // first file's entries. The capped number also picks the single or the several-paper wording.
    const std::size_t papers = std::min<std::size_t>(header1.PaperCount, header1.Papers.size());
    for (std::size_t p = 1; p <= papers; ++p) {
        const auto& a = header1.Papers[p - 1];
        const auto& b = header2.Papers[p - 1];
        const auto paperCheck = [&](const PaperCheck& text, bool passes) {
            return check(paperReason(text, papers, p), passes);
        };
        if (!paperCheck(kStyle, a.Style == b.Style) || !paperCheck(kFirst, a.FirstQuestion == b.FirstQuestion)
            || !paperCheck(kCount, a.QuestionCount == b.QuestionCount)
            || !paperCheck(kVariableParts, a.VariableParts == b.VariableParts)
            || !paperCheck(kVariableScoring, a.VariableScoring == b.VariableScoring)
            || !paperCheck(kParts, a.Parts == b.Parts) || !paperCheck(kCorrect, a.CorrectScore == b.CorrectScore)
            || !paperCheck(kIncorrect, a.IncorrectScore == b.IncorrectScore)
            || !paperCheck(kVoid, a.DontKnowScore == b.DontKnowScore))
            return false;
    }

    // Both lists hold the header's count of question records after a read;
    // a list cut short on either side counts as a mismatch of that question.
    for (std::size_t q = 1; q <= header1.QuestionRecordCount; ++q) {
        const auto label = " in Question " + std::to_string(q);
        // Question numbers count from 1. This flag stands before the && below, so question(q) is
        // not called for a number that one of the lists does not hold.
        const bool both = q <= first.scoringList.questionCount() && q <= second.scoringList.questionCount();
        if (!check("Number of Items" + label,
                   both && first.scoringList.question(q).ItemCount == second.scoringList.question(q).ItemCount))
            return false;
        // Reached only when both lists hold question q and their item counts are equal, so the
        // first file's count serves for both.
        const auto& a = first.scoringList.question(q);
        const auto& b = second.scoringList.question(q);
        // The highest index to compare, capped at the last element of Values. With nine values, an
        // item count of 5 compares indexes 0 to 5, and a count of 12 compares 0 to 8.
        const std::size_t items = std::min<std::size_t>(a.ItemCount, a.Values.size() - 1);
        for (std::size_t i = 0; i <= items; ++i)
            if (!check("Score in Item " + std::to_string(i) + label, a.Values[i] == b.Values[i]))
                return false;
        // Set directly and without the question label, so this reason does not say which question
        // differs.
        if (a.VersionQuestion != b.VersionQuestion) {
            reason = "Exam Versions";
            return false;
        }
    }

    const auto& lookups1 = sheet1.Info.Lookups;
    const auto& lookups2 = sheet2.Info.Lookups;
    if (!check("Number of Lookups", lookups1.size() == lookups2.size()))
        return false;
    // Lookups are paired by position and only their labels are compared, so the same labels in
    // another order count as a mismatch. The reason counts from 1: index 0 is "Lookup Definition
    // 1".
    for (std::size_t k = 0; k < lookups1.size(); ++k)
        if (!check("Lookup Definition " + std::to_string(k + 1), lookups1[k].Label == lookups2[k].Label))
            return false;
    return true;
}

} // namespace

std::string CompareHeaders(const ResponseDocument& first, const ResponseDocument& second)
{
    std::string reason;
    // After a full match the string still holds the name of the last check passed, so the match
    // text has to be returned in its place.
    return headersMatch(first, second, reason) ? std::string(kHeadersMatch) : reason;
}

std::string HeaderMismatchText(const std::string& firstName, const std::string& secondName, const std::string& verb,
                               const std::string& reason)
{
    // The reason is put in unchanged, with the closing full stop added here; a reason should
    // therefore bring no punctuation of its own.
    return "'" + firstName + "' and '" + secondName + "' cannot be " + verb + ", as the headers do not match.\r\n"
           + "(Reason - " + reason + ".)";
}

} // namespace km
