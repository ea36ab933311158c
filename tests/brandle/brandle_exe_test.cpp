/* brandle_exe_test.cpp: brandle.exe end to end under Wine: real INF files, real device
   nodes under the USB enumerator, the driver store, the messages and the exit codes. */
#include <windows.h>
#include <cfgmgr32.h>
#include <newdev.h>

#include <stdio.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "usb_nodes.h"

namespace {

// One device line, for hardware ID USB\VID_B7A1&PID_0001. The tests add nodes that carry that ID
// and nodes that do not.
const char* const DRIVER_INF = "[Version]\r\n"
                               "Signature=\"$Windows NT$\"\r\n"
                               "Class=USB\r\n"
                               "[Devices]\r\n"
                               "Dev1 = Install, USB\\VID_B7A1&PID_0001\r\n"
                               "[Install]\r\n";

class ToolTest : public ::testing::Test {
protected:
    // Because of the trailing backslash, file names are appended without a separator.
    std::string directory; /* ends in a backslash */
    // Every path a test may create, including store copies. TearDown deletes each one, and a path
    // never written simply fails to delete.
    std::vector<std::string> files;

    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof(temp), temp);
        char name[64];
        snprintf(name, sizeof(name), "brandle_e2e_%lu\\", (unsigned long)GetCurrentProcessId());
        directory = std::string(temp) + name;
        CreateDirectoryA(directory.c_str(), NULL);
        // Called in SetUp as well as TearDown, so nodes left by an interrupted run do not reach
        // the next test.
        removeTestNodes();
    }

    void TearDown() override
    {
        removeTestNodes();
        for (const std::string& file : files) DeleteFileA(file.c_str());
        // Fails if anything not listed in files is left in the directory.
        RemoveDirectoryA(directory.c_str());
    }

    ToolRun runBrandle(const std::string& arguments)
    {
        // The temp directory is passed as the run's directory, which is how the tool finds the
        // relative INF names written by writeInf.
        return runTool(pathBesideExecutable("brandle.exe"), arguments, directory);
    }

    /* A file of the temp directory, named uniquely for this process. */
    std::string writeInf(const char* name, const char* text)
    {
        std::string path = directory + uniqueName(name);
        FILE* file = fopen(path.c_str(), "wb");
        if (file) {
            fputs(text, file);
            fclose(file);
        }
        // Listed even when fopen failed, so a partial file is still deleted.
        files.push_back(path);
        return path;
    }

    std::string uniqueName(const char* name)
    {
        char unique[MAX_PATH];
        // For process 1234 and "drv.inf" this gives "e2e1234_drv.inf".
        snprintf(unique, sizeof(unique), "e2e%lu_%s", (unsigned long)GetCurrentProcessId(), name);
        return unique;
    }

    /* Where the driver store copy of an INF of that name lands under Wine. */
    std::string storeCopyOf(const char* name)
    {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof(windows));
        std::string path = std::string(windows) + "\\inf\\" + uniqueName(name);
        files.push_back(path);
        // The last three characters are swapped, e.g. e2e1234_drv.inf becomes e2e1234_drv.pnf, and
        // both go on the deletion list.
        std::string pnf = path.substr(0, path.size() - 3) + "pnf";
        files.push_back(pnf);
        return path;
    }
};

std::string contentOf(const std::string& path)
{
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    // The tests compare against this text to show that a file does not exist.
    if (!file) return "(missing)";
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    fclose(file);
    return text;
}

/* The C runtime writes stdout in text mode: each line feed of a format reaches the pipe
   as CR LF. */
