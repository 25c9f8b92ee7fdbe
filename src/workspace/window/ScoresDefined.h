// Whether a response file's answer key and scores may be used: the test the
// capture, response editing and report commands make before they run.
#pragma once

#include <string_view>

namespace km {

class ScoringList;
class TExamInfo;
struct TPaperInfo;
struct TSheetDef;

// False when the file has no answer key, or when some exam of its tree has a
// position without a key (see HasMissingKey).
bool ScoresDefined(TExamInfo& root, const TSheetDef& sheet, const ScoringList& list, bool checkCorrectAnswers);

// Whether `exam` or an exam below it has a missing key. `key` is the file's
// key text (one character per response position). The root's own range is
// looked at only when it has no children. On a true/false paper a question
// whose every part is keyed "don't know" is missing; on a paper without
// variable parts a position keyed blank or "<" is, and so is "*" (no best
// answer) when `checkCorrectAnswers`.
bool HasMissingKey(TExamInfo& exam, const TSheetDef& sheet, const ScoringList& list, const TPaperInfo& layout,
                   std::string_view key, bool checkCorrectAnswers);

} // namespace km
