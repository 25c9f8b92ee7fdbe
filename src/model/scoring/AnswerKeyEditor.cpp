// The answer-key editor's grid, paper by paper, and its store into the
// scoring list.
#include "model/scoring/AnswerKeyEditor.h"

#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/ResponseCodes.h"
#include "model/scoring/ScoringList.h"
#include "model/sheet/SheetDef.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace km {

namespace {

// A typed or stored score: the program's fixed format, with a comma taken
// as the decimal point the key filter lets through.
std::optional<double> readScore(std::string text)
{
    // The text is a copy, so the caller's cell keeps its comma; "0,5" is parsed as 0.5. Text that
    // does not parse gives no value, and each caller decides what stands in for it.
    std::replace(text.begin(), text.end(), ',', '.');
    return parseStoredFloat(text);
}

// An empty setting and one that cannot be parsed both give the fallback, so a bad setting does not
// stop a paper from loading.
float scoreSetting(const std::string& text, float fallback)
{
    const auto value = text.empty() ? std::nullopt : readScore(text);
    return value ? static_cast<float>(*value) : fallback;
}

// Options count from 1: option 1 gives "A", option 3 gives "C".
std::string optionLetter(int option) { return std::string(1, static_cast<char>('A' + option - 1)); }

// cell() and the const rowObject() return references, so their answers for a place outside the
// grid must be objects that outlive the call.
const std::string kEmpty;
const std::optional<TQuestionInfo> kNoRowObject;

} // namespace

AnswerKeyEditorModel::AnswerKeyEditorModel(AnswerKeyContext context) : m_context(std::move(context))
{
    // The other methods use these four pointers without testing them again, so a missing one has
    // to stop the construction.
    if (!m_context.Exam || !m_context.Sheet || !m_context.Scoring || !m_context.Messages)
        throw std::invalid_argument("the answer-key editor needs an exam, a sheet, a scoring list and messages");
    // A provisional grid until LoadPaper sizes it. m_cells and m_rowObjects share one row index
    // and must keep the same length through every resize, insert and erase.
    m_cells.assign(50, std::vector<std::string>(static_cast<std::size_t>(m_columns)));
    m_rowObjects.resize(50);
}

void AnswerKeyEditorModel::FirstLoad()
{
    // A second call must not reload, since LoadPaper would overwrite what has been typed into the
    // grid.
    if (m_loaded)
        return;
    m_papers.Load(*m_context.Exam, *m_context.Sheet);
    const auto& info = m_context.Sheet->Info;
    m_tabs.clear();
    if (info.hasSubTestParts()) {
        // PaperNames counts from 1 while m_tabs counts from 0, so part k gets tab k - 1.
        for (std::size_t k = 1; k <= info.SubTestParts.size() && k <= kMaxPapers; ++k)
            m_tabs.push_back(m_papers.PaperNames[k]);
    } else {
        for (int n = 1; n <= info.PaperCount && n <= kMaxPapers; ++n)
            if (m_papers.Questions[static_cast<std::size_t>(n)] != 0)
                m_tabs.push_back("Paper &" + std::to_string(n));
    }
    const auto feedbackFile = std::filesystem::path(m_context.DataFile).replace_extension(".obj");
    // The feedback has to be in m_feedback before LoadPaper runs below, because LoadPaper copies
    // each line into its row object. Without a locked exam or the file, the rows get no text from
    // here.
    if (m_context.Exam->Locked && std::filesystem::exists(feedbackFile)) {
        LoadStringsFromFile(*m_context.Messages, m_feedback, feedbackFile);
    }
    m_currentTab = 0;
    m_papers.CurrentPaper = 1;
    LoadPaper(0);
    // Set last, so that a LoadPaper that throws leaves the model unloaded and a later call tries
    // again.
    m_loaded = true;
}

int AnswerKeyEditorModel::paperCount() const
{
    const auto& info = m_context.Sheet->Info;
    return info.hasSubTestParts() ? static_cast<int>(info.SubTestParts.size()) : info.PaperCount;
}

const TPaperSpec* AnswerKeyEditorModel::currentSpec() const noexcept
{
    // CurrentPaper may still be 0 before the first load; it is then taken as paper 1.
    return GetPaperSpec(*m_context.Sheet, std::max<int>(m_papers.CurrentPaper, 1));
}

std::string AnswerKeyEditorModel::caption() const
{
    if (paperCount() <= 1)
        return "Correct Answers";
    return "Correct Answers - Paper " + std::to_string(m_papers.CurrentPaper);
}

bool AnswerKeyEditorModel::captureEnabled() const noexcept
{
    return m_context.Settings.CaptureDevice == 1 || m_context.Settings.CaptureDevice == 2;
}

const std::string& AnswerKeyEditorModel::examName() const { return m_context.Exam->ExamName; }

void AnswerKeyEditorModel::SwitchPaper(int tab)
{
    // The store must come first: it writes the grid to the records of CurrentPaper, so changing
    // the paper before it would put these answers under the wrong paper, and LoadPaper would then
    // replace the cells.
    StoreAnswerKey();
    m_currentTab = tab;
    m_papers.CurrentPaper = static_cast<std::uint16_t>(tab + 1);
    LoadPaper(tab);
}

