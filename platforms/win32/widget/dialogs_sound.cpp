/* dialogs_sound.cpp: message boxes, the file and folder choosers and sounds; each
   dialog runs modal with the script request suspended. */
#include "bounded_text.h"
#include "dialogs_sound.h"
#include "widget_private.h"

#include <commdlg.h>
#include <mmsystem.h>
#include <objbase.h>
#include <shlobj.h>
#include <string.h>

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(OPENFILENAMEW) == 88, "OPENFILENAMEW is 88 bytes in the 32-bit build");
#endif

/* ---- message boxes ---- */

static UINT messageBoxStyle(const char* kind)
{
    if (kind && !strcmp(kind, "OK_CANCEL")) return MB_OKCANCEL | MB_ICONEXCLAMATION;
    if (kind && !strcmp(kind, "YES_NO")) return MB_YESNO | MB_ICONQUESTION;
    return MB_OK;
}

/* The answer as the scripts see it; null for anything else (no result). */
static const char* messageBoxAnswer(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "CANCEL";
    case IDYES: return "YES";
    case IDNO: return "NO";
    }
    return 0;
}

int widgetMessageBox(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.messageBox(<cmp>)", &component)) return 0;
    HWND owner = readWindowHandle(cx, component, "hParent");
    const WCHAR* caption = g_hostApi->getWideStringProperty(cx, component, "utitle", 0);
    const WCHAR* text = g_hostApi->getWideStringProperty(cx, component, "utext", 0);
    const char* kind = g_hostApi->getStringProperty(cx, component, "type", "OK");
    UINT style = messageBoxStyle(kind);

    int token = g_hostApi->suspendRequest(cx);
    int answer = MessageBoxW(owner, text, caption, style);
    g_hostApi->resumeRequest(cx, token);

    const char* word = messageBoxAnswer(answer);
    if (word) *rval = g_hostApi->newString(cx, word, 0);
    return 1;
}

/* ---- file dialog ---- */

void readCurrentDirectory(WCHAR* buffer, DWORD width)
{
    if (width == 0) return;
    buffer[0] = 0;
    DWORD needed = GetCurrentDirectoryW(width, buffer);
    if (needed == 0) {
        buffer[0] = 0;
        return;
    }
    if (needed < width) return;
    /* Too long for the buffer, which Windows then leaves unwritten: read it whole
       into a buffer of its size and keep what fits. */
    WCHAR* whole = (WCHAR*)HeapAlloc(GetProcessHeap(), 0, needed * sizeof(WCHAR));
    if (!whole) return;
    DWORD got = GetCurrentDirectoryW(needed, whole);
    if (got > 0 && got < needed) copyTextBounded(buffer, (int)width, whole);
    HeapFree(GetProcessHeap(), 0, whole);
}

/* The filter list as the dialog reads it: the script's text with every NUL it
   wrote into it, then NULs enough that the list ends after its last text, whether
   or not the script closed it and whether or not that text has its pattern. The
   text and its count come from one read of the property, so the count never runs
   past the text; an object converts once and its text ends at its first NUL.
   *filter is null when the property is absent; false when the copy cannot be made.
   The caller frees *filter with HeapFree. */
static int readFilterList(ScriptContext cx, ScriptObject component, WCHAR** filter)
{
    *filter = 0;
    ScriptValue value = g_hostApi->getPropertyValue(cx, component, "filter");
    if (value == VALUE_VOID) return 1;
    const WCHAR* text = g_hostApi->getStringChars(cx, value);
    int length = 0;
    if (text) length = valueIsObject(value) ? lstrlenW(text) : g_hostApi->getStringLength(cx, value);
    if (length < 0) length = 0;
    const size_t closing = 3;
    if ((size_t)length > ((size_t)-1) / sizeof(WCHAR) - closing) return 0;
    WCHAR* list = (WCHAR*)HeapAlloc(GetProcessHeap(), 0, ((size_t)length + closing) * sizeof(WCHAR));
    if (!list) return 0;
    if (length > 0) memcpy(list, text, (size_t)length * sizeof(WCHAR));
    for (size_t i = 0; i < closing; i++) list[(size_t)length + i] = 0;
    *filter = list;
    return 1;
}

