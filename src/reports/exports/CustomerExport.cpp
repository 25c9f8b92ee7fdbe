// Gathering the customer candidates and running the customer export.
#include "reports/exports/CustomerExport.h"

#include "foundation/services/FilePicker.h"
#include "foundation/services/MessageService.h"
#include "model/exam/ExamInfo.h"
#include "model/scores/CandReportList.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/ini/IniFile.h"
#include "reports/ReportRunContext.h"
#include "reports/exports/ExportFiles.h"
#include "reports/exports/ExportRecordWriter.h"

#include <optional>

namespace km {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExportComplete = "Export Complete";

// The operator stopped the scoring; nothing more is written.
struct ExportStopped {};

// Lists the nodes below `node`, but not `node` itself, each parent before its children: a root
// with A (holding A1) and B gives A, A1, B. The pointers refer to elements of Children, so the
// tree must not change while the list is in use.
void otherNodes(const TExamInfo& node, std::vector<const TExamInfo*>& nodes)
{
    for (const TExamInfo& child : node.Children) {
        nodes.push_back(&child);
        otherNodes(child, nodes);
    }
}

// Passes on the result of saveExportFile; on false the formats stop without announcing completion.
bool writeLines(MessageService& messages, const fs::path& file, const std::vector<std::string>& lines)
{
    return saveExportFile(messages, file, [&lines](ExportLineSink& out) {
        for (const std::string& line : lines)
            out.addLine(line);
    });
}

// An empty result means no file was chosen, and the calling format then returns false.
std::optional<fs::path> askFile(FilePicker& files, std::string title, std::string filter, const fs::path& folder,
    std::string extension, std::string fileName = {})
{
    FileDialogRequest request;
    request.title = std::move(title);
    request.filter = std::move(filter);
    request.folder = folder;
    request.defaultExtension = std::move(extension);
    request.fileName = std::move(fileName);
    return files.saveFile(request);
}

void exportComplete(MessageService& messages)
{
    messages.show(MessageType::Information, kExportComplete, {MessageButton::OK}, kNoHelpContext);
}

// One method for each format. Each returns true only after its last file is written and completion
// is announced. A stop during scoring leaves them as ExportStopped, which RunCustomerExport
// catches. The input is held by reference and must outlive the run.
class CustomerExportRun {
public:
    CustomerExportRun(CustomerExportInput& in, bool populationSD) : m_in(in), m_populationSD(populationSD) {}

    // Writes two files in turn, each with its own dialog. The answer key needs no scoring and is
    // saved first, so it is already on disk if the second dialog is cancelled or the scoring is
    // stopped.
    bool dunmor()
    {
        const auto keyFile = askFile(m_in.files, "Correct Answers File", "Correct Answers|*.PAR", m_in.dataFolder,
            "par");
        if (!keyFile)
            return false;
        const TExamInfo& root = m_in.context.root;
        const auto keyLines = DunmorKeyLines(root.ExamName, root.ResponseCount,
            BuildAnswerKeyText(m_in.context.scoring, m_in.context.sheet));
        if (!writeLines(m_in.messages, *keyFile, keyLines))
            return false;
        const auto responseFile = askFile(m_in.files, "Candidate Responses File", "Candidate Responses|*.MRK",
            m_in.dataFolder, "mrk");
        if (!responseFile)
            return false;
        if (!writeLines(m_in.messages, *responseFile, DunmorResponseLines(candidates(false))))
            return false;
        exportComplete(m_in.messages);
        return true;
    }

    bool bravel()
    {
        const auto file = askFile(m_in.files, "Export File", "Export Files|*.exp", m_in.dataFolder, "exp");
        if (!file)
            return false;
        // Scoring starts only once a file is chosen, so cancelling the dialog costs no scoring
        // run.
        const auto lines = BravelLines(m_in.context.root.ExamNumber, m_in.context.sheet.Info.Questions,
            candidates(false));
        if (!writeLines(m_in.messages, *file, lines))
            return false;
        exportComplete(m_in.messages);
        return true;
    }

    // The one format without a dialog: the file name comes from the exam number and the folder is
    // always the data folder.
    bool oktav()
    {
        const std::int32_t exam = m_in.context.root.ExamNumber;
        const auto lines = OktavLines(exam, m_in.context.sheet.Info.Questions, candidates(false));
        // Only the name is the customer's upper case; the folder keeps its
        // spelling, and a file there in another case is the one replaced.
        const fs::path file = spellingForNew(m_in.dataFolder / OktavFileName(exam));
        if (!writeLines(m_in.messages, file, lines))
            return false;
        exportComplete(m_in.messages);
        return true;
    }

    bool mirlo()
    {
        const fs::path& response = m_in.responseFile;
        const auto file = askFile(m_in.files, "Export File", "Export Files|*.txt", response.parent_path(), "txt",
            response.stem().string() + ".txt");
        if (!file)
            return false;
        // Asks for every node, because only then are the sub-test scores, answer counts and id
        // fields filled in.
        if (!writeLines(m_in.messages, *file, MirloLines(candidates(true))))
            return false;
        m_in.context.progress.hint("Export Complete.");
        return true;
    }

private:
    // A partial list is never written: a stopped run leaves the files alone.
    std::vector<CustomerCandidate> candidates(bool everyNode)
    {
        CustomerResults results = GatherCustomerResults(m_in.context, everyNode, m_populationSD);
        // The callers evaluate this before writeLines is entered, so throwing here means the file
        // for these candidates is not touched.
        if (results.cancelled)
            throw ExportStopped();
        return std::move(results.candidates);
    }

