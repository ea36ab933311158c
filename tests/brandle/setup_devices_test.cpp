/* setup_devices_test.cpp: which USB device nodes the setup logic matches and what it
   does to them: flags for absent devices, removal, nothing for any other option. */
#include "setup_checks.h"

namespace {

// Dev1 has its ID in the third field. Dev2 leaves that field empty and gives a mixed-case
// compatible ID in the fourth. The KVR_UPS line matches nothing here, because that section is read
// only when Devices yields no line, as the many-IDs test shows.
const char* const MATCHING_INF = "[Version]\n"
                                 "Signature=\"$Windows NT$\"\n"
                                 "[Devices]\n"
                                 "Dev1 = Install, USB\\VID_1234&PID_0001\n"
                                 "Dev2 = Install, , usb\\Vid_ABCD&PID_00EF\n"
                                 "[KVR_UPS]\n"
                                 "Other = Install, USB\\VID_9999\n";

/* A hardware-ID list of exactly the given number of bytes, the matching ID last. */
std::string listOfSize(size_t bytes)
{
    // The total is filler + 1 + 21 + 1 + 1 bytes, so the filler is bytes - 24 long; for 260 that
    // is 236 x's, which ends the matching ID exactly at the last byte.
    const std::string id = "USB\\VID_1234&PID_0001";
    std::string filler(bytes - id.size() - 3, 'x');
    return filler + '\0' + id + '\0' + '\0';
}

struct DeviceRow {
    const char* what;
    // Raw multi-string bytes, so embedded NULs and the exact length reach the simulated property
    // read.
    std::string ids; /* the property's bytes as the device holds them */
    // When false, the hardware-ID property cannot be read at all.
    bool hasIds;
    bool present;
    // When false, reading CONFIGFLAGS fails, which stops the flagging but not the removal.
    bool hasConfigFlags;
    DWORD configFlags;
};

// The explicit lengths keep the embedded NULs. The cases show that matching is by substring,
// ignoring case. An ID that is only a prefix of the INF ID does not match. A list longer than the
// 260-byte read is not matched, and an empty first string ends the list before the match.
const DeviceRow DEVICES[] = {
    {"present match", std::string("USB\\VID_1234&PID_0001&REV_0100\0\0", 32), true, true, true, 0x0},
    {"absent match by two IDs, other bits set",
     std::string("USB\\VID_1234&PID_0001&REV_0200\0USB\\Vid_1234&Pid_0001\0\0", 54), true, false, true, 0x104},
    {"absent match of the compatible ID, upper case", std::string("USB\\VID_ABCD&PID_00EF&MI_00\0\0", 29), true,
     false, true, 0x1},
    {"absent, only the KVR_UPS ID", std::string("USB\\VID_9999&PID_0002\0\0", 23), true, false, true, 0x8},
    {"absent match in a list of 261 bytes", listOfSize(261), true, false, true, 0x0},
    {"absent match in a list of exactly 260 bytes", listOfSize(260), true, false, true, 0x0},
    {"absent, no hardware IDs", "", false, false, true, 0x0},
    {"absent, empty first string before a match", std::string("\0USB\\VID_1234&PID_0001\0\0", 24), true, false,
     true, 0x0},
    {"absent match without readable config flags", std::string("USB\\VID_1234&PID_0001\0\0", 23), true, false,
     false, 0x0},
    {"present, no match (a shorter ID)", std::string("USB\\VID_1234&PID_000\0\0", 22), true, true, true, 0x2},
};
// Sizes flagsAfter, so every case gives exactly one value per device row.
const size_t DEVICE_COUNT = sizeof(DEVICES) / sizeof(DEVICES[0]);

struct EffectCase {
    const char* name;
    std::vector<const char*> args;
    DWORD updateFailure;
    DWORD flagsAfter[DEVICE_COUNT];
    const char* removed; /* one character per device: 'x' removed, '.' kept */
};

TEST(SetupDevices, MatchedNodesAreFlaggedRemovedOrLeftByTheOption)
{
    // Install ORs 0x20 into absent matches only: 0x104 becomes 0x124, 0x1 becomes 0x21, and the
    // 260-byte row goes from 0x0 to 0x20. A failed update skips the whole device walk. Uninstall
    // removes rows 0, 1, 2, 5 and 8, including the present match and the one with unreadable
    // flags. The option is case sensitive.
    const EffectCase cases[] = {
        {"-install flags the absent matches only, keeping their other bits", {"-install", "drv.inf"}, 0,
         {0x0, 0x124, 0x21, 0x8, 0x0, 0x20, 0x0, 0x0, 0x0, 0x2}, ".........."},
        {"-install whose updates fail flags nothing", {"-install", "drv.inf"}, ERROR_NO_SUCH_DEVINST,
         {0x0, 0x104, 0x1, 0x8, 0x0, 0x0, 0x0, 0x0, 0x0, 0x2}, ".........."},
        {"-uninstall removes every match, present or not", {"-uninstall", "drv.inf"}, 0,
         {0x0, 0x104, 0x1, 0x8, 0x0, 0x0, 0x0, 0x0, 0x0, 0x2}, "xxx..x..x."},
        {"any other word changes nothing", {"-Uninstall", "drv.inf"}, 0,
         {0x0, 0x104, 0x1, 0x8, 0x0, 0x0, 0x0, 0x0, 0x0, 0x2}, ".........."},
    };
    for (const EffectCase& row : cases) {
        SCOPED_TRACE(row.name);
        simReset();
        simAddInf("C:\\work\\drv.inf", MATCHING_INF);
        for (const DeviceRow& device : DEVICES) {
            // The IDs are added empty here and overwritten with the raw bytes, so the "|"
            // splitting used by the other tests does not apply.
            simAddDevice("", device.present, device.configFlags, device.hasConfigFlags);
            g_sim.devices.back().hardwareIds = device.ids;
            g_sim.devices.back().hasHardwareIds = device.hasIds;
        }
        g_sim.updateFailure = row.updateFailure;
        // The exit code stays 0 whether updates fail or nothing is matched.
        EXPECT_EQ(0, simRun(row.args));
        for (size_t i = 0; i < DEVICE_COUNT; i++) {
            SCOPED_TRACE(DEVICES[i].what);
            EXPECT_EQ(row.flagsAfter[i], g_sim.devices[i].configFlags);
            EXPECT_EQ(row.removed[i] == 'x', g_sim.devices[i].removed);
        }
        EXPECT_PLATFORM_RULES_KEPT();
    }
}

// Devices is absent here, so KVR_UPS is searched. Line A matches all three of the device's IDs and
// line B matches mid-string on its fourth field. Each line still checks the status once and sets
// 0x20 once: two of each in total.
TEST(SetupDevices, ADeviceMatchingByManyIdsIsActedOnOncePerLine)
{
    simReset();
    simAddInf("C:\\work\\drv.inf", "[KVR_UPS]\nA = I, USB\\VID_1234\nB = I, , PID_0001\n");
    simAddDevice("USB\\VID_1234&PID_0001&REV_0200|USB\\VID_1234&PID_0001|USB\\VID_1234", false, 0x0);
    EXPECT_EQ(0, simRun({"-install", "drv.inf"}));
    EXPECT_EQ(2, simCallCount("CM_Get_DevNode_Status("));
    EXPECT_EQ(2, simCallCount("SetupDiSetDeviceRegistryPropertyA(device 0, CONFIGFLAGS, 0x20, 4)"));
    EXPECT_CALLS_OF(std::vector<std::string>({"SetupFindFirstLineA(Devices, null)",
                                              "SetupFindFirstLineA(KVR_UPS, null)"}),
                    "SetupFindFirstLineA");

    // The device matches line A by two IDs but is removed once.
    simReset();
    simAddInf("C:\\work\\drv.inf", "[Devices]\nA = I, VID_1234\n[KVR_UPS]\nB = I, PID_0001\n");
    simAddDevice("USB\\VID_1234&PID_0001&REV_0200|USB\\VID_1234&PID_0001", false, 0x0);
    EXPECT_EQ(0, simRun({"-uninstall", "drv.inf"}));
    EXPECT_EQ(1, simCallCount("SetupDiRemoveDevice(device 0)"));
    /* "Devices" yields a line, so "KVR_UPS" is never looked at. */
    EXPECT_CALLS_OF(std::vector<std::string>({"SetupFindFirstLineA(Devices, null)"}), "SetupFindFirstLineA");
    EXPECT_PLATFORM_RULES_KEPT();
}

// When the root node cannot be located, no "Rescan..." is printed and no re-enumeration is made,
// yet the run still exits 0.
TEST(SetupDevices, RescanNeedsTheRootNode)
{
    simReset();
    simAddInf("C:\\work\\drv.inf", "[Devices]\nA = I, USB\\VID_1234\n");
    g_sim.locateResult = CR_CALL_NOT_IMPLEMENTED;
    EXPECT_EQ(0, simRun({"-uninstall", "drv.inf"}));
    EXPECT_EQ("", g_sim.output);
    EXPECT_EQ(0, g_sim.rescans);
    EXPECT_EQ(1, simCallCount("CM_Locate_DevNode_ExA(out, null, 0, null)"));
    EXPECT_PLATFORM_RULES_KEPT();
}

} // namespace
