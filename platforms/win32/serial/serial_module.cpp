/* serial_module.cpp: the entry of the Serial module library: initModule, the method
   table of the Serial class, the constructor and finalizer of its port records. */
#include <stdlib.h>

#include "record_set.h"
#include "serial_private.h"

HostModuleApi* g_hostApi;

/* The port records attached to this module's objects. */
static RecordSet g_portRecords = {malloc, free, NULL, 0, 0};

const MethodSpec serialMethods[] = {
    {"open", serialOpen, 1, 0, 0},
    {"set", serialSet, 1, 0, 0},
    {"close", serialClose, 0, 0, 0},
    {"read", serialRead, 1, 0, 0},
    {"write", serialWrite, 1, 0, 0},
    {0, 0, 0, 0, 0},
};

/* The class has no static methods; the host still wants a table. */
static const MethodSpec emptyTable[] = {{0, 0, 0, 0, 0}};

extern "C" __declspec(dllexport) int initModule(ScriptContext cx, HostModuleApi* api)
{
    g_hostApi = api;
    void* serialClass = api->defineClass(cx, "Serial", serialConstruct, 0, NULL, serialMethods, NULL, emptyTable,
                                         serialFinalize);
    /* The host gets the class handle back as an int: the handle itself in the
       32-bit build; in the 64-bit one a handle must not truncate to "failed". */
    int result = (int)(INT_PTR)serialClass;
    if (serialClass && !result) result = 1;
    return result;
}

int serialConstruct(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)argc;
    (void)argv;
    (void)rval;
    SerialPort* port = (SerialPort*)malloc(sizeof(SerialPort));
    /* Without memory, for the record or for its entry in the set, the object
       stays without a record: every method then reports its "not initialized"
       message instead of touching a port. */
    if (!port) return 1;
    port->portHandle = INVALID_HANDLE_VALUE;
    if (!attachRecord(g_hostApi, cx, thisObj, &g_portRecords, port)) free(port);
    return 1;
}

SerialPort* portOfObject(ScriptContext cx, ScriptObject obj)
{
    return (SerialPort*)recordOfObject(g_hostApi, cx, obj, &g_portRecords);
}

void serialFinalize(ScriptContext cx, ScriptObject obj)
{
    SerialPort* port = (SerialPort*)detachRecord(g_hostApi, cx, obj, &g_portRecords);
    if (!port) return;
    if (port->portHandle != INVALID_HANDLE_VALUE) CloseHandle(port->portHandle);
    setPortHandle(port, INVALID_HANDLE_VALUE);
    free(port);
}
