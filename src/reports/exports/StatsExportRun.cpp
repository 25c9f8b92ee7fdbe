// The statistics export run and its delimited text file.
#include "reports/exports/StatsExportRun.h"

#include "foundation/services/Clock.h"
#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "foundation/files/TvPathFunctions.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamSetup.h"
#include "model/reporting/ReportOptions.h"
#include "model/scoring/MarkingCore.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/ReplacementFile.h"
#include "reports/exports/QuestionBankFile.h"
#include "reports/exports/QuestionBankRecords.h"
#include "reports/statistics/ItemStatsReports.h"
#include "reports/ReportGridDrawing.h"
#include "reports/ReportRunContext.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace km {

namespace {

// Scores each group of candidates and writes its statistics, either as one delimited text file per
// group or as one question-bank file with a block per group. Both forms walk the exam's positions
// with the same filter and compute figures through GroupRows, which keeps them as texts for the
// delimited file and as numbers for the bank. A question's figures must be computed at its first
// part before its responses, because the response rows reuse them. Output goes through replacement
// files that are committed only once their content is complete.
std::string folded(std::string_view text)
{
    std::string out(text);
    // The cast matters because tolower is undefined for a negative char value, which a byte above
    // 127 can be.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The file of a group, never one an earlier group of the run took: values
// that differ only in what a file name drops ("a/b" and "ab", ".x" and "x",
// or only in case, which some folders ignore) are numbered " (2)", " (3)".
std::filesystem::path distinctGroupFile(
    const std::filesystem::path& exportFile, const std::string& group, std::set<std::string>& taken)
{
    std::filesystem::path file = groupExportFile(exportFile, group);
    // The insert both tests and records the name, so the loop ends with the returned name already
    // taken. If "a/b" gave "ab", a later group "ab" fails the first insert and tries "ab (2)",
    // then "ab (3)" if that is taken too.
    for (int n = 2; !taken.insert(folded(file.filename().string())).second; ++n)
        file = groupExportFile(exportFile, group + " (" + std::to_string(n) + ")");
    return file;
}

// What the filter decides for one position.
struct PositionStep {
    PositionPlace place;
    const TQuestionScoring* record = nullptr;
    bool passes = false;
};

// The checks run from cheap lookups to membership and part use, and each early return leaves
// passes false. Callers must test passes before using record or the place's block, since either
// may be unset until then; a true value guarantees a record with at least one item.
PositionStep stepOf(ReportRunContext& context, int position)
{
    PositionStep step;
    step.place = placeOfPosition(context, position);
    if (!step.place.valid())
        return step;
    step.record = scoring::recordAt(context.scoring, step.place.question);
    if (!step.record || step.record->ItemCount == 0)
        return step;
    if (!isExamMember(context, position, step.place))
        return step;
    // Only questions that are not single-answer are filtered part by part; the positions of a
    // single-answer question stand or fall together here.
    if (!step.place.single && !IsPartInUse(context.scoring, position, *step.place.block))
        return step;
    step.passes = true;
    return step;
}

// The run's shape over the exam's positions: what the header needs.
struct ExportShape {
    int exportedQuestions = 0;
    StatColumnShape columns;
};

// Looks only at first parts, so each question counts once however many positions it covers.
// Left-out test questions neither raise the count nor widen the answer columns. The
// includeTestQuestions value must match the one used when rows are written, or the header and the
// rows would disagree.
ExportShape firstPass(ReportRunContext& context, const ResponseRange& range, bool includeTestQuestions)
{
    ExportShape shape;
    for (int p = range.first; p <= range.last; ++p) {
        const PositionStep step = stepOf(context, p);
        if (!step.passes || !step.place.firstPart)
            continue;
        if (step.record->TestQuestion && !includeTestQuestions)
            continue;
        ++shape.exportedQuestions;
        if (step.place.single)
            shape.columns.maxAnswerLetters = std::max<int>(shape.columns.maxAnswerLetters, step.place.block->Parts);
        else
            shape.columns.trueFalsePresent = true;
    }
    // Capped at the 26 letters A to Z; a block with 30 parts still gives 26 answer columns.
    shape.columns.maxAnswerLetters = std::min(shape.columns.maxAnswerLetters, 26);
    return shape;
}

class StatsTextFile {
public:
    // Opening happens here and can throw, so the caller builds the object inside a try block.
    explicit StatsTextFile(const std::filesystem::path& file) : m_file(file) {}
    void line(std::span<const std::string> texts, const StatsExportRequest& request)
    {
        m_file.sink().write(statExportLine(texts, request.fieldDelimiter, request.recordDelimiter));
    }
    // Must be called last, after every line is written. If the object is destroyed without it, the
    // text does not take the target's place.
    void commit() { m_file.commit(); }

private:
    ReplacementFile m_file;
};

// The values of one group, row by row.
class GroupRows {
public:
    GroupRows(ReportRunContext& context, const TReportOptions& options, const StatsExportRequest& request,
        ItemReportRun& run, const StatColumnShape& shape)
        : m_context(context), m_options(options), m_request(request), m_run(run), m_shape(shape)
    {
        m_n = run.candidates;
    }

    // Sets the state that response() reads: the candidate count, the correlation and, for a vault
    // exam, the recomputed statistics. It therefore has to run at a question's first part, before
    // any of its responses.
    void question(int position, const PositionStep& step)
    {
        TExamInfo& exam = *m_context.exam;
        TExamInfo& sub = SubTestOfQuestion(exam, m_context.papers, step.place.question);
        // The recompute replaces the statistics in m_run, so it is done only when the sub-test
        // changes, not for every question. Everything read from m_run.stats below has to come
        // after it.
        if (exam.FromItemVault && sub.ScoreIndex != m_lastEntry) {
            // Statistics by sub-test: the question is judged among its own
            // sub-test's candidates.
            m_run.list.SetScoreExam(sub.ScoreIndex);
            m_run.list.Sort();
            ItemStatsRun again;
            again.singleCorrect = m_run.singleCorrect;
            // The totals in m_run are not recomputed for the sub-test; the variance passed on is
            // the one from the group's first analysis.
            again.totalVariance = m_run.totals.VarianceCorrect;
            again.keepResponseOrder = true;
            again.groupPercent = m_options.ThirdsProportion;
            m_run.stats.compute(itemStatsSource(m_context), m_run.list, sub, again);
            m_lastEntry = sub.ScoreIndex;
        }
        m_n = &sub == &exam ? m_run.candidates : sub.CandidatesScored;
        const int q = step.place.question;
        const TQuestionSums& sums = m_run.stats.questionSums(q);
        const QuestionMoments m = m_run.stats.questionMoments(q, m_run.totals, m_options.StandardDeviation);
        m_correlation = m.correlation;
        const double facility = m_n > 0 ? sums.SumFacility / m_n : 0;
        double mean = m_n > 0 ? sums.SumScore / m_n : 0;
        double deviation = m.deviation;
        int parts = 1;
        // A question with several parts is reported per counted part. A part counts when it is in
        // use and its value is not -1. With a score sum of 30 over 10 candidates the mean is 3,
        // and with 4 counted parts it becomes 0.75. The facility is left undivided.
        if (!step.place.single) {
            parts = 0;
            const int items = std::min<int>(step.record->ItemCount, 26);
            for (int j = 0; j < items; ++j)
                if (IsPartInUse(m_context.scoring, position + j, *step.place.block)
                    && step.record->Values[std::size_t(j + 1)] != -1)
                    ++parts;
        }
        if (parts > 0) {
            mean /= parts;
            deviation /= parts;
        } else {
            // No counted part: nothing to share out, and no earlier
            // question's figures either.
            mean = 0;
            deviation = 0;
        }
        // The same figures are kept twice: as numbers for the question-bank block, and as texts
        // for the delimited row.
        m_questionFigures = {m_n, mean, deviation, m.correlation};
        m_question.QuestionNo = statText(std::to_string(q));
        m_question.Mean = number(mean);
        m_question.StDev = number(deviation);
        m_question.Correlation = number(m.correlation);
        m_question.Facility = number(facility);
    }

    void response(int p, const PositionStep& step)
    {
        // Held as a double so that the divisions below keep their fractions.
        const double n = m_n;
        const int G = m_run.stats.upperGroupSize();
        const double H = n * 0.2;
        // Entries 0 to 2 count right answers and 3 to 5 wrong ones, each running from the upper
        // group through the middle to the lower. With 12 right and 5 wrong out of 20 candidates, V
        // is the 3 who are neither.
        const auto& gc = m_run.stats.groupCounts(p);
        const double R = double(gc[0]) + gc[1] + gc[2];
        const double W = double(gc[3]) + gc[4] + gc[5];
        const double V = n - (R + W);
        const TPaperScoring& block = *step.place.block;
        const bool single = step.place.single;
        const TQuestionSums& sums = m_run.stats.questionSums(step.place.question);
        const bool divideByN = m_options.StandardDeviation;
        const bool singleCorrect = m_run.singleCorrect;
        const std::string na = "N/A";

        TResponseStatTexts& r = m_response;
        r.ResponseNo = statText(std::to_string(p));
        double mean = 0;
        double facility = 0;
        if (n > 0) {
            // A single-answer question repeats its question's mean and facility on each response
            // row, while other parts are scored by themselves. With 12 right at 1 mark, 5 wrong at
            // -1 and 20 candidates, the part's mean is (12 - 5) / 20 = 0.35.
            mean = single ? sums.SumScore / n : (R * block.CorrectScore + W * block.IncorrectScore) / n;
            facility = single ? sums.SumFacility / n : R / n;
        }
        r.Mean = number(mean);
        r.Facility = number(facility);
        // The deviation of a right-or-not value, so the counts alone are enough. With n = 10 and R
        // = 4 it is the root of 24/100, about 0.49, when dividing by n, and the root of 24/90,
        // about 0.52, otherwise. One candidate or none gives 0, which also avoids dividing by
        // zero.
        const double sd = n > 1 ? std::sqrt(R * (n - R) / (n * n - (divideByN ? 0 : n))) : 0;
        r.StDev = number(sd);
        r.NoResponse = statText(std::to_string(n > 0 ? roundToInt(V) : 0));
        r.Discrimination = number(G > 0 ? (gc[0] - gc[2]) / G : 0);
        const double D = m_run.totals.SDRaw;
        double pointBiserial = 0;
        // The guards keep every divisor below above zero: someone must be right, someone not
        // right, and the total scores must spread. Otherwise the value stays 0.
        if (singleCorrect && R > 0 && n - R > 0 && D > 0.001 && n > 0) {
            const double meanRight = m_run.stats.sumTotalCorrect(p) / R;
            // The mean of the others is what remains of the overall total. With 10 candidates
            // averaging 50, and 4 right ones averaging 60, it is (500 - 240) / 6, about 43.3.
            const double meanOther = (n * m_run.totals.MeanRaw - meanRight * R) / (n - R);
            pointBiserial = (meanRight - meanOther) * sd / D;
        }
        r.PointBiserial = singleCorrect ? number(pointBiserial) : na;
        r.Correlation = number(m_correlation);
        // With nobody to count the percentages are 0, not the last row's.
        r.CorrectPct = number(n > 0 ? R / n * 100 : 0);
        // IncludeVoid decides whether those who are neither right nor wrong count as incorrect.
        // With n = 20, R = 12 and W = 5 the result is 40 with them and 25 without.
        r.IncorrectPct = number(n > 0 ? (m_options.IncludeVoid ? (n - R) : W) / n * 100 : 0);

        // The rows are all candidates, the upper group and the lower group, each as base, right
        // and wrong. Both end groups use G as base. Each row fills four texts: right, wrong, their
        // difference and the remainder. When singleCorrect is off, only the first has a meaning
        // and the others read N/A.
        const std::array<std::array<double, 3>, 3> thirds{{{n, R, W}, {double(G), gc[0], gc[3]},
            {double(G), gc[2], gc[5]}}};
        for (std::size_t g = 0; g < 3; ++g) {
            const auto [base, right, wrong] = thirds[g];
            const double rp = base > 0 ? right * 100 / base : 0;
            const double wp = base > 0 ? wrong * 100 / base : 0;
            r.Thirds[g * 4] = oneDecimal(rp);
            r.Thirds[g * 4 + 1] = singleCorrect ? oneDecimal(wp) : na;
            r.Thirds[g * 4 + 2] = singleCorrect ? oneDecimal(rp - wp) : na;
            r.Thirds[g * 4 + 3] = singleCorrect ? oneDecimal(100 - rp - wp) : na;
        }
        const auto& fifths = m_run.stats.pentileCounts(p);
        std::array<double, 5> fifthPercents{};
        for (std::size_t i = 0; i < 5; ++i) {
            // H is a fifth of the candidates and need not be whole. With 50 candidates H is 10, so
            // a count of 7 becomes 70 percent.
            fifthPercents[i] = H > 0 ? roundHalfEven(fifths[i] * 100 / H) : 0;
            r.Fifths[i] = oneDecimal(fifthPercents[i]);
        }
        m_responseFigures = {n, G, H, R, W, V, facility, G > 0 ? (gc[0] - gc[2]) / G : 0, pointBiserial, fifthPercents};

        // The texts are reused from row to row, so without this a part with fewer slots would
        // still show the previous row's percentages.
        for (auto& text : r.Items)
            text.clear();
        const auto& freq = m_run.stats.freqCounts(p);
        const int last = single ? m_shape.maxAnswerLetters + 2 : 5;
        for (int j = 1; j <= last && j <= kResponseSlots; ++j) {
            // Slots 3 to 5 are left to true/false parts when the exam has any, so letters move
            // past them. With four letters j runs from 1 to 6 and fills slots 1, 2, 6, 7, 8 and 9,
            // while a true/false part fills 1 to 5.
            const int slot = single && m_shape.trueFalsePresent && j > 2 ? j + 3 : j;
            // The shift can carry a slot past the end of Items even while j is within
            // kResponseSlots, so both limits are needed.
            if (slot > int(r.Items.size()))
                break;
            r.Items[std::size_t(slot - 1)] = n > 0 ? number(freq[std::size_t(j - 1)] * 100 / n) : na;
        }

        const TCMPositionStats& cm = m_run.stats.cmStats(p);
        r.CM[0] = statText(std::to_string(roundToInt(mean * 100)));
        // A negative CMPercent means there is no figure, and the cell is left empty instead of
        // showing a number.
        r.CM[1] = cm.CMPercent >= 0 ? statText(std::to_string(roundToInt(cm.CMPercent))) : std::string();
        const std::array<std::int32_t, 5> counts{cm.CorrectTop, cm.WrongTop, cm.CorrectLower, cm.WrongLower, cm.NoCM};
        for (std::size_t i = 0; i < 5; ++i)
            r.CM[i + 2] = statText(std::to_string(counts[i]));
    }

    // Gives one text per requested column, in the request's order. The header line walks the same
    // list, which keeps names and values aligned. The texts are those of the latest question() and
    // response() calls.
    std::vector<std::string> rowTexts() const
    {
        std::vector<std::string> texts;
        for (StatColumn c : m_request.columns)
            texts.push_back(statColumnValues(c, m_request.fieldDelimiter, m_shape, m_question, m_response));
        return texts;
    }

    const QuestionFigures& questionFigures() const noexcept { return m_questionFigures; }
    const ResponseFigures& responseFigures() const noexcept { return m_responseFigures; }

private:
    // A number is never cut: "-1.2346E005" would read as another value.
    std::string number(double value) const { return statNumber(value, m_request.decimalSeparator); }
    std::string oneDecimal(double value) const
    {
        return statText(statOneDecimal(value, m_request.decimalSeparator));
    }

    // These four are references, so the context, options, request and run must outlive this
    // object. The run is also changed through its reference when a vault exam moves to another
    // sub-test.
    ReportRunContext& m_context;
    const TReportOptions& m_options;
    const StatsExportRequest& m_request;
    ItemReportRun& m_run;
    StatColumnShape m_shape;
    // The candidates the current question is judged over: the whole run's, or those of its
    // sub-test.
    int m_n = 0;
    int m_lastEntry = -1;
    double m_correlation = -1;
    TQuestionStatTexts m_question;
    TResponseStatTexts m_response;
    QuestionFigures m_questionFigures;
    ResponseFigures m_responseFigures;
};

constexpr HelpContext kStatsExportHelp = 0;

// The exam's subject and date asked when the sheet requires a subject that
// the exam lacks; false when the operator cancels.
bool askExamDetails(ReportRunContext& context, const StatsExportRequest& request)
{
    // Details given by the operator are written into the exam itself, so they remain there after
    // the export.
    TExamInfo& exam = *context.exam;
    const SheetTextField& subject = context.sheet.Subject;
    // Returns true without asking when nothing is missing, and also when the request brings no way
    // to ask; the export then goes on with an empty subject.
    if (!subject.Required || !TrimStr(exam.Subject).empty() || !request.examDetails)
        return true;
    TestNumberRequest ask;
    ask.label = subject.Description;
    ask.length = subject.Length;
    ask.mask = subject.Mask;
    ask.required = true;
    ask.today = context.clock.now();
    if (exam.ExamDate != 0) {
        const LocalDateTime base;
        // ExamDate counts days from the default LocalDateTime, and floor drops any time of day.
        // The product needs 64 bits: 45,000 days are 3,888,000,000,000 milliseconds.
        ask.today = addMilliseconds(base, std::int64_t(std::floor(exam.ExamDate)) * 86'400'000);
    }
    const auto answer = request.examDetails(ask);
    if (!answer)
        return false;
    exam.Subject = answer->number.substr(0, kBankSubjectLength);
    exam.ExamDate = ExamDateSerial(answer->date.year, answer->date.month, answer->date.day);
    return true;
}

// Two group values that the file's group field would make one (groups are
// told apart without regard to case): their blocks could not be told apart
// in the file, so the export is refused.
std::optional<std::string> groupsAlikeWhenCut(const std::vector<std::string>& groups)
{
    std::map<std::string, std::string> seen;
    for (const std::string& group : groups) {
        // Cutting comes before folding, so the key compares just what the file would keep. When
        // the key is already there, at->second is the earlier group's full spelling, used in the
        // message.
        const auto [at, fresh] = seen.try_emplace(folded(group.substr(0, kBankGroupLength)), group);
        if (!fresh)
            return "The groups \"" + at->second + "\" and \"" + group + "\" begin with the same "
                   + std::to_string(kBankGroupLength)
                   + " characters, the most the question-bank file keeps of a group, so their statistics could not "
                     "be told apart there. No file was written.";
    }
    return std::nullopt;
}

StatsExportResult createBankExport(ReportRunContext& context, const TReportOptions& options,
    const StatsExportRequest& request, MessageService& messages, const std::vector<std::string>& groups)
{
    StatsExportResult result;
    // A cancelled dialog returns a result with nothing written and failed still false, which sets
    // it apart from an error.
    if (!askExamDetails(context, request))
        return result;
    TExamInfo& exam = *context.exam;
    const ResponseRange range = ExamResponseRange(exam, context.sheet.Info, context.papers);
    const bool includeTest = context.settings.IncludeTestQns;
    // Counted before any file is opened, because each block's header carries the number of
    // questions ahead of its rows.
    const ExportShape shape = firstPass(context, range, includeTest);
    if (shape.exportedQuestions == 0) {
        messages.show(MessageType::Error,
            "The exam \"" + exam.ExamName + "\" has no questions to export. No file was written.",
            {MessageButton::OK}, kStatsExportHelp);
        result.failed = true;
        return result;
    }
    if (const auto alike = groupsAlikeWhenCut(groups)) {
        messages.show(MessageType::Error, *alike, {MessageButton::OK}, kStatsExportHelp);
        result.failed = true;
        return result;
    }

    Progress& progress = context.runProgress;
    const std::filesystem::path& path = request.exportFile;
    // Declared outside the try so that the handler can tell a failed creation from a failed write.
    // The writer comes second and is therefore destroyed first, while the file behind its sink
    // still exists.
    std::unique_ptr<ReplacementFile> file;
    std::unique_ptr<QuestionBankWriter> writer;
    try {
        for (const std::string& group : groups) {
            ItemReportRun run;
            if (!scoreAndAnalyse(context, request.candidateChoice, options, true, run, group)) {
                messages.show(MessageType::Error, "No candidates on which to perform item analysis.",
                    {MessageButton::OK, MessageButton::Help}, kStatsExportHelp);
                continue;
            }
            progress.hint("Calculating question statistics");
            // The file is opened at the first group that has candidates, so a run in which no
            // group has candidates leaves the target path alone.
            if (!file) {
                std::error_code ec;
                // The error_code form does not throw; a folder at the path is turned into a
                // FileIoError, so the handler below reports it as a failure to create.
                if (std::filesystem::is_directory(path, ec))
                    throw FileIoError(path, "create", EISDIR);
                file = std::make_unique<ReplacementFile>(path);
                ByteSink& sink = request.sinkFilter ? request.sinkFilter(file->sink()) : file->sink();
                writer = std::make_unique<QuestionBankWriter>(sink);
            }
            BankExamHeader header;
            header.examNumber = exam.ExamNumber;
            header.date = FormatExamDate(exam.ExamDate, "dd/mm/yyyy");
            header.name = exam.ExamName;
            header.candidates = run.candidates;
            header.questions = shape.exportedQuestions;
            header.responses = exam.ResponseCount;
            header.includeTestQuestions = includeTest;
            header.subject = exam.Subject;
            header.group = group;
            writer->block(header);

            GroupRows rows(context, options, request, run, shape.columns);
            BankBlock block(context, request.firstQuestionNumber, run, *writer);
            const int span = std::max(range.last - range.first, 1);
            progress.gaugeShow(100);
            int done = 0;
            for (int p = range.first; p <= range.last; ++p) {
                ++done;
                progress.hint("Exporting Statistics - Response " + std::to_string(p));
                progress.gaugeSet(int(roundHalfEven(done * 100.0 / span)));
                const PositionStep step = stepOf(context, p);
                if (!step.passes)
                    continue;
                // The question is set up even for a test question that is left out; only the
                // output below is filtered.
                if (step.place.firstPart)
                    rows.question(p, step);
                rows.response(p, step);
                if (includeTest || !step.record->TestQuestion)
                    block.position(p, step.place, *step.record, rows.questionFigures(), rows.responseFigures());
            }
            progress.gaugeHide();
        }
        // One commit covers all the groups, so a failure in a later block discards the earlier
        // blocks too.
        if (file) {
            file->commit();
            result.written.push_back(path);
        }
    } catch (const FileIoError& error) {
        // The temporary goes with the file object; an earlier file stays.
        progress.gaugeHide();
        ShowErrorDetails(messages, fileErrorText(file ? "writing" : "creating", path), &error, kStatsExportHelp);
        result.failed = true;
        result.written.clear();
    } catch (const Error& error) {
        progress.gaugeHide();
        messages.show(MessageType::Error, error.what(), {MessageButton::OK}, kStatsExportHelp);
        result.failed = true;
        result.written.clear();
    }
    if (!result.written.empty())
        messages.show(MessageType::Information, "The export file has been created.", {MessageButton::OK},
            kNoHelpContext);
    return result;
}

} // namespace

// Returns each distinct value once, ordered by its folded form and spelled as first met. "North"
// followed by "NORTH" gives just "North".
std::vector<std::string> collectGroupValues(ReportRunContext& context, std::uint8_t choice, int field)
{
    std::map<std::string, std::string> values; // folded -> first spelling
    CandidateRowSource& rows = context.candidates;
    RowWalk walk(rows);
    for (bool more = rows.first(); more; more = rows.next()) {
        // The first row scanned is passed over for every choice; choice 0 further limits the walk
        // to selected rows.
        if (rows.scanned() == 1 || (choice == 0 && !rows.selected()))
            continue;
        std::string value = rows.userField(field);
        // The folded key is complete before the map takes over the value's text, so using value
        // twice in one call is sound.
        values.try_emplace(folded(value), std::move(value));
    }
    std::vector<std::string> out;
    out.reserve(values.size());
    for (auto& [key, value] : values)
        out.push_back(std::move(value));
    return out;
}

StatsExportResult createStatsExport(ReportRunContext& context, const TReportOptions& options,
    const StatsExportRequest& request, MessageService& messages)
{
    StatsExportResult result;
    TExamInfo& exam = *context.exam;
    const ResponseRange range = ExamResponseRange(exam, context.sheet.Info, context.papers);
    // The list starts with the empty group, which stands for everybody, so the whole candidature
    // is exported ahead of the single groups.
    std::vector<std::string> groups{std::string()};
    if (request.byGroup && request.groupFieldNo > 0) {
        auto values = collectGroupValues(context, request.candidateChoice, request.groupFieldNo);
        // The empty value already stands for everybody.
        std::erase(values, std::string());
        groups.insert(groups.end(), values.begin(), values.end());
    }
    if (request.questionBank)
        return createBankExport(context, options, request, messages, groups);
    Progress& progress = context.runProgress;
    const bool includeTest = context.settings.IncludeTestQns;
    // Shared by all groups of the run, since distinctGroupFile can only avoid names recorded here.
    std::set<std::string> takenNames;
    std::string numbered; // the groups whose file got a number, for the closing box

    for (const std::string& group : groups) {
        ItemReportRun run;
        if (!scoreAndAnalyse(context, request.candidateChoice, options, true, run, group)) {
            messages.show(MessageType::Error, "No candidates on which to perform item analysis.",
                {MessageButton::OK, MessageButton::Help}, kStatsExportHelp);
            continue;
        }
        progress.hint("Calculating question statistics");
        ExportShape shape = firstPass(context, range, includeTest);
        shape.columns.shortNames = request.shortNames;

        const std::filesystem::path file = distinctGroupFile(request.exportFile, group, takenNames);
        // A difference from the plain name means a number was added, and the closing message then
        // pairs the group with its file.
        if (file != groupExportFile(request.exportFile, group))
            numbered += "\r\n\"" + RemoveChars(group, -1, false) + "\": " + file.filename().string();
        std::unique_ptr<StatsTextFile> out;
        try {
            out = std::make_unique<StatsTextFile>(file);
        } catch (const std::exception& error) {
            ShowErrorDetails(messages,
                "Error creating '" + file.string() + "'. \nPlease check if the file is not already opened by another "
                "application.",
                &error, kStatsExportHelp);
            result.failed = true;
            // Stops the remaining groups. Files committed for earlier groups stay on disk and in
            // result.written, but the failed flag suppresses the closing message.
            break;
        }
        if (request.fieldNames) {
            std::vector<std::string> names;
            for (StatColumn c : request.columns)
                names.push_back(statColumnHeader(c, request.fieldDelimiter, shape.columns));
            out->line(names, request);
        }

        GroupRows rows(context, options, request, run, shape.columns);
        const int span = std::max(range.last - range.first, 1);
        progress.gaugeShow(100);
        int done = 0;
        for (int p = range.first; p <= range.last; ++p) {
            ++done;
            progress.hint("Exporting Statistics - Response " + std::to_string(p));
            progress.gaugeSet(int(roundHalfEven(done * 100.0 / span)));
            const PositionStep step = stepOf(context, p);
            if (!step.passes)
                continue;
            if (step.place.firstPart)
                rows.question(p, step);
            rows.response(p, step);
            // With response statistics off, only the first part's row is written, giving one line
            // per question.
            if ((includeTest || !step.record->TestQuestion) && (request.responseStats || step.place.firstPart))
                out->line(rows.rowTexts(), request);
        }
        progress.gaugeHide();
        // Each group's file is committed by itself, so finished files do not depend on how later
        // groups fare.
        out->commit();
        result.written.push_back(file);
    }

    if (!result.written.empty() && !result.failed) {
        // The operator is told where to find what was written.
        std::string text =
            groups.size() > 1 ? "The export files have been created." : "The export file has been created.";
        if (!numbered.empty())
            text += "\r\n\r\nThese groups would have shared a file name, so their files are numbered:" + numbered;
        text += "\r\n";
        for (const auto& file : result.written)
            text += "\r\n" + file.string();
        messages.show(MessageType::Information, text, {MessageButton::OK}, kNoHelpContext);
    }
    return result;
}

} // namespace km
