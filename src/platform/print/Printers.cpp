// Printer queries through the CUPS destination API.
#include "platform/print/Printers.h"

#include "platform/print/CupsHandles.h"

namespace km::print {

namespace {

// Each query builds a new DestinationList and keeps nothing between calls. defaultPrinter() and
// resolvePrinter() work on the filtered list from listPrinters(), while paperTrays() and
// unprintableStrips() look up one destination by name and then ask CUPS for its details. Those two
// return an empty result when the printer or its details cannot be had; only resolvePrinter()
// raises an error of its own.
constexpr double kHundredthsOfMmPerInch = 2540.0;

} // namespace

std::vector<PrinterInfo> listPrinters()
{
    DestinationList dests;
    std::vector<PrinterInfo> printers;
    for (const cups_dest_t& dest : dests) {
        // A destination with an instance is a saved set of options for the same queue, so taking
        // it in would list that printer twice.
        if (!dest.instance)
            printers.push_back({dest.name, dest.is_default != 0});
    }
    return printers;
}

std::optional<std::string> defaultPrinter()
{
    for (const auto& printer : listPrinters()) {
        if (printer.isDefault)
            return printer.name;
    }
    return std::nullopt;
}

std::vector<std::string> paperTrays(const std::string& printer)
{
    DestinationList dests;
    cups_dest_t* dest = dests.find(printer.c_str());
    if (!dest)
        return {};
    DestInfoHandle info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest));
    if (!info)
        return {};
    std::vector<std::string> trays;
    ipp_attribute_t* sources = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info.get(), CUPS_MEDIA_SOURCE);
    // `sources` is null when CUPS has no such attribute for the printer; the loop then does not
    // run and the list stays empty.
    for (int i = 0; sources && i < ippGetCount(sources); ++i) {
        if (const char* name = ippGetString(sources, i, nullptr))
            trays.emplace_back(name);
    }
    return trays;
}

canvas::PageStrips unprintableStrips(const std::string& printer)
{
    DestinationList dests;
    cups_dest_t* dest = dests.find(printer.c_str());
    if (!dest)
        return {};
    DestInfoHandle info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest));
    cups_size_t size{};
    if (!info || !cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info.get(), 0, &size))
        return {};
    // CUPS gives the margins in hundredths of a millimetre: 635 becomes 635 / 2540 = 0.25 inch.
    return {size.left / kHundredthsOfMmPerInch, size.top / kHundredthsOfMmPerInch,
        size.right / kHundredthsOfMmPerInch, size.bottom / kHundredthsOfMmPerInch};
}

std::string resolvePrinter(const std::string& wanted)
{
    const auto printers = listPrinters();
    if (printers.empty())
        throw NoPrinterError();
    for (const auto& printer : printers) {
        if (printer.name == wanted)
            return printer.name;
    }
    for (const auto& printer : printers) {
        if (printer.isDefault)
            return printer.name;
    }
    return printers.front().name;
}

} // namespace km::print
