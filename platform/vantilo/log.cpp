#include "platform/vantilo/log.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vantilo/files.h"
#include "platform/win32/clock.h"
#include "platform/win32/error.h"
#include "platform/win32/path.h"

namespace {

// Builds the line and appends it with a single write(2).
int WriteLine(const char* file, int code, const char* operation, const char* text,
              const DWORD* lastError) {
    if (file == nullptr || *file == '\0') {
        return -6;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    char head[64];
    snprintf(head, sizeof(head), "%04u-%02u-%02u %02u:%02u:%02u.%03u\t%d\t", now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, code);
    std::string line = head;
    line += operation != nullptr ? operation : "";
    line += '\t';
    line += text != nullptr ? text : "";
    if (lastError != nullptr) {
        line += "\tLastError=" + std::to_string(*lastError);
    }
    line += "\r\n";

    const std::string path = gfLogFileName(file);
    gfPathCreate(path.c_str(), nullptr, nullptr, 2);
    std::string native = win32::NativePath(path.c_str());
    int fd = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -static_cast<int>(win32::ErrorFromErrno(errno));
    }
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    int rc = written == static_cast<ssize_t>(line.size())
                 ? static_cast<int>(written)
                 : -static_cast<int>(win32::ErrorFromErrno(written < 0 ? errno : ENOSPC));
    close(fd);
    return rc;
}

}  // namespace

std::string gfLogFileName(const char* name, const char* folder) {
    std::string text = name != nullptr ? name : "";
    const bool placed =
        (!text.empty() && text[0] == '/') ||
        (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':');
    if (placed) {
        return text;
    }
    const char* dir = std::getenv("KORVANTA_LOG_DIR");
    if (dir != nullptr && *dir != '\0') {
        size_t start = text.find_first_not_of("\\/");
        return std::string(dir) + "\\" + (start == std::string::npos ? "" : text.substr(start));
    }
    return (folder != nullptr ? std::string(folder) : std::string()) + text;
}

int gfWriteLogItem(const char* file, int code, const char* operation, const char* text) {
    DWORD saved = GetLastError();
    int rc = WriteLine(file, code, operation, text, nullptr);
    SetLastError(saved);
    return rc;
}

int gfLastErrorLog(int code, const char* file, const char* operation, const char* text) {
    DWORD saved = GetLastError();
    int rc = WriteLine(file, code, operation, text, &saved);
    SetLastError(saved);
    return rc;
}
