/* bounded_text.h: the copy of UTF-16 text into a fixed buffer that the tray and
   dialog natives use for every text they hand to Windows. */
#ifndef BOUNDED_TEXT_H
#define BOUNDED_TEXT_H

#include <windows.h>

/* Copies at most width - 1 characters of text and a NUL into a buffer of width
   characters; an absent text (null) gives the empty text. Never overruns. */
static inline void copyTextBounded(WCHAR* buffer, int width, const WCHAR* text)
{
    if (width <= 0) return;
    buffer[0] = 0;
    if (text) lstrcpynW(buffer, text, width);
    buffer[width - 1] = 0;
}

#endif
