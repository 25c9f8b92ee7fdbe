// The "Correct Answers" grid at its largest, 2400 questions by 27 columns
// (26 options and the Void column), opened and switched between two papers
// offscreen, against the editor model's own load and switch of the same
// papers without a window.
#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamTree.h"
#include "model/forms/CorrectAnswers.h"
#include "model/resfile/ResFile.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "platform/ini/IniFile.h"
#include "support/ScriptedMessages.h"
#include "support/TempRoot.h"
#include "foundation/KeyState.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>

namespace km {
namespace {

constexpr int kQuestions = 2400;
constexpr int kOptions = 26;

struct LargeFile {
    LargeFile()
    {
        sheet = test::sheetWithPapers({test::paperSpec(1, kOptions, kQuestions), test::paperSpec(1, kOptions, kQuestions)});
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
            for (int r = 1; r <= kQuestions; ++r)
                for (int c = 1; c <= kOptions + 1; ++c)
                    model.setCell(r, c, c == 2 + r % kOptions ? "1" : "-0.04");
        }
        model.Accept(true);
    }

    AnswerKeyContext context()
    {
        return MakeAnswerKeyContext(temp / "LARGE.DBF", *root, sheet, list, state, settings, settingsFile, 0,
                                    messages);
    }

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
    static LargeFile file;
    return file;
}

void BM_ModelOpen(benchmark::State& state)
{
    auto& file = largeFile();
    for (auto _ : state) {
        AnswerKeyEditorModel model(file.context());
        model.FirstLoad();
        benchmark::DoNotOptimize(model.cell(kQuestions, kOptions + 1));
    }
}
BENCHMARK(BM_ModelOpen)->Unit(benchmark::kMillisecond);

void BM_GridOpen(benchmark::State& state)
{
    auto& file = largeFile();
    NoKeysDown keys;
    for (auto _ : state) {
        TfrmCorrectAnswers form(file.context(), keys);
        form.show();
        QApplication::processEvents();
        if (form.sgScores->model()->rowCount() != kQuestions || form.sgScores->model()->columnCount() != kOptions + 1)
            state.SkipWithError("the grid is not 2400 by 27");
    }
}
BENCHMARK(BM_GridOpen)->Unit(benchmark::kMillisecond);

void BM_ModelSwitchPaper(benchmark::State& state)
{
    auto& file = largeFile();
    AnswerKeyEditorModel model(file.context());
    model.FirstLoad();
    int tab = 0;
    for (auto _ : state) {
        tab = 1 - tab;
        model.SwitchPaper(tab);
    }
}
BENCHMARK(BM_ModelSwitchPaper)->Unit(benchmark::kMillisecond);

void BM_GridSwitchPaper(benchmark::State& state)
{
    auto& file = largeFile();
    NoKeysDown keys;
    TfrmCorrectAnswers form(file.context(), keys);
    form.show();
    QApplication::processEvents();
    int tab = 0;
    for (auto _ : state) {
        tab = 1 - tab;
        form.ShowPaper(tab);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_GridSwitchPaper)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace km

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
