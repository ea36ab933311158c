/* browser_fakes.h: what the browser container tests share: a log of the calls the
   container makes, counters on its GlobalFree and OLE calls, and a WebBrowser
   control of the tests' own that fails at the stage a test chooses. */
#ifndef BROWSER_FAKES_H
#define BROWSER_FAKES_H

#ifndef CINTERFACE
#error "the browser tests use the C form of the COM interfaces"
#endif

#include <windows.h>
#include <ole2.h>
#include <exdisp.h>
#include <mshtml.h>
#include <mshtmhst.h>

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser_container.h"

/* ---- the call log: one line per call, compared with a table of expected lines ---- */

static std::vector<std::string> g_callLog;

/* Lines are appended in call order; each test clears g_callLog just before the step it checks, so
   the log holds only that step's calls. */
static inline void logCall(const std::string& line) { g_callLog.push_back(line); }

/* Compares the whole log with the expected lines, both order and count. On a mismatch it builds a
   two-column table so a failing test shows the row where the lists part. */
static inline ::testing::AssertionResult logMatches(const std::vector<std::string>& expected)
{
    if (g_callLog == expected) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "call log differs (expected | actual):\n";
    /* The loop runs to the longer list so extra and missing calls both show, with "-" past the end
       of the shorter one. For example, 2 expected lines against 3 logged calls gives rows 0 to 2,
       and row 2 reads "- ! <third call>". */
    size_t n = expected.size() > g_callLog.size() ? expected.size() : g_callLog.size();
    for (size_t i = 0; i < n; i++) {
        std::string want = i < expected.size() ? expected[i] : "-";
        std::string got = i < g_callLog.size() ? g_callLog[i] : "-";
        /* Equal rows get three spaces between the columns and differing rows get " ! ", so the
           first difference stands out. */
        failure << "  " << i << ": " << want << (want == got ? "   " : " ! ") << got << "\n";
    }
    return failure;
}
/* Takes a brace list such as EXPECT_LOG({"Close(NOSAVE)", "control freed"}). The variadic form
   lets the commas inside the braces pass through the macro as one argument. */
#define EXPECT_LOG(...) EXPECT_TRUE(logMatches(std::vector<std::string>(__VA_ARGS__)))

/* Turns an interface ID into the short name used in log lines such as
   "QueryInterface(IWebBrowser2)", so expected tables can be written by hand. */
static inline std::string iidName(REFIID riid)
{
    static const struct {
        const IID* iid;
        const char* name;
    } known[] = {
        {&IID_IUnknown, "IUnknown"},
        {&IID_IClassFactory, "IClassFactory"},
        {&IID_IOleObject, "IOleObject"},
        {&IID_IRunnableObject, "IRunnableObject"},
        {&IID_IWebBrowser2, "IWebBrowser2"},
        {&IID_IOleInPlaceObject, "IOleInPlaceObject"},
        {&IID_IOleClientSite, "IOleClientSite"},
        {&IID_IOleInPlaceSite, "IOleInPlaceSite"},
        {&IID_IOleInPlaceSiteEx, "IOleInPlaceSiteEx"},
        {&IID_IOleInPlaceSiteWindowless, "IOleInPlaceSiteWindowless"},
        {&IID_IOleInPlaceFrame, "IOleInPlaceFrame"},
        {&IID_IOleWindow, "IOleWindow"},
        {&IID_IDocHostUIHandler, "IDocHostUIHandler"},
        {&IID_IDispatch, "IDispatch"},
        {&IID_IHTMLDocument2, "IHTMLDocument2"},
        {&IID_IOleContainer, "IOleContainer"},
        {&IID_IServiceProvider, "IServiceProvider"},
        {&IID_IOleCommandTarget, "IOleCommandTarget"},
        {&IID_IOleControlSite, "IOleControlSite"},
    };
    /* A linear search is enough for a short table. The order does not matter because each IID
       appears once. */
    for (const auto& k : known)
        if (IsEqualIID(riid, *k.iid)) return k.name;
    /* An IID not in the table is written in its braced GUID text. StringFromGUID2 needs 39
       characters with the terminator, so 40 is enough. */
    WCHAR text[40];
    StringFromGUID2(riid, text, 40);
    std::string out;
    /* GUID text holds only hex digits, braces and dashes, so narrowing each character loses
       nothing. */
    for (WCHAR* c = text; *c; c++) out += (char)*c;
    return out;
}

/* Narrows a wide string for log lines. A null pointer becomes "null" and any character outside
   ASCII becomes '?', so expected tables compare plain bytes. */
