// The table of the nine standard reports and the report-list entries built
// from it.
#pragma once

#include "foundation/text/StringUtils.h"

#include <array>
#include <cstdint>
#include <string>

namespace km {

// One row of the standard report table.
struct TReportInfo {
    const char* Name;
    const char* ShortName; // used in file names and texts
    bool NeedsCandidates; // printing an empty file is disabled
    bool CandidateChoice; // the candidate choice applies
    bool TestQuestionChoice; // the test-question option applies
    bool CentreChoice; // the centre options apply
    bool ExamChoice; // an exam node must be chosen
};

inline constexpr int kStandardReportCount = 9;
// The id of the sheet's customer report in a report list.
inline constexpr std::int16_t kCustomerReportId = 10;

// Rows in report-id order: entry i is report i + 1.
inline constexpr std::array<TReportInfo, kStandardReportCount> StandardReports = {{
    {"Correct Answers Report", "correct answers", false, false, false, false, true},
    {"Absentee Report", "absentees", true, true, false, true, false},
    {"Item Analysis Report", "item analysis", true, true, true, false, true},
    {"Candidate Listing", "candidates", true, true, true, true, true},
    {"Score Distribution Histogram", "distribution", true, true, true, false, true},
    {"Audit Report", "audit", true, true, true, false, true},
    {"Certainty Marking Report", "Certainty Marking", true, true, true, false, false},
    {"Performance Breakdown", "breakdown", true, true, true, false, true},
    {"Response Analysis", "response analysis", true, true, true, false, true},
}};

// One entry of a report list.
struct TKMReport {
    std::string Name; // up to 255 characters
    std::string Extra1; // further texts of up to 255 characters, empty when created
    std::string Extra2;
    std::int16_t ReportId = 0; // 1 to 9 the standard reports, 10 the customer report

    bool operator==(const TKMReport&) const = default;
};

// A report list: report names, each with its entry.
using TReportList = TObjectStringList<TKMReport>;

// Adds one entry per standard report, in table order, under its name.
void addStandardReports(TReportList& reports);

} // namespace km
