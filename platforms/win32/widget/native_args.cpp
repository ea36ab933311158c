/* native_args.cpp: the argument conventions that every native of the Widget
   object applies first: the argument count, the component, number properties. */
#include "widget_private.h"

int checkArgCount(ScriptContext cx, unsigned argc, unsigned minimum, const char* usage)
{
    if (argc >= minimum) return 1;
    g_hostApi->reportError(cx, "Native function format error: %s", usage);
    return 0;
}

ScriptValue firstArgument(unsigned argc, ScriptValue* argv)
{
    return argc > 0 ? argv[0] : VALUE_VOID;
}

int takeComponent(ScriptContext cx, unsigned argc, ScriptValue* argv, ScriptObject* component)
{
    ScriptValue first = firstArgument(argc, argv);
    if (!valueIsObject(first)) {
        g_hostApi->reportError(cx, "Widget: Component is undefined");
        return 0;
    }
    *component = first;
    return 1;
}

int takeComponentArgs(ScriptContext cx, unsigned argc, ScriptValue* argv, unsigned minimum, const char* usage,
                      ScriptObject* component)
{
    return checkArgCount(cx, argc, minimum, usage) && takeComponent(cx, argc, argv, component);
}

int readIntProperty(ScriptContext cx, ScriptObject obj, const char* name, double def)
{
    return numberToInt(g_hostApi->getNumberProperty(cx, obj, name, def));
}

/* Handles travel as signed 32-bit numbers; 64-bit Windows keeps user handles
   within 32 significant bits, so the round trip is lossless. */
HWND readWindowHandle(ScriptContext cx, ScriptObject obj, const char* name)
{
    return (HWND)(INT_PTR)readIntProperty(cx, obj, name, 0.0);
}

ScriptValue handleToNumber(ScriptContext cx, HANDLE handle)
{
    return g_hostApi->newNumberValue(cx, (double)(int)(INT_PTR)handle);
}
