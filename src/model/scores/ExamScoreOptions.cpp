/*
 * Copies the scoring settings out of the program's settings record into a self-contained options
 * value, returned by value.
 */
#include "model/scores/ExamScoreOptions.h"

#include "model/settings/KMGlob.h"

namespace km {

ExamScoreOptions ExamScoreOptionsFrom(const TSystemRec& settings)
{
    ExamScoreOptions options;
    options.AllowNegativePercent = settings.AllowNegativePercent;
    auto& s = options.Scoring;
    s.IncludeTestQns = settings.IncludeTestQns;
    s.NegativeZero = settings.NegativeZero;
    const auto& cm = settings.CertaintyMarkSettings;
    // Stops at the shorter CorrectMarks, so sizes 3 and 5 copy entries 0 to 2; WrongMarks shares
    // the index without a bound of its own and must be at least that long on both sides.
    for (std::size_t k = 0; k < s.CorrectMarks.size() && k < cm.CorrectMarks.size(); ++k) {
        s.CorrectMarks[k] = cm.CorrectMarks[k];
        s.WrongMarks[k] = cm.WrongMarks[k];
    }
    s.NoResponse = cm.NoResponse;
    s.NoResponseScore = cm.NoResponseScore;
    s.CorrectNoResponse = cm.CorrectNoResponse;
    s.CorrectNoResponseScore = cm.CorrectNoResponseScore;
    s.MaxIncorrect = cm.MaxIncorrect;
    return options;
}

} // namespace km
