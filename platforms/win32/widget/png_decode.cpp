/* png_decode.cpp: decodePng and its memory reader: PNG file content read with libpng
   into ImageBuffer pixels (B, G, R, A, top-down). No Windows call, so it also builds natively. */
#include "png_decode.h"

#include <stdlib.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

/* Strip 16-bit samples to 8, expand palette, low-depth grey and tRNS to full
   channels, and deliver colour as B, G, R: the mask 0x91 and nothing more. */
static const int PNG_READ_TRANSFORMS = PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR;
static_assert(PNG_READ_TRANSFORMS == 0x91, "the decoder's transform mask");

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

/* One libpng output row of `channels` bytes per pixel into B, G, R, A. Grey
   goes into all three colour bytes; each pixel reads only its own bytes. */
static void copyRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t channels)
{
    switch (channels) {
    case 4:
        memcpy(dst, src, (size_t)width * 4);
        break;
    case 3:
        for (int32_t x = 0; x < width; x++, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
        break;
    case 2:
        for (int32_t x = 0; x < width; x++, src += 2, dst += 4) {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = src[1];
        }
        break;
    default: /* 1 */
        for (int32_t x = 0; x < width; x++, src += 1, dst += 4) {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = 255;
        }
        break;
    }
}

/* Takes the rows that png_read_png left in info into a pixel buffer of our own. */
static bool storePixels(ImageBuffer* image, png_structp png, png_infop info, int alphaForm)
{
    png_bytepp rows = png_get_rows(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int channels = png_get_channels(png, info);
    if (!rows || width == 0 || height == 0 || channels < 1 || channels > 4) return false;
    /* Each row is read for width * channels bytes: never more than libpng made. */
    if (png_get_rowbytes(png, info) < (png_size_t)width * (png_size_t)channels) return false;
    long long byteCount = (long long)width * 4 * (long long)height;
    if (byteCount > IMAGE_BYTES_MAX) return false;
    uint8_t* pixels = (uint8_t*)malloc((size_t)byteCount);
    if (!pixels) return false;
    size_t stride = (size_t)width * 4;
    /* Only rows that carry alpha (grey and alpha, or colour and alpha) change. */
    bool premultiply = alphaForm == PIXELS_PREMULTIPLIED && (channels == 2 || channels == 4);
    for (png_uint_32 r = 0; r < height; r++) {
        copyRow(rows[r], pixels + r * stride, (int32_t)width, channels);
        if (premultiply) premultiplyPixels(pixels + r * stride, (int32_t)stride);
    }
    image->pixels = pixels;
    image->byteCount = (int32_t)byteCount;
    image->width = (int32_t)width;
    image->height = (int32_t)height;
    image->channels = channels;
    return true;
}

static uint32_t readBigEndian32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

/* The width and height of the IHDR that libpng will read. It reads chunks in
   order, and only unknown ancillary chunks may come before IHDR without an
   error, so stepping over chunks by their lengths finds the same header.
   False when the content holds no whole IHDR: libpng refuses such content too. */
static bool readDeclaredSize(const uint8_t* data, int32_t size, uint32_t* width, uint32_t* height)
{
    long long at = 8;
    while (at + 8 <= size) {
        uint32_t length = readBigEndian32(data + at);
        if (memcmp(data + at + 4, "IHDR", 4) == 0) {
            if (length != 13 || at + 8 + 13 > size) return false;
            *width = readBigEndian32(data + at + 8);
            *height = readBigEndian32(data + at + 12);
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
    /* libpng allocates every row before it reads any data: an image whose pixel
       buffer would break the limit anyway is refused before that, so a few bytes
       claiming a huge image cost neither time nor memory. */
    uint32_t declaredWidth = 0, declaredHeight = 0;
    if (!readDeclaredSize(data, size, &declaredWidth, &declaredHeight)) return false;
    if ((long long)declaredWidth * 4 * (long long)declaredHeight > IMAGE_BYTES_MAX) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    /* Every libpng error, ours from the reader included, comes back here. Only
       png and info are used after the jump, and neither changes after setjmp. */
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngMemorySource source = {data, size, 0};
    png_set_read_fn(png, &source, readPngFromMemory);
    png_read_png(png, info, PNG_READ_TRANSFORMS, nullptr);
    bool stored = storePixels(this, png, info, alphaForm);
    png_destroy_read_struct(&png, &info, nullptr);
    return stored;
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
