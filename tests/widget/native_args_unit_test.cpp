/* native_args_unit_test.cpp: the shared readers of the natives' settings, run on
   the module's own objects against the reference host. */
#include "host_fixture.h"
#include "widget_private.h"

namespace {

TEST_F(HostTest, NumberSettingsAreTruncatedTowardZero)
{
    g_hostApi = (HostModuleApi*)hostApi(host);
    ScriptContext cx = hostContext(host);
    hostEnter(host);
    ScriptObject cmp = hostEvalValue(host, "({a: 2.9, b: -2.9, hWnd: -5.5, big: 1e3})");
    struct Row {
        const char* name;
        double def;
        int expected;
    } rows[] = {{"a", 0, 2}, {"b", 0, -2}, {"absent", 1.9, 1}, {"absent", -1, -1}, {"big", 0, 1000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, readIntProperty(cx, cmp, row.name, row.def));
    }
    EXPECT_EQ((HWND)(INT_PTR)-5, readWindowHandle(cx, cmp, "hWnd"));
    EXPECT_EQ("-5", hostValueToString(host, handleToNumber(cx, (HANDLE)(INT_PTR)-5)));
    hostLeave(host);
}

} // namespace
