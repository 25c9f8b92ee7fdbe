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
#include "FullScaleExam.h"

#include <memory>
#include <random>

namespace km {
namespace {

constexpr int kCandidates = 32000;
// The kernel's share of the calculation's budget of 10 floors, in passes
// of the floor: plain, and with certainty marking (twice the counts).
constexpr double kLimit = 4;
constexpr double kCertaintyLimit = 8;

struct KernelFile : bench::FullScaleExam {
    std::vector<TCandidateInfo> candidates;
    std::string block; // every candidate's responses, for the floor
};

std::unique_ptr<KernelFile> makeFile(bool certainty)
{
    auto f = std::make_unique<KernelFile>();
    bench::makeFullScaleExam(*f, certainty);
    std::mt19937 rng(12);
    f->candidates.resize(kCandidates);
    f->block.reserve(static_cast<std::size_t>(kCandidates) * kMaxResponses);
    std::string responses;
    for (int i = 0; i < kCandidates; ++i) {
        auto& c = f->candidates[static_cast<std::size_t>(i)];
        bench::fullScaleResponses(rng, *f, responses);
        // Held at its full length, as a candidate's record holds it.
        c.ResponseCodes = responses;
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

// Passes timed for the kernel and the floor, the fastest kept: enough that
// one of them runs while the machine's other work leaves a core alone.
constexpr int kRounds = 9;

// The pass over every candidate with `kernel`, the plan built outside the
// timing.
double passSeconds(KernelFile& f, scoreskernel::Kernel kernel, int rounds, std::size_t* cellSteps = nullptr)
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
        rounds);
}

void BM_ScoreKernel(benchmark::State& state)
{
    auto& f = file(state.range(0) != 0);
    const double floor =
        bench::fastestSeconds([&] { return bench::vectorByteSum(f.block.data(), f.block.size()); }, kRounds);
    double kernel = 0;
    double lookups = 0;
    std::size_t cellSteps = 0;
    for (auto _ : state) {
        kernel = passSeconds(f, scoreskernel::bestKernel(), kRounds, &cellSteps);
        lookups = passSeconds(f, scoreskernel::Kernel::Lookup, 3);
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
