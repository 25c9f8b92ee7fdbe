// The "Correct Answers" grid at its largest, 2400 questions by 27 columns
// (26 options and the Void column), opened and switched between two papers
// offscreen. The floor of each is the bare work in the same toolkit: the
// paper's 2400 x 27 key values formatted into a flat array of texts and shown
// by a plain QTableView over a model that only hands them out (a switch
// formats the other paper and resets that model), measured in the same run.
// The editor model's own load and switch are timed beside them.
#include "BenchSupport.h"
#include "OffscreenApplication.h"

#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/forms/CorrectAnswers.h"
#include "model/resfile/ResFile.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "foundation/services/KeyState.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>

namespace km {
namespace {

// Four benchmarks share one fixture, built on first use and kept for the rest of the process. Two
// time the editor model by itself and have no floor; the other two time the form, from the call
// until its pending events are processed. Each of those keeps its fastest iteration, measures a
// plain-table floor after its loop and passes the quotient to reportRatio, which records a passed
// limit for the exit code. The floors read the key values straight from the fixture's scoring
// list.
constexpr int kQuestions = 2400;
constexpr int kOptions = 26;
constexpr int kColumns = kOptions + 1;
// Of the grid to its floor.
constexpr double kOpenLimit = 3;
constexpr double kSwitchLimit = 5;

struct LargeFile {
    LargeFile()
    {
        sheet = test::sheetWithPapers({test::paperSpec(1, kOptions, kQuestions), test::paperSpec(1, kOptions, kQuestions)});
        // Question numbers start at 1 and run on across the papers: paper 1 holds 1 to 2400 and
        // paper 2 holds 2401 to 4800. FlatCells::format relies on this layout.
        root = test::ExamTreeBuilder("Large", 1, 2 * kQuestions)
                   .paper("Paper 1", 1, 1, kQuestions)
                   .paper("Paper 2", 2, kQuestions + 1, kQuestions)
                   .build();
        PrepareExamTree(*root, &sheet, root->ResponseCount);
        // A full key with variable scoring on both papers.
        AnswerKeyEditorModel model(context());
        model.FirstLoad();
        for (int tab = 0; tab < 2; ++tab) {
            if (tab == 1)
                model.SwitchPaper(1);
            model.setVariableParts(true);
            model.setVariableScoring(true);
            // Rows and columns count from 1 here. Each row gets a single "1", in column 2 + r % 26
            // (row 1 in column 3, row 25 in column 27, row 26 back in column 2), and "-0.04" in
            // its other 26 cells, so no cell is left without a value.
            for (int r = 1; r <= kQuestions; ++r)
                for (int c = 1; c <= kOptions + 1; ++c)
                    model.setCell(r, c, c == 2 + r % kOptions ? "1" : "-0.04");
        }
        model.Accept(true);
    }

    // Dereferences root, so it may be called only once the tree is built.
    AnswerKeyContext context()
    {
        return MakeAnswerKeyContext(temp / "LARGE.DBF", *root, sheet, list, state, settings, settingsFile, 0,
                                    messages);
    }

    // Declared first, so it is destroyed after the other members.
    test::TempRoot temp;
    TSheetDef sheet;
    std::unique_ptr<TExamInfo> root;
    ScoringList list;
    FileState state;
    TSystemRec settings;
    ini::MemIniFile settingsFile{""};
    test::ScriptedMessages messages;
};

LargeFile& largeFile()
{
    // Comes before the static below, so the application is there when the fixture is built.
    // Callers fetch the fixture ahead of their loops, which keeps its cost out of the timings.
    bench::needOffscreenApplication();
    static LargeFile file;
    return file;
}

// Texts of the cells, row after row, held in one flat array.
class FlatCells : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kQuestions; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // Row 2, column 5 reads element 2 * 27 + 5 = 59. There is no range check, so format must
        // have filled the array first.
        return cells[static_cast<std::size_t>(index.row() * kColumns + index.column())];
    }
    // The key values of a paper (0 or 1) as the grid's texts.
    void format(const ScoringList& list, int paper)
    {
        cells.resize(static_cast<std::size_t>(kQuestions * kColumns));
        char text[32];
        for (int q = 0; q < kQuestions; ++q) {
            // The list is indexed by question number from 1: for paper 1 and q = 0 this is 2400 +
            // 0 + 1 = 2401, the second paper's first question.
            const auto& values = list.question(static_cast<std::size_t>(paper * kQuestions + q + 1)).Values;
            for (int c = 0; c < kColumns; ++c) {
                const auto end = std::to_chars(text, text + sizeof text, values[static_cast<std::size_t>(c)]).ptr;
                // to_chars writes no terminating null, so the length has to come from the end
                // pointer.
                cells[static_cast<std::size_t>(q * kColumns + c)] = QString::fromLatin1(text, end - text);
            }
        }
    }
    void reset(const ScoringList& list, int paper)
    {
        // The texts change only between the begin and end calls, so an attached view drops its old
        // state and reads the cells afresh.
        beginResetModel();
        format(list, paper);
        endResetModel();
    }

