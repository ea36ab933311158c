/* brandle_private.h: the table of setup and configuration-manager operations the
   driver setup logic runs against, the bound entry points and the logic's entries. */
#ifndef BRANDLE_PRIVATE_H
#define BRANDLE_PRIVATE_H

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <newdev.h>
#include <regstr.h>
#include <stdarg.h>

/* Every operation the tool makes on the system, with the exact shapes of the Windows
   functions: the program fills it with those, the tests with a simulated platform. */
struct SetupPlatform {
    HMODULE(WINAPI* getModuleHandleA)(LPCSTR name);
    HMODULE(WINAPI* loadLibraryA)(LPCSTR name);
    FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
    DWORD(WINAPI* getFullPathNameA)(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
    DWORD(WINAPI* getLastError)(void);

    HINF(WINAPI* setupOpenInfFileA)(PCSTR path, PCSTR infClass, DWORD style, PUINT errorLine);
    WINBOOL(WINAPI* setupFindFirstLineA)(HINF inf, PCSTR section, PCSTR key, PINFCONTEXT cursor);
    WINBOOL(WINAPI* setupFindNextLine)(PINFCONTEXT in, PINFCONTEXT out);
    WINBOOL(WINAPI* setupGetStringFieldA)(PINFCONTEXT cursor, DWORD field, PSTR buffer, DWORD size,
                                          PDWORD required);
    VOID(WINAPI* setupCloseInfFile)(HINF inf);

    HDEVINFO(WINAPI* setupDiGetClassDevsA)(CONST GUID* classGuid, PCSTR enumerator, HWND parent,
                                           DWORD flags);
    WINBOOL(WINAPI* setupDiEnumDeviceInfo)(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device);
    WINBOOL(WINAPI* setupDiGetDeviceRegistryPropertyA)(HDEVINFO set, PSP_DEVINFO_DATA device,
                                                       DWORD property, PDWORD type, PBYTE buffer,
                                                       DWORD size, PDWORD required);
    WINBOOL(WINAPI* setupDiSetDeviceRegistryPropertyA)(HDEVINFO set, PSP_DEVINFO_DATA device,
                                                       DWORD property, CONST BYTE* buffer,
                                                       DWORD size);
    WINBOOL(WINAPI* setupDiRemoveDevice)(HDEVINFO set, PSP_DEVINFO_DATA device);
    WINBOOL(WINAPI* setupDiDestroyDeviceInfoList)(HDEVINFO set);

    CONFIGRET(WINAPI* cmGetDevNodeStatus)(PULONG status, PULONG problem, DEVINST node, ULONG flags);
    CONFIGRET(WINAPI* cmLocateDevNodeExA)(PDEVINST node, DEVINSTID_A deviceId, ULONG flags,
                                          HMACHINE machine);
    CONFIGRET(WINAPI* cmReenumerateDevNodeEx)(DEVINST node, ULONG flags, HMACHINE machine);

    /* Standard output, printf-style. */
    int (*printOutput)(const char* format, va_list args);
};

/* The two entries looked up by name at run time, narrow or UTF-16 by the name found. */
typedef BOOL(WINAPI* UpdateDriverNarrow)(HWND parent, LPCSTR deviceId, LPCSTR infPath, DWORD flags,
                                         PBOOL reboot);
typedef BOOL(WINAPI* UpdateDriverWide)(HWND parent, LPCWSTR deviceId, LPCWSTR infPath, DWORD flags,
                                       PBOOL reboot);
typedef BOOL(WINAPI* CopyOemInfNarrow)(PCSTR infPath, PCSTR mediaLocation, DWORD mediaType,
                                       DWORD copyStyle, PSTR destination, DWORD destinationSize,
                                       PDWORD required, PSTR* nameComponent);
typedef BOOL(WINAPI* CopyOemInfWide)(PCWSTR infPath, PCWSTR mediaLocation, DWORD mediaType,
                                     DWORD copyStyle, PWSTR destination, DWORD destinationSize,
                                     PDWORD required, PWSTR* nameComponent);

struct BoundEntry {
    FARPROC entry;
    int wide; /* found under the name ending in W: hand it UTF-16 text */
};

enum {
    EXIT_SETUP_DONE = 0,
    EXIT_SETUP_INF_FAILED = -1,
    EXIT_SETUP_UNBOUND = -9,
};

/* The path and device-ID buffers, MAX_PATH bytes each. */
#define SETUP_TEXT_SIZE MAX_PATH
/* The hardware-ID list of a device is read into a buffer of this many bytes. */
#define HARDWARE_ID_LIST_SIZE 260

enum SetupMode { MODE_INSTALL, MODE_UNINSTALL, MODE_LIST_ONLY };

/* The state of one run, from the option to the last device line. */
struct SetupRun {
    const SetupPlatform* platform;
    int mode;
    const char* infPath; /* as passed: the messages about the INF as a whole show it */
    char fullInfPath[SETUP_TEXT_SIZE];
    char deviceId[SETUP_TEXT_SIZE];
    SP_DEVINFO_DATA device; /* cbSize set once, reused for every device of every line */
};

extern BoundEntry g_updateDriverEntry;
extern BoundEntry g_copyOemInfEntry;

/* entry_binding.cpp */
int bindSetupEntries(const SetupPlatform* platform);
BOOL callUpdateDriver(const char* deviceId, const char* fullInfPath, BOOL* reboot);
void callCopyOemInf(const char* fullInfPath);

/* driver_setup.cpp */
int runDriverSetup(const SetupPlatform* platform, int argc, char** argv);
void printLine(const SetupPlatform* platform, const char* format, ...);
void lowerCaseAscii(char* text, size_t length);

/* device_walk.cpp: 0 when the device set could not be made (no further line). */
int walkMatchingDevices(SetupRun* run);

/* windows_platform.cpp */
void fillWindowsPlatform(SetupPlatform* platform);

#endif
