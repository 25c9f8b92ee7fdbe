// A dBase table with its memo file: typed fields, a cursor, edits written
// through to the operating system at once, and whole-table operations.
#pragma once

#include "platform/dbase/Field.h"
#include "platform/dbase/Tag.h"
#include "platform/dbase/TableIndex.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km::dbase {

enum class OpenMode {
    Exclusive,       // read and write; a second open (any process) is refused
    SharedReadOnly,  // read only; writers are kept out while it is open
};

// A field found once by name, so a walk over many rows reads it without
// looking the name up on every row. Valid for the open table it came from.
struct FieldHandle {
    std::size_t index = 0;
};

// A remembered position; valid until the table is packed.
struct Bookmark {
    std::uint32_t recordNo = 0;
};

// Reads dBase III, IV and 7 tables and writes dBase 7. Names of tables and
// fields are matched case-blind; character fields read with trailing blanks
// trimmed; memo and binary memo bytes pass unchanged.
//
// The cursor walks live (not deleted) rows in natural order, or in the order
// of the current index tag. Edits follow append()/edit(), set...(), post():
// a post writes the row, its memos and the headers (record count, update
// date, next free memo block) to the file before it returns. Between
// beginBatch() and endBatch() a post writes its memo and then its row, one
// call each, and leaves the table header's count and date and the memo
// header's next free block to endBatch() or close(); rows a crash left
// uncounted are taken in at the next open, and memo blocks past the memo
// header's mark are never handed out again.
class Table {
public:
    // --- Whole-table operations (the table itself closed) ---

    // Creates (or replaces) a dBase 7 table with these fields, an empty memo
    // file when a field is a memo. Throws km::Error for a field list that
    // cannot be stored.
    static void create(const std::filesystem::path& table, std::vector<FieldDef> fields);
    // The same with a production index (.MDX) holding these tags.
    static void create(const std::filesystem::path& table, std::vector<FieldDef> fields,
                       const std::vector<TagDef>& tags);
    static Table open(const std::filesystem::path& table, OpenMode mode = OpenMode::Exclusive);
    static bool exists(const std::filesystem::path& table);
    // The fields of a table, read without building its index.
    static std::vector<FieldDef> fieldsOf(const std::filesystem::path& table);

    // Column changes rewrite the table to a temporary file and rename it into
    // place: any failure leaves the old table whole. New columns are blank in
    // every row; the other columns keep their data.
    static void addFields(const std::filesystem::path& table, std::vector<FieldDef> fields);
    static void dropFields(const std::filesystem::path& table, const std::vector<std::string>& names);

    // Renames the table with its memo and index files. Refuses when a file of
    // the new name exists.
    static void rename(const std::filesystem::path& from, const std::filesystem::path& to);

    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;
    ~Table();

    // Cancels an unposted edit, writes the headers and releases the files and
    // the lock. Throws when the final writes fail; the destructor closes quietly.
    void close();
    bool isOpen() const noexcept;

    // --- Structure ---
    const std::filesystem::path& path() const;
    const std::vector<FieldDef>& fields() const;
    std::optional<std::size_t> findField(std::string_view name) const;
    const FieldDef& field(std::string_view name) const;   // km::Error when missing
    FieldHandle fieldHandle(std::string_view name) const; // km::Error when missing
    bool readOnly() const;
    int level() const;   // 3 (dBase III/IV) or 7

    // --- Counts ---
    std::uint32_t recordCount() const;   // rows in the file, deleted ones included
    std::uint32_t liveCount() const;     // rows not deleted

    // --- Navigation: false when no row is there (the cursor then stays) ---
    bool first();
    bool last();
    bool next();
    bool prior();
    bool eof() const;                    // a move ran past the end, or no rows
    bool bof() const;                    // a move ran before the start
    std::uint32_t recordNo() const;      // 1-based physical number; 0 when none
    void goTo(std::uint32_t recordNo);   // km::Error when out of range
    Bookmark bookmark() const;
    void goTo(Bookmark bookmark);
    bool isDeleted() const;
    // The record numbers of the live rows in the order the cursor walks
    // them (the current tag's, else natural), the cursor left where it is.
    std::vector<std::uint32_t> liveRecordsInOrder() const;

