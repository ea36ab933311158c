/* message_unit_test.cpp: the module's own code linked in, with an allocator of
   the test's that can fail: the method table, the escaping and the message text,
   delivery to the host, and every allocation failure of the module. */
#include <limits.h>
#include <string.h>

#include <map>

#include "mqtt_private.h"
#include "mqtt_test_support.h"

// Declared here so the test can run the module's entry point itself, handing it a host API of its
// own.
extern "C" int initModule(ScriptContext cx, HostModuleApi* api);

/* ---- the test's allocator, standing in for module_memory.cpp ---- */

static int g_allocations;         /* calls so far */
// Holds an absolute call number, compared with g_allocations; failAllocation turns "the n-th from
// now" into that number.
static int g_failAllocation;      /* this call (1-based) fails; 0: none does */
// Records the size of the latest request so a test can check that a copy was sized exactly.
static size_t g_lastRequest;
// Maps each live block to its size. The fixtures compare its size before and after a test to find
// module memory left over.
static std::map<void*, size_t> g_liveBlocks;

// Each call is counted, even one made to fail. The failing call returns before malloc, so it
// leaves no entry in g_liveBlocks.
void* allocModuleMemory(size_t bytes)
{
    g_allocations++;
    g_lastRequest = bytes;
    if (g_failAllocation && g_allocations == g_failAllocation) return nullptr;
    // A request for zero bytes still gets a real block of its own, so it can be recorded and freed
    // like any other.
    void* p = malloc(bytes ? bytes : 1);
    g_liveBlocks[p] = bytes;
    return p;
}

void freeModuleMemory(void* memory)
{
    // A null pointer is ignored, so cleanup after a failed allocation may pass it straight in.
    if (!memory) return;
    g_liveBlocks.erase(memory);
    free(memory);
}

namespace {

/* Fails the n-th allocation from now on (1 is the next one). */
void failAllocation(int n) { g_failAllocation = n ? g_allocations + n : 0; }

// Copies and frees in one step, so a comparison leaves no live block behind. A null result becomes
// "(null)" and fails the comparison readably instead of crashing.
std::string takeText(char* text)
{
    std::string out = text ? text : "(null)";
    freeModuleMemory(text);
    return out;
}

class MessageUnitTest : public ::testing::Test {
protected:
    size_t liveBefore = 0;
    void SetUp() override
    {
        // Resets failure injection in case a test ended while a failure was still armed.
        g_failAllocation = 0;
        liveBefore = g_liveBlocks.size();
    }
    void TearDown() override
    {
        g_failAllocation = 0;
        EXPECT_EQ(liveBefore, g_liveBlocks.size()) << "module memory left over";
    }
};

// The expected nargs are listed per method; the loop checks name, nargs, a non-null call, and zero
// flags and extra.
TEST_F(MessageUnitTest, TheMethodTableListsSevenMethodsInOrder)
{
    struct Row {
        const char* name;
        uint16_t nargs;
    } rows[] = {{"open", 1},      {"close", 0},       {"loop", 0},   {"getErrorMsg", 1},
                {"subscribe", 1}, {"unsubscribe", 1}, {"publish", 0}};
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(rows[i].name, mqttMethods[i].name);
        EXPECT_EQ(rows[i].nargs, mqttMethods[i].nargs);
        EXPECT_NE(nullptr, mqttMethods[i].call);
        EXPECT_EQ(0, mqttMethods[i].flags);
        EXPECT_EQ(0u, mqttMethods[i].extra);
    }
    // The entry after the seventh must be the terminator, with a null name and a null call.
    EXPECT_EQ(nullptr, mqttMethods[7].name);
    EXPECT_EQ(nullptr, mqttMethods[7].call);
    EXPECT_EQ(nullptr, emptyTable[0].name);
    EXPECT_EQ(nullptr, emptyTable[0].call);
}

/* initModule hands the class handle on as an int: a handle whose low 32 bits
   are zero (possible in the 64-bit build only) must not read as a failure. */
void* g_fakeClass;
// Ignores every argument and returns whatever handle the current row has set.
void* fakeDefineClass(ScriptContext, const char*, NativeFunction, int, const void*, const MethodSpec*, const void*,
                      const MethodSpec*, FinalizeFunction)
{
    return g_fakeClass;
}

