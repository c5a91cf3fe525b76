// Test helper: a fresh temporary folder that becomes the process's current folder for the life
// of the object, removed with everything in it afterwards.
#pragma once

#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
  public:
    TempFolder() {
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof(previous)) != nullptr) {
            previous_ = previous;
        }
        char templ[] = "/tmp/vantilo_test_XXXXXX";
        if (mkdtemp(templ) != nullptr) {
            path_ = templ;
            if (chdir(path_.c_str()) != 0) {
                path_.clear();
            }
        }
    }
    ~TempFolder() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
            // Nothing better to do in a destructor.
        }
        if (!path_.empty()) {
            nftw(path_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Native path of a name below the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    static int Remove(const char* p, const struct stat*, int, struct FTW*) {
        ::remove(p);
        return 0;
    }

    std::string previous_;
    std::string path_;
};

// Whole content of a native file ("" when it cannot be read).
inline std::string ReadNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes content into a native file, replacing it.
inline bool WriteNative(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

inline bool ExistsNative(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
