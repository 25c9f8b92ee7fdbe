/*
 * Holds one candidate's responses as a grid for the paper on screen and moves them between that
 * grid and the stored bytes. In edit mode those bytes are one buffer for the whole record; in
 * acceptance mode each paper or part has its own string. showPaper fixes the column layout, builds
 * the rows and loads the cells. Typing then changes the cells alone until storePaper writes them
 * back, so a paper has to be stored before another is shown. The functions after the class score
 * the record with the unsaved grid laid over it, and turn the operator's answers into save, reject
 * or stay.
 */
#include "workspace/editor/ResponseInfo.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/exam/ResponseCodes.h"
#include "model/scores/ExamScoreOptions.h"
#include "model/scores/ExamScores.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ResponseScoring.h"
#include "model/scoring/ScoringList.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/SheetDef.h"
#include "workspace/editor/ResponseInfoCheck.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace km {

namespace {

// Help topic of the reject question in DecideCancel; the other questions here pass kNoHelpContext.
constexpr HelpContext kCaptureHelp = 22222;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Turns a paper number into an array index without shifting it. A negative number would become a
// huge index, so callers pass 0 or more.
std::size_t at(int paper) { return static_cast<std::size_t>(paper); }

} // namespace

// The count is held to 0..26, so 4 gives "ABCD", a negative count gives an empty string and 30
// gives the whole alphabet.
std::string AllowedLetters(int choices)
{
    return std::string(kLetters.substr(0, static_cast<std::size_t>(std::clamp(choices, 0, 26))));
}

// The setup is copied, but its sheet, papers, exam and settings are references and its answer key
// is a pointer, so all of them must outlive the model.
CandidateEditorModel::CandidateEditorModel(const EditorSetup& setup, EditorMode mode)
    : buffer(kMaxResponses, ' '), m_setup(setup), m_mode(mode)
{
    // One editor per user field captured from the sheet or editable, except
    // the selections and the name panel.
    const auto& lookups = setup.sheet.Info.Lookups;
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        const auto& lookup = lookups[i];
        if ((lookup.BufferStart == 0 && !lookup.Editable) || lookup.Selection || lookup.NamePanel)
            continue;
        UserFieldEditor editor;
        // Skipped lookups make positions in userFields differ from those in the sheet, so each
        // editor keeps its own lookup index; versionOfPaper uses it to find the way back.
        editor.lookup = i;
        editor.type = lookup.Type;
        editor.required = lookup.Required;
        editor.imported = lookup.Imported;
        editor.date = lookup.Type == kLookupDate;
        editor.maxValue = lookup.MaxValue;
        userFields.push_back(std::move(editor));
        if (userFields.size() == 256)
            break;
    }
    // At least one string is made even when the paper count is 0, because showPaper falls back to
    // paper 1 and reads its string with a checked access.
    if (m_mode == EditorMode::Acceptance)
        paperStrings.resize(static_cast<std::size_t>(std::max(paperCount(), 1)));
}

void CandidateEditorModel::setResponses(std::string_view stored)
{
    // Only the buffer changes here. In edit mode showPaper has to follow, otherwise the next
    // storePaper writes the old cells over the new bytes.
    buffer.assign(kMaxResponses, ' ');
    buffer.replace(0, std::min(stored.size(), buffer.size()), stored.substr(0, buffer.size()));
}

int CandidateEditorModel::paperCount() const noexcept
{
    const auto& info = m_setup.sheet.Info;
    return info.hasSubTestParts() ? static_cast<int>(info.SubTestParts.size()) : m_setup.papers.PaperCount;
}

// Cells lie row by row, m_parts to a row, and answers and certainty marks use the same index in
// their own strings. With 4 parts and certainty starting at column 6, row 3 column 2 is answer
// cell 2 * 4 + 1 = 9, and row 3 column 7 is certainty cell 9. The label column 0 and the gap
// column 5 hold no cell and throw.
const char* CandidateEditorModel::slot(int column, int r) const
{
    if (r < 1 || r > rowCount())
        throw std::out_of_range("grid row out of range");
    const auto rowStart = static_cast<std::size_t>((r - 1) * m_parts);
    if (column >= 1 && column <= m_parts)
        return &m_answers[rowStart + static_cast<std::size_t>(column - 1)];
    if (m_firstCM != 0 && column >= m_firstCM && column < m_firstCM + m_parts)
        return &m_certainty[rowStart + static_cast<std::size_t>(column - m_firstCM)];
    throw std::out_of_range("grid column out of range");
}

