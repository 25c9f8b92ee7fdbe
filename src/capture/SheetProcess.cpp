// Turning one read sheet into characters of the document record: matching
// its length, identifying it, testing its skew and black and white marks,
// and merging its fields.
#include "capture/BufferPreview.h"
#include "capture/Scan.h"
#include "capture/Sheet.h"

#include <cstdio>

namespace km {

namespace {

// A field that points outside the record: reported, the sheet not taken.
class BufferDataError : public Error {
public:
    using Error::Error;
};

// Any side other than kSideRear counts as front. Callers ask again for each field, so side codes
// changed between two reads are picked up.
int sideCodeOf(const TScanner& scanner, const TBufferScanField& field)
{
    return field.Side == kSideRear ? scanner.SecondSideCode() : scanner.FirstSideCode();
}

const char* sideName(int side)
{
    return side == kSideRear ? "rear" : "front";
}

} // namespace

// Needs an attached scanner, since driver() throws without one. It only reports: the caller must
// still return false to reject the sheet.
void TSheet::sheetError(const std::string& text, const char* status, int code, HelpContext help)
{
    m_context.messages.show(MessageType::Error, text, {MessageButton::OK, MessageButton::Help}, help);
    driver().SetSheetStatus(status);
    m_context.errorCode = code;
}

// Returns true only when the sheet passed every test and its fields were merged. Without a decode
// the result stays false, though the preview can still be shown.
bool TSheet::ProcessSheet()
{
    auto& scanner = driver();
    if (scanner.FirstSideCode() != 0)
        CountSheetRead();
    // The record is blanked only when no sheet of the current document has been seen, so the
    // sheets of one document build up in the same record.
    if (!HasPartialDocument())
        m_record.assign(m_recordLength, ' ');
    m_context.errorCode = kCaptureOk;
    bool valid = false;
    if (m_decode) {
        // Mended: a sheet that ended in an internal error left its fields'
        // characters behind for the next sheet to merge.
        m_decode->ClearFields();
        try {
            valid = runSheetTests();
        } catch (const BufferDataError& e) {
            m_context.messages.show(MessageType::Error, e.what(), {MessageButton::OK}, kNoHelpContext);
            return false; // the fields are left as they are, as no step finished
        }
        m_decode->ClearFields();
    }
    // Reached for rejected sheets as well, which then show the record as the earlier sheets left
    // it.
    if (Preview && m_previewViewer)
        m_previewViewer(BufferPreviewText(m_record, 1, m_recordLength, &scanner));
    return valid;
}

// Runs the tests in a fixed order: length, identity, skew, then black and white. The sheet is
// marked as seen and its fields merged only after all have passed, so a sheet that fails skew or
// black and white adds nothing to the record.
bool TSheet::runSheetTests()
{
    auto& scanner = driver();
    int sheet = 0;
    std::vector<long> codes;
    if (!MatchSheetLength(sheet, codes)) {
        // When neither side has a positive code the sheet is refused without a message, and the
        // error code stays as ProcessSheet set it.
        if (scanner.FirstSideCode() > 0 || scanner.SecondSideCode() > 0) {
            std::string expected;
            for (int i = 1; i <= m_decode->SheetCount(); ++i) {
                const auto& record = m_decode->Sheet(i);
                char line[96];
                std::snprintf(line, sizeof line, "Document No. %lu front: %d, rear: %d",
                              static_cast<unsigned long>(record.DocumentCode), record.FrontCode, record.RearCode);
                if (i > 1)
                    expected += "\r\n";
                expected += line;
            }
            sheetError("Sheet error\r\nIncorrect sheet fed\r\n\r\nFront Sheet length: " +
                           std::to_string(scanner.FirstSideCode()) +
                           "\r\nRear Sheet length: " + std::to_string(scanner.SecondSideCode()) +
                           "\r\n\r\nExpected lengths: \r\n" + expected,
                       "Sheet Rejected, Length Error", kLengthError, LengthErrorHelp);
        }
        return false;
    }
    // Keeps the sheet found by length for the message below; it is 0 when the reader reported no
    // side codes.
    const int matched = sheet;
    long numberRead = 0;
    if (!IdentifySheet(sheet, codes, numberRead)) {
        // On a sequence error IdentifySheet has already told the operator and restarted the
        // document, so a second box is not shown.
        if (m_context.errorCode != kSequenceError) {
            // With no side codes no sheet was matched by length: the first
            // sheet record's code is the one a document starts with.
            std::string expected = "?";
            if (matched >= 1)
                expected = std::to_string(m_decode->Sheet(matched).DocumentCode);
            else if (m_decode->SheetCount() > 0)
                expected = std::to_string(m_decode->Sheet(1).DocumentCode);
            sheetError("Sheet error\r\nDocument No. expected = " + expected +
                           "\r\nDocument No. found    = " + std::to_string(numberRead) +
                           "\r\nSheet length = " + std::to_string(scanner.FirstSideCode()),
                       "Sheet Rejected, Doc Code Error", kDocumentCodeError, DocumentCodeErrorHelp);
            if (scanner.FirstSideCode() == 0)
                scanner.SetSideCodes(1, scanner.SecondSideCode());
        }
        return false;
    }
    if (!SkewTest(sheet)) {
        sheetError(std::string("Sheet error, Skew error (") + sideName(m_failingSide) + ")",
                   "Sheet Rejected, Skew Error", kSkewError, SkewErrorHelp);
        return false;
    }
    if (const int failed = BlackWhiteTest(sheet); failed != 0) {
        sheetError(std::string("Sheet error, ") + (failed == 1 ? "Black" : "White") + " test error (" +
                       sideName(m_failingSide) + ")",
                   "Sheet Rejected, B/W error", kBlackWhiteError,
                   failed == 1 ? BlackTestErrorHelp : WhiteTestErrorHelp);
        return false;
    }
    // Wraps round to the first sheet: with three sheets in the set, 3 becomes 4 and then 1.
    if (++m_expectedSheet > m_decode->SheetCount())
        m_expectedSheet = 1;
    // The prompt is cleared when there is no particular sheet to ask for.
    scanner.SetActionText(m_decode->SheetCount() == 1 || AnyOrder
                              ? std::string()
                              : "Please Feed Sheet " + std::to_string(m_expectedSheet));
    m_seen[static_cast<std::size_t>(sheet)] = true;
    m_currentSheet = sheet;
    mergeFields(sheet);
    return true;
}

// Copies the sheet's marks and then its bar codes into m_record. Field positions count from 1, so
// each is checked against the record length before it is used as an index. A bad one throws
// BufferDataError, which ProcessSheet catches.
void TSheet::mergeFields(int sheet)
{
    auto& scanner = driver();
    const auto& record = m_decode->Sheet(sheet);
    auto& marks = m_decode->MarkFields();
    // First and last are both included and index the list from 0, unlike the field numbers given
    // to readNumber, which start at 1.
    for (int i = record.FirstMarkField; i <= record.LastMarkField && i < static_cast<int>(marks.size()); ++i) {
        auto& field = *marks[static_cast<std::size_t>(i)];
        // Mended: a position below 1 (a decode moving back with "-") was
        // written before the record.
        if (field.Position < 1 || field.Position > m_recordLength)
            throw BufferDataError("Internal error in buffer data " + std::to_string(field.Position) + ", " +
                                  std::to_string(m_recordLength));
        char& slot = m_record[field.Position - 1u];
        // The character already in the record is handed to the field before decoding, so
        // DecodeMark starts from what an earlier field put at this position.
        if (slot != ' ')
            field.Character = slot;
        scanner.DecodeMark(field, sideCodeOf(scanner, field));
        // A blank result leaves the slot alone. Two different characters at one position become
        // '>': a slot holding 'B' that now decodes as 'C' ends as '>', while a second 'B' keeps
        // 'B'.
        if (field.Character != ' ')
            slot = (slot == ' ' || slot == field.Character) ? field.Character : '>';
    }
    auto& texts = m_decode->BarCodeFields();
    if (texts.empty())
        return;
    for (int i = record.FirstBarField; i <= record.LastBarField && i < static_cast<int>(texts.size()); ++i) {
        auto& field = *texts[static_cast<std::size_t>(i)];
        // The last character must fit too: position 10 with width 5 ends at 14, which a record of
        // 14 holds and one of 13 does not.
        if (field.Position < 1 || field.Position + field.Width - 1 > m_recordLength)
            throw BufferDataError("Internal error in buffer data " + std::to_string(field.Position) + ", " +
                                  std::to_string(field.Width) + ", " + std::to_string(m_recordLength));
        field.Clear();
        scanner.ReadRawField(field);
        // A bar code that was read overwrites its whole width, with no '>' for a conflict; a blank
        // one keeps what the record had.
        if (!field.IsBlank())
            m_record.replace(field.Position - 1u, field.Width, field.Value, 0, field.Width);
    }
}

bool TSheet::MatchSheetLength(int& sheet, std::vector<long>& codes)
{
    const auto& scanner = driver();
    const int first = scanner.FirstSideCode();
    const int second = scanner.SecondSideCode();
    const int count = m_decode->SheetCount();
    // Entry 0 is unused so that codes[i] goes with Sheet(i); -1 stays for records whose lengths do
    // not match.
    codes.assign(static_cast<std::size_t>(count) + 1, -1);
    // With no side codes there is nothing to compare, so every record stays a candidate and
    // IdentifySheet has to decide.
    if (first < 0 && second < 0) {
        for (int i = 1; i <= count; ++i)
            codes[static_cast<std::size_t>(i)] = static_cast<long>(m_decode->Sheet(i).DocumentCode);
        return true;
    }
    bool crosswise = false;
    bool any = false;
    for (int i = 1; i <= count; ++i) {
        const auto& record = m_decode->Sheet(i);
        // A code of 0 in the record accepts any length on that side. For a record with front 5 and
        // rear 0, a reading of 0 and 5 is not straight but is turned, because the 5 was read on
        // the other side.
        const bool straight = (record.FrontCode == first || record.FrontCode == 0) &&
                              (record.RearCode == second || record.RearCode == 0);
        const bool turned = (record.FrontCode == second || record.FrontCode == 0) &&
                            (record.RearCode == first || record.RearCode == 0);
        if (!straight && !turned)
            continue;
        any = true;
        sheet = i;
        // A sheet that fits both ways counts as straight and is not swapped.
        crosswise = !straight;
        codes[static_cast<std::size_t>(i)] = static_cast<long>(record.DocumentCode);
    }
    // Mended: each crosswise match turned the sheet, so a second one turned
    // it back. The last match stands and turns the sheet at most once.
    if (any && crosswise)
        driver().SwapSides();
    return any;
}

// Digits are weighted by ten even if a single value exceeds 9: values 4 and 2 give 42, while 4 and
// 12 give 52. A field number outside the list counts as the digit 0. With blankFirst false, the
// field keeps its present character going into the decode.
long TSheet::readNumber(int first, int digits, bool blankFirst)
{
    auto& scanner = driver();
    auto& marks = m_decode->MarkFields();
    long number = 0;
    for (int d = 0; d < digits; ++d) {
        const int index = first - 1 + d;
        int value = 0;
        if (index >= 0 && index < static_cast<int>(marks.size())) {
            auto& field = *marks[static_cast<std::size_t>(index)];
            if (blankFirst)
                field.Clear();
            scanner.DecodeMark(field, sideCodeOf(scanner, field));
            value = HexDigitValue(field.Character);
        }
        number = number * 10 + value;
    }
    return number;
}

// Drops what was collected so far and expects sheet 1 next. The error code it sets is what keeps
// runSheetTests from reporting a document code error as well.
void TSheet::restartDocument()
{
    markAllUnseen();
    m_record.assign(m_recordLength, ' ');
    m_expectedSheet = 1;
    driver().SetActionText("Please Feed Sheet 1");
    m_context.errorCode = kSequenceError;
}

// Reads each record's document code from the marks and compares it with the code kept by
// MatchSheetLength. Unless AnyOrder is set, only the expected sheet can match. On return
// numberRead holds the number from the last record tried, which the caller's message shows.
bool TSheet::IdentifySheet(int& sheet, const std::vector<long>& codes, long& numberRead)
{
    auto& scanner = driver();
    bool identified = false;
    for (int i = 1; i <= m_decode->SheetCount(); ++i) {
        const auto& record = m_decode->Sheet(i);
        const long code = i < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(i)] : -1;
        numberRead = 0;
        // A document code of 0 skips the reading: numberRead stays 0 and equals the code, so the
        // length match alone is enough.
        if (record.DocCodeDigits > 0 && code != 0) {
            numberRead = readNumber(record.DocCodeField, record.DocCodeDigits, true);
            // Equal side codes mean the length cannot tell which way up the sheet was fed, so the
            // sides are swapped and the number read once more.
            if (numberRead != static_cast<long>(record.DocumentCode) &&
                scanner.FirstSideCode() == scanner.SecondSideCode()) {
                scanner.SwapSides();
                numberRead = readNumber(record.DocCodeField, record.DocCodeDigits, true);
            }
        }
        if (!(AnyOrder || i == m_expectedSheet) || code != numberRead)
            continue;
        identified = true;
        sheet = AnyOrder ? i : m_expectedSheet;
        // Fills in only the sides the reader did not report, from the record just identified; a
        // code that was reported is kept.
        if (scanner.FirstSideCode() < 0 || scanner.SecondSideCode() < 0)
            scanner.SetSideCodes(scanner.FirstSideCode() < 0 ? record.FrontCode : scanner.FirstSideCode(),
                                 scanner.SecondSideCode() < 0 ? record.RearCode : scanner.SecondSideCode());
        // A record without a sheet number field is identified by its document code alone.
        if (record.SheetNoField == 0)
            return true;
        const long sheetNumber = readNumber(record.SheetNoField, record.SheetNoDigits, false);
        if (record.SheetNoDigits == 0 || sheetNumber == record.SheetNumber) {
            sheet = i;
            return true;
        }
        // Looks for the sheet that carries the number read; 0 means no record has it, which
        // selects the "Unknown sheet" message. If several share the number, the last is named.
        int named = 0;
        for (int k = 1; k <= m_decode->SheetCount(); ++k)
            if (m_decode->Sheet(k).SheetNumber == sheetNumber)
                named = k;
        const std::string expected = std::to_string(m_expectedSheet);
        if (named == 0)
            m_context.messages.show(MessageType::Error,
                                    "Unknown sheet read.\r\nExpected sheet " + expected +
                                        ".\r\nStart again from first sheet of document.",
                                    {MessageButton::OK}, kNoHelpContext);
        else
            m_context.messages.show(MessageType::Error,
                                    "Sheets out of sequence.\r\nSheet " + std::to_string(named) + " read.\r\nSheet " +
                                        expected + " expected.\r\nStart again from first sheet of document.",
                                    {MessageButton::OK}, kNoHelpContext);
        restartDocument();
        identified = false;
    }
    return identified;
}

