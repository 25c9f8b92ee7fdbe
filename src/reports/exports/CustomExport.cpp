// The custom export run: the lines made in slices beside the writing and
// written to their files, and the public functions.
#include "reports/exports/CustomExport.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/ParallelRuns.h"
#include "foundation/services/Progress.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/CandReportList.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scores/ExamScores.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/Prefetch.h"
#include "platform/ReplacementFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/CustomExportOrder.h"
#include "reports/exports/CustomExportRecords.h"
#include "reports/exports/ExportRecordWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace km {

namespace fs = std::filesystem;

namespace {

using customexport::chosenOrder;
using customexport::ExportCandidateList;
using customexport::PlannedColumn;
using customexport::RecordMaker;

constexpr int kStatusEvery = 100;
// Lines are written in calls of at least this many bytes while the writer
// keeps pace: a file grows by half the time per byte in large writes.
constexpr std::size_t kWriteAtLeast = std::size_t(256) << 10;
// The same when the writer makes every slice itself: no maker runs beside
// it to keep pace with, and fewer, larger calls take less of its time.
constexpr std::size_t kWriteAloneAtLeast = std::size_t(1) << 20;
// Fewer bytes than this are not worth a writeback of their own.
constexpr std::size_t kWritebackAtLeast = 64 * 1024;

std::string folded(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The file being written: a replacement of its target, committed when the
// last of its lines is in.
class ExportFileWriter {
public:
    ExportFileWriter(const fs::path& file, const CustomExportRequest& request)
        : m_file(file), m_lines(m_file.sink()),
          m_record(m_lines, request.fixedLength, request.fieldDelimiter, request.stringDelimiter)
    {
    }
    ExportRecordWriter& record() noexcept { return m_record; }
    // Whole lines, CR LF included, to go to the file after any buffered;
    // they are written by writePending(), and must stay until then.
    void addLines(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        m_pending.push_back(bytes);
        m_pendingBytes += bytes.size();
    }
    // Writes the lines added when they are `least` bytes or more, in one
    // call. True when none are left to write.
    bool writePending(std::size_t least)
    {
        if (m_pendingBytes == 0)
            return true;
        if (m_pendingBytes < least)
            return false;
        m_lines.flush();
        m_file.writeParts(m_pending);
        m_unstarted += m_pendingBytes;
        m_pending.clear();
        m_pendingBytes = 0;
        if (m_unstarted >= kWritebackAtMost)
            startWriteback(0);
        return true;
    }
    // Sets the disk to work on what is written when that is at least
    // `least` bytes, while the next lines are made, so that the sync at the
    // end has little left.
    void startWriteback(std::size_t least)
    {
        if (m_unstarted == 0 || m_unstarted < least)
            return;
        m_file.startWriteback();
        m_unstarted = 0;
    }
    void commit()
    {
        writePending(0);
        m_lines.flush();
        m_file.commit();
    }

private:
    // Written bytes wait no longer than this for the writer to have time:
    // the sync at the end waits less the sooner the disk has the bytes.
    static constexpr std::size_t kWritebackAtMost = kWriteAtLeast;

    ReplacementFile m_file;
    ExportLineSink m_lines;
    ExportRecordWriter m_record;
    std::size_t m_unstarted = 0;
    std::vector<std::string_view> m_pending;
    std::size_t m_pendingBytes = 0;
};

// The records of a run of consecutive candidates, each with its CR LF, end
// to end, and where each ends.
struct RecordSlice {
    std::string bytes;
    std::vector<std::size_t> ends;
};


// How many threads make the lines beside the writer: one fewer than the
// workers (the writer makes lines too when it would wait). Any more only
// take turns with the writer, which then falls behind while its lines are
// made.
std::size_t lineMakers() noexcept
{
    return std::max(WorkerCount(), 2u) - 1;
}

// Asks the cache for the whole of a candidate's record, whatever it holds.
void prefetchRecord(const TCandidateInfo& c) noexcept
{
    PrefetchBytes(&c, sizeof c);
}

// The lines of a run in the order they go to the files, made in slices
// over the machine's cores while the files are written: a slice is handed
// on as soon as it and every slice before it are made, so the writing
// keeps pace with the making and little but the sync is left at the end.
// The slices depend only on the count, so the bytes are the same on any
// number of cores. A slice is made by whoever claims it first, the writer
// included, so the writer never waits on a slice nobody makes.
class LineSlices {
public:
    static constexpr std::size_t kGrain = 512;

    LineSlices(const RecordMaker& maker, const CustomExportRequest& request,
        const std::vector<const TCandidateInfo*>& tableOrder, const std::vector<std::size_t>& order)
        : m_maker(maker), m_request(request), m_tableOrder(tableOrder), m_order(order),
          m_slices(SliceCount(order.size(), kGrain)), m_states(m_slices.size(), kFree)
    {
    }

    std::size_t count() const noexcept { return m_order.size(); }
    std::size_t sliceCount() const noexcept { return m_slices.size(); }
    std::size_t sliceBegin(std::size_t slice) const noexcept { return SliceBegin(count(), sliceCount(), slice); }
    std::size_t sliceEnd(std::size_t slice) const noexcept
    {
        return slice + 1 < sliceCount() ? sliceBegin(slice + 1) : count();
    }

    // How many threads make slices beside the writer.
    std::size_t makers() const noexcept { return std::min<std::size_t>(lineMakers(), sliceCount()); }
    // Whether they run at the same time as the writer, not after it.
    bool makersBeside() const noexcept { return makers() > 0 && WorkerCount() > 1; }

    // One maker's share: takes the next slice not taken and makes it, until
    // none is left. True for the share that ends the making: it returns
    // once every slice is made, the candidates then no longer read; false
    // for the others, and for all when the making failed or was abandoned.
    bool makeShare()
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_active;
        }
        m_changed.notify_all();
        try {
            for (std::size_t slice = m_next++; slice < sliceCount(); slice = m_next++)
                if (claim(slice))
                    make(slice, sliceBegin(slice), sliceEnd(slice));
        } catch (...) {
            {
                const std::lock_guard lock(m_mutex);
                m_failed = true;
                --m_active;
            }
            m_changed.notify_all();
            throw;
        }
        {
            const std::lock_guard lock(m_mutex);
            --m_active;
        }
        // Every slice has been handed out once the shares have ended; the
        // last share to end waits for those still being made, here or by
        // the writer.
        if (m_sharesLeft.fetch_sub(1) != 1)
            return false;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_making == 0 && (m_made == sliceCount() || m_failed || m_abandoned); });
        return m_made == sliceCount();
    }

    // Slice `slice`, made; nullptr when the making failed elsewhere (its
    // error is thrown where it was made). While it is not made, this thread
    // makes the first slice from it that nobody has taken, rather than
    // stand idle while a maker finishes it: the slices are then made on
    // every thread, this one included. The first slice waits a moment for
    // the makers to start.
    const RecordSlice* take(std::size_t slice)
    {
        std::unique_lock lock(m_mutex);
        if (m_awaitMakers && m_states[slice] == kFree && m_active == 0)
            m_changed.wait_for(lock, kMakersStart,
                [&] { return m_active > 0 || m_states[slice] != kFree || m_failed; });
        m_awaitMakers = false;
        for (;;) {
            if (m_failed)
                return nullptr;
            if (m_states[slice] == kMade)
                return &m_slices[slice];
            std::size_t free = slice;
            while (free < sliceCount() && m_states[free] != kFree)
                ++free;
            if (free == sliceCount() || m_abandoned) {
                m_changed.wait(lock, [&] { return m_failed || m_states[slice] == kMade; });
                continue;
            }
            m_states[free] = kClaimed;
            ++m_making;
            lock.unlock();
            make(free, sliceBegin(free), sliceEnd(free));
            lock.lock();
        }
    }

    // Whether slice `slice` is being made, or is to be made, by a maker.
    bool madeElsewhere(std::size_t slice)
    {
        const std::lock_guard lock(m_mutex);
        return m_states[slice] == kClaimed || (m_states[slice] == kFree && m_active > 0);
    }

    // Frees a slice handed on.
    void release(std::size_t slice) noexcept { m_slices[slice] = RecordSlice(); }

    // No slice is wanted any more (the writing stopped).
    void abandon() noexcept
    {
        {
            const std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
    }

private:
    enum State { kFree, kClaimed, kMade };
    // How long the writer waits for the makers to start before it makes
    // the first slice itself: they start in a few microseconds unless the
    // machine is busy.
    static constexpr std::chrono::milliseconds kMakersStart{1};

    bool claim(std::size_t slice)
    {
        const std::lock_guard lock(m_mutex);
        if (m_states[slice] != kFree || m_failed || m_abandoned)
            return false;
        m_states[slice] = kClaimed;
        ++m_making;
        return true;
    }

    void make(std::size_t slice, std::size_t begin, std::size_t end)
    {
        try {
            m_slices[slice] = makeSlice(begin, end);
        } catch (...) {
            {
                const std::lock_guard lock(m_mutex);
                --m_making;
                m_failed = true; // no other slice is started
            }
            m_changed.notify_all();
            throw;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_states[slice] = kMade;
            --m_making;
            ++m_made;
        }
        m_changed.notify_all();
    }

    // The texts of the scores formatted so far, lent to one slice at a time
    // and kept for the next, so that a score is formatted about once per
    // thread instead of once per slice. A text depends only on its value:
    // whichever slice formatted it, the bytes are the same.
    class NumberTextsLease {
    public:
        explicit NumberTextsLease(LineSlices& owner) : m_owner(owner)
        {
            {
                const std::lock_guard lock(owner.m_textsLock);
                if (!owner.m_spareTexts.empty()) {
                    m_texts = std::move(owner.m_spareTexts.back());
                    owner.m_spareTexts.pop_back();
                }
            }
            if (!m_texts)
                m_texts = std::make_unique<RecordMaker::NumberTexts>();
        }
        ~NumberTextsLease()
        {
            const std::lock_guard lock(m_owner.m_textsLock);
            try {
                m_owner.m_spareTexts.push_back(std::move(m_texts));
            } catch (...) {
                // Not kept: the next slice formats its scores afresh.
            }
        }
        NumberTextsLease(const NumberTextsLease&) = delete;
        NumberTextsLease& operator=(const NumberTextsLease&) = delete;
        RecordMaker::NumberTexts& texts() noexcept { return *m_texts; }

    private:
        LineSlices& m_owner;
        std::unique_ptr<RecordMaker::NumberTexts> m_texts;
    };

    // Made apart and moved in when whole: slices side by side in the list
    // share cache lines, and the threads making them would fight over them
    // at every field.
    RecordSlice makeSlice(std::size_t begin, std::size_t end)
    {
        RecordSlice out;
        ExportRecordWriter record(out.bytes, m_request.fixedLength, m_request.fieldDelimiter,
            m_request.stringDelimiter);
        NumberTextsLease lease(*this);
        RecordMaker::NumberTexts& numbers = lease.texts();
        out.ends.reserve(end - begin);
        // A record is asked for eight candidates ahead, its scores four
        // ahead, when the record that locates them is in the cache.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = begin; i < end; ++i) {
            if (i + kAhead < end)
                prefetchRecord(*m_tableOrder[m_order[i + kAhead]]);
            if (i + kAhead / 2 < end)
                m_maker.prefetchScores(*m_tableOrder[m_order[i + kAhead / 2]]);
            m_maker.make(*m_tableOrder[m_order[i]], record, out.bytes, numbers);
            record.endLine();
            out.ends.push_back(out.bytes.size());
            // Room for the rest at a little over the first record's length.
            if (i == begin)
                out.bytes.reserve(out.bytes.size() * (end - begin) * 5 / 4);
        }
        return out;
    }

    const RecordMaker& m_maker;
    const CustomExportRequest& m_request;
    const std::vector<const TCandidateInfo*>& m_tableOrder;
    const std::vector<std::size_t>& m_order;
    std::vector<RecordSlice> m_slices;
    std::atomic<std::size_t> m_next{0}; // the next slice the makers try
    std::atomic<std::ptrdiff_t> m_sharesLeft{std::ptrdiff_t(makers())}; // makers' shares not ended
    std::mutex m_mutex; // guards what follows
    std::condition_variable m_changed;
    std::vector<State> m_states;
    std::size_t m_making = 0; // slices claimed and not yet made
    std::size_t m_made = 0; // slices made
    std::size_t m_active = 0; // makers taking slices
    // Whether the writer waits for the makers to start (when they run
    // beside it).
    bool m_awaitMakers = makersBeside();
    bool m_failed = false;
    bool m_abandoned = false;
    std::mutex m_textsLock;
    std::vector<std::unique_ptr<RecordMaker::NumberTexts>> m_spareTexts;
};

