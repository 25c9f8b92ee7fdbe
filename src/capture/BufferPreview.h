// The text of the capture buffer preview: the assembled record in hex and
// characters, and for the NCS family the raw darkness grid of the sheet.
#pragma once

#include <string>

namespace km {

class TScanner;

// Record positions first..last (from 1), ten a line; `driver` may be null.
std::string BufferPreviewText(const std::string& record, int first, int last, const TScanner* driver);

} // namespace km
