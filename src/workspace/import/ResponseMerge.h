// Merging response files: copying the candidates of further files of the same
// exam into one open file, with the questions about numbers present in both,
// and the log of what became of each file.
#pragma once

#include "foundation/services/MessageService.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km {

class Progress;
class ResponseDocument;
class TExamInfo;

inline constexpr HelpContext kMergeHeadersHelp = 171100;

// Asks a question with the answers Yes, No, Yes to All and No to All; hands
// back one of the kYesNoAnswer values.
using YesNoToAllQuestion = std::function<int(const std::string& text)>;

struct MergeServices {
    MessageService& messages;
    Progress& progress;
    YesNoToAllQuestion ask;
    std::string candNoLabel; // the settings' label of the candidate number
};

// What one source file gave: rows copied into the target out of its rows,
// and how each row went (a new row, a row of the target overwritten, a row
// left out on the operator's answer).
struct MergeOutcome {
    std::size_t merged = 0;
    std::size_t records = 0;
    std::size_t added = 0;
    std::size_t overwritten = 0;
    std::size_t skipped = 0;
};

// Thrown when copying stopped part-way: the rows already posted stay in the
// target (each post is on disk at once), and the caller says how many.
class MergeStopped : public std::runtime_error {
public:
    MergeStopped(const std::string& what, MergeOutcome done) : std::runtime_error(what), outcome(done) {}
    MergeOutcome outcome;
};

// Copies the source's candidates into the target's table. `counter` numbers
// the rows of sheets without a candidate-number field: 0 at the start of a
// run, then the next number to give. A number present in both files asks
// whether to overwrite it (and again when the target's row holds marks).
MergeOutcome MergeRecords(ResponseDocument& target, ResponseDocument& source, std::int32_t& counter,
                          MergeServices& services);

// How the run reaches the files it merges.
class MergeSources {
public:
    virtual ~MergeSources() = default;
    // The file opened quietly, or the open window's file when it is open
    // already; null when it cannot be opened (the reason is in `whyNot`, or
    // empty when the operator was told).
    virtual ResponseDocument* open(const std::filesystem::path& file, std::string& whyNot) = 0;
    // Closes, saving it, what `open` handed out.
    virtual void close(ResponseDocument& document) = 0;
};

// Opens every file from disk in the quiet merge mode; `open` is given the
// file and answers the opened document (or null).
class DiskMergeSources : public MergeSources {
public:
    using Opener = std::function<std::unique_ptr<ResponseDocument>(const std::filesystem::path&)>;
    // `saveAtClose` false: the files are only read, and closed unchanged.
    DiskMergeSources(Opener opener, MessageService& messages, bool saveAtClose = true);
    ~DiskMergeSources() override;
    ResponseDocument* open(const std::filesystem::path& file, std::string& whyNot) override;
    void close(ResponseDocument& document) override;

private:
    Opener m_opener;
    MessageService& m_messages;
    bool m_saveAtClose;
    std::vector<std::unique_ptr<ResponseDocument>> m_open;
};

// Appends each name not yet in the list (compared without regard to case).
void AddMergeFiles(std::vector<std::filesystem::path>& list, const std::vector<std::filesystem::path>& names);

struct MergeRunResult {
    std::vector<std::string> log; // one line per file
    std::size_t filesMerged = 0;
    std::size_t added = 0; // candidates, over every file
    std::size_t overwritten = 0;
    std::size_t skipped = 0;
    std::string failed; // why a new file was not made, naming the source
};

// The closing summary of a run: how many candidates were added, overwritten
// and skipped.
std::string MergeSummaryText(const MergeRunResult& result);

// The run of the first mode: every entry of `files` after the first (the
// target's own name) is merged into `target`. The target's name and sorting
// indexes are set aside while rows are appended and rebuilt at the end, also
// after a failure. The rows reach the response file at its next save.
MergeRunResult MergeIntoTarget(ResponseDocument& target, const std::vector<std::filesystem::path>& files,
                               MergeSources& sources, MergeServices& services);

// What a file must hold to be merged into a new file; a bound of -1 or a
// date of 0 does not count.
struct MergeCriteria {
    std::optional<std::int32_t> examId; // the exam style's root exam
    std::int32_t lowNumber = -1;
    std::int32_t highNumber = -1;
    double firstDate = 0; // days since 30 December 1899
    double lastDate = 0;
};

bool MatchesCriteria(const TExamInfo& root, const MergeCriteria& criteria);

// The run of the second mode: `files` sorted without regard to case; the
// first that opens and matches becomes the new file `newFile` (its working
// table renamed, so its own response file stays as it was), and the matching
// files after it are merged into that. `openNew` opens the new file once it
// was saved. Nothing happens with fewer than two files besides the new one;
// "No suitable files to merge" when none matches. A source that fails
// part-way stops the run, removes the new file and is named in `failed`.
MergeRunResult MergeIntoNewFile(const std::filesystem::path& newFile, std::vector<std::filesystem::path> files,
                                const MergeCriteria& criteria, MergeSources& sources,
                                const std::function<std::unique_ptr<ResponseDocument>(const std::filesystem::path&)>& openNew,
                                MergeServices& services);

// "File List.txt" and "Merged File List.txt": one name or log line a line.
void SaveMergeList(const std::filesystem::path& file, const std::vector<std::string>& lines);

} // namespace km
