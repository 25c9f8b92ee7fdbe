// Response files made in code for the item statistics and the two reports
// built on them: a sheet, answer key and exam tree, candidate rows, and the
// report context over them, scored as a report scores them.
#pragma once

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/settings/KMGlob.h"
#include "model/reporting/ReportOptions.h"
#include "platform/canvas/PangoFontMetrics.h"
#include "reports/statistics/ItemStats.h"
#include "reports/ReportJob.h"
#include "ReportTestSupport.h"
#include "reports/ReportRunContext.h"
#include "support/FakeClock.h"
#include "support/RecordingProgress.h"

#include <memory>
#include <string>
#include <vector>

namespace km::test {

struct ItemScene {
    TSystemRec settings;
    TSheetDef sheet;
    ScoringList scoring;
    std::unique_ptr<TExamInfo> root;
    MemoryCandidateRows rows;
    RecordingProgress progress;
    FakeClock clock{LocalDateTime{2009, 3, 3, 14, 5, 0, 0}};
    std::unique_ptr<ReportRunContext> context;

    ItemScene(TSheetDef theSheet, ScoringList theScoring, std::unique_ptr<TExamInfo> theRoot)
        : sheet(std::move(theSheet)), scoring(std::move(theScoring)), root(std::move(theRoot))
    {
        PrepareExamTree(*root, &sheet, root->ResponseCount);
        context = std::make_unique<ReportRunContext>(settings, scoring, *root, sheet, rows, progress, clock);
        context->responseFileName = "Maths";
        context->setExam(*root, 0);
    }

    void add(const std::string& responses, const std::string& version = {})
    {
        CandidateRow row;
        row.CandNo = "C" + std::to_string(rows.rows().size() + 1);
        row.CandName = "Candidate " + std::to_string(rows.rows().size() + 1);
        row.Responses = responses;
        row.User[0] = version;
        rows.rows().push_back(row);
    }

    // Scores every node for every candidate, then sorts by the raw score of
    // `exam` (the root when none), highest first.
    TExamStatistics score(TCandReportList& list, TExamInfo* exam = nullptr, bool populationSD = false)
    {
        ReportContext scores;
        context->fillScoreContext(scores);
        ExamScoreArgs args(*root, *root, sheet);
        args.CandidateChoice = kChoiceAll;
        args.PopulationSD = populationSD;
        CalculateExamScores(scores, list, args);
        TExamInfo& node = exam ? *exam : *root;
        list.SetScoreExam(node.ScoreIndex);
        list.SetGroupField(-1);
        list.SetSortOrder(kSortByRawScore);
        list.Sort();
        return args.Stats;
    }

    // Scores and runs the statistics of `exam` (the root when none).
    TExamStatistics run(ItemStats& stats, TCandReportList& list, ItemStatsRun options = {}, TExamInfo* exam = nullptr)
    {
        const TExamStatistics totals = score(list, exam);
        TExamInfo& node = exam ? *exam : *root;
        if (options.totalVariance == 0)
            options.totalVariance = numberCorrectVariance(list, node, 0, false);
        stats.compute(itemStatsSource(*context), list, node, options);
        return totals;
    }
};

// A report of the scene run to a PDF file or to preview pages.
struct ItemReportHarness {
    ItemScene& scene;
    ScriptedMessages messages;
    RecordingShell shell;
    canvas::PangoFontMetrics metrics;
    ReportServices services{messages, shell, metrics, metrics.catalog()};
    TReportOptions options;

    explicit ItemReportHarness(ItemScene& theScene) : scene(theScene) {}

    ReportJob job(OutputDevice device, ReportWriter writer, const std::string& caption)
    {
        ReportJob j;
        j.number = 3;
        j.caption = caption;
        j.candidateChoice = kChoiceAll;
        j.options = &options;
        j.writer = std::move(writer);
        j.setup.device = device;
        j.directFormats = reportDialogFormats();
        j.title = "Kestramark - Maths";
        return j;
    }

    // The report's PDF text, page by page.
    std::vector<std::string> pdf(const std::filesystem::path& file, ReportWriter writer, const std::string& caption)
    {
        ReportJob j = job(OutputDevice::File, std::move(writer), caption);
        j.setup.file = file;
        const ReportOutcome outcome = runReportJob(*scene.context, j, services);
        if (!outcome.run)
            return {};
        return pdfPages(file);
    }

    std::vector<canvas::Page> preview(ReportWriter writer, const std::string& caption)
    {
        return runReportJob(*scene.context, job(OutputDevice::Screen, std::move(writer), caption), services)
            .previewPages;
    }
};

// One single-answer paper of `questions` positions with `options` letters,
// keyed A (1 mark, the others 0), one exam over all of it.
inline ItemScene singleAnswerScene(int questions, int options = 5)
{
    TSheetDef sheet = sheetWithPapers({paperSpec(1, options, questions)});
    ScoringList scoring = ScoringListBuilder(sheet.Info).singles(questions, options).build();
    return ItemScene(std::move(sheet), std::move(scoring), ExamTreeBuilder("Maths", 1, questions).build());
}

// `count` candidates whose raw scores are `scores` (A on the first s
// positions after position 1, B on the rest), each giving the key at
// position 1 when `keyAtOne` says so (which adds one to his score).
inline void addScored(ItemScene& scene, int positions, const std::vector<int>& scores,
    const std::vector<bool>& keyAtOne)
{
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const bool key = keyAtOne[i];
        const int rest = scores[i] - (key ? 1 : 0);
        std::string r(1, key ? 'A' : 'B');
        for (int p = 2; p <= positions; ++p)
            r += p - 2 < rest ? 'A' : 'B';
        scene.add(r);
    }
}

} // namespace km::test
