/* script_host.cpp: the reference host over Duktape. It implements every entry of
   the module table, maps value words by the tag rules and enforces the rules the
   modules must keep (requests, suspension, memory, contexts). */
#include "script_host.h"

#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <unordered_map>

#include "duktape.h"

// The kinds are also the low tag bits of a record's word, so an object word is the record's
// address itself, a number word is address | 2 and a string word is address | 4.
enum RecordKind { RECORD_OBJECT = 0, RECORD_NUMBER = 2, RECORD_STRING = 4 };

/* A value handed out as a word: 8-byte aligned, tagged with its kind. */
struct alignas(8) ValueRecord {
    // One of RecordKind; liveRecords holds it too, so pushWord can check that a word's tag matches
    // its record.
    int kind;
    int stashIndex; /* objects and strings: slot in the stash array */
    // Used only by number records; objects and strings live in the stash instead.
    double number;
};

struct ScriptContextRecord {
    // tableEntry compares both the address and this value to spot a context the host never gave.
    unsigned magic;
};

struct ScriptHost {
    duk_context* ctx;
    int depth;                     /* open entries: natives, requests, test entries */
    std::string requestStack;      /* 'b' begun, 's' suspended, innermost last */
    // One token per 's' in requestStack, in the same order; resumeRequest checks the innermost.
    std::vector<int> suspendTokens;
    // Only grows during a host's life, so every suspension gets a token that no other suspension
    // has.
    int nextToken;
    // The next free index of the stash array; it goes back to 0 whenever the array is replaced.
    int stashCount;
    // Every record made since the outermost entry opened; all are freed together when it closes.
    std::vector<ValueRecord*> records;
    // Engine address of an object to its record, so one object gets one word within an entry.
    std::unordered_map<void*, ValueRecord*> objectRecords;
    // Records whose words are still valid, with their kinds; a finalized object is removed here
    // before the entry closes.
    std::unordered_map<ValueRecord*, int> liveRecords;
    // Text buffers returned to modules, freed when the outermost entry closes.
    std::vector<void*> texts;
    // Blocks handed out by allocMemory with the size asked for; what remains at shutdown is a
    // violation.
    std::unordered_map<void*, size_t> allocations;
    std::vector<std::string> reports, violations, scriptErrors, conversionErrors, callLog;
    bool logCalls;
    // Count of class finalizers actually run, as hostFinalizerCount reports.
    int finalizers;
};

static const unsigned CONTEXT_MAGIC = 0x5c0b7e11u;
/* One context record and one table for the process: modules keep both in
   globals for as long as they stay loaded, across the hosts a test makes. */
static ScriptContextRecord g_context = {CONTEXT_MAGIC};
static HostModuleApi g_api;
// The one live host; table functions find it here, since modules pass only the context.
static ScriptHost* g_host;

// The keys beginning with byte 0xFF are Duktape hidden keys that script does not see.
static const char* const HIDDEN_SPEC = "\xff" "spec";
static const char* const HIDDEN_CTOR = "\xff" "ctor";
static const char* const HIDDEN_FINALIZER = "\xff" "finalizer";
static const char* const HIDDEN_CLASS = "\xff" "class";
static const char* const HIDDEN_PRIVATE = "\xff" "private";
// A plain name, but it lives on the heap stash, which script cannot reach.
static const char* const HIDDEN_VALUES = "values";

/* ---- rules and bookkeeping ---- */

static void violation(ScriptHost* h, const std::string& text)
{
    // With no host there is nowhere to record, so the violation is dropped.
    if (h) h->violations.push_back(text);
}

// Every table function starts here and goes on even after a violation; it returns null only when
// no host exists. The depth check counts every open entry, so a native's own entry or a test's
// hostEnter also permits table calls.
static ScriptHost* tableEntry(ScriptContext cx, const char* name)
{
    ScriptHost* h = g_host;
    if (!h) return nullptr;
    if (cx != &g_context || cx->magic != CONTEXT_MAGIC)
        violation(h, std::string(name) + ": called with a context the host never gave");
    if (h->logCalls) h->callLog.push_back(name);
    bool resuming = !strcmp(name, "resumeRequest") || !strcmp(name, "beginRequest");
    if (!resuming && !h->requestStack.empty() && h->requestStack.back() == 's')
        violation(h, std::string(name) + ": table call while the request is suspended");
    if (h->depth == 0 && strcmp(name, "beginRequest"))
        violation(h, std::string(name) + ": table call outside any request");
    return h;
}

static void resetStash(ScriptHost* h)
{
    // Replacing the values array with an empty one drops every reference the host held, so the
    // engine may collect values no script still holds.
    duk_push_heap_stash(h->ctx);
    duk_push_array(h->ctx);
    duk_put_prop_string(h->ctx, -2, HIDDEN_VALUES);
    duk_pop(h->ctx);
    h->stashCount = 0;
}

static void enterEntry(ScriptHost* h) { h->depth++; }

/* A map's clear() costs as much as the most buckets it ever had, and every entry
   closes (each finalizer at a script's end among them): an empty map is left
   alone, and a map with entries gives its buckets back with them. */
template <class Map> static void emptyMap(Map& map)
{
    // Swapping with a fresh map frees the buckets; clearing would keep them.
    if (!map.empty()) Map().swap(map);
}

/* Text and value words live until the outermost entry closes. */
static void leaveEntry(ScriptHost* h)
{
    if (--h->depth > 0) return;
    // Clamps the depth at zero if leaves outnumber entries.
    h->depth = 0;
    // Every word and text handed out becomes invalid here, so a module must not keep one past the
    // outermost entry.
    for (ValueRecord* r : h->records) free(r);
    h->records.clear();
    emptyMap(h->objectRecords);
    emptyMap(h->liveRecords);
    for (void* t : h->texts) free(t);
    h->texts.clear();
    resetStash(h);
}

/* ---- text conversions ---- */

