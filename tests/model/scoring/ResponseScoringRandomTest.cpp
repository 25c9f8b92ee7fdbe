// Random exams (fixed seed) of mixed papers, versions and sub-tests, scored by
// the marking core and by a plain reference scorer written here from the rules.
// Response buffers are exactly as long as generated: AddressSanitizer sees overreads.
#include "model/scoring/ResponseScoring.h"

#include "fixtures/ExamFixtures.h"
#include "fixtures/ScoringFixtures.h"
#include "model/scoring/CandidateInfo.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace km {
namespace {

// Bounds the paper search in paperOf(), whose result indexes the scoring blocks and the versions;
// generated exams have at most four papers, so the limit is not reached here.
constexpr int kMaxModelPapers = 16;

// What a generated node is meant to hold, kept beside the tree so the
// reference does not have to work it out from the node's fields.
struct NodePlan {
    // Not owned: points into the tree under RandomExam::root, so a plan is usable only while its
    // exam lives.
    TExamInfo* node = nullptr;
    // Read only for the trace message, since the scorer finds papers from question numbers. A root
    // that acts as its own leaf gets 0 instead of -1.
    int paper = -1;              // 0-based paper of a sub-test; -1 for the root
    // Numbered from 1 across the whole exam, not per paper. May be empty for a non-contiguous
    // node.
    std::set<int> questions;     // master questions the node holds
    // True when no sub-tests hang below the node; certainty scoring draws its scope from leaves
    // alone.
    bool leaf = false;
    // False when the questions are marked one by one in the node's Selection instead of given as a
    // range.
    bool contiguous = true;
};

// One generated exam. The four per-paper vectors run in parallel and share the 0-based paper
// index, while the question and position numbers stored in them start at 1.
struct RandomExam {
    TSheetDef sheet;
    ScoringList list;
    std::unique_ptr<TExamInfo> root;
    TPaperInfo layout;
    std::vector<NodePlan> nodes;
    // Per 0-based paper: first question, first position, questions, width.
    std::vector<int> firstQuestion, firstPosition, questionCount, width;
    // Answer positions of all papers together. The certainty marks follow the answers, so a
    // complete buffer holds twice this many characters.
    int positions = 0;
};

// Draws everything from one random engine, so adding, removing or reordering any draw changes
// every exam and response that comes after it.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : m_rng(seed) {}

    // Both ends are included, and low must not exceed high, which the standard distribution
    // requires.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    // Repeating a value in the list makes it more likely. The list must not be empty, or the upper
    // bound passed to pick() would be -1.
    template <typename T> T among(std::initializer_list<T> values)
    {
        return *(values.begin() + pick(0, static_cast<int>(values.size()) - 1));
    }

    // Builds in dependency order: the sheet, then the per-paper numbers, then the scoring list and
    // the tree that read those numbers, and last the layout.
    RandomExam exam()
    {
        RandomExam e;
        const bool subTestSheet = chance(25);
        const int papers = pick(1, 4);
        std::vector<TPaperSpec> specs;
        for (int k = 0; k < papers; ++k) {
            const bool single = chance(50);
            const int parts = single ? pick(2, 6) : pick(1, 5);
            const int questions = pick(1, 12);
            // A single-answer question takes one position and a multi-part question one per part,
            // so 4 questions of 3 parts ask for 12 positions.
            specs.push_back(test::paperSpec(single ? 1 : 0, parts, single ? questions : questions * parts));
        }
        if (subTestSheet) {
            std::vector<test::SubTestLayout> layouts;
            for (const auto& s : specs)
                layouts.push_back({"Part", SpecQuestions(s, s.SheetStyle != 0), s.SheetStyle, s.Parts, s.MaxResps});
            e.sheet = test::sheetWithSubTests(layouts);
        } else {
            e.sheet = test::sheetWithPapers(specs);
        }
        // 6 lies above the five levels the reference clamps to, and the longest tag string below
        // has two characters past the five tags it accepts.
        e.sheet.Info.CMLevels = pick(1, 6);
        e.sheet.Info.CMTags = among<const char*>({"123", "12345", "1234567"});

        // Both counters start at 1 and always stand one past the papers done so far. With 4
        // three-part questions and then 5 single-answer ones, the papers start at questions 1 and
        // 5 and positions 1 and 13, and the exam has 17 positions.
        int question = 1;
        int position = 1;
        for (const auto& s : specs) {
            const bool single = s.SheetStyle != 0;
            e.firstQuestion.push_back(question);
            e.firstPosition.push_back(position);
            e.questionCount.push_back(SpecQuestions(s, single));
            e.width.push_back(single ? 1 : s.Parts);
            question += e.questionCount.back();
            position += s.MaxResps;
        }
        e.positions = position - 1;
        e.list = scoringList(e, question - 1);
        buildTree(e, subTestSheet);
        // Needs the finished tree, after finish() has settled each node's ExamPaper.
        e.layout = test::paperLayout(*e.root, e.sheet);
        return e;
    }

