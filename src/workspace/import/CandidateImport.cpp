/*
 * Copies candidates from a source table into a response file's candidate table in two passes. The
 * first pass reads and checks the source rows and holds the accepted ones in memory; the second
 * writes them, so nothing in the target changes while rows are still being judged. Mapping lines
 * tie the passes together: their text before the backslash names the target column, their text
 * after it the label, and a candidate's mapped values keep the same order as the lines. A number
 * is brought to its stored form before it is looked up, and the lookup leaves the matching row
 * current for the overwrite.
 */
#include "workspace/import/CandidateImport.h"

#include "foundation/services/MessageService.h"
#include "foundation/services/Progress.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ResponseCodes.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/ModelLimits.h"
#include "model/sheet/SheetDef.h"
#include "platform/CaseBlind.h"
#include "platform/dbase/Table.h"
#include "workspace/intake/Accept.h"

#include <algorithm>
#include <optional>

namespace fs = std::filesystem;

namespace km {

namespace {

constexpr HelpContext kOverwriteHelp = 22001;
constexpr std::size_t kMaxImportNumberLength = 32;
// Window events are processed every so many rows: often enough for the
// gauge, seldom enough not to slow a list of 32000.
constexpr std::int64_t kPumpEvery = 100;

// A source field counts as picked only when it is neither empty nor the "(not imported)" entry.
bool chosen(const std::string& field)
{
    return !field.empty() && field != kNotImported;
}

// Shared by the check on the source's size and the check made before a row is appended, so both
// show the same wording.
std::string limitText()
{
    return "It is not possible to have any more than " + std::to_string(kMaxCandidates) + " candidates in a file";
}

// The row's value of a source field, blanks at both ends removed.
std::string sourceText(const dbase::Table& source, const std::string& field)
{
    return TrimStr(source.text(field));
}

// Whether the row belongs to this exam by the sheet's import rule.
bool MatchesExamNumber(const TCandRec& candidate, const std::vector<std::string>& mappingLines, const TSheetDef& sheet,
                       std::int32_t examNumber)
{
    // A rule length of 0 switches the check off and every row belongs.
    const auto& rule = sheet.ImportRule;
    if (rule.FieldLength == 0)
        return true;
    // The exam number is padded first and cut afterwards, so the leading zeros count. With exam
    // 1234, a number length of 6 and a rule length of 4, "001234" is cut to "0012", and that is
    // what the row's value must begin with.
    const std::string exam = PadZeros(std::to_string(examNumber), sheet.TestNumber.Length).substr(0, rule.FieldLength);
    for (std::size_t i = 0; i < mappingLines.size(); ++i) {
        // Only a column whose label is the rule's field name is compared. When no mapping line
        // bears that label, the loop refuses nothing and the row is accepted.
        if (!rule.BasedOnTestNo || MappingLabel(mappingLines[i]) != rule.FieldName)
            continue;
        const std::string& value = i < candidate.MappedValues.size() ? candidate.MappedValues[i] : std::string();
        if (value.substr(0, rule.FieldLength) != exam)
            return false;
    }
    return true;
}

// The first target column whose text the row's value does not fit, if any.
std::optional<std::string> tooLong(const TCandRec& candidate, const CandidateImportChoice& choice,
                                   const dbase::Table& target)
{
    // A column the target does not have, or a memo, sets no limit here. For the others the size in
    // bytes is compared with the field's length, and an exact fit passes.
    const auto fits = [&](const std::string& column, const std::string& value) {
        const auto at = target.findField(column);
        if (!at)
            return true;
        const auto& field = target.fields()[*at];
        return field.isMemo() || value.size() <= field.length;
    };
    if (!fits("CandName", candidate.CandidateName))
        return std::string("CandName");
    // Relies on one mapped value per mapping line, which the first pass guarantees by adding an
    // empty text for a column that is not chosen. The label is returned rather than the column,
    // because the operator reads it in the warning.
    for (std::size_t i = 0; i < choice.mappingLines.size(); ++i)
        if (!fits(MappingColumn(choice.mappingLines[i]), candidate.MappedValues[i]))
            return MappingLabel(choice.mappingLines[i]);
    return std::nullopt;
}

} // namespace

// Letters are folded by plain ASCII arithmetic, so the result does not depend on the locale. "000"
// and "- 0" have nothing significant, while "00a" does.
bool HasNoSignificantChar(std::string_view text)
{
    for (const char c : text) {
        const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if ((u >= '1' && u <= '9') || (u >= 'A' && u <= 'Z'))
            return false;
    }
    return true;
}

// The empty text passes too, as there is no character to refuse it.
bool IsAllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Without a backslash the whole line is the column: find then gives npos, and substr takes
// everything.
std::string MappingColumn(std::string_view line)
{
    return std::string(line.substr(0, line.find('\\')));
}

// "USER3\Group" gives "Group"; a line without a backslash has an empty label.
std::string MappingLabel(std::string_view line)
{
    const auto slash = line.find('\\');
    return slash == std::string_view::npos ? std::string() : std::string(line.substr(slash + 1));
}

// With a length of 6, "123" becomes "000123" on a sheet of fixed numbers and "123" plus three
// blanks on a sheet of variable ones. The import uses this one form both to look a number up and
// to store it, so the two must not diverge.
std::string NormaliseCandidateNumber(std::string_view number, const TSheetDef& sheet)
{
    const int length = sheet.Info.CandNoLen;
    if (IsAllDigits(number) && !sheet.Info.CandNoVariable)
        return PadZeros(number, length);
    return PadRightChar(number, length, ' ');
}

// The seek comes before the question because it also positions the table: after a Yes or All the
// caller edits the row that is current. The result 0 stands apart from the answers and tells the
// caller to append.
int LocateCandidate(dbase::Table& table, std::string_view number, bool overwriteAll, MessageService& messages)
{
    TableCandidateSeek seek(table);
    if (!seek.gotoCandidate(number))
        return 0;
    if (overwriteAll)
        return mrAll;
    return messages.show(MessageType::Warning,
                         "The candidate number " + std::string(number) + " already exists.\r\n\r\nOverwrite?",
                         {MessageButton::Yes, MessageButton::No, MessageButton::Cancel, MessageButton::All,
                          MessageButton::Help},
                         kOverwriteHelp);
}

// The order in which a directory is iterated is unspecified, hence the sort. It compares bytes, so
// "Zoo.dbf" comes before "abc.dbf".
std::vector<std::string> TablesOfFolder(const fs::path& folder)
{
    std::vector<std::string> tables;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && matchesMask(name, "*.dbf"))
            tables.push_back(name);
    }
    std::sort(tables.begin(), tables.end());
    return tables;
}