class CustomExportRun {
public:
    CustomExportRun(const CustomExportRequest& request, const std::vector<PlannedColumn>& columns,
        CustomExportResult& result)
        : m_request(request), m_result(result), m_columns(columns)
    {
    }

    // Opens the file of `centre` (the chosen file for none), finishing the
    // one before.
    void startFile(const std::string& centre)
    {
        finishFile();
        fs::path file = centre.empty() ? m_request.exportFile : centreExportFile(m_request.exportFile, centre);
        for (int n = 2; !m_taken.insert(folded(file.filename().string())).second; ++n)
            file = centreExportFile(m_request.exportFile, centre + " (" + std::to_string(n) + ")");
        m_pending = file;
        std::error_code ec;
        if (fs::is_directory(file, ec))
            throw FileIoError(file, "create", EISDIR);
        m_out = std::make_unique<ExportFileWriter>(file, m_request);
        if (m_request.fieldNames) {
            for (const PlannedColumn& c : m_columns)
                m_out->record().appendField(c.column->Caption, true, c.width);
            m_out->record().endRecord();
        }
    }

    void finishFile()
    {
        if (!m_out)
            return;
        m_out->commit();
        m_out.reset();
        m_result.written.push_back(m_pending);
    }

    // Lines for the open file, which must stay until written.
    void lines(std::string_view bytes)
    {
        if (m_out)
            m_out->addLines(bytes);
    }