    CustomerExportInput& m_in;
    bool m_populationSD;
};

} // namespace

// Scores everyone who attended from the root of the exam, then copies what the formats need into
// records that no longer depend on the local list. Without `everyNode`, scoring does not recurse
// and the sub-test scores, answer counts and ids stay empty or at their defaults.
CustomerResults GatherCustomerResults(ReportRunContext& context, bool everyNode, bool populationSD)
{
    context.setExam(context.root, 0);
    ReportContext scores;
    context.fillScoreContext(scores);
    TCandReportList list;
    ExamScoreArgs args(context.root, context.root, context.sheet);
    args.CandidateChoice = kChoiceAttended;
    args.PopulationSD = populationSD;
    args.Recurse = everyNode;
    CalculateExamScores(scores, list, args);
    // The copy loop below keeps this order, so the results come out by candidate number,
    // ungrouped.
    list.SetSortOrder(kSortByNumber);
    list.SetGroupField(0);
    list.Sort();

    std::vector<const TExamInfo*> nodes;
    std::vector<int> idFields;
    if (everyNode) {
        otherNodes(context.root, nodes);
        const auto& lookups = context.sheet.Info.Lookups;
        for (std::size_t i = 0; i < lookups.size(); ++i) {
            // The position in Lookups is kept because it also indexes a candidate's UserFields.
            if (isMirloIdField(lookups[i].Label))
                idFields.push_back(int(i));
        }
    }
    const ScoringSettings scoring = scores.Options.Scoring;

    CustomerResults results;
    // Read only after CalculateExamScores has run, since the statistics come back through the
    // arguments.
    results.statistics = args.Stats;
    // A cancelled run still returns the candidates gathered so far, so callers must test this flag
    // before using them.
    results.cancelled = context.runProgress.cancelled();
    results.candidates.reserve(list.Count());
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TCandidateInfo& info = list[i];
        CustomerCandidate candidate;
        candidate.number = info.CandNo;
        candidate.name = info.CandName;
        candidate.responses = info.ResponseCodes;
        // Without a master entry, the raw score and grade keep the defaults of CustomerCandidate.
        if (const TExamScoreEntry* master = info.findScore(context.root.ScoreIndex)) {
            candidate.raw = master->Raw;
            candidate.grade = master->Grade;
        }
        if (everyNode) {
            for (const TExamInfo* node : nodes) {
                const TExamScoreEntry* entry = info.findScore(node->ScoreIndex);
                // A missing entry counts as 0 instead of being skipped, so each position keeps
                // matching its node: A 12, A1 missing, B 7 gives 12, 0, 7.
                candidate.subTestRaws.push_back(entry ? entry->Raw : 0.0f);
            }
            const AnswerCounts counts =
                CountAnswers(context.root, context.sheet, context.scoring, context.papers, info, scoring);
            candidate.correct = counts.correct;
            candidate.wrong = counts.wrong;
            candidate.notAnswered = counts.notAnswered;
            for (const int field : idFields)
                candidate.ids.push_back(info.UserFields[std::size_t(field)].str());
        }
        results.candidates.push_back(std::move(candidate));
    }
    return results;
}

// Picks the format from the exam's decode file and the sheet's export name, then runs it. Returns
// true only when that format finished; a cancelled dialog, a failed write, a stopped scoring run,
// a layout error and an unknown format all give false.
bool RunCustomerExport(CustomerExportInput& input)
{
    // Population standard deviation is off when the setting is absent.
    const bool populationSD = input.settingsFile.readBool("ItemAnalysis", "StandardDeviation", false);
    const TSheetDef& sheet = input.context.sheet;
    const CustomerFormat format = customerExportFormat(input.context.root.DecodeFile, sheet.ExportName);
    CustomerExportRun run(input, populationSD);
    try {
        switch (format) {
        case CustomerFormat::Dunmor:
            return run.dunmor();
        case CustomerFormat::Bravel:
            return run.bravel();
        case CustomerFormat::Oktav:
            return run.oktav();
        case CustomerFormat::Mirlo:
            return run.mirlo();
        case CustomerFormat::None:
            // Leaves the switch for the message after the try block, which names the sheet and the
            // format that was not recognised.
            break;
        }
    } catch (const CustomerLayoutError& e) {
        input.messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
        return false;
    } catch (const ExportStopped&) {
        // No message here: the operator stopped the run and already knows.
        return false;
    }
    input.messages.show(MessageType::Error,
        "The sheet definition \"" + sheet.FileName + "\" names the custom export \"" + sheet.ExportName +
            "\", which is not a format this program can write.",
        {MessageButton::OK}, kNoHelpContext);
    return false;
}

} // namespace km
