/*
 * Turns a text file into a dBase table. The loaded lines stay in memory unparsed, and each view of
 * them is split afresh from the current start row and from the delimiters or column breaks, so a
 * changed setting shows in the next call. Each column's type is detected from its values, and the
 * table is created only after the names, lengths and values have passed. A file must be loaded and
 * the type cells filled before the table is created, because the type cells decide which fields
 * are considered.
 */
#include "workspace/import/ImportWizard.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "platform/CaseBlind.h"
#include "platform/Error.h"
#include "platform/StoredFloat.h"
#include "platform/dbase/Table.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace km {

namespace {

// The longest text a dBase character field holds.
constexpr std::size_t kMaxTextLength = 254;

// Removes blanks only, not tabs; a text of nothing but blanks becomes empty.
std::string trimRight(std::string_view text)
{
    const auto end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

// Compares character codes, so it is independent of the locale and has no trouble with negative
// char values.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whole and fractional numbers share one name, as the result table stores both in the same kind of
// column.
std::string typeName(ValueType type)
{
    switch (type) {
    case ValueType::Integer:
    case ValueType::Float: return "Number";
    case ValueType::Date: return "Date";
    case ValueType::Text: break;
    }
    return "Text";
}

// A date of the cell in the order given ("D/M/Y", "M/D/Y", "Y/M/D"); none
// when it is no date. Two-digit years below 50 are this century's.
std::optional<dbase::Date> parseDate(std::string_view cell, std::string_view order)
{
    // Collects three groups of digits, each pair divided by exactly one character that is not a
    // digit. Which character it is does not matter: "1/2/2024" and "1.2.2024" read alike, while
    // "1//2024" is refused.
    int parts[3] = {0, 0, 0};
    int count = 0;
    bool digits = false;
    for (const char c : cell) {
        if (isDigit(c)) {
            // Tested before the next digit is added, so a group stays below 100000 and the int
            // cannot overflow however long the cell is.
            if (count == 3 || parts[count] > 9999)
                return std::nullopt;
            parts[count] = parts[count] * 10 + (c - '0');
            digits = true;
        } else if (digits && count < 2) {
            ++count;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    // Refuses a cell that ends in a separator or has fewer than three groups.
    if (!digits || count != 2)
        return std::nullopt;
    int day = 0;
    int month = 0;
    int year = 0;
    for (int i = 0; i < 3; ++i) {
        // The letters stand at positions 0, 2 and 4 of the order. With "M/D/Y", "12/31/49" gives
        // month 12, day 31 and year 49, which becomes 2049; a year of 50 would become 1950.
        const char which = order.size() > static_cast<std::size_t>(2 * i) ? order[static_cast<std::size_t>(2 * i)] : 'D';
        (which == 'D' ? day : which == 'M' ? month : year) = parts[i];
    }
    if (year < 100)
        year += year < 50 ? 2000 : 1900;
    const dbase::Date date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
    // Catches days that the calendar does not have, such as 30 February.
    if (!date.ok())
        return std::nullopt;
    return date;
}

std::string dateOrderOf(const std::string& typeCell)
{
    // "Date (D/M/Y)": the five characters after the parenthesis.
    const auto open = typeCell.find('(');
    // A type cell without a parenthesis, such as plain "Date", falls back to day, month, year.
    return open == std::string::npos ? std::string("D/M/Y") : typeCell.substr(open + 1, 5);
}

// A field name from the names row: letters, digits and "_", starting with
// a letter, unique without regard to case.
bool validFieldName(const std::string& name)
{
    if (name.empty() || !isLetter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '_'; });
}

// One column of the result table together with where its values come from. The source index is
// kept because skipped fields make it differ from the column's place in the table.
struct PlannedColumn {
    std::size_t field = 0;      // index into a row's fields
    ValueType type = ValueType::Text;
    std::string dateOrder;      // a type cell "Date (...)"
    dbase::FieldDef def;
};

// Thrown when a column or value is refused before the table is made; its text names the column,
// and the row where there is one.
class CreationFailed : public Error {
public:
    using Error::Error;
};

} // namespace

// Unpacks a stored bit set. Only a value of exactly 0 falls back to the comma; if any bit is set,
// the comma needs its own.
DelimiterSet DelimiterSet::fromBits(std::uint8_t bits, char otherDelimiter, std::optional<char> qualifier)
{
    DelimiterSet set;
    set.tab = (bits & kDelimTab) != 0;
    set.semicolon = (bits & kDelimSemicolon) != 0;
    set.comma = (bits & kDelimComma) != 0 || bits == 0;
    set.space = (bits & kDelimSpace) != 0;
    set.other = (bits & kDelimOther) != 0;
    // A zero character means that none was given, so it is not turned into a delimiter.
    if (set.other && otherDelimiter != 0)
        set.otherText = std::string(1, otherDelimiter);
    set.ignoreConsecutive = (bits & kDelimIgnoreConsecutive) != 0;
    set.qualifier = qualifier;
    return set;
}

std::string DelimiterSet::chars() const
{
    std::string out;
    if (tab)
        out += '\t';
    if (semicolon)
        out += ';';
    if (comma)
        out += ',';
    if (space)
        out += ' ';
    if (other)
        out += otherText;
    return out;
}

// Takes one field off the front of the line and advances the caller's view past it. With a comma
// and the qualifier ", the line "a,b",c gives a,b and leaves c: the qualifiers are dropped, and a
// delimiter between them is ordinary text. A qualifier that is never closed takes in the rest of
// the line.
std::string NextDelimitedField(std::string_view& line, const DelimiterSet& delimiters)
{
    const std::string chars = delimiters.chars();
    const auto isDelimiter = [&](char c) { return chars.find(c) != std::string::npos; };
    // Drops the delimiters before the field, so "a,,b" gives "a" and "b". Without this setting it
    // gives "a", an empty field and "b".
    if (delimiters.ignoreConsecutive)
        while (!line.empty() && isDelimiter(line.front()))
            line.remove_prefix(1);
    std::string field;
    bool quoted = false;
    while (!line.empty() && (quoted || !isDelimiter(line.front()))) {
        if (delimiters.qualifier && line.front() == *delimiters.qualifier)
            quoted = !quoted;
        else
            field += line.front();
        line.remove_prefix(1);
    }
    // What stopped the loop is the delimiter that ends the field. Exactly one is removed, so a
    // second one right after it can mark an empty field.
    if (!line.empty())
        line.remove_prefix(1);
    return field;
}

// Stops when nothing is left of the line, so an empty line has no fields and "a," has one, not
// two. Text beyond maxFields is ignored.
std::vector<std::string> DelimitedFields(std::string_view line, const DelimiterSet& delimiters, std::size_t maxFields)
{
    std::vector<std::string> fields;
    while (!line.empty() && fields.size() < maxFields)
        fields.push_back(NextDelimitedField(line, delimiters));
    return fields;
}

// Fields and columns count from 1, and a break is the column at which the next field starts. With
// breaks at 3 and 5, "ABCDEF" splits into "AB", "CD" and "EF". The breaks need not be sorted, as
// the scan goes by column. A line too short to reach field k gives an empty text.
std::string FixedField(std::string_view line, const std::vector<int>& breaks, int k)
{
    std::string field;
    int index = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        if (std::find(breaks.begin(), breaks.end(), column) != breaks.end()) {
            if (index == k)
                return field;
            ++index;
            field.clear();
        }
        field += line[i];
    }
    return index == k ? field : std::string();
}

// One separator in one line is enough, and a blank counts as one. This only sets the starting
// choice when a file is loaded.
bool GuessDelimited(const std::vector<std::string>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find_first_of(",; \t") != std::string::npos;
    });
}