    // Writes the lines given when they are at least `least` bytes; true
    // when none are left to write.
    bool writeLines(std::size_t least) { return !m_out || m_out->writePending(least); }

    // Sets the disk to work on what the open file holds and the disk has
    // not been asked for, when that is at least `least` bytes.
    void startWriteback(std::size_t least)
    {
        if (m_out)
            m_out->startWriteback(least);
    }

    const fs::path& pending() const noexcept { return m_pending; }

private:
    const CustomExportRequest& m_request;
    CustomExportResult& m_result;
    const std::vector<PlannedColumn>& m_columns;
    std::unique_ptr<ExportFileWriter> m_out;
    fs::path m_pending;
    std::set<std::string> m_taken;
};


std::string fileList(const std::vector<fs::path>& files)
{
    std::string text;
    for (const fs::path& file : files)
        text += "\r\n" + file.string();
    return text;
}

} // namespace

void ExportCandidates(ReportRunContext& context, TCandReportList& list, std::uint8_t choice, bool populationSD)
{
    context.setExam(context.root, 0);
    ReportContext scores;
    context.fillScoreContext(scores);
    ExamScoreArgs args(context.root, context.root, context.sheet);
    args.CandidateChoice = choice;
    args.PopulationSD = populationSD;
    CalculateExamScores(scores, list, args);
}