int widgetOpenFileDialog(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.openFileDialog(<cmp>)", &component)) return 0;
    HWND owner = readWindowHandle(cx, component, "hParent");
    const WCHAR* dir = g_hostApi->getWideStringProperty(cx, component, "dir", 0);
    const WCHAR* file = g_hostApi->getWideStringProperty(cx, component, "file", 0);
    WCHAR* filter;
    /* Without its list the dialog cannot show what the script asked for: it fails. */
    if (!readFilterList(cx, component, &filter)) return 1;

    OPENFILENAMEW dialog;
    WCHAR currentDir[MAX_PATH];
    WCHAR path[MAX_PATH];
    ZeroMemory(&dialog, sizeof dialog);
    /* A folder of MAX_PATH characters or more cannot be an initial folder, and a
       cut one would name another folder: such a dir counts as absent. */
    int dirLength = lstrlenW(dir);
    if (dirLength < 1 || dirLength >= MAX_PATH) {
        readCurrentDirectory(currentDir, MAX_PATH);
        dialog.lpstrInitialDir = currentDir;
    } else {
        dialog.lpstrInitialDir = dir;
    }
    copyTextBounded(path, MAX_PATH, file);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrFilter = filter;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;

    int token = g_hostApi->suspendRequest(cx);
    BOOL chosen = GetOpenFileNameW(&dialog);
    g_hostApi->resumeRequest(cx, token);
    if (filter) HeapFree(GetProcessHeap(), 0, filter);

    if (chosen) *rval = g_hostApi->newString(cx, 0, path);
    return 1;
}

/* ---- folder dialog ---- */

int CALLBACK browseFolderCallback(HWND dialog, UINT message, LPARAM param, LPARAM data)
{
    (void)param;
    (void)data;
    /* wParam TRUE: the selection is a path text, not an item list. */
    if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, (LPARAM)g_browseFolderPath);
    return 0;
}

/* The new dialog style needs a single-threaded apartment on this thread. True
   when this call initialised COM and must uninitialise it again. */
static int enterApartment(void)
{
    HRESULT hr = CoInitializeEx(0, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    return hr == S_OK || hr == S_FALSE;
}

int widgetOpenDirDialog(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.openDirDialog(<cmp>)", &component)) return 0;
    HWND owner = readWindowHandle(cx, component, "hParent");
    const WCHAR* title = g_hostApi->getWideStringProperty(cx, component, "utitle", 0);
    const WCHAR* startPath = g_hostApi->getWideStringProperty(cx, component, "path", 0);
    /* Without a path the dialog starts where the last one given started. */
    if (startPath) copyTextBounded(g_browseFolderPath, MAX_PATH, startPath);

    WCHAR folder[MAX_PATH];
    BROWSEINFOW browse;
    ZeroMemory(folder, sizeof folder);
    ZeroMemory(&browse, sizeof browse);
    browse.hwndOwner = owner;
    browse.pidlRoot = 0;
    browse.pszDisplayName = folder;
    browse.lpszTitle = title;
    browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    browse.lpfn = browseFolderCallback;

    int initialised = enterApartment();
    int token = g_hostApi->suspendRequest(cx);
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&browse);
    g_hostApi->resumeRequest(cx, token);

    if (list) {
        /* An item without a file-system path leaves the display name. */
        SHGetPathFromIDListW(list, folder);
        folder[MAX_PATH - 1] = 0;
        *rval = g_hostApi->newString(cx, 0, folder);
        CoTaskMemFree(list);
    }
    if (initialised) CoUninitialize();
    return 1;
}

/* ---- sound ---- */

int widgetPlaySound(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    /* Any value names the sound, undefined included: the host gives its text. */
    const WCHAR* name = g_hostApi->getStringChars(cx, firstArgument(argc, argv));
    int token = g_hostApi->suspendRequest(cx);
    /* No SND_NODEFAULT: an unknown name plays Windows' default sound. */
    sndPlaySoundW(name, SND_ASYNC);
    g_hostApi->resumeRequest(cx, token);
    return 1;
}
