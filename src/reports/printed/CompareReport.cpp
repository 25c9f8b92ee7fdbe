#include "reports/printed/CompareReport.h"

#include "foundation/controls/Tools.h"
#include "foundation/services/ParallelRuns.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "platform/Prefetch.h"
#include "platform/StoredFloat.h"
#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <optional>

namespace km {
namespace {

constexpr const char* kSection = "Compare";
constexpr double kNumberColumn = 1.0;
constexpr double kFileColumn = 0.6;
constexpr double kRawColumn = 0.9;
constexpr double kFixedColumns = kNumberColumn + kFileColumn + kRawColumn;
constexpr double kScoreColumn = 1.5;
constexpr int kHeadingShade = 5;
constexpr int kRowShade = 10;
constexpr int kLinesForACandidate = 6;
constexpr std::size_t kRecordsAhead = 4;

char upperByte(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// "%.2f", exactly as printf rounds it, without its cost on every row.
std::string fixed2(double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, end.ptr);
}

// The "%.2f" texts of scores, each made once: scores repeat from one
// candidate to the next. A value finds its text in a slot its bits choose;
// one finding the slot taken by another makes its own again.
class ScoreTexts {
public:
    const std::string& operator()(float value)
    {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        Slot& slot = m_slots[(bits * 0x9E3779B1u) >> (32 - kSlotBits)];
        if (!slot.used || slot.bits != bits) {
            slot.text = fixed2(value);
            slot.bits = bits;
            slot.used = true;
        }
        return slot.text;
    }

private:
    static constexpr int kSlotBits = 10;
    struct Slot {
        std::uint32_t bits = 0;
        bool used = false;
        std::string text;
    };
    std::vector<Slot> m_slots = std::vector<Slot>(std::size_t(1) << kSlotBits);
};

// One file's candidate numbers, each with its upper-case form (made once,
// not at every comparison), in that order; equal ones as the file lists them.
// The numbers and their upper-case forms are copied end to end into one
// buffer, so that pairing reads no candidate's record and the sort moves
// small plain entries.
struct SortedNumbers {
    struct Keyed {
        std::uint64_t head = 0; // the first eight bytes of `upper`, zero-filled, to compare most pairs at once
        std::size_t at = 0;     // in `numbers`
        std::string_view number;
        std::string_view upper;
    };
    std::vector<std::string_view> numbers;
    std::vector<char> copies;
    std::vector<Keyed> sorted;

    explicit SortedNumbers(std::vector<std::string_view> all) : numbers(std::move(all))
    {
        std::size_t bytes = 0;
        for (const std::string_view number : numbers)
            bytes += 2 * number.size();
        copies.resize(bytes);
        sorted.reserve(numbers.size());
        char* to = copies.data();
        for (std::size_t at = 0; at < numbers.size(); ++at) {
            const std::string_view number = numbers[at];
            char* const upperAt = std::copy(number.begin(), number.end(), to);
            char* const end = std::transform(number.begin(), number.end(), upperAt, upperByte);
            Keyed keyed{0, at, {to, number.size()}, {upperAt, number.size()}};
            for (std::size_t i = 0; i < 8; ++i)
                keyed.head = keyed.head << 8 | (i < keyed.upper.size() ? static_cast<unsigned char>(keyed.upper[i]) : 0u);
            sorted.push_back(keyed);
            to = end;
        }
        // Byte-wise by the upper-case form, equal ones in file order.
        std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
            if (a.head != b.head)
                return a.head < b.head;
            const int c = a.upper.compare(b.upper);
            return c != 0 ? c < 0 : a.at < b.at;
        });
    }
    // The entries point into `copies`: the numbers stay where they are made.
    SortedNumbers(const SortedNumbers&) = delete;
    SortedNumbers& operator=(const SortedNumbers&) = delete;
};

// What a file's row shows of a candidate's scores.
struct RowScores {
    float raw = 0;
    float weighted = 0;
};

// A candidate's scores as a file's row shows them; none for a candidate
// missing from the file.
std::optional<RowScores> rowScores(const TCandidateInfo* candidate, int scoreIndex)
{
    if (!candidate)
        return std::nullopt;
    const TExamScoreEntry& score = candidate->score(scoreIndex);
    return RowScores{score.Raw, score.Weighted};
}

