/* setup_run_test.cpp: whole runs of the setup logic on the simulated platform: the call
   sequences of "-install" and "-uninstall", and the command line, INF and update cases. */
#include "setup_checks.h"

namespace {

// The binding prefix the tests expect right after simReset: newdev.dll is loaded on demand and
// both entries are found under their A names.
const std::vector<std::string> BINDING_CALLS = {
    "GetModuleHandleA(newdev.dll)",
    "LoadLibraryA(newdev.dll)",
    "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevices)",
    "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesA)",
    "GetModuleHandleA(setupapi.dll)",
    "GetProcAddress(setupapi.dll, SetupCopyOEMInf)",
    "GetProcAddress(setupapi.dll, SetupCopyOEMInfA)",
};

// Dev2 leaves field 2 empty, so field 3 is read for its compatible ID.
const char* const TWO_LINE_INF = "[Version]\n"
                                 "Signature=\"$Windows NT$\"\n"
                                 "[Devices]\n"
                                 "Dev1 = Install, USB\\VID_1234&PID_0001\n"
                                 "Dev2 = Install, , USB\\VID_ABCD\n";

/* A plugged-in match, an absent device matching by two of its IDs, an absent device of
   the second line's compatible ID. */
void addThreeDevices()
{
    // A present match, which install leaves alone and uninstall still removes.
    simAddDevice("USB\\VID_1234&PID_0001&REV_0100|USB\\VID_1234&PID_0001", true, 0x0);
    // Absent and matching by two IDs (the second mixed-case), yet it is flagged and removed once
    // per line.
    simAddDevice("USB\\VID_1234&PID_0001&REV_0200|USB\\Vid_1234&Pid_0001", false, 0x100);
    // Matches only the second line, through its compatible-ID prefix.
    simAddDevice("USB\\VID_ABCD&PID_00EF", false, 0x8);
}

std::vector<std::string> withBinding(const std::vector<std::string>& calls)
{
    // Copies the shared prefix, so each test appends its own calls without changing BINDING_CALLS.
    std::vector<std::string> all = BINDING_CALLS;
    all.insert(all.end(), calls.begin(), calls.end());
    return all;
}

// For each line with an ID, the run copies the INF to the store and updates with the lower-cased
// ID. It then makes a USB device set and enumerates until SetupDiEnumDeviceInfo(3) fails. The
// status is read only for matches, and config flags only for absent matches. The set is destroyed
// before SetupFindNextLine, and the INF is closed last.
TEST(SetupRun, InstallCopiesUpdatesAndFlagsOnlyAbsentMatchesLineByLine)
{
    simReset();
    simAddInf("C:\\work\\drv.inf", TWO_LINE_INF);
    addThreeDevices();
    EXPECT_EQ(0, simRun({"-install", "drv.inf"}));
    EXPECT_EQ("", g_sim.output);
    EXPECT_CALLS(withBinding({
        "GetFullPathNameA(drv.inf, 260, null)",
        "SetupOpenInfFileA(C:\\work\\drv.inf, null, 2, null)",
        "SetupFindFirstLineA(Devices, null)",
        "SetupGetStringFieldA(line 0, 2, 260, null)",
        "SetupCopyOEMInfA(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
        "UpdateDriverForPlugAndPlayDevicesA(null, usb\\vid_1234&pid_0001, C:\\work\\drv.inf, 0x1, reboot 0)",
        "SetupDiGetClassDevsA(null, USB, null, 0x4)",
        "SetupDiEnumDeviceInfo(0)",
        "SetupDiGetDeviceRegistryPropertyA(device 0, HARDWAREID, null, 260, null)",
        "CM_Get_DevNode_Status(out, out, device 0, 0)",
        "SetupDiEnumDeviceInfo(1)",
        "SetupDiGetDeviceRegistryPropertyA(device 1, HARDWAREID, null, 260, null)",
        "CM_Get_DevNode_Status(out, out, device 1, 0)",
        "SetupDiGetDeviceRegistryPropertyA(device 1, CONFIGFLAGS, null, 4, null)",
        "SetupDiSetDeviceRegistryPropertyA(device 1, CONFIGFLAGS, 0x120, 4)",
        "SetupDiEnumDeviceInfo(2)",
        "SetupDiGetDeviceRegistryPropertyA(device 2, HARDWAREID, null, 260, null)",
        "SetupDiEnumDeviceInfo(3)",
        "SetupDiDestroyDeviceInfoList()",
        "SetupFindNextLine()",
        "SetupGetStringFieldA(line 1, 2, 260, null)",
        "SetupGetStringFieldA(line 1, 3, 260, null)",
        "SetupCopyOEMInfA(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
        "UpdateDriverForPlugAndPlayDevicesA(null, usb\\vid_abcd, C:\\work\\drv.inf, 0x1, reboot 0)",
        "SetupDiGetClassDevsA(null, USB, null, 0x4)",
        "SetupDiEnumDeviceInfo(0)",
        "SetupDiGetDeviceRegistryPropertyA(device 0, HARDWAREID, null, 260, null)",
        "SetupDiEnumDeviceInfo(1)",
        "SetupDiGetDeviceRegistryPropertyA(device 1, HARDWAREID, null, 260, null)",
        "SetupDiEnumDeviceInfo(2)",
        "SetupDiGetDeviceRegistryPropertyA(device 2, HARDWAREID, null, 260, null)",
        "CM_Get_DevNode_Status(out, out, device 2, 0)",
        "SetupDiGetDeviceRegistryPropertyA(device 2, CONFIGFLAGS, null, 4, null)",
        "SetupDiSetDeviceRegistryPropertyA(device 2, CONFIGFLAGS, 0x28, 4)",
        "SetupDiEnumDeviceInfo(3)",
        "SetupDiDestroyDeviceInfoList()",
        "SetupFindNextLine()",
        "SetupCloseInfFile()",
    }));
    EXPECT_EQ(0x0u, g_sim.devices[0].configFlags);
    // 0x100 | 0x20 = 0x120.
    EXPECT_EQ(0x120u, g_sim.devices[1].configFlags);
    // 0x8 | 0x20 = 0x28. The present device 0 is left at 0x0.
    EXPECT_EQ(0x28u, g_sim.devices[2].configFlags);
    EXPECT_PLATFORM_RULES_KEPT();
}

// Uninstall makes no copy and no update, skips the status check, ignores the arguments after the
// path, and rescans only after the INF is closed. On the second line, index 0 yields device 2,
// because the first two devices have left the set.
TEST(SetupRun, UninstallRemovesEveryMatchThenRescansFromTheRoot)
{
    simReset();
    simAddInf("C:\\work\\drv.inf", TWO_LINE_INF);
    addThreeDevices();
    EXPECT_EQ(0, simRun({"-uninstall", "drv.inf", "ignored", "arguments"}));
    EXPECT_EQ("Rescan...\n", g_sim.output);
    EXPECT_CALLS(withBinding({
        "GetFullPathNameA(drv.inf, 260, null)",
        "SetupOpenInfFileA(C:\\work\\drv.inf, null, 2, null)",
        "SetupFindFirstLineA(Devices, null)",
        "SetupGetStringFieldA(line 0, 2, 260, null)",
        "SetupDiGetClassDevsA(null, USB, null, 0x4)",
        "SetupDiEnumDeviceInfo(0)",
        "SetupDiGetDeviceRegistryPropertyA(device 0, HARDWAREID, null, 260, null)",
        "SetupDiRemoveDevice(device 0)",
        "SetupDiEnumDeviceInfo(1)",
        "SetupDiGetDeviceRegistryPropertyA(device 1, HARDWAREID, null, 260, null)",
        "SetupDiRemoveDevice(device 1)",
        "SetupDiEnumDeviceInfo(2)",
        "SetupDiGetDeviceRegistryPropertyA(device 2, HARDWAREID, null, 260, null)",
        "SetupDiEnumDeviceInfo(3)",
        "SetupDiDestroyDeviceInfoList()",
        "SetupFindNextLine()",
        "SetupGetStringFieldA(line 1, 2, 260, null)",
        "SetupGetStringFieldA(line 1, 3, 260, null)",
        "SetupDiGetClassDevsA(null, USB, null, 0x4)",
        "SetupDiEnumDeviceInfo(0)",
        "SetupDiGetDeviceRegistryPropertyA(device 2, HARDWAREID, null, 260, null)",
        "SetupDiRemoveDevice(device 2)",
        "SetupDiEnumDeviceInfo(1)",
        "SetupDiDestroyDeviceInfoList()",
        "SetupFindNextLine()",
        "SetupCloseInfFile()",
        "CM_Locate_DevNode_ExA(out, null, 0, null)",
        "printf(Rescan...)",
        "CM_Reenumerate_DevNode_Ex(root, 0, null)",
    }));
    EXPECT_PLATFORM_RULES_KEPT();
}

// GetLastError is read right after each failed update, and its code is printed in hex. No device
// set is made for that line, yet the next line is still copied and updated.
TEST(SetupRun, AFailedUpdateReadsItsCodeAtOnceAndSkipsTheDeviceWalk)
{
    simReset();
    simAddInf("C:\\work\\drv.inf", TWO_LINE_INF);
    addThreeDevices();
    g_sim.updateFailure = ERROR_NO_SUCH_DEVINST;
    EXPECT_EQ(0, simRun({"-install", "drv.inf"}));
    EXPECT_CALLS(withBinding({
        "GetFullPathNameA(drv.inf, 260, null)",
        "SetupOpenInfFileA(C:\\work\\drv.inf, null, 2, null)",
        "SetupFindFirstLineA(Devices, null)",
        "SetupGetStringFieldA(line 0, 2, 260, null)",
        "SetupCopyOEMInfA(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
        "UpdateDriverForPlugAndPlayDevicesA(null, usb\\vid_1234&pid_0001, C:\\work\\drv.inf, 0x1, reboot 0)",
        "GetLastError()",
        "printf(UpdateDriverForPlugAndPlayDevices returned code 0xE000020B)",
        "SetupFindNextLine()",
        "SetupGetStringFieldA(line 1, 2, 260, null)",
        "SetupGetStringFieldA(line 1, 3, 260, null)",
        "SetupCopyOEMInfA(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
        "UpdateDriverForPlugAndPlayDevicesA(null, usb\\vid_abcd, C:\\work\\drv.inf, 0x1, reboot 0)",
        "GetLastError()",
        "printf(UpdateDriverForPlugAndPlayDevices returned code 0xE000020B)",
        "SetupFindNextLine()",
        "SetupCloseInfFile()",
    }));
    // Both absent devices keep their flags, since no walk ran.
    EXPECT_EQ(0x100u, g_sim.devices[1].configFlags);
    EXPECT_EQ(0x8u, g_sim.devices[2].configFlags);
    EXPECT_PLATFORM_RULES_KEPT();
}

/* Path texts at the edge of the 260-byte buffer: C:\work\ plus the name. */
const std::string NAME_FULL_259 = std::string(251, 'n');
// 8 characters of "C:\work\" plus 252 gives 260, which does not fit the 260-byte buffer with its
// terminator, so this path is reported not found. 259 still fits.
const std::string NAME_FULL_260 = std::string(252, 'n');
const std::string PATH_FULL_259 = "C:\\work\\" + NAME_FULL_259;
const std::string PATH_FULL_260 = "C:\\work\\" + NAME_FULL_260;
// The message shows the name as typed, not the full path.
const std::string NOT_FOUND_260 = ".inf file " + NAME_FULL_260 + " not found\n";

struct RunCase {
    const char* name;
    std::vector<const char*> args;
    const char* infAt; /* full path of the INF, or null for none */
    const char* infText;
    DWORD updateFailure;
    // 0 lets every device set be made. N makes the Nth attempt fail: 1 fails the first set, 2 the
    // second.
    int failDeviceSetAt;
    int exitCode;
    const char* output;
    int copies;
    int updates;
    int setsMade;
    int rescans;
    // Counts SetupGetStringFieldA calls, which shows how many lines were read and whether field 3
    // was tried.
    int fieldReads;
};

const char* const ONE_LINE_INF = "[Version]\nSignature=\"$Windows NT$\"\n[Devices]\n"
                                 "Dev1 = Install, USB\\VID_1234&PID_0001\n";
/* Only A to Z change: the bytes next to them and beyond ASCII stay. */
const char* const CASE_INF = "[Devices]\nDev1 = Install, USB\\VID_@AZ[`az{\xC4\xE4\n";
// Dev2 has no field 2. Its single failed read prints "Device ID not found" and the run goes on;
// three reads in all show field 3 is not tried after a failed read.
const char* const THREE_LINE_INF = "[Devices]\n"
                                   "Dev1 = Install, USB\\VID_1234&PID_0001\n"
                                   "Dev2 = Install\n"
                                   "Dev3 = Install, USB\\VID_ABCD\n";

TEST(SetupRun, CommandLineInfAndUpdateCasesGiveTheirLinesAndCodes)
{
    // The path arrives null with "-install" alone and prints as "(null)". Update failures still
    // exit 0, and only ERROR_FILE_NOT_FOUND adds the full path and the ID. A failed set on
    // uninstall ends the lines after one read. Any option other than the two exact words still
    // reads every line and makes the device sets, but copies, updates and rescans nothing.
    const RunCase cases[] = {
        {"-install without a path", {"-install"}, "C:\\work\\drv.inf", ONE_LINE_INF, 0, 0, -1,
         ".inf file (null) not found\n", 0, 0, 0, 0, 0},
        {"a path that cannot be made absolute", {"-install", ""}, "C:\\work\\drv.inf", ONE_LINE_INF, 0, 0, -1,
         ".inf file  not found\n", 0, 0, 0, 0, 0},
        {"a full path of 259 characters", {"-install", NAME_FULL_259.c_str()},
         PATH_FULL_259.c_str(), ONE_LINE_INF, 0, 0, 0, "", 1, 1, 1, 0, 1},
        {"a full path of 260 characters", {"-install", NAME_FULL_260.c_str()},
         PATH_FULL_260.c_str(), ONE_LINE_INF, 0, 0, -1,
         NOT_FOUND_260.c_str(), 0, 0, 0, 0, 0},
        {"an INF that cannot be opened, shown as typed", {"-install", "sub\\none.inf"}, "C:\\work\\drv.inf",
         ONE_LINE_INF, 0, 0, -1, "unable to open .inf file sub\\none.inf\n", 0, 0, 0, 0, 0},
        {"no device section", {"-uninstall", "sub\\drv.inf"}, "C:\\work\\sub\\drv.inf",
         "[Version]\nSignature=\"$Windows NT$\"\n[Strings]\nA = b\n", 0, 0, -1,
         ".inf file sub\\drv.inf does not contain any device descriptions\n", 0, 0, 0, 0, 0},
        {"empty Devices and KVR_UPS sections", {"-install", "drv.inf"}, "C:\\work\\drv.inf",
         "[Devices]\n[KVR_UPS]\n", 0, 0, -1, ".inf file drv.inf does not contain any device descriptions\n", 0,
         0, 0, 0, 0},
        {"update fails with 2: the full path and the lower-cased ID", {"-install", "sub\\drv.inf"},
         "C:\\work\\sub\\drv.inf", ONE_LINE_INF, ERROR_FILE_NOT_FOUND, 0, 0,
         "UpdateDriverForPlugAndPlayDevices returned code 0x2\n"
         "ERROR_FILE_NOT_FOUND: \"C:\\work\\sub\\drv.inf\" for device \"usb\\vid_1234&pid_0001\"\n",
         1, 1, 0, 0, 1},
        {"the ID reaches the update lower-cased in ASCII only", {"-install", "drv.inf"}, "C:\\work\\drv.inf",
         CASE_INF, ERROR_FILE_NOT_FOUND, 0, 0,
         "UpdateDriverForPlugAndPlayDevices returned code 0x2\n"
         "ERROR_FILE_NOT_FOUND: \"C:\\work\\drv.inf\" for device \"usb\\vid_@az[`az{\xC4\xE4\"\n",
         1, 1, 0, 0, 1},
        {"update fails with ERROR_IN_WOW64", {"-install", "drv.inf"}, "C:\\work\\drv.inf", ONE_LINE_INF,
         ERROR_IN_WOW64, 0, 0, "UpdateDriverForPlugAndPlayDevices returned code 0xE0000235\nERROR_IN_WOW64\n", 1,
         1, 0, 0, 1},
        {"update fails with ERROR_INVALID_FLAGS", {"-install", "drv.inf"}, "C:\\work\\drv.inf", ONE_LINE_INF,
         ERROR_INVALID_FLAGS, 0, 0, "UpdateDriverForPlugAndPlayDevices returned code 0x3EC\nERROR_INVALID_FLAGS\n",
         1, 1, 0, 0, 1},
        {"update fails with ERROR_NO_SUCH_DEVINST: the code line only", {"-install", "drv.inf"},
         "C:\\work\\drv.inf", THREE_LINE_INF, ERROR_NO_SUCH_DEVINST, 0, 0,
         "UpdateDriverForPlugAndPlayDevices returned code 0xE000020B\n"
         "Device ID not found\n"
         "UpdateDriverForPlugAndPlayDevices returned code 0xE000020B\n",
         2, 2, 0, 0, 3},
        {"update fails with ERROR_NO_MORE_ITEMS", {"-install", "drv.inf"}, "C:\\work\\drv.inf", ONE_LINE_INF,
         ERROR_NO_MORE_ITEMS, 0, 0, "UpdateDriverForPlugAndPlayDevices returned code 0x103\nERROR_NO_MORE_ITEMS\n",
         1, 1, 0, 0, 1},
        {"update fails with another code", {"-install", "drv.inf"}, "C:\\work\\drv.inf", ONE_LINE_INF,
         ERROR_ACCESS_DENIED, 0, 0, "UpdateDriverForPlugAndPlayDevices returned code 0x5\nUnknown error\n", 1, 1,
         0, 0, 1},
        {"one copy to the store per line with an ID", {"-install", "drv.inf"}, "C:\\work\\drv.inf",
         THREE_LINE_INF, 0, 0, 0, "Device ID not found\n", 2, 2, 2, 0, 3},
        {"-uninstall without a match still rescans", {"-uninstall", "drv.inf"}, "C:\\work\\drv.inf",
         ONE_LINE_INF, 0, 0, 0, "Rescan...\n", 0, 0, 1, 1, 1},
        {"a device set that cannot be made ends the lines, the rescan follows", {"-uninstall", "drv.inf"},
         "C:\\work\\drv.inf", THREE_LINE_INF, 0, 1, 0, "Rescan...\n", 0, 0, 0, 1, 1},
        {"a device set that cannot be made on the third line", {"-install", "drv.inf"}, "C:\\work\\drv.inf",
         THREE_LINE_INF, 0, 2, 0, "Device ID not found\n", 2, 2, 1, 0, 3},
        {"capitalised option", {"-INSTALL", "drv.inf"}, "C:\\work\\drv.inf", THREE_LINE_INF, 0, 0, 0,
         "Device ID not found\n", 0, 0, 2, 0, 3},
        {"option with a trailing blank", {"-install ", "drv.inf"}, "C:\\work\\drv.inf", ONE_LINE_INF, 0, 0, 0, "",
         0, 0, 1, 0, 1},
        {"option with further letters", {"-uninstallx", "drv.inf"}, "C:\\work\\drv.inf", ONE_LINE_INF, 0, 0, 0,
         "", 0, 0, 1, 0, 1},
        {"a prefix of the option", {"-uninst", "drv.inf"}, "C:\\work\\drv.inf", ONE_LINE_INF, 0, 0, 0, "", 0, 0,
         1, 0, 1},
        {"any other word still reports an unreadable INF", {"list", "none.inf"}, "C:\\work\\drv.inf",
         ONE_LINE_INF, 0, 0, -1, "unable to open .inf file none.inf\n", 0, 0, 0, 0, 0},
    };
    for (const RunCase& row : cases) {
        SCOPED_TRACE(row.name);
        simReset();
        // A different infAt makes the typed name miss the simulated file, so the open fails and
        // the message echoes the text as typed.
        simAddInf(row.infAt, row.infText);
        // This VID_5555 device matches no INF ID used here, so the walk changes nothing. Uninstall
        // without a match still rescans.
        simAddDevice("USB\\VID_5555&PID_0005", false, 0x1);
        g_sim.updateFailure = row.updateFailure;
        g_sim.failDeviceSetAt = row.failDeviceSetAt;
        EXPECT_EQ(row.exitCode, simRun(row.args));
        EXPECT_EQ(row.output, g_sim.output);
        EXPECT_EQ(row.copies, g_sim.copies);
        EXPECT_EQ(row.updates, g_sim.updates);
        EXPECT_EQ(row.setsMade, g_sim.setsMade);
        EXPECT_EQ(row.rescans, g_sim.rescans);
        EXPECT_EQ(row.fieldReads, simCallCount("SetupGetStringFieldA("));
        EXPECT_PLATFORM_RULES_KEPT();
    }
}

} // namespace
