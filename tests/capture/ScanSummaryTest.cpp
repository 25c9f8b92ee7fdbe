// The reader settings each model offers, the lock an open sheet puts on
// them, and the summary lines a capture run shows from them.
#include "capture/ComParams.h"
#include "capture/OMRParams.h"
#include "capture/ReaderModelRules.h"
#include "capture/ScanSummary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using ::testing::ElementsAre;

// Checks which reader controls a model shows and enables, and how the scan summary follows from
// that. ApplyModelRules changes the states it is handed and leaves some of them alone, so its
// result can depend on what was there before; this helper starts from fresh states. ApplyEditLock
// then narrows the same states. ScanSummaryLines takes them along with the port and reader
// settings and lists a reader setting where its control is both visible and enabled.
ReaderControlStates rulesOf(std::uint8_t model)
{
    ReaderControlStates states;
    ApplyModelRules(states, model);
    return states;
}

TEST(ReaderModelRules, EachModelShowsAndEnablesItsOwnSettings)
{
    // The first value is visible, the second enabled. A hidden control can still be enabled, and
    // the rows tell the two cases apart.
    const ControlState on{true, true}, off{true, false}, hiddenOn{false, true}, hiddenOff{false, false};
    const struct {
        std::uint8_t model;
        ControlState minDiff, minAdd, printer, swap, ncs, clock, heads;
        bool oneHead;
    } rows[] = {
        {kModelNcs, on, off, on, on, on, hiddenOff, hiddenOn, false},
        {kModelDrs, on, on, {false, true}, on, hiddenOn, hiddenOn, hiddenOn, false},
        {kModelScanmark, on, off, on, on, hiddenOn, hiddenOff, hiddenOn, false},
        {kModelScantron, off, off, {false, true}, {false, true}, hiddenOn, hiddenOff, hiddenOn, false},
        // The XR5 and the Axiome leave thresholds and the NCS box as they were.
        {kModelXr5, on, on, {false, true}, {false, true}, hiddenOn, hiddenOff, hiddenOff, true},
        {kModelAxiome, on, on, {false, true}, on, hiddenOn, hiddenOff, hiddenOff, false},
    };
    // Each row starts from fresh states, so for what the XR5 and the Axiome leave alone the table
    // shows the initial values.
    for (const auto& row : rows) {
        SCOPED_TRACE(TOMRParams::ModelList().at(row.model));
        const auto states = rulesOf(row.model);
        EXPECT_EQ(states.minDark, on);
        EXPECT_EQ(states.minDiff, row.minDiff);
        EXPECT_EQ(states.minAdd, row.minAdd);
        EXPECT_EQ(states.printer, row.printer);
        EXPECT_EQ(states.swapOutput, row.swap);
        EXPECT_EQ(states.ncsConfig, row.ncs);
        EXPECT_EQ(states.autoStart.visible, row.model == kModelNcs);
        EXPECT_EQ(states.clockTrack, row.clock);
        EXPECT_EQ(states.heads, row.heads);
        EXPECT_EQ(states.forceOneHead, row.oneHead);
    }
}

// One set of states passes through several models. The Scantron turns minDiff and minAdd off and
// the XR5 does not turn them back on, although from fresh states the XR5 has both enabled.
TEST(ReaderModelRules, SwitchingToTheXr5KeepsWhatTheScantronDisabled)
{
    auto states = rulesOf(kModelScantron);
    ApplyModelRules(states, kModelXr5);
    EXPECT_FALSE(states.minDiff.enabled);
    EXPECT_FALSE(states.minAdd.enabled);
    ApplyModelRules(states, kModelNcs);
    EXPECT_TRUE(states.ncsConfig.visible);
    ApplyModelRules(states, kModelAxiome);
    EXPECT_TRUE(states.ncsConfig.visible) << "the Axiome leaves the NCS box as the NCS showed it";
}

