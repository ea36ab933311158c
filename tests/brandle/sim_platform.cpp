/* sim_platform.cpp: the simulated platform operations: module binding, path resolution,
   INF reading, device sets and the configuration manager, each call logged as text. */
#include "sim_platform.h"

#include <stdio.h>
#include <string.h>

// The one world that every simulated call reads and writes. simReset replaces it whole, so a test
// that starts with simReset sees none of an earlier test's devices, INFs or records.
SimWorld g_sim;

/* Any call that is not the failing update leaves this code, so a last-error read that
   does not follow the update at once shows up. */
static const DWORD POISON_ERROR = 0xDEADBEEF;

// Fake module handles that are never dereferenced. moduleName and simGetProcAddress only compare
// them, so they just need to be distinct and non-null.
static const HMODULE NEWDEV_MODULE = (HMODULE)(UINT_PTR)0x710000;
static const HMODULE SETUPAPI_MODULE = (HMODULE)(UINT_PTR)0x720000;
// An INF handle is this base plus the INF's index in g_sim.infs, so the second INF added opens as
// 0x1001 and infOfHandle subtracts back to index 1.
static const UINT_PTR INF_HANDLE_BASE = 0x1000;
// A device-set handle is this base plus the set's index in liveSets and setMembers. Those vectors
// only grow, so a destroyed handle is never handed out again.
static const UINT_PTR SET_HANDLE_BASE = 0x5000;
// Device i gets DevInst 100 + i. Any node below the base, ROOT_DEVINST among them, wraps to a huge
// size_t when the base is subtracted, and the index checks reject it.
static const DEVINST DEVINST_BASE = 100;
static const DEVINST ROOT_DEVINST = 1;

