/* events_window_test.cpp: real windows of class "WndClass" under the reference host:
   the events that Widget.onEvent receives, its result, nesting and the message loop. */
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

// Same packing as in the text tests: two 16-bit words in the low DWORD of the LPARAM.
#define XY(x, y) ((LPARAM)(DWORD)MAKELONG((WORD)(x), (WORD)(y)))

std::string num(INT_PTR n) { return std::to_string((long long)n); }
// Truncates the handle to int and prints it signed, the form the event texts use for hWnd, so
// handles compare equal as text.
std::string handleText(HWND h) { return num((int)(INT_PTR)h); }

class EventsTest : public HostTest {
protected:
    // Every window MakeWindow created; TearDown destroys those still alive, since some tests
    // destroy or close them on purpose.
    std::vector<HWND> windows;

    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
        Run("Widget.init()");
        /* Every event is logged as JSON (so field order shows); PAINT and the rest
           return false, so DefWindowProcW validates and the queue drains. */
        Run("var log = []; var answer = {};"
            "Widget.onEvent = function (e) { log.push(JSON.stringify(e));"
            "  return e.msg in answer ? answer[e.msg] : false; }");
    }

    void TearDown() override
    {
        for (HWND h : windows)
            if (IsWindow(h)) DestroyWindow(h);
        HostTest::TearDown();
    }

    // By default a visible top-level window of the module's class, created with faunel.dll as the
    // instance; the EDIT case reuses it for a child with an id.
    HWND MakeWindow(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND parent = 0, const WCHAR* cls = L"WndClass",
                    INT_PTR id = 0)
    {
        HWND h = CreateWindowExW(0, cls, L"events", style, 100, 100, 300, 200, parent, (HMENU)id,
                                 GetModuleHandleA("faunel.dll"), 0);
        EXPECT_NE(nullptr, h);
        windows.push_back(h);
        return h;
    }

    /* The logged events of one window (by its handle), one per line. */
    std::string Events(HWND h, const char* msg = nullptr)
    {
        // Each log entry is a JSON string, so the filter parses it in script and keeps those of
        // one handle and, if given, one message name.
        std::string filter = "JSON.parse(s).hWnd === " + handleText(h);
        if (msg) filter += " && JSON.parse(s).msg === '" + std::string(msg) + "'";
        return Run("log.filter(function (s) { return " + filter + "; }).join('\\n')");
    }

    void ClearLog() { Run("log = []"); }

    /* Dispatches what is queued now through Widget.eventLoop; never blocks. */
    void Pump()
    {
        MSG m;
        // PM_NOREMOVE only checks that a message waits, so Widget.eventLoop is run only when it
        // has one to take and never waits; the limit of 500 ends the loop even if messages keep
        // coming.
        for (int i = 0; i < 500 && PeekMessageW(&m, 0, 0, 0, PM_NOREMOVE); i++) Run("Widget.eventLoop()");
    }

    /* Runs Widget.eventLoop until the script condition holds or the time is up; a
       thread timer keeps GetMessageW from waiting longer than 50 ms. */
    bool PumpUntil(const std::string& condition, DWORD timeoutMs)
    {
        // A thread timer with no window posts WM_TIMER to this thread every 50 ms, so a wait
        // inside Widget.eventLoop always ends and the condition is checked again; it is killed
        // before returning.
        UINT_PTR timer = SetTimer(0, 0, 50, 0);
        DWORD start = GetTickCount();
        bool met = false;
        while (!(met = Run(condition) == "true") && GetTickCount() - start < timeoutMs) Run("Widget.eventLoop()");
        KillTimer(0, timer);
        return met;
    }
};