TEST_F(MessageUnitTest, InitModuleReportsAnyClassHandleAsSuccess)
{
    HostModuleApi fake;
    memset(&fake, 0, sizeof fake);
    fake.defineClass = fakeDefineClass;
    // initModule is given &fake, a local, and may keep it as g_hostApi. The saved pointer is put
    // back at the end so later tests do not reach this object.
    HostModuleApi* kept = g_hostApi;
    struct Row {
        uintptr_t handle;
        bool success;
    } rows[] = {{0, false}, {0x1000, true}, {(uintptr_t)UINTPTR_MAX << 16, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handle);
        g_fakeClass = (void*)row.handle;
        EXPECT_EQ(row.success, initModule(nullptr, &fake) != 0);
    }
#if UINTPTR_MAX > 0xFFFFFFFFu
    // 1 << 32 is nonzero, but its low 32 bits are all zero, so reading it through a 32-bit int
    // would give 0.
    g_fakeClass = (void*)((uintptr_t)1 << 32);
    EXPECT_NE(0, initModule(nullptr, &fake));
#endif
    g_hostApi = kept;
}

TEST_F(MessageUnitTest, EscapingTurnsFiveBytesIntoTwoCharacterEscapesInACopySizedExactly)
{
    std::string everyByte;
    std::string everyByteEscaped;
    // Starts at 1, since the escaper takes a NUL-terminated string and byte 0 would end the text.
    for (int c = 1; c < 256; c++) {
        everyByte += (char)c;
        switch (c) {
        case '"': everyByteEscaped += "\\\""; break;
        case '\\': everyByteEscaped += "\\\\"; break;
        case '\n': everyByteEscaped += "\\n"; break;
        case '\r': everyByteEscaped += "\\r"; break;
        case '\t': everyByteEscaped += "\\t"; break;
        default: everyByteEscaped += (char)c;
        }
    }
    struct Row {
        std::string text, escaped;
    } rows[] = {
        {"", ""},
        {"hello", "hello"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir\\", "C:\\\\dir\\\\"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\"\"\"", "\\\"\\\"\\\""},
        {"'single' stays", "'single' stays"},
        {"\x01\x1f\x7f\x80\xff", "\x01\x1f\x7f\x80\xff"},
        {everyByte, everyByteEscaped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(codeList(row.text));
        char* copy = escapeForScript(row.text.c_str());
        ASSERT_NE(nullptr, copy);
        // For example, say "hi" is 8 bytes and becomes 10 characters with its two escapes, so the
        // single request must be 11.
        EXPECT_EQ(row.escaped.size() + 1, g_lastRequest) << "exactly the escaped length and the NUL";
        EXPECT_EQ(row.escaped, takeText(copy));
    }
}

TEST_F(MessageUnitTest, TheTextCallsOnMessageWithTheFiveFields)
{
    EXPECT_EQ("MQTT.onMessage({type: 2, id: \"c1\", mid: 3, topic: \"a/b\", payload: \"hello\"})",
              takeText(buildMessageText("c1", 3, "a/b", "hello")));
    // INT_MIN checks that the widest negative mid is written out in full and with its sign.
    EXPECT_EQ("MQTT.onMessage({type: 2, id: \"\", mid: -2147483648, topic: \"q\\\"\", payload: \"\\\\\\n\"})",
              takeText(buildMessageText("", INT_MIN, "q\"", "\\\n")));
    EXPECT_EQ("MQTT.onMessage({type: 2, id: \"\", mid: 0, topic: \"t\", payload: \"p\"})",
              takeText(buildMessageText(nullptr, 0, "t", "p")))
        << "a record that was never opened has no id yet";
    EXPECT_EQ("MQTT.onMessage({type: 2, id: \"a\\\"b\\\\c\", mid: 1, topic: \"t\", payload: \"p\"})",
              takeText(buildMessageText("a\"b\\c", 1, "t", "p")))
        << "the id stands in its literal as the topic and payload do";
}

/* The buffer makes room for the id: long ids deliver, the widest mid too. */
TEST_F(MessageUnitTest, LongClientIdsStillFit)
{
    std::string escapes(300, '"'), escaped;
    for (int i = 0; i < 300; i++) escaped += "\\\"";
    // Each of the 300 quotes doubles to two characters, so the topic and the payload each take 600
    // characters, next to ids up to 70000 long.
    for (size_t length : {190u, 191u, 192u, 1000u, 70000u}) {
        SCOPED_TRACE(length);
        std::string id(length, 'i');
        std::string expected = "MQTT.onMessage({type: 2, id: \"" + id + "\", mid: -2147483648, topic: \"" + escaped +
                               "\", payload: \"" + escaped + "\"})";
        EXPECT_EQ(expected, takeText(buildMessageText(id.c_str(), INT_MIN, escapes.c_str(), escapes.c_str())));
    }
}

TEST_F(MessageUnitTest, AnAllocationThatFailsGivesNoText)
{
    // Fails each of the first three allocations in turn for a plain id, and each of the first four
    // when the id has a quote to escape. Whichever one fails, the result must be null and every
    // earlier block freed.
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        failAllocation(n);
        EXPECT_EQ(nullptr, buildMessageText("c1", 1, "t", "p"));
        EXPECT_EQ(liveBefore, g_liveBlocks.size()) << "what was made is freed";
    }
    for (int n = 1; n <= 4; n++) {
        SCOPED_TRACE(std::string("an id to escape, allocation ") + std::to_string(n));
        failAllocation(n);
        EXPECT_EQ(nullptr, buildMessageText("c\"1", 1, "t", "p"));
        EXPECT_EQ(liveBefore, g_liveBlocks.size()) << "what was made is freed";
    }
    failAllocation(1);
    EXPECT_EQ(nullptr, escapeForScript("x"));
    failAllocation(1);
    EXPECT_EQ(nullptr, copyText("x"));
}

