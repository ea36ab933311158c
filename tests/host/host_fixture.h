/* host_fixture.h: the GoogleTest fixture that gives each test a fresh reference
   host, loads modules from beside the test executable and checks the host's rules. */
#ifndef HOST_FIXTURE_H
#define HOST_FIXTURE_H

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_host.h"

/* Full path of a file beside the running executable. */
inline std::string pathBesideExecutable(const char* name)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, MAX_PATH);
    std::string dir(path, n);
    size_t slash = dir.find_last_of("\\/");
    return dir.substr(0, slash + 1) + name;
}

inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += "  " + line + "\n";
    return out;
}

class HostTest : public ::testing::Test {
protected:
    ScriptHost* host = nullptr;
    int initResult = 0;

    void SetUp() override { host = hostCreate(); }

    void TearDown() override
    {
        std::vector<std::string> broken = hostDestroy(host);
        host = nullptr;
        EXPECT_TRUE(broken.empty()) << "host rules broken:\n" << joinLines(broken);
    }

    /* Loads a module library that the build puts beside the test executable. */
    void LoadModule(const char* dllName)
    {
        ASSERT_TRUE(hostLoadModule(host, pathBesideExecutable(dllName).c_str(), &initResult))
            << "cannot load " << dllName << " (error " << GetLastError() << ")";
    }

    /* Runs script text that must succeed; gives String() of its value. */
    std::string Run(const std::string& script)
    {
        std::string out;
        bool ok = hostRun(host, script, &out);
        EXPECT_TRUE(ok) << "script failed: " << out << "\nscript: " << script;
        return out;
    }

    /* Runs script text that must throw; gives the error's text. */
    std::string RunFails(const std::string& script)
    {
        std::string out;
        bool ok = hostRun(host, script, &out);
        EXPECT_FALSE(ok) << "script should have failed, gave: " << out << "\nscript: " << script;
        return out;
    }

    std::vector<std::string>& Reports() { return hostReports(host); }
    std::vector<std::string>& Violations() { return hostViolations(host); }
    std::vector<std::string>& ConversionErrors() { return hostConversionErrors(host); }
};

#endif
