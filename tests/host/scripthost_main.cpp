/* scripthost_main.cpp: the command-line form of the reference host:
   scripthost.exe module.dll... script.js runs a script with modules loaded. */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "script_host.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: scripthost module.dll... script.js\n");
        return 2;
    }
    ScriptHost* host = hostCreate();
    for (int i = 1; i < argc - 1; i++) {
        int initResult = 0;
        if (!hostLoadModule(host, argv[i], &initResult)) {
            fprintf(stderr, "scripthost: cannot load %s\n", argv[i]);
            return 2;
        }
    }
    std::ifstream file(argv[argc - 1], std::ios::binary);
    if (!file) {
        fprintf(stderr, "scripthost: cannot read %s\n", argv[argc - 1]);
        return 2;
    }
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
