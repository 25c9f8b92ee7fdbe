// Writing the candidate response editor's record into the candidate table,
// comparing it with the stored row, and saving it with the file's limits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace km {

class CandidateEditorModel;
class MessageService;
namespace dbase {
class Table;
}

// The candidate table as the editor writes it: the current row, edit or
// append, post or cancel.
class RecordStore {
public:
    virtual ~RecordStore() = default;
    virtual std::int32_t recordCount() const = 0;
    virtual void edit() = 0;
    virtual void append() = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    virtual std::string text(std::string_view field) const = 0;
    virtual void setText(std::string_view field, std::string_view value) = 0;
    virtual std::int32_t integer(std::string_view field) const = 0;
    virtual void setInteger(std::string_view field, std::int32_t value) = 0;
    virtual std::string memo(std::string_view field) const = 0;
    virtual void setMemo(std::string_view field, std::string_view bytes) = 0;
};

// The store over an open candidate table (its current row).
class TableRecordStore final : public RecordStore {
public:
    explicit TableRecordStore(dbase::Table& table) : m_table(table) {}
    std::int32_t recordCount() const override;
    void edit() override;
    void append() override;
    void post() override;
    void cancel() override;
    std::string text(std::string_view field) const override;
    void setText(std::string_view field, std::string_view value) override;
    std::int32_t integer(std::string_view field) const override;
    void setInteger(std::string_view field, std::int32_t value) override;
    std::string memo(std::string_view field) const override;
    void setMemo(std::string_view field, std::string_view bytes) override;
    // Told the physical record number of every row posted, so a window can
    // show it at once.
    std::function<void(std::uint32_t recordNo)> onPosted;

private:
    dbase::Table& m_table;
};

enum class WriteMode {
    Write = 0,     // into the row the caller put into edit or append
    Snapshot = 1,  // compare with the row; the responses become the snapshot
    Compare = 2,   // compare with the row and the snapshot
};

struct WriteServices {
    MessageService& messages;
    std::optional<std::int32_t> batchNumber;  // a capture run's batch number
};

// Write: true when the record is complete and is to be posted. Snapshot and
// Compare: true when the editor differs from the stored record. Comparing
// never changes what the editor holds.
bool WriteRecord(CandidateEditorModel& model, RecordStore& store, WriteMode mode, const WriteServices& services);

struct SaveServices {
    MessageService& messages;
    std::optional<std::int32_t> batchNumber;
    std::int32_t* recordCount = nullptr;   // the window's count of rows, grown by an append
    int* ignoreErrors = nullptr;           // the program's "ignore further errors" answer
    std::function<void()> refreshStatus;
};

// Fills the editor from the store's current row: number, name, user fields,
// selection text and responses; shows its paper, validates it and takes the
// snapshot the Cancel test compares with.
void LoadRecord(CandidateEditorModel& model, RecordStore& store, MessageService& messages);

// Edits the row (edit mode or an existing candidate) or appends one within
// the file's limits, writes and posts it: 1 when posted, 0 when not (the row
// is then left as it was).
int SaveRecord(CandidateEditorModel& model, RecordStore& store, const SaveServices& services);

// The refusal of a 32001st candidate and the question past [Capture]
// CandsWarning: false when no row may be added.
bool MayAddCandidates(MessageService& messages, std::int32_t rows, std::int32_t adding, std::int32_t warning);

} // namespace km
