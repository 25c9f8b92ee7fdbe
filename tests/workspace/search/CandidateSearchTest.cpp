// Finding and selecting candidates on a real working table: the quick
// search's tests, walk and questions, the sub-test rule, and the wizard's
// typed criterion.
#include "workspace/search/CandidateSearch.h"

#include "model/resfile/ResponseFileWorkspace.h"
#include "platform/Error.h"
#include "model/resfile/ResponseDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One candidate to be stored. The fields are filled by position, so the order matters to the
// tests; the last two may be left out. The responses are raw bytes, one per mark.
struct Row {
    std::string number, name, responses;
    bool selected = false;
    std::string user1 = {};
};

// Owns a workspace and a document made in it, with one record per row. The document is declared
// after the workspace, so it is destroyed first. Most helpers move the one cursor of the table, so
// a test has to check current() before it calls one of them.
struct SearchFixture {
    test::Workspace w;
    std::unique_ptr<ResponseDocument> document;

    explicit SearchFixture(const std::vector<Row>& rows, const test::SheetDefinitionBuilder& sheet = {})
    {
        w.install("TEST", sheet);
        document = w.create();
        auto& table = document->table();
        for (const auto& row : rows) {
            // The values go in between append() and post(), which stores the record.
            table.append();
            table.setText("CandNo", row.number);
            table.setText("CandName", row.name);
            table.setMemo("Responses", row.responses);
            table.setLogical("Selected", row.selected);
            // The column exists when the sheet definition has a lookup, so it has to be looked for
            // before it is written.
            if (table.findField("USER1"))
                table.setText("USER1", row.user1);
            table.post();
        }
        // Appending leaves the cursor at the last record; the tests start from the first.
        table.first();
    }
    dbase::Table& table() { return document->table(); }
    std::string current() { return table().text("CandNo"); }
    // Walks from the start and returns with the cursor on the wanted candidate.
    void goToNumber(const std::string& number)
    {
        for (bool on = table().first(); on; on = table().next())
            if (current() == number)
                return;
        // FAIL returns from this helper alone, so after a missing number the calling test goes on,
        // with the cursor at the end.
        FAIL() << number;
    }
    // Turns record numbers into candidate numbers in the order given, so that results can be
    // compared with the rows as written. It leaves the cursor on the last of them.
    std::vector<std::string> numbers(const std::vector<std::uint32_t>& records)
    {
        std::vector<std::string> out;
        for (const auto r : records) {
            table().goTo(r);
            out.push_back(current());
        }
        return out;
    }
    // Walks the whole table and does not put the cursor back.
    std::vector<std::string> selected()
    {
        std::vector<std::string> out;
        for (bool on = table().first(); on; on = table().next())
            if (table().logical("Selected"))
                out.push_back(current());
        return out;
    }
};

// Direction, range and the repeat flag stay at their defaults; tests that need them set them on
// the result.
QuickSearchOptions search(std::uint8_t mode, std::string text, bool exact = false)
{
    QuickSearchOptions options;
    options.mode = mode;
    options.text = std::move(text);
    options.exactMatch = exact;
    return options;
}

// Sets the top bit of one byte, which is how a mark changed by hand is stored: 'B' (0x42) becomes
// 0xC2. Going through unsigned char keeps the sign of char out of the arithmetic.
std::string changed(std::string responses, std::size_t at)
{
    responses[at] = static_cast<char>(static_cast<unsigned char>(responses[at]) | 0x80);
    return responses;
}

