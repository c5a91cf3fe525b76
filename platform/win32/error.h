// The calling thread's last error code, as GetLastError reports it on Windows.
#pragma once

#include "platform/win32/export.h"
#include "platform/win32/types.h"

extern "C" {
WINAPI_EXPORT DWORD GetLastError();
WINAPI_EXPORT void SetLastError(DWORD code);
}

namespace win32 {
// Maps an errno value to the nearest Windows error code (ENOENT -> 2, EEXIST -> 183, ...).
WINAPI_EXPORT DWORD ErrorFromErrno(int err);
}  // namespace win32
