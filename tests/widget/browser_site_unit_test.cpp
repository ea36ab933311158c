/* browser_site_unit_test.cpp: the container's interface tables called through their
   pointers, and its entry points on a control of the test's own at every stage. */
#define CINTERFACE
#define COBJMACROS
#include "browser_fakes.h"

#include "browser_bridge.h"

namespace {

// Client-area size of every host window; the attach test expects exactly these numbers in
// put_Width(300) and put_Height(200), with put_Left and put_Top at 0.
const int HOST_WIDTH = 300;
const int HOST_HEIGHT = 200;

/* A host window whose destruction releases its browser, as the module's does. */
LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_DESTROY goes to browserWindowDestroyed before default processing, so a host window
    // destroyed by any route, including as the child of a destroyed parent, releases its browser;
    // for a window without a browser the call changes nothing.
    if (message == WM_DESTROY) browserWindowDestroyed(hwnd);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registers the window class on the first call only and creates an overlapped window whose client
// area, not whose outer frame, is HOST_WIDTH by HOST_HEIGHT.
HWND newHostWindow()
{
    // If RegisterClassW fails the flag stays false, so the next call tries again; CreateWindowExW
    // then returns NULL, which SetUp asserts against.
    static bool registered;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"BrowserSiteTestHost";
        registered = RegisterClassW(&wc) != 0;
    }
    RECT r = {0, 0, HOST_WIDTH, HOST_HEIGHT};
    // AdjustWindowRect grows the rectangle by frame and caption, so the outer width passed below
    // is r.right - r.left after the growth and the client area the container reads comes out at
    // 300 by 200.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowExW(0, L"BrowserSiteTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                           r.bottom - r.top, NULL, NULL, GetModuleHandleW(NULL), NULL);
}

// The container keeps its record pointer in GWLP_USERDATA; 0 here means no browser is attached,
// which the tests assert after a failed attach, a detach or a destroyed window.
BrowserSite* siteOf(HWND window) { return (BrowserSite*)GetWindowLongPtrW(window, GWLP_USERDATA); }

// Each test gets a fresh class registration and host window, with the shared globals reset;
// TearDown then checks that every control, document, factory reference and OLE initialisation came
// out balanced.
class SiteTest : public ::testing::Test {
protected:
    HWND window = NULL;
    FakeRegistration registration;

    void SetUp() override
    {
        // The counters must be in place first, because the tests compare GlobalFree and OLE call
        // counts before and after each entry point.
        ASSERT_TRUE(installCounters()) << "cannot count the container's GlobalFree and OLE calls";
        // The test's own OLE initialisation stays in place through every attach, so
        // comInitialisedHere stays true after a failed attach, and only TearDown's OleUninitialize
        // takes it away.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(NULL)));
        // These globals are shared with the fakes: no stage fails, the document is a full one, and
        // no record is expected until a test attaches one.
        g_failStage = FAIL_NOWHERE;
        g_documentKind = DOCUMENT_FULL;
        g_expectedSite = NULL;
        registration = registerFakeControl();
        ASSERT_TRUE(registration.ok) << "cannot register the test's class object";
        window = newHostWindow();
        ASSERT_TRUE(window != NULL);
        // Registration and window creation leave nothing in the log that the first EXPECT_LOG of a
        // test would see.
        g_callLog.clear();
    }

    void TearDown() override
    {
        // Destroying the window runs hostWindowProc's WM_DESTROY, so a browser a test left
        // attached is released before the counts below are checked.
        if (window) DestroyWindow(window);
        // The class object is revoked before OleUninitialize; the balance checks that follow can
        // only pass once both are done.
        revokeFakeControl(registration);
        OleUninitialize();
        EXPECT_EQ(0, g_liveControls) << "a control of the test was never released";
        EXPECT_EQ(0, g_liveDocuments) << "a document of the test was never released";
        EXPECT_EQ(0, g_factoryRefs) << "the class object's references do not balance";
        EXPECT_FALSE(comInitialisedHere()) << "OLE initialisation does not balance";
    }

    /* Attaches the fake control; the record then belongs to the container. */
    BrowserSite* attachFake()
    {
        // After browserAttach the container owns the record and frees it with GlobalFree on
        // failure or on detach, so no test frees a record itself.
        BrowserSite* site = newSite();
        // The fakes compare against g_expectedSite, which is how the log can name the client site
        // as "own client site".
        g_expectedSite = site;
        int result = browserAttach(window, site);
        EXPECT_EQ(0, result);
        EXPECT_EQ(site, siteOf(window));
        // Attach's own calls are cleared so that each test's EXPECT_LOG sees only what follows.
        g_callLog.clear();
        return site;
    }
};

