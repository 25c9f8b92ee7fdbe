// Zip extraction with the property-and-method surface the program was written
// against: masks to extract, overwrite modes and numeric result codes.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

// Bounds on what one archive may unpack. The archives the program takes (sheet
// packages, manifests, online-test exports) hold a few definitions and decode
// files; an archive past any of these is refused whole before a byte is
// written, and the bytes actually unpacked are counted against them too.
inline constexpr std::uint64_t kZipMaxEntries = 1000;
inline constexpr std::uint64_t kZipMaxUnpackedBytes = 256ULL * 1024 * 1024;
inline constexpr std::uint64_t kZipMaxCompressionRatio = 1000; // unpacked to packed, per entry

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
    // drive letter, a link) is refused whole: -1 and nothing written. So is
    // one past the kZip limits, or one the target folder has no room for.
    // Files are unpacked into a hidden folder inside the target and moved
    // into place only once every one is complete, so a -1 leaves the target
    // folder as it was. Modes other than xecExtract throw
    // EFakeXceedZipNotImplemented. FilesToProcess is empty afterwards in
    // every case.
    int Extract(int mode = xecExtract);

    // Why the last Extract gave -1 (naming the archive and, for a refusal,
    // the limit passed); empty after any other result.
    const std::string& LastErrorText() const noexcept { return m_lastError; }

private:
    int extractTagged();
    bool m_declined = false;
    std::string m_lastError;
};

} // namespace km
