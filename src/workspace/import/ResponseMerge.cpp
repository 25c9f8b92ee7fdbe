/*
 * Copies candidate rows from a list of response files into one open file, or into a new file built
 * from the first one that fits. Both runs go through mergeEntries, which opens a source, checks
 * it, hands it to MergeRecords for the row copy and closes it again. The number counter and the
 * MergeRunResult live across the whole run, while answers given for all rows last for one source.
 * Sorting indexes are off while mergeEntries runs and are back before recount. A source that stops
 * part-way is logged in the first mode; in the second it ends the run and the new file is removed.
 */
#include "workspace/import/ResponseMerge.h"

#include "foundation/services/Progress.h"
#include "foundation/controls/Tools.h"
#include "foundation/services/YesNoToAll.h"
#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/Error.h"
#include "platform/IntegerText.h"
#include "platform/ReplacementFile.h"
#include "platform/dbase/Table.h"
#include "model/resfile/CandidateTable.h"
#include "model/resfile/ResFileNames.h"
#include "workspace/import/ResponseCompare.h"
#include "model/resfile/ResponseDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace km {
namespace {

// The sorting indexes an append would keep up to date row by row; the
// candidate-number index stays, since it decides what is a duplicate.
std::vector<dbase::TagDef> sortingTags(const TSheetDef& sheet)
{
    auto tags = CandidateTableTags(sheet);
    // The test is exact, not case-blind. MergeRecords seeks by this index for each row, so it must
    // never land in the list of tags to delete.
    std::erase_if(tags, [](const dbase::TagDef& tag) { return tag.name == "CandNo"; });
    return tags;
}

bool hasTag(const dbase::Table& table, const std::string& name)
{
    const auto tags = table.tags();
    return std::any_of(tags.begin(), tags.end(), [&](const dbase::TagDef& tag) { return sameNameCaseBlind(tag.name, name); });
}

void restoreOrder(dbase::Table& table, const std::optional<std::string>& order)
{
    // No value means the table stood in natural order, which has no tag name to set.
    if (order)
        table.setTag(*order);
    else
        table.setNaturalOrder();
}

// Sets the target's sorting indexes aside for the run and builds them again
// when it ends, however it ends; the window's order follows them again.
class SortingTagsAside {
public:
    explicit SortingTagsAside(ResponseDocument& target) : m_target(target), m_tags(sortingTags(*target.SheetDef))
    {
        auto& table = target.table();
        // The order is noted and switched to natural before any index goes, as the current one may
        // be among those deleted.
        m_order = table.currentTag();
        table.setNaturalOrder();
        for (const auto& tag : m_tags)
            if (hasTag(table, tag.name))
                table.deleteTag(tag.name);
    }
    SortingTagsAside(const SortingTagsAside&) = delete;
    SortingTagsAside& operator=(const SortingTagsAside&) = delete;
    ~SortingTagsAside()
    {
        // Adds each tag that is missing now, even one the table lacked at the start, and restores
        // the order last because it may name a rebuilt tag. This can run while another exception
        // unwinds, so a failure must not leave the destructor.
        try {
            auto& table = m_target.table();
            for (const auto& tag : m_tags)
                if (!hasTag(table, tag.name))
                    table.addTag(tag);
            restoreOrder(table, m_order);
        } catch (const std::exception&) {
            // The next open of the file rebuilds every index from the rows.
        }
    }

private:
    ResponseDocument& m_target;
    std::vector<dbase::TagDef> m_tags;
    std::optional<std::string> m_order;
};

// An answer for the rest of this source file, once Yes to All or No to All
// was given.
class ToAllQuestion {
public:
    // Keeps a reference, so the callback must live as long as this object.
    explicit ToAllQuestion(const YesNoToAllQuestion& ask) : m_ask(ask) {}
    bool yes(const std::string& text)
    {
        if (m_forAll != kYesNoAnswerNone)
            return m_forAll == kYesNoAnswerYesToAll;
        // Without a callback the answer is No, so no row is overwritten unasked.
        const int answer = m_ask ? m_ask(text) : kYesNoAnswerNo;
        if (answer == kYesNoAnswerYesToAll || answer == kYesNoAnswerNoToAll)
            m_forAll = answer;
        return answer == kYesNoAnswerYes || answer == kYesNoAnswerYesToAll;
    }

private:
    const YesNoToAllQuestion& m_ask;
    int m_forAll = kYesNoAnswerNone;
};

// A blank or a missing mark is no data, also when changed by hand (bit 7)
// and in the unused zero bytes of a short row.
bool holdsMarks(std::string_view responses)
{
    return std::any_of(responses.begin(), responses.end(), [](char c) {
        // Bit 7 is cleared before the comparison: 0xA0 becomes 0x20, a blank, and counts as empty,
        // while 0xC1 becomes 'A' and counts as a mark.
        const char mark = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
        return mark != ' ' && mark != '<' && mark != '\0';
    });
}

std::int32_t highestNumber(dbase::Table& table)
{
    // Numbers beyond it are held there, so the next number still fits.
    constexpr std::uint64_t kHighestNumber = std::numeric_limits<std::int32_t>::max() - 1;
    // An empty table, or one without a readable number, gives 0, and the caller then begins at 1.
    std::uint64_t highest = 0;
    const auto candNo = table.fieldHandle("CandNo");
    for (bool more = table.first(); more; more = table.next()) {
        // Negative, hexadecimal and unreadable texts are passed over. The cap comes before the
        // narrowing: 3000000000 counts as 2147483646, and the caller's + 1 gives 2147483647, which
        // still fits.
        const auto number = scanIntegerText(TrimStr(table.text(candNo)));
        if (number && !number->negative && !number->hexadecimal)
            highest = std::max(highest, std::min<std::uint64_t>(number->magnitude, kHighestNumber));
    }
    return static_cast<std::int32_t>(highest);
}

// Pads to at least five digits, 42 to 00042, which keeps text order and number order the same up
// to 99999. Longer numbers keep all their digits.
std::string fiveDigits(std::int32_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%5.5d", number);
    return text;
}

std::string userColumn(std::size_t k)
{
    return "USER" + std::to_string(k);
}

// With 64, a source of 130 rows shows its hint at rows 1, 65, 129 and 130.
constexpr std::size_t kHintEvery = 64;

} // namespace