ExportValueMap::ExportValueMap(const TSheetDef& sheet, int userField)
{
    const auto& lookups = sheet.Info.Lookups;
    if (userField < 1 || std::size_t(userField) > lookups.size())
        return;
    const TLookupSpec& lookup = lookups[std::size_t(userField - 1)];
    if (lookup.Type != kLookupCoded || (lookup.ValueTexts.empty() && lookup.ExportValues.empty()))
        return;
    m_listed = true;
    const std::size_t count = std::min(lookup.ValueTexts.size(), lookup.ExportValues.size());
    m_values.reserve(2 * count);
    // A stored value is kept; a display text gives the value beside it.
    for (std::size_t i = 0; i < count; ++i)
        m_values.try_emplace(std::string(lookup.ExportValues[i]), lookup.ExportValues[i]);
    for (std::size_t i = 0; i < count; ++i)
        m_values.try_emplace(std::string(lookup.ValueTexts[i]), lookup.ExportValues[i]);
}

std::string_view ExportValueMap::view(std::string_view value) const
{
    if (!m_listed)
        return value;
    const auto found = m_values.find(value);
    return found == m_values.end() ? std::string_view() : std::string_view(found->second);
}

std::string exportUserValue(const TSheetDef& sheet, int userField, std::string_view value)
{
    return ExportValueMap(sheet, userField)(value);
}