// One file's scored candidates, with their numbers sorted and the scores
// their rows show, taken in one pass over the records.
struct ScoredFile {
    // The calculation's own state; nothing of the report reads it once the
    // scores are in, and a long exam's takes a while to free.
    std::optional<ReportContext> scores;
    TCandReportList list;
    std::optional<SortedNumbers> numbers;
    std::vector<RowScores> rows; // by place in the list

    // `quiet`: scored beside the other file, off the thread that may pump
    // the window's events, so without progress.
    void score(ReportRunContext& context, bool populationSD, bool quiet)
    {
        context.fillScoreContext(scores.emplace());
        if (quiet)
            scores->progress = nullptr;
        ExamScoreArgs args(context.root, context.root, context.sheet);
        args.CandidateChoice = kChoiceAttended;
        args.PopulationSD = populationSD;
        CalculateExamScores(*scores, list, args);
        std::vector<std::string_view> all;
        all.reserve(list.Count());
        rows.reserve(list.Count());
        for (std::size_t i = 0; i < list.Count(); ++i) {
            const TCandidateInfo& candidate = list[i];
            all.push_back(candidate.CandNo);
            rows.push_back(*rowScores(&candidate, context.root.ScoreIndex));
        }
        numbers.emplace(std::move(all));
    }
};

// Where a listed number comes from: the file (0 or 1) and its place there;
// for a number of the first file, the place of the same number in the
// second, if it is there.
struct KeySource {
    int file = 0;
    std::size_t at = 0;
    std::optional<std::size_t> inSecond;
    std::string_view number; // the sorted numbers' copy, not the record's
};

// Every number of the first file, then those of the second not yet listed,
// each once, sorted without regard to case (equal ones in that order).
// The files' sorted numbers are merged: a number listed twice is equal in
// upper case too, so it is found among its neighbours, without a set of
// every number.
std::vector<KeySource> keyOrder(const SortedNumbers& first, const SortedNumbers& second)
{
    const SortedNumbers* files[2] = {&first, &second};
    std::vector<KeySource> order;
    order.reserve(first.sorted.size() + second.sorted.size());
    // The number of each source listed in the current run, beside it.
    std::vector<std::string_view> runNumbers;
    std::size_t next[2] = {0, 0};
    const auto more = [&](int file) { return next[file] < files[file]->sorted.size(); };
    const auto keyAt = [&](int file) -> const SortedNumbers::Keyed& { return files[file]->sorted[next[file]]; };
    const auto sameKey = [](const SortedNumbers::Keyed& a, const SortedNumbers::Keyed& b) {
        return a.head == b.head && a.upper == b.upper;
    };
    while (more(0) || more(1)) {
        const SortedNumbers::Keyed& key =
            more(0) && (!more(1) || keyAt(0).upper <= keyAt(1).upper) ? keyAt(0) : keyAt(1);
        // The run of numbers equal in upper case: the first file's, then the
        // second's, each listed unless an equal number already is.
        const std::size_t run = order.size();
        runNumbers.clear();
        for (int file = 0; file < 2; ++file) {
            for (; more(file) && sameKey(keyAt(file), key); ++next[file]) {
                const SortedNumbers::Keyed& keyed = keyAt(file);
                const auto listed = std::find(runNumbers.begin(), runNumbers.end(), std::string_view(keyed.number));
                if (listed == runNumbers.end()) {
                    order.push_back({file, keyed.at, std::nullopt, keyed.number});
                    runNumbers.push_back(keyed.number);
                    continue;
                }
                KeySource& held = order[run + static_cast<std::size_t>(listed - runNumbers.begin())];
                if (file == 1 && held.file == 0 && !held.inSecond)
                    held.inSecond = keyed.at;
            }
        }
    }
    return order;
}

// Whether a candidate's rows are printed, from the scores of each file
// (none where the candidate is missing).
bool rowPrinted(const CompareOptions& options, const std::optional<RowScores>& first,
                const std::optional<RowScores>& second)
{
    if (options.all || !first || !second)
        return true;
    return std::abs(first->weighted - second->weighted) > options.threshold;
}

// A candidate number of the report with its row in each file (null when
// missing there) and the scores the rows show, in the report's order. The
// number and the scores are held apart from the records, so the rows of
// scores can be drawn once the records are gone.
struct CompareEntry {
    std::string_view number;
    const TCandidateInfo* first = nullptr;
    const TCandidateInfo* second = nullptr;
    std::optional<RowScores> firstScores;
    std::optional<RowScores> secondScores;
};

