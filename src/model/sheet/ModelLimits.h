// The fixed sizes of the exam data model. Counts beyond them are refused
// where data enters (files, packages, imports, editors), never clamped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km {

// Response positions of one candidate (one byte each in the response string).
inline constexpr int kMaxResponses = 2400;
// Questions of one exam tree: the size of a node's selection array.
inline constexpr int kMaxQuestions = 2400;
// Candidates of one response file.
inline constexpr int kMaxCandidates = 32000;
// Papers or sub-test parts of one sheet.
inline constexpr int kMaxPapers = 16;
// User fields (lookups) of one sheet: the USER1 to USER16 columns.
inline constexpr int kMaxLookups = 16;
// Nodes of one exam tree.
inline constexpr int kMaxExamNodes = 100;
// Answer letters (or true/false parts) of one question: "A" to "Z".
inline constexpr int kMaxItemsPerQuestion = 26;
// Certainty levels a sheet may carry.
inline constexpr int kMaxCertaintyLevels = 5;
// Weights of a check-digit rule, positions 1 to 12.
inline constexpr int kChecksumWeights = 12;

// The 0-based paper index that means "no paper holds this question or position".
inline constexpr int kNoPaper = 17;

// Text limits of the shared records (a length byte and up to n characters in
// stored form).
inline constexpr std::size_t kMaxNameLength = 255;
inline constexpr std::size_t kMaxStoredSubjectLength = 50;
inline constexpr std::size_t kGradeSchemeNameLength = 30;
inline constexpr std::size_t kGradeTextLength = 20;
inline constexpr int kGradeRows = 30;

} // namespace km
