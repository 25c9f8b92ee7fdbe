/*
 * Checks the rules a merge selection passes through before files are merged. Texts and flags first
 * decide whether OK is enabled, a reversed range or date pair is then refused, and the rest
 * becomes numeric criteria. Range text is filtered as it is edited, a title is turned into a file
 * name, and the styles on offer come from a library folder. The tests share no state, and
 * selections are built by chained setters that convert at the end.
 */
#include "workspace/import/MergeSelect.h"

#include "model/exam/ExamStyleLibrary.h"
#include "model/sheet/SheetDef.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// A selection with the fields a case sets, the others as the dialog starts.
struct Sel {
    MergeSelection s;
    Sel& noStyle() { s.styleChecked = false; return *this; }
    Sel& exam(std::int32_t id) { s.examId = id; return *this; }
    Sel& range(std::string low, std::string high) { s.lowText = std::move(low); s.highText = std::move(high); return *this; }
    Sel& dates(double first, double last) { s.datesChecked = true; s.firstDate = first; s.lastDate = last; return *this; }
    operator MergeSelection() const { return s; }
};

ExamStyleRow styleRow(std::int32_t id, std::int32_t parent, std::string name, std::string decode)
{
    ExamStyleRow row;
    row.ExamId = id;
    row.Parent = parent;
    row.ExamName = std::move(name);
    row.DecodeFile = std::move(decode);
    return row;
}

TEST(MergeSelect, OkNeedsACriterionAndAChosenStyle)
{
    struct Case {
        const char* name;
        MergeSelection selection;
        bool enabled;
    };
    // The text "x" is no bound but "0" is one, and checked dates count even when both are 0.
    const Case cases[] = {
        {"style box checked, none chosen", Sel(), false},
        {"style chosen", Sel().exam(7), true},
        {"a range bound alone still needs the chosen style", Sel().range("3", ""), false},
        {"no style box, a range bound", Sel().noStyle().range("", "0"), true},
        {"no style box, dates", Sel().noStyle().dates(0, 0), true},
        {"no style box, nothing", Sel().noStyle().range("x", ""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MergeSelectOkEnabled(c.selection), c.enabled) << c.name;
}

TEST(MergeSelect, OkRefusesAReversedRangeOrDates)
{
    EXPECT_EQ(CheckMergeSelection(Sel().range("4", "2")), MergeSelectProblem::Range);
    // The empty high bound reads as 0, so the range runs from 1 down to 0. In the next line the
    // empty low bound gives 0 to 2, which is in order.
    EXPECT_EQ(CheckMergeSelection(Sel().range("1", "")), MergeSelectProblem::Range) << "an empty bound counts as 0";
    EXPECT_EQ(CheckMergeSelection(Sel().range("", "2")), MergeSelectProblem::None);
    EXPECT_EQ(CheckMergeSelection(Sel().dates(46000, 45999)), MergeSelectProblem::Dates);

    // Values behind unchecked boxes are dropped, and the empty low bound, read as 0 by the check
    // above, becomes -1 here.
    auto unchecked = Sel().noStyle().exam(7).range("", "5").dates(1, 2);
    unchecked.s.datesChecked = false;
    const auto criteria = CriteriaOf(unchecked);
    EXPECT_FALSE(criteria.examId);
    EXPECT_EQ(criteria.lowNumber, -1);
    EXPECT_EQ(criteria.highNumber, 5);
    EXPECT_EQ(criteria.firstDate, 0);
}

TEST(MergeSelect, RangeEditTakesOnlyPositiveWholeNumbers)
{
    // One edit serves the whole sequence because it remembers the last number accepted. After 12,
    // the texts 12a, -3 and 0 fall back to 12; clearing the field gives an empty text but keeps 12
    // remembered.
    MergeRangeEdit edit;
    EXPECT_EQ(edit.filter("x"), "1") << "nothing remembered yet";
    EXPECT_EQ(edit.filter("12"), "12");
    EXPECT_EQ(edit.filter("12a"), "12");
    EXPECT_EQ(edit.filter("-3"), "12");
    EXPECT_EQ(edit.filter(""), "");
    EXPECT_EQ(edit.filter("0"), "12");
}

TEST(MergeSelect, MergedNameIsAPlainFileName)
{
    EXPECT_EQ(MergedFileName("Spring: all"), "Spring all");
    EXPECT_EQ(MergedFileName("../up"), "..up");
    EXPECT_FALSE(MergedFileName("/\\:*?"));
    EXPECT_FALSE(MergedFileName(".."));
}

TEST(MergeSelect, StylesAreTheMastersOfTheRegisteredSheets)
{
    test::TempRoot root;
    {
        ExamStyleLibrary library(root.path());
        library.open();
        library.appendRow(styleRow(1, 0, "Zoology", "TEST.dec"));
        library.appendRow(styleRow(2, 1, "Paper 1", "TEST.dec"));
        library.appendRow(styleRow(3, 0, "anatomy", "test.DEC"));
        library.appendRow(styleRow(4, 0, "Botany", "OTHER.dec"));
    }
    TSheetsRegistered sheet;
    sheet.DecodeFile = "TEST.dec";
    // Row 2 has a parent and row 4 another decode file, which leaves 1 and 3. Names sort without
    // regard to case, or "Zoology" would come before "anatomy".
    const auto styles = MergeExamStyles(root.path(), {&sheet});
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0].name, "anatomy");
    EXPECT_EQ(styles[0].examId, 3);
    EXPECT_EQ(styles[1].name, "Zoology");
    EXPECT_TRUE(MergeExamStyles(root / "none", {&sheet}).empty());
}

} // namespace
} // namespace km
