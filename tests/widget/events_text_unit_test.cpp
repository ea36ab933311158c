/* events_text_unit_test.cpp: the event texts that each window message gives, as a
   table of messages and parameters, and the window procedure without a context. */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "widget_private.h"
#include "window_events.h"

namespace {

// One case for writeEventText: the handle and message parameters that go in and the exact text
// expected back, with `what` as the label SCOPED_TRACE prints when the row fails.
struct TextRow {
    const char* what;
    // Kept as a signed integer so the table can hold handles such as -2 and -2147483648, which the
    // text must print signed once cast to HWND.
    INT_PTR hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* expected; /* "" : no event */
};

// Packs x and y as 16-bit words into the low DWORD of an LPARAM, as mouse and move messages carry
// them; negatives go in as their two's-complement words, so XY(-1, -1) carries 0xFFFF in both
// halves and the code under test decides per field whether a half is read signed or unsigned.
#define XY(x, y) ((LPARAM)(DWORD)MAKELONG((WORD)(x), (WORD)(y)))

// Edges worth tracing: x = -3000 still gives a MOVE and -3001 does not; in the EN_SETFOCUS row the
// id is the whole wParam, 0x0100 << 16 | 7 = 16777223, while EN_CHANGE names the edit from lParam
// instead; tray values count only as the whole lParam, so 0x10201 with a high word gives nothing.
const TextRow kTextRows[] = {
    {"destroy", 1234, WM_DESTROY, 0, 0, "Widget.onEvent({hWnd: 1234, msg: 'DESTROY'})"},
    {"move at -3000 is an event", 1234, WM_MOVE, 0, XY(-3000, -7), "Widget.onEvent({hWnd: 1234, msg: 'MOVE', x: -3000, y: -7})"},
    {"move at -3001 is none", 1234, WM_MOVE, 0, XY(-3001, 5), ""},
    {"move of a minimised window is none", 1234, WM_MOVE, 0, XY(-32000, -32000), ""},
    {"move, y not tested", 1234, WM_MOVE, 0, XY(32767, -32768), "Widget.onEvent({hWnd: 1234, msg: 'MOVE', x: 32767, y: -32768})"},
    {"minimise", 1234, WM_SIZE, SIZE_MINIMIZED, XY(0, 0), "Widget.onEvent({hWnd: 1234, msg: 'MINIMIZE'})"},
    {"restore gives sizes unsigned", 1234, WM_SIZE, SIZE_RESTORED, XY(65535, 40000), "Widget.onEvent({hWnd: 1234, msg: 'RESIZE', w: 65535, h: 40000})"},
    {"maximise", 1234, WM_SIZE, SIZE_MAXIMIZED, XY(300, 200), "Widget.onEvent({hWnd: 1234, msg: 'RESIZE', w: 300, h: 200})"},
    {"paint", 1234, WM_PAINT, 0, 0, "Widget.onEvent({hWnd: 1234, msg: 'PAINT'})"},
    {"close", 1234, WM_CLOSE, 0, 0, "Widget.onEvent({hWnd: 1234, msg: 'CLOSE'})"},
    {"erase", 1234, WM_ERASEBKGND, 0x5678, 0, "Widget.onEvent({hWnd: 1234, msg: 'ERASE'})"},
    {"edit change names the edit", 1234, WM_COMMAND, MAKEWPARAM(7, EN_CHANGE), 5678, "Widget.onEvent({hWnd: 5678, msg: 'EDIT_CHANGE'})"},
    {"other edit notification: the whole wParam", 1234, WM_COMMAND, MAKEWPARAM(7, EN_SETFOCUS), 5678, "Widget.onEvent({hWnd: 1234, msg: 'COMMAND', id: 16777223})"},
    {"menu choice", 1234, WM_COMMAND, 42, 0, "Widget.onEvent({hWnd: 1234, msg: 'COMMAND', id: 42})"},
    {"timer id not shown", 1234, WM_TIMER, 9, 0, "Widget.onEvent({hWnd: 1234, msg: 'TIMER'})"},
    {"mouse move: x unsigned, y signed", 1234, WM_MOUSEMOVE, 0, XY(-1, -1), "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_OVER', x: 65535, y: -1})"},
    {"left down", 1234, WM_LBUTTONDOWN, MK_LBUTTON, XY(10, 20), "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'LEFT_DOWN', x: 10, y: 20})"},
    {"left up", 1234, WM_LBUTTONUP, 0, XY(10, 20), "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'LEFT_UP', x: 10, y: 20})"},
    {"right down", 1234, WM_RBUTTONDOWN, 0, XY(1, 2), "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'RIGHT_DOWN', x: 1, y: 2})"},
    {"right up", 1234, WM_RBUTTONUP, 0, XY(3, 4), "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'RIGHT_UP', x: 3, y: 4})"},
    {"double click makes none", 1234, WM_LBUTTONDBLCLK, 0, XY(1, 1), ""},
    {"middle button makes none", 1234, WM_MBUTTONDOWN, 0, XY(1, 1), ""},
    {"mouse leave", 1234, WM_MOUSELEAVE, 0, 0, "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_OUT'})"},
    {"tray left down", 1234, WM_USER + 1, 0, 0x201, "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'LEFT_DOWN'})"},
    {"tray left up", 1234, WM_USER + 1, 0, 0x202, "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'LEFT_UP'})"},
    {"tray balloon click", 1234, WM_USER + 1, 0, 0x405, "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'LEFT_UP'})"},
    {"tray right down", 1234, WM_USER + 1, 0, 0x204, "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'RIGHT_DOWN'})"},
    {"tray right up", 1234, WM_USER + 1, 0, 0x205, "Widget.onEvent({hWnd: 1234, msg: 'MOUSE_BUTTON', button: 'RIGHT_UP'})"},
    {"tray double click", 1234, WM_USER + 1, 0, 0x203, ""},
    {"tray balloon shown", 1234, WM_USER + 1, 0, 0x402, ""},
    {"tray mouse move", 1234, WM_USER + 1, 0, 0x200, ""},
    {"tray value with an icon id in the high word", 1234, WM_USER + 1, 0, 0x10201, ""},
    {"other user message", 1234, WM_USER + 2, 0, 0x201, ""},
    {"negative handle printed signed", -2, WM_PAINT, 0, 0, "Widget.onEvent({hWnd: -2, msg: 'PAINT'})"},
    {"edit handle printed signed", 1, WM_COMMAND, MAKEWPARAM(1, EN_CHANGE), (LPARAM)(INT_PTR)-5, "Widget.onEvent({hWnd: -5, msg: 'EDIT_CHANGE'})"},
    {"longest text", -2147483647 - 1, WM_RBUTTONDOWN, 0, XY(65535, -32768), "Widget.onEvent({hWnd: -2147483648, msg: 'MOUSE_BUTTON', button: 'RIGHT_DOWN', x: 65535, y: -32768})"},
    {"null message", 1234, WM_NULL, 0, 0, ""},
    {"show window", 1234, WM_SHOWWINDOW, 1, 0, ""},
};

// Each row starts from a zeroed buffer, so a message that makes no event must leave the first byte
// 0 for the expected "" to match.
TEST(EventText, EachMessageGivesItsTextOrNone)
{
    for (const TextRow& row : kTextRows) {
        SCOPED_TRACE(row.what);
        char buffer[EVENT_BUFFER_SIZE];
        memset(buffer, 0, sizeof buffer);
        writeEventText(buffer, (HWND)row.hwnd, row.message, row.wParam, row.lParam);
        EXPECT_EQ(std::string(row.expected), std::string(buffer));
    }
}

// Every field at its widest: handle -2147483648, x 65535 read unsigned, y -32768 read signed, on
// the longest message name; the text comes to 99 characters, and pinning that length makes any
// format change that lengthens it show here.
TEST(EventText, LongestTextFitsWithRoomToSpare)
{
    char buffer[EVENT_BUFFER_SIZE];
    memset(buffer, 0, sizeof buffer);
    writeEventText(buffer, (HWND)(INT_PTR)(-2147483647 - 1), WM_RBUTTONDOWN, 0, XY(65535, -32768));
    EXPECT_EQ(99u, strlen(buffer));
}

// A count of 8 leaves room for 7 characters and the terminator, so "0123456789" comes back as
// "0123456"; the buffer is first filled with 0xAA so that byte 8 still holding 0xAA shows nothing
// was written past the count.
TEST(EventText, FormattingIsBoundedByTheCount)
{
    char buffer[16];
    memset(buffer, 0xAA, sizeof buffer);
    formatEventText(buffer, 8, "%s", "0123456789");
    EXPECT_EQ(std::string("0123456"), std::string(buffer));
    EXPECT_EQ((char)0xAA, buffer[8]) << "nothing written past the count";
}

/* In this executable the module's globals are its own: no context is kept, so the
   procedure must go straight to DefWindowProcW without touching the host. */
TEST(EventText, WithoutContextEveryMessageGoesToTheDefaultProcedure)
{
    // Both globals must be null before anything is sent, because the test relies on the
    // procedure's branch that never reaches the host.
    ASSERT_EQ(nullptr, g_scriptContext);
    ASSERT_EQ(nullptr, g_hostApi) << "a host call would crash here";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WidgetWindowProc;
    wc.hInstance = GetModuleHandleW(0);
    wc.lpszClassName = L"EventsNoContext";
    ASSERT_NE(0, RegisterClassW(&wc));
    HWND hwnd = CreateWindowExW(0, L"EventsNoContext", L"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, wc.hInstance, 0);
    ASSERT_NE(nullptr, hwnd);
    // A mouse move would make an event text if a context were set; here it must pass straight
    // through. The WM_SETTEXT and GetWindowTextW pair that follows shows the default procedure
    // stored the text, which only happens if the message reached it.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, XY(1, 1));
    SendMessageW(hwnd, WM_SETTEXT, 0, (LPARAM)L"text");
    WCHAR text[16] = {};
    GetWindowTextW(hwnd, text, 16);
    EXPECT_STREQ(L"text", text);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd)) << "DefWindowProcW destroys on WM_CLOSE";
}

} // namespace
