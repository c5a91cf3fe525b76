// Events and threads. Both are kernel objects (platform/win32/handle.h): CloseHandle releases
// them and WaitForSingleObject waits for an event to be signalled or for a thread to end.
#pragma once

#include <cstdint>

#include "platform/win32/export.h"
#include "platform/win32/types.h"

extern "C" {
// An event, auto-reset unless manualReset. A named event exists once per process: creating a
// name that exists opens the same event (manualReset and initialState are then ignored) and sets
// the last error to ERROR_ALREADY_EXISTS (183), otherwise to 0. An empty name is no name.
WINAPI_EXPORT HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
// Signals: an auto-reset event releases one waiter (or the next one to wait) and resets; a
// manual-reset event stays signalled until ResetEvent. FALSE (6) for a handle that is no event.
WINAPI_EXPORT BOOL SetEvent(HANDLE event);
WINAPI_EXPORT BOOL ResetEvent(HANDLE event);

// Starts start(arg) on a new thread and returns its handle, or 0 with errno set (EINVAL for a
// null start, EAGAIN when no thread can be made). With CREATE_SUSPENDED in initflag the thread
// waits for ResumeThread before it calls start. thrdaddr, when not null, receives the thread id
// (GetCurrentThreadId on that thread). security and stack are accepted and not used.
//
// Closing the handle of a thread that runs lets it run on alone (detached); of a thread that has
// ended, joins it; of a suspended thread never resumed, ends it without calling start.
WINAPI_EXPORT uintptr_t _beginthreadex(void* security, unsigned stack, unsigned (*start)(void*),
                                       void* arg, unsigned initflag, unsigned* thrdaddr);
// Lowers the suspend count and returns its previous value; the thread starts when it reaches 0.
// (DWORD)-1 with ERROR_INVALID_HANDLE for a handle that is no thread.
WINAPI_EXPORT DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE (259) until the thread has ended, then the value start returned or the code given
// to _endthreadex (0 for _endthread).
WINAPI_EXPORT BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// End the calling thread as if its start function returned (0, or code). On a thread started by
// _beginthreadex this unwinds the thread's stack with a private exception that the thread's
// entry catches: destructors run, and it must not be called where an exception cannot pass (a
// noexcept function, a catch (...) that does not rethrow). On any other thread it calls
// pthread_exit.
[[noreturn]] WINAPI_EXPORT void _endthread();
[[noreturn]] WINAPI_EXPORT void _endthreadex(unsigned code);

WINAPI_EXPORT void Sleep(DWORD ms);  // INFINITE sleeps for ever
// A number unique to the calling thread for the life of the process, never 0.
WINAPI_EXPORT DWORD GetCurrentThreadId();
}
