// The answer rules of the Yes/No/to-all question.
#include "foundation/services/YesNoToAll.h"

namespace km {
namespace {

int yes(bool dontAsk)
{
    return dontAsk ? kYesNoAnswerYesToAll : kYesNoAnswerYes;
}

int no(bool dontAsk)
{
    return dontAsk ? kYesNoAnswerNoToAll : kYesNoAnswerNo;
}

} // namespace

int YesNoToAllAnswer(YesNoToAllButton button, bool radioVisible, int radioIndex, bool dontAsk)
{
    switch (button) {
    case YesNoToAllButton::Yes:
        return yes(dontAsk);
    case YesNoToAllButton::No:
        // While the radio group shows, No confirms the chosen item: index 0 with dontAsk set gives
        // kYesNoAnswerYesToAll (3), index 1 without it gives kYesNoAnswerNo (2), and -1 gives
        // kYesNoAnswerNone.
        if (!radioVisible)
            return no(dontAsk);
        if (radioIndex == 0)
            return yes(dontAsk);
        if (radioIndex == 1)
            return no(dontAsk);
        return kYesNoAnswerNone;
    case YesNoToAllButton::YesToAll:
        return kYesNoAnswerYesToAll;
    case YesNoToAllButton::NoToAll:
        return kYesNoAnswerNoToAll;
    }
    // Reached only by a button value outside the four enumerators, since every case above returns.
    return kYesNoAnswerNone;
}

} // namespace km