/* ---- delivery through the reference host, and the module under failing memory ---- */

class ModuleUnitTest : public HostTest {
protected:
    size_t liveBefore = 0;
    void SetUp() override
    {
        HostTest::SetUp();
        g_failAllocation = 0;
        liveBefore = g_liveBlocks.size();
        // initModule is called between hostEnter and hostLeave, so it runs inside the host's
        // context rather than going through LoadModule.
        hostEnter(host);
        initModule(hostContext(host), (HostModuleApi*)hostApi(host));
        hostLeave(host);
        Run(MQTT_PRELUDE);
        Run("var HOST = '127.0.0.1', PORT = " + std::to_string(brokerPort()) + ";");
    }
    void TearDown() override
    {
        g_failAllocation = 0;
        // Collecting garbage lets the script objects' finalizers free their module records before
        // the leak count is compared.
        Run("gc();");
        HostTest::TearDown();
        EXPECT_EQ(liveBefore, g_liveBlocks.size()) << "module memory left over";
    }
    // Logs only the host calls made during this one delivery, clearing the log first and switching
    // logging off after.
    std::vector<std::string> DeliverLogged(MqttClient* client, int mid, const char* topic, const char* payload)
    {
        hostCallLog(host).clear();
        hostSetCallLog(host, true);
        deliverMessage(client, mid, topic, payload);
        hostSetCallLog(host, false);
        return hostCallLog(host);
    }
};

TEST_F(ModuleUnitTest, DeliveryRunsTheTextInItsOwnRequest)
{
    char id[] = "c1";
    // Zero-initialised, with only cx and clientId set: these are all the fields this direct
    // delivery is expected to use.
    MqttClient client = {};
    client.cx = hostContext(host);
    client.clientId = id;
    std::vector<std::string> expected = {"beginRequest", "evaluateScript", "endRequest"};
    EXPECT_EQ(expected, DeliverLogged(&client, 3, "a/b", "hello"));
    EXPECT_EQ("2 c1 3 a/b hello", Run("var m = got[0]; [m.type, m.id, m.mid, m.topic, m.payload].join(' ')"));
    EXPECT_EQ("number string number string string",
              Run("[typeof m.type, typeof m.id, typeof m.mid, typeof m.topic, typeof m.payload].join(' ')"));

    // A null payload must not even begin a request with the host.
    EXPECT_TRUE(DeliverLogged(&client, 4, "a/b", nullptr).empty()) << "an empty payload makes no call";
    client.cx = nullptr;
    // With cx null, deliverMessage must return before any host call.
    EXPECT_TRUE(DeliverLogged(&client, 5, "a/b", "x").empty()) << "no loop yet: nowhere to run";
    client.cx = hostContext(host);
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        failAllocation(n);
        // Whichever of the three allocations fails, the message is lost whole: no request is
        // begun, so nothing half-built runs.
        EXPECT_TRUE(DeliverLogged(&client, 6, "a/b", "x").empty()) << "no memory: dropped whole";
    }
    failAllocation(0);
    // With the handler deleted, the text still runs in its request and its error is reported; got
    // keeps only the first message.
    Run("delete MQTT.onMessage;");
    EXPECT_EQ(expected, DeliverLogged(&client, 7, "a/b", "x"));
    ASSERT_FALSE(hostScriptErrors(host).empty());
    // find returning 0 means the error text begins with "MQTT: ".
    EXPECT_EQ(0u, hostScriptErrors(host).back().find("MQTT: ")) << "labelled MQTT: " << hostScriptErrors(host).back();
    EXPECT_EQ("1", Run("String(got.length)"));
}

