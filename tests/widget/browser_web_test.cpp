/* browser_web_test.cpp: Web components of faunel.dll with Wine's control: the page
   bridge that Widget.create wires to the script, and the release of a browser whose
   window goes with its parent. */
#define CINTERFACE
#define COBJMACROS
#include "browser_fakes.h"

#include "components_fixture.h"

namespace {

// Runs the module's Web components with the real browser control, counting the module's own
// GlobalFree and OLE calls.
class WebTest : public WidgetTest {
protected:
    void SetUp() override
    {
        // The library is loaded only as a probe and freed at once; the test skips whenever it
        // loads.
        HMODULE mshtml = LoadLibraryA("mshtml.dll");
        if (mshtml) {
            FreeLibrary(mshtml);
            GTEST_SKIP() << "mshtml.dll loads here, so an installer dialog could appear; run under tools/test.sh "
                            "(WINEDLLOVERRIDES mshtml=d)";
        }
        WidgetTest::SetUp();
        HMODULE module = GetModuleHandleA("faunel.dll");
        ASSERT_TRUE(module != NULL);
        // Counting is hooked into faunel.dll itself, so the counts are the module's calls, not the
        // test's.
        ASSERT_TRUE(installCounters(module)) << "cannot count faunel.dll's GlobalFree and OLE calls";
    }

    // Reads the record the module keeps in the Web window's GWLP_USERDATA; NULL means no browser
    // is attached.
    BrowserSite* SiteOf(HWND web) { return (BrowserSite*)GetWindowLongPtrW(web, GWLP_USERDATA); }

