/* host_test.cpp: the reference host's own value mapping and rule checks, which
   the module tests lean on, and the shared header's conversion of numbers. */
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host_fixture.h"

namespace {

// hostApi ignores its argument and returns the one process-wide table, so a null host is enough to
// reach the table that every hostCreate refills.
const HostModuleApi* api() { return hostApi(nullptr); }

TEST_F(HostTest, ScriptValuesMapToWordsByTheTagRules)
{
    // Each row pairs a script expression with the word it must evaluate to and the tag in the
    // word's low bits; tag 1 is the small-integer form (n << 1) | 1, so 0 gives 1 and 5 gives 11.
    struct Row {
        const char* script;
        ScriptValue word; /* 0 with a tag below: only the tag is fixed */
        ScriptValue tag;
    } rows[] = {
        {"undefined", VALUE_VOID, 1}, {"null", VALUE_NULL, 0},   {"false", VALUE_FALSE, 6},
        {"true", VALUE_TRUE, 6},      {"0", 1, 1},               {"5", 11, 1},
        {"-2", intToValue(-2), 1},    {"1073741823", intToValue(1073741823), 1},
        {"1073741824", 0, 2},         {"-1073741823", intToValue(-1073741823), 1},
        /* (n << 1) | 1 of -2^30 is the word of undefined */
        {"-1073741824", 0, 2},        {"-1073741825", 0, 2},
        {"1.5", 0, 2},                {"'abc'", 0, 4},           {"({})", 0, 0},
        {"[1]", 0, 0},                {"(function () {})", 0, 0},
    };
    // The entry keeps every word that hostEvalValue hands out valid until hostLeave, because the
    // host frees records only when its outermost entry closes.
    hostEnter(host);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        ScriptValue w = hostEvalValue(host, row.script);
        // The word is compared when the row fixes one, and for every small integer, including
        // undefined's row; null is named so that its word is compared even if VALUE_NULL is zero.
        if (row.word || row.tag == 1 || !strcmp(row.script, "null")) {
            EXPECT_EQ(row.word, w);
        }
        // Integers other than undefined's row, and number records, must read back as the number
        // the script text spells; atof turns "1.5" into 1.5 and "-1073741824" into -2^30.
        if ((row.tag == 1 && row.word != VALUE_VOID) || row.tag == 2) {
            EXPECT_EQ(atof(row.script), api()->valueToNumber(hostContext(host), w)) << "the number itself";
        }
        // Small integers and booleans were already compared word for word, so only record kinds
        // reach the tag check.
        if (row.tag == 1 || row.tag == 6) continue;
        // For records the low bits are the record kind: 0 for objects, 2 for numbers and 4 for
        // strings.
        EXPECT_EQ(row.tag, w & VALUE_TAG_MASK);
        // null carries tag 0 like an object word, so it is excluded from the object check.
        if (row.tag == 0 && strcmp(row.script, "null")) {
            EXPECT_TRUE(valueIsObject(w));
        }
    }
    // wordFromValue looks objects up by their engine address within one entry, so the global
    // object reached two ways gives one word.
    ScriptValue a = hostEvalValue(host, "this");
    ScriptValue b = api()->getGlobalObject(hostContext(host));
    EXPECT_EQ(a, b) << "one object, one word";
    hostLeave(host);
}