// For each row the number is settled, a duplicate is asked about, and the row is appended or
// edited and posted. A missing column throws a plain Error before the target is touched; a failure
// in the row loop throws MergeStopped with the counts so far. mergeEntries tells the two apart.
MergeOutcome MergeRecords(ResponseDocument& target, ResponseDocument& source, std::int32_t& counter,
                          MergeServices& services)
{
    auto& to = target.table();
    auto& from = source.table();
    const bool numbered = target.SheetDef->Info.CandNoLen > 0;
    const std::size_t lookups = target.SheetDef->Info.Lookups.size();
    // Every column is looked up before the first row moves: a source that
    // lacks one is refused whole.
    std::vector<std::string> copied{"CandName", "Scanned"};
    for (std::size_t k = 1; k <= lookups; ++k)
        copied.push_back(userColumn(k));
    for (const auto& column : copied)
        if (!from.findField(column) || !to.findField(column))
            throw Error("The column " + column + " is missing in " + source.FileBaseName() + ".");

    // The order is noted before the switch, since the seeks below need the CandNo index. Both ways
    // out of the row loop put it back.
    const auto previousOrder = to.currentTag();
    to.setTag("CandNo");
    // The table is scanned only while the counter is 0; later sources of the run number on from
    // where the last one ended. A highest number of 00041 starts at 42.
    if (!numbered && counter == 0)
        counter = highestNumber(to) + 1;

    // Two separate questions, so Yes to All about overwriting does not also answer for rows that
    // hold marks.
    ToAllQuestion overwrite(services.ask);
    ToAllQuestion hasData(services.ask);
    MergeOutcome outcome;
    outcome.records = from.liveCount();
    std::size_t row = 0;
    // Each row goes out in one write; the table's header once, at the end.
    to.beginBatch();
    try {
        for (bool more = from.first(); more; more = from.next()) {
            ++row;
            std::string candNo;
            bool duplicate = false;
            if (numbered) {
                candNo = TrimStr(from.text("CandNo"));
                // The index decides, by the table's own rule for equal keys:
                // a row found is the one edited, never the current one.
                duplicate = to.seek(candNo);
            } else {
                // Numbers taken in the target are stepped over: with 00008 present and the counter
                // at 8, the row becomes 00009. The number is then free, so duplicate stays false
                // and no question comes up.
                while (to.seek(fiveDigits(counter)))
                    ++counter;
                candNo = fiveDigits(counter);
            }
            // The second question follows only a Yes to the first, and only when the row found by
            // the seek holds marks. A No to either counts the row as skipped and leaves the
            // target's row as it was.
            if (duplicate) {
                if (!overwrite.yes("There is already a record for " + services.candNoLabel + " " + candNo
                                   + ".\r\nDo you want to overwrite it?")) {
                    ++outcome.skipped;
                    continue;
                }
                if (holdsMarks(to.memo("Responses"))
                    && !hasData.yes("The overwritten record for " + services.candNoLabel + " " + candNo
                                    + " has data in it.\r\nAre you sure to overwrite it?")) {
                    ++outcome.skipped;
                    continue;
                }
            }
            // The hint repaints at once: every row of a large file would
            // cost more than the copy itself.
            if (row % kHintEvery == 1 || row == outcome.records)
                services.progress.hint("Merging Record " + std::to_string(row));
            if (duplicate) {
                // The questions and the hint have run since the first seek, so the row is sought
                // again right before the edit.
                to.seek(candNo);
                to.edit();
            } else {
                to.append();
                // Raised with the append and taken back below if the row fails, so the count keeps
                // step with the table.
                ++target.RecordCount;
            }
            try {
                // Written apart from the copied columns, because on sheets without a candidate
                // number it is the number given here and not the source's.
                to.setText("CandNo", candNo);
                for (const auto& column : copied)
                    to.setValue(column, from.value(column));
                to.setMemo("Responses", from.memo("Responses"));
                to.post();
            } catch (...) {
                // Drops the half-filled row before the outer handler turns the exception into
                // MergeStopped. An overwritten row never raised the count, so nothing is taken off
                // for it.
                to.cancel();
                if (!duplicate)
                    --target.RecordCount;
                throw;
            }
            // Moves on only after the post, so a failed row uses up no number.
            if (!numbered)
                ++counter;
            ++outcome.merged;
            ++(duplicate ? outcome.overwritten : outcome.added);
            services.progress.pump();
        }
        // Ended inside the try, so that a failure to write the header also reaches the caller as
        // MergeStopped.
        to.endBatch();
    } catch (const std::exception& e) {
        // The batch has to end on this path too. A second failure is dropped, and the first stays
        // the reason reported.
        try {
            to.endBatch();
        } catch (...) {
            // Closing the table writes the header owed.
        }
        restoreOrder(to, previousOrder);
        throw MergeStopped(e.what(), outcome);
    }
    restoreOrder(to, previousOrder);
    return outcome;
}

