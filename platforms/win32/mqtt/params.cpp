/* params.cpp: the argument conventions of the MQTT natives: the argument count,
   and property reads with defaults that never use a non-object as an object. */
#include "mqtt_private.h"

int checkArgCount(ScriptContext cx, unsigned argc, unsigned minimum, const char* usage)
{
    if (argc >= minimum) return 1;
    g_hostApi->reportError(cx, "Native function format error: %s", usage);
    return 0;
}

/* The object of a value, or null for any value that is no object (undefined,
   null, numbers, texts, booleans): such a value has no properties to read. */
ScriptObject paramsObject(ScriptValue value)
{
    return valueIsObject(value) ? (ScriptObject)(value & ~VALUE_TAG_MASK) : VALUE_NULL;
}

int readIntParam(ScriptContext cx, ScriptObject params, const char* name, double def)
{
    if (!params) return numberToInt(def);
    return numberToInt(g_hostApi->getNumberProperty(cx, params, name, def));
}

const char* readTextParam(ScriptContext cx, ScriptObject params, const char* name, const char* def)
{
    if (!params) return def;
    return g_hostApi->getStringProperty(cx, params, name, def);
}

ScriptValue readValueParam(ScriptContext cx, ScriptObject params, const char* name)
{
    if (!params) return VALUE_VOID;
    return g_hostApi->getPropertyValue(cx, params, name);
}

/* A text property as bytes, one per character, zero bytes included, with their
   count; a single read, so that a getter cannot pair the text of one value with
   the length of another. Absent: def, and a count of 0. */
const char* readTextBytes(ScriptContext cx, ScriptObject params, const char* name, const char* def, int* length)
{
    return valueBytes(g_hostApi, cx, readValueParam(cx, params, name), def, length);
}