std::string textMode(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // E.g. "ok\n" becomes "ok\r\n", as the tool's output arrives through the pipe.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The ASSERTs stop the test when the tool never started or never ended. The exit code is compared
// as a DWORD, so -1 means 0xFFFFFFFF.
#define EXPECT_RUN(run, code, text)                                                                               \
    do {                                                                                                          \
        ASSERT_TRUE((run).started) << "CreateProcess error " << (run).startError;                                \
        ASSERT_TRUE((run).finished) << "brandle.exe did not end in time";                                         \
        EXPECT_EQ((DWORD)(code), (run).exitCode);                                                                 \
        EXPECT_EQ(textMode(text), (run).output);                                                                  \
    } while (0)

// One run of the tool: its label for the trace, its command line, and the exit code and output it
// must give.
struct MessageCase {
    const char* name;
    std::string arguments;
    int exitCode;
    std::string output;
};

TEST_F(ToolTest, InfFilesThatYieldNoDeviceLineEndWithTheirMessageAndMinusOne)
{
    std::string noDevices = uniqueName("nodevices.inf");
    std::string notNt = uniqueName("old.inf");
    // A Windows NT INF with no Devices section, so no device line is found.
    writeInf("nodevices.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Strings]\r\nA = \"b\"\r\n");
    /* No Windows NT signature: not an INF of the style the tool opens. */
    writeInf("old.inf", "[Devices]\r\nDev1 = Install, USB\\VID_B7A1&PID_0001\r\n");
    // 260 letters plus ".inf" make 264 characters, beyond MAX_PATH before the directory is even
    // added.
    std::string tooLong = std::string(MAX_PATH, 'n') + ".inf";
    // With no arguments the tool prints nothing and exits 0. -INSTALL is not -install, so it takes
    // the word-neutral path and still tries to open the INF.
    const MessageCase cases[] = {
        {"no arguments", "", 0, ""},
        {"-install without a path", "-install", -1, ".inf file (null) not found\n"},
        {"a missing INF, relative", "-install missing.inf", -1, "unable to open .inf file missing.inf\n"},
        {"an INF without device lines", "-uninstall " + noDevices, -1,
         ".inf file " + noDevices + " does not contain any device descriptions\n"},
        {"an INF that is not a Windows NT INF", "-install " + notNt, -1,
         "unable to open .inf file " + notNt + "\n"},
        {"an empty path cannot be made absolute", "-install \"\"", -1, ".inf file  not found\n"},
        {"a full path longer than the buffer", "-install " + tooLong, -1, ".inf file " + tooLong + " not found\n"},
        {"any other word with a missing INF", "-INSTALL missing.inf", -1, "unable to open .inf file missing.inf\n"},
    };
    for (const MessageCase& row : cases) {
        // Names the row in any failure message, since all rows share one test.
        SCOPED_TRACE(row.name);
        ToolRun result = runBrandle(row.arguments);
        EXPECT_RUN(result, row.exitCode, row.output);
    }
}

TEST_F(ToolTest, AnUnbindableUpdateEntryEndsEveryRunWithMinusNine)
{
    /* A copy of the tool for which Wine keeps newdev.dll disabled: neither loaded nor loadable. */
    std::string copy = directory + uniqueName("unbound.exe");
    // A copy under a unique name, so the AppDefaults key below applies to it alone.
    ASSERT_TRUE(CopyFileA(pathBesideExecutable("brandle.exe").c_str(), copy.c_str(), FALSE));
    files.push_back(copy);
    std::string appKey = "Software\\Wine\\AppDefaults\\" + uniqueName("unbound.exe");
    std::string key = appKey + "\\DllOverrides";
    HKEY overrides;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL,
                                             &overrides, NULL));
    // The length 1 covers only the terminator of the empty string.
    RegSetValueExA(overrides, "newdev", 0, REG_SZ, (const BYTE*)"", 1);
    RegCloseKey(overrides);

    ToolRun bare = runTool(copy, "", directory);
    ToolRun withPath = runTool(copy, "-install missing.inf", directory);
    // The keys are deleted before the expectations, because an ASSERT inside EXPECT_RUN returns
    // early and would otherwise leave the override behind.
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, appKey.c_str());
    // Even with no arguments the copy exits -9, where the normal tool exits 0.
    EXPECT_RUN(bare, -9, "");
    EXPECT_RUN(withPath, -9, "");
}

