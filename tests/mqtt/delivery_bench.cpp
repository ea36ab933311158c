/* delivery_bench.cpp: messages per second delivered to a trivial MQTT.onMessage
   through MQTT.loop, against plain libmosquitto whose C callback formats the same
   text and has the host evaluate it. Prints the figures; asserts no threshold. */
#include <stdio.h>

#include <algorithm>

#include "mqtt_test_support.h"

namespace {

const int MESSAGES = 5000;
/* What the broker holds for a client that is not reading, at most 1000 messages. */
const int BATCH = 500;
const int ROUNDS = 5;
const char PAYLOAD[] = "t=21.5;h=40;seq=123456;state=ok"; /* nothing to escape: the baseline needs none */

double secondsNow()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

struct Baseline {
    ScriptContext cx;
    const HostModuleApi* api;
    int count;
};

/* What a caller of libmosquitto without the module writes: the same text,
   formatted into a buffer, run by the host in a request of its own. */
void onBaselineMessage(struct mosquitto*, void* obj, const struct mosquitto_message* m)
{
    Baseline* b = (Baseline*)obj;
    char text[512];
    snprintf(text, sizeof text,
             "MQTT.onMessage({type: %ld, id: \"%s\", mid: %ld, topic: \"%s\", payload: \"%s\"})", 2L,
             "bench-baseline", (long)m->mid, m->topic, m->payload ? (const char*)m->payload : "");
    ScriptValue result = VALUE_VOID;
    b->api->beginRequest(b->cx);
    b->api->evaluateScript(b->cx, "MQTT", text, &result);
    b->api->endRequest(b->cx);
    b->count++;
}

class DeliveryBench : public MqttTest {
protected:
    Peer publisher;

