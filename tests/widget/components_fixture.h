/* components_fixture.h: the fixture of the component and window-method tests: the
   module loaded and initialised, every event logged, handles read from script. */
#ifndef COMPONENTS_FIXTURE_H
#define COMPONENTS_FIXTURE_H

#include <algorithm>
#include <string>
#include <vector>

#include "host_fixture.h"

class WidgetTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
        Run("Widget.init()");
        /* Every event is logged as JSON; false lets DefWindowProcW validate and
           close, so queues drain and nothing stays invalid. */
        Run("var log = []; var answer = {};"
            "Widget.onEvent = function (e) { log.push(JSON.stringify(e));"
            "  return e.msg in answer ? answer[e.msg] : false; }");
    }

    /* Windows of the module left by a test go before the host does. */
    void TearDown() override
    {
        EnumThreadWindows(GetCurrentThreadId(), destroyModuleWindow, 0);
        HostTest::TearDown();
    }

    static BOOL CALLBACK destroyModuleWindow(HWND h, LPARAM)
    {
        WCHAR cls[32] = {};
        GetClassNameW(h, cls, 32);
        if (!wcscmp(cls, L"WndClass")) DestroyWindow(h);
        return TRUE;
    }

    /* A handle that the script holds, as a window handle. */
    HWND Handle(const std::string& expr) { return (HWND)(INT_PTR)std::stoll(Run(expr)); }

    static std::string Num(HANDLE h) { return std::to_string((int)(INT_PTR)h); }

    void ClearLog() { Run("log = []"); }

    /* The events logged so far with this name, one per line. */
    std::string Events(const char* msg)
    {
        return Run("log.filter(function (s) { return JSON.parse(s).msg === '" + std::string(msg) +
                   "'; }).join('\\n')");
    }

    /* Dispatches what is queued now through Widget.eventLoop; never blocks. */
    void Pump()
    {
        MSG m;
        for (int i = 0; i < 500 && PeekMessageW(&m, 0, 0, 0, PM_NOREMOVE); i++) Run("Widget.eventLoop()");
    }

    /* Runs Widget.eventLoop until the script condition holds or the time is up. */
    bool PumpUntil(const std::string& condition, DWORD timeoutMs)
    {
        UINT_PTR timer = SetTimer(0, 0, 50, 0); /* GetMessageW never waits long */
        DWORD start = GetTickCount();
        bool met = false;
        while (!(met = Run(condition) == "true") && GetTickCount() - start < timeoutMs) Run("Widget.eventLoop()");
        KillTimer(0, timer);
        return met;
    }

    /* The table entries that one script called, in order. */
    std::vector<std::string> CallsOf(const std::string& script)
    {
        hostSetCallLog(host, true);
        hostCallLog(host).clear();
        Run(script);
        std::vector<std::string> calls = hostCallLog(host);
        hostSetCallLog(host, false);
        return calls;
    }

    /* The calls of a native with the requests of the events it caused taken out:
       what the native itself called. */
    static std::vector<std::string> WithoutEvents(const std::vector<std::string>& calls)
    {
        std::vector<std::string> own;
        int depth = 0;
        for (const std::string& c : calls) {
            if (c == "beginRequest") depth++;
            else if (c == "endRequest") depth--;
            else if (depth == 0) own.push_back(c);
        }
        return own;
    }

    static int Count(const std::vector<std::string>& calls, const char* name)
    {
        return (int)std::count(calls.begin(), calls.end(), std::string(name));
    }
};

#endif