float AnswerKeyEditorModel::DefaultIncorrectScore(int paper) const
{
    if (!m_context.Settings.NegativeScoring)
        return 0;
    const auto* spec = GetPaperSpec(*m_context.Sheet, paper);
    // With a correct score of 1 this makes blind guessing come out at zero: five options give -1 /
    // 4 = -0.25, and 1 - 4 * 0.25 = 0. A single option is kept out because it would divide by
    // zero.
    if (spec && spec->SheetStyle == 1 && spec->Parts > 1)
        return -1.0f / static_cast<float>(spec->Parts - 1);
    return -1;
}

void AnswerKeyEditorModel::LoadDefaultScores()
{
    const auto& settings = m_context.Settings;
    m_correct = scoreSetting(settings.CorrectScore, 1);
    // Remembered for StoreAnswerKey: without a setting the penalty depends on each paper's own
    // number of options, so one value cannot serve all papers.
    m_noIncorrectKey = settings.IncorrectScore.empty();
    // The paper comes from m_currentTab, not from a parameter, so callers of LoadPaper set
    // m_currentTab before they call it.
    m_incorrect = scoreSetting(settings.IncorrectScore, DefaultIncorrectScore(std::max(m_currentTab, 0) + 1));
    m_dontKnow = scoreSetting(settings.DontKnowScore, 0);
}

void AnswerKeyEditorModel::LoadPaper(int tab)
{
    const int paper = tab + 1;
    // The defaults go in first; a stored paper block further down replaces only the scores it
    // really has.
    LoadDefaultScores();
    const auto* spec = GetPaperSpec(*m_context.Sheet, paper);
    if (!spec)
        throw std::out_of_range("the sheet has no paper " + std::to_string(paper));
    const auto& info = m_context.Sheet->Info;
    const auto& root = *m_context.Exam;
    // Kept at 1 or more because the question count below is divided by it.
    const int specParts = std::clamp<int>(spec->Parts, 1, kMaxGridParts);

    m_style = spec->SheetStyle != 0 ? kStyleSingleAnswer : kStyleTrueFalse;
    m_partsMaximum = specParts;
    m_parts = specParts;
    m_variableScoring = false;

    // A single-answer question takes one response, a true/false question one for each part: 200
    // responses with 4 parts make 50 questions.
    auto shownQuestions = [&](int responses) {
        return m_style == kStyleSingleAnswer ? responses : responses / specParts;
    };
    const int maxQuestions = shownQuestions(spec->MaxResps);
    // The present row count stands when none of the cases below finds a count for this paper.
    int questions = rowCount();
    if (!info.hasSubTestParts() && info.PaperCount <= 1) {
        m_responsesShown = root.ResponseCount;
        questions = shownQuestions(root.ResponseCount);
    } else if (!info.hasSubTestParts()) {
        // Papers are matched by their number here, not by their position among the children.
        for (const auto& child : root.Children)
            if (child.PaperNo == paper) {
                m_responsesShown = root.ResponseCount;
                questions = shownQuestions(child.ResponseCount);
            }
    } else if (static_cast<std::size_t>(tab) < root.Children.size()) {
        // Sub-test parts, in contrast, are matched by position: tab 0 is the first child.
        m_responsesShown = root.Children[static_cast<std::size_t>(tab)].ResponseCount;
        questions = shownQuestions(m_responsesShown);
    }
    m_questionMaximum = std::clamp(maxQuestions, 1, kMaxGridQuestions);

    const auto& list = *m_context.Scoring;
    const TPaperScoring* block = nullptr;
    // Stays null when nothing has been stored or the tab has no slot; the paper then opens with
    // the sheet's layout, the default scores and empty cells.
    if (!list.empty() && tab >= 0 && static_cast<std::size_t>(tab) < kPaperScoringSlots)
        block = &list.header().Papers[static_cast<std::size_t>(tab)];
    if (block) {
        // From here the stored block overrides what the sheet suggested, so a style or part count
        // chosen earlier in the editor comes back. Any stored style other than true/false is read
        // as single answer.
        m_style = block->Style == kStyleTrueFalse ? kStyleTrueFalse : kStyleSingleAnswer;
        questions = block->QuestionCount;
        m_variableParts = block->VariableParts;
        // Only single-answer papers can have a score of their own in each cell, so the flag is
        // dropped for true/false.
        m_variableScoring = m_style == kStyleSingleAnswer && block->VariableScoring;
        m_parts = std::clamp<int>(block->Parts, 1, kMaxGridParts);
        // NaN means that the block has no score of its own; the default set by LoadDefaultScores
        // then stays.
        if (!std::isnan(block->CorrectScore))
            m_correct = block->CorrectScore;
        if (!std::isnan(block->IncorrectScore))
            m_incorrect = block->IncorrectScore;
        if (!std::isnan(block->DontKnowScore))
            m_dontKnow = block->DontKnowScore;
    }
    // The layout follows the paper block directly: a Void column left over
    // from the paper shown before never survives into this one.
    resizeColumns(m_parts + (variableLayout() ? 1 : 0));
    // Rows that survive the resize still hold the previous paper's texts, hence the clearing that
    // follows.
    setQuestionCount(std::max(questions, 1));
    clearCells();

    if (block) {
        // The paper's records run from its own offset up to, but not including, the next paper's.
        // Offsets of 41 and 101 give records 41 to 100, shown in rows 1 to 60. Record numbers
        // count from 1.
        const int first = m_papers.Offsets[static_cast<std::size_t>(tab)];
        const int end = m_papers.Offsets[static_cast<std::size_t>(paper)];
        const int v = variableLayout() ? 1 : 0;
        for (int t = first; t < end; ++t) {
            const int row = t - first + 1;
            if (row > rowCount())
                break;
            auto& cells = m_cells[static_cast<std::size_t>(row - 1)];
            // The list can be shorter than the sheet's positions, and question() must not be asked
            // for a record past its end.
            if (static_cast<std::size_t>(t) > list.questionCount())
                continue; // the cells stay clear
            const auto& record = list.question(static_cast<std::size_t>(t));
            // Values[0] holds the Void score and the options start at Values[1]. With a Void
            // column shown, option a therefore sits in column a + 1.
            if (v)
                cells[0] = formatScore(record.Values[0]);
            // With a Void column and 3 options stored, ItemCount is 4: the loop also writes
            // Values[4] into column 5, and the clearing after it starts at column 5 and removes
            // it.
            const int items = std::min<int>(record.ItemCount, kMaxGridParts);
            for (int a = 1; a <= items; ++a) {
                const int column = a + v;
                if (column > m_columns)
                    break;
                // For true/false, a value that styleChar has no character for leaves the cell
                // empty.
                if (m_style == kStyleSingleAnswer)
                    cells[static_cast<std::size_t>(column - 1)] = formatScore(record.Values[static_cast<std::size_t>(a)]);
                else if (const char c = styleChar(record.Values[static_cast<std::size_t>(a)]))
                    cells[static_cast<std::size_t>(column - 1)] = std::string(1, c);
            }
            // Under variable scoring the item count includes the Void column,
            // so the last option column read is cleared again.
            for (int column = items + 1; column <= m_columns; ++column)
                cells[static_cast<std::size_t>(column - 1)].clear();
            auto& object = m_rowObjects[static_cast<std::size_t>(row - 1)];
            // An existing object is kept and only the fields below are overwritten, so one the
            // record does not supply, such as Objective, stays.
            if (!object)
                object.emplace();
            object->TestQuestion = record.TestQuestion;
            object->ItemCode = record.ItemCode;
            object->ItemNumber = record.ItemNumber;
            object->ItemData = record.ItemData;
            object->VersionQuestion = record.VersionQuestion;
            // Feedback line t - 1 belongs to record t; the feedback may have fewer lines than
            // there are records.
            if (static_cast<std::size_t>(t) <= m_feedback.size())
                object->Feedback = m_feedback[static_cast<std::size_t>(t - 1)];
        }
    }
    // Joins the exam's first number with the sheet's for this paper: 1 and 11 give 11, and 101 and
    // 1 give 101. StoreAnswerKey undoes this sum, so the two must change together.
    m_firstNumber = m_context.FirstQuestionNumber + spec->FirstNumber - 1;
}

