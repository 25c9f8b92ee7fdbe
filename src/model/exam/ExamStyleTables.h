// The two exam style tables of the database folder, EXAMS.DBF and
// GRADSCHM.DBF: their columns and tags, creation, upgrade and pack.
#pragma once

#include "platform/dbase/Field.h"
#include "platform/dbase/Tag.h"

#include <filesystem>
#include <vector>

namespace km {

inline constexpr const char* kExamsTable = "EXAMS.DBF";
inline constexpr const char* kGradeSchemesTable = "GRADSCHM.DBF";

// EXAMS.DBF columns in the order a new table is created with.
std::vector<dbase::FieldDef> ExamsTableFields();
std::vector<dbase::TagDef> ExamsTableTags();
std::vector<dbase::FieldDef> GradeSchemesTableFields();
std::vector<dbase::TagDef> GradeSchemesTableTags();

// Creates the tables that are missing and brings older EXAMS.DBF layouts up
// to date, packing both. Every column change goes through the dBase layer's
// rewrite-then-rename, and a change an earlier run left half done (a TEMP
// column) is completed first, so no value is ever lost. A damaged table
// raises km::FileFormatError naming it and is left as it was; a pack that
// cannot run (the table is in use) is skipped.
void UpgradeExamTables(const std::filesystem::path& databaseFolder);

// What the grade scheme editor calls before it uses GRADSCHM.DBF: the same
// creation and upgrade, without the exam style dialog.
inline void EnsureExamTables(const std::filesystem::path& databaseFolder)
{
    UpgradeExamTables(databaseFolder);
}

} // namespace km
