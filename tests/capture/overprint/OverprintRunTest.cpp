/*
 * Builds an overprint list from a dBase table, sorts and filters it, and prints it on a canvas
 * whose output is recorded in memory. The helpers supply a small response table and a sheet with
 * two overprinted fields, and the tests read back the text runs and mark shapes. Field geometry is
 * given in hundredths of an inch while recorded positions are in inches, so 100 comes back as 1.0.
 * The canvas must be started before anything is drawn and finished before the recorded pages are
 * read.
 */
#include "capture/overprint/OverprintRun.h"

#include "model/sheet/SheetDef.h"
#include "platform/canvas/ReportCanvas.h"
#include "platform/dbase/Table.h"
#include "support/RecordingProgress.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km {
namespace {

using test::RecordingProgress;
using test::TempRoot;

// One record of the response table. The number is text because CandNo is a character column, and a
// centre may carry a leading blank, which the sorting cases rely on.
struct Row {
    const char* no;
    const char* name;
    bool selected;
    const char* centre;
};

// A response table of the rows given, with one user field, "Centre".
dbase::Table candidateTable(const TempRoot& root, const std::vector<Row>& rows)
{
    const auto path = root / "WORK.DBF";
    dbase::Table::create(path, {dbase::FieldDef::character("CandNo", 32), dbase::FieldDef::character("CandName", 50),
                                dbase::FieldDef::logical("selected"), dbase::FieldDef::character("USER1", 10)});
    // The table is created first and then opened as a separate step. Callers declare the TempRoot
    // before the table, so the table is destroyed before the directory object.
    dbase::Table table = dbase::Table::open(path);
    // Each record is appended, filled and posted before the next one begins, so the record numbers
    // follow the order of the rows given.
    for (const Row& row : rows) {
        table.append();
        table.setText("CandNo", row.no);
        table.setText("CandName", row.name);
        table.setLogical("selected", row.selected);
        table.setText("USER1", row.centre);
        table.post();
    }
    return table;
}

// The single lookup, "Centre", pairs with the table's USER1 column and so becomes UserFields[0] of
// each candidate. Both fields start at 100, with the number's bottom at 50 and the name's at 80,
// so they print as two lines.
TSheetDef overprintSheetDef()
{
    TSheetDef sheet;
    TLookupSpec centre;
    centre.Label = "Centre";
    centre.Sortable = true;
    sheet.Info.Lookups.push_back(centre);
    TOmrGeometry& no = sheet.Info.CandNoGeometry;
    no.Overprint = true;
    no.Left = 100;
    no.Right = 400;
    no.Bottom = 50;
    TOmrGeometry& name = sheet.Info.CandNameGeometry;
    name.Overprint = true;
    name.Left = 100;
    name.Right = 600;
    name.Bottom = 80;
    return sheet;
}

// A canvas together with the sink it writes to. Members are constructed in declaration order, so
// the three that the canvas is given must stay above it.
struct Printed {
    canvas::FixedAdvanceMetrics metrics;
    canvas::RecordingSink sink;
    canvas::NullCanvasStatus status;
    canvas::ReportCanvas canvas{metrics, sink, status};

