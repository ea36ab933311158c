/* window_methods.cpp: the natives that work on a made component: destroy, show,
   setWindowTop, refresh, resize and getProperty. */
#include "widget_private.h"

int widgetDestroy(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.destroy(<cmp>)")) return 0;
    if (!valueIsObject(firstArgument(argc, argv))) return 0;
    return 1; /* not built yet */
}

int widgetShow(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.show(<cmp>, [show])")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}

int widgetSetWindowTop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.setWindowTop(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}

int widgetRefresh(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.refresh(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}

int widgetResize(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.resize(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}

int widgetGetProperty(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 2, "Widget.getProperty(<cmp>, <property>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}