/* The control's one object: each pointer steps back to the same record. */
TEST_F(SiteTest, QueryInterfaceAnswersAlikeThroughClientSiteInPlaceSiteAndUIHandler)
{
    BrowserSite* site = attachFake();
    // All three pointers are addresses of members inside the one record, so a correct
    // QueryInterface must step back from any of them to the same record.
    void* client = &site->clientSite;
    void* inPlace = &site->inPlaceSite;
    void* handler = &site->docHostUIHandler;
    struct Row {
        const IID* iid;
        const char* name;
        void* expected;
    } rows[] = {
        {&IID_IUnknown, "IUnknown", client},
        {&IID_IOleClientSite, "IOleClientSite", client},
        {&IID_IOleInPlaceSite, "IOleInPlaceSite", inPlace},
        {&IID_IDocHostUIHandler, "IDocHostUIHandler", handler},
        {&IID_IOleWindow, "IOleWindow", NULL},
        {&IID_IOleInPlaceFrame, "IOleInPlaceFrame", NULL},
        {&IID_IOleInPlaceSiteEx, "IOleInPlaceSiteEx", NULL},
        {&IID_IDispatch, "IDispatch", NULL},
        {&IID_IServiceProvider, "IServiceProvider", NULL},
    };
    // Every IID is asked through every one of the three pointers; identical answers show the three
    // tables share one way of answering.
    struct Via {
        const char* name;
        IUnknown* iface;
    } vias[] = {{"client site", (IUnknown*)client}, {"in-place site", (IUnknown*)inPlace}, {"UI handler", (IUnknown*)handler}};
    for (const Via& via : vias) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(via.name) + " asked for " + row.name);
            // The out-argument starts as a sentinel; for refused IIDs the expected value is NULL,
            // so this also checks that E_NOINTERFACE writes null rather than leaving the sentinel.
            void* out = (void*)(INT_PTR)0xAAAAAAAA;
            HRESULT hr = IUnknown_QueryInterface(via.iface, *row.iid, &out);
            EXPECT_EQ(row.expected ? S_OK : E_NOINTERFACE, hr);
            EXPECT_EQ(row.expected, out);
        }
    }
    void* out = (void*)(INT_PTR)0xAAAAAAAA;
    // The frame is the exception: it answers E_NOTIMPL even for IUnknown and its own IID, and
    // writes nothing.
    IOleInPlaceFrame* frame = (IOleInPlaceFrame*)&site->inPlaceFrame;
    EXPECT_EQ(E_NOTIMPL, IOleInPlaceFrame_QueryInterface(frame, IID_IUnknown, &out));
    EXPECT_EQ((void*)(INT_PTR)0xAAAAAAAA, out) << "the frame leaves the out-argument alone";
    EXPECT_EQ(E_NOTIMPL, IOleInPlaceFrame_QueryInterface(frame, IID_IOleInPlaceFrame, &out));
    EXPECT_LOG({}) << "the site asked the control nothing";
    // Detaching here releases the control before TearDown checks g_liveControls.
    browserDetach(window);
}

