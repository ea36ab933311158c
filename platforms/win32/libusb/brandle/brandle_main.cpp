/* brandle_main.cpp: the entry of brandle.exe: installs or removes a USB driver from an
   INF file, "-install" or "-uninstall" then the INF path, on the real Windows functions. */
#include "brandle_private.h"

#include <stdio.h>

int main(int argc, char** argv)
{
    SetupPlatform platform;
    fillWindowsPlatform(&platform);
    int code = runDriverSetup(&platform, argc, argv);
    /* A pipe makes standard output fully buffered: the lines must be out before the exit. */
    fflush(stdout);
    return code;
}
