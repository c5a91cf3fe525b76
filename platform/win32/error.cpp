/*
 * Keeps one last-error code per thread and translates errno values into such codes. The
 * translation only returns a code, so a caller still has to pass it to SetLastError.
 */
#include "platform/win32/error.h"

#include <cerrno>

namespace {
// Each thread starts with ERROR_SUCCESS and never sees another thread's code; reading the value
// does not clear it.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() {
    return t_lastError;
}

extern "C" void SetLastError(DWORD code) {
    t_lastError = code;
}

namespace win32 {

DWORD ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case ENOSPC:
        case EIO:
            return ERROR_WRITE_FAULT;
        // An errno without a closer match still yields a failure code, never ERROR_SUCCESS.
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace win32