/* Every slot of the four tables, in slot order: a slot out of place answers wrong. */
TEST_F(SiteTest, EverySlotAnswersItsFixedResult)
{
    BrowserSite* site = attachFake();
    IOleClientSite* cs = (IOleClientSite*)&site->clientSite;
    IOleInPlaceSite* ips = (IOleInPlaceSite*)&site->inPlaceSite;
    IOleInPlaceFrame* fr = (IOleInPlaceFrame*)&site->inPlaceFrame;
    IDocHostUIHandler* ui = (IDocHostUIHandler*)&site->docHostUIHandler;
    // A sentinel that the rows store before a call and compare afterwards, telling "left alone"
    // apart from "written".
    void* const POISON = (void*)(INT_PTR)0xAAAAAAAA;
    void* out;
    HWND hwnd;
    // Nonzero values, so a write by GetBorder or ResizeBorder would show in the check of rect.left
    // after the loop.
    RECT rect = {1, 2, 3, 4};
    BORDERWIDTHS widths = {0, 0, 0, 0};
    OLEMENUGROUPWIDTHS groups = {};
    MSG msg = {};
    SIZE extent = {1, 1};
    POINT point = {5, 5};
    WCHAR url[] = L"http://example.invalid/";

    // The got column is computed while the array is initialised, and a braced list evaluates left
    // to right, so the calls run in slot order and each row after a call can read the out or hwnd
    // that call just set; AddRef and Release are cast and expected to give the fixed count 1.
    struct Row {
        const char* name;
        HRESULT expected;
        HRESULT got;
    } rows[] = {
        {"IOleClientSite::AddRef", 1, (HRESULT)IOleClientSite_AddRef(cs)},
        {"IOleClientSite::Release", 1, (HRESULT)IOleClientSite_Release(cs)},
        {"SaveObject", E_NOTIMPL, IOleClientSite_SaveObject(cs)},
        {"GetMoniker", E_NOTIMPL, IOleClientSite_GetMoniker(cs, OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, (IMoniker**)&(out = POISON))},
        {"GetMoniker leaves its out-argument", 1, out == POISON},
        {"GetContainer", E_NOINTERFACE, IOleClientSite_GetContainer(cs, (IOleContainer**)&(out = POISON))},
        {"GetContainer writes null", 1, out == NULL},
        {"ShowObject", S_OK, IOleClientSite_ShowObject(cs)},
        {"OnShowWindow", E_NOTIMPL, IOleClientSite_OnShowWindow(cs, TRUE)},
        {"RequestNewObjectLayout", E_NOTIMPL, IOleClientSite_RequestNewObjectLayout(cs)},

        {"IOleInPlaceSite::AddRef", 1, (HRESULT)IOleInPlaceSite_AddRef(ips)},
        {"IOleInPlaceSite::Release", 1, (HRESULT)IOleInPlaceSite_Release(ips)},
        {"site GetWindow", S_OK, IOleInPlaceSite_GetWindow(ips, &(hwnd = (HWND)POISON))},
        {"site GetWindow writes the host window", 1, hwnd == window},
        {"site ContextSensitiveHelp", E_NOTIMPL, IOleInPlaceSite_ContextSensitiveHelp(ips, TRUE)},
        {"CanInPlaceActivate", S_OK, IOleInPlaceSite_CanInPlaceActivate(ips)},
        {"OnInPlaceActivate", S_OK, IOleInPlaceSite_OnInPlaceActivate(ips)},
        {"OnUIActivate", S_OK, IOleInPlaceSite_OnUIActivate(ips)},
        {"Scroll", E_NOTIMPL, IOleInPlaceSite_Scroll(ips, extent)},
        {"OnUIDeactivate", S_OK, IOleInPlaceSite_OnUIDeactivate(ips, FALSE)},
        {"OnInPlaceDeactivate", S_OK, IOleInPlaceSite_OnInPlaceDeactivate(ips)},
        {"DiscardUndoState", E_NOTIMPL, IOleInPlaceSite_DiscardUndoState(ips)},
        {"DeactivateAndUndo", E_NOTIMPL, IOleInPlaceSite_DeactivateAndUndo(ips)},

        {"IOleInPlaceFrame::AddRef", 1, (HRESULT)IOleInPlaceFrame_AddRef(fr)},
        {"IOleInPlaceFrame::Release", 1, (HRESULT)IOleInPlaceFrame_Release(fr)},
        {"frame GetWindow", S_OK, IOleInPlaceFrame_GetWindow(fr, &(hwnd = (HWND)POISON))},
        {"frame GetWindow writes the host window", 1, hwnd == window},
        {"frame ContextSensitiveHelp", E_NOTIMPL, IOleInPlaceFrame_ContextSensitiveHelp(fr, FALSE)},
        {"GetBorder", E_NOTIMPL, IOleInPlaceFrame_GetBorder(fr, &rect)},
        {"RequestBorderSpace", E_NOTIMPL, IOleInPlaceFrame_RequestBorderSpace(fr, &widths)},
        {"SetBorderSpace", E_NOTIMPL, IOleInPlaceFrame_SetBorderSpace(fr, &widths)},
        {"SetActiveObject", S_OK, IOleInPlaceFrame_SetActiveObject(fr, NULL, L"name")},
        {"InsertMenus", E_NOTIMPL, IOleInPlaceFrame_InsertMenus(fr, NULL, &groups)},
        {"SetMenu", S_OK, IOleInPlaceFrame_SetMenu(fr, NULL, NULL, window)},
        {"RemoveMenus", E_NOTIMPL, IOleInPlaceFrame_RemoveMenus(fr, NULL)},
        {"SetStatusText", S_OK, IOleInPlaceFrame_SetStatusText(fr, L"status")},
        {"frame EnableModeless", S_OK, IOleInPlaceFrame_EnableModeless(fr, TRUE)},
        {"frame TranslateAccelerator", E_NOTIMPL, IOleInPlaceFrame_TranslateAccelerator(fr, &msg, 0)},

        {"IDocHostUIHandler::AddRef", 1, (HRESULT)IDocHostUIHandler_AddRef(ui)},
        {"IDocHostUIHandler::Release", 1, (HRESULT)IDocHostUIHandler_Release(ui)},
        {"ShowContextMenu", S_OK, IDocHostUIHandler_ShowContextMenu(ui, 0, &point, NULL, NULL)},
        {"ShowUI", S_OK, IDocHostUIHandler_ShowUI(ui, 0, NULL, NULL, NULL, NULL)},
        {"HideUI", S_OK, IDocHostUIHandler_HideUI(ui)},
        {"UpdateUI", S_OK, IDocHostUIHandler_UpdateUI(ui)},
        {"handler EnableModeless", S_OK, IDocHostUIHandler_EnableModeless(ui, FALSE)},
        {"OnDocWindowActivate", S_OK, IDocHostUIHandler_OnDocWindowActivate(ui, TRUE)},
        {"OnFrameWindowActivate", S_OK, IDocHostUIHandler_OnFrameWindowActivate(ui, TRUE)},
        {"ResizeBorder", S_OK, IDocHostUIHandler_ResizeBorder(ui, &rect, NULL, TRUE)},
        {"handler TranslateAccelerator", S_FALSE, IDocHostUIHandler_TranslateAccelerator(ui, &msg, NULL, 0)},
        {"GetOptionKeyPath", S_FALSE, IDocHostUIHandler_GetOptionKeyPath(ui, (LPOLESTR*)&(out = POISON), 0)},
        {"GetOptionKeyPath leaves its out-argument", 1, out == POISON},
        {"GetDropTarget", S_FALSE, IDocHostUIHandler_GetDropTarget(ui, NULL, (IDropTarget**)&(out = POISON))},
        {"GetDropTarget leaves its out-argument", 1, out == POISON},
        {"GetExternal", S_OK, IDocHostUIHandler_GetExternal(ui, (IDispatch**)&(out = POISON))},
        {"GetExternal gives the bridge", 1, out == (void*)&ExternalBridge},
        {"TranslateUrl", S_FALSE, IDocHostUIHandler_TranslateUrl(ui, 0, url, (LPWSTR*)&(out = POISON))},
        {"TranslateUrl writes null", 1, out == NULL},
        {"FilterDataObject", S_FALSE, IDocHostUIHandler_FilterDataObject(ui, NULL, (IDataObject**)&(out = POISON))},
        {"FilterDataObject writes null", 1, out == NULL},
    };
    // Each row is checked on its own under its name, so a slot that answers wrongly is named in
    // the failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, row.got);
    }
    // Still 1 after GetBorder and ResizeBorder, so neither wrote the rectangle it was given.
    EXPECT_EQ(1, rect.left) << "nothing wrote the rectangle";
    EXPECT_LOG({}) << "none of these slots reaches the control";
    browserDetach(window);
}

