// One open response file, without its window: the working candidate table,
// the exam tree, the sheet it is bound to, the file state and the answer key.
#pragma once

#include "model/resfile/ResFile.h"
#include "model/resfile/ResFileNames.h"
#include "model/resfile/ResponseFileSave.h"
#include "model/scoring/ScoringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
class TExamInfo;
struct TSheetDef;
namespace dbase {
class Table;
}

class ResponseDocument {
public:
    explicit ResponseDocument(const std::filesystem::path& responseFile);
    ResponseDocument(const ResponseDocument&) = delete;
    ResponseDocument& operator=(const ResponseDocument&) = delete;
    ~ResponseDocument();

    const ResponseFilePaths& paths() const noexcept { return m_paths; }
    // The response file's name without folder and last extension.
    const std::string& FileBaseName() const noexcept { return m_baseName; }
    // Its folder, ending with a separator.
    std::filesystem::path FileFolder() const;
    // The base name, with " (<test number label> <number>)" when the file has an exam number.
    std::string caption() const;

    std::unique_ptr<TExamInfo> ExamTree;
    // Shared with the sheet registry: a reload of the registry never frees
    // the definition this file was bound to.
    std::shared_ptr<TSheetDef> SheetDef;
    FileState fileState;
    ScoringList scoringList;
    std::int32_t RecordCount = 0;
    std::int32_t NextCandNo = 1;
    std::int32_t SelectedCount = 0;

    DbaseWorkingTable& working() noexcept { return *m_working; }
    // The open working table; km::Error when it is closed. The window and
    // its dialogs use the candidate operations below instead.
    dbase::Table& table();

    // The candidates, as the window, its grid and its dialogs see them.
    // The counts are those of the last recount.
    std::int32_t recordCount() const noexcept { return RecordCount; }
    std::int32_t selectedCount() const noexcept { return SelectedCount; }
    // Whether the working table is open (not while the file is renamed).
    bool candidatesOpen() const;
    // The candidates' record numbers in the current order, those `keep`
    // refuses left out; the current candidate stays current.
    std::vector<std::uint32_t> candidateRecords(const std::function<bool(std::uint32_t record)>& keep = {});
    // One field of a candidate, read without moving the current candidate:
    // a text as stored, a logical field as its flag.
    std::string candidateText(std::uint32_t record, std::string_view field);
    bool candidateFlag(std::uint32_t record, std::string_view field);
    // The current candidate's record number; 0 when there is none.
    std::uint32_t currentCandidate();
    void goToCandidate(std::uint32_t record);
    struct CandidateState {
        bool hasNumber = false; // the candidate number is not empty
        bool selected = false;
    };
    // The current candidate's state; nullopt when there is none.
    std::optional<CandidateState> currentState();
    // Selects or deselects the current candidate, when it has a number, and
    // counts again; false when there was none to change.
    bool setCurrentSelected(bool selected);
    // Every candidate selected or deselected, then counted again.
    void setAllSelected(bool selected);
    // Puts the candidates in the order of the index whose name is `name`
    // (whatever its case), which the file then keeps; the current candidate
    // stays current. False when the table has no such index.
    bool orderBy(std::string_view name);
    ContainerContent content() const;

    // Counts the rows and the selected candidates again.
    void recount();

    // The tag the working table follows whenever it is (re)opened.
    void setOrderTag(std::string tag) { m_orderTag = std::move(tag); }
    const std::string& orderTag() const noexcept { return m_orderTag; }

    // The file steps of the saves and of Save As (the system's own unless a
    // test gives others); the document does not own them.
    void setFileOps(SaveFileOps& ops) noexcept { m_ops = &ops; }

    // Saves while the file stays open (the previous trio stays whole on a
    // failure, which is shown); false when it failed.
    bool SaveCopy(MessageService& messages);
    // Saves at close: the working files become the saved trio. km::Error on a
    // failure, with the previous trio and the working files unchanged.
    void SaveDataFile();
    // The close of the window: every candidate deselected, then
    // SaveDataFile. A failure is shown, saying that the working files were
    // kept (the next open offers them back); false then.
    bool SaveAtClose(MessageService& messages);
    // Save As: renames the working files to `newName` (a plain name, no
    // folder) in the same folder; the saved trio of the old name is left as
    // it was saved. A failure is shown, with the files and the open table as
    // before; false then.
    bool RenameResponseFile(const std::string& newName, MessageService& messages);

private:
    void attachOrderTag(dbase::Table& table);
    std::unique_ptr<DbaseWorkingTable> workingTableOf(const std::filesystem::path& table);

    ResponseFilePaths m_paths;
    std::string m_orderTag;
    std::string m_baseName;
    std::unique_ptr<DbaseWorkingTable> m_working;
    SaveFileOps* m_ops;
};

} // namespace km
