// Where an overprint run goes: the output choice (printer, preview or file)
// and the pages drawn there on sheet-sized paper without margins.
#pragma once

#include "capture/forms/Overprint.h"

class QWidget;

namespace km {

class FilePicker;
class KeyState;

// Asks for the destination in "Output Options" and prints the body there;
// a cancelled choice prints nothing.
void RunOverprintOutput(MessageService& messages, const KeyState& keys, FilePicker& files, const OverprintBody& body,
                        TPaperSize paper, QWidget* parent);

} // namespace km
