/* delivery_test.cpp: received messages reaching MQTT.onMessage through a real
   broker: the object the script gets, every byte of topics and payloads, long
   client ids, and script that drives the same client from inside its loop. */
#include "mqtt_test_support.h"

namespace {

// Adds to MqttTest a second client, the Peer, which publishes from outside the module. The
// script's client therefore receives messages it did not send itself. The tick count in the peer's
// id keeps it apart from the ids the tests give their own clients.
class MqttDeliveryTest : public MqttTest {
protected:
    Peer peer;
    void SetUp() override
    {
        MqttTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function, so this check keeps the
        // peer from trying to connect when no broker port was given.
        if (IsSkipped()) return;
        ASSERT_TRUE(peer.Connect(("peer-" + std::to_string(GetTickCount())).c_str()));
    }
    /* Pumps m until a message on topic arrived; the marker travels after the others. */
    void PumpUntil(const std::string& topic)
    {
        // pump in the prelude makes at most 250 loop passes of up to 20 ms each, so a marker that
        // never comes fails here after about five seconds rather than hanging.
        ASSERT_EQ("true", Run("pump(m, function () { return received(" + scriptLiteral(topic) + ").length > 0; })"))
            << "nothing arrived on " << topic;
    }
};

TEST_F(MqttDeliveryTest, HelloOnABFromC1WithMid3)
{
    // The client's own sync message is published at QoS 0 before the peer sends anything, and
    // PumpUntil waits for it, so the subscription is known to be in force before the QoS 1
    // messages go out.
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'c1'}); m.subscribe({topic: 'a/b', qos: 1});"
        "m.publish({topic: 'a/b', payload: 'sync'});");
    PumpUntil("a/b");
    // Empties got so that indices 0 to 2 count only the peer's three messages and not the sync.
    Run("got = [];");
    for (const char* payload : {"one", "two", "hello"}) ASSERT_EQ(0, peer.Publish("a/b", payload, 1));
    ASSERT_EQ("true", Run("pump(m, function () { return got.length == 3; })"));
    // Checks the order of the properties as well as their presence: Object.keys reports them in
    // the order the delivered object was built.
    EXPECT_EQ("type,id,mid,topic,payload", Run("Object.keys(got[2]).join(',')"));
    EXPECT_EQ("{\"type\":2,\"id\":\"c1\",\"mid\":3,\"topic\":\"a/b\",\"payload\":\"hello\"}",
              Run("JSON.stringify(got[2])"));
    // The test expects the peer's three QoS 1 messages to reach this client with mids 1, 2 and 3
    // in order. The sync went out at QoS 0, so it used none of them.
    EXPECT_EQ("1 2", Run("got[0].mid + ' ' + got[1].mid"));
}

/* Each row goes over the wire from the peer and is compared, character code by
   character code, with the bytes that went out (up to a first zero byte). */
TEST_F(MqttDeliveryTest, PayloadBytesArriveUnchangedUpToAZeroByte)
{
    // Byte 0 is kept out of both runs because a zero byte cuts the text; the last two rows test
    // that on their own.
    std::string high, controls;
    for (int c = 0x80; c <= 0xFF; c++) high += (char)c;
    for (int c = 1; c < 0x20; c++) controls += (char)c;
    controls += '\x7f';
    struct Row {
        const char* what;
        std::string sent, received;
    } rows[] = {
        {"plain", "hello", "hello"},
        {"double quotes", "say \"hi\"", "say \"hi\""},
        {"backslashes", "C:\\dir\\", "C:\\dir\\"},
        {"a lone trailing backslash", "end\\", "end\\"},
        {"line feed, carriage return, tab", "a\nb\r\nc\td", "a\nb\r\nc\td"},
        {"single quotes", "it's", "it's"},
        {"the text cannot end early", "\"}); got = null; ({\"", "\"}); got = null; ({\""},
        {"bytes 0x80 to 0xFF", high, high},
        {"other control bytes", controls, controls},
        {"a zero byte cuts", std::string("ab\0cd", 5), "ab"},
        {"a zero byte first", std::string("\0ab", 3), ""},
        {"a long payload", std::string(100000, 'x') + "\"\\", std::string(100000, 'x') + "\"\\"},
    };
    std::string base = Base();
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'bytes'});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
    int n = 0;
    // Each row gets its own topic, p0 to p11, so each row's arrival and bytes can be checked apart
    // from the others.
    for (const Row& row : rows) ASSERT_EQ(0, peer.Publish(base + "/p" + std::to_string(n++), row.sent));
    ASSERT_EQ(0, peer.Publish(base + "/end", "end"));
    PumpUntil(base + "/end");
    n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string topic = base + "/p" + std::to_string(n++);
        // Every row must bring exactly one call, even "a zero byte first", whose text comes out
        // empty. Only a payload with no bytes at all is skipped, as AnEmptyPayloadMakesNoCall
        // shows.
        EXPECT_EQ("1", Run("String(received('" + topic + "').length)"));
        EXPECT_EQ(codeList(row.received), Run("codes(received('" + topic + "')[0].payload)"));
        // Even an empty result must reach the script as a string, not as null or undefined.
        EXPECT_EQ("string", Run("typeof received('" + topic + "')[0].payload"));
    }
    // If a payload broke out of its literal, as the "text cannot end early" row tries to, the
    // script would fail or run foreign code. A clean error list shows that no row did.
    EXPECT_TRUE(hostScriptErrors(host).empty()) << joinLines(hostScriptErrors(host));
}

