/* window_methods.cpp: the natives that work on a made component: destroy, show,
   setWindowTop, refresh, resize and getProperty. */
#include <string.h>

#include "widget_private.h"

#include "browser_container.h"

// A null type never matches, so a component without a type takes no type-specific path.
static int typeIs(const char* type, const char* name) { return type && !strcmp(type, name); }

// These two types hold their text in the control itself, which refresh sets from utext instead of
// repainting.
static int isEditType(const char* type) { return typeIs(type, "Edit") || typeIs(type, "TextArea"); }

int widgetDestroy(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.destroy(<cmp>)")) return 0;
    ScriptValue component = firstArgument(argc, argv);
    // A first argument that is no object makes the native fail without touching any window.
    if (!valueIsObject(component)) return 0;

    // The type defaults to Frame, so a component without one is released with DestroyWindow.
    const char* type = g_hostApi->getStringProperty(cx, component, "type", "Frame");
    HWND hwnd = readWindowHandle(cx, component, "hWnd");
    if (hwnd) {
        if (typeIs(type, "PopupMenu")) {
            DestroyMenu((HMENU)hwnd); /* a menu, which DestroyWindow does not release */
        } else {
            /* the browser goes while its window still exists */
            if (typeIs(type, "Web")) browserDetach(hwnd);
            DestroyWindow(hwnd);
        }
    }
    // hWnd becomes void and read-only whether or not a handle was found.
    g_hostApi->defineProperty(cx, component, "hWnd", VALUE_VOID, 0, 0, PROPERTY_ENUMERATE | PROPERTY_READONLY);
    return 1;
}

int widgetShow(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.show(<cmp>, [show])", &component)) return 0;

    /* With one argument show reads as absent, so the window is shown. */
    g_hostApi->defineProperty(cx, component, "show", argc > 1 ? argv[1] : VALUE_VOID, 0, 0, PROPERTY_ENUMERATE);
    HWND hwnd = readWindowHandle(cx, component, "hWnd");
    // Any nonzero number shows the window. The stored property is then reduced to 1 or 0, e.g.
    // show 5 is written back as 1.
    int visible = readIntProperty(cx, component, "show", 1.0) != 0;
    // ShowWindow can send messages straight to WidgetWindowProc, which runs script events, so the
    // request is suspended for that span and resumed before the property is written.
    int token = g_hostApi->suspendRequest(cx);
    ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
    g_hostApi->resumeRequest(cx, token);
    g_hostApi->defineProperty(cx, component, "show", g_hostApi->newNumberValue(cx, visible ? 1.0 : 0.0), 0, 0,
                              PROPERTY_ENUMERATE);
    return 1;
}

int widgetSetWindowTop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.setWindowTop(<cmp>)", &component)) return 0;

    HWND hwnd = readWindowHandle(cx, component, "hWnd");
    /* Sharing the input state of the foreground thread lets the window come up. */
    DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), 0);
    DWORD me = GetCurrentThreadId();
    AttachThreadInput(me, foregroundThread, TRUE);
    BringWindowToTop(hwnd);
    // The input states are detached right after BringWindowToTop, so the two threads stay linked
    // only for that call.
    AttachThreadInput(me, foregroundThread, FALSE);
    SetForegroundWindow(hwnd);
    return 1;
}

int widgetRefresh(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.refresh(<cmp>)", &component)) return 0;

    HWND hwnd = readWindowHandle(cx, component, "hWnd");
    // With no default, a component without a type is repainted instead of given text.
    const char* type = g_hostApi->getStringProperty(cx, component, "type", 0);
    if (isEditType(type)) {
        const WCHAR* utext = g_hostApi->getWideStringProperty(cx, component, "utext", 0);
        int token = g_hostApi->suspendRequest(cx);
        SetWindowTextW(hwnd, utext); /* no text empties the control */
        g_hostApi->resumeRequest(cx, token);
        return 1;
    }
    /* the repaint comes later from the message loop as a PAINT event */
    int token = g_hostApi->suspendRequest(cx);
    // TRUE also erases the background, which reaches scripts as an ERASE event ahead of PAINT.
    InvalidateRect(hwnd, 0, TRUE);
    g_hostApi->resumeRequest(cx, token);
    return 1;
}