// Decodes the mark fields at the given position, and at the next one when second is set. It fails
// if any gives one of the two characters in failing. The loop does not stop at the first failure,
// so m_failingSide names the side of the last failing field.
bool TSheet::markPositionsFail(std::uint16_t position, bool second, const char* failing)
{
    auto& scanner = driver();
    bool failed = false;
    for (auto& field : m_decode->MarkFields()) {
        if (field->Position != position && !(second && field->Position == position + 1))
            continue;
        scanner.DecodeMark(*field, sideCodeOf(scanner, *field));
        if (field->Character == failing[0] || field->Character == failing[1]) {
            m_failingSide = field->Side;
            failed = true;
        }
    }
    return failed;
}

// Skew positions follow the zones[0] data positions in the numbering: with zones[0] at 100 and
// SkewPos 1, position 101 is tested, and 102 as well if the sheet has a rear code and the zone
// more than one position. An empty zone passes.
bool TSheet::SkewTest(int sheet)
{
    const auto& zones = m_decode->Header().ZoneSize;
    if (zones[1] == 0)
        return true;
    const auto& record = m_decode->Sheet(sheet);
    const auto position = static_cast<std::uint16_t>(zones[0] + record.SkewPos);
    return !markPositionsFail(position, record.RearCode > 0 && zones[1] > 1, "B>");
}

// The black zone lies after the data and skew zones, and the white zone after the black. With zone
// sizes 100, 2, 2 and 2, a BlackPos of 1 is position 103 and a WhitePos of 1 is 105. Black is
// tested first, so a sheet failing both returns 1.
int TSheet::BlackWhiteTest(int sheet)
{
    const auto& zones = m_decode->Header().ZoneSize;
    const auto& record = m_decode->Sheet(sheet);
    if (zones[2] > 0) {
        const auto position = static_cast<std::uint16_t>(zones[0] + zones[1] + record.BlackPos);
        if (markPositionsFail(position, record.RearCode > 0 && zones[2] > 1, "B>"))
            return 1;
    }
    if (zones[3] > 0) {
        const auto position = static_cast<std::uint16_t>(zones[0] + zones[1] + zones[2] + record.WhitePos);
        // Here 'W' is the failing character, where the skew and black tests fail on 'B'; '>' fails
        // all three.
        if (markPositionsFail(position, record.RearCode > 0 && zones[3] > 1, "W>"))
            return 2;
    }
    return 0;
}

} // namespace km
