/* png_images.cpp: Widget.loadImage and Widget.loadIcon, which decode PNG file
   content held in a script string into premultiplied pixels or an icon. */
#include "widget_private.h"

int widgetLoadImage(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.loadImage(<imageFileContent>)")) return 0;
    (void)argv;
    return 1; /* not built yet */
}

int widgetLoadIcon(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    if (!checkArgCount(cx, argc, 1, "Widget.loadIcon(<imageFileContent>)")) return 0;
    (void)argv;
    return 1; /* not built yet */
}
