/* message_delivery.cpp: the message callback of every client: each received
   message becomes one MQTT.onMessage call, run in the context of its loop. */
#include "mqtt_private.h"

void deliverMessage(MqttClient* client, int mid, const char* topic, const char* payload)
{
    if (!payload) return; /* the library hands an empty payload as none: no call */
    char* text = buildMessageText(client->clientId, mid, topic ? topic : "", payload);
    if (!text) return; /* no memory: the message is dropped, the loop goes on */
    ScriptContext cx = client->cx;
    if (cx) {
        ScriptValue result = VALUE_VOID;
        g_hostApi->beginRequest(cx);
        g_hostApi->evaluateScript(cx, "MQTT", text, &result);
        g_hostApi->endRequest(cx);
    }
    freeModuleMemory(text);
}

/* A client that script has closed or replaced during this loop pass is only
   waiting to be destroyed: what it still receives is not delivered. */
void onMosquittoMessage(struct mosquitto* mosq, void* userData, const struct mosquitto_message* message)
{
    MqttClient* client = (MqttClient*)userData;
    if (!client || mosq != client->mosq) return;
    deliverMessage(client, message->mid, message->topic, (const char*)message->payload);
}
