/* systray_test.cpp: Widget.setSystray against Wine's real notification area: the
   shell's own answers show which icons exist after each call. */
#include <string>
#include <vector>

#include "host_fixture.h"

#include <shellapi.h>

namespace {

/* The shell's answer to a change of icon 1 of the window: true only while it exists. */
bool trayIconExists(HWND hwnd)
{
    // Sending a modify with no uFlags set changes nothing about the icon, so only the shell's
    // success or refusal is used, as a test of whether icon 1 of this window is present.
    NOTIFYICONDATAW probe;
    ZeroMemory(&probe, sizeof probe);
    // The V2 size ends the record before guidItem, which is the same layout that the unit test
    // requires TRAY_RECORD_SIZE to have, so the shell sees the probe as it sees the native's
    // records.
    probe.cbSize = NOTIFYICONDATAW_V2_SIZE;
    probe.hWnd = hwnd;
    // The native always puts its icon on id 1 of the component's window, so 1 is the only id
    // probed here.
    probe.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &probe) != FALSE;
}

// Used in TearDown, where the icon may already be gone, so the shell's answer is ignored.
void removeTrayIcon(HWND hwnd)
{
    NOTIFYICONDATAW probe;
    ZeroMemory(&probe, sizeof probe);
    probe.cbSize = NOTIFYICONDATAW_V2_SIZE;
    probe.hWnd = hwnd;
    probe.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &probe);
}

// Handles are narrowed to int and written in decimal, which is how the script prints hWnd values,
// so the text can be compared directly with the script's output.
std::string number(const void* handle) { return std::to_string((int)(INT_PTR)handle); }

/* A 16 x 16 opaque PNG as a script string literal, one character per byte. */
const char* const kIconPng =
    "'\\x89\\x50\\x4e\\x47\\x0d\\x0a\\x1a\\x0a\\x00\\x00\\x00\\x0d\\x49\\x48\\x44\\x52\\x00\\x00\\x00\\x10\\x00\\x00\\x00\\x10"
    "\\x08\\x06\\x00\\x00\\x00\\x1f\\xf3\\xff\\x61\\x00\\x00\\x00\\x19\\x49\\x44\\x41\\x54\\x78\\xda\\x63\\x38\\xa1\\xa1\\xf1"
    "\\x9f\\x12\\xcc\\x30\\x6a\\xc0\\xa8\\x01\\xa3\\x06\\x0c\\x17\\x03\\x00\\xa9\\x32\\x17\\x1f\\x4c\\x00\\xf5\\x0f\\x00\\x00"
    "\\x00\\x00\\x49\\x45\\x4e\\x44\\xae\\x42\\x60\\x82'";

// SetUp builds two Systray components, tray and other, each with its own window, and checks once
// whether a notification area answers at all.
class SystrayTest : public HostTest {
protected:
    // Index 0 is tray's window and index 1 is other's. Both stay nullptr until SetUp reads them,
    // so TearDown skips any window that was never made.
    HWND windows[2] = {nullptr, nullptr};

    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
        /* Two Systray components with the icon of a PNG, as the scripts make them. */
        Run(std::string("Widget.init(); Widget.onEvent = function () { return false; };"
                        "var icon = Widget.loadIcon(") + kIconPng + ");"
            "var tray = {type: 'Systray', utext: 'Tip'}; Widget.create(tray); tray.hIcon = icon.hIcon;"
            "var other = {type: 'Systray'}; Widget.create(other); other.hIcon = icon.hIcon;");
        // Run returns text, and "0" means loadIcon produced no icon. Without an icon, setSystray
        // would add nothing and every test would fail for the wrong reason.
        ASSERT_NE("0", Run("String(icon.hIcon)")) << "an icon to show";
        // The script's decimal text of each handle is parsed back into an HWND for the shell
        // probes.
        windows[0] = (HWND)(INT_PTR)std::stoi(Run("tray.hWnd"));
        windows[1] = (HWND)(INT_PTR)std::stoi(Run("other.hWnd"));
        ASSERT_TRUE(IsWindow(windows[0]) && IsWindow(windows[1]));
        HICON icon = (HICON)(INT_PTR)std::stoi(Run("icon.hIcon"));
        /* Wine answers for real once its explorer runs; without one nothing here can be seen. */
        NOTIFYICONDATAW own;
        // The probe uses id 7 on other's window, apart from the id 1 that the native uses, so it
        // cannot collide with the icons under test. Because the add is followed by a delete, it
        // leaves nothing behind.
        ZeroMemory(&own, sizeof own);
        own.cbSize = NOTIFYICONDATAW_V2_SIZE;
        own.hWnd = windows[1];
        own.uID = 7;
        own.uFlags = NIF_ICON;
        own.hIcon = icon;
        // The && short-circuits, so no delete is attempted when the add is refused. Both calls
        // must succeed for the shell-bound tests to run.
        shellAnswers = Shell_NotifyIconW(NIM_ADD, &own) && Shell_NotifyIconW(NIM_DELETE, &own);
    }

    // Icon 1 is removed from both windows before the components go. An icon left over from one
    // test would otherwise still be in the tray for the next, and the click test requires exactly
    // one shown icon.
    void TearDown() override
    {
        for (HWND window : windows)
            if (window) removeTrayIcon(window);
        Run("Widget.destroy(tray); Widget.destroy(other);");
        HostTest::TearDown();
    }

    // Every test that reaches the shell skips while this is false. ArgumentErrors does not check
    // it, because it never gets as far as a shell call.
    bool shellAnswers = false;
};