static inline std::string narrow(const WCHAR* text)
{
    if (!text) return "null";
    std::string out;
    for (; *text; text++) out += *text < 128 ? (char)*text : '?';
    return out;
}

/* ---- counters on the container's own imports (GlobalFree, OleInitialize, OleUninitialize) ---- */

static int g_oleInitializeCalls;
/* Each counter is raised by its counting function; tests compare differences taken before and
   after a step. */
static int g_oleUninitializeCalls;
/* Every handle passed to GlobalFree, in order and with repeats kept, so timesFreed can tell one
   free from several. */
static std::vector<void*> g_globalFreed;
/* The original import targets saved by installCounters; the counting functions forward to them. */
static HGLOBAL(WINAPI* g_realGlobalFree)(HGLOBAL);
static HRESULT(WINAPI* g_realOleInitialize)(LPVOID);
static void(WINAPI* g_realOleUninitialize)(void);

/* The handle is recorded before forwarding, so even a free that fails is counted. */
static inline HGLOBAL WINAPI countingGlobalFree(HGLOBAL memory)
{
    g_globalFreed.push_back(memory);
    return g_realGlobalFree(memory);
}

/* Counts the call first, then passes the real result through unchanged, including S_FALSE for a
   nested initialisation. */
static inline HRESULT WINAPI countingOleInitialize(LPVOID reserved)
{
    g_oleInitializeCalls++;
    return g_realOleInitialize(reserved);
}

static inline void WINAPI countingOleUninitialize(void)
{
    g_oleUninitializeCalls++;
    g_realOleUninitialize();
}

/* Points module's import slot of dll!name at replacement; gives the old target.
   A unit test counts in its own executable, into which the module's objects are
   linked (its own calls go through the same slots: tests count differences); a
   test of the library counts in faunel.dll. */
static inline void* replaceImport(HMODULE module, const char* dll, const char* name, void* replacement)
{
    /* Walks the loaded image's headers. The DOS header gives the offset of the NT headers, and
       their import directory lists one descriptor per imported DLL, ending at a descriptor whose
       Name is zero. */
    BYTE* base = (BYTE*)module;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (IMAGE_IMPORT_DESCRIPTOR* d = (IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress); d->Name; d++) {
        /* DLL names are compared without regard to case, so "KERNEL32.dll" matches "kernel32.dll". */
        if (_stricmp((const char*)(base + d->Name), dll)) continue;
        /* OriginalFirstThunk lists the imported names and FirstThunk holds the addresses the
           module calls through. The two arrays advance together, so the same index pairs a name
           with its slot. */
        IMAGE_THUNK_DATA* names = (IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            /* Entries imported by ordinal carry no name to compare, so they are skipped. */
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            IMAGE_IMPORT_BY_NAME* byName = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)byName->Name, name)) continue;
            DWORD old;
            /* The slot's page protection is lifted for one pointer's width only, then restored to
               the flags saved in old. */
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            void* previous = (void*)slots->u1.Function;
            slots->u1.Function = (ULONG_PTR)replacement;
            VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
            return previous;
        }
    }
    /* NULL means the DLL or the function is not imported by name, and installCounters then reports
       failure. */
    return NULL;
}

/* Once per process, in one module: the executable unless told otherwise. */
static inline bool installCounters(HMODULE module = GetModuleHandleA(NULL))
{
    /* The guard is keyed on g_realGlobalFree alone. Hooking twice would save the counting function
       as the "real" one, which would then call itself. */
    if (g_realGlobalFree) return true;
    g_realGlobalFree =
        (HGLOBAL(WINAPI*)(HGLOBAL))replaceImport(module, "kernel32.dll", "GlobalFree", (void*)countingGlobalFree);
    g_realOleInitialize =
        (HRESULT(WINAPI*)(LPVOID))replaceImport(module, "ole32.dll", "OleInitialize", (void*)countingOleInitialize);
    g_realOleUninitialize =
        (void(WINAPI*)(void))replaceImport(module, "ole32.dll", "OleUninitialize", (void*)countingOleUninitialize);
    /* True only if all three imports were found and redirected. */
    return g_realGlobalFree && g_realOleInitialize && g_realOleUninitialize;
}

/* Counts how often this exact pointer went through GlobalFree since the last newSite. For example,
   it gives 1 for a record freed once and 0 for one never freed. */
static inline int timesFreed(void* memory)
{
    int n = 0;
    for (void* p : g_globalFreed)
        if (p == memory) n++;
    return n;
}

