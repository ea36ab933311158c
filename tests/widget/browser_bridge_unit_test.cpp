/* browser_bridge_unit_test.cpp: the external object of the browsers' pages, called
   the way a page's script engine calls it, with the text run by the reference host. */
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <oleauto.h>

#include "host_fixture.h"
#include "browser_bridge.h"
#include "widget_private.h"

namespace {

/* One argument as the page passes it: a string (possibly null, or with a NUL
   inside), or a number. */
struct Arg {
    // kind decides which field counts: text only for STRING, number only for NUMBER. NULL_STRING
    // keeps text empty, and Call turns it into a null BSTR rather than an empty one.
    enum { STRING, NULL_STRING, NUMBER } kind;
    std::wstring text;
    int number;
};

// These build each kind with the unused field empty or zero, so table rows read as str(...),
// nullStr() and num(...).
Arg str(const std::wstring& text) { return Arg{Arg::STRING, text, 0}; }
Arg nullStr() { return Arg{Arg::NULL_STRING, L"", 0}; }
Arg num(int n) { return Arg{Arg::NUMBER, L"", n}; }

std::string utf8(const wchar_t* text, UINT length)
{
    // The first call, with a null buffer, asks only for the byte count, and the second writes
    // exactly that many bytes. The length is passed explicitly, so a NUL inside the text is
    // converted instead of ending it.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, NULL, 0, NULL, NULL);
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, (int)length, &out[0], n, NULL, NULL);
    return out;
}

/* A result as text: "bstr:<utf-8>", "bool:-1", "untouched" (the poison left), ... */
std::string describe(const VARIANT& v)
{
    // SysStringLen is used rather than wcslen, so a returned BSTR is described to its full length.
    // A null BSTR reads "bstr:null", which keeps it apart from an empty one ("bstr:").
    if (V_VT(&v) == VT_BSTR) return V_BSTR(&v) ? "bstr:" + utf8(V_BSTR(&v), SysStringLen(V_BSTR(&v))) : "bstr:null";
    // VARIANT_TRUE is -1, so a true result reads "bool:-1".
    if (V_VT(&v) == VT_BOOL) return "bool:" + std::to_string(V_BOOL(&v));
    // 0x5A5A in a VT_I4 is the poison Call puts in the result before Invoke, so "untouched" means
    // the bridge wrote no result. An I4 holding any other value falls through to "vt:3".
    if (V_VT(&v) == VT_I4 && V_I4(&v) == 0x5A5A) return "untouched";
    return "vt:" + std::to_string(V_VT(&v));
}

class BridgeTest : public HostTest {
protected:
    // Every test talks to the one ExternalBridge object; none is created per test.
    IDispatch* bridge = &ExternalBridge;

    void SetUp() override
    {
        HostTest::SetUp();
        // The bridge reaches the host only through these globals, so they must point at this
        // fixture's host before any Invoke.
        g_browserApi = (HostModuleApi*)hostApi(host);
        g_browserCx = hostContext(host);
    }

    /* Calls member with the arguments in call order (the bridge sees them last
       first); result is poisoned first, wantResult false passes no result. */
    HRESULT Call(DISPID member, WORD flags, const std::vector<Arg>& args, std::string* result, bool wantResult = true)
    {
        // IDispatch receives arguments last first. For args {a, b}, argv[1] holds a and argv[0]
        // holds b, so rgvarg[0] is the page's last argument.
        std::vector<VARIANT> argv(args.size());
        for (size_t i = 0; i < args.size(); i++) {
            VARIANT& v = argv[args.size() - 1 - i];
            VariantInit(&v);
            const Arg& a = args[i];
            if (a.kind == Arg::NUMBER) {
                V_VT(&v) = VT_I4;
                V_I4(&v) = a.number;
            } else {
                V_VT(&v) = VT_BSTR;
                // The size is passed explicitly, so a NUL inside the text survives into the BSTR.
                V_BSTR(&v) = a.kind == Arg::NULL_STRING ? NULL : SysAllocStringLen(a.text.data(), (UINT)a.text.size());
            }
        }
        // No named arguments are passed. An empty argument list gives a null rgvarg with a count
        // of 0, as a script engine passes it.
        DISPPARAMS params = {argv.empty() ? NULL : argv.data(), NULL, (UINT)argv.size(), 0};
        VARIANT out;
        VariantInit(&out);
        V_VT(&out) = VT_I4;
        V_I4(&out) = 0x5A5A;
        EXCEPINFO exception;
        // The exception information and the argument-error index are filled with 0xAA, so the
        // checks after Invoke can tell whether the bridge wrote them.
        memset(&exception, 0xAA, sizeof exception);
        UINT argError = 0xAAAA;
        // When wantResult is false, pVarResult is null, as for a page that discards the value. out
        // then keeps its poison.
        HRESULT hr = IDispatch_Invoke(bridge, member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                      wantResult ? &out : NULL, &exception, &argError);
        EXPECT_EQ(0xAAAAu, argError) << "the argument-error index is never written";
        EXPECT_EQ(0xAAAAAAAAu, (unsigned)exception.scode) << "the exception information is never written";
        if (result) *result = describe(out);
        // This frees any BSTR the bridge returned; the argument BSTRs allocated above are freed
        // next.
        VariantClear(&out);
        for (VARIANT& v : argv) VariantClear(&v);
        return hr;
    }