    // Returns exactly the requested number of characters with no terminator; a length of 0 gives
    // an empty buffer.
    std::vector<char> responses(int length)
    {
        static constexpr char kChars[] = "ABCDEFZTFD <>12345670";
        std::vector<char> r(static_cast<std::size_t>(length));
        for (auto& c : r) {
            // sizeof counts the literal's terminator, hence the 2 to end on the last written
            // character. A drawn '0' is turned into the NUL character, which could not be listed
            // as easily.
            c = kChars[pick(0, static_cast<int>(sizeof kChars) - 2)];
            if (c == '0')
                c = '\0';
            // About one character in twenty is passed through responseCode(); the reference looks
            // only at the low seven bits of whatever comes back.
            if (chance(5))
                c = responseCode(c, true);
        }
        return r;
    }

    // One version per paper. The reference maps questions only for 2 to 11, so -1, 0, 1, 12 and 99
    // must act as no mapping. Versions 2 to 4 use slots that scoringList() fills; 11 uses slot 9,
    // which it leaves alone.
    PaperVersions versions()
    {
        PaperVersions v{};
        for (auto& x : v)
            x = among({-1, 0, 1, 2, 3, 4, 11, 12, 99});
        return v;
    }

private:
    // Needs the sheet and questionCount already filled in. Gives each paper its own scoring block
    // and each question a record with random contents.
    ScoringList scoringList(const RandomExam& e, int questions)
    {
        test::ScoringListBuilder builder(e.sheet.Info);
        for (std::size_t k = 0; k < e.questionCount.size(); ++k) {
            auto& block = builder.block(static_cast<int>(k));
            block.CorrectScore = among({1.0f, 2.0f, 0.5f});
            block.IncorrectScore = among({0.0f, -1.0f, -0.25f});
            block.DontKnowScore = among({0.0f, -0.5f});
            block.VariableScoring = chance(30);
        }
        // No paper owns the extra records, so the reference must neither score them nor accept
        // them as the target of a version mapping.
        const int records = questions + (chance(20) ? pick(1, 3) : 0); // a few beyond the sheet
        for (int j = 1; j <= records; ++j) {
            // Adds a record only to overwrite it. In a single-answer record Values[0] is for
            // anything but a letter and Values[1] for 'A'; in a multi-part record the index is the
            // part number.
            builder.single({});
            auto& r = builder.last();
            for (auto& v : r.Values)
                v = among({-1.0f, 0.0f, 0.5f, 1.0f, 2.0f});
            // Covers both edges: with 0 items no answer is valid in certainty mode, and 27 is one
            // more than there are letters.
            r.ItemCount = static_cast<std::uint8_t>(pick(0, 27));
            r.TestQuestion = chance(10);
            // Mixes unusable targets (0 and records + 5), the question itself, listed twice to be
            // likelier, and targets several questions may share.
            for (std::size_t slot = 0; slot < 3; ++slot)
                r.VersionQuestion[slot] = static_cast<std::uint16_t>(among({0, 1, j, j, pick(1, records), records + 5}));
        }
        auto list = builder.build();
        // Set after build() so that it has the last word. A negative slot switches version mapping
        // off even though the records carry version questions.
        if (chance(20))
            list.header().LastVersionSlot = -1;
        else if (list.header().LastVersionSlot < 0 && chance(50))
            list.header().LastVersionSlot = 2;
        return list;
    }

