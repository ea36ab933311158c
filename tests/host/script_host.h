/* script_host.h: the reference script host of the tests, a small host over Duktape
   that loads module libraries, hands them the engine table and runs script text. */
#ifndef SCRIPT_HOST_H
#define SCRIPT_HOST_H

#include <string>
#include <vector>

#include "host_module_api.h"

struct ScriptHost;

/* A new engine with the script functions print(text), readFile(path) (the
   file's bytes, one character per byte) and gc(). */
ScriptHost* hostCreate();

/* Runs the finalizers of every object still alive, then frees the engine.
   Returns the rule violations found over the host's whole life, the memory of
   allocMemory left over among them (empty when the modules kept every rule). */
std::vector<std::string> hostDestroy(ScriptHost* host);

/* Loads a module library by path and calls its initModule; *initResult gets
   what initModule returned. False when the library or its export is missing. */
bool hostLoadModule(ScriptHost* host, const char* dllPath, int* initResult);

/* Evaluates script text (UTF-8). On success *result is String(value); on a
   script error it is the error's text and the call returns false. */
bool hostRun(ScriptHost* host, const std::string& script, std::string* result = nullptr);

ScriptContext hostContext(ScriptHost* host);
const HostModuleApi* hostApi(ScriptHost* host);

/* Every reportError text, in order. */
std::vector<std::string>& hostReports(ScriptHost* host);
/* Every broken rule seen so far (table call while suspended, unbalanced
   requests, foreign freeMemory, bad value word, wrong context). */
std::vector<std::string>& hostViolations(ScriptHost* host);
/* Errors of scripts run through evaluateScript by the modules. */
std::vector<std::string>& hostScriptErrors(ScriptHost* host);
/* The error of every conversion to text or number that threw (a toString or
   valueOf that throws, a Symbol), in order: such a value gives no text, or NaN. */
std::vector<std::string>& hostConversionErrors(ScriptHost* host);

/* The names of the table entries called, in order, while logging is on. */
void hostSetCallLog(ScriptHost* host, bool on);
std::vector<std::string>& hostCallLog(ScriptHost* host);

/* Blocks of allocMemory not yet given back. */
size_t hostLiveAllocations(ScriptHost* host);

/* Number of finalizers run so far. */
int hostFinalizerCount(ScriptHost* host);

/* Opens and closes an entry of the test's own: host text and value words
   handed out inside stay valid until the outermost entry closes, as inside a
   native call. Tests that call the table directly wrap their calls in one. */
void hostEnter(ScriptHost* host);
void hostLeave(ScriptHost* host);

/* Script-side conversions for tests that call the table directly. */
ScriptValue hostEvalValue(ScriptHost* host, const std::string& script);
std::string hostValueToString(ScriptHost* host, ScriptValue value);

#endif
