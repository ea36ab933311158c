/* components.cpp: Widget.create, which makes the window, control, menu or menu
   entry that a component describes and defines its handle and style. */
#include <string.h>

#include "widget_private.h"

#include "browser_container.h"
#include "edit_fonts.h"

#define FRAME_STYLE 0x00C70000u  /* WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX */
#define DIALOG_STYLE 0x00C20000u /* WS_CAPTION | WS_MINIMIZEBOX */
#define MENU_ITEM_FLAGS 0x1000u  /* MF_DEFAULT, as every entry is appended */

/* The six settings read for every component, whatever its type uses. */
typedef struct CommonSettings {
    const char* type;
    const WCHAR* utitle;
    HWND parent;
    int icon;
    DWORD showBit;
    int timer;
} CommonSettings;

static void readCommonSettings(ScriptContext cx, ScriptObject cmp, CommonSettings* s)
{
    s->type = g_hostApi->getStringProperty(cx, cmp, "type", "Frame");
    s->utitle = g_hostApi->getWideStringProperty(cx, cmp, "utitle", L"Title");
    s->parent = readWindowHandle(cx, cmp, "hParent");
    s->icon = readIntProperty(cx, cmp, "hIcon", 0.0);
    s->showBit = readIntProperty(cx, cmp, "show", 1.0) != 0 ? WS_VISIBLE : 0;
    s->timer = readIntProperty(cx, cmp, "timer", -1.0);
}

static HWND createModuleWindow(DWORD exStyle, const WCHAR* cls, const WCHAR* text, DWORD style, int w, int h,
                               HWND parent)
{
    return CreateWindowExW(exStyle, cls, text, style, 0, 0, w, h, parent, 0, g_moduleInstance, 0);
}

static HWND createTopLevel(const CommonSettings* s, DWORD* style, DWORD typeStyle)
{
    *style |= typeStyle;
    if (s->icon) *style |= WS_SYSMENU;
    HWND hwnd = createModuleWindow(0, L"WndClass", s->utitle, *style, 0, 0, s->parent);
    if (hwnd && s->icon) {
        /* one icon for both sizes */
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, (LPARAM)(INT_PTR)s->icon);
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, (LPARAM)(INT_PTR)s->icon);
    }
    return hwnd;
}

/* The site belongs to the container from browserAttach on, whatever it answers. */
static void attachBrowser(HWND hwnd, const WCHAR* url)
{
    if (hwnd) {
        BrowserSite* site = (BrowserSite*)GlobalAlloc(GMEM_FIXED, sizeof(BrowserSite));
        if (site) browserAttach(hwnd, site);
    }
    browserNavigate(hwnd, url);
    UpdateWindow(hwnd);
}

static HWND createWeb(ScriptContext cx, ScriptObject cmp, const CommonSettings* s, DWORD* style)
{
    *style |= WS_CHILD;
    const WCHAR* url = g_hostApi->getWideStringProperty(cx, cmp, "url", 0);
    int w = readIntProperty(cx, cmp, "w", 1000.0);
    int h = readIntProperty(cx, cmp, "h", 1000.0);
    HWND hwnd = createModuleWindow(0, L"WndClass", 0, *style, w, h, s->parent);
    g_browserApi = g_hostApi;
    g_browserCx = g_scriptContext;
    attachBrowser(hwnd, url);
    return hwnd;
}

/* The control does not own the font it is given: shared fonts keep the count of
   fonts at one per face, size and style however many controls are made. */
static void setEditFont(ScriptContext cx, ScriptObject cmp, HWND hwnd)
{
    const WCHAR* face = g_hostApi->getWideStringProperty(cx, cmp, "textFont", L"Arial");
    int size = readIntProperty(cx, cmp, "textSize", 12.0);
    const char* textStyle = g_hostApi->getStringProperty(cx, cmp, "textStyle", "");
    if (!textStyle) textStyle = "";
    if (!hwnd) return;
    int weight = strchr(textStyle, 'B') ? FW_BOLD : FW_NORMAL;
    BOOL italic = strchr(textStyle, 'I') ? 1 : 0;
    HFONT font = sharedEditFont(face, -size, weight, italic);
    SendMessageW(hwnd, WM_SETFONT, (WPARAM)font, 0);
}

static HWND createEdit(ScriptContext cx, ScriptObject cmp, const CommonSettings* s, DWORD* style)
{
    *style |= WS_CHILD | ES_AUTOHSCROLL;
    const WCHAR* utext = g_hostApi->getWideStringProperty(cx, cmp, "utext", 0);
    HWND hwnd = createModuleWindow(WS_EX_CLIENTEDGE, L"EDIT", utext, *style, 0, 0, s->parent);
    setEditFont(cx, cmp, hwnd);
    return hwnd;
}

