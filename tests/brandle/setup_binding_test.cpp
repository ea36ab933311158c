/* setup_binding_test.cpp: binding the driver-update and driver-store-copy entries by
   their three names on the simulated platform, and the text forms they are called with. */
#include "setup_checks.h"

namespace {

struct BindingCase {
    const char* name;
    bool newdevLoaded;
    bool newdevLoadable;
    bool setupapiLoaded;
    std::vector<std::string> exports;
    std::vector<const char*> args;
    int exitCode;
    std::vector<std::string> calls; /* every call of the run, in order */
};

// Every row expects the same order: newdev.dll is bound first, then setupapi.dll, and only then
// does the run reach the command line. When either entry cannot be bound, the run ends with -9 and
// prints nothing, even if it was given arguments.
TEST(SetupBinding, EntriesAreBoundByTheirNamesInOrderBeforeTheArgumentsAreRead)
{
    // Holds all four A and W names but neither plain name. So each lookup first fails on the plain
    // name and then succeeds on the A name, and the W name is never asked for.
    const std::vector<std::string> narrowNames = {"UpdateDriverForPlugAndPlayDevicesA",
                                                  "UpdateDriverForPlugAndPlayDevicesW", "SetupCopyOEMInfA",
                                                  "SetupCopyOEMInfW"};
    // Traced from the rows: LoadLibraryA is called only after GetModuleHandleA fails for that
    // module. For each entry the names are tried plain, then A, then W, stopping at the first
    // export found. An entry missing under all three names ends the run at once, so the update
    // failure makes no setupapi.dll calls at all.
    const BindingCase cases[] = {
        {"no arguments, newdev.dll loaded on demand", false, true, true, narrowNames, {}, 0,
         {"GetModuleHandleA(newdev.dll)", "LoadLibraryA(newdev.dll)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevices)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesA)", "GetModuleHandleA(setupapi.dll)",
          "GetProcAddress(setupapi.dll, SetupCopyOEMInf)", "GetProcAddress(setupapi.dll, SetupCopyOEMInfA)"}},
        {"newdev.dll already loaded, setupapi.dll loaded on demand", true, true, false, narrowNames, {}, 0,
         {"GetModuleHandleA(newdev.dll)", "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevices)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesA)", "GetModuleHandleA(setupapi.dll)",
          "LoadLibraryA(setupapi.dll)", "GetProcAddress(setupapi.dll, SetupCopyOEMInf)",
          "GetProcAddress(setupapi.dll, SetupCopyOEMInfA)"}},
        {"only the W names", true, true, true, {"UpdateDriverForPlugAndPlayDevicesW", "SetupCopyOEMInfW"}, {}, 0,
         {"GetModuleHandleA(newdev.dll)", "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevices)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesA)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesW)", "GetModuleHandleA(setupapi.dll)",
          "GetProcAddress(setupapi.dll, SetupCopyOEMInf)", "GetProcAddress(setupapi.dll, SetupCopyOEMInfA)",
          "GetProcAddress(setupapi.dll, SetupCopyOEMInfW)"}},
        {"the plain names first", true, true, true,
         {"UpdateDriverForPlugAndPlayDevices", "UpdateDriverForPlugAndPlayDevicesA", "SetupCopyOEMInf"}, {}, 0,
         {"GetModuleHandleA(newdev.dll)", "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevices)",
          "GetModuleHandleA(setupapi.dll)", "GetProcAddress(setupapi.dll, SetupCopyOEMInf)"}},
        {"newdev.dll neither loaded nor loadable", false, false, true, narrowNames, {}, -9,
         {"GetModuleHandleA(newdev.dll)", "LoadLibraryA(newdev.dll)"}},
        {"newdev.dll missing ends a run with arguments before they are read", false, false, true, narrowNames,
         {"-install", "drv.inf"}, -9, {"GetModuleHandleA(newdev.dll)", "LoadLibraryA(newdev.dll)"}},
        {"no update entry under any name", true, true, true, {"SetupCopyOEMInfA"}, {"-uninstall", "drv.inf"}, -9,
         {"GetModuleHandleA(newdev.dll)", "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevices)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesA)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesW)"}},
        {"no copy entry under any name", true, true, true, {"UpdateDriverForPlugAndPlayDevicesA"}, {}, -9,
         {"GetModuleHandleA(newdev.dll)", "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevices)",
          "GetProcAddress(newdev.dll, UpdateDriverForPlugAndPlayDevicesA)", "GetModuleHandleA(setupapi.dll)",
          "GetProcAddress(setupapi.dll, SetupCopyOEMInf)", "GetProcAddress(setupapi.dll, SetupCopyOEMInfA)",
          "GetProcAddress(setupapi.dll, SetupCopyOEMInfW)"}},
    };
    for (const BindingCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's module flags, exports and log, so each row's call list starts
        // from nothing.
        simReset();
        g_sim.newdevLoaded = row.newdevLoaded;
        g_sim.newdevLoadable = row.newdevLoadable;
        g_sim.setupapiLoaded = row.setupapiLoaded;
        g_sim.exports = row.exports;
        // Gives the argument rows a real INF. The expected logs still stop before
        // GetFullPathNameA, which shows that a binding failure ends the run before the path is
        // used.
        simAddInf("C:\\work\\drv.inf", "[Devices]\nD = I, USB\\VID_1\n");
        // Runs without arguments still exit 0 after binding both entries, with no INF calls in the
        // log.
        EXPECT_EQ(row.exitCode, simRun(row.args));
        EXPECT_EQ("", g_sim.output);
        // Compares the whole log with no prefix filter, so one extra call after the binding fails
        // the row.
        EXPECT_CALLS(row.calls);
    }
}

// copyCall and updateCall are the exact log lines expected once each for a one-line install.
struct EntryFormCase {
    const char* name;
    std::vector<std::string> exports;
    const char* copyCall;
    const char* updateCall;
};

TEST(SetupBinding, AnEntryFoundUnderItsWNameIsHandedUtf16Text)
{
    // The text the simulator logs is the same for every form, so a W entry must receive the same
    // path and the same lower-cased ID as an A entry. The mixed row shows each entry keeps the
    // first name it was found under, independently of the other.
    const EntryFormCase cases[] = {
        {"A names", {"UpdateDriverForPlugAndPlayDevicesA", "SetupCopyOEMInfA"},
         "SetupCopyOEMInfA(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
         "UpdateDriverForPlugAndPlayDevicesA(null, usb\\vid_12ab&pid_0001, C:\\work\\drv.inf, 0x1, reboot 0)"},
        {"W names", {"UpdateDriverForPlugAndPlayDevicesW", "SetupCopyOEMInfW"},
         "SetupCopyOEMInfW(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
         "UpdateDriverForPlugAndPlayDevicesW(null, usb\\vid_12ab&pid_0001, C:\\work\\drv.inf, 0x1, reboot 0)"},
        {"plain names", {"UpdateDriverForPlugAndPlayDevices", "SetupCopyOEMInf"},
         "SetupCopyOEMInf(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
         "UpdateDriverForPlugAndPlayDevices(null, usb\\vid_12ab&pid_0001, C:\\work\\drv.inf, 0x1, reboot 0)"},
        {"W update, A copy", {"UpdateDriverForPlugAndPlayDevicesW", "SetupCopyOEMInfA"},
         "SetupCopyOEMInfA(C:\\work\\drv.inf, null, 1, 0, null, 0, null, null)",
         "UpdateDriverForPlugAndPlayDevicesW(null, usb\\vid_12ab&pid_0001, C:\\work\\drv.inf, 0x1, reboot 0)"},
    };
    for (const EntryFormCase& row : cases) {
        SCOPED_TRACE(row.name);
        simReset();
        g_sim.exports = row.exports;
        // The INF gives the ID in upper case, while the expected update call shows it lower-cased.
        simAddInf("C:\\work\\drv.inf", "[Devices]\nD = I, USB\\VID_12AB&PID_0001\n");
        EXPECT_EQ(0, simRun({"-install", "drv.inf"}));
        EXPECT_EQ(1, simCallCount(row.copyCall));
        EXPECT_EQ(1, simCallCount(row.updateCall));
        // One line with an ID gives exactly one copy to the store and one update, whichever names
        // were bound.
        EXPECT_EQ(1, g_sim.copies);
        EXPECT_EQ(1, g_sim.updates);
        EXPECT_PLATFORM_RULES_KEPT();
    }
}

} // namespace
