// Where the reader settings file tollomr.ini lies, and the capture method
// it names.
#pragma once

#include <cstdint>
#include <filesystem>

namespace km {

// The full name of tollomr.ini: the first of the company's and program's
// folders where it can be written (each folder made when missing), copied
// there from another of them when missing. Found once, then kept for the
// process. Never fails; the file need not exist.
std::filesystem::path GetOMRIniFileName();
// Forgets the kept name, so the next call searches again (tests, and after
// the folders changed).
void ForgetOMRIniFileName();

// [Capture] Device of tollomr.ini: 1 OMR reader, 2 data-capture text files,
// 3 result files of an online test centre; 1 when the file or key is missing
// or not a number; values beyond a byte are held to 0..255.
std::uint8_t CaptureDevice();

} // namespace km