TEST_F(ModuleUnitTest, ARecordThatCannotBeHadLeavesAnUninitializedObject)
{
    // The constructor's first allocation is the record, so failing it leaves an object that has
    // none.
    failAllocation(1);
    Run("var m = new MQTT();");
    failAllocation(0);
    EXPECT_EQ("MQTT.open: MQTT not initialized", RunFails("m.open({host: HOST, port: PORT})").substr(7));
    EXPECT_EQ("MQTT.loop: mosquitto not initialized", RunFails("m.loop({})").substr(7));
    EXPECT_EQ("undefined", Run("String(m.close())"));
    // getErrorMsg must work even without a record and give the library's own text for the code.
    EXPECT_EQ(mosquitto_strerror(0), Run("m.getErrorMsg(0)"));
}

/* The set of the module's records cannot grow, at its first growth and at a
   later one: that object is left without a record, as when the record itself
   cannot be had; the objects made before keep theirs, and so does the next. */
TEST_F(ModuleUnitTest, ARecordSetThatCannotGrowLeavesThatObjectUninitialized)
{
    Run("var made = [];");
    std::vector<int> refused;
    for (int i = 0; i < 1000 && refused.size() < 2; i++) {
        int before = g_allocations;
        // Arms the second allocation of each construction. An object that needs no room in the set
        // makes only one allocation, so the armed failure never fires.
        failAllocation(2);
        Run("made.push(new MQTT());");
        failAllocation(0);
        // Exactly two allocations means the second one, the growth of the set, was made and
        // refused.
        if (g_allocations - before == 2) refused.push_back(i); /* the record, then the growth that failed */
    }
    ASSERT_EQ(2u, refused.size());
    EXPECT_EQ(0, refused[0]) << "the first record needs the set's first array";
    Run("made.push(new MQTT());");
    int last = refused[1] + 1;
    // Checks both refused objects, the ones just before and after the second refusal, an early
    // one, and one made after both refusals.
    for (int i : {refused[0], 1, refused[1] - 1, refused[1], last}) {
        std::string object = "made[" + std::to_string(i) + "]";
        SCOPED_TRACE(object);
        if (i == refused[0] || i == refused[1]) {
            EXPECT_EQ("MQTT.open: MQTT not initialized", RunFails(object + ".open({host: HOST, port: PORT})").substr(7));
        } else {
            Run(object + ".open({host: HOST, port: PORT});");
            EXPECT_EQ("0", Run("String(" + object + ".publish({topic: 't/unit/set', payload: 'p'}))"));
            Run(object + ".close();");
        }
    }
}

TEST_F(ModuleUnitTest, AnIdCopyThatCannotBeHadFailsTheOpenAndKeepsTheClient)
{
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'kept'});");
    ASSERT_EQ("true", Run("listen(m, 't/unit/id')"));
    failAllocation(1);
    // The new id cannot be copied, so the open fails with Out of memory before replacing anything.
    EXPECT_EQ("MQTT.open: Out of memory", RunFails("m.open({host: HOST, port: PORT, id: 'new'})").substr(7));
    failAllocation(0);
    Run("got = []; m.publish({topic: 't/unit/id/sync', payload: 'again'});");
    ASSERT_EQ("true", Run("pump(m, function () { return got.length > 0; })"));
    // Messages still come to the earlier client under its earlier id.
    EXPECT_EQ("kept", Run("got[0].id")) << "the earlier client and id stay";
}

TEST_F(ModuleUnitTest, AMessageWithoutMemoryIsDroppedAndTheNextOneArrives)
{
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'short'});");
    ASSERT_EQ("true", Run("listen(m, 't/unit/drop')"));
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        Run("got = [];");
        failAllocation(n);
        // Publishes the lost message first and the next message right after it, so one pump can
        // show that the failure cost only one message.
        Run("m.publish({topic: 't/unit/drop/lost', payload: 'lost'}); m.publish({topic: 't/unit/drop/next', payload: 'next'});");
        ASSERT_EQ("true", Run("pump(m, function () { return received('t/unit/drop/next').length > 0; })"));
        EXPECT_EQ("0", Run("String(received('t/unit/drop/lost').length)"));
        // Disarms any failure that did not fire before the next pass arms a new one.
        failAllocation(0);
    }
}

}  // namespace
