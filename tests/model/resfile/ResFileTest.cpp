// The container's records: golden bytes of the writers, the signature check
// and the refusal of values that do not fit.
#include "model/resfile/ResFile.h"

#include "ResponseFileTestSupport.h"
#include "model/exam/ExamTree.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace km {
namespace {

using test::sampleTree;
using testing::HasSubstr;

// Checks the bytes of the response file container: exam tree records, scoring list header, file
// state and the signature at the front. The writer tests build a tree in memory, run
// WriteExamInfoRecords or buildAppendixBody over it, and read the result with ByteReader at fixed
// offsets, so a field that moves is noticed even if a loader moved with it. nameAt serves them by
// reading the length-prefixed name 260 bytes into a record. The remaining tests cover values that
// must be refused and the version check on the leading bytes.
std::string nameAt(const std::vector<std::uint8_t>& bytes, std::size_t record)
{
    const ByteReader in(bytes);
    return in.shortString(record + 260, 255, "name");
}

TEST(ResFileWriter, WritesNodesDepthFirstWithSchemesAtTheirOffsets)
{
    auto root = sampleTree();
    // With an empty scheme the first child stores scheme id 0 and is followed directly by the next
    // node's record.
    root->Children[0].GradeScheme = {};
    ByteWriter out;
    // The writer adds to this counter, so it has to start at 0 for the check below to give the
    // number of scheme records.
    int schemes = 0;
    WriteExamInfoRecords(out, *root, schemes);

    EXPECT_EQ(schemes, 1);
    // The fixed offsets below hold only for this exact size, so a wrong size stops the test here.
    ASSERT_EQ(out.size(), 4 * kExamRecordSize105 + kGradeSchemeRecordSize);
    const auto& b = out.bytes();
    const ByteReader in(b);
    // Root, its scheme record, then first child, second child, grandchild.
    EXPECT_EQ(nameAt(b, 0), "Master");
    // A scheme record comes straight after its node and before the children, which pushes every
    // later node back by kGradeSchemeRecordSize.
    const std::size_t scheme = kExamRecordSize105;
    EXPECT_EQ(in.i32le(scheme, "scheme id"), 77);
    EXPECT_EQ(in.shortString(scheme + 4, 30, "scheme name"), "Letters");
    EXPECT_EQ(in.u8(scheme + 35, "selector"), 2);
    EXPECT_EQ(in.shortString(scheme + 37, 20, "grade 1"), "A");
    // A string of up to 20 characters takes 21 bytes with its length byte. Thirty grades from
    // offset 37 end at 37 + 30 * 21 = 667, where the values begin, and value 30 lies 29 * 21 = 609
    // bytes further on.
    EXPECT_EQ(in.shortString(scheme + 667 + 29 * 21, 20, "value 30"), "0");
    const std::size_t child1 = scheme + kGradeSchemeRecordSize;
    EXPECT_EQ(nameAt(b, child1), "Paper 1");
    EXPECT_EQ(in.i32le(child1 + 782, "no scheme"), 0);
    EXPECT_EQ(nameAt(b, child1 + kExamRecordSize105), "Paper 2");
    EXPECT_EQ(nameAt(b, child1 + 2 * kExamRecordSize105), "Section");

    // Every field of the root at its offset.
    EXPECT_EQ(in.i32le(0, "id"), 100);
    // A 255-character string takes 256 bytes with its length byte, so this one fills 4 to 259 and
    // the name follows at 260.
    EXPECT_EQ(in.shortString(4, 255, "decode"), "TEST.dec");
    EXPECT_EQ(in.i16le(516, "first"), 1);
    EXPECT_EQ(in.i16le(518, "count"), 60);
    EXPECT_EQ(in.shortString(520, 255, "heading"), "Col 100");
    EXPECT_EQ(in.u16le(776, "children"), 2);
    EXPECT_EQ(in.i32le(782, "scheme"), 77);
    EXPECT_EQ(in.f32le(787, "high"), 99.25f);
    // The selection holds one byte per entry, 0 to 2399. Checking the last entry fixes its end,
    // since 793 + 2400 = 3193 is where the exam number starts.
    EXPECT_EQ(in.u8(793 + 100, "selection"), 1);
    EXPECT_EQ(in.u8(793 + 2399, "selection end"), 1);
    EXPECT_EQ(in.i32le(3193, "exam number"), 4711);
    EXPECT_EQ(in.f64le(3197, "date"), 45123.5);
    EXPECT_EQ(in.u8(3205, "locked"), 1);
    EXPECT_EQ(in.u8(3206, "take first"), 1);
    EXPECT_EQ(in.f32le(3207, "low"), 0.5f);
    EXPECT_EQ(in.i16le(3211, "first question"), 1);
    EXPECT_EQ(in.i16le(3213, "question count"), 60);
    EXPECT_EQ(in.u8(3215, "vault"), 1);
    EXPECT_EQ(in.u8(3216, "percent"), 2);
    // The subject has no length byte: it is a fixed field of 50 bytes filled up with zeros, here
    // 13 characters and 37 zeros.
    EXPECT_EQ(in.text(3217, 50, "subject"), std::string("Subject \xe9 100") + std::string(37, '\0'));
    EXPECT_EQ(in.u16le(child1 + 791, "paper"), 1);
}

TEST(ResFileWriter, WritesOnlyTheFirstFiftySubjectCharacters)
{
    TExamInfo node;
    node.Subject = std::string(60, 's');
    ByteWriter out;
    int schemes = 0;
    WriteExamInfoRecords(out, node, schemes);
    // Reading six bytes past the field shows that the ten surplus characters are dropped and do
    // not spill into what follows. An overlong subject is cut, whereas an overlong name is
    // refused.
    EXPECT_EQ(ByteReader(out.bytes()).text(3217, 56, "subject"), std::string(50, 's') + std::string(6, '\0'));
}

TEST(ResFileWriter, RefusesValuesOutsideTheirFields)
{
    const struct {
        const char* what;
        void (*damage)(TExamInfo&);
        const char* fragment;
    } cases[] = {
        {"response count", [](TExamInfo& n) { n.ResponseCount = 40000; }, "response count (40000)"},
        {"first response", [](TExamInfo& n) { n.FirstResponse = -40000; }, "first response (-40000)"},
        {"question count", [](TExamInfo& n) { n.QuestionCount = 32768; }, "question count"},
        {"long name", [](TExamInfo& n) { n.ExamName = std::string(256, 'n'); }, "longer than 255"},
        {"long grade", [](TExamInfo& n) {
             // The scheme needs an id here, because a node with an empty scheme gets no scheme
             // record in which the long grade could be met.
             n.GradeScheme.SchemeId = 1;
             n.GradeScheme.Grades[3] = std::string(21, 'g');
         },
         "grade is longer than 20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = sampleTree();
        // The bad value sits in the grandchild, so the check has to reach below the root's own
        // children.
        c.damage(root->Children[1].Children[0]);
        const ScoringList list;
        const FileState state;
        EXPECT_THAT([&] { buildAppendixBody({*root, list, state}); }, testing::ThrowsMessage<Error>(HasSubstr(c.fragment)));
    }
}

TEST(ResFileWriter, RefusesTreesBeyondTheNodeLimitTheReaderAccepts)
{
    auto root = std::make_unique<TExamInfo>();
    // The root counts as a node too, so kMaxExamNodes children make the tree exactly one node too
    // large.
    for (int i = 0; i < kMaxExamNodes; ++i)
        root->Children.add(std::make_unique<TExamInfo>());
    const ScoringList list;
    const FileState state;
    EXPECT_THROW(buildAppendixBody({*root, list, state}), Error);
}

TEST(ResFileWriter, AppendixBodyIsTreeThenListThenState)
{
    const auto root = sampleTree();
    const ScoringList empty;
    const auto body = buildAppendixBody({*root, empty, test::sampleState()});
    const std::size_t tree = 4 * kExamRecordSize105 + kGradeSchemeRecordSize;
    ASSERT_EQ(body.size(), tree + kScoringHeaderSize + kFileStateSize);
    // An empty scoring list still writes its whole header, as zeros, so the file state always
    // follows at the same distance.
    EXPECT_TRUE(std::all_of(body.begin() + static_cast<std::ptrdiff_t>(tree),
                            body.begin() + static_cast<std::ptrdiff_t>(tree + kScoringHeaderSize),
                            [](std::uint8_t b) { return b == 0; }));
    const std::vector<std::uint8_t> state(body.end() - 9, body.end());
    EXPECT_EQ(state, (std::vector<std::uint8_t>{1, 41, 0, 0xfb, 0xff, 0xff, 0xff, 0x1b, 0xa5}));
}

TEST(ResFileSignature, TellsVersionsApart)
{
    const struct {
        std::string leading;
        ResVersionCheck check;
        int version;
    } cases[] = {
        {"TKWRES105\x1a", ResVersionCheck::Current, 105},
        {"TKWRES105x", ResVersionCheck::Current, 105},
        {"TKWRES101\x1a", ResVersionCheck::Older, 101},
        {"TKWRES104\x1a", ResVersionCheck::Older, 104},
        {"TKWRES099\x1a", ResVersionCheck::Newer, 99},
        {"TKWRES106\x1a", ResVersionCheck::Newer, 106},
        {"TKWRES1x3\x1a", ResVersionCheck::NotResponseFile, 0},
        {"XXXXXX103\x1a", ResVersionCheck::NotResponseFile, 0},
        {"TKWRES10", ResVersionCheck::NotResponseFile, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leading);
        const std::vector<std::uint8_t> bytes(c.leading.begin(), c.leading.end());
        const auto found = checkResSignature(bytes);
        EXPECT_EQ(found.check, c.check);
        // For a rejected signature the version in the table is only a filler and is not compared.
        if (c.check != ResVersionCheck::NotResponseFile) {
            EXPECT_EQ(found.version, c.version);
        }
    }
}

TEST(ResFileSignature, HeaderHoldsSignatureAndTableSize)
{
    const auto header = containerHeader(0x01020304);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 10), "TKWRES105\x1a");
    // The size follows the ten signature bytes, lowest byte first. Four different byte values make
    // any swap of their order visible.
    EXPECT_EQ((std::vector<std::uint8_t>(header.begin() + 10, header.end())),
              (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

} // namespace
} // namespace km
