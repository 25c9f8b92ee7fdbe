// Zip extraction with the property-and-method surface the program was written
// against: masks to extract, overwrite modes and numeric result codes.
#pragma once

#include "platform/Error.h"

#include <string>
#include <vector>

namespace km {

enum TXcdArchiveType { xatAuto, xatZip, xatSpannedZip, xatSelfExtZip, xatTar, xatGzip, xatGzippedTar, xatCab };
enum TXcdOverwrite { xowAsk, xowNever, xowAlways };
// Extract modes: only xecExtract is offered.
enum TXcdExtractMode { xecExtract = 0, xecFreshen = 1, xecUpdate = 2 };

// Results of Extract(xecExtract).
inline constexpr int xerSuccess = 0;
inline constexpr int xerWarnings = 40;       // a mask added nothing, or an overwrite was declined
inline constexpr int xerNothingToDo = 140;   // no item matched
inline constexpr int xerCreateFolder = 400;  // the extraction folder was missing and could not be made
inline constexpr int xerError = -1;          // the archive could not be opened or extracted

class EFakeXceedZipNotImplemented : public Error {
public:
    using Error::Error;
};

class TFakeXceedZip {
public:
    TXcdArchiveType ArchiveType = xatAuto;
    int Compression = 6; // kept; extraction does not use it
    std::string ExtractDirectory;
    std::vector<std::string> FilesToProcess;
    std::vector<std::string> Items; // kept; extraction does not use it
    TXcdOverwrite Overwrite = xowAsk;
    std::string StoredExtensions = ".ZIP;.LZH;.ARC;.ARJ;.ZOO";
    bool UsePaths = true;
    std::string ZipFileName;

    bool IncludeDirectoryEntries() const noexcept { return false; }

    // Extracts the items matching FilesToProcess (every item when it is
    // empty) into ExtractDirectory (the current folder when empty); returns
    // one of the xer codes. Files already present are kept unless Overwrite
    // is xowAlways (no question is asked). An archive with an entry that
    // would land outside the extraction folder ("..", an absolute path, a
    // drive letter, a link) is refused whole: -1 and nothing written. Modes
    // other than xecExtract throw EFakeXceedZipNotImplemented. FilesToProcess
    // is empty afterwards in every case.
    int Extract(int mode = xecExtract);

private:
    int extractTagged();
    bool m_declined = false;
};

} // namespace km
