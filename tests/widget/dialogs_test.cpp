/* dialogs_test.cpp: Widget.messageBox, Widget.openFileDialog, Widget.openDirDialog and
   Widget.playSound under Wine, each modal dialog answered from a second thread. */
#include <string>
#include <vector>

#include "dialogs_answer.h"
#include "host_fixture.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

namespace {

// Goes through int, so a handle past 2^31 gives the same negative number script holds for it.
std::string number(const void* handle) { return std::to_string((int)(INT_PTR)handle); }

std::string utf8(const std::wstring& text)
{
    // The first call measures the UTF-8 length with its terminator, n; the string is sized n - 1
    // so it holds no NUL, and the second call writes all n bytes, the last being that terminator.
    // An empty text gives n = 1 and nothing is written.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

/* A path as a script string literal. */
std::string literal(const std::wstring& path)
{
    // Backslashes and quotes get a backslash, so C:\Temp\a becomes 'C:\\Temp\\a'; other bytes,
    // UTF-8 outside ASCII included, pass as they are.
    std::string out = "'";
    for (char c : utf8(path)) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// Each test gets the module with a handler that answers false to every event, and a shown, resized
// Frame named owner whose handle tests pass as hParent; TearDown destroys it before the host goes.
class DialogsTest : public HostTest {
protected:
    HWND owner = nullptr;

    void SetUp() override
    {
        HostTest::SetUp();
        LoadModule("faunel.dll");
        Run("Widget.init(); Widget.onEvent = function () { return false; };"
            "var owner = {type: 'Frame', utitle: 'owner', x: 50, y: 50, w: 300, h: 200};"
            "Widget.create(owner); Widget.resize(owner);");
        owner = (HWND)(INT_PTR)std::stoi(Run("owner.hWnd"));
        ASSERT_TRUE(IsWindow(owner));
    }

    void TearDown() override
    {
        Run("Widget.destroy(owner);");
        HostTest::TearDown();
    }

    /* Runs a dialog native while the answer looks at and answers its window. */
    std::string RunAnswered(const std::string& call, ModalAnswer* answer)
    {
        // The answering thread starts first because the native blocks this thread in its modal
        // loop; finishAnswer sets stop and joins. found means the answer ran, forced means
        // forceClose had to act, and a #32770 still open would mean a dialog outlived the call.
        startAnswer(answer);
        std::string result = Run(call);
        EXPECT_TRUE(finishAnswer(answer)) << "the answering thread ended";
        EXPECT_TRUE(answer->found) << "the dialog showed";
        EXPECT_FALSE(answer->forced) << "the answer closed the dialog";
        EXPECT_FALSE(findThreadWindow(GetCurrentThreadId(), L"#32770")) << "no dialog left open";
        return result;
    }
};

/* ---- message boxes ---- */

struct BoxSeen {
    bool ok = false, cancel = false, yes = false, no = false;
    HICON icon = nullptr;
    std::wstring caption, text;
    HWND owner = nullptr;
};

// Runs on the answering thread while the box's thread is modal: GetDlgItem and GetWindow need no
// message, texts are read through windowText, which sends none, and the icon is asked with a
// bounded send. An icon control that is hidden counts as no icon.
void lookAtBox(HWND box, BoxSeen* seen)
{
    seen->ok = GetDlgItem(box, IDOK) != nullptr;
    seen->cancel = GetDlgItem(box, IDCANCEL) != nullptr;
    seen->yes = GetDlgItem(box, IDYES) != nullptr;
    seen->no = GetDlgItem(box, IDNO) != nullptr;
    HWND iconControl = GetDlgItem(box, 0x440);
    if (iconControl && IsWindowVisible(iconControl)) seen->icon = (HICON)sendBounded(iconControl, STM_GETICON, 0, 0);
    seen->caption = windowText(box);
    seen->text = windowText(GetDlgItem(box, 0xFFFF));
    seen->owner = GetWindow(box, GW_OWNER);
}

struct BoxRow {
    const char* component;
    int press;
    const char* result;
    const char* buttons; /* letters O C Y N for the buttons the box has */
    int icon;            /* an IDI_ number, 0: no icon */
};

TEST_F(DialogsTest, MessageBoxKindsButtonsAndAnswers)
{
    // Type names match exactly: lower case or an unknown name such as Question gives a plain box
    // with OK alone and no icon. OK_CANCEL shows the exclamation icon, YES_NO the question icon,
    // and the pressed button's name becomes the answer.
    const BoxRow rows[] = {
        {"{utext: 'Plain'}", IDOK, "OK", "O", 0},
        {"{type: 'OK', utext: 'Plain'}", IDOK, "OK", "O", 0},
        {"{type: 'OK_CANCEL'}", IDOK, "OK", "OC", 32515 /* IDI_EXCLAMATION */},
        {"{type: 'OK_CANCEL'}", IDCANCEL, "CANCEL", "OC", 32515 /* IDI_EXCLAMATION */},
        {"{type: 'YES_NO'}", IDYES, "YES", "YN", 32514 /* IDI_QUESTION */},
        {"{type: 'YES_NO'}", IDNO, "NO", "YN", 32514 /* IDI_QUESTION */},
        {"{type: 'ok_cancel'}", IDOK, "OK", "O", 0},
        {"{type: 'yes_no'}", IDOK, "OK", "O", 0},
        {"{type: 'Question'}", IDOK, "OK", "O", 0},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(std::string(row.component) + " pressed " + std::to_string(row.press));
        BoxSeen seen;
        ModalAnswer answer;
        answer.answer = [&](HWND box) {
            lookAtBox(box, &seen);
            PostMessageW(box, WM_COMMAND, row.press, 0);
        };
        EXPECT_EQ(row.result, RunAnswered(std::string("Widget.messageBox(") + row.component + ")", &answer));
        std::string buttons = std::string(seen.ok ? "O" : "") + (seen.cancel ? "C" : "") + (seen.yes ? "Y" : "") +
                              (seen.no ? "N" : "");
        EXPECT_EQ(row.buttons, buttons);
        // LoadIconW of a system icon answers its shared handle, so equality shows which system
        // icon the box shows.
        EXPECT_EQ(row.icon ? LoadIconW(nullptr, MAKEINTRESOURCEW(row.icon)) : nullptr, seen.icon);
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DialogsTest, MessageBoxTextsAndOwner)
{
    BoxSeen seen;
    ModalAnswer answer;
    answer.answer = [&](HWND box) {
        lookAtBox(box, &seen);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    // utitle becomes the caption, utext the message and hParent the box's owner.
    RunAnswered("Widget.messageBox({hParent: " + number(owner) + ", utitle: 'Caption \\u00e9', utext: 'Line'})",
                &answer);
    EXPECT_EQ(L"Caption \u00e9", seen.caption);
    EXPECT_EQ(L"Line", seen.text);
    EXPECT_EQ(owner, seen.owner);

    /* Without texts Windows shows an empty message and its own caption. */
    BoxSeen bare;
    answer.answer = [&](HWND box) {
        lookAtBox(box, &bare);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    };
    EXPECT_EQ("OK", RunAnswered("Widget.messageBox({})", &answer));
    EXPECT_EQ(L"", bare.text);
    EXPECT_FALSE(bare.caption.empty()) << "Windows' default caption";
    // Without hParent the box has no owner.
    EXPECT_EQ(nullptr, bare.owner);
}

TEST_F(DialogsTest, MessageBoxOtherAnswersLeaveTheResultAlone)
{
    // These ids are posted to a box that has only OK and Cancel; the answer must still close it,
    // and since they are none of OK, CANCEL, YES or NO, the native gives nothing and r stays
    // undefined.
    const int presses[] = {IDABORT, IDRETRY, IDIGNORE};
    for (int press : presses) {
        SCOPED_TRACE(press);
        ModalAnswer answer;
        answer.answer = [&](HWND box) { PostMessageW(box, WM_COMMAND, press, 0); };
        EXPECT_EQ("untouched", RunAnswered("var r = Widget.messageBox({type: 'OK_CANCEL'});"
                                           "r === undefined ? 'untouched' : r",
                                           &answer));
    }
}

TEST_F(DialogsTest, MessageBoxSuspendsTheRequestAroundTheBox)
{
    ModalAnswer answer;
    answer.answer = [&](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); };
    hostSetCallLog(host, true);
    RunAnswered("Widget.messageBox({type: 'OK'})", &answer);
    hostSetCallLog(host, false);
    std::vector<std::string> own;
    // Leaving out the request brackets and the evaluation of the script leaves the native's own
    // calls: four reads of the component, the request suspended just for the time the box is up,
    // and the answer string made only once the request is resumed.
    for (const std::string& name : hostCallLog(host))
        if (name != "beginRequest" && name != "evaluateScript" && name != "endRequest") own.push_back(name);
    const std::vector<std::string> expected = {"getNumberProperty", "getWideStringProperty",
                                               "getWideStringProperty", "getStringProperty",
                                               "suspendRequest", "resumeRequest", "newString"};
    EXPECT_EQ(expected, own);
}

/* ---- the file dialog ---- */

struct FileSeen {
    std::wstring folder, spec;
    // -1 is also what sendBounded answers on failure, so a dialog that never answered keeps it.
    LRESULT types = -1;
    HWND owner = nullptr;
};

/* The explorer-style dialog is answerable once its file name box exists. */
bool fileDialogReady(HWND dialog) { return GetDlgItem(dialog, 0x47c) != nullptr; }

void lookAtFileDialog(HWND dialog, FileSeen* seen)
{
    wchar_t text[1024] = {0};
    // Each CDM_ message is sent bounded because the dialog's thread is the test's, blocked in the
    // modal call. text is emptied between the two sends so a failed CDM_GETSPEC leaves an empty
    // spec, not the folder.
    sendBounded(dialog, CDM_GETFOLDERPATH, 1024, (LPARAM)text);
    seen->folder = text;
    text[0] = 0;
    sendBounded(dialog, CDM_GETSPEC, 1024, (LPARAM)text);
    seen->spec = text;
    seen->types = sendBounded(GetDlgItem(dialog, 0x470), CB_GETCOUNT, 0, 0);
    seen->owner = GetWindow(dialog, GW_OWNER);
}

/* A folder of the test's own under the temporary folder, with files in it. */
class FileDialogTest : public DialogsTest {
protected:
    std::wstring folder, second, savedCurrent;

    void SetUp() override
    {
        DialogsTest::SetUp();
        wchar_t temp[MAX_PATH], full[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetLongPathNameW turns a short-name temporary path into its long form, so paths match
        // what the dialog shows; the process id keeps runs apart.
        GetLongPathNameW(temp, full, MAX_PATH);
        folder = std::wstring(full) + L"dialogs-" + std::to_wstring(GetCurrentProcessId());
        second = folder + L"\\second";
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW(second.c_str(), nullptr);
        writeFile(folder + L"\\chosen.txt");
        writeFile(second + L"\\other.txt");
        wchar_t current[MAX_PATH];
        // The current directory is kept because the test without dir changes it and TearDown must
        // put it back.
        GetCurrentDirectoryW(MAX_PATH, current);
        savedCurrent = current;
    }

    void TearDown() override
    {
        // The current directory goes back first since a folder that is current cannot be removed;
        // files go before their folders for the same reason.
        SetCurrentDirectoryW(savedCurrent.c_str());
        DeleteFileW((folder + L"\\chosen.txt").c_str());
        DeleteFileW((second + L"\\other.txt").c_str());
        RemoveDirectoryW(second.c_str());
        RemoveDirectoryW(folder.c_str());
        DialogsTest::TearDown();
    }

    /* Runs a file dialog native while the answer looks at its dialog, then presses
       the button; gives what the script answers. */
    std::string RunLookedAt(const std::string& call, int press, FileSeen* seen)
    {
        ModalAnswer answer;
        answer.ready = fileDialogReady;
        answer.answer = [&](HWND dialog) {
            lookAtFileDialog(dialog, seen);
            PostMessageW(dialog, WM_COMMAND, press, 0);
        };
        return RunAnswered(call, &answer);
    }

    static void writeFile(const std::wstring& path)
    {
        // Each file holds one byte, enough for the dialog to find it.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, "x", 1, &written, nullptr);
        CloseHandle(file);
    }
};

TEST_F(FileDialogTest, ChosenExistingFileGivesItsFullPath)
{
    FileSeen seen;
    ModalAnswer answer;
    answer.ready = fileDialogReady;
    answer.answer = [&](HWND dialog) {
        lookAtFileDialog(dialog, &seen);
        // The name is typed into the name box with CDM_SETCONTROLTEXT before OK; the native
        // answers the full path in UTF-8.
        sendBounded(dialog, CDM_SETCONTROLTEXT, 0x47c, (LPARAM)L"chosen.txt");
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
    std::string result = RunAnswered("Widget.openFileDialog({hParent: " + number(owner) + ", dir: " +
                                         literal(folder) + ", filter: 'Text\\0*.txt\\0All\\0*.*\\0'})",
                                     &answer);
    EXPECT_EQ(utf8(folder + L"\\chosen.txt"), result);
    EXPECT_EQ(folder, seen.folder) << "starts in dir";
    EXPECT_EQ(L"", seen.spec) << "no file given: the name starts empty";
    // The filter's parts are split on NUL, so two text and pattern pairs give two entries in the
    // type list.
    EXPECT_EQ(2, seen.types) << "the filter's two pairs";
    EXPECT_EQ(owner, seen.owner);
}

TEST_F(FileDialogTest, AFilterListEndsAfterItsLastTextWhetherOrNotTheScriptClosedIt)
{
    /* Over 1 MiB of text whose copy in the host ends close to the end of its block:
       a dialog that read past the text's terminator would fault there. */
    Run("var A = 'A'; while (A.length < 4194304) A += A; var UNENDED = A.slice(0, 524253) + '\\u0000*';");
    struct FilterRow {
        const char* filter;
        int repeats;
        LRESULT types;
        bool refused; /* a value script cannot turn into text: no list, a failed conversion */
    } rows[] = {
        {"'Text'", 1, 1, false}, /* no pattern: the dialog takes the empty one and reads on past it */
        {"'Text\\0*.txt'", 1, 1, false},
        {"'Text\\0*.txt\\0All\\0*.*'", 1, 2, false},
        {"UNENDED", 5, 1, false},
        {"Symbol('Text')", 1, 0, true},
        {"{toString: function () { throw new TypeError('no text'); }}", 1, 0, true},
    };
    for (const FilterRow& row : rows) {
        for (int i = 0; i < row.repeats; i++) {
            SCOPED_TRACE(std::string(row.filter) + " #" + std::to_string(i + 1));
            // Errors are cleared before each run so the check below sees this run's conversions
            // alone.
            ConversionErrors().clear();
            FileSeen seen;
            EXPECT_EQ("untouched", RunLookedAt("var r = Widget.openFileDialog({hParent: " + number(owner) +
                                                   ", dir: " + literal(folder) + ", filter: " + row.filter +
                                                   "}); r === undefined ? 'untouched' : r",
                                               IDCANCEL, &seen));
            EXPECT_EQ(row.types, seen.types);
            EXPECT_EQ(row.refused, !ConversionErrors().empty()) << joinLines(ConversionErrors());
        }
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(FileDialogTest, GivenFileStartsInTheNameField)
{
    FileSeen seen;
    std::string result =
        RunLookedAt("Widget.openFileDialog({dir: " + literal(second) + ", file: 'other.txt'})", IDOK, &seen);
    EXPECT_EQ(L"other.txt", seen.spec);
    EXPECT_EQ(utf8(second + L"\\other.txt"), result);
}

BOOL CALLBACK findOtherBox(HWND hwnd, LPARAM data)
{
    HWND* found = (HWND*)data;
    wchar_t name[16];
    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 16) && !lstrcmpW(name, L"#32770") &&
        !GetDlgItem(hwnd, 0x47c)) {
        *found = hwnd;
        return FALSE;
    }
    return TRUE;
}

/* A message box that the file dialog shows over itself. */
HWND findBoxOverFileDialog(DWORD thread)
{
    HWND found = nullptr;
    EnumThreadWindows(thread, findOtherBox, (LPARAM)&found);
    return found;
}

TEST_F(FileDialogTest, MissingFileIsNotAccepted)
{
    bool refused = false;
    ModalAnswer answer;
    answer.ready = fileDialogReady;
    // After OK with a missing name, the loop waits about three seconds for the refusal box, notes
    // whether the file dialog is still shown at that moment and dismisses the box; it then waits
    // for the box to go and cancels, so the native returns with nothing chosen.
    answer.answer = [&](HWND dialog) {
        sendBounded(dialog, CDM_SETCONTROLTEXT, 0x47c, (LPARAM)L"missing.txt");
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        /* Windows answers with a message box of its own and keeps the dialog open. */
        for (int i = 0; i < 100 && !refused; i++) {
            Sleep(30);
            HWND box = findBoxOverFileDialog(answer.ownerThread);
            if (!box) continue;
            refused = IsWindowVisible(dialog) != FALSE;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        for (int i = 0; i < 50 && findBoxOverFileDialog(answer.ownerThread); i++) Sleep(20);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ("untouched", RunAnswered("var r = Widget.openFileDialog({dir: " + literal(folder) +
                                           "}); r === undefined ? 'untouched' : r",
                                       &answer));
    EXPECT_TRUE(refused) << "a missing file is refused while the dialog stays open";
}

TEST_F(FileDialogTest, CancelLeavesTheResultAlone)
{
    ModalAnswer answer;
    answer.ready = fileDialogReady;
    answer.answer = [&](HWND dialog) {
        // A name typed before Cancel is dropped: the native gives nothing and r stays undefined.
        sendBounded(dialog, CDM_SETCONTROLTEXT, 0x47c, (LPARAM)L"chosen.txt");
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ("untouched", RunAnswered("var r = Widget.openFileDialog({dir: " + literal(folder) +
                                           "}); r === undefined ? 'untouched' : r",
                                       &answer));
}

TEST_F(FileDialogTest, WithoutDirItStartsInTheCurrentDirectory)
{
    /* A dir of MAX_PATH characters or more counts as absent: 260, about 1,000 and
       33,000 characters. */
    const char* components[] = {"{}", "{dir: ''}", "{dir: 'C:\\\\' + new Array(258).join('a')}",
                                "{dir: 'Z:\\\\' + new Array(997).join('a')}", "{dir: new Array(33001).join('b')}"};
    for (const char* component : components) {
        SCOPED_TRACE(component);
        // The current directory is set to second before each call, so a dialog that falls back to
        // it opens in a folder distinct from folder.
        ASSERT_TRUE(SetCurrentDirectoryW(second.c_str()));
        FileSeen seen;
        RunLookedAt(std::string("Widget.openFileDialog(") + component + ")", IDCANCEL, &seen);
        EXPECT_EQ(second, seen.folder);
    }
}

TEST_F(FileDialogTest, OverlongFileIsCutToTheBuffer)
{
    FileSeen seen;
    // new Array(301).join('a') gives 300 characters; the name field shows 259 of them, so the
    // native cut the name to a MAX_PATH buffer.
    RunLookedAt("Widget.openFileDialog({dir: " + literal(folder) + ", file: new Array(301).join('a')})", IDCANCEL,
                &seen);
    EXPECT_EQ(std::wstring(259, L'a'), seen.spec) << "259 characters and the NUL";
}

/* ---- the folder dialog ---- */

class FolderDialogTest : public FileDialogTest {};

/* The folder dialog is answerable once its tree holds the selection. */
bool folderDialogReady(HWND dialog)
{
    // TVGN_CARET answers the selected item, 0 while nothing is selected yet.
    HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
    return tree && sendBounded(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) > 0;
}

/* The selection walks down the tree one folder at a time: the dialog is answerable
   only once it has reached the start folder, whose name the tree shows. */
std::function<bool(HWND)> folderDialogAt(const std::wstring& folder)
{
    // When the path has no backslash, find_last_of answers npos and npos + 1 wraps to 0, so the
    // whole path is the name.
    std::wstring name = folder.substr(folder.find_last_of(L'\\') + 1);
    return [name](HWND dialog) {
        HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
        LRESULT caret = tree ? sendBounded(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) : 0;
        if (caret <= 0) return false;
        wchar_t text[MAX_PATH] = {0};
        TVITEMW item;
        ZeroMemory(&item, sizeof item);
        item.mask = TVIF_TEXT;
        item.hItem = (HTREEITEM)caret;
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        // The selected item's text must equal the last part of the start folder.
        return sendBounded(tree, TVM_GETITEMW, 0, (LPARAM)&item) > 0 && name == text;
    };
}

BOOL CALLBACK hasChildWithText(HWND child, LPARAM data)
{
    // The pair carries the wanted text and the found flag; returning FALSE stops the walk at the
    // first match.
    std::pair<const std::wstring*, bool>* search = (std::pair<const std::wstring*, bool>*)data;
    if (windowText(child) == *search->first) {
        search->second = true;
        return FALSE;
    }
    return TRUE;
}

TEST_F(FolderDialogTest, ChosenFolderAndTheStartKeptForTheNextCall)
{
    // The steps trace how the start is kept: {} starts where the last call chose, and after the
    // Cancel at second the next call still starts at second, so the path given is kept even when
    // nothing is chosen.
    struct Step {
        std::string component;
        int press;
        std::wstring start;
        std::wstring expected; /* empty: result untouched */
    } steps[] = {
        {"{hParent: " + number(owner) + ", utitle: 'Pick a folder', path: " + literal(folder) + "}", IDOK, folder,
         folder},
        {"{}", IDOK, folder, folder},
        {"{path: " + literal(second) + "}", IDCANCEL, second, L""},
        {"{utitle: 'Again'}", IDOK, second, second},
    };
    bool titleShown = false;
    HWND seenOwner = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.component);
        /* Wine's tree now and then ends its walk to the selection short of the start
           folder (on "/" or a parent), whatever path it was sent; such a dialog is
           closed unanswered and the step shown again. */
        std::string result;
        bool reached = false;
        for (int attempt = 0; attempt < 3 && !reached; attempt++) {
            ModalAnswer answer;
            // A shorter wait closes a dialog stuck short of its start sooner, leaving time for
            // three attempts.
            answer.waitLimit = 4000;
            answer.ready = folderDialogAt(step.start);
            answer.answer = [&](HWND dialog) {
                if (step.component.find("Pick a folder") != std::string::npos) {
                    const std::wstring title = L"Pick a folder";
                    std::pair<const std::wstring*, bool> search(&title, false);
                    EnumChildWindows(dialog, hasChildWithText, (LPARAM)&search);
                    titleShown = search.second;
                    seenOwner = GetWindow(dialog, GW_OWNER);
                }
                PostMessageW(dialog, WM_COMMAND, step.press, 0);
            };
            startAnswer(&answer);
            result = Run("var r = Widget.openDirDialog(" + step.component + "); r === undefined ? 'untouched' : r");
            EXPECT_TRUE(finishAnswer(&answer)) << "the answering thread ended";
            reached = answer.found;
            // A dialog whose selection never reached the start must have been closed by force.
            EXPECT_TRUE(reached || answer.forced) << "a dialog not at its start is closed";
            EXPECT_FALSE(findThreadWindow(GetCurrentThreadId(), L"#32770")) << "no dialog left open";
        }
        ASSERT_TRUE(reached) << "the dialog started at the kept folder";
        EXPECT_EQ(step.expected.empty() ? "untouched" : utf8(step.expected), result);
    }
    EXPECT_TRUE(titleShown) << "utitle above the tree";
    EXPECT_EQ(owner, seenOwner);
}

TEST_F(FolderDialogTest, ComIsBalancedOnTheCallingThread)
{
    ModalAnswer answer;
    answer.ready = folderDialogReady;
    answer.answer = [&](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); };

    /* Not initialised before: not initialised after. */
    RunAnswered("Widget.openDirDialog({path: " + literal(folder) + "})", &answer);
    // CoInitializeEx answers S_OK only for a thread's first initialisation and S_FALSE when an
    // apartment of the same kind exists, so its answer shows what the native left.
    HRESULT after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(S_OK, after) << "the native left no apartment behind";
    /* Initialised by the caller: still initialised after, once. */
    RunAnswered("Widget.openDirDialog({path: " + literal(folder) + "})", &answer);
    HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(S_FALSE, again) << "the caller's apartment survives";
    // The S_FALSE call is matched at once and the next CoUninitialize ends the caller's own, so a
    // fresh call must answer S_OK again if the native kept no count of its own.
    if (SUCCEEDED(again)) CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) << "one initialisation was the caller's";
    CoUninitialize();

    /* A caller's multi-threaded apartment is left as it is. */
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    RunAnswered("Widget.openDirDialog({path: " + literal(folder) + "})", &answer);
    APTTYPE type = APTTYPE_STA;
    APTTYPEQUALIFIER qualifier;
    // CoGetApartmentType answers the thread's apartment, which must still be the caller's
    // multi-threaded one.
    EXPECT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
    EXPECT_EQ(APTTYPE_MTA, type);
    CoUninitialize();
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) << "nothing of the native's left";
    CoUninitialize();
}

/* ---- sound ---- */

TEST_F(DialogsTest, PlaySoundReturnsAtOnceWithAndWithoutAName)
{
    // The calls give a system sound name, no name, an unknown name and a number.
    const char* calls[] = {"Widget.playSound('SystemAsterisk')", "Widget.playSound()",
                           "Widget.playSound('no such sound')", "Widget.playSound(5)"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        hostCallLog(host).clear();
        hostSetCallLog(host, true);
        DWORD start = GetTickCount();
        // Each call must return undefined within a second and make exactly three host calls: the
        // name's characters read, then the request suspended and resumed.
        EXPECT_EQ("undefined", Run(call));
        DWORD spent = GetTickCount() - start;
        hostSetCallLog(host, false);
        EXPECT_LT(spent, 1000u) << "asynchronous";
        const std::vector<std::string> expected = {"getStringChars", "suspendRequest", "resumeRequest"};
        EXPECT_EQ(expected, hostCallLog(host));
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DialogsTest, DialogArgumentErrors)
{
    const char* natives[] = {"messageBox", "openFileDialog", "openDirDialog"};
    for (const char* native : natives) {
        SCOPED_TRACE(native);
        // No argument fails with the native's format message naming its signature; undefined and
        // null are both refused as an undefined component.
        EXPECT_EQ(std::string("Error: Native function format error: Widget.") + native + "(<cmp>)",
                  RunFails(std::string("Widget.") + native + "()"));
        EXPECT_EQ("Error: Widget: Component is undefined", RunFails(std::string("Widget.") + native + "(undefined)"));
        EXPECT_EQ("Error: Widget: Component is undefined", RunFails(std::string("Widget.") + native + "(null)"));
    }
}

} // namespace
