/* browser_control_unit_test.cpp: the container with Wine's own WebBrowser control:
   each stage that works here, and what the control calls back on the site. */
#define CINTERFACE
#define COBJMACROS
#include "browser_fakes.h"

#include "browser_bridge.h"

namespace {

/* ---- spies: the site's own tables with every call written to the log ---- */

const IOleClientSiteVtbl* g_realClientSite;
// The real pointers keep the site's original tables so each spy can forward to them. The spy
// tables are whole copies with chosen slots replaced, so AddRef, Release and any slot not replaced
// still call the originals directly. There is one set of these globals, so spying on another site
// overwrites them.
const IOleInPlaceSiteVtbl* g_realInPlaceSite;
const IOleInPlaceFrameVtbl* g_realFrame;
const IDocHostUIHandlerVtbl* g_realHandler;
IOleClientSiteVtbl g_spyClientSite;
IOleInPlaceSiteVtbl g_spyInPlaceSite;
IOleInPlaceFrameVtbl g_spyFrame;
IDocHostUIHandlerVtbl g_spyHandler;

// SPY defines spy_<real>_<method>, which logs "<real>.<method>" and then forwards the same
// arguments through the saved real table. params is the parenthesised parameter list, and args is
// the matching argument list.
#define SPY(real, Iface, method, params, args)                                                                     \
    HRESULT STDMETHODCALLTYPE spy_##real##_##method params                                                         \
    {                                                                                                              \
        logCall(#real "." #method);                                                                                \
        return g_real##real->method args;                                                                          \
    }

// hrText names three common results by their names and shows any other as eight hex digits;
// E_FAIL, for example, gives "0x80004005".
std::string hrText(HRESULT hr)
{
    if (hr == S_OK) return "S_OK";
    if (hr == E_NOINTERFACE) return "E_NOINTERFACE";
    if (hr == E_NOTIMPL) return "E_NOTIMPL";
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", (unsigned long)hr);
    return text;
}

// QueryInterface is logged after forwarding, so the line carries the interface name and the
// answer. ATTACH_LOG compares these lines, such as "ClientSite.QueryInterface(IDispatch)
// E_NOINTERFACE".
#define SPY_QUERY(real, Iface)                                                                                     \
    HRESULT STDMETHODCALLTYPE spy_##real##_QueryInterface(Iface* This, REFIID riid, void** out)                    \
    {                                                                                                              \
        HRESULT hr = g_real##real->QueryInterface(This, riid, out);                                                \
        logCall(#real ".QueryInterface(" + iidName(riid) + ") " + hrText(hr));                                     \
        return hr;                                                                                                 \
    }

SPY_QUERY(ClientSite, IOleClientSite)
SPY(ClientSite, IOleClientSite, SaveObject, (IOleClientSite * This), (This))
SPY(ClientSite, IOleClientSite, GetMoniker, (IOleClientSite * This, DWORD a, DWORD w, IMoniker** m), (This, a, w, m))
SPY(ClientSite, IOleClientSite, GetContainer, (IOleClientSite * This, IOleContainer** c), (This, c))
SPY(ClientSite, IOleClientSite, ShowObject, (IOleClientSite * This), (This))
SPY(ClientSite, IOleClientSite, OnShowWindow, (IOleClientSite * This, BOOL s), (This, s))
SPY(ClientSite, IOleClientSite, RequestNewObjectLayout, (IOleClientSite * This), (This))

SPY_QUERY(InPlaceSite, IOleInPlaceSite)
SPY(InPlaceSite, IOleInPlaceSite, GetWindow, (IOleInPlaceSite * This, HWND* w), (This, w))
SPY(InPlaceSite, IOleInPlaceSite, ContextSensitiveHelp, (IOleInPlaceSite * This, BOOL e), (This, e))
SPY(InPlaceSite, IOleInPlaceSite, CanInPlaceActivate, (IOleInPlaceSite * This), (This))
SPY(InPlaceSite, IOleInPlaceSite, OnInPlaceActivate, (IOleInPlaceSite * This), (This))
SPY(InPlaceSite, IOleInPlaceSite, OnUIActivate, (IOleInPlaceSite * This), (This))
SPY(InPlaceSite, IOleInPlaceSite, GetWindowContext,
    (IOleInPlaceSite * This, IOleInPlaceFrame** f, IOleInPlaceUIWindow** d, RECT* p, RECT* c, OLEINPLACEFRAMEINFO* i),
    (This, f, d, p, c, i))
SPY(InPlaceSite, IOleInPlaceSite, Scroll, (IOleInPlaceSite * This, SIZE s), (This, s))
SPY(InPlaceSite, IOleInPlaceSite, OnUIDeactivate, (IOleInPlaceSite * This, BOOL u), (This, u))
SPY(InPlaceSite, IOleInPlaceSite, OnInPlaceDeactivate, (IOleInPlaceSite * This), (This))
SPY(InPlaceSite, IOleInPlaceSite, DiscardUndoState, (IOleInPlaceSite * This), (This))
SPY(InPlaceSite, IOleInPlaceSite, DeactivateAndUndo, (IOleInPlaceSite * This), (This))
HRESULT STDMETHODCALLTYPE spy_InPlaceSite_OnPosRectChange(IOleInPlaceSite* This, LPCRECT rect)
{
    // OnPosRectChange is written by hand so the log shows the rectangle, which ATTACH_LOG and the
    // SetSize test compare, for example "(0,0,320,240)". rect is read without a null check.
    char line[96];
    snprintf(line, sizeof line, "InPlaceSite.OnPosRectChange(%ld,%ld,%ld,%ld)", rect->left, rect->top, rect->right,
             rect->bottom);
    logCall(line);
    return g_realInPlaceSite->OnPosRectChange(This, rect);
}

SPY_QUERY(Frame, IOleInPlaceFrame)
SPY(Frame, IOleInPlaceFrame, GetWindow, (IOleInPlaceFrame * This, HWND* w), (This, w))
SPY(Frame, IOleInPlaceFrame, ContextSensitiveHelp, (IOleInPlaceFrame * This, BOOL e), (This, e))
SPY(Frame, IOleInPlaceFrame, GetBorder, (IOleInPlaceFrame * This, LPRECT r), (This, r))
SPY(Frame, IOleInPlaceFrame, RequestBorderSpace, (IOleInPlaceFrame * This, LPCBORDERWIDTHS b), (This, b))
SPY(Frame, IOleInPlaceFrame, SetBorderSpace, (IOleInPlaceFrame * This, LPCBORDERWIDTHS b), (This, b))
SPY(Frame, IOleInPlaceFrame, SetActiveObject, (IOleInPlaceFrame * This, IOleInPlaceActiveObject* a, LPCOLESTR n),
    (This, a, n))
SPY(Frame, IOleInPlaceFrame, InsertMenus, (IOleInPlaceFrame * This, HMENU m, LPOLEMENUGROUPWIDTHS w), (This, m, w))
SPY(Frame, IOleInPlaceFrame, SetMenu, (IOleInPlaceFrame * This, HMENU m, HOLEMENU o, HWND h), (This, m, o, h))
SPY(Frame, IOleInPlaceFrame, RemoveMenus, (IOleInPlaceFrame * This, HMENU m), (This, m))
SPY(Frame, IOleInPlaceFrame, SetStatusText, (IOleInPlaceFrame * This, LPCOLESTR t), (This, t))
SPY(Frame, IOleInPlaceFrame, EnableModeless, (IOleInPlaceFrame * This, BOOL e), (This, e))
SPY(Frame, IOleInPlaceFrame, TranslateAccelerator, (IOleInPlaceFrame * This, LPMSG m, WORD i), (This, m, i))

SPY_QUERY(Handler, IDocHostUIHandler)
SPY(Handler, IDocHostUIHandler, ShowContextMenu, (IDocHostUIHandler * This, DWORD i, POINT* p, IUnknown* u, IDispatch* d),
    (This, i, p, u, d))
SPY(Handler, IDocHostUIHandler, GetHostInfo, (IDocHostUIHandler * This, DOCHOSTUIINFO* i), (This, i))
SPY(Handler, IDocHostUIHandler, ShowUI,
    (IDocHostUIHandler * This, DWORD i, IOleInPlaceActiveObject* a, IOleCommandTarget* t, IOleInPlaceFrame* f,
     IOleInPlaceUIWindow* d),
    (This, i, a, t, f, d))
SPY(Handler, IDocHostUIHandler, HideUI, (IDocHostUIHandler * This), (This))
SPY(Handler, IDocHostUIHandler, UpdateUI, (IDocHostUIHandler * This), (This))
SPY(Handler, IDocHostUIHandler, EnableModeless, (IDocHostUIHandler * This, BOOL e), (This, e))
SPY(Handler, IDocHostUIHandler, OnDocWindowActivate, (IDocHostUIHandler * This, BOOL a), (This, a))
SPY(Handler, IDocHostUIHandler, OnFrameWindowActivate, (IDocHostUIHandler * This, BOOL a), (This, a))
SPY(Handler, IDocHostUIHandler, ResizeBorder, (IDocHostUIHandler * This, LPCRECT r, IOleInPlaceUIWindow* w, BOOL f),
    (This, r, w, f))
SPY(Handler, IDocHostUIHandler, TranslateAccelerator, (IDocHostUIHandler * This, LPMSG m, const GUID* g, DWORD i),
    (This, m, g, i))
SPY(Handler, IDocHostUIHandler, GetOptionKeyPath, (IDocHostUIHandler * This, LPOLESTR* k, DWORD r), (This, k, r))
SPY(Handler, IDocHostUIHandler, GetDropTarget, (IDocHostUIHandler * This, IDropTarget* p, IDropTarget** t), (This, p, t))
SPY(Handler, IDocHostUIHandler, GetExternal, (IDocHostUIHandler * This, IDispatch** d), (This, d))
SPY(Handler, IDocHostUIHandler, TranslateUrl, (IDocHostUIHandler * This, DWORD t, LPWSTR u, LPWSTR* o), (This, t, u, o))
SPY(Handler, IDocHostUIHandler, FilterDataObject, (IDocHostUIHandler * This, IDataObject* d, IDataObject** o),
    (This, d, o))

/* Puts the spies in place of the record's tables; each spy calls the original. */
void spyOnSite(BrowserSite* site)
{
    // The record must still hold its original tables when this runs, because whatever it holds is
    // saved as the real table to forward to.
    g_realClientSite = site->clientSite;
    g_realInPlaceSite = site->inPlaceSite;
    g_realFrame = site->inPlaceFrame;
    g_realHandler = site->docHostUIHandler;

    // The whole table is copied first, so every slot not replaced below keeps its original
    // function.
    g_spyClientSite = *g_realClientSite;
    g_spyClientSite.QueryInterface = spy_ClientSite_QueryInterface;
    g_spyClientSite.SaveObject = spy_ClientSite_SaveObject;
    g_spyClientSite.GetMoniker = spy_ClientSite_GetMoniker;
    g_spyClientSite.GetContainer = spy_ClientSite_GetContainer;
    g_spyClientSite.ShowObject = spy_ClientSite_ShowObject;
    g_spyClientSite.OnShowWindow = spy_ClientSite_OnShowWindow;
    g_spyClientSite.RequestNewObjectLayout = spy_ClientSite_RequestNewObjectLayout;

    g_spyInPlaceSite = *g_realInPlaceSite;
    g_spyInPlaceSite.QueryInterface = spy_InPlaceSite_QueryInterface;
    g_spyInPlaceSite.GetWindow = spy_InPlaceSite_GetWindow;
    g_spyInPlaceSite.ContextSensitiveHelp = spy_InPlaceSite_ContextSensitiveHelp;
    g_spyInPlaceSite.CanInPlaceActivate = spy_InPlaceSite_CanInPlaceActivate;
    g_spyInPlaceSite.OnInPlaceActivate = spy_InPlaceSite_OnInPlaceActivate;
    g_spyInPlaceSite.OnUIActivate = spy_InPlaceSite_OnUIActivate;
    g_spyInPlaceSite.GetWindowContext = spy_InPlaceSite_GetWindowContext;
    g_spyInPlaceSite.Scroll = spy_InPlaceSite_Scroll;
    g_spyInPlaceSite.OnUIDeactivate = spy_InPlaceSite_OnUIDeactivate;
    g_spyInPlaceSite.OnInPlaceDeactivate = spy_InPlaceSite_OnInPlaceDeactivate;
    g_spyInPlaceSite.DiscardUndoState = spy_InPlaceSite_DiscardUndoState;
    g_spyInPlaceSite.DeactivateAndUndo = spy_InPlaceSite_DeactivateAndUndo;
    g_spyInPlaceSite.OnPosRectChange = spy_InPlaceSite_OnPosRectChange;

    g_spyFrame = *g_realFrame;
    g_spyFrame.QueryInterface = spy_Frame_QueryInterface;
    g_spyFrame.GetWindow = spy_Frame_GetWindow;
    g_spyFrame.ContextSensitiveHelp = spy_Frame_ContextSensitiveHelp;
    g_spyFrame.GetBorder = spy_Frame_GetBorder;
    g_spyFrame.RequestBorderSpace = spy_Frame_RequestBorderSpace;
    g_spyFrame.SetBorderSpace = spy_Frame_SetBorderSpace;
    g_spyFrame.SetActiveObject = spy_Frame_SetActiveObject;
    g_spyFrame.InsertMenus = spy_Frame_InsertMenus;
    g_spyFrame.SetMenu = spy_Frame_SetMenu;
    g_spyFrame.RemoveMenus = spy_Frame_RemoveMenus;
    g_spyFrame.SetStatusText = spy_Frame_SetStatusText;
    g_spyFrame.EnableModeless = spy_Frame_EnableModeless;
    g_spyFrame.TranslateAccelerator = spy_Frame_TranslateAccelerator;

    g_spyHandler = *g_realHandler;
    g_spyHandler.QueryInterface = spy_Handler_QueryInterface;
    g_spyHandler.ShowContextMenu = spy_Handler_ShowContextMenu;
    g_spyHandler.GetHostInfo = spy_Handler_GetHostInfo;
    g_spyHandler.ShowUI = spy_Handler_ShowUI;
    g_spyHandler.HideUI = spy_Handler_HideUI;
    g_spyHandler.UpdateUI = spy_Handler_UpdateUI;
    g_spyHandler.EnableModeless = spy_Handler_EnableModeless;
    g_spyHandler.OnDocWindowActivate = spy_Handler_OnDocWindowActivate;
    g_spyHandler.OnFrameWindowActivate = spy_Handler_OnFrameWindowActivate;
    g_spyHandler.ResizeBorder = spy_Handler_ResizeBorder;
    g_spyHandler.TranslateAccelerator = spy_Handler_TranslateAccelerator;
    g_spyHandler.GetOptionKeyPath = spy_Handler_GetOptionKeyPath;
    g_spyHandler.GetDropTarget = spy_Handler_GetDropTarget;
    g_spyHandler.GetExternal = spy_Handler_GetExternal;
    g_spyHandler.TranslateUrl = spy_Handler_TranslateUrl;
    g_spyHandler.FilterDataObject = spy_Handler_FilterDataObject;

    // From here on, the control reaches the site's methods through the spies. This is why spying
    // must happen before the control is created.
    site->clientSite = &g_spyClientSite;
    site->inPlaceSite = &g_spyInPlaceSite;
    site->inPlaceFrame = &g_spyFrame;
    site->docHostUIHandler = &g_spyHandler;
}

/* ---- a class object in front of Wine's: it puts the spies on the record that
   the container has just filled, then lets the real factory make the control ---- */

IClassFactory* g_realFactory;
// attach sets g_siteToSpyOn just before browserAttach, and CreateInstance puts the spies on it. If
// it is null, the control is created without spies.
BrowserSite* g_siteToSpyOn;
IClassFactory g_spyingFactory;

// The factory answers only IUnknown and IClassFactory, with itself.
HRESULT STDMETHODCALLTYPE spyingFactory_QueryInterface(IClassFactory* This, REFIID riid, void** out)
{
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *out = This;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}
// The factory is a static object, so AddRef and Release return fixed numbers and free nothing.
ULONG STDMETHODCALLTYPE spyingFactory_AddRef(IClassFactory* This)
{
    (void)This;
    return 2;
}
ULONG STDMETHODCALLTYPE spyingFactory_Release(IClassFactory* This)
{
    (void)This;
    return 1;
}
HRESULT STDMETHODCALLTYPE spyingFactory_CreateInstance(IClassFactory* This, IUnknown* outer, REFIID riid, void** out)
{
    (void)This;
    // Spies are installed before the log line and before the real factory runs.
    // "CreateInstance(IOleObject)" is therefore the first entry of ATTACH_LOG.
    if (g_siteToSpyOn) spyOnSite(g_siteToSpyOn);
    logCall("CreateInstance(" + iidName(riid) + ")");
    return IClassFactory_CreateInstance(g_realFactory, outer, riid, out);
}
HRESULT STDMETHODCALLTYPE spyingFactory_LockServer(IClassFactory* This, BOOL lock)
{
    (void)This;
    // LockServer is passed straight to the real factory.
    return IClassFactory_LockServer(g_realFactory, lock);
}
// The slots are in IClassFactoryVtbl order: QueryInterface, AddRef, Release, CreateInstance,
// LockServer.
const IClassFactoryVtbl spyingFactoryTable = {spyingFactory_QueryInterface, spyingFactory_AddRef,
                                              spyingFactory_Release, spyingFactory_CreateInstance,
                                              spyingFactory_LockServer};

/* ---- the host window ---- */

const int HOST_WIDTH = 320;
// The size of the host window. It is the last rectangle in ATTACH_LOG, 320 by 240, and the size
// the control is expected to fill.
const int HOST_HEIGHT = 240;

LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Passing WM_DESTROY to browserWindowDestroyed lets a Web window destroyed with its parent
    // release its browser, without an explicit detach.
    if (message == WM_DESTROY) browserWindowDestroyed(hwnd);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND newWindow(HWND parent)
{
    // The class is registered once per process. If registration fails, registered stays false and
    // the next call tries again.
    static bool registered;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"BrowserControlTestHost";
        registered = RegisterClassW(&wc) != 0;
    }
    // A window with a parent is a visible child at (0, 0); otherwise it is a visible popup at (50,
    // 50). Both are HOST_WIDTH by HOST_HEIGHT.
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    return CreateWindowExW(0, L"BrowserControlTestHost", NULL, style, parent ? 0 : 50, parent ? 0 : 50, HOST_WIDTH,
                           HOST_HEIGHT, parent, NULL, GetModuleHandleW(NULL), NULL);
}

/* Dispatches what is queued, for at most the given time. */
void pumpMessages(DWORD milliseconds)
{
    // The queue is drained at least once, even for 0 milliseconds, and each pass sleeps 5 ms. The
    // unsigned subtraction keeps the elapsed time right across a tick-count wrap.
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < milliseconds);
}

// The tests compare this with the attached record, and expect 0 after a detach.
BrowserSite* siteOf(HWND window) { return (BrowserSite*)GetWindowLongPtrW(window, GWLP_USERDATA); }

RECT childRect(HWND parent)
{
    // {-1,-1,-1,-1} means the window has no child. Only the first child window is measured.
    RECT r = {-1, -1, -1, -1};
    HWND child = GetWindow(parent, GW_CHILD);
    if (!child) return r;
    GetWindowRect(child, &r);
    // The child's screen rectangle is mapped into the parent's client coordinates, so a control
    // filling the client area reads "0,0,320,240".
    MapWindowPoints(HWND_DESKTOP, parent, (POINT*)&r, 2);
    return r;
}

std::string rectText(RECT r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::string logText()
{
    std::string out;
    // Each logged call gets its own indented line, for failure messages.
    for (const std::string& l : g_callLog) out += "  " + l + "\n";
    return out;
}

class RealControlTest : public ::testing::Test {
protected:
    HWND window = NULL;
    DWORD cookie = 0;

    void SetUp() override
    {
        /* Wine's HTML engine would offer to install itself with a dialog: the runner
           disables mshtml, and these tests run only where it cannot load. */
        HMODULE mshtml = LoadLibraryA("mshtml.dll");
        // If mshtml.dll loads, every test in this fixture is skipped before any OLE state is
        // touched, so TearDown finds cookie at 0 and does not uninitialise.
        if (mshtml) {
            FreeLibrary(mshtml);
            GTEST_SKIP() << "mshtml.dll loads here, so an installer dialog could appear; run under tools/test.sh "
                            "(WINEDLLOVERRIDES mshtml=d)";
        }
        // The OLE counters are only ever compared as differences taken within a test, so their
        // starting values do not matter.
        ASSERT_TRUE(installCounters());
        ASSERT_TRUE(SUCCEEDED(OleInitialize(NULL)));
        // Wine's factory is fetched before the spying one is registered, so g_realFactory is the
        // real one and not the spy.
        ASSERT_EQ(S_OK, CoGetClassObject(CLSID_WebBrowser, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, NULL,
                                         IID_IClassFactory, (void**)&g_realFactory))
            << "Wine has a class object for the WebBrowser control";
        g_spyingFactory.lpVtbl = (IClassFactoryVtbl*)&spyingFactoryTable;
        // Registering the spy under the same CLSID makes browserAttach's creation go through it. A
        // nonzero cookie marks that SetUp got this far.
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_WebBrowser, (IUnknown*)&g_spyingFactory, CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &cookie));
        window = newWindow(NULL);
        ASSERT_TRUE(window != NULL);
        g_callLog.clear();
    }

