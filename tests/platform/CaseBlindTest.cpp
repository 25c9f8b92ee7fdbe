// Case-blind lookup of existing files, spelling of new ones, and masks.
#include "platform/CaseBlind.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace km;
using km::test::TempRoot;
using testing::ElementsAre;

TEST(CaseBlind, ResolvesExistingPathsWhateverTheirCase)
{
    TempRoot root;
    root.write("Data/exams.dbf", "x");
    root.write("Data/Exact.RES", "x");
    // Needs a file system that tells case apart, or this would overwrite Exact.RES and the choice
    // between two spellings below would go untested.
    root.write("Data/exact.res", "y");

    EXPECT_EQ(resolveExisting(root / "DATA/EXAMS.DBF"), root / "Data/exams.dbf");
    EXPECT_EQ(resolveExisting(root / "data/Exact.RES"), root / "Data/Exact.RES"); // exact match first
    // Neither name fits exactly, and 'E' sorts before 'e' by byte value.
    EXPECT_EQ(resolveExisting(root / "Data/EXACT.Res"), root / "Data/Exact.RES"); // several: first sorted
    EXPECT_EQ(resolveExisting(root / "data/"), root / "Data/");
    EXPECT_FALSE(resolveExisting(root / "Data/missing.dbf"));
    EXPECT_FALSE(resolveExisting(root / "Nowhere/exams.dbf"));
    EXPECT_TRUE(existsCaseBlind(root / "DATA"));
}

TEST(CaseBlind, NewCompanionsReuseTheSpellingOnDisk)
{
    TempRoot root;
    root.write("Exams/MATHS.RES", "x");
    // An existing file in another case is named as it is: never a second one.
    EXPECT_EQ(spellingForNew(root / "exams/maths.res"), root / "Exams/MATHS.RES");
    // A new file keeps its own name inside the folder's spelling on disk.
    EXPECT_EQ(spellingForNew(root / "EXAMS/maths.rsx"), root / "Exams/maths.rsx");
    // Only the part that exists takes the spelling on disk: "exams" becomes "Exams", while "New"
    // and "a.txt" stay as asked.
    EXPECT_EQ(spellingForNew(root / "exams/New/a.txt"), root / "Exams/New/a.txt");
}

TEST(CaseBlind, MasksFollowTheClassicWildcardRules)
{
    // A mask ending in ".*" also takes a name without a dot, so "exams" fits "exams.*" but
    // "examsx" does not. '?' stands for one character, and an empty mask does not take "a".
    const struct {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"A.SDN", "*.sdn", true},      {"a.sdn.bak", "*.sdn", false}, {"noext", "*.*", true},
        {"a.b.c", "*.*", true},        {"exams", "exams.*", true},    {"EXAMS.MDX", "exams.*", true},
        {"examsx", "exams.*", false},  {"x.htm", "*.htm*", true},     {"x.html", "*.HTM*", true},
        {"ab.txt", "?b.txt", true},    {"abc.txt", "?b.txt", false},  {"gradschm.dbt", "gradschm.*", true},
        {"", "*", true},               {"a", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
        EXPECT_EQ(matchesMask(c.name, c.mask), c.matches);
    }
}

TEST(CaseBlind, ListsMatchingFilesOnlyInNameOrder)
{
    TempRoot root;
    root.write("Defs/B.SDN", "x");
    root.write("Defs/a.sdn", "x");
    root.write("Defs/c.sdf", "x");
    // A folder whose name fits the mask must not be listed.
    std::filesystem::create_directories(root / "Defs/folder.sdn");
    // The order is by byte value, not case-blind: 'B' (0x42) comes before 'a' (0x61). The paths
    // carry the folder's spelling on disk, though "defs" was asked for.
    EXPECT_THAT(filesMatching(root / "defs", "*.sdn"), ElementsAre(root / "Defs/B.SDN", root / "Defs/a.sdn"));
    // A missing folder gives an empty list rather than an exception.
    EXPECT_TRUE(filesMatching(root / "missing", "*.*").empty());
}
