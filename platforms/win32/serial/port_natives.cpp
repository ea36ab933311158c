/* port_natives.cpp: Serial.open, Serial.set and Serial.close, which open,
   configure and close an object's port inside the script request. */
#include "serial_private.h"

static HANDLE openPortFile(const char* name)
{
    if (!name) return INVALID_HANDLE_VALUE;
    /* No sharing: a port that another handle holds is refused. */
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, NULL);
}

int serialOpen(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    SerialPort* port;
    ScriptObject params;
    if (!checkArgCount(cx, argc, 1, "Serial.open(<params>)")) return 0;
    if (!takePort(cx, thisObj, "Serial.open: Serial not initialized", &port)) return 0;
    *rval = VALUE_FALSE;
    if (!takeParams(argc, argv, &params)) return 1;
    /* An open port is configured again; it is never replaced by another. */
    if (port->portHandle == INVALID_HANDLE_VALUE) {
        port->portHandle = openPortFile(g_hostApi->getStringProperty(cx, params, "port", "COM1"));
        if (port->portHandle == INVALID_HANDLE_VALUE) return 1;
    }
    configurePort(cx, &windowsCommOps, port->portHandle, params);
    g_hostApi->defineProperty(cx, params, "handle", handleToNumber(cx, port->portHandle), NULL, NULL,
                              PROPERTY_ENUMERATE | PROPERTY_READONLY);
    *rval = VALUE_TRUE;
    return 1;
}

int serialSet(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    SerialPort* port;
    ScriptObject params;
    if (!checkArgCount(cx, argc, 1, "Serial.set(<params>)")) return 0;
    if (!takePort(cx, thisObj, "Serial.set: Serial not initialized", &port)) return 0;
    *rval = VALUE_FALSE;
    if (port->portHandle == INVALID_HANDLE_VALUE || !takeParams(argc, argv, &params)) return 1;
    configurePort(cx, &windowsCommOps, port->portHandle, params);
    *rval = VALUE_TRUE;
    return 1;
}

int serialClose(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    SerialPort* port;
    (void)argc;
    (void)argv;
    (void)rval;
    if (!takePort(cx, thisObj, "Serial.close: Not initialized", &port)) return 0;
    if (port->portHandle != INVALID_HANDLE_VALUE) CloseHandle(port->portHandle);
    port->portHandle = INVALID_HANDLE_VALUE;
    return 1;
}