// The exact JSON.stringify text of a MOVE, keys in the order the module sets them: hWnd, msg, x,
// y.
std::string moveJson(HWND h, int x, int y)
{
    return "{\"hWnd\":" + handleText(h) + ",\"msg\":\"MOVE\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

std::string buttonJson(HWND h, const char* button, int x, int y)
{
    std::string s = "{\"hWnd\":" + handleText(h) + ",\"msg\":\"MOUSE_BUTTON\",\"button\":\"" + button + "\"";
    // A negative x leaves out the position, as tray button events carry none.
    if (x >= 0) s += ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y);
    return s + "}";
}

// With the call log on, one WM_CLOSE that the handler answers true must cost exactly one request
// around one evaluation; WM_SHOWWINDOW and tray value 0x203 make no event and must reach the host
// not at all.
TEST_F(EventsTest, OneEventIsOneRequestAroundOneEvaluation)
{
    HWND h = MakeWindow();
    Pump();
    Run("answer.CLOSE = true"); /* kept: no DESTROY event follows */
    hostSetCallLog(host, true);
    hostCallLog(host).clear();
    SendMessageW(h, WM_CLOSE, 0, 0);
    std::vector<std::string> eventCalls = hostCallLog(host);
    hostCallLog(host).clear();
    SendMessageW(h, WM_SHOWWINDOW, TRUE, 0);
    SendMessageW(h, WM_USER + 1, 0, 0x203);
    std::vector<std::string> quietCalls = hostCallLog(host);
    hostSetCallLog(host, false);
    const std::vector<std::string> expected = {"beginRequest", "evaluateScript", "endRequest"};
    EXPECT_EQ(expected, eventCalls);
    EXPECT_TRUE(quietCalls.empty()) << joinLines(quietCalls);
}

// -3000 is the lowest x that still gives MOVE; y = -32768 with x = -2999 shows y plays no part,
// and -32000, -32000 is where a minimised window moves to.
TEST_F(EventsTest, MoveThresholdIsXMinus3000)
{
    HWND h = MakeWindow();
    Pump();
    struct Row {
        int x, y;
        bool event;
    } rows[] = {{-3000, 7, true}, {-2999, -32768, true}, {-3001, 7, false}, {-32000, -32000, false}, {0, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        ClearLog();
        SendMessageW(h, WM_MOVE, 0, XY(row.x, row.y));
        EXPECT_EQ(row.event ? moveJson(h, row.x, row.y) : "", Events(h));
    }
}

TEST_F(EventsTest, RealMoveReportsTheClientOrigin)
{
    HWND h = MakeWindow();
    Pump();
    ClearLog();
    // The event gives the screen position of the client area's corner, which ClientToScreen of (0,
    // 0) yields; it differs from the 240, 170 passed here by the frame.
    SetWindowPos(h, 0, 240, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    EXPECT_EQ(moveJson(h, origin.x, origin.y), Events(h, "MOVE"));
    EXPECT_EQ("", Events(h, "RESIZE")) << "the size did not change";
}

TEST_F(EventsTest, MinimiseGivesMinimizeAloneAndRestoreGivesTheClientSize)
{
    HWND h = MakeWindow();
    Pump();
    ClearLog();
    // Minimising gives only MINIMIZE, with no RESIZE; restoring then gives a RESIZE with the
    // client size and no MINIMIZE.
    ShowWindow(h, SW_MINIMIZE);
    Pump();
    EXPECT_EQ("{\"hWnd\":" + handleText(h) + ",\"msg\":\"MINIMIZE\"}", Events(h, "MINIMIZE"));
    EXPECT_EQ("", Events(h, "RESIZE"));
    ClearLog();
    ShowWindow(h, SW_RESTORE);
    Pump();
    RECT client;
    GetClientRect(h, &client);
    std::string resize = "{\"hWnd\":" + handleText(h) + ",\"msg\":\"RESIZE\",\"w\":" + std::to_string(client.right) +
                         ",\"h\":" + std::to_string(client.bottom) + "}";
    EXPECT_EQ(resize, Events(h, "RESIZE"));
    EXPECT_EQ("", Events(h, "MINIMIZE"));
}

TEST_F(EventsTest, LeftClickGivesDownThenUpWithItsPosition)
{
    HWND h = MakeWindow();
    Pump();
    ClearLog();
    // Posted rather than sent, so both go through the queue and Pump dispatches them through
    // Widget.eventLoop in order.
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, XY(10, 20));
    PostMessageW(h, WM_LBUTTONUP, 0, XY(10, 20));
    Pump();
    EXPECT_EQ(buttonJson(h, "LEFT_DOWN", 10, 20) + "\n" + buttonJson(h, "LEFT_UP", 10, 20), Events(h, "MOUSE_BUTTON"));
}

TEST_F(EventsTest, RealClickThroughTheInputQueue)
{
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE);
    // Brought to the front so the synthetic clicks reach it; waiting for MOUSE_OVER first proves
    // the pointer is over the window before clicking.
    SetForegroundWindow(h);
    Pump();
    POINT at = {10, 20};
    ClientToScreen(h, &at);
    SetCursorPos(at.x, at.y);
    ASSERT_TRUE(PumpUntil("log.some(function (s) { return JSON.parse(s).msg === 'MOUSE_OVER'; })", 2000));
    ClearLog();
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // No position flags are set, so both inputs click where the pointer is, which is client point
    // 10, 20; the pointer is moved far away at the end so it rests over no test window.
    ASSERT_EQ(2u, SendInput(2, input, sizeof(INPUT)));
    ASSERT_TRUE(PumpUntil("log.filter(function (s) { return JSON.parse(s).msg === 'MOUSE_BUTTON'; }).length >= 2", 2000));
    EXPECT_EQ(buttonJson(h, "LEFT_DOWN", 10, 20) + "\n" + buttonJson(h, "LEFT_UP", 10, 20), Events(h, "MOUSE_BUTTON"));
    SetCursorPos(1200, 1000);
}

