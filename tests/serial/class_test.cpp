/* class_test.cpp: the Serial class as scripts meet it: registration, the
   entry checks and messages of its natives, closed ports, close and the finalizer. */
#include "port_fixture.h"

namespace {

TEST_F(SerialPortTest, InitModuleRegistersTheSerialClassWithFiveMethods)
{
    EXPECT_NE(0, initResult) << "initModule hands on the class that defineClass made";
    EXPECT_EQ("function", Run("typeof Serial"));
    EXPECT_EQ("close open read set write", Run("Object.getOwnPropertyNames(Serial.prototype).sort().join(' ')"));
    EXPECT_EQ("true", Run("serial instanceof Serial"));
    EXPECT_EQ("", Run("Object.keys(serial).join(' ')")) << "a new object carries no properties";
    EXPECT_TRUE(Reports().empty());
}

struct RefusalRow {
    const char* call;
    const char* report;
};

// Each row is a call that must be refused, paired with the exact message the native reports. The
// row set checks that an empty argument list fails on its argument count before any record lookup.
// It also checks that a `this` with no attached record, or a `this` that is not an object at all,
// fails with that method's own "not initialized" wording.
TEST_F(SerialPortTest, EntryChecksReportTheirOwnMessages)
{
    const RefusalRow rows[] = {
        {"serial.open()", "Native function format error: Serial.open(<params>)"},
        {"serial.set()", "Native function format error: Serial.set(<params>)"},
        {"serial.read()", "Native function format error: Serial.read(<params>)"},
        {"serial.write()", "Native function format error: Serial.write(<params>)"},
        /* the argument count is checked before the record */
        {"Serial.prototype.read.call({})", "Native function format error: Serial.read(<params>)"},
        {"Serial.prototype.open.call({}, {})", "Serial.open: Serial not initialized"},
        {"Serial.prototype.set.call({}, {})", "Serial.set: Serial not initialized"},
        {"Serial.prototype.read.call({}, {count: 0})", "Serial.read: Serial not initialized"},
        {"Serial.prototype.write.call({}, {content: 'x'})", "Serial.write: Serial not initialized"},
        {"Serial.prototype.close.call({})", "Serial.close: Not initialized"},
        {"Serial.prototype.close.call(Object.create(Serial.prototype), 1)", "Serial.close: Not initialized"},
        /* a this that is no object has no record either, and is never used as one */
        {"var detachedRead = serial.read; detachedRead({count: 0})", "Serial.read: Serial not initialized"},
        {"Serial.prototype.open.call(5, {})", "Serial.open: Serial not initialized"},
        {"Serial.prototype.set.call('COM5', {})", "Serial.set: Serial not initialized"},
        {"Serial.prototype.write.call(true, {content: 'x'})", "Serial.write: Serial not initialized"},
        {"Serial.prototype.close.call(null)", "Serial.close: Not initialized"},
    };
    // Reports is emptied before every row, so exactly one report can be tied to that call; the
    // thrown error text must be the same message prefixed with "Error: ".
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.call);
        Reports().clear();
        EXPECT_EQ(std::string("Error: ") + row.report, RunFails(row.call));
        ASSERT_EQ(1u, Reports().size());
        EXPECT_EQ(row.report, Reports()[0]);
    }
    Reports().clear();
    // Unlike the other four natives, close needs no params object, so a bare call is no format
    // error. The Object.create row above shows that an extra argument is not refused either, only
    // the missing record.
    EXPECT_EQ("undefined", Run("serial.close()")) << "close takes no arguments";
    EXPECT_TRUE(Reports().empty());
}

