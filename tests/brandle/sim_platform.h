/* sim_platform.h: a simulated driver store, INF reader and device registry behind the
   setup tool's table of platform operations, recording every call made on it. */
#ifndef SIM_PLATFORM_H
#define SIM_PLATFORM_H

#include "brandle_private.h"

#include <string>
#include <vector>

struct SimDevice {
    std::string hardwareIds; /* the property's bytes: strings with their NULs, then an empty one */
    bool hasHardwareIds;
    bool present;
    bool hasConfigFlags;
    DWORD configFlags;
    bool removed;
};

struct SimLine {
    std::vector<std::string> fields; /* 0 is the key */
};

struct SimSection {
    std::string name;
    std::vector<SimLine> lines;
};

struct SimInf {
    std::string fullPath;
    std::vector<SimSection> sections;
    int opened;
    int closed;
};

struct SimWorld {
    /* binding */
    bool newdevLoaded;
    bool newdevLoadable;
    bool setupapiLoaded;
    bool setupapiLoadable;
    std::vector<std::string> exports; /* entry names both libraries offer */

    std::string currentDirectory;
    std::vector<SimInf> infs;
    std::vector<SimDevice> devices;

    DWORD updateFailure; /* 0: every update succeeds */
    int failDeviceSetAt; /* the n-th device set (from 1) cannot be made; 0: never */
    CONFIGRET locateResult;

    /* records */
    std::vector<std::string> calls;
    std::string output;
    std::vector<std::string> faults; /* rules of the platform the tool broke */
    int copies;
    int updates;
    int setsMade;
    int setsDestroyed;
    int rescans;
    DWORD lastError;
    std::vector<bool> liveSets;
    std::vector<std::vector<size_t>> setMembers;
};

extern SimWorld g_sim;

/* A fresh world: both libraries loadable, setupapi.dll loaded, the A names exported,
   current directory C:\work, no INF, no device, every update succeeding. */
void simReset();
/* Adds an INF parsed from INF text (sections, "key = f1, f2, f3" lines). */
void simAddInf(const std::string& fullPath, const char* text);
/* Adds a device; ids are the hardware-ID strings joined by '|'. */
void simAddDevice(const char* ids, bool present, DWORD configFlags, bool hasConfigFlags = true);
void fillSimPlatform(SetupPlatform* platform);
/* Runs the tool's logic on the simulated platform with "brandle.exe" as argument 0. */
int simRun(const std::vector<const char*>& args);
int simCallCount(const char* prefix);

#endif