    // Only calls made during this one Invoke are recorded, because the log is cleared and switched
    // on just before and switched off just after. Every call made through Logged must return S_OK.
    std::vector<std::string> Logged(DISPID member, WORD flags, const std::vector<Arg>& args, std::string* result,
                                    bool wantResult = true)
    {
        hostCallLog(host).clear();
        hostSetCallLog(host, true);
        EXPECT_EQ(S_OK, Call(member, flags, args, result, wantResult));
        hostSetCallLog(host, false);
        return hostCallLog(host);
    }
};

// A run opens a request, evaluates, reads the result's characters and closes the request. NOTHING
// means the bridge made no host call at all.
const std::vector<std::string> RAN = {"beginRequest", "evaluateScript", "getStringChars", "endRequest"};
const std::vector<std::string> NOTHING = {};

TEST_F(BridgeTest, GetIDsOfNamesKnowsOrbCallOnly)
{
    // Names match case-sensitively and only as the whole "orbCall", which gets DISPID 1. An
    // unknown name gets DISPID_UNKNOWN, while a known name in the same call still gets 1. The call
    // fails with DISP_E_UNKNOWNNAME if any name is unknown.
    struct Row {
        std::vector<const wchar_t*> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    } rows[] = {
        {{L"orbCall"}, S_OK, {1}},
        {{L"orbcall"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{L"ORBCALL"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{L"orbCall2"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{L"orb"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{L""}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{L"orbCall", L"text"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}},
        {{L"other", L"orbCall"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, 1}},
        {{L"orbCall", L"orbCall"}, S_OK, {1, 1}},
        {{}, S_OK, {}},
    };
    for (const Row& row : rows) {
        std::string trace;
        for (const wchar_t* n : row.names) trace += utf8(n, (UINT)wcslen(n)) + " ";
        SCOPED_TRACE("names: " + trace);
        std::vector<LPOLESTR> names;
        for (const wchar_t* n : row.names) names.push_back((LPOLESTR)n);
        // One extra slot is poisoned, so a write past the count shows up. For the empty row, a
        // null name array with a count of 0 is passed.
        std::vector<DISPID> ids(row.names.size() + 1, 0x5A5A);
        EXPECT_EQ(row.hr, IDispatch_GetIDsOfNames(bridge, IID_NULL, names.empty() ? NULL : names.data(),
                                                  (UINT)names.size(), LOCALE_USER_DEFAULT, ids.data()));
        EXPECT_EQ(0x5A5A, ids.back()) << "nothing written beyond the count";
        ids.pop_back();
        EXPECT_EQ(row.ids, ids);
    }
}

TEST_F(BridgeTest, AnswersIDispatchOnlyAndCountsNoReferences)
{
    // QueryInterface hands back the bridge itself only for IDispatch. Even IUnknown is refused,
    // and a refused request nulls the out pointer.
    void* out = (void*)(INT_PTR)0xAAAA;
    EXPECT_EQ(S_OK, IDispatch_QueryInterface(bridge, IID_IDispatch, &out));
    EXPECT_EQ((void*)bridge, out);
    struct Row {
        const IID* iid;
        const char* name;
    } refused[] = {{&IID_IUnknown, "IUnknown"}, {&IID_IOleObject, "IOleObject"}, {&IID_IClassFactory, "IClassFactory"}};
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        out = (void*)(INT_PTR)0xAAAA;
        EXPECT_EQ(E_NOINTERFACE, IDispatch_QueryInterface(bridge, *row.iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    // The bridge is a static object: AddRef and Release always answer 1, even after more releases
    // than references.
    EXPECT_EQ(1u, IDispatch_AddRef(bridge));
    EXPECT_EQ(1u, IDispatch_Release(bridge));
    EXPECT_EQ(1u, IDispatch_Release(bridge));
    UINT count = 0xAAAA;
    // There is no type information, and the count is left as it was.
    EXPECT_EQ(E_NOTIMPL, IDispatch_GetTypeInfoCount(bridge, &count));
    EXPECT_EQ(0xAAAAu, count) << "the count is not written";
    ITypeInfo* info = NULL;
    EXPECT_EQ(E_NOTIMPL, IDispatch_GetTypeInfo(bridge, 0, LOCALE_USER_DEFAULT, &info));
}

/* What each call does: the host's log shows whether the text ran. */
TEST_F(BridgeTest, InvokeRunsTheLastStringArgumentOfAMethodCall)
{
    const WORD METHOD = DISPATCH_METHOD, GET = DISPATCH_PROPERTYGET;
    // In each row, only member 1 with the DISPATCH_METHOD bit runs anything, and only if the last
    // argument in call order is a string. A property get alone answers VT_BOOL true without
    // running. A put or another member leaves the result untouched, and these calls still return
    // S_OK.
    struct Row {
        const char* name;
        DISPID member;
        WORD flags;
        std::vector<Arg> args;
        std::string result;
        std::vector<std::string> log;
    } rows[] = {
        {"a string constant", 1, METHOD, {str(L"'abc'")}, "bstr:abc", RAN},
        {"an expression", 1, METHOD, {str(L"'n=' + (40 + 2)")}, "bstr:n=42", RAN},
        {"a number result comes back as its text", 1, METHOD, {str(L"6 * 7")}, "bstr:42", RAN},
        {"two strings run the second", 1, METHOD, {str(L"'first'"), str(L"'second'")}, "bstr:second", RAN},
        {"a string after a number", 1, METHOD, {num(5), str(L"'last'")}, "bstr:last", RAN},
        {"no argument runs nothing", 1, METHOD, {}, "untouched", NOTHING},
        {"a number runs nothing", 1, METHOD, {num(7)}, "untouched", NOTHING},
        {"a number last runs nothing", 1, METHOD, {str(L"'x'"), num(7)}, "untouched", NOTHING},
        {"the empty string runs the empty text", 1, METHOD, {str(L"")}, "bstr:", RAN},
        {"a null BSTR is the empty string", 1, METHOD, {nullStr()}, "bstr:", RAN},
        {"the text ends at its first NUL", 1, METHOD, {str(std::wstring(L"'ab'\0+'cd'", 10))}, "bstr:ab", RAN},
        {"a result beyond Latin-1 comes back as UTF-16", 1, METHOD, {str(L"'\\u4e2d\\u00e9'")}, "bstr:\xe4\xb8\xad\xc3\xa9",
         RAN},
        {"reading the property gives true", 1, GET, {}, "bool:-1", NOTHING},
        {"reading the property runs no argument", 1, GET, {str(L"'x'")}, "bool:-1", NOTHING},
        {"method and property get together run the text", 1, (WORD)(METHOD | GET), {str(L"'both'")}, "bstr:both", RAN},
        {"another member does nothing", 2, METHOD, {str(L"'x'")}, "untouched", NOTHING},
        {"DISPID_UNKNOWN does nothing", DISPID_UNKNOWN, (WORD)(METHOD | GET), {str(L"'x'")}, "untouched", NOTHING},
        {"a property put does nothing", 1, DISPATCH_PROPERTYPUT, {str(L"'x'")}, "untouched", NOTHING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string result;
        EXPECT_EQ(row.log, Logged(row.member, row.flags, row.args, &result));
        EXPECT_EQ(row.result, result);
    }
    // No row, including those that run text, may report a script error.
    EXPECT_TRUE(hostScriptErrors(host).empty()) << joinLines(hostScriptErrors(host));
}

TEST_F(BridgeTest, TheTextRunsInTheKeptContextWithTheLabelOrbCall)
{
    std::string result;
    // fromPage, declared by the page's text, is read back afterwards by the fixture's Run. This
    // shows the text ran in the host's global object and not in a fresh one.
    EXPECT_EQ(RAN, Logged(1, DISPATCH_METHOD, {str(L"var fromPage = 'seen'; fromPage")}, &result));
    EXPECT_EQ("bstr:seen", result);
    EXPECT_EQ("seen", Run("fromPage")) << "the page's text ran in the script's own global object";

    EXPECT_EQ(RAN, Logged(1, DISPATCH_METHOD, {str(L"throw new Error('boom')")}, &result));
    EXPECT_EQ("bstr:", result) << "a failed script leaves the cell undefined, whose text is empty";
    ASSERT_EQ(1u, hostScriptErrors(host).size());
    // The error is reported with the "orbCall: " prefix at position 0 and keeps the script's own
    // message.
    EXPECT_EQ(0u, hostScriptErrors(host)[0].find("orbCall: ")) << hostScriptErrors(host)[0];
    EXPECT_NE(std::string::npos, hostScriptErrors(host)[0].find("boom")) << hostScriptErrors(host)[0];
    // Errors are cleared between steps, so each check counts only its own step's errors.
    hostScriptErrors(host).clear();

    EXPECT_EQ(RAN, Logged(1, DISPATCH_METHOD, {str(L"'syntax")}, &result));
    EXPECT_EQ("bstr:", result);
    EXPECT_EQ(1u, hostScriptErrors(host).size()) << "a syntax error is a script error too";
    hostScriptErrors(host).clear();

    // With no result cell, getStringChars drops out of the log, but the text still runs: noResult
    // is set.
    EXPECT_EQ((std::vector<std::string>{"beginRequest", "evaluateScript", "endRequest"}),
              Logged(1, DISPATCH_METHOD, {str(L"var noResult = 1")}, nullptr, false))
        << "without a result cell for the page nothing is read back";
    EXPECT_EQ("1", Run("noResult"));
}

/* The page's text goes through the ANSI code page: what it lacks becomes its
   default character; what it has arrives as that byte. */
TEST_F(BridgeTest, TextOutsideTheAnsiCodePageRunsWithTheDefaultCharacter)
{
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    // The checks below assume a single-byte ANSI code page, one byte per character.
    ASSERT_EQ(1u, info.MaxCharSize) << "the host reads one byte per character";
    std::string defaultChar(1, (char)info.DefaultChar[0]);
    std::string result;
    // U+4E2D has no byte in a single-byte code page, so it arrives as the code page's default
    // character between a and b.
    EXPECT_EQ(RAN, Logged(1, DISPATCH_METHOD, {str(L"'a\u4e2db'")}, &result));
    EXPECT_EQ("bstr:a" + defaultChar + "b", result) << "code page " << GetACP();
    EXPECT_EQ(RAN, Logged(1, DISPATCH_METHOD, {str(L"'\u4e2d'.length")}, &result));
    EXPECT_EQ("bstr:1", result) << "one character becomes one byte";

    // The rows below depend on byte values specific to code page 1252, so they are skipped
    // elsewhere.
    if (GetACP() != 1252) GTEST_SKIP() << "the Latin-1 rows need code page 1252, this prefix has " << GetACP();
    EXPECT_EQ(RAN, Logged(1, DISPATCH_METHOD, {str(L"'\u00e9'.charCodeAt(0)")}, &result));
    EXPECT_EQ("bstr:233", result) << "e acute is byte 0xE9 in code page 1252";
    EXPECT_EQ(RAN, Logged(1, DISPATCH_METHOD, {str(L"'\u20ac'.charCodeAt(0)")}, &result));
    EXPECT_EQ("bstr:128", result) << "the euro sign is byte 0x80 in code page 1252";
}

/* A page calls back while the script thread holds a request (document.write) or
   has suspended it (the message loop): the bridge nests its own. */
TEST_F(BridgeTest, InvokeNestsInsideAHeldOrSuspendedRequest)
{
    const HostModuleApi* api = hostApi(host);
    ScriptContext cx = hostContext(host);
    std::string result;
    // The test enters the host and holds a request of its own, so the first call nests inside a
    // held request.
    hostEnter(host);
    api->beginRequest(cx);
    EXPECT_EQ(S_OK, Call(1, DISPATCH_METHOD, {str(L"'held'")}, &result));
    EXPECT_EQ("bstr:held", result);
    // The token from suspendRequest must be handed back to resumeRequest before endRequest. The
    // second call runs while the request is suspended.
    int token = api->suspendRequest(cx);
    EXPECT_EQ(S_OK, Call(1, DISPATCH_METHOD, {str(L"'suspended'")}, &result));
    EXPECT_EQ("bstr:suspended", result);
    api->resumeRequest(cx, token);
    api->endRequest(cx);
    hostLeave(host);
    // Neither nested call may break the host's request rules.
    EXPECT_TRUE(Violations().empty()) << joinLines(Violations());
}

} // namespace