void AnswerKeyEditorModel::LoadEmptyPaper(int tab)
{
    // Unlike SwitchPaper this stores nothing first, so unsaved changes in the grid are dropped.
    // The scoring list itself keeps its records until the next store.
    m_currentTab = tab;
    m_papers.CurrentPaper = static_cast<std::uint16_t>(tab + 1);
    LoadPaper(tab);
    // LoadPaper is used for its layout and scores only; the answers and row objects it read from
    // the list are discarded again.
    clearCells();
    for (auto& object : m_rowObjects)
        object.reset();
}

std::int32_t AnswerKeyEditorModel::newExamId() const
{
    // A supplied id source takes precedence; the search through the tree is only the fallback.
    if (m_context.NewId)
        return m_context.NewId();
    std::int32_t largest = 0;
    // Held in a std::function so that the lambda can call itself for the children.
    const std::function<void(const TExamInfo&)> walk = [&](const TExamInfo& node) {
        largest = std::max(largest, node.ExamId);
        for (const auto& child : node.Children)
            walk(child);
    };
    walk(*m_context.Exam);
    // One above the largest id in the whole tree. The search starts at 0, so a tree without
    // positive ids gives 1.
    return largest + 1;
}

char AnswerKeyEditorModel::styleChar(float key) const
{
    const auto& info = m_context.Sheet->Info;
    // Stored keys are floats, so they are rounded before they are compared: -0.9 counts as -1 and
    // 0.2 as 0.
    const auto rounded = std::lround(key);
    if (rounded == -1)
        return info.DontKnowChar;
    if (rounded == 0)
        return info.FalseChar;
    if (rounded == 1)
        return info.TrueChar;
    // Zero tells LoadPaper that there is no character to show.
    return 0;
}