    // The window is destroyed first, so its WM_DESTROY releases any browser still attached.
    // Pumping then lets the control's pending messages run before the factory is revoked and
    // released. OleUninitialize pairs with SetUp's OleInitialize only when the cookie shows SetUp
    // finished.
    void TearDown() override
    {
        if (window) DestroyWindow(window);
        pumpMessages(50);
        if (cookie) CoRevokeClassObject(cookie);
        if (g_realFactory) IClassFactory_Release(g_realFactory);
        g_realFactory = NULL;
        g_siteToSpyOn = NULL;
        if (cookie) {
            OleUninitialize();
            EXPECT_FALSE(comInitialisedHere()) << "OLE initialisation does not balance";
        }
    }

    BrowserSite* attach(HWND host)
    {
        BrowserSite* site = newSite();
        g_siteToSpyOn = site;
        // The log is cleared so that it holds only what browserAttach causes. A return of 0 means
        // the attach worked.
        g_callLog.clear();
        EXPECT_EQ(0, browserAttach(host, site)) << logText();
        return site;
    }
};

/* What Wine's control calls on the site while the container sets it up. */
const std::vector<std::string> ATTACH_LOG = {
    "CreateInstance(IOleObject)",
    "ClientSite.QueryInterface(IDispatch) E_NOINTERFACE",
    "ClientSite.QueryInterface(IDocHostUIHandler) S_OK",
    "ClientSite.GetContainer",
    "ClientSite.QueryInterface(IOleCommandTarget) E_NOINTERFACE",
    "ClientSite.QueryInterface(IOleInPlaceSite) S_OK",
    "InPlaceSite.GetWindow",
    "ClientSite.QueryInterface(IDispatch) E_NOINTERFACE",
    "ClientSite.QueryInterface(IDispatch) E_NOINTERFACE",
    "ClientSite.QueryInterface(IOleInPlaceSite) S_OK",
    "InPlaceSite.CanInPlaceActivate",
    "InPlaceSite.GetWindow",
    "InPlaceSite.OnInPlaceActivate",
    "InPlaceSite.GetWindowContext",
    "ClientSite.ShowObject",
    "ClientSite.GetContainer",
    "Frame.GetWindow",
    "InPlaceSite.OnUIActivate",
    "Frame.SetActiveObject",
    "Frame.SetMenu",
    "ClientSite.QueryInterface(IOleControlSite) E_NOINTERFACE",
    "ClientSite.QueryInterface(IOleControlSite) E_NOINTERFACE",
    /* put_Left, put_Top, put_Width, put_Height: each asks the site for its rectangle */
    "InPlaceSite.OnPosRectChange(0,0,0,0)",
    "InPlaceSite.OnPosRectChange(0,0,0,0)",
    "InPlaceSite.OnPosRectChange(0,0,320,0)",
    "InPlaceSite.OnPosRectChange(0,0,320,240)",
};

