// Importing responses from files instead of reading sheets: the text files
// an OCR data-capture process writes (one record a line), and the zipped
// result exports of the online test service (item files of comma-separated
// lines, turned here into one record a candidate). Every record goes
// through sheet acceptance as a captured sheet would; a correct-answers
// record becomes the answer key instead. The run is logged in the response
// file's capture log.
#pragma once

#include "foundation/services/FilePicker.h"
#include "workspace/intake/KMSheet.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace km {

class MessageService;
class Progress;
class ScoringList;
struct TSheetDef;

// Where each item of an online test lands in a record's response string:
// the question record whose item-bank number is the item and, for a part
// other than 0, whose first per-item byte is the part. When several records
// answer one item, the last of them wins.
class ItemPositions {
public:
    explicit ItemPositions(const ScoringList& scoring);
    // The response string's length: one character a question record.
    std::size_t length() const noexcept { return m_length; }
    // 0-based position in the response string; none when no record answers.
    std::optional<std::size_t> find(std::int32_t item, std::int32_t part) const;

private:
    std::size_t m_length = 0;
    std::map<std::int32_t, std::size_t> m_byItem;
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> m_byItemPart;
};

// The record layout the exports are turned into.
struct ExportRecordLayout {
    bool paperNoInFile = false;
    int candNoLen = 0;
    int candNameLen = 0;
};

// Reads the lines of one "item-*.dat" file into records (appended to
// `records`), one a candidate, in the order the candidates' lines come.
// What it does and what it passes over is written through `log`; the
// candidate being read is shown through `progress`.
void ReadItemFile(const std::vector<std::string>& lines, std::string_view fileName, const ItemPositions& items,
                  const ExportRecordLayout& layout, const std::function<void(const std::string&)>& log,
                  Progress& progress, std::vector<std::string>& records);

// Unpacks the exports into `folder` (each into its own sub-folder, so two
// exports holding files of one name both stay) and reads their item files
// in archive order, each archive's files in name order. An archive that
// does not unpack whole is reported with its result code.
std::vector<std::string> ReadOnlineTestExports(const std::vector<std::filesystem::path>& archives,
                                               const std::filesystem::path& folder, const ItemPositions& items,
                                               const ExportRecordLayout& layout,
                                               const std::function<void(const std::string&)>& log,
                                               Progress& progress, MessageService& messages);

// The columns an import through the import wizard can fill: "USER" + n +
// "\" + label for every lookup n the sheet marks as imported, then
// "Responses\Responses".
std::vector<std::string> ImportFieldList(const TSheetDef& sheet);

// What an import asks of the response window.
class ResponseImportPort {
public:
    virtual ~ResponseImportPort() = default;
    // "Paper Number": a paper from 1 to `paperCount` (1 preset); none when
    // the operator cancels.
    virtual std::optional<int> askPaperNumber(int paperCount) = 0;
    // Takes a correct-answers record into the answer key (and saves).
    virtual void captureKeyFromRecord(const std::string& record) = 0;
    // The import wizard and candidate import in responses mode on `file`
    // with the columns `fields`: none when the operator cancelled, else the
    // responses of the file's correct-answers row (empty without one).
    virtual std::optional<std::string> importThroughWizard(const std::filesystem::path& file,
                                                           const std::vector<std::string>& fields) = 0;
    // The table's controls follow the records (true) or not.
    virtual void setControlsEnabled(bool enabled) = 0;
};

// One import of responses.
struct ResponseImportSetup {
    std::uint8_t method = 2;                 // 2 OCR text files, 3 online-test exports
    std::filesystem::path folder;            // where the file dialog opens
    bool keyFromFile = false;                // the key is to come from the file
    const ScoringList* scoring = nullptr;    // the question records of the exports
    std::filesystem::path temporaryFolder;   // where exports are unpacked
};

// The import: choosing the files, reading them into records and handing
// each record to acceptance. False when the operator cancelled the file
// dialog or the paper number (nothing done). A failure is thrown after the
// log was ended and offered; the records accepted before stay.
bool ImportResponsesFromFile(const ResponseImportSetup& setup, KMSheetRun run, FilePicker& files,
                             ResponseImportPort& port, MessageService& messages, Progress& progress);

} // namespace km
