/* systray_unit_test.cpp: the tray record as Widget.setSystray fills it, and what the
   native hands the shell for each command, seen through a recorder of the shell call. */
#include <string>
#include <vector>

#include "host_fixture.h"
#include "systray_menus.h"
#include "widget_private.h"

namespace {

// Builds the over-long test strings, which exceed each field's capacity.
std::wstring repeated(wchar_t c, size_t n) { return std::wstring(n, c); }

TEST(TrayRecord, SizeIsTheLayoutEndingWithTheBalloonFlags)
{
    // The record size must end exactly where guidItem starts, so the balloon flags are the last
    // field it covers.
    EXPECT_EQ(offsetof(NOTIFYICONDATAW, guidItem), TRAY_RECORD_SIZE);
    // Each pointer width has its own expected size.
    EXPECT_EQ(sizeof(void*) == 4 ? 936u : 952u, TRAY_RECORD_SIZE);
}

// A nullptr in tip, text or title means the setting is absent. The want fields give the record's
// expected contents.
struct FillRow {
    const char* name;
    const wchar_t* tip;
    const wchar_t* text;
    const wchar_t* title;
    int timeout;
    UINT flags;
    std::wstring wantTip, wantText, wantTitle;
    UINT wantTimeout;
    DWORD wantInfoFlags;
};

TEST(TrayRecord, FillFollowsTheTable)
{
    const std::wstring tip200 = repeated(L't', 200), title100 = repeated(L'h', 100), text300 = repeated(L'x', 300);
    // In "tooltip only", a timeout of 5000 comes out as 0, because the timeout passes through only
    // with a balloon. A title without text is no balloon, but an empty non-null text is. Cut texts
    // keep size minus one characters: 200 becomes 127, 100 becomes 63, 300 becomes 255.
    const FillRow rows[] = {
        {"tooltip only", L"Tip", nullptr, nullptr, 5000, 7, L"Tip", L"", L"", 0, 0},
        {"no texts at all", nullptr, nullptr, nullptr, 0, 7, L"", L"", L"", 0, 0},
        {"balloon with title", L"Tip", L"Hello", L"Title", 3000, 0x17, L"Tip", L"Hello", L"Title", 3000, NIIF_USER},
        {"balloon without title", L"Tip", L"Hello", nullptr, 0, 0x17, L"Tip", L"Hello", L"", 0, NIIF_USER},
        {"empty balloon text still asks", L"Tip", L"", L"T", 10, 0x17, L"Tip", L"", L"T", 10, NIIF_USER},
        {"title without text is no balloon", L"Tip", nullptr, L"T", 10, 7, L"Tip", L"", L"", 0, 0},
        {"200-char tip cut to 127", tip200.c_str(), nullptr, nullptr, 0, 7, repeated(L't', 127), L"", L"", 0, 0},
        {"100-char title cut to 63", L"", L"m", title100.c_str(), 0, 0x17, L"", L"m", repeated(L'h', 63), 0, NIIF_USER},
        {"300-char text cut to 255", L"", text300.c_str(), L"", 0, 0x17, L"", repeated(L'x', 255), L"", 0, NIIF_USER},
    };
    for (const FillRow& row : rows) {
        SCOPED_TRACE(row.name);
        NOTIFYICONDATAW record;
        // The record is poisoned with 0xAA, so any field that fillTrayRecord leaves unwritten
        // shows up as non-zero in the state and terminator checks.
        memset(&record, 0xAA, sizeof record);
        // The initializer gives, in order: window, tip, balloon text, title, timeout and icon.
        TraySettings settings = {(HWND)(INT_PTR)0x1234, row.tip, row.text, row.title, row.timeout,
                                 (HICON)(INT_PTR)0x5678};
        fillTrayRecord(&record, &settings);
        EXPECT_EQ(TRAY_RECORD_SIZE, record.cbSize);
        EXPECT_EQ((HWND)(INT_PTR)0x1234, record.hWnd);
        EXPECT_EQ(1u, record.uID);
        // Rows with a balloon expect 0x17, and rows without one expect 7. The two differ by one
        // bit, which is set only when balloon text is present.
        EXPECT_EQ(row.flags, record.uFlags);
        EXPECT_EQ(0x401u, record.uCallbackMessage);
        EXPECT_EQ((HICON)(INT_PTR)0x5678, record.hIcon);
        EXPECT_EQ(row.wantTip, record.szTip);
        EXPECT_EQ(row.wantText, record.szInfo);
        EXPECT_EQ(row.wantTitle, record.szInfoTitle);
        EXPECT_EQ(row.wantTimeout, record.uTimeout);
        EXPECT_EQ(row.wantInfoFlags, record.dwInfoFlags);
        EXPECT_EQ(0u, record.dwState);
        EXPECT_EQ(0u, record.dwStateMask);
        /* The cut texts end inside their fields, the poison is gone everywhere. */
        EXPECT_EQ(0, record.szTip[127]);
        EXPECT_EQ(0, record.szInfo[255]);
        EXPECT_EQ(0, record.szInfoTitle[63]);
    }
}

TEST(TrayRecord, OnlyTheThreeExactCommandsMapToShellMessages)
{
    struct Row {
        const char* command;
        int message;
    } rows[] = {{"add", NIM_ADD},  {"modify", NIM_MODIFY}, {"delete", NIM_DELETE}, {"Add", -1},
                {"DELETE", -1},    {"remove", -1},         {"", -1},               {"add ", -1},
                {nullptr, -1}};
    for (const Row& row : rows) {
        // A null command is traced through a placeholder text instead.
        SCOPED_TRACE(row.command ? row.command : "(null)");
        EXPECT_EQ(row.message, trayMessageOfCommand(row.command));
    }
}

/* ---- the native, with the shell call recorded instead of made ---- */

struct ShellCall {
    // The record is copied at the moment of the call, so later checks do not depend on the
    // native's record outliving it.
    DWORD message;
    NOTIFYICONDATAW record;
};
// The recorder is a plain function pointer with no context, so the calls are collected in a global
// that SetUp clears.
std::vector<ShellCall> g_shellCalls;

BOOL WINAPI recordShellCall(DWORD message, PNOTIFYICONDATAW record)
{
    g_shellCalls.push_back({message, *record});
    // Returning FALSE shows that the native's outcome, including the command it defines, does not
    // depend on the shell's answer.
    return FALSE; /* a refusing shell: the native must not care */
}

// These tests call widgetSetSystray directly, with g_trayShellCall swapped for the recorder.
// TearDown restores the pointer so that other tests reach the real shell.
class SystrayNativeTest : public HostTest {
protected:
    ScriptContext cx = nullptr;
    BOOL(WINAPI* savedShellCall)(DWORD, PNOTIFYICONDATAW) = nullptr;