DiskMergeSources::DiskMergeSources(Opener opener, MessageService& messages, bool saveAtClose)
    : m_opener(std::move(opener)), m_messages(messages), m_saveAtClose(saveAtClose)
{
}

DiskMergeSources::~DiskMergeSources()
{
    // Each close erases its entry, which is what ends the loop; the last file opened goes first.
    while (!m_open.empty())
        close(*m_open.back());
}

ResponseDocument* DiskMergeSources::open(const std::filesystem::path& file, std::string&)
{
    auto document = m_opener(file);
    // The reason is left unset, so mergeEntries writes no log line for such a file.
    if (!document)
        return nullptr;
    // The list owns the document and the caller gets a bare pointer, good until close. Growth of
    // the vector moves only the unique_ptrs, so earlier pointers stay valid.
    m_open.push_back(std::move(document));
    return m_open.back().get();
}

void DiskMergeSources::close(ResponseDocument& document)
{
    const auto it = std::find_if(m_open.begin(), m_open.end(), [&](const auto& held) { return held.get() == &document; });
    if (it == m_open.end())
        return;
    if (m_saveAtClose)
        (*it)->SaveAtClose(m_messages);
    else
        (*it)->CloseUnchanged();
    // This destroys the document, so the reference passed in must not be used after the call.
    m_open.erase(it);
}

