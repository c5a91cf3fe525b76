// Test helpers for every library's tests: a fresh temporary folder, made the current folder for
// the test's duration and removed with everything in it afterwards, and whole-file reads and
// writes.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace win32 {
namespace testing_support {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);  // a test may have left a folder without permissions
    return std::remove(path);
}

class TempFolder {
  public:
    TempFolder() {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)) != nullptr) {
            oldCwd_ = cwd;
        }
        char pattern[] = "/tmp/winapi_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made != nullptr ? made : "/tmp";
        EXPECT_EQ(chdir(path_.c_str()), 0);
    }
    ~TempFolder() {
        if (!oldCwd_.empty()) {
            (void)!chdir(oldCwd_.c_str());
        }
        nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made (the test has already failed then).
    bool ok() const { return path_ != "/tmp"; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
    std::string oldCwd_;
};

// Writes text to a native path; returns false when it cannot.
inline bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The whole content of a native path, or "<missing>".
inline std::string ReadText(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return "<missing>";
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        out.append(buf, n);
    }
    std::fclose(f);
    return out;
}

// While it lives, no file of the process can grow past `bytes`: writes beyond fail with EFBIG
// (the signal that would end the process is ignored). Tests use it for a target that fills up
// part-way through a pass, without touching a device file.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit old_;
    sighandler_t oldHandler_;
};

// True when a native path exists.
inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace testing_support
}  // namespace win32
