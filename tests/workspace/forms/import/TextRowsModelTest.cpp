// The import dialogs' text grid under Qt's own item-model tester.
#include "workspace/forms/import/TextRowsModel.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace km {
namespace {

// Replaces the contents of one text grid several times, with uneven rows, a type row and no rows
// at all, while the tester watches each change.
TEST(TextRowsModel, KeepsTheModelRulesWithAndWithoutATypeRow)
{
    TextRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({"1", "2"}, {{"0001", "Smith"}, {"0002", "Jones", "extra"}});
    EXPECT_EQ(model.rowCount(), 2);
    model.setRows({"1"}, {{"0001", "Smith"}}, {"Number", "Name"});
    EXPECT_EQ(model.rowCount(), 2) << "the type row comes first";
    model.setTop(1, "Ignore");
    // The grid has two columns at most, so column 5 does not exist; the call must pass without
    // upsetting the tester.
    model.setTop(5, "past the columns");
    model.setCurrent(1);
    model.setRows({}, {});
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace km
