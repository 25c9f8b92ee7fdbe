// Reading one captured record into the acceptance editor: the candidate
// number with its check digit and the sheet's validation rule, the name, the
// papers (or sub-test parts), the user fields and the selected tests.
#include "workspace/intake/Accept.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/exam/ExamInfo.h"
#include "model/exam/PaperInfo.h"
#include "model/settings/KMGlob.h"
#include "model/sheet/CandidateNumberCheck.h"
#include "model/sheet/SheetDef.h"
#include "workspace/editor/ResponseInfo.h"
#include "workspace/editor/ResponseInfoCheck.h"
#include "workspace/editor/ResponseInfoSave.h"

#include <algorithm>
#include <cstdio>

namespace km {

// Turns a record's fixed layout of characters into the fields of the editor model. ReadSheetRecord
// walks the record with one position counted from 1, moved past the number, the name and the
// papers in turn, while the user fields and the validation field are read at places of their own.
// The text is cut out by field(), which pads with blanks. Marks left in the number end the read at
// once; after a later failure the rest is still read, and the first failure stays the result.
std::string TrimBlanks(std::string_view text, int mode)
{
    std::string s(text);
    std::replace(s.begin(), s.end(), '<', ' ');
    // Every position that has a following character is examined. (The
    // classic walk stopped one short, so "AB C" kept its blank in mode 1.)
    std::size_t i = 0;
    // i stays put after a drop, so the character that moved up is examined next: "AB<<<C" in mode
    // 0 ends as "AB C". The last character has no follower and is left to TrimStr.
    while (i + 1 < s.size()) {
        const char next = s[i + 1];
        bool drop = false;
        if (s[i] == ' ') {
            switch (mode) {
            case 0: drop = next == ' '; break;
            case 1: drop = true; break;
            case 2: drop = next == ' ' || next == ','; break;
            case 3: drop = next == ' ' || next == ';'; break;
            default: break;
            }
        }
        if (drop)
            s.erase(i, 1);
        else
            ++i;
    }
    return TrimStr(s);
}

// Positions count from 1: position 4 and length 3 on "ABCDE" give "DE" and one blank. The result
// has exactly the asked length, or is empty for a negative one.
std::string SheetAcceptance::field(int position, int length) const
{
    // Positions past the record's end read as blanks: an import line shorter
    // than the sheet, or a definition that does not fit its decode, never
    // reads outside the record.
    std::string out(static_cast<std::size_t>(std::max(length, 0)), ' ');
    for (int k = 0; k < length; ++k) {
        const long long at = static_cast<long long>(position) - 1 + k;
        if (at >= 0 && at < static_cast<long long>(m_record.size()))
            out[static_cast<std::size_t>(k)] = m_record[static_cast<std::size_t>(at)];
    }
    return out;
}

// Leaves position alone; ReadSheetRecord moves it afterwards. That method refuses a sheet with "<"
// in its number, so turning a blank into "<" here is what refuses an incomplete number.
void SheetAcceptance::readNumber(int& position)
{
    const auto& info = m_editor.setup().sheet.Info;
    std::string number = field(position, info.CandNoLen);
    if (info.CandNoVariable) {
        if (!info.CandNoVarIgnore.empty()) {
            // Taken from last to first, so with entries in rising order an erase does not shift
            // the places still to come: entries 3 and 5 on "12 4 ", with the blank as a missing
            // symbol, give "124".
            for (auto entry = info.CandNoVarIgnore.rbegin(); entry != info.CandNoVarIgnore.rend(); ++entry) {
                const auto at = parseIntStr(TrimStr(*entry));
                if (!at || *at < 1 || static_cast<std::size_t>(*at) > number.size())
                    continue;
                const auto index = static_cast<std::size_t>(*at - 1);
                if (info.CandNoMissingSymbols.find(number[index]) != std::string::npos)
                    number.erase(index, 1);
            }
        } else {
            number = TrimStr(number);
        }
        // An empty number would pass the search for marks in ReadSheetRecord, so it is given one.
        if (number.empty())
            number = "<";
        std::replace(number.begin(), number.end(), ' ', '<');
    } else if (m_file.captureDevice == 1) {
        // A blank in a fixed-length number counts as a missing digit: "1234 " becomes "1234<" and
        // is refused.
        std::replace(number.begin(), number.end(), ' ', '<');
    } else {
        // From the other devices the same text is trimmed to "1234" and goes on.
        number = TrimBlanks(number, 0);
    }
    m_editor.candNo = number;
}

void SheetAcceptance::setSelectionText(const std::string& value)
{
    const auto& setup = m_editor.setup();
    if (!setup.sheet.NumericSelections) {
        m_editor.selectionText = value;
        return;
    }
    // A number: "1" at the block it names among the paper's blocks.
    const int blocks = setup.papers.Responses[static_cast<std::size_t>(paper())]
                       / std::max(setup.sheet.SelectionLength, 1);
    // With 50 responses in blocks of 10, "3" gives "00100". A value that is not a number from 1 to
    // 5 leaves all zeros, which selectionsValid refuses.
    m_editor.selectionText.assign(static_cast<std::size_t>(std::max(blocks, 0)), '0');
    const auto chosen = parseIntStr(TrimStr(value));
    if (chosen && *chosen >= 1 && *chosen <= blocks)
        m_editor.selectionText[static_cast<std::size_t>(*chosen - 1)] = '1';
}

int SheetAcceptance::paper() const
{
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs its bounds in order.
    // With 3 papers, 0 gives 1 and 5 gives 3.
    return std::clamp(CurrentPaper, 1, std::max(m_editor.paperCount(), 1));
}

// Tells whether the document carries the part. An empty PapersTaken, or a sheet without
// multi-paper sub-tests, counts every part as carried.
bool SheetAcceptance::partCounts(int part) const
{
    const auto& info = m_editor.setup().sheet.Info;
    if (!HasMultiPaperSubTests(info) || PapersTaken.empty())
        return true;
    return std::find(PapersTaken.begin(), PapersTaken.end(), part) != PapersTaken.end();
}

// Moves position by the paper's width in the record, not by its number of responses: 40 responses
// in a field 60 wide give 40 characters and a move of 60. With CM each string gets a second set of
// the same length behind the first.
void SheetAcceptance::readPapers(int& position, bool existing)
{
    const auto& setup = m_editor.setup();
    const auto& info = setup.sheet.Info;
    const auto& papers = setup.papers;
    const auto responses = [&](int paper) {
        return static_cast<int>(papers.Responses[static_cast<std::size_t>(paper)]);
    };
    const auto maxResps = [&](int paper) {
        const auto* spec = GetPaperSpec(setup.sheet, paper);
        return spec ? static_cast<int>(spec->MaxResps) : responses(paper);
    };
    auto& strings = m_editor.paperStrings;
    const int count = std::max(m_editor.paperCount(), 1);
    if (!info.hasSubTestParts()) {
        strings.resize(static_cast<std::size_t>(count));
        for (int p = 1; p <= count; ++p)
            strings[static_cast<std::size_t>(p - 1)].assign(static_cast<std::size_t>(responses(p)), ' ');
        const int c = std::clamp(CurrentPaper, 1, count);
        auto& own = strings[static_cast<std::size_t>(c - 1)];
        own = field(position, responses(c));
        position += maxResps(c);
        if (info.CM) {
            own += field(position, responses(c));
            position += maxResps(c);
        }
        return;
    }
    // Sub-test parts: the parts the document carries are read one after the
    // other; the others keep what is on file (or blanks).
    strings.assign(static_cast<std::size_t>(count), std::string());
    const auto fromFile = [&](int at, int length) {
        std::string out(static_cast<std::size_t>(std::max(length, 0)), ' ');
        if (!existing)
            return out;
        for (int k = 0; k < length; ++k) {
            const auto i = static_cast<std::size_t>(at - 1 + k);
            if (i < m_editor.buffer.size())
                out[static_cast<std::size_t>(k)] = m_editor.buffer[i];
        }
        return out;
    };
    // Two counters run here: position moves past the parts the record carries, running past every
    // part. With three parts 30 wide and part 2 absent, part 3 is read 30 places after part 1 in
    // the record but belongs at 61 in the buffer.
    int running = 1;
    for (int part = 1; part <= count; ++part) {
        auto& own = strings[static_cast<std::size_t>(part - 1)];
        if (partCounts(part)) {
            own = field(position, responses(part));
            position += maxResps(part);
        } else {
            own = fromFile(running, responses(part));
        }
        running += maxResps(part);
    }
    if (!info.CM)
        return;
    // A second pass is needed because the record holds the CM sets of the carried parts after all
    // their first sets; on file they lie CMOffset further on.
    running = 1;
    for (int part = 1; part <= count; ++part) {
        auto& own = strings[static_cast<std::size_t>(part - 1)];
        if (partCounts(part)) {
            own += field(position, responses(part));
            position += maxResps(part);
        } else {
            own += fromFile(running + setup.exam.CMOffset, responses(part));
        }
        running += maxResps(part);
    }
}

// BufferStart is a place in the whole record, so these reads do not depend on how far position has
// moved; a lookup with 0 there is passed over.
void SheetAcceptance::readUserFields()
{
    const auto& setup = m_editor.setup();
    const auto& sheet = setup.sheet;
    const auto& lookups = sheet.Info.Lookups;
    for (std::size_t k = 0; k < lookups.size(); ++k) {
        const auto& lookup = lookups[k];
        if (lookup.BufferStart == 0)
            continue;
        const std::string value = field(lookup.BufferStart, lookup.BufferLen);
        const std::string trimmed = TrimStr(value);
        // Done before the user field is looked for, so the selection is taken even when the editor
        // has no field for this lookup.
        if (lookup.Selection && sheet.Selections)
            setSelectionText(value);
        const auto editor = std::find_if(m_editor.userFields.begin(), m_editor.userFields.end(),
                                         [&](const UserFieldEditor& e) { return e.lookup == k; });
        if (editor == m_editor.userFields.end())
            continue;
        const bool version = lookup.Label.find("Version") != std::string::npos;
        switch (lookup.Type) {
        // Items 0 and 1 are taken by blank or "<" and by ">", so value n becomes item n + 1. With
        // six ValueTexts, 4 gives item 5, while 5 is out of range and gives -1.
        case kLookupCoded: {
            const auto n = parseIntStr(trimmed);
            if (n && *n >= 1 && static_cast<std::size_t>(*n) + 1 < lookup.ValueTexts.size())
                editor->itemIndex = static_cast<int>(*n + 1);
            else if (trimmed.empty() || trimmed.find('<') != std::string::npos)
                editor->itemIndex = 0;
            else if (trimmed.find('>') != std::string::npos)
                editor->itemIndex = 1;
            else
                editor->itemIndex = -1;
            break;
        }
        case kLookupNumber:
            editor->text = (trimmed.empty() || trimmed == "<") && !version ? std::string() : trimmed;
            break;
        case kLookupDate:
            editor->text = CheckDateField(trimmed);
            break;
        default:
            editor->text = trimmed;
            break;
        }
        // Text that is not a number becomes "<" and a number above the limit ">": with limit 4,
        // "5" gives ">" and "4" stays. A negative limit turns the upper check off.
        if (version && lookup.Type != kLookupCoded) {
            const auto number = parseIntStr(TrimStr(editor->text));
            if (!number)
                editor->text = "<";
            else if (const int limit = m_editor.versionLimit(); limit >= 0 && *number > limit)
                editor->text = ">";
        }
    }
}

// Wants 1 to MaxSelections "1" characters among the blocks the paper has. With 50 responses in
// blocks of 10, only the first five characters count.
bool SheetAcceptance::selectionsValid()
{
    const auto& setup = m_editor.setup();
    const auto& sheet = setup.sheet;
    if (!sheet.Selections)
        return true;
    const int current = paper();
    const auto blocks = static_cast<std::size_t>(setup.papers.Responses[static_cast<std::size_t>(current)]
                                                 / std::max(sheet.SelectionLength, 1));
    const auto shown = m_editor.selectionText.substr(0, std::min(blocks, m_editor.selectionText.size()));
    const auto selected = std::count(shown.begin(), shown.end(), '1');
    return selected >= 1 && selected <= sheet.MaxSelections;
}

int SheetAcceptance::ReadSheetRecord(int& position, bool existing)
{
    const auto& setup = m_editor.setup();
    const auto& sheet = setup.sheet;
    const auto& info = sheet.Info;
    // Text left from the last document would otherwise pass for this one's, above all when the
    // read ends early at the number.
    m_editor.selectionText.clear();
    for (auto& paper : m_editor.paperStrings)
        paper.clear();
    if (!m_editor.recordExists)
        m_editor.buffer.assign(kMaxResponses, ' ');

    int result = kSheetRead;
    if (info.CandNoLen > 0) {
        readNumber(position);
        if (m_editor.candNo.find_first_of("<>") != std::string::npos)
            return kSheetNumberMarks;
    } else if (setup.keyCapture) {
        m_editor.candNo = "0";
    } else {
        char number[16];
        const std::int32_t next = m_file.nextCandNo ? (*m_file.nextCandNo)++ : 1;
        // Five digits with leading zeros, so 42 becomes "00042".
        std::snprintf(number, sizeof number, "%5.5d", static_cast<int>(next));
        m_editor.candNo = number;
    }

    if (!setup.keyCapture && sheet.Checksum.Length != 0 && sheet.Checksum.Level != 0
        && !CheckCandidateNumber(m_editor.candNo, sheet.Checksum, {m_file.decodeFile, m_file.examNumber}))
        result = kSheetCheckDigit;

    // When the check digit failed already the sheet is rejected for that:
    // the validation question would only ask about a sheet that goes anyway.
    const auto& rule = sheet.Validation;
    if (rule.ActionOnFail != 0 && result == kSheetRead) {
        m_validationValue = field(rule.FieldStart, rule.FieldLength);
        std::string expected;
        if (rule.BasedOnFileName) {
            expected = m_file.fileBaseName;
        } else if (rule.BasedOnTestNo) {
            char text[64];
            // Padded with zeros to the field's length, to match the text cut from the record: 123
            // with length 6 gives "000123".
            std::snprintf(text, sizeof text, "%*.*d", rule.FieldLength, rule.FieldLength,
                          static_cast<int>(m_file.examNumber));
            expected = text;
        }
        if (!ValidateFieldValue(m_validationValue, rule, expected, setup.keyCapture, m_services.messages,
                                &m_maskNoticeShown)) {
            // ActionOnFail 1 leaves the decision to the operator, and No keeps the result as it
            // was; other values refuse without asking.
            if (rule.ActionOnFail != 1
                || m_services.messages.show(MessageType::Warning,
                                            "The data from the sheet for " + rule.FieldName
                                                + " fails validation: " + m_validationValue + "\r\n"
                                                + "Do you wish to reject this sheet?",
                                            {MessageButton::Yes, MessageButton::No}, kNoHelpContext)
                       == mrYes)
                result = kSheetValidation;
        }
    }

    // Moves by the field's full width, not by the cleaned number: with CandNoLen 8, a number read
    // as "123" still puts the name 8 places on.
    position += info.CandNoLen;
    m_editor.candName = TrimBlanks(field(position, info.CandNameLen), info.CandNameTrim);
    position += info.CandNameLen;

    // Must come before readPapers, which takes the parts the sheet does not carry from the
    // responses on file.
    if (existing)
        m_editor.setResponses(m_services.store.memo("Responses"));
    readPapers(position, existing);
    readUserFields();
    if (!selectionsValid() && result == kSheetRead)
        result = kSheetSelections;

    m_editor.showPaper(paper());
    CheckRecord(m_editor);
    m_editor.cleared = false;
    return result;
}

} // namespace km
