// The summary's lines.
#include "capture/ScanSummary.h"

#include "capture/ComParams.h"
#include "capture/OMRParams.h"
#include "capture/ReaderModelRules.h"

#include <algorithm>

namespace km {

namespace {

std::string yesNo(bool value)
{
    return value ? "Yes" : "No";
}

// The dialog's spin edits hold a threshold to 0..15.
constexpr int kThresholdMaximum = 15;

// A control that is visible but greyed out is left out of the summary, as is a hidden one.
bool listed(const ControlState& state)
{
    return state.visible && state.enabled;
}

} // namespace

// An empty value adds no tab, so the result is the bare caption.
std::string SummaryLine(const std::string& caption, const std::string& value)
{
    auto line = PlainCaption(caption);
    if (!value.empty())
        line += "\t" + value;
    return line;
}

std::vector<std::string> ScanSummaryLines(const TComParams& com, const TOMRParams& omr,
                                          const ReaderControlStates& states,
                                          const std::vector<std::pair<std::string, bool>>& options)
{
    // The serial settings and the model are listed whatever the control states say. The empty
    // string is a blank separator line, and at() throws if the model has no entry in the list.
    std::vector<std::string> lines{
        SummaryLine("COM Port", std::to_string(com.PortNo())),
        SummaryLine("Speed (Baud)", std::to_string(com.Baud())),
        SummaryLine("Autodetect Port", yesNo(com.AutoDetectPort())),
        "",
        SummaryLine(kModelCaption, TOMRParams::ModelList().at(omr.Model())),
    };
    // Each row ties a control's state to its caption and value. The pointers refer into the
    // caller's states and are used only within this call.
    const std::pair<const ControlState*, std::pair<const char*, int>> thresholds[] = {
        {&states.minDark, {kMinDarkCaption, omr.MinDark()}},
        {&states.minDiff, {kMinDiffCaption, omr.MinDiff()}},
        {&states.minAdd, {kMinAddCaption, omr.MinAdd()}},
    };
    // A stored threshold of 20 is listed as 15, while 9 stays 9; the setting itself is not
    // changed.
    for (const auto& [state, item] : thresholds)
        if (listed(*state))
            lines.push_back(SummaryLine(item.first, std::to_string(std::min(item.second, kThresholdMaximum))));
    // The configuration counts as "Yes" only for the value 1; any other number gives "No".
    const std::pair<const ControlState*, std::pair<const char*, bool>> boxes[] = {
        {&states.printer, {kPrinterCaption, omr.Printer()}},
        {&states.swapOutput, {kSwapOutputCaption, omr.SwapOutput()}},
        {&states.ncsConfig, {kNcsConfigCaption, omr.Config() == 1}},
        {&states.autoStart, {kAutoStartCaption, omr.AutoStart()}},
    };
    for (const auto& [state, item] : boxes)
        if (listed(*state))
            lines.push_back(SummaryLine(item.first, yesNo(item.second)));
    // Blank line before the capture options, added even when there are none.
    lines.emplace_back();
    for (const auto& [caption, on] : options)
        lines.push_back(SummaryLine(caption, yesNo(on)));
    return lines;
}

} // namespace km