/* True while COM is initialised on this thread (by anyone). */
static inline bool comInitialisedHere()
{
    /* Probes by trying to initialise. S_FALSE means an apartment-threaded COM was already set up
       here. S_OK means it was not, and the probe undoes its own initialisation. Any failure, such
       as a different apartment model, reports false. */
    HRESULT hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    /* S_OK and S_FALSE each add a reference that must be balanced, so both are undone. */
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_FALSE;
}

/* A record as Widget.create makes it. The heap hands the same block out again,
   so the list of freed blocks starts anew with each record. */
static inline BrowserSite* newSite()
{
    /* Clearing here matters because GlobalAlloc may hand back an address freed in an earlier test,
       and timesFreed would otherwise count that older free too. */
    g_globalFreed.clear();
    /* The record comes from GlobalAlloc, so a GlobalFree of it shows up in g_globalFreed. */
    BrowserSite* site = (BrowserSite*)GlobalAlloc(GMEM_FIXED, sizeof(BrowserSite));
    memset(site, 0xAA, sizeof *site); /* GMEM_FIXED memory is not zeroed: neither is this */
    return site;
}

/* ---- a WebBrowser control of the tests' own ---- */

enum FakeStage {
    /* Chosen through g_failStage. Each value other than FAIL_NOWHERE makes exactly one step of
       creating or setting up the control fail. */
    FAIL_NOWHERE,
    FAIL_FACTORY_QUERY, /* the class object refuses IClassFactory */
    FAIL_FACTORY_NULL,  /* the class object answers S_OK with null */
    FAIL_CREATE,        /* CreateInstance fails */
    FAIL_CREATE_NULL,   /* CreateInstance answers S_OK with null */
    /* SetClientSite logs its call and then answers E_FAIL. */
    FAIL_SET_CLIENT_SITE,
    FAIL_CONTAINED,     /* IRunnableObject::SetContainedObject fails */
    /* DoVerb logs its full line and then answers E_FAIL. */
    FAIL_DO_VERB,
    /* Only the IWebBrowser2 query is refused; the other three interfaces still answer. */
    FAIL_WEB_BROWSER,   /* no IWebBrowser2 */
};

/* Chosen through g_documentKind, which get_Document and the document's QueryInterface both read. */
enum FakeDocument {
    DOCUMENT_FULL,       /* an IDispatch that gives IHTMLDocument2 */
    DOCUMENT_NONE,       /* get_Document answers S_FALSE and null, as Wine's control does */
    DOCUMENT_FAILS,      /* get_Document fails */
    /* The document still answers IUnknown and IDispatch. */
    DOCUMENT_NOT_HTML,   /* the document gives no IHTMLDocument2 */
};

/* One COM object with four interfaces, each member being one vtable-pointer slot. CONTROL_OF
   subtracts the member's offset to get back to the object, so all four share one count. */
struct FakeControl {
    IOleObject ole;
    IRunnableObject runnable;
    IWebBrowser2 browser;
    IOleInPlaceObject inPlace;
    /* A single count for all four interfaces; fakeRelease deletes the object when it reaches zero. */
    LONG refs;
};

/* Laid out like FakeControl: two interface slots over one shared count, found back through
   documentOf. */
struct FakeDocumentObject {
    IDispatch dispatch;
    IHTMLDocument2 html;
    LONG refs;
};

/* Read at the moment each fake method runs, so a test can change it between steps. */
static FakeStage g_failStage;
static FakeDocument g_documentKind;
/* Lets the fakes say in log lines whether they were given this record's client site and host
   window. */
static inline BrowserSite* g_expectedSite; /* the record the test handed to browserAttach */
/* Both counters rise when an object is made and fall on its final release. A nonzero value after
   teardown means a reference was kept. */
static LONG g_liveControls;
static LONG g_liveDocuments;

/* Describes a site pointer for log lines. With no expected record set, every pointer shows as "a
   site". */
static inline const char* siteName(void* p)
{
    if (!g_expectedSite) return "a site";
    /* Only the address of the record's clientSite member counts as its own site. */
    if (p == &g_expectedSite->clientSite) return "own client site";
    return p ? "another pointer" : "null";
}

/* Stands in for every vtable entry the fakes do not implement. It logs the call, records a
   non-fatal test failure and reads none of its arguments. */
static inline HRESULT STDMETHODCALLTYPE unexpectedMethod(void* self)
{
    (void)self;
    logCall("unexpected method");
    ADD_FAILURE() << "the container called a method it should not";
    return E_NOTIMPL;
}

