// Candidate-number check digits and the field validation of a sheet.
#pragma once

#include "foundation/services/MessageService.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace km {

struct TChecksum;
struct TFieldValidation;

// What the customers' own candidate-number rules need to know of the open
// response file.
struct CandidateNumberContext {
    std::string DecodeFile;      // the master exam's decode-file name
    std::int32_t ExamNumber = 0; // the file's exam number
};

// The weighted-digit check of a candidate number; a rule marked custom hands
// the decision to the customer's rule.
bool CheckCandidateNumber(std::string_view number, const TChecksum& rule, const CandidateNumberContext& file = {});

// The customer rule behind a custom check-digit rule: the BRAVEL rule for a
// sheet whose rule is named "BRAVEL" or whose decode file is "BRAVEL.DEC"
// (compared exactly); every number fails for any other custom rule.
bool IsValidCustomerCandidateNo(std::string_view number, std::string_view ruleName, const CandidateNumberContext& file);

// The BRAVEL rule: two check digits in characters 6 and 7 over the exam
// number ("%4.4d") followed by characters 1 to 5 of the candidate number.
bool CheckCandidateNoMod11(std::string_view number, std::int32_t examNumber);

// Checks a value of the captured data against the sheet's validation rule;
// `comparison` is the file name or exam number the caller compares with.
// A rule with a mask shows "Validation masks have not been implemented" and
// passes; when `maskNoticeShown` is given the notice shows only once.
bool ValidateFieldValue(std::string_view value, const TFieldValidation& rule, std::string_view comparison, bool trim,
                        MessageService& messages, bool* maskNoticeShown = nullptr);

} // namespace km
