// Windows and their messages. A window is an opaque handle with a callback, a text and the
// message queue of the thread that created it. Posted messages wait in that queue until the
// thread's pump (GetMessageA or PeekMessageA, then DispatchMessageA) delivers them; sent messages
// run the callback at once on the sending thread, so callbacks must be thread-safe. Unknown,
// destroyed and null handles are never dereferenced: every call checks a table of live windows.
// A window ends with DestroyWindow or when its thread ends.
#pragma once

#include "platform/win32/export.h"
#include "platform/win32/types.h"

// PeekMessageA: leave the message in the queue, or take it out.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

namespace win32 {
// Creates a window owned by the calling thread, whose messages go to proc (which must not be
// null; null gives a null handle and ERROR_INVALID_PARAMETER).
WINAPI_EXPORT HWND CreateHostWindow(WNDPROC proc, const char* title = "");
}  // namespace win32

extern "C" {
// Calls the callback with WM_DESTROY (the window is still a window during that call), then
// removes the window and the messages queued for it. Waits for callbacks that other threads are
// running on it to return, so the callback's data may be freed afterwards. FALSE (1400) for a
// non-window.
WINAPI_EXPORT BOOL DestroyWindow(HWND hwnd);
WINAPI_EXPORT BOOL IsWindow(HWND hwnd);

// Queues the message to the window's thread and returns at once; FALSE with
// ERROR_INVALID_WINDOW_HANDLE (1400) for a null or dead window, and nothing is queued.
WINAPI_EXPORT BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the callback on the calling thread and returns its result; 0 (1400) for a non-window.
WINAPI_EXPORT LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Waits for a message of the calling thread's queue: for any of its windows when filter is null,
// else for that window; with msgMin and msgMax both 0 any message, else one in [msgMin, msgMax].
// Returns 0 for WM_QUIT, -1 for a null msg or a filter that is not a window of this thread,
// otherwise 1.
WINAPI_EXPORT BOOL GetMessageA(MSG* msg, HWND filter, UINT msgMin, UINT msgMax);
// As GetMessageA without waiting: TRUE when a message was there (taken out with PM_REMOVE).
WINAPI_EXPORT BOOL PeekMessageA(MSG* msg, HWND filter, UINT msgMin, UINT msgMax, UINT remove);
// Nothing to translate here: returns FALSE.
WINAPI_EXPORT BOOL TranslateMessage(const MSG* msg);
// Calls the callback of msg->hwnd and returns its result; a message for a window that no longer
// exists, or for no window, is dropped (0).
WINAPI_EXPORT LRESULT DispatchMessageA(const MSG* msg);
// Makes the calling thread's next GetMessageA return 0 (WM_QUIT, wParam = exitCode) once the
// messages queued before are taken.
WINAPI_EXPORT void PostQuitMessage(int exitCode);

// The window keeps its text. FALSE (1400) for a non-window; a null text clears it.
WINAPI_EXPORT BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
// Copies at most maxCount - 1 characters and a terminating zero; returns the characters copied,
// 0 for a non-window (1400) or a buffer with no room.
WINAPI_EXPORT int GetWindowTextA(HWND hwnd, LPSTR buf, int maxCount);
}
