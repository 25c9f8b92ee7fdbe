// Pictures: decoded from BMP (built here), stretched; bad files reported, not drawn.
#include "CanvasTestSupport.h"

#include "platform/ByteWriter.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace km::canvas::test {
namespace {

using ::testing::HasSubstr;

// A 24-bit BMP of 2 x 2 pixels, every pixel the colour given (0xRRGGBB).
std::vector<std::uint8_t> solidBmp(std::uint32_t rgb)
{
    // The 6 pixel bytes of a row are padded to 8, so the pixel data takes 16 bytes and the whole
    // file 54 + 16 = 70.
    constexpr std::size_t kRowBytes = 8; // 2 pixels of 3 bytes, padded to 4
    ByteWriter bmp;
    bmp.text(0, "BM", 2);
    bmp.u32le(2, 54 + 2 * kRowBytes); // file size
    bmp.u32le(10, 54);                 // pixel data offset
    bmp.u32le(14, 40);                 // info header size
    bmp.i32le(18, 2);                  // width
    bmp.i32le(22, 2);                  // height (bottom-up)
    bmp.u16le(26, 1);                  // planes
    bmp.u16le(28, 24);                 // bits per pixel
    bmp.u32le(34, 2 * kRowBytes);      // image size
    for (std::size_t row = 0; row < 2; ++row) {
        for (std::size_t px = 0; px < 2; ++px) {
            const std::size_t at = 54 + row * kRowBytes + px * 3;
            // BMP stores a pixel as blue, green, red, so the lowest byte goes first: 0x3366CC is
            // written as CC, 66, 33.
            bmp.u8(at, std::uint8_t(rgb & 0xFF));
            bmp.u8(at + 1, std::uint8_t((rgb >> 8) & 0xFF));
            bmp.u8(at + 2, std::uint8_t((rgb >> 16) & 0xFF));
        }
    }
    // The last pixel byte is at offset 67. Writing offset 69 covers the second row's padding and
    // brings the data to the 70 bytes stated in the header.
    bmp.u8(54 + 2 * kRowBytes - 1, 0);
    return bmp.take();
}

TEST(Picture, DecodesABitmapIntoPremultipliedPixels)
{
    km::test::TempRoot root;
    const auto path = root.write("logo.bmp", solidBmp(0x3366CC));
    const auto picture = Picture::load(path);
    ASSERT_EQ(picture->width, 2);
    ASSERT_EQ(picture->height, 2);
    std::uint32_t pixel = 0;
    // The four bytes are copied into an integer rather than read through a cast pointer, which
    // keeps clear of alignment and aliasing rules. Full alpha, 0xFF on top, leaves the colour
    // unchanged by premultiplying.
    std::memcpy(&pixel, picture->pixels.data(), 4);
    EXPECT_EQ(pixel, 0xFF3366CCu);
    const auto png = picture->toPng();
    ASSERT_GT(png.size(), 8u);
    // A PNG file starts with an 8-byte signature whose second to fourth bytes spell "PNG".
    EXPECT_EQ(png[1], 'P');
}

TEST(Picture, AMissingOrDamagedFileDrawsNothingAndIsReportedOnce)
{
    km::test::TempRoot root;
    // The PNG signature is intact and what follows is not, so the failure comes from decoding and
    // not from an unknown file type.
    const auto damaged = root.write("damaged.png", std::string_view("\x89PNG\r\n\x1a\nnot really a picture"));
    const auto missing = root / "missing.jpg";
    const auto good = root.write("logo.bmp", solidBmp(0x000000));
    CanvasFixture f;
    f.canvas.start();
    // The second pass repeats all three draws. It must add no warning for the bad files, yet place
    // the good picture again.
    for (int i = 0; i < 2; ++i) {
        f.canvas.stretchDraw({1, 1, 2, 2}, damaged);
        f.canvas.stretchDraw({1, 1, 2, 2}, missing);
        f.canvas.stretchDraw({1, 1, 3, 2}, good);
    }
    f.canvas.finish();

    ASSERT_EQ(f.status.warnings.size(), 2u);
    EXPECT_THAT(f.status.warnings[0], HasSubstr("damaged.png"));
    EXPECT_THAT(f.status.warnings[1], HasSubstr("missing.jpg"));
    const auto pictures = itemsOf<PictureItem>(f.page(0));
    ASSERT_EQ(pictures.size(), 2u);
    // The good picture was drawn with right edge 3 and the bad ones with 2, so this also tells
    // which draws got through.
    EXPECT_DOUBLE_EQ(pictures[0].rect.right, 3);
    EXPECT_EQ(pictures[0].picture, pictures[1].picture); // decoded once
}

} // namespace
} // namespace km::canvas::test
