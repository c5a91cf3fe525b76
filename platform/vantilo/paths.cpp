/*
 * Builds and splits path texts. A builder first composes its whole result in a std::string,
 * through Join or by cutting at the last component, and then hands it to Store or StoreStr, which
 * check the length and copy it out or refuse it. Because the caller's buffer is written after
 * composing, it may be the same memory as an input. gfSplitPath works without a temporary and
 * copies each part straight from the path through CopyPart.
 */
#include "platform/vantilo/paths.h"

#include <cstring>

#include "platform/win32/error.h"
#include "platform/win32/path.h"

namespace {

constexpr int kNullArgument = -6;
constexpr int kDoesNotFit = -9;
// The longest path text the system handles (the path buffer without its terminator).
constexpr size_t kMaxPathChars = GF_PATH_SIZE - 1;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// folder + '\' + name, by the rules in the header.
std::string Join(const char* folder, const char* name) {
    std::string out = folder != nullptr ? folder : "";
    // Leading separators go only when there is a folder to join to: "a\" and "\\b" give "a\b",
    // while an empty folder leaves "\Log\x.txt" rooted.
    while (IsSeparator(*name) && !out.empty()) {
        ++name;
    }
    // A '/' at the end of the folder counts too, so "a/" and "b" give "a/b". An empty name still
    // gets the separator: "a" becomes "a\".
    if (!out.empty() && !IsSeparator(out.back())) {
        out += '\\';
    }
    out += name;
    return out;
}

// Copies text into result (size bytes) whole, or refuses it.
int Store(const std::string& text, char* result, int size) {
    // Callers have checked that size is at least 1, so the cast cannot wrap and result[0] exists.
    // With size 261, 260 characters fit and 261 do not.
    if (text.size() + 1 > static_cast<size_t>(size)) {
        result[0] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kDoesNotFit;
    }
    memcpy(result, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int StoreStr(const std::string& text, CSString& result) {
    if (text.size() > kMaxPathChars) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kDoesNotFit;
    }
    // A negative result of Assign is passed on to the caller as it is.
    int rc = result.Assign(text.c_str());
    return rc < 0 ? rc : static_cast<int>(text.size());
}

// Start of the last component of path.
const char* LastComponent(const char* path) {
    const char* start = path;
    // A drive prefix ends a component even without a separator: in "c:file.txt" the last one is
    // "file.txt". path[1] is read only after path[0] proved to be a letter, so an empty text is
    // not overrun.
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':') {
        start = path + 2;
    }
    // A path that ends with a separator has an empty last component, and the result then points at
    // the terminator.
    for (const char* p = start; *p != '\0'; ++p) {
        if (IsSeparator(*p)) {
            start = p + 1;
        }
    }
    return start;
}

bool CopyPart(const char* begin, size_t length, char* out, size_t size) {
    // A part that is not wanted counts as copied, so its length can never make the split fail.
    if (out == nullptr) {
        return true;
    }
    if (length + 1 > size) {
        return false;
    }
    memcpy(out, begin, length);
    out[length] = '\0';
    return true;
}

}  // namespace

std::string gfNativePath(const char* text) {
    return win32::NativePath(text);
}

int gfPathMaker(char* result, const char* folder, const char* name, int size) {
    if (result == nullptr || size < 1) {
        return kNullArgument;
    }
    if (name == nullptr) {
        result[0] = '\0';
        return kNullArgument;
    }
    return Store(Join(folder, name), result, size);
}

int gfPathMakerStr(CSString& result, const char* folder, const char* name) {
    if (name == nullptr) {
        return kNullArgument;
    }
    return StoreStr(Join(folder, name), result);
}

int gfMakeFileNameStr(CSString& result, const char* folder, const char* name) {
    return gfPathMakerStr(result, folder, name);
}

int gfMakeFileExt(char* result, const char* name, const char* ext, int size) {
    if (result == nullptr || size < 1) {
        return kNullArgument;
    }
    if (name == nullptr || ext == nullptr) {
        result[0] = '\0';
        return kNullArgument;
    }
    const char* base = LastComponent(name);
    // Searching from the last component keeps a point in a folder name out of it: "dir.x\report"
    // has no extension.
    const char* dot = strrchr(base, '.');
    std::string out(name, dot != nullptr ? static_cast<size_t>(dot - name) : strlen(name));
    if (*ext != '\0' && *ext != '.') {
        out += '.';
    }
    out += ext;
    return Store(out, result, size);
}

int gfSplitPath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (path == nullptr) {
        return kNullArgument;
    }
    const char* rest = path;
    size_t driveLength = 0;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':') {
        driveLength = 2;
        rest = path + 2;
    }
    // For "D:\bak\05_03_09.unl" base is at offset 7 and rest at 2, so the folder is the 5
    // characters "\bak\", the name "05_03_09" and the extension ".unl".
    const char* base = LastComponent(path);
    const char* dot = strrchr(base, '.');
    const char* end = base + strlen(base);
    // Without a point the name runs to the end and the extension becomes "".
    const char* nameEnd = dot != nullptr ? dot : end;
    bool fits = CopyPart(path, driveLength, drive, GF_MAX_DRIVE) &&
                CopyPart(rest, static_cast<size_t>(base - rest), dir, GF_MAX_DIR) &&
                CopyPart(base, static_cast<size_t>(nameEnd - base), fname, GF_MAX_FNAME) &&
                CopyPart(nameEnd, static_cast<size_t>(end - nameEnd), ext, GF_MAX_EXT);
    if (!fits) {
        // The chain above stops at the first part that is too long, when earlier outputs are
        // already filled and later ones still untouched; clearing them together leaves no partial
        // split.
        for (char* out : {drive, dir, fname, ext}) {
            if (out != nullptr) {
                out[0] = '\0';
            }
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kDoesNotFit;
    }
    return 1;
}

int gfReplacePath(char* result, const char* file, const char* folder, int size) {
    if (result == nullptr || size < 1) {
        return kNullArgument;
    }
    if (file == nullptr || folder == nullptr) {
        result[0] = '\0';
        return kNullArgument;
    }
    // A file text that ends with a separator has no file name, so the result is the folder with a
    // trailing separator.
    return Store(Join(folder, LastComponent(file)), result, size);
}
