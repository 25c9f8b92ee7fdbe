// The answer of the question dialog with "to all" answers, from the button
// pressed and the state of its controls.
#pragma once

namespace km {

enum class YesNoToAllButton { Yes, No, YesToAll, NoToAll };

// Answers the dialog hands back.
inline constexpr int kYesNoAnswerNone = 0;
inline constexpr int kYesNoAnswerYes = 1;
inline constexpr int kYesNoAnswerNo = 2;
inline constexpr int kYesNoAnswerYesToAll = 3;
inline constexpr int kYesNoAnswerNoToAll = 4;

// `radioIndex`: the item chosen in the Yes/No radio group (0 "Yes", 1 "No",
// -1 none); it decides what No means while the group is visible.
// `dontAsk`: "Don't ask this question again" is ticked, which turns Yes and
// No into their "to all" forms.
int YesNoToAllAnswer(YesNoToAllButton button, bool radioVisible, int radioIndex, bool dontAsk);

} // namespace km
