/* port_config_unit_test.cpp: configurePort against a stand-in port: which calls
   it makes in which order, which fields it changes, what it never writes back. */
#include <string.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "serial_private.h"

namespace {

/* What the stand-in port gives and what it was given. */
struct FakeComm {
    BOOL timeoutsReadable;
    BOOL stateReadable;
    std::vector<std::string> log;
    COMMTIMEOUTS setTimeouts;
    DWORD inQueueSize, outQueueSize;
    DCB setState;
};
FakeComm g_comm;

const COMMTIMEOUTS portTimeouts = {11, 22, 33, 44, 55};

/* A DCB with every bit set to a pattern, so that any field the configuration
   touches, or fails to touch, shows in a byte comparison. */
DCB poisonedState()
{
    DCB dcb;
    memset(&dcb, 0xA5, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    return dcb;
}

BOOL WINAPI fakeGetCommTimeouts(HANDLE, LPCOMMTIMEOUTS timeouts)
{
    g_comm.log.push_back("GetCommTimeouts");
    /* A failing port leaves what it likes in the block, as Wine does. */
    if (!g_comm.timeoutsReadable) {
        memset(timeouts, 0xEE, sizeof *timeouts);
        return FALSE;
    }
    *timeouts = portTimeouts;
    return TRUE;
}

BOOL WINAPI fakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS timeouts)
{
    g_comm.log.push_back("SetCommTimeouts");
    g_comm.setTimeouts = *timeouts;
    return TRUE;
}

BOOL WINAPI fakeSetupComm(HANDLE, DWORD inQueueSize, DWORD outQueueSize)
{
    g_comm.log.push_back("SetupComm");
    g_comm.inQueueSize = inQueueSize;
    g_comm.outQueueSize = outQueueSize;
    return TRUE;
}

BOOL WINAPI fakeGetCommState(HANDLE, LPDCB dcb)
{
    g_comm.log.push_back("GetCommState");
    if (!g_comm.stateReadable) {
        memset(dcb, 0xEE, sizeof *dcb);
        return FALSE;
    }
    *dcb = poisonedState();
    return TRUE;
}

BOOL WINAPI fakeSetCommState(HANDLE, LPDCB dcb)
{
    g_comm.log.push_back("SetCommState");
    g_comm.setState = *dcb;
    return TRUE;
}

BOOL WINAPI unexpectedClearCommError(HANDLE, LPDWORD, LPCOMSTAT)
{
    ADD_FAILURE() << "the configuration polls nothing";
    return FALSE;
}
VOID WINAPI unexpectedSleep(DWORD) { ADD_FAILURE() << "the configuration never sleeps"; }

const CommOps fakeOps = {fakeGetCommTimeouts, fakeSetCommTimeouts, fakeSetupComm,  fakeGetCommState,
                         fakeSetCommState,    unexpectedClearCommError, unexpectedSleep};

/* Logs a property read of the params proxy into the same log as the port calls. */
int noteRead(ScriptContext cx, ScriptObject, unsigned argc, ScriptValue* argv, ScriptValue*)
{
    if (argc > 0) g_comm.log.push_back(std::string("read ") + g_hostApi->getStringBytes(cx, argv[0]));
    return 1;
}
/* The record whose port is configured, and one of another object. */
SerialPort g_port, g_otherPort;

/* Script's stand-ins for a close and reopen of a port, as Serial.close and
   Serial.open do it: the handle is set anew, here to the value it had. */
int reopenPort(ScriptContext, ScriptObject, unsigned, ScriptValue*, ScriptValue*)
{
    g_comm.log.push_back("reopen");
    setPortHandle(&g_port, g_port.portHandle);
    return 1;
}
int reopenOtherPort(ScriptContext, ScriptObject, unsigned, ScriptValue*, ScriptValue*)
{
    g_comm.log.push_back("reopen other");
    setPortHandle(&g_otherPort, g_otherPort.portHandle);
    return 1;
}
const MethodSpec testMethods[] = {
    {"noteRead", noteRead, 1, 0, 0},
    {"reopenPort", reopenPort, 0, 0, 0},
    {"reopenOtherPort", reopenOtherPort, 0, 0, 0},
    {0, 0, 0, 0, 0},
};

class PortConfigTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        g_hostApi = (HostModuleApi*)hostApi(host);
        g_comm = FakeComm();
        g_comm.timeoutsReadable = TRUE;
        g_comm.stateReadable = TRUE;
        g_port.portHandle = (HANDLE)(INT_PTR)0x40;
        g_otherPort.portHandle = (HANDLE)(INT_PTR)0x44;
        ScriptContext cx = hostContext(host);
        hostEnter(host);
        g_hostApi->defineMethods(cx, g_hostApi->getGlobalObject(cx), testMethods);
        hostLeave(host);
    }

    /* Configures a stand-in port from the params that the script text makes;
       gives configurePort's answer. */
    int Configure(const std::string& params)
    {
        hostEnter(host);
        ScriptObject obj = hostEvalValue(host, "(" + params + ")");
        RecordWatch watch;
        beginPortWatch(&watch, &g_port);
        int configured = configurePort(hostContext(host), &fakeOps, &watch, g_port.portHandle, obj);
        endPortWatch(&watch);
        hostLeave(host);
        return configured;
    }
};

