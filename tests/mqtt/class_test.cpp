/* class_test.cpp: class MQTT as scripts see it: registration, usage and
   not-initialized reports, error texts, close, loop, subscribe and publish. */
#include <algorithm>

#include "mqtt_test_support.h"

namespace {

// Fixture for the class tests; its one helper records which host table entries a single script
// calls, for tests that check when a method gives up or keeps its request.
class MqttClassTest : public MqttTest {
protected:
    // The log is cleared before the run so entries from earlier scripts cannot satisfy a check,
    // and logging is switched off again before a copy of the log is returned, so later Run calls
    // in the same test add nothing to it.
    std::vector<std::string> CallLogOf(const std::string& script)
    {
        hostCallLog(host).clear();
        hostSetCallLog(host, true);
        Run(script);
        hostSetCallLog(host, false);
        return hostCallLog(host);
    }
};

// Only presence is tested: neither the order nor the number of calls matters, so a close that
// logged suspendRequest twice would still pass.
bool contains(const std::vector<std::string>& log, const char* name)
{
    return std::find(log.begin(), log.end(), name) != log.end();
}

// Joining the own property names of the prototype into one string makes a missing, extra or
// reordered method fail the single comparison; the constructed object must also be an instance
// without any report.
TEST_F(MqttClassTest, InitModuleRegistersTheClassWithItsSevenMethods)
{
    EXPECT_NE(0, initResult) << "initModule hands on the class handle";
    EXPECT_EQ("function", Run("typeof MQTT"));
    EXPECT_EQ("open close loop getErrorMsg subscribe unsubscribe publish",
              Run("Object.getOwnPropertyNames(MQTT.prototype).join(' ')"));
    EXPECT_EQ("true", Run("var m = new MQTT(); m instanceof MQTT"));
    EXPECT_TRUE(Reports().empty());
}

// Each row calls a method with no argument and expects exactly one report, the fixed prefix
// followed by the usage, plus a thrown error whose text names the same usage; close has no row
// because it takes no argument and is checked after the loop.
TEST_F(MqttClassTest, TooFewArgumentsReportTheUsage)
{
    struct Row {
        const char* call;
        const char* usage;
    } rows[] = {
        {"m.open()", "MQTT.open(<params>)"},
        {"m.loop()", "MQTT.loop(<params>)"},
        {"m.getErrorMsg()", "MQTT.getErrorMsg(<errorCode>)"},
        {"m.subscribe()", "MQTT.subscribe(<param>)"},
        {"m.unsubscribe()", "MQTT.unsubscribe(<param>)"},
        {"m.publish()", "MQTT.publish(<params>)"},
    };
    // One object serves every row, so each failed call must leave it usable for the next one.
    Run("var m = new MQTT();");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        // Cleared per row so one row's report can never stand in for the next row's.
        Reports().clear();
        std::string error = RunFails(row.call);
        ASSERT_EQ(1u, Reports().size());
        EXPECT_EQ(std::string("Native function format error: ") + row.usage, Reports()[0]);
        EXPECT_NE(std::string::npos, error.find(row.usage)) << error;
    }
    Reports().clear();
    EXPECT_EQ("undefined", Run("m.close()")) << "close takes no argument";
    EXPECT_TRUE(Reports().empty());
}

/* Never opened, closed, and an object with no record at all (a method called
   on a plain object): each method reports its own not-initialized text. */
