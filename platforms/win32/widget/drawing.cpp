/* drawing.cpp: Widget.draw, which paints a component's premultiplied image, scaled
   with per-pixel alpha, and the one line of text of a "Component". */
#include "widget_private.h"

#include <string.h>

#include "png_images.h"

/* Everything a paint uses, read from the component before the request is left.
   The texts are the host's and stay valid until the native returns. */
struct DrawSettings {
    HWND window;
    const char* type;
    int imageWidth;
    int imageHeight;
    int w;
    int h;
    const char* imageContent; /* null: no image */
    int contentLength;
    const wchar_t* utext; /* null: no text */
    int textPosX;
    int textPosY;
    const wchar_t* textFont;
    int textSize;
    const char* textStyle;
    int textColor;
};

static void readDrawSettings(ScriptContext cx, ScriptObject cmp, DrawSettings* s)
{
    s->window = readWindowHandle(cx, cmp, "hWnd");
    s->type = g_hostApi->getStringProperty(cx, cmp, "type", nullptr);
    s->imageWidth = readIntProperty(cx, cmp, "imageWidth", 0.0);
    s->imageHeight = readIntProperty(cx, cmp, "imageHeight", 0.0);
    s->w = readIntProperty(cx, cmp, "w", (double)s->imageWidth);
    s->h = readIntProperty(cx, cmp, "h", (double)s->imageHeight);
    /* Bytes and count from one read: a getter or a toString that answers anew
       could pair one value's text with a longer one's length, and the copy would
       run past the text. */
    s->imageContent = valueBytes(g_hostApi, cx, g_hostApi->getPropertyValue(cx, cmp, "imageContent"), nullptr,
                                 &s->contentLength);
    s->utext = g_hostApi->getWideStringProperty(cx, cmp, "utext", nullptr);
    s->textPosX = readIntProperty(cx, cmp, "textPosX", 0.0);
    s->textPosY = readIntProperty(cx, cmp, "textPosY", 0.0);
    s->textFont = g_hostApi->getWideStringProperty(cx, cmp, "textFont", L"Arial");
    s->textSize = readIntProperty(cx, cmp, "textSize", 12.0);
    s->textStyle = g_hostApi->getStringProperty(cx, cmp, "textStyle", "");
    s->textColor = readIntProperty(cx, cmp, "textColor", 0.0);
}

static bool hasStyleLetter(const char* style, char letter)
{
    return style && strchr(style, letter) != nullptr;
}

/* Copies the whole pixels the content string holds, at most the image's own
   count; a short string leaves the rest of the zeroed section transparent. */
static void copyImageContent(void* bits, const DrawSettings* s)
{
    if (s->imageWidth <= 0 || s->imageHeight <= 0 || s->contentLength <= 0) return;
    long long imageBytes = (long long)s->imageWidth * s->imageHeight * 4;
    long long contentBytes = (long long)(s->contentLength / 4) * 4;
    long long bytes = contentBytes < imageBytes ? contentBytes : imageBytes;
    CopyMemory(bits, s->imageContent, (size_t)bytes);
}

static void drawImage(HDC hdc, const DrawSettings* s)
{
    BITMAPV5HEADER header;
    describeImageBitmap(&header, s->imageWidth, s->imageHeight);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP dib = CreateDIBSection(screen, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ keptBitmap = (dib && memory) ? SelectObject(memory, dib) : nullptr;
    ReleaseDC(nullptr, screen);
    if (keptBitmap && bits) {
        copyImageContent(bits, s);
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(hdc, 0, 0, s->w, s->h, memory, 0, 0, s->imageWidth, s->imageHeight, blend);
    }
    if (keptBitmap) SelectObject(memory, keptBitmap);
    if (memory) DeleteDC(memory);
    if (dib) DeleteObject(dib);
}

/* x of the text: C centres on the drawing width, R right-aligns on it (2 pixels
   in for italic, whose slant leans past the end); C wins over R. */
static int alignText(HDC hdc, const DrawSettings* s, bool italic)
{
    if (hasStyleLetter(s->textStyle, 'C')) {
        SetTextAlign(hdc, TA_CENTER);
        return (int)((long long)s->textPosX + s->w / 2);
    }
    if (hasStyleLetter(s->textStyle, 'R')) {
        SetTextAlign(hdc, TA_RIGHT);
        return (int)((long long)s->textPosX + s->w - (italic ? 2 : 0));
    }
    return s->textPosX;
}

static void drawText(HDC hdc, const DrawSettings* s)
{
    SetBkMode(hdc, TRANSPARENT);
    bool italic = hasStyleLetter(s->textStyle, 'I');
    int weight = hasStyleLetter(s->textStyle, 'B') ? FW_BOLD : FW_NORMAL;
    HFONT font = CreateFontW((int)-(long long)s->textSize, 0, 0, 0, weight, italic, FALSE, FALSE, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             s->textFont);
    HGDIOBJ keptFont = font ? SelectObject(hdc, font) : nullptr;
    int x = alignText(hdc, s, italic);
    unsigned c = (unsigned)s->textColor;
    SetTextColor(hdc, RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    TextOutW(hdc, x, s->textPosY, s->utext, (int)wcslen(s->utext));
    if (keptFont) SelectObject(hdc, keptFont);
    if (font) DeleteObject(font);
}

/* Paints inside the update region only; EndPaint validates it. */
static void paintComponent(const DrawSettings* s)
{
    PAINTSTRUCT paint;
    ZeroMemory(&paint, sizeof paint);
    HDC hdc = BeginPaint(s->window, &paint);
    if (!hdc) return;
    if (s->imageContent) drawImage(hdc, s);
    if (s->utext && s->type && strcmp(s->type, "Component") == 0) drawText(hdc, s);
    EndPaint(s->window, &paint);
}

int widgetDraw(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.draw(<cmp>)", &component)) return 0;
    DrawSettings settings;
    readDrawSettings(cx, component, &settings);
    int token = g_hostApi->suspendRequest(cx);
    paintComponent(&settings);
    g_hostApi->resumeRequest(cx, token);
    return 1;
}