TEST_F(SiteTest, GetWindowContextHandsOutTheFrameAndFillsTheFrameInformationOnly)
{
    BrowserSite* site = attachFake();
    IOleInPlaceSite* ips = (IOleInPlaceSite*)&site->inPlaceSite;
    // Both out-pointers start as a sentinel so that the call must visibly write the frame and a
    // null document.
    IOleInPlaceFrame* frame = (IOleInPlaceFrame*)(INT_PTR)0xAAAAAAAA;
    IOleInPlaceUIWindow* document = (IOleInPlaceUIWindow*)(INT_PTR)0xAAAAAAAA;
    RECT position, clip;
    // Rectangles and frame information are filled with one byte pattern, and untouched keeps a
    // copy of it; memcmp against it later shows which were left unwritten. cb gets 1234, a value
    // that any write would change.
    memset(&position, 0xAA, sizeof position);
    memset(&clip, 0xAA, sizeof clip);
    OLEINPLACEFRAMEINFO info;
    memset(&info, 0xAA, sizeof info);
    info.cb = 1234;
    RECT untouched;
    memset(&untouched, 0xAA, sizeof untouched);

    EXPECT_EQ(S_OK, IOleInPlaceSite_GetWindowContext(ips, &frame, &document, &position, &clip, &info));
    EXPECT_EQ((void*)&site->inPlaceFrame, (void*)frame);
    EXPECT_EQ(NULL, document);
    EXPECT_EQ(0, memcmp(&untouched, &position, sizeof position)) << "the position rectangle is not written";
    EXPECT_EQ(0, memcmp(&untouched, &clip, sizeof clip)) << "the clip rectangle is not written";
    EXPECT_EQ(1234u, info.cb) << "cb stays as the caller set it";
    EXPECT_EQ(FALSE, info.fMDIApp);
    EXPECT_EQ(window, info.hwndFrame);
    EXPECT_EQ(NULL, info.haccel);
    EXPECT_EQ(0u, info.cAccelEntries);

    /* The frame that it handed out leads back to the same record. */
    HWND frameWindow = NULL;
    // Asking the frame it handed out for its window gives the host window, so that frame leads
    // back to this record.
    EXPECT_EQ(S_OK, IOleInPlaceFrame_GetWindow(frame, &frameWindow));
    EXPECT_EQ(window, frameWindow);
    browserDetach(window);
}

