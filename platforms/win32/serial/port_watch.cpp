/* port_watch.cpp: the one writer of a record's port handle, and the watches
   that a configuration in progress keeps on its record. A property read during
   Serial.open or Serial.set can run script that closes or reopens the very port
   being configured; Windows may hand the new port the closed one's handle
   value, so the configuration asks the watch, not the value. */
#include "serial_private.h"

/* The port configurations in progress. */
static WatchList g_portWatches;

void setPortHandle(SerialPort* port, HANDLE handle)
{
    port->portHandle = handle;
    noteRecordChanged(&g_portWatches, port);
}

void beginPortWatch(RecordWatch* watch, const SerialPort* port) { beginRecordWatch(&g_portWatches, watch, port); }

void endPortWatch(RecordWatch* watch) { endRecordWatch(&g_portWatches, watch); }
