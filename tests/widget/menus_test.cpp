/* menus_test.cpp: Widget.popupMenu under Wine: the menu at the cursor for its owner,
   a chosen entry reaching the owner's script as COMMAND, a dismissed menu as nothing. */
#include <string>

#include "dialogs_answer.h"
#include "host_fixture.h"

namespace {

// Casts through INT_PTR to int, so the string matches the decimal hWnd numbers the scripts print;
// a handle of 0x10020 gives "65568".
std::string number(const void* handle) { return std::to_string((int)(INT_PTR)handle); }

// Each test gets a fresh owner frame and a three-item popup menu built by the script itself. SetUp
// checks that both are real windows and menus, and TearDown destroys them through the script
// again.
class MenusTest : public HostTest {
protected:
    HWND owner = nullptr;
    HMENU menu = nullptr;

    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
        /* The owner frame and a menu of two entries around a separator, as the scripts make them. */
        Run("Widget.init(); var commands = []; Widget.onEvent = function (e) {"
            "  if (e.msg === 'COMMAND') commands.push(e.hWnd + ':' + e.id); return false; };"
            "var owner = {type: 'Frame', utitle: 'owner', x: 50, y: 50, w: 300, h: 200};"
            "Widget.create(owner); Widget.resize(owner);"
            "var menu = {type: 'PopupMenu'}; Widget.create(menu); menu.hParent = owner.hWnd;"
            "Widget.create({type: 'MenuItem', hParent: menu.hWnd, id: 41, utext: 'One'});"
            "Widget.create({type: 'MenuItem', hParent: menu.hWnd, id: 0, utext: '-'});"
            "Widget.create({type: 'MenuItem', hParent: menu.hWnd, id: 42, utext: 'Two'});");
        // The script keeps hWnd as a number, so it comes back as decimal text; std::stoi throws if
        // Run returns anything that is not a number.
        owner = (HWND)(INT_PTR)std::stoi(Run("owner.hWnd"));
        menu = (HMENU)(INT_PTR)std::stoi(Run("menu.hWnd"));
        ASSERT_TRUE(IsWindow(owner));
        ASSERT_TRUE(IsMenu(menu));
        // The separator is a menu item of its own, so the count is 3, not 2.
        ASSERT_EQ(3, GetMenuItemCount(menu));
        // Lets the owner's creation and resize messages be handled before any test starts.
        pumpMessages(100);
    }

    void TearDown() override
    {
        Run("Widget.destroy(menu); Widget.destroy(owner);");
        HostTest::TearDown();
    }

    /* Dispatches what arrives for the given time, as the script's event loop would. */
    void pumpMessages(DWORD milliseconds)
    {
        // The subtraction is unsigned, so it stays right across a GetTickCount wrap. The do-while
        // makes at least one pass even for 0 ms.
        DWORD start = GetTickCount();
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(10);
        } while (GetTickCount() - start < milliseconds);
    }

    /* Shows the menu and answers it with keys posted to the owner, as a user would type them. */
    void ShowAndType(const UINT* keys, int count, RECT* menuRect = nullptr, HWND* foreground = nullptr)
    {
        // "#32768" is the system class of popup menu windows. The answer runs while Run below is
        // still blocked inside Widget.popupMenu.
        ModalAnswer answer;
        answer.windowClass = L"#32768";
        answer.answer = [&](HWND window) {
            if (menuRect) GetWindowRect(window, menuRect);
            if (foreground) *foreground = GetForegroundWindow();
            for (int i = 0; i < count; i++) {
                // The menu's modal loop runs on this thread and reads keys from its queue, so
                // posting them to the owner reaches the menu.
                PostMessageW(owner, WM_KEYDOWN, keys[i], 0);
                // The pause lets the menu handle each key before the next one arrives.
                Sleep(50);
            }
        };
        startAnswer(&answer);
        std::string result = Run("Widget.popupMenu(menu)");
        // The answer's fields are only read after finishAnswer has succeeded.
        ASSERT_TRUE(finishAnswer(&answer));
        EXPECT_TRUE(answer.found) << "the menu window showed";
        // forced being set would mean the helper had to close the menu itself.
        EXPECT_FALSE(answer.forced) << "the keys closed the menu";
        EXPECT_EQ("undefined", result) << "the result slot is left alone";
        EXPECT_FALSE(findThreadWindow(GetCurrentThreadId(), L"#32768")) << "no menu left open";
    }
};