TEST_F(EventsTest, MouseOutFollowsWhenThePointerLeaves)
{
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE);
    Pump();
    POINT inside = {50, 50};
    ClientToScreen(h, &inside);
    SetCursorPos(inside.x, inside.y);
    ASSERT_TRUE(PumpUntil("log.some(function (s) { return JSON.parse(s).msg === 'MOUSE_OVER'; })", 2000));
    EXPECT_EQ("", Events(h, "MOUSE_OUT"));
    SetCursorPos(1200, 1000);
    // MOUSE_OUT needs the procedure to have asked for WM_MOUSELEAVE on a mouse move, so it must
    // arrive only after the pointer leaves.
    EXPECT_TRUE(PumpUntil("log.some(function (s) { return JSON.parse(s).msg === 'MOUSE_OUT'; })", 3000))
        << "no WM_MOUSELEAVE: the procedure did not track the pointer";
    EXPECT_EQ("{\"hWnd\":" + handleText(h) + ",\"msg\":\"MOUSE_OUT\"}", Events(h, "MOUSE_OUT"));
}

TEST_F(EventsTest, EditChangeNamesTheEditAndOtherNotificationsAreCommands)
{
    HWND parent = MakeWindow();
    HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, parent, L"EDIT", 7);
    Pump();
    ClearLog();
    // The edit sends its parent EN_UPDATE and then EN_CHANGE: the first comes out as a COMMAND of
    // the parent carrying the whole wParam, the second as EDIT_CHANGE named by the edit's handle.
    SetWindowTextW(edit, L"abc");
    std::string update = "{\"hWnd\":" + handleText(parent) + ",\"msg\":\"COMMAND\",\"id\":" +
                         std::to_string((EN_UPDATE << 16) | 7) + "}";
    EXPECT_EQ(update + "\n{\"hWnd\":" + handleText(edit) + ",\"msg\":\"EDIT_CHANGE\"}", Run("log.join('\\n')"));
    ClearLog();
    SetFocus(edit);
    std::string setFocus = "{\"hWnd\":" + handleText(parent) + ",\"msg\":\"COMMAND\",\"id\":" +
                           std::to_string((EN_SETFOCUS << 16) | 7) + "}";
    EXPECT_EQ(setFocus, Events(parent, "COMMAND"));
    EXPECT_EQ("", Events(edit)) << "the edit's own procedure is not ours";
}

