// The score calculation's options as the program's settings give them.
#pragma once

#include "model/scores/ExamScores.h"

namespace km {

struct TSystemRec;

ExamScoreOptions ExamScoreOptionsFrom(const TSystemRec& settings);

} // namespace km
