/*
 * Turns a sheet definition into the layout of a candidate table: fixed columns and tags, plus one
 * USER column per lookup. CreateCandidateTable hands both lists to a new table, while
 * AddMissingUserColumns compares an existing table with the lookups and adds what it lacks. Both
 * take names from userColumn and widths from UserColumnSize, so a column added later matches one
 * made at creation. Names follow a lookup's position, so reordering a sheet's lookups changes
 * which lookup an existing column belongs to.
 */
#include "model/resfile/CandidateTable.h"

#include "foundation/services/MessageService.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/dbase/Table.h"
#include "platform/CaseBlind.h"

#include <algorithm>

namespace km {
namespace {

constexpr std::uint8_t kCandNoSize = 32;
constexpr std::uint8_t kCandNameSize = 50;
constexpr std::uint8_t kOtherLookupSize = 20;

// Lookups are indexed from 0 but columns numbered from 1: lookup 0 is USER1.
std::string userColumn(std::size_t lookup)
{
    return "USER" + std::to_string(lookup + 1);
}

} // namespace

// An index past the last lookup throws std::out_of_range through at().
std::uint8_t UserColumnSize(const TSheetDef& sheet, std::size_t lookup)
{
    const auto& spec = sheet.Info.Lookups.at(lookup);
    if (spec.Type != kLookupText)
        return kOtherLookupSize;
    // The definition reader holds a text lookup's length to 1..254.
    return static_cast<std::uint8_t>(spec.DataLength);
}

std::vector<dbase::FieldDef> CandidateTableFields(const TSheetDef& sheet)
{
    std::vector<dbase::FieldDef> fields{
        dbase::FieldDef::character("CandNo", kCandNoSize), dbase::FieldDef::logical("Selected"),
        dbase::FieldDef::character("CandName", kCandNameSize), dbase::FieldDef::binary("Responses"),
        dbase::FieldDef::integer("Scanned")};
    for (std::size_t k = 0; k < sheet.Info.Lookups.size(); ++k)
        fields.push_back(dbase::FieldDef::character(userColumn(k), UserColumnSize(sheet, k)));
    return fields;
}

std::vector<dbase::TagDef> CandidateTableTags(const TSheetDef& sheet)
{
    std::vector<dbase::TagDef> tags{{.name = "CandNo", .expression = "CandNo", .unique = true, .primary = true},
                                    {.name = "CandName", .expression = "CandName"}};
    for (std::size_t k = 0; k < sheet.Info.Lookups.size(); ++k)
        if (sheet.Info.Lookups[k].Visible)
            tags.push_back({.name = userColumn(k), .expression = userColumn(k) + "+CandName"});
    return tags;
}

void CreateCandidateTable(const std::filesystem::path& table, const TSheetDef& sheet)
{
    dbase::Table::create(table, CandidateTableFields(sheet), CandidateTableTags(sheet));
}

void AddMissingUserColumns(const std::filesystem::path& table, const TSheetDef& sheet, MessageService& messages)
{
    // Read once, before any column is added; this is enough because each lookup has its own column
    // name. An error here is not caught and reaches the caller.
    const std::vector<dbase::FieldDef> existing = dbase::Table::fieldsOf(table);
    for (std::size_t k = 0; k < sheet.Info.Lookups.size(); ++k) {
        const auto name = userColumn(k);
        const bool present = std::any_of(existing.begin(), existing.end(), [&](const dbase::FieldDef& field) {
            return sameNameCaseBlind(field.name, name);
        });
        if (present)
            continue;
        try {
            // Added one at a time, so that the warning can name the column that failed.
            dbase::Table::addFields(table, {dbase::FieldDef::character(name, UserColumnSize(sheet, k))});
        } catch (const Error& e) {
            messages.show(MessageType::Warning,
                          "The column " + name + " could not be added to " + table.filename().string() + ": " +
                              e.what(),
                          {MessageButton::OK}, kNoHelpContext);
            return;
        }
    }
}

} // namespace km
