/*
 * Turns the files the operator picks into response records and passes them one by one to sheet
 * acceptance. ImportResponsesFromFile settles the files and the paper number, then hands over to
 * ImportRun, which opens the log, reads, accepts and closes. Reading takes one of three ways:
 * zipped exports are unpacked and rebuilt into records, plain text files supply a record a line,
 * and the import wizard does its work behind the port and leaves no records to accept. For
 * exports, ItemPositions maps each item to a place in the response string and CandidateResponses
 * collects one candidate's answers until the id changes. All records are in memory before the
 * first is accepted, so the unpacked files are not needed after reading.
 */
#include "workspace/import/ResponseImport.h"

#include "foundation/files/FakeXceedZip.h"
#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/services/Progress.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "model/sheet/SheetDefReader.h"
#include "platform/CaseBlind.h"
#include "workspace/import/CandidateImport.h"
#include "workspace/import/PrivateFolder.h"
#include "workspace/editor/ResponseInfo.h"
#include "workspace/intake/ScanLog.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace fs = std::filesystem;

namespace km {

namespace {

std::string inQuotes(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

std::optional<std::int32_t> wholeNumber(std::string_view text)
{
    const auto value = parseIntStr(text);
    // The range is tested before the cast, so 2147483648 gives no value instead of wrapping to a
    // negative number.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// "q" or "q-p", both whole numbers; none when either is not.
std::optional<std::pair<std::int32_t, std::int32_t>> parseItem(std::string_view text)
{
    const auto dash = text.find('-');
    // Without a dash the position is npos and substr takes the whole text. "12" gives {12, 0} and
    // "12-3" gives {12, 3}; since 0 stands for no part, "12-0" means the same as "12".
    const auto item = wholeNumber(text.substr(0, dash));
    if (!item)
        return std::nullopt;
    if (dash == std::string_view::npos)
        return std::pair{*item, 0};
    const auto part = wholeNumber(text.substr(dash + 1));
    if (!part)
        return std::nullopt;
    return std::pair{*item, *part};
}

// The candidate whose lines are being read.
class CandidateResponses {
public:
    // Keeps a reference to the layout, which must outlive this object; `length` is the number of
    // response characters in each record.
    CandidateResponses(const ExportRecordLayout& layout, std::size_t length) : m_layout(layout), m_length(length) {}

    bool active() const noexcept { return m_active; }
    const std::string& id() const noexcept { return m_id; }
    bool refused() const noexcept { return m_refused; }

    void start(std::string id, bool refused)
    {
        m_id = std::move(id);
        m_refused = refused;
        m_active = true;
        // Starts with a blank for every question, so an item without a stored response stays blank
        // and the record keeps its full length.
        m_responses.assign(m_length, ' ');
    }
    // The position is not checked here: it must be below the length given to the constructor, as
    // the positions found by ItemPositions are.
    void store(std::size_t position, char response) { m_responses[position] = response; }

    // The record of the candidate read; none for a refused one.
    std::optional<std::string> finish()
    {
        // Only the active flag is cleared. The id stays readable, and the caller uses it for the
        // log line after the record is taken.
        m_active = false;
        if (m_refused)
            return std::nullopt;
        // Fixed columns: paper digit if the sheet has one, number, blank name, responses. With a
        // number width of 6 and a name width of 3, id "A12" and responses "BCD" give "1", "A12"
        // and three blanks, three more blanks, then "BCD".
        return std::string(m_layout.paperNoInFile ? "1" : "") + PadRightChar(m_id, m_layout.candNoLen, ' ')
               + RepeatChar(' ', m_layout.candNameLen) + m_responses;
    }

private:
    const ExportRecordLayout& m_layout;
    std::size_t m_length;
    std::string m_id;
    std::string m_responses;
    bool m_active = false;
    bool m_refused = false;
};

// The item files of an unpacked export, by name.
std::vector<fs::path> itemFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, so an archive that unpacked nothing yields no files. The link itself is examined,
    // not its target, so symbolic links are passed over.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.symlink_status().type() == fs::file_type::regular
            && matchesMask(entry.path().filename().string(), "item-*.dat"))
            found.push_back(entry.path());
    // Directory order is unspecified; sorting makes the order of the records repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Sets the table's controls apart for the loop and back after it.
class ControlsDetached {
public:
    explicit ControlsDetached(ResponseImportPort& port) : m_port(port) { m_port.setControlsEnabled(false); }
    ControlsDetached(const ControlsDetached&) = delete;
    ControlsDetached& operator=(const ControlsDetached&) = delete;
    // Runs also when acceptance throws, so the controls come back either way. An exception must
    // not leave a destructor, least of all while another one is on its way.
    ~ControlsDetached()
    {
        try {
            m_port.setControlsEnabled(true);
        } catch (...) {
            // The window refreshes after the run whatever happens.
        }
    }

private:
    ResponseImportPort& m_port;
};

} // namespace

ItemPositions::ItemPositions(const ScoringList& scoring)
{
    // An empty list leaves the length at 0 and both maps empty, so every lookup finds nothing.
    if (scoring.empty())
        return;
    m_length = scoring.header().QuestionRecordCount;
    const auto& questions = scoring.questions();
    // The header's count may exceed the records held; the smaller of the two keeps the loop inside
    // the list.
    m_length = std::min(m_length, questions.size());
    for (std::size_t p = 0; p < m_length; ++p) {
        const auto& question = questions[p];
        // Assignment overwrites an earlier entry. If records 0 and 2 both carry item 57, with
        // parts 1 and 2, then item 57 alone finds position 2, while 57-1 finds 0 and 57-2 finds 2.
        m_byItem[question.ItemNumber] = p;
        m_byItemPart[{question.ItemNumber, question.ItemData[0]}] = p;
    }
}

std::optional<std::size_t> ItemPositions::find(std::int32_t item, std::int32_t part) const
{
    // Part 0 asks for the item alone and goes to the map without parts; it does not look for a
    // record whose part byte is 0.
    if (part == 0) {
        const auto found = m_byItem.find(item);
        return found == m_byItem.end() ? std::nullopt : std::optional(found->second);
    }
    const auto found = m_byItemPart.find({item, part});
    return found == m_byItemPart.end() ? std::nullopt : std::optional(found->second);
}

// Lines are grouped by runs of the same id in the first field. An id that comes back after another
// candidate's lines therefore starts a second record.
void ReadItemFile(const std::vector<std::string>& lines, std::string_view fileName, const ItemPositions& items,
                  const ExportRecordLayout& layout, const std::function<void(const std::string&)>& log,
                  Progress& progress, std::vector<std::string>& records)
{
    if (lines.empty())
        return;
    const std::string name(fileName);
    // Only the first five characters of the first line are compared, so the remaining column
    // titles are free to vary; a shorter line fails the test.
    if (lines.front().compare(0, 5, "RegID") != 0) {
        log("File " + inQuotes(name) + " is not a Pearson VUE Export File");
        return;
    }
    if (lines.size() < 2) {
        log("File " + inQuotes(name) + " contains no candidate data");
        return;
    }
    log("Reading File " + inQuotes(name));

    CandidateResponses candidate(layout, items.length());
    // Closes the candidate in hand. A refused candidate gives no record and no log line here,
    // having been reported when it was started.
    const auto finish = [&] {
        if (auto record = candidate.finish()) {
            records.push_back(std::move(*record));
            log("Responses read for Candidate No. " + inQuotes(candidate.id()));
        }
    };
    for (std::size_t n = 1; n < lines.size(); ++n) {
        if (TrimStr(lines[n]).empty())
            continue;
        const auto fields = SplitCommaText(lines[n]);
        if (fields.empty())
            continue;
        const std::string& id = fields.front();
        // The first data line finds no active candidate and starts one; after that a changed id
        // closes the previous candidate before the next begins.
        if (!candidate.active() || id != candidate.id()) {
            if (candidate.active())
                finish();
            // The id becomes the candidate number: one that does not fit
            // would be cut and merge two candidates into one record.
            const bool tooLong = static_cast<int>(id.size()) > layout.candNoLen;
            if (tooLong)
                log("Candidate No. " + inQuotes(id) + " is longer than " + std::to_string(layout.candNoLen)
                    + " characters; the candidate's responses were not read");
            candidate.start(id, tooLong);
            progress.hint("Reading responses for Candidate " + id);
        }
        // The size test comes first because the fifth field is read after it. This stands below
        // the start of a candidate, so one whose lines are all passed over here still gets a
        // record of blanks, unless refused.
        if (candidate.refused() || fields.size() < 5 || fields[4] != "s")
            continue;
        const auto item = parseItem(fields[2]);
        if (!item) {
            // Since n counts from 0, the number logged is the one a text editor shows for that
            // line.
            log("Line " + std::to_string(n + 1) + " of file " + inQuotes(name) + " was passed over: the item "
                + inQuotes(fields[2]) + " is not a number");
            continue;
        }
        const auto position = items.find(item->first, item->second);
        if (!position) {
            log("Item " + inQuotes(fields[2]) + " of Candidate No. " + inQuotes(id)
                + " answers no question; its response was not stored");
            continue;
        }
        // The response is the first character of the last field, wherever that field stands. An
        // empty one stores nothing, so an earlier response to the same item stays; a later
        // non-empty one replaces it.
        if (const std::string& response = fields.back(); !response.empty())
            candidate.store(*position, response.front());
    }
    // No further id follows the last candidate, so its record is closed here.
    if (candidate.active())
        finish();
}

std::vector<std::string> ReadOnlineTestExports(const std::vector<fs::path>& archives, const fs::path& folder,
                                               const ItemPositions& items, const ExportRecordLayout& layout,
                                               const std::function<void(const std::string&)>& log,
                                               Progress& progress, MessageService& messages)
{
    std::vector<std::string> records;
    for (std::size_t a = 0; a < archives.size(); ++a) {
        // Sub-folders are named by the archive's place in the selection, counted from 1: the first
        // goes to "1", the second to "2".
        const fs::path into = folder / std::to_string(a + 1);
        TFakeXceedZip zip;
        zip.ZipFileName = archives[a].string();
        zip.ExtractDirectory = into.string();
        // Entries are to land directly in the sub-folder, because itemFiles does not search any
        // deeper.
        zip.UsePaths = false;
        zip.Overwrite = xowNever;
        const int result = zip.Extract();
        // A failure is logged and shown but does not end the loop: the item files that did come
        // out are still read, and the next archive follows.
        if (result != xerSuccess) {
            if (!zip.LastErrorText().empty())
                log(zip.LastErrorText());
            messages.show(MessageType::Error, "Unzip error code " + std::to_string(result), {MessageButton::OK},
                          kNoHelpContext);
        }
        for (const auto& file : itemFiles(into)) {
            const auto lines = ReadTextFileLines(file);
            ReadItemFile(lines, file.filename().string(), items, layout, log, progress, records);
            // Each file goes as soon as its lines are in memory. A failed removal can be ignored,
            // as ImportRun deletes the whole folder at the end.
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    }
    progress.hint("");
    return records;
}

std::vector<std::string> ImportFieldList(const TSheetDef& sheet)
{
    auto fields = CandidateMappingLines(sheet);
    fields.emplace_back("Responses\\Responses");
    return fields;
}

namespace {

// Holds what one import needs from opening the log to ending it. It keeps references to the setup,
// the run and the services, so these must outlive it.
class ImportRun {
public:
    ImportRun(const ResponseImportSetup& setup, KMSheetRun& run, ResponseImportPort& port, MessageService& messages,
              Progress& progress)
        : m_setup(setup), m_run(run), m_port(port), m_messages(messages), m_progress(progress),
          m_editor(run.setup, EditorMode::Acceptance), m_log(run.logPath),
          m_acceptance(m_editor,
                       AcceptServices{run.store, run.seek, messages, run.prompter, m_log, run.clock, run.keys},
                       run.file)
    {
    }

    void run(const std::vector<fs::path>& chosen, int paper)
    {
        // Opened outside the try block: if this fails, the exception goes straight to the caller
        // and end() is not called.
        m_log.open();
        m_log.writeLine("Import from file '" + chosen.front().string() + "' started - "
                        + LogDateTime(m_run.clock.now()));
        try {
            // read() finishes completely before accept() begins, so a failure while reading leaves
            // no record accepted through this loop.
            accept(read(chosen), paper);
        } catch (...) {
            try {
                end();
            } catch (...) {
                // The first failure is the one the operator reads.
            }
            // The inner handler has finished by now, so this rethrows the reading or acceptance
            // failure and not one raised by end().
            throw;
        }
        // Kept outside the try block so that a failure in end() does not cause it to run a second
        // time.
        end();
    }

private:
    void log(const std::string& text) { m_log.writeLine(text); }

    std::vector<std::string> read(const std::vector<fs::path>& chosen)
    {
        const auto& sheet = m_run.setup.sheet;
        const auto& info = sheet.Info;
        std::vector<std::string> records;
        if (m_setup.method == 3) {
            // Stands in when the setup has no scoring list: the positions are then empty and each
            // numbered response item is logged as answering no question.
            static const ScoringList none;
            const ItemPositions items(m_setup.scoring ? *m_setup.scoring : none);
            std::error_code missing;
            fs::create_directories(m_setup.temporaryFolder, missing); // a failure shows in the next step
            // Held as a member so that end() can delete it at a chosen moment, also after a
            // failure. The constructor throws when the folder cannot be made, which ends the
            // import.
            m_extract = std::make_unique<PrivateFolder>(m_setup.temporaryFolder, "extract-");
            records = ReadOnlineTestExports(chosen, m_extract->path(), items,
                                            {info.PaperNoInFile, info.CandNoLen, info.CandNameLen},
                                            [this](const std::string& text) { log(text); }, m_progress, m_messages);
        } else if (sheet.ImportWizard) {
            // The wizard branch leaves `records` empty, so accept() has nothing to go through.
            // What comes back is only the answer key, or none after a cancel.
            const auto key = m_port.importThroughWizard(chosen.front(), ImportFieldList(sheet));
            // Without a correct-answers row there is no key to take: an
            // empty one would clear the key on file.
            if (key && m_setup.keyFromFile && !key->empty())
                m_port.captureKeyFromRecord(RepeatChar('0', info.CandNoLen) + RepeatChar(' ', info.CandNameLen)
                                            + *key);
        } else {
            // Only the first chosen file is read on this path; the exports above take all of them.
            LoadStringsFromFile(m_messages, records, chosen.front());
        }
        return records;
    }

    void accept(const std::vector<std::string>& records, int paper)
    {
        const auto& info = m_run.setup.sheet.Info;
        const std::string& label = m_run.setup.settings.CandNoLabel;
        // At least 1, so paper digit 1 is accepted even when the editor reports no papers.
        const int papers = std::max(m_editor.paperCount(), 1);
        const ControlsDetached detached(m_port);
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::string& record = records[i];
            if (record.empty())
                continue;
            // The 1-based column where the candidate number begins: 1 normally, 2 when a paper
            // digit stands in front.
            int position = 1;
            int recordPaper = paper;
            if (info.PaperNoInFile) {
                position = 2;
                const char digit = record.front();
                // The paper is a single digit from 1 to 9 that may not exceed the paper count. On
                // a two-paper sheet '2' passes, while '3', '0' and a letter are logged and
                // skipped; the rest of the records go on.
                if (digit < '1' || digit > '9' || digit - '0' > papers) {
                    log("Record " + std::to_string(i + 1) + " was rejected: its paper number " + inQuotes({&digit, 1})
                        + " is not a paper of the sheet");
                    continue;
                }
                recordPaper = digit - '0';
            }
            // Acceptance takes a 1-based position but strings count from 0, so position 2 becomes
            // offset 1. A record that ends early gives a shorter or empty number.
            const auto start = static_cast<std::size_t>(position - 1);
            const std::string number = start < record.size() ? record.substr(start, info.CandNoLen) : std::string();
            // Tested before acceptance, so a correct-answers record goes to the key and is not
            // stored as a candidate.
            if (IsCorrectAnswersSheetNumber(number)) {
                log("Setting Correct Answers (" + number + ")");
                m_port.captureKeyFromRecord(record);
                continue;
            }
            const std::string text = "Extracting responses for " + label + " " + number;
            m_progress.hint(text);
            log(text);
            // Lets the window catch up at indexes 1, 101, 201 and so on, not for every record.
            if (i % 100 == 1)
                m_progress.pump();
            // Both are set anew for every record because one acceptance object serves the whole
            // loop; otherwise the paper and the papers taken would carry over from the record
            // before.
            m_acceptance.CurrentPaper = recordPaper;
            m_acceptance.PapersTaken.clear();
            m_acceptance.AcceptSheet(record, position, {});
            // Cancel is looked at only after the record has been handled. It ends the loop without
            // an error, so the run still closes normally and what was accepted stays.
            if (m_editor.operatorAnswer == mrCancel)
                break;
        }
    }

    void end()
    {
        m_progress.hint("");
        // Done before the log test below, so the unpacked files are deleted even when no log is
        // open.
        m_extract.reset();
        if (!m_log.isOpen())
            return;
        log("Import complete - " + LogDateTime(m_run.clock.now()));
        log(RepeatChar('-', 80));
        // Comes last, so the log offered to the operator already holds its closing lines.
        OfferLogView(m_log, m_messages, "Import Log", m_run.viewLog);
    }

    const ResponseImportSetup& m_setup;
    KMSheetRun& m_run;
    ResponseImportPort& m_port;
    MessageService& m_messages;
    Progress& m_progress;
    // Members are built in the order declared here. The editor and the log must stay above the
    // acceptance object, which is constructed from them.
    CandidateEditorModel m_editor;
    ScanLog m_log;
    SheetAcceptance m_acceptance;
    std::unique_ptr<PrivateFolder> m_extract;
};

} // namespace

bool ImportResponsesFromFile(const ResponseImportSetup& setup, KMSheetRun run, FilePicker& files,
                             ResponseImportPort& port, MessageService& messages, Progress& progress)
{
    const auto& sheet = run.setup.sheet;
    FileDialogRequest request;
    request.folder = setup.folder;
    // Method 3 reads zipped exports and every other value takes the text file filter; a sheet with
    // an import wizard may also pick files of any kind.
    if (setup.method == 3) {
        request.filter = "Pearson VUE Response Files (*.zip)|*.zip";
    } else {
        request.filter = "OCR Data Capture Files (*.txt)|*.txt";
        if (sheet.ImportWizard)
            request.filter += "|All Files (*.*)|*.*";
    }
    const auto chosen = files.openFiles(request);
    // Nothing chosen means the operator cancelled. Returning here also upholds what ImportRun
    // relies on: the list has a first file.
    if (chosen.empty())
        return false;

    int paper = 1;
    // Asked only for text files of a several-paper sheet whose records carry no paper digit.
    // Otherwise paper 1 stands, or each record's own digit replaces it in accept().
    if (setup.method == 2 && sheet.Info.PaperCount > 1 && !sheet.Info.PaperNoInFile) {
        // Without a paper the records cannot be placed: Cancel ends the
        // import before anything is read.
        const auto asked = port.askPaperNumber(sheet.Info.PaperCount);
        if (!asked || *asked < 1 || *asked > sheet.Info.PaperCount)
            return false;
        paper = *asked;
    }

    // Both settings must come before ImportRun is built, since its constructor hands the setup to
    // the editor and the file to acceptance.
    run.file.captureDevice = setup.method;
    run.setup.keyCapture = false;
    // The run is a temporary that lives to the end of this statement, while the objects it refers
    // to last until this function returns. A failure passes through to the caller; true means the
    // import ran, not that records were accepted.
    ImportRun(setup, run, port, messages, progress).run(chosen, paper);
    return true;
}

} // namespace km