TEST(QuickSearch, TextMatchesIgnoreCaseIncludingAccentedLetters)
{
    // Without exact, the wanted text has to be the start of the value: "smi" finds SMITHSON, but
    // "Sm" is too short for it. With exact, the lengths must agree too. An empty text matches
    // anything. The accented pairs are Windows-1252 letters, and "\x8A" is split from the "a"
    // because a hex escape would otherwise take that letter as another digit.
    const struct {
        std::string_view value, wanted;
        bool exact, matches;
    } cases[] = {
        {"Smith", "smi", false, true},     {"SMITHSON", "smi", false, true}, {"Smith", "smi", true, false},
        {"smi", "SMI", true, true},        {"Sm", "smi", false, false},      {"\xC9lise", "\xE9li", false, true},
        {"\x8A" "a", "\x9A" "A", true, true}, {"Jones", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + "/" + std::string(c.wanted));
        EXPECT_EQ(SearchTextMatches(c.value, c.wanted, c.exact), c.matches);
    }
}

// '>' is an error in either setting, '<' just when the search stops on missing marks. A changed
// '>' is stored as 0xBE, so it no longer equals '>' and counts as a change instead. The reading
// ends after 2400 bytes: the '>' at index 2400 is not seen.
TEST(QuickSearch, ErrorAndChangeTestsReadTheResponseBytes)
{
    const struct {
        std::string responses;
        bool stopOnMissing, error, change;
    } cases[] = {
        {"AB>D", false, true, false},
        {"AB<D", false, false, false},
        {"AB<D", true, true, false},
        {changed("ABCD", 1), false, false, true},
        {changed("AB>D", 2), false, false, true}, // a mark mended by hand is no longer an error
        {std::string(2400, 'A') + ">", false, false, false}, // past the responses: the certainty block's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.responses.substr(0, 8));
        EXPECT_EQ(ResponsesInError(c.responses, c.stopOnMissing), c.error);
        EXPECT_EQ(ResponsesChanged(c.responses), c.change);
    }
}

TEST(QuickSearch, NumberSearchPadsFixedLengthNumbers)
{
    // Numbers are six digits long here, so "42" has to become "000042" before it can equal a
    // stored number.
    auto sheet = test::SheetDefinitionBuilder().set("Decode File", "CandNoLen", 6L).sheet("TEST.sdn");
    auto options = search(kSearchNumber, "42");
    EXPECT_EQ(QuickSearchText(options, sheet), "000042");
    // With numbers of variable length, padding would spoil the match, so the text is left alone.
    sheet.Info.CandNoVariable = true;
    EXPECT_EQ(QuickSearchText(options, sheet), "42");
    // The fixed length is back on, which shows that it is the name mode that prevents padding now.
    options.mode = kSearchName;
    sheet.Info.CandNoVariable = false;
    EXPECT_EQ(QuickSearchText(options, sheet), "42");
}

TEST(QuickSearch, LoadKeepsTheTextOnlyForItsModeAndRepeatTakesTheStoredMode)
{
    TSystemRec settings;
    settings.QuickSearchMode = kSearchName;
    settings.QuickSearchText = "smi";
    settings.QuickSearchExactMatch = false;
    settings.QuickSearchBackward = true;
    // The stored mode is the mode asked for, so the stored text and direction come back with it.
    auto name = LoadQuickSearch(kSearchName, settings);
    EXPECT_EQ(name.text, "smi");
    EXPECT_TRUE(name.backwards);
    EXPECT_FALSE(name.repeat);
    // The stored text belongs to a name search and is dropped here. Exact matching is forced on
    // although the settings say false.
    auto number = LoadQuickSearch(kSearchNumber, settings);
    EXPECT_EQ(number.text, "");
    EXPECT_TRUE(number.exactMatch) << "numbers always match whole";
    // Repeat is no search of its own: it is replaced by the stored mode, and the repeat flag
    // records how the search was asked for.
    auto repeat = LoadQuickSearch(kSearchRepeat, settings);
    EXPECT_EQ(repeat.mode, kSearchName);
    EXPECT_TRUE(repeat.repeat);
    EXPECT_EQ(repeat.text, "smi");

    number.text = "000042";
    number.selectedOnly = true;
    // Storing replaces the mode together with its text, so a later repeat runs this number search
    // and not the earlier name search.
    StoreQuickSearch(number, settings);
    EXPECT_EQ(settings.QuickSearchMode, kSearchNumber);
    EXPECT_EQ(settings.QuickSearchText, "000042");
    EXPECT_TRUE(settings.QuickSearchExactMatch);
    EXPECT_TRUE(settings.QuickSearchSelected);
}

