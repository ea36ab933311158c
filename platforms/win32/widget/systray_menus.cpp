/* systray_menus.cpp: the tray icon of a Systray component (add, modify, delete,
   balloon) and pop-up menus shown at the cursor for an owner window. */
#include "bounded_text.h"
#include "systray_menus.h"
#include "widget_private.h"

#include <string.h>

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(TRAY_RECORD_SIZE == 936, "the tray record ends with dwInfoFlags at 936 bytes in the 32-bit build");
#endif

BOOL(WINAPI* g_trayShellCall)(DWORD message, PNOTIFYICONDATAW record) = Shell_NotifyIconW;

void fillTrayRecord(NOTIFYICONDATAW* record, const TraySettings* settings)
{
    ZeroMemory(record, sizeof *record);
    record->cbSize = (DWORD)TRAY_RECORD_SIZE;
    record->hWnd = settings->hWnd;
    record->uID = TRAY_ICON_ID;
    record->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record->uCallbackMessage = TRAY_CALLBACK_MESSAGE;
    record->hIcon = settings->hIcon;
    copyTextBounded(record->szTip, ARRAYSIZE(record->szTip), settings->tip);
    /* A present balloon text asks for a balloon, even an empty one. */
    if (settings->balloonText) {
        record->uFlags |= NIF_INFO;
        copyTextBounded(record->szInfo, ARRAYSIZE(record->szInfo), settings->balloonText);
        copyTextBounded(record->szInfoTitle, ARRAYSIZE(record->szInfoTitle), settings->balloonTitle);
        record->uTimeout = (UINT)settings->balloonTimeout;
        /* The balloon shows the tray icon itself. */
        record->dwInfoFlags = NIIF_USER;
    }
}

int trayMessageOfCommand(const char* command)
{
    if (!command) return -1;
    if (!strcmp(command, "add")) return NIM_ADD;
    if (!strcmp(command, "modify")) return NIM_MODIFY;
    if (!strcmp(command, "delete")) return NIM_DELETE;
    return -1;
}

/* The seven settings, read in the order the scripts rely on. */
static const char* readTraySettings(ScriptContext cx, ScriptObject component, TraySettings* settings)
{
    settings->hWnd = readWindowHandle(cx, component, "hWnd");
    settings->tip = g_hostApi->getWideStringProperty(cx, component, "utext", 0);
    settings->balloonText = g_hostApi->getWideStringProperty(cx, component, "msgUText", 0);
    settings->balloonTitle = g_hostApi->getWideStringProperty(cx, component, "msgUTitle", 0);
    settings->balloonTimeout = readIntProperty(cx, component, "msgTimeout", 0.0);
    settings->hIcon = (HICON)(INT_PTR)readIntProperty(cx, component, "hIcon", 0.0);
    return g_hostApi->getStringProperty(cx, component, "command", "add");
}

int widgetSetSystray(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponentArgs(cx, argc, argv, 1, "Widget.setSystray(<cmp>)", &component)) return 0;

    TraySettings settings;
    const char* command = readTraySettings(cx, component, &settings);
    if (!settings.hIcon || !settings.hWnd) return 1;

    NOTIFYICONDATAW record;
    fillTrayRecord(&record, &settings);
    int message = trayMessageOfCommand(command);
    if (message < 0) return 1;
    /* The shell's answer is not a script error; after "add" the next call
       changes the icon, whether this one was accepted or not. */
    g_trayShellCall((DWORD)message, &record);
    if (message == NIM_ADD) {
        ScriptValue modify = g_hostApi->newString(cx, "modify", 0);
        g_hostApi->defineProperty(cx, component, "command", modify, 0, 0, PROPERTY_ENUMERATE);
    }
    return 1;
}

int widgetPopupMenu(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)rval;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;
    HMENU menu = (HMENU)readWindowHandle(cx, component, "hWnd");
    HWND owner = readWindowHandle(cx, component, "hParent");

    /* The menu runs a modal loop that dispatches to the module's windows, whose
       procedure enters the engine itself. */
    int token = g_hostApi->suspendRequest(cx);
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    /* Without the owner in front, the menu would not close on a click elsewhere. */
    SetForegroundWindow(owner);
    TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, owner, 0);
    /* The companion of SetForegroundWindow for a menu: a message after it, so that
       the owner's next menu shows and closes properly. */
    PostMessageW(owner, WM_NULL, 0, 0);
    g_hostApi->resumeRequest(cx, token);
    return 1;
}