/* Sums in 32-bit two's complement, as the absent value -2147483648 may enter them. */
static LONG wrappingAdd(LONG a, LONG b) { return (LONG)((DWORD)a + (DWORD)b); }
// Used on the adjusted rectangle, whose edges may also have wrapped.
static LONG wrappingSub(LONG a, LONG b) { return (LONG)((DWORD)a - (DWORD)b); }

int widgetResize(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.resize(<cmp>)", &component)) return 0;

    // The default of each coordinate is the least 32-bit value. With x and w both absent, x + w
    // wraps to 0 instead of overflowing.
    const double absent = -2147483648.0;
    HWND hwnd = readWindowHandle(cx, component, "hWnd");
    int x = readIntProperty(cx, component, "x", absent);
    int y = readIntProperty(cx, component, "y", absent);
    int w = readIntProperty(cx, component, "w", absent);
    int h = readIntProperty(cx, component, "h", absent);
    const char* type = g_hostApi->getStringProperty(cx, component, "type", "Frame");
    // The same style the window has is needed here, so the frame AdjustWindowRect adds matches the
    // real one.
    DWORD style = (DWORD)readIntProperty(cx, component, "style", 0.0);
    int isWeb = typeIs(type, "Web");

    /* x, y, w and h give the client area; the window grows by its frame */
    RECT rect = {x, y, wrappingAdd(x, w), wrappingAdd(y, h)};
    int token = g_hostApi->suspendRequest(cx);
    // The rectangle grows outward by the frame, so left and top move up and left of the given x
    // and y.
    AdjustWindowRect(&rect, style, FALSE);
    LONG outerW = wrappingSub(rect.right, rect.left);
    LONG outerH = wrappingSub(rect.bottom, rect.top);
    // SWP_NOZORDER keeps the window's place in the stacking order while it moves and resizes.
    SetWindowPos(hwnd, 0, rect.left, rect.top, outerW, outerH, SWP_NOZORDER);
    // The browser is given the outer size, frame included.
    if (isWeb) browserSetSize(hwnd, outerW, outerH);
    g_hostApi->resumeRequest(cx, token);
    return 1;
}

int widgetGetProperty(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 2, "Widget.getProperty(<cmp>, <property>)", &component)) return 0;

    HWND hwnd = readWindowHandle(cx, component, "hWnd");
    const char* name = g_hostApi->getStringBytes(cx, argv[1]);
    // Only utext is answered. Any other name, or an argument with no string bytes, succeeds with
    // rval untouched.
    if (!name || strcmp(name, "utext")) return 1;

    int n = GetWindowTextLengthW(hwnd);
    // A negative length counts as 0, so the buffer still holds the terminator.
    if (n < 0) n = 0;
    WCHAR* buffer = (WCHAR*)g_hostApi->allocMemory(cx, ((size_t)n + 1) * sizeof(WCHAR));
    if (!buffer) return 0;
    // Cleared first so that a failing GetWindowTextW still leaves an empty string.
    buffer[0] = 0;
    int token = g_hostApi->suspendRequest(cx);
    GetWindowTextW(hwnd, buffer, n + 1);
    g_hostApi->resumeRequest(cx, token);
    ScriptValue text = g_hostApi->newString(cx, 0, buffer);
    g_hostApi->freeMemory(cx, buffer);
    *rval = text;
    // The text is both returned and stored as the component's utext.
    g_hostApi->defineProperty(cx, component, "utext", text, 0, 0, PROPERTY_ENUMERATE);
    return 1;
}
