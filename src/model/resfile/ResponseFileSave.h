// Saving a response file: the working table with the container appended
// becomes the ".RES", its index the ".RSX" and its memo file the ".RST".
#pragma once

#include "model/resfile/ResFile.h"
#include "model/resfile/ResFileNames.h"
#include "platform/dbase/TablePairSwitch.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace km {

class MessageService;
namespace dbase {
class Table;
}

// The file steps of a save, each one a place where the system may refuse;
// tests make any one of them fail.
class SaveFileOps {
public:
    virtual ~SaveFileOps() = default;
    // Copies `from` to the new file `to` (replacing a leftover one).
    virtual void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);
    // Gives the contents of `from` the second name `to` (replacing a leftover
    // one) without copying them; false when the file system keeps no second
    // names, and the caller copies instead.
    virtual bool link(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual std::uint64_t fileSize(const std::filesystem::path& file);
    virtual std::vector<std::uint8_t> readAt(const std::filesystem::path& file, std::uint64_t at, std::size_t count);
    // Writes the bytes at `at`.
    virtual void writeAt(const std::filesystem::path& file, std::uint64_t at, std::span<const std::uint8_t> bytes);
    // Reached after each step of the switch that puts the new files in
    // place (see dbase::FileSetSwitch); does nothing.
    virtual void step(std::string_view name);
};

// The file steps as the system takes them.
SaveFileOps& SystemFileOps();

// The saved trio as one switched set: the ".RES" is its key, so the rename
// of the new ".RES" is the moment a save happens; the ".RST" and ".RSX" go
// in before it, each old one aside until then.
std::vector<dbase::SwitchCompanion> trioCompanions(const ResponseFilePaths& paths);

// Finishes or undoes a save that a crash stopped between its renames, so
// the saved trio is whole again (the old one, or the new one when the
// ".RES" was already in place). Nothing to do after a clean save.
// FileIoError when a file cannot be put back.
void RecoverResponseFileSave(const ResponseFilePaths& paths);

// The response window's candidate table as a save needs it.
class WorkingTable {
public:
    virtual ~WorkingTable() = default;
    virtual bool isOpen() const = 0;
    // Clears every candidate's selection.
    virtual void deselectAll() = 0;
    // Closes the table with everything flushed, so its files may be copied.
    virtual void close() = 0;
    // Opens the table again with its first record current.
    virtual void reopen() = 0;
};

// A working table kept in a dBase table object; `onReopened` lets the window
// attach its index and rebuild its grid after a reopen.
class DbaseWorkingTable final : public WorkingTable {
public:
    explicit DbaseWorkingTable(std::filesystem::path table,
                               std::function<void(dbase::Table&)> onReopened = {});
    ~DbaseWorkingTable() override;

    std::optional<dbase::Table>& table() noexcept;
    bool isOpen() const override;
    void deselectAll() override;
    void close() override;
    void reopen() override;

private:
    std::filesystem::path m_path;
    std::function<void(dbase::Table&)> m_onReopened;
    std::unique_ptr<std::optional<dbase::Table>> m_table;
};

// Saves at close: the table is closed, and the saved trio is replaced by the
// working files with the container. The new ".RES", ".RSX" and ".RST" are
// built beside the old ones, put on disk, and renamed into place only when
// all three are complete; the working files are then removed. Since they go,
// the index and memo files are handed over as second names rather than
// copied. A failure throws km::Error naming the file, with the previous trio
// and the working files unchanged.
void SaveDataFile(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table,
                  SaveFileOps& ops);
void SaveDataFile(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table);

// Saves while the file stays open: every candidate is deselected, the table
// closed, the trio replaced as above, and the table reopened whatever
// happened. A failure is shown to the operator (the previous trio stays
// whole) and gives false.
bool SaveCopy(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table,
              MessageService& messages, SaveFileOps& ops);
bool SaveCopy(const ResponseFilePaths& paths, const ContainerContent& content, WorkingTable& table,
              MessageService& messages);

} // namespace km
