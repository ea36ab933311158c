/* usb_nodes.cpp: test device nodes under the USB enumerator through the real SetupAPI,
   and a bounded run of brandle.exe with its standard output read through a pipe. */
#include "usb_nodes.h"

#include <algorithm>
#include <string.h>


/* GUID_DEVCLASS_USB */
static const GUID USB_CLASS = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// A tool run gets 30 seconds. After that it is terminated with exit code 1.
static const DWORD TOOL_TIME_LIMIT_MS = 30000;
static const int TOOL_START_ATTEMPTS = 5;

// Upper-cases ASCII letters only, so instance-ID comparisons ignore case.
static std::string upperCased(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    }
    return text;
}

ToolRun runTool(const std::string& program, const std::string& arguments, const std::string& directory)
{
    ToolRun run = {false, false, 0, "", 0};
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
    HANDLE readEnd = NULL;
    HANDLE writeEnd = NULL;
    // When the pipe cannot be made, the run comes back unstarted with no start error recorded.
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return run;
    // Only the write end reaches the child; the read end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    // The program is quoted so a path with spaces starts correctly. The arguments are appended as
    // given.
    std::string commandLine = "\"" + program + "\" " + arguments;
    // CreateProcessA may write into the command line, so it gets this writable copy.
    std::vector<char> command(commandLine.begin(), commandLine.end());
    command.push_back('\0');

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    /* Wine now and then refuses to start a program that a run which has just
       ended used; the start is tried again a few times, and its error kept. */
    for (int attempt = 0; attempt < TOOL_START_ATTEMPTS && !run.started; attempt++) {
        if (attempt) Sleep(200);
        run.started =
            CreateProcessA(NULL, command.data(), NULL, NULL, TRUE, 0, NULL, directory.c_str(), &startup, &process) != 0;
        if (!run.started) run.startError = GetLastError();
    }
    // Once the parent's copy of the write end is closed, the child's copy is the last one.
    // ReadFile then reports the end of the pipe when the child exits.
    CloseHandle(writeEnd);
    if (run.started) {
        // The exit code is read even after termination, so a run that timed out reports 1 and
        // finished false.
        run.finished = WaitForSingleObject(process.hProcess, TOOL_TIME_LIMIT_MS) == WAIT_OBJECT_0;
        if (!run.finished) TerminateProcess(process.hProcess, 1);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        /* The child is gone, so its end of the pipe is closed and the read ends. */
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, NULL) && got > 0) run.output.append(buffer, got);
    }
    CloseHandle(readEnd);
    return run;
}

bool addUsbNode(const std::string& instanceId, const char* ids, DWORD configFlags)
{
    // An empty list of the USB class holds just the node being made.
    HDEVINFO set = SetupDiCreateDeviceInfoList(&USB_CLASS, NULL);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof(device);
    std::string list;
    // Builds the same multi-string as the simulation. "A|B" becomes "A\0B\0\0", and ids must not
    // be null.
    for (const char* c = ids; *c; c++) list += *c == '|' ? '\0' : *c;
    list += '\0';
    list += '\0';
    // The steps run in order and stop at the first one that fails. The list is destroyed either
    // way.
    bool made = SetupDiCreateDeviceInfoA(set, instanceId.c_str(), &USB_CLASS, NULL, NULL, 0, &device) &&
                SetupDiRegisterDeviceInfo(set, &device, 0, NULL, NULL, NULL) &&
                SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, (const BYTE*)list.data(),
                                                  (DWORD)list.size()) &&
                SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_CONFIGFLAGS, (const BYTE*)&configFlags,
                                                  sizeof(configFlags));
    SetupDiDestroyDeviceInfoList(set);
    return made;
}

/* Answers false to stop the walk. */
typedef bool (*NodeVisit)(HDEVINFO set, SP_DEVINFO_DATA* device, const std::string& id, void* context);

static void forEachTestNode(NodeVisit visit, void* context)
{
    // Walks every class under the USB enumerator. Only nodes whose upper-cased instance ID starts
    // with TEST_NODE_PREFIX reach the visitor.
    HDEVINFO set = SetupDiGetClassDevsA(NULL, "USB", NULL, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof(device);
    // The loop ends when enumeration fails past the last node.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); i++) {
        char id[MAX_DEVICE_ID_LEN + 1];
        // A node whose ID cannot be read is skipped.
        if (!SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof(id), NULL)) continue;
        std::string instance = upperCased(id);
        if (instance.compare(0, strlen(TEST_NODE_PREFIX), TEST_NODE_PREFIX) != 0) continue;
        if (!visit(set, &device, instance, context)) break;
    }
    SetupDiDestroyDeviceInfoList(set);
}

static bool collectNode(HDEVINFO, SP_DEVINFO_DATA*, const std::string& id, void* context)
{
    ((std::vector<std::string>*)context)->push_back(id);
    return true;
}

std::vector<std::string> listTestNodes()
{
    std::vector<std::string> nodes;
    forEachTestNode(collectNode, &nodes);
    // Sorted so the result does not depend on enumeration order.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

struct FlagsQuery {
    std::string id;
    // Stays -1 when no node matches or its flags cannot be read.
    long long flags;
};

static bool readFlagsOfNode(HDEVINFO set, SP_DEVINFO_DATA* device, const std::string& id, void* context)
{
    FlagsQuery* query = (FlagsQuery*)context;
    if (id != query->id) return true;
    DWORD value = 0;
    // The walk stops at the first matching ID whether or not the read succeeds.
    if (SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_CONFIGFLAGS, NULL, (PBYTE)&value, sizeof(value), NULL)) {
        query->flags = value;
    }
    return false;
}

long long configFlagsOf(const std::string& instanceId)
{
    FlagsQuery query = {upperCased(instanceId), -1};
    forEachTestNode(readFlagsOfNode, &query);
    return query.flags;
}

struct StatusQuery {
    std::string id;
    CONFIGRET status;
};

static bool askStatusOfNode(HDEVINFO, SP_DEVINFO_DATA* device, const std::string& id, void* context)
{
    StatusQuery* query = (StatusQuery*)context;
    if (id != query->id) return true;
    ULONG status = 0;
    ULONG problem = 0;
    // The DevInst comes from the enumerated record.
    query->status = CM_Get_DevNode_Status(&status, &problem, device->DevInst, 0);
    return false;
}

CONFIGRET statusOfNode(const std::string& instanceId)
{
    // CR_NO_SUCH_DEVNODE is kept when no test node has this ID.
    StatusQuery query = {upperCased(instanceId), CR_NO_SUCH_DEVNODE};
    forEachTestNode(askStatusOfNode, &query);
    return query.status;
}

static bool removeNode(HDEVINFO set, SP_DEVINFO_DATA* device, const std::string&, void*)
{
    // Each removal's result is ignored, and the walk goes on over every test node.
    SetupDiRemoveDevice(set, device);
    return true;
}

void removeTestNodes()
{
    forEachTestNode(removeNode, NULL);
}
