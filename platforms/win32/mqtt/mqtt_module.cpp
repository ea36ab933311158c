/* mqtt_module.cpp: the entry of the MQTT module library: initModule, the method
   table of class MQTT, and the constructor and finalizer of its objects. */
#include <string.h>

#include "mqtt_private.h"

HostModuleApi* g_hostApi;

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

/* An object whose record cannot be had stays usable: its methods report that
   it is not initialized. */
int mqttConstruct(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)argc;
    (void)argv;
    (void)rval;
    MqttClient* client = (MqttClient*)allocModuleMemory(sizeof(MqttClient));
    if (!client) return 1;
    memset(client, 0, sizeof *client);
    client->mutex = createClientMutex();
    g_hostApi->setPrivate(cx, thisObj, client);
    return 1;
}

/* Runs with the request held: the disconnect of a finalized object is not
   worth giving the engine away for. */
void mqttFinalize(ScriptContext cx, ScriptObject obj)
{
    MqttClient* client = (MqttClient*)g_hostApi->getPrivate(cx, obj);
    if (!client) return;
    g_hostApi->setPrivate(cx, obj, 0);
    lockClientMutex(client->mutex);
    destroyClient(client->mosq);
    client->mosq = 0;
    closeClientMutex(client->mutex); /* releases the lock taken above, then closes */
    client->mutex = 0;
    freeModuleMemory(client->clientId);
    freeModuleMemory(client);
}
