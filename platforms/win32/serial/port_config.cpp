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

static void setQueueSizes(ScriptContext cx, const CommOps* ops, HANDLE port, ScriptObject params)
{
    int inQueueSize = readIntProperty(cx, params, "bufInSize", 1024);
    int outQueueSize = readIntProperty(cx, params, "bufOutSize", 1024);
    ops->setupComm(port, (DWORD)inQueueSize, (DWORD)outQueueSize);
}

/* Speed and byte size from the script, the framing and flow control fixed; every
   other field (DTR, parity checking, XON/XOFF) stays as the port had it. */
static void setLineSettings(ScriptContext cx, const CommOps* ops, HANDLE port, ScriptObject params)
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    BOOL haveState = ops->getCommState(port, &dcb);
    int baudRate = readIntProperty(cx, params, "baudRate", 2400);
    int byteSize = readIntProperty(cx, params, "byteSize", 8);
    if (!haveState) return;
    dcb.BaudRate = (DWORD)baudRate;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.ByteSize = (BYTE)byteSize;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    ops->setCommState(port, &dcb);
}

/* No failure is reported: a port that refuses a setting keeps working with
   what it has, and the script sees it in what it reads and writes. */
void configurePort(ScriptContext cx, const CommOps* ops, HANDLE port, ScriptObject params)
{
    setPollingTimeouts(ops, port);
    setQueueSizes(cx, ops, port, params);
    setLineSettings(cx, ops, port, params);
}
