/* png_images_unit_test.cpp: the premultiplication of Widget.loadImage on every pair of
   colour byte and alpha, against (c * A) >> 8 worked out here. */
#include "host_fixture.h"
#include "png_images.h"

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

} // namespace
