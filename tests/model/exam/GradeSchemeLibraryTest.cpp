// The grade scheme library: the two order checks, saving rows with their
// memo, the exam styles that use a scheme (warned, renamed, kept from
// deletion) and reading stored memos.
#include "model/exam/GradeSchemeLibrary.h"

#include "model/exam/ExamStyleLibrary.h"
#include "model/exam/ExamStyleTables.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using dbase::Table;
using dbase::Value;

// Fills the rows from the top and leaves the rest empty, which is how the checks see a short
// scheme. The list must not be longer than GradeRows can hold.
GradeRows rows(std::initializer_list<const char*> texts)
{
    GradeRows out;
    std::size_t i = 0;
    for (const char* text : texts)
        out[i++] = text;
    return out;
}

// The order of the members matters. library is built from root and messages, and its callback uses
// nextId through this, so all three must be declared before it; they are then also destroyed after
// it.
struct Library {
    test::TempRoot root;
    test::ScriptedMessages messages;
    // The first scheme saved gets id 500, and the tests rely on that when they add styles for
    // scheme 500.
    std::int32_t nextId = 500;
    // The library passes in a test for ids already in use, and the callback steps past those
    // before it hands one out.
    GradeSchemeLibrary library{root.path(), messages, [this](const std::function<bool(std::int32_t)>& taken) {
                                   while (taken(nextId))
                                       ++nextId;
                                   return nextId++;
                               }};
    // The upgrade has to run first, because library.open() and the helpers below work on the
    // tables under this root.
    Library()
    {
        UpgradeExamTables(root.path());
        library.open();
    }
    // Exam styles naming scheme `id`.
    void addStyles(std::int32_t id, int count)
    {
        Table t = Table::open(root / kExamsTable);
        for (int i = 0; i < count; ++i) {
            t.append();
            // Gives each style its own id as long as count is at most 10: scheme 500 gets 6000,
            // 6001 and so on, scheme 77 starts at 1770.
            t.setNumber("EXAMID", 1000 + id * 10 + i);
            t.setNumber("GRADSCHID", id);
            // Differs from the names the tests save, so a rename that misses a style shows up.
            t.setText("GRADSCHNAM", "Old name");
            t.post();
        }
        t.close();
    }
    // Reads the scheme names from the table itself, not through the library, so it shows what was
    // really stored. It opens the table anew, so nobody may be holding it exclusively at that
    // moment.
    std::vector<std::string> styleNames(std::int32_t id)
    {
        Table t = Table::open(root / kExamsTable, dbase::OpenMode::SharedReadOnly);
        std::vector<std::string> names;
        for (const auto recordNo : t.selectWhere("GRADSCHID", Value::number(id))) {
            t.goTo(recordNo);
            names.push_back(t.text("GRADSCHNAM"));
        }
        return names;
    }
    // Returns the record number, which beginEdit, scheme and remove take, and not the scheme id. A
    // refused save throws, so a test cannot carry on with a record that does not exist.
    std::uint32_t save(std::string name, GradeRows grades, GradeRows values)
    {
        auto draft = library.beginNew();
        draft.Name = std::move(name);
        draft.Grades = std::move(grades);
        draft.Values = std::move(values);
        const auto saved = library.save(draft);
        if (!saved)
            throw std::runtime_error("not saved");
        return *saved;
    }
};