TEST_F(ToolTest, UninstallRemovesTheMatchingNodesAndLeavesTheOthers)
{
    ASSERT_TRUE(addUsbNode("USB\\VID_B7A1&PID_0001\\E2EA", "USB\\VID_B7A1&PID_0001&REV_0100", 0));
    // This node matches only through its second ID, written in other letter cases.
    ASSERT_TRUE(addUsbNode("USB\\VID_B7A1&PID_0002\\E2EB", "usb\\vid_b7a1&pid_0002|Usb\\Vid_B7a1&Pid_0001", 0));
    // Neither ID matches: one names another product and the other is shorter than the INF's ID, so
    // this node must survive removal.
    ASSERT_TRUE(addUsbNode("USB\\VID_B7A1&PID_0003\\E2EC", "USB\\VID_B7A1&PID_0003|USB\\VID_B7A1&PID_000", 0));
    const std::vector<std::string> all = {"USB\\VID_B7A1&PID_0001\\E2EA", "USB\\VID_B7A1&PID_0002\\E2EB",
                                          "USB\\VID_B7A1&PID_0003\\E2EC"};
    ASSERT_EQ(all, listTestNodes());
    std::string inf = uniqueName("drv.inf");
    writeInf("drv.inf", DRIVER_INF);
    std::string store = storeCopyOf("drv.inf");

    /* Any other word matches the same nodes and changes nothing. */
    ToolRun listed = runBrandle("-Uninstall " + inf);
    EXPECT_RUN(listed, 0, "");
    EXPECT_EQ(all, listTestNodes());

    DEVINST root = 0;
    // Checked before the run, because the expected output depends on whether the root node can be
    // located.
    bool rootLocated = CM_Locate_DevNode_ExA(&root, NULL, CM_LOCATE_DEVNODE_NORMAL, NULL) == CR_SUCCESS;
    ToolRun removed = runBrandle("-uninstall " + inf);
    /* "Rescan..." follows only a located root node; Wine answers 19 (not implemented). */
    EXPECT_RUN(removed, 0, rootLocated ? "Rescan...\n" : "");
    EXPECT_EQ(std::vector<std::string>({"USB\\VID_B7A1&PID_0003\\E2EC"}), listTestNodes());
    /* A removal run puts nothing into the driver store. */
    EXPECT_EQ("(missing)", contentOf(store));
}

TEST_F(ToolTest, UninstallRescansFromTheRoot)
{
    DEVINST root = 0;
    CONFIGRET located = CM_Locate_DevNode_ExA(&root, NULL, CM_LOCATE_DEVNODE_NORMAL, NULL);
    // Without a located root the tool prints no rescan line, so the test has nothing to check.
    if (located != CR_SUCCESS) {
        GTEST_SKIP() << "CM_Locate_DevNode_ExA answers " << located
                     << " here, so no rescan can follow; the rescan is covered on the simulated platform";
    }
    writeInf("drv.inf", DRIVER_INF);
    ToolRun result = runBrandle("-uninstall " + uniqueName("drv.inf"));
    EXPECT_RUN(result, 0, "Rescan...\n");
}

TEST_F(ToolTest, InstallCopiesTheInfToTheStoreAndUpdatesThroughWinesEntry)
{
    const std::string matching = "USB\\VID_B7A1&PID_0001\\E2EA";
    // The matching node starts at 0x104 and must gain 0x20, CONFIGFLAG_REINSTALL, only when
    // absent, giving 0x124. The other node's 0x4 must stay.
    ASSERT_TRUE(addUsbNode(matching, "USB\\VID_B7A1&PID_0001&REV_0100", 0x104));
    ASSERT_TRUE(addUsbNode("USB\\VID_B7A1&PID_0003\\E2EC", "USB\\VID_B7A1&PID_0003", 0x4));
    writeInf("drv.inf", DRIVER_INF);
    std::string store = storeCopyOf("drv.inf");

    // "-install:" is another word, so the nodes are only listed and nothing is copied.
    ToolRun listed = runBrandle("-install: " + uniqueName("drv.inf"));
    EXPECT_RUN(listed, 0, "");
    EXPECT_EQ("(missing)", contentOf(store)) << "only -install copies to the driver store";

    /* Only a node whose status query answers "no such device node" counts as absent;
       Wine answers success for every node. */
    bool absent = statusOfNode(matching) == CR_NO_SUCH_DEVINST;
    /* A relative path: the tool makes it absolute for the copy and the update. */
    ToolRun installed = runBrandle("-install " + uniqueName("drv.inf"));
    /* Wine's update entry answers TRUE: no code line, and the device walk follows. */
    EXPECT_RUN(installed, 0, "");
    EXPECT_EQ(DRIVER_INF, contentOf(store));
    EXPECT_EQ(absent ? 0x124 : 0x104, configFlagsOf(matching));
    EXPECT_EQ(0x4, configFlagsOf("USB\\VID_B7A1&PID_0003\\E2EC"));
    // Installing removes no node.
    EXPECT_EQ(2u, listTestNodes().size());
}