TEST(QuickSearch, DialogSearchStartsAtTheEndWhileRepeatMovesOnFromTheCurrent)
{
    SearchFixture f({{"1", "Smith", ""}, {"2", "Jones", ""}, {"3", "Smithson", ""}, {"4", "Smart", ""}});
    f.goToNumber("3");
    // The text is a name prefix: it fits Smith and Smithson but not Smart.
    auto options = search(kSearchName, "smi");
    ASSERT_TRUE(FindCandidate(f.table(), options, false, false));
    EXPECT_EQ(f.current(), "1") << "from the dialog: the first candidate";
    options.repeat = true;
    // Going on from the current candidate takes both the repeat flag and true as the last
    // argument. From candidate 1 the walk passes Jones and stops at 3.
    ASSERT_TRUE(FindCandidate(f.table(), options, false, true));
    EXPECT_EQ(f.current(), "3") << "repeating: after the current one";
    EXPECT_FALSE(FindCandidate(f.table(), options, false, true)) << "Smart is not smi";
    EXPECT_EQ(f.current(), "4") << "a failed walk ends at the last candidate";

    options.backwards = true;
    f.goToNumber("3");
    ASSERT_TRUE(FindCandidate(f.table(), options, false, true));
    EXPECT_EQ(f.current(), "1") << "backwards: before the current one";
    f.goToNumber("2");
    // The repeat flag is still on; the false last argument is what makes the walk start at the
    // end. It passes Smart at 4 and stops at Smithson.
    ASSERT_TRUE(FindCandidate(f.table(), options, false, false));
    EXPECT_EQ(f.current(), "3") << "backwards from the dialog: the last one first";
}

TEST(QuickSearch, ModesTestTheirColumnsAndTheSelectedRange)
{
    // Twenty valid marks, with neither an error nor a change in them.
    const std::string clean(20, 'A');
    SearchFixture f({{"000001", "Ann", clean},
                     {"000002", "Bob", "AA<A"},
                     {"000003", "Cy", changed(clean, 5)},
                     {"000004", "Di", "A>AA", true},
                     {"000005", "Ed", "A>AA"}});
    // "3" does not find "000003", because the walk compares the text as given; padding has to be
    // done beforehand. The '<' of candidate 2 counts as an error just with stopOnMissing,
    // otherwise the '>' of candidate 4 is the first. kSearchRepeat finds nothing, so it has to be
    // turned into the stored mode before a walk.
    const struct {
        QuickSearchOptions options;
        bool stopOnMissing;
        const char* found; // "" none
    } cases[] = {
        {search(kSearchNumber, "000003", true), false, "000003"},
        {search(kSearchNumber, "3", true), false, ""},
        {search(kSearchError, ""), false, "000004"},
        {search(kSearchError, ""), true, "000002"},
        {search(kSearchChange, ""), false, "000003"},
        {search(kSearchRepeat, "x"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.options.mode) + " " + c.options.text);
        const auto found = FindCandidate(f.table(), c.options, c.stopOnMissing, false);
        EXPECT_EQ(found.has_value(), *c.found != '\0');
        if (found) {
            EXPECT_EQ(f.current(), c.found);
        }
    }
    // Going backwards, candidate 5 is met first and has the same error, but is not selected, so
    // the walk has to go on to 4.
    auto selectedOnly = search(kSearchError, "");
    selectedOnly.selectedOnly = true;
    selectedOnly.backwards = true;
    ASSERT_TRUE(FindCandidate(f.table(), selectedOnly, false, false));
    EXPECT_EQ(f.current(), "000004") << "the last error is not selected";
    // Ed exists but is not selected, so the range rules him out.
    auto none = search(kSearchName, "Ed", true);
    none.selectedOnly = true;
    EXPECT_FALSE(FindCandidate(f.table(), none, false, false));
}