// Formats printf-style into a 1024-byte buffer. vsnprintf cuts longer text short but always ends
// it with a NUL.
static std::string format(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

// Records the call, then poisons the last error. Any call after a failing update therefore hides
// that update's code from a later GetLastError.
static void logCall(const std::string& call)
{
    g_sim.calls.push_back(call);
    g_sim.lastError = POISON_ERROR;
}

// A broken platform rule is recorded rather than aborting, so a test can run to the end and then
// check that faults is empty.
static void fault(const std::string& what)
{
    g_sim.faults.push_back(what);
}

// Lets a null string pointer appear in the log as the word "null" instead of being passed to %s.
static const char* orNull(const char* text)
{
    return text ? text : "null";
}

// Strips only spaces and tabs from both ends, so "  a b \t" becomes "a b". A line that is all
// blanks becomes empty.
static std::string trim(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// Value-initializing SimWorld zeroes every flag and counter. The lines below then set the
// defaults. newdevLoaded stays false, so the tool has to load newdev.dll; updateFailure and
// failDeviceSetAt stay 0, so no update or set fails.
void simReset()
{
    g_sim = SimWorld();
    g_sim.newdevLoadable = true;
    g_sim.setupapiLoaded = true;
    g_sim.setupapiLoadable = true;
    // Only the A and W names are exported. GetProcAddress for the undecorated names returns NULL
    // unless a test adds them.
    g_sim.exports = {"UpdateDriverForPlugAndPlayDevicesA", "UpdateDriverForPlugAndPlayDevicesW",
                     "SetupCopyOEMInfA", "SetupCopyOEMInfW"};
    g_sim.currentDirectory = "C:\\work";
    g_sim.locateResult = CR_SUCCESS;
}

// Reads INF text line by line, split on '\n'. A line starting with '[' opens a section. Any other
// non-blank line is split at '=' into a key and comma-separated values. A value line is appended
// to the last section opened, so the text must start with a section header.
void simAddInf(const std::string& fullPath, const char* text)
{
    SimInf inf = SimInf();
    inf.fullPath = fullPath;
    const char* at = text;
    while (*at) {
        const char* end = strchr(at, '\n');
        std::string line = end ? std::string(at, end) : std::string(at);
        at = end ? end + 1 : at + strlen(at);
        line = trim(line);
        if (line.empty()) continue;
        if (line[0] == '[') {
            SimSection section;
            // The name runs from after '[' up to ']'. For "[Models]" that is substr(1, 6), which
            // gives "Models".
            section.name = line.substr(1, line.find(']') - 1);
            inf.sections.push_back(section);
            continue;
        }
        SimLine parsed;
        size_t equals = line.find('=');
        // Field 0 is the trimmed key. "Foo = a, b" yields the fields "Foo", "a" and "b".
        parsed.fields.push_back(trim(line.substr(0, equals)));
        std::string values = line.substr(equals + 1);
        size_t start = 0;
        for (;;) {
            size_t comma = values.find(',', start);
            // Each piece is trimmed. An empty value after '=' still yields one empty field, and
            // "a,,b" yields an empty middle field.
            parsed.fields.push_back(trim(values.substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        inf.sections.back().lines.push_back(parsed);
    }
    g_sim.infs.push_back(inf);
}

// Builds the hardware-ID property as a multi-string. "A|B" becomes "A\0B\0\0": each '|' turns into
// a NUL, one NUL ends the last ID and one more ends the list. A null ids leaves the device with no
// hardware-ID property.
void simAddDevice(const char* ids, bool present, DWORD configFlags, bool hasConfigFlags)
{
    SimDevice device = SimDevice();
    device.hasHardwareIds = ids != NULL;
    if (ids) {
        for (const char* c = ids; *c; c++) device.hardwareIds += *c == '|' ? '\0' : *c;
        device.hardwareIds += '\0';
        device.hardwareIds += '\0';
    }
    device.present = present;
    device.configFlags = configFlags;
    device.hasConfigFlags = hasConfigFlags;
    g_sim.devices.push_back(device);
}

// Counts the logged calls that begin with prefix. "SetupDi" counts every device-set call, and
// "printf(" counts output lines.
int simCallCount(const char* prefix)
{
    int count = 0;
    for (const std::string& call : g_sim.calls) {
        if (call.compare(0, strlen(prefix), prefix) == 0) count++;
    }
    return count;
}

/* module binding */

static const char* moduleName(HMODULE module)
{
    if (module == NEWDEV_MODULE) return "newdev.dll";
    if (module == SETUPAPI_MODULE) return "setupapi.dll";
    return "?";
}

// Reports a module only when the test marked it loaded. Names match exactly, so "NEWDEV.DLL" is
// not found.
static HMODULE WINAPI simGetModuleHandleA(LPCSTR name)
{
    logCall(format("GetModuleHandleA(%s)", orNull(name)));
    if (strcmp(name, "newdev.dll") == 0 && g_sim.newdevLoaded) return NEWDEV_MODULE;
    if (strcmp(name, "setupapi.dll") == 0 && g_sim.setupapiLoaded) return SETUPAPI_MODULE;
    return NULL;
}

// Hands out a handle when the module is loadable but does not set the loaded flag. A later
// GetModuleHandleA still reports newdev.dll as not loaded.
static HMODULE WINAPI simLoadLibraryA(LPCSTR name)
{
    logCall(format("LoadLibraryA(%s)", orNull(name)));
    if (strcmp(name, "newdev.dll") == 0 && g_sim.newdevLoadable) return NEWDEV_MODULE;
    if (strcmp(name, "setupapi.dll") == 0 && g_sim.setupapiLoadable) return SETUPAPI_MODULE;
    return NULL;
}

// Logs the reboot flag as it stood on entry, or -1 for a null pointer, so a test can see whether
// the tool cleared it before the call.
static void logUpdate(const char* entry, const std::string& id, const std::string& path, DWORD flags,
                      PBOOL reboot, HWND parent)
{
    logCall(format("%s(%s, %s, %s, 0x%lX, reboot %d)", entry, parent ? "window" : "null", id.c_str(),
                   path.c_str(), (unsigned long)flags, reboot ? (int)*reboot : -1));
}

// Counts every attempt, successful or not. On failure the error code is written after logCall has
// poisoned lastError, so only a GetLastError made straight after the update sees it.
static BOOL finishUpdate(PBOOL reboot)
{
    g_sim.updates++;
    /* A later update must get a fresh false, whatever this one wrote. */
    if (reboot) *reboot = TRUE;
    if (g_sim.updateFailure == 0) return TRUE;
    g_sim.lastError = g_sim.updateFailure;
    return FALSE;
}

// Converts to the ANSI code page for the log. A null pointer shows as "null", and text that cannot
// be converted into 1024 bytes shows as "?".
static std::string narrowed(LPCWSTR text)
{
    char buffer[1024];
    if (!text) return "null";
    if (!WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof(buffer), NULL, NULL)) return "?";
    return buffer;
}

// The undecorated entry. It is reachable only when a test adds its name to g_sim.exports.
static BOOL WINAPI simUpdatePlain(HWND parent, LPCSTR id, LPCSTR path, DWORD flags, PBOOL reboot)
{
    logUpdate("UpdateDriverForPlugAndPlayDevices", orNull(id), orNull(path), flags, reboot, parent);
    return finishUpdate(reboot);
}

static BOOL WINAPI simUpdateA(HWND parent, LPCSTR id, LPCSTR path, DWORD flags, PBOOL reboot)
{
    logUpdate("UpdateDriverForPlugAndPlayDevicesA", orNull(id), orNull(path), flags, reboot, parent);
    return finishUpdate(reboot);
}

static BOOL WINAPI simUpdateW(HWND parent, LPCWSTR id, LPCWSTR path, DWORD flags, PBOOL reboot)
{
    logUpdate("UpdateDriverForPlugAndPlayDevicesW", narrowed(id), narrowed(path), flags, reboot, parent);
    return finishUpdate(reboot);
}

static void logCopy(const char* entry, const std::string& path, bool mediaNull, DWORD mediaType,
                    DWORD style, bool destinationNull, DWORD size, bool requiredNull, bool componentNull)
{
    logCall(format("%s(%s, %s, %lu, %lu, %s, %lu, %s, %s)", entry, path.c_str(), mediaNull ? "null" : "media",
                   (unsigned long)mediaType, (unsigned long)style, destinationNull ? "null" : "buffer",
                   (unsigned long)size, requiredNull ? "null" : "size", componentNull ? "null" : "name"));
    g_sim.copies++;
}

// Copies always succeed and write neither destination, required nor component. The log records
// only which of those pointers were null.
static BOOL WINAPI simCopyPlain(PCSTR path, PCSTR media, DWORD mediaType, DWORD style, PSTR destination,
                                DWORD size, PDWORD required, PSTR* component)
{
    logCopy("SetupCopyOEMInf", orNull(path), !media, mediaType, style, !destination, size, !required,
            !component);
    return TRUE;
}

static BOOL WINAPI simCopyA(PCSTR path, PCSTR media, DWORD mediaType, DWORD style, PSTR destination,
                            DWORD size, PDWORD required, PSTR* component)
{
    logCopy("SetupCopyOEMInfA", orNull(path), !media, mediaType, style, !destination, size, !required,
            !component);
    return TRUE;
}

static BOOL WINAPI simCopyW(PCWSTR path, PCWSTR media, DWORD mediaType, DWORD style, PWSTR destination,
                            DWORD size, PDWORD required, PWSTR* component)
{
    logCopy("SetupCopyOEMInfW", narrowed(path), !media, mediaType, style, !destination, size, !required,
            !component);
    return TRUE;
}

// A name missing from g_sim.exports is refused for both modules, which lets a test take away one
// entry point.
static bool exported(const char* name)
{
    for (const std::string& entry : g_sim.exports) {
        if (entry == name) return true;
    }
    return false;
}

// An entry is returned only when its name is exported and also belongs to the given module.
// SETUPAPI_MODULE asked for an UpdateDriver name gets NULL.
static FARPROC WINAPI simGetProcAddress(HMODULE module, LPCSTR name)
{
    logCall(format("GetProcAddress(%s, %s)", moduleName(module), orNull(name)));
    if (!exported(name)) return NULL;
    struct Entry {
        HMODULE module;
        const char* name;
        FARPROC entry;
    } entries[] = {
        {NEWDEV_MODULE, "UpdateDriverForPlugAndPlayDevices", (FARPROC)(void*)simUpdatePlain},
        {NEWDEV_MODULE, "UpdateDriverForPlugAndPlayDevicesA", (FARPROC)(void*)simUpdateA},
        {NEWDEV_MODULE, "UpdateDriverForPlugAndPlayDevicesW", (FARPROC)(void*)simUpdateW},
        {SETUPAPI_MODULE, "SetupCopyOEMInf", (FARPROC)(void*)simCopyPlain},
        {SETUPAPI_MODULE, "SetupCopyOEMInfA", (FARPROC)(void*)simCopyA},
        {SETUPAPI_MODULE, "SetupCopyOEMInfW", (FARPROC)(void*)simCopyW},
    };
    for (const Entry& entry : entries) {
        if (entry.module == module && strcmp(entry.name, name) == 0) return entry.entry;
    }
    return NULL;
}

/* path and error code */

static DWORD WINAPI simGetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart)
{
    // filePart is only logged, never set.
    logCall(format("GetFullPathNameA(%s, %lu, %s)", orNull(path), (unsigned long)size,
                   filePart ? "part" : "null"));
    if (!path || !path[0]) return 0;
    // Only the drive form "X:\..." counts as absolute. Anything else is joined to the current
    // directory, so "a.inf" becomes "C:\work\a.inf", 13 characters. Size 13 then returns 14, and
    // size 14 copies the path and returns 13.
    bool absolute = strlen(path) > 2 && path[1] == ':' && path[2] == '\\';
    std::string full = absolute ? std::string(path) : g_sim.currentDirectory + "\\" + path;
    /* As Windows does: the size needed with its NUL when it does not fit, else the length. */
    if (full.size() + 1 > size) return (DWORD)(full.size() + 1);
    memcpy(buffer, full.c_str(), full.size() + 1);
    return (DWORD)full.size();
}

static DWORD WINAPI simGetLastError(void)
{
    // Pushed directly rather than through logCall, so reading the error does not poison it. Two
    // reads in a row return the same value.
    g_sim.calls.push_back("GetLastError()");
    return g_sim.lastError;
}

/* Every set must be released before the next line, and before the INF is closed. */
static void expectNoSetHeld(const char* when)
{
    // One fault per check, however many sets are still live.
    for (bool live : g_sim.liveSets) {
        if (live) {
            fault(std::string("a device set still held ") + when);
            return;
        }
    }
}

/* INF reader */

static SimInf* infOfHandle(HINF inf)
{
    // A handle below the base wraps to a huge index, so the one size check rejects it. A closed
    // INF still resolves, so callers check closed themselves.
    UINT_PTR index = (UINT_PTR)inf - INF_HANDLE_BASE;
    if (inf == INVALID_HANDLE_VALUE || index >= g_sim.infs.size()) return NULL;
    return &g_sim.infs[index];
}

static HINF WINAPI simSetupOpenInfFileA(PCSTR path, PCSTR infClass, DWORD style, PUINT errorLine)
{
    logCall(format("SetupOpenInfFileA(%s, %s, %lu, %s)", orNull(path), orNull(infClass), (unsigned long)style,
                   errorLine ? "line" : "null"));
    // Paths match exactly and case-sensitively. Reopening returns the same handle, and closed is
    // never reset, so an INF that was once closed fails every later read.
    for (size_t i = 0; i < g_sim.infs.size(); i++) {
        if (path && g_sim.infs[i].fullPath == path) {
            g_sim.infs[i].opened++;
            return (HINF)(INF_HANDLE_BASE + i);
        }
    }
    return INVALID_HANDLE_VALUE;
}

static WINBOOL WINAPI simSetupFindFirstLineA(HINF handle, PCSTR section, PCSTR key, PINFCONTEXT cursor)
{
    logCall(format("SetupFindFirstLineA(%s, %s)", orNull(section), orNull(key)));
    SimInf* inf = infOfHandle(handle);
    if (!inf || inf->closed) {
        fault("SetupFindFirstLineA on an INF that is not open");
        return FALSE;
    }
    for (size_t i = 0; i < inf->sections.size(); i++) {
        // Takes the first section with this name that has lines. An empty section fails like a
        // missing one, and key is not used.
        if (inf->sections[i].name == section && !inf->sections[i].lines.empty()) {
            cursor->Inf = handle;
            cursor->CurrentInf = handle;
            cursor->Section = (UINT)i;
            cursor->Line = 0;
            return TRUE;
        }
    }
    return FALSE;
}

static SimLine* lineOfCursor(const INFCONTEXT* cursor)
{
    SimInf* inf = infOfHandle(cursor->Inf);
    if (!inf || inf->closed) {
        fault("INF cursor used on an INF that is not open");
        return NULL;
    }
    // Both the section and the line index must lie inside the INF. A cursor that runs off the end
    // is a fault, not a quiet failure.
    if (cursor->Section >= inf->sections.size() || cursor->Line >= inf->sections[cursor->Section].lines.size()) {
        fault("INF cursor past its section");
        return NULL;
    }
    return &inf->sections[cursor->Section].lines[cursor->Line];
}

static WINBOOL WINAPI simSetupFindNextLine(PINFCONTEXT in, PINFCONTEXT out)
{
    logCall("SetupFindNextLine()");
    // The held-set check comes before the cursor check, so a set left open across lines is
    // reported even when the cursor is bad.
    expectNoSetHeld("when the next line is read");
    if (!lineOfCursor(in)) return FALSE;
    SimInf* inf = infOfHandle(in->Inf);
    if (in->Line + 1 >= inf->sections[in->Section].lines.size()) return FALSE;
    *out = *in;
    out->Line++;
    return TRUE;
}

static WINBOOL WINAPI simSetupGetStringFieldA(PINFCONTEXT cursor, DWORD field, PSTR buffer, DWORD size,
                                              PDWORD required)
{
    // Field 0 is the key and field 1 the first value. required is only logged and never filled.
    logCall(format("SetupGetStringFieldA(line %u, %lu, %lu, %s)", cursor->Line, (unsigned long)field,
                   (unsigned long)size, required ? "size" : "null"));
    SimLine* line = lineOfCursor(cursor);
    if (!line || field >= line->fields.size()) return FALSE;
    const std::string& text = line->fields[field];
    // The buffer must hold the text and its NUL, so "abc" needs size 4. A smaller buffer gets
    // FALSE with no size reported.
    if (text.size() + 1 > size) return FALSE;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return TRUE;
}

static VOID WINAPI simSetupCloseInfFile(HINF handle)
{
    logCall("SetupCloseInfFile()");
    // The held-set check comes first. A second close of the same handle just counts 2 and raises
    // no fault.
    expectNoSetHeld("when the INF is closed");
    SimInf* inf = infOfHandle(handle);
    if (!inf) {
        fault("SetupCloseInfFile of a handle never opened");
        return;
    }
    inf->closed++;
}

/* device sets */

static std::vector<size_t>* membersOfSet(HDEVINFO set)
{
    UINT_PTR index = (UINT_PTR)set - SET_HANDLE_BASE;
    // The handle must come from simSetupDiGetClassDevsA and not yet be destroyed. A handle below
    // the base wraps and fails the size check.
    if (set == INVALID_HANDLE_VALUE || index >= g_sim.liveSets.size() || !g_sim.liveSets[index]) {
        fault("a device set used that is not live");
        return NULL;
    }
    return &g_sim.setMembers[index];
}

static SimDevice* deviceOfRecord(HDEVINFO set, PSP_DEVINFO_DATA record)
{
    if (!membersOfSet(set)) return NULL;
    // The record must carry cbSize. Its DevInst has to be one written by the enumerator; the
    // device does not have to be a member of this set.
    if (!record || record->cbSize != sizeof(SP_DEVINFO_DATA)) {
        fault("a device record without its size");
        return NULL;
    }
    size_t index = record->DevInst - DEVINST_BASE;
    if (index >= g_sim.devices.size()) {
        fault("a device record never filled");
        return NULL;
    }
    return &g_sim.devices[index];
}

static HDEVINFO WINAPI simSetupDiGetClassDevsA(CONST GUID* classGuid, PCSTR enumerator, HWND parent,
                                               DWORD flags)
{
    logCall(format("SetupDiGetClassDevsA(%s, %s, %s, 0x%lX)", classGuid ? "class" : "null", orNull(enumerator),
                   parent ? "window" : "null", (unsigned long)flags));
    // Attempts are numbered by the sets already made. A failed attempt is not counted and clears
    // the setting, so with failDeviceSetAt 2 the second call fails and the third succeeds.
    int attempt = g_sim.setsMade + 1;
    if (g_sim.failDeviceSetAt == attempt) {
        g_sim.failDeviceSetAt = 0;
        return INVALID_HANDLE_VALUE;
    }
    // The class, enumerator and flags are ignored. The set takes every device not yet removed,
    // present or not, as a snapshot that later removals do not shrink.
    std::vector<size_t> members;
    for (size_t i = 0; i < g_sim.devices.size(); i++) {
        if (!g_sim.devices[i].removed) members.push_back(i);
    }
    g_sim.setsMade++;
    g_sim.liveSets.push_back(true);
    g_sim.setMembers.push_back(members);
    return (HDEVINFO)(SET_HANDLE_BASE + g_sim.liveSets.size() - 1);
}

static WINBOOL WINAPI simSetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA record)
{
    logCall(format("SetupDiEnumDeviceInfo(%lu)", (unsigned long)index));
    std::vector<size_t>* members = membersOfSet(set);
    if (!members) return FALSE;
    if (!record || record->cbSize != sizeof(SP_DEVINFO_DATA)) {
        fault("SetupDiEnumDeviceInfo with a record without its size");
        return FALSE;
    }
    if (index >= members->size()) return FALSE;
    // A member index is mapped to the device's DevInst. A set whose first member is device 2
    // yields DevInst 102 for index 0.
    record->DevInst = DEVINST_BASE + (DEVINST)(*members)[index];
    return TRUE;
}

static const char* propertyName(DWORD property)
{
    if (property == SPDRP_HARDWAREID) return "HARDWAREID";
    if (property == SPDRP_CONFIGFLAGS) return "CONFIGFLAGS";
    return "?";
}

static WINBOOL WINAPI simSetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA record, DWORD property,
                                                           PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    // The device is found before logging so that the log can show its index, or -1 when the record
    // or set is bad.
    SimDevice* device = deviceOfRecord(set, record);
    logCall(format("SetupDiGetDeviceRegistryPropertyA(device %d, %s, %s, %lu, %s)",
                   device ? (int)(device - &g_sim.devices[0]) : -1, propertyName(property), type ? "type" : "null",
                   (unsigned long)size, required ? "size" : "null"));
    if (!device) return FALSE;
    if (property == SPDRP_HARDWAREID) {
        // The buffer must hold the whole multi-string. "A\0B\0\0" is 5 bytes, so size 4 fails;
        // type and required are never written.
        if (!device->hasHardwareIds || device->hardwareIds.size() > size) return FALSE;
        memcpy(buffer, device->hardwareIds.data(), device->hardwareIds.size());
        return TRUE;
    }
    if (property == SPDRP_CONFIGFLAGS) {
        // Config flags are returned as exactly four bytes. A device added without them fails as if
        // the property were unset.
        if (!device->hasConfigFlags || size < sizeof(DWORD)) return FALSE;
        memcpy(buffer, &device->configFlags, sizeof(DWORD));
        return TRUE;
    }
    return FALSE;
}

static WINBOOL WINAPI simSetupDiSetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA record, DWORD property,
                                                           CONST BYTE* buffer, DWORD size)
{
    SimDevice* device = deviceOfRecord(set, record);
    DWORD value = 0;
    // The value is read only when exactly a DWORD was passed, and is logged as 0 otherwise. Only
    // CONFIGFLAGS can be written.
    if (buffer && size == sizeof(DWORD)) memcpy(&value, buffer, sizeof(DWORD));
    logCall(format("SetupDiSetDeviceRegistryPropertyA(device %d, %s, 0x%lX, %lu)",
                   device ? (int)(device - &g_sim.devices[0]) : -1, propertyName(property), (unsigned long)value,
                   (unsigned long)size));
    if (!device || property != SPDRP_CONFIGFLAGS || size != sizeof(DWORD)) return FALSE;
    device->configFlags = value;
    return TRUE;
}