std::vector<CompareEntry> compareEntries(const ScoredFile& one, const ScoredFile& two)
{
    std::vector<CompareEntry> entries;
    const std::vector<KeySource> order = keyOrder(*one.numbers, *two.numbers);
    entries.reserve(order.size());
    for (const KeySource& source : order) {
        if (source.file == 1) {
            entries.push_back({source.number, nullptr, &two.list[source.at], std::nullopt, two.rows[source.at]});
            continue;
        }
        CompareEntry entry{source.number, &one.list[source.at], nullptr, one.rows[source.at], std::nullopt};
        if (source.inSecond) {
            entry.second = &two.list[*source.inSecond];
            entry.secondScores = two.rows[*source.inSecond];
        }
        entries.push_back(entry);
    }
    return entries;
}

// Rows of responses read their candidates' records as they are drawn: the
// records a few entries ahead are asked of the cache, whatever they hold.
void prefetchRecord(const TCandidateInfo* candidate) noexcept
{
    if (!candidate)
        return;
    PrefetchBytes(candidate, sizeof *candidate);
}

// A response position of the exam with what its versioned lookup needs.
struct ComparePosition {
    int position = 0;
    int paper = 0;
    bool single = true;
};

std::vector<ComparePosition> countedPositions(ReportRunContext& context)
{
    const TSheetDefInfo& info = context.sheet.Info;
    const ResponseRange range = ExamResponseRange(context.root, info, context.papers);
    std::vector<ComparePosition> positions;
    for (int position = range.first; position <= range.last; ++position) {
        const int paper = PaperOfResponse(info, position);
        const TPaperSpec* spec = PaperSpecOfIndex(info, paper);
        const TPaperScoring* scores = PaperScoringOfIndex(context.scoring, paper);
        const bool single = spec ? IsSingleAnswerSpec(*spec) : true;
        if (!range.contiguous) {
            if (!scores)
                continue;
            const int question = QuestionOfResponse(single, *scores, position);
            if (question < scores->FirstQuestion || !context.root.isSelected(question))
                continue;
        }
        positions.push_back({position, paper, single});
    }
    return positions;
}

struct CompareRun {
    canvas::ReportCanvas& canvas;
    ReportRunContext& first;
    ReportRunContext& second;
    const CompareOptions& options;
    int cells = 0;
    double cellWidth = 0;
    std::vector<ComparePosition> band;
    ScoreTexts scoreTexts;

