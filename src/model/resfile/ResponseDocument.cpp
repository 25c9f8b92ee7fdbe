/*
 * Holds one response file's working table, exam data and counts together, and carries out the
 * saves, the rename and the candidate edits on them. Candidate work goes through table(), which
 * throws when the table is closed; the plain queries test candidatesOpen first and return an empty
 * result instead. The saves collect the tree, scoring list and file state through content() and
 * pass them on with the working table. Within these methods the counts change only in recount, so
 * a change of selection has to be followed by it.
 */
#include "model/resfile/ResponseDocument.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/ItemArena.h"
#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"

#include <utility>
#include <vector>

namespace km {

ResponseDocument::ResponseDocument(const std::filesystem::path& responseFile)
    : m_paths(ResponseFilePaths::of(responseFile)),
      m_baseName(responseFile.stem().string()),
      m_working(workingTableOf(m_paths.dbf)),
      m_ops(&SystemFileOps())
{
}

std::unique_ptr<DbaseWorkingTable> ResponseDocument::workingTableOf(const std::filesystem::path& table)
{
    // The callback holds this document's address and reads the tag when it runs, so a tag set
    // later still applies to the next opening.
    return std::make_unique<DbaseWorkingTable>(table, [this](dbase::Table& opened) { attachOrderTag(opened); });
}

void ResponseDocument::attachOrderTag(dbase::Table& table)
{
    if (!m_orderTag.empty())
        table.setTag(m_orderTag);
}

ResponseDocument::~ResponseDocument()
{
    // The room report lists kept for the next report of this file goes
    // back to the system with the file, rather than staying held while
    // the program sits idle or works on a smaller file.
    ReleaseKeptArenaBlocks();
}

std::filesystem::path ResponseDocument::FileFolder() const
{
    // Appending an empty name adds the closing separator: "/exams/X.RES" gives "/exams/".
    return m_paths.res.parent_path() / "";
}

std::string ResponseDocument::caption() const
{
    // The label comes from the sheet, so a number without a sheet shows the base name alone. With
    // both, "Maths", "Test" and 12 give "Maths (Test 12)".
    if (fileState.examNumber == 0 || !SheetDef)
        return m_baseName;
    return m_baseName + " (" + SheetDef->TestNumber.Description + " " + std::to_string(fileState.examNumber) + ")";
}

// Do not keep the reference across RenameResponseFile, which closes this table and puts another in
// its place.
dbase::Table& ResponseDocument::table()
{
    auto& table = m_working->table();
    if (!table || !table->isOpen())
        throw Error("The candidate table of " + m_paths.res.filename().string() + " is not open.");
    return *table;
}

ContainerContent ResponseDocument::content() const
{
    if (!ExamTree)
        throw Error("The response file " + m_paths.res.filename().string() + " has no exam.");
    // These are references to the document's own members, so the result must not outlive the
    // document or a replaced ExamTree.
    return {*ExamTree, scoringList, fileState};
}

bool ResponseDocument::SaveCopy(MessageService& messages)
{
    const bool saved = km::SaveCopy(m_paths, content(), *m_working, messages, *m_ops);
    // recount throws on a closed table, so the counts keep their former values when the save left
    // it closed.
    if (m_working->isOpen())
        recount();
    return saved;
}

void ResponseDocument::SaveDataFile()
{
    km::SaveDataFile(m_paths, content(), *m_working, *m_ops);
}

bool ResponseDocument::SaveAtClose(MessageService& messages)
{
    try {
        // Runs before the save so that the saved table carries no selection, and inside the try so
        // that its km::Error is shown too.
        m_working->deselectAll();
        SaveDataFile();
        return true;
    } catch (const Error& e) {
        // The working files stay where they are; the next open offers them back.
        messages.show(MessageType::Error, std::string(e.what()) + "\r\nThe working files of the response file were kept.",
                      {MessageButton::OK}, kNoHelpContext);
        return false;
    }
}

void ResponseDocument::CloseUnchanged()
{
    // The table is closed before its files are removed. A file that is missing or cannot be
    // removed is passed over, and the saved trio is not touched.
    m_working->close();
    std::error_code ignored;
    for (const auto& file : {m_paths.dbf, m_paths.mdx, m_paths.dbt})
        std::filesystem::remove(file, ignored);
}

bool ResponseDocument::RenameResponseFile(const std::string& newName, MessageService& messages)
{
    auto newPaths = ResponseFilePaths::of(FileFolder() / (newName + ".RES"));
    // Tells the handler whether the files already bear the new name and must be renamed back.
    bool renamed = false;
    try {
        m_working->close();
        m_ops->step("rename");
        dbase::Table::rename(m_paths.dbf, newPaths.dbf);
        renamed = true;
        m_ops->step("reopen");
        auto working = workingTableOf(newPaths.dbf);
        // Reopening comes before any member changes. Until it succeeds, m_paths and m_working
        // still describe the old name, which the handler relies on to go back.
        working->reopen();
        // The saved trio of the new name is written by the next save.
        m_paths = std::move(newPaths);
        m_baseName = newName;
        m_working = std::move(working);
        return true;
    } catch (const Error& e) {
        std::string text = "The response file could not be saved as \"" + newName + "\".\r\n\r\n" + e.what();
        // Going back can fail as well; that error is added to the message instead of escaping, so
        // the operator sees both.
        try {
            // The working files keep the old name, and the table is open again.
            if (renamed)
                dbase::Table::rename(newPaths.dbf, m_paths.dbf);
            m_working->reopen();
        } catch (const Error& back) {
            text += "\r\n\r\n" + std::string(back.what());
        }
        messages.show(MessageType::Error, text, {MessageButton::OK}, kNoHelpContext);
        return false;
    }
}

bool ResponseDocument::candidatesOpen() const
{
    const auto& table = m_working->table();
    return table && table->isOpen();
}

std::vector<std::uint32_t> ResponseDocument::candidateRecords(const std::function<bool(std::uint32_t)>& keep)
{
    if (!candidatesOpen())
        return {};
    // Read straight from the order, so the window's current candidate stays.
    std::vector<std::uint32_t> records = table().liveRecordsInOrder();
    // Calling an empty function would throw, hence the test. The list is already complete here, so
    // `keep` may itself call candidateText or candidateFlag.
    if (keep)
        std::erase_if(records, [&](std::uint32_t record) { return !keep(record); });
    return records;
}

std::string ResponseDocument::candidateText(std::uint32_t record, std::string_view field)
{
    auto& candidates = table();
    // Remembered because goTo moves the table's one current position; 0 means there is no record
    // to go back to.
    const auto current = candidates.recordNo();
    candidates.goTo(record);
    auto text = candidates.text(field);
    if (current != 0)
        candidates.goTo(current);
    return text;
}

bool ResponseDocument::candidateFlag(std::uint32_t record, std::string_view field)
{
    auto& candidates = table();
    const auto current = candidates.recordNo();
    candidates.goTo(record);
    const bool flag = candidates.logical(field);
    if (current != 0)
        candidates.goTo(current);
    return flag;
}

std::uint32_t ResponseDocument::currentCandidate()
{
    if (!candidatesOpen())
        return 0;
    auto& candidates = table();
    return candidates.eof() ? 0 : candidates.recordNo();
}

void ResponseDocument::goToCandidate(std::uint32_t record)
{
    table().goTo(record);
}

std::optional<ResponseDocument::CandidateState> ResponseDocument::currentState()
{
    // Covers both a closed table and one past its last record, so table() below does not throw for
    // a closed table.
    if (currentCandidate() == 0)
        return std::nullopt;
    auto& candidates = table();
    return CandidateState{!candidates.text("CandNo").empty(), candidates.logical("Selected")};
}

bool ResponseDocument::setCurrentSelected(bool selected)
{
    auto& candidates = table();
    if (candidates.eof() || candidates.text("CandNo").empty())
        return false;
    // The change is posted before recount, which counts from the table.
    candidates.edit();
    candidates.setLogical("Selected", selected);
    candidates.post();
    recount();
    return true;
}

void ResponseDocument::setAllSelected(bool selected)
{
    // Unlike setCurrentSelected, this does not look at the candidate number.
    table().setAll("Selected", dbase::Value::logical(selected));
    recount();
}

bool ResponseDocument::orderBy(std::string_view name)
{
    auto& candidates = table();
    for (const auto& tag : candidates.tags()) {
        if (!sameNameCaseBlind(tag.name, name))
            continue;
        // Taken before the order changes, so the same record can be made current again afterwards.
        // The tag is stored in the table's own spelling, not the caller's.
        const auto current = candidates.recordNo();
        setOrderTag(tag.name);
        candidates.setTag(tag.name);
        if (current != 0)
            candidates.goTo(current);
        return true;
    }
    return false;
}

void ResponseDocument::recount()
{
    auto& candidates = table();
    RecordCount = static_cast<std::int32_t>(candidates.liveCount());
    SelectedCount = static_cast<std::int32_t>(candidates.countWhere("Selected", dbase::Value::logical(true)));
}

} // namespace km