// The detach order: the active object is cleared, then UI deactivation, then in-place
// deactivation.
const std::vector<std::string> DETACH_LOG = {
    "Frame.SetActiveObject",
    "InPlaceSite.OnUIDeactivate",
    "ClientSite.QueryInterface(IOleControlSite) E_NOINTERFACE",
    "InPlaceSite.OnInPlaceDeactivate",
};

std::string className(HWND hwnd)
{
    WCHAR name[64] = L"";
    // The buffer holds 64 wide characters, so a longer class name is cut short.
    GetClassNameW(hwnd, name, 64);
    return narrow(name);
}

TEST_F(RealControlTest, AttachActivatesTheControlInPlaceAndDetachEndsIt)
{
    // The counts are read before the attach, so the checks below see that attach calls
    // OleInitialize once and detach calls OleUninitialize once, balancing.
    int init = g_oleInitializeCalls, uninit = g_oleUninitializeCalls;
    BrowserSite* site = attach(window);
    EXPECT_LOG(ATTACH_LOG);
    EXPECT_EQ(site, siteOf(window));
    EXPECT_EQ(1, g_oleInitializeCalls - init);
    EXPECT_EQ(0, g_oleUninitializeCalls - uninit);

    HWND control = GetWindow(window, GW_CHILD);
    ASSERT_TRUE(control != NULL) << "the control made its window in the Web window";
    EXPECT_EQ("Shell Embedding", className(control));
    EXPECT_EQ(NULL, GetWindow(control, GW_HWNDNEXT)) << "one control window";
    EXPECT_EQ("0,0," + std::to_string(HOST_WIDTH) + "," + std::to_string(HOST_HEIGHT), rectText(childRect(window)))
        << "the control fills the client area from (0, 0)";

    IWebBrowser2* browser = NULL;
    ASSERT_EQ(S_OK, IOleObject_QueryInterface(site->oleObject, IID_IWebBrowser2, (void**)&browser));
    LONG width = 0, height = 0;
    EXPECT_EQ(S_OK, IWebBrowser2_get_Width(browser, &width));
    EXPECT_EQ(S_OK, IWebBrowser2_get_Height(browser, &height));
    EXPECT_EQ(HOST_WIDTH, width);
    EXPECT_EQ(HOST_HEIGHT, height);
    IWebBrowser2_Release(browser);

    g_callLog.clear();
    // An idle control given 100 ms of messages may call nothing on the site.
    pumpMessages(100);
    EXPECT_LOG({}) << "an idle control calls nothing";

    g_callLog.clear();
    browserDetach(window);
    EXPECT_LOG(DETACH_LOG);
    EXPECT_EQ(0, siteOf(window));
    EXPECT_EQ(NULL, GetWindow(window, GW_CHILD)) << "the control's window went with it";
    EXPECT_EQ(1, timesFreed(site));
    EXPECT_EQ(1, g_oleUninitializeCalls - uninit);
    // The fixture's own OleInitialize from SetUp is still in effect after the browser's call is
    // undone.
    EXPECT_TRUE(comInitialisedHere()) << "the test's own initialisation is still there";
}