fs::path centreExportFile(const fs::path& exportFile, std::string_view centre)
{
    std::string value = RemoveChars(centre, 0, false);
    value.erase(0, value.find_first_not_of('.'));
    const std::string name = TrimStr(exportFile.stem().string() + " " + value) + exportFile.extension().string();
    return exportFile.parent_path() / name;
}

CustomExportDestination customExportDestination(const fs::path& importFolder, std::string_view responseBase,
    std::string_view exportExtension, bool forceExtension)
{
    static const std::string kExportFilter = "Export Files (*.out, *.exp)|*.OUT;*.EXP";
    CustomExportDestination d;
    const std::string ext = TrimStr(exportExtension);
    const std::string base = fs::path(std::string(responseBase)).filename().replace_extension().string();
    if (ext.empty()) {
        d.filter = kExportFilter;
        d.proposed = importFolder / (base + ".exp");
        return d;
    }
    const std::string userFilter = "User Files (*." + ext + ")|*." + ext;
    if (forceExtension) {
        d.filter = userFilter;
        d.defaultExtension = ext;
    } else {
        d.filter = userFilter + "|" + kExportFilter;
    }
    d.proposed = importFolder / (base + "." + ext);
    return d;
}

std::string customExportExtensionError(const fs::path& chosen, std::string_view exportExtension, bool forceExtension)
{
    const std::string ext = TrimStr(exportExtension);
    if (!forceExtension || ext.empty())
        return {};
    if (folded(chosen.extension().string()) == folded("." + ext))
        return {};
    return "Export File must have a valid extension: '." + ext + "'";
}

