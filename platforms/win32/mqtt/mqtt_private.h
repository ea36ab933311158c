/* mqtt_private.h: what the source files of the MQTT module share: the client
   record, its lock, the parameter readers, the natives and the message text. */
#ifndef MQTT_PRIVATE_H
#define MQTT_PRIVATE_H

#include <windows.h>

#include <mosquitto.h>

#include "host_module_api.h"
#include "record_watch.h"

/* The native record of one MQTT object. The module owns it, the client, the
   id copy and the mutex; the engine owns the object. */
typedef struct MqttClient {
    struct mosquitto* mosq; /* null when the object holds no client */
    ScriptContext cx;       /* context of the latest loop call; delivery runs script in it */
    char* clientId;         /* own copy of the id of the latest open, taken with its client; null before the first */
    HANDLE mutex;           /* null when its creation failed: the record then works unlocked */
    /* The client that a loop of this record is driving right now, or null.
       Script run from inside that pass must not destroy or re-enter it. */
    struct mosquitto* loopingMosq;
} MqttClient;

static_assert(sizeof(MqttClient) == 5 * sizeof(void*), "every field of the record is pointer-size");

/* Module globals: zero at load, never reset while the library stays loaded. */
extern HostModuleApi* g_hostApi;
extern const MethodSpec mqttMethods[];
extern const MethodSpec emptyTable[];

/* Memory of the module's own (module_memory.cpp); null on failure. */
void* allocModuleMemory(size_t bytes);
void freeModuleMemory(void* memory);
char* copyText(const char* text);

/* The record's lock (client_lock.cpp): an unnamed, recursive Win32 mutex. */
HANDLE createClientMutex(void);
bool lockClientMutex(HANDLE mutex);
bool unlockClientMutex(HANDLE mutex);
void closeClientMutex(HANDLE mutex);

/* Argument conventions (params.cpp). A first argument, or a nested value,
   that is not an object reads as an object without properties. */
int checkArgCount(ScriptContext cx, unsigned argc, unsigned minimum, const char* usage);
ScriptObject paramsObject(ScriptValue value);
int readIntParam(ScriptContext cx, ScriptObject params, const char* name, double def);
const char* readTextParam(ScriptContext cx, ScriptObject params, const char* name, const char* def);
ScriptValue readValueParam(ScriptContext cx, ScriptObject params, const char* name);
const char* readTextBytes(ScriptContext cx, ScriptObject params, const char* name, const char* def, int* length);

/* What the record holds changes only through these two (client_watch.cpp),
   which mark the watches on the record; setClientId frees the earlier copy. */
void setClientMosquitto(MqttClient* client, struct mosquitto* mosq);
void setClientId(MqttClient* client, char* id);
void beginClientWatch(RecordWatch* watch, const MqttClient* client);
void endClientWatch(RecordWatch* watch);
struct mosquitto* watchedClient(const RecordWatch* watch, const MqttClient* client);

/* Releasing a client (client_release.cpp), both under the record's lock. */
void releaseClientSuspended(ScriptContext cx, MqttClient* client);
void releaseClientLocked(MqttClient* client);
void destroyClient(struct mosquitto* mosq);

/* The message text (message_text.cpp): pure, no host call. Both results are
   the caller's to free with freeModuleMemory. */
char* escapeForScript(const char* text);
char* buildMessageText(const char* clientId, int mid, const char* topic, const char* payload);

/* Delivery to MQTT.onMessage (message_delivery.cpp). */
void onMosquittoMessage(struct mosquitto* mosq, void* userData, const struct mosquitto_message* message);
void deliverMessage(MqttClient* client, int mid, const char* topic, const char* payload);

/* The record of obj when obj is an object carrying a record of this module,
   else null (mqtt_module.cpp): a this of another class, or none, is never read. */
MqttClient* clientOfObject(ScriptContext cx, ScriptObject obj);

/* The natives and the class hooks, in the order of mqttMethods. */
int mqttConstruct(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
void mqttFinalize(ScriptContext cx, ScriptObject obj);
int mqttOpen(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int mqttClose(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int mqttLoop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int mqttGetErrorMsg(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int mqttSubscribe(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int mqttUnsubscribe(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int mqttPublish(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);

#endif
