/* browser_container.cpp: the container of the WebBrowser control: the client site,
   in-place site and frame, the UI handler and the six entry points. */
#include "browser_container.h"

int browserAttach(HWND window, BrowserSite* site)
{
    (void)window;
    GlobalFree(site); /* not built yet: the site is owned here and freed */
    return -2;
}

void browserDetach(HWND window) { (void)window; }

void browserWindowDestroyed(HWND window) { (void)window; }

int browserNavigate(HWND window, const WCHAR* url)
{
    (void)window;
    (void)url;
    return -5;
}

void browserSetSize(HWND window, int width, int height)
{
    (void)window;
    (void)width;
    (void)height;
}

HRESULT browserCommand(HWND window, unsigned command)
{
    (void)window;
    (void)command;
    return E_NOINTERFACE;
}

int browserWriteHtml(HWND window, const WCHAR* html)
{
    (void)window;
    (void)html;
    return -1;
}
