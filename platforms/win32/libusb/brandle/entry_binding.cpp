/* entry_binding.cpp: binding the driver-update and driver-store-copy entries by name
   at start, and calling them with narrow or UTF-16 text by the name they were found under. */
#include "brandle_private.h"

BoundEntry g_updateDriverEntry;
BoundEntry g_copyOemInfEntry;

static HMODULE takeLibrary(const SetupPlatform* platform, const char* fileName)
{
    HMODULE module = platform->getModuleHandleA(fileName);
    if (!module) module = platform->loadLibraryA(fileName);
    return module;
}

/* The names are tried in order; the last one ends in W. */
static int bindEntry(const SetupPlatform* platform, const char* fileName, const char* const names[3],
                     BoundEntry* bound)
{
    HMODULE module = takeLibrary(platform, fileName);
    if (!module) return 0;
    for (int i = 0; i < 3; i++) {
        FARPROC entry = platform->getProcAddress(module, names[i]);
        if (entry) {
            bound->entry = entry;
            bound->wide = i == 2;
            return 1;
        }
    }
    return 0;
}

int bindSetupEntries(const SetupPlatform* platform)
{
    static const char* const updateNames[3] = {"UpdateDriverForPlugAndPlayDevices",
                                               "UpdateDriverForPlugAndPlayDevicesA",
                                               "UpdateDriverForPlugAndPlayDevicesW"};
    static const char* const copyNames[3] = {"SetupCopyOEMInf", "SetupCopyOEMInfA", "SetupCopyOEMInfW"};
    g_updateDriverEntry.entry = NULL;
    g_copyOemInfEntry.entry = NULL;
    if (!bindEntry(platform, "newdev.dll", updateNames, &g_updateDriverEntry)) return 0;
    return bindEntry(platform, "setupapi.dll", copyNames, &g_copyOemInfEntry);
}

/* Both texts are under MAX_PATH bytes, so a MAX_PATH buffer of UTF-16 always holds them. */
static void widenText(const char* text, WCHAR wide[SETUP_TEXT_SIZE])
{
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, SETUP_TEXT_SIZE)) wide[0] = 0;
}

BOOL callUpdateDriver(const char* deviceId, const char* fullInfPath, BOOL* reboot)
{
    if (!g_updateDriverEntry.wide) {
        UpdateDriverNarrow update = (UpdateDriverNarrow)(void*)g_updateDriverEntry.entry;
        return update(NULL, deviceId, fullInfPath, INSTALLFLAG_FORCE, reboot);
    }
    WCHAR wideId[SETUP_TEXT_SIZE];
    WCHAR widePath[SETUP_TEXT_SIZE];
    widenText(deviceId, wideId);
    widenText(fullInfPath, widePath);
    UpdateDriverWide update = (UpdateDriverWide)(void*)g_updateDriverEntry.entry;
    return update(NULL, wideId, widePath, INSTALLFLAG_FORCE, reboot);
}

void callCopyOemInf(const char* fullInfPath)
{
    if (!g_copyOemInfEntry.wide) {
        CopyOemInfNarrow copy = (CopyOemInfNarrow)(void*)g_copyOemInfEntry.entry;
        copy(fullInfPath, NULL, SPOST_PATH, 0, NULL, 0, NULL, NULL);
        return;
    }
    WCHAR widePath[SETUP_TEXT_SIZE];
    widenText(fullInfPath, widePath);
    CopyOemInfWide copy = (CopyOemInfWide)(void*)g_copyOemInfEntry.entry;
    copy(widePath, NULL, SPOST_PATH, 0, NULL, 0, NULL, NULL);
}
