/* dialogs_answer.h: answers a modal dialog or menu of the test's thread from a second
   thread: waits (bounded) for its window, looks at it, answers it, and closes it by
   force when it never becomes answerable, so that no modal call is left hanging. */
#ifndef DIALOGS_ANSWER_H
#define DIALOGS_ANSWER_H

#include <windows.h>

#include <functional>
#include <string>

struct ModalAnswer {
    /* "#32770" for dialogs and message boxes, "#32768" for pop-up menus. */
    const wchar_t* windowClass = L"#32770";
    /* Optional: the window is answerable only once this holds (controls in place). */
    std::function<bool(HWND)> ready;
    /* Looks at the window and answers it (posts a command or keys). */
    std::function<void(HWND)> answer;
    /* How long to wait for an answerable window before closing it by force. */
    DWORD waitLimit = 10000;
    DWORD ownerThread = 0;
    HANDLE thread = nullptr;
    volatile bool found = false;
    volatile bool forced = false;
    /* Set once the modal call has returned: no window will come any more. */
    volatile bool stop = false;
};

struct FindRecord {
    const wchar_t* windowClass;
    HWND found;
};

inline BOOL CALLBACK findVisibleOfClass(HWND hwnd, LPARAM data)
{
    FindRecord* find = (FindRecord*)data;
    wchar_t name[64];
    if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 64) && !lstrcmpW(name, find->windowClass)) {
        find->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

inline HWND findThreadWindow(DWORD thread, const wchar_t* windowClass)
{
    FindRecord find = {windowClass, nullptr};
    EnumThreadWindows(thread, findVisibleOfClass, (LPARAM)&find);
    return find.found;
}

/* Text of a window whose thread sits in a modal loop, read without a message. */
inline std::wstring windowText(HWND hwnd)
{
    wchar_t text[1024] = {0};
    if (hwnd) InternalGetWindowText(hwnd, text, 1024);
    return text;
}

/* Sends a message to a window of the modal thread, bounded; returns its result. */
inline LRESULT sendBounded(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_BLOCK, 3000, &result)) return -1;
    return (LRESULT)result;
}

/* Last resort: what is still open gets cancelled, then closed. */
inline void forceClose(ModalAnswer* self)
{
    for (int i = 0; i < 50; i++) {
        HWND hwnd = findThreadWindow(self->ownerThread, self->windowClass);
        if (!hwnd) return;
        self->forced = true;
        if (!lstrcmpW(self->windowClass, L"#32768")) {
            PostThreadMessageW(self->ownerThread, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
            PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        Sleep(100);
    }
}

inline DWORD WINAPI answerThread(void* data)
{
    ModalAnswer* self = (ModalAnswer*)data;
    DWORD start = GetTickCount();
    while (!self->stop && GetTickCount() - start < self->waitLimit) {
        HWND hwnd = findThreadWindow(self->ownerThread, self->windowClass);
        if (hwnd && (!self->ready || self->ready(hwnd))) {
            self->found = true;
            if (self->answer) self->answer(hwnd);
            break;
        }
        Sleep(20);
    }
    /* Give the answer time to close the window, then make sure it is gone. */
    for (int i = 0; i < 100 && findThreadWindow(self->ownerThread, self->windowClass); i++) Sleep(20);
    forceClose(self);
    return 0;
}

/* Starts answering the next modal window of the calling thread. */
inline void startAnswer(ModalAnswer* self)
{
    self->ownerThread = GetCurrentThreadId();
    self->found = false;
    self->forced = false;
    self->stop = false;
    self->thread = CreateThread(nullptr, 0, answerThread, self, 0, nullptr);
}

/* Waits (bounded) for the answering thread; false when it did not end in time. */
inline bool finishAnswer(ModalAnswer* self)
{
    if (!self->thread) return false;
    self->stop = true;
    DWORD waited = WaitForSingleObject(self->thread, 20000);
    CloseHandle(self->thread);
    self->thread = nullptr;
    return waited == WAIT_OBJECT_0;
}

#endif