TEST_F(HostTest, BytesSurviveTheRoundTripThroughScriptStrings)
{
    char bytes[256];
    for (int i = 0; i < 256; i++) bytes[i] = (char)i;
    ScriptContext cx = hostContext(host);
    hostEnter(host);
    // Each byte becomes the code unit of the same value, so all 256 bytes, including 0 and those
    // above 127, give a 256-unit string.
    ScriptValue s = api()->newStringFromBytes(cx, bytes, 256);
    EXPECT_EQ(256, api()->getStringLength(cx, s));
    const char* back = api()->getStringBytes(cx, s);
    EXPECT_EQ(0, memcmp(bytes, back, 256));
    // The property keeps the string alive in the engine after hostLeave frees the word, so the
    // script below can still read it.
    api()->defineProperty(cx, api()->getGlobalObject(cx), "bytes", s, 0, 0, PROPERTY_ENUMERATE);
    hostLeave(host);
    EXPECT_EQ("256 0 128 255", Run("bytes.length + ' ' + bytes.charCodeAt(0) + ' ' + bytes.charCodeAt(128) + ' ' + "
                                   "bytes.charCodeAt(255)"));

    hostEnter(host);
    // The script text holds 'a', U+00E9, one CJK unit and a surrogate pair, five UTF-16 units in
    // all.
    ScriptValue wide = hostEvalValue(host, "'a\\u00e9\\u4e2d\\ud83d\\ude00'");
    const wchar_t* units = api()->getStringChars(cx, wide);
    const wchar_t expected[] = {L'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(0, memcmp(expected, units, sizeof expected));
    EXPECT_EQ(5, api()->getStringLength(cx, wide));
    EXPECT_STREQ("a\xe9??\?", api()->getStringBytes(cx, wide)) << "units above 255 have no byte";
    // A null text makes newString take the wide text; hostValueToString gives the engine's own
    // bytes, so U+00E9 comes back as C3 A9 and U+4E2D as E4 B8 AD.
    EXPECT_EQ("a\xc3\xa9\xe4\xb8\xad", hostValueToString(host, api()->newString(cx, nullptr, L"a\u00e9\u4e2d")));
    // topToUnits treats undefined and null as empty text instead of "undefined" or "null".
    EXPECT_EQ(0, api()->getStringLength(cx, VALUE_VOID)) << "undefined reads as the empty text";
    EXPECT_STREQ("", api()->getStringBytes(cx, VALUE_NULL));
    hostLeave(host);
}

TEST_F(HostTest, PropertyReadsGiveTheirDefaults)
{
    ScriptContext cx = hostContext(host);
    hostEnter(host);
    ScriptObject o = hostEvalValue(host, "({n: 2.9, m: -2.9, u: undefined, s: 'x', z: 0})");
    // The default applies only when the read gives undefined; a present value is coerced, so z: 0
    // gives 0, not 7.
    EXPECT_EQ(2.9, api()->getNumberProperty(cx, o, "n", 7));
    // numberToInt truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(2, numberToInt(api()->getNumberProperty(cx, o, "n", 7)));
    EXPECT_EQ(-2, numberToInt(api()->getNumberProperty(cx, o, "m", 7)));
    EXPECT_EQ(7, api()->getNumberProperty(cx, o, "absent", 7));
    EXPECT_EQ(7, api()->getNumberProperty(cx, o, "u", 7));
    EXPECT_EQ(0, api()->getNumberProperty(cx, o, "z", 7));
    // An absent property returns the default pointer itself, here null.
    EXPECT_EQ(nullptr, api()->getStringProperty(cx, o, "absent", nullptr));
    EXPECT_STREQ("x", api()->getStringProperty(cx, o, "s", "d"));
    // A property that holds undefined counts as absent.
    EXPECT_STREQ(L"d", api()->getWideStringProperty(cx, o, "u", L"d"));
    // getPropertyValue has no default: an absent property reads as the word of undefined.
    EXPECT_EQ(VALUE_VOID, api()->getPropertyValue(cx, o, "absent"));
    hostLeave(host);
}

/* Script hands the natives any double. NaN, the infinities and everything
   beyond the int range give INT_MIN; the rest is truncated toward zero. */
TEST(ModuleConversions, NumberToIntIsDefinedForEveryDouble)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483647.9 truncates to INT_MAX and -2147483648.9 to INT_MIN, both in range; 2147483648.0
    // is one past the range and gives INT_MIN as an out-of-range value.
    struct Row {
        double number;
        int expected;
    } rows[] = {
        {nan, INT_MIN},           {inf, INT_MIN},           {-inf, INT_MIN},
        {2147483648.0, INT_MIN},  {-2147483649.0, INT_MIN}, {1e20, INT_MIN},
        {2.9, 2},                 {-2.9, -2},               {2147483647.9, INT_MAX},
        {-2147483648.9, INT_MIN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.number);
        EXPECT_EQ(row.expected, numberToInt(row.number));
    }
}

