// Tables are found by the one case-blind resolver: every part of the path,
// an exact match first, else the first spelling in sorted order.
#include "platform/dbase/Table.h"
#include "platform/dbase/TableFiles.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace km;
using namespace km::dbase;
using km::test::TempRoot;

namespace {

TEST(TableFiles, ResolvesEveryPartOfThePathCaseBlindInSortedOrder)
{
    TempRoot root;
    std::filesystem::create_directories(root / "Data");
    Table::create(root / "Data" / "EXAMS.DBF", {FieldDef::character("NAME", 10)});
    // A second spelling that the layer itself would never create beside it.
    Table::create(root / "Data" / "OTHER.DBF", {FieldDef::character("OTHER", 10)});
    std::filesystem::rename(root / "Data" / "OTHER.DBF", root / "Data" / "exams.dbf");

    // The folder is spelt otherwise, the file name matches neither exactly.
    EXPECT_EQ(resolveTablePath(root / "DATA" / "Exams"), root / "Data" / "EXAMS.DBF");
    EXPECT_EQ(resolveTablePath(root / "DATA" / "exams.dbf"), root / "Data" / "exams.dbf");
    EXPECT_EQ(resolveTablePath(root / "Data" / "exams.DBF"), root / "Data" / "EXAMS.DBF");
    Table t = Table::open(root / "data" / "exams");
    EXPECT_NO_THROW((void)t.fieldHandle("NAME"));
    EXPECT_EQ(resolveTablePath(root / "none" / "exams"), root / "none" / "exams.DBF");
}

} // namespace
