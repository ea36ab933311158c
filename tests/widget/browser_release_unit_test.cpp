/* browser_release_unit_test.cpp: a Web window destroyed without Widget.destroy (with
   its parent) releases its browser in the module's window procedure. */
#define CINTERFACE
#define COBJMACROS
#include "browser_fakes.h"

#include "host_fixture.h"
#include "widget_private.h"

namespace {

// The close hook takes no arguments, so it finds the host here.
ScriptHost* g_host;
// Filled by noteEventsAtClose with the script's event list at the moment the control's Close runs.
std::string g_eventsAtClose;

void noteEventsAtClose()
{
    hostEnter(g_host);
    // Takes a snapshot of the events array joined by spaces; it runs between hostEnter and
    // hostLeave.
    g_eventsAtClose = hostValueToString(g_host, hostEvalValue(g_host, "events.join(' ')"));
    hostLeave(g_host);
}

class ReleaseTest : public HostTest {
protected:
    FakeRegistration registration;

    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE(installCounters());
        g_host = host;
        g_hostApi = (HostModuleApi*)hostApi(host);
        g_moduleInstance = GetModuleHandleW(NULL);
        ScriptValue rval = VALUE_VOID;
        widgetInit(hostContext(host), 0, 0, NULL, &rval); /* keeps the context, registers "WndClass" */
        Run("var events = []; var Widget = {onEvent: function (e) { events.push(e.msg + ':' + e.hWnd); }};");
        // The test's own OLE initialisation. comInitialisedHere expects it to remain after the
        // container's uninitialisation.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(NULL)));
        g_failStage = FAIL_NOWHERE;
        registration = registerFakeControl();
        ASSERT_TRUE(registration.ok);
        g_callLog.clear();
        g_onControlClose = noteEventsAtClose;
    }

    // Undoes SetUp in reverse, then checks that no control is alive and COM is fully
    // uninitialised.
    void TearDown() override
    {
        g_onControlClose = NULL;
        revokeFakeControl(registration);
        OleUninitialize();
        EXPECT_EQ(0, g_liveControls);
        EXPECT_FALSE(comInitialisedHere());
        HostTest::TearDown();
    }

    HWND newWindow(DWORD style, HWND parent)
    {
        return CreateWindowExW(0, L"WndClass", NULL, style, 0, 0, 200, 100, parent, NULL, g_moduleInstance, NULL);
    }
};

TEST_F(ReleaseTest, AWebWindowDestroyedWithItsParentReleasesItsBrowserAfterItsDestroyEvent)
{
    HWND parent = newWindow(WS_POPUP, NULL);
    HWND web = newWindow(WS_CHILD, parent);
    HWND plain = newWindow(WS_CHILD, parent);
    ASSERT_TRUE(parent && web && plain);
    BrowserSite* site = newSite();
    g_expectedSite = site;
    ASSERT_EQ(0, browserAttach(web, site));
    Run("events = []");
    g_callLog.clear();
    // A baseline is taken because the counters also see the test's own calls, so only the
    // difference counts.
    int uninit = g_oleUninitializeCalls;

    // Destroying the parent also destroys both child windows.
    DestroyWindow(parent);
    EXPECT_LOG({"Close(NOSAVE)", "control freed"}) << "only the Web window had a browser";
    std::string webDestroyed = "DESTROY:" + std::to_string((int)(INT_PTR)web);
    EXPECT_NE(std::string::npos, g_eventsAtClose.find(webDestroyed))
        << "the script saw the Web window's DESTROY before the browser went: " << g_eventsAtClose;
    EXPECT_EQ(1, timesFreed(site));
    // Exactly one more OleUninitialize, made by the container while the Web window went away.
    EXPECT_EQ(1, g_oleUninitializeCalls - uninit);
    EXPECT_TRUE(comInitialisedHere()) << "the test's own initialisation is still there";
    EXPECT_EQ("DESTROY:" + std::to_string((int)(INT_PTR)parent) + " " + webDestroyed + " DESTROY:" +
                  std::to_string((int)(INT_PTR)plain),
              Run("events.join(' ')"));
}

/* Widget.destroy detaches first; the window's destruction then finds no record. */
TEST_F(ReleaseTest, AWindowDetachedBeforeItsDestructionReleasesNothingMore)
{
    HWND web = newWindow(WS_POPUP, NULL);
    ASSERT_TRUE(web != NULL);
    BrowserSite* site = newSite();
    g_expectedSite = site;
    ASSERT_EQ(0, browserAttach(web, site));
    // After the detach, the window's destruction has no record left to release.
    browserDetach(web);
    g_callLog.clear();
    int uninit = g_oleUninitializeCalls;
    size_t freed = g_globalFreed.size();
    DestroyWindow(web);
    EXPECT_LOG({});
    EXPECT_EQ(uninit, g_oleUninitializeCalls);
    // Nothing was logged, uninitialised or freed by DestroyWindow.
    EXPECT_EQ(freed, g_globalFreed.size());
}

} // namespace