// Casting const away is allowed because this overload runs only on a model that is not const
// itself.
char* CandidateEditorModel::slot(int column, int r)
{
    return const_cast<char*>(std::as_const(*this).slot(column, r));
}

// A zero character is stored as a plain zero byte, so an emptied cell carries no changed flag
// whatever `changed` says.
void CandidateEditorModel::setCell(int column, int r, char ch, bool changed)
{
    *slot(column, r) = ch == 0 ? char(0) : responseCode(ch, changed);
}

int CandidateEditorModel::certaintyOffsetInBuffer() const noexcept { return m_setup.exam.CMOffset; }

int CandidateEditorModel::certaintyOffsetInString(int paper) const noexcept
{
    const auto* spec = GetPaperSpec(m_setup.sheet, paper);
    return spec ? spec->MaxResps : 0;
}

int CandidateEditorModel::versionOfPaper(int paper) const
{
    for (const auto& editor : userFields) {
        const auto& lookup = m_setup.sheet.Info.Lookups[editor.lookup];
        if (lookup.VersionPaper != paper)
            continue;
        std::string text = editor.text;
        // A coded field keeps an item index instead of text, so its number is read from the value
        // text at that index. An index outside the list gives an empty text, which ends as version
        // 0.
        if (editor.type == kLookupCoded)
            text = editor.itemIndex >= 0 && static_cast<std::size_t>(editor.itemIndex) < lookup.ValueTexts.size()
                       ? std::string(lookup.ValueTexts[static_cast<std::size_t>(editor.itemIndex)])
                       : std::string();
        // Negative numbers and those too large for an int count as 0, the same as text that is no
        // number.
        const auto number = parseIntStr(TrimStr(text));
        return number && *number >= 0 && *number <= 0x7FFFFFFF ? static_cast<int>(*number) : 0;
    }
    return -1;
}

int CandidateEditorModel::versionLimit() const
{
    if (!m_setup.scoring || m_setup.scoring->empty())
        return -1;
    // Version 1 has no slot and slot 0 belongs to version 2, hence the 2: a last slot of 3 allows
    // versions up to 5, and a last slot of -1 allows only version 1.
    return m_setup.scoring->header().LastVersionSlot + 2;
}

// Reads m_paper, m_single and m_parts, so showPaper sets these first. The remembered version
// starts at -2, which versionOfPaper cannot return, so the first call builds the rows.
void CandidateEditorModel::buildRows()
{
    const auto& papers = m_setup.papers;
    const auto* spec = GetPaperSpec(m_setup.sheet, m_paper);
    const int questions = papers.Questions[at(m_paper)];
    const ScoringList* scoring = m_setup.scoring && !m_setup.scoring->empty() ? m_setup.scoring : nullptr;
    const int version = versionOfPaper(m_paper);
    // The rows follow from the paper and its version alone; a record of the
    // same paper and version reuses them.
    if (m_rowsPaper == m_paper && m_rowsVersion == version)
        return;
    m_rowsPaper = m_paper;
    m_rowsVersion = version;
    m_rows.assign(static_cast<std::size_t>(std::max(questions, 0)), {});
    m_lastLetters.assign(m_rows.size(), '\0');
    m_noSubTestRows = true;
    int position = 1;
    for (int r = 1; r <= questions; ++r) {
        auto& row = m_rows[static_cast<std::size_t>(r - 1)];
        // Both start numbers count from 1, so one is taken off for each. With FirstNumber 11 and a
        // first question number of 1, row 3 is labelled 11 + 1 - 1 + 3 - 1 = 13.
        row.label = (spec ? spec->FirstNumber : 1) + std::max<int>(m_setup.firstQuestionNumber, 1) - 1 + r - 1;
        row.single = m_single;
        row.firstPosition = position;
        row.subTest = SubTestOfPosition(m_setup.exam, papers.Offsets[at(m_paper - 1)] + r - 1);
        if (scoring) {
            std::size_t record = static_cast<std::size_t>(papers.Offsets[at(m_paper - 1)] + r - 1);
            // From version 2 on, a question may stand in for another: version 3 looks in slot 1 of
            // the question's own record, and a 0 there keeps that record. Versions -1, 0 and 1 use
            // the record as it is. The bounds are tested before the lookup because both the slot
            // and the record are used as indexes.
            if (version > 1 && version - 2 < static_cast<int>(kVersionQuestionSlots)
                && scoring->header().LastVersionSlot >= 0 && record >= 1 && record <= scoring->questionCount()) {
                const auto replaced = scoring->question(record).VersionQuestion[static_cast<std::size_t>(version - 2)];
                if (replaced != 0)
                    record = replaced;
            }
            // A record outside the answer key gives 0 choices. A row with several parts then has
            // no selectable cell, and a single-answer row takes no letter.
            row.choices = record >= 1 && record <= scoring->questionCount() ? scoring->question(record).ItemCount : 0;
        } else {
            // No answer key yet: the layout alone says how many cells a row has.
            row.choices = m_single ? std::clamp<int>(spec ? spec->Parts : 26, 1, 26) : m_parts;
        }
        // 4 choices give 'D'. No choices give '@', the character just before 'A', so no letter
        // falls within the limit.
        m_lastLetters[static_cast<std::size_t>(r - 1)] = static_cast<char>('A' + std::clamp(row.choices, 0, 26) - 1);
        m_noSubTestRows = m_noSubTestRows && row.subTest < 0;
        // A single-answer row takes one response, others one for each choice: rows with 4 and 3
        // choices start at positions 1 and 5, and the next row at 8.
        position += m_single ? 1 : row.choices;
    }
}

