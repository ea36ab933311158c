/* open_test.cpp: Serial.open and Serial.set on real COM ports: which port
   opens, the handle property, reopening, and the line settings the port gets. */
#include "port_fixture.h"

namespace {

/* A params proxy that logs the name of every property read into `reads`. */
const char* loggedParams =
    "var reads = []; function logged(target) { return new Proxy(target, {get: function (t, k) {"
    " reads.push(String(k)); return t[k]; }}); }";

// This test runs only where the environment names COM1 as the default port and also names its
// peer. The peer is set to wait on reads and its input is purged, so the six bytes read there can
// only come from this write.
TEST_F(SerialPortTest, OpenWithoutAPortOpensCom1)
{
    std::string defaultPort = environmentText("SERIAL_DEFAULT_PORT");
    std::string defaultPeer = environmentText("SERIAL_DEFAULT_PEER");
    if (defaultPort != "COM1" || defaultPeer.empty())
        GTEST_SKIP() << "COM1 is not linked to a port pair here (tools/fixtures/serial.sh links it)";
    resetTestPort(defaultPort);
    HANDLE com1Peer = openTestPort(defaultPeer);
    ASSERT_NE(INVALID_HANDLE_VALUE, com1Peer);
    setWaitingReads(com1Peer, 2000);
    PurgeComm(com1Peer, PURGE_RXCLEAR);
    Run(loggedParams);
    EXPECT_EQ("true", Run("var d = new Serial(); var dp = logged({}); d.open(dp)"));
    // With an empty params object, open reads the port name first, then the two buffer sizes, the
    // baud rate and the byte size, in that order.
    EXPECT_EQ("port bufInSize bufOutSize baudRate byteSize", Run("reads.join(' ')"));
    EXPECT_EQ("6", Run("d.write({content: 'COM1 ?'})"));
    EXPECT_EQ("COM1 ?", readBytes(com1Peer, 6)) << "the bytes came out at the other end of COM1";
    EXPECT_EQ("undefined", Run("d.close()"));
    CloseHandle(com1Peer);
}

// When the named port cannot be opened, open stops right after reading the name: the logged proxy
// records only port, and a plain params object gains no handle property.
TEST_F(SerialPortTest, AMissingPortAnswersFalseReadsOnlyItsNameAndDefinesNothing)
{
    Run(loggedParams);
    EXPECT_EQ("false", Run("serial.open(logged({port: 'COM9', baudRate: 9600}))"));
    EXPECT_EQ("port", Run("reads.join(' ')"));
    EXPECT_EQ("false", Run("var plain = {port: 'COM9'}; serial.open(plain)"));
    EXPECT_EQ("port", Run("Object.getOwnPropertyNames(plain).join(' ')")) << "no handle defined";
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
    EXPECT_EQ("false", Run("serial.set({})")) << "the object stays closed";
}

TEST_F(SerialPortTest, AnOpenPortPutsAReadOnlyHandleOnItsParams)
{
    OpenPort();
    // The handle is a number, not enumerable and not writable. A script assignment to it leaves
    // the old value in place.
    EXPECT_EQ("number true false", Run("var hd = Object.getOwnPropertyDescriptor(p, 'handle');"
                                       "typeof p.handle + ' ' + hd.enumerable + ' ' + hd.writable"));
    EXPECT_EQ("false", Run("'handle' in serial")) << "the handle goes on the params, not on the Serial object";
    std::string before = Run("p.handle");
    EXPECT_EQ(before, Run("p.handle = 12345; p.handle"));
    HANDLE module = ModuleHandle();
    EXPECT_NE(0, (int)(INT_PTR)module);
    DWORD written = 0;
    // Writing through the number taken from the params, and reading the same bytes at the peer,
    // shows that this number is the handle the module writes to.
    ASSERT_TRUE(WriteFile(module, "via", 3, &written, NULL)) << "the number is the port's own handle";
    EXPECT_EQ("via", readBytes(peer, 3));
}

// An open on an object that is already open does not read the port name and opens nothing new. It
// configures the port it already holds with the new params and puts the same handle on the new
// params object.
TEST_F(SerialPortTest, ASecondOpenConfiguresTheOpenPortAgain)
{
    OpenPort("baudRate: 9600");
    HANDLE module = ModuleHandle();
    EXPECT_EQ(9600u, portState(module).BaudRate);
    Run(loggedParams);
    EXPECT_EQ("true", Run("serial.open(logged({port: 'COM9', baudRate: 4800}))"));
    EXPECT_EQ("bufInSize bufOutSize baudRate byteSize", Run("reads.join(' ')"))
        << "the open port is used: its name is not even read";
    EXPECT_EQ(4800u, portState(module).BaudRate);
    EXPECT_EQ("true", Run("var again = {port: 'COM9', baudRate: 19200}; serial.open(again)"));
    EXPECT_EQ("true", Run("again.handle === p.handle")) << "the handle goes on the new params object";
    EXPECT_EQ(19200u, portState(module).BaudRate);
    ASSERT_TRUE(writeBytes(peer, "same"));
    EXPECT_EQ("same", Run("serial.read({count: 4})")) << "still the one port";
}

/* A getter among the settings closes this object's port and opens a port at
   19200 baud: another object's, whose handle Windows may give the value this
   one's had, or this object's own again. The configuration in progress stops
   there: open and set answer false, and the port that was opened meanwhile
   keeps what its own open gave it. */
TEST_F(SerialPortTest, AGetterThatClosesThePortStopsItsConfiguration)
{
    // In each row, call is the script that must answer false, and openFirst opens serial
    // beforehand for the set case. stillOpen tells whether serial ends up holding the port opened
    // inside the getter, in which case a later set on it succeeds.
    struct Row {
        const char* what;
        bool openFirst;
        const char* call;    /* `theirs` gets the params of the port opened inside */
        bool stillOpen;      /* the object's port afterwards: the one opened inside */
    } rows[] = {
        {"open, another object's port from a baudRate getter", false,
         "serial.open({port: A, get baudRate() { serial.close(); other.open(theirs = {port: B, baudRate: 19200});"
         " return 300; }})",
         false},
        {"set, another object's port from a byteSize getter", true,
         "serial.set({baudRate: 300, get byteSize() { serial.close(); other.open(theirs = {port: B, baudRate: 19200});"
         " return 8; }})",
         false},
        {"open, this object's port again from a bufInSize getter", false,
         "serial.open({port: A, baudRate: 300, get bufInSize() { serial.close();"
         " serial.open(theirs = {port: A, baudRate: 19200}); return 1024; }})",
         true},
    };
    // other is a second Serial object, and theirs receives the params of the port opened inside a
    // getter, so that port's handle can be read afterwards.
    Run("var A = '" + portA + "', B = '" + portB + "', other = new Serial(), theirs;");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.openFirst) OpenPort();
        EXPECT_EQ("false", Run(row.call));
        HANDLE opened = (HANDLE)(INT_PTR)atoi(Run("theirs.handle").c_str());
        ASSERT_TRUE(isOpenPort(opened));
        // The port opened in the getter keeps its 19200 baud: the outer call's 300 was not applied
        // to it, even if Windows handed out the same handle value again.
        EXPECT_EQ(19200u, portState(opened).BaudRate) << "the settings meant for the closed port went elsewhere";
        EXPECT_EQ(row.stillOpen ? "true" : "false", Run("serial.set({baudRate: 19200})"));
        // Both objects are closed so that the next row finds both ports free.
        Run("serial.close(); other.close();");
    }
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
}