    // Builds the node tree and the matching plans together. The root's plan goes in front at the
    // end, which does not disturb the other plans because they point into the tree and not into
    // the vector.
    void buildTree(RandomExam& e, bool subTestSheet)
    {
        const int papers = static_cast<int>(e.questionCount.size());
        e.root = test::examNode("Master", 1, e.positions);
        e.root->FirstQuestion = 1;
        e.root->QuestionCount = e.firstQuestion.back() + e.questionCount.back() - 1;
        NodePlan rootPlan{e.root.get(), -1, {}, false, true};
        for (int q = 1; q <= e.root->QuestionCount; ++q)
            rootPlan.questions.insert(q);

        // Several papers or a sheet with sub-test parts need paper nodes; a lone paper gets one
        // only some of the time, so both tree shapes occur.
        const bool paperNodes = subTestSheet || papers > 1 || chance(30);
        if (!paperNodes) {
            // One paper without paper nodes: the root keeps ExamPaper 0, as
            // the response-file reader leaves it.
            e.root->PartsPerQuestion = static_cast<std::uint8_t>(e.width[0]);
            // Either the root is the only leaf, or it gets sub-tests that also carry ExamPaper 0,
            // which inScope() reads as paper 1.
            if (chance(50)) {
                rootPlan.leaf = true;
                rootPlan.paper = 0;
            } else {
                addSubTests(e, *e.root, 0, 0);
            }
            e.nodes.insert(e.nodes.begin(), rootPlan);
            finish(e);
            return;
        }
        for (int k = 0; k < papers; ++k) {
            const auto number = static_cast<std::int16_t>(k + 1);
            auto& paper = e.root->Children.add(test::examNode("Paper", e.firstPosition[k],
                                                              e.questionCount[k] * e.width[k], number));
            paper.ExamPaper = number;
            paper.FirstQuestion = e.firstQuestion[k];
            paper.QuestionCount = e.questionCount[k];
            paper.PartsPerQuestion = static_cast<std::uint8_t>(e.width[k]);
            NodePlan plan{&paper, k, {}, true, true};
            for (int q = 0; q < e.questionCount[k]; ++q)
                plan.questions.insert(e.firstQuestion[k] + q);
            e.nodes.push_back(plan);
            // Kept as an index because addSubTests() appends to the same vector, and a reference
            // to the plan could dangle after it grows.
            const std::size_t at = e.nodes.size() - 1;
            // Once a paper has sub-tests it is no longer a leaf, so in certainty mode its
            // questions outside those sub-tests do not count.
            if (chance(60) && addSubTests(e, paper, k, number) > 0)
                e.nodes[at].leaf = false;
        }
        e.nodes.insert(e.nodes.begin(), rootPlan);
        finish(e);
    }

    // Adds one or two sub-tests below parent and returns how many. They are drawn independently,
    // so they may overlap or leave questions uncovered.
    int addSubTests(RandomExam& e, TExamInfo& parent, int k, std::int16_t examPaper)
    {
        const int count = pick(1, 2);
        for (int i = 0; i < count; ++i) {
            NodePlan plan{nullptr, k, {}, true, chance(70)};
            std::unique_ptr<TExamInfo> node;
            if (plan.contiguous) {
                // Questions a up to but not including b, counted from 0 within the paper and never
                // empty. On a paper starting at question 5 and position 13 with width 3, a = 1 and
                // b = 3 give questions 6 and 7 at positions 16 to 21.
                const int a = pick(0, e.questionCount[k] - 1);
                const int b = pick(a + 1, e.questionCount[k]);
                node = test::examNode("Sub", e.firstPosition[k] + a * e.width[k], (b - a) * e.width[k]);
                node->FirstQuestion = e.firstQuestion[k] + a;
                node->QuestionCount = b - a;
                for (int q = a; q < b; ++q)
                    plan.questions.insert(e.firstQuestion[k] + q);
            } else {
                // Has no position range of its own; the questions it holds are known only from
                // Selection.
                node = test::examNode("Chosen", -1, 0);
                for (int q = 0; q < e.questionCount[k]; ++q) {
                    if (chance(50)) {
                        // Selection counts from 0 over the whole exam, so question 5 sets entry 4.
                        node->Selection[static_cast<std::size_t>(e.firstQuestion[k] + q - 1)] = 1;
                        plan.questions.insert(e.firstQuestion[k] + q);
                    }
                }
                // Known only after the draw, and 0 if no question was chosen; such a node must
                // then score nothing.
                node->ResponseCount = static_cast<std::int32_t>(plan.questions.size()) * e.width[k];
            }
            node->ExamPaper = examPaper;
            node->PartsPerQuestion = static_cast<std::uint8_t>(e.width[k]);
            plan.node = &parent.Children.add(std::move(node));
            e.nodes.push_back(plan);
        }
        return count;
    }

