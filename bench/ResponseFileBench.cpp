// Opening then saving a response file of 32000 candidates with 2400
// responses each, against a plain copy of its three files, in one run.
#include "fixtures/ContainerBuilder.h"
#include "foundation/Progress.h"
#include "model/ExamInfo.h"
#include "model/ModelLimits.h"
#include "model/ResFileNames.h"
#include "model/ResponseFileLoad.h"
#include "model/ResponseFileSave.h"
#include "model/ScoringList.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

// Row sizes of the candidate table and its memo file: number, flag, name,
// memo pointer, scanned state and a few user fields; one 2400-byte response
// memo per candidate in 512-byte blocks.
constexpr std::size_t kRowSize = 1 + 32 + 1 + 50 + 10 + 4 + 40;
constexpr std::size_t kMemoPerCandidate = 2560;

class Answers final : public km::MessageService {
public:
    int show(km::MessageType, std::string_view text, km::MessageButtons, km::HelpContext) override
    {
        throw std::runtime_error("unexpected message: " + std::string(text));
    }
};

struct BigFile {
    km::test::TempRoot root;
    std::filesystem::path res;
    std::filesystem::path copies;

    BigFile()
    {
        km::test::ContainerBuilder builder;
        builder.table(km::test::tableBlob(kRowSize * km::kMaxCandidates + 1024, 11));
        builder.clearExams().exam({.firstResponse = 1, .responseCount = 2400});
        km::TScoringHeader header;
        header.PaperCount = 1;
        header.Papers[0] = {.Style = 1, .QuestionCount = 2400};
        builder.scoring(header, std::vector<km::TQuestionScoring>(2400, km::TQuestionScoring{.ItemCount = 5}));
        res = builder.writeTrio(root / "data", "BIG");
        root.write("data/BIG.RST", km::test::tableBlob(kMemoPerCandidate * km::kMaxCandidates, 12));
        copies = root / "copies";
        std::filesystem::create_directories(copies);
    }
};

double g_copySeconds = 0;
double g_loadSaveSeconds = 0;

double seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

BigFile& bigFile()
{
    static BigFile file;
    return file;
}

void BM_PlainCopyOfTheThreeFiles(benchmark::State& state)
{
    BigFile& f = bigFile();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const char* ext : {".RES", ".RSX", ".RST"})
            std::filesystem::copy_file(f.root / "data" / (std::string("BIG") + ext),
                                       f.copies / (std::string("BIG") + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        g_copySeconds = seconds(start);
    }
}

void BM_LoadThenSave(benchmark::State& state)
{
    BigFile& f = bigFile();
    km::TSystemRec settings;
    km::NullProgress progress;
    Answers messages;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<km::TExamInfo> tree;
        km::TSheetDef* sheet = nullptr;
        km::FileState fileState;
        km::ScoringList list;
        if (!km::LoadResponseFile(settings, {messages, progress}, f.res, tree, sheet, fileState, list))
            state.SkipWithError("the file did not open");
        struct Closed final : km::WorkingTable {
            bool isOpen() const override { return false; }
            void deselectAll() override {}
            void close() override {}
            void reopen() override {}
        } table;
        km::SaveDataFile(km::ResponseFilePaths::of(f.res), {*tree, list, fileState}, table);
        g_loadSaveSeconds = seconds(start);
    }
}

BENCHMARK(BM_PlainCopyOfTheThreeFiles)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadThenSave)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_copySeconds > 0 && g_loadSaveSeconds > 0)
        std::printf("load then save / plain copy: %.2f (limit 3.00)\n", g_loadSaveSeconds / g_copySeconds);
    return 0;
}
