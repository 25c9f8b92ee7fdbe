// The question-bank records of one exported position.
#include "reports/exports/QuestionBankRecords.h"

#include "foundation/text/Numbers.h"
#include "model/exam/ExamInfo.h"
#include "model/reporting/ReportFields.h"
#include "model/scoring/ScoringRecords.h"
#include "platform/Error.h"
#include "platform/StoredFloat.h"
#include "reports/ReportRunContext.h"
#include "reports/statistics/ItemStatsReports.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace km {

namespace {

// Counted parts (true/false: trailing parts scored -1 are unused) or options.
int countedParts(const TQuestionScoring& record, bool single)
{
    // Capping at 26 also bounds the part count kept for the question, so no position past the 26th
    // part gets a record.
    const int items = std::min<int>(record.ItemCount, 26);
    if (single)
        return items;
    int count = items;
    // Values keeps the parts from index 1, so index count is the last part still counted. With 5
    // items and -1 at indexes 4 and 5 the result is 3.
    while (count > 0 && record.Values[std::size_t(count)] == -1)
        --count;
    // When every part is scored -1 the full item count stands, so the question still gets its part
    // records.
    return count > 0 ? count : items;
}

// The correlation as the text file shows it (5 significant digits, then 3
// decimals), read back as a number.
float bankCorrelation(double correlation)
{
    // If the formatted text does not read back as a number, the unrounded correlation is used.
    return bankReal(parseStoredFloat(formatReportScore(correlation, 3)).value_or(correlation));
}

// A group's count cut to a whole number. Shares of tied candidates may add
// up to a hair below a whole number ("2.9999999"), which is still that number.
std::int32_t truncatedCount(double count)
{
    return std::int32_t(std::floor(count + 1e-6));
}

} // namespace

BankBlock::BankBlock(const ReportRunContext& context, std::uint16_t firstQuestionNumber, const ItemReportRun& run,
    QuestionBankWriter& writer)
    : m_context(context), m_firstQuestionNumber(firstQuestionNumber), m_run(run), m_writer(writer)
{
}

// The positions of a question must arrive one after another, the first part leading: question()
// sets the number, part count and flags that the later calls for the same question rely on.
void BankBlock::position(int p, const PositionPlace& place, const TQuestionScoring& record,
    const QuestionFigures& question, const ResponseFigures& response)
{
    if (place.firstPart)
        this->question(place, record, question);
    if (place.single) {
        singleStats(p, response);
        const int options = std::min<int>(record.ItemCount, 26);
        // The rows for multiple or invalid (-2) and no response (-1) come before option A, so 4
        // options give 6 records, matching the options + 2 in the question record.
        for (int j = -2; j < options; ++j)
            option(p, j, record, response);
    } else if (place.part < m_countedParts) {
        // Written once per question, ahead of its first part record; readers tell records apart
        // only by their order.
        if (!m_partQuestionWritten) {
            m_writer.partQuestion({m_number, bankCorrelation(question.correlation)});
            m_partQuestionWritten = true;
        }
        part(p, record, response);
    }
}

// The number the question bank knows the question by: counted from the
// response file's first question number, and within its own paper when the
// exam is a paper.
std::uint16_t BankBlock::questionNumber(const PositionPlace& place) const
{
    int q = place.question;
    // In a paper starting at question 41, question 43 becomes 3; with a first number of 101 it is
    // then filed as 103.
    if (m_context.exam->PaperNo != 0)
        q = q - place.block->FirstQuestion + 1;
    const int first = m_firstQuestionNumber == 0 ? 1 : m_firstQuestionNumber;
    // Added up in a wider type so that an overflow shows: first number 65530 and question 7 give
    // 65536, which is refused below.
    const long number = long(first) + q - 1;
    // A wrapped number would file the statistics under another question.
    if (number < 0 || number > 65535)
        throw Error("Question " + std::to_string(place.question) + " would be question " + std::to_string(number)
            + " in the question bank, beyond the 65535 its file can hold. "
              "Check the first question number "
              "of the response file.");
    return std::uint16_t(number);
}

// p counts from 1. A position past the end of the key yields '*', which both callers turn into key
// -1.
char BankBlock::keyAt(int p) const
{
    return std::size_t(p) <= m_run.key.size() ? m_run.key[std::size_t(p) - 1] : '*';
}

void BankBlock::question(const PositionPlace& place, const TQuestionScoring& record, const QuestionFigures& figures)
{
    const bool single = place.single;
    // Comes before any write, so a number out of range throws before a record of this question
    // goes out.
    m_number = questionNumber(place);
    m_countedParts = countedParts(record, single);
    m_partsWritten = 0;
    m_partQuestionWritten = false;
    BankQuestion q;
    q.number = m_number;
    // Otherwise the item code and number stay zero.
    if (m_context.root.FromItemVault) {
        q.itemCode = record.ItemCode;
        q.itemNumber = record.ItemNumber;
    }
    q.singleAnswer = single;
    q.parts = m_countedParts;
    q.options = single ? m_countedParts + 2 : 0;
    q.mean = bankReal(figures.mean);
    q.deviation = bankReal(figures.deviation);
    q.candidates = figures.candidates;
    m_writer.question(q);
}

void BankBlock::singleStats(int p, const ResponseFigures& f)
{
    BankSingleStats s;
    s.number = m_number;
    const char key = keyAt(p);
    s.key = key >= 'A' && key <= 'Z' ? key - 'A' : -1;
    s.facility = bankReal(f.facility);
    s.discrimination = bankReal(f.discrimination);
    s.pointBiserial = bankReal(f.pointBiserial);
    for (std::size_t i = 0; i < 5; ++i)
        s.fifths[i] = bankReal(f.fifths[i]);
    m_writer.singleStats(s);
}

