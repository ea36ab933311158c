/* dialogs_sound.h: the helpers of the dialog natives that the tests call directly:
   the folder dialog's start-up callback and the bounded current directory. */
#ifndef DIALOGS_SOUND_H
#define DIALOGS_SOUND_H

#include <windows.h>

/* The folder dialog's callback: selects g_browseFolderPath when the dialog starts;
   returns 0 for every message. */
int CALLBACK browseFolderCallback(HWND dialog, UINT message, LPARAM param, LPARAM data);

/* Fills buffer (width characters) with the process's current directory, cut to
   width - 1 characters when longer; the empty text when it cannot be read. */
void readCurrentDirectory(WCHAR* buffer, DWORD width);

#endif