TEST_F(SiteTest, GetHostInfoSetsSizeFlagsAndDoubleClickOnly)
{
    BrowserSite* site = attachFake();
    IDocHostUIHandler* ui = (IDocHostUIHandler*)&site->docHostUIHandler;
    DOCHOSTUIINFO info;
    // The pattern fill shows which fields GetHostInfo leaves alone; the string pointers must still
    // hold it afterwards.
    memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(S_OK, IDocHostUIHandler_GetHostInfo(ui, &info));
    EXPECT_EQ((ULONG)sizeof(DOCHOSTUIINFO), info.cbSize) << "20 in the 32-bit module";
    // Flags are exactly NO3DBORDER and nothing else; the next line pins the same value as the
    // number 4.
    EXPECT_EQ((DWORD)DOCHOSTUIFLAG_NO3DBORDER, info.dwFlags);
    EXPECT_EQ(4u, info.dwFlags);
    EXPECT_EQ((DWORD)DOCHOSTUIDBLCLK_DEFAULT, info.dwDoubleClick);
    // The expected pointer is the fill pattern at pointer width: eight 0xAA bytes in a 64-bit
    // build, four in a 32-bit one.
    EXPECT_EQ((OLECHAR*)(INT_PTR)(sizeof(void*) == 8 ? (INT_PTR)0xAAAAAAAAAAAAAAAAull : (INT_PTR)0xAAAAAAAA), info.pchHostCss);
    EXPECT_EQ(info.pchHostCss, info.pchHostNS) << "neither string pointer is written";
    browserDetach(window);
}

/* The control asks for a new rectangle: it gets it as position and clip at once. */
TEST_F(SiteTest, OnPosRectChangeSetsBothRectanglesThroughTheInPlaceObject)
{
    BrowserSite* site = attachFake();
    IOleInPlaceSite* ips = (IOleInPlaceSite*)&site->inPlaceSite;
    RECT rect = {0, 0, 640, 480};
    EXPECT_EQ(S_OK, IOleInPlaceSite_OnPosRectChange(ips, &rect));
    // The site asks the control for IOleInPlaceObject and passes the one rectangle as both
    // position and clip rectangle.
    EXPECT_LOG({"QueryInterface(IOleInPlaceObject)", "SetObjectRects(0,0,640,480 same clip)"});
    browserDetach(window);
}

