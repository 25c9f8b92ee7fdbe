// The printers of the system through CUPS: which there are, the default one,
// their paper trays and the strips at the paper's edges they cannot print on.
#pragma once

#include "platform/Error.h"
#include "platform/canvas/ReportCanvas.h"

#include <optional>
#include <string>
#include <vector>

namespace km::print {

// Raised where a report is to go to a printer and the system has none.
class NoPrinterError : public Error {
public:
    NoPrinterError() : Error("There is no printer installed.") {}
};

struct PrinterInfo {
    std::string name;
    bool isDefault = false;
};

std::vector<PrinterInfo> listPrinters();
std::optional<std::string> defaultPrinter();
// The printer's input trays (the CUPS media sources), as it names them.
std::vector<std::string> paperTrays(const std::string& printer);
// The unprintable strips for the printer's default paper; zero when unknown.
canvas::PageStrips unprintableStrips(const std::string& printer);

// The printer to use: the one named when it exists, else the default one,
// else the first. NoPrinterError when there is none at all.
std::string resolvePrinter(const std::string& wanted);

} // namespace km::print