TEST_F(MqttDeliveryTest, TopicsArriveUnchanged)
{
    struct Row {
        const char* what;
        std::string suffix;
    } rows[] = {
        {"double quote", "say \"x\""},
        {"backslash", "back\\slash\\"},
        {"single quote", "it's"},
        {"the text cannot end early", "\"}); got = null; ({\""},
        {"UTF-8 bytes", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    std::string base = Base();
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'topics'});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
    // The row's description travels as the payload, so the check below can find each message by
    // its payload and then compare its topic.
    for (const Row& row : rows) ASSERT_EQ(0, peer.Publish(base + "/" + row.suffix, row.what));
    ASSERT_EQ(0, peer.Publish(base + "/end", "end"));
    PumpUntil(base + "/end");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string topic = base + "/" + row.suffix;
        // x.length == 1 ? ... : 'none' makes a missing or doubled message fail the comparison with
        // a readable value instead of throwing on x[0].
        EXPECT_EQ(codeList(topic), Run("var x = got.filter(function (x) { return x.payload === " +
                                       scriptLiteral(row.what) + "; }); x.length == 1 ? codes(x[0].topic) : 'none'"));
    }
    EXPECT_TRUE(hostScriptErrors(host).empty()) << joinLines(hostScriptErrors(host));
}

TEST_F(MqttDeliveryTest, AnEmptyPayloadMakesNoCall)
{
    std::string base = Base();
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'empty'});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
    // Replaces the prelude's handler so that every call is counted, including any call for the
    // empty payload.
    Run("var calls = 0; MQTT.onMessage = function (x) { calls++; got.push(x); };");
    ASSERT_EQ(0, peer.Publish(base + "/empty", ""));
    ASSERT_EQ(0, peer.Publish(base + "/end", "end"));
    PumpUntil(base + "/end");
    // Only the end marker may count: the publish with no payload bytes must bring no call at all.
    EXPECT_EQ("1", Run("String(calls)"));
}

/* Every client delivers, whatever the length of its id. */
TEST_F(MqttDeliveryTest, LongClientIdsDeliver)
{
    for (int length : {190, 191, 1000}) {
        SCOPED_TRACE(length);
        std::string base = Base() + "/" + std::to_string(length);
        // new Array(n + 1).join('L') gives n letters: for 190, Array(191) has 191 empty slots and
        // 190 separators.
        Run("got = []; var m = new MQTT(); m.open({host: HOST, port: PORT, id: new Array(" +
            std::to_string(length + 1) + ").join('L')});");
        ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
        // The peer publishes at QoS 1, so this also checks a mid-carrying delivery with each id
        // length.
        ASSERT_EQ(0, peer.Publish(base + "/x", "from the peer", 1));
        PumpUntil(base + "/x");
        EXPECT_EQ(std::to_string(length) + " from the peer",
                  Run("var x = received('" + base + "/x')[0]; x.id.length + ' ' + x.payload"));
        // Closing before the next pass drops the previous client before m is bound to a new one.
        Run("m.close();");
    }
}

/* An id is the script's own text: quotes and backslashes in it come back as given. */
TEST_F(MqttDeliveryTest, IdsWithQuotesAndBackslashesArriveUnchanged)
{
    int n = 0;
    for (const char* id : {"say \"hi\"", "back\\slash\\", "\\\"", "it's"}) {
        SCOPED_TRACE(id);
        std::string base = Base() + "/" + std::to_string(n++);
        Run("got = []; var m = new MQTT(); m.open({host: HOST, port: PORT, id: " + scriptLiteral(id) + "});");
        // m.id must give back the very characters the script passed, not an escaped form.
        EXPECT_EQ(codeList(id), Run("codes(m.id)"));
        ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
        // The id comes back a second time, inside the delivered message, where the module has put
        // it into script text.
        EXPECT_EQ(codeList(id), Run("codes(received('" + base + "/sync')[0].id)"));
        Run("m.close();");
    }
    EXPECT_TRUE(hostScriptErrors(host).empty()) << joinLines(hostScriptErrors(host));
}