TEST_F(EventsTest, TrayCallbackGivesButtonsForFiveValuesOnly)
{
    // Style 0 makes a hidden top-level window; messages are sent to it directly, so visibility
    // plays no part here.
    HWND h = MakeWindow(0);
    struct Row {
        LPARAM value;
        const char* button;
    } rows[] = {{0x201, "LEFT_DOWN"}, {0x202, "LEFT_UP"}, {0x405, "LEFT_UP"}, {0x204, "RIGHT_DOWN"}, {0x205, "RIGHT_UP"},
                {0x203, nullptr},     {0x402, nullptr},   {0x200, nullptr},   {0x404, nullptr},    {0x10202, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ClearLog();
        SendMessageW(h, WM_USER + 1, 0, row.value);
        EXPECT_EQ(row.button ? buttonJson(h, row.button, -1, -1) : "", Events(h));
    }
}

TEST_F(EventsTest, ScriptResultDecidesBetweenHandledAndTheDefault)
{
    struct Row {
        const char* handler; /* body of Widget.onEvent for CLOSE */
        bool destroyed;      /* DefWindowProcW ran */
    } rows[] = {
        {"return false;", true},      {"return true;", false}, {"return undefined;", false}, {"", false},
        {"return 0;", true},          {"return 1;", true},     {"return 2;", true},          {"return 3;", true},
        {"return 4;", false},         {"return -1;", false},   {"return ({});", false},      {"return null;", true},
        {"return 'text';", false},    {"return '';", false},   {"return 2.5;", false},       {"throw new Error('x');", false},
        {"return 1073741824;", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handler);
        HWND h = MakeWindow();
        Pump();
        Run(std::string("Widget.onEvent = function (e) { if (e.msg !== 'CLOSE') return false; ") + row.handler + " }");
        SendMessageW(h, WM_CLOSE, 0, 0);
        EXPECT_EQ(row.destroyed, !IsWindow(h));
    }
    // The throwing row is the one that records a script error; find returning 0 means the text
    // begins with the label.
    ASSERT_FALSE(hostScriptErrors(host).empty());
    EXPECT_EQ(0u, hostScriptErrors(host).back().find("Widget.onEvent: ")) << "the label handed with the text";
}

TEST_F(EventsTest, PaintStaysInvalidUntilTheHandlerLetsTheDefaultRun)
{
    HWND h = MakeWindow();
    Pump();
    Run("answer.PAINT = true");
    // The invalidation queues WM_PAINT; one Widget.eventLoop call handles it, answered true at
    // first and then false.
    InvalidateRect(h, 0, TRUE);
    Run("Widget.eventLoop()");
    EXPECT_NE("", Events(h, "PAINT"));
    EXPECT_TRUE(GetUpdateRect(h, 0, FALSE)) << "handled without painting: still invalid";
    Run("answer.PAINT = false");
    Run("Widget.eventLoop()");
    EXPECT_FALSE(GetUpdateRect(h, 0, FALSE)) << "DefWindowProcW validated it";
}

TEST_F(EventsTest, TimerEraseAndDestroyArriveFromRealCalls)
{
    HWND h = MakeWindow();
    Pump();
    ClearLog();
    // Timer 5 fires every 10 ms until killed; the test expects the first logged event after the
    // clear to be its TIMER.
    SetTimer(h, 5, 10, 0);
    EXPECT_TRUE(PumpUntil("log.some(function (s) { return JSON.parse(s).msg === 'TIMER'; })", 2000));
    KillTimer(h, 5);
    EXPECT_EQ("{\"hWnd\":" + handleText(h) + ",\"msg\":\"TIMER\"}", Run("log[0]"));
    ClearLog();
    // RDW_ERASENOW sends WM_ERASEBKGND at once, and DestroyWindow sends WM_DESTROY at once, so
    // both events are logged without pumping.
    RedrawWindow(h, 0, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
    EXPECT_EQ("{\"hWnd\":" + handleText(h) + ",\"msg\":\"ERASE\"}", Events(h, "ERASE"));
    ClearLog();
    DestroyWindow(h);
    EXPECT_EQ("{\"hWnd\":" + handleText(h) + ",\"msg\":\"DESTROY\"}", Events(h, "DESTROY"));
}

TEST_F(EventsTest, EventLoopGivesZeroForQuitAndOneOtherwise)
{
    HWND h = MakeWindow();
    Pump();
    PostMessageW(h, WM_NULL, 0, 0);
    // The result is 1 for any message, a thread message with no window included, and 0 only for
    // WM_QUIT.
    EXPECT_EQ("1", Run("Widget.eventLoop()"));
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    EXPECT_EQ("1", Run("Widget.eventLoop()")) << "a thread message counts too";
    PostQuitMessage(0);
    EXPECT_EQ("0", Run("Widget.eventLoop()"));
    hostSetCallLog(host, true);
    hostCallLog(host).clear();
    PostMessageW(h, WM_NULL, 0, 0);
    Run("Widget.eventLoop()");
    // A WM_NULL makes no event, so the only host calls are the suspend and resume around the
    // loop's handling of the message.
    const std::vector<std::string> expected = {"suspendRequest", "resumeRequest"};
    EXPECT_EQ(expected, hostCallLog(host)) << "no event, so no other table call";
    hostSetCallLog(host, false);
}

TEST_F(EventsTest, NestedEventsEachRunWhole)
{
    HWND h = MakeWindow();
    Pump();
    // COMMAND 1 runs the loop inside its handler, which dispatches COMMAND 2 whole before 1 goes
    // on; the end lines show e.hWnd and e.msg of 1 still hold after the nested event.
    Run("Widget.onEvent = function (e) {"
        "  if (e.msg !== 'COMMAND') return false;"
        "  log.push('start ' + e.id);"
        "  if (e.id === 1) Widget.eventLoop();"
        "  log.push('end ' + e.id + ' ' + e.hWnd + ' ' + e.msg);"
        "  return e.id === 1 ? 4 : 3; }");
    ClearLog();
    PostMessageW(h, WM_COMMAND, 1, 0);
    PostMessageW(h, WM_COMMAND, 2, 0);
    Run("Widget.eventLoop()");
    std::string hw = handleText(h);
    EXPECT_EQ("start 1\nstart 2\nend 2 " + hw + " COMMAND\nend 1 " + hw + " COMMAND", Run("log.join('\\n')"));
}

TEST_F(EventsTest, EventsRunWhileTheRequestIsHeldOrSuspended)
{
    HWND h = MakeWindow();
    Pump();
    const HostModuleApi* api = hostApi(host);
    ScriptContext cx = hostContext(host);
    ClearLog();
    /* as a native that holds the request and calls Windows */
    hostEnter(host);
    api->beginRequest(cx);
    SendMessageW(h, WM_MOVE, 0, XY(1, 2));
    api->endRequest(cx);
    hostLeave(host);
    /* as a native that left the engine around a blocking call */
    hostEnter(host);
    api->beginRequest(cx);
    int token = api->suspendRequest(cx);
    SendMessageW(h, WM_MOVE, 0, XY(3, 4));
    api->resumeRequest(cx, token);
    api->endRequest(cx);
    hostLeave(host);
    EXPECT_EQ(moveJson(h, 1, 2) + "\n" + moveJson(h, 3, 4), Events(h));
}

} // namespace
