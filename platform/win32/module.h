// The host executable's own path.
#pragma once

#include "platform/win32/export.h"
#include "platform/win32/types.h"

extern "C" {
// For a null module: the native absolute path of the host executable (/proc/self/exe) and its
// length. When it does not fit, the first size - 1 characters and a terminating zero are written,
// the result is size and the last error ERROR_INSUFFICIENT_BUFFER (122), as on Windows. Any
// other module: 0 with ERROR_INVALID_HANDLE; a null buffer with a size: 0 with
// ERROR_INVALID_PARAMETER.
WINAPI_EXPORT DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size);
}
