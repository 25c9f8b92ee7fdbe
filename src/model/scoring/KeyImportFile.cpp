// The exam file format of the question bank: read whole and checked before
// any of it reaches the editor.
#include "model/scoring/KeyImport.h"

#include "foundation/services/Clock.h"
#include "foundation/controls/Tools.h"
#include "model/sheet/ModelLimits.h"
#include "platform/ByteReader.h"
#include "platform/FileIo.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace km {

namespace {

// Layout in bytes: block A, then the exam header, so questions start at 265 + 535 = 800. Each
// question is a 536-byte record, one answer block whose size depends on the type, then its
// 266-byte item records. A single-answer question with 4 items takes 536 + 262 + 5 * 266 = 2128
// bytes, one with 4 parts 536 + 270 + 4 * 266 = 1870.
constexpr std::size_t kBlockASize = 265;
constexpr std::size_t kHeaderSize = 535;
constexpr std::size_t kQuestionSize = 536;
constexpr std::size_t kSingleAnswerBlockSize = 262;
constexpr std::size_t kPartsAnswerBlockSize = 270;
constexpr std::size_t kItemSize = 266;
// The largest file the format can describe is about 20 MB (2400 questions of
// 26 items); anything far past it is not an exam file.
constexpr std::uint64_t kMaxExamFileBytes = 64ULL * 1024 * 1024;

// Zero bytes are dropped wherever they stand and do not end the text: 'A', 0, 'B', 0 gives "AB".
std::string joinNonZero(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const auto byte : bytes)
        if (byte != 0)
            text.push_back(static_cast<char>(byte));
    return text;
}

// Each break character becomes one space, so the length stays the same and "\r\n" leaves two
// spaces.
std::string blankLineBreaks(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Reads one question at the cursor and leaves the cursor at the next one, except when the type
// differs from `fileType`: then only the fixed record is consumed and the cursor stands before an
// answer block, so the caller must not read on. `fileType` is empty for the first question, which
// sets the type for the rest.
ExamFileQuestion readQuestion(ByteCursor& in, std::optional<std::uint8_t> fileType, const ByteReader& file)
{
    ExamFileQuestion q;
    const std::size_t at = in.position();
    const auto record = in.bytes(kQuestionSize, "question record");
    const ByteReader r(record, file.source());
    q.Number = r.u16le(0, "question number");
    std::copy_n(r.bytes(2, 8, "item code").begin(), 8, q.ItemCode.begin());
    q.ItemNumber = r.i32le(10, "item number");
    q.Type = r.u8(14, "question type");
    q.Items = r.i32le(15, "item count");
    q.TestQuestion = r.u8(23, "test question flag") == 1;
    // A text field takes one byte more than its longest text: 24 + 1 + 127 = 152, where the
    // feedback starts, and 152 + 1 + 255 = 408, where the version numbers start.
    q.Objective = TrimStr(r.shortString(24, 127, "objective"));
    q.Feedback = TrimStr(blankLineBreaks(r.shortString(152, 255, "feedback")));
    for (std::size_t v = 0; v < q.Versions.size(); ++v)
        q.Versions[v] = r.i16le(408 + 2 * v, "version question number");
    // Tested before the type and item count are validated, so a later question with a differing
    // type, even an unknown one, ends the reading without an error. Only in the first question
    // does an unknown type fail.
    if (fileType && q.Type != *fileType)
        return q; // the import stops at this question
    if (q.Type != 0 && q.Type != 1)
        file.fail("question " + std::to_string(q.Number) + " at byte " + std::to_string(at) + " has the unknown type "
                  + std::to_string(q.Type));
    // Must precede the cast below, which would turn -1 into a huge unsigned count.
    if (q.Items < 0)
        file.fail("question " + std::to_string(q.Number) + " claims " + std::to_string(q.Items) + " items");
    const auto items = static_cast<std::size_t>(q.Items);
    if (q.Type == 1) {
        q.ItemData = static_cast<std::uint8_t>(r.u32le(428, "item data") & 0xFF);
        const auto block = in.bytes(kSingleAnswerBlockSize, "answer block");
        q.CorrectIndex = ByteReader(block, file.source()).i32le(2, "correct item");
        // Checked before reserve, so that a damaged count of, say, 2,000,000,000 in a short file
        // fails here and does not first ask for that much memory.
        if (in.remaining() < (items + 1) * kItemSize)
            file.fail("the item records of question " + std::to_string(q.Number) + " end early");
        q.Scores.reserve(items + 1);
        // Runs to `items` inclusive: record 0 holds the void response's score and record j that of
        // item j, so Scores has one entry more than Items.
        for (std::size_t j = 0; j <= items; ++j)
            q.Scores.push_back(ByteReader(in.bytes(kItemSize, "item record"), file.source()).f32le(6, "item score"));
    } else {
        const ByteReader block(in.bytes(kPartsAnswerBlockSize, "answer block"), file.source());
        q.Correct = block.f32le(2, "correct score");
        q.Incorrect = block.f32le(6, "incorrect score");
        q.DontKnow = block.f32le(10, "don't know score");
        // No void record here, so exactly `items` records follow the block.
        if (in.remaining() < items * kItemSize)
            file.fail("the item records of question " + std::to_string(q.Number) + " end early");
        q.Parts.reserve(items);
        for (std::size_t j = 0; j < items; ++j) {
            const ByteReader item(in.bytes(kItemSize, "item record"), file.source());
            q.Parts.push_back({item.u16le(0, "stem number"), static_cast<std::uint8_t>(item.u32le(2, "item data") & 0xFF),
                               item.i32le(6, "item key")});
        }
    }
    return q;
}

// Reads at most kMaxExamFileBytes; an empty file gives an empty vector, which ReadExamFile then
// turns away by its signature.
std::vector<std::uint8_t> readBounded(const std::filesystem::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw FileIoError(file, "open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileIoError(file, "read", errno);
    // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
    if (S_ISDIR(st.st_mode))
        throw FileIoError(file, "read", EISDIR);
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, kMaxExamFileBytes)));
    // Cuts the buffer to the count readAt returns, so a file that shrank after fstat leaves no
    // zero bytes at the end.
    bytes.resize(readAt(fd.get(), 0, bytes, file));
    return bytes;
}

} // namespace