/* Treats the vtable struct as an array of pointers and fills every slot with the trap before the
   implemented slots are written over it. The size is in bytes, so an 80-byte table with 8-byte
   pointers gets 10 slots. */
static inline void fillWithTraps(void* table, size_t size)
{
    void** slots = (void**)table;
    for (size_t i = 0; i < size / sizeof(void*); i++) slots[i] = (void*)unexpectedMethod;
}

/* With 8-byte pointers the runnable member sits at offset 8, so &c->runnable minus 8 gives back c. */
static inline FakeControl* controlOf(void* iface, size_t offset) { return (FakeControl*)((BYTE*)iface - offset); }
#define CONTROL_OF(iface, field) controlOf(iface, offsetof(FakeControl, field))

/* Logs every query, refused ones included, then hands out the matching member and adds one
   reference. IUnknown and IOleObject give the same member, so identity comparisons hold. */
static inline HRESULT fakeQuery(FakeControl* c, REFIID riid, void** out)
{
    logCall("QueryInterface(" + iidName(riid) + ")");
    *out = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleObject)) *out = &c->ole;
    else if (IsEqualIID(riid, IID_IRunnableObject)) *out = &c->runnable;
    else if (IsEqualIID(riid, IID_IOleInPlaceObject)) *out = &c->inPlace;
    else if (IsEqualIID(riid, IID_IWebBrowser2) && g_failStage != FAIL_WEB_BROWSER) *out = &c->browser;
    /* On refusal *out stays null and no reference is taken. */
    if (!*out) return E_NOINTERFACE;
    c->refs++;
    return S_OK;
}

/* On the last reference it logs "control freed", so an expected table shows the point where the
   container let go of the control. */
static inline ULONG fakeRelease(FakeControl* c)
{
    ULONG left = (ULONG)--c->refs;
    if (!left) {
        logCall("control freed");
        g_liveControls--;
        delete c;
    }
    return left;
}

/* IOleObject */
static inline HRESULT STDMETHODCALLTYPE fakeOle_QueryInterface(IOleObject* This, REFIID riid, void** out)
{
    return fakeQuery(CONTROL_OF(This, ole), riid, out);
}
/* AddRef and Release are not logged, so the log shows queries and the final release but no count
   changes. */
static inline ULONG STDMETHODCALLTYPE fakeOle_AddRef(IOleObject* This) { return (ULONG)++CONTROL_OF(This, ole)->refs; }
static inline ULONG STDMETHODCALLTYPE fakeOle_Release(IOleObject* This) { return fakeRelease(CONTROL_OF(This, ole)); }
static inline HRESULT STDMETHODCALLTYPE fakeOle_SetClientSite(IOleObject* This, IOleClientSite* site)
{
    (void)This;
    /* The log line names which site pointer the container passed. */
    logCall(std::string("SetClientSite(") + siteName(site) + ")");
    return g_failStage == FAIL_SET_CLIENT_SITE ? E_FAIL : S_OK;
}
static inline HRESULT STDMETHODCALLTYPE fakeOle_SetHostNames(IOleObject* This, LPCOLESTR app, LPCOLESTR object)
{
    (void)This;
    /* Null names show as "null" in the line. */
    logCall("SetHostNames(" + narrow(app) + ", " + narrow(object) + ")");
    return S_OK;
}
/* When set, Close calls it, so a test can record what the script had already seen at that moment. */
static inline void (*g_onControlClose)(void); /* a test's look at the world when the control is closed */

static inline HRESULT STDMETHODCALLTYPE fakeOle_Close(IOleObject* This, DWORD option)
{
    (void)This;
    /* Only OLECLOSE_NOSAVE has its own text; every other option logs "Close(other)". */
    logCall(option == OLECLOSE_NOSAVE ? "Close(NOSAVE)" : "Close(other)");
    /* Runs after logging and before returning, so it observes the world while the container is
       still inside its Close call. */
    if (g_onControlClose) g_onControlClose();
    return S_OK;
}
static inline HRESULT STDMETHODCALLTYPE fakeOle_DoVerb(IOleObject* This, LONG verb, LPMSG msg, IOleClientSite* site,
                                                LONG index, HWND parent, LPCRECT rect)
{
    (void)This;
    char line[200];
    RECT client;
    /* The window passed as parent has its client rectangle compared with rect. This shows whether
       the container offered that window's whole client area. */
    GetClientRect(parent, &client);
    /* Each handle or pointer argument is reduced to a word, so expected lines do not depend on
       addresses. The index is logged as a number. */
    snprintf(line, sizeof line, "DoVerb(%s, %s, %s, %ld, %s, %s)", verb == OLEIVERB_SHOW ? "SHOW" : "other",
             msg ? "msg" : "null", siteName(site), (long)index,
             g_expectedSite && parent == g_expectedSite->hwndHost ? "host window" : "other window",
             rect && EqualRect(rect, &client) ? "client rect" : "other rect");
    logCall(line);
    /* The failure comes after logging, so the attempt still shows in the log. */
    return g_failStage == FAIL_DO_VERB ? E_FAIL : S_OK;
}

