/* serial_module.cpp: the entry of the Serial module library: initModule, the method
   table of the Serial class, and the constructor and finalizer of its port record. */
#include <stdlib.h>

#include "serial_private.h"

HostModuleApi* g_hostApi;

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
    /* Without memory the object stays without a record: every method then
       reports its "not initialized" message instead of touching a port. */
    if (!port) return 1;
    port->portHandle = INVALID_HANDLE_VALUE;
    g_hostApi->setPrivate(cx, thisObj, port);
    return 1;
}

void serialFinalize(ScriptContext cx, ScriptObject obj)
{
    SerialPort* port = (SerialPort*)g_hostApi->getPrivate(cx, obj);
    if (!port) return;
    if (port->portHandle != INVALID_HANDLE_VALUE) CloseHandle(port->portHandle);
    port->portHandle = INVALID_HANDLE_VALUE;
    g_hostApi->setPrivate(cx, obj, NULL);
    free(port);
}
