// The exam the scoring benchmarks share: 2400 responses (1200 answers with
// certainty marking) on a single-letter paper of five options whose
// versions 2 and 3 turn its questions and a true/false paper of four
// parts, each with range sub-tests and a chosen-question sub-test (10
// nodes), a version read from USER1 and a sortable USER2; and its
// candidates' random responses.
#pragma once

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/ModelLimits.h"
#include "model/sheet/SheetDef.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace km::bench {

struct FullScaleExam {
    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
    int half = 0; // the positions of each paper
};

inline void makeFullScaleExam(FullScaleExam& f, bool certainty)
{
    const int answers = certainty ? 1200 : 2400;
    const int half = answers / 2;
    const int parts = 4;
    const int singles = half;
    const int trueFalse = half / parts;
    f.half = half;
    f.sheet = test::sheetWithPapers({test::paperSpec(1, 5, half), test::paperSpec(0, parts, half)});
    f.sheet.Info.CM = certainty;
    f.sheet.Info.CMLevels = 3;
    f.sheet.Info.CMTags = "123";
    f.sheet.Info.Lookups.resize(2);
    f.sheet.Info.Lookups[0].VersionPaper = 1;
    f.sheet.Info.Lookups[1].Sortable = true;

    test::ScoringListBuilder builder(f.sheet.Info);
    builder.block(1).IncorrectScore = -0.5f;
    for (int q = 0; q < singles; ++q) {
        builder.single({0, 0, 0, 0, 0});
        builder.last().Values[static_cast<std::size_t>(1 + q % 5)] = 1;
        // Versions 2 and 3 show the paper's questions turned by one and two.
        builder.last().VersionQuestion[0] = static_cast<std::uint16_t>((q + 1) % singles + 1);
        builder.last().VersionQuestion[1] = static_cast<std::uint16_t>((q + 2) % singles + 1);
    }
    for (int q = 0; q < trueFalse; ++q)
        builder.trueFalse({1, 0, static_cast<float>(q % 2), 1});
    f.list = builder.build();
    f.list.header().LastVersionSlot = 2;

    f.root = test::examNode("Master", 1, answers);
    f.root->FirstQuestion = 1;
    f.root->QuestionCount = singles + trueFalse;
    const auto addPaper = [&](std::int16_t number, int first, int firstQuestion, int questions, int width) -> TExamInfo& {
        auto& paper = f.root->Children.add(test::examNode("Paper", first, half, number));
        paper.ExamPaper = number;
        paper.FirstQuestion = firstQuestion;
        paper.QuestionCount = questions;
        paper.PartsPerQuestion = static_cast<std::uint8_t>(width);
        paper.WeightedHigh = 100;
        return paper;
    };
    const auto addRange = [](TExamInfo& paper, int first, int count, int firstQuestion, int questions) {
        auto& sub = paper.Children.add(test::examNode("Sub", first, count));
        sub.ExamPaper = paper.ExamPaper;
        sub.FirstQuestion = firstQuestion;
        sub.QuestionCount = questions;
        sub.PartsPerQuestion = paper.PartsPerQuestion;
    };
    const auto addPick = [](TExamInfo& paper, int firstQuestion, int questions, int every) {
        auto& sub = paper.Children.add(test::examNode("Pick", -1, 0));
        sub.ExamPaper = paper.ExamPaper;
        sub.PartsPerQuestion = paper.PartsPerQuestion;
        for (int q = 0; q < questions; q += every)
            sub.Selection[static_cast<std::size_t>(firstQuestion + q - 1)] = 1;
    };
    auto& p1 = addPaper(1, 1, 1, singles, 1);
    const int third = singles / 3;
    addRange(p1, 1, third, 1, third);
    addRange(p1, 1 + third, third, 1 + third, third);
    addRange(p1, 1 + 2 * third, singles - 2 * third, 1 + 2 * third, singles - 2 * third);
    addPick(p1, 1, singles, 3);
    auto& p2 = addPaper(2, half + 1, singles + 1, trueFalse, parts);
    addRange(p2, half + 1, half / 2, singles + 1, trueFalse / 2);
    addRange(p2, half + 1 + half / 2, half - half / 2, singles + 1 + trueFalse / 2, trueFalse - trueFalse / 2);
    addPick(p2, singles + 1, trueFalse, 2);
    f.root->PercentStyle = 2;
    PrepareExamTree(*f.root, &f.sheet, f.root->ResponseCount);
    f.layout = test::paperLayout(*f.root, f.sheet);
}

// One candidate's responses at their full length into `out`: letters,
// blanks and multiple marks on the first paper, true/false parts and
// blanks on the second, then certainty marks or blanks.
inline void fullScaleResponses(std::mt19937& rng, const FullScaleExam& f, std::string& out)
{
    const auto pickOf = [&](const char* chars) {
        const auto n = std::char_traits<char>::length(chars);
        return chars[std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)];
    };
    out.clear();
    out.reserve(kMaxResponses);
    for (int p = 0; p < f.half; ++p)
        out += pickOf("ABCDEABCDE <");
    for (int p = 0; p < f.half; ++p)
        out += pickOf("TFTF ");
    while (static_cast<int>(out.size()) < kMaxResponses)
        out += f.sheet.Info.CM ? pickOf("123 ") : ' ';
}

} // namespace km::bench
