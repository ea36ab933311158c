/* drawing.cpp: Widget.draw, which paints a component's image and text. */
#include "widget_private.h"

int widgetDraw(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.draw(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}