TEST_F(HostTest, DefinePropertyReplacesReadOnlyProperties)
{
    ScriptContext cx = hostContext(host);
    Run("var target = {};");
    hostEnter(host);
    ScriptObject o = hostEvalValue(host, "target");
    // Both definitions succeed because defineOwnProperty passes DUK_DEFPROP_FORCE and marks the
    // property configurable, so even a read-only property can be redefined.
    EXPECT_EQ(1, api()->defineProperty(cx, o, "h", intToValue(5), 0, 0, PROPERTY_ENUMERATE | PROPERTY_READONLY));
    EXPECT_EQ(1, api()->defineProperty(cx, o, "h", intToValue(6), 0, 0, PROPERTY_ENUMERATE | PROPERTY_READONLY));
    hostLeave(host);
    // Assigning 9 to the read-only property in non-strict eval code is ignored silently, so the
    // value stays 6, enumerable and not writable.
    EXPECT_EQ("6 true false", Run("target.h = 9; var d = Object.getOwnPropertyDescriptor(target, 'h');"
                                  "target.h + ' ' + d.enumerable + ' ' + d.writable"));
}

/* Natives of the test's own that break or keep the rules on purpose. */
int nativeSuspendedCall(ScriptContext cx, ScriptObject, unsigned, ScriptValue*, ScriptValue*)
{
    // newNumberValue is called while the request is suspended, which tableEntry records; the
    // balanced resume keeps checkBalanced quiet, so exactly one violation results.
    int token = api()->suspendRequest(cx);
    api()->newNumberValue(cx, 1);
    api()->resumeRequest(cx, token);
    return 1;
}

int nativeUnbalanced(ScriptContext cx, ScriptObject, unsigned, ScriptValue*, ScriptValue*)
{
    // The begun request is never ended, so checkBalanced in callNative reports it and cuts the
    // request stack back.
    api()->beginRequest(cx);
    return 1;
}

int nativeForeignFree(ScriptContext cx, ScriptObject, unsigned, ScriptValue*, ScriptValue*)
{
    // A static buffer never came from allocMemory, so freeMemory finds no record of it.
    static char notOurs[8];
    api()->freeMemory(cx, notOurs);
    return 1;
}

int nativeLeak(ScriptContext cx, ScriptObject, unsigned, ScriptValue*, ScriptValue*)
{
    // The block stays in the host's allocation map until hostDestroy reports it.
    api()->allocMemory(cx, 16);
    return 1;
}

int nativeFails(ScriptContext cx, ScriptObject, unsigned argc, ScriptValue* argv, ScriptValue*)
{
    // Returning 0 after the report makes callNative raise this report's text as the script error;
    // argc is the number of arguments the script passed.
    api()->reportError(cx, "fails: %d %s", (int)argc, api()->getStringBytes(cx, argv[0]));
    return 0;
}

int nativeNested(ScriptContext cx, ScriptObject, unsigned, ScriptValue*, ScriptValue* rval)
{
    // beginRequest and resumeRequest are the only table calls that tableEntry accepts while
    // suspended, so the callback starts by beginning a request.
    int token = api()->suspendRequest(cx);
    api()->beginRequest(cx); /* a callback while suspended, as a window procedure does */
    ScriptValue result = VALUE_VOID;
    // The inner request stands above the suspension, so this call breaks no rule; callNative's own
    // entry keeps the depth above zero, so the result word survives endRequest.
    api()->evaluateScript(cx, "label", "'in' + 'ner'", &result);
    *rval = result;
    api()->endRequest(cx);
    api()->resumeRequest(cx, token);
    return 1;
}

// Entries are name, native, nargs, flags and extra; the all-zero entry ends the table, since
// putMethods stops at a null name. The host keeps pointers to these entries, so the table must
// outlive its use.
const MethodSpec testMethods[] = {
    {"suspendedCall", nativeSuspendedCall, 0, 0, 0},
    {"unbalanced", nativeUnbalanced, 0, 0, 0},
    {"foreignFree", nativeForeignFree, 0, 0, 0},
    {"leak", nativeLeak, 0, 0, 0},
    {"fails", nativeFails, 1, 0, 0},
    {"nested", nativeNested, 0, 0, 0},
    {0, 0, 0, 0, 0},
};

