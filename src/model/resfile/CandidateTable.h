// The candidate table of a response file: its columns, their sizes and its
// indexes, all following from the sheet definition.
#pragma once

#include "platform/dbase/Field.h"
#include "platform/dbase/Tag.h"

#include <filesystem>
#include <string>
#include <vector>

namespace km {

struct TSheetDef;
class MessageService;

// CandNo, Selected, CandName, Responses, Scanned, then USER1.. one per lookup.
std::vector<dbase::FieldDef> CandidateTableFields(const TSheetDef& sheet);
// The size of lookup k's column: its length for text lookups, else 20.
std::uint8_t UserColumnSize(const TSheetDef& sheet, std::size_t lookup);
// "CandNo" (primary, unique), "CandName", and "USERk" (USERk+CandName) for
// each visible lookup.
std::vector<dbase::TagDef> CandidateTableTags(const TSheetDef& sheet);

void CreateCandidateTable(const std::filesystem::path& table, const TSheetDef& sheet);

// Adds the USER columns an older table lacks (lookups added to the sheet
// since the file was made), empty. A column that cannot be added stops the
// adding; the operator is warned once, naming it, and the file opens
// without it.
void AddMissingUserColumns(const std::filesystem::path& table, const TSheetDef& sheet, MessageService& messages);

} // namespace km
