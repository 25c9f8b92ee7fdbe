// The lines of the summary shown before a capture run: the serial settings,
// the reader settings that apply to the configured model, and the capture
// options.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace km {

class TComParams;
class TOMRParams;
struct ReaderControlStates;

// Captions of the reader settings dialog, shared by it and the summary.
inline constexpr const char* kModelCaption = "&OMR";
inline constexpr const char* kMinDarkCaption = "Minimum &Darkness";
inline constexpr const char* kMinDiffCaption = "Minimum D&ifference";
inline constexpr const char* kMinAddCaption = "Minimum Darkness &Additive";
inline constexpr const char* kPrinterCaption = "&Printer in use";
inline constexpr const char* kSwapOutputCaption = "&Swap Output Hoppers";
inline constexpr const char* kNcsConfigCaption = "NCS Standard Configuration";
inline constexpr const char* kAutoStartCaption = "Automatically Start Scanning";

// "caption" or "caption\tvalue", the caption without its "&".
std::string SummaryLine(const std::string& caption, const std::string& value);

// `states` are the reader dialog's controls once its rules were applied for
// the settings' model; a threshold or a box is listed only while it is both
// shown and enabled there.
std::vector<std::string> ScanSummaryLines(const TComParams& com, const TOMRParams& omr,
                                          const ReaderControlStates& states,
                                          const std::vector<std::pair<std::string, bool>>& options);

} // namespace km
