/* edit_fonts.cpp: the fonts of Edit and TextArea controls, made once per face,
   height and style and shared by every control that asks for the same. */
#include "edit_fonts.h"

#include <string.h>

/* CreateFontW keeps at most LF_FACESIZE - 1 characters of the face, so two
   faces equal up to there give the same font. */
typedef struct EditFont {
    WCHAR face[LF_FACESIZE];
    int height;
    int weight;
    BOOL italic;
    HFONT font;
} EditFont;

static EditFont* g_editFonts;
static int g_editFontCount;
static int g_editFontCapacity;

static int sameSettings(const EditFont* entry, const WCHAR* face, int height, int weight, BOOL italic)
{
    return entry->height == height && entry->weight == weight && entry->italic == italic &&
           wcscmp(entry->face, face) == 0;
}

static int growFontTable(void)
{
    int capacity = g_editFontCapacity ? g_editFontCapacity * 2 : 8;
    HANDLE heap = GetProcessHeap();
    void* grown = g_editFonts ? HeapReAlloc(heap, 0, g_editFonts, capacity * sizeof(EditFont))
                              : HeapAlloc(heap, 0, capacity * sizeof(EditFont));
    if (!grown) return 0;
    g_editFonts = (EditFont*)grown;
    g_editFontCapacity = capacity;
    return 1;
}

static HFONT createEditFont(const WCHAR* face, int height, int weight, BOOL italic)
{
    return CreateFontW(height, 0, 0, 0, weight, italic, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

HFONT sharedEditFont(const WCHAR* face, int height, int weight, BOOL italic)
{
    WCHAR key[LF_FACESIZE];
    lstrcpynW(key, face ? face : L"", LF_FACESIZE);
    for (int i = 0; i < g_editFontCount; i++)
        if (sameSettings(&g_editFonts[i], key, height, weight, italic)) return g_editFonts[i].font;

    HFONT font = createEditFont(key, height, weight, italic);
    if (!font) return 0;
    /* Without room to keep it, the font is still given; only that one is not shared. */
    if (g_editFontCount == g_editFontCapacity && !growFontTable()) return font;
    EditFont* entry = &g_editFonts[g_editFontCount++];
    memcpy(entry->face, key, sizeof key);
    entry->height = height;
    entry->weight = weight;
    entry->italic = italic;
    entry->font = font;
    return font;
}
