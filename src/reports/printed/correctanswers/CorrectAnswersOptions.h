// The stored options of the Correct Answers Report ([CorrectAnswers]) and of
// the Audit Report ([Audit Report]): the report writers load them at the
// start of every run, their option dialogs show and store them.
#pragma once

#include <cstdint>

namespace km {

namespace ini {
class CustomIniFile;
}

// Which sections the Correct Answers Report prints; all on by default.
struct CorrectAnswersOptions {
    bool ShowGrid = true;
    bool ShowHighest = true;
    bool ShowSubTests = true;
    bool ShowScoring = true;
    bool ShowGrades = true;
    bool ShowVersions = true;
    bool ShowFeedback = true;

    void LoadOptions(const ini::CustomIniFile& settings);
    void SaveOptions(ini::CustomIniFile& settings) const;
};

// The Audit Report's style: the candidates' responses, or their scores under
// every version of the test.
inline constexpr std::uint8_t kAuditResponses = 0;
inline constexpr std::uint8_t kAuditVersionScores = 1;

struct AuditOptions {
    std::uint8_t Style = kAuditResponses;

    // A stored value other than the two styles reads as the responses.
    void LoadStyle(const ini::CustomIniFile& settings);
    void SaveStyle(ini::CustomIniFile& settings) const;
};

} // namespace km
