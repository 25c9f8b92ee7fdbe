// The candidate grid's model over an open response file, checked by Qt's
// own item-model tester while it is bound, refreshed and filtered.
#include "workspace/forms/grid/CandidateTableModel.h"

#include "model/resfile/ResponseDocument.h"
#include "model/resfile/ResponseFileWorkspace.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace km {
namespace {

// Takes one model through binding, reading, filtering and unbinding against a real three-candidate
// document. The item-model tester is attached before the first binding, so it sees the signals of
// each later change and aborts on a broken rule.
TEST(CandidateTableModel, ShowsTheFileThroughItsDocumentAndKeepsTheModelRules)
{
    test::Workspace w;
    auto document = w.create();
    for (const auto* number : {"003", "001", "002"})
        test::addCandidate(*document, number, "AB");
    document->orderBy("CandNo");
    // Candidate 1 is the record added first, number 003, which CandNo order puts last. The tick
    // set here is therefore expected in row 2.
    document->goToCandidate(1);
    document->setCurrentSelected(true);

    CandidateTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setDocument(document.get(), {{"Selected", "", true}, {"CandNo", "Number", false}});
    EXPECT_EQ(resets.count(), 1) << "the columns and rows come in one reset: the view lays them out once";
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("001"));
    EXPECT_EQ(model.data(model.index(2, 0), Qt::CheckStateRole), QVariant(Qt::Checked));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Number"));
    EXPECT_EQ(document->currentCandidate(), 1u) << "painting never moves the current candidate";

    model.setRowFilter(std::vector<std::uint32_t>{3, 1});
    ASSERT_EQ(model.rowCount(), 2);
    // In number order the file runs through records 2, 3, 1. Leaving out record 2 gives row 0 to
    // record 3, and asking for the row of record 2 gives -1.
    EXPECT_EQ(model.recordOf(0), 3u) << "the filter keeps the file's order";
    EXPECT_EQ(model.rowOf(2), -1);
    model.setRowFilter(std::nullopt);
    EXPECT_EQ(model.rowCount(), 3);

    model.setDocument(nullptr, {});
    EXPECT_EQ(model.rowCount(), 0);
    // With no document there is no cell to ask for, so data has to answer with an invalid
    // QVariant.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
}

} // namespace
} // namespace km
