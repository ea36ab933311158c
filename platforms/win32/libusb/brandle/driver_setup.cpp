/* driver_setup.cpp: one run of the setup tool: the option, the INF path, the device
   lines of the INF, the install step with its messages, the rescan and the exit code. */
#include "brandle_private.h"

#include <string.h>

void printLine(const SetupPlatform* platform, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    platform->printOutput(format, args);
    va_end(args);
}

/* Only A to Z change: the IDs are compared byte for byte, whatever the locale. */
void lowerCaseAscii(char* text, size_t length)
{
    for (size_t i = 0; i < length && text[i]; i++) {
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = (char)(text[i] + ('a' - 'A'));
    }
}

static int modeOfOption(const char* option)
{
    if (strcmp(option, "-install") == 0) return MODE_INSTALL;
    if (strcmp(option, "-uninstall") == 0) return MODE_UNINSTALL;
    return MODE_LIST_ONLY;
}

static int makeInfPathAbsolute(SetupRun* run)
{
    if (!run->infPath) return 0;
    DWORD length = run->platform->getFullPathNameA(run->infPath, SETUP_TEXT_SIZE, run->fullInfPath, NULL);
    return length != 0 && length < SETUP_TEXT_SIZE;
}

static HINF openDeviceSection(SetupRun* run, INFCONTEXT* cursor)
{
    const SetupPlatform* platform = run->platform;
    HINF inf = platform->setupOpenInfFileA(run->fullInfPath, NULL, INF_STYLE_WIN4, NULL);
    if (inf == INVALID_HANDLE_VALUE) {
        printLine(platform, "unable to open .inf file %s\n", run->infPath);
        return INVALID_HANDLE_VALUE;
    }
    if (platform->setupFindFirstLineA(inf, "Devices", NULL, cursor)) return inf;
    if (platform->setupFindFirstLineA(inf, "KVR_UPS", NULL, cursor)) return inf;
    printLine(platform, ".inf file %s does not contain any device descriptions\n", run->infPath);
    platform->setupCloseInfFile(inf);
    return INVALID_HANDLE_VALUE;
}

/* The hardware ID of field 2, else the compatible ID of field 3, lower-cased. */
static int readDeviceId(SetupRun* run, INFCONTEXT* cursor)
{
    const SetupPlatform* platform = run->platform;
    if (!platform->setupGetStringFieldA(cursor, 2, run->deviceId, SETUP_TEXT_SIZE, NULL)) {
        printLine(platform, "Device ID not found\n");
        return 0;
    }
    if (run->deviceId[0] == 0) {
        if (!platform->setupGetStringFieldA(cursor, 3, run->deviceId, SETUP_TEXT_SIZE, NULL)) {
            printLine(platform, "Compatible Device ID not found\n");
            return 0;
        }
        if (run->deviceId[0] == 0) {
            printLine(platform, "No Device ID found\n");
            return 0;
        }
    }
    lowerCaseAscii(run->deviceId, SETUP_TEXT_SIZE);
    return 1;
}

static void printUpdateFailure(SetupRun* run, DWORD code)
{
    const SetupPlatform* platform = run->platform;
    printLine(platform, "UpdateDriverForPlugAndPlayDevices returned code 0x%X\n", (unsigned)code);
    if (code == ERROR_FILE_NOT_FOUND) {
        printLine(platform, "ERROR_FILE_NOT_FOUND: \"%s\" for device \"%s\"\n", run->fullInfPath,
                  run->deviceId);
    } else if (code == ERROR_IN_WOW64) {
        printLine(platform, "ERROR_IN_WOW64\n");
    } else if (code == ERROR_INVALID_FLAGS) {
        printLine(platform, "ERROR_INVALID_FLAGS\n");
    } else if (code == ERROR_NO_SUCH_DEVINST) {
        /* no device with that ID is plugged in: the code line says enough */
    } else if (code == ERROR_NO_MORE_ITEMS) {
        printLine(platform, "ERROR_NO_MORE_ITEMS\n");
    } else {
        printLine(platform, "Unknown error\n");
    }
}

/* Copies the INF to the driver store and updates the plugged-in devices of the ID;
   0 when the update failed, and the line then gets no device walk. */
static int installDriver(SetupRun* run)
{
    callCopyOemInf(run->fullInfPath);
    BOOL reboot = FALSE; /* never read: the tool neither asks for nor reports a restart */
    if (callUpdateDriver(run->deviceId, run->fullInfPath, &reboot)) return 1;
    printUpdateFailure(run, run->platform->getLastError());
    return 0;
}

/* 0 when no further line may be read. */
static int runDeviceLine(SetupRun* run, INFCONTEXT* cursor)
{
    if (!readDeviceId(run, cursor)) return 1;
    if (run->mode == MODE_INSTALL && !installDriver(run)) return 1;
    return walkMatchingDevices(run);
}

static void rescanDevices(const SetupPlatform* platform)
{
    DEVINST root;
    if (platform->cmLocateDevNodeExA(&root, NULL, CM_LOCATE_DEVNODE_NORMAL, NULL) != CR_SUCCESS) return;
    printLine(platform, "Rescan...\n");
    platform->cmReenumerateDevNodeEx(root, CM_REENUMERATE_NORMAL, NULL);
}

int runDriverSetup(const SetupPlatform* platform, int argc, char** argv)
{
    if (!bindSetupEntries(platform)) return EXIT_SETUP_UNBOUND;
    if (argc < 2) return EXIT_SETUP_DONE;

    SetupRun run;
    memset(&run, 0, sizeof(run));
    run.platform = platform;
    run.mode = modeOfOption(argv[1]);
    run.infPath = argc > 2 ? argv[2] : NULL;
    if (!makeInfPathAbsolute(&run)) {
        printLine(platform, ".inf file %s not found\n", run.infPath ? run.infPath : "(null)");
        return EXIT_SETUP_INF_FAILED;
    }
    INFCONTEXT cursor;
    HINF inf = openDeviceSection(&run, &cursor);
    if (inf == INVALID_HANDLE_VALUE) return EXIT_SETUP_INF_FAILED;

    run.device.cbSize = sizeof(run.device);
    do {
        if (!runDeviceLine(&run, &cursor)) break; /* no device set: the later lines stay unread */
    } while (platform->setupFindNextLine(&cursor, &cursor));
    platform->setupCloseInfFile(inf);

    if (run.mode == MODE_UNINSTALL) rescanDevices(platform);
    return EXIT_SETUP_DONE;
}
