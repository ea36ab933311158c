/* browser_bridge.cpp: ExternalBridge, the external object of the embedded browsers'
   pages, whose method orbCall runs script text and hands its result back as text. */
#define CINTERFACE
#define COBJMACROS
#include "browser_bridge.h"

#include <stdlib.h>

#include "widget_private.h"

static const WCHAR ORBCALL_NAME[] = L"orbCall";

static HRESULT STDMETHODCALLTYPE bridge_QueryInterface(IDispatch* iface, REFIID riid, void** out)
{
    /* Only IDispatch: the bridge is no separate COM identity of its own. */
    if (IsEqualIID(riid, IID_IDispatch)) {
        *out = iface;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE bridge_AddRef(IDispatch* iface)
{
    (void)iface;
    return 1;
}

static ULONG STDMETHODCALLTYPE bridge_Release(IDispatch* iface)
{
    (void)iface;
    return 1;
}

static HRESULT STDMETHODCALLTYPE bridge_GetTypeInfoCount(IDispatch* iface, UINT* count)
{
    (void)iface;
    (void)count;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE bridge_GetTypeInfo(IDispatch* iface, UINT index, LCID locale, ITypeInfo** info)
{
    (void)iface;
    (void)index;
    (void)locale;
    (void)info;
    return E_NOTIMPL;
}

/* Every name counts as a member name, case-sensitive; only orbCall is known. */
static HRESULT STDMETHODCALLTYPE bridge_GetIDsOfNames(IDispatch* iface, REFIID riid, LPOLESTR* names, UINT count,
                                                      LCID locale, DISPID* ids)
{
    (void)iface;
    (void)riid;
    (void)locale;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; i++) {
        if (names[i] && !wcscmp(names[i], ORBCALL_NAME)) {
            ids[i] = ORBCALL_DISPID;
        } else {
            ids[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

/* The page's text in the ANSI code page, NUL-ended; null when out of memory.
   Caller frees. */
static char* ansiTextOf(BSTR text)
{
    int length = (int)SysStringLen(text);
    int size = length ? WideCharToMultiByte(CP_ACP, 0, text, length, NULL, 0, NULL, NULL) : 0;
    char* ansi = (char*)malloc((size_t)size + 1);
    if (!ansi) return NULL;
    if (size) size = WideCharToMultiByte(CP_ACP, 0, text, length, ansi, size, NULL, NULL);
    ansi[size] = 0;
    return ansi;
}

/* Runs the text in the module's kept context and gives the script's value as a
   BSTR in *result when the page wants one. */
static void runPageScript(const char* text, VARIANT* result)
{
    HostModuleApi* api = g_browserApi;
    ScriptContext cx = g_browserCx;
    ScriptValue cell = VALUE_VOID;
    api->beginRequest(cx); /* may nest inside a request the thread holds or suspended */
    api->evaluateScript(cx, "orbCall", text, &cell);
    if (result) {
        const wchar_t* value = api->getStringChars(cx, cell);
        VariantInit(result);
        V_VT(result) = VT_BSTR;
        V_BSTR(result) = SysAllocString(value); /* a null string is the empty text */
    }
    api->endRequest(cx);
}

/* Always S_OK: a page learns of a failing script only from the text it gets. */
static HRESULT STDMETHODCALLTYPE bridge_Invoke(IDispatch* iface, DISPID member, REFIID riid, LCID locale,
                                               WORD flags, DISPPARAMS* params, VARIANT* result,
                                               EXCEPINFO* exception, UINT* argError)
{
    (void)iface;
    (void)riid;
    (void)locale;
    (void)exception;
    (void)argError;
    if (member != ORBCALL_DISPID) return S_OK;
    if ((flags & DISPATCH_PROPERTYGET) && result) {
        VariantInit(result);
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
    }
    if (!(flags & DISPATCH_METHOD)) return S_OK;
    /* Arguments come last first: rgvarg[0] is the call's last argument. */
    if (!params || params->cArgs < 1 || V_VT(&params->rgvarg[0]) != VT_BSTR) return S_OK;

    char* text = ansiTextOf(V_BSTR(&params->rgvarg[0]));
    if (!text) return S_OK;
    runPageScript(text, result);
    free(text);
    return S_OK;
}

static const IDispatchVtbl bridgeTable = {
    bridge_QueryInterface,
    bridge_AddRef,
    bridge_Release,
    bridge_GetTypeInfoCount,
    bridge_GetTypeInfo,
    bridge_GetIDsOfNames,
    bridge_Invoke,
};

/* The table stays constant; the SDK's C form just names its pointer without const. */
IDispatch ExternalBridge = {(IDispatchVtbl*)&bridgeTable};