/* The port's name is read while the object is closed, and its getter opens
   the object: that port is the one configured, and no second handle is
   opened beside it, to be lost when the object's handle is set. */
TEST_F(SerialPortTest, APortGetterThatOpensTheObjectLeavesItOneHandle)
{
    // The port getter opens serial on port B and then returns port A's name. The outer open then
    // finds the object already open and configures B at 4800 baud instead of opening A.
    Run("var inner = {port: '" + portB + "'};"
        "var outer = {get port() { serial.open(inner); return '" + portA + "'; }, baudRate: 4800};");
    EXPECT_EQ("true", Run("serial.open(outer)"));
    EXPECT_EQ("true", Run("outer.handle === inner.handle"));
    HANDLE held = (HANDLE)(INT_PTR)atoi(Run("inner.handle").c_str());
    EXPECT_EQ(4800u, portState(held).BaudRate) << "the outer open configured the port it found open";
    Run("serial.close()");
    EXPECT_FALSE(isOpenPort(held)) << "the port the getter opened is closed with the object";
    EXPECT_EQ("false", Run("serial.set({})"));
}

TEST_F(SerialPortTest, APortHeldElsewhereIsRefused)
{
    // holder keeps port A open. If a second handle to A can still be opened here, the refusal
    // cannot be shown and the test is skipped.
    HANDLE holder = openTestPort(portA);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    HANDLE second = openTestPort(portA);
    if (second != INVALID_HANDLE_VALUE) {
        CloseHandle(second);
        CloseHandle(holder);
        GTEST_SKIP() << "Wine lets a second handle open a COM port that is already open without sharing";
    }
    EXPECT_EQ("false", Run("var p = " + PortParams() + "; serial.open(p)"));
    EXPECT_EQ("false", Run("'handle' in p"));
    CloseHandle(holder);
}

/* Leaves the module's port with settings the module must override or keep. */
void presetPort(const std::string& name, BOOL flowOn, BYTE xon, BYTE xoff)
{
    HANDLE port = openTestPort(name);
    ASSERT_NE(INVALID_HANDLE_VALUE, port);
    DCB dcb = portState(port);
    dcb.BaudRate = 19200;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutX = flowOn;
    dcb.fInX = flowOn;
    dcb.XonChar = xon;
    dcb.XoffChar = xoff;
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB back = portState(port);
    CloseHandle(port);
    ASSERT_EQ(TWOSTOPBITS, back.StopBits) << "the port keeps what this test sets";
    ASSERT_EQ(xon, back.XonChar);
}

