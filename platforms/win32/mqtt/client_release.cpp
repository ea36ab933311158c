/* client_release.cpp: how a record lets go of its client: at once, or, for the
   client that a loop pass of the record is driving, when that pass ends. */
#include "mqtt_private.h"

void destroyClient(struct mosquitto* mosq)
{
    if (!mosq) return;
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
}

/* Caller holds the record's lock. Script run by MQTT.onMessage may close or
   reopen the very client whose mosquitto_loop is delivering: that client is
   only detached here, and mqttLoop destroys it once the library is out of it. */
void releaseClientLocked(MqttClient* client)
{
    if (client->mosq != client->loopingMosq) destroyClient(client->mosq);
    setClientMosquitto(client, 0);
}

/* The release path of MQTT.close and of a repeated MQTT.open. */
void releaseClientSuspended(ScriptContext cx, MqttClient* client)
{
    int token = g_hostApi->suspendRequest(cx);
    lockClientMutex(client->mutex);
    releaseClientLocked(client);
    unlockClientMutex(client->mutex);
    g_hostApi->resumeRequest(cx, token);
}
