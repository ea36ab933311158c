/* native_checks.cpp: the checks every Serial native makes on entry (argument
   count, port record, params object) and the conversions of their properties. */
#include "serial_private.h"

int checkArgCount(ScriptContext cx, unsigned argc, unsigned minimum, const char* usage)
{
    if (argc >= minimum) return 1;
    g_hostApi->reportError(cx, "Native function format error: %s", usage);
    return 0;
}

/* The message is the whole format: it carries no arguments. A method called on
   something that is no object (a method taken off its object and called alone
   has an undefined this) or on an object of another class has no port record. */
int takePort(ScriptContext cx, ScriptObject thisObj, const char* missingMessage, SerialPort** port)
{
    *port = portOfObject(cx, thisObj);
    if (*port) return 1;
    g_hostApi->reportError(cx, missingMessage);
    return 0;
}

/* Only an object is a params object; any other first argument is never handed
   to the property getters, and the native then leaves the port alone. */
int takeParams(unsigned argc, ScriptValue* argv, ScriptObject* params)
{
    if (argc < 1 || !valueIsObject(argv[0])) return 0;
    *params = argv[0];
    return 1;
}

/* A number setting, truncated toward zero; INT_MIN beyond the int range or for
   no number at all. */
int readIntProperty(ScriptContext cx, ScriptObject params, const char* name, double def)
{
    return numberToInt(g_hostApi->getNumberProperty(cx, params, name, def));
}

/* Handles travel as signed 32-bit numbers; 64-bit Windows keeps kernel handles
   within 32 significant bits, so the round trip is lossless. */
ScriptValue handleToNumber(ScriptContext cx, HANDLE handle)
{
    return g_hostApi->newNumberValue(cx, (double)(int)(INT_PTR)handle);
}