    // Must run after the last node is added, since it visits the plans rather than the tree.
    static void finish(RandomExam& e)
    {
        for (auto& plan : e.nodes) {
            // The mark for the answer at position p stands at p + positions: with 17 positions,
            // answer 3 has its mark at 20.
            plan.node->CMOffset = e.positions;
            // The range functions put a non-contiguous node of a sheet with
            // sub-test parts on paper 1; do it up front so every call sees it.
            if (!plan.contiguous && e.sheet.Info.hasSubTestParts())
                plan.node->ExamPaper = 1;
        }
    }

    std::mt19937 m_rng;
};

// The reference: the scoring rules spelt out for one candidate and node.
struct Expected {
    // Sum of the question subtotals, each already raised to 0 where NegativeZero asks for it.
    float total = 0;
    // Set by any counted position that holds something other than a blank or '<'.
    bool answered = false;
    // Parts marked in certainty mode, blank and invalid ones included. This and the two fields
    // below stay 0 in plain mode.
    int counted = 0;
    int correct = 0;
    // Number of marked parts without a usable certainty level, unless a no-response setting covers
    // that outcome.
    float noCertainty = 0;
};

// Keeps references to the exam and the settings, so both must outlive it.
class ReferenceScorer {
public:
    ReferenceScorer(const RandomExam& e, const ScoringSettings& settings) : m_e(e), m_settings(settings) {}

    // Walks the questions in the order they stand on the sheet. The place in the buffer and the
    // scoring block come from the sheet question j, while the record, the scope and the node's
    // membership come from the master question f it stands for.
    Expected score(std::string_view responses, const NodePlan& plan, const PaperVersions& versions, bool cm) const
    {
        const auto& info = m_e.sheet.Info;
        const auto& records = m_e.list.questions();
        const int n = static_cast<int>(records.size());
        Expected out;
        int position = 1;
        for (int j = 1; j <= n; ++j) {
            const int paper = paperOf(j);
            // Skipping without advancing position is harmless, because records without a paper
            // come after all the real questions.
            if (paper < 0)
                continue;
            // On version 3, question 4 looks in slot 1 of its own record. If that holds 7 and 7 is
            // on a paper, record 7 scores the answer; otherwise question 4 keeps its own record.
            const int v = versions[static_cast<std::size_t>(paper)];
            int f = j;
            if (v >= 2 && v <= 11 && m_e.list.header().LastVersionSlot >= 0) {
                const int k = records[static_cast<std::size_t>(j - 1)].VersionQuestion[static_cast<std::size_t>(v - 2)];
                if (k >= 1 && k <= n && paperOf(k) >= 0)
                    f = k;
            }
            const auto& r = records[static_cast<std::size_t>(f - 1)];
            const auto& block = m_e.list.header().Papers[static_cast<std::size_t>(paper)];
            const bool single = IsSingleAnswerSpec(*PaperSpecOfIndex(info, paper));
            const bool excluded = r.TestQuestion && !m_settings.IncludeTestQns;
            // Tested with f, not j, so a node collects its own master questions wherever a version
            // has moved them.
            const bool counted = (!cm || inScope(plan, f)) && holds(plan, f) && !excluded;
            const int width = single ? 1 : PaperSpecOfIndex(info, paper)->Parts;
            float sum = 0;
            for (int t = 0; t < width; ++t) {
                const int part = single ? 0 : t + 1;
                // Parts beyond the record's item count neither score nor count as answered, yet
                // position still moves on by the full width below.
                if (!single && part > r.ItemCount)
                    continue;
                const char c = at(responses, position + t);
                float s = 0;
                if (cm) {
                    // Parts out of scope must not reach certaintyMark(), since it also updates the
                    // counters.
                    if (counted)
                        s = certaintyMark(responses, r, block, single, part, position + t, plan.node->CMOffset, out);
                } else {
                    s = excluded ? 0 : plainScore(r, block, single, part, c);
                }
                if (counted) {
                    sum += s;
                    // at() yields a blank beyond the buffer, so missing responses never make the
                    // candidate count as answered.
                    if (c != ' ' && c != '<')
                        out.answered = true;
                }
            }
            // Applied per question, not per part or to the total: parts scoring 1, -1 and -1 sum
            // to -1 and become 0. Single-answer questions keep their negative score.
            if (!single && m_settings.NegativeZero && sum < 0)
                sum = 0;
            out.total += sum;
            position += width;
        }
        return out;
    }

private:
    // Positions start at 1. Anything outside the buffer reads as a blank, which is how short
    // responses are scored, and the mask drops the top bit.
    static char at(std::string_view responses, int position)
    {
        if (position < 1 || position > static_cast<int>(responses.size()))
            return ' ';
        return static_cast<char>(responses[static_cast<std::size_t>(position - 1)] & 0x7F);
    }

