// The exam score calculation reading a response file's working table
// through the dBase layer.
#include "model/scores/ExamScoresTable.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/exam/PaperInfo.h"
#include "foundation/services/ParallelRuns.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace km {
namespace {

using dbase::FieldDef;
using dbase::Table;

// What the walk's getters read of a row, and what heldRow reads of it.
struct RowSeen {
    std::uint32_t rowId = 0;
    std::int32_t scanned = 0;
    bool selected = false;
    std::string candNo;
    std::string candName;
    std::string responses;
    // Slot k - 1 holds user field k, so USER1 is user[0] and USER3 is user[2].
    std::array<std::string, kMaxLookups> user{};
    // The defaulted comparison covers each member, so a field added here is compared by the tests
    // without further code.
    bool operator==(const RowSeen&) const = default;
};

// Walks the source from first() until next() gives false and copies each row out, so the rows can
// still be compared after the cursor has moved on. The caller brackets it with beginWalk() and
// endWalk().
std::vector<RowSeen> walkedRows(CandidateRowSource& source)
{
    std::vector<RowSeen> rows;
    for (bool more = source.first(); more; more = source.next()) {
        // Responses are asked for only when the scanned state counts as attended; for an absent
        // candidate the text stays empty even if the table stores one.
        RowSeen row{source.rowId(), source.scanned(), source.selected(), source.candNo(), source.candName(),
                    isAttended(source.scanned()) ? source.responses() : std::string(), {}};
        // User fields are numbered from 1, the array from 0. Every number up to kMaxLookups is
        // asked for, including USER2, which writeTable leaves out, so a missing column has to read
        // the same in both ways.
        for (int k = 1; k <= kMaxLookups; ++k)
            row.user[static_cast<std::size_t>(k - 1)] = source.userField(k);
        rows.push_back(row);
    }
    return rows;
}

// Reads one row by its id, without moving a cursor, into the same form as walkedRows gives. The
// texts are copied into strings because the views in a HeldRow may last only until the reader's
// next read.
RowSeen heldRowSeen(const CandidateRowSource& source, std::uint32_t rowId)
{
    HeldRow held;
    source.heldRow(rowId, kMaxLookups, held);
    RowSeen row{rowId, held.Scanned, held.Selected, std::string(held.CandNo), std::string(held.CandName),
                std::string(held.Responses), {}};
    for (std::size_t k = 0; k < held.User.size(); ++k)
        row.user[k] = std::string(held.User[k]);
    return row;
}

// One row of a working table as a test writes it.
struct TableRow {
    std::string candNo;
    std::string candName;
    // When empty, writeTable does not set the field at all and the row keeps what append() gave
    // it.
    std::optional<bool> selected;
    // When empty, the empty optional itself is handed to setNumber, unlike Selected, which is
    // skipped.
    std::optional<double> scanned;
    std::string responses;
    std::string user1;
    std::string user3;
    bool deleted = false;
};

// A working table as a response file keeps it, SCANNED of the given kind
// and USER2 missing, with these rows.
void writeTable(const std::filesystem::path& path, const FieldDef& scanned, const std::vector<TableRow>& rows)
{
    // The CANDNAME index is made with the table so that a test can later choose name order with
    // setTag.
    Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::character("CandName", 50),
                         FieldDef::logical("Selected"), scanned, FieldDef::binary("Responses"),
                         FieldDef::character("USER1", 20), FieldDef::character("USER3", 20)},
                  {{"CANDNAME", "CANDNAME"}});
    auto table = Table::open(path);
    for (const auto& r : rows) {
        table.append();
        table.setText("CandNo", r.candNo);
        table.setText("CandName", r.candName);
        if (r.selected)
            table.setLogical("Selected", *r.selected);
        table.setNumber("Scanned", r.scanned);
        table.setMemo("Responses", r.responses);
        table.setText("USER1", r.user1);
        table.setText("USER3", r.user3);
        table.post();
        // The record is posted first and deleted afterwards, so it keeps its place and number in
        // the file: the row after it is still one record further on.
        if (r.deleted)
            table.deleteRecord();
    }
}

const std::vector<TableRow> kMixedRows = {
    {"  001", "Zed   ", true, 0, "ABCD", "2", "x", false},    // leading blanks kept, trailing trimmed
    {"002", "Amy", false, 1, "AB", "", "", false},            // absent: responses never read
    {"003", "Bob", std::nullopt, std::nullopt, "", "1", "", false},
    {"004", "Cat", true, 2, "\x80\xff\x01", "3", "y", true},  // deleted
    {"005", "", true, 2, "", "", "z", false},                 // attended, no responses
    {"006", "Amy", true, 3, std::string(2400, 'C'), "2", "", false},
};