TEST_F(ToolTest, InstallFlagsAnAbsentMatchingNodeForReinstall)
{
    const std::string matching = "USB\\VID_B7A1&PID_0001\\E2EA";
    // If this node counts as absent, install adds 0x20 to its 0x104, giving 0x124.
    ASSERT_TRUE(addUsbNode(matching, "USB\\VID_B7A1&PID_0001", 0x104));
    CONFIGRET status = statusOfNode(matching);
    if (status != CR_NO_SUCH_DEVINST) {
        GTEST_SKIP() << "CM_Get_DevNode_Status answers " << status
                     << " for a node no device backs, so no node is absent here; absent devices are covered "
                        "on the simulated platform";
    }
    writeInf("drv.inf", DRIVER_INF);
    ToolRun result = runBrandle("-install " + uniqueName("drv.inf"));
    EXPECT_RUN(result, 0, "");
    EXPECT_EQ(0x124, configFlagsOf(matching));
}

// Matches the signature of UpdateDriverForPlugAndPlayDevicesA as newdev.dll exports it.
typedef BOOL(WINAPI* UpdateDriverEntry)(HWND, LPCSTR, LPCSTR, DWORD, PBOOL);

TEST_F(ToolTest, AFailingUpdatePrintsItsCode)
{
    std::string inf = writeInf("drv.inf", DRIVER_INF);
    HMODULE newdev = LoadLibraryA("newdev.dll");
    ASSERT_TRUE(newdev != NULL);
    UpdateDriverEntry update =
        (UpdateDriverEntry)(void*)GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesA");
    ASSERT_TRUE(update != NULL);
    BOOL reboot = FALSE;
    /* No device has this ID, so a real update fails with ERROR_NO_SUCH_DEVINST. */
    SetLastError(0xdeadbeef);
    BOOL updated = update(NULL, "usb\\vid_b7a1&pid_ffff", inf.c_str(), INSTALLFLAG_FORCE, &reboot);
    // Read straight after the call, before anything else can change the last error.
    DWORD code = GetLastError();
    if (updated) {
        GTEST_SKIP() << "UpdateDriverForPlugAndPlayDevicesA answers TRUE even for an ID no device has; the "
                        "failure codes and their lines are covered on the simulated platform";
    }
    char expected[128];
    // The line the tool prints for that code, e.g. code 2 gives "...returned code 0x2".
    snprintf(expected, sizeof(expected), "UpdateDriverForPlugAndPlayDevices returned code 0x%X\n", (unsigned)code);
    // The same missing ID as the direct call above, so the tool's update fails the same way.
    writeInf("none.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Devices]\r\nD = I, USB\\VID_B7A1&PID_FFFF\r\n");
    ToolRun result = runBrandle("-install " + uniqueName("none.inf"));
    ASSERT_TRUE(result.finished);
    // A failing update still ends with exit code 0.
    EXPECT_EQ(0u, result.exitCode);
    // Position 0 means the output begins with the code line; more lines may follow it.
    EXPECT_EQ(0u, result.output.find(textMode(expected))) << result.output;
}

} // namespace