std::string AnswerKeyEditorModel::formatScore(float value) const { return formatGeneral(value, 5); }

void AnswerKeyEditorModel::StoreAnswerKey()
{
    // A negative tab means that no paper is shown, so the grid belongs to no records.
    if (m_currentTab < 0)
        return;
    const auto& info = m_context.Sheet->Info;
    auto& list = *m_context.Scoring;
    const int papers = std::min(paperCount(), static_cast<int>(kPaperScoringSlots));
    const int current = m_papers.CurrentPaper;

    TScoringHeader header;
    // A stored header is carried on, so the blocks of papers not shown keep their settings. Only
    // an empty list has its blocks built from the sheet, and these take the scores now in the
    // editor.
    if (!list.empty()) {
        header = list.header();
    } else {
        header.PaperCount = static_cast<std::uint8_t>(papers);
        header.HasSubTestParts = info.hasSubTestParts();
        for (int k = 0; k < papers; ++k) {
            const auto* spec = GetPaperSpec(info, k + 1);
            if (!spec)
                continue;
            auto& block = header.Papers[static_cast<std::size_t>(k)];
            const auto slot = static_cast<std::size_t>(k + 1);
            if (spec->SheetStyle == 1)
                block.Style = kStyleSingleAnswer;
            else if (spec->SheetStyle == 0)
                block.Style = kStyleTrueFalse;
            // Reads the style set just above, so it has to stay after that choice.
            if (!info.hasSubTestParts() || block.Style != 0)
                block.QuestionCount = m_papers.ExamQuestions[slot];
            block.FirstQuestion = m_papers.Offsets[static_cast<std::size_t>(k)];
            block.FirstResponse = m_papers.FirstResponse[slot];
            block.Parts = static_cast<std::uint8_t>(std::clamp<int>(spec->Parts, 0, 255));
            block.VariableParts = m_variableParts;
            block.VariableScoring = m_variableScoring;
            block.CorrectScore = m_correct;
            // m_incorrect was worked out for the shown paper. Without a setting, each paper needs
            // its own value: -0.25 for five options, but about -0.333 for four.
            block.IncorrectScore = m_noIncorrectKey ? DefaultIncorrectScore(k + 1) : m_incorrect;
            block.DontKnowScore = m_dontKnow;
        }
    }

    // A copy, because the whole list is replaced at the end while the other papers' records are
    // still taken from here.
    const std::vector<TQuestionScoring> old = list.questions();
    // A vector that has been moved from is in an unspecified state, so it is cleared before new
    // lines are added.
    const std::vector<std::string> oldFeedback = std::move(m_feedback);
    m_feedback.clear();

    // Only the shown paper's block takes over the grid's style, layout and scores.
    if (current >= 1 && current <= static_cast<int>(kPaperScoringSlots)) {
        auto& block = header.Papers[static_cast<std::size_t>(current - 1)];
        block.Style = m_style;
        block.QuestionCount = static_cast<std::uint16_t>(rowCount());
        block.VariableParts = m_variableParts;
        block.VariableScoring = m_variableScoring;
        block.Parts = static_cast<std::uint8_t>(std::min(m_parts, 255));
        block.CorrectScore = m_correct;
        block.IncorrectScore = m_incorrect;
        block.DontKnowScore = m_dontKnow;
    }
    header.PaperCount = static_cast<std::uint8_t>(papers);
    int positions = 0;
    for (int k = 1; k <= papers; ++k)
        positions += m_papers.Questions[static_cast<std::size_t>(k)];

    std::vector<TQuestionScoring> records;
    records.reserve(static_cast<std::size_t>(positions));
    const int v = variableLayout() ? 1 : 0;
    auto& root = *m_context.Exam;
    // Objectives go under the shown paper's own node when the exam has one, otherwise directly
    // under the exam.
    TExamInfo* objectiveNode = static_cast<std::size_t>(current) <= root.Children.size() && current >= 1
                                   ? &root.Children[static_cast<std::size_t>(current - 1)]
                                   : &root;
    // Counts through all papers, while f starts again in each: after a first paper of 40
    // questions, question 1 of paper 2 is r = 41. It must advance for every position, or later
    // papers would take the wrong old records.
    int r = 0;
    for (int paper = 1; paper <= papers; ++paper) {
        // The sheet's question count decides how many records are written, not the grid. Grid rows
        // beyond it are not stored, and positions without a row get an empty record, so the papers
        // after this one keep their places.
        for (int f = 1; f <= m_papers.Questions[static_cast<std::size_t>(paper)]; ++f) {
            ++r;
            TQuestionScoring record;
            std::string feedbackLine;
            if (paper == current) {
                if (f <= rowCount()) {
                    const auto& cells = m_cells[static_cast<std::size_t>(f - 1)];
                    // The general score stands in when there is no Void column or its cell cannot
                    // be read.
                    record.Values[0] = m_dontKnow;
                    if (v) {
                        if (const auto value = readScore(cells[0]))
                            record.Values[0] = static_cast<float>(*value);
                    }
                    int read = 0;
                    for (int column = v + 1; column <= m_columns && read < kMaxGridParts; ++column) {
                        const auto& text = cells[static_cast<std::size_t>(column - 1)];
                        // The first empty cell ends the question. Accept refuses a value after a
                        // gap, since it would be lost here.
                        if (text.empty())
                            break;
                        ++read;
                        float value = 0;
                        if (m_style == kStyleSingleAnswer) {
                            const auto number = readScore(text);
                            // Text that cannot be read as a number is stored as -1.
                            value = number ? static_cast<float>(*number) : -1.0f;
                        } else if (text[0] == info.DontKnowChar) {
                            value = kKeyDontKnow;
                        } else if (text[0] == info.FalseChar) {
                            value = kKeyFalse;
                        } else if (text[0] == info.TrueChar) {
                            value = kKeyTrue;
                        }
                        record.Values[static_cast<std::size_t>(read)] = value;
                    }
                    // The Void column is counted as an item: 5 options with it give 6. LoadPaper
                    // relies on this when it clears the columns after the last option.
                    record.ItemCount = static_cast<std::uint8_t>(read + v);
                    // The row object keeps its fields: a key captured into
                    // the grid after this store must not lose the marks.
                    if (const auto& object = m_rowObjects[static_cast<std::size_t>(f - 1)]) {
                        // A new sub-test is created only when the question could not be added to
                        // one with that name. The id is asked for again at each creation.
                        if (m_objectives && !AddQuestionToNamedSubTest(*objectiveNode, object->Objective, r))
                            CreateObjectiveSubTest(*objectiveNode, object->Objective, r, newExamId(),
                                                   static_cast<std::int16_t>(current));
                        record.TestQuestion = object->TestQuestion;
                        record.ItemCode = object->ItemCode;
                        record.ItemNumber = object->ItemNumber;
                        record.ItemData = object->ItemData;
                        record.VersionQuestion = object->VersionQuestion;
                        feedbackLine = object->Feedback;
                    }
                }
            } else {
                // Papers not shown pass through unchanged from the old list; a position past its
                // end gets an empty record.
                if (static_cast<std::size_t>(r) <= old.size())
                    record = old[static_cast<std::size_t>(r - 1)];
                if (static_cast<std::size_t>(r) <= oldFeedback.size())
                    feedbackLine = oldFeedback[static_cast<std::size_t>(r - 1)];
            }
            // Both lists grow together, so feedback line r - 1 always belongs to record r.
            records.push_back(record);
            m_feedback.push_back(std::move(feedbackLine));
        }
    }
    list.assign(header, std::move(records));

    // Without any feedback no file is written, and one that already exists is left as it is.
    const bool anyFeedback = std::any_of(m_feedback.begin(), m_feedback.end(), [](const auto& l) { return !l.empty(); });
    if (anyFeedback) {
        const auto file = std::filesystem::path(m_context.DataFile).replace_extension(".obj");
        SaveStringsToFile(*m_context.Messages, m_feedback, file);
    }
    // The reverse of the sum in LoadPaper: a shown number of 11 on a paper whose sheet starts at
    // 11 gives 11 + 1 - 11 = 1 again.
    if (const auto* spec = currentSpec())
        m_context.FirstQuestionNumber = static_cast<std::uint16_t>(m_firstNumber + 1 - spec->FirstNumber);
}

