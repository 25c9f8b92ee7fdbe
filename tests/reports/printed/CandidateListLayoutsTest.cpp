// The candidate-listing layouts in the settings file and the editing rules
// of their dialog, without a window.
#include "fixtures/ExamFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "model/scores/CandReportList.h"
#include "platform/ini/IniFile.h"
#include "reports/printed/CandidateListLayouts.h"

#include <gtest/gtest.h>

namespace km::test {
namespace {

// Checks how candidate-listing layouts pass between the settings, plain column lists and the
// dialog's editor. The helpers turn pairs of field number and width into layouts, which the tests
// save to an in-memory settings file and then load again or open in the editor. EditorScene ties
// one settings object, one set of options and one editor together, so what the editor writes can
// be read back from the scene. Layouts the editor should show are saved before InitDialog is
// called.
constexpr int kRankField = 9; // after the six score fields of a single node

// The exam tree is static, so later calls share the one built first, and just the name label
// differs. An empty label makes the editor treat the candidate name as not available for sorting.
std::vector<TFieldPlacement> fieldList(const std::string& nameLabel = "Candidate Name")
{
    static const auto root = ExamTreeBuilder("Maths", 1, 10).build();
    return BuildReportFieldList(*root, nullptr, "Candidate Number", nameLabel, false, false);
}

// The share is worked out from the width, so the two agree: a width of 300 gives 50 percent. No
// caption is set; it has to come from the field list when the columns are placed.
ListingLayout layoutOf(std::uint8_t sort, const std::vector<std::pair<int, int>>& columns)
{
    ListingLayout layout;
    layout.SortOrder = sort;
    for (const auto& [field, width] : columns) {
        TFieldPlacement column;
        column.FieldNo = field;
        column.Width = std::int16_t(width);
        column.WidthPercent = barShare(width);
        layout.Columns.push_back(column);
    }
    return layout;
}

std::vector<std::int32_t> fieldNumbers(const std::vector<TFieldPlacement>& columns)
{
    std::vector<std::int32_t> numbers;
    for (const auto& c : columns)
        numbers.push_back(c.FieldNo);
    return numbers;
}

TEST(CandidateListLayouts, WithoutSettingsTheDefaultSharesThePage20_60_20)
{
    ini::MemIniFile settings;
    EXPECT_EQ(LoadListingLayoutNames(settings), (std::vector<std::string>{"Last Used Layout"}));
    TReportOptions options;
    // Set to something other than the expected 0, so the check below proves that loading replaces
    // the old order.
    options.CandSortOrder = 2;
    LoadFirstListingLayout(settings, fieldList(), options);
    EXPECT_EQ(options.CandSortOrder, 0);
    ASSERT_EQ(options.Placements.size(), 3u);
    const char* captions[] = {"Candidate Number", "Candidate Name", "Maths Raw Score"};
    const float shares[] = {20, 60, 20};
    for (std::size_t i = 0; i < 3; ++i) {
        // Field numbers count from 1, the placements from 0.
        EXPECT_EQ(options.Placements[i].FieldNo, int(i + 1));
        EXPECT_EQ(options.Placements[i].Caption, captions[i]);
        EXPECT_FLOAT_EQ(options.Placements[i].WidthPercent, shares[i]);
    }
    EXPECT_EQ(options.Placements[2].Kind, kScoreField);
}

TEST(CandidateListLayouts, SharesAreStoredTimesTenAndReadBackInPercent)
{
    ini::MemIniFile settings;
    SaveListingLayout(settings, 0, layoutOf(kSortByRawScore, {{1, 200}, {2, 400}}));
    EXPECT_EQ(settings.readInteger("Candidate List 0", "FieldCount", 0), 2);
    EXPECT_EQ(settings.readInteger("Candidate List 0", "SortOrder", 0), 2);
    EXPECT_EQ(settings.readInteger("Candidate List 0", "Width0", 0), 200);
    // A width of 200 on a bar of 600 is 33.33 percent. The share is rounded to a whole percent
    // before it is multiplied by ten, which gives 330 and not 333; likewise 66.67 becomes 670.
    EXPECT_EQ(settings.readInteger("Candidate List 0", "WidthPC0", 0), 330);
    EXPECT_EQ(settings.readInteger("Candidate List 0", "WidthPC1", 0), 670);
    // Read back, the share is in percent (not ten times it).
    const ListingLayout read = LoadListingLayout(settings, 0);
    ASSERT_EQ(read.Columns.size(), 2u);
    EXPECT_FLOAT_EQ(read.Columns[0].WidthPercent, 33.0f);
    EXPECT_EQ(read.Columns[1].Width, 400);
    // The text is made from the unrounded share, so it shows a decimal that the stored value has
    // lost.
    EXPECT_EQ(barShareText(barShare(200)), "33.3%");
}

TEST(CandidateListLayouts, PlacingDropsUnknownAndRepeatedFieldsAndKeepsEachColumnsOwnWidth)
{
    const auto fields = fieldList();
    const auto placed = PlaceListingColumns(
        layoutOf(0, {{99, 100}, {1, 60}, {0, 10}, {kRankField, 90}, {1, 30}, {2, 300}}).Columns, fields);
    // 99 lies past the end of the field list and 0 before its start, so both are dropped. Field 1
    // occurs twice and its first entry wins, with width 60 and not 30.
    EXPECT_EQ(fieldNumbers(placed), (std::vector<std::int32_t>{1, kRankField, 2}));
    EXPECT_EQ(placed[0].Width, 60);
    // The rank is placed second but stood fourth in the input. Taking widths by position after the
    // dropped entries would give it 60, the width of field 1.
    EXPECT_EQ(placed[1].Width, 90);
    EXPECT_EQ(placed[1].Caption, " Rank");
    EXPECT_FLOAT_EQ(placed[2].WidthPercent, 50.0f);

    // Past twenty columns every stored width is kept.
    std::vector<std::pair<int, int>> many;
    for (int f = 1; f <= int(fields.size()); ++f)
        many.emplace_back(f, 10 + f);
    ListingLayout wide = layoutOf(0, many);
    ini::MemIniFile settings;
    SaveListingLayout(settings, 0, wide);
    const auto all = PlaceListingColumns(LoadListingLayout(settings, 0).Columns, fields);
    ASSERT_EQ(all.size(), fields.size());
    EXPECT_EQ(all.back().Width, 10 + int(fields.size()));
}

// The editor is built from the settings and options, and members are initialised in the order of
// declaration, so it has to stay last.
struct EditorScene {
    ini::MemIniFile settings;
    TReportOptions options;
    ListingLayoutEditor editor;

