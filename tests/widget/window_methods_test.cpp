/* window_methods_test.cpp: Widget.destroy, show, setWindowTop, refresh, resize and
   getProperty on real components, with the host calls each makes around Windows. */
#include "components_fixture.h"

namespace {

// The WidgetTest fixture supplies Handle, Num, the event log, Pump and the host call recorder.
class WindowMethodsTest : public WidgetTest {};

// The buffer is zero-initialized, so a window with no text yields an empty string. Texts longer
// than 255 characters come back cut.
std::wstring TextOf(HWND h)
{
    WCHAR text[256] = {};
    GetWindowTextW(h, text, 256);
    return text;
}

struct CallRow {
    const char* setup;
    const char* call;
    // Event callback calls are taken out, because which events fire is not what these rows test.
    std::vector<std::string> own; /* the native's own table calls, events taken out */
};

/* Which natives leave the engine, and around how much: every call between a
   suspendRequest and its resumeRequest would break a host rule in TearDown. */
TEST_F(WindowMethodsTest, EachNativeSuspendsOnlyAroundItsWindowsCall)
{
    Run("var f = {utitle: 'calls'}; Widget.create(f);"
        "var e = {type: 'Edit', hParent: f.hWnd, utext: 'abc'}; Widget.create(e)");
    // setWindowTop and getProperty with 'type' never suspend. show, refresh, resize and
    // getProperty with 'utext' each suspend exactly once, around their Windows call. destroy only
    // reads, then defines hWnd. An Edit's refresh also reads its wide text.
    const CallRow rows[] = {
        {"", "Widget.show(f, 1)",
         {"defineProperty", "getNumberProperty", "getNumberProperty", "suspendRequest", "resumeRequest",
          "newNumberValue", "defineProperty"}},
        {"", "Widget.setWindowTop(f)", {"getNumberProperty"}},
        {"", "Widget.refresh(f)", {"getNumberProperty", "getStringProperty", "suspendRequest", "resumeRequest"}},
        {"", "Widget.refresh(e)",
         {"getNumberProperty", "getStringProperty", "getWideStringProperty", "suspendRequest", "resumeRequest"}},
        {"f.x = 10; f.y = 20; f.w = 200; f.h = 100;", "Widget.resize(f)",
         {"getNumberProperty", "getNumberProperty", "getNumberProperty", "getNumberProperty", "getNumberProperty",
          "getStringProperty", "getNumberProperty", "suspendRequest", "resumeRequest"}},
        {"", "Widget.getProperty(e, 'utext')",
         {"getNumberProperty", "getStringBytes", "allocMemory", "suspendRequest", "resumeRequest", "newString",
          "freeMemory", "defineProperty"}},
        {"", "Widget.getProperty(e, 'type')", {"getNumberProperty", "getStringBytes"}},
        {"", "Widget.destroy(e)", {"getStringProperty", "getNumberProperty", "defineProperty"}},
        {"", "Widget.destroy(f)", {"getStringProperty", "getNumberProperty", "defineProperty"}},
    };
    for (const CallRow& row : rows) {
        SCOPED_TRACE(row.call);
        Run(row.setup);
        // The full call log, events included, is printed on failure to show where an extra call
        // came from.
        std::vector<std::string> calls = CallsOf(row.call);
        EXPECT_EQ(row.own, WithoutEvents(calls)) << joinLines(calls);
    }
}

TEST_F(WindowMethodsTest, DestroyWithoutAWindowOnlyForgetsTheHandle)
{
    // None of the three components has a live window. Destroying each twice must redefine hWnd as
    // undefined, non-writable and enumerable both times, and the second call must succeed even
    // though hWnd is no longer writable.
    for (const char* c : {"{}", "{type: 'MenuItem'}", "{hWnd: 0}"}) {
        SCOPED_TRACE(c);
        Run(std::string("var c = ") + c);
        for (int twice = 0; twice < 2; twice++) {
            EXPECT_EQ("undefined", Run("Widget.destroy(c)"));
            EXPECT_EQ("true false true", Run("var d = Object.getOwnPropertyDescriptor(c, 'hWnd');"
                                             "[d.value === undefined, d.writable, d.enumerable].join(' ')"));
        }
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(WindowMethodsTest, DestroyEndsTheWindowAndItsChildrenWhileTheHandleIsHeld)
{
    // Each DESTROY event records whether f.hWnd is still defined at that moment, which tests that
    // the handle is forgotten only after the windows are gone.
    Run("var f = {}; Widget.create(f); var k = {type: 'Component', hParent: f.hWnd}; Widget.create(k);"
        "var seen = []; Widget.onEvent = function (e) {"
        "  if (e.msg === 'DESTROY') seen.push((e.hWnd === f.hWnd ? 'frame' : e.hWnd === k.hWnd ? 'child' : '?')"
        "    + ' ' + (f.hWnd !== undefined)); return false; }");
    HWND frame = Handle("f.hWnd"), child = Handle("k.hWnd");
    Run("Widget.destroy(f)");
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ("frame true,child true", Run("seen.join()"));
    EXPECT_EQ("undefined", Run("String(f.hWnd)"));
    // Destroying the frame ends the child window, but k's handle property is not touched.
    EXPECT_EQ(Num(child), Run("k.hWnd")) << "the child's component keeps its number";
    // Destroying k now passes a stale handle, which must not produce a report.
    Run("Widget.destroy(k)"); /* a handle that names no window any more */
    EXPECT_TRUE(Reports().empty());
}

TEST_F(WindowMethodsTest, DestroyReleasesAPopupMenuAndLeavesMenuItemsToIt)
{
    Run("var m = {type: 'PopupMenu'}; Widget.create(m);"
        "var a = {type: 'MenuItem', hParent: m.hWnd, utext: 'A', id: 1}; Widget.create(a);"
        "var b = {type: 'MenuItem', hParent: m.hWnd, utext: 'B', id: 2}; Widget.create(b)");
    HMENU menu = (HMENU)Handle("m.hWnd");
    Run("Widget.destroy(a)");
    // Destroying a MenuItem does not remove its entry, so the menu keeps both items.
    EXPECT_EQ(2, GetMenuItemCount(menu)) << "an entry stays until its menu goes";
    Run("Widget.destroy(m)");
    EXPECT_FALSE(IsMenu(menu));
}

TEST_F(WindowMethodsTest, DestroyFromItsOwnCloseHandler)
{
    // The CLOSE handler destroys its own window. The DESTROY event is delivered inside that call,
    // before the handler resumes, and e is still the CLOSE event afterwards.
    Run("var f = {}; Widget.create(f); var seen = [];"
        "Widget.onEvent = function (e) {"
        "  if (e.msg === 'CLOSE') { seen.push('close'); Widget.destroy(f); seen.push('closed ' + e.msg); return 3; }"
        "  if (e.msg === 'DESTROY') seen.push('destroy ' + e.hWnd);"
        "  return false; }");
    HWND h = Handle("f.hWnd");
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ("close,destroy " + Num(h) + ",closed CLOSE", Run("seen.join()"));
}

/* The browser must be gone while its window still exists: the window's own
   procedure sees its user data at WM_DESTROY. */
WNDPROC g_webProc;
// A value of -1 means WM_DESTROY was never seen, so that case also fails the expectation of 0.
LONG_PTR g_userDataAtDestroy = -1;

// Records the window's user data at WM_DESTROY, then forwards the message to the original
// procedure unchanged.
LRESULT CALLBACK watchWebDestroy(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) g_userDataAtDestroy = GetWindowLongPtrW(h, GWLP_USERDATA);
    return CallWindowProcW(g_webProc, h, message, wParam, lParam);
}

TEST_F(WindowMethodsTest, DestroyDetachesTheBrowserBeforeTheWindowGoes)
{
    Run("var f = {}; Widget.create(f); var w = {type: 'Web', hParent: f.hWnd, w: 200, h: 100}; Widget.create(w)");
    HWND web = Handle("w.hWnd");
    ASSERT_TRUE(IsWindow(web));
    // A window with zero user data has no browser attached, so there would be nothing to detach.
    if (!GetWindowLongPtrW(web, GWLP_USERDATA)) GTEST_SKIP() << "no browser was attached in this window";
    // SetWindowLongPtrW returns the previous procedure, which watchWebDestroy then forwards to.
    g_webProc = (WNDPROC)SetWindowLongPtrW(web, GWLP_WNDPROC, (LONG_PTR)watchWebDestroy);
    g_userDataAtDestroy = -1;
    Run("Widget.destroy(w)");
    EXPECT_FALSE(IsWindow(web));
    EXPECT_EQ(0, g_userDataAtDestroy) << "the browser was released before DestroyWindow";
    EXPECT_TRUE(IsWindow(Handle("f.hWnd")));
}

TEST_F(WindowMethodsTest, ShowSetsVisibilityAndLeavesShowAsOneOrZero)
{
    Run("var c = {show: 0}; Widget.create(c)");
    HWND h = Handle("c.hWnd");
    ASSERT_FALSE(IsWindowVisible(h));
    struct Row {
        const char* args;
        bool visible;
        const char* show;
    } rows[] = {{"", true, "1"}, {", 0", false, "0"}, {", 2", true, "1"}, {", 0.5", false, "0"},
                {", undefined", true, "1"}, {", -1", true, "1"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // show is reset to 0 before each visible row, so the expected 1 must come from this call,
        // not from an earlier row.
        if (row.visible) Run("c.show = 0");
        EXPECT_EQ("undefined", Run(std::string("Widget.show(c") + row.args + ")"));
        EXPECT_EQ(row.visible, IsWindowVisible(h) != 0);
        EXPECT_EQ(std::string("number ") + row.show + " true", Run("typeof c.show + ' ' + c.show + ' ' +"
                                                                   " Object.getOwnPropertyDescriptor(c, 'show').writable"));
    }
}

TEST_F(WindowMethodsTest, SetWindowTopRaisesAndBringsToTheForeground)
{
    Run("var a = {utitle: 'a'}; Widget.create(a); var b = {utitle: 'b'}; Widget.create(b);"
        "a.x = 50; a.y = 50; a.w = 200; a.h = 100; Widget.resize(a); b.x = 60; b.y = 60; b.w = 200; b.h = 100; Widget.resize(b);"
        "Widget.setWindowTop(b)");
    HWND a = Handle("a.hWnd"), b = Handle("b.hWnd");
    EXPECT_EQ("undefined", Run("Widget.setWindowTop(a)"));
    EXPECT_EQ(a, GetForegroundWindow());
    bool aAboveB = false;
    // Walking GW_HWNDNEXT from a visits only the windows below a, so finding b there proves a is
    // above b.
    for (HWND w = GetWindow(a, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w == b) aAboveB = true;
    EXPECT_TRUE(aAboveB) << "a is above b in the z-order";
    EXPECT_EQ("undefined", Run("Widget.setWindowTop({})")) << "no window: nothing fails";
}

TEST_F(WindowMethodsTest, RefreshWritesTheTextOfEditsAndInvalidatesOthers)
{
    Run("var f = {x: 50, y: 50, w: 200, h: 100}; Widget.create(f); Widget.resize(f);" /* a client area to paint */
        "var e = {type: 'Edit', hParent: f.hWnd, utext: 'start'}; Widget.create(e);"
        "var t = {type: 'TextArea', hParent: f.hWnd, utext: 'start'}; Widget.create(t)");
    HWND edit = Handle("e.hWnd"), area = Handle("t.hWnd"), frame = Handle("f.hWnd");
    // The log is cleared so that only the EDIT_CHANGE from this refresh is counted.
    ClearLog();
    Run("e.utext = 'new \\u00e9'; Widget.refresh(e)");
    EXPECT_EQ(L"new \u00e9", TextOf(edit));
    EXPECT_EQ("{\"hWnd\":" + Num(edit) + ",\"msg\":\"EDIT_CHANGE\"}", Events("EDIT_CHANGE"));
    // With utext deleted, a refresh writes an empty text into both the Edit and the TextArea.
    Run("delete e.utext; Widget.refresh(e); delete t.utext; Widget.refresh(t)");
    EXPECT_EQ(L"", TextOf(edit)) << "no utext empties the control";
    EXPECT_EQ(L"", TextOf(area));

    // A bare object with only the frame's hWnd is refreshed the same way, since a non-edit needs
    // nothing but its window.
    for (const char* c : {"f", "({hWnd: f.hWnd})"}) {
        SCOPED_TRACE(c);
        Pump();
        // The update region is emptied first, so the invalid area seen afterwards comes only from
        // the refresh.
        ValidateRect(frame, 0);
        ClearLog();
        Run(std::string("Widget.refresh(") + c + ")");
        EXPECT_TRUE(GetUpdateRect(frame, 0, FALSE)) << "the window was invalidated";
        EXPECT_EQ("", Events("PAINT")) << "the paint comes later";
        Pump();
        EXPECT_EQ("{\"hWnd\":" + Num(frame) + ",\"msg\":\"PAINT\"}", Events("PAINT"));
    }
}

// For a frame, w and h set the client area and x and y set the client origin on screen, so the
// outer window is larger by its frame.
TEST_F(WindowMethodsTest, ResizeGivesAFrameItsClientArea)
{
    Run("var f = {}; Widget.create(f); f.x = 100; f.y = 100; f.w = 300; f.h = 200");
    HWND h = Handle("f.hWnd");
    ClearLog();
    Run("Widget.resize(f)");
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(300, client.right);
    EXPECT_EQ(200, client.bottom);
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    EXPECT_EQ(100, origin.x);
    EXPECT_EQ(100, origin.y);
    // The RESIZE event reports the client size, 300 by 200.
    EXPECT_EQ("{\"hWnd\":" + Num(h) + ",\"msg\":\"RESIZE\",\"w\":300,\"h\":200}",
              Run("log.filter(function (s) { return JSON.parse(s).msg === 'RESIZE'; }).pop()"));
}

TEST_F(WindowMethodsTest, ResizeOfChildrenUsesTheStoredStyle)
{
    Run("var f = {}; Widget.create(f); f.x = 0; f.y = 0; f.w = 600; f.h = 400; Widget.resize(f);"
        "var e = {type: 'Edit', hParent: f.hWnd, x: 10, y: 20, w: 150, h: 30}; Widget.create(e); Widget.resize(e);"
        "var k = {type: 'Component', hParent: f.hWnd, x: 5, y: 6, w: 70, h: 80}; Widget.create(k); Widget.resize(k)");
    struct Row {
        const char* c;
        int x, y, w, h;
    } rows[] = {{"e", 10, 20, 150, 30}, {"k", 5, 6, 70, 80}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.c);
        HWND h = Handle(std::string(row.c) + ".hWnd");
        RECT r;
        GetWindowRect(h, &r);
        // Passing 0 as the source maps screen coordinates into the frame's client coordinates, so
        // they compare directly with x and y.
        MapWindowPoints(0, Handle("f.hWnd"), (POINT*)&r, 2);
        EXPECT_EQ(row.x, r.left);
        EXPECT_EQ(row.y, r.top);
        // For children, w and h set the outer size including the edge, unlike a frame's client
        // area.
        EXPECT_EQ(row.w, r.right - r.left) << "outer size, client edge included";
        EXPECT_EQ(row.h, r.bottom - r.top);
    }
}

BOOL CALLBACK firstChild(HWND h, LPARAM out)
{
    // Only the first child enumerated is kept. Returning TRUE lets enumeration continue, but later
    // children are ignored.
    if (!*(HWND*)out) *(HWND*)out = h;
    return TRUE;
}

TEST_F(WindowMethodsTest, ResizeOfAWebSizesWindowAndBrowser)
{
    Run("var f = {}; Widget.create(f); var w = {type: 'Web', hParent: f.hWnd}; Widget.create(w);"
        "w.x = 4; w.y = 8; w.w = 320; w.h = 240; Widget.resize(w)");
    HWND web = Handle("w.hWnd");
    RECT r;
    GetWindowRect(web, &r);
    EXPECT_EQ(320, r.right - r.left);
    EXPECT_EQ(240, r.bottom - r.top);
    HWND control = 0;
    EnumChildWindows(web, firstChild, (LPARAM)&control);
    // Without a child window made by the browser, only the Web window's own size can be checked.
    if (!control) GTEST_SKIP() << "the browser made no window of its own here, so its size cannot be read";
    GetWindowRect(control, &r);
    EXPECT_EQ(320, r.right - r.left) << "browserSetSize gave the control the window's size";
    EXPECT_EQ(240, r.bottom - r.top);
}

TEST_F(WindowMethodsTest, GetPropertyReadsTheTypedText)
{
    Run("var f = {}; Widget.create(f); f.x = 100; f.y = 100; f.w = 300; f.h = 100; Widget.resize(f);"
        "var e = {type: 'Edit', hParent: f.hWnd, utext: 'ab'}; Widget.create(e);"
        "e.x = 5; e.y = 5; e.w = 200; e.h = 30; Widget.resize(e); Widget.setWindowTop(f)");
    HWND edit = Handle("e.hWnd");
    SetFocus(edit);
    // The caret is placed after "ab", so the typed characters are appended.
    SendMessageW(edit, EM_SETSEL, 2, 2);
    const WCHAR typed[] = {L'c', 0xE9, L'\u4e2d'};
    INPUT input[6] = {};
    // Each character becomes a Unicode key-down and key-up pair, so three characters make six
    // inputs.
    for (int i = 0; i < 3; i++) {
        input[2 * i].type = input[2 * i + 1].type = INPUT_KEYBOARD;
        input[2 * i].ki.wScan = input[2 * i + 1].ki.wScan = typed[i];
        input[2 * i].ki.dwFlags = KEYEVENTF_UNICODE;
        input[2 * i + 1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    }
    ASSERT_EQ(6u, SendInput(6, input, sizeof(INPUT)));
    // Messages are pumped for up to 2000 ms until the text reaches five characters: "ab" plus the
    // three typed ones.
    ASSERT_TRUE(PumpUntil("Widget.getProperty(e, 'utext').length === 5", 2000)) << "typing reached the edit";
    EXPECT_EQ("true", Run("Widget.getProperty(e, 'utext') === 'abc\\u00e9\\u4e2d'"));
    // getProperty also stores the text it read into e.utext as a writable value.
    EXPECT_EQ("true true", Run("var d = Object.getOwnPropertyDescriptor(e, 'utext');"
                               "[d.value === 'abc\\u00e9\\u4e2d', d.writable].join(' ')"));
    Run("Widget.refresh(e)");
    EXPECT_EQ(L"abc\u00e9\u4e2d", TextOf(edit)) << "refresh writes the read text back unchanged";
}

TEST_F(WindowMethodsTest, GetPropertyWithOtherNamesOrNoWindow)
{
    Run("var f = {utitle: 'frame text'}; Widget.create(f); var e = {type: 'Edit', hParent: f.hWnd, utext: 'x'};"
        "Widget.create(e); e.utext = 'kept'");
    // Any name other than exactly 'utext' returns undefined and leaves e.utext unchanged, whether
    // it is padded, in another case, a number, undefined or null.
    for (const char* name : {"'type'", "'utext '", "'UTEXT'", "5", "undefined", "null"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ("undefined kept", Run(std::string("Widget.getProperty(e, ") + name + ") + ' ' + e.utext"));
    }
    EXPECT_EQ("frame text", Run("Widget.getProperty(f, 'utext')")) << "any window's text";
    Run("Widget.destroy(e)");
    // After destroy, reading utext yields an empty text and stores it in e.utext.
    EXPECT_EQ("true true", Run("[Widget.getProperty(e, 'utext') === '', e.utext === ''].join(' ')"));
    Reports().clear();
    // With only one argument, getProperty gives its signature error instead of reading anything.
    EXPECT_EQ("Error: Native function format error: Widget.getProperty(<cmp>, <property>)",
              RunFails("Widget.getProperty(f)"));
}

} // namespace
