/* transfer_test.cpp: Serial.read and Serial.write on real COM ports: the read wait,
   whole reads, every byte value, the purge before writing, the suspended request. */
#include "port_fixture.h"

namespace {

/* Every wait of a read that times out is a number of Sleep(1) polls, each at
   least a millisecond long; a little is allowed for the timer's granularity. */
double leastWaitMs(int polls) { return polls * 0.95; }

/* A read that takes bytes already queued never sleeps out a budget, and the
   smallest budget lasts 500 ms. */
const double atOnceMs = 400;

// Two bytes wait at the module's port before the read, so the unchanged queue count of 2
// afterwards shows that a count of 0 returns without consuming anything.
TEST_F(SerialPortTest, AReadOfZeroBytesReturnsAtOnceAndTakesNothing)
{
    OpenPort();
    ASSERT_TRUE(writeBytes(peer, "xy"));
    // Waiting for both bytes to reach the module's end is needed first; otherwise the final queue
    // check could see fewer than two bytes for reasons unrelated to the read.
    ASSERT_TRUE(waitQueued(ModuleHandle(), 2));
    std::string out;
    EXPECT_LT(TimedRun("serial.read({count: 0}).length", &out), atOnceMs);
    EXPECT_EQ("0", out);
    EXPECT_EQ(2u, queuedBytes(ModuleHandle()));
}

TEST_F(SerialPortTest, AReadWithNothingArrivingWaitsItsBudgetAndGivesNothing)
{
    OpenPort();
    struct Row {
        int count, polls;
    } rows[] = {{1, 500}, {33, 500}, {34, 510}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        std::string out;
        double ms = TimedRun("serial.read({count: " + std::to_string(row.count) + "}).length", &out);
        EXPECT_EQ("0", out);
        EXPECT_GE(ms, leastWaitMs(row.polls));
    }
    std::string out;
    EXPECT_GE(TimedRun("serial.read({}).length", &out), leastWaitMs(500)) << "count defaults to 1";
    EXPECT_EQ("0", out);
}

TEST_F(SerialPortTest, AReadTakesAllItsBytesOrNone)
{
    OpenPort();
    HANDLE module = ModuleHandle();
    ASSERT_TRUE(writeBytes(peer, "abcd"));
    ASSERT_TRUE(waitQueued(module, 4));
    std::string out;
    // Four of ten bytes are queued, so the read polls its whole budget of 500 polls and then
    // answers with nothing rather than with a partial string.
    EXPECT_GE(TimedRun("serial.read({count: 10})", &out), leastWaitMs(500));
    EXPECT_EQ("", out) << "4 of 10 bytes are no answer";
    EXPECT_EQ(4u, queuedBytes(module)) << "what arrived stays queued";
    EXPECT_LT(TimedRun("serial.read({count: 4})", &out), atOnceMs);
    EXPECT_EQ("abcd", out);

    ASSERT_TRUE(writeBytes(peer, "efghi"));
    ASSERT_TRUE(waitQueued(module, 5));
    // Five bytes are queued and only three are asked for, so the read takes the first three in
    // order; the later count of 2.9 is cut down to 2.
    EXPECT_EQ("efg", Run("serial.read({count: 3})"));
    EXPECT_EQ(2u, queuedBytes(module)) << "bytes beyond the count stay for the next read";
    EXPECT_EQ("hi", Run("serial.read({count: 2.9})"));
}

// The thread sleeps 100 ms, well short of atOnceMs, and then writes four bytes from the peer; a
// read that sat out its budget instead of returning on arrival would exceed atOnceMs.
DWORD WINAPI writeLate(LPVOID port)
{
    Sleep(100);
    return writeBytes((HANDLE)port, "late") ? 0 : 1;
}

TEST_F(SerialPortTest, AReadReturnsAsSoonAsItsBytesArrive)
{
    OpenPort();
    /* The bytes come while the read polls: it takes them without waiting out the budget. */
    HANDLE writer = CreateThread(NULL, 0, writeLate, peer, 0, NULL);
    ASSERT_NE((HANDLE)NULL, writer);
    std::string out;
    double ms = TimedRun("serial.read({count: 4})", &out);
    // The writer thread is joined before its handle is closed so the next test cannot see its
    // bytes; its exit code is not checked, because the read result already shows whether all four
    // bytes arrived.
    WaitForSingleObject(writer, 5000);
    CloseHandle(writer);
    EXPECT_EQ("late", out);
    EXPECT_LT(ms, atOnceMs);
}

TEST_F(SerialPortTest, EveryByteValueTravelsUnchangedBothWays)
{
    OpenPort();
    std::string all;
    // The script compares each character code with its index and collects the indexes that differ,
    // so "256:" means full length and an empty list of mismatches.
    for (int i = 0; i < 256; i++) all += (char)i;
    ASSERT_TRUE(writeBytes(peer, all));
    EXPECT_EQ("256:", Run("var r = serial.read({count: 256}); var bad = [];"
                          "for (var i = 0; i < r.length; i++) if (r.charCodeAt(i) !== i) bad.push(i);"
                          "r.length + ':' + bad.join(',')"));

    EXPECT_EQ("5", Run("serial.write({content: String.fromCharCode(0, 0x80, 0xff, 0x41, 0)})"));
    // The expected string is built with an explicit length of 5 so the embedded zero bytes are
    // kept, and both sides are compared as hex text so a mismatch shows readable bytes.
    EXPECT_EQ(bytesAsText(std::string("\0\x80\xff\x41\0", 5)), bytesAsText(readBytes(peer, 5)));
    EXPECT_EQ("256", Run("var s = ''; for (var i = 0; i < 256; i++) s += String.fromCharCode(i);"
                         "serial.write({content: s})"));
    EXPECT_EQ(bytesAsText(all), bytesAsText(readBytes(peer, 256)));
    // The 100 ms pause gives a stray trailing byte time to arrive before the peer's queue is
    // checked for emptiness.
    Sleep(100);
    EXPECT_EQ(0u, queuedBytes(peer)) << "exactly the content, no terminating zero";
}

TEST_F(SerialPortTest, WriteDiscardsUnreadInputFirst)
{
    OpenPort();
    HANDLE module = ModuleHandle();
    // The three bytes queued at the module are expected to be gone after a one-byte write, while
    // the peer still receives that byte and later input is read normally.
    ASSERT_TRUE(writeBytes(peer, "old"));
    ASSERT_TRUE(waitQueued(module, 3));
    EXPECT_EQ("1", Run("serial.write({content: 'x'})"));
    EXPECT_EQ(0u, queuedBytes(module)) << "the unread input is gone";
    EXPECT_EQ("x", readBytes(peer, 1));
    ASSERT_TRUE(writeBytes(peer, "new"));
    EXPECT_EQ("new", Run("serial.read({count: 3})"));
}

TEST_F(SerialPortTest, WriteWithoutContentSendsNothing)
{
    OpenPort();
    struct Row {
        const char* params;
    } rows[] = {{"{}"}, {"{content: ''}"}, {"{content: undefined}"}, {"{content: null}"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        EXPECT_EQ("0", Run(std::string("serial.write(") + row.params + ")"));
    }
    Sleep(100);
    EXPECT_EQ(0u, queuedBytes(peer));
    EXPECT_EQ("5", Run("serial.write({content: 'hello'})"));
    EXPECT_EQ("hello", readBytes(peer, 5));
}

/* The content goes out as the bytes of the one value write reads, however a
   getter or a toString answers when asked again: nothing of another value,
   nothing beyond it. answered counts the getter's and toString's answers. A
   value that script cannot turn into text (a Symbol, a toString that throws)
   sends nothing, and the host records its failed conversion. */
TEST_F(SerialPortTest, WriteSendsTheBytesOfTheOneContentValueRead)
{
    OpenPort();
    // In the script, BIG comes from new Array(4097).join('Z'), which joins 4097 empty slots with
    // 4096 'Z's, so it equals big.
    const std::string big(4096, 'Z'); /* small enough for the pty pair to hold: the peer reads after the write */
    struct Row {
        const char* what;
        const char* params;
        std::string sent;
        int answers;
        bool refused = false; /* the host recorded a failed conversion */
    } rows[] = {
        {"a getter, short then long", "{get content() { return answer('a', BIG); }}", "a", 1},
        {"a getter, long then short", "{get content() { return answer(BIG, 'a'); }}", big, 1},
        {"a getter, zero byte inside", "{get content() { return answer('a\\x00b', 'longer'); }}",
         std::string("a\0b", 3), 1},
        {"an object's toString", "{content: {toString: function () { return answer('object', 'object'); }}}",
         "object", 1},
        {"a toString, short then long", "{content: {toString: function () { return answer('a', BIG); }}}", "a", 1},
        {"a toString, long then short", "{content: {toString: function () { return answer(BIG, 'a'); }}}", big, 1},
        {"an object's text ends at a zero byte", "{content: {toString: function () { return answer('a\\x00b', ''); }}}",
         "a", 1},
        {"a number", "{content: 42}", "42", 0},
        {"a number with a fraction", "{content: -2.5}", "-2.5", 0},
        {"a number outside 31 bits", "{content: -1073741824}", "-1073741824", 0},
        {"a Symbol", "{content: Symbol('x')}", "", 0, true},
        {"a toString that throws", "{content: {toString: function () { answered++; throw new TypeError('no text'); }}}",
         "", 1, true},
    };
    // answer gives its first argument only on the first call and the second argument afterwards,
    // so any second read or conversion of content would send different text; answered counts every
    // call.
    Run("var answered = 0, BIG = new Array(" + std::to_string(big.size() + 1) + ").join('Z');"
        "function answer(first, later) { return answered++ === 0 ? first : later; }");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConversionErrors().clear();
        // write's result is the number of bytes it sent, so it must match the length of the
        // expected bytes.
        EXPECT_EQ(std::to_string(row.sent.size()), Run(std::string("answered = 0; serial.write(") + row.params + ")"));
        EXPECT_EQ(std::to_string(row.answers), Run("String(answered)")) << "read and converted once";
        EXPECT_EQ(row.refused, !ConversionErrors().empty()) << joinLines(ConversionErrors());
        // The expected bytes are read first; then, after 50 ms, whatever is still queued is also
        // taken, so an overlong send shows up in the size check.
        std::string got = readBytes(peer, (DWORD)row.sent.size());
        Sleep(50);
        got += readBytes(peer, queuedBytes(peer));
        EXPECT_EQ(row.sent.size(), got.size());
        EXPECT_TRUE(row.sent == got) << "sent begins " << bytesAsText(got.substr(0, 8));
    }
}

TEST_F(SerialPortTest, CountsThatCannotBeReadGiveTheEmptyStringAtOnce)
{
    OpenPort();
    ASSERT_TRUE(writeBytes(peer, "zz"));
    ASSERT_TRUE(waitQueued(ModuleHandle(), 2));
    /* below 0; beyond a budget that fits an int (15 x 143165577 > 2^31 - 1); not a number */
    const char* counts[] = {"-1", "-0.5 - 1", "-2147483648", "143165577", "2147483647", "1e12", "'many'"};
    for (const char* count : counts) {
        SCOPED_TRACE(count);
        std::string out;
        EXPECT_LT(TimedRun(std::string("serial.read({count: ") + count + "}).length", &out), atOnceMs);
        EXPECT_EQ("0", out);
    }
    EXPECT_EQ(2u, queuedBytes(ModuleHandle())) << "nothing was taken";
    // Unreadable counts must also leave no report from the host, not just an empty answer.
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
}

// The exact sequence of host calls shows that only a transfer with a usable count or content
// suspends the request and resumes it around the port I/O, while a count of -1 or non-object
// params skip straight to the result.
TEST_F(SerialPortTest, TransfersRunWithTheRequestSuspendedAndNothingElseCalled)
{
    OpenPort();
    ASSERT_TRUE(writeBytes(peer, "q"));
    ASSERT_TRUE(waitQueued(ModuleHandle(), 1));
    struct Row {
        const char* script;
        std::vector<std::string> calls;
    } rows[] = {
        {"serial.read({count: 1})",
         {"getPrivate", "getNumberProperty", "suspendRequest", "resumeRequest", "newStringFromBytes"}},
        {"serial.read({count: -1})", {"getPrivate", "getNumberProperty", "newStringFromBytes"}},
        {"serial.read(7)", {"getPrivate", "newStringFromBytes"}},
        {"serial.write({content: 'w'})",
         {"getPrivate", "getPropertyValue", "getStringBytes", "getStringLength", "suspendRequest", "resumeRequest",
          "newNumberValue"}},
        {"serial.write(7)", {"getPrivate", "newNumberValue"}},
        {"serial.set({})", {"getPrivate", "getNumberProperty", "getNumberProperty", "getNumberProperty",
                            "getNumberProperty"}},
        {"serial.open({})", {"getPrivate", "getNumberProperty", "getNumberProperty", "getNumberProperty",
                             "getNumberProperty", "newNumberValue", "defineProperty"}},
        {"serial.close()", {"getPrivate"}},
        {"serial.open({port: 'COM9'})", {"getPrivate", "getStringProperty"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        // Logging is switched on only around Run and cleared for each row, so calls from set-up or
        // from earlier rows are not counted.
        hostSetCallLog(host, true);
        hostCallLog(host).clear();
        Run(row.script);
        hostSetCallLog(host, false);
        EXPECT_EQ(row.calls, hostCallLog(host));
    }
    // The 'q' queued before the rows was consumed by the first read row, and the 'w' from the
    // write row must now be waiting at the peer, showing that the logged write really sent its
    // byte.
    EXPECT_EQ("w", readBytes(peer, 1));
}

} // namespace