double ExamDateNumber(const std::string& text, const std::filesystem::path& file)
{
    // Gives -1 when the text is too short or holds a non-digit there; the range test below rejects
    // that for day, month and year alike.
    const auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        if (text.size() < at + count)
            return -1;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int day = number(0, 2);
    const int month = number(3, 2);
    const int year = number(6, 4);
    // February has 29 here; the leap test takes the 29th away in other years, so 29/02/2000 passes
    // and 29/02/1900 does not.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // The month's range is tested before it indexes kDays, so the order of these conditions
    // matters.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap))
        throw FileFormatError(file, "\"" + text + "\" is not a date in the form dd/mm/yyyy");
    return static_cast<double>(daysSince18991230(year, month, day));
}

ExamFile ReadExamFile(const std::filesystem::path& file)
{
    const auto bytes = readBounded(file);
    const ByteReader in(bytes, file);
    ExamFile exam;
    // Taking at most the bytes present lets a file shorter than 8 bytes come back as one with a
    // foreign signature instead of failing.
    exam.Signature = in.text(0, std::min<std::size_t>(8, in.size()), "signature");
    if (exam.Signature != kExamFileSignature)
        return exam;
    exam.Format = in.u8(8, "format");
    if (exam.Format != 1)
        return exam;
    in.require(0, kBlockASize + kHeaderSize, "exam header");
    // Offsets from here on count from the header's start, not the file's: the question count at
    // 271 lies at file byte 536.
    const ByteReader header(in.bytes(kBlockASize, kHeaderSize, "exam header"), file);
    exam.ExamNumber = header.i32le(0, "exam number");
    exam.ExamDate = ExamDateNumber(header.shortString(4, 10, "exam date"), file);
    exam.Title = header.shortString(15, 255, "exam title");
    exam.QuestionCount = header.i32le(271, "question count");
    exam.ResponseCount = header.i32le(275, "response count");
    exam.TakeFirstResponse = header.u8(279, "take first response") != 0;
    exam.Subject = TrimStr(joinNonZero(header.bytes(280, 50, "subject")));
    // Bounds the question loop below, so it must come before it.
    if (exam.QuestionCount < 0 || exam.QuestionCount > kMaxQuestions)
        in.fail("the question count " + std::to_string(exam.QuestionCount) + " is out of range");
    if (exam.ResponseCount < 0 || exam.ResponseCount > kMaxResponses)
        in.fail("the response count " + std::to_string(exam.ResponseCount) + " is out of range");

    ByteCursor cursor(in, kBlockASize + kHeaderSize);
    std::optional<std::uint8_t> type;
    for (int n = 0; n < exam.QuestionCount; ++n) {
        exam.Questions.push_back(readQuestion(cursor, type, in));
        // The differing question is already stored as the last one. With types 1, 1, 0 and a count
        // of 10, Questions ends with three entries and TypeChanged set.
        if (type && exam.Questions.back().Type != *type) {
            exam.TypeChanged = true;
            break;
        }
        type = exam.Questions.back().Type;
    }
    return exam;
}

// Works on the text alone, without touching the disk: "/a/b/c.exm" becomes "/a/b/", then "/a/b",
// then "/a/". "b/c.exm" and "/c.exm" both give an empty text.
std::string ParentFolder(const std::string& file)
{
    const auto isSeparator = [](char c) { return c == '/' || c == '\\' || c == ':'; };
    std::string folder = file;
    while (!folder.empty() && !isSeparator(folder.back()))
        folder.pop_back(); // the file's own name
    // Drops the separator after the file's folder; otherwise the next loop would stop at once and
    // return that folder itself.
    if (!folder.empty())
        folder.pop_back();
    while (!folder.empty() && !isSeparator(folder.back()))
        folder.pop_back(); // the file's folder
    return folder;
}

} // namespace km
