/* window_events.h: the event texts that the window procedure of "WndClass" hands
   to Widget.onEvent, as pure functions that the tests can call with any message. */
#ifndef WINDOW_EVENTS_H
#define WINDOW_EVENTS_H

#include <windows.h>
#include <stddef.h>

/* The longest event text is 99 characters, so every text fits whole. */
#define EVENT_BUFFER_SIZE 256

/* The tray icon's callback message. */
#define WM_TRAY_CALLBACK (WM_USER + 1)

/* Bounded printf into the event buffer: at most count bytes, NUL included. */
int formatEventText(char* buffer, size_t count, const char* format, ...);

/* Writes the event text of a message into a zeroed buffer of EVENT_BUFFER_SIZE
   bytes, or leaves it empty when the message makes no event. No side effects. */
void writeEventText(char* buffer, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

#endif