TEST(QuickSearch, NotFoundAsksAndWrapsOrReturnsAsAnswered)
{
    SearchFixture f({{"1", "Smith", ""}, {"2", "Jones", ""}, {"3", "Brown", ""}});
    const char* const question = "Kestramark could not find the data specified.\r\n\r\nPerform another search?";

    // Repeating past the last match: Yes goes round from the first candidate.
    f.goToNumber("2");
    // Smith lies before the current candidate 2, so the walk forward fails and the question is
    // asked. Yes then searches once more from the start, which gives Found and not SearchAgain.
    auto repeat = search(kSearchName, "smi");
    repeat.repeat = true;
    f.w.messages.expect(MessageType::Confirmation, question, mrYes);
    EXPECT_EQ(RunQuickSearch(f.table(), repeat, false, true, f.w.messages, "Kestramark", 77),
              QuickSearchOutcome::Found);
    EXPECT_EQ(f.current(), "1");
    // The help number given to the call has to reach the message box.
    EXPECT_EQ(f.w.messages.shown().back().help, 77);

    // From the dialog: Yes puts the cursor back, No leaves it at the end.
    auto dialog = search(kSearchName, "zz");
    f.goToNumber("2");
    f.w.messages.expect(MessageType::Confirmation, question, mrYes);
    // SearchAgain leaves it to the caller to show the dialog once more, from the candidate the
    // user was on.
    EXPECT_EQ(RunQuickSearch(f.table(), dialog, false, true, f.w.messages, "Kestramark", 0),
              QuickSearchOutcome::SearchAgain);
    EXPECT_EQ(f.current(), "2");
    f.w.messages.expect(MessageType::Confirmation, question, mrNo);
    // After No the cursor stays where the failed walk ended, on the last of the three.
    EXPECT_EQ(RunQuickSearch(f.table(), dialog, false, true, f.w.messages, "Kestramark", 0),
              QuickSearchOutcome::GiveUp);
    EXPECT_EQ(f.current(), "3");
}

// As text, the selection has one character per sub-test and a '0' means not taken: "10" leaves out
// sub-test 2, "01" takes it. A text too short to reach the sub-test, or blank, counts as taken,
// and so does sub-test 0. As a number, the value has to equal the sub-test, but blank or
// unreadable text again counts as taken.
TEST(SubTestSearch, SelectionTextsDecideWhoTookTheSubTest)
{
    const struct {
        std::string_view text;
        int subTest;
        bool numeric, takes;
    } cases[] = {
        {"", 2, false, true},   {"10", 2, false, false}, {"01", 2, false, true}, {"1", 2, false, true},
        {" \t", 2, false, true}, {"10", 0, false, true},  {"2", 2, true, true},   {"3", 2, true, false},
        {"", 2, true, true},    {"x", 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.subTest));
        EXPECT_EQ(TakesSubTest(c.text, c.subTest, c.numeric), c.takes);
    }
}

