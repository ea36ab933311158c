/* png_premultiply_unit_test.cpp: the premultiplication of Widget.loadImage on every pair
   of colour byte and alpha, against (c * A) >> 8 worked out here, and in the decode. */
#include "host_fixture.h"
#include "png_decode.h"
#include "png_test_files.h"

namespace {

TEST(Premultiply, EveryColourAndAlphaGivesCTimesAShiftedRightByEight)
{
    /* 256 alphas x 256 colour values, the colour in B, G and R at different
       offsets so that each lane sees every value; a length that is not a
       multiple of four pixels leaves a tail for the one-pixel step. */
    std::vector<uint8_t> pixels;
    for (int a = 0; a < 256; a++)
        for (int c = 0; c < 256; c++) {
            uint8_t px[4] = {(uint8_t)c, (uint8_t)(255 - c), (uint8_t)(c ^ 0x5A), (uint8_t)a};
            pixels.insert(pixels.end(), px, px + 4);
        }
    pixels.resize(pixels.size() - 4 * 3);
    std::vector<uint8_t> out = pixels;
    premultiplyPixels(out.data(), (int32_t)out.size());
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        unsigned a = pixels[i + 3];
        for (int k = 0; k < 3; k++) {
            unsigned want = a == 255 ? pixels[i + k] : (pixels[i + k] * a) >> 8;
            if (out[i + k] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << i / 4 << " byte " << k << ": " << (int)out[i + k] << ", want " << want;
        }
        if (out[i + 3] != a && wrong++ < 5) ADD_FAILURE() << "pixel " << i / 4 << ": alpha changed";
    }
    EXPECT_EQ(0, wrong);
}

/* Decoding premultiplied gives the straight decode premultiplied afterwards:
   colour with alpha, grey with alpha, and images without alpha unchanged. */
TEST(Premultiply, TheDecodePremultipliesExactlyTheRowsThatCarryAlpha)
{
    std::string suite = corpusDir("PNGSUITE_DIR");
    ASSERT_FALSE(suite.empty()) << "set by tools/fixtures/pngsuite.sh";
    const char* files[] = {"basn6a08.png", "basn6a16.png", "basn4a08.png", "ftbbn3p08.png", "ftbwn0g16.png",
                           "basn2c08.png", "basn0g08.png"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::string bytes = readWholeFile(suite + "/" + file);
        ImageBuffer straight, premultiplied;
        ASSERT_TRUE(straight.decodePng((const uint8_t*)bytes.data(), (int32_t)bytes.size(), PIXELS_STRAIGHT));
        ASSERT_TRUE(
            premultiplied.decodePng((const uint8_t*)bytes.data(), (int32_t)bytes.size(), PIXELS_PREMULTIPLIED));
        ASSERT_EQ(straight.byteCount, premultiplied.byteCount);
        std::vector<uint8_t> expected(straight.pixels, straight.pixels + straight.byteCount);
        int translucent = 0;
        for (size_t i = 0; i < expected.size(); i += 4) {
            unsigned a = expected[i + 3];
            if (a == 255) continue;
            translucent++;
            for (int k = 0; k < 3; k++) expected[i + k] = (uint8_t)((expected[i + k] * a) >> 8);
        }
        EXPECT_EQ(0, memcmp(expected.data(), premultiplied.pixels, expected.size()));
        if (strstr(file, "a08") || strstr(file, "ftb")) {
            EXPECT_GT(translucent, 0) << "the image has pixels to premultiply";
        }
    }
}

} // namespace