static WINBOOL WINAPI simSetupDiRemoveDevice(HDEVINFO set, PSP_DEVINFO_DATA record)
{
    SimDevice* device = deviceOfRecord(set, record);
    logCall(format("SetupDiRemoveDevice(device %d)", device ? (int)(device - &g_sim.devices[0]) : -1));
    if (!device) return FALSE;
    // A removed device stays in sets already made and leaves only later ones. Its present flag is
    // untouched, so CM_Get_DevNode_Status still finds it.
    device->removed = true;
    return TRUE;
}

static WINBOOL WINAPI simSetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    logCall("SetupDiDestroyDeviceInfoList()");
    if (!membersOfSet(set)) return FALSE;
    // The handle is recomputed to an index after membersOfSet has checked it. The slot is marked
    // dead rather than reused.
    g_sim.liveSets[(UINT_PTR)set - SET_HANDLE_BASE] = false;
    g_sim.setsDestroyed++;
    return TRUE;
}

/* configuration manager */

static CONFIGRET WINAPI simCmGetDevNodeStatus(PULONG status, PULONG problem, DEVINST node, ULONG flags)
{
    logCall(format("CM_Get_DevNode_Status(%s, %s, device %d, %lu)", status ? "out" : "null",
                   problem ? "out" : "null", (int)(node - DEVINST_BASE), (unsigned long)flags));
    // A node below the base wraps and is rejected. Null outputs and unknown nodes both give
    // CR_INVALID_POINTER.
    size_t index = node - DEVINST_BASE;
    if (index >= g_sim.devices.size() || !status || !problem) return CR_INVALID_POINTER;
    if (!g_sim.devices[index].present) return CR_NO_SUCH_DEVINST;
    *status = DN_DRIVER_LOADED | DN_STARTED;
    *problem = 0;
    return CR_SUCCESS;
}

