/* mqtt_test_support.h: what the MQTT tests share: the broker the test command
   started, an independent peer over libmosquitto, and the fixture with pirrow.dll. */
#ifndef MQTT_TEST_SUPPORT_H
#define MQTT_TEST_SUPPORT_H

#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include <mosquitto.h>

#include "host_fixture.h"

inline std::string envText(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

inline int brokerPort(const char* name = "MQTT_PORT") { return atoi(envText(name).c_str()); }

/* A script string literal holding bytes 0..255 exactly, one character each. */
inline std::string scriptLiteral(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "'";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            out += (char)c;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "'";
}

/* The character codes of a script string as "c1,c2,...", for comparison with bytes. */
inline std::string codeList(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i) out += ",";
        out += std::to_string((unsigned char)bytes[i]);
    }
    return out;
}

struct PeerMessage {
    std::string topic;
    std::string payload;
    int qos;
    bool retain;
};

/* A client of the test's own over libmosquitto, independent of the module: a
   thread of its own drives its network; every call on it holds its lock. */
class Peer {
public:
    Peer() { InitializeCriticalSection(&lock_); }
    ~Peer()
    {
        stop_ = 1;
        if (thread_) {
            WaitForSingleObject(thread_, 5000);
            CloseHandle(thread_);
        }
        if (mosq_) {
            mosquitto_disconnect(mosq_);
            mosquitto_destroy(mosq_);
        }
        DeleteCriticalSection(&lock_);
    }

    /* Connects to the plain listener and starts the network thread. */
    bool Connect(const char* id, int port = brokerPort())
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(id, true, this);
        if (!mosq_) return false;
        mosquitto_connect_callback_set(mosq_, onConnect);
        mosquitto_subscribe_callback_set(mosq_, onSubscribe);
        mosquitto_message_callback_set(mosq_, onMessage);
        if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return false;
        thread_ = CreateThread(0, 0, run, this, 0, 0);
        return WaitUntil([this] { return connected_ > 0; }, 5000);
    }

    /* Subscribes and waits for the broker's acknowledgement. */
    bool Subscribe(const std::string& topic, int qos = 2)
    {
        int before = Locked([this] { return subscribed_; });
        int rc = Locked([&] { return mosquitto_subscribe(mosq_, 0, topic.c_str(), qos); });
        return rc == MOSQ_ERR_SUCCESS && WaitUntil([&] { return subscribed_ > before; }, 5000);
    }

    int Publish(const std::string& topic, const std::string& payload, int qos = 0, bool retain = false)
    {
        return Locked([&] {
            return mosquitto_publish(mosq_, 0, topic.c_str(), (int)payload.size(), payload.data(), qos, retain);
        });
    }

    bool WaitForMessages(size_t count, int ms = 5000)
    {
        return WaitUntil([&] { return messages_.size() >= count; }, ms);
    }

    std::vector<PeerMessage> Messages()
    {
        return Locked([this] { return messages_; });
    }

    template <class F> auto Locked(F f) -> decltype(f())
    {
        EnterCriticalSection(&lock_);
        auto result = f();
        LeaveCriticalSection(&lock_);
        return result;
    }

    template <class F> bool WaitUntil(F condition, int ms)
    {
        DWORD start = GetTickCount();
        while (!Locked(condition)) {
            if ((int)(GetTickCount() - start) > ms) return false;
            Sleep(2);
        }
        return true;
    }

private:
    static DWORD WINAPI run(void* arg)
    {
        Peer* peer = (Peer*)arg;
        while (!peer->stop_) {
            EnterCriticalSection(&peer->lock_);
            mosquitto_loop(peer->mosq_, 5, 1);
            LeaveCriticalSection(&peer->lock_);
            Sleep(0);
        }
        return 0;
    }
    static void onConnect(struct mosquitto*, void* obj, int rc)
    {
        if (rc == 0) ((Peer*)obj)->connected_++;
    }
    static void onSubscribe(struct mosquitto*, void* obj, int, int, const int*) { ((Peer*)obj)->subscribed_++; }
    static void onMessage(struct mosquitto*, void* obj, const struct mosquitto_message* m)
    {
        PeerMessage message;
        message.topic = m->topic;
        message.payload.assign((const char*)m->payload, m->payload ? (size_t)m->payloadlen : 0);
        message.qos = m->qos;
        message.retain = m->retain;
        ((Peer*)obj)->messages_.push_back(message);
    }

    struct mosquitto* mosq_ = nullptr;
    CRITICAL_SECTION lock_;
    HANDLE thread_ = nullptr;
    volatile LONG stop_ = 0;
    int connected_ = 0;
    int subscribed_ = 0;
    std::vector<PeerMessage> messages_;
};

/* Script helpers every MQTT test gets: received messages collect in got, and
   pump drives a client's loop until a condition holds (a bounded number of
   passes). listen subscribes to base/# and waits until the broker delivers
   base/sync, so that the subscription is known to be in force. */
static const char MQTT_PRELUDE[] = R"JS(
var got = [];
MQTT.onMessage = function (m) { got.push(m); };
function pump(m, until, passes) {
    passes = passes || 250;
    for (var i = 0; i < passes && !until(); i++) m.loop({timeout: 20});
    return until();
}
function received(topic) {
    return got.filter(function (x) { return x.topic === topic; });
}
function listen(m, base) {
    m.subscribe({topic: base + '/#', qos: 2});
    m.publish({topic: base + '/sync', payload: 'sync'});
    return pump(m, function () { return received(base + '/sync').length > 0; });
}
function codes(s) {
    var out = [];
    for (var i = 0; i < s.length; i++) out.push(s.charCodeAt(i));
    return out.join(',');
}
)JS";

class MqttTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("pirrow.dll");
        if (brokerPort() == 0) GTEST_SKIP() << "no broker: run the tests through tools/test.sh";
        Run(MQTT_PRELUDE);
        Run("var HOST = '127.0.0.1', PORT = " + std::to_string(brokerPort()) + ", TLS_PORT = " +
            std::to_string(brokerPort("MQTT_TLS_PORT")) + ", OTHER_PORT = " +
            std::to_string(brokerPort("MQTT_TLS_OTHER_PORT")) + ", CA = " + scriptLiteral(envText("MQTT_CA_FILE")) +
            ", WRONG_CA = " + scriptLiteral(envText("MQTT_WRONG_CA_FILE")) + ";");
        Run("var CLIENT_PORT = " + std::to_string(brokerPort("MQTT_TLS_CLIENT_PORT")) + ", TLS12_PORT = " +
            std::to_string(brokerPort("MQTT_TLS12_PORT")) + ", CLIENT_NAME = " +
            scriptLiteral(envText("MQTT_CLIENT_NAME")) + ", CLIENT_CERT = " +
            scriptLiteral(envText("MQTT_CLIENT_CERT_FILE")) + ", CLIENT_KEY = " +
            scriptLiteral(envText("MQTT_CLIENT_KEY_FILE")) + ", WRONG_KEY = " +
            scriptLiteral(envText("MQTT_WRONG_KEY_FILE")) + ", CA_PATH = " + scriptLiteral(envText("MQTT_CA_PATH")) +
            ";");
    }

    /* A topic of this test only. */
    std::string Base()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("t/") + info->test_suite_name() + "/" + info->name();
    }
};

#endif
