/* host_module_api.h: the table of engine functions that the host hands to a
   module's initModule, and the value words and method tables shared by all modules. */
#ifndef HOST_MODULE_API_H
#define HOST_MODULE_API_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ScriptContextRecord* ScriptContext;

/* One pointer-wide word. Low three bits 0 (and not the word 0): an object, the
   word being its address. Bit 0 set: a 31-bit integer (n << 1) | 1. The word 0
   is null; VALUE_FALSE and VALUE_TRUE are booleans; VALUE_VOID is undefined.
   Numbers and strings are made and read only through the host's table. */
typedef uintptr_t ScriptValue;
typedef ScriptValue ScriptObject;

#define VALUE_NULL ((ScriptValue)0)
#define VALUE_FALSE ((ScriptValue)6)
#define VALUE_TRUE ((ScriptValue)14)
#define VALUE_VOID ((ScriptValue)0x80000001u)
#define VALUE_TAG_MASK ((ScriptValue)7)

#define PROPERTY_ENUMERATE 1u
#define PROPERTY_READONLY 2u

typedef int (*NativeFunction)(ScriptContext cx, ScriptObject thisObj, unsigned argc,
                              ScriptValue* argv, ScriptValue* rval);
typedef void (*FinalizeFunction)(ScriptContext cx, ScriptObject obj);

/* One entry of a method table; a table ends with an all-zero entry. */
typedef struct MethodSpec {
    const char* name;
    NativeFunction call;
    uint16_t nargs;
    uint16_t flags;
    uint32_t extra;
} MethodSpec;

/* Entry N is the table's N-th pointer; every entry takes cx first and uses the
   C calling convention. The reserved slots are never called by a module. */
typedef struct HostModuleApi {
    ScriptValue (*getPropertyValue)(ScriptContext cx, ScriptObject obj, const char* name);      /* 0 */
    const char* (*getStringBytes)(ScriptContext cx, ScriptValue value);                           /* 1 */
    const wchar_t* (*getStringChars)(ScriptContext cx, ScriptValue value);                        /* 2 */
    int (*getStringLength)(ScriptContext cx, ScriptValue value);                                  /* 3 */
    double (*valueToNumber)(ScriptContext cx, ScriptValue value);                                 /* 4 */
    double (*getNumberProperty)(ScriptContext cx, ScriptObject obj, const char* name, double def); /* 5 */
    const char* (*getStringProperty)(ScriptContext cx, ScriptObject obj, const char* name,
                                     const char* def);                                           /* 6 */
    const wchar_t* (*getWideStringProperty)(ScriptContext cx, ScriptObject obj, const char* name,
                                            const wchar_t* def);                                 /* 7 */
    ScriptValue (*newString)(ScriptContext cx, const char* text, const wchar_t* wideText);        /* 8 */
    ScriptValue (*newStringFromBytes)(ScriptContext cx, const char* bytes, int count);            /* 9 */
    ScriptValue (*newNumberValue)(ScriptContext cx, double number);                               /* 10 */
    int (*evaluateScript)(ScriptContext cx, const char* label, const char* text,
                          ScriptValue* result);                                                   /* 11 */
    void* reserved12;                                                                             /* 12 */
    void* (*defineClass)(ScriptContext cx, const char* name, NativeFunction constructor, int nargs,
                         const void* properties, const MethodSpec* methods,
                         const void* staticProperties, const MethodSpec* staticMethods,
                         FinalizeFunction finalizer);                                             /* 13 */
    ScriptObject (*newObject)(ScriptContext cx, void* classHandle);                               /* 14 */
    ScriptObject (*getGlobalObject)(ScriptContext cx);                                            /* 15 */
    void* (*allocMemory)(ScriptContext cx, size_t bytes);                                         /* 16 */
    void (*freeMemory)(ScriptContext cx, void* memory);                                           /* 17 */
    void* reserved18;                                                                             /* 18 */
    void* reserved19;                                                                             /* 19 */
    void* reserved20;                                                                             /* 20 */
    void* reserved21;                                                                             /* 21 */
    int (*defineProperty)(ScriptContext cx, ScriptObject obj, const char* name, ScriptValue value,
                          void* getter, void* setter, unsigned attributes);                      /* 22 */
    int (*defineMethods)(ScriptContext cx, ScriptObject obj, const MethodSpec* methods);          /* 23 */
    int (*setPrivate)(ScriptContext cx, ScriptObject obj, void* data);                            /* 24 */
    void* (*getPrivate)(ScriptContext cx, ScriptObject obj);                                      /* 25 */
    void (*reportError)(ScriptContext cx, const char* format, ...);                               /* 26 */
    void* reserved27;                                                                             /* 27 */
    void* reserved28;                                                                             /* 28 */
    void (*beginRequest)(ScriptContext cx);                                                       /* 29 */
    int (*suspendRequest)(ScriptContext cx);                                                      /* 30 */
    void (*resumeRequest)(ScriptContext cx, int token);                                           /* 31 */
    void (*endRequest)(ScriptContext cx);                                                         /* 32 */
} HostModuleApi;