/* IRunnableObject: OleSetContainedObject reaches the object through it */
static inline HRESULT STDMETHODCALLTYPE fakeRun_QueryInterface(IRunnableObject* This, REFIID riid, void** out)
{
    return fakeQuery(CONTROL_OF(This, runnable), riid, out);
}
static inline ULONG STDMETHODCALLTYPE fakeRun_AddRef(IRunnableObject* This) { return (ULONG)++CONTROL_OF(This, runnable)->refs; }
static inline ULONG STDMETHODCALLTYPE fakeRun_Release(IRunnableObject* This) { return fakeRelease(CONTROL_OF(This, runnable)); }
static inline HRESULT STDMETHODCALLTYPE fakeRun_SetContainedObject(IRunnableObject* This, BOOL contained)
{
    (void)This;
    /* SetContainedObject answers E_FAIL only under FAIL_CONTAINED. */
    logCall(contained ? "SetContainedObject(TRUE)" : "SetContainedObject(FALSE)");
    return g_failStage == FAIL_CONTAINED ? E_FAIL : S_OK;
}

/* IOleInPlaceObject: the site's OnPosRectChange sets the rectangles through it */
static inline HRESULT STDMETHODCALLTYPE fakeInPlace_QueryInterface(IOleInPlaceObject* This, REFIID riid, void** out)
{
    return fakeQuery(CONTROL_OF(This, inPlace), riid, out);
}
static inline ULONG STDMETHODCALLTYPE fakeInPlace_AddRef(IOleInPlaceObject* This) { return (ULONG)++CONTROL_OF(This, inPlace)->refs; }
static inline ULONG STDMETHODCALLTYPE fakeInPlace_Release(IOleInPlaceObject* This) { return fakeRelease(CONTROL_OF(This, inPlace)); }
/* For example, position 0,0,200,100 with an identical clip logs "SetObjectRects(0,0,200,100 same
   clip)". */
static inline HRESULT STDMETHODCALLTYPE fakeInPlace_SetObjectRects(IOleInPlaceObject* This, LPCRECT position, LPCRECT clip)
{
    (void)This;
    char line[120];
    snprintf(line, sizeof line, "SetObjectRects(%ld,%ld,%ld,%ld %s)", position->left, position->top, position->right,
             position->bottom, EqualRect(position, clip) ? "same clip" : "other clip");
    logCall(line);
    return S_OK;
}

/* IWebBrowser2 */
static inline HRESULT STDMETHODCALLTYPE fakeWeb_QueryInterface(IWebBrowser2* This, REFIID riid, void** out)
{
    return fakeQuery(CONTROL_OF(This, browser), riid, out);
}
static inline ULONG STDMETHODCALLTYPE fakeWeb_AddRef(IWebBrowser2* This) { return (ULONG)++CONTROL_OF(This, browser)->refs; }
static inline ULONG STDMETHODCALLTYPE fakeWeb_Release(IWebBrowser2* This) { return fakeRelease(CONTROL_OF(This, browser)); }
/* Defines a fake for a method without arguments that only logs its name, for example "GoBack";
   FAKE_PUT below adds the value, for example "put_Width(200)". */