// Sorts a cell by the kinds of characters in it, not by parsing it, so "99/99/99" still counts as
// a date here. createResultTable makes the real conversion check later.
ValueType ClassifyValue(std::string_view cell)
{
    const std::string value = TrimStr(cell);
    bool digit = false;
    bool letter = false;
    bool repeated = false;
    std::string separators;
    // Each distinct character that is not a digit, letter or blank is noted once; meeting it again
    // sets the repeated flag. A blank inside the value counts as a letter, so "12 34" is text.
    for (const char c : value) {
        if (isDigit(c))
            digit = true;
        else if (c == ' ' || isLetter(c))
            letter = true;
        else if (separators.find(c) != std::string::npos)
            repeated = true;
        else
            separators += c;
    }
    // An empty cell has no digit and therefore counts as text.
    if (!digit || letter)
        return ValueType::Text;
    if (separators.empty())
        return ValueType::Integer;
    if (separators.size() == 1) {
        const char s = separators.front();
        // Only the slash may occur more than once, as a date needs two. "1.2.3" and "1-2-3" are
        // text.
        if (repeated && s != '/')
            return ValueType::Text;
        return s == '-' ? ValueType::Integer : s == '.' ? ValueType::Float : s == '/' ? ValueType::Date : ValueType::Text;
    }
    // More than one kind of separator is a number only if both minus and point are among them, as
    // in "-1.5". A value like "1,000.5" has no minus and stays text.
    const bool minus = separators.find('-') != std::string::npos;
    const bool point = separators.find('.') != std::string::npos;
    return minus && point ? ValueType::Float : ValueType::Text;
}