// There are two rows: XON/XOFF on with unusual characters, and XON/XOFF off with the usual ones.
// After open, the speed, stop bits, parity, byte size and CTS/DSR flow must take the module's
// values. The XON/XOFF flags and characters must stay as presetPort left them.
TEST_F(SerialPortTest, OpenSetsSpeedFramingAndFlowAndKeepsTheRest)
{
    struct Row {
        BOOL flowOn;
        BYTE xon, xoff;
    } rows[] = {{TRUE, 0x21, 0x23}, {FALSE, 0x11, 0x13}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "XON/XOFF " << row.flowOn << ", chars " << (int)row.xon);
        presetPort(portA, row.flowOn, row.xon, row.xoff);
        OpenPort();
        DCB dcb = portState(ModuleHandle());
        EXPECT_EQ(2400u, dcb.BaudRate);
        EXPECT_EQ(ONESTOPBIT, dcb.StopBits);
        EXPECT_EQ(NOPARITY, dcb.Parity);
        EXPECT_EQ(8, dcb.ByteSize);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutxDsrFlow);
        EXPECT_EQ((DWORD)row.flowOn, dcb.fOutX) << "XON/XOFF stays as the port had it";
        EXPECT_EQ((DWORD)row.flowOn, dcb.fInX);
        EXPECT_EQ(row.xon, dcb.XonChar);
        EXPECT_EQ(row.xoff, dcb.XoffChar);
        Run("serial.close()");
    }
    // The preset values stay on the device after the handle is closed, so port A is reset for the
    // tests that follow.
    resetTestPort(portA);
}

// Each set starts from the defaults, not from what the previous set applied. {} gives 2400 baud
// even after 9600, 115200.9 reaches the port as 115200, and buffer sizes leave the checked fields
// alone.
TEST_F(SerialPortTest, SetAppliesItsSettingsAndDefaultsNotThePreviousOnes)
{
    OpenPort("baudRate: 19200");
    HANDLE module = ModuleHandle();
    struct Row {
        const char* params;
        DWORD baudRate;
    } rows[] = {
        {"{baudRate: 9600}", 9600}, {"{}", 2400}, {"{baudRate: 115200.9, bufInSize: 4096}", 115200},
        {"{byteSize: 8, bufOutSize: 64}", 2400}, {"{baudRate: 4800}", 4800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        EXPECT_EQ("true", Run(std::string("serial.set(") + row.params + ")"));
        DCB dcb = portState(module);
        EXPECT_EQ(row.baudRate, dcb.BaudRate);
        EXPECT_EQ(ONESTOPBIT, dcb.StopBits);
        EXPECT_EQ(8, dcb.ByteSize);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
    }
    ASSERT_TRUE(writeBytes(peer, "set"));
    EXPECT_EQ("set", Run("serial.read({count: 3})")) << "the port still carries data";
}

TEST_F(SerialPortTest, TheByteSizeReachesThePort)
{
    // The probe shows whether this device accepts and reports 7 data bits at all; the test is
    // skipped where it does not.
    HANDLE probe = openTestPort(portA);
    ASSERT_NE(INVALID_HANDLE_VALUE, probe);
    DCB dcb = portState(probe);
    dcb.ByteSize = 7;
    BOOL taken = SetCommState(probe, &dcb);
    BYTE back = portState(probe).ByteSize;
    CloseHandle(probe);
    if (!taken || back != 7)
        GTEST_SKIP() << "a pseudo-terminal keeps 8 data bits and no parity (Linux forces CS8 on ptys), so no "
                        "other byte size can be shown here; the DCB the module writes is checked in "
                        "serial_port_config_unit_test";
    OpenPort("byteSize: 7");
    EXPECT_EQ(7, portState(ModuleHandle()).ByteSize);
    // A set without byteSize goes back to 8 data bits, because set applies defaults rather than
    // keeping the port's current value.
    EXPECT_EQ("true", Run("serial.set({})"));
    EXPECT_EQ(8, portState(ModuleHandle()).ByteSize);
}

TEST_F(SerialPortTest, RtsIsHeldOff)
{
    // As with the byte size, the probe checks that the device reports back a disabled RTS before
    // the module's own setting is compared.
    HANDLE probe = openTestPort(portA);
    ASSERT_NE(INVALID_HANDLE_VALUE, probe);
    DCB dcb = portState(probe);
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    SetCommState(probe, &dcb);
    DWORD back = portState(probe).fRtsControl;
    CloseHandle(probe);
    if (back != RTS_CONTROL_DISABLE)
        GTEST_SKIP() << "Wine reads fRtsControl back as " << back << " whatever was set; the DCB the module "
                     << "writes is checked in serial_port_config_unit_test";
    OpenPort();
    EXPECT_EQ((DWORD)RTS_CONTROL_DISABLE, portState(ModuleHandle()).fRtsControl);
}

} // namespace
