/* client_methods.cpp: the natives of class MQTT that drive an open client:
   close, loop, getErrorMsg, subscribe, unsubscribe and publish. */
#include "mqtt_private.h"

/* The record of thisObj when it is one of this module's and holds a client;
   otherwise reports the method's not-initialized message and gives null. */
static MqttClient* clientWithMosquitto(ScriptContext cx, ScriptObject thisObj, const char* notInitialized)
{
    MqttClient* client = clientOfObject(cx, thisObj);
    if (client && client->mosq) return client;
    g_hostApi->reportError(cx, notInitialized);
    return 0;
}

static int returnCode(ScriptContext cx, ScriptValue* rval, int code)
{
    *rval = g_hostApi->newNumberValue(cx, (double)code);
    return 1;
}

int mqttClose(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)argc;
    (void)argv;
    (void)rval;
    MqttClient* client = clientOfObject(cx, thisObj);
    if (!client) return 1;
    releaseClientSuspended(cx, client);
    return 1;
}

/* Runs one library pass; received messages reach MQTT.onMessage from inside
   it. A timeout of 0 keeps the request: the pass cannot block. */
int mqttLoop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    static const char notInitialized[] = "MQTT.loop: mosquitto not initialized";
    if (!checkArgCount(cx, argc, 1, "MQTT.loop(<params>)")) return 0;
    MqttClient* client = clientWithMosquitto(cx, thisObj, notInitialized);
    if (!client) return 0;
    int timeout = readIntParam(cx, paramsObject(argv[0]), "timeout", -1);
    /* The read may have run script that closed this client: the same answer
       as for a client closed before the call. */
    if (!client->mosq) {
        g_hostApi->reportError(cx, notInitialized);
        return 0;
    }
    if (client->mosq == client->loopingMosq) {
        /* the library is still inside this client's loop, below this call */
        g_hostApi->reportError(cx, "MQTT.loop: called from MQTT.onMessage during this client's loop");
        return 0;
    }
    client->cx = cx;
    struct mosquitto* mosq = client->mosq;
    struct mosquitto* outerLoop = client->loopingMosq;
    int token = 0;
    if (timeout != 0) token = g_hostApi->suspendRequest(cx);
    lockClientMutex(client->mutex);
    client->loopingMosq = mosq;
    int code = mosquitto_loop(mosq, timeout, 1);
    client->loopingMosq = outerLoop;
    if (client->mosq != mosq) destroyClient(mosq); /* closed or replaced by script during the pass */
    unlockClientMutex(client->mutex);
    if (timeout != 0) g_hostApi->resumeRequest(cx, token);
    return returnCode(cx, rval, code);
}

int mqttGetErrorMsg(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    if (!checkArgCount(cx, argc, 1, "MQTT.getErrorMsg(<errorCode>)")) return 0;
    int code = numberToInt(g_hostApi->valueToNumber(cx, argv[0]));
    *rval = g_hostApi->newString(cx, mosquitto_strerror(code), 0);
    return 1;
}

int mqttSubscribe(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    if (!checkArgCount(cx, argc, 1, "MQTT.subscribe(<param>)")) return 0;
    MqttClient* client = clientWithMosquitto(cx, thisObj, "MQTT.subscribe: mosquitto not initialized");
    if (!client) return 0;
    ScriptObject params = paramsObject(argv[0]);
    const char* topic = readTextParam(cx, params, "topic", "#");
    int qos = readIntParam(cx, params, "qos", 0);
    int token = g_hostApi->suspendRequest(cx);
    lockClientMutex(client->mutex);
    int code = mosquitto_subscribe(client->mosq, 0, topic, qos);
    unlockClientMutex(client->mutex);
    g_hostApi->resumeRequest(cx, token);
    return returnCode(cx, rval, code);
}

int mqttUnsubscribe(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    if (!checkArgCount(cx, argc, 1, "MQTT.unsubscribe(<param>)")) return 0;
    MqttClient* client = clientWithMosquitto(cx, thisObj, "MQTT.unsubscribe: mosquitto not initialized");
    if (!client) return 0;
    const char* topic = readTextParam(cx, paramsObject(argv[0]), "topic", "#");
    int token = g_hostApi->suspendRequest(cx);
    lockClientMutex(client->mutex);
    int code = mosquitto_unsubscribe(client->mosq, 0, topic);
    unlockClientMutex(client->mutex);
    g_hostApi->resumeRequest(cx, token);
    return returnCode(cx, rval, code);
}

/* The payload goes out as the bytes of its 8-bit text, zero bytes included. */
int mqttPublish(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    if (!checkArgCount(cx, argc, 1, "MQTT.publish(<params>)")) return 0;
    MqttClient* client = clientWithMosquitto(cx, thisObj, "MQTT.publish: mosquitto not initialized");
    if (!client) return 0;
    ScriptObject params = paramsObject(argv[0]);
    const char* topic = readTextParam(cx, params, "topic", "");
    int length;
    const char* payload = readTextBytes(cx, params, "payload", "", &length);
    int qos = readIntParam(cx, params, "qos", 0);
    bool retain = readIntParam(cx, params, "retain", 0) != 0;
    int token = g_hostApi->suspendRequest(cx);
    lockClientMutex(client->mutex);
    int code = mosquitto_publish(client->mosq, 0, topic, length, payload, qos, retain);
    unlockClientMutex(client->mutex);
    g_hostApi->resumeRequest(cx, token);
    return returnCode(cx, rval, code);
}
