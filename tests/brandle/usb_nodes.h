/* usb_nodes.h: device nodes that the end-to-end tests add under the USB enumerator of
   the test prefix, read back and remove, and brandle.exe started with its output caught. */
#ifndef USB_NODES_H
#define USB_NODES_H

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <string>
#include <vector>

/* Every test node's instance ID starts with this, so a test removes only its own. */
#define TEST_NODE_PREFIX "USB\\VID_B7A1&"

struct ToolRun {
    bool started;
    bool finished; /* within the time limit */
    DWORD exitCode;
    std::string output;
    DWORD startError; /* GetLastError of the last failed start */
};

/* Runs the program (brandle.exe or a copy of it) with the argument text, in the given
   directory, within a time limit. */
ToolRun runTool(const std::string& program, const std::string& arguments, const std::string& directory);

/* Adds a registered node; ids are the hardware-ID strings joined by '|'. */
bool addUsbNode(const std::string& instanceId, const char* ids, DWORD configFlags);
/* Instance IDs of the test nodes under the USB enumerator, upper-cased, sorted. */
std::vector<std::string> listTestNodes();
/* The config flags of a test node, or -1 when it is missing or has none. */
long long configFlagsOf(const std::string& instanceId);
/* What the configuration manager answers for the node's status, as the tool asks it. */
CONFIGRET statusOfNode(const std::string& instanceId);
void removeTestNodes();

#endif
