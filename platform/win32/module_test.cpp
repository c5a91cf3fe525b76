/*
 * Checks the path query against an independent readlink of /proc/self/exe, so the expected values
 * follow wherever the test binary lies. The cases cover a roomy buffer, sizes around and far below
 * the path length, size zero and refused arguments.
 */
#include "platform/win32/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/win32/error.h"

namespace {

std::string ExePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ModuleFileName, NullModuleIsTheHostExecutable) {
    std::string exe = ExePath();
    ASSERT_FALSE(exe.empty());
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    EXPECT_EQ(n, exe.size());
    EXPECT_EQ(std::string(buf), exe);
    EXPECT_EQ(buf[0], '/');
}

TEST(ModuleFileName, TooSmallBufferIsCutAndTerminatedAsOnWindows) {
    std::string exe = ExePath();
    const DWORD len = static_cast<DWORD>(exe.size());
    struct Case {
        DWORD size;
        DWORD result;
        DWORD error;
    } cases[] = {
        {len + 1, len, 0},  // exactly fits with its zero
        {len, len, ERROR_INSUFFICIENT_BUFFER},
        {5, 5, ERROR_INSUFFICIENT_BUFFER},
        {1, 1, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Filled with '#' and longer than any size passed, so the byte just after the stated size
        // shows an overrun.
        std::string buf(len + 8, '#');
        // Success leaves the last error alone, so the 0 expected in the first case must be set
        // beforehand.
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameA(nullptr, &buf[0], c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        // Characters expected before the zero: size 5 keeps 4, while size len + 1 keeps all len.
        size_t kept = std::min<size_t>(c.size - 1, len);
        EXPECT_EQ(buf.substr(0, kept), exe.substr(0, kept));
        EXPECT_EQ(buf[kept], '\0');
        EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
    }
    char untouched = '#';
    EXPECT_EQ(GetModuleFileNameA(nullptr, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(ModuleFileName, BadArguments) {
    char buf[16];
    SetLastError(0);
    // The module value is only compared with null, so a made-up address will do.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1000), buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleFileNameA(nullptr, nullptr, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