TEST(SubTestSearch, SelectsTheCandidatesOfTheLastSelectionLookup)
{
    // Both lookups are marked as selection lookups; the later one has to win, so the field is
    // USER2.
    test::SheetDefinitionBuilder sheet;
    sheet.lookup("Other", 4).set("Lookup1", "Selection", 1L).set("Lookup1", "Length", 5L);
    sheet.lookup("Choice", 4).set("Lookup2", "Selection", 1L).set("Lookup2", "Length", 5L);
    SearchFixture f({{"1", "", ""}, {"2", "", ""}, {"3", "", ""}, {"4", "", ""}}, sheet);
    ASSERT_EQ(SubTestSelectionField(*f.document->SheetDef), "USER2");
    const char* texts[] = {"", "10", "01", "1"};
    int i = 0;
    for (bool on = f.table().first(); on; on = f.table().next(), ++i) {
        f.table().edit();
        // "00" in the first lookup would leave out everybody, so reading the wrong column shows at
        // once.
        f.table().setText("USER1", "00");
        f.table().setText("USER2", texts[i]);
        f.table().post();
    }
    f.goToNumber("2");
    // For sub-test 2 just "10" says no, so three of the four are selected. The result is the
    // number of candidates selected.
    EXPECT_EQ(SelectSubTestCandidates(f.table(), *f.document->SheetDef, 2), 3);
    EXPECT_EQ(f.current(), "2") << "the current candidate stays";
    // Comes last because selected() moves the cursor.
    EXPECT_THAT(f.selected(), ElementsAre("1", "3", "4"));
}

// Builds the column from its field name; just the name column gets a separate label. The second
// value is for Between and may be left out.
SelectionCriterion criterion(std::string field, Comparison comparison, std::string v1, std::string v2 = {})
{
    return {{field == "CandName" ? "Candidate Name" : field, field}, comparison, std::move(v1), std::move(v2)};
}

TEST(SearchWizard, ColumnsAreTheLabelsThenEveryLookup)
{
    test::SheetDefinitionBuilder sheet;
    sheet.lookup("Centre", 4).lookup("Hidden", 4);
    const auto parsed = sheet.sheet("TEST.sdn");
    const auto columns = SearchWizardColumns(parsed, "Candidate Number", "Candidate Name");
    // Two labels and two lookups make four columns. The lookups take the fields USER1 and USER2 in
    // the order they were added.
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].field, "CandNo");
    EXPECT_EQ(columns[1].label, "Candidate Name");
    EXPECT_EQ(columns[3].label, "Hidden");
    EXPECT_EQ(columns[3].field, "USER2");
    EXPECT_EQ(SearchWizardColumns(parsed, "Number", "").size(), 3u) << "no name column without its label";
}

TEST(SearchWizard, SentenceNamesTheColumnComparisonAndValues)
{
    // The second value is worded just for Between.
    EXPECT_EQ(CriterionSentence(criterion("CandName", Comparison::Equal, "Smith")),
              "Find all records where 'Candidate Name' is equal to 'Smith'");
    EXPECT_EQ(CriterionSentence(criterion("CandName", Comparison::Between, "A", "M")),
              "Find all records where 'Candidate Name' is between 'A' and 'M'");
}

