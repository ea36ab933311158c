/* window_events.cpp: the window procedure of class "WndClass", which turns window
   messages into Widget.onEvent calls, and the script-driven message loop. */
#include "widget_private.h"

LRESULT CALLBACK WidgetWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int widgetEventLoop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    (void)argv;
    return 1; /* not built yet */
}
