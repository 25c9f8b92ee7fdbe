// One import run: the file dialog, a manifest's work folder, and each exam
// file applied to the exam tree and the editor's grid.
#include "model/scoring/KeyImport.h"

#include "foundation/services/Clock.h"
#include "foundation/controls/DBTools.h"
#include "foundation/files/FakeXceedZip.h"
#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "foundation/text/Numbers.h"
#include "foundation/services/Progress.h"
#include "foundation/text/StringUtils.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/AnswerKeyEditor.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/ini/IniFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace fs = std::filesystem;

namespace km {

namespace {

// Lets the user pick an exam file or a manifest archive and puts its questions into the answer key
// editor and the exam tree. ImportExamOrManifest makes one ImportRun per call; a manifest is
// unpacked into a WorkFolder, and each file it lists takes the same path as a single exam file.
// ImportExamFile settles which part of the exam the file belongs to and sets its header, then
// readQuestions fills the grid. Offsets and scores live in the run, so the files of a manifest
// follow one another. The editor counts as cancelled until a file has been read to its end.
constexpr const char* kExamFilter = "Tollvane Item Vault Exam or Manifest Files (*.exm,*.mft)|*.exm;*.mft|";

// WholeExam puts the file on the root, CurrentPaper on the children for the paper shown, and
// SubTest on a single node whose rows may start further down the grid. A manifest's files are all
// SubTest.
enum class Target { Undecided, WholeExam, CurrentPaper, SubTest };

// Stands for a score not seen yet, since 0 is a score a file may well hold.
float notANumber() { return std::numeric_limits<float>::quiet_NaN(); }

// Notes what the score of a kind was in the file; a second, different value
// marks the file as varying, after which the score follows the latest one.
void noteScore(float& found, float score, bool& varying)
{
    // The test for NaN is needed because NaN differs from everything, so the first score would
    // otherwise count as a change. Scores of 1, 1 and 0.5 mark the file as varying at the third.
    if (!std::isnan(found) && found != score)
        varying = true;
    found = score;
}

// The work folder of a manifest: emptied of files before the archive goes
// into it; what the archive brought and the folder itself go at the end.
class WorkFolder {
public:
    explicit WorkFolder(fs::path folder) : m_folder(std::move(folder))
    {
        std::error_code ec;
        if (fs::is_directory(m_folder, ec)) {
            // Files go first and the names are noted afterwards, so m_kept holds just what
            // survived the deletion. The destructor leaves those entries alone.
            DeleteFiles((m_folder / "*.*").string(), false);
            for (const auto& entry : fs::directory_iterator(m_folder, ec))
                m_kept.insert(entry.path().filename());
        }
    }
    // A copy would clear the folder a second time, perhaps while the other is still in use.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder()
    {
        std::error_code ec;
        // The paths are collected before anything is removed, so the folder does not change under
        // the iterator. The error codes keep the destructor from throwing.
        std::vector<fs::path> brought;
        for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
            if (!m_kept.contains(it->path().filename()))
                brought.push_back(it->path());
        for (const auto& path : brought)
            fs::remove_all(path, ec);
        fs::remove(m_folder, ec); // a folder still holding what was there before stays
    }
    const fs::path& path() const noexcept { return m_folder; }

