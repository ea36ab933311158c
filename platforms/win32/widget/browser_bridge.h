/* browser_bridge.h: the external object that every page of the embedded browsers
   gets, whose one method orbCall runs script text in the module's context. */
#ifndef BROWSER_BRIDGE_H
#define BROWSER_BRIDGE_H

#ifndef CINTERFACE
#error "browser_bridge.h is for files that use the C form of the COM interfaces"
#endif

#include <windows.h>
#include <oaidl.h>

/* One static object shared by every browser; nothing counts references to it. */
extern IDispatch ExternalBridge;

#define ORBCALL_DISPID 1

#endif