// On a window that never had a browser, each entry point returns its own code: -5 from
// browserNavigate, E_NOINTERFACE from browserCommand and -1 from browserWriteHtml, while detach
// and the destroy notice, each called even twice, do nothing.
TEST_F(SiteTest, EntryPointsOnAWindowWithoutBrowserDoNothing)
{
    int uninitBefore = g_oleUninitializeCalls;
    size_t freedBefore = g_globalFreed.size();
    EXPECT_EQ(-5, browserNavigate(window, L"about:blank"));
    // The missing browser is checked before the address, so a NULL address still gives -5 here and
    // not the -6 of an attached browser.
    EXPECT_EQ(-5, browserNavigate(window, NULL)) << "no browser comes before no address";
    browserSetSize(window, 10, 10);
    EXPECT_EQ(E_NOINTERFACE, browserCommand(window, 0));
    EXPECT_EQ(-1, browserWriteHtml(window, L"<p>x</p>"));
    browserDetach(window);
    browserDetach(window);
    browserWindowDestroyed(window);
    EXPECT_EQ(0, siteOf(window));
    EXPECT_EQ(uninitBefore, g_oleUninitializeCalls) << "a window without browser uninitialises nothing";
    EXPECT_EQ(freedBefore, g_globalFreed.size()) << "a window without browser frees nothing";
    EXPECT_LOG({});
}

/* Each failing stage frees the record, balances OLE and leaves no record. */
TEST_F(SiteTest, FailedAttachAtEachStageLeavesNoRecordAndBalancesOle)
{
    // Expected log entries, reused below so that each row lists the calls made up to its failing
    // stage.
    const std::string create = "CreateInstance(no outer, IOleObject)";
    const std::string setSite = "SetClientSite(own client site)";
    const std::string names = "SetHostNames(My Host Name, null)";
    const std::string runnable = "QueryInterface(IRunnableObject)";
    const std::string doVerb = "DoVerb(SHOW, null, own client site, -1, host window, client rect)";
    // Codes per stage: -2 when the class object yields no factory, -3 when no control is created,
    // -4 once a control exists, and from SetClientSite on the log ends with Close(NOSAVE) and
    // "control freed".
    struct Row {
        const char* name;
        FakeStage stage;
        int code;
        std::vector<std::string> log;
    } rows[] = {
        {"class object refuses IClassFactory", FAIL_FACTORY_QUERY, -2, {}},
        {"class object gives a null factory", FAIL_FACTORY_NULL, -2, {}},
        {"CreateInstance fails", FAIL_CREATE, -3, {create}},
        {"CreateInstance gives a null object", FAIL_CREATE_NULL, -3, {create}},
        {"SetClientSite fails", FAIL_SET_CLIENT_SITE, -4, {create, setSite, "Close(NOSAVE)", "control freed"}},
        {"OleSetContainedObject fails",
         FAIL_CONTAINED,
         -4,
         {create, setSite, names, runnable, "SetContainedObject(TRUE)", "Close(NOSAVE)", "control freed"}},
        {"DoVerb fails",
         FAIL_DO_VERB,
         -4,
         {create, setSite, names, runnable, "SetContainedObject(TRUE)", doVerb, "Close(NOSAVE)", "control freed"}},
        {"no IWebBrowser2",
         FAIL_WEB_BROWSER,
         -4,
         {create, setSite, names, runnable, "SetContainedObject(TRUE)", doVerb, "QueryInterface(IWebBrowser2)",
          "Close(NOSAVE)", "control freed"}},
    };
    // Each row takes a fresh record, because the failed attach before it has already freed its
    // own.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_failStage = row.stage;
        BrowserSite* site = newSite();
        g_expectedSite = site;
        g_callLog.clear();
        // Each attach initialises OLE once, and a failed one must uninitialise once, so both
        // counts are taken before the call.
        int init = g_oleInitializeCalls, uninit = g_oleUninitializeCalls;
        int refsBefore = g_factoryRefs;

        EXPECT_EQ(row.code, browserAttach(window, site));
        EXPECT_TRUE(logMatches(row.log));
        EXPECT_EQ(0, siteOf(window)) << "the window keeps no record";
        // The record is freed exactly once by the container even on failure; a second free or none
        // would both fail here.
        EXPECT_EQ(1, timesFreed(site)) << "the container frees the record once, with GlobalFree";
        EXPECT_EQ(1, g_oleInitializeCalls - init);
        EXPECT_EQ(1, g_oleUninitializeCalls - uninit) << "one OleUninitialize per attach";
        // The container's OleUninitialize undid only its own initialisation; the one from SetUp is
        // still there.
        EXPECT_TRUE(comInitialisedHere()) << "the test's own initialisation is still there";
        EXPECT_EQ(0, g_liveControls) << "the control was released";
        EXPECT_EQ(refsBefore, g_factoryRefs) << "the factory was released";

        /* The window is back without browser: the rest does nothing. */
        uninit = g_oleUninitializeCalls;
        g_callLog.clear();
        EXPECT_EQ(-5, browserNavigate(window, L"about:blank"));
        browserDetach(window);
        EXPECT_EQ(uninit, g_oleUninitializeCalls) << "detach after a failed attach uninitialises nothing";
        EXPECT_LOG({});
        // The record is freed, so the fakes must no longer expect it.
        g_expectedSite = NULL;
    }
}