// The order matters: the column layout comes first because buildRows reads it, and the cells come
// after the rows because their number depends on rowCount(). Cells of the paper shown before are
// discarded without being stored; selectPaper is the call that keeps them.
void CandidateEditorModel::showPaper(int paper)
{
    // An unknown number, including the 0 that stands for the Additional Data tab, shows paper 1.
    if (paper < 1 || paper > std::max(paperCount(), 1))
        paper = 1;
    m_paper = paper;
    const auto& papers = m_setup.papers;
    const auto* spec = GetPaperSpec(m_setup.sheet, paper);
    m_single = spec ? spec->SheetStyle == 1 : papers.SingleAnswer[at(paper - 1)] != 0;
    m_parts = m_single ? 1 : std::max(papers.PartsPerQuestion(paper), 1);
    m_columns = m_parts + 1;
    m_firstCM = 0;
    // Column 0 holds the label, then come the answers, one gap column and the certainty marks.
    // With 4 parts that makes 10 columns with certainty from column 6. A first certainty column of
    // 0 means the sheet has none, and the other methods test for that.
    if (m_setup.sheet.Info.CM) {
        m_columns = m_parts * 2 + 2;
        m_firstCM = m_parts + 2;
    }
    buildRows();
    const auto cellCount = static_cast<std::size_t>(rowCount() * m_parts);
    m_answers.assign(cellCount, '\0');
    m_certainty.assign(m_firstCM ? cellCount : 0, '\0');
    const int count = papers.Responses[at(paper)];
    if (m_mode == EditorMode::Edit) {
        // FirstResponse counts from 1 while loadGrid expects an offset from 0.
        const int first = papers.FirstResponse[at(paper)] - 1;
        loadGrid(m_answers, buffer, first, count);
        if (m_firstCM)
            loadGrid(m_certainty, buffer, first + certaintyOffsetInBuffer(), count);
    } else {
        const auto& source = paperStrings.at(static_cast<std::size_t>(paper - 1));
        // A true result means the sheet packs its blocks, even if none was selected, so the plain
        // load below must not run. Cells of unselected blocks stay at zero, and selected cells
        // past the end of the string read as blanks.
        if (selectedBlocks(paper, [&](std::size_t cell, std::size_t from, std::size_t length) {
                const auto copy = [&](std::string& cells, std::size_t base) {
                    for (std::size_t k = 0; k < length && cell + k < cells.size(); ++k)
                        cells[cell + k] = base + from + k < source.size() ? source[base + from + k] : kNoResponse;
                };
                copy(m_answers, 0);
                if (m_firstCM)
                    copy(m_certainty, static_cast<std::size_t>(certaintyOffsetInString(paper)));
            }))
            return;
        loadGrid(m_answers, source, 0, count);
        if (m_firstCM)
            loadGrid(m_certainty, source, certaintyOffsetInString(paper), count);
    }
}