    void setTabs(unsigned lines, int shade, bool responses)
    {
        canvas.clearTabs();
        canvas.setTab(canvas.leftMargin(), canvas::Justify::Left, kNumberColumn, 0.02, lines, shade);
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Center, kFileColumn, 0.02, lines, shade);
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Right, kRawColumn, 0.02, lines, shade);
        if (!responses) {
            canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Right, kScoreColumn, 0.02, lines, shade);
            return;
        }
        for (int c = 0; c < cells; ++c)
            canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Center, cellWidth, 0, lines, shade);
    }

    void pageHeading()
    {
        const double middle = canvas.leftMargin() + canvas.printableWidth() / 2;
        canvas.printCenter(middle, "File Comparison Report");
        canvas.newLine();
        canvas.printCenter(middle, "File 1: " + first.responseFileName + "; File 2: " + second.responseFileName);
        canvas.newLine();
        canvas.newLine();
        const unsigned box = canvas::kBoxLeft | canvas::kBoxRight | canvas::kBoxTop | canvas::kBoxBottom;
        canvas.clearTabs();
        canvas.setTab(canvas.leftMargin(), canvas::Justify::Left, kNumberColumn, 0.02, box, kHeadingShade);
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Center, kFileColumn, 0.02, box, kHeadingShade);
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Center, kRawColumn, 0.02, box, kHeadingShade);
        const bool percentage = std::abs(first.root.WeightedLow) < 0.001 && std::abs(first.root.WeightedHigh - 100) < 0.001;
        canvas.setTab(canvas::kAfterPrevious, canvas::Justify::Center,
                      options.responses ? cells * cellWidth : kScoreColumn, 0.02, box, kHeadingShade);
        canvas.printTab(first.settings.CandNoLabel);
        canvas.printTab("File No.");
        canvas.printTab("Raw Score");
        canvas.printTab(options.responses ? "Responses" : percentage ? "Percentage" : "Weighted Score");
        canvas.newLine();
        if (!options.responses) {
            setTabs(canvas::kBoxNone, 0, false);
            return;
        }
        // The band's positions, written upwards, a rule before every fifth.
        setTabs(canvas::kBoxNone, 0, true);
        for (int c = 0; c < 3; ++c)
            canvas.printTab("");
        const double top = canvas.lineTop();
        const canvas::Font before = canvas.font();
        canvas.setFontRotation(90);
        double x = canvas.leftMargin() + kFixedColumns;
        for (std::size_t c = 0; c < band.size(); ++c, x += cellWidth) {
            if (c % 5 == 0) {
                canvas.moveTo(x, top);
                canvas.lineTo(x, top + 0.35);
            }
            canvas.printXY(x + cellWidth / 2 + canvas.fontExtents().ascent / 3, top + 0.33,
                           std::to_string(band[c].position));
        }
        canvas.setFont(before);
        canvas.setY(top + 0.35);
        canvas.newLine();
    }

    char responseOf(const ReportRunContext& context, const TCandidateInfo& candidate, const ComparePosition& at,
                    int offset) const
    {
        const TPaperScoring* scores = PaperScoringOfIndex(context.scoring, at.paper);
        int position = at.position;
        if (scores && at.paper >= 0 && static_cast<std::size_t>(at.paper) < candidate.Versions.size())
            position = VersionedResponsePosition(at.single, *scores, context.scoring,
                                                 candidate.Versions[static_cast<std::size_t>(at.paper)], at.position);
        return candidate.responseAt(position + offset);
    }

    void printResponse(char stored)
    {
        const char shown = responseCharacter(stored);
        const canvas::Font before = canvas.font();
        canvas.setBold(shown == kMultipleResponse || (shown == kMissingResponse && first.settings.StopOnMissing));
        canvas.setUnderline(isChangedByHand(stored));
        canvas.printTab(std::string(1, shown == 0 ? ' ' : shown));
        canvas.setFont(before);
    }

    // One file's row (and its certainty line); `other` blanks the cells
    // equal to the first file's. The records are read for the responses
    // only.
    void printRow(std::string_view number, int file, const ReportRunContext& context,
                  const std::optional<RowScores>& scores, const TCandidateInfo* candidate,
                  const TCandidateInfo* other, int shade)
    {
        setTabs(canvas::kBoxNone, shade, options.responses);
        canvas.printTab(file == 1 ? number : std::string_view());
        canvas.printTab(file == 1 ? "1" : "2");
        if (!scores) {
            canvas.printTab("not present");
            canvas.newLine();
            return;
        }
        canvas.printTab(scoreTexts(scores->raw));
        if (!options.responses) {
            canvas.printTab(scoreTexts(scores->weighted));
            canvas.newLine();
            return;
        }
        const auto cell = [&](const ComparePosition& at, int offset) {
            const char mine = responseOf(context, *candidate, at, offset);
            if (other && mine == responseOf(first, *other, at, offset))
                canvas.printTab(" ");
            else
                printResponse(mine);
        };
        for (const auto& at : band)
            cell(at, 0);
        canvas.newLine();
        if (context.sheet.Info.CM) {
            setTabs(canvas::kBoxNone, shade, true);
            for (int c = 0; c < 3; ++c)
                canvas.printTab("");
            for (const auto& at : band)
                cell(at, context.root.ResponseCount);
            canvas.newLine();
        }
    }
};

} // namespace

CompareOptions LoadCompareOptions(const ini::CustomIniFile& settings)
{
    CompareOptions options;
    options.all = settings.readBool(kSection, "All", true);
    options.responses = settings.readBool(kSection, "Summary", true);
    options.threshold = settings.readInteger(kSection, "Difference", 100) / 100.0;
    return options;
}

void SaveCompareOptions(ini::CustomIniFile& settings, const CompareOptions& options)
{
    settings.writeBool(kSection, "All", options.all);
    settings.writeBool(kSection, "Summary", options.responses);
    settings.writeInteger(kSection, "Difference", static_cast<std::int32_t>(std::lround(options.threshold * 100)));
}

double CompareThresholdOf(const std::string& text, char decimalSeparator)
{
    std::string plain = TrimStr(text);
    std::replace(plain.begin(), plain.end(), decimalSeparator, '.');
    if (plain.empty() || plain.find_first_not_of("0123456789.") != std::string::npos)
        return 1.0;
    const auto value = parseStoredFloat(plain);
    return value && std::isfinite(*value) ? *value : 1.0;
}

int CompareCellsPerLine(double room, double cellWidth)
{
    const int cells = static_cast<int>(std::lround(room / cellWidth));
    return std::max(5, cells / 5 * 5);
}