const std::string& AnswerKeyEditorModel::cell(int row, int column) const
{
    // Reading outside the grid gives an empty text, whereas setCell throws. The reference returned
    // is good only until the grid is next changed.
    if (row < 1 || row > rowCount() || column < 1 || column > m_columns)
        return kEmpty;
    return m_cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

void AnswerKeyEditorModel::setCell(int row, int column, std::string text)
{
    // Only the position is checked here. The text may be invalid until Accept tests it, which lets
    // half-typed scores stand in the grid.
    if (row < 1 || row > rowCount() || column < 1 || column > m_columns)
        throw std::out_of_range("no grid cell " + std::to_string(row) + "," + std::to_string(column));
    m_cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = std::move(text);
}

std::string AnswerKeyEditorModel::heading(int column) const
{
    // Column 0 is the question number and has no cell; the cells start at column 1.
    if (column == 0)
        return "Question";
    const int v = variableLayout() ? 1 : 0;
    if (v && column == 1)
        return "Void";
    const auto* spec = currentSpec();
    // With a single true/false part there is nothing to tell apart, so the column gets no letter.
    if (!v && column == 1 && spec && spec->SheetStyle == 0 && spec->Parts == 1)
        return {};
    // A Void column moves the letters along by one, so that column 2 is then "A".
    return optionLetter(column - v);
}

int AnswerKeyEditorModel::questionNumber(int row) const
{
    // Row 1 shows the sheet's first number for the paper: with a first number of 41, row 3 is
    // question 43.
    const auto* spec = currentSpec();
    return row + (spec ? spec->FirstNumber : 1) - 1;
}

const std::optional<TQuestionInfo>& AnswerKeyEditorModel::rowObject(int row) const
{
    if (row < 1 || row > rowCount())
        return kNoRowObject;
    return m_rowObjects[static_cast<std::size_t>(row - 1)];
}

std::optional<TQuestionInfo>& AnswerKeyEditorModel::rowObject(int row)
{
    if (row < 1 || row > rowCount())
        throw std::out_of_range("no grid row " + std::to_string(row));
    return m_rowObjects[static_cast<std::size_t>(row - 1)];
}

bool AnswerKeyEditorModel::styleEnabled(std::uint16_t style) const noexcept
{
    const auto* spec = currentSpec();
    if (!spec)
        return false;
    // A sheet style of 0 allows only true/false and 1 only single answer; any other value allows
    // both.
    return style == kStyleSingleAnswer ? spec->SheetStyle != 0 : spec->SheetStyle != 1;
}

void AnswerKeyEditorModel::setScores(float correct, float incorrect, float dontKnow) noexcept
{
    // Texts already in the cells are not rewritten, so a cell with the former score can fail
    // IsValidScoreCell afterwards.
    m_correct = correct;
    m_incorrect = incorrect;
    m_dontKnow = dontKnow;
}

void AnswerKeyEditorModel::resizeColumns(int columns)
{
    // One more than the most parts, to leave room for the Void column. Narrowing drops the
    // rightmost texts and widening adds empty cells.
    m_columns = std::clamp(columns, 1, kMaxGridParts + 1);
    for (auto& row : m_cells)
        row.resize(static_cast<std::size_t>(m_columns));
}

void AnswerKeyEditorModel::clearCells()
{
    // Only the texts go; the row objects with their item data and feedback stay.
    for (auto& row : m_cells)
        for (auto& text : row)
            text.clear();
}

void AnswerKeyEditorModel::setStyle(std::uint16_t style)
{
    if (style == m_style)
        return;
    // Asked before the style changes, because the cells still have the layout of the old one.
    const bool wasVariable = variableLayout();
    m_style = style;
    clearCells();
    // The Void cell is the first of each row. It has to leave every row and the column count
    // together, or cells and columns no longer match.
    if (wasVariable) {
        m_variableScoring = false;
        for (auto& row : m_cells)
            row.erase(row.begin());
        m_columns -= 1;
    }
    m_variableScoring = m_style == kStyleSingleAnswer && m_variableScoring;
    // Single answer has one question for each response, so the number of rows follows the
    // responses; a change to true/false keeps the rows there are.
    if (m_style == kStyleSingleAnswer)
        setQuestionCount(m_responsesShown);
}

void AnswerKeyEditorModel::setVariableScoring(bool on)
{
    if (on == m_variableScoring)
        return;
    // True/false grids have no Void column, so only the flag changes and the cells stay as they
    // are.
    if (m_style != kStyleSingleAnswer) {
        m_variableScoring = on;
        return;
    }
    m_variableScoring = on;
    // The Void cell goes in or out at the front, so the option texts keep their order; turning it
    // off discards the Void scores.
    for (auto& row : m_cells) {
        if (on)
            row.insert(row.begin(), std::string());
        else
            row.erase(row.begin());
    }
    m_columns += on ? 1 : -1;
}

void AnswerKeyEditorModel::setParts(int parts)
{
    // The sheet's part count is the upper limit, whatever the caller asks for.
    m_parts = std::clamp(parts, 1, m_partsMaximum);
    resizeColumns(m_parts + (variableLayout() ? 1 : 0));
}

void AnswerKeyEditorModel::setQuestionCount(int count)
{
    count = std::clamp(count, 1, kMaxGridQuestions);
    // Rows that remain keep their texts, and new ones get the present width. The row objects are
    // resized with them to keep the shared index.
    m_cells.resize(static_cast<std::size_t>(count), std::vector<std::string>(static_cast<std::size_t>(m_columns)));
    m_rowObjects.resize(static_cast<std::size_t>(count));
}

bool AnswerKeyEditorModel::IsValidScoreCell(const std::string& text) const
{
    if (m_style == kStyleSingleAnswer) {
        // Empty is no error here; whether an empty cell may stay is decided in Accept.
        if (text.empty())
            return true;
        const auto value = readScore(text);
        if (!value)
            return false;
        if (m_variableScoring)
            return *value >= -100 && *value <= 100;
        // The tolerance allows for rounded text: a typed -0.33 matches a score of -1/3, being
        // about 0.003 away. Without it, such a score could not be typed in short form.
        for (const float score : {m_correct, m_incorrect, m_dontKnow})
            if (std::fabs(*value - score) <= 0.01)
                return true;
        return false;
    }
    const auto& info = m_context.Sheet->Info;
    // With variable parts an empty cell is allowed, as a question may have fewer items than the
    // grid has columns.
    if (m_variableParts)
        return text.size() <= 1;
    return text.size() == 1 && (text[0] == info.TrueChar || text[0] == info.FalseChar || text[0] == info.DontKnowChar);
}

std::string AnswerKeyEditorModel::ScoreHintText() const
{
    if (variableLayout())
        return "-100.00 to 100.00";
    if (m_style == kStyleSingleAnswer)
        return formatScore(m_correct) + ", " + formatScore(m_incorrect) + " or " + formatScore(m_dontKnow);
    const auto& info = m_context.Sheet->Info;
    return std::string(1, info.TrueChar) + ", " + std::string(1, info.FalseChar) + " or "
           + std::string(1, info.DontKnowChar);
}

bool AnswerKeyEditorModel::acceptsKey(char key) const
{
    // Raised to upper case so that small letters match the sheet's characters. The cast is needed
    // because toupper is undefined for negative char values.
    key = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    if (key == '\b' || key == '\t' || key == '\r' || key == '\x1b')
        return true;
    // The comma is let through because readScore takes it as a decimal point.
    if (m_style == kStyleSingleAnswer)
        return key == ',' || key == '-' || key == '.' || (key >= '0' && key <= '9');
    const auto& info = m_context.Sheet->Info;
    return key == info.TrueChar || key == info.FalseChar || key == info.DontKnowChar;
}

void AnswerKeyEditorModel::deleteRow(int row)
{
    // The last remaining row cannot be deleted, so the grid has at least one question.
    if (rowCount() <= 1 || row < 1 || row > rowCount())
        return;
    // Later questions move up by one; the row objects must move with them, or marks and feedback
    // would end up on other questions.
    m_cells.erase(m_cells.begin() + (row - 1));
    m_rowObjects.erase(m_rowObjects.begin() + (row - 1));
}

void AnswerKeyEditorModel::insertRow(int row)
{
    if (rowCount() <= 1 || rowCount() >= kMaxGridQuestions || row < 1 || row > rowCount())
        return;
    // The new row takes this position, and the old one and those below it move down by one with
    // their row objects.
    m_cells.insert(m_cells.begin() + (row - 1), std::vector<std::string>(static_cast<std::size_t>(m_columns)));
    m_rowObjects.insert(m_rowObjects.begin() + (row - 1), std::nullopt);
}

void AnswerKeyEditorModel::fillToColumn(int row, int column)
{
    const std::string text = m_style == kStyleSingleAnswer ? formatScore(m_incorrect)
                                                           : std::string(1, m_context.Sheet->Info.DontKnowChar);
    // Fills only gaps, so typed scores stay. A row outside the grid reads as empty, and setCell
    // then throws.
    for (int c = 1; c <= std::min(column, m_columns); ++c)
        if (cell(row, c).empty())
            setCell(row, c, text);
}

void AnswerKeyEditorModel::clearColumn(int column)
{
    const std::string text = m_style == kStyleSingleAnswer ? formatScore(m_dontKnow)
                                                           : std::string(1, m_context.Sheet->Info.DontKnowChar);
    // The cells are not left empty but get the don't-know value, which Accept takes as valid.
    for (int r = 1; r <= rowCount(); ++r)
        setCell(r, column, text);
}

void AnswerKeyEditorModel::clearAll() { clearCells(); }

bool AnswerKeyEditorModel::testQuestion(int row) const
{
    const auto& object = rowObject(row);
    return object && object->TestQuestion;
}

void AnswerKeyEditorModel::toggleTestQuestion(int row)
{
    // Unlike testQuestion, which answers false, this throws for a row outside the grid.
    auto& object = rowObject(row);
    if (!object)
        object.emplace();
    object->TestQuestion = !object->TestQuestion;
}

void AnswerKeyEditorModel::autoFill(bool shift, bool ctrl, const RandomSource& random)
{
    const auto& info = m_context.Sheet->Info;
    std::array<std::string, 3> texts;
    // The third text is the plain filler. For single answer it is the incorrect score again, so
    // filling without shift keys no option as correct.
    if (m_style == kStyleSingleAnswer)
        texts = {formatScore(m_correct), formatScore(m_incorrect), formatScore(m_incorrect)};
    else
        texts = {std::string(1, info.TrueChar), std::string(1, info.FalseChar), std::string(1, info.DontKnowChar)};
    const int firstOption = variableLayout() ? 2 : 1;
    for (int r = 1; r <= rowCount(); ++r) {
        const int options = m_columns - firstOption + 1;
        // Picks the one correct option of the row; the source must return 0 to options - 1. With a
        // Void column and 6 columns there are 5 options, so the pick falls on columns 2 to 6. Zero
        // matches no column.
        const int keyed = (shift && m_style == kStyleSingleAnswer && !ctrl && options > 0)
                              ? firstOption + random(options)
                              : 0;
        for (int c = 1; c <= m_columns; ++c) {
            const bool optionColumn = c >= firstOption;
            // Without shift, and for the Void column in either case, typed texts stay unless ctrl
            // is held.
            if (!shift || !optionColumn) {
                if (ctrl || cell(r, c).empty())
                    setCell(r, c, texts[2]);
                continue;
            }
            // Shift alone keys one option of a single-answer row. Shift with ctrl sets true/false
            // cells all to false. The two remaining cases draw each cell by itself, so a
            // single-answer row can then have several correct options or none.
            if (m_style == kStyleSingleAnswer && !ctrl)
                setCell(r, c, c == keyed ? texts[0] : texts[1]);
            else if (m_style == kStyleTrueFalse && ctrl)
                setCell(r, c, texts[1]);
            else
                setCell(r, c, random(2) == 0 ? texts[0] : texts[1]);
        }
    }
}

std::string AnswerKeyEditorModel::partLabel(int column) const
{
    // The labels begin with a space because Accept appends them directly to the question number.
    if (variableLayout() && column == 1)
        return " Void Response";
    if (column == 1 && m_columns == 1)
        return {};
    return " Part " + optionLetter(column - (variableLayout() ? 1 : 0));
}

bool AnswerKeyEditorModel::Accept(bool silent)
{
    const std::string word = m_style == kStyleSingleAnswer ? "Void" : "Don't Know";
    const std::string fix = m_style == kStyleSingleAnswer ? formatScore(m_dontKnow)
                                                          : std::string(1, m_context.Sheet->Info.DontKnowChar);
    // A silent call corrects invalid cells without asking, as if All had been answered at the
    // start.
    bool fixAll = silent;
    for (int r = 1; r <= rowCount(); ++r) {
        int emptySeen = 0;
        for (int c = 1; c <= m_columns; ++c) {
            const auto& text = cell(r, c);
            // An empty cell passes only with variable parts, where it marks the end of the items.
            if (!IsValidScoreCell(text) || (text.empty() && !m_variableParts)) {
                if (!fixAll) {
                    const int answer = m_context.Messages->show(
                        MessageType::Error,
                        "The score for Question " + std::to_string(r) + partLabel(c) + " is not a valid score."
                            + "\r\n\r\nChange score value to " + word + "?",
                        {MessageButton::OK, MessageButton::Cancel, MessageButton::All, MessageButton::Help},
                        kNoHelpContext);
                    // Cells corrected before the cancel keep their new value, but nothing is
                    // stored.
                    if (answer == mrCancel)
                        return false;
                    // OK changes this cell only; All also covers the cells still to come.
                    if (answer == mrAll)
                        fixAll = true;
                }
                setCell(r, c, fix);
                continue;
            }
            // Remembers the first gap in the row. A value after it is refused, even in a silent
            // call, because StoreAnswerKey stops reading at the gap.
            if (text.empty()) {
                if (!emptySeen)
                    emptySeen = c;
            } else if (emptySeen) {
                m_context.Messages->show(MessageType::Error,
                                             "Question " + std::to_string(r) + ", Part "
                                                 + optionLetter(c - (variableLayout() ? 1 : 0))
                                                 + " has a score value after the last item",
                                             {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
                return false;
            }
        }
    }
    // Reached only when every row has passed, so a refused grid leaves the scoring list untouched.
    StoreAnswerKey();
    return true;
}

void AnswerKeyEditorModel::TakeKeyResponses(std::string_view responses, int stride, bool keepMarks)
{
    // Guards the division below against a stride of zero.
    stride = std::max(stride, 1);
    // Only whole questions count: 11 responses at a stride of 4 fill 2 rows, and the last 3 are
    // ignored.
    const int rows = std::min(rowCount(), static_cast<int>(responses.size() / static_cast<std::size_t>(stride)));
    for (int r = 1; r <= rows; ++r) {
        const auto question = responses.substr(static_cast<std::size_t>((r - 1) * stride),
                                               static_cast<std::size_t>(stride));
        auto& row = m_cells[static_cast<std::size_t>(r - 1)];
        if (m_style != kStyleSingleAnswer) {
            // Columns beyond the stride keep what they had.
            const int parts = std::min(stride, m_columns);
            for (int c = 0; c < parts; ++c)
                row[static_cast<std::size_t>(c)] = question[static_cast<std::size_t>(c)] == kNoResponse
                                                       ? std::string()
                                                       : std::string(1, question[static_cast<std::size_t>(c)]);
            continue;
        }
        // Single answer uses only the first response of the stride.
        const char mark = question.front();
        const bool unreadable = mark == kMissingResponse || mark == kMultipleResponse;
        // The row keeps its earlier scores when the mark cannot be read and marks are not wanted.
        if (unreadable && !keepMarks)
            continue;
        const int first = variableLayout() ? 2 : 1;
        // Starts after the Void column, whose score a captured key does not change. A mark of "C"
        // gives the third option the correct score and the others the incorrect one; a mark that
        // matches no column makes them all incorrect.
        for (int column = first; column <= m_columns; ++column) {
            auto& cell = row[static_cast<std::size_t>(column - 1)];
            if (unreadable)
                cell.assign(1, mark);
            else
                cell = formatScore(mark == static_cast<char>('A' + (column - first)) ? m_correct : m_incorrect);
        }
    }
}

} // namespace km