TEST_F(MqttClassTest, MethodsWithoutAClientReportNotInitialized)
{
    // loop gets timeout 0 so that, if a call wrongly found a client, the test would not stall
    // waiting.
    struct Row {
        const char* call;
        const char* report;
    } rows[] = {
        {"loop({timeout: 0})", "MQTT.loop: mosquitto not initialized"},
        {"subscribe({})", "MQTT.subscribe: mosquitto not initialized"},
        {"unsubscribe({})", "MQTT.unsubscribe: mosquitto not initialized"},
        {"publish({topic: 'x'})", "MQTT.publish: mosquitto not initialized"},
    };
    // Three objects without a client: fresh was never opened, closed was opened and closed, and
    // bare is a plain object carrying the prototype's functions, so the methods run on something
    // the constructor never touched.
    Run("var fresh = new MQTT(); var closed = new MQTT();"
        "closed.open({host: HOST, port: PORT}); closed.close();"
        "var bare = {};"
        "Object.getOwnPropertyNames(MQTT.prototype).forEach(function (k) { bare[k] = MQTT.prototype[k]; });");
    // Three objects times four rows gives twelve calls, each of which must fail with exactly one
    // report of its method's own text.
    for (const char* object : {"fresh", "closed", "bare"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(object) + "." + row.call);
            Reports().clear();
            RunFails(std::string(object) + "." + row.call);
            ASSERT_EQ(1u, Reports().size());
            EXPECT_EQ(row.report, Reports()[0]);
        }
    }
    // open on bare gives a different text from the other methods, and close and getErrorMsg
    // succeed on it: getErrorMsg(5) still returns the library's text for code 5.
    Reports().clear();
    RunFails("bare.open({host: HOST, port: PORT})");
    ASSERT_EQ(1u, Reports().size());
    EXPECT_EQ("MQTT.open: MQTT not initialized", Reports()[0]);
    EXPECT_EQ("undefined", Run("bare.close()"));
    EXPECT_EQ(mosquitto_strerror(5), Run("bare.getErrorMsg(5)"));
}

// The argument is turned into a whole number before lookup: 5.9 gives the text of code 5 and the
// string '14' that of 14; comparing 0 with 5 catches a method that ignores its argument.
TEST_F(MqttClassTest, GetErrorMsgGivesTheLibraryTextWithoutAnOpen)
{
    Run("var m = new MQTT();");
    EXPECT_EQ(mosquitto_strerror(0), Run("m.getErrorMsg(0)"));
    EXPECT_EQ(mosquitto_strerror(5), Run("m.getErrorMsg(5.9)"));
    EXPECT_EQ(mosquitto_strerror(14), Run("m.getErrorMsg('14')"));
    EXPECT_NE(Run("m.getErrorMsg(0)"), Run("m.getErrorMsg(5)"));
    EXPECT_TRUE(Reports().empty());
}

// The same opened object is closed twice; both times close must give up and take back the request
// and return undefined, and closing an object that was never opened also returns undefined without
// a report.
TEST_F(MqttClassTest, CloseTwiceReturnsNothingAndSuspendsEachTime)
{
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        std::vector<std::string> log = CallLogOf("var r = m.close(); String(r)");
        EXPECT_TRUE(contains(log, "suspendRequest"));
        EXPECT_TRUE(contains(log, "resumeRequest"));
        // r was set inside the logged script; reading it in a separate Run keeps this check out of
        // the call log.
        EXPECT_EQ("undefined", Run("String(r)"));
    }
    EXPECT_EQ("undefined", Run("String(new MQTT().close())"));
    EXPECT_TRUE(Reports().empty());
}

/* The request is given up for a pass that may wait, and kept for a pass of
   timeout 0; the wait itself shows the timeout the library got. */
TEST_F(MqttClassTest, LoopSuspendsExceptForAZeroTimeout)
{
    // Every row runs on this one connected client, so each later row also shows the client
    // survived the earlier passes.
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
    ASSERT_EQ("true", Run("listen(m, '" + Base() + "')")) << "connected and subscribed";
    struct Row {
        const char* params;
        bool suspends;
        DWORD atLeastMs, atMostMs;
    } rows[] = {
        {"{}", true, 800, 3000},       {"{timeout: 0}", false, 0, 150}, {"{timeout: 0.5}", false, 0, 150},
        {"{timeout: 100}", true, 80, 900}, {"{timeout: -7}", true, 800, 3000}, {"null", true, 800, 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.params);
        // GetTickCount is coarse, hence the wide bounds; the unsigned subtraction stays correct
        // across a wrap, e.g. 0xFFFFFF00 to 0x00000100 gives 0x200, 512 ms.
        DWORD start = GetTickCount();
        std::vector<std::string> log = CallLogOf(std::string("var rc = m.loop(") + row.params + ");");
        DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(row.suspends, contains(log, "suspendRequest"));
        EXPECT_EQ(row.suspends, contains(log, "resumeRequest"));
        // A pass returns 0 whether it waited or not.
        EXPECT_EQ("0", Run("String(rc)"));
        EXPECT_GE(elapsed, row.atLeastMs);
        EXPECT_LE(elapsed, row.atMostMs);
    }
    EXPECT_TRUE(Reports().empty());
}