class HostRulesTest : public HostTest {
protected:
    // The methods sit on a plain object T on the global object, defined inside an entry because
    // table calls at depth 0 are violations.
    void SetUp() override
    {
        HostTest::SetUp();
        ScriptContext cx = hostContext(host);
        hostEnter(host);
        ScriptObject t = api()->newObject(cx, 0);
        api()->defineMethods(cx, t, testMethods);
        api()->defineProperty(cx, api()->getGlobalObject(cx), "T", t, 0, 0, PROPERTY_ENUMERATE);
        hostLeave(host);
    }

    /* Runs one call and gives the violations it caused, clearing them. */
    std::vector<std::string> ViolationsOf(const std::string& script)
    {
        std::string out;
        // The call's success does not matter here: a native that breaks a rule still records the
        // violation before the script goes on or throws.
        hostRun(host, script, &out);
        std::vector<std::string> v = Violations();
        // Clearing the list keeps these intended violations out of TearDown's check.
        Violations().clear();
        return v;
    }
};

TEST_F(HostRulesTest, BrokenRulesAreRecorded)
{
    struct Row {
        const char* script;
        const char* expected; /* part of the violation text */
    } rows[] = {
        {"T.suspendedCall()", "newNumberValue: table call while the request is suspended"},
        {"T.unbalanced()", "unbalanced requests"},
        {"T.foreignFree()", "freeMemory: memory that allocMemory did not give"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        std::vector<std::string> v = ViolationsOf(row.script);
        // Each native breaks exactly one rule, so each call must leave exactly one violation.
        ASSERT_EQ(1u, v.size()) << joinLines(v);
        EXPECT_NE(std::string::npos, v[0].find(row.expected)) << v[0];
    }
    EXPECT_TRUE(ViolationsOf("T.nested()").empty()) << "a callback inside a suspension keeps the rules";
    // The word the nested evaluation gave is pushed back as the method's result.
    EXPECT_EQ("inner", Run("T.nested()"));
}

TEST_F(HostRulesTest, MemoryLeftOverIsReportedAtShutdown)
{
    Run("T.leak()");
    // The native's 16-byte block is the only allocation still outstanding.
    EXPECT_EQ(1u, hostLiveAllocations(host));
    // The host is destroyed here to read its list, and a new one is made because TearDown destroys
    // whatever host is set; hostCreate aborts while another host is alive.
    std::vector<std::string> broken = hostDestroy(host);
    host = hostCreate();
    ASSERT_EQ(1u, broken.size());
    EXPECT_NE(std::string::npos, broken[0].find("allocMemory never given back")) << broken[0];
}

TEST_F(HostRulesTest, ANativeReturningZeroRaisesItsLastReport)
{
    // argc is 2 for two arguments; the thrown error turns into text with the engine's "Error: "
    // prefix, while the report holds the bare text.
    EXPECT_EQ("Error: fails: 2 abc", RunFails("T.fails('abc', 2)"));
    EXPECT_EQ("fails: 2 abc", Reports().back());
    // A failing native raises an ordinary script error that try and catch can handle.
    EXPECT_EQ("caught", Run("try { T.fails(1); 'no' } catch (e) { 'caught' }"));
}

/* A class of the test's own, as the MQTT and Serial modules register theirs. */
int g_constructed, g_finalized;

int counterConstruct(ScriptContext cx, ScriptObject thisObj, unsigned, ScriptValue*, ScriptValue*)
{
    // Each constructed object gets a numbered heap record as its private data: the first is 1, the
    // second 2.
    int* record = (int*)malloc(sizeof(int));
    *record = ++g_constructed;
    api()->setPrivate(cx, thisObj, record);
    return 1;
}

void counterFinalize(ScriptContext cx, ScriptObject obj)
{
    int* record = (int*)api()->getPrivate(cx, obj);
    if (!record) return;
    // Clearing the private data before freeing it means a later getPrivate on the same object
    // gives null instead of freed memory.
    api()->setPrivate(cx, obj, nullptr);
    free(record);
    g_finalized++;
}

int counterNumber(ScriptContext cx, ScriptObject thisObj, unsigned, ScriptValue*, ScriptValue* rval)
{
    int* record = (int*)api()->getPrivate(cx, thisObj);
    *rval = intToValue(record ? *record : -1);
    return 1;
}

const MethodSpec counterMethods[] = {{"number", counterNumber, 0, 0, 0}, {0, 0, 0, 0, 0}};
// The static method table holds only its terminator.
const MethodSpec noMethods[] = {{0, 0, 0, 0, 0}};

/* Class Counter in a host, its counts at zero. */
void defineCounter(ScriptHost* host)
{
    // The counters are globals, so they are reset for each test that defines the class.
    g_constructed = g_finalized = 0;
    hostEnter(host);
    EXPECT_NE(nullptr, api()->defineClass(hostContext(host), "Counter", counterConstruct, 0, nullptr,
                                          counterMethods, nullptr, noMethods, counterFinalize));
    hostLeave(host);
}

TEST_F(HostTest, ClassesGetConstructorMethodsPrivateDataAndFinalizers)
{
    defineCounter(host);
    EXPECT_EQ("1 2", Run("var a = new Counter(); var b = new Counter(); a.number() + ' ' + b.number()"));
    // A plain object passed as this has no private record, so number() gives -1; that object was
    // never constructed, so it is never finalized either.
    EXPECT_EQ("-1", Run("Counter.prototype.number.call({})")) << "an object without a record";
    // hostFinalizerCount counts only calls that reached the class finalizer, so it must grow by
    // exactly one for the collected a.
    int before = hostFinalizerCount(host);
    Run("a = null; gc(); gc();");
    EXPECT_EQ(1, g_finalized) << "collected object finalized";
    EXPECT_EQ(before + 1, hostFinalizerCount(host)) << "finalized once, not rescued by the host";
    // b is still referenced, so only the destruction of the heap finalizes it, raising the count
    // to 2.
    std::vector<std::string> broken = hostDestroy(host);
    host = hostCreate();
    EXPECT_TRUE(broken.empty()) << joinLines(broken);
    EXPECT_EQ(2, g_finalized) << "the object left at shutdown is finalized too";
}

TEST_F(HostTest, AnObjectMadeFromAnInstanceHoldsNoRecordAndIsNotFinalizedByTheClass)
{
    defineCounter(host);
    // Each made object inherits number() and the class finalizer through its prototype, but
    // getPrivate reads only own properties, so all three give -1.
    EXPECT_EQ("-1 -1 -1", Run("var b = new Counter();"
                              "var made = [Object.create(b), Object.setPrototypeOf({}, b), Object.create(Object.create(b))];"
                              "made.map(function (x) { return x.number(); }).join(' ')"));
    int before = hostFinalizerCount(host);
    Run("made = null; gc(); gc();");
    // finalizerTrampoline checks the object's own class mark, so the inherited finalizer does
    // nothing for objects that the constructor did not make.
    EXPECT_EQ(before, hostFinalizerCount(host)) << "no finalizer ran for them";
    EXPECT_EQ(0, g_finalized);
    EXPECT_EQ("1", Run("b.number()")) << "the instance keeps its record";
}

} // namespace

namespace {

/* The method table layout the host reads: 16 bytes an entry in the 32-bit build. */
TEST(HostLayout, MethodSpecIsTwoPointersAndTwoHalfWordsAndAWord)
{
    // Two pointers (name and native) come first, then two 16-bit fields and a 32-bit word, which
    // in the 32-bit build is 8 + 2 + 2 + 4 = 16 bytes.
    EXPECT_EQ(2 * sizeof(void*), offsetof(MethodSpec, nargs));
    EXPECT_EQ(2 * sizeof(void*) + 2, offsetof(MethodSpec, flags));
    EXPECT_EQ(2 * sizeof(void*) + 4, offsetof(MethodSpec, extra));
    EXPECT_EQ(2 * sizeof(void*) + 8, sizeof(MethodSpec));
    if (sizeof(void*) == 4) {
        EXPECT_EQ(16u, sizeof(MethodSpec));
    }
    // The table must be exactly 33 pointer-sized entries, the size modules read.
    EXPECT_EQ(33 * sizeof(void*), sizeof(HostModuleApi));
}

} // namespace
