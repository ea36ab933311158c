/* client_watch.cpp: the one writer of what a record holds (its client and its
   id copy), and the watches that an MQTT.open in progress keeps on its record.
   A getter among open's settings can run script that closes or reopens the very
   object being opened; a new client may then sit at the address of the one it
   replaced, so open asks the watch, not the address. */
#include "mqtt_private.h"

/* The opens in progress. */
static WatchList g_clientWatches;

void setClientMosquitto(MqttClient* client, struct mosquitto* mosq)
{
    client->mosq = mosq;
    noteRecordChanged(&g_clientWatches, client);
}

void setClientId(MqttClient* client, char* id)
{
    freeModuleMemory(client->clientId);
    client->clientId = id;
    noteRecordChanged(&g_clientWatches, client);
}

void beginClientWatch(RecordWatch* watch, const MqttClient* client)
{
    beginRecordWatch(&g_clientWatches, watch, client);
}

void endClientWatch(RecordWatch* watch) { endRecordWatch(&g_clientWatches, watch); }

/* The record's client while it is still the one the watch began with; else
   null, which every library call of open refuses as an invalid argument. */
struct mosquitto* watchedClient(const RecordWatch* watch, const MqttClient* client)
{
    return recordUnchanged(watch) ? client->mosq : 0;
}