bool CandidateEditorModel::selectedBlocks(
    int paper, const std::function<void(std::size_t cell, std::size_t from, std::size_t length)>& each) const
{
    // A captured sheet with selections holds only the blocks the candidate
    // selected, one after the other; each goes to the rows of its block.
    const auto& sheet = m_setup.sheet;
    if (!sheet.Selections || sheet.SelectionLength <= 0)
        return false;
    const auto length = static_cast<std::size_t>(sheet.SelectionLength);
    // An incomplete last block is ignored: 35 responses in blocks of 10 give 3 blocks.
    const auto blocks = static_cast<std::size_t>(m_setup.papers.Responses[at(paper)]) / length;
    std::size_t running = 0;
    // With a block length of 10 and the selection "101", the calls are (0, 0, 10) and (20, 10,
    // 10): `running` moves on only for selected blocks, which closes the gap left by the second.
    // Blocks beyond the end of the selection text count as not selected.
    for (std::size_t b = 0; b < blocks && b < selectionText.size(); ++b) {
        if (selectionText[b] != '1')
            continue;
        each(b * length, running, length);
        running += length;
    }
    return true;
}

void CandidateEditorModel::loadGrid(std::string& cells, std::string_view source, int offset, int count)
{
    // Cells take the stored bytes as they are (bit 7 included); a source
    // shorter than the layout reads as blanks past its end, and part cells
    // past the count show missing marks.
    const auto total = static_cast<long long>(cells.size());
    // Cells split into blanks before the source, copied bytes, blanks after it, and the rest past
    // `count`. For 10 cells, a count of 8, offset 95 and a source of 100 bytes, `used` is 8,
    // `from` 0 and `to` 5: cells 0 to 4 are copied, 5 to 7 are blank and 8 and 9 are past the
    // count.
    const long long used = std::clamp<long long>(count, 0, total);
    // The part of [offset, offset + used) that lies within the source.
    const long long from = std::clamp<long long>(-static_cast<long long>(offset), 0, used);
    // The lower bound `from` keeps the range from turning negative when the offset lies beyond the
    // source; nothing is copied then and the used cells are all blank.
    const long long to = std::clamp<long long>(static_cast<long long>(source.size()) - offset, from, used);
    std::fill(cells.begin(), cells.begin() + from, kNoResponse);
    if (to > from)
        std::memcpy(cells.data() + from, source.data() + offset + from, static_cast<std::size_t>(to - from));
    std::fill(cells.begin() + to, cells.begin() + used, kNoResponse);
    if (!m_single)
        std::fill(cells.begin() + used, cells.end(), kMissingResponse);
}

void CandidateEditorModel::storeCells(std::string& cells, std::string& destination, int start)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        auto& code = cells[i];
        const char ch = responseCharacter(code);
        // The cell itself is rewritten along with the destination, and the changed flag is carried
        // over, so a cell blanked by hand still shows as changed.
        if (ch == 0 || ch == kNoResponse)
            code = responseCode(kMissingResponse, isChangedByHand(code));
        const long long position = static_cast<long long>(start) + static_cast<long long>(i);
        // Positions count from 1. The limit of twice kMaxResponses lets a certainty block run past
        // the normal record length, so callers that need a full-length record cut it back
        // afterwards.
        if (position < 1 || position > kMaxResponses * 2)
            continue;
        // Growing fills any gap before this position with blanks, which happens when the certainty
        // block starts beyond the current end.
        if (static_cast<std::size_t>(position) > destination.size())
            destination.resize(static_cast<std::size_t>(position), kNoResponse);
        destination[static_cast<std::size_t>(position - 1)] = code;
    }
}

void CandidateEditorModel::storeGrid(std::string& destination, int start, int certaintyOffset)
{
    storeCells(m_answers, destination, start);
    if (m_firstCM)
        storeCells(m_certainty, destination, start + certaintyOffset);
}

