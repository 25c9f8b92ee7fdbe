// The grade scheme library of the database folder (GRADSCHM.DBF): its rows
// as schemes, the checks a scheme passes before it is stored, and saving and
// deleting with the exam styles (EXAMS.DBF) that name a scheme kept in step.
#pragma once

#include "model/exam/GradeScheme.h"
#include "platform/dbase/Table.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km {

class MessageService;

using GradeRows = std::array<std::string, kGradeRows>;

// The stored memo of a scheme: "grade<TAB>value" lines, each ended by CR LF,
// for the rows whose grade and value are both filled.
std::string GradeSchemeMemo(const GradeRows& grades, const GradeRows& values);
// The scheme of the current row of GRADSCHM.DBF. A memo of more grades than
// a scheme holds is refused as damaged (km::FileFormatError).
TGradeScheme GradeSchemeFromRow(const dbase::Table& schemes);

// The check the library applies before a save: a name, and for every row
// with a grade and a value a number below the one of the row before (a row
// left partly empty counts as 0). Shows the first fault as an error and
// gives false.
bool CheckLibraryScheme(const std::string& name, const GradeRows& grades, const GradeRows& values,
                        MessageService& messages);
// The order check of a response file's own schemes: every value given is a
// number, from the second row on not above the last one given (0 before
// the first). Equal values pass.
bool ValuesInOrder(const GradeRows& values);

// The exam styles that name a grade scheme by id.
class GradeSchemeUsers {
public:
    virtual ~GradeSchemeUsers() = default;
    virtual std::size_t count(std::int32_t schemeId) = 0;
    // Gives every exam style that names the scheme its new name.
    virtual void rename(std::int32_t schemeId, const std::string& name) = 0;
};

// EXAMS.DBF of a database folder, opened for each call (none there: no users).
class ExamTableSchemeUsers final : public GradeSchemeUsers {
public:
    explicit ExamTableSchemeUsers(std::filesystem::path databaseFolder) : m_folder(std::move(databaseFolder)) {}
    std::size_t count(std::int32_t schemeId) override;
    void rename(std::int32_t schemeId, const std::string& name) override;

private:
    std::filesystem::path m_folder;
};

// One row as the list shows it.
struct GradeSchemeEntry {
    std::uint32_t RecordNo = 0;
    std::int32_t SchemeId = 0;
    std::string Name;
};

// What is being edited: the scheme's fields and whether it is a new row.
struct GradeSchemeDraft {
    std::optional<std::uint32_t> RecordNo;   // none: a new row
    std::int32_t SchemeId = 0;
    std::string Name;
    std::uint8_t Selector = 0;
    std::uint8_t ExpressionType = 0;
    GradeRows Grades;
    GradeRows Values;
};

class GradeSchemeLibrary {
public:
    // `newId` gives a scheme id not in use (NewTimeBasedId); `users` the exam
    // styles (those of EXAMS.DBF in the folder when none is given).
    GradeSchemeLibrary(std::filesystem::path databaseFolder, MessageService& messages,
                       std::function<std::int32_t(const std::function<bool(std::int32_t)>&)> newId,
                       GradeSchemeUsers* users = nullptr);

    // Opens GRADSCHM.DBF for writing until close().
    void open();
    void close();
    bool isOpen() const noexcept { return m_table.has_value(); }

    // The live rows in table order.
    std::vector<GradeSchemeEntry> entries();
    TGradeScheme scheme(std::uint32_t recordNo);

    // A new scheme: selector and type 0, a fresh id.
    GradeSchemeDraft beginNew();
    GradeSchemeDraft beginEdit(std::uint32_t recordNo);
    // Checks, warns when exam styles use the scheme, stores the row and
    // renames the scheme in those styles. Gives the row's number, or none
    // when a check failed (shown; nothing stored).
    std::optional<std::uint32_t> save(const GradeSchemeDraft& draft);
    // Refuses (shown) a scheme that exam styles use; otherwise asks, then
    // deletes. True when the row went.
    bool remove(std::uint32_t recordNo);

private:
    dbase::Table& table();
    void goTo(std::uint32_t recordNo);

    std::filesystem::path m_folder;
    MessageService& m_messages;
    std::function<std::int32_t(const std::function<bool(std::int32_t)>&)> m_newId;
    ExamTableSchemeUsers m_ownUsers;
    GradeSchemeUsers& m_users;
    std::optional<dbase::Table> m_table;
};

} // namespace km
