/* module_memory.cpp: the allocator behind every block the MQTT module owns
   (records and their set, id copies, texts); kept apart so tests can make it fail. */
#include <stdlib.h>

#include "mqtt_private.h"

void* allocModuleMemory(size_t bytes)
{
    return malloc(bytes ? bytes : 1);
}

void freeModuleMemory(void* memory)
{
    free(memory);
}
