// What the report dialog knows of one report, in one place: its number and
// caption, its short name, which of the dialog's choices apply to it, which
// options dialog it has and how its writer is made. Each report declares its
// definition beside its writer and the registry (printed/ReportRegistry)
// lists them; the report list, the writers and the options dispatch read
// the definitions and nothing else.
#pragma once

#include "reports/ReportJob.h"

namespace km {

namespace ini {
class CustomIniFile;
}

// The sheet's customer report. Higher numbers are customer reports too and
// share its entry.
inline constexpr int kCustomerReport = 10;

// The options dialog of a report; the dialogs themselves live in the forms.
enum class ReportOptionsKind {
    None,
    CorrectAnswers,
    ItemAnalysis,
    CandidateListing,
    Histogram,
    Audit,
    CertaintyMarking,
    PerformanceBreakdown,
};

// The items of the dialog's candidate choice.
enum class CandidateChoiceItems {
    Attended,          // selected or all candidates who attended
    Registered,        // selected or all candidates, attended or not
    AttendedOrAbsent,  // the two of Attended, then the same including absentees
};

// The writer of a report whose print function takes the run and the settings
// file, which is how most reports are drawn.
template <auto Print>
ReportWriter WriterOverSettings(const ini::CustomIniFile& settings)
{
    return [&settings](canvas::ReportCanvas& canvas, ReportRunContext& context, const std::string& caption,
               std::uint8_t choice, TReportOptions& options) {
        Print(canvas, context, caption, choice, options, settings);
    };
}

struct ReportDefinition {
    // Makes the report's writer over the settings file it reads its layouts
    // and options from; the file outlives the writer.
    using WriterFactory = ReportWriter (*)(const ini::CustomIniFile& settings);

    int number = 0;
    const char* caption = "";            // as a new settings file lists it
    const char* shortName = nullptr;     // in default file names; none: the sheet names it
    bool needsCandidates = true;         // printing from an empty file is disabled
    bool candidateChoice = false;        // the candidate choice applies
    bool testQuestionChoice = false;     // the test-question option applies
    bool centreChoice = false;           // the centre options apply
    bool examChoice = false;             // an exam node may be chosen
    CandidateChoiceItems candidateItems = CandidateChoiceItems::Attended;
    ReportOptionsKind options = ReportOptionsKind::None;
    bool headingFollowsOptions = false;  // the organisation heading obeys the options' ShowOrgHeader
    WriterFactory makeWriter = nullptr;  // none: the report is listed but has no writer
};

} // namespace km
