/* browser_container.h: the record and the entry points of the container that hosts
   the WebBrowser control in the window of a Web component. */
#ifndef BROWSER_CONTAINER_H
#define BROWSER_CONTAINER_H

#include <windows.h>
#include <ole2.h>

/* One record per browser, kept in the Web window's GWLP_USERDATA while the browser
   lives. The field order is fixed: each interface method steps back from its own
   field to the start of the record. The table types are named as structs so that
   files built with and without CINTERFACE see the same record. */
typedef struct BrowserSite {
    IOleObject* oleObject;
    const struct IOleClientSiteVtbl* clientSite;          /* also the record's IUnknown */
    const struct IOleInPlaceSiteVtbl* inPlaceSite;
    const struct IOleInPlaceFrameVtbl* inPlaceFrame;      /* handed out by GetWindowContext only */
    HWND hwndHost;
    const struct IDocHostUIHandlerVtbl* docHostUIHandler;
} BrowserSite;

/* From browserAttach on, the container owns the site: a failed attach frees it,
   browserDetach frees it at the end. The caller never touches it again. */
int browserAttach(HWND window, BrowserSite* site);
void browserDetach(HWND window);
int browserNavigate(HWND window, const WCHAR* url);
void browserSetSize(HWND window, int width, int height);
HRESULT browserCommand(HWND window, unsigned command);
int browserWriteHtml(HWND window, const WCHAR* html);

/* Called by the window procedure when a window is destroyed (after its DESTROY
   event): a Web window destroyed without Widget.destroy of its own (with its
   parent, say) releases its browser here. Does nothing for other windows. */
void browserWindowDestroyed(HWND window);

#endif