static void appendUtf8Unit(std::string& out, unsigned cp)
{
    // Encodes one unit up to 0xFFFF in one to three bytes; a surrogate is encoded on its own, as
    // the engine's CESU-8 form expects. For example, 0xE9 gives C3 A9.
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

/* Engine text (CESU-8, possibly with 4-byte sequences) to UTF-16 code units. */
static std::u16string decodeEngineText(const char* s, size_t n)
{
    std::u16string out;
    out.reserve(n);
    const unsigned char* p = (const unsigned char*)s;
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i], cp;
        size_t len;
        // The lead byte sets the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
        // three, anything else four.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else { cp = c & 0x07; len = 4; }
        // A sequence cut off by the end of the text uses only the bytes that remain.
        if (i + len > n) len = n - i;
        for (size_t k = 1; k < len; k++) cp = (cp << 6) | (p[i + k] & 0x3F);
        i += len;
        // A four-byte sequence gives a code point above 0xFFFF, which is split into a surrogate
        // pair: U+1F600 becomes D83D DE00.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out += (char16_t)(0xD800 | (cp >> 10));
            out += (char16_t)(0xDC00 | (cp & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

static void pushLatin1(duk_context* ctx, const char* bytes, size_t n)
{
    std::string s;
    s.reserve(n + n / 4);
    // Each byte is taken as the code unit of the same value, so byte 0xE9 becomes U+00E9, not part
    // of a UTF-8 sequence.
    for (size_t i = 0; i < n; i++) appendUtf8Unit(s, (unsigned char)bytes[i]);
    duk_push_lstring(ctx, s.data(), s.size());
}

static void pushUtf16(duk_context* ctx, const wchar_t* text)
{
    std::string s;
    // Each wchar_t unit is encoded alone, so a surrogate pair becomes two three-byte sequences,
    // the form decodeEngineText joins back.
    for (const wchar_t* p = text; *p; p++) appendUtf8Unit(s, (unsigned)(uint16_t)*p);
    duk_push_lstring(ctx, s.data(), s.size());
}

static char* keepText8(ScriptHost* h, const std::u16string& units)
{
    char* t = (char*)malloc(units.size() + 1);
    // Units above 255 have no byte and become '?'.
    for (size_t i = 0; i < units.size(); i++) t[i] = units[i] < 256 ? (char)units[i] : '?';
    t[units.size()] = 0;
    // The host owns the buffer; the pointer stays valid until the outermost entry closes.
    h->texts.push_back(t);
    return t;
}

static wchar_t* keepText16(ScriptHost* h, const std::u16string& units)
{
    wchar_t* t = (wchar_t*)malloc((units.size() + 1) * sizeof(wchar_t));
    for (size_t i = 0; i < units.size(); i++) t[i] = (wchar_t)units[i];
    t[units.size()] = 0;
    h->texts.push_back(t);
    return t;
}

/* ---- protected coercions: no engine error may unwind through our frames ---- */

static duk_ret_t coerceToString(duk_context* ctx, void*)
{
    // It runs under duk_safe_call, so a toString that throws cannot unwind through C++ frames.
    duk_to_string(ctx, -1);
    return 1;
}

static duk_ret_t coerceToNumber(duk_context* ctx, void*)
{
    duk_to_number(ctx, -1);
    return 1;
}

/* A conversion threw (a toString or valueOf, a Symbol): its error, as text,
   joins the record in place of the value on top. */
static void noteFailedConversion(ScriptHost* h)
{
    // The failed safe call leaves the error in place of the value; turning it into text safely and
    // popping it leaves the stack as a successful conversion would.
    h->conversionErrors.push_back(duk_safe_to_string(h->ctx, -1));
    duk_pop(h->ctx);
}

/* Replaces the value on top with its text (undefined and null give ""). A
   value that script cannot turn into text gives none here either. */
static std::u16string topToUnits(ScriptHost* h)
{
    // Every path pops exactly the one value on top, so callers push one value and take the text.
    duk_context* ctx = h->ctx;
    if (duk_is_undefined(ctx, -1) || duk_is_null(ctx, -1)) {
        duk_pop(ctx);
        return std::u16string();
    }
    /* The engine keeps a Symbol as a string, but its conversion throws. */
    bool isText = duk_is_string(ctx, -1) && !duk_is_symbol(ctx, -1);
    // Strings skip coercion; every other value goes through the engine's string conversion, which
    // may call script.
    if (!isText && duk_safe_call(ctx, coerceToString, nullptr, 1, 1) != 0) {
        noteFailedConversion(h);
        return std::u16string();
    }
    duk_size_t n = 0;
    // s is guarded in case no string is on top.
    const char* s = duk_get_lstring(ctx, -1, &n);
    std::u16string units = decodeEngineText(s ? s : "", s ? n : 0);
    duk_pop(ctx);
    return units;
}

static double topToNumber(ScriptHost* h)
{
    // A throwing valueOf gives NaN, with its error recorded.
    if (duk_safe_call(h->ctx, coerceToNumber, nullptr, 1, 1) != 0) {
        noteFailedConversion(h);
        return NAN;
    }
    double d = duk_get_number(h->ctx, -1);
    duk_pop(h->ctx);
    return d;
}

/* ---- value words ---- */

static ScriptValue newRecord(ScriptHost* h, int kind)
{
    // The word is the record's address with the kind ORed into its low bits; masking with
    // ~VALUE_TAG_MASK gives the address back.
    ValueRecord* r = (ValueRecord*)malloc(sizeof(ValueRecord));
    r->kind = kind;
    r->stashIndex = -1;
    r->number = 0;
    h->records.push_back(r);
    h->liveRecords[r] = kind;
    return (ScriptValue)r | (ScriptValue)kind;
}

static void stashTop(ScriptHost* h, ValueRecord* r)
{
    // After the stash and its array are pushed, the value sits at -3; it is copied into the next
    // slot and both helpers are popped, leaving the value where it was.
    duk_push_heap_stash(h->ctx);
    duk_get_prop_string(h->ctx, -1, HIDDEN_VALUES);
    duk_dup(h->ctx, -3);
    r->stashIndex = h->stashCount++;
    duk_put_prop_index(h->ctx, -2, (duk_uarridx_t)r->stashIndex);
    duk_pop_2(h->ctx);
}

/* The word for the engine value at idx (the value stays on the stack). */
static ScriptValue wordFromValue(ScriptHost* h, duk_idx_t idx)
{
    duk_context* ctx = h->ctx;
    // Normalized because the pushes below would shift a negative index.
    idx = duk_normalize_index(ctx, idx);
    if (duk_is_undefined(ctx, idx)) return VALUE_VOID;
    if (duk_is_null(ctx, idx)) return VALUE_NULL;
    if (duk_is_boolean(ctx, idx)) return duk_get_boolean(ctx, idx) ? VALUE_TRUE : VALUE_FALSE;
    if (duk_is_number(ctx, idx)) {
        /* For -2^30, (n << 1) | 1 would be VALUE_VOID, the word of undefined:
           it goes as a number record, like every number outside 31 bits. */
        double d = duk_get_number(ctx, idx);
        // For example, 1073741823 becomes a small word, while 1073741824, -1073741824, 1.5 and -0
        // become number records; -0 is kept as a record because a small word would read back as
        // +0.
        if (d > -1073741824.0 && d <= 1073741823.0 && d == std::floor(d) && !(d == 0 && std::signbit(d)))
            return intToValue((int)d);
        ScriptValue w = newRecord(h, RECORD_NUMBER);
        ((ValueRecord*)(w & ~VALUE_TAG_MASK))->number = d;
        return w;
    }
    if (duk_is_string(ctx, idx)) {
        ScriptValue w = newRecord(h, RECORD_STRING);
        duk_dup(ctx, idx);
        stashTop(h, (ValueRecord*)(w & ~VALUE_TAG_MASK));
        duk_pop(ctx);
        return w;
    }
    if (duk_is_object(ctx, idx)) {
        void* heapptr = duk_get_heapptr(ctx, idx);
        auto found = h->objectRecords.find(heapptr);
        // An object already seen in this entry gives its first word; the tag is 0, so the record
        // pointer is the word.
        if (found != h->objectRecords.end()) return (ScriptValue)found->second;
        ScriptValue w = newRecord(h, RECORD_OBJECT);
        ValueRecord* r = (ValueRecord*)w;
        duk_dup(ctx, idx);
        stashTop(h, r);
        duk_pop(ctx);
        h->objectRecords[heapptr] = r;
        return w;
    }
    // Types not handled above (buffers, pointers and the like) become undefined.
    return VALUE_VOID;
}

/* Pushes the engine value of a word; a word the host never gave is a violation. */
static void pushWord(ScriptHost* h, ScriptValue v, const char* who)
{
    duk_context* ctx = h->ctx;
    if (v == VALUE_VOID) { duk_push_undefined(ctx); return; }
    // The shift undoes intToValue: 11 gives 5. The word of undefined is tested first, since it
    // also has bit 0 set.
    if (v & 1) { duk_push_int(ctx, (int32_t)(uint32_t)v >> 1); return; }
    if (v == VALUE_NULL) { duk_push_null(ctx); return; }
    // Tag 6 words are the two booleans; valueIsTruthy tells which.
    if ((v & VALUE_TAG_MASK) == 6) { duk_push_boolean(ctx, valueIsTruthy(v)); return; }
    ValueRecord* r = (ValueRecord*)(v & ~VALUE_TAG_MASK);
    auto found = h->liveRecords.find(r);
    // The word must belong to a live record and its tag must match the record's kind; otherwise
    // undefined is pushed in its place.
    if (found == h->liveRecords.end() || (ScriptValue)found->second != (v & VALUE_TAG_MASK)) {
        violation(h, std::string(who) + ": a value word the host did not hand out (or no longer valid)");
        duk_push_undefined(ctx);
        return;
    }
    if (r->kind == RECORD_NUMBER) { duk_push_number(ctx, r->number); return; }
    // Reads stash[index], then removes the array and the stash under it, leaving only the value.
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, HIDDEN_VALUES);
    duk_get_prop_index(ctx, -1, (duk_uarridx_t)r->stashIndex);
    duk_remove(ctx, -2);
    duk_remove(ctx, -2);
}

/* Pushes the object of a word; false (nothing pushed) when it is no object. */
static bool pushObject(ScriptHost* h, ScriptObject obj, const char* who)
{
    // A null word passes the tag test, but it pushes null, which fails the object test and returns
    // false without a violation.
    if (!valueIsObject(obj)) {
        violation(h, std::string(who) + ": used a word that is not an object as an object");
        return false;
    }
    pushWord(h, obj, who);
    if (!duk_is_object(h->ctx, -1)) {
        duk_pop(h->ctx);
        return false;
    }
    return true;
}

struct PropertyRead {
    const char* name;
};

static duk_ret_t readProperty(duk_context* ctx, void* udata)
{
    duk_get_prop_string(ctx, -1, ((PropertyRead*)udata)->name);
    return 1;
}

/* Pushes obj[name] (undefined when absent or when the read throws). */
static bool pushProperty(ScriptHost* h, ScriptObject obj, const char* name, const char* who)
{
    if (!pushObject(h, obj, who)) {
        duk_push_undefined(h->ctx);
        return false;
    }
    // A null name reads the property "".
    PropertyRead read = {name ? name : ""};
    // A getter that throws turns into undefined instead of an engine error.
    if (duk_safe_call(h->ctx, readProperty, &read, 1, 1) != 0) {
        duk_pop(h->ctx);
        duk_push_undefined(h->ctx);
    }
    // Exactly one value is left on the stack either way; false means only that obj was no object.
    return true;
}

/* ---- the table ---- */

static ScriptValue api_getPropertyValue(ScriptContext cx, ScriptObject obj, const char* name)
{
    ScriptHost* h = tableEntry(cx, "getPropertyValue");
    if (!h) return VALUE_VOID;
    // The property value is popped after it has its word; strings and objects stay alive through
    // the stash.
    pushProperty(h, obj, name, "getPropertyValue");
    ScriptValue w = wordFromValue(h, -1);
    duk_pop(h->ctx);
    return w;
}

static const char* api_getStringBytes(ScriptContext cx, ScriptValue value)
{
    ScriptHost* h = tableEntry(cx, "getStringBytes");
    if (!h) return "";
    pushWord(h, value, "getStringBytes");
    // The returned text is the host's and stays valid until the outermost entry closes.
    return keepText8(h, topToUnits(h));
}

static const wchar_t* api_getStringChars(ScriptContext cx, ScriptValue value)
{
    ScriptHost* h = tableEntry(cx, "getStringChars");
    if (!h) return L"";
    pushWord(h, value, "getStringChars");
    return keepText16(h, topToUnits(h));
}

static int api_getStringLength(ScriptContext cx, ScriptValue value)
{
    ScriptHost* h = tableEntry(cx, "getStringLength");
    if (!h) return 0;
    pushWord(h, value, "getStringLength");
    // The length counts UTF-16 units, so a surrogate pair counts 2.
    return (int)topToUnits(h).size();
}

static double api_valueToNumber(ScriptContext cx, ScriptValue value)
{
    ScriptHost* h = tableEntry(cx, "valueToNumber");
    if (!h) return 0;
    pushWord(h, value, "valueToNumber");
    return topToNumber(h);
}

static double api_getNumberProperty(ScriptContext cx, ScriptObject obj, const char* name, double def)
{
    ScriptHost* h = tableEntry(cx, "getNumberProperty");
    if (!h) return def;
    pushProperty(h, obj, name, "getNumberProperty");
    // Only undefined falls back to the default; null, for example, coerces to 0.
    if (duk_is_undefined(h->ctx, -1)) {
        duk_pop(h->ctx);
        return def;
    }
    return topToNumber(h);
}

static const char* api_getStringProperty(ScriptContext cx, ScriptObject obj, const char* name, const char* def)
{
    ScriptHost* h = tableEntry(cx, "getStringProperty");
    if (!h) return def;
    pushProperty(h, obj, name, "getStringProperty");
    if (duk_is_undefined(h->ctx, -1)) {
        duk_pop(h->ctx);
        return def;
    }
    return keepText8(h, topToUnits(h));
}

static const wchar_t* api_getWideStringProperty(ScriptContext cx, ScriptObject obj, const char* name,
                                                const wchar_t* def)
{
    ScriptHost* h = tableEntry(cx, "getWideStringProperty");
    if (!h) return def;
    pushProperty(h, obj, name, "getWideStringProperty");
    if (duk_is_undefined(h->ctx, -1)) {
        duk_pop(h->ctx);
        return def;
    }
    return keepText16(h, topToUnits(h));
}

static ScriptValue wordOfTop(ScriptHost* h)
{
    // Popping is safe because wordFromValue stashed any string or object the word refers to.
    ScriptValue w = wordFromValue(h, -1);
    duk_pop(h->ctx);
    return w;
}

static ScriptValue api_newString(ScriptContext cx, const char* text, const wchar_t* wideText)
{
    ScriptHost* h = tableEntry(cx, "newString");
    if (!h) return VALUE_VOID;
    // text wins over wideText and is read as Latin-1 bytes, not UTF-8; with neither, the empty
    // string.
    if (text) pushLatin1(h->ctx, text, strlen(text));
    else if (wideText) pushUtf16(h->ctx, wideText);
    else duk_push_string(h->ctx, "");
    return wordOfTop(h);
}

static ScriptValue api_newStringFromBytes(ScriptContext cx, const char* bytes, int count)
{
    ScriptHost* h = tableEntry(cx, "newStringFromBytes");
    if (!h) return VALUE_VOID;
    // Such input is a violation and gives the empty string instead of reading memory.
    if (count < 0 || (count > 0 && !bytes)) {
        violation(h, "newStringFromBytes: negative count or null bytes");
        count = 0;
    }
    pushLatin1(h->ctx, bytes ? bytes : "", (size_t)count);
    return wordOfTop(h);
}

static ScriptValue api_newNumberValue(ScriptContext cx, double number)
{
    ScriptHost* h = tableEntry(cx, "newNumberValue");
    if (!h) return VALUE_VOID;
    duk_push_number(h->ctx, number);
    return wordOfTop(h);
}

static int api_evaluateScript(ScriptContext cx, const char* label, const char* text, ScriptValue* result)
{
    ScriptHost* h = tableEntry(cx, "evaluateScript");
    if (!h) return 0;
    duk_context* ctx = h->ctx;
    duk_push_string(ctx, label ? label : "");
    pushLatin1(ctx, text ? text : "", text ? strlen(text) : 0);
    // Swapping puts the source below the label, the order duk_pcompile takes.
    duk_swap_top(ctx, -2);
    int rc = duk_pcompile(ctx, DUK_COMPILE_EVAL);
    if (rc == 0) rc = duk_pcall(ctx, 0);
    if (rc != 0) {
        // On failure the error's text goes to scriptErrors and result is left untouched.
        std::u16string units = topToUnits(h);
        h->scriptErrors.push_back(std::string(label ? label : "") + ": " + keepText8(h, units));
        return 0;
    }
    ScriptValue w = wordOfTop(h);
    if (result) *result = w;
    return 1;
}

// Its address is stored on the constructor function and on each instance, where
// finalizerTrampoline compares it.
struct ClassInfo {
    NativeFunction constructor;
    FinalizeFunction finalizer;
};

static duk_ret_t finalizerTrampoline(duk_context* ctx);
static duk_ret_t nativeTrampoline(duk_context* ctx);

static void putMethods(ScriptHost* h, duk_idx_t objIdx, const MethodSpec* methods)
{
    duk_context* ctx = h->ctx;
    objIdx = duk_normalize_index(ctx, objIdx);
    for (const MethodSpec* m = methods; m && m->name; m++) {
        // The host keeps the MethodSpec pointer, not a copy, under HIDDEN_SPEC, so the caller's
        // table must stay valid while the function can be called.
        duk_push_c_function(ctx, nativeTrampoline, DUK_VARARGS);
        duk_push_pointer(ctx, (void*)m);
        duk_put_prop_string(ctx, -2, HIDDEN_SPEC);
        duk_push_string(ctx, m->name);
        duk_swap_top(ctx, -2);
        // Methods are writable, configurable and not enumerable; DUK_DEFPROP_FORCE lets a later
        // table replace a method of the same name.
        duk_def_prop(ctx, objIdx, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE |
                                      DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_CLEAR_ENUMERABLE |
                                      DUK_DEFPROP_FORCE);
    }
}

static std::vector<ClassInfo*> g_classes;

static void* api_defineClass(ScriptContext cx, const char* name, NativeFunction constructor, int nargs,
                             const void* properties, const MethodSpec* methods, const void* staticProperties,
                             const MethodSpec* staticMethods, FinalizeFunction finalizer)
{
    (void)nargs;
    // nargs is unused because constructors run with no argument padding.
    ScriptHost* h = tableEntry(cx, "defineClass");
    if (!h) return nullptr;
    if (properties || staticProperties) violation(h, "defineClass: property tables are not supported");
    duk_context* ctx = h->ctx;
    ClassInfo* info = new ClassInfo{constructor, finalizer};
    g_classes.push_back(info);
    duk_push_c_function(ctx, nativeTrampoline, DUK_VARARGS);
    // The ClassInfo marks this function as a constructor for nativeTrampoline; method functions
    // carry HIDDEN_SPEC instead.
    duk_push_pointer(ctx, info);
    duk_put_prop_string(ctx, -2, HIDDEN_CTOR);
    duk_push_object(ctx);
    putMethods(h, -1, methods);
    // Instance methods go on the prototype, static methods on the constructor itself.
    duk_put_prop_string(ctx, -2, "prototype");
    putMethods(h, -1, staticMethods);
    duk_push_global_object(ctx);
    // With the global object below the constructor, the put sets global[name] and leaves the
    // global object, which is then popped.
    duk_swap_top(ctx, -2);
    duk_put_prop_string(ctx, -2, name ? name : "");
    duk_pop(ctx);
    return info;
}

static ScriptObject api_newObject(ScriptContext cx, void* classHandle)
{
    ScriptHost* h = tableEntry(cx, "newObject");
    if (!h) return VALUE_NULL;
    // A class handle is a violation; a plain object is made anyway.
    if (classHandle) violation(h, "newObject: only plain objects (class 0) are supported");
    duk_push_object(h->ctx);
    return wordOfTop(h);
}

static ScriptObject api_getGlobalObject(ScriptContext cx)
{
    ScriptHost* h = tableEntry(cx, "getGlobalObject");
    if (!h) return VALUE_NULL;
    duk_push_global_object(h->ctx);
    return wordOfTop(h);
}

static void* api_allocMemory(ScriptContext cx, size_t bytes)
{
    ScriptHost* h = tableEntry(cx, "allocMemory");
    if (!h) return nullptr;
    // Zero bytes still get a distinct non-null block, recorded with size 0.
    void* p = malloc(bytes ? bytes : 1);
    if (p) h->allocations[p] = bytes;
    return p;
}

static void api_freeMemory(ScriptContext cx, void* memory)
{
    ScriptHost* h = tableEntry(cx, "freeMemory");
    if (!h || !memory) return;
    auto found = h->allocations.find(memory);
    // A block freed twice is no longer in the map, so it is caught here too.
    if (found == h->allocations.end()) {
        violation(h, "freeMemory: memory that allocMemory did not give (or freed twice)");
        return;
    }
    h->allocations.erase(found);
    free(memory);
}

struct PropertyDefinition {
    const char* name;
    unsigned attributes;
};

static duk_ret_t defineOwnProperty(duk_context* ctx, void* udata)
{
    PropertyDefinition* def = (PropertyDefinition*)udata;
    duk_push_string(ctx, def->name);
    // Entered with [obj value]; the name is slid under the value so duk_def_prop finds obj at -3.
    duk_swap_top(ctx, -2);
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE;
    // Writable unless PROPERTY_READONLY; always configurable and forced, so a later definition can
    // replace a read-only property.
    if (!(def->attributes & PROPERTY_READONLY)) flags |= DUK_DEFPROP_WRITABLE;
    if (def->attributes & PROPERTY_ENUMERATE) flags |= DUK_DEFPROP_ENUMERABLE;
    duk_def_prop(ctx, -3, flags);
    return 0;
}

static int api_defineProperty(ScriptContext cx, ScriptObject obj, const char* name, ScriptValue value,
                              void* getter, void* setter, unsigned attributes)
{
    ScriptHost* h = tableEntry(cx, "defineProperty");
    if (!h) return 0;
    if (getter || setter) violation(h, "defineProperty: getters and setters are not supported");
    if (!pushObject(h, obj, "defineProperty")) return 0;
    pushWord(h, value, "defineProperty");
    PropertyDefinition def = {name ? name : "", attributes};
    // The safe call consumes obj and value and leaves one result or error, which is popped; rc 0
    // means the definition took effect.
    int rc = duk_safe_call(h->ctx, defineOwnProperty, &def, 2, 1);
    duk_pop(h->ctx);
    return rc == 0 ? 1 : 0;
}

static int api_defineMethods(ScriptContext cx, ScriptObject obj, const MethodSpec* methods)
{
    ScriptHost* h = tableEntry(cx, "defineMethods");
    if (!h) return 0;
    if (!pushObject(h, obj, "defineMethods")) return 0;
    putMethods(h, -1, methods);
    duk_pop(h->ctx);
    return 1;
}

static int api_setPrivate(ScriptContext cx, ScriptObject obj, void* data)
{
    ScriptHost* h = tableEntry(cx, "setPrivate");
    if (!h) return 0;
    if (!pushObject(h, obj, "setPrivate")) return 0;
    // Null data deletes the key, so getPrivate then gives null.
    if (data) {
        duk_push_pointer(h->ctx, data);
        duk_put_prop_string(h->ctx, -2, HIDDEN_PRIVATE);
    } else {
        duk_del_prop_string(h->ctx, -1, HIDDEN_PRIVATE);
    }
    duk_pop(h->ctx);
    return 1;
}

/* The pointer held by a hidden property of the object at idx itself, never one
   that it inherits through its prototype chain; null when it has none. */
static void* ownPointer(duk_context* ctx, duk_idx_t idx, const char* key)
{
    idx = duk_normalize_index(ctx, idx);
    duk_push_string(ctx, key);
    // The descriptor covers own properties only, so a prototype's pointer is never found; for a
    // missing key it is undefined and p stays null.
    duk_get_prop_desc(ctx, idx, 0);
    void* p = nullptr;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "value");
        p = duk_get_pointer(ctx, -1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return p;
}

/* A record belongs to the object it was set on: an object made from it, such as
   Object.create(obj), has none of its own. */
static void* api_getPrivate(ScriptContext cx, ScriptObject obj)
{
    ScriptHost* h = tableEntry(cx, "getPrivate");
    if (!h) return nullptr;
    if (!pushObject(h, obj, "getPrivate")) return nullptr;
    void* p = ownPointer(h->ctx, -1, HIDDEN_PRIVATE);
    duk_pop(h->ctx);
    return p;
}

static void api_reportError(ScriptContext cx, const char* format, ...)
{
    ScriptHost* h = tableEntry(cx, "reportError");
    if (!h) return;
    char small[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format ? format : "", args);
    va_end(args);
    if (n < 0) n = 0;
    // vsnprintf returns the full length even when truncated: a 600-character message gives n =
    // 600, so it is formatted again into 601 bytes and trimmed to 600.
    if ((size_t)n < sizeof small) {
        h->reports.push_back(small);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    va_start(args, format);
    vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    big.resize((size_t)n);
    h->reports.push_back(big);
}

static void api_beginRequest(ScriptContext cx)
{
    ScriptHost* h = tableEntry(cx, "beginRequest");
    if (!h) return;
    // The matching endRequest closes the entry opened here, so words made inside the request live
    // until then.
    h->requestStack.push_back('b');
    enterEntry(h);
}

static int api_suspendRequest(ScriptContext cx)
{
    ScriptHost* h = tableEntry(cx, "suspendRequest");
    if (!h) return 0;
    // Suspension leaves the depth as it is; only 's' is pushed, and the fresh token is returned.
    h->requestStack.push_back('s');
    h->suspendTokens.push_back(++h->nextToken);
    return h->nextToken;
}

static void api_resumeRequest(ScriptContext cx, int token)
{
    ScriptHost* h = tableEntry(cx, "resumeRequest");
    if (!h) return;
    if (h->requestStack.empty() || h->requestStack.back() != 's') {
        violation(h, "resumeRequest: no suspended request to resume");
        return;
    }
    // A wrong token is recorded, but the innermost suspension is resumed anyway.
    if (h->suspendTokens.back() != token) violation(h, "resumeRequest: token of another suspension");
    h->requestStack.pop_back();
    h->suspendTokens.pop_back();
}

static void api_endRequest(ScriptContext cx)
{
    ScriptHost* h = tableEntry(cx, "endRequest");
    if (!h) return;
    // Ending while suspended, or with nothing begun, changes neither stack.
    if (h->requestStack.empty() || h->requestStack.back() != 'b') {
        violation(h, "endRequest: no begun request to end");
        return;
    }
    h->requestStack.pop_back();
    leaveEntry(h);
}

static void fillTable()
{
    // Zeroing first leaves every entry not assigned below null.
    memset(&g_api, 0, sizeof g_api);
    g_api.getPropertyValue = api_getPropertyValue;
    g_api.getStringBytes = api_getStringBytes;
    g_api.getStringChars = api_getStringChars;
    g_api.getStringLength = api_getStringLength;
    g_api.valueToNumber = api_valueToNumber;
    g_api.getNumberProperty = api_getNumberProperty;
    g_api.getStringProperty = api_getStringProperty;
    g_api.getWideStringProperty = api_getWideStringProperty;
    g_api.newString = api_newString;
    g_api.newStringFromBytes = api_newStringFromBytes;
    g_api.newNumberValue = api_newNumberValue;
    g_api.evaluateScript = api_evaluateScript;
    g_api.defineClass = api_defineClass;
    g_api.newObject = api_newObject;
    g_api.getGlobalObject = api_getGlobalObject;
    g_api.allocMemory = api_allocMemory;
    g_api.freeMemory = api_freeMemory;
    g_api.defineProperty = api_defineProperty;
    g_api.defineMethods = api_defineMethods;
    g_api.setPrivate = api_setPrivate;
    g_api.getPrivate = api_getPrivate;
    g_api.reportError = api_reportError;
    g_api.beginRequest = api_beginRequest;
    g_api.suspendRequest = api_suspendRequest;
    g_api.resumeRequest = api_resumeRequest;
    g_api.endRequest = api_endRequest;
}

/* ---- calls from script into natives ---- */

/* Checks that a native left the request stack as it found it. */
static void checkBalanced(ScriptHost* h, size_t level, const char* who)
{
    if (h->requestStack.size() != level) {
        violation(h, std::string(who) + ": returned with unbalanced requests");
        // The request stack is set back to the length it had before the native ran, and the tokens
        // are cut to the number of suspensions that remain.
        h->requestStack.resize(level);
        h->suspendTokens.resize(std::count(h->requestStack.begin(), h->requestStack.end(), 's'));
    }
}

/* Runs one native; on failure fills message. Keeps all C++ state in this frame,
   so the caller can raise the engine error with nothing left to unwind. */
static int callNative(ScriptHost* h, NativeFunction fn, const char* who, unsigned nargs,
                      ClassInfo* constructing, char* message, size_t messageSize)
{
    duk_context* ctx = h->ctx;
    // The trampoline is varargs, so the stack top is the number of arguments the script passed.
    unsigned argc = (unsigned)duk_get_top(ctx);
    // The entry keeps the argument and this words valid for the whole native call and until rval
    // is pushed.
    enterEntry(h);
    size_t level = h->requestStack.size();
    size_t reportsBefore = h->reports.size();
    // argv is at least nargs long; missing arguments are undefined words.
    std::vector<ScriptValue> argv(argc > nargs ? argc : nargs, VALUE_VOID);
    for (unsigned i = 0; i < argc; i++) argv[i] = wordFromValue(h, (duk_idx_t)i);
    duk_push_this(ctx);
    // Before the constructor runs, the instance gets its own finalizer carrying the ClassInfo and
    // its own HIDDEN_CLASS mark, the mark finalizerTrampoline checks.
    if (constructing) {
        duk_push_c_function(ctx, finalizerTrampoline, 2);
        duk_push_pointer(ctx, constructing);
        duk_put_prop_string(ctx, -2, HIDDEN_FINALIZER);
        duk_set_finalizer(ctx, -2);
        duk_push_pointer(ctx, constructing);
        duk_put_prop_string(ctx, -2, HIDDEN_CLASS);
    }
    ScriptValue thisObj = wordFromValue(h, -1);
    duk_pop(ctx);
    ScriptValue rval = VALUE_VOID;
    // A null native counts as a failure.
    int ok = fn ? fn(&g_context, thisObj, argc, argv.data(), &rval) : 0;
    checkBalanced(h, level, who);
    if (ok) {
        // A constructor's rval is ignored: the trampoline returns 0, so new gives the instance.
        if (!constructing) pushWord(h, rval, who);
    } else {
        // Only a report made during this call names the error.
        std::string text = h->reports.size() > reportsBefore ? h->reports.back()
                                                             : std::string(who) + " failed without a report";
        snprintf(message, messageSize, "%s", text.c_str());
    }
    // leaveEntry comes after pushWord, so rval's record is still live when it is read.
    leaveEntry(h);
    return ok;
}

static duk_ret_t nativeTrampoline(duk_context* ctx)
{
    ScriptHost* h = g_host;
    char message[1024];
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, HIDDEN_SPEC);
    const MethodSpec* spec = (const MethodSpec*)duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, HIDDEN_CTOR);
    ClassInfo* info = (ClassInfo*)duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
    int ok;
    if (info) {
        // Calling a class without new raises a TypeError before any native runs.
        if (!duk_is_constructor_call(ctx)) return duk_error(ctx, DUK_ERR_TYPE_ERROR, "class constructor needs new");
        ok = callNative(h, info->constructor, "constructor", 0, info, message, sizeof message);
        if (ok) return 0;
    } else {
        ok = callNative(h, spec->call, spec->name, spec->nargs, nullptr, message, sizeof message);
        if (ok) return 1;
    }
    // duk_error does not return; callNative has already returned, and message is a plain array, so
    // no C++ object here is skipped.
    return duk_error(ctx, DUK_ERR_ERROR, "%s", message);
}

/* Drops the host's own reference to an object being finalized, so that the stash
   does not rescue it (a rescued object would be finalized again later); its word
   is no longer valid. */
static void forgetObject(ScriptHost* h, duk_idx_t idx)
{
    // The record itself stays in records until the entry closes; only its stash slot and its
    // lookups are dropped.
    auto found = h->objectRecords.find(duk_get_heapptr(h->ctx, idx));
    if (found == h->objectRecords.end()) return;
    ValueRecord* r = found->second;
    duk_push_heap_stash(h->ctx);
    duk_get_prop_string(h->ctx, -1, HIDDEN_VALUES);
    duk_push_undefined(h->ctx);
    duk_put_prop_index(h->ctx, -2, (duk_uarridx_t)r->stashIndex);
    duk_pop_2(h->ctx);
    h->liveRecords.erase(r);
    h->objectRecords.erase(found);
}

static duk_ret_t finalizerTrampoline(duk_context* ctx)
{
    ScriptHost* h = g_host;
    duk_push_current_function(ctx);
    // The finalizer function reads its own ClassInfo, set in callNative when the instance was
    // made.
    duk_get_prop_string(ctx, -1, HIDDEN_FINALIZER);
    ClassInfo* info = (ClassInfo*)duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
    if (!h || !info || !info->finalizer) return 0;
    /* Duktape hands an object the finalizer of its prototype too: only an object
       that the class's constructor made is the class's to finalize. */
    if (ownPointer(ctx, 0, HIDDEN_CLASS) != info) return 0;
    enterEntry(h);
    size_t level = h->requestStack.size();
    // Making the word stashes the object; forgetObject must come after the finalizer to drop that
    // reference again.
    ScriptValue obj = wordFromValue(h, 0);
    info->finalizer(&g_context, obj);
    h->finalizers++;
    checkBalanced(h, level, "finalizer");
    forgetObject(h, 0);
    leaveEntry(h);
    return 0;
}

/* ---- script functions of the host ---- */

static duk_ret_t script_print(duk_context* ctx)
{
    duk_size_t n = 0;
    // The first argument turns into text safely, even when its toString throws.
    const char* s = duk_safe_to_lstring(ctx, 0, &n);
    fwrite(s, 1, n, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
}

static duk_ret_t script_readFile(duk_context* ctx)
{
    const char* path = duk_safe_to_string(ctx, 0);
    // The path is decoded from the engine's text to UTF-16 for _wfopen; the file's bytes are
    // pushed one unit per byte, not decoded as UTF-8.
    std::u16string units = decodeEngineText(path, strlen(path));
    std::wstring wide(units.begin(), units.end());
    FILE* f = _wfopen(wide.c_str(), L"rb");
    if (!f) return duk_error(ctx, DUK_ERR_ERROR, "readFile: cannot open %s", path);
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    fclose(f);
    pushLatin1(ctx, bytes.data(), bytes.size());
    return 1;
}

static duk_ret_t script_gc(duk_context* ctx)
{
    // Each script gc() runs two full collections.
    duk_gc(ctx, 0);
    duk_gc(ctx, 0);
    return 0;
}

static void fatalHandler(void*, const char* msg)
{
    fprintf(stderr, "script engine fatal error: %s\n", msg ? msg : "");
    fflush(stderr);
    // abort ends the process, since the fatal handler may not return to the engine.
    abort();
}

/* ---- the host's own interface ---- */

ScriptHost* hostCreate()
{
    // Tests must destroy a host before making the next one.
    if (g_host) {
        fprintf(stderr, "hostCreate: only one host may live at a time\n");
        abort();
    }
    // The table is refilled in place, so modules that kept its address from an earlier host see
    // the new functions.
    fillTable();
    ScriptHost* h = new ScriptHost();
    h->ctx = duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatalHandler);
    h->depth = 0;
    h->nextToken = 0;
    h->logCalls = false;
    h->finalizers = 0;
    // The stash array must exist before any word is made.
    resetStash(h);
    duk_push_global_object(h->ctx);
    duk_push_c_function(h->ctx, script_print, 1);
    duk_put_prop_string(h->ctx, -2, "print");
    duk_push_c_function(h->ctx, script_readFile, 1);
    duk_put_prop_string(h->ctx, -2, "readFile");
    duk_push_c_function(h->ctx, script_gc, 0);
    duk_put_prop_string(h->ctx, -2, "gc");
    duk_pop(h->ctx);
    g_host = h;
    return h;
}

std::vector<std::string> hostDestroy(ScriptHost* h)
{
    if (!h) return {};
    // The open entry lets the finalizers that destroying the heap runs call the table without an
    // "outside any request" violation, and stops their leaveEntry from resetting the stash of a
    // heap being destroyed.
    enterEntry(h);
    duk_destroy_heap(h->ctx); /* runs the finalizers of every object left */
    h->ctx = nullptr;
    // Records and texts are freed only after the heap is gone, since finalizers may still have
    // made words during destruction.
    for (ValueRecord* r : h->records) free(r);
    for (void* t : h->texts) free(t);
    if (!h->requestStack.empty()) violation(h, "requests still open when the host shut down");
    if (!h->allocations.empty())
        violation(h, std::to_string(h->allocations.size()) + " block(s) of allocMemory never given back");
    // Leaked blocks are freed after they are counted in the violation.
    for (auto& a : h->allocations) free(a.first);
    // The violations are copied out before the host is deleted.
    std::vector<std::string> result = h->violations;
    g_host = nullptr;
    delete h;
    return result;
}

bool hostLoadModule(ScriptHost* h, const char* dllPath, int* initResult)
{
    // With LOAD_WITH_ALTERED_SEARCH_PATH, the libraries the module needs are searched for first in
    // the module's own folder.
    HMODULE module = LoadLibraryExA(dllPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return false;
    typedef int (*InitModule)(ScriptContext, HostModuleApi*);
    InitModule init = (InitModule)(void*)GetProcAddress(module, "initModule");
    // A library without initModule gives false, like one that does not load.
    if (!init) return false;
    enterEntry(h);
    size_t level = h->requestStack.size();
    // initModule gets the one context and the table, which modules keep for as long as they stay
    // loaded.
    int r = init(&g_context, &g_api);
    checkBalanced(h, level, "initModule");
    leaveEntry(h);
    if (initResult) *initResult = r;
    return true;
}

bool hostRun(ScriptHost* h, const std::string& script, std::string* result)
{
    duk_context* ctx = h->ctx;
    enterEntry(h);
    duk_push_string(ctx, "script");
    duk_push_lstring(ctx, script.data(), script.size());
    duk_swap_top(ctx, -2);
    // The script is compiled as eval code, so its value is that of its last statement; result is
    // String() of that value, or of the error on failure.
    int rc = duk_pcompile(ctx, DUK_COMPILE_EVAL);
    if (rc == 0) rc = duk_pcall(ctx, 0);
    duk_size_t n = 0;
    const char* s = duk_safe_to_lstring(ctx, -1, &n);
    if (result) result->assign(s, n);
    duk_pop(ctx);
    // Closing the outermost entry invalidates every word made during the run.
    leaveEntry(h);
    return rc == 0;
}

ScriptContext hostContext(ScriptHost*) { return &g_context; }
const HostModuleApi* hostApi(ScriptHost*) { return &g_api; }
std::vector<std::string>& hostReports(ScriptHost* h) { return h->reports; }
std::vector<std::string>& hostViolations(ScriptHost* h) { return h->violations; }
std::vector<std::string>& hostScriptErrors(ScriptHost* h) { return h->scriptErrors; }
std::vector<std::string>& hostConversionErrors(ScriptHost* h) { return h->conversionErrors; }
void hostSetCallLog(ScriptHost* h, bool on) { h->logCalls = on; }
std::vector<std::string>& hostCallLog(ScriptHost* h) { return h->callLog; }
size_t hostLiveAllocations(ScriptHost* h) { return h->allocations.size(); }
int hostFinalizerCount(ScriptHost* h) { return h->finalizers; }
void hostEnter(ScriptHost* h) { enterEntry(h); }
void hostLeave(ScriptHost* h) { leaveEntry(h); }

ScriptValue hostEvalValue(ScriptHost* h, const std::string& script)
{
    duk_context* ctx = h->ctx;
    // No entry is opened here, so callers wrap it in hostEnter and hostLeave; a script that throws
    // gives the same word as one that evaluates to undefined.
    if (duk_peval_lstring(ctx, script.data(), script.size()) != 0) {
        duk_pop(ctx);
        return VALUE_VOID;
    }
    return wordOfTop(h);
}

std::string hostValueToString(ScriptHost* h, ScriptValue value)
{
    pushWord(h, value, "hostValueToString");
    duk_size_t n = 0;
    // The text is String() of the value in the engine's own bytes, so non-ASCII characters come
    // back as multi-byte sequences.
    const char* s = duk_safe_to_lstring(h->ctx, -1, &n);
    std::string out(s, n);
    duk_pop(h->ctx);
    return out;
}
