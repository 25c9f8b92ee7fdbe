// The response-file window opened offscreen over a candidate table of 32000
// candidates with 2400 responses each, against reading the files the
// opening reads, the table and its production index, once into memory with
// plain reads. The memo file is no part of the floor: the window reads no
// candidate's responses to open, only the memo's header. The figure asked
// for is a ratio of at most 2.
//
// Opening the window is what the program does once the working table is in
// place: the table opened exclusively (the index read and each entry of the
// tags it needs checked against the rows), the candidates counted, the window
// made with its grid and menus, shown and painted. The open reads one tag of
// the index here and leaves the others until they are used; the floor still
// reads the whole index, as the open of a response file reads it all: its
// pack makes every tag and compares the index with the file. Both sides run
// on a warm page cache, in turn in each round, so a busy moment of the
// machine falls on both; each figure is the median of the rounds.
#include "BenchSupport.h"
#include "OffscreenApplication.h"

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
constexpr double kLimit = 2;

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

// The table and its index whole into memory, one read per file.
double readShownFiles(BigTable& t)
{
    const auto start = Clock::now();
    for (const auto& file : {t.paths.dbf, t.paths.mdx}) {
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_OpenResponseWindow(benchmark::State& state)
{
    km::bench::needOffscreenApplication();
    auto& t = bigTable();
    std::vector<double> read, window;
    for (auto _ : state) {
        read.push_back(readShownFiles(t));
        window.push_back(openWindow(t));
        state.SetIterationTime(window.back());
    }
    const double readMedian = median(read), windowMedian = median(window);
    state.counters["read_ms"] = readMedian * 1e3;
    state.counters["window_ms"] = windowMedian * 1e3;
    state.counters["peak_rss_MiB"] = km::bench::residentKilobytes("VmHWM:") / 1024;
    std::printf("medians: read the table and index %.1f ms, open the window %.1f ms; ratio %.2f (limit %.0f)\n",
                readMedian * 1e3, windowMedian * 1e3, windowMedian / readMedian, kLimit);
    km::bench::reportRatio(state, "response window open", windowMedian / readMedian, kLimit);
}
// A fixed count of rounds, so the library's trial runs are never judged.
BENCHMARK(BM_OpenResponseWindow)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

KM_BENCHMARK_MAIN();
