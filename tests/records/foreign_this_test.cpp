/* foreign_this_test.cpp: both modules in one host, every method of MQTT and of Serial
   called with a this of the other class, a plain object or no object at all, and on
   objects made from an instance, which inherit from it but hold no record. */
#include "mqtt_test_support.h"
#include "port_fixture.h"

namespace {

/* pirrow.dll with the broker (MqttTest), sandeck.dll beside it with the COM pair;
   the test talks to the Serial side through peer, the pair's other end. */
class ForeignThisTest : public MqttTest {
protected:
    std::string portA, portB;
    HANDLE peer = INVALID_HANDLE_VALUE;

    void SetUp() override
    {
        MqttTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        openPortPair(&portA, &portB, &peer);
        if (IsSkipped() || HasFatalFailure()) return;
        LoadModule("sandeck.dll");
        Run("var PORT_A = '" + portA + "';");
    }

    void TearDown() override
    {
        if (peer != INVALID_HANDLE_VALUE) CloseHandle(peer);
        MqttTest::TearDown();
    }

    /* `victim`, an object of the other class than the method's, holding what a
       wrong read or write of its record would break: an open port, a connected client. */
    void MakeVictim(bool serial)
    {
        if (serial) {
            ASSERT_EQ("true", Run("var victim = new Serial(); victim.open({port: PORT_A})"));
        } else {
            Run("var victim = new MQTT(); victim.open({host: HOST, port: PORT});");
        }
    }

    /* The victim's port still sends and closes, and opens again; its client still
       subscribes, publishes and receives, and opens again. */
    void ExpectVictimWorks(bool serial, const std::string& topic)
    {
        if (serial) {
            EXPECT_EQ("2", Run("victim.write({content: 'ok'})"));
            EXPECT_EQ("ok", readBytes(peer, 2)) << "the port stayed open";
            EXPECT_EQ("true", Run("victim.close(); victim.open({port: PORT_A})"));
            Run("victim.close();");
        } else {
            EXPECT_EQ("true", Run("listen(victim, '" + topic + "/kept')")) << "the client stayed connected";
            Run("victim.open({host: HOST, port: PORT});");
            EXPECT_EQ("true", Run("listen(victim, '" + topic + "/again')"));
            Run("victim.close();");
        }
        EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
    }
};

struct MethodRow {
    const char* method;
    const char* args;
    std::string report; /* empty: the call returns normally, without a report */
    std::string result; /* then String() of what it returns */
};

/* The word `victim` stands for an object of the other class, made afresh for its row. */
const char* const THIS_VALUES[] = {"victim", "{}", "undefined", "null", "5"};

TEST_F(ForeignThisTest, AThisThatIsNoObjectOfTheClassGetsTheMethodsOwnNotInitializedAnswer)
{
    const MethodRow rows[] = {
        {"MQTT.prototype.open", "{host: HOST, port: PORT}", "MQTT.open: MQTT not initialized", ""},
        {"MQTT.prototype.close", "", "", "undefined"},
        {"MQTT.prototype.loop", "{timeout: 0}", "MQTT.loop: mosquitto not initialized", ""},
        {"MQTT.prototype.getErrorMsg", "5", "", mosquitto_strerror(5)},
        {"MQTT.prototype.subscribe", "{topic: 'a'}", "MQTT.subscribe: mosquitto not initialized", ""},
        {"MQTT.prototype.unsubscribe", "{topic: 'a'}", "MQTT.unsubscribe: mosquitto not initialized", ""},
        {"MQTT.prototype.publish", "{topic: 'a', payload: 'b'}", "MQTT.publish: mosquitto not initialized", ""},
        {"Serial.prototype.open", "{port: PORT_A}", "Serial.open: Serial not initialized", ""},
        {"Serial.prototype.set", "{baudRate: 9600}", "Serial.set: Serial not initialized", ""},
        {"Serial.prototype.close", "", "Serial.close: Not initialized", ""},
        {"Serial.prototype.read", "{count: 1}", "Serial.read: Serial not initialized", ""},
        {"Serial.prototype.write", "{content: 'x'}", "Serial.write: Serial not initialized", ""},
    };
    int index = 0;
    for (const MethodRow& row : rows) {
        bool victimIsSerial = std::string(row.method).rfind("MQTT.", 0) == 0;
        for (const char* thisValue : THIS_VALUES) {
            std::string call = std::string(row.method) + ".call(" + thisValue + (*row.args ? ", " : "") + row.args + ")";
            SCOPED_TRACE(call);
            bool withVictim = std::string(thisValue) == "victim";
            if (withVictim) MakeVictim(victimIsSerial);
            if (HasFatalFailure()) return;
            Reports().clear();
            if (row.report.empty()) {
                EXPECT_EQ(row.result, Run("String(" + call + ")"));
                EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
            } else {
                EXPECT_EQ("Error: " + row.report, RunFails(call));
                ASSERT_EQ(1u, Reports().size()) << joinLines(Reports());
                EXPECT_EQ(row.report, Reports()[0]);
            }
            EXPECT_TRUE(Violations().empty()) << "host rules broken:\n" << joinLines(Violations());
            Violations().clear();
            Reports().clear();
            if (withVictim) ExpectVictimWorks(victimIsSerial, Base() + "/" + std::to_string(index++));
        }
    }
}

/* An object whose prototype chain leads to the instance `victim`. */
const char* const DERIVED_OBJECTS[] = {"Object.create(victim)", "Object.setPrototypeOf({}, victim)",
                                       "Object.create(Object.create(victim))"};

TEST_F(ForeignThisTest, AnObjectMadeFromAnInstanceHasNoRecordAndItsEndLeavesTheInstanceWhole)
{
    struct ClassRow {
        bool serial;
        const char* call;
        const char* report;
    } classes[] = {
        {false, "publish({topic: 'a', payload: 'b'})", "MQTT.publish: mosquitto not initialized"},
        {true, "write({content: 'x'})", "Serial.write: Serial not initialized"},
    };
    int index = 0;
    for (const ClassRow& row : classes) {
        for (const char* derived : DERIVED_OBJECTS) {
            SCOPED_TRACE(std::string(row.serial ? "Serial: " : "MQTT: ") + derived);
            MakeVictim(row.serial);
            if (HasFatalFailure()) return;
            Run(std::string("var derived = ") + derived + ";");
            Reports().clear();
            EXPECT_EQ(std::string("Error: ") + row.report, RunFails(std::string("derived.") + row.call));
            EXPECT_EQ(std::vector<std::string>{row.report}, Reports());
            Reports().clear();
            std::string topic = Base() + "/derived/" + std::to_string(index++);
            if (row.serial) {
                Run("derived = null; gc();");
            } else {
                /* Collected from inside the client's own message delivery, while the
                   library is using the client. */
                Run("MQTT.onMessage = function (m) { got.push(m); if (derived) { derived = null; gc(); } };"
                    "victim.subscribe({topic: '" + topic + "', qos: 2});"
                    "victim.publish({topic: '" + topic + "', payload: 'x'});");
                EXPECT_EQ("true", Run("pump(victim, function () { return received('" + topic + "').length > 0; })"));
                EXPECT_EQ("null", Run("String(derived)")) << "the handler let the derived object go";
                Run("MQTT.onMessage = function (m) { got.push(m); };");
            }
            EXPECT_TRUE(Violations().empty()) << "host rules broken:\n" << joinLines(Violations());
            Violations().clear();
            ExpectVictimWorks(row.serial, topic);
        }
    }
}

}  // namespace
