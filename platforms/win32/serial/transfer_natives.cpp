/* transfer_natives.cpp: Serial.read and Serial.write, which move bytes with the
   script request suspended around the waiting and the Windows transfers. */
#include <stdlib.h>

#include "serial_private.h"

/* A read takes exactly count bytes or none: it reads only once they are all
   queued, so what arrived before a time-out stays for the next read. */
static DWORD readQueuedBytes(HANDLE port, char* buffer, int count, int budget)
{
    DWORD got = 0;
    if (waitForInput(&windowsCommOps, port, (DWORD)count, budget)) ReadFile(port, buffer, (DWORD)count, &got, NULL);
    return got;
}

int serialRead(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    SerialPort* port;
    ScriptObject params;
    if (!checkArgCount(cx, argc, 1, "Serial.read(<params>)")) return 0;
    if (!takePort(cx, thisObj, "Serial.read: Serial not initialized", &port)) return 0;
    char* buffer = NULL;
    DWORD got = 0;
    if (takeParams(argc, argv, &params)) {
        int count = readIntProperty(cx, params, "count", 1);
        int budget = readBudget(count);
        /* A count below 0, or one too big to budget or to buffer, reads nothing. */
        if (budget >= 0) buffer = (char*)malloc(count > 0 ? (size_t)count : 1);
        if (buffer) {
            int token = g_hostApi->suspendRequest(cx);
            got = readQueuedBytes(port->portHandle, buffer, count, budget);
            g_hostApi->resumeRequest(cx, token);
        }
    }
    *rval = g_hostApi->newStringFromBytes(cx, buffer ? buffer : "", (int)got);
    free(buffer);
    return 1;
}

int serialWrite(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    SerialPort* port;
    ScriptObject params;
    if (!checkArgCount(cx, argc, 1, "Serial.write(<params>)")) return 0;
    if (!takePort(cx, thisObj, "Serial.write: Serial not initialized", &port)) return 0;
    DWORD written = 0;
    if (takeParams(argc, argv, &params)) {
        /* The engine's text is sent as it is, zero bytes included: the length
           comes from the value, not from the text's end, and both from one
           read, so a getter cannot pair one value's text with another's length. */
        int length;
        const char* data = valueBytes(g_hostApi, cx, g_hostApi->getPropertyValue(cx, params, "content"), "", &length);
        int token = g_hostApi->suspendRequest(cx);
        /* Whatever came in unasked before this write is no answer to it. */
        PurgeComm(port->portHandle, PURGE_RXCLEAR);
        WriteFile(port->portHandle, data, (DWORD)length, &written, NULL);
        g_hostApi->resumeRequest(cx, token);
    }
    *rval = g_hostApi->newNumberValue(cx, (double)written);
    return 1;
}
