/* open_test.cpp: MQTT.open against the test broker: defaults, the connection
   properties, refusals, a second open, TLS settings and the last will. */
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "mqtt_test_support.h"

namespace {

class MqttOpenTest : public MqttTest {
protected:
    /* The one report of a failed open, split into its code and text. */
    void ExpectCodeReport(const std::string& script, int expectedCode)
    {
        Reports().clear();
        RunFails(script);
        ASSERT_EQ(1u, Reports().size());
        int code = -1;
        ASSERT_EQ(1, sscanf(Reports()[0].c_str(), "MQTT.open:%d:", &code)) << Reports()[0];
        if (expectedCode >= 0) {
            EXPECT_EQ(expectedCode, code);
        }
        EXPECT_NE(0, code);
        if (code != MOSQ_ERR_ERRNO) { /* that text is the C library's, of an errno gone by now */
            EXPECT_EQ("MQTT.open:" + std::to_string(code) + ":" + mosquitto_strerror(code), Reports()[0]);
        }
    }
};

/* Property, value, writable, enumerable, for every connection property. */
const char DESCRIBE[] = "['id', 'host', 'port', 'keepAlive'].map(function (k) {"
                        "  var d = Object.getOwnPropertyDescriptor(m, k);"
                        "  return d ? k + '=' + JSON.stringify(d.value) + (d.writable ? ' w' : ' r') +"
                        "  (d.enumerable ? 'e' : '-') : k + ' absent'; }).join(', ')";

TEST_F(MqttOpenTest, AnEmptyParamsObjectTakesEveryDefault)
{
    if (envText("MQTT_DEFAULT_BROKER") != "1") GTEST_SKIP() << "port 1883 is not served by the test broker";
    for (const char* params : {"{}", "null", "undefined", "'text'"}) {
        SCOPED_TRACE(params);
        Run("var m = new MQTT(); var r = m.open(" + std::string(params) + ");");
        EXPECT_EQ("true", Run("String(r === false)"));
        EXPECT_EQ("id=\"\" re, host=\"localhost\" re, port=1883 re, keepAlive=10 re", Run(DESCRIBE));
        Run("m.id = 'x'; m.host = 'y'; m.port = 1; m.keepAlive = 2;");
        EXPECT_EQ("id=\"\" re, host=\"localhost\" re, port=1883 re, keepAlive=10 re", Run(DESCRIBE))
            << "assignments do not change them";
        EXPECT_EQ("true", Run("listen(m, '" + Base() + "')")) << "connected for real";
        EXPECT_EQ("", Run("received('" + Base() + "/sync')[0].id")) << "messages carry the id given, ''";
        Run("m.close(); got = [];");
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MqttOpenTest, TheGivenSettingsBecomeTheProperties)
{
    Run("var m = new MQTT(); var r = m.open({host: HOST, port: PORT + 0.7, keepAlive: 30.5, id: 'props'});");
    EXPECT_EQ("true", Run("String(r === false)"));
    EXPECT_EQ("id=\"props\" re, host=\"127.0.0.1\" re, port=" + std::to_string(brokerPort()) +
                  " re, keepAlive=30 re",
              Run(DESCRIBE));
    EXPECT_EQ("true", Run("listen(m, '" + Base() + "')")) << "the integer part of the port was used";
    EXPECT_EQ("props", Run("received('" + Base() + "/sync')[0].id"));
    EXPECT_TRUE(Reports().empty());
}

/* The request is given up around the connect only (and around the release of
   an earlier client); every setting is read before; the finalizer keeps it. */
TEST_F(MqttOpenTest, OnlyTheConnectAndAReleaseAreSuspended)
{
    auto logOf = [&](const std::string& script) {
        hostCallLog(host).clear();
        hostSetCallLog(host, true);
        Run(script);
        hostSetCallLog(host, false);
        std::vector<std::string> log = hostCallLog(host);
        return log;
    };
    auto count = [](const std::vector<std::string>& log, const char* name) {
        return (int)std::count(log.begin(), log.end(), name);
    };
    const std::string open = "m.open({host: HOST, port: PORT, id: 'susp', will: {topic: 'w', payload: 'p', qos: 1}});";
    Run("var m = new MQTT();");
    std::vector<std::string> first = logOf(open);
    EXPECT_EQ(1, count(first, "suspendRequest"));
    EXPECT_EQ(1, count(first, "resumeRequest"));
    auto suspended = std::find(first.begin(), first.end(), "suspendRequest");
    EXPECT_EQ(0, std::count(suspended, first.end(), "getStringProperty") +
                     std::count(suspended, first.end(), "getNumberProperty") +
                     std::count(suspended, first.end(), "getPropertyValue"))
        << "every setting is read before the connect";
    std::vector<std::string> second = logOf(open);
    EXPECT_EQ(2, count(second, "suspendRequest")) << "the earlier client is released first";
    EXPECT_EQ(2, count(second, "resumeRequest"));
    int finalized = hostFinalizerCount(host);
    std::vector<std::string> finalizer = logOf("m = null; gc();");
    EXPECT_LT(finalized, hostFinalizerCount(host));
    EXPECT_EQ(0, count(finalizer, "suspendRequest")) << "the finalizer keeps the request";
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MqttOpenTest, ARefusedConnectReportsAndKeepsTheClient)
{
    Run("var m = new MQTT();");
    ExpectCodeReport("m.open({host: HOST, port: 1, id: 'refused'})", -1);
    EXPECT_EQ("id absent, host absent, port absent, keepAlive absent", Run(DESCRIBE));
    EXPECT_EQ(std::to_string(MOSQ_ERR_NO_CONN), Run("String(m.publish({topic: 'x', payload: 'y'}))"))
        << "the library answers, not the not-initialized report";
    EXPECT_EQ(std::to_string(MOSQ_ERR_NO_CONN), Run("String(m.subscribe({}))"));
    EXPECT_EQ(1u, Reports().size()) << "only the open reported";
    Run("m.close();");
    EXPECT_EQ("MQTT.publish: mosquitto not initialized", RunFails("m.publish({})").substr(7));
}

TEST_F(MqttOpenTest, AnIdTheLibraryRefusesIsOutOfMemory)
{
    Run("var m = new MQTT();");
    Reports().clear();
    RunFails("m.open({host: HOST, port: PORT, id: '\\xff'})");
    ASSERT_EQ(1u, Reports().size());
    EXPECT_EQ("mosquitto_new: Out of memory", Reports()[0]);
    Reports().clear();
    RunFails("m.loop({timeout: 0})");
    EXPECT_EQ("MQTT.loop: mosquitto not initialized", Reports().at(0)) << "no client is kept";
}

/* The will of the first client is not published: it was disconnected, not dropped.
   Until the second client is made, the first one's messages carry its own id,
   also those its loop delivers while the second open reads its host. */
TEST_F(MqttOpenTest, ASecondOpenReplacesTheFirstClient)
{
    std::string base = Base();
    Peer peer;
    ASSERT_TRUE(peer.Connect("open-second-peer"));
    ASSERT_TRUE(peer.Subscribe(base + "/#"));
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'first', will: {topic: '" + base +
        "/will', payload: 'dropped'}});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "')"));
    EXPECT_EQ("first", Run("received('" + base + "/sync')[0].id"));
    ASSERT_EQ(0, peer.Publish(base + "/early", "waiting"));
    Run("got = []; m.open({port: PORT, id: 'second', get host() {"
        "  pump(m, function () { return received('" + base + "/early').length > 0; }); return HOST; }});");
    EXPECT_EQ("first", Run("var e = received('" + base + "/early'); e.length ? e[0].id : 'none'"));
    EXPECT_EQ("second", Run("m.id"));
    ASSERT_EQ("true", Run("listen(m, '" + base + "')")) << "the new client has subscriptions of its own";
    ASSERT_EQ(0, peer.Publish(base + "/later", "news"));
    ASSERT_EQ("true", Run("pump(m, function () { return received('" + base + "/later').length > 0; })"));
    EXPECT_EQ("second 1", Run("var l = received('" + base + "/later'); l[0].id + ' ' + l.length"));
    Sleep(200);
    for (const PeerMessage& message : peer.Messages()) EXPECT_NE(base + "/will", message.topic);
    EXPECT_TRUE(Reports().empty());
}

enum TlsOutcome {
    CONNECTS,
    CONNECTS_AS_CLIENT, /* and the broker knows the client by its certificate's name:
                           the topics under that name are open to it, no others */
    REFUSED,            /* open reports the library's code */
    HANDSHAKE_FAILS,    /* the library's TLS code: from open, or from loop when the
                           handshake was still under way as the connect returned */
    DROPPED,            /* TLS 1.3 sends the client's certificate in the client's last
                           flight, so the client is done with the handshake when the
                           broker refuses it: the code of a failed read or of a reset
                           connection, from open or from loop */
};

TEST_F(MqttOpenTest, TlsSettingsReachTheLibrary)
{
    struct Row {
        const char* what;
        const char* params; /* inside open({...}) */
        TlsOutcome outcome;
        int code = -1; /* of a refusal; -1: any */
    } rows[] = {
        {"good CA, host name checked", "host: HOST, port: TLS_PORT, tls: {cafile: CA, check_hostname: 1}", CONNECTS},
        {"good CA, by name, defaults", "host: 'localhost', port: TLS_PORT, tls: {cafile: CA}", CONNECTS},
        {"TLS 1.2 asked for", "host: HOST, port: TLS_PORT, tls: {cafile: CA, tls_version: 'tlsv1.2'}", CONNECTS},
        {"wrong CA", "host: HOST, port: TLS_PORT, tls: {cafile: WRONG_CA}", HANDSHAKE_FAILS},
        {"wrong CA, no verification", "host: HOST, port: TLS_PORT, tls: {cafile: WRONG_CA, cert_reqs: 0}", CONNECTS},
        {"other name, checked", "host: HOST, port: OTHER_PORT, tls: {cafile: CA}", HANDSHAKE_FAILS},
        {"other name, unchecked", "host: HOST, port: OTHER_PORT, tls: {cafile: CA, check_hostname: 0}", CONNECTS},
        {"other name, 0.5", "host: HOST, port: OTHER_PORT, tls: {cafile: CA, check_hostname: 0.5}", CONNECTS},
        {"empty tls", "host: HOST, port: TLS_PORT, tls: {}", REFUSED, MOSQ_ERR_INVAL},
        {"missing CA file", "host: HOST, port: TLS_PORT, tls: {cafile: 'Z:\\\\no\\\\such.crt'}", REFUSED,
         MOSQ_ERR_INVAL},
        {"unknown version", "host: HOST, port: TLS_PORT, tls: {cafile: CA, tls_version: 'tlsv9'}", REFUSED,
         MOSQ_ERR_INVAL},
        {"client certificate",
         "host: HOST, port: CLIENT_PORT, tls: {cafile: CA, certfile: CLIENT_CERT, keyfile: CLIENT_KEY}",
         CONNECTS_AS_CLIENT},
        {"no client certificate", "host: HOST, port: CLIENT_PORT, tls: {cafile: CA}", DROPPED},
        {"key of another certificate",
         "host: HOST, port: CLIENT_PORT, tls: {cafile: CA, certfile: CLIENT_CERT, keyfile: WRONG_KEY}", REFUSED,
         MOSQ_ERR_TLS},
        {"CA in a hashed folder", "host: HOST, port: TLS_PORT, tls: {capath: CA_PATH}", CONNECTS},
        /* The broker's key is an EC key: no RSA suite can be agreed. */
        {"cipher the broker lacks",
         "host: HOST, port: TLS12_PORT, tls: {cafile: CA, ciphers: 'ECDHE-RSA-AES128-GCM-SHA256'}", HANDSHAKE_FAILS},
        {"cipher the broker has",
         "host: HOST, port: TLS12_PORT, tls: {cafile: CA, ciphers: 'ECDHE-ECDSA-AES128-GCM-SHA256'}", CONNECTS},
        {"TLS 1.3 asked of a TLS 1.2 broker", "host: HOST, port: TLS12_PORT, tls: {cafile: CA, tls_version: 'tlsv1.3'}",
         HANDSHAKE_FAILS},
        {"tls null is no tls", "host: HOST, port: PORT, tls: null", CONNECTS},
        {"tls text is no tls", "host: HOST, port: PORT, tls: 'yes', will: 5", CONNECTS},
    };
    Peer peer;
    ASSERT_TRUE(peer.Connect("tls-table-peer"));
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string base = Base() + "/" + std::to_string(n++);
        std::string open = std::string("m.open({") + row.params + "})";
        Run("var m = new MQTT();");
        if (row.outcome == REFUSED) {
            ExpectCodeReport(open, row.code);
            EXPECT_EQ("id absent, host absent, port absent, keepAlive absent", Run(DESCRIBE));
        } else if (row.outcome == HANDSHAKE_FAILS || row.outcome == DROPPED) {
            Reports().clear();
            std::string result;
            int code = 0;
            if (hostRun(host, open, &result)) {
                std::string rc = Run("var rc = 0; for (var i = 0; i < 100 && rc == 0; i++) rc = m.loop({timeout: 20}); "
                                     "String(rc)");
                code = atoi(rc.c_str());
                EXPECT_EQ(std::to_string(MOSQ_ERR_NO_CONN), Run("String(m.loop({timeout: 0}))"))
                    << "the connection is gone";
                EXPECT_TRUE(Reports().empty());
            } else {
                ASSERT_EQ(1u, Reports().size());
                ASSERT_EQ(1, sscanf(Reports()[0].c_str(), "MQTT.open:%d:", &code)) << Reports()[0];
                if (code != MOSQ_ERR_ERRNO) { /* that text is the C library's, of an errno gone by now */
                    EXPECT_EQ("MQTT.open:" + std::to_string(code) + ":" + mosquitto_strerror(code), Reports()[0]);
                }
                EXPECT_EQ("id absent, host absent, port absent, keepAlive absent", Run(DESCRIBE));
            }
            if (row.outcome == HANDSHAKE_FAILS) {
                EXPECT_EQ(MOSQ_ERR_TLS, code);
            } else {
                EXPECT_TRUE(code == MOSQ_ERR_ERRNO || code == MOSQ_ERR_CONN_LOST) << "code " << code;
            }
            EXPECT_EQ("0", Run("String(got.length)"));
        } else if (row.outcome == CONNECTS_AS_CLIENT) {
            /* Read access is checked as the broker delivers: the peer's message under
               another name, sent first, would come first. A client of this listener
               that publishes where it may not is disconnected, so the peer does. */
            std::string own = "CLIENT_NAME + '/" + base + "'", foreign = "'someone-else/" + base + "'";
            EXPECT_EQ("false", Run(open));
            Run("m.subscribe({topic: " + foreign + " + '/#'});");
            EXPECT_EQ("true", Run("listen(m, " + own + ")")) << "it may publish and subscribe under its name";
            EXPECT_EQ(0, peer.Publish("someone-else/" + base + "/x", "x"));
            EXPECT_EQ(0, peer.Publish(envText("MQTT_CLIENT_NAME") + "/" + base + "/x", "x"));
            EXPECT_EQ("true", Run("pump(m, function () { return received(" + own + " + '/x').length > 0; })"));
            EXPECT_EQ("0", Run("String(received(" + foreign + " + '/x').length)")) << "others' topics are closed";
        } else {
            EXPECT_EQ("false", Run(open));
            EXPECT_EQ("true", Run("listen(m, '" + base + "')")) << "messages flow over the connection";
        }
        Run("m.close(); m = null; got = [];");
    }
    EXPECT_TRUE(Violations().empty()) << joinLines(Violations());
}

/* A getter among the settings runs script that closes the very object being
   opened, or opens it anew with a client of its own (which may sit where this
   open's client was): what open does next goes to no client of this open's,
   and it reports the refusal. The object keeps what that script left it. */
TEST_F(MqttOpenTest, AGetterThatClosesTheObjectDuringOpen)
{
    const char* closes = "function () { m.close(); gc(); return CA; }";
    const char* reopens = "function () { m.open({host: HOST, port: PORT, id: 'inside'}); return CA; }";
    struct Row {
        const char* what;
        const char* settings; /* g is the getter */
        const char* getter;
    } rows[] = {
        {"a TLS setting", "tls: Object.defineProperty({}, 'cafile', {get: g})", closes},
        {"a later TLS setting", "tls: Object.defineProperty({cafile: CA}, 'ciphers', {get: g})", closes},
        {"a will setting", "will: Object.defineProperty({}, 'topic', {get: g})", closes},
        {"a TLS setting, reopened", "tls: Object.defineProperty({}, 'cafile', {get: g})", reopens},
        {"a later TLS setting, reopened", "tls: Object.defineProperty({cafile: CA}, 'ciphers', {get: g})", reopens},
        {"a will setting, reopened", "will: Object.defineProperty({}, 'topic', {get: g})", reopens},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Run(std::string("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'before'}); var g = ") + row.getter +
            ";");
        ExpectCodeReport(std::string("m.open({host: HOST, port: TLS_PORT, id: 'getter', ") + row.settings + "})",
                         MOSQ_ERR_INVAL);
        Reports().clear();
        if (row.getter == closes) {
            RunFails("m.loop({timeout: 0})");
            EXPECT_EQ("MQTT.loop: mosquitto not initialized", Reports().at(0)) << "the object holds no client";
        } else {
            std::string base = Base() + "/" + row.what;
            EXPECT_EQ("true", Run("listen(m, '" + base + "')")) << "the object holds the client opened inside";
            EXPECT_EQ("inside", Run("received('" + base + "/sync')[0].id"));
            EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
        }
        Run("m.open({host: HOST, port: PORT, id: 'after'});");
        EXPECT_EQ("true", Run("listen(m, '" + Base() + "/" + row.what + "/after')")) << "the object opens again";
        Run("m.close(); m = null; gc(); got = [];");
    }
    EXPECT_TRUE(Violations().empty()) << joinLines(Violations());
}

/* Script run by the host or keepAlive read opens the object with an id of its
   own before this open makes its client: that client still has this open's id. */
TEST_F(MqttOpenTest, AnOpenInsideAnEarlyGetterLeavesTheOuterOpenItsOwnId)
{
    std::string base = Base();
    for (const char* name : {"host", "keepAlive"}) {
        SCOPED_TRACE(name);
        Run(std::string("var m = new MQTT(); m.open(Object.defineProperty({id: 'outer', host: HOST, port: PORT}, '") +
            name + "', {get: function () { m.open({host: HOST, port: PORT, id: 'inner'}); return " +
            (std::string(name) == "host" ? "HOST" : "10") + "; }}));");
        EXPECT_EQ("outer", Run("m.id"));
        ASSERT_EQ("true", Run("listen(m, '" + base + "/" + name + "')"));
        EXPECT_EQ("outer", Run("received('" + base + "/" + name + "/sync')[0].id")) << "the broker's messages too";
        Run("m.close(); m = null; gc(); got = [];");
    }
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
}

TEST_F(MqttOpenTest, ANonObjectTlsValueKeepsThePlainDefaultPort)
{
    if (envText("MQTT_DEFAULT_BROKER") != "1") GTEST_SKIP() << "port 1883 is not served by the test broker";
    Run("var m = new MQTT(); m.open({tls: 0});");
    EXPECT_EQ("1883", Run("String(m.port)"));
    EXPECT_EQ("true", Run("listen(m, '" + Base() + "')"));
}

/* A process of its own opens clients with wills and is killed: the broker
   publishes every will, retained, as the scripts gave them. A will payload is
   the bytes of the one value open reads, however a getter or a toString
   answers when asked again (those wills go to a topic tree of their own). */
TEST_F(MqttOpenTest, TheBrokerPublishesTheWillWhenTheConnectionDies)
{
    /* How soon the sockets of a killed process close is Wine's affair (the wineserver
       holds them too); the broker drops a client it has not heard from for one and a
       half keep-alives in any case, looking for such clients every few seconds (11-12 s
       for a keep-alive of 5). So the children use the shortest keep-alive the library
       takes, and the wait for the wills is that bound and a margin. */
    const int childKeepAlive = 5;
    const int willWaitMs = childKeepAlive * 1500 + 8000;
    std::string base = Base();
    Peer peer;
    ASSERT_TRUE(peer.Connect("open-will-peer"));
    ASSERT_TRUE(peer.Subscribe(base + "/#", 2));
    ASSERT_EQ(0, peer.Publish(base + "/b", "old", 0, true)) << "the empty will must clear this";
    const std::string big(65535, 'Z'); /* the longest will: the connect gives its length in 16 bits */
    struct WillRow {
        const char* what;
        const char* payload; /* inside will: {topic, ...} */
        std::string sent;
    } wills[] = {
        {"a getter, short then long", "get payload() { return answer('a', BIG); }", "a"},
        {"a getter, long then short", "get payload() { return answer(BIG, 'a'); }", big},
        {"a toString, short then long", "payload: {toString: function () { return answer('a', BIG); }}", "a"},
        {"a number", "payload: 42", "42"},
    };
    const size_t willCount = sizeof wills / sizeof wills[0];
    std::string onePerRead = base + "-one-read";
    ASSERT_TRUE(peer.Subscribe(onePerRead + "/#", 2));

    char tempDir[MAX_PATH];
    GetTempPathA(MAX_PATH, tempDir);
    std::string scriptPath = std::string(tempDir) + "mqtt_will_child.js";
    std::string willPayload("gone \"a\"\n\x01\xfe", 11);
    std::string script =
        "var a = new MQTT(), b = new MQTT();\n"
        "a.open({host: '127.0.0.1', port: " + std::to_string(brokerPort()) +
        ", keepAlive: " + std::to_string(childKeepAlive) + ", id: 'will-a', will: {topic: '" +
        base + "/a', payload: " + scriptLiteral(willPayload) + ", qos: 1}});\n"
        "b.open({host: '127.0.0.1', port: " + std::to_string(brokerPort()) +
        ", keepAlive: " + std::to_string(childKeepAlive) + ", id: 'will-b', will: {topic: '" +
        base + "/b'}});\n"
        "var all = [a, b], answered, BIG = new Array(" + std::to_string(big.size() + 1) + ").join('Z');\n"
        "function answer(first, later) { return answered++ === 0 ? first : later; }\n";
    for (size_t i = 0; i < willCount; i++)
        script += "answered = 0; all.push(new MQTT()); all[all.length - 1].open({host: '127.0.0.1', port: " +
                  std::to_string(brokerPort()) + ", keepAlive: " + std::to_string(childKeepAlive) +
                  ", id: 'will-" + std::to_string(i) + "', will: {topic: '" + onePerRead + "/" + std::to_string(i) +
                  "', " + wills[i].payload + "}});\n";
    /* A long will may not have left with the connect; a client's message after
       it shows that the broker has the whole connect, and so the will. */
    script += "all.forEach(function (c) { c.publish({topic: '" + base + "/ready', payload: 'ready'}); });\n"
              "for (var i = 0; i < 1000; i++) all.forEach(function (c) { c.loop({timeout: 10}); });\n";
    FILE* f = fopen(scriptPath.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(script.data(), 1, script.size(), f);
    fclose(f);

    std::string command = "\"" + pathBesideExecutable("scripthost.exe") + "\" \"" +
                          pathBesideExecutable("pirrow.dll") + "\" \"" + scriptPath + "\"";
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(0, &command[0], 0, 0, FALSE, 0, 0, 0, &si, &pi)) << GetLastError();
    bool ready = peer.WaitUntil([&] {
        size_t readyClients = 0;
        for (const PeerMessage& m : peer.Messages()) if (m.topic == base + "/ready") readyClients++;
        return readyClients == 2 + willCount;
    }, 10000);
    TerminateProcess(pi.hProcess, 9); /* no DISCONNECT: the connections just die */
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    DeleteFileA(scriptPath.c_str());
    ASSERT_TRUE(ready) << "the child process did not connect";

    auto on = [&](const std::string& topic, std::vector<PeerMessage> messages) {
        std::vector<PeerMessage> out;
        for (const PeerMessage& m : messages) if (m.topic == topic) out.push_back(m);
        return out;
    };
    auto willTopic = [&](size_t i) { return onePerRead + "/" + std::to_string(i); };
    ASSERT_TRUE(peer.WaitUntil([&] {
        std::vector<PeerMessage> all = peer.Messages();
        for (size_t i = 0; i < willCount; i++)
            if (on(willTopic(i), all).empty()) return false;
        return !on(base + "/a", all).empty() && on(base + "/b", all).size() >= 2;
    }, willWaitMs)) << "every will published";
    std::vector<PeerMessage> all = peer.Messages();
    EXPECT_EQ(willPayload, on(base + "/a", all)[0].payload);
    EXPECT_EQ(1, on(base + "/a", all)[0].qos);
    EXPECT_EQ("", on(base + "/b", all)[1].payload) << "a will without payload has none";
    for (size_t i = 0; i < willCount; i++) {
        SCOPED_TRACE(wills[i].what);
        std::vector<PeerMessage> got = on(willTopic(i), all);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(wills[i].sent.size(), got[0].payload.size());
        EXPECT_TRUE(wills[i].sent == got[0].payload) << "sent begins " << codeList(got[0].payload.substr(0, 8));
        peer.Publish(willTopic(i), "", 0, true);
    }

    Peer late;
    ASSERT_TRUE(late.Connect("open-will-late"));
    ASSERT_TRUE(late.Subscribe(base + "/#", 2));
    ASSERT_TRUE(late.WaitForMessages(1));
    Sleep(200);
    std::vector<PeerMessage> kept = late.Messages();
    ASSERT_EQ(1u, kept.size()) << "the empty retained will removed the old retained message";
    EXPECT_EQ(base + "/a", kept[0].topic);
    EXPECT_TRUE(kept[0].retain);
    EXPECT_EQ(willPayload, kept[0].payload);
    late.Publish(base + "/a", "", 0, true);
}

}  // namespace