TEST_F(RealControlTest, SetSizeResizesTheControlAtTheOrigin)
{
    attach(window);
    g_callLog.clear();
    browserSetSize(window, 200, 100);
    // Width is applied before height, so the first rectangle has the new width with the old
    // height, 200 by 240, and then 200 by 100.
    EXPECT_LOG({"InPlaceSite.OnPosRectChange(0,0,200,240)", "InPlaceSite.OnPosRectChange(0,0,200,100)"});
    EXPECT_EQ("0,0,200,100", rectText(childRect(window)));
    browserSetSize(window, 500, 400);
    EXPECT_EQ("0,0,500,400", rectText(childRect(window))) << "larger than the Web window, still at (0, 0)";
    browserDetach(window);
}

TEST_F(RealControlTest, NavigateStartsAndTheControlHasNoDocumentToWriteInto)
{
    BrowserSite* site = attach(window);
    g_callLog.clear();
    EXPECT_EQ(0, browserNavigate(window, L"about:blank"));
    // A null URL is refused with -6, and no navigation starts.
    EXPECT_EQ(-6, browserNavigate(window, NULL));
    pumpMessages(200);
    EXPECT_LOG({"Frame.EnableModeless", "Frame.SetStatusText", "Frame.EnableModeless"});

    IWebBrowser2* browser = NULL;
    ASSERT_EQ(S_OK, IOleObject_QueryInterface(site->oleObject, IID_IWebBrowser2, (void**)&browser));
    IDispatch* document = (IDispatch*)(INT_PTR)0xAAAA;
    // get_Document answers S_FALSE and sets the pointer to null, which the 0xAAAA poison makes
    // visible.
    EXPECT_EQ(S_FALSE, IWebBrowser2_get_Document(browser, &document)) << "no HTML engine here";
    EXPECT_EQ(nullptr, document);
    IWebBrowser2_Release(browser);

    g_callLog.clear();
    // browserWriteHtml answers -1 when the control has no document, and the browser stays
    // attached.
    EXPECT_EQ(-1, browserWriteHtml(window, L"<p>text</p>")) << "no document right after about:blank: nothing written";
    pumpMessages(100);
    EXPECT_EQ(site, siteOf(window)) << "the browser is still there";
    browserDetach(window);
    EXPECT_EQ(0, siteOf(window));
}