    // A file the manifest names, relative to the archive's root: either
    // separator, any letter case; a name that would leave the folder is
    // refused.
    fs::path member(const std::string& name) const
    {
        std::string relative = name;
        // A backslash is an ordinary character in a path on some platforms, so it is turned into a
        // slash before the name is split.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // Normalising brings hidden steps upward to the front: a/../../b becomes ../b and is
        // caught by the test for a leading "..".
        const auto normal = fs::path(relative).lexically_normal();
        // The colon test covers names such as C:x, which has a drive but is not absolute. The test
        // for an empty path must come first, as the last one reads the first element.
        const bool escapes = normal.empty() || normal.is_absolute() || relative.find(':') != std::string::npos
                             || *normal.begin() == "..";
        if (!escapes) {
            // If no existing file matches, the plain path is used, so a missing file is not
            // refused here and shows up when the caller reads it.
            const auto found = resolveExisting(m_folder / normal).value_or(m_folder / normal);
            std::error_code ec;
            // The test on the name cannot see links, so both paths are resolved and compared
            // again. An empty relative path means the two have no common root.
            const auto real = fs::weakly_canonical(found, ec);
            const auto root = fs::weakly_canonical(m_folder, ec);
            const auto inside = real.lexically_relative(root);
            if (!ec && !inside.empty() && *inside.begin() != "..")
                return found;
        }
        throw EImportFileError("The manifest names a file outside its archive: " + name);
    }

private:
    fs::path m_folder;
    // Names only, without the folder, as the destructor compares them with filename().
    std::set<fs::path> m_kept;
};

class ImportRun {
public:
    ImportRun(AnswerKeyEditorModel& editor, const KeyImportServices& services, bool automatic)
        : m_editor(editor), m_services(services), m_context(editor.context()), m_root(*m_context.Exam),
          m_sheet(*m_context.Sheet), m_messages(*m_context.Messages), m_automatic(automatic)
    {
        // Holds the editor's count at the start of the run and does not follow later calls of
        // setQuestionCount. decideTarget and the whole-exam import compare the file with it.
        m_formQuestions = editor.questionCount();
        if (m_root.Children.empty()) {
            m_examQuestions = m_root.QuestionCount;
        } else {
            int sum = 0;
            // Papers count from 1, so entry 0 is left out. Papers of 40 and 30 questions make 70;
            // if no paper has a count, the editor's own is used.
            for (int p = 1; p <= kMaxPapers; ++p)
                sum += editor.paperInfo().Questions[static_cast<std::size_t>(p)];
            m_examQuestions = sum != 0 ? sum : m_formQuestions;
        }
    }

    void hint(const std::string& text)
    {
        // Hints may be null, in which case the run goes on without progress texts.
        if (m_services.Hints) {
            m_services.Hints->hint(text);
            m_services.Hints->pump();
        }
    }

    void ImportManifest(const fs::path& file);
    void ImportExamFile(const fs::path& file);

private:
    const TPaperSpec* spec(int paper) const { return GetPaperSpec(m_sheet, paper); }
    // The node's response count for a file of `questions` questions on the
    // paper that spec describes.
    std::int32_t responseCountFor(const TPaperSpec* s, int questions) const
    {
        // On a sheet of style 0 the count is worked out from the paper: 4 parts and 20 questions
        // give 80. Otherwise the file's own count is used.
        return !s || s->SheetStyle != 0 ? m_responses : s->Parts * questions;
    }
    void applyHeader(TExamInfo& node, const ExamFile& exam, int questions, const TPaperSpec* s)
    {
        // Besides its arguments this relies on m_questions and m_responses, which must already be
        // those of the file.
        node.ExamNumber = exam.ExamNumber;
        node.ExamDate = exam.ExamDate;
        node.ExamName = exam.Title;
        node.QuestionCount = questions;
        node.ResponseCount = responseCountFor(s, m_questions);
        node.TakeFirstResponse = exam.TakeFirstResponse;
    }
    // Responses per question over the node's subtree; a file without
    // questions leaves them as they are.
    static void setParts(TExamInfo& node, std::int32_t responses, int questions)
    {
        // 80 responses over 20 questions give 4 parts. The clamp raises a quotient of 0 to 1 and
        // keeps the result within a byte; the test above it avoids dividing by zero.
        if (questions > 0)
            SetPartsPerQuestionTree(node, static_cast<std::uint8_t>(std::clamp(responses / questions, 1, 255)));
    }
    void ensurePartsForItems(int items, int question)
    {
        // prepareGrid has already asked for the largest number of parts, so during a read this is
        // mainly the check that the sheet can hold the question.
        if (m_editor.parts() >= items)
            return;
        if (items > m_editor.partsMaximum())
            throw EImportFileError("Number of items in the question " + std::to_string(question)
                                   + " from the import file exceeds the number of items supported by the sheet ("
                                   + std::to_string(m_editor.partsMaximum()) + ")");
        m_editor.setParts(m_editor.partsMaximum());
    }
    void prepareGrid()
    {
        // Variable scoring is on while the rows are filled; readQuestions turns it off at the end
        // if the scores did not vary. This has to be called again for each paper set up during the
        // read.
        if (m_questions > 0)
            m_editor.setVariableScoring(true);
        m_editor.setParts(m_editor.partsMaximum());
    }
    void clearRow(int row)
    {
        // Grid columns count from 1.
        for (int c = 1; c <= m_editor.columnCount(); ++c)
            m_editor.setCell(row, c, {});
    }
    TQuestionInfo& rowObject(int row)
    {
        // An existing object is kept with its contents, so fields the file leaves empty keep what
        // the row had.
        auto& object = m_editor.rowObject(row);
        if (!object)
            object.emplace();
        return *object;
    }
    bool onLastTab() const
    {
        // An editor with one tab or none has no next paper to go on to.
        return m_editor.tabs().size() <= 1 || m_editor.currentTab() + 1 >= static_cast<int>(m_editor.tabs().size());
    }
    bool decideTarget();
    void readQuestions(const ExamFile& exam, TExamInfo& node, int rowBase);