static HWND createTextArea(ScriptContext cx, ScriptObject cmp, const CommonSettings* s, DWORD* style)
{
    *style |= WS_CHILD | WS_VSCROLL | ES_READONLY | ES_MULTILINE;
    const WCHAR* utext = g_hostApi->getWideStringProperty(cx, cmp, "utext", 0);
    HWND hwnd = createModuleWindow(WS_EX_CLIENTEDGE, L"EDIT", 0, *style, 0, 0, s->parent);
    SendMessageW(hwnd, EM_LIMITTEXT, (WPARAM)0xFFFFFFFFu, 0);
    SendMessageW(hwnd, WM_SETTEXT, 0, (LPARAM)utext);
    setEditFont(cx, cmp, hwnd);
    return hwnd;
}

/* An entry without text is appended with the empty text. */
static void appendMenuItem(ScriptContext cx, ScriptObject cmp, const CommonSettings* s)
{
    int id = readIntProperty(cx, cmp, "id", 0.0);
    int defaultItem = readIntProperty(cx, cmp, "defaultItem", 0.0);
    const WCHAR* utext = g_hostApi->getWideStringProperty(cx, cmp, "utext", 0);
    HMENU menu = (HMENU)s->parent;
    if (utext && utext[0] == L'-' && utext[1] == 0) {
        AppendMenuW(menu, MF_SEPARATOR, (UINT_PTR)(UINT)id, utext);
        return;
    }
    AppendMenuW(menu, MENU_ITEM_FLAGS, (UINT_PTR)(UINT)id, utext ? utext : L"");
    if (defaultItem) SetMenuDefaultItem(menu, (UINT)id, FALSE);
}

/* Makes what the type names; the handle is 0 for a menu entry, an unknown type
   and every failure. */
static HANDLE createByType(ScriptContext cx, ScriptObject cmp, const CommonSettings* s, DWORD* style)
{
    const char* type = s->type ? s->type : "";
    if (!strcmp(type, "Frame")) return createTopLevel(s, style, FRAME_STYLE);
    if (!strcmp(type, "Dialog")) return createTopLevel(s, style, DIALOG_STYLE);
    if (!strcmp(type, "Component")) {
        *style |= WS_CHILD;
        return createModuleWindow(0, L"WndClass", 0, *style, 0, 0, s->parent);
    }
    if (!strcmp(type, "Web")) return createWeb(cx, cmp, s, style);
    if (!strcmp(type, "Systray")) return createModuleWindow(0, L"WndClass", 0, 0, 0, 0, s->parent); /* never shown */
    if (!strcmp(type, "Edit")) return createEdit(cx, cmp, s, style);
    if (!strcmp(type, "TextArea")) return createTextArea(cx, cmp, s, style);
    if (!strcmp(type, "PopupMenu")) return CreatePopupMenu();
    if (!strcmp(type, "MenuItem")) appendMenuItem(cx, cmp, s);
    return 0;
}

int widgetCreate(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    if (!checkArgCount(cx, argc, 1, "Widget.create(<cmp>)")) return 0;
    if (!g_scriptContext) g_scriptContext = cx;
    ScriptObject component;
    if (!takeComponent(cx, argc, argv, &component)) return 0;

    CommonSettings s;
    readCommonSettings(cx, component, &s);
    DWORD style = s.showBit;
    HANDLE handle = createByType(cx, component, &s, &style);
    /* Script run while the window was made (its events, the getters of an edit's
       font) may have destroyed it, by its handle or with its parent: a window
       that is gone is not handed out. */
    if (handle && !IsWindow((HWND)handle) && !IsMenu((HMENU)handle)) handle = 0;
    /* timer id 0 and no procedure: each expiry is a WM_TIMER for the window */
    if (s.timer >= 0 && handle) SetTimer((HWND)handle, 0, (UINT)s.timer, 0);

    const unsigned readOnly = PROPERTY_ENUMERATE | PROPERTY_READONLY;
    g_hostApi->defineProperty(cx, component, "style", g_hostApi->newNumberValue(cx, (double)(int)style), 0, 0, readOnly);
    /* Not an integer word: a handle's reuse count, in its upper bits, takes it
       past 31 bits once its slot has served some 16,000 windows or menus. */
    ScriptValue number = handleToNumber(cx, handle);
    g_hostApi->defineProperty(cx, component, "hWnd", number, 0, 0, readOnly);
    *rval = number;
    return 1;
}
