// The response-file container: the ".RES" signature and appendix offset over
// the first bytes of the candidate table, and the appendix after the table
// (the table's first 14 bytes, the exam tree, the scoring list, the file state).
#pragma once

#include "model/settings/KMGlob.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class ByteCursor;
class ByteReader;
class ByteWriter;
class ScoringList;
class TExamInfo;
struct TSheetDef;

// Layout of the ".RES" file:
//   0   10  signature "TKWRES105" and byte 26; characters 7 to 9 the version
//   10   4  u32 B: the offset of the appendix (the size of the table file)
//   14  ..  bytes 14 onwards of the table file, unchanged
//   B   14  bytes 0 to 13 of the table file
//   B+14 .. exam tree (depth first), scoring list, 9-byte file state
inline constexpr std::string_view kResSignature = "TKWRES105\x1a";
inline constexpr std::string_view kResSignaturePrefix = "TKWRES";
inline constexpr std::size_t kResSignatureSize = 10;
inline constexpr std::size_t kResVersionAt = 6;
inline constexpr std::size_t kResVersionLength = 3;
inline constexpr std::size_t kResAppendixOffsetAt = 10;
inline constexpr std::size_t kResSavedHeaderSize = 14;
inline constexpr int kResCurrentVersion = 105;
inline constexpr int kResOldestVersion = 101;

// Exam record sizes by format version.
inline constexpr std::size_t kExamRecordSize105 = 3273;
inline constexpr std::size_t kExamRecordSize103 = 1873; // versions 103 and 104
inline constexpr std::size_t kExamRecordSize102 = 793;
inline constexpr std::size_t kExamRecordSize101 = 791;
inline constexpr std::size_t kGradeSchemeRecordSize = 1297;
inline constexpr std::size_t kFileStateSize = 9;

// Version 101 scoring records.
inline constexpr std::size_t kScoringHeaderSize101 = 19;
inline constexpr std::size_t kQuestionScoringSize101 = 109;

// The largest appendix a container can hold: the tree at its node limit with
// a grade scheme on every node, a full answer key and the file state.
std::size_t maxAppendixSize() noexcept;

// The 9-byte file-state record the response window keeps.
struct FileState {
    std::uint8_t rangeFixed = 0;           // non-zero: no candidate range may be set
    std::uint16_t firstQuestionNumber = 1; // shown for question 1 in the editor (1 when 0)
    std::int32_t examNumber = 0;           // given when the file was created; 0 = none
    std::uint8_t changeFlags = 1;          // bit 0 opened, 1 grade scheme edited, 3 capture, 4 import/range
    std::uint8_t reserved = 0;             // carried unchanged

    bool operator==(const FileState&) const = default;
};

inline constexpr std::uint8_t kChangeOpened = 0x01;
inline constexpr std::uint8_t kChangeGradeSchemeEdited = 0x02;
inline constexpr std::uint8_t kChangeCaptureStarted = 0x08;
inline constexpr std::uint8_t kChangeImportedOrRange = 0x10;

FileState readFileState(ByteCursor& file);
void writeFileState(ByteWriter& file, const FileState& state);

// What the readers of one container share: the format version, the paper in
// force while walking the tree, the sheet found for the file, and how many
// nodes were read so far (a damaged tree must not run away).
struct ExamReadContext {
    std::filesystem::path file; // named in the messages of a damaged tree
    int version = kResCurrentVersion;
    std::int16_t currentPaper = 0;
    TSheetDef*& sheet;
    const TSheetRegistry* registry = nullptr;
    int nodesRead = 0;
};

// Reads one node's record (and grade-scheme record), then creates and reads
// its children. Throws FileFormatError on a damaged tree.
void ReadExamInfo(ByteCursor& file, TExamInfo& node, ExamReadContext& context);
// Reads the scoring list of the context's version and appends its records.
void ReadScoringRecords(ByteCursor& file, ScoringList& list, const ExamReadContext& context);

// Writes the node's version-105 record, its grade-scheme record when it has a
// scheme (counting it), then its children's records. Values that do not fit
// their fields throw km::Error before anything is appended for the node.
void WriteExamInfoRecords(ByteWriter& file, const TExamInfo& node, int& schemeCount);
// The header (1699 zero bytes for an empty list) and the question records.
void WriteScoringRecords(ByteWriter& file, const ScoringList& list);

// What the container carries besides the table.
struct ContainerContent {
    const TExamInfo& examTree;
    const ScoringList& scoringList;
    const FileState& fileState;
};

// The appendix without its first 14 bytes: tree, list and state. Built in
// memory so every range check runs before a file is touched.
std::vector<std::uint8_t> buildAppendixBody(const ContainerContent& content);
// The 14 bytes that replace the start of the table in the ".RES": the
// signature and the table size.
std::array<std::uint8_t, kResSavedHeaderSize> containerHeader(std::uint32_t tableSize);

// What the 10 leading bytes of a file say about it.
enum class ResVersionCheck { Current, Older, Newer, NotResponseFile };
struct ResVersion {
    ResVersionCheck check = ResVersionCheck::NotResponseFile;
    int version = 0;
};
// A file must start with "TKWRES" and three digits; 101 to 104 are older
// versions to convert, any other number a version this program cannot read.
ResVersion checkResSignature(std::span<const std::uint8_t> leading);

} // namespace km