    AnswerKeyEditorModel& m_editor;
    const KeyImportServices& m_services;
    // The exam, sheet and messages references are taken from this one, so it must stay declared
    // before them.
    const AnswerKeyContext& m_context;
    TExamInfo& m_root;
    const TSheetDef& m_sheet;
    MessageService& m_messages;
    bool m_automatic;
    int m_formQuestions = 0;
    int m_examQuestions = 0;

public:
    Target target = Target::Undecided;

private:
    // Scores carry over from one file of a manifest to the next, so a score that differs between
    // two files also counts as varying.
    float m_correct = notANumber();
    float m_incorrect = notANumber();
    float m_dontKnow = notANumber();
    // Questions and responses of the manifest files read so far; the next file starts right after
    // them.
    int m_questionOffset = 0;
    std::int32_t m_responseOffset = 0;
    // Set once the question about setting up sub-tests need not be asked again for the file.
    bool m_subTestsKnown = false;
    // Of the file being read.
    int m_questions = 0;
    std::int32_t m_responses = 0;
};

void ImportRun::ImportManifest(const fs::path& file)
{
    hint("Extracting Files. Please Wait...");
    // Must live until the last file has been read, since its destructor removes the extracted
    // files, also after an early return or an exception. For exam.mft the folder is
    // exam.mft.contents.
    const WorkFolder work(file.string() + ".contents");
    TFakeXceedZip zip;
    zip.ArchiveType = xatZip; // whatever the file's extension
    zip.ZipFileName = file.string();
    zip.ExtractDirectory = work.path().string();
    zip.Overwrite = xowAsk;
    zip.UsePaths = true;
    zip.Compression = 6;
    if (const int result = zip.Extract(xecExtract); result != xerSuccess) {
        // Nothing has been read yet, so returning here leaves the import marked as cancelled.
        m_messages.show(MessageType::Error, "Unzip error code " + std::to_string(result), {MessageButton::OK},
                        kNoHelpContext);
        return;
    }
    std::vector<std::string> lines;
    if (!LoadStringsFromFile(m_messages, lines, work.member("manifest.txt")))
        return;
    for (const auto& line : lines) {
        if (TrimStr(line).empty())
            continue;
        // With the target given, decideTarget does not ask the user about each file.
        target = Target::SubTest;
        ImportExamFile(work.member(line));
    }
    const auto iniFile = work.member("manifest.ini");
    const ini::IniFile manifest(iniFile);
    const auto dateText = manifest.readString("Manifest", "Date", "");
    double date = 0;
    if (dateText.empty()) {
        // The clock service may be null; the system clock then supplies the date.
        const auto today = (m_services.Now ? *m_services.Now : systemClock()).now();
        date = static_cast<double>(daysSince18991230(today.year, today.month, today.day));
    } else {
        date = ExamDateNumber(dateText, iniFile);
    }
    // Number, name and date of the whole exam come from the manifest, not from its files. The
    // subject stays that of the last file accepted.
    m_root.ExamNumber = manifest.readInteger("Manifest", "Number", 0);
    m_root.ExamName = manifest.readString("Manifest", "Name", "");
    m_root.ExamDate = date;
    m_root.Locked = true;
    m_root.FromItemVault = true;
}

// Returns true when the user has to choose. With papers of 40 and 30 questions and the first one
// shown, a file of 70 is the whole exam and a file of 40 is the current paper, while a file of 25
// leads to the question. An automatic run does not assume the current paper from a matching count.
bool ImportRun::decideTarget()
{
    if (target != Target::Undecided)
        return false;
    if (m_examQuestions == m_questions) {
        target = Target::WholeExam;
    } else if (!m_automatic && (m_editor.paperInfo().PaperCount > 1 || m_sheet.Info.hasSubTestParts())
               && m_formQuestions == m_questions) {
        target = Target::CurrentPaper;
    } else {
        return true;
    }
    return false;
}

void ImportRun::ImportExamFile(const fs::path& file)
{
    const ExamFile exam = ReadExamFile(file);
    // Tested before anything is written to the tree or the editor, so a refused file leaves both
    // as they were. Within a manifest the next file is still read.
    if (exam.Signature != kExamFileSignature || exam.Format != 1) {
        // A format this program does not know is refused like a foreign
        // file: reading nothing and still reporting an import would let the
        // silent path store an unchanged key as if it were imported.
        const char* text = exam.Signature == kMultipleAnswersSignature
                               ? "This exam contains multiple correct answers\r\nand cannot be imported to Kestramark."
                               : "This file is not a Kestramark import file.";
        m_messages.show(MessageType::Error, text, {MessageButton::Retry}, kNoHelpContext);
        return;
    }
    hint("Reading Header");
    m_root.Subject = exam.Subject;
    m_questions = exam.QuestionCount;
    m_responses = exam.ResponseCount;
    // Needs m_questions, so the header counts must be set before this call.
    const bool ask = decideTarget();
    auto& papers = m_editor.paperInfo();
    // Stays the root unless the user picks a sub-test; the files of a manifest are also read with
    // the root as their node.
    TExamInfo* node = &m_root;
    int rowBase = 0;

    if (ask) {
        const auto choice = m_services.SubTests->choose(m_examQuestions, m_questions, m_root);
        // Closing the dialog and choosing neither the exam nor a sub-test are treated alike.
        if (!choice || (!choice->updateExam && !choice->subTest)) {
            m_editor.setImportCancelled(true);
            return;
        }
        if (choice->updateExam) {
            target = Target::WholeExam;
            m_editor.setQuestionCount(m_questions);
            applyHeader(m_root, exam, m_questions, spec(m_root.ExamPaper));
            setParts(m_root, m_responses, m_questions);
        } else {
            auto& t = *choice->subTest;
            const int p = ExamPaperNo(m_root, t);
            // Papers count from 1 and SwitchPaper takes a tab counting from 0. The switch comes
            // before the lines below, which work with the paper then shown.
            if (papers.PaperCount > 1 && p > 0 && p != m_editor.currentPaper())
                m_editor.SwitchPaper(p - 1);
            target = Target::SubTest;
            m_root.ExamNumber = -1;
            const auto* s = spec(t.ExamPaper);
            const int current = m_editor.currentPaper();
            // Responses of the paper that lie before the sub-test, turned into questions on a
            // style 0 sheet. A sub-test from response 41 on a paper starting at 1 with 4 parts
            // gives 40 / 4 = 10, so its first row is 11.
            int o = t.FirstResponse - papers.FirstResponse[static_cast<std::size_t>(current)];
            if (s && s->SheetStyle == 0 && s->Parts > 0)
                o /= s->Parts;
            o = std::max(o, 0);
            // The file is cut to what is left of the paper: 40 questions with an offset of 30 take
            // only 10 of 15. The outer max gives 0 rather than a negative count.
            m_questions = std::max(std::min(m_questions, papers.Questions[static_cast<std::size_t>(current)] - o), 0);
            // A sub-test without children sets the grid's length exactly; one with children only
            // lengthens a grid that is too short.
            if (t.Children.empty() || o + m_questions > m_editor.questionCount())
                m_editor.setQuestionCount(o + m_questions);
            applyHeader(t, exam, exam.QuestionCount, s);
            // The parts come from the paper's description here, not from the file's response
            // count, and are 1 if there is none.
            SetPartsPerQuestionTree(t, static_cast<std::uint8_t>(std::clamp<int>(s ? s->Parts : 1, 1, 255)));
            m_questionOffset = o;
            rowBase = o;
            node = &t;
        }
    } else if (target == Target::WholeExam) {
        applyHeader(m_root, exam, m_questions, spec(1));
        // Uses the response count that applyHeader has just worked out, so the two calls must stay
        // in this order.
        setParts(m_root, m_root.ResponseCount, m_questions);
    } else if (target == Target::CurrentPaper) {
        m_root.ExamNumber = -1;
        for (std::size_t k = 0; k < m_root.Children.size(); ++k) {
            auto& child = m_root.Children[k];
            if (child.PaperNo != m_editor.currentPaper())
                continue;
            applyHeader(child, exam, m_questions, spec(static_cast<int>(k) + 1));
            setParts(child, child.ResponseCount, m_questions);
        }
    } else {
        // One file of a manifest: its responses follow those of the files
        // before it, and its questions those of the grid rows before it.
        if (m_questionOffset + m_questions > kMaxGridQuestions)
            throw EImportFileError("The files of the manifest hold more than " + std::to_string(kMaxGridQuestions)
                                   + " questions");
        // A sub-test already covering these responses is updated, so reading the same manifest
        // again does not add a second one. After a file of 80 responses the next one is looked up
        // from response 81.
        if (auto* found = FindSubTestByRange(m_root, m_responseOffset + 1, m_responses)) {
            applyHeader(*found, exam, m_questions, spec(found->ExamPaper));
            found->Locked = true;
            setParts(*found, found->ResponseCount, m_questions);
        } else {
            // The new node goes under the root, which owns it after the move.
            auto sub = std::make_unique<TExamInfo>();
            sub->ExamId = m_editor.newExamId();
            sub->ParentId = m_root.ExamId;
            sub->ExamNumber = exam.ExamNumber;
            sub->ExamDate = exam.ExamDate;
            sub->ExamName = exam.Title;
            sub->FirstResponse = m_responseOffset + 1;
            sub->QuestionCount = m_questions;
            sub->ResponseCount = m_responses;
            sub->Locked = true;
            sub->TakeFirstResponse = exam.TakeFirstResponse;
            sub->ColumnHeading = exam.Title;
            sub->PaperNo = 0;
            // The paper is the root's own if it has one, otherwise the one shown in the editor.
            sub->ExamPaper = m_root.PaperNo != 0 ? m_root.PaperNo : static_cast<std::int16_t>(m_editor.currentPaper());
            sub->PartsPerQuestion = m_root.PartsPerQuestion;
            sub->WeightedLow = 0;
            sub->WeightedHigh = 100;
            m_root.Children.add(std::move(sub));
        }
        // Taken before the offset moves on: files of 20 and 15 questions start after rows 0 and
        // 20.
        rowBase = m_questionOffset;
        m_questionOffset += m_questions;
        m_responseOffset += m_responses;
    }

    // The whole exam starts on the first paper. The grid of another paper is
    // kept first and paper 1 set up empty, so no paper's rows end up stored
    // under another.
    if (target == Target::WholeExam && m_editor.currentTab() != 0) {
        m_editor.StoreAnswerKey();
        m_editor.LoadEmptyPaper(0);
    }
    if (target == Target::WholeExam && m_questions > 0) {
        m_editor.setResponsesShown(m_responses);
        // A shorter file shrinks the grid. With a longer one the length is kept, and readQuestions
        // carries the rest on to the next paper or adds rows on the last.
        if (m_formQuestions >= m_questions)
            m_editor.setQuestionCount(m_questions);
    }
    m_subTestsKnown = HasSubTestNode(*node);
    // readQuestions adds rows only for a whole exam, so a sub-test's rows must all be there
    // beforehand.
    if (target == Target::SubTest && rowBase + m_questions > m_editor.questionCount())
        m_editor.setQuestionCount(rowBase + m_questions);
    prepareGrid();
    readQuestions(exam, *node, rowBase);
}

void ImportRun::readQuestions(const ExamFile& exam, TExamInfo& node, int rowBase)
{
    const auto& info = m_sheet.Info;
    const auto& papers = m_editor.paperInfo();
    // The row runs apart from the question index, because a change of paper restarts it and
    // one-item questions on the same stem share a row.
    int row = target == Target::SubTest ? rowBase : 0;
    int largest = 0;
    int merged = 0;
    bool varying = false;
    std::uint8_t fileType = 1;
    int fileItems = 0;
    int versionBase = 0;
    int firstNumber = 0;
    int column = 1;
    std::optional<std::uint16_t> previousStem;

    // The header's count may be higher than the number of questions read, or m_questions may have
    // been cut, so the smaller one rules.
    const int count = std::min<int>(m_questions, static_cast<int>(exam.Questions.size()));
    for (int i = 0; i < count; ++i) {
        const int q = rowBase + i + 1;
        ++row;
        // With 40 rows on the first of two papers, question 41 goes to row 1 of the second. Rows
        // are added one at a time only when no further paper follows.
        if (target == Target::WholeExam && row > m_editor.questionCount()) {
            if (onLastTab()) {
                m_editor.setQuestionCount(m_editor.questionCount() + 1);
            } else {
                // The next paper takes the rest, set up as its own (shape
                // and fresh rows), not as the paper just filled.
                m_editor.StoreAnswerKey();
                m_editor.LoadEmptyPaper(m_editor.currentTab() + 1);
                // The new paper has not been through the set-up done before the loop.
                prepareGrid();
                row = 1;
            }
        }
        hint("Reading Question " + std::to_string(q));
        const auto& question = exam.Questions[static_cast<std::size_t>(i)];
        if (i == 0) {
            if (m_editor.currentTab() == 0)
                m_editor.setFirstNumber(question.Number);
            fileType = question.Type;
            fileItems = question.Items;
            // The first question number of the node, or of the current paper if the node has none;
            // version numbers are moved to start there.
            versionBase = node.FirstQuestion >= 1
                              ? node.FirstQuestion
                              : papers.Offsets[static_cast<std::size_t>(std::max(m_editor.currentPaper() - 1, 0))];
            firstNumber = question.Number;
        } else if (question.Type != fileType) {
            throw EImportFileError("All Questions must be of the same type");
        }
        // The largest item count so far, not just this question's, is what the sheet must be able
        // to hold.
        largest = std::max(largest, question.Items);
        ensurePartsForItems(largest, q - rowBase);
        // Either a change from the first question's item count or a count below the sheet's
        // maximum makes the parts variable.
        if (question.Items != fileItems || question.Items < m_editor.partsMaximum())
            m_editor.setVariableParts(true);

        auto& object = rowObject(row);
        object.TestQuestion = question.TestQuestion;
        for (std::size_t v = 0; v < question.Versions.size(); ++v) {
            // The file's numbers are shifted to the exam's own: if the file starts at 101 and the
            // base is 1, then 103 becomes 3. A 0 stays 0 and is not shifted.
            const int number = question.Versions[v];
            object.VersionQuestion[v] =
                static_cast<std::uint16_t>(number != 0 ? number + versionBase - firstNumber : 0);
        }
        object.ItemCode = question.ItemCode;
        object.ItemNumber = question.ItemNumber;
        if (!question.Objective.empty())
            object.Objective = question.Objective;
        if (!question.Feedback.empty())
            object.Feedback = question.Feedback;
        // Asked at most once per file, whatever the answer, and only if the node had no sub-tests
        // and the editor shows no objectives.
        if (!question.Objective.empty() && !m_subTestsKnown && !m_editor.objectives()) {
            if (m_messages.show(MessageType::Confirmation,
                                "The import file contains sub-test information.\r\n"
                                "Do you want to set up sub-tests automatically?",
                                {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
                == mrYes)
                m_editor.setObjectives();
            m_subTestsKnown = true;
        }

        if (question.Type == 1) {
            object.ItemData[0] = question.ItemData;
            clearRow(row);
            // Scores begin with the one for don't know, at j = -1, which goes into column 1; item
            // 0 follows in column 2. Scores beyond the last column are not shown but still count
            // towards varying.
            for (int j = -1; j < question.Items; ++j) {
                const float score = question.Scores[static_cast<std::size_t>(j + 1)];
                if (j + 2 <= m_editor.columnCount())
                    m_editor.setCell(row, j + 2, formatGeneral(score, 5));
                noteScore(j == -1 ? m_dontKnow : j == question.CorrectIndex ? m_correct : m_incorrect, score, varying);
            }
            continue;
        }
        // For the other types the first question read in the run supplies the scores; later ones
        // are not compared, so varying stays false.
        if (std::isnan(m_correct) && std::isnan(m_incorrect) && std::isnan(m_dontKnow)) {
            m_correct = question.Correct;
            m_incorrect = question.Incorrect;
            m_dontKnow = question.DontKnow;
        }
        // One-item questions are left to the loop below, which clears the row only if they do not
        // join the one before.
        if (question.Items > 1)
            clearRow(row);
        for (std::size_t k = 0; k < question.Parts.size(); ++k) {
            const auto& part = question.Parts[k];
            // Three one-item questions in a row on the same stem fill columns 1 to 3 of a single
            // row, and merged grows by 2. A sheet with at most one part keeps them apart. Before
            // the first part previousStem is empty and matches no stem.
            if (question.Items == 1 && previousStem == part.Stem && m_editor.partsMaximum() != 1 && row > 1) {
                // A one-item question on the stem before is that stem's next part.
                --row;
                // The joined question may have more parts than any single question in the file, so
                // the sheet's limit is tested again.
                largest = std::max(largest, column);
                ensurePartsForItems(largest, q - rowBase);
                ++merged;
            } else if (question.Items == 1) {
                clearRow(row);
                // The object may come from an earlier key, whose item data would otherwise remain
                // behind the new parts.
                rowObject(row).ItemData = {};
                column = 1;
            } else {
                column = static_cast<int>(k) + 1;
            }
            // Columns count from 1 and the array from 0; the clamp keeps the index inside it.
            rowObject(row).ItemData[static_cast<std::size_t>(std::clamp(column, 1, kMaxItemsPerQuestion) - 1)] =
                part.Data;
            // The sheet's own key characters, which the grid checks and the
            // store reads back.
            const char key = part.Key == 1    ? info.TrueChar
                             : part.Key == 0  ? info.FalseChar
                             : part.Key == -1 ? info.DontKnowChar
                                              : '\0';
            // A key value other than 1, 0 or -1 leaves the cell empty.
            if (key && column <= m_editor.columnCount())
                m_editor.setCell(row, column, std::string(1, key));
            previousStem = part.Stem;
            // Now the next free column, where a following question on the same stem goes on.
            ++column;
        }
    }
    // Each joined question left one row unused at the end, and these are taken off.
    if (merged > 0)
        m_editor.setQuestionCount(m_editor.questionCount() - merged);
    // With objectives on, the grid ends at the last row filled, whatever count was set before.
    if (m_editor.objectives())
        m_editor.setQuestionCount(row);
    // One set of scores fits the whole file, so it replaces the scoring by row. A kind of score
    // that never occurred keeps the editor's value.
    if (m_questions > 0 && !varying) {
        m_editor.setVariableScoring(false);
        m_editor.setScores(std::isnan(m_correct) ? m_editor.correctScore() : m_correct,
                           std::isnan(m_incorrect) ? m_editor.incorrectScore() : m_incorrect,
                           std::isnan(m_dontKnow) ? m_editor.dontKnowScore() : m_dontKnow);
    }
    // Reached only after all questions were read; an exception on the way skips it.
    m_editor.setImportCancelled(false);
    m_root.Locked = true;
}

} // namespace

void ImportExamOrManifest(AnswerKeyEditorModel& editor, const KeyImportServices& services, bool automatic)
{
    ImportRun run(editor, services, automatic);
    // Set ahead of the dialog, so that leaving it, a refused file or an error before the first
    // file is finished all count as cancelled.
    editor.setImportCancelled(true);
    const auto& settings = editor.context().Settings;
    FileDialogRequest request;
    request.title = "Open Exam File";
    request.filter = kExamFilter;
    request.folder = settings.UseParentDir ? fs::path(ParentFolder(editor.context().DataFile.string()) + "WEX")
                                           : settings.ItemVaultFolder;
    const auto file = services.Files->openFile(request);
    std::error_code ec;
    // A closed dialog and a path that is not a regular file both end the import without a message.
    if (!file || !fs::is_regular_file(*file, ec))
        return;
    run.hint("");
    try {
        std::string extension = file->extension().string();
        // tolower is undefined for negative values, hence the unsigned char. Lower case lets .MFT
        // count as a manifest; any other extension is read as an exam file.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".mft")
            run.ImportManifest(*file);
        else
            run.ImportExamFile(*file);
    } catch (const std::exception& e) {
        // Errors thrown anywhere in the run end up here; the hint is cleared before the message
        // appears. Files of a manifest imported before the error stay in the tree.
        run.hint("");
        ShowErrorDetails(*editor.context().Messages, e.what(), &e, kNoHelpContext);
        return;
    }
    run.hint("");
}

} // namespace km