    // Returns the 0-based paper, or -1 for a number on no paper, such as an extra record.
    int paperOf(int q) const
    {
        for (std::size_t k = 0; k < m_e.firstQuestion.size() && k < kMaxModelPapers; ++k)
            if (q >= m_e.firstQuestion[k] && q < m_e.firstQuestion[k] + m_e.questionCount[k])
                return static_cast<int>(k);
        return -1;
    }

    bool holds(const NodePlan& plan, int q) const { return plan.questions.count(q) > 0; }

    // In certainty mode only questions of the node's leaf sub-tests count. A
    // leaf is looked up on its paper in force (paper 1 when it has none).
    bool inScope(const NodePlan& plan, int q) const
    {
        for (const auto& leaf : m_e.nodes) {
            if (!leaf.leaf || !isUnder(*leaf.node, *plan.node))
                continue;
            // A node that finish() moved to paper 1 while holding questions of paper 2 therefore
            // brings none of them into scope.
            const int examPaper = std::max<int>(leaf.node->ExamPaper, 1) - 1;
            if (paperOf(q) == examPaper && holds(leaf, q))
                return true;
        }
        return false;
    }

    // A node counts as being under itself, which is what lets a leaf be scored as the node in
    // question.
    static bool isUnder(const TExamInfo& node, const TExamInfo& top)
    {
        for (const TExamInfo* n = &node; n; n = n->Parent)
            if (n == &top)
                return true;
        return false;
    }

