// Reading exam trees and grade schemes from the exam style tables, and the
// row operations on EXAMS.DBF.
#include "model/exam/ExamStyleLibrary.h"

#include "foundation/services/Progress.h"
#include "foundation/text/StringUtils.h"
#include "model/exam/ExamQuestions.h"
#include "model/exam/ExamStyleTables.h"
#include "model/exam/GradeScheme.h"
#include "model/exam/GradeSchemeLibrary.h"
#include "model/exam/PaperInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace km {

namespace fs = std::filesystem;
using dbase::OpenMode;
using dbase::Table;
using dbase::Value;

namespace {

// Turns the flat rows of EXAMS.DBF into TExamInfo trees and writes single rows back. The open
// table rests on its PARENT tag, so childRows can seek a parent and read forward; seekExamId
// switches to EXAMID and back again. TreeReader recurses over copied rows, so deeper seeks cannot
// disturb a level still being read. Row operations need open() first and enter through exams(),
// which drops a pending edit; currentRow, storeRow and postRow use m_exams directly and rely on
// their caller having done so. Grade scheme reads, count and rename also work while the table is
// closed.
std::int32_t wholeNumber(const Table& t, std::string_view field)
{
    const auto n = t.number(field);
    return n ? static_cast<std::int32_t>(std::lround(*n)) : 0;
}

// The responses per question of the paper at a 0-based index, when that
// paper has true/false parts; nullopt for single-answer papers and for an
// index no paper has.
std::optional<std::uint8_t> partsOfPaper(const TSheetDef* sheet, int paperIndex)
{
    // The index is 0-based but GetPaperSpec counts from 1, so index 0 asks for paper 1.
    if (!sheet || paperIndex < 0 || paperIndex >= kMaxPapers)
        return std::nullopt;
    const TPaperSpec* spec = GetPaperSpec(*sheet, paperIndex + 1);
    if (!spec || spec->SheetStyle != 0)
        return std::nullopt;
    // Clamped as an int before narrowing, so a Parts of 0 becomes 1 and a large value cannot wrap
    // round in the byte.
    return static_cast<std::uint8_t>(std::clamp<int>(spec->Parts, 1, kMaxItemsPerQuestion));
}

// The first question the QUESTIONS column of a node under `parent` counts
// from: that of the nearest paper node or master exam holding it, as the
// question choice writes it.
int questionBase(const TExamInfo& parent)
{
    const TExamInfo* holder = &parent;
    // The climb ends at the root even if its PaperNo is 0. For a sub-test inside a sub-test of a
    // paper starting at question 31 the result is 31, whatever first question the sub-tests in
    // between have.
    while (holder->Parent && holder->PaperNo == 0)
        holder = holder->Parent;
    return holder->FirstQuestion;
}

// Fills `scheme` from the GRADSCHM.DBF row with this id (the table on its GSID
// tag); false, the scheme unchanged, when there is none.
bool readScheme(Table& schemes, std::int32_t id, TGradeScheme& scheme)
{
    if (!schemes.seek(static_cast<double>(id)))
        return false;
    scheme = GradeSchemeFromRow(schemes);
    return true;
}

} // namespace

// One walk over the table: the paper in force is carried from node to node
// through the whole depth-first walk of a master exam.
class ExamStyleLibrary::TreeReader {
public:
    TreeReader(ExamStyleLibrary& library, Progress* progress) : m_library(library), m_progress(progress)
    {
        // One read-only handle serves every scheme lookup of the walk. Without the file m_schemes
        // stays empty and the exams keep their default grade scheme.
        const fs::path schemes = library.m_folder / kGradeSchemesTable;
        if (Table::exists(schemes)) {
            m_schemes.emplace(Table::open(schemes, OpenMode::SharedReadOnly));
            m_schemes->setTag("GSID");
        }
    }

