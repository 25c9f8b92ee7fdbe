// Print > Reports of a response-file window: the report dialog over the
// window's candidate table, with the program's writers, option dialogs,
// printers, files and fonts.
#pragma once

#include "reports/forms/PrintOptionsForm.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace km {

namespace dbase {
class Table;
}
namespace ini {
class CustomIniFile;
}
class FilePicker;
class RegionalSettings;
class TextPrompt;

struct ResponseReportsInput {
    TSystemRec& settings;
    MessageService& messages;
    const KeyState& keys;
    const ScoringList& scoring;
    TExamInfo& root;
    const TSheetDef& sheet;
    dbase::Table& candidates; // the working table, left on its row
    std::string responseFileName;
    bool hasSelected = false;
    ReportOutputMemory& memory;
    std::filesystem::path responseFile;
    std::uint16_t firstQuestionNumber = 1; // the file state's number of question 1
    // The program's Options dialog on one page alone ("Reporting",
    // "Certainty Marking"); the window hands it down, as reports cannot
    // reach the program's windows (required).
    std::function<void(const std::string& page)> showOptionsPage = {};
};

// What the report options dialogs are given besides the run.
struct ReportOptionsServices {
    ini::CustomIniFile& settingsFile;
    bool writable = false; // whether the dialogs that ask may store their options
    MessageService& messages;
    const RegionalSettings& regional;
    FilePicker& files;
    TextPrompt& prompt;
    // The program's Options dialog on one page alone; none disables the
    // buttons that lead there.
    std::function<void(const std::string& page)> showOptionsPage;
};

// The report dialog's Options: shows the options dialog of `kind` modally
// over `parent` for the run's chosen exam.
void ShowReportOptions(ReportOptionsKind kind, TReportOptions& options, ReportRunContext& context,
    const ReportOptionsServices& services, QWidget* parent);

// Shows "Print Reports" modally over the window `parent`.
void PrintResponseReports(ResponseReportsInput& input, QWidget* parent);

} // namespace km