#define HOST_API_SLOT(member) (offsetof(HostModuleApi, member) / sizeof(void*))

/* The word is an object: tag bits 0 and not null. */
static inline int valueIsObject(ScriptValue v) { return v != 0 && (v & VALUE_TAG_MASK) == 0; }

/* The integer word (n << 1) | 1, computed in 32 bits so that both builds agree. */
static inline ScriptValue intToValue(int n)
{
    return (ScriptValue)(uint32_t)(((uint32_t)n << 1) | 1u);
}

/* A returned value counts as true when it is non-zero with the tag bits cleared. */
static inline int valueIsTruthy(ScriptValue v) { return (v & ~VALUE_TAG_MASK) != 0; }

/* Truncation toward zero of a script number. A conversion of NaN, of an
   infinity or of a number beyond the int range is undefined in C++: those give
   INT_MIN, the value the processor's own conversion gives them. */
static inline int numberToInt(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT_MIN;
    return (int)d;
}

/* The bytes of a value's 8-bit text and their count, taken from that one value
   so that the count never runs past the text. Undefined, or a value the host
   gives no text for, is def with a count of 0. An object converts through its
   own script (toString, a proxy's traps), which may answer differently each
   time: it is converted once, and its text ends at its first zero byte. */
static inline const char* valueBytes(const HostModuleApi* api, ScriptContext cx, ScriptValue value,
                                     const char* def, int* length)
{
    *length = 0;
    if (value == VALUE_VOID) return def;
    const char* bytes = api->getStringBytes(cx, value);
    if (!bytes) return def;
    int count = valueIsObject(value) ? (int)strlen(bytes) : api->getStringLength(cx, value);
    if (count > 0) *length = count;
    return bytes;
}

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(HOST_API_SLOT(getPropertyValue) == 0, "slot 0");
static_assert(HOST_API_SLOT(evaluateScript) == 11, "slot 11");
static_assert(HOST_API_SLOT(defineClass) == 13, "slot 13");
static_assert(HOST_API_SLOT(freeMemory) == 17, "slot 17");
static_assert(HOST_API_SLOT(defineProperty) == 22, "slot 22");
static_assert(HOST_API_SLOT(reportError) == 26, "slot 26");
static_assert(HOST_API_SLOT(beginRequest) == 29, "slot 29");
static_assert(HOST_API_SLOT(endRequest) == 32, "slot 32");
static_assert(sizeof(HostModuleApi) == 33 * sizeof(void*), "33 slots");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MethodSpec) == 16, "MethodSpec is 16 bytes in the 32-bit build");
static_assert(sizeof(ScriptValue) == 4, "ScriptValue is 32 bits in the 32-bit build");
#endif
#endif

#endif