// The first call on a tray with no command adds icon 1 and sets command to "modify". The second
// call changes the icon in place, an explicit "delete" removes it, and "add" shows it again.
TEST_F(SystrayTest, AddModifyDeleteReachTheShell)
{
    if (!shellAnswers) GTEST_SKIP() << "no notification area answers in this Wine session";
    // Before any setSystray call, the window has no icon, so the later true answers come from the
    // native.
    EXPECT_FALSE(trayIconExists(windows[0]));
    EXPECT_EQ("undefined", Run("Widget.setSystray(tray)"));
    EXPECT_TRUE(trayIconExists(windows[0])) << "added as icon 1 of the window";
    EXPECT_EQ("modify", Run("tray.command"));

    // Setting balloon text, title and timeout must still take the modify path, not add a second
    // icon.
    Run("tray.utext = 'Changed'; tray.msgUText = 'Balloon'; tray.msgUTitle = 'Title'; tray.msgTimeout = 2000;");
    EXPECT_EQ("undefined", Run("Widget.setSystray(tray)"));
    EXPECT_TRUE(trayIconExists(windows[0])) << "changed in place, still one icon";
    EXPECT_EQ("modify", Run("tray.command"));

    Run("tray.command = 'delete';");
    EXPECT_EQ("undefined", Run("Widget.setSystray(tray)"));
    EXPECT_FALSE(trayIconExists(windows[0])) << "deleted";
    // The command stays "delete" after the call, because only an add rewrites it.
    EXPECT_EQ("delete", Run("tray.command"));

    Run("tray.command = 'add';");
    Run("Widget.setSystray(tray)");
    EXPECT_TRUE(trayIconExists(windows[0])) << "\"add\" shows it anew";
    EXPECT_TRUE(Reports().empty());
}

// A call that lacks an hIcon, has hIcon 0, or lacks an hWnd is ignored even when its command is
// delete, so the icon added first must survive all three.
TEST_F(SystrayTest, NoIconOrNoWindowLeavesTheIconAloneEvenForDelete)
{
    if (!shellAnswers) GTEST_SKIP() << "no notification area answers in this Wine session";
    Run("Widget.setSystray(tray)");
    ASSERT_TRUE(trayIconExists(windows[0]));
    const char* calls[] = {
        "Widget.setSystray({hWnd: tray.hWnd, command: 'delete'})",
        "Widget.setSystray({hWnd: tray.hWnd, hIcon: 0, command: 'delete'})",
        "Widget.setSystray({hIcon: tray.hIcon, command: 'delete'})",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ("undefined", Run(call));
        EXPECT_TRUE(trayIconExists(windows[0]));
    }
    // A component with a window but no icon gets no icon and no command property. String() turns
    // the missing property into the text "undefined".
    Run("var fresh = {hWnd: other.hWnd};");
    EXPECT_EQ("undefined", Run("Widget.setSystray(fresh)"));
    EXPECT_FALSE(trayIconExists(windows[1])) << "nothing added without an icon";
    EXPECT_EQ("undefined", Run("String(fresh.command)")) << "and no command defined";
}

// Command matching is exact and case-sensitive. "Add" maps to no shell message, so nothing is
// shown and the script's text is left as it was.
TEST_F(SystrayTest, CapitalisedCommandDoesNothing)
{
    if (!shellAnswers) GTEST_SKIP() << "no notification area answers in this Wine session";
    Run("tray.command = 'Add';");
    EXPECT_EQ("undefined", Run("Widget.setSystray(tray)"));
    EXPECT_FALSE(trayIconExists(windows[0]));
    EXPECT_EQ("Add", Run("tray.command"));
}

