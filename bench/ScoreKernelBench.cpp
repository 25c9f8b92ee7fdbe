// The scoring kernel alone: the one pass over 32000 candidates of a
// 2400-response exam (the full calculation's exam: a single-letter paper
// of five options whose versions 2 and 3 turn its questions, a true/false
// paper of four parts, range and chosen-question sub-tests: 10 nodes),
// plain and with certainty marking, on one worker. No rows are read and no
// entry is filled: the candidates' records are made before the timing. The
// floor is one vectorised pass summing every response byte of the same
// candidates where they lie. Beside it, the same pass on the look-ups
// alone.
#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scores/ExamScoresPlan.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <memory>
#include <random>

namespace km {
namespace {

constexpr int kCandidates = 32000;
// The kernel's share of the calculation's budget of 10 floors, in passes
// of the floor: plain, and with certainty marking (twice the counts).
constexpr double kLimit = 4;
constexpr double kCertaintyLimit = 8;

struct KernelFile {
    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
    std::vector<TCandidateInfo> candidates;
    std::string block; // every candidate's responses, for the floor
};

std::unique_ptr<KernelFile> makeFile(bool certainty)
{
    auto f = std::make_unique<KernelFile>();
    const int answers = certainty ? 1200 : 2400;
    const int half = answers / 2;
    const int parts = 4;
    const int singles = half;
    const int trueFalse = half / parts;
    f->sheet = test::sheetWithPapers({test::paperSpec(1, 5, half), test::paperSpec(0, parts, half)});
    f->sheet.Info.CM = certainty;
    f->sheet.Info.CMLevels = 3;
    f->sheet.Info.CMTags = "123";

    test::ScoringListBuilder builder(f->sheet.Info);
    builder.block(1).IncorrectScore = -0.5f;
    for (int q = 0; q < singles; ++q) {
        builder.single({0, 0, 0, 0, 0});
        builder.last().Values[static_cast<std::size_t>(1 + q % 5)] = 1;
        builder.last().VersionQuestion[0] = static_cast<std::uint16_t>((q + 1) % singles + 1);
        builder.last().VersionQuestion[1] = static_cast<std::uint16_t>((q + 2) % singles + 1);
    }
    for (int q = 0; q < trueFalse; ++q)
        builder.trueFalse({1, 0, static_cast<float>(q % 2), 1});
    f->list = builder.build();
    f->list.header().LastVersionSlot = 2;

    f->root = test::examNode("Master", 1, answers);
    f->root->FirstQuestion = 1;
    f->root->QuestionCount = singles + trueFalse;
    const auto addPaper = [&](std::int16_t number, int first, int firstQuestion, int questions, int width) -> TExamInfo& {
        auto& paper = f->root->Children.add(test::examNode("Paper", first, half, number));
        paper.ExamPaper = number;
        paper.FirstQuestion = firstQuestion;
        paper.QuestionCount = questions;
        paper.PartsPerQuestion = static_cast<std::uint8_t>(width);
        return paper;
    };
    const auto addRange = [](TExamInfo& paper, int first, int count, int firstQuestion, int questions) {
        auto& sub = paper.Children.add(test::examNode("Sub", first, count));
        sub.ExamPaper = paper.ExamPaper;
        sub.FirstQuestion = firstQuestion;
        sub.QuestionCount = questions;
        sub.PartsPerQuestion = paper.PartsPerQuestion;
    };
    const auto addPick = [](TExamInfo& paper, int firstQuestion, int questions, int every) {
        auto& sub = paper.Children.add(test::examNode("Pick", -1, 0));
        sub.ExamPaper = paper.ExamPaper;
        sub.PartsPerQuestion = paper.PartsPerQuestion;
        for (int q = 0; q < questions; q += every)
            sub.Selection[static_cast<std::size_t>(firstQuestion + q - 1)] = 1;
    };
    auto& p1 = addPaper(1, 1, 1, singles, 1);
    const int third = singles / 3;
    addRange(p1, 1, third, 1, third);
    addRange(p1, 1 + third, third, 1 + third, third);
    addRange(p1, 1 + 2 * third, singles - 2 * third, 1 + 2 * third, singles - 2 * third);
    addPick(p1, 1, singles, 3);
    auto& p2 = addPaper(2, half + 1, singles + 1, trueFalse, parts);
    addRange(p2, half + 1, half / 2, singles + 1, trueFalse / 2);
    addRange(p2, half + 1 + half / 2, half - half / 2, singles + 1 + trueFalse / 2, trueFalse - trueFalse / 2);
    addPick(p2, singles + 1, trueFalse, 2);
    PrepareExamTree(*f->root, &f->sheet, f->root->ResponseCount);
    f->layout = test::paperLayout(*f->root, f->sheet);

    std::mt19937 rng(12);
    const auto pickOf = [&](const char* chars) {
        const auto n = std::char_traits<char>::length(chars);
        return chars[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)];
    };
    f->candidates.resize(kCandidates);
    f->block.reserve(static_cast<std::size_t>(kCandidates) * kMaxResponses);
    for (int i = 0; i < kCandidates; ++i) {
        auto& c = f->candidates[static_cast<std::size_t>(i)];
        auto& responses = c.ResponseCodes;
        // Made at its full length, as a candidate's record holds it.
        responses.reserve(kMaxResponses);
        for (int p = 0; p < half; ++p)
            responses += pickOf("ABCDEABCDE <");
        for (int p = 0; p < half; ++p)
            responses += pickOf("TFTF ");
        while (static_cast<int>(responses.size()) < kMaxResponses)
            responses += certainty ? pickOf("123 ") : ' ';
        c.Versions[0] = 1 + i % 3;
        c.Attended = true;
        f->block += responses;
    }
    return f;
}

KernelFile& file(bool certainty)
{
    static std::unique_ptr<KernelFile> held;
    static bool heldCertainty = false;
    if (!held || heldCertainty != certainty) {
        held.reset();
        held = makeFile(certainty);
        heldCertainty = certainty;
    }
    return *held;
}

std::vector<TExamInfo*> nodesOf(TExamInfo& root)
{
    std::vector<TExamInfo*> nodes{&root};
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (auto& child : nodes[i]->Children)
            nodes.push_back(&child);
    return nodes;
}

// The pass over every candidate with `kernel`, the plan built outside the
// timing.
double passSeconds(KernelFile& f, scoreskernel::Kernel kernel, std::size_t* cellSteps = nullptr)
{
    ExamScorePlan plan(f.list, f.sheet, *f.root, f.layout, ScoringSettings{});
    plan.useKernel(kernel);
    const auto nodes = nodesOf(*f.root);
    plan.prepareBatch(nodes, f.sheet.Info.CM);
    ExamScorePlan::SlotsInUse inUse{};
    for (const auto& c : f.candidates)
        plan.addSlotsOf(c, inUse);
    plan.readyBatch(inUse);
    if (cellSteps)
        *cellSteps = plan.cellSteps();
    ExamScorePlan::BatchSpace space(plan);
    std::vector<ExamScorePlan::NodeScores> scores(nodes.size());
    std::vector<ExamScorePlan::NodeCertainty> certainty(nodes.size());
    auto* marks = plan.certaintyBatched() ? certainty.data() : nullptr;
    return bench::fastestSeconds(
        [&] {
            std::int64_t sum = 0;
            for (const auto& c : f.candidates) {
                plan.scoreBatch(c, scores.data(), marks, space);
                sum += scores[0].correct + (marks ? marks[0].total : 0);
            }
            return sum;
        },
        3);
}

void BM_ScoreKernel(benchmark::State& state)
{
    auto& f = file(state.range(0) != 0);
    const double floor = bench::fastestSeconds([&] { return bench::vectorByteSum(f.block.data(), f.block.size()); });
    double kernel = 0;
    double lookups = 0;
    std::size_t cellSteps = 0;
    for (auto _ : state) {
        kernel = passSeconds(f, scoreskernel::bestKernel(), &cellSteps);
        lookups = passSeconds(f, scoreskernel::Kernel::Lookup);
    }
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["kernel_ms"] = kernel * 1e3;
    state.counters["lookups_ms"] = lookups * 1e3;
    state.counters["cell_steps"] = static_cast<double>(cellSteps);
    state.counters["peak_rss_MB"] = bench::residentKilobytes("VmHWM:") / 1e3;
    bench::reportRatio(state, "ScoreKernel", kernel / floor, state.range(0) != 0 ? kCertaintyLimit : kLimit);
}
BENCHMARK(BM_ScoreKernel)->ArgName("certainty")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace km

KM_BENCHMARK_MAIN();