void CandidateEditorModel::storePaper()
{
    if (m_paper < 1)
        return;
    if (m_mode == EditorMode::Edit) {
        storeGrid(buffer, m_setup.papers.FirstResponse[at(m_paper)], certaintyOffsetInBuffer());
        // storeCells may have lengthened the buffer; this restores its fixed size of kMaxResponses
        // bytes.
        buffer.resize(kMaxResponses, kNoResponse);
    } else {
        auto& destination = paperStrings.at(static_cast<std::size_t>(m_paper - 1));
        const auto certainty = static_cast<std::size_t>(certaintyOffsetInString(m_paper));
        // The reverse of the packed load in showPaper: only selected blocks are written, one after
        // the other, and cells in the remaining blocks are dropped. Both directions go through
        // selectedBlocks, so their layouts must change together.
        const bool packed = selectedBlocks(m_paper, [&](std::size_t cell, std::size_t from, std::size_t length) {
            const auto put = [&](std::string& cells, std::size_t base) {
                for (std::size_t k = 0; k < length && cell + k < cells.size(); ++k) {
                    auto& code = cells[cell + k];
                    // Same rule as in storeCells: empty and blank cells become missing marks and
                    // keep their changed flag.
                    if (responseCharacter(code) == 0 || responseCharacter(code) == kNoResponse)
                        code = responseCode(kMissingResponse, isChangedByHand(code));
                    if (base + from + k >= destination.size())
                        destination.resize(base + from + k + 1, kNoResponse);
                    destination[base + from + k] = code;
                }
            };
            put(m_answers, 0);
            if (m_firstCM)
                put(m_certainty, certainty);
        });
        // A paper string holds its own paper alone, so its answers start at position 1 and not at
        // the paper's place in the record.
        if (!packed)
            storeGrid(destination, 1, static_cast<int>(certainty));
    }
}

void CandidateEditorModel::selectPaper(int paper)
{
    // Must come first, because showPaper replaces the cells and anything typed since the last
    // store would be lost.
    storePaper();
    showPaper(paper);
}

// A single-answer row has one cell however many letters it allows. A row with 3 choices in a grid
// of 4 parts has columns 1 to 3, and with certainty from column 6 also 6 to 8; the fourth cell of
// each group is refused.
bool CandidateEditorModel::selectable(int column, int r) const
{
    if (r < 1 || r > rowCount() || column < 1)
        return false;
    const int choices = row(r).single ? 1 : row(r).choices;
    if (column <= std::min(choices, m_parts))
        return true;
    return m_firstCM != 0 && column >= m_firstCM && column < m_firstCM + std::min(choices, m_parts);
}

KeyResult CandidateEditorModel::typeKey(int column, int r, char key)
{
    // The refusal text stays empty here, which tells this case apart from a key the cell does not
    // allow.
    if (!selectable(column, r))
        return {};
    // toupper is undefined for negative values, which a plain char above 127 can have, hence the
    // unsigned cast.
    key = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    const auto& info = m_setup.sheet.Info;
    std::string allowed;
    if (m_firstCM != 0 && column >= m_firstCM)
        allowed = info.CMTags;
    else if (row(r).single)
        allowed = AllowedLetters(row(r).choices);
    else
        allowed = {info.TrueChar, info.FalseChar, info.DontKnowChar};
    // Zero is refused by its own test because the three answer characters may include a zero byte,
    // which the search would then accept. Blank, "<" and ">" are allowed in every selectable cell.
    if (key == 0 || (allowed.find(key) == std::string::npos && std::string_view(" <>").find(key) == std::string::npos))
        return {false, "Must be one of :\r\n'" + allowed + "<> " + "'"};
    // Only the grid changes; the buffer or paper string follows at the next storePaper.
    setCell(column, r, key, true);
    return {true, {}};
}

// The cells are zeroed first and storePaper then turns those it writes into missing marks, so a
// cleared paper is stored differently from clearAll, which leaves blanks.
void CandidateEditorModel::clearPaper()
{
    std::fill(m_answers.begin(), m_answers.end(), '\0');
    std::fill(m_certainty.begin(), m_certainty.end(), '\0');
    storePaper();
}

