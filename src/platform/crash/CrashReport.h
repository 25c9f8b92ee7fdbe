// Writes "bugreport.txt" when something no handler caught ends the program:
// an exception that reaches std::terminate or a fatal signal. Nothing is sent
// anywhere; the report is appended to the file and the user is told where it is.
#pragma once

#include <filesystem>
#include <string_view>

namespace km::crash {

// Sets the report file and the program's version line and hooks
// std::terminate and the fatal signals. Called once at start-up, before
// anything else can fail; a later call only changes the file and version.
void installCrashReport(const std::filesystem::path& reportFile, std::string_view versionText);

// Appends one report (the text, the version and the current stack) to the
// report file and tells the user where it is on the standard error stream.
// For the last-chance handlers of the program: the event loop's catch-all.
void writeCrashReport(std::string_view errorText) noexcept;

// The report file set by installCrashReport (empty before).
std::filesystem::path crashReportFile();

} // namespace km::crash
