/* client_open.cpp: MQTT.open, which gives an object its client: id, TLS
   settings, last will, the connect, and the read-only connection properties. */
#include "mqtt_private.h"

/* The broker host when the script names none. */
static const char LOCAL_HOST_NAME[] = "localhost";
static const unsigned CONNECTION_PROPERTY = PROPERTY_ENUMERATE | PROPERTY_READONLY;

static int reportCode(ScriptContext cx, int code)
{
    g_hostApi->reportError(cx, "MQTT.open:%d:%s", code, mosquitto_strerror(code));
    return 0;
}

/* An id copy that cannot be had. */
static int reportOutOfMemory(ScriptContext cx)
{
    g_hostApi->reportError(cx, "MQTT.open: Out of memory");
    return 0;
}

/* The library refuses an empty id but makes one up for a null id with a clean
   session; the script still sees the id it gave, "". */
static struct mosquitto* newClient(MqttClient* client)
{
    const char* id = client->clientId[0] ? client->clientId : 0;
    struct mosquitto* mosq = mosquitto_new(id, true, client);
    if (mosq) mosquitto_message_callback_set(mosq, onMosquittoMessage);
    return mosq;
}

/* The first setting the library refuses ends it; later ones are not read.
   Each call asks the watch for the client: a getter among the settings may
   have run script that closed or reopened this object, and the settings of
   this open must not go to a client of another. */
static int applyTlsSettings(ScriptContext cx, MqttClient* client, const RecordWatch* watch, ScriptObject tls)
{
    const char* cafile = readTextParam(cx, tls, "cafile", 0);
    const char* capath = readTextParam(cx, tls, "capath", 0);
    const char* certfile = readTextParam(cx, tls, "certfile", 0);
    const char* keyfile = readTextParam(cx, tls, "keyfile", 0);
    int code = mosquitto_tls_set(watchedClient(watch, client), cafile, capath, certfile, keyfile, 0);
    if (code) return code;
    const char* tlsVersion = readTextParam(cx, tls, "tls_version", 0);
    int certReqs = readIntParam(cx, tls, "cert_reqs", 1);
    const char* ciphers = readTextParam(cx, tls, "ciphers", 0);
    code = mosquitto_tls_opts_set(watchedClient(watch, client), certReqs, tlsVersion, ciphers);
    if (code) return code;
    int checkHostname = readIntParam(cx, tls, "check_hostname", 1);
    return mosquitto_tls_insecure_set(watchedClient(watch, client), checkHostname == 0);
}

/* A will the library refuses leaves the client without one. */
static void applyWill(ScriptContext cx, MqttClient* client, const RecordWatch* watch, ScriptObject will)
{
    const char* topic = readTextParam(cx, will, "topic", 0);
    int length;
    const char* payload = readTextBytes(cx, will, "payload", 0, &length);
    int qos = readIntParam(cx, will, "qos", 0);
    mosquitto_will_set(watchedClient(watch, client), topic, length, payload, qos, true);
}

/* The library's connect does not check for a missing client, which a getter
   that closed or reopened the object during open leaves this open. */
static int connectClient(ScriptContext cx, MqttClient* client, const RecordWatch* watch, const char* host, int port,
                         int keepAlive)
{
    struct mosquitto* mosq = watchedClient(watch, client);
    int token = g_hostApi->suspendRequest(cx);
    lockClientMutex(client->mutex);
    int code = mosq ? mosquitto_connect(mosq, host, port, keepAlive) : MOSQ_ERR_INVAL;
    unlockClientMutex(client->mutex);
    g_hostApi->resumeRequest(cx, token);
    return code;
}

/* Everything of open after the client is made, up to the connect; its code. */
static int setUpAndConnect(ScriptContext cx, MqttClient* client, const RecordWatch* watch, ScriptObject params,
                           const char* host, int keepAlive, int* port)
{
    ScriptObject tls = paramsObject(readValueParam(cx, params, "tls"));
    if (tls) {
        int code = applyTlsSettings(cx, client, watch, tls);
        if (code) return code;
    }
    *port = readIntParam(cx, params, "port", tls ? 8883 : 1883);
    ScriptObject will = paramsObject(readValueParam(cx, params, "will"));
    if (will) applyWill(cx, client, watch, will);
    return connectClient(cx, client, watch, host, *port, keepAlive);
}

static void defineConnectionProperties(ScriptContext cx, ScriptObject thisObj, const char* id, const char* host,
                                       int port, int keepAlive)
{
    g_hostApi->defineProperty(cx, thisObj, "id", g_hostApi->newString(cx, id, 0), 0, 0, CONNECTION_PROPERTY);
    g_hostApi->defineProperty(cx, thisObj, "host", g_hostApi->newString(cx, host, 0), 0, 0, CONNECTION_PROPERTY);
    g_hostApi->defineProperty(cx, thisObj, "port", g_hostApi->newNumberValue(cx, port), 0, 0, CONNECTION_PROPERTY);
    g_hostApi->defineProperty(cx, thisObj, "keepAlive", g_hostApi->newNumberValue(cx, keepAlive), 0, 0,
                              CONNECTION_PROPERTY);
}

/* A tls or will value that is no object (null, a number, a text) counts as
   absent, for the default port too. */
int mqttOpen(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    if (!checkArgCount(cx, argc, 1, "MQTT.open(<params>)")) return 0;
    MqttClient* client = clientOfObject(cx, thisObj);
    if (!client) {
        g_hostApi->reportError(cx, "MQTT.open: MQTT not initialized");
        return 0;
    }
    ScriptObject params = paramsObject(argv[0]);
    *rval = VALUE_FALSE;
    char* id = copyText(readTextParam(cx, params, "id", ""));
    if (!id) return reportOutOfMemory(cx);
    /* The record takes the new id with its new client: script run by the next
       two reads may still drive the earlier client, whose messages carry its
       own id, or open this object with an id of its own. */
    const char* host = readTextParam(cx, params, "host", LOCAL_HOST_NAME);
    int keepAlive = readIntParam(cx, params, "keepAlive", 10);
    if (client->mosq) releaseClientSuspended(cx, client);
    setClientId(client, id);
    setClientMosquitto(client, newClient(client));
    if (!client->mosq) {
        g_hostApi->reportError(cx, "mosquitto_new: Out of memory");
        return 0;
    }
    RecordWatch watch;
    beginClientWatch(&watch, client);
    int port = 0;
    int code = setUpAndConnect(cx, client, &watch, params, host, keepAlive, &port);
    endClientWatch(&watch);
    if (code) return reportCode(cx, code);
    defineConnectionProperties(cx, thisObj, client->clientId, host, port, keepAlive);
    return 1;
}
