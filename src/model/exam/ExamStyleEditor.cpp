// Proposals, checks and stores of the exam style dialog.
#include "model/exam/ExamStyleEditor.h"

#include "foundation/controls/BaseForm.h"
#include "model/exam/GradeScheme.h"
#include "model/exam/PaperInfo.h"
#include "model/sheet/SheetDef.h"
#include "platform/Error.h"

#include <algorithm>

namespace km {

namespace {

// Opens with a blank line, so it is appended straight after the sentence that names the problem.
constexpr const char* kRetry = "\r\n\r\nPlease correct and retry.";
constexpr std::size_t kExamNameWidth = 40;
constexpr std::size_t kHeadingWidth = 30;
// Must not exceed the size of the `Responses` array in ExamStyleSheetFacts (six), because
// sheetFacts() indexes that array up to this count.
constexpr std::size_t kShownPapers = 6;

const TSheetsRegistered& entryOf(const ExamStyleSheet& sheet)
{
    return *sheet.Entry;
}

// Generated names are cut to their columns, as the table would hold them.
std::string fitted(std::string text, std::size_t width)
{
    if (text.size() > width)
        text.resize(width);
    return text;
}

// Ranges are inclusive at both ends: first 11 with count 10 ends at 20. A count of 0 gives first -
// 1, an empty range.
std::int32_t lastPosition(std::int32_t first, std::int32_t count)
{
    return first + count - 1;
}

// Questions of `responses` positions of a paper spec (a truncated paper
// holds only the questions its positions make up).
int questionsOf(const TPaperSpec& spec, int responses)
{
    // Works on a copy, so the sheet definition keeps its real MaxResps while SpecQuestions counts
    // for the shortened paper.
    TPaperSpec part = spec;
    part.MaxResps = static_cast<std::int16_t>(responses);
    return SpecQuestions(part, spec.SheetStyle != 0);
}

} // namespace

// The library, the message service and the form are kept by reference or pointer, so they must
// outlive the editor.
ExamStyleEditor::ExamStyleEditor(ExamStyleLibrary& library, MessageService& messages, const HelpOwner* form,
                                 bool noValidation, ExamIdSource newId)
    : m_library(library), m_messages(messages), m_form(form), m_noValidation(noValidation), m_newId(std::move(newId))
{
}

void ExamStyleEditor::load(const std::vector<const TSheetsRegistered*>& sheets, Progress& progress)
{
    // Emptied before the library is opened, so a failure in either call below leaves no exams of
    // an earlier load behind.
    m_sheets.clear();
    m_library.open();
    m_sheets = m_library.LoadExamTree(sheets, progress);
}

// Searches each master depth first and gives null for an unknown id or a sheet index out of range.
// The pointer leads into the live tree: reloadMaster() replaces those nodes, so look the id up
// again after a reload instead of keeping the pointer.
TExamInfo* ExamStyleEditor::findNode(std::size_t sheet, std::int32_t examId) const
{
    // The lambda receives itself as `self`, since a lambda held in `auto` cannot name itself to
    // recurse.
    const auto find = [&](auto& self, TExamInfo& node) -> TExamInfo* {
        if (node.ExamId == examId)
            return &node;
        for (TExamInfo& child : node.Children)
            if (TExamInfo* found = self(self, child))
                return found;
        return nullptr;
    };
    if (sheet >= m_sheets.size())
        return nullptr;
    for (const auto& master : m_sheets[sheet].Masters)
        if (TExamInfo* found = find(find, *master))
            return found;
    return nullptr;
}

const TExamInfo& ExamStyleEditor::masterOf(const TExamInfo& node) noexcept
{
    const TExamInfo* n = &node;
    while (n->Parent)
        n = n->Parent;
    return *n;
}

// Counts the parents on top of 2, so a grandchild of a master exam, with two nodes above it, is at
// level 4.
int ExamStyleEditor::levelOf(const TExamInfo& node) noexcept
{
    int level = 2;
    for (const TExamInfo* n = node.Parent; n; n = n->Parent)
        ++level;
    return level;
}

ExamStyleSheetFacts ExamStyleEditor::sheetFacts(std::size_t sheet) const
{
    const TSheetsRegistered& entry = entryOf(m_sheets.at(sheet));
    const TSheetDef& def = *entry.SheetDef;
    ExamStyleSheetFacts facts;
    facts.DecodeFile = entry.DecodeFile;
    facts.OMRSheet = def.OMRSheet;
    // PaperCount is at least 1 but otherwise keeps the full number, while Shown is capped. A sheet
    // of 8 papers gives PaperCount 8 and Shown 6, and SheetResponses then sums the first six.
    facts.PaperCount = std::max<int>(1, entry.PaperCount);
    facts.Shown = std::min<int>(facts.PaperCount, kShownPapers);
    facts.Responses[0] = entry.PaperResponses[0];
    // When the sub-test parts have one paper each, slot 0 holds the sum of those papers instead of
    // the registered figure. Parts of 30 and 20 positions give 50.
    if (def.Info.hasSubTestParts() && !HasMultiPaperSubTests(def.Info)) {
        facts.Responses[0] = 0;
        for (const TSheetDefInfo& part : def.Info.SubTestParts)
            if (!part.Papers.empty())
                facts.Responses[0] += part.Papers.front().MaxResps;
    }
    // Starts at 1 because slot 0 was settled above and must not be overwritten.
    for (int i = 1; i < facts.Shown; ++i)
        facts.Responses[static_cast<std::size_t>(i)] = entry.PaperResponses[static_cast<std::size_t>(i)];
    for (int i = 0; i < facts.Shown; ++i)
        facts.SheetResponses += facts.Responses[static_cast<std::size_t>(i)];
    return facts;
}

// Gives the upper end of the range allowedRange() permits a master exam. Sub-test parts count with
// their first paper, and parts without papers add nothing; otherwise the papers are summed, so two
// papers of 60 positions allow 120.
std::int32_t ExamStyleEditor::sheetResponseLimit(std::size_t sheet) const
{
    const TSheetDefInfo& info = entryOf(m_sheets.at(sheet)).SheetDef->Info;
    std::int32_t total = 0;
    if (info.hasSubTestParts()) {
        for (const TSheetDefInfo& part : info.SubTestParts)
            if (!part.Papers.empty())
                total += part.Papers.front().MaxResps;
        return total;
    }
    // Bounded by both the vector and PaperCount, so specs beyond the declared count are left out
    // and a short vector is not overrun.
    for (std::size_t i = 0; i < info.Papers.size() && i < info.PaperCount; ++i)
        total += info.Papers[i].MaxResps;
    return total;
}

bool ExamStyleEditor::sheetHasPercentStyles(std::size_t sheet) const
{
    const TSheetDefInfo& info = entryOf(m_sheets.at(sheet)).SheetDef->Info;
    return info.PaperCount > 1 || info.hasSubTestParts();
}

bool ExamStyleEditor::sheetAllowsNonContiguous(std::size_t sheet) const
{
    return entryOf(m_sheets.at(sheet)).SheetDef->AllowNonContig;
}

// The id source is given a test against the library, with which it can pass over ids already in
// use.
std::int32_t ExamStyleEditor::newExamId()
{
    return m_newId([this](std::int32_t id) { return m_library.hasExamId(id); });
}

// Only fills in a proposal; the row reaches the table through save(). ParentId stays 0, which is
// what marks the edit as a master exam in the later checks.
ExamStyleEdit ExamStyleEditor::beginNewMaster(std::size_t sheet)
{
    const TSheetsRegistered& entry = entryOf(m_sheets.at(sheet));
    ExamStyleEdit edit;
    edit.Sheet = sheet;
    edit.Adding = true;
    edit.PaperInForce = 1;
    edit.Row.ExamId = newExamId();
    edit.Row.DecodeFile = entry.DecodeFile;
    edit.Row.FirstResp = 1;
    edit.Row.FirstQuest = 1;
    edit.Row.PcStyle = entry.SheetDef->ExamPercent;
    edit.Row.QtyResps = sheetFacts(sheet).SheetResponses;
    return edit;
}

// Proposes the rest of the parent's range. With a parent at 1 to 100 and children at 1 to 40 and
// 41 to 60, `first` moves from 1 to 41 to 61, and the count becomes 1 + 100 - 61 = 40. If the
// children fill the parent, the count is 0, which checkRange() refuses until the operator changes
// it.
ExamStyleEdit ExamStyleEditor::beginNewChild(std::size_t sheet, const TExamInfo& parent)
{
    ExamStyleEdit edit;
    edit.Sheet = sheet;
    edit.ParentId = parent.ExamId;
    edit.Adding = true;
    edit.PaperInForce = parent.ExamPaper;
    edit.Row.ExamId = newExamId();
    edit.Row.Parent = parent.ExamId;
    edit.Row.DecodeFile = entryOf(m_sheets.at(sheet)).DecodeFile;
    // The first position after the children already there.
    std::int32_t first = parent.FirstResponse;
    // A child starting before `first` is passed over, so under a parent with a normal range the
    // non-contiguous children (first response -1) do not move the proposal.
    for (const TExamInfo& child : parent.Children)
        if (child.FirstResponse >= first)
            first = child.FirstResponse + child.ResponseCount;
    edit.Row.FirstResp = first;
    edit.Row.QtyResps = parent.FirstResponse + parent.ResponseCount - first;
    return edit;
}

// The row is taken from the table, not built from the tree node, so the edit starts from what is
// stored. It throws when the row has gone.
ExamStyleEdit ExamStyleEditor::beginEdit(std::size_t sheet, const TExamInfo& node)
{
    const auto row = m_library.findRow(node.ExamId);
    if (!row)
        throw Error("The exam style \"" + node.ExamName + "\" is no longer in the exam style table");
    ExamStyleEdit edit;
    edit.Sheet = sheet;
    edit.ParentId = node.Parent ? node.Parent->ExamId : 0;
    edit.PaperInForce = node.ExamPaper;
    edit.Row = *row;
    return edit;
}

void ExamStyleEditor::nameLeft(ExamStyleEdit& edit)
{
    // Limited to new rows, so renaming an existing exam leaves its heading alone even when that is
    // empty.
    if (edit.Adding && edit.Row.SubHeading.empty())
        edit.Row.SubHeading = fitted(edit.Row.ExamName, kHeadingWidth);
}

// The id and the name are set or cleared together, so the row never shows the name of a scheme it
// does not refer to.
void ExamStyleEditor::setGradeScheme(ExamStyleEdit& edit, const std::optional<TGradeScheme>& scheme)
{
    if (scheme) {
        edit.Row.GradeSchemeId = scheme->SchemeId;
        edit.Row.GradeSchemeName = scheme->SchemeName;
    } else {
        edit.Row.GradeSchemeId.reset();
        edit.Row.GradeSchemeName.clear();
    }
}

// Shows the text and returns the unsaved result. The check methods pass this on as their refusal,
// and their nullopt means the check was passed.
ExamStyleSaveResult ExamStyleEditor::refuse(const std::string& text, ExamStyleFocus focus)
{
    MessageDlgHelp(m_messages, m_form, text, MessageType::Error, {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
    return {false, focus};
}

// A master exam may use the whole sheet, a child only its parent's positions: a parent starting at
// 21 with 20 responses allows 21 to 40. A parent that is no longer in the tree throws, since there
// is no range to check against.
ExamStyleEditor::Range ExamStyleEditor::allowedRange(const ExamStyleEdit& edit) const
{
    if (edit.ParentId == 0)
        return {1, sheetResponseLimit(edit.Sheet)};
    const TExamInfo* parent = findNode(edit.Sheet, edit.ParentId);
    if (!parent)
        throw Error("The exam style above \"" + edit.Row.ExamName + "\" is no longer in the exam style table");
    return {parent->FirstResponse, lastPosition(parent->FirstResponse, parent->ResponseCount)};
}

// Keeps the children of one parent either all ranges or all non-contiguous, and keeps ranges
// apart. Master exams have no parent and are not compared with each other.
std::optional<ExamStyleSaveResult> ExamStyleEditor::checkSiblings(const ExamStyleEdit& edit, const TExamInfo* parent)
{
    if (!parent)
        return std::nullopt;
    const ExamStyleRow& row = edit.Row;
    for (const TExamInfo& sibling : parent->Children) {
        // On an edit the tree still holds the old version of this row, which would otherwise clash
        // with itself.
        if (sibling.ExamId == row.ExamId)
            continue;
        if ((row.FirstResp < 0) != (sibling.FirstResponse < 0))
            return refuse("Non-contiguous responses cannot be mixed with ranges", ExamStyleFocus::None);
        // Two inclusive ranges meet when each starts no later than the other ends. 1 to 40 and 41
        // to 60 do not meet, as 41 <= 40 fails; 1 to 40 and 40 to 50 do.
        const bool meets = row.FirstResp <= lastPosition(sibling.FirstResponse, sibling.ResponseCount)
            && sibling.FirstResponse <= lastPosition(row.FirstResp, row.QtyResps);
        // Non-contiguous rows all start at -1 and so could appear to meet; the sign test exempts
        // them.
        if (row.FirstResp >= 0 && meets)
            return refuse("Ranges cannot overlap.", ExamStyleFocus::FirstResponse);
    }
    return std::nullopt;
}

// The order matters: once the start is high enough and the count is positive, testing the last
// position against High is enough to place the whole range inside the limits.
std::optional<ExamStyleSaveResult> ExamStyleEditor::checkRange(const ExamStyleEdit& edit, Range range)
{
    const ExamStyleRow& row = edit.Row;
    if (row.FirstResp < range.Low)
        return refuse(std::string("The first response number is too low.") + kRetry, ExamStyleFocus::FirstResponse);
    if (row.QtyResps <= 0)
        return refuse(std::string("The number of responses is too low.") + kRetry, ExamStyleFocus::ResponseCount);
    if (lastPosition(row.FirstResp, row.QtyResps) > range.High)
        return refuse("There are too many responses. (max. " + std::to_string(range.High) + ")" + kRetry,
                      ExamStyleFocus::ResponseCount);
    return std::nullopt;
}

// Stops an exam from being shortened below its direct children: cutting it to 1 to 50 is refused
// while a child ends at 60. A new row is not in the tree yet and passes.
std::optional<ExamStyleSaveResult> ExamStyleEditor::checkChildren(const ExamStyleEdit& edit)
{
    const TExamInfo* node = findNode(edit.Sheet, edit.Row.ExamId);
    if (!node)
        return std::nullopt;
    const std::int32_t last = lastPosition(edit.Row.FirstResp, edit.Row.QtyResps);
    for (const TExamInfo& child : node->Children)
        if (lastPosition(child.FirstResponse, child.ResponseCount) > last)
            return refuse("Sub exam '" + child.ExamName + "'\r\nhas too many responses." + kRetry,
                          ExamStyleFocus::ResponseCount);
    return std::nullopt;
}

// Settles the row, checks it and writes it, without touching the tree; callers reload the master
// afterwards. The row is changed along the way, so after a refusal the edit keeps the first
// response and percent style set here.
ExamStyleSaveResult ExamStyleEditor::validateAndStore(ExamStyleEdit& edit, bool nonContiguous, bool addPercent,
                                                      bool meanPercent)
{
    ExamStyleRow& row = edit.Row;
    if (row.ExamName.empty()) {
        MessageDlgHelp(m_messages, m_form, "Please specify a name", MessageType::Warning, {MessageButton::OK},
                       kNoHelpContext);
        return {false, ExamStyleFocus::Name};
    }
    // Worked out even when validation is off, so a missing parent still stops the save.
    const Range range = allowedRange(edit);
    if (nonContiguous) {
        // -1 marks a row whose questions are chosen singly. A new one starts with no responses,
        // while an existing one keeps its count.
        row.FirstResp = -1;
        if (edit.Adding)
            row.QtyResps = 0;
    }
    if (!m_noValidation) {
        if (auto refused = checkSiblings(edit, edit.ParentId ? findNode(edit.Sheet, edit.ParentId) : nullptr))
            return *refused;
        // Skipped for non-contiguous rows, whose -1 would fail the lower limit.
        if (!nonContiguous)
            if (auto refused = checkRange(edit, range))
                return *refused;
    }
    // Stored as 1 for add, 2 for mean and 0 for neither; add wins if both flags are set.
    row.PcStyle = addPercent ? 1 : meanPercent ? 2 : 0;
    if (!edit.Adding && !m_noValidation)
        if (auto refused = checkChildren(edit))
            return *refused;
    try {
        if (edit.Adding)
            m_library.appendRow(row);
        else
            m_library.updateRow(row);
    } catch (const Error& e) {
        // A failed write is shown to the operator and reported as not saved, so the edit stays
        // open with its values. Exceptions other than Error pass through to the caller.
        MessageDlgHelp(m_messages, m_form,
                       std::string("Saving the record failed because \r\n\r\n") + e.what()
                           + ".\r\n\r\nPlease correct this error and retry.",
                       MessageType::Error, {MessageButton::OK, MessageButton::Help}, kNoHelpContext);
        return {false, ExamStyleFocus::None};
    }
    return {true, ExamStyleFocus::None};
}

ExamStyleSaveResult ExamStyleEditor::save(ExamStyleEdit& edit, bool nonContiguous, bool addPercent, bool meanPercent)
{
    const ExamStyleSaveResult result = validateAndStore(edit, nonContiguous, addPercent, meanPercent);
    if (!result.Saved)
        return result;
    // The reload works on whole master exams, so a child's save has to find the top of its tree
    // first.
    std::int32_t masterId = edit.Row.ExamId;
    if (edit.ParentId != 0)
        if (const TExamInfo* parent = findNode(edit.Sheet, edit.ParentId))
            masterId = masterOf(*parent).ExamId;
    if (edit.Adding && edit.ParentId == 0) {
        // The new master must be in the tree before its children are made, because
        // createAutomaticChildren() finds it there by id.
        reloadMaster(edit.Sheet, masterId);
        createAutomaticChildren(edit);
    }
    // The tree is read again from the table, so what the dialog holds is
    // exactly what the next opening will read.
    reloadMaster(edit.Sheet, masterId);
    // From here on the row exists, so saving the same edit again updates it instead of appending a
    // second one.
    edit.Adding = false;
    return result;
}

// The papers (or sub-test parts) of a new master exam, each saved through
// the same checks as a child made by hand. The first refusal stops the run;
// the children saved before it stay.
void ExamStyleEditor::createAutomaticChildren(const ExamStyleEdit& masterEdit)
{
    const ExamStyleRow& master = masterEdit.Row;
    const TSheetsRegistered& entry = entryOf(m_sheets.at(masterEdit.Sheet));
    const TSheetDefInfo& info = entry.SheetDef->Info;
    const std::int32_t count = master.QtyResps;
    // `pos` and `question` are the next free position and question number; makeChild moves both on
    // after each stored child.
    std::int32_t pos = 1;
    std::int32_t question = 1;
    std::int32_t questionTotal = 0;

    const auto makeChild = [&](int number, const std::string& name, const std::string& heading, const TPaperSpec& spec) {
        // Looked up anew for each child, since the reload after the previous one replaced the
        // master's nodes.
        const TExamInfo* parent = findNode(masterEdit.Sheet, master.ExamId);
        if (!parent)
            return false;
        // Supplies the id, parent and decode file; the proposed range is overwritten below with
        // the paper's own.
        ExamStyleEdit edit = beginNewChild(masterEdit.Sheet, *parent);
        ExamStyleRow& row = edit.Row;
        row.ExamName = fitted(name, kExamNameWidth);
        row.SubHeading = fitted(heading, kHeadingWidth);
        row.PaperNo = number;
        row.FirstResp = pos;
        // Through the last position of the master exam, even one position into
        // a paper; a paper cut short holds the questions its positions make up.
        row.QtyResps = std::min<std::int32_t>(spec.MaxResps, count - pos + 1);
        row.FirstQuest = question;
        row.QtyQuests = questionsOf(spec, row.QtyResps);
        row.PcStyle = master.PcStyle;
        row.WLScore = master.WLScore;
        row.WScore = master.WScore;
        // The percent style goes in as flags because validateAndStore() sets PcStyle from them and
        // would otherwise reset it to 0.
        if (!validateAndStore(edit, false, master.PcStyle == 1, master.PcStyle == 2).Saved)
            return false;
        // Brings the stored child into the tree, so the overlap check of the next one sees it.
        reloadMaster(masterEdit.Sheet, master.ExamId);
        // Moves on by the full paper even when it was cut short, which ends the caller's loop.
        // With a master of 80 and papers of 60, the children get 1 to 60 and 61 to 80, and `pos`
        // then becomes 121.
        pos += spec.MaxResps;
        question += row.QtyQuests;
        questionTotal += row.QtyQuests;
        return true;
    };

    if (info.hasSubTestParts()) {
        for (std::size_t i = 0; i < info.SubTestParts.size() && pos <= count; ++i) {
            const TSheetDefInfo& part = info.SubTestParts[i];
            if (part.Papers.empty())
                continue;
            // The number follows the part's place in the definition, so a skipped part without
            // papers leaves its number unused.
            if (!makeChild(static_cast<int>(i) + 1, master.ExamName + " - " + part.ShortDescription,
                           master.SubHeading + " - " + part.LongDescription, part.Papers.front()))
                return;
        }
        return;
    }
    // A sheet with a single paper needs no children; the master exam itself covers it.
    if (info.PaperCount <= 1)
        return;
    for (int r = 1; r <= info.PaperCount && pos <= count; ++r) {
        const TPaperSpec* spec = GetPaperSpec(info, r);
        if (!spec)
            break;
        const std::string suffix = " - Paper " + std::to_string(r);
        if (!makeChild(r, master.ExamName + suffix, master.SubHeading + suffix, *spec))
            break;
    }
    // The master counts the questions of the papers it was given.
    if (questionTotal > 0) {
        // The row is read again and only its question count changed. This also happens when the
        // loop stopped early, so the total matches the children that were stored. The last reload
        // in save() brings it into the tree.
        if (auto row = m_library.findRow(master.ExamId)) {
            row->QtyQuests = questionTotal;
            m_library.updateRow(*row);
        }
    }
}

// Brings one master exam in line with the table: replaced in its place when present, appended when
// new, dropped when the table no longer has it. Pointers and references into the old tree are
// invalid afterwards.
void ExamStyleEditor::reloadMaster(std::size_t sheet, std::int32_t masterId)
{
    ExamStyleSheet& holder = m_sheets.at(sheet);
    auto fresh = m_library.LoadMaster(entryOf(holder), masterId);
    auto& masters = holder.Masters;
    const auto at = std::find_if(masters.begin(), masters.end(), [&](const auto& m) { return m->ExamId == masterId; });
    if (at == masters.end()) {
        if (fresh)
            masters.push_back(std::move(fresh));
    } else if (fresh) {
        *at = std::move(fresh);
    } else {
        masters.erase(at);
    }
}

// A paper number above 0 marks a paper node. remove() does not ask this itself, so the caller has
// to ask before offering the deletion.
bool ExamStyleEditor::canDelete(const TExamInfo& node, bool structureMode) noexcept
{
    return node.PaperNo <= 0 || structureMode;
}

bool ExamStyleEditor::remove(std::size_t sheet, std::int32_t examId)
{
    TExamInfo* node = findNode(sheet, examId);
    if (!node)
        return false;
    const int answer = MessageDlgHelp(m_messages, m_form, "Are you sure you wish to delete the exam\r\n" + node->ExamName,
                                      MessageType::Confirmation,
                                      {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext);
    // Any answer but Yes keeps the exam. An id not found in the tree also returns false, without a
    // question being asked.
    if (answer != mrYes)
        return false;
    DeleteExamNode(sheet, *node);
    return true;
}

void ExamStyleEditor::DeleteExamNode(std::size_t sheet, TExamInfo& node)
{
    // The table comes first: if this throws, the tree still shows the exam.
    m_library.deleteExam(node.ExamId);
    if (TExamInfo* parent = node.Parent) {
        for (std::size_t i = 0; i < parent->Children.size(); ++i)
            if (&parent->Children[i] == &node) {
                // Taking the node out of the list ends its life, so `node` must not be used from
                // here on, and the loop has to stop because the list has changed.
                parent->Children.take(i);
                break;
            }
    } else {
        std::erase_if(m_sheets.at(sheet).Masters, [&](const auto& m) { return m.get() == &node; });
    }
}

} // namespace km
