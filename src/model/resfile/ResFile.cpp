// Reading and writing the records of the response-file appendix: exam nodes
// with their grade schemes, the scoring list and the file state.
#include "model/resfile/ResFile.h"

#include "model/exam/ExamInfo.h"
#include "model/exam/ExamTree.h"
#include "model/exam/PaperInfo.h"
#include "model/scoring/ScoringList.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"
#include "platform/CaseBlind.h"

#include <algorithm>
#include <limits>

namespace km {
namespace {

// Exam record, version 105 (older layouts are converted into this one).
constexpr std::size_t kExamIdAt = 0;
// The three names at 4, 260 and 520 are short strings of 256 bytes each, length byte included: 4 +
// 256 = 260, 260 + 256 = 516, 520 + 256 = 776.
constexpr std::size_t kDecodeFileAt = 4;
constexpr std::size_t kExamNameAt = 260;
constexpr std::size_t kFirstResponseAt = 516;
constexpr std::size_t kResponseCountAt = 518;
constexpr std::size_t kColumnHeadingAt = 520;
constexpr std::size_t kChildCountAt = 776;
constexpr std::size_t kParentIdAt = 778;
constexpr std::size_t kSchemeIdAt = 782;
constexpr std::size_t kPartsPerQuestionAt = 786;
// Fields are packed without alignment: this four-byte float starts at 787, right after the
// one-byte parts count at 786. They are therefore read and written by offset and not through a
// struct laid over the record.
constexpr std::size_t kWeightedHighAt = 787;
constexpr std::size_t kPaperNoAt = 791;
// The selection runs up to the exam number: 3193 - 793 = 2400 bytes, against 1000 in versions 103
// and 104.
constexpr std::size_t kSelectionAt = 793;
constexpr std::size_t kExamNumberAt = 3193;
constexpr std::size_t kExamDateAt = 3197;
constexpr std::size_t kLockedAt = 3205;
constexpr std::size_t kTakeFirstResponseAt = 3206;
constexpr std::size_t kWeightedLowAt = 3207;
constexpr std::size_t kFirstQuestionAt = 3211;
constexpr std::size_t kQuestionCountAt = 3213;
constexpr std::size_t kFromItemVaultAt = 3215;
constexpr std::size_t kPercentStyleAt = 3216;
constexpr std::size_t kSubjectAt = 3217;

// The 1873-byte record of versions 103 and 104, after the shared first 793 bytes.
constexpr std::size_t kOldSelectionSize = 1000;
// The five fields from here keep their order and widths but lie 1400 bytes lower than in version
// 105, the difference between the two selection sizes: 3193 - 1793 = 1400, and likewise 3207 -
// 1807.
constexpr std::size_t kOldExamNumberAt = 1793;
constexpr std::size_t kOldExamDateAt = 1797;
constexpr std::size_t kOldLockedAt = 1805;
constexpr std::size_t kOldTakeFirstResponseAt = 1806;
constexpr std::size_t kOldWeightedLowAt = 1807;

// Grade-scheme record.
constexpr std::size_t kSchemeRecordIdAt = 0;
constexpr std::size_t kSchemeNameAt = 4;
constexpr std::size_t kSelectorAt = 35;
constexpr std::size_t kExpressionTypeAt = 36;
// Grades and values are two separate columns, the whole grade column first, so row n has its grade
// at kGradesAt + n * kGradeTextSize and its value at the same distance from kValuesAt.
constexpr std::size_t kGradesAt = 37;
constexpr std::size_t kValuesAt = 667;
// One byte more than the text, for the length byte of a short string.
constexpr std::size_t kGradeTextSize = kGradeTextLength + 1;

// File-state record.
constexpr std::size_t kRangeFixedAt = 0;
constexpr std::size_t kFirstQuestionNumberAt = 1;
constexpr std::size_t kStateExamNumberAt = 3;
constexpr std::size_t kChangeFlagsAt = 7;
constexpr std::size_t kStateReservedAt = 8;

// Size of one stored exam record. A version that is not listed counts as 105, so the version has
// to be known as a readable one before this is asked. ReadExamInfo also uses the size to judge
// whether a claimed number of children can fit in the file.
std::size_t examRecordSize(int version)
{
    switch (version) {
    case 101: return kExamRecordSize101;
    case 102: return kExamRecordSize102;
    case 103:
    case 104: return kExamRecordSize103;
    default: return kExamRecordSize105;
    }
}

// The stored record of any version laid out as a version-105 record.
std::vector<std::uint8_t> readExamRecord(ByteCursor& file, int version)
{
    const std::size_t size = examRecordSize(version);
    const auto stored = file.bytes(size, "exam record");
    // Starts as zeros, so a field the stored version lacks reads as 0. ReadExamInfo depends on
    // that: a missing first question arrives as 0 and becomes 1.
    std::vector<std::uint8_t> record(kExamRecordSize105, 0);
    // Records of versions 101, 102 and 105 are laid from byte 0 as they stand; only the 1873-byte
    // layout has fields to move. The plain copy needs a target at least as long as the stored
    // record.
    if (size != kExamRecordSize103) {
        std::copy(stored.begin(), stored.end(), record.begin());
        return record;
    }
    const auto copy = [&](std::size_t from, std::size_t count, std::size_t to) {
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(from), count,
                    record.begin() + static_cast<std::ptrdiff_t>(to));
    };
    copy(0, kSelectionAt, 0);
    // Fills the first 1000 of the 2400 selection bytes; the other 1400 stay zero.
    copy(kSelectionAt, kOldSelectionSize, kSelectionAt);
    // From here the target offsets are 1400 higher than the source offsets. A plain copy of the
    // whole record would put these fields inside the enlarged selection.
    copy(kOldExamNumberAt, 4, kExamNumberAt);
    copy(kOldExamDateAt, 8, kExamDateAt);
    copy(kOldLockedAt, 1, kLockedAt);
    copy(kOldTakeFirstResponseAt, 1, kTakeFirstResponseAt);
    copy(kOldWeightedLowAt, 4, kWeightedLowAt);
    return record;
}

// A text of fixed width without a length byte: zero bytes at its end are padding.
std::string paddedText(const ByteReader& in, std::size_t at, std::size_t width, std::string_view field)
{
    std::string text = in.text(at, width, field);
    // With nothing but zero bytes the search gives npos, and npos + 1 wraps to 0, so the whole
    // text is erased. Zero bytes before the last other character stay.
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

// The extension of a name replaced (or added).
std::string withExtension(const std::string& name, std::string_view extension)
{
    const auto slash = name.find_last_of("\\/");
    const auto dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/key" becomes "a.b/key.dec", while
    // "a.b/key.sos" loses its ".sos" first.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + std::string(extension);
    return name.substr(0, dot) + std::string(extension);
}

// Changes the letters A to Z only and ignores the locale; other bytes, such as accented letters,
// pass through unchanged.
std::string lowerCase(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Finds the sheet registered under a decode file name, compared without case. Entries without a
// sheet are passed over, and null means that no entry matched. The caller gets a plain pointer and
// does not own the sheet.
TSheetDef* registeredSheet(const TSheetRegistry& registry, std::string_view decodeFile)
{
    TSheetDef* found = nullptr;
    for (std::size_t i = 0; i < registry.Count(); ++i) {
        const auto* entry = registry.Objects(i);
        if (entry && entry->SheetDef && sameNameCaseBlind(entry->DecodeFile, decodeFile))
            found = entry->SheetDef.get(); // the last match wins
    }
    return found;
}

// Takes exactly one fixed-size record from the cursor, which then stands at the node's first child
// or, after the last node, at the scoring list. Call it only when the exam record has a scheme id
// other than 0, since otherwise no such record follows.
TGradeScheme readGradeScheme(ByteCursor& file)
{
    const ByteReader in(file.bytes(kGradeSchemeRecordSize, "grade scheme record"));
    TGradeScheme scheme;
    scheme.SchemeId = in.i32le(kSchemeRecordIdAt, "grade scheme id");
    scheme.SchemeName = in.shortString(kSchemeNameAt, kGradeSchemeNameLength, "grade scheme name");
    scheme.Selector = in.u8(kSelectorAt, "grade scheme selector");
    scheme.ExpressionType = in.u8(kExpressionTypeAt, "grade scheme expression type");
    for (std::size_t row = 0; row < static_cast<std::size_t>(kGradeRows); ++row) {
        scheme.Grades[row] = in.shortString(kGradesAt + row * kGradeTextSize, kGradeTextLength, "grade");
        scheme.Values[row] = in.shortString(kValuesAt + row * kGradeTextSize, kGradeTextLength, "grade value");
    }
    return scheme;
}

// Refuses a stored exam record whose positions, parts or questions lie
// beyond what the model holds: such a file is damaged, and nothing is
// clamped to fit.
void checkModelLimits(const TExamInfo& node, std::int16_t firstQuestion, const ExamReadContext& context)
{
    // Throws every time, so a check below may rely on the ones before it having passed.
    const auto refuse = [&](std::string_view field, long long value, const std::string& why) {
        throw FileFormatError(context.file, "the exam \"" + node.ExamName + "\" has a " + std::string(field) + " ("
                                                + std::to_string(value) + ") " + why);
    };
    const std::string positions = "the " + std::to_string(kMaxResponses) + " response positions";
    // A first response of 0 or less is no position: it marks a sub-test of
    // chosen questions (the exam setup stores -1). Only a position past the
    // sheet's last one cannot mean anything.
    if (node.FirstResponse > kMaxResponses)
        refuse("first response", node.FirstResponse, "outside " + positions);
    if (node.ResponseCount < 0 || node.ResponseCount > kMaxResponses)
        refuse("response count", node.ResponseCount, "beyond " + positions);
    // The last position used, counted from 1 when the node has no first position. First 11 with 20
    // responses ends at 30; first -1 with 20 responses ends at 20. The count is known not to be
    // negative by now.
    const int last = std::max(node.FirstResponse, 1) + node.ResponseCount - 1;
    if (last > kMaxResponses)
        refuse("response count", node.ResponseCount,
               "that runs to position " + std::to_string(last) + ", beyond " + positions);
    if (node.PartsPerQuestion > kMaxItemsPerQuestion)
        refuse("parts per question", node.PartsPerQuestion,
               "beyond the " + std::to_string(kMaxItemsPerQuestion) + " parts a question holds");
    // Tests the number as stored. Zero and negative numbers pass, because ReadExamInfo has already
    // turned them into question 1 in the node.
    if (firstQuestion > kMaxQuestions)
        refuse("first question", firstQuestion, "beyond the " + std::to_string(kMaxQuestions) + " questions");
}

// The paper fields of a node as the sheet gives them: parts per question of
// a parts paper, then the question count.
void applySheet(TExamInfo& node, const TSheetDef& sheet, const ExamReadContext& context)
{
    // Papers are counted from 0 here but from 1 in ExamPaper and in the call of GetPaperSpec. This
    // starting value stands only for a node without a first position; otherwise the sheet decides
    // by position which paper it is.
    int paper = node.ExamPaper - 1;
    if (node.FirstResponse > 0) {
        paper = PaperOfResponse(sheet.Info, node.FirstResponse);
        if (paper == kNoPaper)
            throw FileFormatError(context.file, "the first response (" + std::to_string(node.FirstResponse)
                                                    + ") of the exam \"" + node.ExamName
                                                    + "\" lies on no paper of the sheet");
    }
    // The sheet's parts replace the stored ones only when they are between 1 and 255, what the
    // one-byte field can hold; otherwise the record's own value stays. The division below drops a
    // remainder: 20 responses with 3 parts make 6 questions.
    if (const auto* spec = GetPaperSpec(sheet, paper + 1);
        spec && spec->SheetStyle == 0 && spec->Parts > 0 && spec->Parts <= std::numeric_limits<std::uint8_t>::max())
        node.PartsPerQuestion = static_cast<std::uint8_t>(spec->Parts);
    // A stored or sheet value of 0 parts counts as one response per question.
    node.QuestionCount = node.ResponseCount / std::max<int>(1, node.PartsPerQuestion);
}

// Stops a save when a number is too large or too small for its field, since the narrowing cast
// that follows would store a different number without notice.
void checkFits(bool fits, const TExamInfo& node, std::string_view what, long long value)
{
    if (!fits)
        throw Error("The exam \"" + node.ExamName + "\" cannot be saved: its " + std::string(what) + " ("
                    + std::to_string(value) + ") does not fit the response file.");
}

// The capacity is compared with the number of bytes in the text. A text that is too long stops the
// save and is not cut.
void checkText(const TExamInfo& node, std::string_view what, const std::string& text, std::size_t capacity)
{
    if (text.size() > capacity)
        throw Error("The exam \"" + node.ExamName + "\" cannot be saved: its " + std::string(what) + " is longer than "
                    + std::to_string(capacity) + " characters.");
}

// True from -32768 to 32767, the range of the record's signed two-byte fields.
bool fitsInt16(std::int32_t value)
{
    return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
}

// Builds a node's record in the version 105 layout, whatever version it was read from. The checks
// come first, so the casts below them lose nothing. Children and the grade scheme are not
// included; WriteExamInfoRecords appends those.
std::vector<std::uint8_t> examRecordBytes(const TExamInfo& node)
{
    checkText(node, "decode file name", node.DecodeFile, kMaxNameLength);
    checkText(node, "name", node.ExamName, kMaxNameLength);
    checkText(node, "column heading", node.ColumnHeading, kMaxNameLength);
    checkFits(fitsInt16(node.FirstResponse), node, "first response", node.FirstResponse);
    checkFits(fitsInt16(node.ResponseCount), node, "response count", node.ResponseCount);
    checkFits(fitsInt16(node.FirstQuestion), node, "first question", node.FirstQuestion);
    checkFits(fitsInt16(node.QuestionCount), node, "question count", node.QuestionCount);
    checkFits(node.Children.size() <= std::numeric_limits<std::uint16_t>::max(), node, "number of parts",
              static_cast<long long>(node.Children.size()));
    // The field is unsigned, so a paper number of -1 would be stored as 65535.
    checkFits(node.PaperNo >= 0, node, "paper number", node.PaperNo);

    ByteWriter out(kExamRecordSize105);
    out.i32le(kExamIdAt, node.ExamId);
    out.shortString(kDecodeFileAt, node.DecodeFile, kMaxNameLength);
    out.shortString(kExamNameAt, node.ExamName, kMaxNameLength);
    out.i16le(kFirstResponseAt, static_cast<std::int16_t>(node.FirstResponse));
    out.i16le(kResponseCountAt, static_cast<std::int16_t>(node.ResponseCount));
    out.shortString(kColumnHeadingAt, node.ColumnHeading, kMaxNameLength);
    out.u16le(kChildCountAt, static_cast<std::uint16_t>(node.Children.size()));
    out.i32le(kParentIdAt, node.ParentId);
    // Also tells the reader whether a grade scheme record follows: 0 means none.
    // WriteExamInfoRecords must decide by the same test, or the records after this one would be
    // read from the wrong place.
    out.i32le(kSchemeIdAt, node.GradeScheme.SchemeId);
    out.u8(kPartsPerQuestionAt, node.PartsPerQuestion);
    out.f32le(kWeightedHighAt, node.WeightedHigh);
    out.u16le(kPaperNoAt, static_cast<std::uint16_t>(node.PaperNo));
    out.bytes(kSelectionAt, node.Selection);
    out.i32le(kExamNumberAt, node.ExamNumber);
    out.f64le(kExamDateAt, node.ExamDate);
    out.u8(kLockedAt, node.Locked ? 1 : 0);
    out.u8(kTakeFirstResponseAt, node.TakeFirstResponse ? 1 : 0);
    out.f32le(kWeightedLowAt, node.WeightedLow);
    out.i16le(kFirstQuestionAt, static_cast<std::int16_t>(node.FirstQuestion));
    // Written for the record's sake: ReadExamInfo does not read this field but has applySheet work
    // the count out again when there is a sheet.
    out.i16le(kQuestionCountAt, static_cast<std::int16_t>(node.QuestionCount));
    out.u8(kFromItemVaultAt, node.FromItemVault ? 1 : 0);
    out.u8(kPercentStyleAt, node.PercentStyle);
    // Unlike the names above, a long subject is cut to the stored width and does not stop the
    // save. The field has no length byte, which is why paddedText strips the zeros on reading.
    out.text(kSubjectAt, node.Subject.substr(0, kMaxStoredSubjectLength), kMaxStoredSubjectLength);
    return out.take();
}

// Builds the scheme record that follows its exam record. The node is passed, not just the scheme,
// so that an error can name the exam. All texts are checked before the first byte is written.
std::vector<std::uint8_t> gradeSchemeBytes(const TExamInfo& node)
{
    const TGradeScheme& scheme = node.GradeScheme;
    checkText(node, "grade scheme name", scheme.SchemeName, kGradeSchemeNameLength);
    for (std::size_t row = 0; row < static_cast<std::size_t>(kGradeRows); ++row) {
        checkText(node, "grade", scheme.Grades[row], kGradeTextLength);
        checkText(node, "grade value", scheme.Values[row], kGradeTextLength);
    }
    ByteWriter out(kGradeSchemeRecordSize);
    out.i32le(kSchemeRecordIdAt, scheme.SchemeId);
    out.shortString(kSchemeNameAt, scheme.SchemeName, kGradeSchemeNameLength);
    out.u8(kSelectorAt, scheme.Selector);
    out.u8(kExpressionTypeAt, scheme.ExpressionType);
    for (std::size_t row = 0; row < static_cast<std::size_t>(kGradeRows); ++row) {
        out.shortString(kGradesAt + row * kGradeTextSize, scheme.Grades[row], kGradeTextLength);
        out.shortString(kValuesAt + row * kGradeTextSize, scheme.Values[row], kGradeTextLength);
    }
    return out.take();
}

// Version 101 kept one paper in a 19-byte header and 109-byte questions.
void readScoringRecords101(ByteCursor& file, ScoringList& list, const ExamReadContext& context)
{
    const ByteReader in(file.bytes(kScoringHeaderSize101, "scoring header"));
    // The old header is turned into the present one with a single paper in the first place. It
    // stored no first question, so the paper starts at question 1.
    TScoringHeader header;
    TPaperScoring& paper = header.Papers[0];
    paper.Style = in.u16le(0, "scoring style");
    const std::uint16_t count = in.u16le(2, "question count");
    paper.VariableParts = in.u8(4, "variable parts") != 0;
    paper.VariableScoring = in.u8(5, "variable scoring") != 0;
    paper.Parts = in.u8(6, "parts");
    paper.CorrectScore = in.f32le(7, "correct score");
    paper.IncorrectScore = in.f32le(11, "incorrect score");
    paper.DontKnowScore = in.f32le(15, "don't know score");
    paper.QuestionCount = count;
    paper.FirstQuestion = 1;
    header.PaperCount = 1;
    header.QuestionRecordCount = count;
    deriveScoringHeader(header);
    // A key without questions leaves `list` as it was; the header just read is dropped, and the
    // cursor stands behind its 19 bytes.
    if (count == 0)
        return;
    if (count > kMaxQuestions)
        throw FileFormatError(context.file, "the answer key claims " + std::to_string(count) + " questions");
    // Checked before memory is reserved and records are read: 50 questions need 50 * 109 = 5450
    // bytes.
    if (file.remaining() < std::size_t{count} * kQuestionScoringSize101)
        throw FileFormatError(context.file, "the answer key claims more questions than the file holds");

    std::vector<TQuestionScoring> questions;
    questions.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        const ByteReader q(file.bytes(kQuestionScoringSize101, "question scoring record"));
        TQuestionScoring question;
        question.ItemCount = q.u8(0, "item count");
        if (question.ItemCount > kMaxItemsPerQuestion)
            throw FileFormatError(context.file, "a question of the answer key has "
                                                    + std::to_string(question.ItemCount) + " items");
        // The scores follow the one-byte item count, four bytes each, so slot 2 starts at byte 1 +
        // 2 * 4 = 9.
        for (std::size_t slot = 0; slot < kQuestionValueSlots; ++slot)
            question.Values[slot] = q.f32le(1 + slot * 4, "question value");
        questions.push_back(question);
    }
    // Taken from the first question, which exists because a count of 0 has already returned.
    header.LastVersionSlot = lastVersionSlotOf(questions.front());
    // The list is replaced only after the last question has been read, so a damaged key leaves the
    // old contents in place.
    list.assign(header, std::move(questions));
}

// Versions 102 and 103 kept variable scores one slot later, without the
// don't-know score in front.
void shiftVariableScores(ScoringList& list)
{
    // The first paper's score serves for the whole list.
    const float dontKnow = list.header().Papers[0].DontKnowScore;
    for (std::size_t number = 1; number < list.count(); ++number) {
        // A reference, so the scores move down in place. The loop below must run upwards: each
        // slot takes its neighbour's value before that neighbour is overwritten.
        auto& values = list.question(number).Values;
        const std::size_t items = list.question(number).ItemCount;
        // A question of all 26 items would need a 28th slot for its last
        // option: the record has none (the bytes after the scores are the
        // test-question flag and the item code, never a score), so option Z
        // reads as 0. The paper's don't-know score only fills the first slot
        // past the options in use, so that a letter beyond them scores as
        // don't-know; with all 26 in use there is no such slot and no such
        // letter, and Z keeps its own score rather than the don't-know one.
        for (std::size_t slot = 0; slot <= items; ++slot)
            values[slot] = slot + 1 < kQuestionValueSlots ? values[slot + 1] : 0.0f;
        // With 4 items, slots 0 to 4 have taken the old slots 1 to 5, and slot 5 now gets the
        // don't-know score.
        if (items + 1 < kQuestionValueSlots)
            values[items + 1] = dontKnow;
    }
}

} // namespace

// Upper bound for an appendix in the version 105 layout: the header, the largest number of exam
// nodes with a grade scheme for each, the scoring header with the largest number of questions, and
// the file state. A new kind of record must be added here too.
std::size_t maxAppendixSize() noexcept
{
    return kResSavedHeaderSize + static_cast<std::size_t>(kMaxExamNodes) * (kExamRecordSize105 + kGradeSchemeRecordSize)
        + kScoringHeaderSize + static_cast<std::size_t>(kMaxQuestions) * kQuestionScoringSize + kFileStateSize;
}

// Reads the record that ends the appendix, so the cursor must already stand behind the scoring
// list. The reserved byte is kept in the state and goes back into the file when it is saved.
FileState readFileState(ByteCursor& file)
{
    const ByteReader in(file.bytes(kFileStateSize, "file state"));
    FileState state;
    state.rangeFixed = in.u8(kRangeFixedAt, "candidate range flag");
    state.firstQuestionNumber = in.u16le(kFirstQuestionNumberAt, "first question number");
    state.examNumber = in.i32le(kStateExamNumberAt, "exam number");
    state.changeFlags = in.u8(kChangeFlagsAt, "change flags");
    state.reserved = in.u8(kStateReservedAt, "file state");
    return state;
}

void writeFileState(ByteWriter& file, const FileState& state)
{
    // Taken once before the first write, because size() grows as fields are added and the offsets
    // count from the record's start.
    const std::size_t at = file.size();
    file.u8(at + kRangeFixedAt, state.rangeFixed);
    file.u16le(at + kFirstQuestionNumberAt, state.firstQuestionNumber);
    file.i32le(at + kStateExamNumberAt, state.examNumber);
    file.u8(at + kChangeFlagsAt, state.changeFlags);
    file.u8(at + kStateReservedAt, state.reserved);
}

// Reads one node and everything below it: its record, its grade scheme if it has one, then each
// child in full before the next. The context is shared by the whole tree and carries the node
// count, the sheet and the current paper from one node to the next, so nodes must be read in file
// order.
void ReadExamInfo(ByteCursor& file, TExamInfo& node, ExamReadContext& context)
{
    // Counts across the whole tree and before anything is read, which also limits how deep a chain
    // of children can take the recursion.
    if (++context.nodesRead > kMaxExamNodes)
        throw FileFormatError(context.file, "the exam tree holds more than " + std::to_string(kMaxExamNodes)
                                                + " exams");
    const auto record = readExamRecord(file, context.version);
    const ByteReader in(record);

    const std::string decodeFile = in.shortString(kDecodeFileAt, kMaxNameLength, "decode file name");
    // Looked up until a node's decode file gives a sheet; later nodes then use the same one, and a
    // sheet set by the caller is kept. The search uses the stored name, before ".sos" is changed
    // below.
    if (!context.sheet && context.registry)
        context.sheet = registeredSheet(*context.registry, decodeFile);

    node.ExamId = in.i32le(kExamIdAt, "exam id");
    // The test finds ".sos" in any case and anywhere in the name; "Key.SOS" becomes "Key.dec".
    node.DecodeFile = lowerCase(decodeFile).find(".sos") != std::string::npos ? withExtension(decodeFile, ".dec")
                                                                              : decodeFile;
    node.ExamName = in.shortString(kExamNameAt, kMaxNameLength, "exam name");
    node.FirstResponse = in.i16le(kFirstResponseAt, "first response");
    node.ResponseCount = in.i16le(kResponseCountAt, "response count");
    node.ColumnHeading = in.shortString(kColumnHeadingAt, kMaxNameLength, "column heading");
    node.ParentId = in.i32le(kParentIdAt, "parent id");
    node.PartsPerQuestion = in.u8(kPartsPerQuestionAt, "parts per question");
    node.ExamNumber = in.i32le(kExamNumberAt, "exam number");
    node.ExamDate = in.f64le(kExamDateAt, "exam date");
    node.Locked = in.u8(kLockedAt, "locked") != 0;
    node.TakeFirstResponse = in.u8(kTakeFirstResponseAt, "take first response") != 0;
    node.FromItemVault = in.u8(kFromItemVaultAt, "item vault flag") != 0;
    const std::int16_t firstQuestion = in.i16le(kFirstQuestionAt, "first question");
    node.FirstQuestion = firstQuestion > 0 ? firstQuestion : 1;
    // Must follow the fields it tests and the exam name its messages quote, and must come before
    // applySheet, which looks up the first response on the sheet.
    checkModelLimits(node, firstQuestion, context);

    const std::uint16_t paperNo = in.u16le(kPaperNoAt, "paper number");
    // Refused before the number is narrowed to a signed 16-bit value.
    if (paperNo > kMaxPapers)
        throw FileFormatError(context.file, "the exam \"" + node.ExamName + "\" names paper "
                                                + std::to_string(paperNo));
    node.PaperNo = static_cast<std::int16_t>(paperNo);
    // Paper 0 means that the node stays on the paper last named in reading order. Nodes that store
    // 1, 0, 2, 0 get ExamPaper 1, 1, 2, 2, while PaperNo keeps the stored 0 and is saved as such.
    if (paperNo != 0)
        context.currentPaper = node.PaperNo;
    node.ExamPaper = context.currentPaper;

    // Needs the positions, the stored parts and ExamPaper, so it cannot move further up.
    if (context.sheet)
        applySheet(node, *context.sheet, context);

    node.WeightedLow = in.f32le(kWeightedLowAt, "weighted low");
    node.WeightedHigh = in.f32le(kWeightedHighAt, "weighted high");
    node.PercentStyle = in.u8(kPercentStyleAt, "percent style");
    node.Subject = paddedText(in, kSubjectAt, kMaxStoredSubjectLength, "subject");
    const auto selection = in.bytes(kSelectionAt, node.Selection.size(), "selection");
    std::copy(selection.begin(), selection.end(), node.Selection.begin());

    // The scheme record lies between this node's record and its first child, so it has to be read
    // before the children.
    if (in.i32le(kSchemeIdAt, "grade scheme id") != 0)
        node.GradeScheme = readGradeScheme(file);

    const std::size_t children = in.u16le(kChildCountAt, "child count");
    // Each child needs at least one exam record, so a false count is refused before a child is
    // created. The limit on nodes is tested first and keeps the product small.
    if (children > static_cast<std::size_t>(kMaxExamNodes)
        || file.remaining() < children * examRecordSize(context.version))
        throw FileFormatError(context.file, "the exam \"" + node.ExamName + "\" claims " + std::to_string(children)
                                                + " parts, more than the file holds");
    for (std::size_t i = 0; i < children; ++i) {
        auto child = std::make_unique<TExamInfo>();
        ReadExamInfo(file, *child, context);
        // Attached only once it is complete; if reading it throws, the unfinished child is
        // discarded.
        node.Children.add(std::move(child));
    }

    // Shortens the node to where its last child ends, once that child has itself been shortened. A
    // last child from 41 with 40 responses ends at 80: a node from 1 with 100 responses is cut to
    // 80, a node from 21 to 60. The count is never raised, and a last child without a first
    // position changes nothing.
    if (!node.Children.empty()) {
        const TExamInfo& last = node.Children.back();
        if (last.FirstResponse > 0) {
            const std::int32_t lastPosition = last.FirstResponse + last.ResponseCount - 1;
            // The count runs from the node's own first response, not from position 1.
            const std::int32_t count = node.FirstResponse > 1 ? lastPosition - node.FirstResponse + 1 : lastPosition;
            if (count < node.ResponseCount)
                node.ResponseCount = count;
        }
    }
}

void ReadScoringRecords(ByteCursor& file, ScoringList& list, const ExamReadContext& context)
{
    if (context.version == 101) {
        readScoringRecords101(file, list, context);
        return;
    }
    // The list reader checks its counts against a reader of its own bytes.
    const auto rest = file.bytes(file.remaining(), "scoring list");
    const ByteReader in(rest, context.file);
    ScoringListRead read = readScoringList(in, 0);
    // Taking the rest moved the cursor to the end, so it goes back to the list's start and on by
    // the bytes the list used, ready for the file state. With 3000 bytes left from 5000 and a list
    // of 2000, that is 8000 - 3000 + 2000 = 7000.
    file.seek(file.position() - rest.size() + read.end);
    // An empty list leaves the caller's as it was, but the cursor has already moved past it.
    if (read.list.empty())
        return;
    // Version 101 has returned above, and from 104 on the scores already lie in their present
    // slots.
    if ((context.version == 102 || context.version == 103) && read.list.header().Papers[0].VariableScoring)
        shiftVariableScores(read.list);
    list.assign(read.list.header(), read.list.questions());
}

// Appends a node and its descendants in the order in which ReadExamInfo takes them. `schemeCount`
// is only added to, so the caller sets it to 0 first.
void WriteExamInfoRecords(ByteWriter& file, const TExamInfo& node, int& schemeCount)
{
    const auto record = examRecordBytes(node);
    const bool hasScheme = node.GradeScheme.SchemeId != 0;
    // Both records are built before either is appended, so a value that does not fit throws
    // without leaving half of this node in the buffer.
    const auto scheme = hasScheme ? gradeSchemeBytes(node) : std::vector<std::uint8_t>{};
    file.appendBytes(record);
    if (hasScheme) {
        file.appendBytes(scheme);
        ++schemeCount;
    }
    for (const auto& child : node.Children)
        WriteExamInfoRecords(file, child, schemeCount);
}

void WriteScoringRecords(ByteWriter& file, const ScoringList& list)
{
    list.writeTo(file);
}

// Puts together exams, scoring list and file state. No offsets are stored between the three, so
// readers find each one only by having read the one before; the order must not change.
std::vector<std::uint8_t> buildAppendixBody(const ContainerContent& content)
{
    // The same limit that ReadExamInfo enforces, so a tree too large to be opened again is not
    // saved.
    if (ExamNodeCount(content.examTree) > kMaxExamNodes)
        throw Error("The exam cannot be saved: it has more than " + std::to_string(kMaxExamNodes) + " parts.");
    ByteWriter out;
    int schemes = 0;
    WriteExamInfoRecords(out, content.examTree, schemes);
    WriteScoringRecords(out, content.scoringList);
    writeFileState(out, content.fileState);
    return out.take();
}

// Builds the leading bytes of the file: the signature and, at the appendix offset, the size of the
// table as given.
std::array<std::uint8_t, kResSavedHeaderSize> containerHeader(std::uint32_t tableSize)
{
    ByteWriter out(kResSavedHeaderSize);
    out.text(0, kResSignature, kResSignatureSize);
    out.u32le(kResAppendixOffsetAt, tableSize);
    std::array<std::uint8_t, kResSavedHeaderSize> header{};
    std::copy(out.bytes().begin(), out.bytes().end(), header.begin());
    return header;
}

// Judges a file by its first bytes. A wrong prefix or a version that is not all digits gives a
// default ResVersion, without a version number.
ResVersion checkResSignature(std::span<const std::uint8_t> leading)
{
    // Bytes beyond the end read as zero, so a file too short to hold the version fails the digit
    // test and is not read out of bounds.
    const auto at = [&](std::size_t i) { return i < leading.size() ? static_cast<char>(leading[i]) : '\0'; };
    for (std::size_t i = 0; i < kResSignaturePrefix.size(); ++i)
        if (at(i) != kResSignaturePrefix[i])
            return {};
    int version = 0;
    for (std::size_t i = kResVersionAt; i < kResVersionAt + kResVersionLength; ++i) {
        if (at(i) < '0' || at(i) > '9')
            return {};
        // Builds the number digit by digit: "104" goes through 1 and 10 to 104.
        version = version * 10 + (at(i) - '0');
    }
    if (version == kResCurrentVersion)
        return {ResVersionCheck::Current, version};
    if (version >= kResOldestVersion && version < kResCurrentVersion)
        return {ResVersionCheck::Older, version};
    return {ResVersionCheck::Newer, version};
}

} // namespace km