std::vector<std::string> CompareKeys(const std::vector<std::string>& first, const std::vector<std::string>& second)
{
    const SortedNumbers a({first.begin(), first.end()});
    const SortedNumbers b({second.begin(), second.end()});
    std::vector<std::string> keys;
    for (const KeySource& source : keyOrder(a, b))
        keys.emplace_back((source.file == 0 ? a : b).numbers[source.at]);
    return keys;
}

bool CompareRowPrinted(const CompareOptions& options, const TCandidateInfo* first, const TCandidateInfo* second,
                       int scoreIndex)
{
    return rowPrinted(options, rowScores(first, scoreIndex), rowScores(second, scoreIndex));
}

void WriteCompareReport(canvas::ReportCanvas& canvas, ReportRunContext& first, ReportRunContext& second,
                        const CompareOptions& options, bool populationSD)
{
    // The two files are scored side by side, each on its own core, and
    // each sorts its numbers there too.
    std::array<std::unique_ptr<ScoredFile>, 2> files{std::make_unique<ScoredFile>(), std::make_unique<ScoredFile>()};
    const bool sideBySide = WorkerCount() > 1;
    ParallelSlices(2, 1, [&](std::size_t file, std::size_t, std::size_t) {
        files[file]->score(file == 0 ? first : second, populationSD, sideBySide);
    });
    // Freeing tens of thousands of scored candidates takes time of its
    // own: both lists go side by side too, however the report ends.
    struct FreeBoth {
        std::array<std::unique_ptr<ScoredFile>, 2>& files;
        ~FreeBoth()
        {
            try {
                ParallelSlices(2, 1, [&](std::size_t file, std::size_t, std::size_t) { files[file].reset(); });
            } catch (...) {
                // The lists are freed by their owners then.
            }
        }
    } freeBoth{files};
    const ScoredFile& one = *files[0];
    const ScoredFile& two = *files[1];
    const auto entries = compareEntries(one, two);

    CompareRun run{canvas, first, second, options, 0, 0, {}, {}};
    const double room = canvas.printableWidth() - kFixedColumns;
    run.cellWidth = 1.1 * canvas.textWidth("M");
    run.cells = CompareCellsPerLine(room, run.cellWidth);
    run.cellWidth = room / run.cells;
    const auto positions = countedPositions(first);
    std::vector<std::vector<ComparePosition>> bands;
    if (options.responses) {
        for (std::size_t at = 0; at < positions.size(); at += static_cast<std::size_t>(run.cells))
            bands.emplace_back(positions.begin() + static_cast<std::ptrdiff_t>(at),
                               positions.begin()
                                   + static_cast<std::ptrdiff_t>(std::min(positions.size(), at + std::size_t(run.cells))));
    }
    if (bands.empty())
        bands.emplace_back();
    const auto drawBands = [&] {
        for (std::size_t b = 0; b < bands.size(); ++b) {
            if (b > 0)
                canvas.newPage();
            run.band = bands[b];
            run.pageHeading();
            int shade = kRowShade;
            for (std::size_t e = 0; e < entries.size(); ++e) {
                const CompareEntry& entry = entries[e];
                if (!rowPrinted(options, entry.firstScores, entry.secondScores))
                    continue;
                if (options.responses && e + kRecordsAhead < entries.size()) {
                    prefetchRecord(entries[e + kRecordsAhead].first);
                    prefetchRecord(entries[e + kRecordsAhead].second);
                }
                if (canvas.linesLeft() < kLinesForACandidate) {
                    canvas.newPage();
                    run.pageHeading();
                }
                const TCandidateInfo* a = options.responses ? entry.first : nullptr;
                const TCandidateInfo* c = options.responses ? entry.second : nullptr;
                run.printRow(entry.number, 1, first, entry.firstScores, a, nullptr, shade);
                run.printRow(entry.number, 2, second, entry.secondScores, c, a, shade);
                shade = shade == 0 ? kRowShade : 0;
                first.progress.pump();
            }
        }
    };
    // The calculations' state is freed beside the drawing, and so are both
    // lists when the rows show scores only: they need nothing more of the
    // records.
    RunBeside(drawBands, [&] {
        ParallelSlices(2, 1, [&](std::size_t file, std::size_t, std::size_t) {
            files[file]->scores.reset();
            if (!options.responses)
                files[file]->list.Clear();
        });
    });
}

} // namespace km
