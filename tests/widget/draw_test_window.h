/* draw_test_window.h: what the drawing tests and benchmark share: a parent window and a
   Component child of class "WndClass" on screen, painted through the PAINT event, read back. */
#ifndef DRAW_TEST_WINDOW_H
#define DRAW_TEST_WINDOW_H

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "host_fixture.h"

/* Live GDI objects of the process, counted in the shared handle table that Wine
   keeps where Windows does (PEB GdiSharedHandleTable; GetGuiResources is a stub
   under Wine). Each entry is 24 bytes; a free one has type 0. A 32-bit process
   in a 64-bit prefix finds it in the 64-bit PEB, whose TEB Wine keeps in the
   32-bit TEB's GdiBatchCount. Null when neither holds it. */
inline const uint8_t* gdiHandleTable()
{
#ifdef _WIN64
    const uint8_t* peb;
    __asm__("movq %%gs:0x60, %0" : "=r"(peb));
    return *(const uint8_t* const*)(peb + 0xF8);
#else
    const uint8_t *teb, *peb;
    __asm__("movl %%fs:0x18, %0" : "=r"(teb));
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    const uint8_t* table = *(const uint8_t* const*)(peb + 0x94);
    uint32_t teb64 = *(const uint32_t*)(teb + 0xF70);
    if (table || !teb64) return table;
    uint64_t peb64 = *(const uint64_t*)(uintptr_t)(teb64 + 0x60);
    if (!peb64 || peb64 > 0xFFFFFFFFu) return nullptr;
    uint64_t shared = *(const uint64_t*)(uintptr_t)(peb64 + 0xF8);
    return shared && shared <= 0xFFFFFFFFu ? (const uint8_t*)(uintptr_t)shared : nullptr;
#endif
}

const size_t GDI_ENTRY_SIZE = 24, GDI_ENTRY_TYPE = 14, GDI_ENTRIES = 0x10000;

inline int gdiObjectType(HGDIOBJ handle)
{
    const uint8_t* table = gdiHandleTable();
    return table ? table[((uintptr_t)handle & 0xFFFF) * GDI_ENTRY_SIZE + GDI_ENTRY_TYPE] : -1;
}

inline int liveGdiObjects()
{
    const uint8_t* table = gdiHandleTable();
    if (!table) return -1;
    int live = 0;
    for (size_t i = 0; i < GDI_ENTRIES; i++)
        if (table[i * GDI_ENTRY_SIZE + GDI_ENTRY_TYPE] != 0) live++;
    return live;
}

/* A 32-bit, top-down bitmap of w x h pixels, as GDI reads and writes them. */
inline BITMAPINFO topDownBitmapInfo(int w, int h)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

/* The pixels of a rectangle of a device context, as 0xRRGGBB row by row. */
inline std::vector<uint32_t> capturePixels(HDC source, int x, int y, int w, int h)
{
    std::vector<uint32_t> out((size_t)w * h);
    BITMAPINFO info = topDownBitmapInfo(w, h);
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP dib = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ kept = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY);
    GdiFlush();
    for (size_t i = 0; i < out.size(); i++) out[i] = ((const uint32_t*)bits)[i] & 0xFFFFFF;
    SelectObject(memory, kept);
    DeleteObject(dib);
    DeleteDC(memory);
    return out;
}

/* A host with the module, a Frame made by Widget.create at a fixed place on
   screen and a Component child, the script's component `c`. PAINT events of
   the child draw `c`; every other event goes on to Windows. */
class DrawWindowTest : public HostTest {
protected:
    HWND parent = nullptr, child = nullptr;
    static constexpr int CHILD_W = 240, CHILD_H = 120;

    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
        Run("Widget.init(); var c = {type: 'Component'};"
            "Widget.onEvent = function (e) {"
            "  if (e.msg === 'PAINT' && e.hWnd === c.hWnd) { Widget.draw(c); return true; }"
            "  return false; };"
            "var frame = {type: 'Frame', utitle: 'draw'}; Widget.create(frame);"
            "Widget.resize({hWnd: frame.hWnd, style: frame.style, x: 100, y: 100, w: 320, h: 200});"
            "c.hParent = frame.hWnd; Widget.create(c);"
            "Widget.resize({hWnd: c.hWnd, style: c.style, type: 'Component', x: 0, y: 0, w: " +
            std::to_string(CHILD_W) + ", h: " + std::to_string(CHILD_H) + "})");
        parent = (HWND)(INT_PTR)std::stoi(Run("frame.hWnd"));
        child = (HWND)(INT_PTR)std::stoi(Run("c.hWnd"));
        ASSERT_TRUE(IsWindow(child));
        ASSERT_EQ(parent, GetParent(child));
        RECT client;
        GetClientRect(child, &client);
        ASSERT_EQ(CHILD_W, client.right);
        ASSERT_EQ(CHILD_H, client.bottom);
        paint();
    }

    void TearDown() override
    {
        if (parent) DestroyWindow(parent);
        HostTest::TearDown();
    }

    /* Erases the child to the class's white and sends it a PAINT. */
    void paint()
    {
        InvalidateRect(child, nullptr, TRUE);
        UpdateWindow(child);
    }

    /* The child's client pixels as 0xRRGGBB, row by row. */
    std::vector<uint32_t> capture()
    {
        HDC window = GetDC(child);
        std::vector<uint32_t> out = capturePixels(window, 0, 0, CHILD_W, CHILD_H);
        ReleaseDC(child, window);
        return out;
    }
};

#endif
