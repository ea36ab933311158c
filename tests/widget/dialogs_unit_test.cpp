/* dialogs_unit_test.cpp: the folder dialog's start-up callback, the bounded reads of
   the current directory and of the folder dialog's start path, on the module's objects. */
#include <string>
#include <vector>

#include "dialogs_answer.h"
#include "dialogs_sound.h"
#include "host_fixture.h"
#include "widget_private.h"

#include <shlobj.h>

namespace {

/* ---- browseFolderCallback ---- */

struct SentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring text;
};
// Collects every message at or above WM_USER that reaches a recorder window, and each row clears
// it before calling the callback.
std::vector<SentMessage> g_sent;

// Records messages at or above WM_USER, which is where BFFM_SETSELECTIONW falls, and answers them
// with 0. It reads a non-zero lParam as a wide string. All other messages go to DefWindowProcW so
// that creating and destroying the window work as usual.
LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_USER) {
        // The text is copied when the message is sent, so the check sees what lParam pointed at
        // during the callback.
        g_sent.push_back({message, wParam, lParam, lParam ? (const wchar_t*)lParam : L""});
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(BrowseFolderCallback, SelectsTheKeptPathOnlyWhenTheDialogStarts)
{
    WNDCLASSW recorder;
    ZeroMemory(&recorder, sizeof recorder);
    recorder.lpfnWndProc = recordingProc;
    recorder.lpszClassName = L"SelectionRecorder";
    RegisterClassW(&recorder);
    // A message-only window of the recording class takes whatever the callback sends to its dialog
    // handle and is never shown.
    HWND dialog = CreateWindowExW(0, L"SelectionRecorder", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    ASSERT_TRUE(dialog != nullptr);
    lstrcpyW(g_browseFolderPath, L"C:\\windows\\system32");
    struct Row {
        UINT message;
        size_t sends;
    } rows[] = {{BFFM_SELCHANGED, 0}, {BFFM_VALIDATEFAILEDW, 0}, {BFFM_IUNKNOWN, 0}, {BFFM_INITIALIZED, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        g_sent.clear();
        EXPECT_EQ(0, browseFolderCallback(dialog, row.message, 0, 0));
        // ASSERT ends the row before g_sent[0] is read when the count differs.
        ASSERT_EQ(row.sends, g_sent.size());
        if (!row.sends) continue;
        EXPECT_EQ((UINT)BFFM_SETSELECTIONW, g_sent[0].message);
        EXPECT_EQ((WPARAM)TRUE, g_sent[0].wParam) << "a path text, not an item list";
        // The pointer sent must be the kept global buffer itself, not a copy of it.
        EXPECT_EQ((LPARAM)g_browseFolderPath, g_sent[0].lParam);
        EXPECT_EQ(L"C:\\windows\\system32", g_sent[0].text);
    }
    DestroyWindow(dialog);
}

/* ---- readCurrentDirectory ---- */

TEST(CurrentDirectory, ReadWholeOrCutToTheBuffer)
{
    wchar_t expected[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, expected);
    // The current directory must be longer than 8 and shorter than MAX_PATH, so the widths 8 and 1
    // cut it while MAX_PATH keeps it whole.
    ASSERT_GT(length, 8u);
    ASSERT_LT(length, (DWORD)MAX_PATH);

    // Four spare elements past MAX_PATH let buffer[row.width] be checked even when the width is
    // MAX_PATH.
    wchar_t buffer[MAX_PATH + 4];
    struct Row {
        DWORD width;
        size_t keep;
    } rows[] = {{MAX_PATH, length}, {length + 1, length}, {length, length - 1}, {8, 7}, {1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        // Filling with 0xAA makes each unwritten wchar_t 0xAAAA, so a missing terminator or a
        // write past the end shows up.
        memset(buffer, 0xAA, sizeof buffer);
        readCurrentDirectory(buffer, row.width);
        EXPECT_EQ(std::wstring(expected, row.keep), std::wstring(buffer));
        EXPECT_EQ((wchar_t)0xAAAA, buffer[row.width]) << "nothing written past the buffer";
    }
}

TEST(CurrentDirectory, OverlongCurrentDirectoryIsCut)
{
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    /* A chain of folders whose full path is well past MAX_PATH. */
    std::wstring path = std::wstring(temp) + L"cwd-" + std::to_wstring(GetCurrentProcessId());
    std::vector<std::wstring> made;
    // Each level adds 41 characters, a backslash and 40 'd's. The loop stops once the path reaches
    // 300 characters or a folder cannot be made.
    while (path.size() < 300) {
        if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) break;
        made.push_back(path);
        path += L"\\" + std::wstring(40, L'd');
    }
    // Only when the deepest folder is MAX_PATH characters or longer and was accepted as the
    // current directory is the read tried at all.
    bool entered = !made.empty() && made.back().size() >= MAX_PATH && SetCurrentDirectoryW(made.back().c_str());
    wchar_t buffer[MAX_PATH + 4];
    if (entered) {
        memset(buffer, 0xAA, sizeof buffer);
        readCurrentDirectory(buffer, MAX_PATH);
        // The old directory is restored before cleanup, so the chain is no longer current while it
        // is removed.
        SetCurrentDirectoryW(saved);
    }
    // Folders are removed deepest first, because a folder that still holds one cannot be removed.
    for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
    // The skip comes after the cleanup, so no folders are left behind.
    if (!entered) GTEST_SKIP() << "Wine refuses a current directory of MAX_PATH characters or more";
    EXPECT_EQ(made.back().substr(0, MAX_PATH - 1), std::wstring(buffer));
    EXPECT_EQ((wchar_t)0xAAAA, buffer[MAX_PATH]);
}

/* ---- the folder dialog's kept start path ---- */

TEST_F(HostTest, OverlongStartPathIsCutToTheKeptBuffer)
{
    g_hostApi = (HostModuleApi*)hostApi(host);
    ScriptContext cx = hostContext(host);
    struct Row {
        size_t length;
        size_t kept;
    } rows[] = {{259, 259}, {260, 259}, {300, 259}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        // Filling with 0xAAAA means the read below only ends at a terminator the dialog code
        // wrote.
        memset(g_browseFolderPath, 0xAA, sizeof(WCHAR) * MAX_PATH);
        ModalAnswer answer;
        // The dialog counts as ready once its tree view child exists, and it is then cancelled
        // through IDCANCEL.
        answer.ready = [](HWND dialog) { return FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr) != nullptr; };
        answer.answer = [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); };
        hostEnter(host);
        // 'C:\' is 3 characters, and new Array(n - 2).join('p') gives n - 3 p's. For n = 260 that
        // is 257 p's, so the path is 260 characters long.
        ScriptValue params = hostEvalValue(host, "({path: 'C:\\\\' + new Array(" + std::to_string(row.length - 2) +
                                                     ").join('p')})");
        ScriptValue rval = VALUE_VOID;
        startAnswer(&answer);
        EXPECT_EQ(1, widgetOpenDirDialog(cx, 0, 1, &params, &rval));
        EXPECT_TRUE(finishAnswer(&answer));
        hostLeave(host);
        EXPECT_TRUE(answer.found);
        EXPECT_EQ(VALUE_VOID, rval) << "cancelled: result untouched";
        std::wstring expected = L"C:\\" + std::wstring(row.length - 3, L'p');
        EXPECT_EQ(expected.substr(0, row.kept), std::wstring(g_browseFolderPath));
    }
}

} // namespace
