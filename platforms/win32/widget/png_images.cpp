/* png_images.cpp: Widget.loadImage and Widget.loadIcon, which decode PNG file
   content held in a script string into premultiplied pixels or an icon. */
#include "widget_private.h"

#include <emmintrin.h>

#include "png_decode.h"
#include "png_images.h"

static const unsigned RESULT_ATTRIBUTES = PROPERTY_ENUMERATE | PROPERTY_READONLY;

/* One pixel: c becomes (c * A) >> 8 for A below 255. */
static void premultiplyPixel(uint8_t* p)
{
    unsigned a = p[3];
    if (a == 255) return;
    p[0] = (uint8_t)((p[0] * a) >> 8);
    p[1] = (uint8_t)((p[1] * a) >> 8);
    p[2] = (uint8_t)((p[2] * a) >> 8);
}

/* Four pixels at once with SSE2 (both builds have it): each byte widened to 16
   bits, multiplied by its pixel's A (c * A < 65536), shifted right by 8; A and
   every pixel whose A is 255 keep their bytes. The same results as the scalar
   step, at a fraction of its time on large images. */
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

void premultiplyPixels(uint8_t* pixels, int32_t byteCount)
{
    int32_t i = 0;
    for (; i + 16 <= byteCount; i += 16) premultiplyFourPixels(pixels + i);
    for (; i + 4 <= byteCount; i += 4) premultiplyPixel(pixels + i);
}

void describeImageBitmap(BITMAPV5HEADER* header, int32_t width, int32_t height)
{
    ZeroMemory(header, sizeof(*header));
    header->bV5Size = sizeof(BITMAPV5HEADER);
    header->bV5Width = width;
    header->bV5Height = (LONG)(0u - (uint32_t)height); /* top-down; no overflow for any int */
    header->bV5Planes = 1;
    header->bV5BitCount = 32;
    header->bV5Compression = BI_BITFIELDS;
    header->bV5RedMask = 0x00FF0000;
    header->bV5GreenMask = 0x0000FF00;
    header->bV5BlueMask = 0x000000FF;
    header->bV5AlphaMask = 0xFF000000;
}

/* Makes an icon of the straight-alpha pixels. False, with nothing written,
   when no colour bitmap can be made; otherwise *icon is the icon or 0. */
static bool makeIcon(const ImageBuffer* image, HICON* icon)
{
    BITMAPV5HEADER header;
    describeImageBitmap(&header, image->width, image->height);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour || !bits) {
        if (colour) DeleteObject(colour);
        return false;
    }
    CopyMemory(bits, image->pixels, (size_t)image->byteCount);
    HBITMAP mask = CreateBitmap(image->width, image->height, 1, 1, nullptr);
    ICONINFO info = {TRUE, 0, 0, mask, colour};
    *icon = CreateIconIndirect(&info);
    /* The icon holds copies of both bitmaps. */
    DeleteObject(colour);
    DeleteObject(mask);
    return true;
}

static void defineResult(ScriptContext cx, ScriptObject object, const char* name, ScriptValue value)
{
    g_hostApi->defineProperty(cx, object, name, value, nullptr, nullptr, RESULT_ATTRIBUTES);
}

static ScriptValue numberValue(ScriptContext cx, int32_t n)
{
    return g_hostApi->newNumberValue(cx, (double)n);
}

int widgetLoadImage(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    if (!checkArgCount(cx, argc, 1, "Widget.loadImage(<imageFileContent>)")) return 0;
    ScriptValue content = firstArgument(argc, argv);
    const uint8_t* data = (const uint8_t*)g_hostApi->getStringBytes(cx, content);
    int32_t size = g_hostApi->getStringLength(cx, content);

    ImageBuffer image;
    int token = g_hostApi->suspendRequest(cx);
    bool decoded = image.decodePng(data, size);
    if (decoded) premultiplyPixels(image.pixels, image.byteCount);
    g_hostApi->resumeRequest(cx, token);
    if (!decoded) return 0;

    ScriptObject object = g_hostApi->newObject(cx, nullptr);
    *rval = object;
    defineResult(cx, object, "imageWidth", numberValue(cx, image.width));
    defineResult(cx, object, "imageHeight", numberValue(cx, image.height));
    defineResult(cx, object, "imageContent",
                 g_hostApi->newStringFromBytes(cx, (const char*)image.pixels, image.byteCount));
    return 1;
}

int widgetLoadIcon(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    if (!checkArgCount(cx, argc, 1, "Widget.loadIcon(<imageFileContent>)")) return 0;
    ScriptValue content = firstArgument(argc, argv);
    const uint8_t* data = (const uint8_t*)g_hostApi->getStringBytes(cx, content);
    int32_t size = g_hostApi->getStringLength(cx, content);

    ImageBuffer image;
    HICON icon = nullptr;
    int token = g_hostApi->suspendRequest(cx);
    bool made = image.decodePng(data, size) && makeIcon(&image, &icon);
    g_hostApi->resumeRequest(cx, token);
    if (!made) return 0;

    ScriptObject object = g_hostApi->newObject(cx, nullptr);
    *rval = object;
    defineResult(cx, object, "iconWidth", numberValue(cx, image.width));
    defineResult(cx, object, "iconHeight", numberValue(cx, image.height));
    defineResult(cx, object, "hIcon", handleToNumber(cx, icon));
    return 1;
}