#define FAKE_COMMAND(name)                                                                                         \
    static HRESULT STDMETHODCALLTYPE fakeWeb_##name(IWebBrowser2* This)                                            \
    {                                                                                                              \
        (void)This;                                                                                                \
        logCall(#name);                                                                                            \
        return S_OK;                                                                                               \
    }
FAKE_COMMAND(GoBack)
FAKE_COMMAND(GoForward)
FAKE_COMMAND(GoHome)
FAKE_COMMAND(GoSearch)
FAKE_COMMAND(Refresh)
FAKE_COMMAND(Stop)
#define FAKE_PUT(name)                                                                                             \
    static HRESULT STDMETHODCALLTYPE fakeWeb_##name(IWebBrowser2* This, LONG value)                                \
    {                                                                                                              \
        (void)This;                                                                                                \
        logCall(#name "(" + std::to_string(value) + ")");                                                          \
        return S_OK;                                                                                               \
    }
FAKE_PUT(put_Left)
FAKE_PUT(put_Top)
FAKE_PUT(put_Width)
FAKE_PUT(put_Height)

static inline std::string variantText(VARIANT* v)
{
    /* A null pointer prints "null" and a BSTR prints in quotes. Any other type prints its VARTYPE
       number, so an empty VARIANT logs "vt 0". */
    if (!v) return "null";
    if (V_VT(v) == VT_BSTR) return "'" + narrow(V_BSTR(v)) + "'";
    return "vt " + std::to_string(V_VT(v));
}

static inline HRESULT STDMETHODCALLTYPE fakeWeb_Navigate2(IWebBrowser2* This, VARIANT* url, VARIANT* flags, VARIANT* frame,
                                                   VARIANT* postData, VARIANT* headers)
{
    (void)This;
    /* All five arguments are logged, so a test checks which optional ones were passed and how. */
    logCall("Navigate2(" + variantText(url) + ", " + variantText(flags) + ", " + variantText(frame) + ", " +
            variantText(postData) + ", " + variantText(headers) + ")");
    return S_OK;
}

/* The document: an IDispatch, and IHTMLDocument2 unless the test says otherwise */
static inline FakeDocumentObject* documentOf(void* iface, size_t offset) { return (FakeDocumentObject*)((BYTE*)iface - offset); }
/* The "Document." prefix keeps these queries apart from the control's own. IHTMLDocument2 is
   handed out only under DOCUMENT_FULL. */
static inline HRESULT documentQuery(FakeDocumentObject* d, REFIID riid, void** out)
{
    logCall("Document.QueryInterface(" + iidName(riid) + ")");
    *out = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) *out = &d->dispatch;
    else if (IsEqualIID(riid, IID_IHTMLDocument2) && g_documentKind == DOCUMENT_FULL) *out = &d->html;
    if (!*out) return E_NOINTERFACE;
    d->refs++;
    return S_OK;
}
/* The last release logs "document freed" and lowers g_liveDocuments, so a kept document reference
   shows in both. */
static inline ULONG documentRelease(FakeDocumentObject* d)
{
    ULONG left = (ULONG)--d->refs;
    if (!left) {
        logCall("document freed");
        g_liveDocuments--;
        delete d;
    }
    return left;
}
static inline HRESULT STDMETHODCALLTYPE fakeDocDisp_QueryInterface(IDispatch* This, REFIID riid, void** out)
{
    return documentQuery(documentOf(This, offsetof(FakeDocumentObject, dispatch)), riid, out);
}
static inline ULONG STDMETHODCALLTYPE fakeDocDisp_AddRef(IDispatch* This)
{
    return (ULONG)++documentOf(This, offsetof(FakeDocumentObject, dispatch))->refs;
}
static inline ULONG STDMETHODCALLTYPE fakeDocDisp_Release(IDispatch* This)
{
    return documentRelease(documentOf(This, offsetof(FakeDocumentObject, dispatch)));
}
static inline HRESULT STDMETHODCALLTYPE fakeDocHtml_QueryInterface(IHTMLDocument2* This, REFIID riid, void** out)
{
    return documentQuery(documentOf(This, offsetof(FakeDocumentObject, html)), riid, out);
}
static inline ULONG STDMETHODCALLTYPE fakeDocHtml_AddRef(IHTMLDocument2* This)
{
    return (ULONG)++documentOf(This, offsetof(FakeDocumentObject, html))->refs;
}
static inline ULONG STDMETHODCALLTYPE fakeDocHtml_Release(IHTMLDocument2* This)
{
    return documentRelease(documentOf(This, offsetof(FakeDocumentObject, html)));
}
static inline HRESULT STDMETHODCALLTYPE fakeDocHtml_write(IHTMLDocument2* This, SAFEARRAY* lines)
{
    (void)This;
    std::string line = "write(";
    /* Both bounds start at -1, so a bound that is never written shows as -1 in the log. */
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(lines, 1, &lower);
    SafeArrayGetUBound(lines, 1, &upper);
    /* For example, a one-dimensional array holding one element from index 0 logs "dims 1, 0..0". */
    line += "dims " + std::to_string(SafeArrayGetDim(lines)) + ", " + std::to_string(lower) + ".." +
            std::to_string(upper);
    VARIANT* element = NULL;
    /* Only the first element is read, and the data lock is released straight after. */
    if (SUCCEEDED(SafeArrayAccessData(lines, (void**)&element))) {
        line += ", " + variantText(element);
        SafeArrayUnaccessData(lines);
    }
    logCall(line + ")");
    return S_OK;
}
static inline HRESULT STDMETHODCALLTYPE fakeDocHtml_close(IHTMLDocument2* This)
{
    (void)This;
    logCall("close");
    return S_OK;
}

static inline HRESULT STDMETHODCALLTYPE fakeWeb_get_Document(IWebBrowser2* This, IDispatch** document)
{
    (void)This;
    logCall("get_Document");
    /* The out pointer is cleared on both non-document paths, so the caller never receives a stale
       value. */
    if (g_documentKind == DOCUMENT_FAILS) {
        *document = NULL;
        return E_FAIL;
    }
    if (g_documentKind == DOCUMENT_NONE) {
        *document = NULL;
        /* S_FALSE is a success code, so a caller that checks only SUCCEEDED holds a null document
           here. */
        return S_FALSE;
    }
    /* The tables are static and built on the first call. A QueryInterface slot that is still null
       marks them as unbuilt, because static storage starts zeroed. */
    static IDispatchVtbl dispatchTable;
    static IHTMLDocument2Vtbl htmlTable;
    if (!dispatchTable.QueryInterface) {
        fillWithTraps(&dispatchTable, sizeof dispatchTable);
        dispatchTable.QueryInterface = fakeDocDisp_QueryInterface;
        dispatchTable.AddRef = fakeDocDisp_AddRef;
        dispatchTable.Release = fakeDocDisp_Release;
        fillWithTraps(&htmlTable, sizeof htmlTable);
        htmlTable.QueryInterface = fakeDocHtml_QueryInterface;
        htmlTable.AddRef = fakeDocHtml_AddRef;
        htmlTable.Release = fakeDocHtml_Release;
        htmlTable.write = fakeDocHtml_write;
        htmlTable.close = fakeDocHtml_close;
    }
    /* Each call makes a new document whose single reference belongs to the caller. */
    FakeDocumentObject* d = new FakeDocumentObject;
    d->dispatch.lpVtbl = &dispatchTable;
    d->html.lpVtbl = &htmlTable;
    d->refs = 1;
    g_liveDocuments++;
    *document = &d->dispatch;
    return S_OK;
}

static inline FakeControl* newFakeControl()
{
    /* Same scheme as the document tables: built once and shared by every control. */
    static IOleObjectVtbl oleTable;
    static IRunnableObjectVtbl runTable;
    static IWebBrowser2Vtbl webTable;
    static IOleInPlaceObjectVtbl inPlaceTable;
    if (!oleTable.QueryInterface) {
        fillWithTraps(&oleTable, sizeof oleTable);
        oleTable.QueryInterface = fakeOle_QueryInterface;
        oleTable.AddRef = fakeOle_AddRef;
        oleTable.Release = fakeOle_Release;
        oleTable.SetClientSite = fakeOle_SetClientSite;
        oleTable.SetHostNames = fakeOle_SetHostNames;
        oleTable.Close = fakeOle_Close;
        oleTable.DoVerb = fakeOle_DoVerb;
        fillWithTraps(&runTable, sizeof runTable);
        runTable.QueryInterface = fakeRun_QueryInterface;
        runTable.AddRef = fakeRun_AddRef;
        runTable.Release = fakeRun_Release;
        runTable.SetContainedObject = fakeRun_SetContainedObject;
        fillWithTraps(&inPlaceTable, sizeof inPlaceTable);
        inPlaceTable.QueryInterface = fakeInPlace_QueryInterface;
        inPlaceTable.AddRef = fakeInPlace_AddRef;
        inPlaceTable.Release = fakeInPlace_Release;
        inPlaceTable.SetObjectRects = fakeInPlace_SetObjectRects;
        fillWithTraps(&webTable, sizeof webTable);
        webTable.QueryInterface = fakeWeb_QueryInterface;
        webTable.AddRef = fakeWeb_AddRef;
        webTable.Release = fakeWeb_Release;
        webTable.GoBack = fakeWeb_GoBack;
        webTable.GoForward = fakeWeb_GoForward;
        webTable.GoHome = fakeWeb_GoHome;
        webTable.GoSearch = fakeWeb_GoSearch;
        webTable.Refresh = fakeWeb_Refresh;
        webTable.Stop = fakeWeb_Stop;
        webTable.put_Left = fakeWeb_put_Left;
        webTable.put_Top = fakeWeb_put_Top;
        webTable.put_Width = fakeWeb_put_Width;
        webTable.put_Height = fakeWeb_put_Height;
        webTable.Navigate2 = fakeWeb_Navigate2;
        webTable.get_Document = fakeWeb_get_Document;
    }
    /* A fresh control per call, so each test starts from one reference and the live count. */
    FakeControl* c = new FakeControl;
    c->ole.lpVtbl = &oleTable;
    c->runnable.lpVtbl = &runTable;
    c->browser.lpVtbl = &webTable;
    c->inPlace.lpVtbl = &inPlaceTable;
    c->refs = 1;
    g_liveControls++;
    return c;
}

/* The class object: one static factory, registered for CLSID_WebBrowser */
static LONG g_factoryRefs;
static IClassFactory g_fakeFactory;

/* Queries to the factory are not logged, so the call log holds only what the container asks of the
   control. */
static inline HRESULT STDMETHODCALLTYPE fakeFactory_QueryInterface(IClassFactory* This, REFIID riid, void** out)
{
    *out = NULL;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *out = This;
    } else if (IsEqualIID(riid, IID_IClassFactory)) {
        if (g_failStage == FAIL_FACTORY_QUERY) return E_NOINTERFACE;
        /* Answers S_OK while leaving *out null and taking no reference. */
        if (g_failStage == FAIL_FACTORY_NULL) return S_OK;
        *out = This;
    }
    if (!*out) return E_NOINTERFACE;
    /* The counts are only tracked; nothing is freed at zero, because the factory is a static
       object. */
    g_factoryRefs++;
    return S_OK;
}
static inline ULONG STDMETHODCALLTYPE fakeFactory_AddRef(IClassFactory* This)
{
    (void)This;
    return (ULONG)++g_factoryRefs;
}
static inline ULONG STDMETHODCALLTYPE fakeFactory_Release(IClassFactory* This)
{
    (void)This;
    return (ULONG)--g_factoryRefs;
}
static inline HRESULT STDMETHODCALLTYPE fakeFactory_CreateInstance(IClassFactory* This, IUnknown* outer, REFIID riid,
                                                            void** out)
{
    (void)This;
    /* Logs whether an outer object was passed and which interface was asked for. */
    logCall("CreateInstance(" + std::string(outer ? "outer" : "no outer") + ", " + iidName(riid) + ")");
    *out = NULL;
    /* FAIL_CREATE answers E_OUTOFMEMORY, and FAIL_CREATE_NULL answers S_OK with *out null. */
    if (g_failStage == FAIL_CREATE) return E_OUTOFMEMORY;
    if (g_failStage == FAIL_CREATE_NULL) return S_OK;
    FakeControl* c = newFakeControl();
    /* The query adds a reference and the release then drops the creation one. On success the
       caller holds the only reference. On failure the count reaches zero, the control is deleted
       and "control freed" stays in the log. */
    HRESULT hr = fakeQuery(c, riid, out);
    /* Removes only the query line fakeQuery just wrote. */
    g_callLog.pop_back(); /* the factory's own query is not the container's */
    fakeRelease(c);
    return hr;
}
static inline HRESULT STDMETHODCALLTYPE fakeFactory_LockServer(IClassFactory* This, BOOL lock)
{
    (void)This;
    (void)lock;
    return S_OK;
}
static const IClassFactoryVtbl fakeFactoryTable = {
    fakeFactory_QueryInterface, fakeFactory_AddRef,         fakeFactory_Release,
    fakeFactory_CreateInstance, fakeFactory_LockServer,
};

/* Registers the fake for CLSID_WebBrowser on this thread while it lives; the test
   initialises OLE itself, so the container's own initialisation nests in it. */
struct FakeRegistration {
    /* The cookie is filled by CoRegisterClassObject; ok records whether that call succeeded. */
    DWORD cookie = 0;
    bool ok = false;
};

/* Resets the factory's count, then registers it with REGCLS_MULTIPLEUSE, so each creation of
   CLSID_WebBrowser during the test gets this same factory. */
static inline FakeRegistration registerFakeControl()
{
    FakeRegistration r;
    g_fakeFactory.lpVtbl = (IClassFactoryVtbl*)&fakeFactoryTable;
    g_factoryRefs = 0;
    r.ok = SUCCEEDED(CoRegisterClassObject(CLSID_WebBrowser, (IUnknown*)&g_fakeFactory, CLSCTX_INPROC_SERVER,
                                           REGCLS_MULTIPLEUSE, &r.cookie));
    return r;
}

static inline void revokeFakeControl(FakeRegistration& r)
{
    /* Revokes only a successful registration and clears ok, so a second call does nothing. */
    if (r.ok) CoRevokeClassObject(r.cookie);
    r.ok = false;
}

#endif
