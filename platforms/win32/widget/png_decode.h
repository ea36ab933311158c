/* png_decode.h: the PNG decoder shared by the image and icon natives: libpng reading
   file content from memory into 32-bit B, G, R, A pixels. Plain C++ over libpng only. */
#ifndef PNG_DECODE_H
#define PNG_DECODE_H

#include <stdint.h>

#include <png.h>

/* One decoded image, a local of the native that decodes. The pixels are rows
   from top to bottom, width * 4 bytes each with no padding, each pixel B, G, R, A
   (A 255 where the image has no alpha). The buffer owns its pixels. */
struct ImageBuffer {
    uint8_t* pixels = nullptr;
    int32_t byteCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    /* bytes per pixel of libpng's rows after the transforms: 1 (grey), 2 (grey,
       alpha), 3 (B, G, R) or 4 (B, G, R, A) */
    int32_t channels = 0;

    /* True with every field set; false with pixels null and nothing of libpng
       left allocated. libpng writes its rows into the pixel buffer itself, and
       each row is then widened to B, G, R, A in place; PIXELS_PREMULTIPLIED
       multiplies it by its alpha right after (premultiplyPixels), while the row
       is still in the cache. */
    bool decodePng(const uint8_t* data, int32_t size, int alphaForm = 0);
    void releasePixels();
    ~ImageBuffer();
};

/* The reading state handed to libpng as its I/O pointer for one decode. */
struct PngMemorySource {
    const uint8_t* data; /* not owned */
    int32_t size;
    int32_t position;
};

/* The alpha forms of decodePng. */
#define PIXELS_STRAIGHT 0
#define PIXELS_PREMULTIPLIED 1

/* B, G, R of every pixel whose A is below 255 become (c * A) >> 8 (a shift,
   not a division by 255); A stays. */
void premultiplyPixels(uint8_t* pixels, int32_t byteCount);

/* The libpng read function over a PngMemorySource; a read past the end is a
   libpng error, so the decode ends at its recovery point. */
void readPngFromMemory(png_structp png, png_bytep out, png_size_t length);

/* The largest pixel buffer a decode makes, in bytes. */
#define IMAGE_BYTES_MAX 2147483647LL

#endif
