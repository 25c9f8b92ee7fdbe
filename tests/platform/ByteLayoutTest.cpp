// Bounds and byte order of the shared byte reader and writer.
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace km;
using ::testing::HasSubstr;

TEST(ByteLayout, WritesLittleEndianAtOffsetsAndReadsThemBack)
{
    ByteWriter w;
    w.u16le(0, 0x1234);
    w.u32le(2, 0xA1B2C3D4);
    // In two's complement -2 is 0xFFFFFFFE, so its low byte FE comes first in the expected bytes.
    w.i32le(6, -2);
    w.f64le(10, 1.5);
    // One length byte and the full capacity of 5 are taken from offset 18 on, so the size is 24
    // although "abc" fills only three places.
    w.shortString(18, "abc", 5);
    const std::vector<std::uint8_t> expectedHead{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(w.bytes().begin(), w.bytes().begin() + 10), expectedHead);
    ASSERT_EQ(w.size(), 24u);

    ByteReader r(w.bytes());
    EXPECT_EQ(r.u16le(0, "a"), 0x1234);
    EXPECT_EQ(r.u32le(2, "b"), 0xA1B2C3D4u);
    EXPECT_EQ(r.i32le(6, "c"), -2);
    EXPECT_EQ(r.f64le(10, "d"), 1.5);
    EXPECT_EQ(r.shortString(18, 5, "e"), "abc");
}

TEST(ByteLayout, ReadPastTheEndNamesTheFieldAndNeverOverflows)
{
    const std::vector<std::uint8_t> bytes(8, 0);
    ByteReader r(bytes, "X.RES");
    try {
        // Four bytes from offset 6 would end at 10, past the 8 there are.
        r.u32le(6, "appendix offset");
        FAIL();
    } catch (const FileFormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr("X.RES"));
        EXPECT_THAT(e.what(), HasSubstr("appendix offset"));
    }
    // Adding 4 to SIZE_MAX - 2 wraps round to 1, so a bounds check made on that sum would let the
    // read through.
    EXPECT_THROW(r.bytes(4, SIZE_MAX - 2, "huge count"), FileFormatError);
    EXPECT_THROW(r.u8(SIZE_MAX, "far offset"), FileFormatError);
}

TEST(ByteLayout, ShortStringLengthBeyondCapacityIsClamped)
{
    // The length byte claims 200, but the field has room for 3.
    const std::vector<std::uint8_t> bytes{200, 'a', 'b', 'c'};
    EXPECT_EQ(ByteReader(bytes).shortString(0, 3, "name"), "abc");
}