void BankBlock::option(int p, int j, const TQuestionScoring& record, const ResponseFigures& f)
{
    const std::size_t slot = std::size_t(responseSlot(j + 1));
    // The tallies are indexed from the upper group (0) to the lower (2), the reverse of the
    // record's field order.
    const TResponseTally& upper = m_run.stats.groupResponses(p, 0);
    const TResponseTally& middle = m_run.stats.groupResponses(p, 1);
    const TResponseTally& lower = m_run.stats.groupResponses(p, 2);
    BankOption o;
    o.number = m_number;
    o.option = j;
    // Both rows below A share the score at index 0; A is at index 1.
    o.score = record.Values[j < 0 ? 0 : std::size_t(j + 1)];
    // Rounded from the sum of the uncut counts, so it can exceed the three group fields: 2.5 + 3 +
    // 2.5 gives 8, while the groups show 2, 3 and 2.
    o.total = std::int32_t(roundToInt(upper.Count[slot] + middle.Count[slot] + lower.Count[slot]));
    o.lower = truncatedCount(lower.Count[slot]);
    o.middle = truncatedCount(middle.Count[slot]);
    o.upper = truncatedCount(upper.Count[slot]);
    // With 8 upper and 3 lower answers in groups of 10 this is 0.5. Without a group size the field
    // keeps "not available".
    if (f.G > 0)
        o.discrimination = bankReal((upper.Count[slot] - lower.Count[slot]) / f.G);
    if (o.total > 0) {
        o.meanRaw = bankReal((upper.SumRaw[slot] + middle.SumRaw[slot] + lower.SumRaw[slot]) / o.total);
        o.meanWeighted =
            bankReal((upper.SumWeighted[slot] + middle.SumWeighted[slot] + lower.SumWeighted[slot]) / o.total);
    }
    m_writer.option(o);
}

void BankBlock::part(int p, const TQuestionScoring& record, const ResponseFigures& f)
{
    const auto& gc = m_run.stats.groupCounts(p);
    const auto round = [](double v) { return std::int32_t(roundToInt(v)); };
    BankPart t;
    t.number = m_number;
    // m_partsWritten is this part's index within the question, advanced once per part record.
    t.itemData = record.ItemData[std::size_t(std::min(m_partsWritten, 25))];
    ++m_partsWritten;
    t.candidates = std::int32_t(f.n);
    const char key = keyAt(p);
    t.key = key == 'T' ? 1 : key == 'F' ? 0 : -1;
    const auto& freq = m_run.stats.freqCounts(p);
    for (std::size_t i = 0; i < 5; ++i)
        t.frequencies[i] = freq[i];
    t.right = {round(gc[2]), 0, round(gc[0])};
    // The middle group is what remains of the rounded total, so the three always add up to it: 20
    // right, 4 lower and 9 upper leave 7.
    t.right[1] = round(f.R) - (t.right[0] + t.right[2]);
    t.wrong = {round(gc[5]), 0, round(gc[3])};
    t.wrong[1] = round(f.W) - (t.wrong[0] + t.wrong[2]);
    // Whoever in the group is neither right nor wrong: a group of 10 with 4 right and 5 wrong
    // leaves 1.
    t.none[0] = round(f.G) - (t.right[0] + t.wrong[0]);
    t.none[2] = round(f.G) - (t.right[2] + t.wrong[2]);
    // Again the remainder, so it needs both outer groups first: 30 candidates, 27 right or wrong,
    // 1 lower and 0 upper leave 2.
    t.none[1] = (std::int32_t(f.n) - round(f.R + f.W)) - (t.none[0] + t.none[2]);
    // A zero count skips the division and leaves the mean at "not available"; the same holds for
    // the next two.
    if (f.R > 0)
        t.meanRight = bankReal(m_run.stats.sumTotalCorrect(p) / f.R);
    if (f.W > 0)
        t.meanWrong = bankReal(m_run.stats.sumTotalIncorrect(p) / f.W);
    if (f.V > 0)
        t.meanVoid = bankReal(m_run.stats.sumTotalVoid(p) / f.V);
    t.facility = bankReal(f.facility);
    t.discrimination = bankReal(f.discrimination);
    t.pointBiserial = bankReal(f.pointBiserial);
    for (std::size_t i = 0; i < 5; ++i)
        t.fifths[i] = bankReal(f.fifths[i]);
    const TResponseTally& upper = m_run.stats.groupResponses(p, 0);
    const TResponseTally& middle = m_run.stats.groupResponses(p, 1);
    const TResponseTally& lower = m_run.stats.groupResponses(p, 2);
    for (std::size_t a = 0; a < 3; ++a) {
        const std::size_t slot = std::size_t(responseSlot(int(a) + 1));
        // These arrays start at zero, unlike the single means, so "not available" has to be set
        // explicitly.
        t.answerDiscrimination[a] =
            f.G > 0 ? bankReal((upper.Count[slot] - lower.Count[slot]) / f.G) : kBankNotAvailable;
        // The first two frequencies are multiple and no response; D, F and T follow from index 2.
        const double given = freq[a + 2];
        t.answerMeanWeighted[a] = given > 0
            ? bankReal((upper.SumWeighted[slot] + middle.SumWeighted[slot] + lower.SumWeighted[slot]) / given)
            : kBankNotAvailable;
    }
    m_writer.part(t);
}

} // namespace km