// Each value must be below the one before, so a repeated 70 is refused as much as a rise to 80. An
// empty first value is reported at the level after it, B, and text that is no number has its own
// message. Negative values are allowed, and a name of blanks counts as none.
TEST(GradeSchemeChecks, LibraryWantsANameAndStrictlyFallingValues)
{
    const struct {
        const char* name;
        GradeRows grades, values;
        const char* error; // none: accepted
    } cases[] = {
        {"Letters", rows({"A", "B", "C"}), rows({"70", "60", "50"}), nullptr},
        {"Letters", rows({"A", "B"}), rows({"70", "70"}), "The scheme value for level \"B\" is not in order"},
        {"Letters", rows({"A", "B"}), rows({"70", "80"}), "The scheme value for level \"B\" is not in order"},
        {"Letters", rows({"A", "B"}), rows({"", "60"}), "The scheme value for level \"B\" is not in order"},
        {"Letters", rows({"A", "B"}), rows({"70", "sixty"}), "The scheme has an invalid value for level \"B\""},
        {"Letters", rows({"A", "B"}), rows({"70", "-5"}), nullptr},
        {"  ", rows({"A"}), rows({"70"}), "You must give a name for this grade scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "accepted");
        test::ScriptedMessages messages;
        if (c.error)
            messages.expect(MessageType::Error, c.error);
        EXPECT_EQ(CheckLibraryScheme(c.name, c.grades, c.values, messages), c.error == nullptr);
    }
}

// ValuesInOrder is looser than CheckLibraryScheme: a value may equal the one before, and a gap
// between 70 and 60 is accepted. A rise, an empty first value followed by a number, and text that
// is no number still fail.
TEST(GradeSchemeChecks, ResponseFileSchemesMayRepeatAValue)
{
    const struct {
        GradeRows values;
        bool inOrder;
    } cases[] = {
        {rows({"70", "70", "50"}), true},
        {rows({"70", "", "60"}), true},
        {rows({"70", "80"}), false},
        {rows({"", "60"}), false},
        {rows({"70", "x"}), false},
        {rows({"-1"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values[0] + "," + c.values[1]);
        EXPECT_EQ(ValuesInOrder(c.values), c.inOrder);
    }
}

// The memo holds a grade, a tab, the value and a line break for each row. D has no value and is
// left out of the memo. A scheme from beginNew is stored with selector and type 0 unless the draft
// changes them.
TEST(GradeSchemeLibrary, SavesARowWithOneMemoLinePerGrade)
{
    Library l;
    const auto recordNo = l.save("Letters", rows({"A", "B", "C", "D"}), rows({"70", "60", "50", ""}));
    const auto entries = l.library.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "Letters");
    EXPECT_EQ(entries[0].SchemeId, 500);
    // The library lets go of its tables first, so that the test can open the file itself and read
    // the stored record.
    l.library.close();
    Table t = Table::open(l.root / kGradeSchemesTable, dbase::OpenMode::SharedReadOnly);
    t.goTo(recordNo);
    EXPECT_EQ(t.memo("GSVALUES"), "A\t70\r\nB\t60\r\nC\t50\r\n");
    EXPECT_EQ(t.number("GSSELECTOR"), 0.0);
    EXPECT_EQ(t.number("GSTYPE"), 0.0);
}

// Styles are tied to a scheme by its id but also keep a copy of its name, which is why saving a
// new name must rewrite each of them. The warning does not stop the save, whereas deletion is
// refused outright without asking.
TEST(GradeSchemeLibrary, ASchemeInUseWarnsOnSaveRenamesItsStylesAndCannotBeDeleted)
{
    Library l;
    const auto recordNo = l.save("Letters", rows({"A"}), rows({"70"}));
    l.addStyles(500, 3);
    // A style of another scheme: it must stay out of the count of 3 and keep its name.
    l.addStyles(77, 1);
    auto draft = l.library.beginEdit(recordNo);
    draft.Name = "Bands";
    l.messages.expect(MessageType::Warning,
                      "3 exam style(s) use this grade scheme\r\nInformation will be updated for all exam styles");
    ASSERT_TRUE(l.library.save(draft));
    EXPECT_EQ(l.styleNames(500), (std::vector<std::string>{"Bands", "Bands", "Bands"}));
    EXPECT_EQ(l.styleNames(77), std::vector<std::string>{"Old name"});

    l.messages.expect(MessageType::Warning, "3 exam(s) use this grade scheme\r\nYou may not delete this grade scheme");
    EXPECT_FALSE(l.library.remove(recordNo));
    EXPECT_EQ(l.library.entries().size(), 1u);
}

TEST(GradeSchemeLibrary, ReachesTheExamStylesThroughTheExamStyleTablesHolder)
{
    // The exam style dialog holds EXAMS.DBF exclusively while it runs the
    // library, so the library must go through it.
    Library l;
    const auto recordNo = l.save("Letters", rows({"A"}), rows({"70"}));
    l.addStyles(500, 2);
    l.library.close();
    ExamStyleLibrary styles(l.root.path());
    styles.open();
    // With the styles holder passed in, the library reaches the exam styles through it instead of
    // opening their table. The id callback can return a constant because only an existing scheme
    // is edited.
    GradeSchemeLibrary library(l.root.path(), l.messages, [](const std::function<bool(std::int32_t)>&) { return 9; },
                               &styles);
    library.open();
    auto draft = library.beginEdit(recordNo);
    draft.Name = "Bands";
    // The expected text is only the first part of the message; its second line is checked in the
    // test above.
    l.messages.expect(MessageType::Warning, "2 exam style(s) use this grade scheme");
    ASSERT_TRUE(library.save(draft));
    // The holder must close before styleNames opens the same table.
    styles.close();
    EXPECT_EQ(l.styleNames(500), (std::vector<std::string>{"Bands", "Bands"}));
}

// A No leaves the scheme in place, so the same record number serves for the second attempt. Only
// schemes that no style uses get as far as this question.
TEST(GradeSchemeLibrary, AnUnusedSchemeIsDeletedAfterAYes)
{
    Library l;
    const auto recordNo = l.save("Letters", rows({"A"}), rows({"70"}));
    l.messages.expect(MessageType::Confirmation, "Delete Grade Scheme \"Letters\"?", mrNo);
    EXPECT_FALSE(l.library.remove(recordNo));
    l.messages.expect(MessageType::Confirmation, "Delete Grade Scheme \"Letters\"?", mrYes);
    EXPECT_TRUE(l.library.remove(recordNo));
    EXPECT_TRUE(l.library.entries().empty());
}

// A refused save returns no record number and adds no entry, so beginNew followed by a failed
// check leaves the library empty.
TEST(GradeSchemeLibrary, AFailedCheckStoresNothing)
{
    Library l;
    auto draft = l.library.beginNew();
    draft.Name = "Letters";
    draft.Grades = rows({"A", "B"});
    draft.Values = rows({"70", "70"});
    l.messages.expect(MessageType::Error, "is not in order");
    EXPECT_FALSE(l.library.save(draft));
    EXPECT_TRUE(l.library.entries().empty());
}

TEST(GradeSchemeLibrary, ReadsMemoLinesWithoutATabAsValuesAndRefusesTooManyGrades)
{
    Library l;
    const auto recordNo = l.save("Letters", rows({"A"}), rows({"70"}));
    l.library.close();
    {
        Table t = Table::open(l.root / kGradeSchemesTable);
        t.goTo(recordNo);
        t.edit();
        // The second line has no tab, so the whole of it is taken as the value and the grade stays
        // empty.
        t.setMemo("GSVALUES", "A\t70\r\n55\r\n");
        t.post();
        t.close();
    }
    l.library.open();
    const auto scheme = l.library.scheme(recordNo);
    EXPECT_EQ(scheme.Grades[1], "");
    EXPECT_EQ(scheme.Values[1], "55");
    l.library.close();
    {
        Table t = Table::open(l.root / kGradeSchemesTable);
        t.goTo(recordNo);
        t.edit();
        std::string memo;
        // The values fall from 100 to 70, so the order is sound and the number of grades, 31, is
        // all that is wrong with the memo.
        for (int i = 0; i < 31; ++i)
            memo += "G\t" + std::to_string(100 - i) + "\r\n";
        t.setMemo("GSVALUES", memo);
        t.post();
        t.close();
    }
    l.library.open();
    // The memo is only taken apart when the scheme is asked for: open() accepts the table, and
    // scheme() throws rather than dropping the surplus grades.
    EXPECT_THROW(l.library.scheme(recordNo), FileFormatError);
}

} // namespace
} // namespace km