    std::unique_ptr<TExamInfo> master(const TSheetsRegistered& sheet, const ExamStyleRow& row)
    {
        m_sheet = sheet.SheetDef.get();
        // The counters start afresh for each master, so one reader can load many. The master
        // itself counts as node 1, and its id is already in the visited set should a row below
        // repeat it.
        m_nodes = 1;
        m_visited = {row.ExamId};
        auto exam = std::make_unique<TExamInfo>();
        fillCommon(*exam, row);
        exam->ExamPaper = 0;
        // Questions count from 1, so a blank or zero FIRSTQUEST becomes 1. DecodeQuestions below
        // uses this as its base, so it has to be set first.
        exam->FirstQuestion = std::max(1, row.FirstQuest);
        if (exam->FirstResponse >= 0)
            if (const auto parts = partsOfPaper(m_sheet, PaperOfResponse(info(), exam->FirstResponse)))
                exam->PartsPerQuestion = *parts;
        exam->PercentStyle = static_cast<std::uint8_t>(row.PcStyle);
        // A master takes its weighted limits from the row only for style 0 and otherwise keeps the
        // TExamInfo defaults; the nodes below it copy theirs for every style.
        if (row.PcStyle == 0) {
            exam->WeightedLow = static_cast<float>(row.WLScore);
            exam->WeightedHigh = static_cast<float>(row.WScore);
        }
        DecodeQuestions(row.Questions, exam->FirstQuestion, exam->Selection);
        loadScheme(row, *exam);
        // Sub-tests met before any row with a paper number belong to paper 1.
        m_paperInForce = 1;
        LoadChildExams(*exam);
        return exam;
    }

private:
    const TSheetDefInfo& info() const
    {
        // Gives PaperOfResponse an empty layout to work on when the sheet has no definition.
        static const TSheetDefInfo none;
        return m_sheet ? m_sheet->Info : none;
    }

    void pump()
    {
        if (m_progress)
            m_progress->pump();
    }

    void fillCommon(TExamInfo& exam, const ExamStyleRow& row)
    {
        exam.ExamId = row.ExamId;
        exam.DecodeFile = row.DecodeFile;
        exam.ExamName = row.ExamName;
        exam.ColumnHeading = row.SubHeading;
        exam.PaperNo = static_cast<std::int16_t>(row.PaperNo);
        exam.ParentId = row.Parent;
        exam.FirstResponse = row.FirstResp;
        exam.ResponseCount = row.QtyResps;
        exam.QuestionCount = row.QtyQuests;
    }

    void loadScheme(const ExamStyleRow& row, TExamInfo& exam)
    {
        // A blank id and 0 both mean no scheme. An id without a row in the table leaves the exam's
        // scheme as it was.
        if (row.GradeSchemeId && *row.GradeSchemeId != 0 && m_schemes)
            readScheme(*m_schemes, *row.GradeSchemeId, exam.GradeScheme);
    }

    // The children of one node, each followed at once by its own.
    void LoadChildExams(TExamInfo& parent)
    {
        // childRows returns a finished copy, so the recursion below may move the table's cursor
        // without upsetting this loop.
        for (const ExamStyleRow& row : m_library.childRows(parent.ExamId)) {
            pump();
            // A row cannot sit below itself: a damaged PARENT chain is not followed round.
            if (!m_visited.insert(row.ExamId).second)
                continue;
            if (++m_nodes > kMaxExamNodes)
                throw FileFormatError(m_library.m_folder / kExamsTable,
                                      "the exam style \"" + parent.ExamName + "\" has more than "
                                          + std::to_string(kMaxExamNodes) + " exams and sub-tests");
            auto exam = std::make_unique<TExamInfo>();
            fillCommon(*exam, row);
            // The paper is not restored when the recursion returns: after a row with PaperNo 2,
            // its sub-tests and any later siblings with PaperNo 0 all get ExamPaper 2, until
            // another row names a paper.
            if (row.PaperNo != 0)
                m_paperInForce = row.PaperNo;
            exam->ExamPaper = static_cast<std::int16_t>(m_paperInForce);
            exam->FirstQuestion = row.FirstQuest != 0 ? row.FirstQuest : parent.FirstQuestion;
            // With FirstResponse at -1 or 0 there is no response to find the paper by, so the
            // paper in force decides: ExamPaper 2 gives index 1.
            const int paperIndex = exam->FirstResponse < 1 ? exam->ExamPaper - 1 : PaperOfResponse(info(), exam->FirstResponse);
            if (const auto parts = partsOfPaper(m_sheet, paperIndex))
                exam->PartsPerQuestion = *parts;
            exam->PercentStyle = static_cast<std::uint8_t>(row.PcStyle);
            exam->WeightedLow = static_cast<float>(row.WLScore);
            exam->WeightedHigh = static_cast<float>(row.WScore);
            // The base is the holder's first question, not this exam's own, because QUESTIONS is
            // written relative to the holder. Another base would shift every chosen question.
            DecodeQuestions(row.Questions, questionBase(parent), exam->Selection);
            loadScheme(row, *exam);
            // Attached before its children are read, since questionBase climbs the Parent links
            // from the node handed down.
            TExamInfo& added = parent.Children.add(std::move(exam));
            LoadChildExams(added);
        }
    }

    ExamStyleLibrary& m_library;
    Progress* m_progress;
    std::optional<Table> m_schemes;
    const TSheetDef* m_sheet = nullptr;
    int m_paperInForce = 1;
    int m_nodes = 0;
    std::set<std::int32_t> m_visited;
};