/* Whether a message published now reaches the module: the peer sees its own
   message first (so the broker has routed it), then the module's own marker
   on base/sync comes back after anything routed before it. */
TEST_F(MqttClassTest, SubscribeAndUnsubscribeDefaultToEveryTopic)
{
    // The peer both publishes the probe and subscribes to its topic, so seeing its own copy shows
    // the broker has routed the probe.
    Peer peer;
    ASSERT_TRUE(peer.Connect("class-sub-peer"));
    ASSERT_TRUE(peer.Subscribe("x/" + Base() + "/#"));
    std::string base = Base(), probe = "x/" + Base() + "/probe";
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
    // subscribe({}) must cover the probe's topic, which lies outside base, proving an empty params
    // object subscribes to #.
    EXPECT_EQ("0", Run("String(m.subscribe({}))"));
    ASSERT_EQ("true", Run("listen(m, '" + base + "')"));

    ASSERT_EQ(0, peer.Publish(probe, "one"));
    ASSERT_TRUE(peer.WaitForMessages(1));
    EXPECT_EQ("true", Run("pump(m, function () { return received('" + probe + "').length == 1; })"))
        << "{} subscribes to #";

    EXPECT_EQ("0", Run("String(m.unsubscribe({}))"));
    // got is emptied, so the earlier probe "one" is no longer counted; the first marker on
    // base/again returning shows the new subscription is in place before "two" is sent.
    Run("got = []; m.subscribe({topic: '" + base + "/again'}); m.publish({topic: '" + base + "/again', payload: 's'});");
    ASSERT_EQ("true", Run("pump(m, function () { return received('" + base + "/again').length == 1; })"));
    ASSERT_EQ(0, peer.Publish(probe, "two"));
    ASSERT_TRUE(peer.WaitForMessages(2));
    Run("m.publish({topic: '" + base + "/again', payload: 's'});");
    ASSERT_EQ("true", Run("pump(m, function () { return received('" + base + "/again').length == 2; })"));
    // Zero rather than one because got was emptied above; any probe routed before the second
    // marker would have arrived first.
    EXPECT_EQ("0", Run("String(received('" + probe + "').length)")) << "{} unsubscribed from #";
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MqttClassTest, PublishSendsItsDefaultsQosAndPayloadBytesToThePeer)
{
    std::string base = Base();
    Peer peer;
    ASSERT_TRUE(peer.Connect("class-pub-peer"));
    ASSERT_TRUE(peer.Subscribe(base + "/#", 2));
    // Built with an explicit length of 7 so the zero byte stays inside; constructing from the char
    // pointer alone would stop at it.
    std::string payload("a\0b\xff\x80\n\"", 7);
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
    EXPECT_EQ("0", Run("String(m.publish({topic: '" + base + "/defaults'}))"));
    EXPECT_EQ("0", Run("String(m.publish({topic: '" + base + "/qos', payload: 'q', qos: 2.7}))"));
    EXPECT_EQ("0", Run("String(m.publish({topic: '" + base + "/bytes', payload: " + scriptLiteral(payload) + "}))"));
    Run("pump(m, function () { return false; }, 10);"); /* completes the qos 2 exchange */
    ASSERT_TRUE(peer.WaitForMessages(3));
    std::vector<PeerMessage> messages = peer.Messages();
    ASSERT_EQ(3u, messages.size());
    // Arrival order is not relied on; sorted by topic, "/bytes" comes before "/defaults" and
    // "/qos", fixing the indexes below.
    std::sort(messages.begin(), messages.end(),
              [](const PeerMessage& a, const PeerMessage& b) { return a.topic < b.topic; });
    EXPECT_EQ(base + "/bytes", messages[0].topic);
    EXPECT_EQ(payload, messages[0].payload) << "every byte, the zero byte too";
    EXPECT_EQ(base + "/defaults", messages[1].topic);
    EXPECT_EQ("", messages[1].payload);
    EXPECT_EQ(0, messages[1].qos);
    EXPECT_EQ(base + "/qos", messages[2].topic);
    EXPECT_EQ(2, messages[2].qos) << "qos 2.7 goes out as 2";
    EXPECT_TRUE(Reports().empty());
}