TEST_F(MqttDeliveryTest, AHandlerPublishesOnItsOwnClientWithoutBlocking)
{
    std::string base = Base();
    // The peer subscribes before the script's client exists, so the pong cannot be missed.
    ASSERT_TRUE(peer.Subscribe(base + "/pong"));
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'echo'});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
    // The handler publishes, subscribes and unsubscribes on the very client whose loop is
    // delivering to it. It records each return code so the test can see that none of them failed.
    Run("var codesSeen = []; MQTT.onMessage = function (x) { got.push(x);"
        "  if (x.topic !== '" + base + "/ping') return;"
        "  codesSeen.push(m.publish({topic: '" + base + "/pong', payload: 'pong ' + x.payload, qos: 1}));"
        "  codesSeen.push(m.subscribe({topic: '" + base + "/other'}), m.unsubscribe({topic: '" + base + "/other'}));"
        "};");
    ASSERT_EQ(0, peer.Publish(base + "/ping", "1"));
    PumpUntil(base + "/ping");
    /* the library writes what a callback sends on its next pass */
    Run("pump(m, function () { return false; }, 10);");
    // The pong is checked at the peer, an independent client, so it shows that the broker really
    // received it.
    ASSERT_TRUE(peer.WaitUntil([&] { return !peer.Messages().empty(); }, 2000)) << "the pong went out";
    EXPECT_EQ("pong 1", peer.Messages()[0].payload);
    // Zero is MOSQ_ERR_SUCCESS for each of the three calls made from inside the handler.
    EXPECT_EQ("0,0,0", Run("codesSeen.join(',')"));
}

/* Delivery inside a pass that keeps the request nests its own request. */
TEST_F(MqttDeliveryTest, AZeroTimeoutLoopDeliversToo)
{
    std::string base = Base();
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'zero'});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
    ASSERT_EQ(0, peer.Publish(base + "/x", "now"));
    // With a zero timeout each loop pass returns at once, so the loop repeats until the message is
    // there or five seconds pass.
    EXPECT_EQ("now", Run("var t = Date.now(); while (!received('" + base + "/x').length && Date.now() - t < 5000)"
                         "  m.loop({timeout: 0}); received('" + base + "/x')[0].payload"));
}

/* Script run from inside a client's loop pass closes, reopens or loops that
   very client: the client is not destroyed under the library, nor re-entered. */
TEST_F(MqttDeliveryTest, AHandlerCannotPullTheClientFromUnderItsLoop)
{
    std::string base = Base();
    // The will is published by the broker only if a client goes away without disconnecting. This
    // subscription lets the end of the test see whether any client was dropped.
    ASSERT_TRUE(peer.Subscribe(base + "/will"));
    struct Row {
        const char* what;
        const char* handler;   /* runs on the first message of base/go */
        const char* afterward; /* evaluated after the loop returned */
        const char* expected;
    } rows[] = {
        {"close", "m.close();", "String(rc) + ' ' + (function () { try { m.loop({timeout: 0}); return 'looped'; }"
                                " catch (e) { return e.message; } })()",
         "0 MQTT.loop: mosquitto not initialized"},
        {"loop", "try { m.loop({timeout: 0}); inner = 'looped'; } catch (e) { inner = e.message; }",
         "String(rc) + ' ' + inner", "0 MQTT.loop: called from MQTT.onMessage during this client's loop"},
        {"open", "m.open({host: HOST, port: PORT, id: 'reborn'});", "String(rc) + ' ' + m.id", "0 reborn"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string topic = base + "/" + std::to_string(n++);
        Run("got = []; var inner = '', rc = -1, m = new MQTT(); m.open({host: HOST, port: PORT, id: 'driven', will:"
            " {topic: '" + base + "/will', payload: 'dropped'}});");
        ASSERT_EQ("true", Run("listen(m, '" + topic + "')"));
        // !fired++ limits the handler to the first go message. fired still rises on every later go
        // message, which the check below uses.
        Run(std::string("var fired = 0; MQTT.onMessage = function (x) { got.push(x); if (x.topic === '") + topic +
            "/go' && !fired++) { " + row.handler + " } };");
        // Two messages are sent so the loop has more to deliver after the handler has closed,
        // looped or reopened the client.
        ASSERT_EQ(0, peer.Publish(topic + "/go", "1"));
        ASSERT_EQ(0, peer.Publish(topic + "/go", "2"));
        // The loop stops as soon as fired is set. fired == 1 shows that the pass which ran the
        // handler delivered no second go message.
        ASSERT_EQ("true", Run("var t = Date.now(); while (!fired && Date.now() - t < 5000) rc = m.loop({timeout: 20});"
                              " fired == 1"));
        // In every row the outer loop still returns 0. Only afterward does the "close" row show
        // that the client is gone, and the "loop" row that the nested call was refused.
        EXPECT_EQ(row.expected, Run(row.afterward));
        if (std::string(row.what) == "open") {
            ASSERT_EQ("true", Run("listen(m, '" + topic + "/again')")) << "the new client works";
            EXPECT_EQ("reborn", Run("received('" + topic + "/again/sync')[0].id"));
        }
        // Puts the plain handler back before closing, so the row's handler cannot act again during
        // the close.
        Run("MQTT.onMessage = function (x) { got.push(x); }; m.close();");
    }
    // Gives the broker time to forward any will before the peer's messages are read.
    Sleep(200);
    EXPECT_TRUE(peer.Messages().empty()) << "every client was disconnected, none just dropped";
    EXPECT_TRUE(hostScriptErrors(host).empty()) << joinLines(hostScriptErrors(host));
}

}  // namespace
