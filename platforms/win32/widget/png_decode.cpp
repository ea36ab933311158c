/* png_decode.cpp: decodePng and its memory reader: PNG file content read with libpng
   into ImageBuffer pixels (B, G, R, A, top-down). No Windows call, so it also builds natively. */
#include "png_decode.h"

#include <stdlib.h>
#include <string.h>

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
static bool storePixels(ImageBuffer* image, png_structp png, png_infop info)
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
    for (png_uint_32 r = 0; r < height; r++)
        copyRow(rows[r], pixels + r * stride, (int32_t)width, channels);
    image->pixels = pixels;
    image->byteCount = (int32_t)byteCount;
    image->width = (int32_t)width;
    image->height = (int32_t)height;
    image->channels = channels;
    return true;
}

bool ImageBuffer::decodePng(const uint8_t* data, int32_t size)
{
    releasePixels();
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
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
    bool stored = storePixels(this, png, info);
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