    // The texts of each page, in drawing order.
    std::vector<std::vector<std::string>> pages()
    {
        // Finishing belongs to this call, so a test uses either pages() or canvas.finish() on one
        // canvas, not both. A page without text still yields an empty entry, which keeps the page
        // count right.
        canvas.finish();
        std::vector<std::vector<std::string>> out;
        for (const auto& page : sink.pages) {
            out.emplace_back();
            for (const auto& item : page.items)
                if (const auto* run = std::get_if<canvas::TextRun>(&item))
                    out.back().push_back(run->text);
        }
        return out;
    }
};

using Pages = std::vector<std::vector<std::string>>;

// The list keeps unselected candidates too: selection and the single centre are applied when a
// candidate is about to print, not when the list is built.
TEST(OverprintRun, ChoosesGroupsAndSortsCandidates)
{
    TempRoot root;
    dbase::Table table = candidateTable(root, {{"3", "Cara", true, "12"},
                                               {"1", "Abe", false, "20"},
                                               {"2", "Bea", true, " 12"},
                                               {"4", "Abby", false, "12"}});
    table.first();
    table.next(); // the operator stands on row 2
    const TSheetDef sheet = overprintSheetDef();
    RecordingProgress progress;
    TCandReportList list;
    BuildOverprintList(table, sheet, list, progress);
    ASSERT_EQ(list.Count(), 4u);
    // Building reads through the whole table, yet the record the operator stood on must be current
    // again afterwards.
    EXPECT_EQ(table.recordNo(), 2u);
    // Before sorting, the list follows the table: entry 0 is Cara from the first record and entry
    // 3 is Abby from the fourth.
    EXPECT_TRUE(list[0].Selected);
    EXPECT_EQ(list[3].UserFields[0], "12");

    struct Case {
        const char* name;
        OverprintChoice choice;
        std::vector<std::string> numbers;
    };
    OverprintChoice byCentreThenName;
    // The value counts lookups from 1, so 1 means "Centre", whereas the array index and UserFields
    // count from 0.
    byCentreThenName.groupField[0] = 1;
    byCentreThenName.sortBy[0] = true;
    byCentreThenName.byName = true;
    OverprintChoice selected;
    selected.selectedOnly = true;
    OverprintChoice single;
    single.groupField[0] = 1;
    single.single[0] = true;
    // The blanks around the value are ignored on both sides: it matches "12" as well as " 12", and
    // leaves out only candidate 1 with "20".
    single.singleValue[0] = " 12 ";
    // Grouping gives " 12" (2), then "12" with Abby (4) before Cara (3), then "20" (1). Without a
    // grouping the order is by number, although the table starts with 3.
    const std::vector<Case> cases = {
        {"by number", {}, {"1", "2", "3", "4"}},
        // " 12" sorts before "12" by its padded value, then names within.
        {"grouped, then by name", byCentreThenName, {"2", "4", "3", "1"}},
        {"selected only", selected, {"2", "3"}},
        {"a single centre, trimmed", single, {"2", "3", "4"}},
    };
    // The same list is sorted again for each case, so a sort must neither drop entries nor depend
    // on the order left by the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SortOverprintList(list, c.choice);
        std::vector<std::string> printed;
        for (std::size_t i = 0; i < list.Count(); ++i)
            if (OverprintsCandidate(list[i], c.choice))
                printed.push_back(list[i].CandNo.str());
        EXPECT_EQ(printed, c.numbers);
    }
}

TEST(OverprintRun, PrintsOnePagePerCandidate)
{
    TSheetDef sheet = overprintSheetDef();
    TOverprintSheet geometry;
    // Starts on tracks so that the check after printing shows the switch: the fields have track 0,
    // and printing changes the sheet itself through the pointer held by ovp.
    geometry.UseTracks = true;
    TOverprintPrint ovp;
    ovp.OverprintSheet = &geometry;
    TCandReportList list;
    for (const char* no : {"7", "8", "9"}) {
        auto& c = list.Emplace();
        c.CandNo = no;
        c.CandName = std::string("Name ") + no;
        // Compared as a std::string because `no` is a char pointer, and comparing pointers would
        // not compare the text.
        c.Selected = std::string(no) != "8";
    }
    OverprintChoice choice;
    choice.selectedOnly = true;
    Printed printed;
    printed.canvas.start();
    PrintOverprintPages(printed.canvas, ovp, sheet, list, choice, {}, {});
    EXPECT_EQ(printed.pages(), (Pages{{"7", "Name 7"}, {"9", "Name 9"}}));
    // Track 0 prints across in hundredths even on a sheet of tracks.
    EXPECT_FALSE(geometry.UseTracks);
    EXPECT_NEAR(std::get<canvas::TextRun>(printed.sink.pages[0].items[0]).x, 1.0, 1e-9);
}

