// The File menu's custom export for a sheet that names a customer format:
// the candidates who attended, scored and sorted by number, written in the
// customer's own layout after the save dialogs.
#pragma once

#include "model/scores/ExamScores.h"
#include "reports/exports/CustomerFormats.h"

#include <filesystem>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}
class FilePicker;
class MessageService;
struct ReportRunContext;

// The scored candidates of the whole exam, by candidate number.
struct CustomerResults {
    std::vector<CustomerCandidate> candidates;
    TExamStatistics statistics; // of the master exam
    bool cancelled = false;     // the operator stopped the scoring: the list is partial
};

// Scores every candidate who attended on the master exam, and with
// `everyNode` on every node of the tree (with the answer counts of the master
// exam and the MIRLO user fields), with the given standard-deviation divisor.
// The context is pointed at the whole exam first.
CustomerResults GatherCustomerResults(ReportRunContext& context, bool everyNode, bool populationSD);

struct CustomerExportInput {
    ReportRunContext& context;                // the open response file
    const ini::CustomIniFile& settingsFile;   // [ItemAnalysis] StandardDeviation
    MessageService& messages;
    FilePicker& files;
    std::filesystem::path dataFolder;         // the save dialogs' folder; OKTAV's file goes there
    std::filesystem::path responseFile;       // MIRLO's folder and file name
};

// Runs the export the sheet names. A sheet naming no known format, a
// candidate or exam number that the layout cannot hold, or a file that
// cannot be written is told to the operator and leaves the file it concerns
// as it was; files already finished stay. True when every file was written.
bool RunCustomerExport(CustomerExportInput& input);

} // namespace km