// The number is the lookup's place among all lookups, not among the imported ones. If only the
// first and third are imported, the lines begin with USER1 and USER3.
std::vector<std::string> CandidateMappingLines(const TSheetDef& sheet)
{
    std::vector<std::string> lines;
    const auto& lookups = sheet.Info.Lookups;
    for (std::size_t n = 0; n < lookups.size(); ++n)
        if (lookups[n].Imported)
            lines.push_back("USER" + std::to_string(n + 1) + "\\" + lookups[n].Label);
    return lines;
}

std::vector<std::string> FieldsOfTable(const fs::path& table)
{
    std::vector<std::string> names;
    try {
        for (const auto& field : dbase::Table::fieldsOf(table))
            names.push_back(field.name);
    } catch (const std::exception&) {
        names.clear(); // a table that cannot be read offers no fields
    }
    return names;
}

CandidateImportResult ImportCandidateRows(dbase::Table& source, dbase::Table& target,
                                          const CandidateImportChoice& choice, const TSheetDef& sheet,
                                          const TSystemRec& settings, std::int32_t examNumber,
                                          MessageService& messages, Progress& progress)
{
    CandidateImportResult result;
    struct GaugeHidden {
        Progress& progress;
        // Runs on each way out of the import, early returns and exceptions included, so no path
        // has to hide the gauge itself.
        ~GaugeHidden() { progress.gaugeHide(); }
    } hidden{progress};
    const auto count = static_cast<std::int64_t>(source.liveCount());
    progress.gaugeShow(100);
    progress.gaugeSet(0);
    progress.hint("Checking candididates");
    if (count > kMaxCandidates) {
        messages.show(MessageType::Error, limitText(), {MessageButton::OK, MessageButton::Help}, choice.help);
        return result;
    }
    // A warning level of 0 or less turns this question off.
    if (settings.CandsWarning > 0 && count > settings.CandsWarning
        && messages.show(MessageType::Warning,
                         "Completing this action will mean over " + std::to_string(settings.CandsWarning)
                             + " candidates in the file\r\n\r\nContinue?",
                         {MessageButton::Yes, MessageButton::No, MessageButton::Help}, choice.help)
               == mrNo)
        return result;

    // First pass: which rows become candidates.
    std::vector<TCandRec> kept;
    std::int64_t done = 0;
    for (bool more = source.first(); more; more = source.next()) {
        TCandRec candidate;
        candidate.CandNumber = sourceText(source, choice.numberField);
        if (chosen(choice.nameField))
            candidate.CandidateName = sourceText(source, choice.nameField);
        // An entry is added for every mapping line, even when its source field is missing or not
        // chosen. Later code indexes the values by the line's position and would read the wrong
        // column if one were skipped.
        for (std::size_t i = 0; i < choice.mappingLines.size(); ++i) {
            const std::string field = i < choice.mappingFields.size() ? choice.mappingFields[i] : std::string();
            candidate.MappedValues.push_back(chosen(field) ? sourceText(source, field) : std::string());
        }
        const std::string& number = candidate.CandNumber;
        // The length is tested on the trimmed source number, before any padding to the sheet's
        // length.
        if (number.size() <= kMaxImportNumberLength && !HasNoSignificantChar(number)) {
            if (const auto column = tooLong(candidate, choice, target)) {
                messages.show(MessageType::Warning,
                              "Candidate number '" + number + "'\r\n" + candidate.CandidateName + " has a " + *column
                                  + " too long for its column and will not be imported.",
                              {MessageButton::OK}, choice.help);
            } else if (MatchesExamNumber(candidate, choice.mappingLines, sheet, examNumber)) {
                // The candidate is moved away here, and the reference to its number goes with it;
                // neither may be read afterwards in this round.
                kept.push_back(std::move(candidate));
            }
        } else if (choice.responsesMode && HasNoSignificantChar(number)) {
            // In responses mode a number without significant characters, such as "000" or an empty
            // one, marks the key row. It is not kept as a candidate; only its last mapped value is
            // handed back, and a later row of this kind replaces an earlier one's value.
            result.keyRowValue = candidate.MappedValues.empty() ? std::string() : candidate.MappedValues.back();
        } else if (!TrimStr(number).empty()) {
            // Reached by numbers over 32 characters, and outside responses mode by ones like
            // "000". A blank number is passed over without a message.
            messages.show(MessageType::Warning,
                          "Candidate number '" + number + "'\r\n" + candidate.CandidateName
                              + " is not allowed and will not be imported.",
                          {MessageButton::OK}, choice.help);
        }
        progress.gaugeSet(static_cast<int>(++done * 100 / std::max<std::int64_t>(count, 1)));
        if (done % kPumpEvery == 0)
            progress.pump();
    }

    // Second pass: write them.
    progress.hint("Importing candidates");
    progress.gaugeSet(0);
    // Once the operator answers All, this makes LocateCandidate return All for the remaining rows
    // without asking.
    bool overwriteAll = false;
    done = 0;
    for (const auto& candidate : kept) {
        const std::string number = NormaliseCandidateNumber(candidate.CandNumber, sheet);
        const int answer = LocateCandidate(target, number, overwriteAll, messages);
        // Rows already posted stay in the target and remain counted in the result, but completed
        // is still false.
        if (answer == mrCancel)
            return result;
        if (answer == mrAll)
            overwriteAll = true;
        // Only a number not yet on file makes the table grow, so the limit is tested here and not
        // for overwrites.
        if (answer == 0) {
            // The file's own limit, whatever the source held.
            if (static_cast<std::int64_t>(target.liveCount()) >= kMaxCandidates) {
                messages.show(MessageType::Error, limitText(), {MessageButton::OK, MessageButton::Help},
                              choice.help);
                return result;
            }
            target.append();
        } else if (answer == mrYes || answer == mrAll) {
            target.edit();
        } else {
            // The answer was No: the stored row stays as it is and is not counted as written.
            continue;
        }
        target.setText("CandNo", number);
        target.setText("CandName", candidate.CandidateName);
        for (std::size_t i = 0; i < choice.mappingLines.size(); ++i) {
            const std::string column = MappingColumn(choice.mappingLines[i]);
            const auto& value = candidate.MappedValues[i];
            if (target.field(column).isMemo())
                target.setMemo(column, value);
            else
                target.setText(column, value);
        }
        // Set on overwritten rows as well, so a replaced candidate takes the state of this
        // import's mode.
        target.setInteger("Scanned", static_cast<std::int32_t>(choice.responsesMode ? ScannedState::Captured
                                                                                   : ScannedState::Registered));
        target.post();
        ++result.written;
        progress.gaugeSet(static_cast<int>(++done * 100 / std::max<std::size_t>(kept.size(), 1)));
        if (done % kPumpEvery == 0)
            progress.pump();
    }
    // Reached only when the second pass ran to its end, which includes the case where no row was
    // kept. The returns above leave it false.
    result.completed = true;
    return result;
}

// The source table is a local object, so it stays open for exactly as long as the import reads
// from it.
CandidateImportResult ImportCandidatesFromTable(const std::filesystem::path& source, dbase::Table& target,
                                               const CandidateImportChoice& choice, const TSheetDef& sheet,
                                               const TSystemRec& settings, std::int32_t examNumber,
                                               MessageService& messages, Progress& progress)
{
    auto table = dbase::Table::open(source, dbase::OpenMode::SharedReadOnly);
    return ImportCandidateRows(table, target, choice, sheet, settings, examNumber, messages, progress);
}

// Each row gets one text per requested field, in the order requested. The texts are not trimmed
// here, whereas the import trims them.
std::vector<std::vector<std::string>> ReadImportSourceRows(const std::filesystem::path& source,
                                                           const std::vector<std::string>& fields)
{
    auto table = dbase::Table::open(source, dbase::OpenMode::SharedReadOnly);
    std::vector<std::vector<std::string>> rows;
    for (bool more = table.first(); more; more = table.next()) {
        std::vector<std::string> row;
        row.reserve(fields.size());
        for (const auto& field : fields)
            row.push_back(table.text(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace km
