// Kernel handles. Every HANDLE the layer gives out (events, threads, files, find searches) points
// to a KernelObject registered as live; CloseHandle and WaitForSingleObject accept only live
// handles, so a stale or foreign handle fails with ERROR_INVALID_HANDLE instead of crashing.
#pragma once

#include "platform/win32/export.h"
#include "platform/win32/types.h"

extern "C" {
WINAPI_EXPORT BOOL CloseHandle(HANDLE h);
// WAIT_OBJECT_0 when the object is signalled within ms (INFINITE waits for ever), WAIT_TIMEOUT
// (258) when the time ran out, WAIT_FAILED for a handle that cannot be waited on.
WINAPI_EXPORT DWORD WaitForSingleObject(HANDLE h, DWORD ms);
}

namespace win32 {

class WINAPI_EXPORT KernelObject {
  public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

    // Called by CloseHandle once the handle is unregistered; the default deletes the object.
    // Shared objects (a named event opened twice) count their handles and override it.
    virtual void Release();

    // Waits up to ms; returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (the default: not
    // waitable).
    virtual DWORD Wait(DWORD ms);
};

// Registers obj as live and returns its handle.
WINAPI_EXPORT HANDLE RegisterHandle(KernelObject* obj);

// The live object behind h, or null. The object stays valid until its handle is closed; callers
// must not close a handle while another thread uses it (as on Windows).
WINAPI_EXPORT KernelObject* LookupHandle(HANDLE h);

template <class T>
T* HandleAs(HANDLE h) {
    return dynamic_cast<T*>(LookupHandle(h));
}

}  // namespace win32
