// The themed data grid offscreen: wheel steps and title clicks through real
// events, the indicator per record state, and a 32000-row model of which
// only the rows on screen are read.
#include "foundation/forms/ThemedDBGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace km {
namespace {

// A candidate table's size; records which rows were read.
class CountingModel final : public QAbstractTableModel {
public:
    explicit CountingModel(int rows = 32000) : m_rows(rows) {}
    // A table is flat: asked for the children of a cell, it has to answer 0, or a view could take
    // the cells for parents.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    // Notes the row before looking at the role, so a request for a colour or a font counts as a
    // read just like one for the text.
    QVariant data(const QModelIndex& index, int role) const override
    {
        ++calls;
        rowsRead.insert(index.row());
        if (role == Qt::DisplayRole)
            return QString("R%1C%2").arg(index.row()).arg(index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString("Field %1").arg(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Starts a new count; the number of rows stays as it was.
    void reset()
    {
        calls = 0;
        rowsRead.clear();
    }

    // Mutable because data() is const and still has to count.
    mutable long calls = 0;
    // Ordered, so the first element is the topmost row read.
    mutable std::set<int> rowsRead;

private:
    int m_rows;
};

// Lets a test set the record state and the selected rows directly. cancel() counts its calls and
// returns the state to Browse, as a grid that has dropped an edit would expect.
class FakeDataset final : public GridDataset {
public:
    DatasetState state() const override { return current; }
    void cancel() override
    {
        ++cancels;
        current = DatasetState::Browse;
    }
    bool isSelected(int row) const override { return selected.count(row) > 0; }

    DatasetState current = DatasetState::Browse;
    int cancels = 0;
    std::set<int> selected;
};

// Shows a grid over the counting model and the fake dataset, with row 0 current, and collects the
// cell events it reports. The model and the dataset are declared before the grid, so they outlive
// it.
struct GridFixture {
    CountingModel model;
    FakeDataset dataset;
    TThemedDBGrid grid;
    std::vector<std::pair<TGridCoord, TCellEventType>> events;

    explicit GridFixture(int rows = 32000) : model(rows)
    {
        grid.setModel(&model);
        grid.DataSet = &dataset;
        grid.setOnCellEvent([this](TGridCoord cell, TCellEventType type) { events.emplace_back(cell, type); });
        grid.resize(640, 400);
        grid.show();
        grid.setCurrentIndex(model.index(0, 0));
        // Lets pending layout and paint events run, so that row counts and section positions are
        // settled when a test asks for them.
        QApplication::processEvents();
    }

    int row() const { return grid.currentIndex().row(); }
    // Sends one notch of the wheel, 120 units in Qt, straight to the viewport. A negative vertical
    // delta means down.
    void wheel(bool down, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        const QPoint at(50, 50);
        QWheelEvent event(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120),
                          Qt::NoButton, keys, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &event);
    }
    // In coordinates of the header's viewport, where the title clicks are sent. A section starting
    // at 200 and 100 wide gives x = 250.
    QPoint titleCentre(int column) const
    {
        const QHeaderView* header = grid.horizontalHeader();
        return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2};
    }
};

TEST(TThemedDBGrid, WheelMovesByRecordsAsTheKeysSay)
{
    GridFixture f;
    const int page = f.grid.visibleRowCount() - 1;
    // A page must be longer than the plain step of 2, or the Ctrl rows could not be told from the
    // plain ones.
    ASSERT_GT(page, 2);
    struct Step {
        const char* what;
        bool down;
        Qt::KeyboardModifiers keys;
        int delta;
    };
    // The downward steps come first to make room for the upward ones: they reach row 3 + 2 * page,
    // and the rest comes back to row page. With Ctrl and Shift together, the page wins going down
    // and the single record wins going up.
    const Step steps[] = {
        {"plain down", true, Qt::NoModifier, 2},
        {"Shift down", true, Qt::ShiftModifier, 1},
        {"Ctrl down", true, Qt::ControlModifier, page},
        {"Ctrl+Shift down", true, Qt::ControlModifier | Qt::ShiftModifier, page},
        {"Ctrl+Shift up", false, Qt::ControlModifier | Qt::ShiftModifier, -1},
        {"Ctrl up", false, Qt::ControlModifier, -page},
        {"plain up", false, Qt::NoModifier, -2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const int before = f.row();
        f.wheel(s.down, s.keys);
        EXPECT_EQ(f.row() - before, s.delta);
    }
}

TEST(TThemedDBGrid, WheelCancelsAPendingEditFirst)
{
    GridFixture f;
    f.dataset.current = DatasetState::Edit;
    EXPECT_EQ(f.grid.indicatorForRow(0), GridIndicator::Edit);
    // The cancel does not use up the notch: the grid still moves its plain two records, from row 0
    // to row 2.
    f.wheel(true);
    EXPECT_EQ(f.dataset.cancels, 1);
    EXPECT_EQ(f.row(), 2);

    // The form's own handler takes the step: the edit is still cancelled.
    f.dataset.current = DatasetState::Insert;
    f.grid.OnMouseWheel = [](bool, WheelKeys) { return true; };
    f.wheel(true);
    EXPECT_EQ(f.dataset.cancels, 2);
    EXPECT_EQ(f.row(), 2);
}

TEST(TThemedDBGrid, IndicatorShowsTheRecordStates)
{
    GridFixture f(50);
    f.grid.setCurrentIndex(f.model.index(3, 0));
    // Row 3 is both current and selected, and the current mark wins; row 5 is only selected.
    f.dataset.selected = {3, 5};
    EXPECT_EQ(f.grid.indicatorForRow(3), GridIndicator::Current);
    EXPECT_EQ(f.grid.indicatorForRow(5), GridIndicator::Selected);
    EXPECT_EQ(f.grid.indicatorForRow(4), GridIndicator::None);
    f.dataset.current = DatasetState::Insert;
    EXPECT_EQ(f.grid.indicatorForRow(3), GridIndicator::Insert);
    // Without a dataset there is no record state to show, so even the current row gets no mark.
    f.grid.DataSet = nullptr;
    EXPECT_EQ(f.grid.indicatorForRow(3), GridIndicator::None);
}

TEST(TThemedDBGrid, TitleClickPressesAndSelectsTheColumn)
{
    GridFixture f(50);
    QWidget* titles = f.grid.horizontalHeader()->viewport();
    int clicked = -1;
    QObject::connect(&f.grid, &TThemedDBGrid::titleClick, [&](int column) { clicked = column; });
    QTest::mouseMove(titles, f.titleCentre(2));
    QTest::mousePress(titles, Qt::LeftButton, Qt::NoModifier, f.titleCentre(2));
    EXPECT_EQ(f.grid.SelectedColumn(), 3); // the indicator column counts
    EXPECT_EQ(f.grid.mouseState().titleLook(3), TitleLook::Pressed);
    QTest::mouseRelease(titles, Qt::LeftButton, Qt::NoModifier, f.titleCentre(2));
    // The signal carries the model's column, 2, while SelectedColumn and the cell events count the
    // indicator column first and say 3.
    EXPECT_EQ(clicked, 2);
    EXPECT_NE(f.grid.mouseState().titleLook(3), TitleLook::Pressed);
    EXPECT_EQ(f.grid.SelectedColumn(), 3);
    ASSERT_FALSE(f.events.empty());
    EXPECT_EQ(f.events.back().second, ceMouseUp);
    // Row 0 of a grid coordinate is the title row.
    EXPECT_EQ(f.events.back().first, (TGridCoord{3, 0}));

    // A press on the border between two titles starts a resize.
    f.events.clear();
    const QHeaderView* header = f.grid.horizontalHeader();
    // The last pixel of the first section, which falls within the header's resize grip.
    const QPoint border(header->sectionViewportPosition(0) + header->sectionSize(0) - 1, header->height() / 2);
    QTest::mousePress(titles, Qt::LeftButton, Qt::NoModifier, border);
    EXPECT_TRUE(f.grid.mouseState().Sizing);
    EXPECT_FALSE(f.grid.mouseState().TitlePressed);
    EXPECT_TRUE(f.events.empty());
    QTest::mouseRelease(titles, Qt::LeftButton, Qt::NoModifier, border);
    // A resize leaves the selected column as the earlier title click set it.
    EXPECT_EQ(f.grid.SelectedColumn(), 3);

    // A cell press reports the grid cell, title row and indicator counted.
    f.events.clear();
    const QPoint cell(f.grid.columnViewportPosition(1) + 5, f.grid.rowViewportPosition(4) + 3);
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_GE(f.events.size(), 2u);
    // Model column 1 and row 4 become 2 and 5, each one higher for the indicator column and the
    // title row.
    EXPECT_EQ(f.events.front(), std::make_pair(TGridCoord{2, 5}, ceMouseDown));
}

TEST(TThemedDBGrid, PressedTitleDrawsPressedUntilReleased)
{
    GridFixture f(50);
    QHeaderView* header = f.grid.horizontalHeader();
    // A style that draws pressed header sections sunken (Fusion draws all alike).
    const std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    ASSERT_NE(windows, nullptr);
    // setStyle does not take ownership. The style belongs to the unique_ptr, which is destroyed
    // before the fixture, so the header has to let go of it at the end of the test.
    header->setStyle(windows.get());
    QWidget* titles = header->viewport();
    const QRect title(header->sectionViewportPosition(1), 0, header->sectionSize(1), header->height());
    // The picture before the press, which the later ones are compared with.
    const QImage normal = header->grab(title).toImage();
    QTest::mousePress(titles, Qt::LeftButton, Qt::NoModifier, f.titleCentre(1));
    EXPECT_NE(header->grab(title).toImage(), normal);
    QTest::mouseRelease(titles, Qt::LeftButton, Qt::NoModifier, f.titleCentre(1));
    // Moves the mouse away, so that a hover effect cannot make the released title differ from the
    // first picture.
    QTest::mouseMove(f.grid.viewport(), QPoint(5, 100)); // off the titles
    EXPECT_EQ(header->grab(title).toImage(), normal);
    header->setStyle(nullptr);
}

// Records the title labels a header draws.
class LabelRecordingStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style it is given.
    LabelRecordingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    // Records the text and rectangle, then passes the call on, so the header is drawn as usual.
    // Being const, it needs the list to be mutable.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
            header && element == CE_HeaderLabel)
            labels.emplace_back(header->text, header->rect);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable std::vector<std::pair<QString, QRect>> labels;
};

TEST(TThemedDBGrid, TheTitleWithTheOrderMarkKeepsItsLabel)
{
    GridFixture f(50);
    QHeaderView* header = f.grid.horizontalHeader();
    header->setSortIndicatorShown(true);
    // Puts the mark on section 1, whose text from the model is "Field 1", the label looked for
    // below.
    header->setSortIndicator(1, Qt::AscendingOrder);
    LabelRecordingStyle style;
    header->setStyle(&style);
    // Painting into a pixmap happens at once, so the labels are complete when this returns and the
    // local style can be taken off again.
    header->grab();
    header->setStyle(nullptr);
    bool drawn = false;
    for (const auto& [text, rect] : style.labels) {
        if (text != QStringLiteral("Field 1"))
            continue;
        drawn = true;
        // Laid out as a horizontal title: as tall as the row, not squeezed
        // as a vertical header's would be.
        EXPECT_GT(rect.height(), header->height() / 2);
        EXPECT_GT(rect.width(), 0);
    }
    // Without this, a header that drew no such label would pass, as the checks in the loop would
    // never run.
    EXPECT_TRUE(drawn);
}

TEST(TThemedDBGrid, WithoutThemesTitlesDrawAsAPlainGrid)
{
    GridFixture f(50);
    f.grid.ThemesEnabled = false;
    QTableView plain;
    plain.setModel(&f.model);
    // Otherwise the plain grid could emphasise the title of its current column, and the pictures
    // would differ for a reason unrelated to themes.
    plain.horizontalHeader()->setHighlightSections(false);
    plain.setCurrentIndex(f.model.index(0, 0));
    plain.resize(f.grid.size());
    plain.show();
    QApplication::processEvents();
    // The titles of the first three columns (the indicator column differs
    // in width from a plain grid's row numbers).
    const QRect titles(0, 0, f.grid.horizontalHeader()->sectionSize(0) * 3, f.grid.horizontalHeader()->height());
    // Compares pixel by pixel, so both grids need the same model, size and current cell, as set up
    // above.
    EXPECT_EQ(f.grid.horizontalHeader()->grab(titles).toImage(), plain.horizontalHeader()->grab(titles).toImage());
}

TEST(TThemedDBGrid, ReadsOnlyTheRowsItPaintsFromTopToBottom)
{
    CountingModel model;
    TThemedDBGrid grid;
    grid.resize(640, 800);
    grid.setModel(&model);
    grid.show();
    QApplication::processEvents();
    const int visible = grid.visibleRowCount() + 1; // a partly shown last row
    // Rows counted here include all reads since the model was set, so showing the grid must not go
    // through the other thousands of rows.
    EXPECT_LE(int(model.rowsRead.size()), visible);

    grid.setCurrentIndex(model.index(0, 0));
    int paints = 0;
    while (grid.currentIndex().row() < model.rowCount() - 1) {
        const QPoint at(50, 50);
        QWheelEvent event(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &event);
        // Drops the reads made while moving, so that only those of the repaint count. repaint()
        // paints at once, whereas update() would leave the set empty until the event loop ran.
        model.reset();
        grid.viewport()->repaint();
        ++paints;
        ASSERT_LE(int(model.rowsRead.size()), visible) << "paint " << paints;
        ASSERT_FALSE(model.rowsRead.empty());
        // Nothing above the top visible row may be read.
        EXPECT_GE(*model.rowsRead.begin(), grid.rowAt(0));
        // Ends the test if the wheel no longer moves the current row, as the loop would then never
        // finish.
        ASSERT_LT(paints, 32000) << "the wheel stopped moving";
    }
    // The final repaint must have reached the last record, not just made it current.
    EXPECT_TRUE(model.rowsRead.count(model.rowCount() - 1));
    // Pages of visible - 1 records: the bottom is reached in as many steps.
    EXPECT_LE(paints, model.rowCount() / (grid.visibleRowCount() - 1) + 1);
}

} // namespace
} // namespace km
