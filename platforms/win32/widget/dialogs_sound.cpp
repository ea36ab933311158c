/* dialogs_sound.cpp: message boxes, the file and folder choosers and sounds. */
#include "widget_private.h"

int widgetMessageBox(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.messageBox(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}

int widgetPlaySound(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    (void)argv;
    return 1; /* not built yet */
}

int widgetOpenFileDialog(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.openFileDialog(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}

int widgetOpenDirDialog(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.openDirDialog(<cmp>)")) return 0;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    (void)component;
    return 1; /* not built yet */
}
