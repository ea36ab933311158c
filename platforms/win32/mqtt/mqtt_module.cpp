/* mqtt_module.cpp: the entry of the MQTT module library: initModule, the method
   table of class MQTT, the constructor and finalizer of its objects, their records. */
#include <string.h>

#include "mqtt_private.h"
#include "record_set.h"

HostModuleApi* g_hostApi;

/* The records attached to this module's objects. Its array is module memory
   as well, so that tests can make its growth fail. */
static RecordSet g_clientRecords = {allocModuleMemory, freeModuleMemory, 0, 0, 0};

const MethodSpec mqttMethods[] = {
    {"open", mqttOpen, 1, 0, 0},
    {"close", mqttClose, 0, 0, 0},
    {"loop", mqttLoop, 0, 0, 0},
    {"getErrorMsg", mqttGetErrorMsg, 1, 0, 0},
    {"subscribe", mqttSubscribe, 1, 0, 0},
    {"unsubscribe", mqttUnsubscribe, 1, 0, 0},
    {"publish", mqttPublish, 0, 0, 0},
    {0, 0, 0, 0, 0},
};

const MethodSpec emptyTable[] = {
    {0, 0, 0, 0, 0},
};

extern "C" __declspec(dllexport) int initModule(ScriptContext cx, HostModuleApi* api)
{
    g_hostApi = api;
    mosquitto_lib_init(); /* the library is never cleaned up: it lives as long as the process */
    void* mqttClass = api->defineClass(cx, "MQTT", mqttConstruct, 0, 0, mqttMethods, 0, emptyTable, mqttFinalize);
    /* The host gets the class handle back as an int: the handle itself in the
       32-bit build; in the 64-bit one a handle must not truncate to "failed". */
    int result = (int)(INT_PTR)mqttClass;
    if (mqttClass && !result) result = 1;
    return result;
}

/* An object whose record cannot be had, or cannot be entered in the set of
   records, stays usable: its methods report that it is not initialized. */
int mqttConstruct(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)argc;
    (void)argv;
    (void)rval;
    MqttClient* client = (MqttClient*)allocModuleMemory(sizeof(MqttClient));
    if (!client) return 1;
    memset(client, 0, sizeof *client);
    client->mutex = createClientMutex();
    if (!attachRecord(g_hostApi, cx, thisObj, &g_clientRecords, client)) {
        closeClientMutex(client->mutex);
        freeModuleMemory(client);
    }
    return 1;
}

MqttClient* clientOfObject(ScriptContext cx, ScriptObject obj)
{
    return (MqttClient*)recordOfObject(g_hostApi, cx, obj, &g_clientRecords);
}

/* Runs with the request held: the disconnect of a finalized object is not
   worth giving the engine away for. */
void mqttFinalize(ScriptContext cx, ScriptObject obj)
{
    MqttClient* client = (MqttClient*)detachRecord(g_hostApi, cx, obj, &g_clientRecords);
    if (!client) return;
    lockClientMutex(client->mutex);
    destroyClient(client->mosq);
    setClientMosquitto(client, 0);
    closeClientMutex(client->mutex); /* releases the lock taken above, then closes */
    client->mutex = 0;
    freeModuleMemory(client->clientId);
    freeModuleMemory(client);
}
