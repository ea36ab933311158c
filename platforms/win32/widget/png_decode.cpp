/* png_decode.cpp: decodePng and its memory reader: PNG file content read with libpng
   into ImageBuffer pixels (B, G, R, A, top-down). No Windows call, so it also builds natively. */
#include "png_decode.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void readPngFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    PngMemorySource* source = (PngMemorySource*)png_get_io_ptr(png);
    if (length > (png_size_t)(source->size - source->position))
        png_error(png, "PNG content ends early");
    memcpy(out, source->data + source->position, length);
    source->position += (int32_t)length;
}

/* One pixel: c becomes (c * A) >> 8 for A below 255. */
static void premultiplyPixel(uint8_t* p)
{
    unsigned a = p[3];
    if (a == 255) return;
    p[0] = (uint8_t)((p[0] * a) >> 8);
    p[1] = (uint8_t)((p[1] * a) >> 8);
    p[2] = (uint8_t)((p[2] * a) >> 8);
}

/* Four pixels at once with SSE2 (both Windows builds have it): each byte widened to 16
   bits, multiplied by its pixel's A (c * A < 65536), shifted right by 8; A and
   every pixel whose A is 255 keep their bytes. The same results as the scalar
   step, at a fraction of its time on large images. */
#ifdef __SSE2__
static void premultiplyFourPixels(uint8_t* p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaBytes = _mm_set1_epi32((int)0xFF000000u);
    __m128i v = _mm_loadu_si128((const __m128i*)p);
    __m128i low = _mm_unpacklo_epi8(v, zero);
    __m128i high = _mm_unpackhi_epi8(v, zero);
    __m128i lowAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(low, 0xFF), 0xFF);
    __m128i highAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(high, 0xFF), 0xFF);
    low = _mm_srli_epi16(_mm_mullo_epi16(low, lowAlpha), 8);
    high = _mm_srli_epi16(_mm_mullo_epi16(high, highAlpha), 8);
    __m128i scaled = _mm_packus_epi16(low, high);
    scaled = _mm_or_si128(_mm_andnot_si128(alphaBytes, scaled), _mm_and_si128(v, alphaBytes));
    __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(v, alphaBytes), alphaBytes);
    __m128i result = _mm_or_si128(_mm_and_si128(opaque, v), _mm_andnot_si128(opaque, scaled));
    _mm_storeu_si128((__m128i*)p, result);
}

#endif

void premultiplyPixels(uint8_t* pixels, int32_t byteCount)
{
    int32_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= byteCount; i += 16) premultiplyFourPixels(pixels + i);
#endif
    for (; i + 4 <= byteCount; i += 4) premultiplyPixel(pixels + i);
}

/* One row as libpng left it, `channels` bytes a pixel at the start of its own
   width * 4 bytes, made B, G, R, A in place; grey goes into all three colour
   bytes. It runs from the row's end backwards: each pixel's bytes are read
   before its four are written, and those never reach a pixel further left. */
static void widenRow(uint8_t* row, int32_t width, int32_t channels)
{
    switch (channels) {
    case 3:
        for (int32_t x = width - 1; x >= 0; x--) {
            const uint8_t* src = row + (size_t)x * 3;
            uint8_t b = src[0], g = src[1], r = src[2];
            uint8_t* dst = row + (size_t)x * 4;
            dst[0] = b;
            dst[1] = g;
            dst[2] = r;
            dst[3] = 255;
        }
        break;
    case 2:
        for (int32_t x = width - 1; x >= 0; x--) {
            const uint8_t* src = row + (size_t)x * 2;
            uint8_t grey = src[0], alpha = src[1];
            uint8_t* dst = row + (size_t)x * 4;
            dst[0] = dst[1] = dst[2] = grey;
            dst[3] = alpha;
        }
        break;
    case 1:
        for (int32_t x = width - 1; x >= 0; x--) {
            uint8_t grey = row[x];
            uint8_t* dst = row + (size_t)x * 4;
            dst[0] = dst[1] = dst[2] = grey;
            dst[3] = 255;
        }
        break;
    default: /* 4: libpng wrote B, G, R, A already */
        break;
    }
}

/* The reading state of one decode and the pixel rows that libpng fills. The
   source comes first, so libpng's I/O pointer is the address of both. */
struct RowTarget {
    PngMemorySource source;
    png_infop info;
    uint8_t* buffer;
    size_t stride;
    int32_t width;
    uint32_t height;
    uint32_t rowsFinished; /* rows widened (and premultiplied) so far, from the top */
    int alphaForm;
};

static RowTarget* rowTargetOf(png_structp png)
{
    return (RowTarget*)((uint8_t*)png_get_io_ptr(png) - offsetof(RowTarget, source));
}

/* Widens rows up to (not including) row `end`, each exactly once, and
   premultiplies those that carry alpha (grey and alpha, colour and alpha). */
static void finishRows(RowTarget* target, int channels, uint32_t end)
{
    bool premultiply = target->alphaForm == PIXELS_PREMULTIPLIED && (channels == 2 || channels == 4);
    for (; target->rowsFinished < end; target->rowsFinished++) {
        uint8_t* row = target->buffer + target->rowsFinished * target->stride;
        widenRow(row, target->width, channels);
        if (premultiply) premultiplyPixels(row, (int32_t)target->stride);
    }
}

