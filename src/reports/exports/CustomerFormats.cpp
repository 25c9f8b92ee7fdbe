// The customer file layouts.
#include "reports/exports/CustomerFormats.h"

#include "foundation/text/Numbers.h"
#include "foundation/controls/Tools.h"
#include "model/sheet/SheetDef.h"
#include "reports/exports/ExportRecordWriter.h"

#include <charconv>
#include <cstdio>

namespace km {

namespace {

// DUNMOR files always describe 60 questions of five parts, on six lines of ten.
constexpr int kDunmorLines = 6;
constexpr int kDunmorQuestionsPerLine = 10;
// Together with the line and question counts this spans 6 * 10 * 5 = 300 response positions, the
// range both DUNMOR writers read.
constexpr int kDunmorParts = 5;
constexpr int kOktavCandidateChars = 4;
// The largest count that the trailer's four digits can hold.
constexpr std::size_t kOktavMaxCandidates = 9999;

// Characters `from` (1-based) to `from + count - 1`, as many as there are.
std::string chars(std::string_view text, std::size_t from, std::size_t count)
{
    // substr throws when its offset lies past the end, so a start beyond the text gives an empty
    // string instead: characters 6 and 7 of "12345" are "". `from` must be at least 1, because
    // from - 1 would wrap around at 0.
    return from > text.size() ? std::string() : std::string(text.substr(from - 1, count));
}

// Positions count from 1. A position past the stored responses gives '\0', which matches no answer
// letter, so each layout writes its own no-answer mark for it: '2' for DUNMOR, 'X' for BRAVEL, a
// blank for OKTAV.
char responseAt(const CustomerCandidate& candidate, int position)
{
    const std::size_t at = std::size_t(position - 1);
    return at < candidate.responses.size() ? StripResponseFlag(candidate.responses[at]) : '\0';
}

std::string candidateTag(const CustomerCandidate& candidate)
{
    return "Candidate \"" + candidate.number + "\"";
}

std::string fieldQuoted(std::string_view text)
{
    return quotedExportText(exportTextValue(text), "\"");
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// The shortest text that reads back as the same single-precision number.
std::string shortestFloat(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the end comes from result.ptr. The 32 bytes hold the
    // shortest form of any float; 7.5 becomes "7.5" and 12 becomes "12".
    return std::string(buffer, result.ptr);
}

} // namespace

CustomerFormat customerExportFormat(std::string_view decodeFile, std::string_view exportName) noexcept
{
    // The order of the tests decides when the two names disagree: DUNMOR.DEC wins over any export
    // name, and BRAVEL.DEC wins over an export name of OKTAV or MIRLO.
    if (decodeFile == "DUNMOR.DEC")
        return CustomerFormat::Dunmor;
    if (exportName == "BRAVEL" || decodeFile == "BRAVEL.DEC")
        return CustomerFormat::Bravel;
    if (exportName == "OKTAV")
        return CustomerFormat::Oktav;
    if (exportName == "MIRLO")
        return CustomerFormat::Mirlo;
    return CustomerFormat::None;
}

CustomerReport customerReportOf(const TSheetDef& sheet) noexcept
{
    return sheet.ReportName == "MIRLO" ? CustomerReport::ResultsList : CustomerReport::None;
}

std::string zeroPadded(std::int32_t value, int width)
{
    char buffer[32];
    // The precision supplies the zeros: 42 at width 4 gives "0042". Nothing is cut, so 12345 at
    // width 4 keeps five digits, and a minus sign comes on top of the width (-5 gives "-0005").
    // Callers that need a fixed width must bound the value first.
    std::snprintf(buffer, sizeof buffer, "%*.*d", width, width, value);
    return buffer;
}

std::vector<std::string> DunmorKeyLines(std::string_view examName, std::int32_t responseCount, std::string_view key)
{
    std::vector<std::string> lines;
    lines.push_back("0101 " + std::string(examName));
    lines.push_back("020002" + std::to_string(responseCount));
    for (int i = 1; i <= kDunmorLines; ++i) {
        std::string line = "03 0" + std::to_string(i) + " 06";
        for (int q = kDunmorQuestionsPerLine * (i - 1) + 1; q <= kDunmorQuestionsPerLine * i; ++q) {
            for (int k = 1; k <= kDunmorParts; ++k) {
                // Zero-based index into the key, five parts to a question: question 2, part 3 is 5
                // * 1 + 3 - 1 = 7. Where the key ends early the part is written as '0', the same
                // as any character other than 'T'.
                const std::size_t at = std::size_t(kDunmorParts * (q - 1) + k - 1);
                line += at < key.size() && key[at] == 'T' ? '1' : '0';
            }
            line += ' ';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> DunmorResponseLines(const std::vector<CustomerCandidate>& candidates)
{
    std::vector<std::string> lines;
    for (const CustomerCandidate& candidate : candidates) {
        // The head line puts its "1" after 64 blanks, the column where the six answer lines below
        // end with their own number.
        lines.push_back(candidate.number + std::string(64, ' ') + "1");
        for (int i = 1; i <= kDunmorLines; ++i) {
            std::string line = candidate.number + std::to_string((i - 1) / 3 + 1);
            for (int q = kDunmorQuestionsPerLine * (i - 1) + 1; q <= kDunmorQuestionsPerLine * i; ++q) {
                for (int k = 1; k <= kDunmorParts; ++k) {
                    const char response = responseAt(candidate, kDunmorParts * (q - 1) + k);
                    // Unlike the key, a response has three states: '2' stands for whatever is
                    // neither 'T' nor 'F', including positions the candidate has no response for.
                    line += response == 'T' ? '1' : response == 'F' ? '0' : '2';
                }
                line += ' ';
            }
            // Numbers run from 2 to 7, following the head line's 1. One digit, ten groups of six
            // characters and three blanks make 64, so this number lines up under the head line's
            // "1"; changing any of these widths breaks that.
            line += "   " + std::to_string(i + 1);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<std::string> BravelLines(std::int32_t examNumber, int questions,
    const std::vector<CustomerCandidate>& candidates)
{
    const std::string exam = zeroPadded(examNumber, 4);
    std::vector<std::string> lines;
    for (const CustomerCandidate& candidate : candidates) {
        // Fields are not quoted: a comma inside would shift every later one.
        if (candidate.number.find(',') != std::string::npos)
            throw CustomerLayoutError(candidateTag(candidate) +
                ": the candidate number holds a comma, which the BRAVEL file uses between fields.");
        std::string answers;
        int answered = 0;
        // Every question adds a comma and one character, so all rows have the same number of
        // fields. Responses "A>C" over three questions give ",A,X,C" with two answered.
        for (int p = 1; p <= questions; ++p) {
            const char response = responseAt(candidate, p);
            const bool letter = response >= 'A' && response <= 'E';
            answered += letter ? 1 : 0;
            answers += ',';
            answers += letter ? response : 'X';
        }
        // The exam number is split 2 + 2 and the candidate number 5 + 2: exam 42 and candidate
        // "1234567" start the row with "00,42,12345,67". Characters after the seventh are not
        // written, and a short number leaves its second field empty. `answers` brings its own
        // leading comma.
        lines.push_back(chars(exam, 1, 2) + "," + chars(exam, 3, 2) + "," + chars(candidate.number, 1, 5) + "," +
            chars(candidate.number, 6, 2) + "," + std::to_string(roundToInt(candidate.raw)) + "," +
            std::to_string(answered) + answers);
    }
    return lines;
}

std::string OktavFileName(std::int32_t examNumber)
{
    const std::string exam = zeroPadded(examNumber, 7);
    // Exam 1234567 gives "E5671234.S01". The split counts on a number of at most seven digits, the
    // range that OktavLines enforces.
    return "E" + chars(exam, 5, 3) + chars(exam, 1, 4) + ".S01";
}

std::vector<std::string> OktavLines(std::int32_t examNumber, int questions,
    const std::vector<CustomerCandidate>& candidates)
{
    // Checked before padding, because zeroPadded would widen the field for a sign or an eighth
    // digit and shift everything after it.
    if (examNumber < 0 || examNumber > 9'999'999)
        throw CustomerLayoutError("The exam number " + std::to_string(examNumber) +
            " does not fit the seven digits of the OKTAV file.");
    if (candidates.size() > kOktavMaxCandidates)
        throw CustomerLayoutError("The OKTAV file holds at most " + std::to_string(kOktavMaxCandidates) +
            " candidates; this exam has " + std::to_string(candidates.size()) + ".");
    const std::string exam = zeroPadded(examNumber, 7);
    std::vector<std::string> lines;
    lines.push_back("E" + exam + "000000");
    for (const CustomerCandidate& candidate : candidates) {
        // A shorter number would move every response of the row one place.
        if (candidate.number.size() < kOktavCandidateChars)
            throw CustomerLayoutError(candidateTag(candidate) +
                ": the candidate number has fewer than 4 characters, which the OKTAV file needs.");
        // The fixed part is 7 + 1 + 4 + 6 = 18 characters, so the responses start in column 19.
        // Only the first four characters of the candidate number are written: "12345" becomes
        // "1234".
        std::string line = exam + " " + chars(candidate.number, 1, kOktavCandidateChars) + "000000";
        for (int p = 1; p <= questions; ++p) {
            const char response = responseAt(candidate, p);
            // Every position yields exactly one character, which keeps the columns fixed. Only A
            // to D pass through, '>' turns into '+', and anything else, E included, becomes a
            // blank.
            line += response >= 'A' && response <= 'D' ? response : response == '>' ? '+' : ' ';
        }
        lines.push_back(std::move(line));
    }
    // The trailer counts candidate rows only, without header and trailer: 25 candidates give
    // "Z0025".
    lines.push_back("Z" + zeroPadded(std::int32_t(candidates.size()), 4));
    return lines;
}

std::string mirloRawText(float raw)
{
    char buffer[64];
    // The buffer takes even the largest float, which has 39 digits before the point. The padding
    // to six places is trimmed off again below.
    std::snprintf(buffer, sizeof buffer, "%6.0f", double(raw));
    return TrimStr(buffer);
}

std::string mirloSubTestText(const CustomerCandidate& candidate)
{
    std::vector<std::string> parts;
    // Values keep the order of subTestRaws: 7.5 and 12 give "7.5~12". Without sub-tests the text
    // is empty.
    for (const float raw : candidate.subTestRaws)
        parts.push_back(shortestFloat(raw));
    return joined(parts, "~");
}

std::string mirloCountsText(const CustomerCandidate& candidate)
{
    return std::to_string(candidate.correct) + "~" + std::to_string(candidate.wrong) + "~" +
        std::to_string(candidate.notAnswered);
}

bool isMirloIdField(std::string_view label) noexcept
{
    return label == "ComponentID" || label == "AssessmentID";
}

std::vector<std::string> MirloLines(const std::vector<CustomerCandidate>& candidates)
{
    std::vector<std::string> lines;
    std::vector<std::string> header;
    // Six fixed columns. A row below has four values of its own plus one per entry in `ids`, so it
    // lines up with this header when `ids` holds exactly two.
    for (const char* name : {"assessment.points", "assessment.grade", "moduleenrolment.projgrade",
             "moduleenrolment.grade", "moduleenrolment.id", "assessment.id"})
        header.push_back(fieldQuoted(name));
    lines.push_back(joined(header, ","));
    for (const CustomerCandidate& candidate : candidates) {
        std::vector<std::string> fields{fieldQuoted(mirloRawText(candidate.raw)), fieldQuoted(TrimStr(candidate.grade)),
            fieldQuoted(mirloSubTestText(candidate)), fieldQuoted(mirloCountsText(candidate))};
        for (const std::string& id : candidate.ids)
            fields.push_back(fieldQuoted(id));
        lines.push_back(joined(fields, ","));
    }
    return lines;
}

} // namespace km