CustomExportResult RunCustomExport(ReportRunContext& context, const CustomExportRequest& request,
    MessageService& messages)
{
    CustomExportResult result;
    Progress& progress = context.runProgress;
    ExportCandidateList list;
    ExportCandidates(context, list, request.candidateChoice, request.populationSD);

    // The candidates in table order; their records do not move when the
    // list is sorted.
    std::vector<const TCandidateInfo*> tableOrder;
    tableOrder.reserve(list.Count());
    for (std::size_t i = 0; i < list.Count(); ++i)
        tableOrder.push_back(&list[i]);
    const auto centreOf = [&](std::size_t place) -> const TUserFieldText& {
        static const TUserFieldText none;
        const TCandidateInfo& c = *tableOrder[place];
        const int field = request.centreField;
        return field >= 1 && std::size_t(field) <= c.UserFields.size() ? c.UserFields[std::size_t(field - 1)] : none;
    };

    const RecordMaker maker(context, request);
    CustomExportRun run(request, maker.columns(), result);
    const std::size_t count = tableOrder.size();
    progress.gaugeShow(100);
    const auto status = [&](std::size_t i) {
        progress.hint("Analysing Candidate " + std::to_string(i + 1) + " of " + std::to_string(count));
        progress.gaugeSet(int(std::lround(double(i + 1) / double(count) * 100)));
    };
    try {
        if (count == 0)
            run.startFile({});
        std::vector<std::size_t> order = chosenOrder(list, tableOrder, request.sortOrder);
        // Each centre's candidates together, in the chosen order within it,
        // so that every centre's file is written once and whole.
        if (request.centreField > 0)
            std::stable_sort(order.begin(), order.end(),
                [&](std::size_t a, std::size_t b) { return centreOf(a) < centreOf(b); });
        // Where each file's candidates start, so that writing needs no record.
        struct FileRun {
            std::size_t first;
            std::string centre;
        };
        std::vector<FileRun> files;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto& centre = centreOf(order[i]);
            if (files.empty() || centre != files.back().centre)
                files.push_back({i, centre.str()});
        }
        if (count > 0)
            status(0);
        LineSlices lines(maker, request, tableOrder, order);
        // The lines go to their files in the chosen order as their slices
        // are made, on this thread, which shows the progress.
        const auto writeFiles = [&] {
            const std::size_t writeAtLeast = lines.makersBeside() ? kWriteAtLeast : kWriteAloneAtLeast;
            std::size_t nextFile = 0;
            // Slices are kept until their lines are written, in large
            // writes; those before `held` are written and freed.
            std::size_t held = 0;
            const auto releaseHeld = [&](std::size_t end) {
                for (; held < end; ++held)
                    lines.release(held);
            };
            for (std::size_t slice = 0; slice < lines.sliceCount(); ++slice) {
                // While the next slice is made elsewhere, this thread first
                // writes what it holds and sets the disk to work, then makes
                // later slices until it is made (take).
                if (lines.madeElsewhere(slice)) {
                    if (run.writeLines(0))
                        releaseHeld(slice);
                    run.startWriteback(kWritebackAtLeast);
                }
                const RecordSlice* made = lines.take(slice);
                if (!made)
                    return;
                const std::string_view bytes(made->bytes);
                const std::size_t begin = lines.sliceBegin(slice);
                std::size_t from = 0;
                for (std::size_t i = begin; i < begin + made->ends.size(); ++i) {
                    if (i > 0 && (i % kStatusEvery == 0 || i + 1 == count))
                        status(i);
                    if (nextFile < files.size() && files[nextFile].first == i) {
                        const std::size_t at = i == begin ? 0 : made->ends[i - begin - 1];
                        run.lines(bytes.substr(from, at - from));
                        from = at;
                        run.startFile(files[nextFile++].centre);
                    }
                }
                run.lines(bytes.substr(from));
                if (run.writeLines(writeAtLeast))
                    releaseHeld(slice + 1);
            }
            run.finishFile();
        };
        const auto writeOrAbandon = [&] {
            try {
                writeFiles();
            } catch (...) {
                lines.abandon();
                throw;
            }
        };
        // The slices are made beside the writing by threads already
        // waiting (a thread started for the run takes a millisecond or more
        // to get going, while the writer makes slices alone); once all are
        // made, the candidates are no longer needed and are freed while
        // the last lines are written and synced. The writer is this thread,
        // which shows the progress: the first share it takes, or after the
        // run when the other threads took them all.
        const std::thread::id writer = std::this_thread::get_id();
        bool written = false;
        ParallelSlices(lines.makers() + 1, 1, [&](std::size_t, std::size_t, std::size_t) {
            if (std::this_thread::get_id() == writer && !written) {
                written = true;
                writeOrAbandon();
            } else if (lines.makeShare()) {
                // The list's own clearing: records that own nothing are
                // given up with their room, not ended one by one.
                list.Clear();
            }
        });
        if (!written)
            writeOrAbandon();
    } catch (const FileIoError& error) {
        progress.gaugeHide();
        result.failed = true;
        ShowErrorDetails(messages, fileErrorText("creating", run.pending()), &error, kNoHelpContext);
        if (!result.written.empty())
            messages.show(MessageType::Information,
                "The export stopped. These files were written:" + fileList(result.written), {MessageButton::OK},
                kNoHelpContext);
        return result;
    }
    progress.gaugeHide();
    progress.hint("Export Complete.");
    messages.show(MessageType::Information, "Export Complete." + std::string("\r\n") + fileList(result.written),
        {MessageButton::OK}, kNoHelpContext);
    return result;
}

} // namespace km