// The second argument says whether the settings may be edited, the third whether the lock is on.
// The lock holds the model and the clock track and leaves minAdd free; without editing, all the
// controls in the loop are disabled. With the DRS the thresholds and the clock track start
// enabled, so a false here comes from the call.
TEST(ReaderModelRules, TheLockDisablesTheModelAndNotEditableTheThresholdsToo)
{
    auto fixed = rulesOf(kModelDrs);
    ApplyEditLock(fixed, true, true);
    EXPECT_FALSE(fixed.model.enabled);
    EXPECT_FALSE(fixed.clockTrack.enabled);
    EXPECT_TRUE(fixed.minAdd.enabled);

    auto readOnly = rulesOf(kModelDrs);
    ApplyEditLock(readOnly, false, false);
    for (const auto* state : {&readOnly.model, &readOnly.heads, &readOnly.tracks, &readOnly.clockTrack,
                              &readOnly.minDark, &readOnly.minDiff, &readOnly.minAdd})
        EXPECT_FALSE(state->enabled);

    auto free = rulesOf(kModelDrs);
    ApplyEditLock(free, true, false);
    EXPECT_EQ(free, rulesOf(kModelDrs));
}

TEST(ReaderModelRules, ModelNamesAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(ReaderModelByName("axiome axm 900"), kModelAxiome);
    EXPECT_EQ(ReaderModelByName("DRS CD & OMR"), kModelDrs);
    // The whole name has to match; a part of one finds nothing.
    EXPECT_EQ(ReaderModelByName("Axiome"), std::nullopt);
    EXPECT_EQ(PlainCaption("Minimum D&ifference"), "Minimum Difference");
}

// Neither object is loaded, so whatever is not set here keeps its constructed value. That is why
// automatic start reads No in the NCS lines, although a load without a file turns it on.
std::vector<std::string> summaryFor(std::uint8_t model, const std::vector<std::pair<std::string, bool>>& options = {})
{
    TComParams com;
    com.SetPortNo(3);
    com.SetBaud(9600);
    com.SetAutoDetectPort(false);
    TOMRParams omr;
    omr.SetModel(model);
    omr.SetMinDark(7);
    omr.SetMinDiff(4);
    omr.SetMinAdd(200); // the dialog's spin edit holds it to 15
    omr.SetSwapOutput(true);
    return ScanSummaryLines(com, omr, rulesOf(model), options);
}

// A control that is shown but disabled, like the Scantron's minimum difference, loses its line. So
// does one that is enabled but hidden, like its swap output, even though the value is set to true.
TEST(ScanSummary, ListsOnlyTheReaderSettingsTheModelUses)
{
    EXPECT_THAT(summaryFor(kModelScantron),
                ElementsAre("COM Port\t3", "Speed (Baud)\t9600", "Autodetect Port\tNo", "",
                            "OMR\tDatascan/Scantron 8X00", "Minimum Darkness\t7", ""));
    EXPECT_THAT(summaryFor(kModelDrs),
                ElementsAre("COM Port\t3", "Speed (Baud)\t9600", "Autodetect Port\tNo", "", "OMR\tDRS CD & OMR",
                            "Minimum Darkness\t7", "Minimum Difference\t4", "Minimum Darkness Additive\t15",
                            "Swap Output Hoppers\tYes", ""));
    const auto ncs = summaryFor(kModelNcs);
    // Seven lines are skipped: three for the port, a blank, the model and two thresholds. The
    // additive is disabled for the NCS, so the printer line comes at index 7.
    EXPECT_THAT(std::vector(ncs.begin() + 7, ncs.end()),
                ElementsAre("Printer in use\tNo", "Swap Output Hoppers\tYes", "NCS Standard Configuration\tYes",
                            "Automatically Start Scanning\tNo", ""));
}

TEST(ScanSummary, CaptureOptionsFollowWithYesOrNo)
{
    const auto lines = summaryFor(kModelScantron, {{"Stop on errors", true},
                                                   {"Automatic overwrite", false},
                                                   {"Stop if 30% or more responses are blank", true}});
    // The options keep the order they were given in and follow the blank line that ends the reader
    // part. Without options that blank line is the last entry.
    EXPECT_THAT(std::vector(lines.end() - 3, lines.end()),
                ElementsAre("Stop on errors\tYes", "Automatic overwrite\tNo",
                            "Stop if 30% or more responses are blank\tYes"));
}

} // namespace
} // namespace km
