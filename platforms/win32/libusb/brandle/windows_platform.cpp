/* windows_platform.cpp: the setup tool's table of platform operations filled with the
   real kernel32, SetupAPI and configuration-manager functions. */
#include "brandle_private.h"

#include <stdio.h>

// Takes a va_list rather than "...", so a caller that has already collected its arguments can
// forward them; it returns what vprintf returns, the count of characters written or a negative
// value on failure.
static int printToStandardOutput(const char* format, va_list args)
{
    return vprintf(format, args);
}

// Sets each entry named here to the real Windows function and leaves any other field of the
// caller's table as it was; the table must exist before the call.
void fillWindowsPlatform(SetupPlatform* platform)
{
    platform->getModuleHandleA = GetModuleHandleA;
    platform->loadLibraryA = LoadLibraryA;
    platform->getProcAddress = GetProcAddress;
    platform->getFullPathNameA = GetFullPathNameA;
    platform->getLastError = GetLastError;
    platform->setupOpenInfFileA = SetupOpenInfFileA;
    platform->setupFindFirstLineA = SetupFindFirstLineA;
    platform->setupFindNextLine = SetupFindNextLine;
    platform->setupGetStringFieldA = SetupGetStringFieldA;
    platform->setupCloseInfFile = SetupCloseInfFile;
    platform->setupDiGetClassDevsA = SetupDiGetClassDevsA;
    platform->setupDiEnumDeviceInfo = SetupDiEnumDeviceInfo;
    platform->setupDiGetDeviceRegistryPropertyA = SetupDiGetDeviceRegistryPropertyA;
    platform->setupDiSetDeviceRegistryPropertyA = SetupDiSetDeviceRegistryPropertyA;
    platform->setupDiRemoveDevice = SetupDiRemoveDevice;
    platform->setupDiDestroyDeviceInfoList = SetupDiDestroyDeviceInfoList;
    platform->cmGetDevNodeStatus = CM_Get_DevNode_Status;
    platform->cmLocateDevNodeExA = CM_Locate_DevNode_ExA;
    platform->cmReenumerateDevNodeEx = CM_Reenumerate_DevNode_Ex;
    // The wrapper is stored here, not vprintf itself.
    platform->printOutput = printToStandardOutput;
}
