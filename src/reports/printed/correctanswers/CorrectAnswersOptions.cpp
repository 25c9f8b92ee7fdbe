// The [CorrectAnswers] and [Audit Report] sections of the settings file.
#include "reports/printed/correctanswers/CorrectAnswersOptions.h"

#include "platform/ini/IniFile.h"

namespace km {

namespace {

// Copies the two reports' options between their structs and the settings file, with a default for
// each key so that an absent one still leaves a defined option.
constexpr const char* kCorrectAnswers = "CorrectAnswers";
constexpr const char* kAuditReport = "Audit Report";

} // namespace

void CorrectAnswersOptions::LoadOptions(const ini::CustomIniFile& ini)
{
    // The key names must match those in SaveOptions, or a stored choice would be ignored and read
    // as the default. The defaults repeat the struct's initial values.
    ShowGrid = ini.readBool(kCorrectAnswers, "ShowGrid", true);
    ShowHighest = ini.readBool(kCorrectAnswers, "ShowHighest", true);
    ShowSubTests = ini.readBool(kCorrectAnswers, "ShowSubTests", true);
    ShowScoring = ini.readBool(kCorrectAnswers, "ShowScoring", true);
    ShowGrades = ini.readBool(kCorrectAnswers, "ShowGrades", true);
    ShowVersions = ini.readBool(kCorrectAnswers, "ShowVersions", true);
    ShowFeedback = ini.readBool(kCorrectAnswers, "ShowFeedback", true);
}

void CorrectAnswersOptions::SaveOptions(ini::CustomIniFile& ini) const
{
    ini.writeBool(kCorrectAnswers, "ShowGrid", ShowGrid);
    ini.writeBool(kCorrectAnswers, "ShowHighest", ShowHighest);
    ini.writeBool(kCorrectAnswers, "ShowSubTests", ShowSubTests);
    ini.writeBool(kCorrectAnswers, "ShowScoring", ShowScoring);
    ini.writeBool(kCorrectAnswers, "ShowGrades", ShowGrades);
    ini.writeBool(kCorrectAnswers, "ShowVersions", ShowVersions);
    ini.writeBool(kCorrectAnswers, "ShowFeedback", ShowFeedback);
}

void AuditOptions::LoadStyle(const ini::CustomIniFile& ini)
{
    // The number is compared at full width before it is narrowed to a byte: a stored 257 would
    // otherwise be cut to 1 and pass as the version scores.
    const std::int32_t stored = ini.readInteger(kAuditReport, "Style", kAuditResponses);
    Style = stored == kAuditVersionScores ? kAuditVersionScores : kAuditResponses;
}

void AuditOptions::SaveStyle(ini::CustomIniFile& ini) const
{
    ini.writeInteger(kAuditReport, "Style", Style);
}

} // namespace km
