/* systray_menus.cpp: the tray icon of a Systray component and pop-up menus. */
#include "widget_private.h"

int widgetSetSystray(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.setSystray(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}

int widgetPopupMenu(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}