    // For a single answer, 'C' reads Values[3] and anything but a capital letter reads Values[0];
    // the item count plays no part.
    float plainScore(const TQuestionScoring& r, const TPaperScoring& block, bool single, int part, char c) const
    {
        const auto& info = m_e.sheet.Info;
        if (single)
            return r.Values[static_cast<std::size_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0)];
        // Only 1 and 0 are real keys. Any other value, such as 0.5 or 2, gives the "don't know"
        // score whatever the candidate wrote, as does a response that is neither true nor false.
        const float key = r.Values[static_cast<std::size_t>(part)];
        const char k = key == 1 ? info.TrueChar : key == 0 ? info.FalseChar : info.DontKnowChar;
        if ((k != info.TrueChar && k != info.FalseChar) || (c != info.TrueChar && c != info.FalseChar))
            return block.DontKnowScore;
        return c == k ? block.CorrectScore : block.IncorrectScore;
    }

    // Marks one part by whether it is right and which certainty level was given, and updates the
    // counters in out. An invalid answer counts as wrong with no level, even if a mark was made.
    float certaintyMark(std::string_view responses, const TQuestionScoring& r, const TPaperScoring& block, bool single,
                        int part, int position, int offset, Expected& out) const
    {
        const auto& info = m_e.sheet.Info;
        const char c = at(responses, position);
        const int items = std::min<int>(r.ItemCount, 26);
        // With 3 items only 'A' to 'C' are valid for a single answer.
        const bool valid = r.ItemCount != 0
                           && (single ? c >= 'A' && c < 'A' + items : c == info.TrueChar || c == info.FalseChar);
        bool correct = false;
        int level = -1;
        if (valid) {
            const float s = plainScore(r, block, single, part, c);
            // A single answer is right if it earns the highest of all the record's values, so ties
            // are all right. For parts the comparison is unambiguous here: CorrectScore is at
            // least 0.5 and the other scores are never above 0.
            correct = single ? s == *std::max_element(r.Values.begin(), r.Values.end()) : s == block.CorrectScore;
            // The level is the tag's index: '2' in "12345" is level 1. It is not checked against
            // CMLevels.
            const auto tag = info.CMTags.find(at(responses, position + offset));
            if (tag != std::string::npos && tag < 5)
                level = static_cast<int>(tag);
        }
        const int levels = std::clamp(info.CMLevels, 1, 5);
        ++out.counted;
        if (correct)
            ++out.correct;
        // A missing level is recorded only when the setting for that outcome, right or wrong, does
        // not give it a score of its own.
        if (level < 0 && !(correct ? m_settings.CorrectNoResponse : m_settings.NoResponse))
            out.noCertainty += 1;
        // Meaningless when level is -1, so it may be used only behind the level checks below.
        const auto slot = static_cast<std::size_t>(level);
        // Without a level, a right answer gets the configured no-response score or else the mark
        // of the lowest level.
        if (correct)
            return static_cast<float>(level >= 0 ? m_settings.CorrectMarks[slot]
                                      : m_settings.CorrectNoResponse ? m_settings.CorrectNoResponseScore
                                                                     : m_settings.CorrectMarks[0]);
        // Without a level, a wrong answer gets the configured no-response score or else the mark
        // of the highest level in use: WrongMarks[2] when CMLevels is 3.
        return static_cast<float>(level >= 0 ? m_settings.WrongMarks[slot]
                                  : m_settings.NoResponse ? m_settings.NoResponseScore
                                                          : m_settings.WrongMarks[static_cast<std::size_t>(levels - 1)]);
    }

    const RandomExam& m_e;
    const ScoringSettings& m_settings;
};

