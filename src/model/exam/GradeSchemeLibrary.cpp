// Reading, checking and writing the rows of the grade scheme library.
#include "model/exam/GradeSchemeLibrary.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamStyleTables.h"
#include "platform/Error.h"

#include <cmath>

namespace km {

namespace fs = std::filesystem;
using dbase::OpenMode;
using dbase::Table;
using dbase::Value;

namespace {

// Stores grade schemes as rows of GRADSCHM.DBF and keeps the exam styles in EXAMS.DBF that name
// them in step. Rows become schemes through GradeSchemeFromRow, and drafts go back through
// CheckLibraryScheme and GradeSchemeMemo, with texts cut to fixed lengths on both ways.
// GradeSchemeLibrary must be opened before its rows are used and holds that table exclusively
// until it is closed. Saving and removing first ask GradeSchemeUsers how many styles use the
// scheme; saving then passes the name on to them, while removing is refused if there are any.
std::string cut(std::string text, std::size_t length)
{
    if (text.size() > length)
        text.resize(length);
    return text;
}

// A field without a number reads as 0, and fractions are rounded to the nearest whole number,
// halves away from zero: 2.5 gives 3.
std::int32_t wholeNumber(const Table& t, std::string_view field)
{
    const auto n = t.number(field);
    return n ? static_cast<std::int32_t>(std::lround(*n)) : 0;
}

void showError(MessageService& messages, const std::string& text)
{
    messages.show(MessageType::Error, text, {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
}

} // namespace

// Rows missing a grade or a value are dropped without leaving a gap. Filled rows 0 and 2 become
// two adjoining lines, so they are read back as rows 0 and 1.
std::string GradeSchemeMemo(const GradeRows& grades, const GradeRows& values)
{
    std::string memo;
    for (std::size_t r = 0; r < grades.size(); ++r)
        if (!grades[r].empty() && !values[r].empty())
            memo += grades[r] + '\t' + values[r] + "\r\n";
    return memo;
}

TGradeScheme GradeSchemeFromRow(const Table& schemes)
{
    const auto lines = splitLines(schemes.memo("GSVALUES"));
    // Checked before the rows are filled, because line i goes into row i of arrays that hold
    // exactly kGradeRows entries.
    if (lines.size() > static_cast<std::size_t>(kGradeRows))
        throw FileFormatError(schemes.path(), "the grade scheme \"" + schemes.text("GSNAME") + "\" has more than "
                                                  + std::to_string(kGradeRows) + " grades");
    TGradeScheme read;
    read.SchemeId = wholeNumber(schemes, "GSID");
    read.SchemeName = cut(schemes.text("GSNAME"), kGradeSchemeNameLength);
    read.Selector = static_cast<std::uint8_t>(wholeNumber(schemes, "GSSELECTOR"));
    read.ExpressionType = static_cast<std::uint8_t>(wholeNumber(schemes, "GSTYPE"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto [grade, value] = SplitGradeLine(lines[i]);
        read.Grades[i] = cut(std::move(grade), kGradeTextLength);
        read.Values[i] = cut(std::move(value), kGradeTextLength);
    }
    return read;
}

// Values must fall strictly from row to row: 90, 80, 70 passes, while 90, 80, 80 stops at the
// third row. Checking ends at the first fault, so at most one message is shown.
bool CheckLibraryScheme(const std::string& name, const GradeRows& grades, const GradeRows& values,
                        MessageService& messages)
{
    if (TrimStr(name).empty()) {
        showError(messages, "You must give a name for this grade scheme");
        return false;
    }
    double previous = 0;
    for (std::size_t r = 0; r < grades.size(); ++r) {
        if (grades[r].empty() || values[r].empty()) {
            // The next filled row is then compared with 0, so 90, blank, 70 is refused at 70.
            // Blank rows after the last filled one do no harm.
            previous = 0;
            continue;
        }
        const auto value = parseStoredFloat(values[r]);
        if (!value) {
            showError(messages, "The scheme has an invalid value for level \"" + grades[r] + "\"");
            return false;
        }
        // The first row has nothing above it and may hold any number.
        if (r > 0 && !(*value < previous)) {
            showError(messages, "The scheme value for level \"" + grades[r] + "\" is not in order");
            return false;
        }
        previous = *value;
    }
    return true;
}

// Looser than CheckLibraryScheme: equal values pass, and a blank row leaves the last value
// standing, so 90, blank, 90 is in order. When the first row is blank the comparison starts from
// 0, and a following 70 fails.
bool ValuesInOrder(const GradeRows& values)
{
    double last = 0;
    for (std::size_t r = 0; r < values.size(); ++r) {
        if (values[r].empty())
            continue;
        const auto value = parseStoredFloat(values[r]);
        if (!value || (r > 0 && *value > last))
            return false;
        last = *value;
    }
    return true;
}

std::size_t ExamTableSchemeUsers::count(std::int32_t schemeId)
{
    const fs::path exams = m_folder / kExamsTable;
    if (!Table::exists(exams))
        return 0;
    // Read-only and shared, as counting changes nothing.
    const Table t = Table::open(exams, OpenMode::SharedReadOnly);
    return t.countWhere("GRADSCHID", Value::number(schemeId));
}

void ExamTableSchemeUsers::rename(std::int32_t schemeId, const std::string& name)
{
    const fs::path exams = m_folder / kExamsTable;
    if (!Table::exists(exams))
        return;
    Table t = Table::open(exams, OpenMode::Exclusive);
    // Exam styles keep the scheme's name beside its id, so a new name has to be written to each of
    // them. It is cut to the same length as in the library row, so that both tables hold the same
    // text.
    t.updateWhere("GRADSCHID", Value::number(schemeId), "GRADSCHNAM", Value::text(cut(name, kGradeSchemeNameLength)));
    t.close();
}

// m_ownUsers is built from m_folder, and m_users may refer to it, so the members must stay
// declared in this order. A `users` object passed in is not owned and must outlive the library.
GradeSchemeLibrary::GradeSchemeLibrary(fs::path databaseFolder, MessageService& messages,
                                       std::function<std::int32_t(const std::function<bool(std::int32_t)>&)> newId,
                                       GradeSchemeUsers* users)
    : m_folder(std::move(databaseFolder)), m_messages(messages), m_newId(std::move(newId)), m_ownUsers(m_folder),
      m_users(users ? *users : m_ownUsers)
{
}

void GradeSchemeLibrary::open()
{
    // Lets open() be called again on a library that is already open.
    close();
    m_table.emplace(Table::open(m_folder / kGradeSchemesTable, OpenMode::Exclusive));
    m_table->setNaturalOrder();
}

void GradeSchemeLibrary::close()
{
    // The table is moved out and m_table emptied before closing, so isOpen() is already false if
    // close() throws.
    if (m_table) {
        auto t = std::move(*m_table);
        m_table.reset();
        t.close();
    }
}

// Every access to the open table starts here. An edit left unfinished, for example by a save that
// failed before its post, is cancelled first, so this must not be called between edit() or
// append() and post().
Table& GradeSchemeLibrary::table()
{
    if (!m_table)
        throw Error("The grade scheme table " + (m_folder / kGradeSchemesTable).string() + " is not open");
    if (m_table->editing())
        m_table->cancel();
    return *m_table;
}

void GradeSchemeLibrary::goTo(std::uint32_t recordNo)
{
    Table& t = table();
    t.goTo(recordNo);
    // A record number may come from a list read earlier, and its row may have been deleted since.
    if (t.isDeleted())
        throw Error("The grade scheme was deleted");
}

std::vector<GradeSchemeEntry> GradeSchemeLibrary::entries()
{
    Table& t = table();
    std::vector<GradeSchemeEntry> list;
    for (bool more = t.first(); more && !t.eof(); more = t.next())
        list.push_back({t.recordNo(), wholeNumber(t, "GSID"), t.text("GSNAME")});
    return list;
}

TGradeScheme GradeSchemeLibrary::scheme(std::uint32_t recordNo)
{
    goTo(recordNo);
    return GradeSchemeFromRow(table());
}

GradeSchemeDraft GradeSchemeLibrary::beginNew()
{
    Table& t = table();
    GradeSchemeDraft draft;
    // The generator is handed a test for ids already in the table. Nothing is written yet: the id
    // reaches GRADSCHM.DBF only when the draft is saved.
    draft.SchemeId = m_newId([&t](std::int32_t id) { return t.countWhere("GSID", Value::number(id)) > 0; });
    return draft;
}

GradeSchemeDraft GradeSchemeLibrary::beginEdit(std::uint32_t recordNo)
{
    const TGradeScheme current = scheme(recordNo);
    GradeSchemeDraft draft;
    // The record number is what makes save() overwrite this row instead of appending one.
    draft.RecordNo = recordNo;
    draft.SchemeId = current.SchemeId;
    draft.Name = current.SchemeName;
    draft.Selector = current.Selector;
    draft.ExpressionType = current.ExpressionType;
    draft.Grades = current.Grades;
    draft.Values = current.Values;
    return draft;
}

// Everything that can refuse the draft runs before the table is touched. The row is stored first
// and the exam styles renamed last, so a failed post leaves the styles with their old name.
std::optional<std::uint32_t> GradeSchemeLibrary::save(const GradeSchemeDraft& draft)
{
    if (!CheckLibraryScheme(draft.Name, draft.Grades, draft.Values, m_messages))
        return std::nullopt;
    const std::size_t used = m_users.count(draft.SchemeId);
    // Only a notice: the answer is not looked at and the save goes on.
    if (used > 0)
        m_messages.show(MessageType::Warning,
                        std::to_string(used) + " exam style(s) use this grade scheme" + "\r\n"
                            + "Information will be updated for all exam styles",
                        {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
    Table& t = table();
    if (draft.RecordNo) {
        // Must come before edit(), because goTo() goes through table(), which would cancel an edit
        // already begun.
        goTo(*draft.RecordNo);
        t.edit();
    } else {
        t.append();
    }
    const std::string name = cut(draft.Name, kGradeSchemeNameLength);
    t.setNumber("GSID", draft.SchemeId);
    t.setText("GSNAME", name);
    t.setNumber("GSSELECTOR", draft.Selector);
    t.setNumber("GSTYPE", draft.ExpressionType);
    t.setMemo("GSVALUES", GradeSchemeMemo(draft.Grades, draft.Values));
    t.post();
    // Read after the post and before the rename, so the caller gets the number of the stored row,
    // also for a new one.
    const std::uint32_t recordNo = t.recordNo();
    m_users.rename(draft.SchemeId, name);
    return recordNo;
}

bool GradeSchemeLibrary::remove(std::uint32_t recordNo)
{
    goTo(recordNo);
    Table& t = table();
    const std::int32_t id = wholeNumber(t, "GSID");
    const std::string name = t.text("GSNAME");
    // Id 0 stands for no scheme, so styles without a scheme must not count as users and block the
    // deletion.
    const std::size_t used = id >= 1 ? m_users.count(id) : 0;
    if (used > 0) {
        m_messages.show(MessageType::Warning,
                        std::to_string(used) + " exam(s) use this grade scheme" + "\r\n"
                            + "You may not delete this grade scheme",
                        {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return false;
    }
    if (m_messages.show(MessageType::Confirmation, "Delete Grade Scheme \"" + name + "\"?",
                        {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
        != mrYes)
        return false;
    // Returns to the row once the question is answered, and raises an error if it was deleted in
    // the meantime, so the delete below acts on the record that was asked for.
    goTo(recordNo);
    t.deleteRecord();
    return true;
}

} // namespace km
