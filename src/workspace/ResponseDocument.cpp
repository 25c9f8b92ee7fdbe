/*
 * Binds one response file's paths to its working candidate table, and passes both with the exam
 * content to the free functions that save them. Access to the open table goes through one check
 * that throws when it is closed. A rename replaces paths, base name and working table together,
 * and recount refreshes the cached record counts from the table.
 */
#include "workspace/ResponseDocument.h"

#include "model/exam/ExamInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"

#include <utility>

namespace km {

ResponseDocument::ResponseDocument(const std::filesystem::path& responseFile)
    : m_paths(ResponseFilePaths::of(responseFile)),
      m_baseName(responseFile.stem().string()),
      m_working(workingTableOf(m_paths.dbf))
{
}

std::unique_ptr<DbaseWorkingTable> ResponseDocument::workingTableOf(const std::filesystem::path& table)
{
    // The callback keeps this and reads m_orderTag when it is called, so a later choice of order
    // counts. The document must therefore stay at its address while the working table lives.
    return std::make_unique<DbaseWorkingTable>(table, [this](dbase::Table& opened) { attachOrderTag(opened); });
}

void ResponseDocument::attachOrderTag(dbase::Table& table)
{
    if (!m_orderTag.empty())
        table.setTag(m_orderTag);
}

ResponseDocument::~ResponseDocument() = default;

std::filesystem::path ResponseDocument::FileFolder() const
{
    // Appending an empty path adds the trailing separator.
    return m_paths.res.parent_path() / "";
}

std::string ResponseDocument::caption() const
{
    if (fileState.examNumber == 0 || !SheetDef)
        return m_baseName;
    return m_baseName + " (" + SheetDef->TestNumber.Description + " " + std::to_string(fileState.examNumber) + ")";
}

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
    return {*ExamTree, scoringList, fileState};
}

bool ResponseDocument::SaveCopy(MessageService& messages)
{
    const bool saved = km::SaveCopy(m_paths, content(), *m_working, messages);
    // table() throws on a closed table, so the counts are refreshed only if the save left it open,
    // whatever it returned.
    if (m_working->isOpen())
        recount();
    return saved;
}

void ResponseDocument::SaveDataFile()
{
    km::SaveDataFile(m_paths, content(), *m_working);
}

void ResponseDocument::RenameResponseFile(const std::string& newName)
{
    auto newPaths = ResponseFilePaths::of(FileFolder() / (newName + ".RES"));
    m_working->close();
    try {
        // No member has been changed yet, so a failed rename can reopen the table under the old
        // path and pass the error on.
        dbase::Table::rename(m_paths.dbf, newPaths.dbf);
    } catch (...) {
        m_working->reopen();
        throw;
    }
    // The saved trio of the new name is written by the next save.
    m_paths = std::move(newPaths);
    m_baseName = newName;
    // The previous working table was built for the old path, so another is made before reopening.
    m_working = workingTableOf(m_paths.dbf);
    m_working->reopen();
}

void ResponseDocument::recount()
{
    auto& candidates = table();
    RecordCount = static_cast<std::int32_t>(candidates.liveCount());
    SelectedCount = static_cast<std::int32_t>(candidates.countWhere("Selected", dbase::Value::logical(true)));
}

} // namespace km