// Finds one type that covers all the values. "12" and "3.5" together give a float, while a number
// and a date, or anything and a text, give text; once a column is text it stays so. Lengths are
// measured on trimmed values, since those are what the table receives.
ColumnType DetectColumnType(const std::vector<std::string>& values, bool allText)
{
    ColumnType column;
    bool first = true;
    for (const auto& value : values) {
        const ValueType type = allText ? ValueType::Text : ClassifyValue(value);
        column.length = std::max(column.length, TrimStr(value).size());
        // The first value sets the type outright. Merging it with the default type instead would
        // let that default influence the result.
        if (first) {
            column.type = type;
            first = false;
        } else if (type != column.type) {
            const bool numbers = (type == ValueType::Integer || type == ValueType::Float)
                                 && (column.type == ValueType::Integer || column.type == ValueType::Float);
            column.type = numbers ? ValueType::Float : ValueType::Text;
        }
    }
    return column;
}

// Gives the preset file only if a name is set and a regular file of that name exists; a failing
// file check counts as no file.
std::optional<fs::path> ImportWizardModel::presetSource() const
{
    if (trimRight(SourceFileName).empty())
        return std::nullopt;
    const fs::path path = SourceFolder / SourceFileName;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

// The user's own type is put first, ahead of the fixed ones. Each entry is a caption and a mask,
// separated by bars.
std::string ImportWizardModel::openFilter() const
{
    std::string filter = "Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|TSV files (*.tsv)|*.tsv|All Files (*.*)|*.*";
    if (!UserFileType.empty())
        filter = "User Type (*." + UserFileType + ")|*." + UserFileType + "|" + filter;
    return filter;
}

// A source name that is already set is kept, and only a blank one is taken from the file.
bool ImportWizardModel::load(const fs::path& file, MessageService& messages)
{
    if (trimRight(SourceFileName).empty()) {
        SourceFolder = file.parent_path();
        SourceFileName = file.filename().string();
    }
    std::vector<std::string> lines;
    if (!LoadStringsFromFile(messages, lines, file))
        return false;
    // Replaced only after the read succeeded, so a failed load keeps the earlier lines and
    // settings.
    m_lines = std::move(lines);
    delimited = GuessDelimited(m_lines);
    startRow = 1;
    return true;
}

// Blank as a delimiter always brings in the skipping of repeats, so columns aligned with several
// blanks do not produce empty fields.
void ImportWizardModel::loadPresetDelimiters()
{
    delimiters = DelimiterSet::fromBits(DelimiterBits, OtherDelimiter, TextQualifier);
    if (delimiters.space)
        delimiters.ignoreConsecutive = true;
}

// Reads one field more than a table may hold. That extra field lets createResultTable notice a
// line that is too wide and refuse it, where a cut at the limit would lose data without a word.
std::vector<std::string> ImportWizardModel::rowFields(std::string_view line) const
{
    if (delimited)
        return DelimitedFields(line, delimiters, kMaxImportFields + 1);
    std::vector<std::string> fields;
    const int count = static_cast<int>(breaks.size()) + 1;
    for (int k = 1; k <= count; ++k)
        fields.push_back(FixedField(line, breaks, k));
    return fields;
}

// The start row counts from 1, and anything lower is treated as 1. A start row past the last line
// gives no rows.
std::vector<std::vector<std::string>> ImportWizardModel::previewRows() const
{
    std::vector<std::vector<std::string>> rows;
    const auto from = static_cast<std::size_t>(std::max(startRow, 1) - 1);
    for (std::size_t i = from; i < m_lines.size(); ++i)
        rows.push_back(rowFields(m_lines[i]));
    return rows;
}

// Breaks are kept distinct. A duplicate would raise the field count by one, yet FixedField splits
// only once at a column, so the last field would stay empty.
bool ImportWizardModel::addBreak(int column)
{
    if (column < 1 || std::find(breaks.begin(), breaks.end(), column) != breaks.end())
        return false;
    breaks.push_back(column);
    return true;
}

bool ImportWizardModel::removeBreak(int column)
{
    const auto at = std::find(breaks.begin(), breaks.end(), column);
    if (at == breaks.end())
        return false;
    breaks.erase(at);
    return true;
}

// Refuses a target that already has a break, which includes moving a break onto itself. The entry
// is changed in place and the list is not reordered.
bool ImportWizardModel::moveBreak(int from, int to)
{
    const auto at = std::find(breaks.begin(), breaks.end(), from);
    if (at == breaks.end() || to < 2 || std::find(breaks.begin(), breaks.end(), to) != breaks.end())
        return false;
    *at = to;
    return true;
}

// For delimited text this is the widest row from the start row on, and finding it splits all those
// lines again. For fixed columns it follows from the breaks alone.
std::size_t ImportWizardModel::fieldCount() const
{
    if (!delimited)
        return breaks.size() + 1;
    std::size_t count = 0;
    for (const auto& row : previewRows())
        count = std::max(count, row.size());
    return count;
}

// Resets each type cell to "Auto", so choices made before are lost. It has to run again whenever
// the delimiters, breaks or start row change the number of fields, because createResultTable walks
// these cells and leaves out fields beyond them.
void ImportWizardModel::fillFieldTypes()
{
    typeCells.assign(fieldCount(), "Auto");
}

// The names row is taken off only for delimited text; with fixed columns the first row is always
// data.
std::vector<std::vector<std::string>> ImportWizardModel::dataRows() const
{
    auto rows = previewRows();
    if (delimited && firstRowNames && !rows.empty())
        rows.erase(rows.begin());
    return rows;
}

fs::path ImportWizardModel::resultPath() const
{
    // The source is never overwritten, whatever the case of its name or
    // the way its folder is written.
    fs::path target = ResultDatabase / ResultTableName;
    std::error_code ec;
    // Equal names alone are no clash, since the folders may differ. The folders are compared in
    // resolved form, and the equivalence test also catches one file reached by two different
    // paths.
    const bool same = sameNameCaseBlind(ResultTableName, SourceFileName)
                      && (fs::weakly_canonical(ResultDatabase, ec) == fs::weakly_canonical(SourceFolder, ec)
                          || fs::equivalent(target, sourcePath(), ec));
    if (same)
        target = ResultDatabase / "IMPORTED.DBF";
    return target;
}

// Works in three stages: plan the columns, check everything, then write. Stayed means the wizard
// remains open with no table made, Failed means an error was shown, and Created means the table is
// complete.
FinishResult ImportWizardModel::createResultTable(MessageService& messages, Progress& progress)
{
    if (fieldCount() > kMaxImportFields) {
        messages.show(MessageType::Error,
                      "The file has lines of more than " + std::to_string(kMaxImportFields)
                          + " fields, and a table holds at most " + std::to_string(kMaxImportFields)
                          + ". Please check the delimiters or the column breaks.",
                      {MessageButton::OK}, kNoHelpContext);
        return FinishResult::Stayed;
    }
    // Both views are needed: the full one still has the names row in front, the other holds only
    // what becomes records.
    const auto all = previewRows();
    const auto rows = dataRows();
    const bool names = delimited && firstRowNames && !all.empty();
    // Rows may have fewer fields than the widest one; the missing cells read as empty.
    const auto cell = [](const std::vector<std::string>& row, std::size_t field) {
        return field < row.size() ? row[field] : std::string();
    };

    // The columns, their detected types and the question when a chosen
    // Number or Date does not match.
    std::vector<PlannedColumn> columns;
    bool askAgain = true;
    std::size_t kept = 0;
    for (std::size_t f = 0; f < typeCells.size(); ++f) {
        const std::string& typeCell = typeCells[f];
        // Only the first letter of the type cell counts, and an empty cell is taken as automatic.
        // S leaves the field out of the table.
        const char chosen = typeCell.empty() ? 'A' : typeCell.front();
        if (chosen == 'S')
            continue;
        std::vector<std::string> values;
        values.reserve(rows.size());
        for (const auto& row : rows)
            values.push_back(cell(row, f));
        const ColumnType detected = DetectColumnType(values, AllColumnsText);
        // Whole numbers are folded into float, so a column chosen as Number matches with or
        // without decimals.
        const ValueType found = detected.type == ValueType::Integer ? ValueType::Float : detected.type;
        const bool mismatch = (chosen == 'N' && found != ValueType::Float) || (chosen == 'D' && found != ValueType::Date);
        if (mismatch && askAgain) {
            const int answer = messages.show(
                MessageType::Error,
                "Specified field data does not match record data.\r\n\r\nField number\t" + std::to_string(f + 1)
                    + "\r\nSpecified\t" + typeCell + "\r\nFound Type\t" + typeName(found)
                    + "\r\n\r\nChange to record type?",
                {MessageButton::OK, MessageButton::Cancel, MessageButton::All}, kNoHelpContext);
            // Cancel returns to the wizard before anything has been created. After OK or All the
            // column takes the type that was found.
            if (answer == mrCancel)
                return FinishResult::Stayed;
            if (answer == mrAll)
                askAgain = false;
        }
        ++kept;
        PlannedColumn column;
        column.field = f;
        column.type = found;
        if (chosen == 'D')
            column.dateOrder = dateOrderOf(typeCell);
        // Numbered by the columns kept, not by source position: if the second of three fields is
        // skipped, the others become Field1 and Field2.
        std::string name = "Field" + std::to_string(kept);
        if (names)
            if (const std::string given = trimRight(cell(all.front(), f)); !given.empty())
                name = given;
        switch (found) {
        case ValueType::Float: column.def = dbase::FieldDef{name, dbase::FieldType::Float, 20, 6, 0}; break;
        case ValueType::Date: column.def = dbase::FieldDef::date(name); break;
        default:
            // A column whose cells are all empty has length 0 and is given 1; 0 is reserved for
            // marking a column as too long.
            column.def = dbase::FieldDef::character(
                name, static_cast<std::uint8_t>(std::clamp<std::size_t>(detected.length, 1, kMaxTextLength)));
            break;
        }
        columns.push_back(std::move(column));
        if (found == ValueType::Text && detected.length > kMaxTextLength)
            columns.back().def.length = 0; // refused below, with the column named
    }

    const fs::path target = resultPath();
    try {
        // Everything is checked before the table is made, so a refusal
        // leaves no half-filled table behind.
        std::set<std::string> seen;
        for (const auto& column : columns) {
            const std::string& name = column.def.name;
            if (!validFieldName(name))
                throw CreationFailed("The column label \"" + name + "\" is not a valid field name.");
            // Names are compared in upper case, so "Name" and "NAME" count as the same column.
            if (!seen.insert(dbase::upperName(name)).second)
                throw CreationFailed("The column label \"" + name + "\" is used twice.");
            if (column.def.type == dbase::FieldType::Character && column.def.length == 0)
                throw CreationFailed("The column \"" + name + "\" holds values longer than "
                                     + std::to_string(kMaxTextLength) + " characters.");
        }
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (const auto& column : columns) {
                // Uses the same trimming, parsing and date order as the writing loop below. The
                // two must change together, or a value could pass here and then fail to convert
                // there. Empty cells pass for every type.
                const std::string value = TrimStr(cell(rows[r], column.field));
                const bool converts = value.empty() || column.type == ValueType::Text
                                      || (column.type == ValueType::Float && parseStoredFloat(value))
                                      || (column.type == ValueType::Date
                                          && parseDate(value, column.dateOrder.empty() ? "D/M/Y" : column.dateOrder));
                // The row number counts data rows from the start row, without the names row, so it
                // can differ from the line in the file.
                if (!converts)
                    throw CreationFailed("Row " + std::to_string(r + 1) + ", column \"" + column.def.name + "\": '"
                                         + value + "' is not a valid " + typeName(column.type) + ".");
            }

        std::vector<dbase::FieldDef> defs;
        for (const auto& column : columns)
            defs.push_back(column.def);
        // Stands outside the inner try, so the removal there applies only once this call has
        // succeeded.
        dbase::Table::create(target, defs);
        try {
            auto table = dbase::Table::open(target);
            progress.gaugeShow(100);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                table.append();
                for (const auto& column : columns) {
                    const std::string value = TrimStr(cell(rows[r], column.field));
                    // An empty cell becomes a blank field, which keeps it distinct from a number
                    // 0.
                    if (value.empty())
                        table.setBlank(column.def.name);
                    else if (column.type == ValueType::Float)
                        table.setNumber(column.def.name, parseStoredFloat(value));
                    else if (column.type == ValueType::Date)
                        table.setDate(column.def.name,
                                      parseDate(value, column.dateOrder.empty() ? "D/M/Y" : column.dateOrder));
                    else
                        table.setText(column.def.name, value);
                }
                table.post();
                // The division is reached only with at least one row, so the divisor is not zero.
                // After 50 of 200 rows it gives 25.
                progress.gaugeSet(static_cast<int>((r + 1) * 100 / rows.size()));
                if (r % 100 == 0)
                    progress.pump();
            }
            table.close();
            progress.gaugeHide();
        } catch (...) {
            // Unwinding has already destroyed the table object by now, so it is gone before its
            // file is removed. The error goes on to the outer handler, which reports it.
            progress.gaugeHide();
            std::error_code ignored;
            fs::remove(target, ignored);
            throw;
        }
    } catch (const std::exception& e) {
        ShowErrorDetails(messages,
                         std::string("Error opening file: ") + "\r\n" + e.what() + "\r\n"
                             + "Known reasons for this error are: " + "\r\n"
                             + " - File is imported from a network location. Please copy the import file to a local "
                               "disk or map a network drive before importing."
                             + "\r\n"
                             + " - You do not have permissions to write to the selected import file location." + "\r\n"
                             + " - Some column labels are invalid. Please use alphanumeric column names which do not "
                               "contain any special characters.",
                         &e, kNoHelpContext);
        return FinishResult::Failed;
    }
    // Records the name really used, which is IMPORTED.DBF when the chosen one would have hit the
    // source file.
    ResultTableName = target.filename().string();
    return FinishResult::Created;
}

} // namespace km