    void SetUp() override
    {
        HostTest::SetUp();
        // LoadModule is not called here, so the module's global host table is pointed at this
        // fixture's host.
        g_hostApi = (HostModuleApi*)hostApi(host);
        cx = hostContext(host);
        savedShellCall = g_trayShellCall;
        g_trayShellCall = recordShellCall;
        // The global survives between tests, so each test starts with no recorded calls.
        g_shellCalls.clear();
    }
    void TearDown() override
    {
        g_trayShellCall = savedShellCall;
        HostTest::TearDown();
    }

    /* Calls the native on the global named by name; returns its status and checks
       that the result slot stays as the host gave it. */
    int SetSystray(const char* name)
    {
        hostEnter(host);
        ScriptValue cmp = hostEvalValue(host, name);
        // The result slot starts as 77 and must still be 77 afterwards, which proves the native
        // never writes a result.
        ScriptValue rval = intToValue(77);
        int status = widgetSetSystray(cx, 0, 1, &cmp, &rval);
        EXPECT_EQ(intToValue(77), rval) << "result slot untouched";
        hostLeave(host);
        return status;
    }
};

// A Proxy records every property read in order, and the call log records every host call. With
// hWnd 10, hIcon 20 and no command, the call adds an icon, so the seven reads are followed by
// newString and defineProperty to store "modify".
TEST_F(SystrayNativeTest, SevenSettingsAreReadInOrderWithTheirReaders)
{
    Run("var reads = []; var tray = new Proxy({hWnd: 10, hIcon: 20}, "
        "{get: function (t, k) { reads.push(String(k)); return t[k]; }});");
    hostSetCallLog(host, true);
    EXPECT_EQ(1, SetSystray("tray"));
    hostSetCallLog(host, false);
    EXPECT_EQ("hWnd,utext,msgUText,msgUTitle,msgTimeout,hIcon,command", Run("reads.join()"));
    const std::vector<std::string> expected = {
        "getNumberProperty", "getWideStringProperty", "getWideStringProperty", "getWideStringProperty",
        "getNumberProperty", "getNumberProperty",     "getStringProperty",     "newString",
        "defineProperty"};
    // The log contains no suspendRequest, so the shell call is made without leaving the engine.
    EXPECT_EQ(expected, hostCallLog(host)) << "no suspension, and only the tray's table calls";
}

// Five components times four commands gives 20 cases. An hWnd of 0.9 counts as no window, just as
// 0 does.
TEST_F(SystrayNativeTest, NoIconOrNoWindowDoesNothingForEveryCommand)
{
    const char* components[] = {"({hWnd: 10})", "({hWnd: 10, hIcon: 0})", "({hIcon: 20})",
                                "({hWnd: 0, hIcon: 20})", "({hWnd: 0.9, hIcon: 20})"};
    const char* commands[] = {nullptr, "add", "modify", "delete"};
    for (const char* component : components) {
        for (const char* command : commands) {
            std::string label = std::string(component) + " " + (command ? command : "(none)");
            SCOPED_TRACE(label);
            Run(std::string("var c = ") + component + ";" +
                (command ? std::string("c.command = '") + command + "';" : ""));
            EXPECT_EQ(1, SetSystray("c"));
            // gtest evaluates the streamed message only on failure, when at least one call has
            // been recorded, so index 0 is always valid there.
            EXPECT_TRUE(g_shellCalls.empty()) << "message " << g_shellCalls[0].message;
            // An absent command stays undefined and a given one stays as written, so no case
            // rewrites it.
            EXPECT_EQ(command ? command : "undefined", Run("String(c.command)"));
            g_shellCalls.clear();
        }
    }
}

TEST_F(SystrayNativeTest, AddThenModifyChangesTheIconInPlace)
{
    Run("var c = {hWnd: 10, hIcon: 20, utext: 'first'};");
    EXPECT_EQ(1, SetSystray("c"));
    ASSERT_EQ(1u, g_shellCalls.size());
    EXPECT_EQ((DWORD)NIM_ADD, g_shellCalls[0].message);
    EXPECT_EQ(std::wstring(L"first"), g_shellCalls[0].record.szTip);
    // The add is refused by the recorder, yet command is still defined as "modify", enumerable and
    // writable.
    EXPECT_EQ("modify true true", Run("var d = Object.getOwnPropertyDescriptor(c, 'command');"
                                      "d.value + ' ' + d.enumerable + ' ' + d.writable"))
        << "defined as \"modify\" although the shell refused the add";

    // The timeout 1500.9 arrives as 1500, and msgUText turns the balloon on, which is why 0x17 and
    // NIIF_USER are expected below.
    Run("c.utext = 'second'; c.hIcon = 21; c.msgUText = 'news'; c.msgTimeout = 1500.9;");
    EXPECT_EQ(1, SetSystray("c"));
    ASSERT_EQ(2u, g_shellCalls.size());
    const NOTIFYICONDATAW& second = g_shellCalls[1].record;
    EXPECT_EQ((DWORD)NIM_MODIFY, g_shellCalls[1].message);
    EXPECT_EQ(std::wstring(L"second"), second.szTip);
    EXPECT_EQ((HICON)(INT_PTR)21, second.hIcon);
    EXPECT_EQ(0x17u, second.uFlags);
    EXPECT_EQ(std::wstring(L"news"), second.szInfo);
    EXPECT_EQ(1500u, second.uTimeout);
    EXPECT_EQ((DWORD)NIIF_USER, second.dwInfoFlags);
    EXPECT_EQ("modify", Run("c.command"));

    Run("c.command = 'delete';");
    EXPECT_EQ(1, SetSystray("c"));
    ASSERT_EQ(3u, g_shellCalls.size());
    EXPECT_EQ((DWORD)NIM_DELETE, g_shellCalls[2].message);
    // The delete record still names window 10 and icon 1, which identify the icon to remove.
    EXPECT_EQ((HWND)(INT_PTR)10, g_shellCalls[2].record.hWnd);
    EXPECT_EQ(1u, g_shellCalls[2].record.uID);
    EXPECT_EQ("delete", Run("c.command")) << "only add changes the command";
}

TEST_F(SystrayNativeTest, OtherCommandTextsMakeNoShellCall)
{
    // Each text differs from an exact command by its case, its word, its emptiness or a trailing
    // space.
    const char* commands[] = {"Add", "MODIFY", "Delete", "remove", "", "add "};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        Run(std::string("var c = {hWnd: 10, hIcon: 20, command: '") + command + "'};");
        EXPECT_EQ(1, SetSystray("c"));
        EXPECT_TRUE(g_shellCalls.empty());
        // The command text is not rewritten when no message matches.
        EXPECT_EQ(command, Run("c.command"));
    }
}