TEST_F(MenusTest, ChosenEntryReachesTheOwnersScriptAsCommand)
{
    // The first VK_DOWN highlights "One" and the second skips the separator to "Two", id 42.
    const UINT second[] = {VK_DOWN, VK_DOWN, VK_RETURN};
    ShowAndType(second, 3);
    // The command is recorded as "hWnd:id" only once the owner's messages are dispatched after
    // popupMenu returns.
    pumpMessages(300);
    EXPECT_EQ(number(owner) + ":42", Run("commands.join()")) << "the separator is skipped";

    // Clears the list, so the check below sees only the second menu's command.
    Run("commands = [];");
    const UINT first[] = {VK_DOWN, VK_RETURN};
    ShowAndType(first, 2);
    pumpMessages(300);
    EXPECT_EQ(number(owner) + ":41", Run("commands.join()")) << "the same menu shows again";
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MenusTest, EscapeGivesNoCommand)
{
    // An entry is highlighted but never confirmed, so escaping must record nothing.
    const UINT escape[] = {VK_DOWN, VK_ESCAPE};
    ShowAndType(escape, 2);
    pumpMessages(300);
    EXPECT_EQ("", Run("commands.join()"));
}

TEST_F(MenusTest, MenuOpensAtTheCursorWithTheOwnerInFront)
{
    /* Another window in front first, so that only the native can bring the owner there. */
    Run("var other = {type: 'Frame', x: 400, y: 300, w: 200, h: 100}; Widget.create(other); Widget.resize(other);");
    HWND other = (HWND)(INT_PTR)std::stoi(Run("other.hWnd"));
    ASSERT_TRUE(IsWindow(other));
    // Puts the owner behind another window, so the foreground check below depends on popupMenu.
    SetForegroundWindow(other);
    pumpMessages(100);
    ASSERT_EQ(other, GetForegroundWindow());
    // The menu's top-left corner is expected exactly at this point.
    SetCursorPos(200, 150);
    RECT rect = {0, 0, 0, 0};
    HWND foreground = nullptr;
    const UINT escape[] = {VK_ESCAPE};
    ShowAndType(escape, 1, &rect, &foreground);
    EXPECT_EQ(200, rect.left);
    EXPECT_EQ(150, rect.top);
    EXPECT_EQ(owner, foreground);
    Run("Widget.destroy(other);");
}

TEST_F(MenusTest, PopupMenuSuspendsTheRequestAroundTheMenu)
{
    hostSetCallLog(host, true);
    const UINT escape[] = {VK_ESCAPE};
    ShowAndType(escape, 1);
    hostSetCallLog(host, false);
    // Two numbers are read from the component, then the request is suspended for the menu's loop
    // and resumed after it.
    const std::vector<std::string> expected = {"getNumberProperty", "getNumberProperty", "suspendRequest",
                                               "resumeRequest"};
    std::vector<std::string> log = hostCallLog(host);
    /* Events of the owner run script by themselves while the menu is open; keep the native's own calls. */
    std::vector<std::string> own;
    // Drops the request calls made by the owner's event handlers, which run while the menu is
    // open.
    for (const std::string& name : log)
        if (name != "beginRequest" && name != "evaluateScript" && name != "endRequest") own.push_back(name);
    EXPECT_EQ(expected, own);
}

TEST_F(MenusTest, StaleMenuShowsNothingButStillWakesTheOwner)
{
    // 12345 is not a menu handle, but hParent is the real owner.
    Run("var stale = {hWnd: 12345, hParent: " + number(owner) + "};");
    pumpMessages(50);
    EXPECT_EQ("undefined", Run("Widget.popupMenu(stale)"));
    MSG msg;
    // A filter of WM_NULL to WM_NULL takes only that message from the owner's queue.
    EXPECT_TRUE(PeekMessageW(&msg, owner, WM_NULL, WM_NULL, PM_REMOVE)) << "WM_NULL posted to the owner all the same";
    // An object with no hWnd at all also returns undefined without a report.
    EXPECT_EQ("undefined", Run("Widget.popupMenu({})"));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MenusTest, MissingOrNonObjectComponentIsRefused)
{
    const char* calls[] = {"Widget.popupMenu()", "Widget.popupMenu(5)", "Widget.popupMenu(undefined)",
                           "Widget.popupMenu('menu')"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        Reports().clear();
        // Each non-object argument throws this error and adds exactly one report.
        EXPECT_EQ("Error: Widget: Component is undefined", RunFails(call));
        EXPECT_EQ(1u, Reports().size());
    }
}

} // namespace
