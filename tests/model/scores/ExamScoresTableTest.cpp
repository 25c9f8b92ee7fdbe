// The exam score calculation reading a response file's working table
// through the dBase layer.
#include "model/scores/ExamScoresTable.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "platform/dbase/Table.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using dbase::FieldDef;
using dbase::Table;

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
    table.first();
    table.next();

    auto sheet = test::sheetWithPapers({test::paperSpec(1, 5, 5)});
    sheet.Info.Lookups.resize(1);
    sheet.Info.Lookups[0].VersionPaper = 1;
    test::ScoringListBuilder builder(sheet.Info);
    builder.singles(5);
    const auto list = builder.build();
    auto exam = test::ExamTreeBuilder("Master", 1, 5).build();
    auto layout = test::paperLayout(*exam, sheet);

    DbaseCandidateRows source(table);
    ReportContext context;
    context.Scoring = &list;
    context.Table = &source;
    context.SheetDef = &sheet;
    context.Root = exam.get();
    context.Papers = &layout;
    TCandReportList candidates;
    ExamScoreArgs args(*exam, *exam, sheet);
    args.CandidateChoice = kChoiceAttended;
    CalculateExamScores(context, candidates, args);

    ASSERT_EQ(candidates.Count(), 2u);
    EXPECT_EQ(candidates[0].CandNo, "001");
    EXPECT_EQ(candidates[0].CandName, "Name 001");
    EXPECT_EQ(candidates[0].Versions[0], 2);
    EXPECT_FLOAT_EQ(candidates[0].score(1).Raw, 4);
    EXPECT_EQ(candidates[1].ResponseCodes, "AB   ");
    EXPECT_FLOAT_EQ(candidates[1].score(1).Raw, 1);
    EXPECT_FLOAT_EQ(args.Stats.MeanRaw, 2.5f);
    EXPECT_EQ(table.recordNo(), 2u);
}

} // namespace
} // namespace km
