/* device_walk.cpp: the walk over every device node of the USB enumerator for one device
   ID: hardware-ID matching, and flagging absent devices or removing matching nodes. */
#include "brandle_private.h"

#include <string.h>

/* A substring search that never reads past the end of the text. */
static int textContains(const char* text, size_t length, const char* wanted)
{
    size_t wantedLength = strlen(wanted);
    if (wantedLength > length) return 0;
    for (size_t start = 0; start + wantedLength <= length; start++) {
        if (memcmp(text + start, wanted, wantedLength) == 0) return 1;
    }
    return 0;
}

/* The list is NUL-terminated strings ended by an empty one (an empty first string is
   an empty list); a list filled up to the last byte ends there, never past it. */
static int hardwareIdsMatch(char list[HARDWARE_ID_LIST_SIZE], const char* deviceId)
{
    size_t offset = 0;
    while (offset < HARDWARE_ID_LIST_SIZE && list[offset]) {
        char* text = list + offset;
        size_t length = strnlen(text, HARDWARE_ID_LIST_SIZE - offset);
        lowerCaseAscii(text, length);
        if (textContains(text, length, deviceId)) return 1;
        offset += length + 1;
    }
    return 0;
}

static int deviceMatches(SetupRun* run, HDEVINFO set)
{
    char list[HARDWARE_ID_LIST_SIZE];
    /* A property without its closing empty string then still ends inside the buffer,
       not in whatever an earlier device left there. */
    memset(list, 0, sizeof(list));
    if (!run->platform->setupDiGetDeviceRegistryPropertyA(set, &run->device, SPDRP_HARDWAREID, NULL,
                                                           (PBYTE)list, sizeof(list), NULL)) {
        return 0;
    }
    return hardwareIdsMatch(list, run->deviceId);
}

/* A device that is not plugged in gets the driver when it comes back. */
static void flagAbsentDeviceForReinstall(SetupRun* run, HDEVINFO set)
{
    const SetupPlatform* platform = run->platform;
    ULONG status = 0;
    ULONG problem = 0;
    if (platform->cmGetDevNodeStatus(&status, &problem, run->device.DevInst, 0) != CR_NO_SUCH_DEVINST) return;
    DWORD flags = 0;
    if (!platform->setupDiGetDeviceRegistryPropertyA(set, &run->device, SPDRP_CONFIGFLAGS, NULL,
                                                     (PBYTE)&flags, sizeof(flags), NULL)) {
        return;
    }
    flags |= CONFIGFLAG_REINSTALL;
    platform->setupDiSetDeviceRegistryPropertyA(set, &run->device, SPDRP_CONFIGFLAGS, (const BYTE*)&flags,
                                                sizeof(flags));
}

static void actOnDevice(SetupRun* run, HDEVINFO set)
{
    if (run->mode == MODE_INSTALL) {
        flagAbsentDeviceForReinstall(run, set);
    } else if (run->mode == MODE_UNINSTALL) {
        run->platform->setupDiRemoveDevice(set, &run->device);
    }
}

int walkMatchingDevices(SetupRun* run)
{
    const SetupPlatform* platform = run->platform;
    HDEVINFO set = platform->setupDiGetClassDevsA(NULL, "USB", NULL, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return 0;
    for (DWORD index = 0; platform->setupDiEnumDeviceInfo(set, index, &run->device); index++) {
        if (deviceMatches(run, set)) actOnDevice(run, set);
    }
    platform->setupDiDestroyDeviceInfoList(set);
    return 1;
}
