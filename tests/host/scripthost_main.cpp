/* scripthost_main.cpp: the command-line form of the reference host:
   scripthost.exe module.dll... script.js [argument...] runs a script with modules
   loaded; the arguments after the script are its global array scriptArgs. */
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "script_host.h"

static bool isScriptPath(const char* arg)
{
    size_t n = strlen(arg);
    return n > 3 && _stricmp(arg + n - 3, ".js") == 0;
}

/* A script string literal of a command-line argument, every UTF-16 unit kept. */
static std::string quotedArgument(const wchar_t* arg)
{
    std::string out = "'";
    for (const wchar_t* p = arg; *p; p++) {
        unsigned unit = (unsigned)*p;
        if (unit == '\'' || unit == '\\') {
            out += '\\';
            out += (char)unit;
        } else if (unit >= 0x20 && unit < 0x7f) {
            out += (char)unit;
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", unit);
            out += escape;
        }
    }
    return out + "'";
}

int main(int argc, char** argv)
{
    int script = 1;
    while (script < argc && !isScriptPath(argv[script])) script++;
    if (script >= argc) {
        fprintf(stderr, "usage: scripthost module.dll... script.js [argument...]\n");
        return 2;
    }
    ScriptHost* host = hostCreate();
    for (int i = 1; i < script; i++) {
        int initResult = 0;
        if (!hostLoadModule(host, argv[i], &initResult)) {
            fprintf(stderr, "scripthost: cannot load %s\n", argv[i]);
            return 2;
        }
    }
    std::ifstream file(argv[script], std::ios::binary);
    if (!file) {
        fprintf(stderr, "scripthost: cannot read %s\n", argv[script]);
        return 2;
    }
    /* The script's arguments come from the UTF-16 command line, so that any path
       reaches readFile unchanged (split as msvcrt splits argv for ordinary arguments). */
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    std::string args = "var scriptArgs = [";
    for (int i = script + 1; wide && i < wideCount; i++)
        args += (i > script + 1 ? ", " : "") + quotedArgument(wide[i]);
    LocalFree(wide);
    hostRun(host, args + "]");
    std::stringstream text;
    text << file.rdbuf();
    std::string result;
    bool ok = hostRun(host, text.str(), &result);
    if (!ok) fprintf(stderr, "scripthost: %s\n", result.c_str());
    for (const std::string& e : hostScriptErrors(host)) fprintf(stderr, "script error: %s\n", e.c_str());
    std::vector<std::string> broken = hostDestroy(host);
    for (const std::string& b : broken) fprintf(stderr, "host rule broken: %s\n", b.c_str());
    return ok && broken.empty() ? 0 : 1;
}
