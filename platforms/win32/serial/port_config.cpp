/* port_config.cpp: configurePort, shared by Serial.open and Serial.set: polling
   timeouts, queue sizes and the line settings of the port's DCB. */
#include <string.h>

#include "serial_private.h"

/* ReadFile must not wait: the read polls the queue itself and reads only what is
   there. A block that could not be read is not written back, so nothing the port
   did not give ever reaches it. */
static void setPollingTimeouts(const CommOps* ops, HANDLE port)
{
    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    if (!ops->getCommTimeouts(port, &timeouts)) return;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 1;
    ops->setCommTimeouts(port, &timeouts);
}

/* A number setting of the params object. False when the read ran script that
   closed or reopened the port being configured: nothing more is read or set. */
static int readSetting(ScriptContext cx, const RecordWatch* watch, ScriptObject params, const char* name, double def,
                       int* value)
{
    *value = readIntProperty(cx, params, name, def);
    return recordUnchanged(watch);
}

static int setQueueSizes(ScriptContext cx, const CommOps* ops, const RecordWatch* watch, HANDLE port,
                         ScriptObject params)
{
    int inQueueSize, outQueueSize;
    if (!readSetting(cx, watch, params, "bufInSize", 1024, &inQueueSize)) return 0;
    if (!readSetting(cx, watch, params, "bufOutSize", 1024, &outQueueSize)) return 0;
    ops->setupComm(port, (DWORD)inQueueSize, (DWORD)outQueueSize);
    return 1;
}

/* Speed and byte size from the script, the framing and flow control fixed; every
   other field (DTR, parity checking, XON/XOFF) stays as the port had it. */
static int setLineSettings(ScriptContext cx, const CommOps* ops, const RecordWatch* watch, HANDLE port,
                           ScriptObject params)
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    BOOL haveState = ops->getCommState(port, &dcb);
    int baudRate, byteSize;
    if (!readSetting(cx, watch, params, "baudRate", 2400, &baudRate)) return 0;
    if (!readSetting(cx, watch, params, "byteSize", 8, &byteSize)) return 0;
    if (!haveState) return 1;
    dcb.BaudRate = (DWORD)baudRate;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.ByteSize = (BYTE)byteSize;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    ops->setCommState(port, &dcb);
    return 1;
}

/* No failure of the port is reported: a port that refuses a setting keeps
   working with what it has, and the script sees it in what it reads and
   writes. A port that script closed or replaced meanwhile is another matter:
   its handle may already name another object's port. */
int configurePort(ScriptContext cx, const CommOps* ops, const RecordWatch* watch, HANDLE handle, ScriptObject params)
{
    setPollingTimeouts(ops, handle);
    return setQueueSizes(cx, ops, watch, handle, params) && setLineSettings(cx, ops, watch, handle, params);
}
