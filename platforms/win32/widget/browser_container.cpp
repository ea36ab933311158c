/* browser_container.cpp: the container of the WebBrowser control: the client site,
   in-place site and frame, the UI handler and the six entry points. */
#define CINTERFACE
#define COBJMACROS
#include "browser_container.h"

#include <stddef.h>
#include <stdint.h>

#include <exdisp.h>
#include <mshtmhst.h>
#include <mshtml.h>

#include "browser_bridge.h"

/* Each interface pointer is the address of its field; the methods step back over
   the fields before it. The order is fixed, whatever the pointer size. */
static_assert(offsetof(BrowserSite, clientSite) == 1 * sizeof(void*), "client site is field 1");
static_assert(offsetof(BrowserSite, inPlaceSite) == 2 * sizeof(void*), "in-place site is field 2");
static_assert(offsetof(BrowserSite, inPlaceFrame) == 3 * sizeof(void*), "in-place frame is field 3");
static_assert(offsetof(BrowserSite, hwndHost) == 4 * sizeof(void*), "host window is field 4");
static_assert(offsetof(BrowserSite, docHostUIHandler) == 5 * sizeof(void*), "UI handler is field 5");
#if UINTPTR_MAX == 0xFFFFFFFFu
// GetHostInfo below fills this structure as the control hands it over; its size is checked only
// where pointers are four bytes wide.
static_assert(sizeof(DOCHOSTUIINFO) == 20, "DOCHOSTUIINFO is 20 bytes in the 32-bit module");
#endif

// Each of the four converters turns an interface pointer the control calls back with into the
// record that holds it, by stepping back over the field's offset; it is valid only for a pointer
// that one of the matching helpers below handed out.
static BrowserSite* siteFromClientSite(IOleClientSite* iface)
{
    return CONTAINING_RECORD(iface, BrowserSite, clientSite);
}

static BrowserSite* siteFromInPlaceSite(IOleInPlaceSite* iface)
{
    return CONTAINING_RECORD(iface, BrowserSite, inPlaceSite);
}

static BrowserSite* siteFromInPlaceFrame(IOleInPlaceFrame* iface)
{
    return CONTAINING_RECORD(iface, BrowserSite, inPlaceFrame);
}

static BrowserSite* siteFromUIHandler(IDocHostUIHandler* iface)
{
    return CONTAINING_RECORD(iface, BrowserSite, docHostUIHandler);
}

// These helpers give out the address of the field holding the table pointer: that field is the COM
// object, its first and only word being the vtable the control calls through.
static IOleClientSite* clientSiteOf(BrowserSite* site) { return (IOleClientSite*)&site->clientSite; }
static IOleInPlaceSite* inPlaceSiteOf(BrowserSite* site) { return (IOleInPlaceSite*)&site->inPlaceSite; }
static IOleInPlaceFrame* inPlaceFrameOf(BrowserSite* site) { return (IOleInPlaceFrame*)&site->inPlaceFrame; }
static IDocHostUIHandler* uiHandlerOf(BrowserSite* site) { return (IDocHostUIHandler*)&site->docHostUIHandler; }

/* ---- IOleClientSite: the record's identity and its one QueryInterface ---- */

static HRESULT STDMETHODCALLTYPE clientSite_QueryInterface(IOleClientSite* iface, REFIID riid, void** out)
{
    // The in-place site and the UI handler forward their QueryInterface here, so IUnknown always
    // yields the client site's address and the record keeps one identity.
    BrowserSite* site = siteFromClientSite(iface);
    /* Handed out without AddRef: the record lives until browserDetach frees it. */
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
        *out = clientSiteOf(site);
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IOleInPlaceSite)) {
        *out = inPlaceSiteOf(site);
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IDocHostUIHandler)) {
        *out = uiHandlerOf(site);
        return S_OK;
    }
    *out = NULL;
    // Any other interface is refused, IOleInPlaceFrame included: the control reaches the frame
    // only through GetWindowContext.
    return E_NOINTERFACE;
}

// No count is kept by any of the four interfaces: AddRef and Release always answer 1, and the
// record lives from browserAttach to browserDetach whatever the control does.
static ULONG STDMETHODCALLTYPE clientSite_AddRef(IOleClientSite* iface)
{
    (void)iface;
    return 1;
}

