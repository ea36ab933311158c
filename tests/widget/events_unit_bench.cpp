/* events_unit_bench.cpp: what the window procedure adds to the host's own cost of
   evaluating an event text, measured on mouse moves to a trivial handler. */
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "widget_private.h"
#include "window_events.h"

namespace {

// Each timed loop handles kMessages messages, and each figure is the median of kRounds rounds.
const int kMessages = 2000;
const int kRounds = 7;

// Seconds from the performance counter; the frequency is read once, on the first call, since a
// zero QuadPart in the static marks it as not read yet.
double now()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart) QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

// Takes its argument by value and sorts the copy, then picks the element at size / 2: with kRounds
// = 7 that is index 3, the fourth smallest of seven.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* Microseconds per message for each way of running the same event. */
struct Figures {
    // Each vector gets one entry per round, already divided down to microseconds per message.
    std::vector<double> hostEval, procDirect, procSent, trackOnly, textOnly, buttonEval, buttonProc;
};

TEST_F(HostTest, MouseMoveOverheadAgainstTheHostsEvaluation)
{
    /* This executable carries its own copy of the module: point it at this host. */
    g_hostApi = (HostModuleApi*)hostApi(host);
    g_scriptContext = hostContext(host);
    // The handler returns true, so the procedure treats each event as handled and the timing
    // covers the evaluation path, not DefWindowProcW.
    Run("var Widget = {onEvent: function (e) { return true; }}");

    WNDCLASSW wc = {};
    wc.lpfnWndProc = WidgetWindowProc;
    wc.hInstance = GetModuleHandleW(0);
    wc.lpszClassName = L"EventsBench";
    ASSERT_NE(0, RegisterClassW(&wc));
    /* Mouse moves come while the pointer is over the window: put it there. */
    HWND h = CreateWindowExW(0, L"EventsBench", L"bench", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, 0, 0,
                             wc.hInstance, 0);
    ASSERT_NE(nullptr, h);
    SetCursorPos(150, 150);
    ValidateRect(h, 0); /* the handler answers PAINT as handled without painting */
    MSG m;
    // Drains up to 100 messages left by window creation so they are not dispatched inside a timed
    // loop.
    for (int i = 0; i < 100 && PeekMessageW(&m, 0, 0, 0, PM_REMOVE); i++) DispatchMessageW(&m);
    const LPARAM at = MAKELPARAM(10, 20);
    char text[EVENT_BUFFER_SIZE] = {};
    // Built once so the host-only loops evaluate the very text the procedure would build for the
    // same message and position.
    writeEventText(text, h, WM_MOUSEMOVE, 0, at);
    char buttonText[EVENT_BUFFER_SIZE] = {};
    writeEventText(buttonText, h, WM_LBUTTONDOWN, 0, at);

    Figures f;
    const HostModuleApi* api = g_hostApi;
    ScriptContext cx = g_scriptContext;
    for (int round = 0; round < kRounds; round++) {
        // Seven phases run back to back in each round; the shared time stamps t0 to t7 mark the
        // bounds between them, so each phase is one difference.
        double t0 = now();
        for (int i = 0; i < kMessages; i++) {
            ScriptValue result = VALUE_VOID;
            api->beginRequest(cx);
            api->evaluateScript(cx, "Widget.onEvent", text, &result);
            api->endRequest(cx);
        }
        double t1 = now();
        // The procedure called as a plain function, with no dispatch by Windows; the next loop
        // adds the cost of SendMessageW on the same thread.
        for (int i = 0; i < kMessages; i++) WidgetWindowProc(h, WM_MOUSEMOVE, 0, at);
        double t2 = now();
        for (int i = 0; i < kMessages; i++) SendMessageW(h, WM_MOUSEMOVE, 0, at);
        double t3 = now();
        for (int i = 0; i < kMessages; i++) {
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, h, 0};
            _TrackMouseEvent(&track);
        }
        double t4 = now();
        for (int i = 0; i < kMessages; i++) {
            char buffer[EVENT_BUFFER_SIZE];
            memset(buffer, 0, sizeof buffer);
            writeEventText(buffer, h, WM_MOUSEMOVE, 0, at);
            // Confirms the mouse move at (10, 20) really yields an event text, so this loop times
            // the same work the procedure does.
            if (!buffer[0]) ADD_FAILURE();
        }
        double t5 = now();
        /* the same path without the pointer tracking: a button message */
        for (int i = 0; i < kMessages; i++) {
            ScriptValue result = VALUE_VOID;
            api->beginRequest(cx);
            api->evaluateScript(cx, "Widget.onEvent", buttonText, &result);
            api->endRequest(cx);
        }
        double t6 = now();
        for (int i = 0; i < kMessages; i++) WidgetWindowProc(h, WM_LBUTTONDOWN, 0, at);
        double t7 = now();
        // Turns a loop's seconds into microseconds per message: with 2000 messages, 0.01 s becomes
        // 0.01 × 500 = 5 µs.
        double us = 1e6 / kMessages;
        f.hostEval.push_back((t1 - t0) * us);
        f.procDirect.push_back((t2 - t1) * us);
        f.procSent.push_back((t3 - t2) * us);
        f.trackOnly.push_back((t4 - t3) * us);
        f.textOnly.push_back((t5 - t4) * us);
        f.buttonEval.push_back((t6 - t5) * us);
        f.buttonProc.push_back((t7 - t6) * us);
    }
    DestroyWindow(h);

    // Overhead is the procedure's median minus the host's median, and the percentage is taken
    // against the host's: eval 10 µs and direct 11 µs give overhead 1 µs, 10%.
    double eval = median(f.hostEval), direct = median(f.procDirect), sent = median(f.procSent);
    printf("messages per round %d, rounds %d, medians in microseconds per message:\n", kMessages, kRounds);
    printf("  host evaluation (begin, evaluate, end): %.2f\n", eval);
    printf("  WidgetWindowProc called directly:       %.2f  overhead %.2f (%.1f%% of the evaluation)\n", direct,
           direct - eval, 100.0 * (direct - eval) / eval);
    printf("  SendMessageW to the window:             %.2f  overhead %.2f (%.1f%%)\n", sent, sent - eval,
           100.0 * (sent - eval) / eval);
    printf("  of which _TrackMouseEvent alone:        %.2f\n", median(f.trackOnly));
    printf("  of which the event text alone:          %.3f\n", median(f.textOnly));
    double bEval = median(f.buttonEval), bProc = median(f.buttonProc);
    printf("  button message: host evaluation %.2f, WidgetWindowProc %.2f, overhead %.2f (%.1f%%)\n", bEval, bProc,
           bProc - bEval, 100.0 * (bProc - bEval) / bEval);
    // RecordProperty puts both percentages into the test's XML report as well as the printed
    // table.
    RecordProperty("overheadPercent", std::to_string(100.0 * (direct - eval) / eval));
    RecordProperty("overheadPercentWithoutTracking", std::to_string(100.0 * (bProc - bEval) / bEval));
}

} // namespace