    /* Queues the messages at the broker for a receiver that is not reading yet;
       the publisher's own copies coming back show the broker has routed them all. */
    void QueueMessages(const std::string& topic)
    {
        size_t before = publisher.Messages().size();
        publisher.Locked([&] {
            for (int i = 0; i < BATCH; i++) publisher.Publish(topic, PAYLOAD);
            return 0;
        });
        ASSERT_TRUE(publisher.WaitForMessages(before + BATCH, 10000));
    }
};

TEST_F(DeliveryBench, ModuleAgainstPlainLibmosquitto)
{
    std::string base = Base();
    ASSERT_TRUE(publisher.Connect("bench-publisher"));
    ASSERT_TRUE(publisher.Subscribe(base + "/#", 0));

    Run("var count = 0; var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'bench-module'});");
    ASSERT_EQ("true", Run("listen(m, '" + base + "/module')"));
    Run("MQTT.onMessage = function (x) { count++; };");

    Baseline baseline = {hostContext(host), hostApi(host), 0};
    struct mosquitto* plain = mosquitto_new("bench-baseline", true, &baseline);
    ASSERT_NE(nullptr, plain);
    mosquitto_message_callback_set(plain, onBaselineMessage);
    ASSERT_EQ(0, mosquitto_connect(plain, "127.0.0.1", brokerPort(), 30));
    ASSERT_EQ(0, mosquitto_subscribe(plain, 0, (base + "/plain").c_str(), 0));
    for (int i = 0; i < 50; i++) mosquitto_loop(plain, 10, 1); /* connack and suback */

    std::vector<double> moduleRates, plainRates, batchRatios;
    for (int round = 0; round < ROUNDS; round++) {
        double moduleSeconds = 0, plainSeconds = 0;
        for (int batch = 0; batch < MESSAGES / BATCH; batch++) {
            QueueMessages(base + "/module");
            Run("count = 0;");
            double t0 = secondsNow();
            std::string got = Run("var t = Date.now(); while (count < " + std::to_string(BATCH) +
                                  " && Date.now() - t < 10000) m.loop({timeout: 10}); String(count)");
            double moduleBatch = secondsNow() - t0;
            moduleSeconds += moduleBatch;
            ASSERT_EQ(std::to_string(BATCH), got);

            QueueMessages(base + "/plain");
            baseline.count = 0;
            Run("count = 0;");
            /* one host entry around the batch, as the script's while loop is one
               for MQTT.loop: the host keeps what it hands out until it closes */
            t0 = secondsNow();
            hostEnter(host);
            while (baseline.count < BATCH && secondsNow() - t0 < 10) mosquitto_loop(plain, 10, 1);
            hostLeave(host);
            double plainBatch = secondsNow() - t0;
            plainSeconds += plainBatch;
            batchRatios.push_back(moduleBatch / plainBatch);
            ASSERT_EQ(BATCH, baseline.count);
            ASSERT_EQ(std::to_string(BATCH), Run("String(count)")) << "the host ran every baseline text";
        }
        moduleRates.push_back(MESSAGES / moduleSeconds);
        plainRates.push_back(MESSAGES / plainSeconds);
        printf("round %d: module %.0f msg/s, plain libmosquitto %.0f msg/s\n", round + 1, moduleRates.back(),
               plainRates.back());
    }
    mosquitto_disconnect(plain);
    mosquitto_destroy(plain);

    std::sort(moduleRates.begin(), moduleRates.end());
    std::sort(plainRates.begin(), plainRates.end());
    double moduleMedian = moduleRates[ROUNDS / 2], plainMedian = plainRates[ROUNDS / 2];
    double overhead = (plainMedian / moduleMedian - 1.0) * 100.0;
    printf("median of %d rounds of %d messages: module %.0f msg/s, plain %.0f msg/s, module overhead %.1f%%\n",
           ROUNDS, MESSAGES, moduleMedian, plainMedian, overhead);
    /* neighbouring batches see the same load on the machine: their ratio is the steadier figure */
    std::sort(batchRatios.begin(), batchRatios.end());
    printf("median over %d neighbouring batch pairs: module time / plain time %.3f (overhead %.1f%%)\n",
           (int)batchRatios.size(), batchRatios[batchRatios.size() / 2],
           (batchRatios[batchRatios.size() / 2] - 1.0) * 100.0);
    RecordProperty("module_msgs_per_s", (int)moduleMedian);
    RecordProperty("plain_msgs_per_s", (int)plainMedian);
}

/* Where the time of one pass goes when nothing arrives: a native call from
   script, the script's call of MQTT.loop, the library's pass alone and inside
   a Win32 mutex like the record's, and that lock alone (under Wine each wait and
   release of a mutex is a round trip to the wineserver). */
TEST_F(DeliveryBench, CostOfAnEmptyPass)
{
    const int PASSES = 5000;
    Run("var m = new MQTT(); m.open({host: HOST, port: PORT, id: 'bench-idle'});");
    ASSERT_EQ("true", Run("listen(m, '" + Base() + "')"));
    double t0 = secondsNow();
    Run("for (var i = 0; i < " + std::to_string(PASSES) + "; i++) m.loop({timeout: 0});");
    double moduleUs = (secondsNow() - t0) / PASSES * 1e6;
    t0 = secondsNow();
    Run("for (var i = 0; i < " + std::to_string(PASSES) + "; i++) m.getErrorMsg(0);");
    double nativeUs = (secondsNow() - t0) / PASSES * 1e6;
    t0 = secondsNow();
    Run("for (var i = 0; i < " + std::to_string(PASSES) + "; i++) m.close.call({});");
    double closeUs = (secondsNow() - t0) / PASSES * 1e6;
    printf("a native call from script: getErrorMsg %.1f us, close without record %.1f us\n", nativeUs, closeUs);

    struct mosquitto* plain = mosquitto_new("bench-idle-plain", true, 0);
    ASSERT_NE(nullptr, plain);
    ASSERT_EQ(0, mosquitto_connect(plain, "127.0.0.1", brokerPort(), 30));
    for (int i = 0; i < 20; i++) mosquitto_loop(plain, 10, 1);
    t0 = secondsNow();
    for (int i = 0; i < PASSES; i++) mosquitto_loop(plain, 0, 1);
    double plainUs = (secondsNow() - t0) / PASSES * 1e6;
    HANDLE passMutex = CreateMutexA(0, FALSE, 0);
    t0 = secondsNow();
    for (int i = 0; i < PASSES; i++) {
        WaitForSingleObject(passMutex, INFINITE);
        mosquitto_loop(plain, 0, 1);
        ReleaseMutex(passMutex);
    }
    double lockedPlainUs = (secondsNow() - t0) / PASSES * 1e6;
    CloseHandle(passMutex);
    mosquitto_disconnect(plain);
    mosquitto_destroy(plain);

    HANDLE mutex = CreateMutexA(0, FALSE, 0);
    t0 = secondsNow();
    for (int i = 0; i < PASSES; i++) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
    double lockUs = (secondsNow() - t0) / PASSES * 1e6;
    CloseHandle(mutex);
    printf("one empty pass: MQTT.loop from script %.1f us, mosquitto_loop from C %.1f us, from C inside a Win32 "
           "mutex %.1f us; lock and unlock alone %.1f us\n",
           moduleUs, plainUs, lockedPlainUs, lockUs);
}

}  // namespace