static ULONG STDMETHODCALLTYPE clientSite_Release(IOleClientSite* iface)
{
    (void)iface;
    return 1;
}

static HRESULT STDMETHODCALLTYPE clientSite_SaveObject(IOleClientSite* iface)
{
    (void)iface;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE clientSite_GetMoniker(IOleClientSite* iface, DWORD assign, DWORD which,
                                                       IMoniker** moniker)
{
    (void)iface;
    (void)assign;
    (void)which;
    (void)moniker;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE clientSite_GetContainer(IOleClientSite* iface, IOleContainer** container)
{
    (void)iface;
    *container = NULL;
    // The control gets no container: a null out-pointer with E_NOINTERFACE.
    return E_NOINTERFACE;
}

static HRESULT STDMETHODCALLTYPE clientSite_ShowObject(IOleClientSite* iface)
{
    (void)iface;
    // Nothing to do: DoVerb in activateInWindow already placed the control in the host window.
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE clientSite_OnShowWindow(IOleClientSite* iface, BOOL show)
{
    (void)iface;
    (void)show;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE clientSite_RequestNewObjectLayout(IOleClientSite* iface)
{
    (void)iface;
    return E_NOTIMPL;
}

static const IOleClientSiteVtbl clientSiteTable = {
    clientSite_QueryInterface,
    clientSite_AddRef,
    clientSite_Release,
    clientSite_SaveObject,
    clientSite_GetMoniker,
    clientSite_GetContainer,
    clientSite_ShowObject,
    clientSite_OnShowWindow,
    clientSite_RequestNewObjectLayout,
};

/* ---- IOleInPlaceSite: the control activates in place in the Web window ---- */

static HRESULT STDMETHODCALLTYPE inPlaceSite_QueryInterface(IOleInPlaceSite* iface, REFIID riid, void** out)
{
    IOleClientSite* identity = clientSiteOf(siteFromInPlaceSite(iface));
    // Forwarded to the client site, so every interface of the record gives the same answers.
    return identity->lpVtbl->QueryInterface(identity, riid, out);
}

static ULONG STDMETHODCALLTYPE inPlaceSite_AddRef(IOleInPlaceSite* iface)
{
    (void)iface;
    return 1;
}

static ULONG STDMETHODCALLTYPE inPlaceSite_Release(IOleInPlaceSite* iface)
{
    (void)iface;
    return 1;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_GetWindow(IOleInPlaceSite* iface, HWND* window)
{
    *window = siteFromInPlaceSite(iface)->hwndHost;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_ContextSensitiveHelp(IOleInPlaceSite* iface, BOOL enter)
{
    (void)iface;
    (void)enter;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_CanInPlaceActivate(IOleInPlaceSite* iface)
{
    (void)iface;
    // Always allowed, so the OLEIVERB_SHOW of activateInWindow can activate the control in place.
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_OnInPlaceActivate(IOleInPlaceSite* iface)
{
    (void)iface;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_OnUIActivate(IOleInPlaceSite* iface)
{
    (void)iface;
    return S_OK;
}

/* The rectangles are left alone: the control's size comes from browserAttach and
   browserSetSize. */
static HRESULT STDMETHODCALLTYPE inPlaceSite_GetWindowContext(IOleInPlaceSite* iface, IOleInPlaceFrame** frame,
                                                              IOleInPlaceUIWindow** document, RECT* position,
                                                              RECT* clip, OLEINPLACEFRAMEINFO* frameInfo)
{
    BrowserSite* site = siteFromInPlaceSite(iface);
    (void)position;
    (void)clip;
    *frame = inPlaceFrameOf(site);
    *document = NULL;
    frameInfo->fMDIApp = FALSE;
    // Not an MDI frame, the host window as frame window, and no accelerator table for the control
    // to match keys against.
    frameInfo->hwndFrame = site->hwndHost;
    frameInfo->haccel = NULL;
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_Scroll(IOleInPlaceSite* iface, SIZE extent)
{
    (void)iface;
    (void)extent;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_OnUIDeactivate(IOleInPlaceSite* iface, BOOL undoable)
{
    (void)iface;
    (void)undoable;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_OnInPlaceDeactivate(IOleInPlaceSite* iface)
{
    (void)iface;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_DiscardUndoState(IOleInPlaceSite* iface)
{
    (void)iface;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceSite_DeactivateAndUndo(IOleInPlaceSite* iface)
{
    (void)iface;
    return E_NOTIMPL;
}

/* The control asks for a new size (put_Width, put_Height): it gets it at once, as
   both its position and its clip rectangle. */
static HRESULT STDMETHODCALLTYPE inPlaceSite_OnPosRectChange(IOleInPlaceSite* iface, LPCRECT rect)
{
    BrowserSite* site = siteFromInPlaceSite(iface);
    IOleInPlaceObject* inPlace = NULL;
    // oleObject is set in browserAttach before activateInWindow runs, so callbacks made during
    // activation find it; a control without IOleInPlaceObject is ignored but still answered S_OK.
    if (SUCCEEDED(IOleObject_QueryInterface(site->oleObject, IID_IOleInPlaceObject, (void**)&inPlace))) {
        IOleInPlaceObject_SetObjectRects(inPlace, rect, rect);
        IOleInPlaceObject_Release(inPlace);
    }
    return S_OK;
}

static const IOleInPlaceSiteVtbl inPlaceSiteTable = {
    inPlaceSite_QueryInterface,
    inPlaceSite_AddRef,
    inPlaceSite_Release,
    inPlaceSite_GetWindow,
    inPlaceSite_ContextSensitiveHelp,
    inPlaceSite_CanInPlaceActivate,
    inPlaceSite_OnInPlaceActivate,
    inPlaceSite_OnUIActivate,
    inPlaceSite_GetWindowContext,
    inPlaceSite_Scroll,
    inPlaceSite_OnUIDeactivate,
    inPlaceSite_OnInPlaceDeactivate,
    inPlaceSite_DiscardUndoState,
    inPlaceSite_DeactivateAndUndo,
    inPlaceSite_OnPosRectChange,
};

/* ---- IOleInPlaceFrame: a frame without menus, borders or accelerators ---- */

static HRESULT STDMETHODCALLTYPE inPlaceFrame_QueryInterface(IOleInPlaceFrame* iface, REFIID riid, void** out)
{
    /* The frame answers no interface, and leaves the out-argument alone. */
    (void)iface;
    (void)riid;
    (void)out;
    return E_NOTIMPL;
}

static ULONG STDMETHODCALLTYPE inPlaceFrame_AddRef(IOleInPlaceFrame* iface)
{
    (void)iface;
    return 1;
}

static ULONG STDMETHODCALLTYPE inPlaceFrame_Release(IOleInPlaceFrame* iface)
{
    (void)iface;
    return 1;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_GetWindow(IOleInPlaceFrame* iface, HWND* window)
{
    *window = siteFromInPlaceFrame(iface)->hwndHost;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_ContextSensitiveHelp(IOleInPlaceFrame* iface, BOOL enter)
{
    (void)iface;
    (void)enter;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_GetBorder(IOleInPlaceFrame* iface, LPRECT border)
{
    (void)iface;
    (void)border;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_RequestBorderSpace(IOleInPlaceFrame* iface, LPCBORDERWIDTHS widths)
{
    (void)iface;
    (void)widths;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_SetBorderSpace(IOleInPlaceFrame* iface, LPCBORDERWIDTHS widths)
{
    (void)iface;
    (void)widths;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_SetActiveObject(IOleInPlaceFrame* iface,
                                                              IOleInPlaceActiveObject* active, LPCOLESTR name)
{
    (void)iface;
    (void)active;
    (void)name;
    // The active object is not kept, so there is nothing to release later.
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_InsertMenus(IOleInPlaceFrame* iface, HMENU shared,
                                                          LPOLEMENUGROUPWIDTHS widths)
{
    (void)iface;
    (void)shared;
    (void)widths;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_SetMenu(IOleInPlaceFrame* iface, HMENU shared, HOLEMENU ole,
                                                      HWND active)
{
    (void)iface;
    (void)shared;
    (void)ole;
    (void)active;
    // Accepted without any menu being installed; InsertMenus and RemoveMenus refuse instead.
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_RemoveMenus(IOleInPlaceFrame* iface, HMENU shared)
{
    (void)iface;
    (void)shared;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_SetStatusText(IOleInPlaceFrame* iface, LPCOLESTR text)
{
    (void)iface;
    (void)text;
    // The control's status text is dropped.
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_EnableModeless(IOleInPlaceFrame* iface, BOOL enable)
{
    (void)iface;
    (void)enable;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE inPlaceFrame_TranslateAccelerator(IOleInPlaceFrame* iface, LPMSG msg, WORD id)
{
    (void)iface;
    (void)msg;
    (void)id;
    return E_NOTIMPL;
}

static const IOleInPlaceFrameVtbl inPlaceFrameTable = {
    inPlaceFrame_QueryInterface,
    inPlaceFrame_AddRef,
    inPlaceFrame_Release,
    inPlaceFrame_GetWindow,
    inPlaceFrame_ContextSensitiveHelp,
    inPlaceFrame_GetBorder,
    inPlaceFrame_RequestBorderSpace,
    inPlaceFrame_SetBorderSpace,
    inPlaceFrame_SetActiveObject,
    inPlaceFrame_InsertMenus,
    inPlaceFrame_SetMenu,
    inPlaceFrame_RemoveMenus,
    inPlaceFrame_SetStatusText,
    inPlaceFrame_EnableModeless,
    inPlaceFrame_TranslateAccelerator,
};

/* ---- IDocHostUIHandler: no menus, toolbars or context menu; the external object ---- */

static HRESULT STDMETHODCALLTYPE uiHandler_QueryInterface(IDocHostUIHandler* iface, REFIID riid, void** out)
{
    IOleClientSite* identity = clientSiteOf(siteFromUIHandler(iface));
    // Forwarded to the client site, like the in-place site's QueryInterface.
    return identity->lpVtbl->QueryInterface(identity, riid, out);
}

static ULONG STDMETHODCALLTYPE uiHandler_AddRef(IDocHostUIHandler* iface)
{
    (void)iface;
    return 1;
}

static ULONG STDMETHODCALLTYPE uiHandler_Release(IDocHostUIHandler* iface)
{
    (void)iface;
    return 1;
}

/* S_OK tells the control that the host showed the menu; the host shows none. */
static HRESULT STDMETHODCALLTYPE uiHandler_ShowContextMenu(IDocHostUIHandler* iface, DWORD id, POINT* point,
                                                           IUnknown* target, IDispatch* object)
{
    (void)iface;
    (void)id;
    (void)point;
    (void)target;
    (void)object;
    return S_OK;
}

/* Only three fields: the control keeps its own style sheet and namespaces. */
static HRESULT STDMETHODCALLTYPE uiHandler_GetHostInfo(IDocHostUIHandler* iface, DOCHOSTUIINFO* info)
{
    (void)iface;
    info->cbSize = sizeof(DOCHOSTUIINFO);
    // NO3DBORDER drops the sunken border around the page; double clicks keep the control's default
    // behaviour.
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_ShowUI(IDocHostUIHandler* iface, DWORD id, IOleInPlaceActiveObject* active,
                                                  IOleCommandTarget* target, IOleInPlaceFrame* frame,
                                                  IOleInPlaceUIWindow* document)
{
    (void)iface;
    (void)id;
    (void)active;
    (void)target;
    (void)frame;
    (void)document;
    // S_OK tells the control that the host has shown its own UI, so the control shows no menus or
    // toolbars of its own.
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_HideUI(IDocHostUIHandler* iface)
{
    (void)iface;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_UpdateUI(IDocHostUIHandler* iface)
{
    (void)iface;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_EnableModeless(IDocHostUIHandler* iface, BOOL enable)
{
    (void)iface;
    (void)enable;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_OnDocWindowActivate(IDocHostUIHandler* iface, BOOL activate)
{
    (void)iface;
    (void)activate;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_OnFrameWindowActivate(IDocHostUIHandler* iface, BOOL activate)
{
    (void)iface;
    (void)activate;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_ResizeBorder(IDocHostUIHandler* iface, LPCRECT border,
                                                        IOleInPlaceUIWindow* window, BOOL frameWindow)
{
    (void)iface;
    (void)border;
    (void)window;
    (void)frameWindow;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_TranslateAccelerator(IDocHostUIHandler* iface, LPMSG msg,
                                                                const GUID* group, DWORD id)
{
    (void)iface;
    (void)msg;
    (void)group;
    (void)id;
    // S_FALSE leaves every key to the control's own handling.
    return S_FALSE;
}

static HRESULT STDMETHODCALLTYPE uiHandler_GetOptionKeyPath(IDocHostUIHandler* iface, LPOLESTR* key, DWORD reserved)
{
    (void)iface;
    (void)key;
    (void)reserved;
    // S_FALSE: the control keeps its default option settings.
    return S_FALSE;
}

static HRESULT STDMETHODCALLTYPE uiHandler_GetDropTarget(IDocHostUIHandler* iface, IDropTarget* proposed,
                                                         IDropTarget** target)
{
    (void)iface;
    (void)proposed;
    (void)target;
    // S_FALSE: the control keeps its own drop target.
    return S_FALSE;
}

/* Every page of every browser gets the same bridge, without AddRef. */
static HRESULT STDMETHODCALLTYPE uiHandler_GetExternal(IDocHostUIHandler* iface, IDispatch** external)
{
    (void)iface;
    *external = &ExternalBridge;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE uiHandler_TranslateUrl(IDocHostUIHandler* iface, DWORD translate, LPWSTR url,
                                                        LPWSTR* translated)
{
    (void)iface;
    (void)translate;
    (void)url;
    *translated = NULL;
    // The URL is never rewritten: a null translation with S_FALSE.
    return S_FALSE;
}

static HRESULT STDMETHODCALLTYPE uiHandler_FilterDataObject(IDocHostUIHandler* iface, IDataObject* object,
                                                            IDataObject** filtered)
{
    (void)iface;
    (void)object;
    *filtered = NULL;
    // Data objects pass unfiltered: null with S_FALSE.
    return S_FALSE;
}

static const IDocHostUIHandlerVtbl uiHandlerTable = {
    uiHandler_QueryInterface,
    uiHandler_AddRef,
    uiHandler_Release,
    uiHandler_ShowContextMenu,
    uiHandler_GetHostInfo,
    uiHandler_ShowUI,
    uiHandler_HideUI,
    uiHandler_UpdateUI,
    uiHandler_EnableModeless,
    uiHandler_OnDocWindowActivate,
    uiHandler_OnFrameWindowActivate,
    uiHandler_ResizeBorder,
    uiHandler_TranslateAccelerator,
    uiHandler_GetOptionKeyPath,
    uiHandler_GetDropTarget,
    uiHandler_GetExternal,
    uiHandler_TranslateUrl,
    uiHandler_FilterDataObject,
};

/* ---- entry points ---- */

static BrowserSite* siteOfWindow(HWND window)
{
    // browserAttach stores the record in the window's GWLP_USERDATA and browserDetach clears it,
    // so null here means no browser is attached.
    return (BrowserSite*)GetWindowLongPtrW(window, GWLP_USERDATA);
}

/* The browser interface of the window's control, or null; the caller releases it. */
static IWebBrowser2* browserOfSite(BrowserSite* site)
{
    IWebBrowser2* browser = NULL;
    // On success the caller holds one reference and must release it; any failure gives null.
    if (FAILED(IOleObject_QueryInterface(site->oleObject, IID_IWebBrowser2, (void**)&browser))) return NULL;
    return browser;
}

static void fillSite(BrowserSite* site, HWND window)
{
    // The tables go in first, so every interface field is callable before the control ever sees
    // the site.
    site->clientSite = &clientSiteTable;
    site->inPlaceSite = &inPlaceSiteTable;
    site->inPlaceFrame = &inPlaceFrameTable;
    site->hwndHost = window;
    site->docHostUIHandler = &uiHandlerTable;
}

/* The record is freed here, so the caller keeps no pointer to it. */
static void abandonSite(BrowserSite* site)
{
    // The record must come from GlobalAlloc. OleUninitialize matches the OleInitialize of
    // browserAttach; every exit after that call passes here exactly once.
    GlobalFree(site);
    OleUninitialize();
}

static HRESULT activateInWindow(BrowserSite* site, HWND window)
{
    IOleObject* object = site->oleObject;
    // The client site is set first, so the control can call back into the site during the steps
    // that follow.
    HRESULT hr = IOleObject_SetClientSite(object, clientSiteOf(site));
    if (FAILED(hr)) return hr;
    IOleObject_SetHostNames(object, L"My Host Name", NULL);
    RECT rect;
    // The client rectangle starts at 0,0, so right and bottom are the width and height: a 640 by
    // 480 client area gives rect {0, 0, 640, 480}, then width 640 and height 480 below.
    GetClientRect(window, &rect);
    // Tells the object it is embedded in a container before it is shown.
    hr = OleSetContainedObject((IUnknown*)object, TRUE);
    if (FAILED(hr)) return hr;
    hr = IOleObject_DoVerb(object, OLEIVERB_SHOW, NULL, clientSiteOf(site), -1, window, &rect);
    if (FAILED(hr)) return hr;
    IWebBrowser2* browser = NULL;
    hr = IOleObject_QueryInterface(object, IID_IWebBrowser2, (void**)&browser);
    // Any failure up to here is returned as is; browserAttach then detaches, which closes the
    // object even after it was shown.
    if (FAILED(hr)) return hr;
    IWebBrowser2_put_Left(browser, 0);
    IWebBrowser2_put_Top(browser, 0);
    IWebBrowser2_put_Width(browser, rect.right);
    IWebBrowser2_put_Height(browser, rect.bottom);
    IWebBrowser2_Release(browser);
    return S_OK;
}

int browserAttach(HWND window, BrowserSite* site)
{
    // After any nonzero result the record is freed, by abandonSite or by browserDetach, so the
    // caller must drop its pointer then.
    fillSite(site, window);
    OleInitialize(NULL); /* matched by the OleUninitialize of a failure or of browserDetach */

    IClassFactory* factory = NULL;
    HRESULT hr = CoGetClassObject(CLSID_WebBrowser, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, NULL,
                                  IID_IClassFactory, (void**)&factory);
    // Result codes: -2 no class factory, -3 no instance, -4 activation failed, 0 attached and
    // shown.
    if (FAILED(hr) || !factory) {
        abandonSite(site);
        return -2;
    }
    IOleObject* object = NULL;
    hr = IClassFactory_CreateInstance(factory, NULL, IID_IOleObject, (void**)&object);
    // The factory is released at once: the instance keeps whatever it needs.
    IClassFactory_Release(factory);
    if (FAILED(hr) || !object) {
        abandonSite(site);
        return -3;
    }

    site->oleObject = object;
    // Stored before activation, because the detach of a failed activation finds the record through
    // the window.
    SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)site);
    if (FAILED(activateInWindow(site, window))) {
        // Closes and releases the object, clears the window's pointer and frees the record with
        // its OleUninitialize.
        browserDetach(window);
        return -4;
    }
    return 0;
}

void browserDetach(HWND window)
{
    BrowserSite* site = siteOfWindow(window);
    if (!site) return;
    /* Closing lets the control call the site back: the record stays valid until
       the control is released. */
    IOleObject_Close(site->oleObject, OLECLOSE_NOSAVE);
    IOleObject_Release(site->oleObject);
    // The pointers are cleared before the free, so a later browserDetach or browserWindowDestroyed
    // on this window stops at the null check.
    site->oleObject = NULL;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    abandonSite(site);
}

void browserWindowDestroyed(HWND window)
{
    /* Only Web windows hold a record; Widget.destroy has already detached its own. */
    if (siteOfWindow(window)) browserDetach(window);
}

int browserNavigate(HWND window, const WCHAR* url)
{
    BrowserSite* site = siteOfWindow(window);
    // -5 when the window has no record or the control no browser interface; -6 when the URL string
    // cannot be allocated, a null URL included; 0 means the navigation was started.
    if (!site) return -5;
    IWebBrowser2* browser = browserOfSite(site);
    if (!browser) return -5;

    VARIANT address;
    VariantInit(&address);
    V_VT(&address) = VT_BSTR;
    V_BSTR(&address) = SysAllocString(url);
    if (!V_BSTR(&address)) {
        IWebBrowser2_Release(browser);
        return -6;
    }
    /* The navigation goes on asynchronously; its outcome is the page's business. */
    IWebBrowser2_Navigate2(browser, &address, NULL, NULL, NULL, NULL);
    // VariantClear frees the BSTR that SysAllocString made.
    VariantClear(&address);
    IWebBrowser2_Release(browser);
    return 0;
}

void browserSetSize(HWND window, int width, int height)
{
    BrowserSite* site = siteOfWindow(window);
    if (!site) return;
    IWebBrowser2* browser = browserOfSite(site);
    if (!browser) return;
    // The control asks back through OnPosRectChange, which applies the new size at once.
    IWebBrowser2_put_Width(browser, width);
    IWebBrowser2_put_Height(browser, height);
    IWebBrowser2_Release(browser);
}

static HRESULT runCommand(IWebBrowser2* browser, unsigned command)
{
    switch (command) {
    // Commands 0 to 5 are back, forward, home, search, refresh and stop; any other number runs
    // nothing.
    case 0: return IWebBrowser2_GoBack(browser);
    case 1: return IWebBrowser2_GoForward(browser);
    case 2: return IWebBrowser2_GoHome(browser);
    case 3: return IWebBrowser2_GoSearch(browser);
    case 4: return IWebBrowser2_Refresh(browser);
    case 5: return IWebBrowser2_Stop(browser);
    default: return E_INVALIDARG; /* names no command: nothing runs */
    }
}

/* Returns the command's own result (no caller reads it). */
HRESULT browserCommand(HWND window, unsigned command)
{
    BrowserSite* site = siteOfWindow(window);
    // E_NOINTERFACE when no browser is attached to the window; otherwise the error of the query or
    // the command's own result.
    if (!site) return E_NOINTERFACE;
    IWebBrowser2* browser = NULL;
    HRESULT hr = IOleObject_QueryInterface(site->oleObject, IID_IWebBrowser2, (void**)&browser);
    if (FAILED(hr)) return hr;
    hr = runCommand(browser, command);
    IWebBrowser2_Release(browser);
    return hr;
}

static void navigateToBlank(IWebBrowser2* browser)
{
    VARIANT address;
    VariantInit(&address);
    V_VT(&address) = VT_BSTR;
    // An empty page gives the control a document to write into.
    V_BSTR(&address) = SysAllocString(L"about:blank");
    IWebBrowser2_Navigate2(browser, &address, NULL, NULL, NULL, NULL);
    VariantClear(&address);
}

/* True when the HTML string was made, so that write and close were called. */
static int writeToDocument(IHTMLDocument2* document, const WCHAR* html)
{
    SAFEARRAYBOUND bound;
    // IHTMLDocument2 write takes an array of VARIANTs: here one element carrying the whole HTML as
    // a single BSTR.
    bound.cElements = 1;
    bound.lLbound = 0;
    SAFEARRAY* lines = SafeArrayCreate(VT_VARIANT, 1, &bound);
    if (!lines) return 0;
    int written = 0;
    VARIANT* element = NULL;
    if (SUCCEEDED(SafeArrayAccessData(lines, (void**)&element))) {
        V_VT(element) = VT_BSTR;
        V_BSTR(element) = SysAllocString(html);
        // A null html or a failed allocation writes nothing, and browserWriteHtml then answers -1.
        if (V_BSTR(element)) {
            IHTMLDocument2_write(document, lines);
            IHTMLDocument2_close(document);
            written = 1;
        }
        // Unaccess comes before destroy: a locked array is not destroyed.
        SafeArrayUnaccessData(lines);
    }
    SafeArrayDestroy(lines); /* frees the string with the array */
    return written;
}

int browserWriteHtml(HWND window, const WCHAR* html)
{
    BrowserSite* site = siteOfWindow(window);
    if (!site) return -1;
    IWebBrowser2* browser = browserOfSite(site);
    if (!browser) return -1;

    // The document is asked for right after the blank navigation starts.
    navigateToBlank(browser);
    int written = 0;
    IDispatch* documentObject = NULL;
    /* A control without a document yet answers S_FALSE and null. */
    if (SUCCEEDED(IWebBrowser2_get_Document(browser, &documentObject)) && documentObject) {
        IHTMLDocument2* document = NULL;
        if (SUCCEEDED(IDispatch_QueryInterface(documentObject, IID_IHTMLDocument2, (void**)&document))) {
            written = writeToDocument(document, html);
            IHTMLDocument2_Release(document);
        }
        IDispatch_Release(documentObject);
    }
    IWebBrowser2_Release(browser);
    // -1 for every failure, from a missing record to an unmade string; 0 once write and close were
    // called.
    return written ? 0 : -1;
}