ExamStyleLibrary::ExamStyleLibrary(fs::path databaseFolder) : m_folder(std::move(databaseFolder)) {}

void ExamStyleLibrary::open()
{
    // The upgrade opens EXAMS.DBF by itself, partly for exclusive use, so a handle still held here
    // has to go first.
    close();
    UpgradeExamTables(m_folder);
    m_exams.emplace(Table::open(m_folder / kExamsTable, OpenMode::Exclusive));
    m_exams->setTag("PARENT");
}

void ExamStyleLibrary::close()
{
    if (m_exams) {
        // Moved out before closing, so the library already counts as closed even if close()
        // throws.
        auto table = std::move(*m_exams);
        m_exams.reset();
        table.close();
    }
}

Table& ExamStyleLibrary::exams()
{
    if (!m_exams)
        throw Error("The exam style table " + (m_folder / kExamsTable).string() + " is not open");
    // An edit left pending is dropped before the next operation. For the same reason exams() must
    // not be called between edit() or append() and the post, or the new values would be lost.
    if (m_exams->editing())
        m_exams->cancel();
    return *m_exams;
}

std::vector<ExamStyleSheet> ExamStyleLibrary::LoadExamTree(const std::vector<const TSheetsRegistered*>& sheets,
                                                           Progress& progress)
{
    // Clears the hint on every way out, including an exception from the reader.
    struct HintGuard {
        Progress& progress;
        ~HintGuard() { progress.hint(""); }
    } hint{progress};
    progress.hint("Loading Sheet Data. Please Wait.");
    TreeReader reader(*this, &progress);
    // Masters are the rows with PARENT 0. They are read once and then matched to each sheet by
    // decode file name, so a master whose sheet is not in the list does not appear.
    const std::vector<ExamStyleRow> masters = childRows(0);
    std::vector<ExamStyleSheet> tree;
    for (const TSheetsRegistered* sheet : sheets) {
        ExamStyleSheet& node = tree.emplace_back();
        node.Entry = sheet;
        for (const ExamStyleRow& row : masters) {
            progress.pump();
            if (sameNameCaseBlind(row.DecodeFile, sheet->DecodeFile))
                node.Masters.push_back(reader.master(*sheet, row));
        }
    }
    return tree;
}

std::unique_ptr<TExamInfo> ExamStyleLibrary::LoadMaster(const TSheetsRegistered& sheet, std::int32_t examId)
{
    const auto row = findRow(examId);
    if (!row)
        return nullptr;
    TreeReader reader(*this, nullptr);
    return reader.master(sheet, *row);
}

bool ExamStyleLibrary::LoadGradeScheme(std::int32_t id, TGradeScheme& scheme) const
{
    const fs::path schemes = m_folder / kGradeSchemesTable;
    if (!Table::exists(schemes))
        return false;
    Table t = Table::open(schemes, OpenMode::SharedReadOnly);
    t.setTag("GSID");
    return readScheme(t, id, scheme);
}

bool ExamStyleLibrary::seekExamId(std::int32_t examId)
{
    Table& t = exams();
    // Callers go on to read, edit or delete the record found, so the switch back to PARENT has to
    // leave it current.
    t.setTag("EXAMID");
    const bool found = t.seek(static_cast<double>(examId));
    t.setTag("PARENT");
    return found;
}

bool ExamStyleLibrary::hasExamId(std::int32_t examId)
{
    return seekExamId(examId);
}

std::optional<ExamStyleRow> ExamStyleLibrary::findRow(std::int32_t examId)
{
    if (!seekExamId(examId))
        return std::nullopt;
    return currentRow();
}

std::vector<ExamStyleRow> ExamStyleLibrary::childRows(std::int32_t parentId)
{
    Table& t = exams();
    std::vector<ExamStyleRow> rows;
    if (!t.seek(static_cast<double>(parentId)))
        return rows;
    // The seek lands on the first row of this parent and the tag keeps its siblings together, so
    // the first row with another PARENT ends the list.
    do {
        if (wholeNumber(t, "PARENT") != parentId)
            break;
        rows.push_back(currentRow());
    } while (t.next());
    return rows;
}

