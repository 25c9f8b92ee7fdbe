// Creating and upgrading EXAMS.DBF and GRADSCHM.DBF.
#include "model/exam/ExamStyleTables.h"

#include "platform/CaseBlind.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"

#include <algorithm>
#include <optional>
#include <string>

namespace km {

namespace fs = std::filesystem;
using dbase::FieldDef;
using dbase::OpenMode;
using dbase::Table;
using dbase::TagDef;

namespace {

// The placeholder column a column move passes its values through.
constexpr const char* kTempColumn = "TEMP";
// Columns whose position in a newly created table marks them for the move
// to the end (1-based), rebuilt as N(4,0).
constexpr std::size_t kFirstRespPosition = 7;
constexpr std::size_t kQtyRespsPosition = 8;
constexpr std::uint8_t kQuestionsWidth = 250;

FieldDef responseNumber(const char* name)
{
    return FieldDef::numeric(name, 4, 0);
}

// A new table is built under a scratch name and renamed into place with its
// index and memo, so a run cut short never leaves a half-made library table.
void createTable(const fs::path& folder, const char* name, const char* scratchName, std::vector<FieldDef> fields,
                 const std::vector<TagDef>& tags)
{
    const fs::path scratch = folder / scratchName;
    std::error_code ec;
    for (const char* ext : {".DBF", ".MDX", ".DBT"})
        fs::remove(fs::path(scratch).replace_extension(ext), ec);
    Table::create(scratch, std::move(fields), tags);
    Table::rename(scratch, folder / name);
}

// Packs the table; a table in use (or another refusal of the system) is left
// for another time, a damaged one is reported.
void packTable(const fs::path& table)
{
    try {
        Table t = Table::open(table, OpenMode::Exclusive);
        t.pack();
        t.close();
    } catch (const FileFormatError&) {
        throw;
    } catch (const Error&) {
        // As before: a pack that cannot run now is not an error.
    }
}

std::vector<std::string> columnNames(const fs::path& table)
{
    const Table t = Table::open(table, OpenMode::SharedReadOnly);
    std::vector<std::string> names;
    for (const FieldDef& f : t.fields())
        names.push_back(f.name);
    return names;
}

std::optional<std::uint8_t> columnWidth(const fs::path& table, std::string_view name)
{
    const Table t = Table::open(table, OpenMode::SharedReadOnly);
    if (const auto at = t.findField(name))
        return t.fields()[*at].length;
    return std::nullopt;
}

// 1-based position of a column; nullopt when missing.
std::optional<std::size_t> positionOf(const std::vector<std::string>& names, std::string_view name)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (sameNameCaseBlind(names[i], name))
            return i + 1;
    return std::nullopt;
}

void copyColumn(const fs::path& table, const char* from, const char* to)
{
    Table t = Table::open(table, OpenMode::Exclusive);
    t.copyField(from, to);
    t.close();
}

// Rebuilds a response column as N(4,0) at the end of the table, through TEMP.
void moveColumnToEnd(const fs::path& table, const char* name)
{
    Table::addFields(table, {responseNumber(kTempColumn)});
    copyColumn(table, name, kTempColumn);
    Table::dropFields(table, {name});
    Table::addFields(table, {responseNumber(name)});
    copyColumn(table, kTempColumn, name);
    Table::dropFields(table, {kTempColumn});
}

// A TEMP column means a column move was cut short. Whatever step it stopped
// at, the values are in the column itself, in TEMP, or in both; this finishes
// the move so that they end up in the column at the end of the table.
void finishInterruptedMove(const fs::path& table, std::vector<std::string>& names)
{
    const auto temp = positionOf(names, kTempColumn);
    if (!temp)
        return;
    const char* target = nullptr;
    for (const char* column : {"FIRSTRESP", "QTYRESPS"}) {
        const auto at = positionOf(names, column);
        if (!at) {
            // Dropped after its values reached TEMP.
            Table::addFields(table, {responseNumber(column)});
            target = column;
            break;
        }
        if (*at > *temp) {
            // Added again after TEMP; it may not hold the values yet.
            target = column;
            break;
        }
    }
    if (target)
        copyColumn(table, kTempColumn, target);
    // Otherwise TEMP was only being filled: the column still holds every value.
    Table::dropFields(table, {kTempColumn});
    names = columnNames(table);
}

bool hasTag(const std::vector<TagDef>& tags, const TagDef& wanted)
{
    return std::any_of(tags.begin(), tags.end(), [&](const TagDef& t) { return sameNameCaseBlind(t.name, wanted.name); });
}

// A table whose index was lost, or whose creation was cut short before its
// tags were made, gets them back. A table with all its tags is not opened
// for writing, so one in use elsewhere is left alone.
void ensureTags(const fs::path& table, const std::vector<TagDef>& wanted)
{
    const auto have = Table::open(table, OpenMode::SharedReadOnly).tags();
    if (std::all_of(wanted.begin(), wanted.end(), [&](const TagDef& tag) { return hasTag(have, tag); }))
        return;
    Table t = Table::open(table, OpenMode::Exclusive);
    for (const TagDef& tag : wanted)
        if (!hasTag(t.tags(), tag))
            t.addTag(tag);
    t.close();
}

void upgradeExamsTable(const fs::path& table)
{
    packTable(table);
    std::vector<std::string> names = columnNames(table);
    finishInterruptedMove(table, names);

    // Decided on the list as found (after any repair): the first pass after
    // creation moves both response columns to the end, later passes leave
    // them. A QTYRESPS seventh behind a moved FIRSTRESP is a move cut short.
    const auto firstResp = positionOf(names, "FIRSTRESP");
    const auto qtyResps = positionOf(names, "QTYRESPS");
    const bool moveFirstResp = firstResp == kFirstRespPosition;
    const bool moveQtyResps = qtyResps == kQtyRespsPosition
        || (qtyResps == kQtyRespsPosition - 1 && firstResp && *firstResp > *qtyResps);

    std::vector<FieldDef> add;
    if (!positionOf(names, "PAPERNO"))
        add.push_back(FieldDef::numeric("PAPERNO", 3, 0));
    if (const auto width = columnWidth(table, "QUESTIONS"); !width) {
        add.push_back(FieldDef::character("QUESTIONS", kQuestionsWidth));
    } else if (*width != kQuestionsWidth) {
        // As before: a QUESTIONS column of another size starts again empty.
        Table::dropFields(table, {"QUESTIONS"});
        add.push_back(FieldDef::character("QUESTIONS", kQuestionsWidth));
    }
    if (!positionOf(names, "WLSCORE"))
        add.push_back(FieldDef::numeric("WLSCORE", 6, 2));
    if (!positionOf(names, "PCSTYLE"))
        add.push_back(FieldDef::numeric("PCSTYLE", 4, 0));
    if (!positionOf(names, "FIRSTQUEST"))
        add.push_back(FieldDef::numeric("FIRSTQUEST", 4, 0));
    if (!positionOf(names, "QTYQUESTS"))
        add.push_back(FieldDef::numeric("QTYQUESTS", 4, 0));
    if (!add.empty())
        Table::addFields(table, add);

    if (moveFirstResp)
        moveColumnToEnd(table, "FIRSTRESP");
    if (moveQtyResps)
        moveColumnToEnd(table, "QTYRESPS");
    ensureTags(table, ExamsTableTags());
}

} // namespace

