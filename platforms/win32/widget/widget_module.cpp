/* widget_module.cpp: the entry of the Widget module library: DllMain, initModule,
   the method table of the Widget object, the module globals and Widget.init. */
#include "widget_private.h"

// Kept by initModule so that every native and the window procedure, which get no api argument,
// reach the host through it.
HostModuleApi* g_hostApi;
// Stays zero until the first Widget.init. While it is zero, WidgetWindowProc passes every message
// straight to DefWindowProcW, so no event runs.
ScriptContext g_scriptContext;
HINSTANCE g_moduleInstance;
WCHAR g_browseFolderPath[MAX_PATH];
HostModuleApi* g_browserApi;
ScriptContext g_browserCx;

// The third number of each entry is the least argument count the native checks for itself, e.g. 2
// for getProperty and 0 for init and eventLoop.
const MethodSpec widgetMethods[] = {
    {"init", widgetInit, 0, 0, 0},
    {"create", widgetCreate, 1, 0, 0},
    {"destroy", widgetDestroy, 1, 0, 0},
    {"show", widgetShow, 1, 0, 0},
    {"setWindowTop", widgetSetWindowTop, 1, 0, 0},
    {"refresh", widgetRefresh, 1, 0, 0},
    {"draw", widgetDraw, 1, 0, 0},
    {"resize", widgetResize, 1, 0, 0},
    {"loadImage", widgetLoadImage, 1, 0, 0},
    {"loadIcon", widgetLoadIcon, 1, 0, 0},
    {"getProperty", widgetGetProperty, 2, 0, 0},
    {"setSystray", widgetSetSystray, 1, 0, 0},
    {"eventLoop", widgetEventLoop, 0, 0, 0},
    {"popupMenu", widgetPopupMenu, 1, 0, 0},
    {"messageBox", widgetMessageBox, 1, 0, 0},
    {"playSound", widgetPlaySound, 1, 0, 0},
    {"openFileDialog", widgetOpenFileDialog, 1, 0, 0},
    {"openDirDialog", widgetOpenDirDialog, 1, 0, 0},
    {0, 0, 0, 0, 0},
};

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reason;
    (void)reserved;
    // Stored on every notification, whatever the reason; registerWindowClass registers "WndClass"
    // under this instance.
    g_moduleInstance = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) int initModule(ScriptContext cx, HostModuleApi* api)
{
    g_hostApi = api;
    // Widget is a fresh object holding the natives. It becomes an enumerable property of the
    // global object, and the result of that definition is what initModule returns.
    ScriptObject widget = api->newObject(cx, 0);
    api->defineMethods(cx, widget, widgetMethods);
    ScriptObject global = api->getGlobalObject(cx);
    return api->defineProperty(cx, global, "Widget", widget, 0, 0, PROPERTY_ENUMERATE);
}

static void registerWindowClass(void)
{
    WNDCLASSW wc;
    wc.style = 0; /* no CS_DBLCLKS: scripts never see double clicks */
    wc.lpfnWndProc = WidgetWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = g_moduleInstance;
    wc.hIcon = 0;
    wc.hCursor = LoadCursorW(0, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = 0;
    // Windows must be created with this class name to reach WidgetWindowProc and so produce
    // Widget.onEvent calls.
    wc.lpszClassName = L"WndClass";
    RegisterClassW(&wc); /* a failure shows later as windows of handle 0 */
}

int widgetInit(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval)
{
    (void)thisObj;
    (void)argc;
    (void)argv;
    (void)rval;
    // Only the first call keeps its context and registers the class. Later calls, from any
    // context, succeed without change, so events always run in the first context.
    if (g_scriptContext) return 1;
    g_scriptContext = cx;
    registerWindowClass();
    return 1;
}
