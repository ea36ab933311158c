/* port_natives.cpp: Serial.open, Serial.set and Serial.close, which open,
   configure and close an object's port inside the script request. */
#include "serial_private.h"

static HANDLE openPortFile(const char* name)
{
    if (!name) return INVALID_HANDLE_VALUE;
    /* No sharing: a port that another handle holds is refused. */
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, NULL);
}

/* Configures the record's open port; true only when that port stayed the
   object's own throughout, the handle definition on params included. */
static int configureOwnPort(ScriptContext cx, const SerialPort* port, ScriptObject params, int defineHandle)
{
    RecordWatch watch;
    HANDLE handle = port->portHandle;
    beginPortWatch(&watch, port);
    if (configurePort(cx, &windowsCommOps, &watch, handle, params) && defineHandle)
        g_hostApi->defineProperty(cx, params, "handle", handleToNumber(cx, handle), NULL, NULL,
                                  PROPERTY_ENUMERATE | PROPERTY_READONLY);
    int unchanged = recordUnchanged(&watch);
    endPortWatch(&watch);
    return unchanged;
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
        const char* name = g_hostApi->getStringProperty(cx, params, "port", "COM1");
        /* The name's getter may have opened this very object: then that port
           is the one configured, and no second handle is opened beside it. */
        if (port->portHandle == INVALID_HANDLE_VALUE) {
            HANDLE opened = openPortFile(name);
            if (opened == INVALID_HANDLE_VALUE) return 1;
            setPortHandle(port, opened);
        }
    }
    if (configureOwnPort(cx, port, params, 1)) *rval = VALUE_TRUE;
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
    if (configureOwnPort(cx, port, params, 0)) *rval = VALUE_TRUE;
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
    setPortHandle(port, INVALID_HANDLE_VALUE);
    return 1;
}
