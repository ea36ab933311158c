/* components_test.cpp: Widget.create for every component type under the reference
   host: what Windows object is made, its styles, texts, fonts, menu entries and timer. */
#include <set>

#include "components_fixture.h"

namespace {

// Adds nothing to WidgetTest, so every test here runs with the module loaded and initialised, each
// event logged as JSON, and module windows still open destroyed in TearDown before the host goes.
class ComponentsTest : public WidgetTest {};

// The buffer starts zeroed, so a handle with no class to read gives an empty string; longer class
// names are cut to 63 characters.
std::wstring ClassOf(HWND h)
{
    WCHAR cls[64] = {};
    GetClassNameW(h, cls, 64);
    return cls;
}

// GetWindowTextW sends WM_GETTEXT to windows of this thread, so this reads the control's own text;
// more than 255 characters are cut.
std::wstring TextOf(HWND h)
{
    WCHAR text[256] = {};
    GetWindowTextW(h, text, 256);
    return text;
}

// An empty object takes every default: a top-level WndClass window at 0,0, titled Title, shown,
// and answered as its handle number.
TEST_F(ComponentsTest, EmptyComponentIsAVisibleFrameTitledTitle)
{
    std::string result = Run("var c = {}; Widget.create(c)");
    HWND h = Handle("c.hWnd");
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(Num(h), result) << "the result is the handle";
    EXPECT_EQ(L"WndClass", ClassOf(h));
    EXPECT_EQ(L"Title", TextOf(h));
    EXPECT_EQ(nullptr, GetParent(h));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    // The mask is the stored style plus WS_SYSMENU, so the check passes only when every stored bit
    // is set and WS_SYSMENU is clear; a system menu comes only with hIcon.
    const DWORD style = WS_VISIBLE | 0x00C70000;
    EXPECT_EQ(std::to_string(style), Run("c.style"));
    EXPECT_EQ(style, (DWORD)GetWindowLongW(h, GWL_STYLE) & (style | WS_SYSMENU)) << "no WS_SYSMENU";
    EXPECT_TRUE(IsWindowVisible(h));
    // style and hWnd are defined read-only but enumerable, so script sees them in its own keys yet
    // an assignment leaves them as create wrote them.
    EXPECT_EQ("false true false true", Run("var d = Object.getOwnPropertyDescriptor(c, 'style'),"
                                           " e = Object.getOwnPropertyDescriptor(c, 'hWnd');"
                                           "[d.writable, d.enumerable, e.writable, e.enumerable].join(' ')"));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ComponentsTest, CommonSettingsAreReadInOrderForEveryType)
{
    /* getters on the component log each read the module makes */
    Run("var reads = [];"
        "function logged(values) { var o = {}; Object.keys(values).forEach(function (k) {"
        "  Object.defineProperty(o, k, {get: function () { reads.push(k); return values[k]; }, configurable: true});"
        "}); return o; }");
    // values becomes an object of logging getters and reads is the exact order of keys the module
    // must touch. Only keys given are logged, so an absent key leaves no trace; keys given but not
    // listed, such as utext and w for Nothing or w for MenuItem, must not be read at all.
    struct Row {
        const char* values;
        const char* reads;
    } rows[] = {
        {"{type: 'Nothing', utitle: 'u', hParent: 0, hIcon: 0, show: 1, timer: -1, utext: 'x', w: 5}",
         "type utitle hParent hIcon show timer"},
        {"{type: 'Web', hParent: 0, url: 'about:blank', w: 5, h: 6, timer: -1}", "type hParent timer url w h"},
        {"{type: 'Edit', hParent: 0, utext: 'a', textFont: 'Arial', textSize: 9, textStyle: 'B'}",
         "type hParent utext textFont textSize textStyle"},
        {"{type: 'MenuItem', hParent: 0, id: 3, defaultItem: 0, utext: 'e'}", "type hParent id defaultItem utext"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.values);
        // reads is emptied before each create so the join below holds this row's reads alone.
        Run(std::string("reads = []; Widget.create(logged(") + row.values + "))");
        EXPECT_EQ(row.reads, Run("reads.join(' ')"));
    }
}

// storedStyle is what create writes to c.style; the window is compared only on the bits of
// windowMask, because the system and the Edit class add bits of their own.
struct TypeRow {
    const char* component; /* script text; hParent and hIcon are filled in */
    DWORD storedStyle;
    DWORD windowStyle; /* bits that GWL_STYLE must hold exactly among windowMask */
    DWORD windowMask;
    const WCHAR* cls;
    bool child;
    bool visible;
};

TEST_F(ComponentsTest, EachTypeMakesItsWindowWithItsStyles)
{
    Run("var parent = {type: 'Frame'}; Widget.create(parent)");
    // The mask covers the show, frame, system-menu and child bits, so top-level types fail if
    // WS_CHILD or WS_SYSMENU is set, and Component and Web fail without WS_CHILD.
    const DWORD topMask = WS_VISIBLE | 0x00C70000 | WS_SYSMENU | WS_CHILD;
    // The show rows trace how show is read: 0 and 0.5 both clear WS_VISIBLE, so 0.5 counts as 0,
    // while -3 keeps it. A Systray stores WS_VISIBLE yet its window is hidden and has neither
    // WS_CHILD nor WS_THICKFRAME.
    const TypeRow rows[] = {
        {"{type: 'Frame'}", WS_VISIBLE | 0x00C70000, WS_VISIBLE | 0x00C70000, topMask, L"WndClass", false, true},
        {"{type: 'Frame', show: 0}", 0x00C70000, 0x00C70000, topMask, L"WndClass", false, false},
        {"{type: 'Frame', show: 0.5}", 0x00C70000, 0x00C70000, topMask, L"WndClass", false, false},
        {"{type: 'Frame', show: -3}", WS_VISIBLE | 0x00C70000, WS_VISIBLE | 0x00C70000, topMask, L"WndClass", false, true},
        {"{type: 'Dialog'}", WS_VISIBLE | 0x00C20000, WS_VISIBLE | 0x00C20000, topMask, L"WndClass", false, true},
        {"{type: 'Systray'}", WS_VISIBLE, 0, WS_VISIBLE | WS_CHILD | WS_THICKFRAME, L"WndClass", false, false},
        {"{type: 'Component', hParent: parent.hWnd}", WS_VISIBLE | WS_CHILD, WS_VISIBLE | WS_CHILD, topMask, L"WndClass", true, true},
        {"{type: 'Web', hParent: parent.hWnd}", WS_VISIBLE | WS_CHILD, WS_VISIBLE | WS_CHILD, topMask, L"WndClass", true, true},
        {"{type: 'Edit', hParent: parent.hWnd}", 0x50000080, 0x50000080, 0xFFFF0000 | 0x80, L"Edit", true, true},
        {"{type: 'TextArea', hParent: parent.hWnd, show: 0}", 0x40200804, 0x40200804, 0xFFFF0000 | 0x804, L"Edit", true, false},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(row.component);
        Run(std::string("var c = ") + row.component + "; var r = Widget.create(c)");
        HWND h = Handle("c.hWnd");
        ASSERT_TRUE(IsWindow(h));
        EXPECT_EQ(Num(h), Run("r"));
        EXPECT_EQ(std::to_string(row.storedStyle), Run("c.style"));
        EXPECT_EQ(row.windowStyle, (DWORD)GetWindowLongW(h, GWL_STYLE) & row.windowMask);
        EXPECT_EQ(row.cls, ClassOf(h));
        // For top-level types GA_PARENT answers the desktop window, even when an owner was given,
        // so only the child types are compared with parent.
        EXPECT_EQ(row.child ? Handle("parent.hWnd") : GetDesktopWindow(), GetAncestor(h, GA_PARENT));
        EXPECT_EQ(row.visible, IsWindowVisible(h) != 0);
        // Edit and TextArea both make windows of the Edit class, so this holds the client-edge
        // extended style for both.
        if (ClassOf(h) == L"Edit") {
            EXPECT_EQ((DWORD)WS_EX_CLIENTEDGE, (DWORD)GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        }
        // Destroying each window before the next row lets c be reused and keeps windows of earlier
        // rows out of the checks.
        Run("Widget.destroy(c)");
    }
}

// hParent on a top-level type, Systray included, makes that window the owner; GW_OWNER answers it
// while none of them becomes a child.
TEST_F(ComponentsTest, FrameAndDialogOwnedByTheirParent)
{
    Run("var owner = {}; Widget.create(owner);"
        "var f = {type: 'Frame', hParent: owner.hWnd}; Widget.create(f);"
        "var d = {type: 'Dialog', hParent: owner.hWnd}; Widget.create(d);"
        "var s = {type: 'Systray', hParent: owner.hWnd}; Widget.create(s)");
    for (const char* c : {"f", "d", "s"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Handle("owner.hWnd"), GetWindow(Handle(std::string(c) + ".hWnd"), GW_OWNER));
    }
}

TEST_F(ComponentsTest, IconGivesTheSystemMenuAndBothIcons)
{
    // IDI_APPLICATION is a shared system icon, so the test neither makes nor frees one; its handle
    // reaches script as a number through Num.
    HICON icon = LoadIconW(0, (LPCWSTR)IDI_APPLICATION);
    ASSERT_NE(nullptr, icon);
    for (const char* type : {"Frame", "Dialog"}) {
        SCOPED_TRACE(type);
        Run(std::string("var c = {type: '") + type + "', hIcon: " + Num(icon) + "}; Widget.create(c)");
        HWND h = Handle("c.hWnd");
        DWORD typeStyle = std::string(type) == "Frame" ? 0x00C70000 : 0x00C20000;
        // hIcon adds WS_SYSMENU to the stored style and the window, and the same handle must come
        // back for both the small and the big icon.
        EXPECT_EQ(std::to_string(WS_VISIBLE | typeStyle | WS_SYSMENU), Run("c.style"));
        EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & WS_SYSMENU);
        EXPECT_EQ((LRESULT)icon, SendMessageW(h, WM_GETICON, ICON_SMALL, 0));
        EXPECT_EQ((LRESULT)icon, SendMessageW(h, WM_GETICON, ICON_BIG, 0));
    }
}

TEST_F(ComponentsTest, TitleAndTextsReachTheirWindows)
{
    // The escapes give UTF-16 characters outside ASCII that must reach the window texts unchanged;
    // CR LF splits the TextArea into two lines, and a TextArea without utext is empty.
    Run("var f = {utitle: 'Fen\\u00eatre \\u4e2d'}; Widget.create(f);"
        "var e = {type: 'Edit', hParent: f.hWnd, utext: 'd\\u00e9j\\u00e0'}; Widget.create(e);"
        "var t = {type: 'TextArea', hParent: f.hWnd, utext: 'line 1\\r\\nline 2'}; Widget.create(t);"
        "var n = {type: 'TextArea', hParent: f.hWnd}; Widget.create(n)");
    EXPECT_EQ(L"Fen\u00eatre \u4e2d", TextOf(Handle("f.hWnd")));
    EXPECT_EQ(L"d\u00e9j\u00e0", TextOf(Handle("e.hWnd")));
    HWND area = Handle("t.hWnd");
    EXPECT_EQ(L"line 1\r\nline 2", TextOf(area));
    EXPECT_EQ(L"", TextOf(Handle("n.hWnd")));
    EXPECT_EQ(2, (int)SendMessageW(area, EM_GETLINECOUNT, 0, 0));
    // An answer above 0x7FFFFFFE shows the limit was raised to the largest the control allows.
    EXPECT_GT((DWORD)SendMessageW(area, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFEu) << "the text limit was lifted";
}

TEST_F(ComponentsTest, EditFontsFollowFaceSizeAndStyleLetters)
{
    Run("var f = {}; Widget.create(f)");
    // Each row traces how the settings become a LOGFONTW. textSize 20.7 gives height -20: the size
    // is cut to a whole number and negated. textSize -9.9 gives 9: cut to -9, then negated. Style
    // letters count only as upper-case B and I, anywhere in the text: xIx gives italic, CRB gives
    // bold, bi gives neither. The defaults are Arial at -12.
    struct Row {
        const char* settings;
        const WCHAR* face;
        int height, weight, italic;
    } rows[] = {
        {"", L"Arial", -12, FW_NORMAL, 0},
        {"textFont: 'Courier New', textSize: 20.7, textStyle: 'BI'", L"Courier New", -20, FW_BOLD, 1},
        {"textStyle: 'xIx'", L"Arial", -12, FW_NORMAL, 1},
        {"textStyle: 'bi'", L"Arial", -12, FW_NORMAL, 0},
        {"textStyle: 'CRB'", L"Arial", -12, FW_BOLD, 0},
        {"textSize: -9.9", L"Arial", 9, FW_NORMAL, 0},
    };
    for (const char* type : {"Edit", "TextArea"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(type) + " " + row.settings);
            Run(std::string("var c = {type: '") + type + "', hParent: f.hWnd, " + row.settings + "}; Widget.create(c)");
            HFONT font = (HFONT)SendMessageW(Handle("c.hWnd"), WM_GETFONT, 0, 0);
            ASSERT_NE(nullptr, font);
            LOGFONTW lf;
            // GetObjectW fills the whole LOGFONTW only for a font handle, so the size check fails
            // for a handle of another kind.
            ASSERT_EQ((int)sizeof lf, GetObjectW(font, sizeof lf, &lf));
            EXPECT_STREQ(row.face, lf.lfFaceName);
            EXPECT_EQ(row.height, lf.lfHeight);
            EXPECT_EQ(row.weight, lf.lfWeight);
            EXPECT_EQ(row.italic, lf.lfItalic);
            // Every font is made at proof quality in the ANSI character set; the sum is zero only
            // when underline, strike-out, width and escapement are all zero.
            EXPECT_EQ(PROOF_QUALITY, lf.lfQuality);
            EXPECT_EQ(ANSI_CHARSET, lf.lfCharSet);
            EXPECT_EQ(0, lf.lfUnderline + lf.lfStrikeOut + lf.lfWidth + lf.lfEscapement);
            Run("Widget.destroy(c)");
        }
    }
}

/* GetGuiResources counts nothing under Wine, so the fonts are counted by their
   handles: each control is asked for its font before it goes, and at the end the
   distinct handles that still name a font are the fonts the controls left. */
TEST_F(ComponentsTest, ManyEditControlsDoNotPileUpFonts)
{
    Run("var f = {}; Widget.create(f)");
    std::set<HGDIOBJ> fonts;
    const char* settings[] = {"", "textSize: 30", "textStyle: 'B'"};
    // The 300 controls alternate between Edit and TextArea and cycle through three settings, the
    // default, size 30 and bold, so three distinct fonts suffice.
    for (int i = 0; i < 300; i++) {
        std::string type = i % 2 ? "TextArea" : "Edit";
        Run("var c = {type: '" + type + "', hParent: f.hWnd, utext: 'x', " + settings[i % 3] + "}; Widget.create(c)");
        fonts.insert((HGDIOBJ)SendMessageW(Handle("c.hWnd"), WM_GETFONT, 0, 0));
        // Every fourth control goes with its parent instead of through Widget.destroy, so both
        // ways of ending a control are covered; create gives the same f a new window for the next
        // rounds.
        if (i % 4 == 0) Run("Widget.destroy(f); Widget.create(f)"); /* some go with their parent */
        else Run("Widget.destroy(c)");
    }
    int live = 0;
    for (HGDIOBJ font : fonts)
        if (GetObjectType(font) == OBJ_FONT) live++;
    // Three distinct handles over 300 controls show controls with equal face, size and style share
    // one font, and all three still naming a font shows they are kept while used.
    EXPECT_EQ(3u, fonts.size()) << "one font per face, size and style";
    EXPECT_EQ(3, live);
}

TEST_F(ComponentsTest, WebWithoutUrlIsALargeChild)
{
    Run("var f = {}; Widget.create(f); var w = {type: 'Web', hParent: f.hWnd}; var r = Widget.create(w)");
    HWND h = Handle("w.hWnd");
    ASSERT_TRUE(IsWindow(h));
    RECT r;
    GetWindowRect(h, &r);
    // With neither url nor size a Web child measures 1000 by 1000; given w and h it takes them
    // instead.
    EXPECT_EQ(1000, r.right - r.left);
    EXPECT_EQ(1000, r.bottom - r.top);
    Run("var s = {type: 'Web', hParent: f.hWnd, w: 320, h: 240}; Widget.create(s)");
    GetWindowRect(Handle("s.hWnd"), &r);
    EXPECT_EQ(320, r.right - r.left);
    EXPECT_EQ(240, r.bottom - r.top);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ComponentsTest, MenusEntriesSeparatorsAndTheLaterDefault)
{
    // '-' makes a separator while '--' stays text, an item without utext gets an empty entry, and
    // two items set defaultItem.
    Run("var m = {type: 'PopupMenu'}; var rm = Widget.create(m);"
        "var items = [{utext: 'One', id: 11, defaultItem: 1}, {utext: '-', id: 12}, {utext: 'Two', id: 13, defaultItem: 1},"
        "  {id: 14}, {utext: '--', id: 15}];"
        "var results = items.map(function (it) { it.type = 'MenuItem'; it.hParent = m.hWnd; return Widget.create(it); })");
    HMENU menu = (HMENU)Handle("m.hWnd");
    ASSERT_TRUE(IsMenu(menu));
    EXPECT_EQ(Num(menu), Run("rm"));
    // A menu's stored style is the show bit with no window bits added.
    EXPECT_EQ(std::to_string(WS_VISIBLE), Run("m.style")) << "the show bit alone";
    // A MenuItem adds an entry to its parent menu and makes no object of its own: create answers 0
    // and its hWnd is 0.
    EXPECT_EQ("0,0,0,0,0", Run("results.join()"));
    EXPECT_EQ("0,0,0,0,0", Run("items.map(function (it) { return it.hWnd; }).join()"));
    ASSERT_EQ(5, GetMenuItemCount(menu));
    struct Row {
        UINT id;
        bool separator;
        const WCHAR* text;
    } rows[] = {{11, false, L"One"}, {12, true, L""}, {13, false, L"Two"}, {14, false, L""}, {15, false, L"--"}};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        WCHAR text[32] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 32;
        // Items are read by position with MIIM_STRING; a separator has no text, so its text is not
        // compared.
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
        EXPECT_EQ(rows[i].id, info.wID);
        EXPECT_EQ(rows[i].separator, (info.fType & MFT_SEPARATOR) != 0);
        if (!rows[i].separator) {
            EXPECT_STREQ(rows[i].text, text);
        }
    }
    // GetMenuDefaultItem with FALSE answers an id, so 13 means the second defaultItem replaced the
    // first.
    EXPECT_EQ(13u, GetMenuDefaultItem(menu, FALSE, 0)) << "the later default entry wins";
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ComponentsTest, OtherTypeNamesMakeNothing)
{
    // Type names match exactly and by case: lower or upper case, a trailing space, an unknown name
    // and the empty string all make nothing, answer 0 and still store the show bit as style.
    for (const char* type : {"frame", "FRAME", "Window", "Frame ", "Popupmenu", "edit", ""}) {
        SCOPED_TRACE(type);
        Run(std::string("var c = {type: '") + type + "'}; var r = Widget.create(c)");
        EXPECT_EQ("0", Run("r"));
        EXPECT_EQ("0", Run("c.hWnd"));
        EXPECT_EQ(std::to_string(WS_VISIBLE), Run("c.style"));
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ComponentsTest, ChildTypesWithoutParentGiveHandleZero)
{
    // These types need hParent; without one, create answers 0 and leaves hWnd 0, yet still writes
    // a numeric style.
    for (const char* type : {"Component", "Web", "Edit", "TextArea"}) {
        SCOPED_TRACE(type);
        Run(std::string("var c = {type: '") + type + "'}; var r = Widget.create(c)");
        EXPECT_EQ("0", Run("r"));
        EXPECT_EQ("0", Run("c.hWnd"));
        EXPECT_EQ("true", Run("typeof c.style === 'number'"));
    }
    EXPECT_TRUE(Reports().empty());
}

/* Script run while create makes a window destroys it, through one of the
   window's own events or a getter read after the window exists: create hands
   out no handle of a window that is gone. */
TEST_F(ComponentsTest, AWindowDestroyedWhileCreateMakesItGivesHandleZero)
{
    // onEvent destroys the window of the first event named kill and stores its handle in made;
    // destroyParent destroys p from inside a getter read after the child exists, and marks made
    // with -1.
    Run("var p = {}, made = 0, kill = '';"
        "Widget.onEvent = function (e) { if (e.msg === kill) { kill = ''; made = e.hWnd;"
        "  Widget.destroy({hWnd: e.hWnd}); } return false; };"
        "function destroyParent(value) { made = -1; Widget.destroy(p); return value; }");
    struct Row {
        const char* what;
        const char* kill; /* the event whose handler destroys the new window */
        const char* component;
    } rows[] = {
        {"a Frame, by its first resize", "RESIZE", "{type: 'Frame'}"},
        {"an Edit, with its parent by the font getter", "",
         "{type: 'Edit', hParent: p.hWnd, get textFont() { return destroyParent('Arial'); }}"},
        {"a TextArea, with its parent by the style getter", "",
         "{type: 'TextArea', hParent: p.hWnd, get textStyle() { return destroyParent('B'); }}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Run("p = {}; Widget.create(p); made = 0;");
        // Whichever way the window went, create must answer 0 and write hWnd as 0.
        EXPECT_EQ("0", Run(std::string("kill = '") + row.kill + "'; var c = " + row.component + "; Widget.create(c)"));
        EXPECT_NE("0", Run("made")) << "the window was destroyed while create ran";
        EXPECT_EQ("0", Run("c.hWnd"));
        Run("Widget.destroy(p)");
    }
    // With kill empty onEvent destroys nothing, so a non-zero answer here shows the zeros above
    // came from the destruction, not from create failing.
    EXPECT_NE("0", Run("kill = ''; var kept = {}; Widget.create(kept)")) << "a window left alone is handed out";
    EXPECT_TRUE(Reports().empty()) << joinLines(Reports());
}

TEST_F(ComponentsTest, TimerOnlyFromZeroUp)
{
    struct Row {
        const char* timer;
        bool made;
    } rows[] = {{"timer: 0", true}, {"timer: 25", true}, {"", false}, {"timer: -1", false}, {"timer: -0.5", true},
                {"timer: -20", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.timer);
        Run(std::string("var c = {") + row.timer + "}; Widget.create(c)");
        /* KillTimer answers whether the window had a timer of id 0 */
        EXPECT_EQ(row.made, KillTimer(Handle("c.hWnd"), 0) != 0);
        Run("Widget.destroy(c)");
    }
}

TEST_F(ComponentsTest, TimerZeroGivesTimerEventsAndAMenuTimerFailsQuietly)
{
    Run("var c = {timer: 0}; Widget.create(c)");
    // PumpUntil runs the event loop until a TIMER event is logged, failing after two seconds.
    EXPECT_TRUE(PumpUntil("log.some(function (s) { return JSON.parse(s).msg === 'TIMER'; })", 2000));
    // The log holds JSON.stringify of each event, so the first TIMER event must carry exactly hWnd
    // and msg, in that order.
    EXPECT_EQ("{\"hWnd\":" + Run("c.hWnd") + ",\"msg\":\"TIMER\"}", Run("log.filter(function (s) { return JSON.parse(s).msg === 'TIMER'; })[0]"));
    Run("Widget.destroy(c)");
    // A menu handle is no window, so no timer can be set on it; create still answers the menu and
    // reports nothing.
    std::string r = Run("var m = {type: 'PopupMenu', timer: 10}; Widget.create(m)");
    EXPECT_NE("0", r);
    EXPECT_TRUE(IsMenu((HMENU)Handle("m.hWnd")));
    EXPECT_TRUE(Reports().empty());
    Run("Widget.destroy(m)");
}

TEST_F(ComponentsTest, EventsDuringCreationCarryTheLaterHandle)
{
    ClearLog();
    std::vector<std::string> calls = CallsOf("var c = {type: 'Frame'}; Widget.create(c)");
    // No suspendRequest means create keeps the script request held while the new window sends its
    // events; each event runs in a beginRequest and endRequest pair, which WithoutEvents strips.
    EXPECT_EQ(0, Count(calls, "suspendRequest")) << "create holds its request throughout";
    EXPECT_GT(Count(calls, "beginRequest"), 0) << "events ran inside the held request";
    EXPECT_EQ(Count(calls, "beginRequest"), Count(calls, "endRequest"));
    EXPECT_NE("0", Run("log.length"));
    // Every logged event carries the handle that c.hWnd holds afterwards, even events sent before
    // create returned.
    EXPECT_EQ("true", Run("log.every(function (s) { return JSON.parse(s).hWnd === c.hWnd; })")) << Run("log.join('\\n')");
    // What remains is create's own calls: one string and one wide string read, then four numbers,
    // following the read order type, utitle, hParent, hIcon, show and timer, then a new number and
    // a property definition for each of style and hWnd.
    const std::vector<std::string> own = {"getStringProperty", "getWideStringProperty", "getNumberProperty",
                                          "getNumberProperty", "getNumberProperty",     "getNumberProperty",
                                          "newNumberValue",    "defineProperty",        "newNumberValue",
                                          "defineProperty"};
    EXPECT_EQ(own, WithoutEvents(calls));
}

TEST_F(ComponentsTest, DestroyedComponentCanBeMadeAgain)
{
    // Widget.destroy leaves c usable: a second create makes a new window with the same title, and
    // its hWnd is again read-only.
    Run("var c = {utitle: 'again'}; var first = Widget.create(c); Widget.destroy(c); var second = Widget.create(c)");
    EXPECT_EQ("true", Run("first !== second && c.hWnd === second"));
    HWND h = Handle("c.hWnd");
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(IsWindow(Handle("first")));
    EXPECT_EQ(L"again", TextOf(h));
    EXPECT_EQ("false", Run("Object.getOwnPropertyDescriptor(c, 'hWnd').writable"));
}

/* Windows counts the reuses of a handle's slot in the handle's upper bits: one
   menu made and destroyed again and again gets handles past 2^30, and then past
   2^31, which script holds as negative numbers. Each answer is the hWnd number. */
TEST_F(ComponentsTest, CreateAnswersTheHandleNumberPastThirtyOneBits)
{
    // The loop stops after 50 negative handles or 40000 menus; wrong keeps the first five answers
    // that differ from m.hWnd, so a failure message gives examples without growing.
    Run("var wrong = [], above30 = 0, negative = 0;"
        "for (var i = 0; i < 40000 && negative < 50; i++) {"
        "  var m = {type: 'PopupMenu'}, r = Widget.create(m);"
        "  if (r !== m.hWnd && wrong.length < 5) wrong.push(i + ': ' + r + ' for ' + m.hWnd);"
        "  if (m.hWnd >= 0x40000000) above30++;"
        "  if (m.hWnd < 0) negative++;"
        "  Widget.destroy(m); }"
        "var last = {type: 'PopupMenu'}, answer = Widget.create(last);");
    EXPECT_EQ("", Run("wrong.join('\\n')"));
    EXPECT_NE("0", Run("above30")) << "no handle reached 2^30 in " << Run("i") << " menus";
    EXPECT_NE("0", Run("negative")) << "no handle reached 2^31 in " << Run("i") << " menus";
    // The answer, negative or not, goes back through Handle's stoll and casts into a menu handle,
    // so IsMenu checks the number round-trips.
    EXPECT_TRUE(IsMenu((HMENU)Handle("answer"))) << Run("answer");
    Run("Widget.destroy(last)");
}

TEST_F(ComponentsTest, CreatingALiveComponentAgainLeavesTheFirstWindow)
{
    // create on a component whose window still lives makes a second window and leaves the first
    // one open; c.hWnd names only the newer one.
    Run("var c = {}; var first = Widget.create(c); var second = Widget.create(c)");
    EXPECT_TRUE(IsWindow(Handle("first")));
    EXPECT_TRUE(IsWindow(Handle("second")));
    EXPECT_EQ("true", Run("c.hWnd === second && first !== second"));
}

} // namespace
