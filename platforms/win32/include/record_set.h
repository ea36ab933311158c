/* record_set.h: the set of native records a module has attached to its objects,
   so that a native tells its own records from any other module's without reading one. */
#ifndef RECORD_SET_H
#define RECORD_SET_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "host_module_api.h"

/* The host's getPrivate gives whatever record an object carries, of whichever
   module attached it, and reading a foreign record is the fault itself: a
   record counts as this module's only when its address is in the set. The
   addresses are kept as numbers, ascending, and never dereferenced. Every
   entry is a live record of the module: it leaves the set before it is freed.
   Used on the host's one script thread only. */
typedef struct RecordSet {
    void* (*allocate)(size_t bytes); /* the module's allocator; null on failure */
    void (*release)(void* memory);
    uintptr_t* addresses; /* null while the set is empty */
    size_t count;
    size_t capacity;
} RecordSet;

#define RECORD_SET_FIRST_CAPACITY 16

/* Index of the first address not below address. */
static inline size_t recordSetSlot(const RecordSet* set, uintptr_t address)
{
    size_t low = 0, high = set->count;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (set->addresses[middle] < address) low = middle + 1;
        else high = middle;
    }
    return low;
}

/* Whether address is in the set; *slot gets its index, or the index it would take. */
static inline int recordSetFind(const RecordSet* set, uintptr_t address, size_t* slot)
{
    *slot = recordSetSlot(set, address);
    return *slot < set->count && set->addresses[*slot] == address;
}

static inline int recordSetHas(const RecordSet* set, const void* record)
{
    size_t slot;
    return record && recordSetFind(set, (uintptr_t)record, &slot);
}

/* The earlier array stays in use until the larger one is had. */
static inline int recordSetGrow(RecordSet* set)
{
    size_t capacity = set->capacity ? set->capacity * 2 : RECORD_SET_FIRST_CAPACITY;
    if (capacity < set->capacity || capacity > SIZE_MAX / sizeof(uintptr_t)) return 0;
    uintptr_t* addresses = (uintptr_t*)set->allocate(capacity * sizeof(uintptr_t));
    if (!addresses) return 0;
    if (set->count) memcpy(addresses, set->addresses, set->count * sizeof(uintptr_t));
    set->release(set->addresses);
    set->addresses = addresses;
    set->capacity = capacity;
    return 1;
}

/* 0 when the set cannot grow; the set is then as it was. */
static inline int recordSetAdd(RecordSet* set, const void* record)
{
    uintptr_t address = (uintptr_t)record;
    size_t slot;
    if (recordSetFind(set, address, &slot)) return 1;
    if (set->count == set->capacity && !recordSetGrow(set)) return 0;
    memmove(set->addresses + slot + 1, set->addresses + slot, (set->count - slot) * sizeof(uintptr_t));
    set->addresses[slot] = address;
    set->count++;
    return 1;
}

/* The array goes with the last record, so that a host that finalizes every
   object leaves no memory of the set behind. */
static inline void recordSetRemove(RecordSet* set, const void* record)
{
    size_t slot;
    if (!record || !recordSetFind(set, (uintptr_t)record, &slot)) return;
    memmove(set->addresses + slot, set->addresses + slot + 1, (set->count - slot - 1) * sizeof(uintptr_t));
    set->count--;
    if (set->count) return;
    set->release(set->addresses);
    set->addresses = 0;
    set->capacity = 0;
}

/* Constructor side. The record joins the set before setPrivate, so that no
   host call comes between a failed growth and the caller's cleanup: the
   object then simply has no record. 0 when the record was not attached (the
   caller still owns it and frees it). */
static inline int attachRecord(const HostModuleApi* api, ScriptContext cx, ScriptObject obj, RecordSet* set,
                               void* record)
{
    if (!recordSetAdd(set, record)) return 0;
    if (api->setPrivate(cx, obj, record)) return 1;
    recordSetRemove(set, record);
    return 0;
}

/* The record obj carries when it is one of the set's, else null. A word that
   is no object has no record and never reaches the host. */
static inline void* recordOfObject(const HostModuleApi* api, ScriptContext cx, ScriptValue obj,
                                   const RecordSet* set)
{
    if (!valueIsObject(obj)) return 0;
    void* record = api->getPrivate(cx, obj);
    return recordSetHas(set, record) ? record : 0;
}

/* Finalizer side: takes obj's record off the object and out of the set and
   hands it to the caller to free; null, touching nothing, for a record that
   is not the set's. */
static inline void* detachRecord(const HostModuleApi* api, ScriptContext cx, ScriptObject obj, RecordSet* set)
{
    void* record = recordOfObject(api, cx, obj, set);
    if (!record) return 0;
    recordSetRemove(set, record);
    api->setPrivate(cx, obj, 0);
    return record;
}

#endif