/* Commands reach the control: each index answers what that method of Wine's
   control answers. GoHome is left out: it would go to the prefix's start page on
   the network. */
TEST_F(RealControlTest, CommandsReachTheControlsMethods)
{
    attach(window);
    // Each index maps to one control method. Index 2 (GoHome) is left out. 6 and (unsigned)-1 are
    // both out of range and give E_INVALIDARG.
    struct Row {
        unsigned index;
        HRESULT expected;
        const char* why;
    } rows[] = {
        {0, E_FAIL, "GoBack without history"},      {1, E_FAIL, "GoForward without history"},
        {3, E_NOTIMPL, "GoSearch, a stub in Wine"}, {4, E_FAIL, "Refresh with no page"},
        {5, S_OK, "Stop"},                          {6, E_INVALIDARG, "no such command"},
        {(unsigned)-1, E_INVALIDARG, "a negative index taken as unsigned"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.expected, browserCommand(window, row.index));
    }
    browserDetach(window);
}

/* The case the module decides: a Web window destroyed with its parent, without
   Widget.destroy, releases its control and record when it is destroyed. */
TEST_F(RealControlTest, AWebWindowDestroyedWithItsParentReleasesItsBrowser)
{
    // web is a child of window, so destroying window destroys web without any explicit detach.
    HWND web = newWindow(window);
    ASSERT_TRUE(web != NULL);
    BrowserSite* site = attach(web);
    EXPECT_EQ(site, siteOf(web));
    int uninit = g_oleUninitializeCalls;
    g_callLog.clear();

    // window is set to NULL so TearDown does not destroy it again.
    DestroyWindow(window);
    window = NULL;
    std::vector<std::string> expected = {"ClientSite.QueryInterface(IOleControlSite) E_NOINTERFACE"};
    // Destroying the parent first costs the control its focus, which adds one IOleControlSite
    // query before the usual detach calls.
    expected.insert(expected.end(), DETACH_LOG.begin(), DETACH_LOG.end()); /* after the focus left the control */
    EXPECT_LOG(expected);
    EXPECT_EQ(1, timesFreed(site));
    EXPECT_EQ(1, g_oleUninitializeCalls - uninit);
    EXPECT_TRUE(comInitialisedHere());
    pumpMessages(100);
}

