/*
 * Reads the host's path from the /proc/self/exe link into a growing string, then copies it out
 * under the Windows rules for short buffers.
 */
#include "platform/win32/module.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/error.h"

extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size) {
    if (module != nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (buf == nullptr && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
        if (n < 0) {
            SetLastError(win32::ErrorFromErrno(errno));
            return 0;
        }
        // readlink does not report truncation, so a full buffer is ambiguous: 256 bytes read into
        // 256 leads to a retry with 512.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            break;
        }
        path.resize(path.size() * 2);  // readlink may have cut it: try a larger buffer
    }
    // Equality is too small as well: a 20-character path needs size 21 for its zero.
    if (path.size() >= size) {
        if (size > 0) {
            std::memcpy(buf, path.data(), size - 1);
            buf[size - 1] = '\0';
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buf, path.data(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}
