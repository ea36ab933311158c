/* serial_private.h: what the source files of the Serial module share: the port
   record, the module globals, the Windows comm operations table and the natives. */
#ifndef SERIAL_PRIVATE_H
#define SERIAL_PRIVATE_H

#include <windows.h>

#include "host_module_api.h"
#include "record_watch.h"

/* The private record of one Serial object: INVALID_HANDLE_VALUE while closed. */
typedef struct SerialPort {
    HANDLE portHandle;
} SerialPort;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SerialPort) == 4, "the record is one handle in the 32-bit build");
static_assert(sizeof(DCB) == 28 && sizeof(COMMTIMEOUTS) == 20 && sizeof(COMSTAT) == 12,
              "the comm blocks of the 32-bit build");
#endif

/* The comm calls that configurePort and the read wait make, in a table so that
   the unit tests can stand in for the port; the natives pass windowsCommOps. */
typedef struct CommOps {
    BOOL(WINAPI* getCommTimeouts)(HANDLE port, LPCOMMTIMEOUTS timeouts);
    BOOL(WINAPI* setCommTimeouts)(HANDLE port, LPCOMMTIMEOUTS timeouts);
    BOOL(WINAPI* setupComm)(HANDLE port, DWORD inQueueSize, DWORD outQueueSize);
    BOOL(WINAPI* getCommState)(HANDLE port, LPDCB dcb);
    BOOL(WINAPI* setCommState)(HANDLE port, LPDCB dcb);
    BOOL(WINAPI* clearCommError)(HANDLE port, LPDWORD errors, LPCOMSTAT status);
    VOID(WINAPI* sleep)(DWORD milliseconds);
} CommOps;

/* Module globals: set by initModule, never reset while the library stays loaded. */
extern HostModuleApi* g_hostApi;
extern const CommOps windowsCommOps;
extern const MethodSpec serialMethods[];

/* Entry checks shared by the natives (native_checks.cpp). */
int checkArgCount(ScriptContext cx, unsigned argc, unsigned minimum, const char* usage);
int takePort(ScriptContext cx, ScriptObject thisObj, const char* missingMessage, SerialPort** port);
int takeParams(unsigned argc, ScriptValue* argv, ScriptObject* params);
int readIntProperty(ScriptContext cx, ScriptObject params, const char* name, double def);
ScriptValue handleToNumber(ScriptContext cx, HANDLE handle);

/* Every change of a record's portHandle goes through setPortHandle, which
   marks the watches on that record (port_watch.cpp). */
void setPortHandle(SerialPort* port, HANDLE handle);
void beginPortWatch(RecordWatch* watch, const SerialPort* port);
void endPortWatch(RecordWatch* watch);

/* Timeouts, queue sizes and line settings of the port behind handle, which the
   watched record held when its watch began (port_config.cpp). False when script
   run by a property read closed or replaced that port: the configuration then
   stopped at that read. */
int configurePort(ScriptContext cx, const CommOps* ops, const RecordWatch* watch, HANDLE handle, ScriptObject params);

/* The read wait (input_poll.cpp). */
int readBudget(int count);
int waitForInput(const CommOps* ops, HANDLE port, DWORD count, int budget);

/* Class constructor and finalizer, and the port record of an object: null
   unless obj is an object carrying a record of this module (serial_module.cpp). */
int serialConstruct(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
void serialFinalize(ScriptContext cx, ScriptObject obj);
SerialPort* portOfObject(ScriptContext cx, ScriptObject obj);

/* The natives of the Serial class, in the order of serialMethods. */
int serialOpen(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int serialSet(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int serialClose(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int serialRead(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int serialWrite(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);

#endif