    /* The page's external object, as the control gets it from the record. */
    IDispatch* ExternalOf(HWND web)
    {
        BrowserSite* site = SiteOf(web);
        if (!site) return NULL;
        IDispatch* external = NULL;
        IDocHostUIHandler_GetExternal((IDocHostUIHandler*)&site->docHostUIHandler, &external);
        return external;
    }
};

/* A page's orbCall, made as its script engine would make it. */
std::string callOrbCall(IDispatch* external, const wchar_t* text, HRESULT* hr)
{
    // Resolves orbCall by name and invokes it as a method with the text as one BSTR argument; it
    // returns the result if that is a string, "not a string" otherwise, and an empty string if the
    // name lookup fails, with hr holding the last call's result.
    LPOLESTR name = (LPOLESTR)L"orbCall";
    DISPID id = 0;
    *hr = IDispatch_GetIDsOfNames(external, IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(*hr)) return "";
    VARIANT arg;
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = SysAllocString(text);
    // One positional argument and no named ones; the array holds only arg.
    DISPPARAMS params = {&arg, NULL, 1, 0};
    VARIANT result;
    VariantInit(&result);
    *hr = IDispatch_Invoke(external, id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, NULL, NULL);
    std::string out = V_VT(&result) == VT_BSTR ? narrow(V_BSTR(&result)) : "not a string";
    // Both variants own BSTRs, so both are cleared after the result string has been copied.
    VariantClear(&result);
    VariantClear(&arg);
    return out;
}

TEST_F(WebTest, APageOfAWebComponentRunsScriptThroughOrbCall)
{
    Run("var f = {}; Widget.create(f); var w = {type: 'Web', hParent: f.hWnd, url: 'about:blank', w: 300, h: 200};"
        "Widget.create(w); var fromPage = 0");
    HWND web = Handle("w.hWnd");
    ASSERT_TRUE(SiteOf(web) != NULL) << "the browser is attached";
    IDispatch* external = ExternalOf(web);
    ASSERT_TRUE(external != NULL);
    HRESULT hr = E_FAIL;
    // The text both counts its runs and returns the Web window's handle number, so one call shows
    // that it ran and in which context.
    EXPECT_EQ("page saw " + Num(web), callOrbCall(external, L"fromPage++; 'page saw ' + w.hWnd", &hr));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ("1", Run("fromPage")) << "the text ran once in the script's own context";
    EXPECT_TRUE(hostScriptErrors(host).empty()) << joinLines(hostScriptErrors(host));

    /* The page's script may call the module's natives. */
    EXPECT_EQ("show 0", callOrbCall(external, L"Widget.show(f, 0); 'show ' + f.show", &hr));
    // Widget.show(f, 0) from the page's text hid the frame window.
    EXPECT_FALSE(IsWindowVisible(Handle("f.hWnd")));
    Run("Widget.destroy(w)");
}

TEST_F(WebTest, TwoWebComponentsHaveTwoBrowsersAndOneBridge)
{
    Run("var f = {}; Widget.create(f);"
        "var a = {type: 'Web', hParent: f.hWnd, w: 100, h: 100}; Widget.create(a);"
        "var b = {type: 'Web', hParent: f.hWnd, w: 100, h: 100}; Widget.create(b)");
    HWND a = Handle("a.hWnd"), b = Handle("b.hWnd");
    ASSERT_TRUE(SiteOf(a) && SiteOf(b));
    EXPECT_NE(SiteOf(a), SiteOf(b));
    // Two Web components get two records and two browser objects.
    EXPECT_NE(SiteOf(a)->oleObject, SiteOf(b)->oleObject);
    // The external object is the same for every record, so any page's call reaches the one script
    // context.
    EXPECT_EQ(ExternalOf(a), ExternalOf(b)) << "every page gets the same bridge";
    HRESULT hr;
    EXPECT_EQ("b", callOrbCall(ExternalOf(a), L"'b'", &hr)) << "and reaches the same context";
    Run("Widget.destroy(a); Widget.destroy(b)");
    // Each destroy gave back its browser's OLE initialisation; none is left on the thread.
    EXPECT_FALSE(comInitialisedHere()) << "each browser gave its OLE initialisation back";
}

/* Nothing else in the test initialises OLE, so the thread's initialisation shows
   whether the browser gave its own back. */
TEST_F(WebTest, DestroyingTheParentReleasesTheBrowserOfItsWebChild)
{
    // The thread starts with no OLE initialisation, so any found later belongs to the browser.
    ASSERT_FALSE(comInitialisedHere());
    Run("var f = {}; Widget.create(f); var w = {type: 'Web', hParent: f.hWnd, url: 'about:blank', w: 200, h: 100};"
        "Widget.create(w)");
    HWND web = Handle("w.hWnd");
    BrowserSite* site = SiteOf(web);
    ASSERT_TRUE(site != NULL);
    // The browser control made its own window as the first child of the Web window.
    HWND control = GetWindow(web, GW_CHILD);
    ASSERT_TRUE(control != NULL) << "the control made its window";
    EXPECT_TRUE(comInitialisedHere()) << "the attached browser holds its initialisation";
    g_globalFreed.clear();
    int uninit = g_oleUninitializeCalls;
    ClearLog();

    // Only the parent is destroyed; its Web child goes with it, and that child's destruction must
    // free the record and uninitialise once.
    Run("Widget.destroy(f)");
    EXPECT_FALSE(IsWindow(web));
    EXPECT_FALSE(IsWindow(control)) << "the control's window is gone";
    EXPECT_EQ(1, timesFreed(site)) << "the record was freed once";
    EXPECT_EQ(1, g_oleUninitializeCalls - uninit) << "one OleUninitialize for the one attach";
    EXPECT_FALSE(comInitialisedHere()) << "OLE initialisation balanced";
    // The DESTROY event names the Web window's handle number.
    EXPECT_NE(std::string::npos, Events("DESTROY").find(Num(web))) << Events("DESTROY");

    /* The Web component still names its old window: destroying it later is harmless. */
    g_globalFreed.clear();
    uninit = g_oleUninitializeCalls;
    // The old window has no record any more, so this destroy frees nothing and uninitialises
    // nothing.
    Run("Widget.destroy(w)");
    EXPECT_EQ(0u, g_globalFreed.size());
    EXPECT_EQ(uninit, g_oleUninitializeCalls);
}

TEST_F(WebTest, AWebComponentWithoutUrlHasABrowserThatCanBeResizedAndDestroyed)
{
    Run("var f = {}; Widget.create(f); var w = {type: 'Web', hParent: f.hWnd}; Widget.create(w)");
    HWND web = Handle("w.hWnd");
    ASSERT_TRUE(SiteOf(web) != NULL) << "attached, with no page to show";
    Run("w.x = 0; w.y = 0; w.w = 150; w.h = 120; Widget.resize(w)");
    RECT r;
    // The resize reached the control's own window, the first child of the Web window.
    GetWindowRect(GetWindow(web, GW_CHILD), &r);
    EXPECT_EQ(150, r.right - r.left);
    EXPECT_EQ(120, r.bottom - r.top);
    Run("Widget.destroy(w)");
    EXPECT_FALSE(IsWindow(web));
    EXPECT_FALSE(comInitialisedHere());
}

} // namespace
