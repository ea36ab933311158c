/* png_decode_fuzz.cpp: libFuzzer target of the PNG decoder, built natively on Linux
   with the address and undefined-behaviour sanitizers by tools/fuzz-png.sh. */
#include <stdint.h>
#include <stdlib.h>

#include "png_decode.h"

/* Every decoded byte is read, so the sanitizers see a buffer shorter than its
   stated size, and a result that breaks the layout stops the run. */
static void checkDecodedImage(const ImageBuffer& image)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0) abort();
    if ((long long)image.width * 4 * image.height != image.byteCount) abort();
    if (image.channels < 1 || image.channels > 4) abort();
    unsigned sum = 0;
    for (int32_t i = 0; i < image.byteCount; i++) sum += image.pixels[i];
    /* Without alpha in libpng's rows every A is 255. */
    if ((image.channels == 1 || image.channels == 3) && image.pixels[3] != 255) abort();
    volatile unsigned sink = sum;
    (void)sink;
}

/* The decoder makes the whole pixel buffer, sized from the header, before
   libpng reads a row, so a header claiming a huge image (up to 2 GB) costs its
   full memory at once; such inputs only slow the search down and stop it at the
   memory limit. The IHDR is nearly always the first chunk: one this misses only
   costs the fuzzer time. */
static bool declaresHugeImage(const uint8_t* data, size_t size)
{
    if (size < 24) return false;
    return (uint64_t)png_get_uint_32(data + 16) * png_get_uint_32(data + 20) > (1u << 22);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF || declaresHugeImage(data, size)) return 0;
    /* Both alpha forms, chosen by the input so that each stays reproducible. */
    int alphaForm = size % 2 ? PIXELS_PREMULTIPLIED : PIXELS_STRAIGHT;
    ImageBuffer image;
    if (image.decodePng(data, (int32_t)size, alphaForm)) {
        checkDecodedImage(image);
    } else if (image.pixels || image.byteCount != 0) {
        abort();
    }
    return 0;
}
