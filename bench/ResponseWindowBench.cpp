// The response-file window opened offscreen over a candidate table of 32000
// candidates with 2400 responses each, against reading the table's three
// files (table, production index, memo) once into memory.
//
// Opening the window is what the program does once the working table is in
// place: the table opened exclusively (its index tags rebuilt from the rows),
// the candidates counted, the window made with its grid and menus, shown and
// painted. Both sides run on a warm page cache, in turn, and each figure is
// the median of a few rounds.
#include "fixtures/ContainerBuilder.h"
#include "fixtures/ExamFixtures.h"
#include "foundation/services/KeyState.h"
#include "foundation/services/MessageService.h"
#include "foundation/services/RegionalSettings.h"
#include "model/exam/ExamInfo.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/ModelLimits.h"
#include "platform/UniqueFd.h"
#include "support/TempRoot.h"
#include "model/resfile/ResponseDocument.h"
#include "workspace/forms/grid/CandidateTableModel.h"
#include "workspace/forms/response/ResponseWindow.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kResponses = 2400;
constexpr int kRounds = 9;

class NoMessages final : public km::MessageService {
public:
    int show(km::MessageType, std::string_view text, km::MessageButtons, km::HelpContext) override
    {
        throw std::runtime_error("unexpected message: " + std::string(text));
    }
};

struct BigTable {
    km::test::TempRoot root;
    km::ResponseFilePaths paths = km::ResponseFilePaths::of(root / "BIG.RES");
    std::shared_ptr<km::TSheetDef> sheet;
    km::TSystemRec settings;
    NoMessages messages;
    km::NoKeysDown keys;
    km::FixedRegionalSettings regional;
    std::vector<char> buffer;

    BigTable()
    {
        km::test::writeCandidateTable(paths.dbf, km::kMaxCandidates, kResponses);
        sheet = std::make_shared<km::TSheetDef>(
            km::test::SheetDefinitionBuilder().codedLookup("Group", {"Group 0", "Group 1"}).sheet());
        settings.CandNoLabel = "Number";
        settings.CandNameLabel = "Name";
        std::printf("table %.1f MB, index %.1f MB, memo %.1f MB\n", megabytes(paths.dbf), megabytes(paths.mdx),
                    megabytes(paths.dbt));
    }

    static double megabytes(const std::filesystem::path& file)
    {
        return static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    }
};

BigTable& bigTable()
{
    static BigTable table;
    return table;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each file whole into memory, one read per file.
double readFilesOnce(BigTable& t)
{
    const auto start = Clock::now();
    for (const auto& file : {t.paths.dbf, t.paths.mdx, t.paths.dbt}) {
        km::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            throw std::runtime_error("cannot open " + file.string());
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
        t.buffer.resize(std::max(t.buffer.size(), size));
        std::size_t done = 0;
        while (done < size) {
            const auto n = ::read(fd.get(), t.buffer.data() + done, size - done);
            if (n <= 0)
                throw std::runtime_error("cannot read " + file.string());
            done += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(t.buffer.data());
    }
    return secondsSince(start);
}

double openWindow(BigTable& t)
{
    const auto start = Clock::now();
    auto document = std::make_unique<km::ResponseDocument>(t.paths.res);
    auto tree = km::test::ExamTreeBuilder("Big", 1, static_cast<std::int32_t>(kResponses)).decodeFile("TEST.dec").build();
    document->ExamTree = std::move(tree);
    document->SheetDef = t.sheet;
    document->setOrderTag("CandNo");
    document->working().reopen();
    document->recount();
    auto form = std::make_unique<km::TMdiForm>(std::move(document),
                                               km::ResponseWindowServices{t.settings, t.messages, t.keys, t.regional});
    form->resize(800, 600);
    form->show();
    QApplication::processEvents();
    const double seconds = secondsSince(start);
    if (form->model().rowCount() != km::kMaxCandidates)
        throw std::runtime_error("the grid does not show every candidate");
    return seconds;
}

std::vector<double> g_read, g_window;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_ReadTableFilesOnce(benchmark::State& state)
{
    for (auto _ : state) {
        g_read.push_back(readFilesOnce(bigTable()));
        state.SetIterationTime(g_read.back());
    }
}

void BM_OpenResponseWindow(benchmark::State& state)
{
    for (auto _ : state) {
        g_window.push_back(openWindow(bigTable()));
        state.SetIterationTime(g_window.back());
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Rounds in turn, so a busy moment of the machine falls on both kinds.
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_ReadTableFilesOnce", BM_ReadTableFilesOnce)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_OpenResponseWindow", BM_OpenResponseWindow)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double read = median(g_read), window = median(g_window);
    if (read > 0 && window > 0)
        std::printf("medians: read the files %.1f ms, open the window %.1f ms; window / read: %.2f (limit 2)\n",
                    read * 1e3, window * 1e3, window / read);
    return 0;
}
