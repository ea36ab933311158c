/* systray_menus.h: the tray record as Widget.setSystray fills it and the shell call
   it goes through, shared with the tests that check the record field by field. */
#ifndef SYSTRAY_MENUS_H
#define SYSTRAY_MENUS_H

#include <windows.h>
#include <shellapi.h>
#include <stddef.h>

/* The record size the shell is told: the layout that ends with dwInfoFlags
   (936 bytes in the 32-bit build), so that balloons work on every shell. */
#define TRAY_RECORD_SIZE (offsetof(NOTIFYICONDATAW, dwInfoFlags) + sizeof(DWORD))

/* A window owns at most one icon, always number 1. */
#define TRAY_ICON_ID 1
/* The callback message that the window procedure turns into MOUSE_BUTTON events. */
#define TRAY_CALLBACK_MESSAGE (WM_USER + 1)

/* What Widget.setSystray read off the component; null texts are absent ones. */
typedef struct TraySettings {
    HWND hWnd;
    const WCHAR* tip;
    const WCHAR* balloonText;
    const WCHAR* balloonTitle;
    int balloonTimeout;
    HICON hIcon;
} TraySettings;

/* Fills the whole record (cleared first) from the settings. Every text is cut
   to its field and NUL-terminated. */
void fillTrayRecord(NOTIFYICONDATAW* record, const TraySettings* settings);

/* NIM_ADD, NIM_MODIFY or NIM_DELETE for "add", "modify" or "delete" (exact
   case), -1 for any other command text. */
int trayMessageOfCommand(const char* command);

/* Shell_NotifyIconW, unless a test has put a recorder here. */
extern BOOL(WINAPI* g_trayShellCall)(DWORD message, PNOTIFYICONDATAW record);

#endif
