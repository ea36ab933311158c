/* port_fixture.h: the fixture of the Serial tests that run on real COM
   ports: the module loaded, the ports of tools/fixtures/serial.sh, a peer handle. */
#ifndef PORT_FIXTURE_H
#define PORT_FIXTURE_H

#include <windows.h>

#include <string>

#include "host_fixture.h"

inline std::string environmentText(const char* name)
{
    char value[128];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

/* A port of the test's own, opened as a peer would open it. */
inline HANDLE openTestPort(const std::string& name)
{
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
}

/* Reads of the test's own wait for all the bytes asked for, at most totalMs. */
inline void setWaitingReads(HANDLE port, DWORD totalMs)
{
    COMMTIMEOUTS timeouts = {0, 0, totalMs, 0, 1000};
    SetCommTimeouts(port, &timeouts);
}

inline std::string readBytes(HANDLE port, DWORD count)
{
    std::string bytes(count, '\0');
    DWORD got = 0;
    if (!count || !ReadFile(port, &bytes[0], count, &got, NULL)) got = 0;
    bytes.resize(got);
    return bytes;
}

inline bool writeBytes(HANDLE port, const std::string& bytes)
{
    DWORD written = 0;
    return WriteFile(port, bytes.data(), (DWORD)bytes.size(), &written, NULL) && written == bytes.size();
}

inline DWORD queuedBytes(HANDLE port)
{
    DWORD errors = 0;
    COMSTAT status = {};
    return ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

/* Waits up to timeoutMs until count bytes are queued at port. */
inline bool waitQueued(HANDLE port, DWORD count, DWORD timeoutMs = 2000)
{
    DWORD start = GetTickCount();
    while (queuedBytes(port) < count) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(1);
    }
    return true;
}

/* Puts a port back to a plain 8-bit line with no flow control and empty
   queues, whatever an earlier test left: with XON/XOFF left on, the line would
   swallow bytes 0x11 and 0x13. */
inline void resetTestPort(const std::string& name)
{
    HANDLE port = openTestPort(name);
    if (port == INVALID_HANDLE_VALUE) return;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(port, &dcb)) {
        dcb.BaudRate = 38400;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        SetCommState(port, &dcb);
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    CloseHandle(port);
}

/* The line settings a port reports. */
inline DCB portState(HANDLE port)
{
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) ADD_FAILURE() << "GetCommState failed (error " << GetLastError() << ")";
    return dcb;
}

/* A handle value may come back for another object once closed: the test asks
   whether it still is a comm port, not whether it is a handle at all. */
inline bool isOpenPort(HANDLE handle)
{
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(handle, &dcb) != FALSE;
}

inline double millisecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

inline std::string bytesAsText(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

/* The COM pair of tools/fixtures/serial.sh, both ends reset, and the peer end
   opened for the test with reads that wait. Skips the test in a run without
   the pair: the calling SetUp checks IsSkipped() and HasFatalFailure(). */
inline void openPortPair(std::string* portA, std::string* portB, HANDLE* peer)
{
    *portA = environmentText("SERIAL_PORT_A");
    *portB = environmentText("SERIAL_PORT_B");
    if (portA->empty() || portB->empty())
        GTEST_SKIP() << "no COM port pair: run through tools/test.sh (tools/fixtures/serial.sh links them)";
    resetTestPort(*portA);
    resetTestPort(*portB);
    *peer = openTestPort(*portB);
    ASSERT_NE(INVALID_HANDLE_VALUE, *peer) << "peer " << *portB << " (error " << GetLastError() << ")";
    setWaitingReads(*peer, 2000);
    PurgeComm(*peer, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

/* The module's object `serial` in the script; portA is its port, the test talks
   to it through peer, the other end of the pair. */
class SerialPortTest : public HostTest {
protected:
    std::string portA, portB;
    HANDLE peer = INVALID_HANDLE_VALUE;

    void SetUp() override
    {
        HostTest::SetUp();
        openPortPair(&portA, &portB, &peer);
        if (IsSkipped() || HasFatalFailure()) return;
        LoadModule("sandeck.dll");
        Run("var serial = new Serial();");
    }

    void TearDown() override
    {
        if (peer != INVALID_HANDLE_VALUE) CloseHandle(peer);
        HostTest::TearDown();
    }

    /* Script text of a params object naming the module's port. */
    std::string PortParams(const std::string& more = "") const
    {
        return "{port: '" + portA + "'" + (more.empty() ? "" : ", " + more) + "}";
    }

    /* Opens the module's port with params kept in the script as `p`. */
    void OpenPort(const std::string& more = "")
    {
        ASSERT_EQ("true", Run("var p = " + PortParams(more) + "; serial.open(p)"));
    }

    /* The module's port handle, from the handle property of `p`. */
    HANDLE ModuleHandle() { return (HANDLE)(INT_PTR)atoi(Run("p.handle").c_str()); }

    /* Runs a script and gives its time in milliseconds. */
    double TimedRun(const std::string& script, std::string* result)
    {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        *result = Run(script);
        return millisecondsSince(start);
    }
};

#endif