TEST_F(SiteTest, AttachSetsTheControlUpInTheWindowAndDetachEndsIt)
{
    BrowserSite* site = newSite();
    g_expectedSite = site;
    int init = g_oleInitializeCalls, uninit = g_oleUninitializeCalls;
    EXPECT_EQ(0, browserAttach(window, site));
    // Attach steps in order: create, set client site and host names, make the object contained,
    // show it in place, then take IWebBrowser2 and place it at 0,0 with the host's client size.
    EXPECT_LOG({"CreateInstance(no outer, IOleObject)", "SetClientSite(own client site)",
                "SetHostNames(My Host Name, null)", "QueryInterface(IRunnableObject)", "SetContainedObject(TRUE)",
                "DoVerb(SHOW, null, own client site, -1, host window, client rect)", "QueryInterface(IWebBrowser2)",
                "put_Left(0)", "put_Top(0)", "put_Width(" + std::to_string(HOST_WIDTH) + ")",
                "put_Height(" + std::to_string(HOST_HEIGHT) + ")"});
    EXPECT_EQ(site, siteOf(window));
    EXPECT_NE(nullptr, site->oleObject);
    EXPECT_EQ(window, site->hwndHost);
    EXPECT_EQ(0, timesFreed(site));
    EXPECT_EQ(1, g_oleInitializeCalls - init);
    // The initialisation taken by a successful attach stays until detach gives it back.
    EXPECT_EQ(0, g_oleUninitializeCalls - uninit) << "the attached browser keeps its initialisation";
    EXPECT_EQ(1, g_liveControls);

    g_callLog.clear();
    browserDetach(window);
    // Detach closes the control without saving and releases it; the record is freed and OLE
    // uninitialised once.
    EXPECT_LOG({"Close(NOSAVE)", "control freed"});
    EXPECT_EQ(0, siteOf(window));
    EXPECT_EQ(1, timesFreed(site));
    EXPECT_EQ(1, g_oleUninitializeCalls - uninit);
    g_callLog.clear();
    // The window's record is 0 after the first detach, so the second one finds no browser and does
    // nothing.
    browserDetach(window);
    EXPECT_EQ(1, g_oleUninitializeCalls - uninit) << "a second detach does nothing";
    EXPECT_LOG({});
}

TEST_F(SiteTest, NavigateHandsTheAddressToNavigate2AndRefusesANullAddress)
{
    attachFake();
    EXPECT_EQ(0, browserNavigate(window, L"http://example.invalid/page"));
    // Each navigation first queries IWebBrowser2 and passes the address on with all other
    // Navigate2 arguments null.
    EXPECT_LOG({"QueryInterface(IWebBrowser2)", "Navigate2('http://example.invalid/page', null, null, null, null)"});
    g_callLog.clear();
    // A NULL address is refused with -6 only after IWebBrowser2 was taken, so the query still
    // shows in the log.
    EXPECT_EQ(-6, browserNavigate(window, NULL));
    EXPECT_LOG({"QueryInterface(IWebBrowser2)"});
    g_callLog.clear();
    EXPECT_EQ(0, browserNavigate(window, L""));
    EXPECT_LOG({"QueryInterface(IWebBrowser2)", "Navigate2('', null, null, null, null)"})
        << "an empty address is a string all the same";
    browserDetach(window);
    // Each call took its own IWebBrowser2; had any kept its reference, the control would still be
    // alive after detach.
    EXPECT_EQ(0, g_liveControls) << "every IWebBrowser2 taken was released";
}

TEST_F(SiteTest, SetSizeGivesWidthAndHeightOnly)
{
    attachFake();
    browserSetSize(window, 640, 480);
    // Unlike attach, a resize sets only width and height, never left or top.
    EXPECT_LOG({"QueryInterface(IWebBrowser2)", "put_Width(640)", "put_Height(480)"});
    browserDetach(window);
    EXPECT_EQ(0, g_liveControls);
}

