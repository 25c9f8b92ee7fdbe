// Print > Reports of a response-file window: the report dialog over the
// window's candidate table, with the program's writers, option dialogs,
// printers, files and fonts.
#pragma once

#include "reports/forms/PrintOptionsForm.h"

#include <cstdint>
#include <filesystem>
#include <string>

class QWidget;

namespace km {

namespace dbase {
class Table;
}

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
};

// Shows "Print Reports" modally over the window `parent`.
void PrintResponseReports(ResponseReportsInput& input, QWidget* parent);

} // namespace km
