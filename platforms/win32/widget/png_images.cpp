/* png_images.cpp: Widget.loadImage and Widget.loadIcon, which decode PNG file
   content held in a script string into premultiplied pixels or an icon. */
#include "widget_private.h"

#include "png_decode.h"
#include "png_images.h"

static const unsigned RESULT_ATTRIBUTES = PROPERTY_ENUMERATE | PROPERTY_READONLY;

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

/* The file content's bytes and count from one read of the argument: an object's
   toString may answer differently when asked again, and a count taken from a
   second answer would let the decoder read past the first one's text. */
static const uint8_t* readContent(ScriptContext cx, ScriptValue content, int32_t* size)
{
    int length;
    const char* bytes = valueBytes(g_hostApi, cx, content, nullptr, &length);
    *size = length;
    return (const uint8_t*)bytes;
}

int widgetLoadImage(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    if (!checkArgCount(cx, argc, 1, "Widget.loadImage(<imageFileContent>)")) return 0;
    int32_t size;
    const uint8_t* data = readContent(cx, firstArgument(argc, argv), &size);

    ImageBuffer image;
    int token = g_hostApi->suspendRequest(cx);
    bool decoded = image.decodePng(data, size, PIXELS_PREMULTIPLIED);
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
    int32_t size;
    const uint8_t* data = readContent(cx, firstArgument(argc, argv), &size);

    ImageBuffer image;
    HICON icon = nullptr;
    int token = g_hostApi->suspendRequest(cx);
    bool made = image.decodePng(data, size, PIXELS_STRAIGHT) && makeIcon(&image, &icon);
    g_hostApi->resumeRequest(cx, token);
    if (!made) return 0;

    ScriptObject object = g_hostApi->newObject(cx, nullptr);
    *rval = object;
    defineResult(cx, object, "iconWidth", numberValue(cx, image.width));
    defineResult(cx, object, "iconHeight", numberValue(cx, image.height));
    defineResult(cx, object, "hIcon", handleToNumber(cx, icon));
    return 1;
}
