/* widget_private.h: what the source files of the Widget module share: the module
   globals, the argument conventions of its natives and the natives themselves. */
#ifndef WIDGET_PRIVATE_H
#define WIDGET_PRIVATE_H

#include <windows.h>

#include "host_module_api.h"

/* Module globals: zero at load, never reset while the library stays loaded. */
extern HostModuleApi* g_hostApi;
extern ScriptContext g_scriptContext;
extern HINSTANCE g_moduleInstance;
extern WCHAR g_browseFolderPath[MAX_PATH];
extern HostModuleApi* g_browserApi;
extern ScriptContext g_browserCx;

extern const MethodSpec widgetMethods[];

/* Argument conventions shared by the natives (native_args.cpp). */
int checkArgCount(ScriptContext cx, unsigned argc, unsigned minimum, const char* usage);
ScriptValue firstArgument(unsigned argc, ScriptValue* argv);
int takeComponent(ScriptContext cx, unsigned argc, ScriptValue* argv, ScriptObject* component);
/* The argument count, then the component: the first two checks of most natives. */
int takeComponentArgs(ScriptContext cx, unsigned argc, ScriptValue* argv, unsigned minimum, const char* usage,
                      ScriptObject* component);
int readIntProperty(ScriptContext cx, ScriptObject obj, const char* name, double def);
HWND readWindowHandle(ScriptContext cx, ScriptObject obj, const char* name);
ScriptValue handleToNumber(ScriptContext cx, HANDLE handle);

/* The window procedure of class "WndClass" (window_events.cpp). */
LRESULT CALLBACK WidgetWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

/* The natives of the Widget object, in the order of widgetMethods. */
int widgetInit(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetCreate(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetDestroy(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetShow(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetSetWindowTop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetRefresh(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetDraw(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetResize(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetLoadImage(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetLoadIcon(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetGetProperty(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetSetSystray(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetEventLoop(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetPopupMenu(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetMessageBox(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetPlaySound(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetOpenFileDialog(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
int widgetOpenDirDialog(ScriptContext cx, ScriptObject thisObj, unsigned argc, ScriptValue* argv, ScriptValue* rval);

#endif
