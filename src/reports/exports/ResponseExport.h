// "Response Export": one delimited line per present candidate with the
// number, name and chosen user fields, then per question of the chosen exam
// node its score, its response character or feedback text, or the node's
// counts of correct, incorrect and void answers (optionally per sub-test).
#pragma once

#include "model/scoring/ResponseScoring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}
class CandidateRowSource;
class ExportLineSink;
class Progress;
class ScoringList;
class TExamInfo;
struct TSheetDef;

enum class ResponseExportContent { Scores, Responses, Feedback, Counts };

// The dialog's choices, kept in [ExportResponses].
struct ResponseExportOptions {
    int Exam = 0; // index in the depth-first exam list
    bool AllExams = false;
    bool Header = false;
    bool CandNo = true;
    bool CandName = false;
    std::vector<bool> Fields; // per additional field, in list order
    ResponseExportContent Content = ResponseExportContent::Scores;
    int Decimals = 2;
    bool SA = false;
    bool CommaSeparated = true;
    bool IncorrectOnly = true;

    // Sub-tests and header rows apply only to the counts.
    bool subExamsUsed() const noexcept { return Content == ResponseExportContent::Counts && AllExams; }
    bool headerUsed() const noexcept { return Content == ResponseExportContent::Counts && Header; }
};

// The additional fields the dialog offers: the sheet's user fields marked
// Exported, as 1-based user-field numbers.
std::vector<int> ExportedLookups(const TSheetDef& sheet);

ResponseExportOptions LoadResponseExportDefaults(const ini::CustomIniFile& settings,
    const std::vector<std::string>& fieldCaptions);
// Erases the section and writes every key.
void SaveResponseExportDefaults(ini::CustomIniFile& settings, const ResponseExportOptions& options,
    const std::vector<std::string>& fieldCaptions);

// The exam nodes depth first and their captions, one blank per level.
std::vector<TExamInfo*> ResponseExportNodes(TExamInfo& root);
std::string ResponseExportNodeCaption(const TExamInfo& node);

// Everything one run reads.
struct ResponseExportJob {
    const ScoringList& scoring;
    const TSheetDef& sheet;
    TExamInfo& root;
    ScoringSettings settings;
    ResponseExportOptions options;
    std::vector<int> fields;            // the additional fields in list order (user-field numbers)
    std::vector<std::string> captions;  // their captions, for the header row
    std::vector<std::string> feedback;  // one text per question; may be empty
    std::string listSeparator = ",";
    std::string decimalSeparator = ".";
};

// Writes the header rows and one line per candidate to `out`; the gauge
// follows the rows read. Returns the number of candidate lines.
long long WriteResponseExport(const ResponseExportJob& job, CandidateRowSource& rows, ExportLineSink& out,
    Progress& progress);

} // namespace km