/* A payload goes out as the bytes of the one value publish reads, however a
   getter or a toString answers when asked again: nothing of another value,
   nothing beyond it. answered counts the getter's and toString's answers. A
   value that script cannot turn into text (a Symbol, a toString that throws)
   goes out as the empty payload, and the host records its failed conversion. */
TEST_F(MqttClassTest, APayloadGoesOutAsTheBytesOfTheOneValueRead)
{
    std::string base = Base();
    Peer peer;
    ASSERT_TRUE(peer.Connect("class-one-read-peer"));
    ASSERT_TRUE(peer.Subscribe(base + "/#", 2));
    // Matches BIG in the script: joining 65537 empty slots puts 65536 separators, each a Z.
    const std::string big(65536, 'Z');
    struct Row {
        const char* what;
        const char* payload; /* inside publish({topic, ...}) */
        std::string sent;
        int answers;
        // Defaults to false through the member initializer, so only the last two rows set it.
        bool refused = false; /* the host recorded a failed conversion */
    } rows[] = {
        {"a getter, short then long", "get payload() { return answer('a', BIG); }", "a", 1},
        {"a getter, long then short", "get payload() { return answer(BIG, 'a'); }", big, 1},
        {"a getter, zero byte inside", "get payload() { return answer('a\\x00b', 'longer'); }",
         std::string("a\0b", 3), 1},
        {"an object's toString", "payload: {toString: function () { return answer('object', 'object'); }}",
         "object", 1},
        {"a toString, short then long", "payload: {toString: function () { return answer('a', BIG); }}", "a", 1},
        {"a toString, long then short", "payload: {toString: function () { return answer(BIG, 'a'); }}", big, 1},
        {"an object's text ends at a zero byte", "payload: {toString: function () { return answer('a\\x00b', ''); }}",
         "a", 1},
        {"a number", "payload: 42", "42", 0},
        {"a number with a fraction", "payload: -2.5", "-2.5", 0},
        {"a number outside 31 bits", "payload: -1073741824", "-1073741824", 0},
        {"null", "payload: null", "", 0},
        {"a Symbol", "payload: Symbol('x')", "", 0, true},
        {"a toString that throws", "payload: {toString: function () { answered++; throw new TypeError('no text'); }}",
         "", 1, true},
    };
    // answer returns its first argument on the first call only, so a second read would change the
    // bytes: for answer('a', BIG), sending 65536 Zs instead of 'a' would show the length came from
    // another read.
    Run("var answered = 0, BIG = new Array(65537).join('Z');"
        "function answer(first, later) { return answered++ === 0 ? first : later; }"
        "var m = new MQTT(); m.open({host: HOST, port: PORT});");
    // Thirteen rows; each publishes to base/<row index>, so every message can be matched back to
    // its row whatever order it arrives in.
    size_t count = sizeof rows / sizeof rows[0];
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(rows[i].what);
        ConversionErrors().clear();
        EXPECT_EQ("0", Run("answered = 0; String(m.publish({topic: '" + base + "/" + std::to_string(i) + "', " +
                           rows[i].payload + "}))"));
        EXPECT_EQ(std::to_string(rows[i].answers), Run("String(answered)")) << "read and converted once";
        EXPECT_EQ(rows[i].refused, !ConversionErrors().empty()) << joinLines(ConversionErrors());
    }
    // Up to 250 passes of 20 ms, about five seconds, let the client send what it queued; the loop
    // stops as soon as the peer holds every message.
    for (int pass = 0; pass < 250 && peer.Messages().size() < count; pass++) Run("m.loop({timeout: 20});");
    ASSERT_TRUE(peer.WaitForMessages(count));
    std::vector<PeerMessage> messages = peer.Messages();
    ASSERT_EQ(count, messages.size());
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(rows[i].what);
        const PeerMessage* message = nullptr;
        for (const PeerMessage& m : messages) if (m.topic == base + "/" + std::to_string(i)) message = &m;
        ASSERT_NE(nullptr, message);
        // The sizes are compared on their own so a mismatch prints two lengths; the bytes use a
        // plain comparison so a failure prints the first eight codes instead of a 64 KiB string.
        EXPECT_EQ(rows[i].sent.size(), message->payload.size());
        EXPECT_TRUE(rows[i].sent == message->payload) << "sent begins " << codeList(message->payload.substr(0, 8));
    }
    EXPECT_TRUE(Reports().empty());
}