// Reads each row twice, once by the walk and once by its id, and expects equal results. The
// choices, which tell the calculation which rows to take before any is read in full, must list the
// same rows in the same order.
TEST(DbaseCandidateRows, HeldRowsReadAsTheWalkReadsThem)
{
    const struct {
        const char* what;
        FieldDef scanned;
        bool byName;
    } cases[] = {
        {"integer SCANNED, natural order", FieldDef::integer("Scanned"), false},
        {"numeric SCANNED, name order", FieldDef::numeric("Scanned", 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempRoot root;
        writeTable(root / "WORK.DBF", c.scanned, kMixedRows);
        auto table = Table::open(root / "WORK.DBF");
        // The order is set before the walk begins, so the choices and the walk both follow the
        // names.
        if (c.byName)
            table.setTag("CANDNAME");
        DbaseCandidateRows source(table);
        source.beginWalk();
        // Whether rows are held is settled by beginWalk(), so it is asked only after that call,
        // and the choices and held rows are read before endWalk().
        ASSERT_TRUE(source.holdsRows());
        std::vector<CandidateRowSource::RowChoice> choices;
        source.heldChoices(choices);
        const auto walked = walkedRows(source);
        // Six rows were written and "004" is deleted, which leaves five. The sizes are asserted
        // because the loop below indexes both lists.
        ASSERT_EQ(walked.size(), 5u);
        ASSERT_EQ(choices.size(), walked.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(walked[i].rowId));
            EXPECT_EQ(choices[i].rowId, walked[i].rowId);
            EXPECT_EQ(choices[i].scanned, walked[i].scanned);
            EXPECT_EQ(choices[i].selected, walked[i].selected);
            // A choice carries the length of the responses, not the text. Row "002" stores "AB"
            // but is absent, so the walk gives an empty text and the choice must say 0; row "006"
            // must say 2400.
            EXPECT_EQ(choices[i].responses, walked[i].responses.size());
            // Read on a worker thread, as the pass reads it.
            RowSeen held;
            ParallelSlices(1, 1, [&](std::size_t, std::size_t, std::size_t) {
                held = heldRowSeen(source, walked[i].rowId);
            });
            EXPECT_EQ(held, walked[i]);
            // Asked for the first user field only, the others are left alone.
            HeldRow firstOnly;
            firstOnly.User[2] = "kept";
            source.heldRow(walked[i].rowId, 1, firstOnly);
            EXPECT_EQ(firstOnly.User[0], walked[i].user[0]);
            EXPECT_EQ(firstOnly.User[2], "kept");
        }
        // In name order the empty name of row "005" sorts before "Amy"; in natural order row "001"
        // comes first, its "Zed   " trimmed to "Zed".
        EXPECT_EQ(walked.front().candName, c.byName ? "" : "Zed");
        source.endWalk();
        EXPECT_FALSE(source.holdsRows());
    }
}

// Rows in memory that are not the table's as it stands, or a column whose
// text must be decoded, leave the rows to the walk.
TEST(DbaseCandidateRows, HoldsNoRowsWhileTheTableIsEditedOrAColumnMustBeDecoded)
{
    test::TempRoot root;
    writeTable(root / "WORK.DBF", FieldDef::integer("Scanned"), kMixedRows);
    {
        auto table = Table::open(root / "WORK.DBF");
        DbaseCandidateRows source(table);
        table.first();
        table.edit();
        source.beginWalk();
        EXPECT_FALSE(source.holdsRows());
        source.endWalk();
        // Ends the edit before the batch begins, so the second check fails to hold rows because of
        // the batch alone.
        table.cancel();
        table.beginBatch();
        source.beginWalk();
        EXPECT_FALSE(source.holdsRows());
        source.endWalk();
    }
    // CandNo is an integer column here, so its text has to be made from the stored number. The
    // table has no rows and no edit or batch is open, which leaves the column as the only reason
    // to refuse.
    Table::create(root / "CODED.DBF", {FieldDef::integer("CandNo"), FieldDef::binary("Responses")});
    auto coded = Table::open(root / "CODED.DBF");
    DbaseCandidateRows source(coded);
    source.beginWalk();
    EXPECT_FALSE(source.holdsRows());
    source.endWalk();
}

// One exam of five questions on one paper, its version read from USER1.
struct FiveQuestions {
    // The members' own initialisers have already made the sheet and the exam when this body runs.
    // The lookup is added before the list and the layout are built, as both are made from the
    // sheet.
    FiveQuestions()
    {
        sheet.Info.Lookups.resize(1);
        sheet.Info.Lookups[0].VersionPaper = 1;
        test::ScoringListBuilder builder(sheet.Info);
        builder.singles(5);
        list = builder.build();
        layout = test::paperLayout(*exam, sheet);
    }

    // Every attended candidate scored from these rows.
    TCandReportList score(CandidateRowSource& rows, TExamStatistics* stats = nullptr)
    {
        // Context, candidate list and arguments are new for each call, so two calls share no run
        // state through them. The exam tree, sheet and scoring list belong to the fixture and are
        // used again.
        ReportContext context;
        context.Scoring = &list;
        context.Table = &rows;
        context.SheetDef = &sheet;
        context.Root = exam.get();
        context.Papers = &layout;
        TCandReportList candidates;
        ExamScoreArgs args(*exam, *exam, sheet);
        args.CandidateChoice = kChoiceAttended;
        CalculateExamScores(context, candidates, args);
        // The statistics are left in the arguments, which end with this call, so they are copied
        // out for a caller that wants them.
        if (stats)
            *stats = args.Stats;
        return candidates;
    }

    TSheetDef sheet = test::sheetWithPapers({test::paperSpec(1, 5, 5)});
    ScoringList list;
    std::unique_ptr<TExamInfo> exam = test::ExamTreeBuilder("Master", 1, 5).build();
    TPaperInfo layout;
};

// Row "002" is absent and drops out, leaving "001" with four answers "A" (raw 4) and "003" with
// one (raw 1), a mean of (4 + 1) / 2 = 2.5. The two characters of "003" are padded with blanks to
// the exam's five questions.
TEST(DbaseCandidateRows, ScoresTheTableRowsAndPutsTheCursorBack)
{
    test::TempRoot root;
    const auto path = root / "WORK.DBF";
    Table::create(path, {FieldDef::character("CandNo", 32), FieldDef::character("CandName", 50),
                         FieldDef::logical("Selected"), FieldDef::integer("Scanned"), FieldDef::binary("Responses"),
                         FieldDef::character("USER1", 20)});
    auto table = Table::open(path);
    const struct {
        const char* number;
        std::int32_t scanned;
        const char* responses;
        const char* group;
    } rows[] = {{"001", 0, "AAAAB", "2"}, {"002", 1, "", "1"}, {"003", 0, "AB", "3"}};
    for (const auto& r : rows) {
        table.append();
        table.setText("CandNo", r.number);
        table.setText("CandName", std::string("Name ") + r.number);
        table.setLogical("Selected", true);
        table.setInteger("Scanned", r.scanned);
        table.setMemo("Responses", r.responses);
        table.setText("USER1", r.group);
        table.post();
    }
    // Puts the cursor on record 2 of 3, so the last check would notice a calculation that leaves
    // it at either end.
    table.first();
    table.next();

    FiveQuestions exam;
    DbaseCandidateRows source(table);
    TExamStatistics stats;
    const auto candidates = exam.score(source, &stats);

    ASSERT_EQ(candidates.Count(), 2u);
    EXPECT_EQ(candidates[0].CandNo, "001");
    EXPECT_EQ(candidates[0].CandName, "Name 001");
    EXPECT_EQ(candidates[0].Versions[0], 2);
    EXPECT_FLOAT_EQ(candidates[0].score(1).Raw, 4);
    EXPECT_EQ(candidates[1].ResponseCodes, "AB   ");
    EXPECT_FLOAT_EQ(candidates[1].score(1).Raw, 1);
    EXPECT_FLOAT_EQ(stats.MeanRaw, 2.5f);
    EXPECT_EQ(table.recordNo(), 2u);
}

// The same rows in memory, as the walk reads them.
MemoryCandidateRows rowsInMemory(const std::vector<TableRow>& rows)
{
    std::vector<CandidateRow> held;
    for (const auto& r : rows) {
        // The walk passes over deleted records, so they must be left out here for the candidates
        // to line up one to one.
        if (r.deleted)
            continue;
        CandidateRow row;
        row.CandNo = r.candNo;
        row.CandName = r.candName;
        // A missing SCANNED counts as 0 and a missing Selected as false. Texts are taken as they
        // are, without trimming, so rows compared with a table must have no trailing blanks in
        // them.
        row.Scanned = static_cast<std::int32_t>(r.scanned.value_or(0));
        row.Selected = r.selected.value_or(false);
        row.Responses = r.responses;
        row.User[0] = r.user1;
        row.User[2] = r.user3;
        held.push_back(row);
    }
    return MemoryCandidateRows(std::move(held));
}

// Scores one set of rows from the table and from memory and expects identical candidates and
// statistics, compared exactly and not within a tolerance, with one worker and with four.
TEST(DbaseCandidateRows, ScoresAsTheSameRowsInMemoryOnOneAndFourWorkers)
{
    std::vector<TableRow> rows;
    // The differing remainders mix the cases. Row 8 is attended, answers "CDE" and has version 0;
    // multiples of 7 are absent and multiples of 11 deleted. That leaves 3000 - 429 - 273 + 39 =
    // 2337 candidates to score, the 39 being both absent and deleted.
    for (int i = 0; i < 3000; ++i)
        rows.push_back({std::to_string(i), "Name " + std::to_string(i % 97), i % 5 != 0, i % 7 == 0 ? 1 : 0,
                        std::string("ABCDE").substr(static_cast<std::size_t>(i % 3), 5), std::to_string(i % 4),
                        "", i % 11 == 0});
    test::TempRoot root;
    writeTable(root / "WORK.DBF", FieldDef::integer("Scanned"), rows);
    auto table = Table::open(root / "WORK.DBF");
    DbaseCandidateRows source(table);
    auto memory = rowsInMemory(rows);
    FiveQuestions exam;
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        // Declared inside the loop so that the worker count holds for both calculations of this
        // round and ends with it.
        const WorkerCountScope scope(workers);
        TExamStatistics fromTable;
        TExamStatistics fromMemory;
        const auto scored = exam.score(source, &fromTable);
        const auto expected = exam.score(memory, &fromMemory);
        ASSERT_EQ(scored.Count(), expected.Count());
        for (std::size_t i = 0; i < scored.Count(); ++i) {
            ASSERT_EQ(scored[i].CandNo, expected[i].CandNo);
            ASSERT_EQ(scored[i].CandName, expected[i].CandName);
            ASSERT_EQ(std::string_view(scored[i].ResponseCodes), std::string_view(expected[i].ResponseCodes));
            ASSERT_EQ(scored[i].Versions, expected[i].Versions);
            ASSERT_EQ(scored[i].score(1).Raw, expected[i].score(1).Raw);
        }
        EXPECT_EQ(fromTable.MeanRaw, fromMemory.MeanRaw);
        EXPECT_EQ(fromTable.SDRaw, fromMemory.SDRaw);
    }
}