    std::vector<QString> cells;
};

double floorOpen(const LargeFile& file)
{
    return bench::fastestSeconds([&] {
        FlatCells cells;
        cells.format(file.list, 0);
        // Declared after the model, so the view is destroyed first and never outlives what it
        // shows.
        QTableView view;
        view.setModel(&cells);
        view.show();
        QApplication::processEvents();
        return cells.cells.size();
    });
}

double floorSwitch(const LargeFile& file)
{
    FlatCells cells;
    cells.format(file.list, 0);
    QTableView view;
    view.setModel(&cells);
    view.show();
    QApplication::processEvents();
    int paper = 0;
    // Building and first showing the table stay outside the clock. The paper flips before each
    // reset, so the five rounds show papers 1, 0, 1, 0, 1 and none formats the one already shown.
    return bench::fastestSeconds([&] {
        paper = 1 - paper;
        cells.reset(file.list, paper);
        QApplication::processEvents();
        return cells.cells.size();
    });
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ModelOpen(benchmark::State& state)
{
    auto& file = largeFile();
    for (auto _ : state) {
        AnswerKeyEditorModel model(file.context());
        model.FirstLoad();
        // Reads the last cell of the last row, so the load has a result that is used.
        benchmark::DoNotOptimize(model.cell(kQuestions, kOptions + 1));
    }
}
BENCHMARK(BM_ModelOpen)->Unit(benchmark::kMillisecond);

void BM_GridOpen(benchmark::State& state)
{
    auto& file = largeFile();
    NoKeysDown keys;
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        TfrmCorrectAnswers form(file.context(), keys);
        form.show();
        QApplication::processEvents();
        // Taken before the size check and the form's destruction, both of which the library's own
        // iteration time includes.
        best = std::min(best, since(start));
        if (form.sgScores->model()->rowCount() != kQuestions || form.sgScores->model()->columnCount() != kOptions + 1)
            state.SkipWithError("the grid is not 2400 by 27");
    }
    const double floor = floorOpen(file);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["best_ms"] = best * 1e3;
    // The peak belongs to the whole process, so it also covers the fixture, the floor and any
    // benchmark run earlier.
    state.counters["peak_rss_MiB"] = bench::residentKilobytes("VmHWM:") / 1024;
    bench::reportRatio(state, "grid open", best / floor, kOpenLimit);
}
BENCHMARK(BM_GridOpen)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ModelSwitchPaper(benchmark::State& state)
{
    auto& file = largeFile();
    AnswerKeyEditorModel model(file.context());
    model.FirstLoad();
    int tab = 0;
    for (auto _ : state) {
        // Alternates from the paper loaded first, so every iteration, the first included, is a
        // real change of paper.
        tab = 1 - tab;
        model.SwitchPaper(tab);
    }
}
BENCHMARK(BM_ModelSwitchPaper)->Unit(benchmark::kMillisecond);

void BM_GridSwitchPaper(benchmark::State& state)
{
    auto& file = largeFile();
    NoKeysDown keys;
    // One form serves all iterations, so opening it is not part of the switch time.
    TfrmCorrectAnswers form(file.context(), keys);
    form.show();
    QApplication::processEvents();
    int tab = 0;
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        tab = 1 - tab;
        form.ShowPaper(tab);
        QApplication::processEvents();
        best = std::min(best, since(start));
    }
    const double floor = floorSwitch(file);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["best_ms"] = best * 1e3;
    state.counters["peak_rss_MiB"] = bench::residentKilobytes("VmHWM:") / 1024;
    // A best of 20 ms over a floor of 5 ms would give 4, within the limit of 5.
    bench::reportRatio(state, "grid switch paper", best / floor, kSwitchLimit);
}
BENCHMARK(BM_GridSwitchPaper)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
} // namespace km

// Stands outside the namespaces because it defines the program's main.
KM_BENCHMARK_MAIN();