// Comparison goes by byte value, so "Smith" and "smith" differ. Between includes both ends: "M" is
// in, but "Mary" sorts after "M" and is out. An empty name sorts below "M" and so is found by
// Less. Trailing spaces of the value do not count: "smith  " still finds "smith". A quote inside a
// value is an ordinary character and cannot widen the result.
TEST(SearchWizard, TextCriteriaCompareByteByByteAndQuotesAreJustText)
{
    SearchFixture f({{"1", "Smith", ""},
                     {"2", "O'Brien", ""},
                     {"3", "smith", ""},
                     {"4", "Adams", ""},
                     {"5", "M", ""},
                     {"6", "Mary", ""},
                     {"7", "", ""}});
    const struct {
        SelectionCriterion criterion;
        std::vector<std::string> found;
    } cases[] = {
        {criterion("CandName", Comparison::Equal, "Smith"), {"1"}},
        {criterion("CandName", Comparison::Equal, "O'Brien"), {"2"}},
        {criterion("CandName", Comparison::Equal, "x' OR 'a'='a"), {}},
        {criterion("CandName", Comparison::NotEqual, "Smith"), {"2", "3", "4", "5", "6", "7"}},
        {criterion("CandName", Comparison::Between, "A", "M"), {"4", "5"}},
        {criterion("CandName", Comparison::Less, "M"), {"4", "7"}},
        {criterion("CandName", Comparison::GreaterOrEqual, "smith  "), {"3"}},
        {criterion("CandNo", Comparison::LessOrEqual, "2"), {"1", "2"}},
        {criterion("CandNo", Comparison::Greater, "6"), {"7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CriterionSentence(c.criterion));
        EXPECT_FALSE(CriterionProblem(f.table(), c.criterion));
        EXPECT_EQ(f.numbers(FilterCandidates(f.table(), c.criterion)), c.found);
    }
}

TEST(SearchWizard, NumberColumnsNeedNumbersForBothValues)
{
    SearchFixture f({{"1", "A", ""}, {"2", "B", ""}, {"3", "C", ""}, {"4", "D", ""}});
    auto& table = f.table();
    const auto scanned = [](std::string v1, std::string v2 = {}) {
        return SelectionCriterion{{"Scanned", "Scanned"}, Comparison::Between, std::move(v1), std::move(v2)};
    };
    // Candidates 1 to 4 get the values 0 to 3, so each value is one less than the candidate
    // number.
    int value = 0;
    for (bool on = table.first(); on; on = table.next()) {
        table.edit();
        table.setInteger("Scanned", value++);
        table.post();
    }
    const char* const invalid = "Invalid numeric value entered for search criterion.";
    EXPECT_EQ(CriterionProblem(table, scanned("x", "2")), invalid);
    // The text has to be a number as a whole; the leading 2 is not enough.
    EXPECT_EQ(CriterionProblem(table, scanned("1", "2) or (1=1")), invalid) << "the second value is checked too";
    // The filter checks the criterion itself and throws, so a caller who skipped CriterionProblem
    // does not get an empty list by mistake.
    EXPECT_THROW(FilterCandidates(table, scanned("1", "x")), Error);
    // Values 1 and 2 lie between 1 and 2.5, which are candidates 2 and 3; the limits may have
    // decimals although the column holds integers.
    EXPECT_THAT(f.numbers(FilterCandidates(table, scanned("1", "2.5"))), ElementsAre("2", "3"));
    auto equal = scanned("3");
    // The empty second value is no problem here, as Equal does not use it.
    equal.comparison = Comparison::Equal;
    EXPECT_THAT(f.numbers(FilterCandidates(table, equal)), ElementsAre("4"));
}

TEST(SearchWizard, SelectionChangesTouchOnlyTheListedCandidates)
{
    SearchFixture f({{"1", "A", "", true}, {"2", "B", "", false}, {"3", "C", "", true}, {"4", "D", "", false}});
    f.goToNumber("4");
    // The list holds record numbers, so it stays valid while the marks change and can be used for
    // all three changes below.
    const auto firstTwo = FilterCandidates(f.table(), criterion("CandNo", Comparison::LessOrEqual, "2"));
    int steps = 0;
    // The result is the net change in the number selected: candidate 1 goes off and 2 comes on, so
    // it is 0. The callback still runs once per listed record.
    EXPECT_EQ(ChangeSelection(f.table(), firstTwo, SelectionChange::Invert, [&] { ++steps; }), 0);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(f.current(), "4") << "the cursor stays";
    EXPECT_THAT(f.selected(), ElementsAre("2", "3"));
    // Candidate 2 is on already, so just candidate 1 adds to the count. Deselecting then turns
    // both off, giving -2, while candidate 3, which is not listed, stays selected.
    EXPECT_EQ(ChangeSelection(f.table(), firstTwo, SelectionChange::Select), 1);
    EXPECT_EQ(ChangeSelection(f.table(), firstTwo, SelectionChange::Deselect), -2);
    EXPECT_THAT(f.selected(), ElementsAre("3"));
    // An empty list changes nothing; it does not mean the whole table.
    EXPECT_THAT(ChangeSelection(f.table(), {}, SelectionChange::Select), 0);
    EXPECT_THAT(FilterCandidates(f.table(), criterion("CandNo", Comparison::Equal, "9")), IsEmpty());
}

} // namespace
} // namespace km