// One field specification is printed twice, first as marks without text and then as text placed by
// track, so the settings changed between the two calls matter.
TEST(OverprintRun, FieldTextAndMarks)
{
    TOverprintSheet geometry;
    geometry.UseTracks = false;
    geometry.CTrackRight = true;
    geometry.TracksPI = 5;
    geometry.PrimaryTrack = 20;
    geometry.PrimaryLeft = 700;
    TOverprintPrint ovp;
    ovp.OverprintSheet = &geometry;

    TOmrGeometry spec;
    spec.Overprint = true;
    spec.OMR = true;
    spec.Left = 150;
    spec.Right = 150; // no room for text: marks only
    spec.Top = 300;
    spec.Length = 3;
    spec.Digits = 1;
    spec.RowPitch = 200; // tenths: 20 hundredths per row
    // Hundredths per digit value, unlike RowPitch in tenths. Digit 4 therefore lies 4 x 10 = 40
    // left of 150, at 110, and digit 2 at 130 one row further down.
    spec.TrackPitch = 10;
    Printed printed;
    printed.canvas.start();
    PrintOverprintField(printed.canvas, ovp, spec, "42", {});
    // A track other than 0 makes the print switch the sheet to tracks, which the check on
    // UseTracks confirms.
    spec.Track = 18; // tracks grow leftwards with the clock track on the right
    spec.Right = 10; // track 10 lies right of track 18
    spec.Left = 0;
    spec.OMR = false;
    PrintOverprintField(printed.canvas, ovp, spec, "Tracked", {});
    printed.canvas.finish();
    std::vector<std::pair<double, double>> marks;
    std::vector<canvas::TextRun> texts;
    for (const auto& item : printed.sink.pages.at(0).items) {
        // Takes the centre of the mark, (left + right) / 2 inches x 100, hence the factor 50.
        // Rounding removes floating-point noise before the exact comparison.
        if (const auto* shape = std::get_if<canvas::ShapeItem>(&item))
            marks.emplace_back(std::round((shape->rect.left + shape->rect.right) * 50),
                               std::round((shape->rect.top + shape->rect.bottom) * 50));
        if (const auto* run = std::get_if<canvas::TextRun>(&item))
            texts.push_back(*run);
    }
    // "4" then "2": the across step is negated, so digits go left of 150.
    EXPECT_EQ(marks, (std::vector<std::pair<double, double>>{{110, 300}, {130, 320}}));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(geometry.UseTracks);
    // Five tracks per inch make a track 20 hundredths wide, so 700 + 2 x 20 = 740.
    EXPECT_NEAR(texts[0].x, 7.4, 1e-9); // track 18 is two tracks right of 700
}

// Text and marks of one field are judged separately: the first call loses its marks but keeps its
// text.
TEST(OverprintRun, FieldPartOffThePageIsLeftOutAndNamed)
{
    TOverprintSheet geometry;
    geometry.UseTracks = false;
    geometry.CTrackRight = true;
    TOverprintPrint ovp;
    ovp.OverprintSheet = &geometry;
    std::vector<std::string> faults;
    ovp.OnFault = [&](const std::string& text) { faults.push_back(text); };
    ovp.FieldName = "Room";

    TOmrGeometry spec;
    spec.Overprint = true;
    spec.OMR = true;
    // The values printed here, 1 and 2, would lie at 40 and 30 and fit. The marks are still left
    // out, because the check covers the full range of digits and not just those in the value.
    spec.Left = 50; // the digits run leftwards: a 9 would lie 40 hundredths off the sheet
    spec.Right = 300;
    spec.Top = 300;
    spec.Bottom = 280;
    spec.Length = 2;
    spec.Digits = 1;
    spec.RowPitch = 200;
    spec.TrackPitch = 10;
    Printed printed;
    printed.canvas.start();
    PrintOverprintField(printed.canvas, ovp, spec, "12", {});
    spec.Left = 100; // 100 - 9 x 10 - half a mark: still on the sheet
    PrintOverprintField(printed.canvas, ovp, spec, "12", {});
    spec.OMR = false;
    spec.Bottom = 1200; // below an A4 sheet
    PrintOverprintField(printed.canvas, ovp, spec, "Lost", {});
    // Two texts on one page: the first call's text without its marks, and the second call's text.
    // This call also finishes the canvas, so it must come before the sink is read below.
    EXPECT_EQ(printed.pages(), (Pages{{"12", "12"}}));
    int marks = 0;
    for (const auto& item : printed.sink.pages.at(0).items)
        marks += std::holds_alternative<canvas::ShapeItem>(item);
    EXPECT_EQ(marks, 2); // the second field's marks only
    // One fault comes from the first call's marks and one from the third call's text. With a
    // listener set, printing carries on after a fault.
    EXPECT_EQ(faults, (std::vector<std::string>(
                          2, "The overprint field \"Room\" lies outside the page; nothing is printed for it.")));
}

} // namespace
} // namespace km