// A damaged memo met by a worker stops the calculation with the message
// the walk gives for it; one of a candidate who did not attend stops
// nothing, as in the walk.
TEST(DbaseCandidateRows, DamagedMemoStopsTheCalculationAsTheWalkDoes)
{
    std::vector<TableRow> rows;
    // Each memo is short enough to fit one 512-byte block, which is what lets the test find a
    // row's memo from its index alone.
    for (int i = 0; i < 40; ++i)
        rows.push_back({std::to_string(i), "", true, 0, "ABCDE", "1", "", false});
    const struct {
        const char* what;
        std::size_t row;   // 0-based; its memo lies in block row + 1
        std::int32_t scanned;
        std::size_t at;    // within its block
        std::uint8_t value;
    } damages[] = {
        {"block header", 30, 0, 1, 0x00},
        {"length past the end", 30, 0, 6, 0x7F},
        {"absent candidate's block header", 30, 1, 1, 0x00},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        test::TempRoot root;
        // Each case damages its own copy in its own folder, so no damage carries over to the next.
        auto damaged = rows;
        damaged[d.row].scanned = d.scanned;
        writeTable(root / "WORK.DBF", FieldDef::integer("Scanned"), damaged);
        auto memo = test::readAll(root / "WORK.DBT");
        // For row 30 the block starts at 512 * 31 = 15872, so the first case changes byte 15873
        // and the second byte 15878. The table that wrote the file is already gone, and the file
        // is changed before it is opened again below.
        memo[512 * (d.row + 1) + d.at] = d.value;
        root.write("WORK.DBT", memo);
        auto table = Table::open(root / "WORK.DBF");
        DbaseCandidateRows source(table);
        FiveQuestions exam;
        // Turns either ending, a count of scored candidates or an error's message, into one text,
        // so the two ways can be compared whether they finish or fail.
        const auto outcome = [&] {
            try {
                return "scored " + std::to_string(exam.score(source).Count());
            } catch (const Error& e) {
                return std::string(e.what());
            }
        };
        const WorkerCountScope scope(4);
        const auto held = outcome();
        // An open batch makes holdsRows() false, as the test above shows, so the same table and
        // source now take the other path.
        table.beginBatch();   // the rows are then walked, not held
        const auto walked = outcome();
        table.endBatch();
        EXPECT_EQ(held, walked);
        // Index 30 is record 31, which the message must name. When that candidate is absent the
        // damaged memo is not read and the other 39 of the 40 are scored.
        EXPECT_THAT(held, d.scanned == 0 ? ::testing::HasSubstr("of record 31") : ::testing::HasSubstr("scored 39"));
    }
}

} // namespace
} // namespace km