// Every node of every exam is scored in both modes for four candidates. The ASSERT checks end the
// whole test at the first mismatch, and the traces name the trial and node.
TEST(ResponseScoringRandom, AgreesWithTheReferenceScorerAndStaysInsideItsBuffers)
{
    Generator gen(20261216);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        auto e = gen.exam();
        ScoringSettings settings;
        settings.IncludeTestQns = gen.chance(50);
        settings.NegativeZero = gen.chance(50);
        settings.NoResponse = gen.chance(30);
        settings.NoResponseScore = settings.NoResponse ? -3 : 0;
        settings.CorrectNoResponse = gen.chance(30);
        settings.CorrectNoResponseScore = settings.CorrectNoResponse ? 4 : 0;
        // The reference never reads this limit, so the scores compared below must not depend on
        // it.
        settings.MaxIncorrect = gen.pick(0, 100);
        const ReferenceScorer reference(e, settings);

        for (int candidate = 0; candidate < 4; ++candidate) {
            // Sometimes shorter than the answers, sometimes past the marks.
            const auto buffer = gen.responses(gen.pick(0, 2 * e.positions + 3));
            const std::string_view responses(buffer.data(), buffer.size());
            const auto versions = gen.versions();
            for (const auto& plan : e.nodes) {
                SCOPED_TRACE(plan.node->ExamName + " of paper " + std::to_string(plan.paper));
                for (const bool cm : {false, true}) {
                    const auto expected = reference.score(responses, plan, versions, cm);
                    TCertaintyMarkDetail detail;
                    // Declared anew for each mode, so nothing carries over from the plain run to
                    // the certainty run.
                    bool answered = false;
                    const float got = ScoreResponses(responses, e.list, e.sheet.Info, *plan.node, e.layout, cm,
                                                     detail, versions, answered, settings);
                    ASSERT_FLOAT_EQ(got, expected.total) << (cm ? "certainty" : "plain");
                    ASSERT_EQ(answered, expected.answered) << (cm ? "certainty" : "plain");
                    if (cm) {
                        ASSERT_EQ(detail.Answered, expected.counted);
                        ASSERT_EQ(detail.CorrectCount, expected.correct);
                        ASSERT_FLOAT_EQ(detail.NoCertainty, expected.noCertainty);
                    }
                }

                // The rest only has to stay inside its buffers and be sane.
                TCandidateInfo info;
                info.ResponseCodes.assign(responses);
                info.Versions = versions;
                info.SubTestSelection = "1011";
                const auto counts = CountAnswers(*plan.node, e.sheet, e.list, e.layout, info, settings);
                // Each position may fall into at most one of the three counts.
                EXPECT_LE(counts.correct + counts.wrong + counts.notAnswered, e.positions);
                TCertaintyMarkDetail detail;
                const float percent = CertaintyMarkingPercent(responses, e.list, e.sheet.Info, versions, detail,
                                                              e.layout, *plan.node, settings);
                // -1 stands for no result; any other percentage needs at least one marked answer
                // behind it.
                EXPECT_TRUE(percent == -1 || detail.Answered > 0);
                const auto range = CandidateScoreRange(e.list, e.sheet, *e.root, *plan.node, e.layout, &info, settings);
                EXPECT_LE(range.minimum, range.maximum);
                // The results of this call and the next are dropped; they run for their memory
                // accesses. The positions drawn include 0 and one past the last, just outside the
                // sheet.
                ExamResponseRange(*plan.node, e.sheet.Info, e.layout);
                SubTestOfQuestion(*plan.node, e.layout, gen.pick(0, e.positions + 1));
            }
            EXPECT_LE(BuildAnswerKeyText(e.list, e.sheet).size(), static_cast<std::size_t>(kMaxResponses));
            // Positions found once per version are the ones found one by one,
            // duplicate and missing version entries included.
            std::vector<VersionedPositions> byVersion;
            // Runs from 0 to 12 to cover both sides of the mapped range 2 to 11; the index in
            // byVersion equals the version.
            for (int v = 0; v <= 12; ++v)
                byVersion.emplace_back(e.list, v);
            for (int p = 0; p <= e.positions + 1; ++p) {
                const int paper = ScoringPaperOfResponse(e.sheet.Info, p);
                // kNoPaper must be skipped before the paper is used as an index into the scoring
                // blocks.
                if (paper == kNoPaper)
                    continue;
                const bool single = IsSingleAnswerSpec(*PaperSpecOfIndex(e.sheet.Info, paper));
                const auto& block = e.list.header().Papers[static_cast<std::size_t>(paper)];
                for (int v = 0; v <= 12; ++v)
                    ASSERT_EQ(byVersion[static_cast<std::size_t>(v)].of(single, block, p),
                              VersionedResponsePosition(single, block, e.list, v, p))
                        << "position " << p << ", version " << v;
            }
            for (int p = 0; p <= e.positions + 1; ++p) {
                const int paper = ScoringPaperOfResponse(e.sheet.Info, p);
                if (paper == kNoPaper)
                    continue;
                const bool single = IsSingleAnswerSpec(*PaperSpecOfIndex(e.sheet.Info, paper));
                const auto& block = e.list.header().Papers[static_cast<std::size_t>(paper)];
                IsPartInUse(e.list, p, block);
                // The candidate's drawn versions include -1 and 99, which the comparison above
                // does not reach.
                VersionedResponsePosition(single, block, e.list, versions[static_cast<std::size_t>(paper)], p);
            }
        }
    }
}

} // namespace
} // namespace km