void CandidateEditorModel::clearAll()
{
    cleared = true;
    buffer.assign(kMaxResponses, kNoResponse);
    // Every paper string too: acceptance stores them again when it writes.
    for (auto& paper : paperStrings)
        paper.assign(paper.size(), kNoResponse);
    // Reloads the grid from the blanked bytes. Calling storePaper or selectPaper here would write
    // the old cells back.
    if (m_paper >= 1)
        showPaper(m_paper);
}

std::vector<int> CandidateEditorModel::tabPapers() const
{
    std::vector<int> tabs;
    const auto& info = m_setup.sheet.Info;
    const auto& papers = m_setup.papers;
    if (!info.hasSubTestParts()) {
        // A file with one paper or none gets its tab even without questions. With three papers of
        // 20, 0 and 15 questions the result is 1, 3, 0, so the second tab shows paper 3.
        if (papers.PaperCount <= 1)
            tabs.push_back(1);
        else
            for (int n = 1; n <= papers.PaperCount; ++n)
                if (papers.Questions[at(n)] != 0)
                    tabs.push_back(n);
    } else {
        // Parts are indexed from 0 but their question counts from 1, hence the shift.
        for (std::size_t i = 0; i < info.SubTestParts.size() && i < kMaxPapers; ++i)
            if (papers.Questions[i + 1] != 0)
                tabs.push_back(static_cast<int>(i + 1));
    }
    tabs.push_back(0);
    return tabs;
}

std::vector<std::string> CandidateEditorModel::tabTexts() const
{
    std::vector<std::string> tabs;
    const auto& info = m_setup.sheet.Info;
    // Walking tabPapers keeps texts and papers in step: entry i of one belongs to entry i of the
    // other.
    for (const int paper : tabPapers()) {
        if (paper == 0)
            tabs.push_back("Additional &Data  ");
        else if (info.hasSubTestParts())
            tabs.push_back("&" + info.SubTestParts[static_cast<std::size_t>(paper - 1)].ShortDescription + "  ");
        else if (m_setup.papers.PaperCount <= 1)
            tabs.push_back("&Responses  ");
        else
            tabs.push_back("Paper &" + std::to_string(paper) + "  ");
    }
    return tabs;
}

bool CandidateEditorModel::hasResponses(std::string_view buffer) noexcept
{
    for (const char c : buffer) {
        if (c == '\0')
            break;
        if (c != ' ' && c != '<')
            return true;
    }
    return false;
}

// Works on copies of the record, so model.buffer stays as it is, but storeGrid still turns blank
// cells of the shown grid into missing marks. There is also no result while no paper is shown.
std::optional<EditorScores> UpdateScores(CandidateEditorModel& model)
{
    const auto& setup = model.setup();
    if (!setup.scoring || setup.scoring->empty() || model.currentPaper() < 1)
        return std::nullopt;
    const auto& info = setup.sheet.Info;
    const auto scoring = ExamScoreOptionsFrom(setup.settings).Scoring;
    PaperVersions versions;
    // Papers without a version field, and places beyond the paper count, stay at -1. The array
    // counts from 0, so paper 1 goes to place 0.
    versions.fill(-1);
    for (int p = 1; p <= std::min(model.paperCount(), kMaxPapers); ++p)
        versions[static_cast<std::size_t>(p - 1)] = model.versionOfPaper(p);
    const auto format = [](float value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
        return std::string(text);
    };
    const int first = setup.papers.FirstResponse[at(model.currentPaper())];
    EditorScores scores;
    bool answered = false;
    // A blank record with just the shown grid at its usual place: the scoring sees the normal
    // layout, but other papers contribute no responses.
    std::string paperOnly(kMaxResponses, kNoResponse);
    model.storeGrid(paperOnly, first, setup.exam.CMOffset);
    paperOnly.resize(kMaxResponses, kNoResponse);
    scores.paper =
        RawScore(paperOnly, *setup.scoring, info, answered, versions, setup.papers, setup.exam, scoring);
    // The stored record with the shown grid laid over it, so keys typed but not yet stored count
    // in the total.
    std::string whole = model.buffer;
    model.storeGrid(whole, first, setup.exam.CMOffset);
    whole.resize(kMaxResponses, kNoResponse);
    scores.total = RawScore(whole, *setup.scoring, info, answered, versions, setup.papers, setup.exam, scoring);
    scores.showTotal = scores.paper != scores.total;
    scores.paperText = format(scores.paper);
    scores.totalText = format(scores.total);
    scores.certainty = info.CM;
    if (info.CM) {
        TCertaintyMarkDetail detail;
        scores.certaintyPercent = CertaintyMarkingPercent(whole, *setup.scoring, info, versions, detail, setup.papers,
                                                          setup.exam, scoring);
        scores.certaintyRaw = detail.CMRaw;
        // A negative percentage means not applicable; the hint then stays empty because the counts
        // would say nothing.
        if (scores.certaintyPercent < 0) {
            scores.certaintyText = "n/a";
        } else {
            scores.certaintyText = format(setup.settings.CertaintyMarkSettings.ShowRaw ? scores.certaintyRaw
                                                                                         : scores.certaintyPercent);
            char hint[256];
            std::snprintf(hint, sizeof hint, "CM Score: %6.3f\r\nCM %% Score: %6.3f\r\nCorrect: %d\r\nBlank: %d\r\n"
                                             "Multi: %d\r\nTotal: %d",
                          static_cast<double>(scores.certaintyRaw), static_cast<double>(scores.certaintyPercent),
                          detail.CorrectCount, detail.BlankCount, detail.MultipleCount, detail.Answered);
            scores.certaintyHint = hint;
        }
    }
    return scores;
}