ExamStyleRow ExamStyleLibrary::currentRow() const
{
    const Table& t = *m_exams;
    ExamStyleRow row;
    row.ExamId = wholeNumber(t, "EXAMID");
    row.Parent = wholeNumber(t, "PARENT");
    row.ExamName = t.text("EXAMNAME");
    row.PaperNo = wholeNumber(t, "PAPERNO");
    row.DecodeFile = t.text("DECODEFILE");
    row.SubHeading = t.text("SUBHEADING");
    row.FirstResp = wholeNumber(t, "FIRSTRESP");
    row.QtyResps = wholeNumber(t, "QTYRESPS");
    row.WScore = t.number("WSCORE").value_or(0);
    if (const auto id = t.number("GRADSCHID"))
        row.GradeSchemeId = static_cast<std::int32_t>(std::lround(*id));
    row.GradeSchemeName = t.text("GRADSCHNAM");
    row.Questions = t.text("QUESTIONS");
    row.WLScore = t.number("WLSCORE").value_or(0);
    row.FirstQuest = wholeNumber(t, "FIRSTQUEST");
    row.QtyQuests = wholeNumber(t, "QTYQUESTS");
    row.PcStyle = wholeNumber(t, "PCSTYLE");
    return row;
}

void ExamStyleLibrary::storeRow(const ExamStyleRow& row)
{
    Table& t = *m_exams;
    t.setNumber("EXAMID", row.ExamId);
    t.setNumber("PARENT", row.Parent);
    t.setText("EXAMNAME", row.ExamName);
    t.setNumber("PAPERNO", row.PaperNo);
    t.setText("DECODEFILE", row.DecodeFile);
    t.setText("SUBHEADING", row.SubHeading);
    t.setNumber("FIRSTRESP", row.FirstResp);
    t.setNumber("QTYRESPS", row.QtyResps);
    t.setNumber("WSCORE", row.WScore);
    // A missing scheme is stored as a blank rather than 0, so currentRow reads it back as no
    // scheme.
    if (row.GradeSchemeId)
        t.setNumber("GRADSCHID", *row.GradeSchemeId);
    else
        t.setBlank("GRADSCHID");
    t.setText("GRADSCHNAM", row.GradeSchemeName);
    t.setText("QUESTIONS", row.Questions);
    t.setNumber("WLSCORE", row.WLScore);
    t.setNumber("FIRSTQUEST", row.FirstQuest);
    t.setNumber("QTYQUESTS", row.QtyQuests);
    t.setNumber("PCSTYLE", row.PcStyle);
}

void ExamStyleLibrary::appendRow(const ExamStyleRow& row)
{
    exams().append();
    postRow(row);
}

void ExamStyleLibrary::updateRow(const ExamStyleRow& row)
{
    // The seek also makes the row current for the edit. A row deleted since it was loaded raises
    // an error instead of being added again.
    if (!seekExamId(row.ExamId))
        throw Error("The exam style \"" + row.ExamName + "\" is no longer in " + kExamsTable);
    m_exams->edit();
    postRow(row);
}

// Writes the row into the record being appended or edited; a refusal
// cancels it, so nothing half-stored stays behind.
void ExamStyleLibrary::postRow(const ExamStyleRow& row)
{
    try {
        storeRow(row);
        m_exams->post();
    } catch (...) {
        m_exams->cancel();
        throw;
    }
}

void ExamStyleLibrary::deleteExam(std::int32_t examId)
{
    std::set<std::int32_t> seen;
    // Children go before their parent: if 5 holds 6 and 7, and 6 holds 8, the order is 8, 6, 7, 5.
    // A failure midway therefore leaves the remaining rows still reachable from the top. The seen
    // set ends a PARENT chain that loops.
    const auto remove = [&](auto& self, std::int32_t id) -> void {
        if (!seen.insert(id).second)
            return;
        for (const ExamStyleRow& child : childRows(id))
            self(self, child.ExamId);
        // The recursion has moved the cursor, so the row is sought again. One that does not exist
        // is passed over.
        if (seekExamId(id))
            m_exams->deleteRecord();
    };
    remove(remove, examId);
}

std::size_t ExamStyleLibrary::count(std::int32_t schemeId)
{
    // While the table is open it is held exclusively, so the count has to go through this handle;
    // only when closed is the file reached through the folder.
    if (!m_exams)
        return ExamTableSchemeUsers(m_folder).count(schemeId);
    return exams().countWhere("GRADSCHID", Value::number(schemeId));
}

void ExamStyleLibrary::rename(std::int32_t schemeId, const std::string& name)
{
    if (!m_exams) {
        ExamTableSchemeUsers(m_folder).rename(schemeId, name);
        return;
    }
    // The name is cut to the length allowed for scheme names before it is copied into each row
    // that uses the scheme.
    exams().updateWhere("GRADSCHID", Value::number(schemeId), "GRADSCHNAM",
                        Value::text(name.substr(0, kGradeSchemeNameLength)));
}

} // namespace km