static CONFIGRET WINAPI simCmLocateDevNodeExA(PDEVINST node, DEVINSTID_A deviceId, ULONG flags, HMACHINE machine)
{
    logCall(format("CM_Locate_DevNode_ExA(%s, %s, %lu, %s)", node ? "out" : "null", orNull(deviceId),
                   (unsigned long)flags, machine ? "machine" : "null"));
    // deviceId and flags are ignored. A test sets locateResult to make the lookup fail, and the
    // node is left unwritten in that case.
    if (g_sim.locateResult != CR_SUCCESS) return g_sim.locateResult;
    *node = ROOT_DEVINST;
    return CR_SUCCESS;
}

static CONFIGRET WINAPI simCmReenumerateDevNodeEx(DEVINST node, ULONG flags, HMACHINE machine)
{
    logCall(format("CM_Reenumerate_DevNode_Ex(%s, %lu, %s)", node == ROOT_DEVINST ? "root" : "other",
                   (unsigned long)flags, machine ? "machine" : "null"));
    // Counts every rescan request, for any node, and always succeeds.
    g_sim.rescans++;
    return CR_SUCCESS;
}

static int simPrintOutput(const char* fmt, va_list args)
{
    char text[1024];
    // Text past 1023 characters is cut short, but the returned length is the untruncated one
    // vsnprintf reports.
    int length = vsnprintf(text, sizeof(text), fmt, args);
    g_sim.output += text;
    std::string line = text;
    // One trailing newline is dropped so each printf reads as one log entry. The output is still
    // counted as a call and poisons lastError like any other.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    g_sim.calls.push_back("printf(" + line + ")");
    g_sim.lastError = POISON_ERROR;
    return length;
}