OkOutcome DecideOk(CandidateEditorModel& model, MessageService& messages, int errorCount, bool nameValidation)
{
    const MessageButtons buttons{MessageButton::Yes, MessageButton::No, MessageButton::Cancel, MessageButton::YesToAll,
                                 MessageButton::Help};
    // Starting from Yes lets a record without errors go straight on to the name question.
    int answer = mrYes;
    if (errorCount > 0)
        answer = messages.show(MessageType::Confirmation, "The record still has some errors.\r\nSave anyway?", buttons,
                               kNoHelpContext);
    // Yes to All on the first question skips this one, since only a plain Yes goes on. A name that
    // still equals the loaded one after trimming is not asked about.
    if (answer == mrYes && nameValidation && TrimStr(model.candName) != model.loadedName)
        answer = messages.show(MessageType::Confirmation,
                               "The " + model.setup().settings.CandNameLabel + " is invalid.\r\nSave anyway?", buttons,
                               kNoHelpContext);
    // Set even when nothing was asked, in which case it is Yes.
    model.operatorAnswer = answer;
    if (answer == mrYes || answer == mrYesToAll)
        return OkOutcome::Save;
    if (answer == mrNo)
        return OkOutcome::Reject;
    // Cancel, or any answer other than those above, leaves the editor open.
    return OkOutcome::Stay;
}

bool GivesBackCandidateNumber(const CandidateEditorModel& model, bool numberAssigned)
{
    return model.mode() == EditorMode::Acceptance && numberAssigned;
}

bool DecideCancel(const CandidateEditorModel& model, MessageService& messages, bool changed)
{
    // A view-only or unchanged record closes without a question.
    if (model.viewOnly || !changed)
        return true;
    const bool acceptance = model.mode() == EditorMode::Acceptance;
    return messages.show(MessageType::Confirmation,
                         acceptance ? "Reject this scanned record?" : "Abandon any changes to this record?",
                         {MessageButton::Yes, MessageButton::No, MessageButton::Help},
                         acceptance ? kCaptureHelp : kNoHelpContext)
           == mrYes;
}

// Only asks; clearing is left to the caller through clearPaper. Any answer but Yes counts as a
// refusal.
bool ConfirmClearPaper(const CandidateEditorModel& model, MessageService& messages)
{
    return messages.show(MessageType::Warning,
                         "Clear Responses on this Paper for \r\n" + model.candNo + " " + model.candName + "?",
                         {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
           == mrYes;
}

// The counterpart for clearAll, which also empties papers that are not on screen.
bool ConfirmClearAll(const CandidateEditorModel& model, MessageService& messages)
{
    return messages.show(MessageType::Warning, "Clear all Responses for \r\n" + model.candNo + " " + model.candName + "?",
                         {MessageButton::Yes, MessageButton::No, MessageButton::Help}, kNoHelpContext)
           == mrYes;
}

} // namespace km