/* libpng's call after each row it has written. A row of an image read in one
   pass is final then and still in the cache; the passes of an interlaced image
   leave their rows to be finished after the read. */
static void finishRowInCache(png_structp png, png_uint_32 rowsDone, int pass)
{
    (void)pass;
    RowTarget* target = rowTargetOf(png);
    if (png_get_interlace_type(png, target->info) != PNG_INTERLACE_NONE) return;
    if (rowsDone > target->height) rowsDone = target->height;
    finishRows(target, png_get_channels(png, target->info), rowsDone);
}

/* Strip 16-bit samples to 8, expand palette, low-depth grey and tRNS to full
   channels, deliver colour as B, G, R, and interlaced images whole: the read
   transforms STRIP_16, EXPAND and BGR, and nothing more. */
static void setReadTransforms(png_structp png)
{
    png_set_strip_16(png);
    png_set_expand(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
}

/* The width and height of the IHDR that libpng will read. It reads chunks in
   order, and only unknown ancillary chunks may come before IHDR without an
   error, so stepping over chunks by their lengths finds the same header.
   False when the content holds no whole IHDR: libpng refuses such content too. */
static bool readDeclaredSize(const uint8_t* data, int32_t size, uint32_t* width, uint32_t* height)
{
    long long at = 8;
    while (at + 8 <= size) {
        uint32_t length = png_get_uint_32(data + at);
        if (memcmp(data + at + 4, "IHDR", 4) == 0) {
            if (length != 13 || at + 8 + 13 > size) return false;
            *width = png_get_uint_32(data + at + 8);
            *height = png_get_uint_32(data + at + 12);
            return true;
        }
        at += 12 + (long long)length;
    }
    return false;
}

bool ImageBuffer::decodePng(const uint8_t* data, int32_t size, int alphaForm)
{
    releasePixels();
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    /* The pixel buffer is sized from the header, before libpng reads anything,
       and libpng writes its rows straight into it. An image whose buffer would
       break the limit is refused here: a few bytes claiming a huge image cost
       neither time nor memory. So is a width or height of 0, as libpng would. */
    uint32_t imageWidth = 0, imageHeight = 0;
    if (!readDeclaredSize(data, size, &imageWidth, &imageHeight)) return false;
    /* Compared by a division: the product of two 32-bit fields and 4 can pass 2^63. */
    if (imageWidth == 0 || imageHeight == 0 || imageWidth > IMAGE_BYTES_MAX / (4LL * imageHeight)) return false;
    long long imageBytes = (long long)imageWidth * 4 * (long long)imageHeight;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    /* Beyond libpng's own limits, which stay as they are, it refuses the image. */
    if (!info || imageWidth > png_get_user_width_max(png) || imageHeight > png_get_user_height_max(png)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    size_t stride = (size_t)imageWidth * 4;
    uint8_t* buffer = (uint8_t*)malloc((size_t)imageBytes);
    png_bytepp rows = (png_bytepp)malloc((size_t)imageHeight * sizeof(png_bytep));
    if (!buffer || !rows) {
        free(rows);
        free(buffer);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    for (uint32_t r = 0; r < imageHeight; r++) rows[r] = buffer + r * stride;
    /* Every libpng error, ours from the reader included, comes back here. None
       of the locals used after the jump changes after setjmp. */
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(rows);
        free(buffer);
        return false;
    }
    /* Limits of exactly the declared size: libpng can never hand over more or
       longer rows than the buffer holds, whatever header it reads. */
    png_set_user_limits(png, imageWidth, imageHeight);
    RowTarget target = {{data, size, 0}, info, buffer, stride, (int32_t)imageWidth, imageHeight, 0, alphaForm};
    png_set_read_fn(png, &target.source, readPngFromMemory);
    png_set_read_status_fn(png, finishRowInCache);
    png_read_info(png, info);
    setReadTransforms(png);
    png_read_update_info(png, info);
    /* The rows libpng will write, as the transforms leave them, must fit the
       buffer's: this is known before the first row is read, and nothing is
       read when they would not. */
    int rowChannels = png_get_channels(png, info);
    bool fits = png_get_image_width(png, info) == imageWidth && png_get_image_height(png, info) == imageHeight &&
                rowChannels >= 1 && rowChannels <= 4 && png_get_rowbytes(png, info) <= stride;
    if (fits) {
        png_read_image(png, rows);
        png_read_end(png, info);
        finishRows(&target, rowChannels, imageHeight);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    free(rows);
    if (!fits) {
        free(buffer);
        return false;
    }
    pixels = buffer;
    byteCount = (int32_t)imageBytes;
    width = (int32_t)imageWidth;
    height = (int32_t)imageHeight;
    channels = rowChannels;
    return true;
}

void ImageBuffer::releasePixels()
{
    free(pixels);
    pixels = nullptr;
    byteCount = width = height = channels = 0;
}

ImageBuffer::~ImageBuffer()
{
    releasePixels();
}
