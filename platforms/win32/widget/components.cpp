/* components.cpp: Widget.create, which makes the window, control, menu or menu
   entry that a component describes and defines its handle and style. */
#include "widget_private.h"

int widgetCreate(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.create(<cmp>)")) return 0;
    if (!g_scriptContext) g_scriptContext = cx;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    return 1; /* not built yet */
}
