#include "platform/win32/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/casefold.h"
#include "platform/win32/error.h"

namespace win32 {
namespace {

std::string CurrentFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size()) != nullptr) {
            return std::string(buf.data());
        }
        // ERANGE means only that the buffer was too small, so it doubles from 4096 to 8192 and so
        // on; any other failure falls back to ".".
        if (errno != ERANGE) {
            return std::string(".");
        }
        buf.resize(buf.size() * 2);
    }
}

// The folder a drive letter stands for.
std::string DriveFolder(char letter) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    std::string var = "KORVANTA_DRIVE_";
    var += upper;
    const char* value = std::getenv(var.c_str());
    std::string folder;
    // An empty variable counts as unset. For 'c', KORVANTA_DRIVE_C=/srv/data/ gives "/srv/data";
    // without it the result is drive_c under the current folder.
    if (value != nullptr && *value != '\0') {
        folder = value;
        if (folder[0] != '/') {
            folder = CurrentFolder() + "/" + folder;
        }
    } else {
        folder = CurrentFolder() + "/drive_";
        folder += lower;
    }
    // Stops at one character so that a drive mapped to "/" stays the root.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// Splits text into components, resolving "." and ".." lexically. With rooted set, ".." never
// climbs above the start; otherwise leading ".." components are kept.
std::vector<std::string> Components(const char* text, bool rooted) {
    std::vector<std::string> parts;
    const char* p = text;
    while (*p != '\0') {
        while (*p == '\\' || *p == '/') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != '\\' && *p != '/') {
            ++p;
        }
        std::string part(start, p);
        // Empty parts come from trailing separators, so "a\\" and "a" give the same list.
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // A kept ".." must not be cancelled by the next one: unrooted "..\a\..\..\b" becomes
            // "..", "..", "b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

// Appends parts from index from onwards without touching the disk. An empty base stands for the
// root, so no parts at all gives "/".
std::string Join(const std::string& base, const std::vector<std::string>& parts, size_t from) {
    std::string out = base;
    for (size_t i = from; i < parts.size(); ++i) {
        if (out.empty() || out.back() != '/') {
            out += '/';
        }
        out += parts[i];
    }
    return out.empty() ? std::string("/") : out;
}

// The on-disk name in folder matching name case-insensitively, or "" when there is none.
std::string FindFolded(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) {
        return std::string();
    }
    std::string best;
    while (dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (!detail::FoldEqual(n, std::strlen(n), name.data(), name.size())) {
            continue;
        }
        // readdir returns entries in no fixed order, so the smallest by byte value is taken: with
        // both "README" and "ReadMe" present, "README" wins every time.
        if (best.empty() || std::strcmp(n, best.c_str()) < 0) {
            best = n;
        }
    }
    closedir(dir);
    return best;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow a final link, so a dangling link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string Child(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') {
        out += '/';
    }
    return out + name;
}

// base (used as it is) followed by parts resolved case-insensitively against the disk.
std::string Resolve(const std::string& base, const std::vector<std::string>& parts) {
    std::string exact = Join(base, parts, 0);
    // An exact match wins over a folded one and saves reading any folder.
    if (parts.empty() || Exists(exact)) {
        return exact;
    }
    std::string cur = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string candidate = Child(cur, parts[i]);
        if (parts[i] == ".." || Exists(candidate)) {  // ".." only leads a relative text
            cur = candidate;
            continue;
        }
        std::string match = FindFolded(cur, parts[i]);
        if (match.empty()) {
            // Nothing matches from here on, so the rest keeps its given spelling. A new file thus
            // lands in the existing folder: "DATA/New.txt" becomes "data/New.txt" when only "data"
            // exists.
            return Join(cur, parts, i);
        }
        cur = Child(cur, match);
    }
    return cur;
}

}  // namespace

std::string NativePath(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::string();
    }
    if (std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        // Skips the letter and colon; leading separators are dropped later, so "C:a" and "C:\a"
        // name the same file.
        return Resolve(DriveFolder(text[0]), Components(text + 2, true));
    }
    if (text[0] == '/') {
        return Resolve(std::string(), Components(text, true));
    }
    return Resolve(CurrentFolder(), Components(text, false));
}

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadWholeFile(const char* text, std::string& out) {
    out.clear();
    FILE* f = OpenFile(text, "rb");
    if (f == nullptr) {
        return false;
    }
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
        out.append(buffer, n);
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

FILE* OpenFile(const char* text, const char* mode) {
    if (text == nullptr || *text == '\0' || mode == nullptr) {
        errno = ENOENT;
        SetLastError(text == nullptr || mode == nullptr ? ERROR_INVALID_PARAMETER
                                                        : ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    std::string path = NativePath(text);
    FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) {
        // Saved first because the calls that set the last error may change errno, which callers
        // can still read after a failure.
        int err = errno;
        SetLastError(ErrorFromErrno(err));
        errno = err;
    }
    return f;
}

}  // namespace win32
