// Where an overprint run goes: the output choice (printer, preview or file)
// and the pages drawn there on sheet-sized paper without margins.
#pragma once

#include "capture/forms/Overprint.h"

#include "platform/canvas/ReportRunner.h"

#include <string>

class QWidget;

namespace km {

class FilePicker;
class KeyState;

// The CUPS media name of a sheet's paper (A5 for A5 sheets, else A4).
std::string SheetMedia(TPaperSize paper);

// Draws the body into the sink on the sheet's paper without margins, since
// every position is measured from the sheet's corner.
canvas::RunResult RunSheetPages(canvas::PageSink& sink, const canvas::FontMetrics& metrics, const OverprintBody& body,
                                TPaperSize paper, const canvas::RunSettings& settings);

// Asks for the destination in "Output Options" and prints the body there;
// a cancelled choice prints nothing.
void RunOverprintOutput(MessageService& messages, const KeyState& keys, FilePicker& files, const OverprintBody& body,
                        TPaperSize paper, QWidget* parent);

} // namespace km
