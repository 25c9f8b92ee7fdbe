// Creating the driver of a reader model and handing it its settings.
#include "capture/readers/CreateScanner.h"

#include "capture/readers/AxiomeScan.h"
#include "capture/readers/DRSScan.h"
#include "capture/readers/NCSScan.h"
#include "capture/readers/ScantronScan.h"

namespace km {

// Picks the driver class from the model number and copies into it the settings its reader takes
// from the parameters. The caller owns the result, which is never null, since a model without a
// case ends in an Error. The port is lent by address, so it must outlive the scanner.
std::unique_ptr<TScanner> CreateScanner(const TOMRParams& omr, serial::SerialPort& port, CaptureContext& context,
                                        CaptureDisplay* display)
{
    switch (omr.Model()) {
    case kModelNcs: {
        auto scanner = std::make_unique<TNCSScanner>(&port, context, display);
        scanner->SetThresholds(omr.MinDark(), omr.MinDiff(), omr.MinAdd());
        scanner->SetConfig(omr.Config());
        scanner->SetAutoStart(omr.AutoStart());
        // The markers come from the scanner's own commands, not from the parameters, and are read
        // after the configuration is set.
        scanner->SetMarkers(scanner->Command(0), scanner->Command(1), scanner->Command(2));
        scanner->SetPrinter(omr.Printer());
        return scanner;
    }
    case kModelDrs: {
        auto scanner = std::make_unique<TDRSScanner>(&port, context, display);
        // DRS records come framed by STX and ETX.
        scanner->SetMarkers("\x02", "", "\x03");
        scanner->SetThresholds(omr.MinDark(), omr.MinDiff(), omr.MinAdd());
        scanner->SetSwapOutput(omr.SwapOutput());
        return scanner;
    }
    case kModelXr5:
        return std::make_unique<TXR5Scanner>(&port, context, display);
    case kModelAxiome:
        // No settings are passed here; the decode starts as null and must come through SetDecode
        // before RequestSheet, which otherwise skips the download and reads a record of length 0.
        return std::make_unique<TAxiomeScanner>(&port, context, display);
    case kModelScanmark:
    case kModelScantron: {
        // Held as the base type so both models share the setter calls below.
        std::unique_ptr<TScantronScanner> scanner;
        if (omr.Model() == kModelScanmark)
            scanner = std::make_unique<TScanmarkScanner>(&port, context, display);
        else
            scanner = std::make_unique<TScantronScanner>(&port, context, display);
        scanner->SetThresholds(omr.MinDark(), omr.MinDiff());
        scanner->SetTracks(omr.Tracks());
        scanner->SetPrinter(omr.Printer());
        scanner->SetSwapOutput(omr.SwapOutput());
        return scanner;
    }
    default:
        break;
    }
    const auto& models = TOMRParams::ModelList();
    // The bounds check keeps an unlisted number from indexing past the names: with five names,
    // model 7 is reported as "7".
    const std::string name = omr.Model() < models.size() ? models[omr.Model()] : std::to_string(omr.Model());
    throw Error("The reader model \"" + name + "\" cannot be used: this build has no driver for it");
}

} // namespace km