TEST_F(SiteTest, CommandsRunByIndexAndUnknownIndexesRunNothing)
{
    attachFake();
    struct Row {
        unsigned index;
        const char* method; /* null: runs nothing */
    } rows[] = {{0, "GoBack"},  {1, "GoForward"}, {2, "GoHome"},   {3, "GoSearch"},
                {4, "Refresh"}, {5, "Stop"},      {6, nullptr}, {(unsigned)-1, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        g_callLog.clear();
        HRESULT hr = browserCommand(window, row.index);
        if (row.method) {
            // browserCommand returns the method's own result, which the fake gives as S_OK.
            EXPECT_EQ(S_OK, hr) << "the command's own result";
            EXPECT_LOG({"QueryInterface(IWebBrowser2)", row.method});
        } else {
            // An unknown index is refused with E_INVALIDARG after the interface was taken, so the
            // query still shows in the log.
            EXPECT_EQ(E_INVALIDARG, hr);
            EXPECT_LOG({"QueryInterface(IWebBrowser2)"});
        }
    }
    g_callLog.clear();
    browserDetach(window);
    // Had any command kept its IWebBrowser2, the control would not be freed at detach.
    EXPECT_LOG({"Close(NOSAVE)", "control freed"}) << "every command released its interface";
}

TEST_F(SiteTest, WriteHtmlWritesOneStringIntoTheBlankDocument)
{
    attachFake();
    const std::string blank = "Navigate2('about:blank', null, null, null, null)";
    struct Row {
        const char* name;
        FakeDocument kind;
        int code;
        std::vector<std::string> log;
    } rows[] = {
        {"a full document",
         DOCUMENT_FULL,
         0,
         {"QueryInterface(IWebBrowser2)", blank, "get_Document", "Document.QueryInterface(IHTMLDocument2)",
          "write(dims 1, 0..0, '<p>hi</p>')", "close", "document freed"}},
        {"no document yet", DOCUMENT_NONE, -1, {"QueryInterface(IWebBrowser2)", blank, "get_Document"}},
        {"get_Document fails", DOCUMENT_FAILS, -1, {"QueryInterface(IWebBrowser2)", blank, "get_Document"}},
        {"a document without IHTMLDocument2",
         DOCUMENT_NOT_HTML,
         -1,
         {"QueryInterface(IWebBrowser2)", blank, "get_Document", "Document.QueryInterface(IHTMLDocument2)",
          "document freed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_documentKind = row.kind;
        g_callLog.clear();
        EXPECT_EQ(row.code, browserWriteHtml(window, L"<p>hi</p>"));
        EXPECT_TRUE(logMatches(row.log));
        // In every row, including a document without IHTMLDocument2, the document taken was
        // released.
        EXPECT_EQ(0, g_liveDocuments);
    }
    browserDetach(window);
    EXPECT_EQ(0, g_liveControls);
}

/* A Web window destroyed without Widget.destroy (with its parent, say) must not
   keep its control and record for the life of the process. */
TEST_F(SiteTest, DestroyingTheWindowReleasesItsBrowser)
{
    HWND parent = newHostWindow();
    ASSERT_TRUE(parent != NULL);
    // The child uses the test's window class, so its WM_DESTROY also reaches
    // browserWindowDestroyed when the parent is destroyed.
    HWND child = CreateWindowExW(0, L"BrowserSiteTestHost", NULL, WS_CHILD | WS_VISIBLE, 0, 0, 100, 80, parent, NULL,
                                 GetModuleHandleW(NULL), NULL);
    ASSERT_TRUE(child != NULL);
    BrowserSite* site = newSite();
    g_expectedSite = site;
    ASSERT_EQ(0, browserAttach(child, site));
    // Counting starts after attach, so only the uninitialisation caused by the parent's
    // destruction is measured.
    int uninit = g_oleUninitializeCalls;
    g_callLog.clear();

    DestroyWindow(parent);
    EXPECT_LOG({"Close(NOSAVE)", "control freed"});
    EXPECT_EQ(1, timesFreed(site));
    EXPECT_EQ(1, g_oleUninitializeCalls - uninit);
    EXPECT_EQ(0, g_liveControls);
    // Only the browser's own initialisation was given back; the one from SetUp remains.
    EXPECT_TRUE(comInitialisedHere());
}

} // namespace