/* Retained messages reach a subscriber that comes later, flagged retain. */
TEST_F(MqttClassTest, RetainIsTheIntegerPartOfRetain)
{
    // The topic's last part is the retain text itself: 0.9 and 0 truncate to zero and must not be
    // kept, while -1, 2 and true are nonzero and must be.
    std::string base = Base();
    struct Row {
        const char* retain;
        bool kept;
    } rows[] = {{"0.9", false}, {"-1", true}, {"2", true}, {"0", false}, {"true", true}};
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
    for (const Row& row : rows)
        EXPECT_EQ("0", Run("String(m.publish({topic: '" + base + "/" + row.retain + "', payload: 'r', retain: " +
                           row.retain + "}))"));
    // Published last with retain, so the late subscriber seeing /end marks that the retained
    // messages before it are on their way.
    Run("m.publish({topic: '" + base + "/end', payload: 'e', retain: 1});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "')")) << "the broker has taken every publish";
    Peer late;
    ASSERT_TRUE(late.Connect("class-retain-late"));
    ASSERT_TRUE(late.Subscribe(base + "/#", 0));
    ASSERT_TRUE(late.WaitUntil([&] {
        for (const PeerMessage& m : late.Messages()) if (m.topic == base + "/end") return true;
        return false;
    }, 5000));
    // Gives retained messages sent alongside /end time to arrive before the list is read.
    Sleep(100);
    std::vector<PeerMessage> messages = late.Messages();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.retain);
        bool found = false;
        for (const PeerMessage& m : messages) {
            if (m.topic != base + "/" + row.retain) continue;
            found = true;
            EXPECT_TRUE(m.retain);
            EXPECT_EQ("r", m.payload);
        }
        EXPECT_EQ(row.kept, found);
    }
    // A retained publish with no payload removes the broker's retained message on that topic, so
    // rows kept above do not linger.
    Run("['-1', '2', 'true', 'end'].forEach(function (t) {"
        "  m.publish({topic: '" + base + "/' + t, retain: 1}); });"); /* clears them */
}

/* A first argument that is no object reads as an empty params object. */
TEST_F(MqttClassTest, AFirstArgumentThatIsNoObjectReadsAsEmptyParams)
{
    // null, a string, a number, undefined and true all read as {}: only publish fails, with the
    // library's MOSQ_ERR_INVAL for the missing topic rather than a report, and getErrorMsg(null)
    // reads as code 0.
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
    ASSERT_EQ("true", Run("listen(m, '" + Base() + "')"));
    EXPECT_EQ("0", Run("String(m.subscribe(null))"));
    EXPECT_EQ("0", Run("String(m.unsubscribe('topic'))"));
    EXPECT_EQ(std::to_string(MOSQ_ERR_INVAL), Run("String(m.publish(42))")) << "no topic: the library refuses";
    EXPECT_EQ("0", Run("String(m.loop(undefined))"));
    EXPECT_EQ("0", Run("String(m.loop(true))"));
    EXPECT_EQ(mosquitto_strerror(0), Run("m.getErrorMsg(null)"));
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(Violations().empty()) << joinLines(Violations());
}

/* A getter among the params closes the object. The library call that follows
   finds no client and refuses it; loop, which cannot even pick a client to
   drive, gives the answer of a client closed before the call. */