    explicit EditorScene(const std::string& nameLabel = "Candidate Name")
        : editor(settings, fieldList(nameLabel), options, "Candidate Number", nameLabel, false)
    {
    }
};

TEST(CandidateListLayouts, ConfirmingALaterLayoutWritesItAndTheFirst)
{
    EditorScene s;
    s.editor.InitDialog();
    // The first layout is selected after InitDialog, and the layout buttons are off for it. They
    // come on once a later layout is current.
    EXPECT_FALSE(s.editor.LayoutButtonsEnabled());
    s.editor.SaveAs("Ranked");
    EXPECT_EQ(s.editor.currentLayout(), 1);
    EXPECT_TRUE(s.editor.LayoutButtonsEnabled());
    // AddField takes a position counted from 0 in the field list, while the settings store the
    // field number counted from 1. Position 8 is therefore field 9, the rank.
    ASSERT_TRUE(s.editor.AddField(kRankField - 1));
    EXPECT_FALSE(s.editor.AddField(kRankField - 1)); // already on the bar
    // The default layout holds three columns, so the added one stands at position 3 until it is
    // moved to the front.
    s.editor.SetColumnWidth(3, 150);
    s.editor.MoveColumn(3, 0);
    s.editor.CheckSortOrder(kSortByRawScore);
    s.editor.Confirm();
    // Confirming writes the bar to the current layout and also to the first one, so both sections
    // must hold the same values. The width of 150 is a quarter of the bar, stored as 250.
    for (const char* section : {"Candidate List 0", "Candidate List 1"}) {
        EXPECT_EQ(s.settings.readInteger(section, "FieldCount", 0), 4) << section;
        EXPECT_EQ(s.settings.readInteger(section, "FieldNo0", 0), kRankField) << section;
        EXPECT_EQ(s.settings.readInteger(section, "Width0", 0), 150) << section;
        EXPECT_EQ(s.settings.readInteger(section, "WidthPC0", 0), 250) << section;
        EXPECT_EQ(s.settings.readInteger(section, "SortOrder", 0), kSortByRawScore) << section;
    }
    EXPECT_EQ(s.settings.readInteger("Candidate Lists", "Count", 0), 2);
    // Names are keyed from 1 but layout sections are numbered from 0, so name 2 belongs to section
    // "Candidate List 1".
    EXPECT_EQ(s.settings.readString("Candidate Lists", "2", ""), "Ranked");
    EXPECT_EQ(fieldNumbers(s.options.Placements), (std::vector<std::int32_t>{kRankField, 1, 2, 3}));
}

TEST(CandidateListLayouts, DeletingALayoutMovesTheLaterOnesDownAndReloadsTheFirstAsStored)
{
    EditorScene s;
    // Each layout gets a field of its own, so the field number found in a section later tells
    // which layout was moved there.
    SaveListingLayoutNames(s.settings, {"Last Used Layout", "One", "Two", "Three"});
    SaveListingLayout(s.settings, 0, layoutOf(0, {{1, 300}}));
    SaveListingLayout(s.settings, 1, layoutOf(0, {{2, 300}}));
    SaveListingLayout(s.settings, 2, layoutOf(2, {{3, 300}}));
    SaveListingLayout(s.settings, 3, layoutOf(0, {{4, 300}}));
    s.editor.InitDialog();
    s.editor.ChangeLayout(1);
    s.editor.DeleteColumn(0);
    EXPECT_FALSE(s.editor.choices().ok); // an empty bar cannot be confirmed
    s.editor.Delete();
    EXPECT_EQ(s.editor.names(), (std::vector<std::string>{"Last Used Layout", "Two", "Three"}));
    EXPECT_EQ(s.editor.currentLayout(), 0);
    // Field 3 and sort order 2 were stored in section 2, and field 4 in section 3. Both moved down
    // by one and the last section was removed, or it would remain as a leftover.
    EXPECT_EQ(s.settings.readInteger("Candidate List 1", "FieldNo0", 0), 3);
    EXPECT_EQ(s.settings.readInteger("Candidate List 1", "SortOrder", 0), 2);
    EXPECT_EQ(s.settings.readInteger("Candidate List 2", "FieldNo0", 0), 4);
    EXPECT_FALSE(s.settings.sectionExists("Candidate List 3"));
    EXPECT_EQ(s.settings.readInteger("Candidate Lists", "Count", 0), 3);
    // The first layout is reloaded as stored, not overwritten by the bar.
    EXPECT_EQ(s.settings.readInteger("Candidate List 0", "FieldNo0", 0), 1);
    EXPECT_EQ(fieldNumbers(s.editor.bar()), (std::vector<std::int32_t>{1}));
}

TEST(CandidateListLayouts, AnUnusableSortChoiceMovesOn)
{
    // The order in the settings and the one the dialog should check for the given columns. Sorting
    // by name needs a name label as well as the column: without the label the first case goes on
    // to the raw score, and the second, which has no score column, to the number. In the fourth
    // case the name is the one column left to sort by. Keeping the table order needs no column.
    struct Case {
        std::string nameLabel;
        std::vector<std::pair<int, int>> columns;
        std::uint8_t stored;
        std::uint8_t shown;
    };
    const Case cases[] = {
        {"", {{1, 100}, {2, 100}, {3, 100}}, kSortByName, kSortByRawScore},
        {"", {{1, 100}, {2, 100}}, kSortByName, kSortByNumber},
        {"Candidate Name", {{1, 100}, {2, 100}}, kSortByName, kSortByName},
        {"Candidate Name", {{2, 100}}, kSortByWeightedScore, kSortByName},
        {"Candidate Name", {{1, 100}}, kKeepTableOrder, kKeepTableOrder},
    };
    for (const Case& c : cases) {
        EditorScene s(c.nameLabel);
        SaveListingLayout(s.settings, 0, layoutOf(c.stored, c.columns));
        s.editor.InitDialog();
        // The sort order is cast because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(s.editor.choices().checked, c.shown) << int(c.stored) << " " << c.columns.size();
        EXPECT_EQ(s.editor.choices().nameVisible, !c.nameLabel.empty());
    }
}

} // namespace
} // namespace km::test
