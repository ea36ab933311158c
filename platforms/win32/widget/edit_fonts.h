/* edit_fonts.h: the fonts of Edit and TextArea controls, one shared per face,
   height and style, so that making controls does not pile up fonts. */
#ifndef EDIT_FONTS_H
#define EDIT_FONTS_H

#include <windows.h>

/* The font for these settings, made on first use and kept for the life of the
   module; callers must not delete it. Null when CreateFontW fails. */
HFONT sharedEditFont(const WCHAR* face, int height, int weight, BOOL italic);

#endif
