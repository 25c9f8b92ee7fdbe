// The result files of the four customer organisations: DUNMOR's answer key
// (.PAR) and responses (.MRK), BRAVEL's comma-separated scores (.exp),
// OKTAV's fixed-width response file (.S01) and MIRLO's quoted results
// (.txt). Each is made whole in memory from the scored candidates before a
// byte is written, so a candidate that does not fit leaves no file behind.
#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace km {

struct TSheetDef;

// Which customer file a response file gets, from its exam's decode file and
// the sheet's export name; names are compared exactly.
enum class CustomerFormat { None, Dunmor, Bravel, Oktav, Mirlo };
CustomerFormat customerExportFormat(std::string_view decodeFile, std::string_view exportName) noexcept;

// The customer report a sheet names ([Report] "Name"); only MIRLO has one.
enum class CustomerReport { None, ResultsList };
CustomerReport customerReportOf(const TSheetDef& sheet) noexcept;

// What the customer files read of one scored candidate.
struct CustomerCandidate {
    std::string number;
    std::string name;
    std::string responses; // one byte per response position, hand-change flag included
    float raw = 0;         // on the master exam
    std::string grade;     // on the master exam
    std::vector<float> subTestRaws; // the other exam nodes, depth first
    int correct = 0;
    int wrong = 0;
    int notAnswered = 0;
    std::vector<std::string> ids; // the "ComponentID" and "AssessmentID" user fields, in sheet order
};

// A customer file whose layout cannot hold a value: the message names the
// candidate (when there is one) and the field.
class CustomerLayoutError : public Error {
public:
    using Error::Error;
};

// printf's "%<width>.<width>d".
std::string zeroPadded(std::int32_t value, int width);

// DUNMOR: the answer key of 60 questions of five true/false parts; `key`
// holds one character per response position.
std::vector<std::string> DunmorKeyLines(std::string_view examName, std::int32_t responseCount, std::string_view key);
// DUNMOR: seven lines per candidate.
std::vector<std::string> DunmorResponseLines(const std::vector<CustomerCandidate>& candidates);

// BRAVEL: one comma-separated line per candidate over the first `questions`
// response positions. A candidate number holding a comma is refused.
std::vector<std::string> BravelLines(std::int32_t examNumber, int questions,
    const std::vector<CustomerCandidate>& candidates);

// OKTAV: "E" + digits 5-7 + digits 1-4 of the seven-digit exam number + ".S01".
std::string OktavFileName(std::int32_t examNumber);
// OKTAV: header, one fixed-width row per candidate, trailer. Refused: an exam
// number that is not seven digits, a candidate number shorter than four
// characters, more than 9999 candidates.
std::vector<std::string> OktavLines(std::int32_t examNumber, int questions,
    const std::vector<CustomerCandidate>& candidates);

// MIRLO: the header line and one quoted line per candidate.
std::vector<std::string> MirloLines(const std::vector<CustomerCandidate>& candidates);
// The MIRLO texts the Results List shows as well.
std::string mirloRawText(float raw);
std::string mirloSubTestText(const CustomerCandidate& candidate);
std::string mirloCountsText(const CustomerCandidate& candidate);

// The labels of the user fields the MIRLO files carry.
bool isMirloIdField(std::string_view label) noexcept;

} // namespace km