void AddMergeFiles(std::vector<std::filesystem::path>& list, const std::vector<std::filesystem::path>& names)
{
    for (const auto& name : names) {
        // Looks through the growing list, so a name given twice in one call is added once, in its
        // first spelling. Only the path text counts: a relative and a full path to one file are
        // two entries.
        const bool listed = std::any_of(list.begin(), list.end(), [&](const std::filesystem::path& held) {
            return sameNameCaseBlind(held.string(), name.string());
        });
        if (!listed)
            list.push_back(name);
    }
}

namespace {

// Also used for a source that stopped, as its posted rows stay in the target.
void count(MergeRunResult& result, const MergeOutcome& outcome)
{
    result.added += outcome.added;
    result.overwritten += outcome.overwritten;
    result.skipped += outcome.skipped;
}

// Numbers from 1 and leaves the quote open for the caller to close after the name: index 0 gives
// "1. - Response File '".
std::string entryPrefix(std::size_t j)
{
    return std::to_string(j + 1) + ". - Response File '";
}

// Merges the entries from `from` on into `target`, each when it opens and
// meets the criteria (when given).
// A source that fails part-way while building a new file: the run stops
// there and names it.
class SourceFailed : public std::runtime_error {
public:
    SourceFailed(const std::string& name, const std::string& why)
        : std::runtime_error("The merge stopped at the response file '" + name + "': " + why)
    {
    }
};

// With stopOnFailure false, a source that fails in the copy gets its log line and the next one
// follows; with true, SourceFailed ends the run there. A header mismatch passes over the file in
// both modes.
void mergeEntries(ResponseDocument& target, const std::vector<std::filesystem::path>& files, std::size_t from,
                  const MergeCriteria* criteria, MergeSources& sources, MergeServices& services,
                  MergeRunResult& result, bool stopOnFailure = false)
{
    // Outside the loop, so rows of sheets without a candidate number are numbered on across
    // sources.
    std::int32_t counter = 0;
    // One object for the whole run: the indexes are rebuilt once, not per source, and also when
    // SourceFailed is thrown.
    SortingTagsAside aside(target);
    for (std::size_t j = from; j < files.size(); ++j) {
        const auto& file = files[j];
        const auto number = entryPrefix(j);
        std::string whyNot;
        ResponseDocument* source = sources.open(file, whyNot);
        if (!source) {
            if (!whyNot.empty())
                result.log.push_back(number + file.stem().string() + "' not merged: " + whyNot + ".");
            continue;
        }
        // A source can be a window that is already open, the target included. It is passed over
        // without close, which would close the file being merged into.
        if (source == &target) {
            result.log.push_back(number + target.FileBaseName() + "' not merged: it is the file merged into.");
            continue;
        }
        // A copy: a source that fails is closed before its name is given.
        const std::string name = source->FileBaseName();
        services.progress.hint("Checking file " + std::to_string(j + 1) + " - " + name);
        if (criteria && !MatchesCriteria(*source->ExamTree, *criteria)) {
            result.log.push_back(number + name + "' not merged.");
            sources.close(*source);
            continue;
        }
        services.progress.hint("Comparing File Headers");
        std::string reason;
        // An exception while comparing becomes the reason, so the file is refused like one with
        // different headers and none of its rows are copied.
        try {
            reason = CompareHeaders(target, *source);
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (reason != kHeadersMatch) {
            services.messages.show(MessageType::Error, HeaderMismatchText(target.FileBaseName(), name, "merged", reason),
                                   {MessageButton::OK, MessageButton::Help}, kMergeHeadersHelp);
            result.log.push_back("Response File '" + name + "' not merged. " + reason);
        } else {
            services.progress.hint("Merging file " + std::to_string(j + 1) + " - " + name);
            try {
                const auto outcome = MergeRecords(target, *source, counter, services);
                result.log.push_back(number + name + "' merged. " + std::to_string(outcome.records) + " records.");
                ++result.filesMerged;
                count(result, outcome);
            } catch (const MergeStopped& stopped) {
                count(result, stopped.outcome);
                if (stopOnFailure) {
                    // The close at the end of the loop is not reached after a throw, so it is done
                    // here.
                    sources.close(*source);
                    throw SourceFailed(name, stopped.what());
                }
                // Tells a file that gave nothing from one that left rows behind, such as 12 of 40
                // records.
                if (stopped.outcome.merged == 0)
                    result.log.push_back(number + name + "' not merged.");
                else
                    result.log.push_back(number + name + "' partly merged: " + std::to_string(stopped.outcome.merged)
                                         + " of " + std::to_string(stopped.outcome.records) + " records.");
            } catch (const std::exception& e) {
                // Reached when MergeRecords refuses a source before its first row, as for a
                // missing column, so there are no counts to add. MergeStopped is caught above
                // because it is a std::exception too.
                if (stopOnFailure) {
                    sources.close(*source);
                    throw SourceFailed(name, e.what());
                }
                result.log.push_back(number + name + "' not merged.");
            }
        }
        sources.close(*source);
        services.progress.pump();
    }
}

// The new file and every working file of it.
void removeNewFile(const std::filesystem::path& newFile)
{
    const auto paths = ResponseFilePaths::of(newFile);
    // The error code keeps remove from throwing, so a file that was never made does not stop the
    // removal of the others.
    std::error_code ignored;
    for (const auto& file : {paths.res, paths.rsx, paths.rst, paths.dbf, paths.mdx, paths.dbt})
        std::filesystem::remove(file, ignored);
}

} // namespace

MergeRunResult MergeIntoTarget(ResponseDocument& target, const std::vector<std::filesystem::path>& files,
                               MergeSources& sources, MergeServices& services)
{
    MergeRunResult result;
    // Entry 0 stands for the target, so a list of one has nothing to merge.
    if (files.size() < 2)
        return result;
    mergeEntries(target, files, 1, nullptr, sources, services, result);
    target.recount();
    return result;
}

bool MatchesCriteria(const TExamInfo& root, const MergeCriteria& criteria)
{
    if (criteria.examId && root.ExamId != *criteria.examId)
        return false;
    if (criteria.lowNumber != -1 && root.ExamNumber < criteria.lowNumber)
        return false;
    if (criteria.highNumber != -1 && root.ExamNumber > criteria.highNumber)
        return false;
    // The time of day is cut off: 45000.75 counts as day 45000 and still meets a last date of
    // 45000. Both ends of each range are included.
    const double day = std::floor(root.ExamDate);
    if (criteria.firstDate != 0 && day < criteria.firstDate)
        return false;
    return !(criteria.lastDate != 0 && day > criteria.lastDate);
}

MergeRunResult MergeIntoNewFile(const std::filesystem::path& newFile, std::vector<std::filesystem::path> files,
                                const MergeCriteria& criteria, MergeSources& sources,
                                const std::function<std::unique_ptr<ResponseDocument>(const std::filesystem::path&)>& openNew,
                                MergeServices& services)
{
    MergeRunResult result;
    // Done before the count, so the new file is never its own source and does not help to reach
    // the two files needed.
    std::erase_if(files, [&](const std::filesystem::path& file) { return sameNameCaseBlind(file.string(), newFile.string()); });
    if (files.size() < 2)
        return result;
    // The order decides which file is tried first as the base, and the log numbers follow it. It
    // goes by characters, so A10 comes before a2.
    std::sort(files.begin(), files.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
        const auto x = a.string();
        const auto y = b.string();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
            return std::toupper(static_cast<unsigned char>(l)) < std::toupper(static_cast<unsigned char>(r));
        });
    });
    std::optional<std::size_t> base;
    for (std::size_t p = 0; p < files.size() && !base; ++p) {
        services.progress.hint("Checking file " + std::to_string(p + 1) + " - " + files[p].filename().string());
        std::string whyNot;
        ResponseDocument* document = nullptr;
        // A file that throws on opening is treated like one that cannot be opened: the search goes
        // on with the next.
        try {
            document = sources.open(files[p], whyNot);
        } catch (const std::exception&) {
            document = nullptr;
        }
        if (!document)
            continue;
        const auto name = document->FileBaseName();
        if (!MatchesCriteria(*document->ExamTree, criteria)) {
            result.log.push_back(entryPrefix(p) + name + "' not merged.");
            sources.close(*document);
            continue;
        }
        // The base's working table becomes the new file's; its own response
        // file is not written again.
        if (document->RenameResponseFile(newFile.stem().string(), services.messages)) {
            auto& root = *document->ExamTree;
            // The exam number is kept when both bounds are equal. With a range such as 3 to 7 the
            // merged files may differ in it, so the new file gets 0; the date follows the same
            // rule.
            if (criteria.lowNumber != criteria.highNumber)
                root.ExamNumber = 0;
            if (criteria.firstDate != criteria.lastDate)
                root.ExamDate = 0;
            // Only a rename and a save that both succeed settle the base, and its rows then count
            // as added. Otherwise the next file is tried.
            if (document->SaveCopy(services.messages)) {
                base = p;
                result.added += document->RecordCount;
                result.log.push_back(entryPrefix(p) + name + "' merged. " + std::to_string(document->RecordCount)
                                     + " records.");
                ++result.filesMerged;
            }
        }
        // Closed after success too, since the new file is opened afresh through openNew.
        sources.close(*document);
    }
    services.progress.hint("");
    if (!base) {
        services.messages.show(MessageType::Warning, "No suitable files to merge", {MessageButton::OK}, kNoHelpContext);
        return result;
    }
    // A new file is whole or absent: a source failing part-way takes it away
    // again, and the operator is told which source it was.
    try {
        auto target = openNew(newFile);
        if (!target)
            throw Error("The merged file " + newFile.filename().string() + " could not be opened.");
        try {
            // Files up to the base have been dealt with, so the run continues behind it.
            mergeEntries(*target, files, *base + 1, &criteria, sources, services, result, true);
            target->recount();
        } catch (...) {
            // The document is let go before the outer handler deletes its files.
            target.reset();
            throw;
        }
        if (!target->SaveAtClose(services.messages))
            throw Error("The merged file " + newFile.filename().string() + " could not be saved.");
    } catch (const std::exception& e) {
        removeNewFile(newFile);
        result.log.push_back(e.what());
        result.failed = e.what();
        services.messages.show(MessageType::Error, std::string(e.what()) + "\r\nNo merged file was made.",
                               {MessageButton::OK}, kNoHelpContext);
    }
    return result;
}

std::string MergeSummaryText(const MergeRunResult& result)
{
    return "Merge finished: " + std::to_string(result.added) + " candidates added, "
           + std::to_string(result.overwritten) + " overwritten and " + std::to_string(result.skipped)
           + " skipped.";
}

void SaveMergeList(const std::filesystem::path& file, const std::vector<std::string>& lines)
{
    std::string text;
    // The last line gets its line end too, and an empty list gives an empty text.
    for (const auto& line : lines)
        text += line + "\r\n";
    writeFileBytes(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace km