/* The DCB the port should get: the one it gave, with only these fields changed. */
DCB expectedState(DWORD baudRate, BYTE byteSize)
{
    DCB dcb = poisonedState();
    dcb.BaudRate = baudRate;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.ByteSize = byteSize;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    return dcb;
}

TEST_F(PortConfigTest, CallsThePortAndReadsTheSettingsInTheirOrder)
{
    EXPECT_EQ(1, Configure("new Proxy({}, {get: function (t, k) { noteRead(String(k)); return t[k]; }})"));
    const std::vector<std::string> expected = {
        "GetCommTimeouts", "SetCommTimeouts", "read bufInSize", "read bufOutSize", "SetupComm",
        "GetCommState",    "read baudRate",   "read byteSize",  "SetCommState",
    };
    EXPECT_EQ(expected, g_comm.log);
}

/* Script run by a read closed and reopened the port, here even to the same
   handle value: the handle configured so far is no longer known to be the
   object's port, and nothing more is read or set. Another object's port
   changing is no concern of this configuration. */
TEST_F(PortConfigTest, AReadWhoseScriptReplacesThePortEndsTheConfigurationThere)
{
    const std::vector<std::string> start = {"GetCommTimeouts", "SetCommTimeouts"};
    struct Row {
        const char* getter;
        const char* reopen;
        int configured;
        std::vector<std::string> after;
    } rows[] = {
        {"bufInSize", "reopenPort()", 0, {"read bufInSize", "reopen"}},
        {"bufOutSize", "reopenPort()", 0, {"read bufInSize", "read bufOutSize", "reopen"}},
        {"baudRate", "reopenPort()", 0,
         {"read bufInSize", "read bufOutSize", "SetupComm", "GetCommState", "read baudRate", "reopen"}},
        {"byteSize", "reopenPort()", 0,
         {"read bufInSize", "read bufOutSize", "SetupComm", "GetCommState", "read baudRate", "read byteSize",
          "reopen"}},
        {"baudRate", "reopenOtherPort()", 1,
         {"read bufInSize", "read bufOutSize", "SetupComm", "GetCommState", "read baudRate", "reopen other",
          "read byteSize", "SetCommState"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.getter) + ": " + row.reopen);
        g_comm.log.clear();
        std::vector<std::string> expected = start;
        expected.insert(expected.end(), row.after.begin(), row.after.end());
        EXPECT_EQ(row.configured, Configure(std::string("new Proxy({}, {get: function (t, k) { noteRead(String(k)); "
                                                        "if (k === '") +
                                            row.getter + "') " + row.reopen + "; return t[k]; }})"));
        EXPECT_EQ(expected, g_comm.log);
    }
}