void fillSimPlatform(SetupPlatform* platform)
{
    // Points the tool's operation table at the simulated calls.
    platform->getModuleHandleA = simGetModuleHandleA;
    platform->loadLibraryA = simLoadLibraryA;
    platform->getProcAddress = simGetProcAddress;
    platform->getFullPathNameA = simGetFullPathNameA;
    platform->getLastError = simGetLastError;
    platform->setupOpenInfFileA = simSetupOpenInfFileA;
    platform->setupFindFirstLineA = simSetupFindFirstLineA;
    platform->setupFindNextLine = simSetupFindNextLine;
    platform->setupGetStringFieldA = simSetupGetStringFieldA;
    platform->setupCloseInfFile = simSetupCloseInfFile;
    platform->setupDiGetClassDevsA = simSetupDiGetClassDevsA;
    platform->setupDiEnumDeviceInfo = simSetupDiEnumDeviceInfo;
    platform->setupDiGetDeviceRegistryPropertyA = simSetupDiGetDeviceRegistryPropertyA;
    platform->setupDiSetDeviceRegistryPropertyA = simSetupDiSetDeviceRegistryPropertyA;
    platform->setupDiRemoveDevice = simSetupDiRemoveDevice;
    platform->setupDiDestroyDeviceInfoList = simSetupDiDestroyDeviceInfoList;
    platform->cmGetDevNodeStatus = simCmGetDevNodeStatus;
    platform->cmLocateDevNodeExA = simCmLocateDevNodeExA;
    platform->cmReenumerateDevNodeEx = simCmReenumerateDevNodeEx;
    platform->printOutput = simPrintOutput;
}

int simRun(const std::vector<const char*>& args)
{
    // argv ends with a NULL that argc does not count. simRun does not reset the world, so the
    // test's setup stays in place.
    std::vector<char*> argv;
    argv.push_back((char*)"brandle.exe");
    for (const char* arg : args) argv.push_back((char*)arg);
    argv.push_back(NULL);
    SetupPlatform platform;
    fillSimPlatform(&platform);
    return runDriverSetup(&platform, (int)args.size() + 1, argv.data());
}