std::vector<FieldDef> ExamsTableFields()
{
    return {
        FieldDef::numeric("EXAMID", 8, 0),     FieldDef::numeric("PARENT", 8, 0),
        FieldDef::character("EXAMNAME", 40),   FieldDef::numeric("PAPERNO", 3, 0),
        FieldDef::character("DECODEFILE", 20), FieldDef::character("SUBHEADING", 30),
        responseNumber("FIRSTRESP"),           responseNumber("QTYRESPS"),
        FieldDef::numeric("WSCORE", 6, 2),     FieldDef::numeric("GRADSCHID", 8, 0),
        FieldDef::character("GRADSCHNAM", 30), FieldDef::character("QUESTIONS", kQuestionsWidth),
        FieldDef::numeric("WLSCORE", 6, 2),    FieldDef::numeric("FIRSTQUEST", 4, 0),
        FieldDef::numeric("QTYQUESTS", 4, 0),  FieldDef::numeric("PCSTYLE", 4, 0),
    };
}

std::vector<TagDef> ExamsTableTags()
{
    return {{"EXAMID", "EXAMID", true, false}, {"EXAMNAME", "EXAMNAME", false, false}, {"PARENT", "PARENT", false, false}};
}

std::vector<FieldDef> GradeSchemesTableFields()
{
    return {FieldDef::numeric("GSID", 8, 0), FieldDef::character("GSNAME", 30), FieldDef::numeric("GSSELECTOR", 1, 0),
            FieldDef::numeric("GSTYPE", 1, 0), FieldDef::memo("GSVALUES")};
}

std::vector<TagDef> GradeSchemesTableTags()
{
    return {{"GSID", "GSID", true, false}, {"GSNAME", "GSNAME", false, false}};
}

void UpgradeExamTables(const fs::path& databaseFolder)
{
    const fs::path exams = databaseFolder / kExamsTable;
    if (!Table::exists(exams))
        createTable(databaseFolder, kExamsTable, "EXAMSNEW.DBF", ExamsTableFields(), ExamsTableTags());
    else
        upgradeExamsTable(exams);

    const fs::path schemes = databaseFolder / kGradeSchemesTable;
    if (!Table::exists(schemes)) {
        createTable(databaseFolder, kGradeSchemesTable, "GRADSNEW.DBF", GradeSchemesTableFields(), GradeSchemesTableTags());
    } else {
        packTable(schemes);
        ensureTags(schemes, GradeSchemesTableTags());
    }
}

} // namespace km