// Each window carries its own icon 1, so deleting other's icon must leave tray's in place.
TEST_F(SystrayTest, TwoSystrayComponentsGiveTwoIcons)
{
    if (!shellAnswers) GTEST_SKIP() << "no notification area answers in this Wine session";
    Run("Widget.setSystray(tray); Widget.setSystray(other);");
    EXPECT_TRUE(trayIconExists(windows[0]));
    EXPECT_TRUE(trayIconExists(windows[1]));
    Run("other.command = 'delete'; Widget.setSystray(other);");
    EXPECT_TRUE(trayIconExists(windows[0])) << "each window's icon 1 is its own";
    EXPECT_FALSE(trayIconExists(windows[1]));
}

/* The icons of Wine's stand-alone notification area, as windows of the shell's process. */
std::vector<HWND> shownTrayIcons()
{
    std::vector<HWND> icons;
    // If the stand-alone tray window is not found, the loop never starts and the result is empty,
    // which the click test treats as a reason to skip.
    HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    for (HWND child = tray ? GetWindow(tray, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64];
        // Only visible children of the icon window class count, and the 64-character buffer is
        // wide enough for that name.
        if (IsWindowVisible(child) && GetClassNameW(child, name, 64) && !lstrcmpW(name, L"__winex11_tray_icon"))
            icons.push_back(child);
    }
    return icons;
}

// mouse_event with zero offsets and no move flag acts at the position that SetCursorPos has just
// set.
void clickAt(POINT at, DWORD down, DWORD up)
{
    SetCursorPos(at.x, at.y);
    mouse_event(down, 0, 0, 0, 0);
    Sleep(50);
    mouse_event(up, 0, 0, 0, 0);
    Sleep(50);
}

TEST_F(SystrayTest, ClicksOnTheIconReachTheScriptAsMouseButtonEvents)
{
    if (!shellAnswers) GTEST_SKIP() << "no notification area answers in this Wine session";
    // Only MOUSE_BUTTON events are recorded, as hWnd:button, with ":x" appended only when the
    // event carries an x. The expected text below has no x, so these events must carry none.
    Run("var clicks = []; Widget.onEvent = function (e) {"
        "  if (e.msg === 'MOUSE_BUTTON') clicks.push(e.hWnd + ':' + e.button + ('x' in e ? ':' + e.x : ''));"
        "  return false; };");
    Run("Widget.setSystray(tray)");
    std::vector<HWND> icons;
    // The tray is polled up to 50 times, 20 ms apart (about one second), because the shell's icon
    // window may appear only after setSystray has returned.
    for (int i = 0; i < 50 && icons.empty(); i++) {
        Sleep(20);
        icons = shownTrayIcons();
    }
    if (icons.empty()) GTEST_SKIP() << "Wine shows no window for tray icons in this session";
    // TearDown removes every earlier test's icon, so exactly one icon is expected here.
    ASSERT_EQ(1u, icons.size()) << "only this test's icon is shown";
    RECT rect;
    GetWindowRect(icons[0], &rect);
    // For example, a rect of (100,200)-(116,216) gives a centre of (108,208).
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    clickAt(centre, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    clickAt(centre, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    // The cursor is parked away from the icon, so later cursor movement cannot reach it.
    SetCursorPos(640, 512);
    DWORD start = GetTickCount();
    // Messages are pumped for 400 ms so that the shell's callback messages reach the tray window's
    // procedure and the script. The unsigned subtraction of tick counts stays correct across a
    // wrap.
    while (GetTickCount() - start < 400) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    std::string h = number(windows[0]);
    // A left click followed by a right click must arrive as exactly four button events, in order,
    // all naming tray's window.
    EXPECT_EQ(h + ":LEFT_DOWN," + h + ":LEFT_UP," + h + ":RIGHT_DOWN," + h + ":RIGHT_UP", Run("clicks.join()"))
        << "the shell's callback message is the one the window procedure knows; moves make no event";
}

TEST_F(SystrayTest, ArgumentErrors)
{
    // With no argument, the native reports its signature. Both undefined and a string give
    // "Component is undefined", because the component must be an object.
    EXPECT_EQ("Error: Native function format error: Widget.setSystray(<cmp>)", RunFails("Widget.setSystray()"));
    EXPECT_EQ("Error: Widget: Component is undefined", RunFails("Widget.setSystray(undefined)"));
    EXPECT_EQ("Error: Widget: Component is undefined", RunFails("Widget.setSystray('tray')"));
}

} // namespace