TEST_F(RealControlTest, TwoBrowsersHaveTwoRecordsAndShareTheBridge)
{
    HWND second = newWindow(NULL);
    ASSERT_TRUE(second != NULL);
    BrowserSite* first = attach(window);
    BrowserSite* other = attach(second);
    EXPECT_NE(first, other);
    EXPECT_NE(first->oleObject, other->oleObject);
    IDispatch* a = NULL;
    IDispatch* b = NULL;
    // The address of the record's table-pointer field serves as the IDocHostUIHandler interface
    // pointer. Both records answer GetExternal with the same ExternalBridge.
    IDocHostUIHandler_GetExternal((IDocHostUIHandler*)&first->docHostUIHandler, &a);
    IDocHostUIHandler_GetExternal((IDocHostUIHandler*)&other->docHostUIHandler, &b);
    EXPECT_EQ(&ExternalBridge, a);
    EXPECT_EQ(a, b);
    browserDetach(second);
    EXPECT_EQ(first, siteOf(window)) << "detaching one leaves the other";
    // second is destroyed only after its detach, so its WM_DESTROY finds no record to release.
    DestroyWindow(second);
    browserDetach(window);
}

TEST_F(RealControlTest, APageCallsOrbCall)
{
    // This test and the next only record why they are skipped; they run nothing.
    GTEST_SKIP() << "Wine here has no HTML engine (mshtml disabled, no Gecko): the control never gets a document, "
                    "so no page script runs and window.external is never asked for; the bridge is tested as a "
                    "page's script engine calls it";
}

TEST_F(RealControlTest, ARightClickInAPageShowsNoContextMenu)
{
    GTEST_SKIP() << "Wine here has no HTML engine: with no document there is no page to right-click, and the "
                    "control never calls ShowContextMenu; the slot's answer is tested directly";
}

} // namespace