// Two components on windows 10 and 11 each get icon 1 on their own window, and both commands
// become "modify".
TEST_F(SystrayNativeTest, TwoComponentsAddTwoIconsEachNumberOneOnItsWindow)
{
    Run("var a = {hWnd: 10, hIcon: 20, utext: 'a'}; var b = {hWnd: 11, hIcon: 20, utext: 'b'};");
    EXPECT_EQ(1, SetSystray("a"));
    EXPECT_EQ(1, SetSystray("b"));
    ASSERT_EQ(2u, g_shellCalls.size());
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ((DWORD)NIM_ADD, g_shellCalls[i].message);
        EXPECT_EQ((HWND)(INT_PTR)(10 + i), g_shellCalls[i].record.hWnd);
        EXPECT_EQ(1u, g_shellCalls[i].record.uID);
    }
    EXPECT_EQ("modify modify", Run("a.command + ' ' + b.command"));
}

TEST_F(SystrayNativeTest, ArgumentErrorsAreReported)
{
    hostEnter(host);
    ScriptValue rval = VALUE_VOID;
    // Zero arguments with a null argument array must be refused before anything is read, with
    // status 0.
    EXPECT_EQ(0, widgetSetSystray(cx, 0, 0, nullptr, &rval));
    ScriptValue notObject = intToValue(3);
    // An argument of 1 means one value, here a number, which is not a component object.
    EXPECT_EQ(0, widgetSetSystray(cx, 0, 1, &notObject, &rval));
    hostLeave(host);
    const std::vector<std::string> expected = {"Native function format error: Widget.setSystray(<cmp>)",
                                               "Widget: Component is undefined"};
    // Both failures are reported in order, and neither reaches the shell.
    EXPECT_EQ(expected, Reports());
    EXPECT_TRUE(g_shellCalls.empty());
}

} // namespace