TEST_F(MqttClassTest, AGetterThatClosesTheObjectLeavesTheCallNoClient)
{
    // The getter closes m and collects garbage in the middle of the call; the call must not reach
    // the freed client, and no rule violation may appear over all four rows.
    struct Row {
        const char* call;
        const char* property;
        const char* report; /* null: the library's refusal is the answer */
    } rows[] = {
        {"subscribe", "topic", nullptr},
        {"unsubscribe", "topic", nullptr},
        {"publish", "topic", nullptr},
        {"loop", "timeout", "MQTT.loop: mosquitto not initialized"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        Reports().clear();
        // A new object per row, because the previous row's getter left its object closed.
        Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
        std::string call = std::string("String(m.") + row.call + "(Object.defineProperty({}, '" + row.property +
                           "', {get: function () { m.close(); gc(); return 'x'; }})))";
        if (!row.report) {
            EXPECT_EQ(std::to_string(MOSQ_ERR_INVAL), Run(call));
            EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
            continue;
        }
        RunFails(call);
        ASSERT_EQ(1u, Reports().size()) << joinLines(Reports());
        EXPECT_EQ(row.report, Reports()[0]);
    }
    EXPECT_TRUE(Violations().empty()) << joinLines(Violations());
}

/* The handles this process holds, from the system's handle list (which Wine
   keeps; its GetProcessHandleCount always answers 0). -1 when unavailable. */
struct SystemHandleEntry {
    // Entries are read by stepping this struct's size through the buffer, so its layout decides
    // where each owner id is read; only ownerPid is used.
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
// A count followed by that many entries; entries is declared with one element and the rest are
// read past it inside the buffer.
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry entries[1];
};
typedef LONG(WINAPI* QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
const ULONG SYSTEM_HANDLE_INFORMATION = 16;

// The buffer starts at 1 MiB and doubles while the query fails, trying 1, 2, 4, 8, 16, 32 and 64
// MiB before giving up with -1; then it counts the entries owned by this process.
long countProcessHandles()
{
    QuerySystemInformation query =
        (QuerySystemInformation)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (!query) return -1;
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    while (query(SYSTEM_HANDLE_INFORMATION, buffer.data(), (ULONG)buffer.size(), &needed) != 0) {
        if (buffer.size() >= (64u << 20)) return -1;
        buffer.resize(buffer.size() * 2);
    }
    const SystemHandleList* list = (const SystemHandleList*)buffer.data();
    long mine = 0;
    for (ULONG i = 0; i < list->count; i++)
        if (list->entries[i].ownerPid == GetCurrentProcessId()) mine++;
    return mine;
}

/* Every open client holds a mutex and a socket; finalizing its object must
   give both back. */
TEST_F(MqttClassTest, ManyObjectsFinalizedLeaveNoHandleBehind)
{
    // Skips on -1, no list, and on 0, where the count answers nothing and every comparison below
    // would pass.
    long probe = countProcessHandles();
    if (probe <= 0) GTEST_SKIP() << "no handle list of the process here";
    /* the first connect of the process sets up the network layer for good */
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT}); m.close(); m = null; gc();");
    // Taken after the warm-up connect, so handles the network layer keeps for good are not
    // mistaken for a leak.
    long before = countProcessHandles();
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT});");
    // Shows the count can see a client's handles at all; without it the equality checks below
    // could pass trivially.
    EXPECT_LT(before, countProcessHandles()) << "an open client holds handles: the count sees them";
    Run("m = null; gc();");
    EXPECT_EQ(before, countProcessHandles());
    // Two rounds of 100 objects, the second opened with distinct ids; after gc at least 100
    // finalizers must have run and the handle count must be back where it was.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "opened" : "never opened");
        int finalizedBefore = hostFinalizerCount(host);
        Run(std::string("(function () { for (var i = 0; i < 100; i++) { var m = new MQTT();") +
            (open ? " m.open({host: HOST, port: PORT, id: 'churn' + i});" : "") + " } })(); gc();");
        EXPECT_LE(100, hostFinalizerCount(host) - finalizedBefore);
        EXPECT_EQ(before, countProcessHandles());
    }
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
