// The statistics export run: scores the chosen exam (once for all
// candidates, then once per value of the sortable user field when asked),
// runs the item statistics and writes one row of value texts per response
// position or per question to a delimited text file.
#pragma once

#include "model/resfile/OpenResponseFile.h"
#include "reports/exports/StatsExportColumns.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace km {

class ByteSink;
class MessageService;
struct ReportRunContext;
struct TReportOptions;

struct StatsExportRequest {
    std::uint8_t candidateChoice = 1; // 0 selected who attended, 1 all who attended
    bool byGroup = false;
    int groupFieldNo = 0;             // 1-based user field of the groups
    bool responseStats = true;        // a row per counted response, else per question
    std::vector<StatColumn> columns;  // in output order
    bool fieldNames = false;
    bool shortNames = false;
    std::string fieldDelimiter = ",";
    std::string recordDelimiter = "\r\n";
    std::string decimalSeparator = ".";
    std::filesystem::path exportFile;

    // The question-bank file in place of the text file: one file, a block
    // per group; the column and delimiter choices do not apply.
    bool questionBank = false;
    std::uint16_t firstQuestionNumber = 1; // the response file's number of question 1
    // Asks the exam's subject and date when the sheet requires a subject
    // and the exam has none; no answer ends the run without a word.
    TestNumberPrompt examDetails;
    // Stands between the bank file and its temporary (tests fail writes).
    std::function<ByteSink&(ByteSink& file)> sinkFilter;
};

struct StatsExportResult {
    std::vector<std::filesystem::path> written;
    bool failed = false;
};

// The distinct values of USER<field> among the rows the choice takes,
// compared and sorted without regard to case (the first spelling kept).
std::vector<std::string> collectGroupValues(ReportRunContext& context, std::uint8_t choice, int field);

// The whole export into the files; the boxes go through `messages`, the
// hints and gauge through the context's progress. The context's exam is the
// node to export.
StatsExportResult createStatsExport(ReportRunContext& context, const TReportOptions& options,
    const StatsExportRequest& request, MessageService& messages);

} // namespace km
