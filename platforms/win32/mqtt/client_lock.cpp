/* client_lock.cpp: the lock of one client record, an unnamed Win32 mutex that
   serialises the library calls driving that client; recursive for its owner. */
#include "mqtt_private.h"

HANDLE createClientMutex(void)
{
    return CreateMutexA(0, FALSE, 0);
}

bool lockClientMutex(HANDLE mutex)
{
    if (!mutex) return false;
    return WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0;
}

bool unlockClientMutex(HANDLE mutex)
{
    if (!mutex) return false;
    return ReleaseMutex(mutex) != FALSE;
}

void closeClientMutex(HANDLE mutex)
{
    if (!mutex) return;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}