// The two bytes queued from the peer before the loop serve as a witness: if any call with a
// non-object argument had read or purged the port, fewer than two would remain queued afterwards.
TEST_F(SerialPortTest, AFirstArgumentThatIsNoObjectLeavesThePortAlone)
{
    OpenPort();
    HANDLE module = ModuleHandle();
    ASSERT_TRUE(writeBytes(peer, "ab"));
    ASSERT_TRUE(waitQueued(module, 2));
    const char* values[] = {"5", "'COM9'", "true", "null", "undefined", "2.5"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        std::string v(value);
        EXPECT_EQ("false", Run("serial.open(" + v + ")"));
        EXPECT_EQ("false", Run("serial.set(" + v + ")"));
        EXPECT_EQ("0", Run("serial.read(" + v + ").length"));
        EXPECT_EQ("0", Run("serial.write(" + v + ")"));
    }
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
    EXPECT_TRUE(Violations().empty()) << "no value but an object reaches a property getter:\n" << joinLines(Violations());
    EXPECT_EQ(2u, queuedBytes(module)) << "neither read nor purged";
    EXPECT_EQ("ab", Run("serial.read({count: 2})")) << "the port stayed open and configured";

    // A Serial object that was never opened refuses a port name given as a string just as it
    // refuses the other values, so a following set still finds no port.
    Run("var fresh = new Serial();");
    EXPECT_EQ("false", Run("fresh.open('" + portA + "')")) << "a port name alone is no params object";
    EXPECT_EQ("false", Run("fresh.set({})")) << "and nothing was opened";
}

TEST_F(SerialPortTest, AClosedPortAnswersFalseEmptyAndZero)
{
    // logged is a Proxy that pushes the name of every property read into reads, so an empty reads
    // list shows that set answered false without touching its argument.
    Run("var reads = []; var logged = new Proxy({}, {get: function (t, k) { reads.push(String(k)); return t[k]; }});");
    EXPECT_EQ("false", Run("serial.set(logged)"));
    EXPECT_EQ("", Run("reads.join(' ')")) << "set on a closed port reads no property";
    EXPECT_EQ("0", Run("serial.read({count: 1}).length"));
    EXPECT_EQ("0", Run("serial.read({count: 0}).length"));
    EXPECT_EQ("0", Run("serial.write({content: 'abc'})"));
    // The pause gives any stray write time to reach the peer before the peer's queue is measured.
    Sleep(100);
    EXPECT_EQ(0u, queuedBytes(peer)) << "nothing reached the line";
    EXPECT_EQ("undefined", Run("serial.close()"));
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
}

TEST_F(SerialPortTest, CloseClosesOnceAndSucceedsAlways)
{
    OpenPort();
    HANDLE module = ModuleHandle();
    ASSERT_TRUE(isOpenPort(module));
    EXPECT_EQ("undefined", Run("serial.close()"));
    EXPECT_FALSE(isOpenPort(module)) << "the port handle is closed";
    EXPECT_EQ("undefined", Run("serial.close()")) << "a second close succeeds and changes nothing";
    EXPECT_EQ("false", Run("serial.set({})")) << "the object's port is closed";
    EXPECT_EQ("0", Run("serial.write({content: 'x'})"));

    // An object whose open failed on a missing port can still be closed without a report, and the
    // fixture's params p opens the closed serial object again.
    EXPECT_EQ("false", Run("var missing = new Serial(); missing.open({port: 'COM9'})"));
    EXPECT_EQ("undefined", Run("missing.close()")) << "close after a failed open";
    EXPECT_EQ("true", Run("serial.open(p)")) << "a closed object opens again";
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
}

// Two ways a port is released without close: a garbage collection of an object nothing refers to,
// and the destruction of the host while the object is still referenced. Each handle is read from
// the params' handle property and converted with atoi.
TEST_F(SerialPortTest, TheFinalizerClosesAnOpenPort)
{
    ASSERT_EQ("true", Run("var dropped = new Serial(); var dp = " + PortParams() + "; dropped.open(dp)"));
    HANDLE first = (HANDLE)(INT_PTR)atoi(Run("dp.handle").c_str());
    ASSERT_TRUE(isOpenPort(first));
    Run("dropped = null; gc();");
    EXPECT_FALSE(isOpenPort(first)) << "a collected object's port is closed";

    ASSERT_EQ("true", Run("var kept = new Serial(); var kp = " + PortParams() + "; kept.open(kp)"));
    HANDLE second = (HANDLE)(INT_PTR)atoi(Run("kp.handle").c_str());
    ASSERT_TRUE(isOpenPort(second));
    // hostDestroy returns the problems it met while shutting down. The host is replaced at once,
    // so the fixture holds a live host again before the checks run.
    std::vector<std::string> broken = hostDestroy(host);
    host = hostCreate();
    EXPECT_TRUE(broken.empty()) << joinLines(broken);
    EXPECT_FALSE(isOpenPort(second)) << "a port left open is closed at host shutdown";
}

} // namespace
