/* window_events.cpp: the window procedure of class "WndClass", which turns window
   messages into Widget.onEvent calls, and the script-driven message loop. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "widget_private.h"

#include <commctrl.h>

#include "browser_container.h"
#include "window_events.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TRACKMOUSEEVENT) == 16, "TRACKMOUSEEVENT is 16 bytes in the 32-bit build");
#endif

/* A minimised window sits far to the left (x -32000); moves beyond this make no event. */
#define MOVE_EVENT_MIN_X (-3000)

/* Tray callback values that make an event; any other value makes none. */
#define TRAY_BALLOON_USER_CLICK 0x405

int formatEventText(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

/* Handles are printed as the signed 32-bit numbers that the scripts hold. */
static long handleNumber(HWND hwnd) { return (long)(int)(INT_PTR)hwnd; }

static long mouseX(LPARAM lParam) { return (long)LOWORD(lParam); }
static long mouseY(LPARAM lParam) { return (long)(short)HIWORD(lParam); }

static const char* mouseButtonName(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN: return "LEFT_DOWN";
    case WM_LBUTTONUP: return "LEFT_UP";
    case WM_RBUTTONDOWN: return "RIGHT_DOWN";
    case WM_RBUTTONUP: return "RIGHT_UP";
    }
    return 0;
}

/* The whole lParam is compared: a value with other bits set is not a click. */
static const char* trayButtonName(LPARAM lParam)
{
    switch (lParam) {
    case WM_LBUTTONDOWN: return "LEFT_DOWN";
    case WM_LBUTTONUP: return "LEFT_UP";
    case TRAY_BALLOON_USER_CLICK: return "LEFT_UP";
    case WM_RBUTTONDOWN: return "RIGHT_DOWN";
    case WM_RBUTTONUP: return "RIGHT_UP";
    }
    return 0;
}

static void writeMoveText(char* buffer, HWND hwnd, LPARAM lParam)
{
    int x = (short)LOWORD(lParam);
    int y = (short)HIWORD(lParam);
    if (x < MOVE_EVENT_MIN_X) return;
    formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: 'MOVE', x: %d, y: %d})",
                    handleNumber(hwnd), x, y);
}

static void writeSizeText(char* buffer, HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    if (wParam == SIZE_MINIMIZED) {
        formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: 'MINIMIZE'})", handleNumber(hwnd));
        return;
    }
    formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: 'RESIZE', w: %d, h: %d})",
                    handleNumber(hwnd), (int)LOWORD(lParam), (int)HIWORD(lParam));
}

static void writeCommandText(char* buffer, HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == EN_CHANGE) {
        /* named after the edit control, not the parent that got the notification */
        formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: 'EDIT_CHANGE'})",
                        handleNumber((HWND)lParam));
        return;
    }
    formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: 'COMMAND', id: %ld})",
                    handleNumber(hwnd), (long)(DWORD)wParam);
}

static void writeNamedText(char* buffer, HWND hwnd, const char* name)
{
    formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: '%s'})", handleNumber(hwnd), name);
}

void writeEventText(char* buffer, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY: writeNamedText(buffer, hwnd, "DESTROY"); return;
    case WM_MOVE: writeMoveText(buffer, hwnd, lParam); return;
    case WM_SIZE: writeSizeText(buffer, hwnd, wParam, lParam); return;
    case WM_PAINT: writeNamedText(buffer, hwnd, "PAINT"); return;
    case WM_CLOSE: writeNamedText(buffer, hwnd, "CLOSE"); return;
    case WM_ERASEBKGND: writeNamedText(buffer, hwnd, "ERASE"); return;
    case WM_COMMAND: writeCommandText(buffer, hwnd, wParam, lParam); return;
    case WM_TIMER: writeNamedText(buffer, hwnd, "TIMER"); return;
    case WM_MOUSEMOVE:
        formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: 'MOUSE_OVER', x: %ld, y: %ld})",
                        handleNumber(hwnd), mouseX(lParam), mouseY(lParam));
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        formatEventText(buffer, EVENT_BUFFER_SIZE,
                        "Widget.onEvent({hWnd: %ld, msg: 'MOUSE_BUTTON', button: '%s', x: %ld, y: %ld})",
                        handleNumber(hwnd), mouseButtonName(message), mouseX(lParam), mouseY(lParam));
        return;
    case WM_MOUSELEAVE: writeNamedText(buffer, hwnd, "MOUSE_OUT"); return;
    case WM_TRAY_CALLBACK: {
        const char* button = trayButtonName(lParam);
        if (button)
            formatEventText(buffer, EVENT_BUFFER_SIZE, "Widget.onEvent({hWnd: %ld, msg: 'MOUSE_BUTTON', button: '%s'})",
                            handleNumber(hwnd), button);
        return;
    }
    }
}

/* Asks for a WM_MOUSELEAVE once the pointer leaves, so that MOUSE_OUT follows. */
static void trackMouseLeave(HWND hwnd)
{
    TRACKMOUSEEVENT track;
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd;
    track.dwHoverTime = 0;
    _TrackMouseEvent(&track);
}

/* Runs the event text in the kept context; the request may nest inside one that
   the running native holds. True when the script's value says "handled". */
static int runEvent(const char* text)
{
    ScriptValue result = VALUE_VOID;
    g_hostApi->beginRequest(g_scriptContext);
    g_hostApi->evaluateScript(g_scriptContext, "Widget.onEvent", text, &result);
    g_hostApi->endRequest(g_scriptContext);
    return valueIsTruthy(result);
}

LRESULT CALLBACK WidgetWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!g_scriptContext) return DefWindowProcW(hwnd, message, wParam, lParam);

    /* One buffer per call on the stack: a script run below may cause nested calls. */
    char buffer[EVENT_BUFFER_SIZE];
    memset(buffer, 0, sizeof buffer);
    if (message == WM_MOUSEMOVE) trackMouseLeave(hwnd);
    writeEventText(buffer, hwnd, message, wParam, lParam);

    int handled = buffer[0] != 0 && runEvent(buffer);
    if (message == WM_DESTROY) browserWindowDestroyed(hwnd);
    if (handled) return 1;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int widgetEventLoop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)argc;
    (void)argv;
    MSG msg;
    int token = g_hostApi->suspendRequest(cx);
    BOOL r = GetMessageW(&msg, 0, 0, 0);
    if (r != 0 && r != -1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    g_hostApi->resumeRequest(cx, token);
    *rval = intToValue((int)r);
    return 1;
}