    // --- Reading the current row (or the row being edited) ---
    std::string text(std::string_view field) const;
    std::optional<double> number(std::string_view field) const;   // empty when blank
    std::int32_t integer(std::string_view field) const;
    bool logical(std::string_view field) const;                   // blank reads false
    std::optional<Date> date(std::string_view field) const;
    std::string memo(std::string_view field) const;               // memo text or binary bytes
    bool isBlank(std::string_view field) const;
    Value value(std::string_view field) const;                    // not for memo fields
    // The same by handle, for reading many rows.
    std::string text(FieldHandle field) const;
    std::optional<double> number(FieldHandle field) const;
    std::int32_t integer(FieldHandle field) const;
    bool logical(FieldHandle field) const;
    std::optional<Date> date(FieldHandle field) const;
    std::string memo(FieldHandle field) const;
    bool isBlank(FieldHandle field) const;
    Value value(FieldHandle field) const;

    // --- Editing ---
    void append();   // a new blank row, written at post()
    void edit();     // edit the current row
    void post();
    void cancel();
    void beginBatch();
    // Writes the header's count and date owed by the batch's posts.
    void endBatch();
    bool editing() const;
    void setText(std::string_view field, std::string_view text);  // too long: km::Error
    void setNumber(std::string_view field, std::optional<double> value);
    void setInteger(std::string_view field, std::int32_t value);
    void setLogical(std::string_view field, bool value);
    void setDate(std::string_view field, std::optional<Date> value);
    void setMemo(std::string_view field, std::string_view bytes);
    void setBlank(std::string_view field);
    void setValue(std::string_view field, const Value& value);

    // Marks the current row deleted (it stays in the file until pack) / live again.
    void deleteRecord();
    void undelete();

    // --- Whole-table edits and queries over live rows ---
    void setAll(std::string_view field, const Value& value);
    // Sets `setField` in every live row whose `whereField` equals `equals`;
    // gives the number of rows changed.
    std::size_t updateWhere(std::string_view whereField, const Value& equals, std::string_view setField,
                            const Value& value);
    // Copies one column into another in every live row.
    void copyField(std::string_view from, std::string_view to);
    std::size_t countWhere(std::string_view field, const Value& equals) const;
    std::vector<std::uint32_t> selectWhere(std::string_view field, const Value& equals) const;

    // Drops deleted rows and compacts the memo file (both rewritten to
    // temporaries and renamed into place), then rebuilds the index.
    void pack();

    // --- Index tags (the production index beside the table) ---
    // A table whose header names a production index opens it: the tag
    // definitions are read from the .MDX, and each tag's stored entries are
    // taken only when every one checks out against the rows; any other tag
    // is rebuilt from the rows, so a stale index never misleads. A tag that
    // refuses no key is made so when first used. The file is rewritten at
    // close and after pack when anything changed.
    std::vector<TagDef> tags() const;
    void addTag(const TagDef& tag);          // km::Error on duplicates for a unique tag
    void deleteTag(std::string_view name);
    void setTag(std::string_view name);      // navigation follows this tag
    void setNaturalOrder();
    std::optional<std::string> currentTag() const;
    // Exact seek on the current tag: a character key is blank-padded to the
    // key's width ("12" finds "12   "). Moves to the row and gives true, or
    // gives false and leaves the cursor.
    bool seek(std::string_view key);
    bool seek(double key);
    // The first row whose key is at least `key`; false (and eof) when none.
    bool seekNearest(std::string_view key);

    // --- Index hooks ---
    void setIndex(std::unique_ptr<TableIndex> index);
    TableIndex* index() const;
    // The stored bytes of a row (deletion flag first); for index builders.
    RowBytes rowBytes(std::uint32_t recordNo) const;

    struct State;

private:
    explicit Table(std::unique_ptr<State> state);
    friend Table openTable(const std::filesystem::path&, OpenMode, bool);
    friend class ProductionIndex;   // reads the rows it is made from
    friend class RowReader;         // reads rows by number on many threads
    friend void packTable(Table& table, const std::function<void(std::string_view)>& step);
    void positionAt(std::optional<std::uint32_t> recordNo);
    std::unique_ptr<State> m;
};

} // namespace km::dbase