TEST_F(PortConfigTest, ReadsReturnAtOnceAndTheOtherTimeoutsStay)
{
    Configure("{}");
    EXPECT_EQ(MAXDWORD, g_comm.setTimeouts.ReadIntervalTimeout);
    EXPECT_EQ(1u, g_comm.setTimeouts.ReadTotalTimeoutConstant);
    EXPECT_EQ(portTimeouts.ReadTotalTimeoutMultiplier, g_comm.setTimeouts.ReadTotalTimeoutMultiplier);
    EXPECT_EQ(portTimeouts.WriteTotalTimeoutMultiplier, g_comm.setTimeouts.WriteTotalTimeoutMultiplier);
    EXPECT_EQ(portTimeouts.WriteTotalTimeoutConstant, g_comm.setTimeouts.WriteTotalTimeoutConstant);
}

TEST_F(PortConfigTest, OnlyTheListedLineSettingsChange)
{
    struct Row {
        const char* params;
        DWORD inQueueSize, outQueueSize, baudRate;
        BYTE byteSize;
    } rows[] = {
        {"{}", 1024, 1024, 2400, 8},
        {"{bufInSize: 4096, bufOutSize: 512.9, baudRate: 115200.7, byteSize: 7}", 4096, 512, 115200, 7},
        {"{baudRate: 9600, byteSize: 263}", 1024, 1024, 9600, 7},
        {"{bufInSize: -1, baudRate: -2.5, byteSize: -1}", 0xFFFFFFFFu, 1024, 0xFFFFFFFEu, 0xFF},
        {"{bufInSize: undefined, baudRate: '19200', byteSize: '6'}", 1024, 1024, 19200, 6},
        /* beyond the int range, or no number: INT_MIN */
        {"{bufInSize: 0 / 0, bufOutSize: 2147483648, baudRate: 1e10, byteSize: -1e10}", 0x80000000u, 0x80000000u,
         0x80000000u, 0},
        {"{bufInSize: 2147483647.9, bufOutSize: -2147483648.9, baudRate: 'fast'}", 0x7FFFFFFFu, 0x80000000u,
         0x80000000u, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        g_comm.log.clear();
        memset(&g_comm.setState, 0, sizeof g_comm.setState);
        Configure(row.params);
        EXPECT_EQ(row.inQueueSize, g_comm.inQueueSize);
        EXPECT_EQ(row.outQueueSize, g_comm.outQueueSize);
        DCB expected = expectedState(row.baudRate, row.byteSize);
        EXPECT_EQ(row.baudRate, g_comm.setState.BaudRate);
        EXPECT_EQ(row.byteSize, g_comm.setState.ByteSize);
        EXPECT_EQ(0, memcmp(&expected, &g_comm.setState, sizeof expected))
            << "a field beyond speed, byte size, parity, stop bits, CTS/DSR flow and RTS changed";
    }
}

TEST_F(PortConfigTest, ABlockThePortDidNotGiveIsNeverWrittenBack)
{
    struct Row {
        BOOL timeoutsReadable, stateReadable;
        std::vector<std::string> calls;
    } rows[] = {
        {FALSE, TRUE, {"GetCommTimeouts", "SetupComm", "GetCommState", "SetCommState"}},
        {TRUE, FALSE, {"GetCommTimeouts", "SetCommTimeouts", "SetupComm", "GetCommState"}},
        {FALSE, FALSE, {"GetCommTimeouts", "SetupComm", "GetCommState"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "timeouts readable " << row.timeoutsReadable << ", state readable "
                                          << row.stateReadable);
        g_comm.log.clear();
        g_comm.timeoutsReadable = row.timeoutsReadable;
        g_comm.stateReadable = row.stateReadable;
        Configure("{baudRate: 9600}");
        EXPECT_EQ(row.calls, g_comm.log);
        EXPECT_EQ(1024u, g_comm.inQueueSize) << "the queue sizes are set whatever the blocks gave";
    }
}

} // namespace
