/*
 * Creates folders and tests, copies, appends, lists and deletes files given by Windows-style
 * paths. Folder creation and appending convert the path and use POSIX calls, whose errno becomes a
 * Windows code; the other operations go through the Win32-style functions. Failures are negative,
 * usually the negated Windows code with the thread's last error set to match. Success differs: 0
 * for a copy, 1 for a created path or an append, and a count for the functions that take a mask.
 * Those share ListFiles, which ends its search before any callback or deletion runs.
 */
#include "platform/vantilo/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vantilo/dates.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/win32/error.h"
#include "platform/win32/file.h"
#include "platform/win32/handle.h"
#include "platform/win32/path.h"

namespace {

constexpr int kNullArgument = -6;
// Positive, so a caller can tell an existing target from a failure, which is negative, and from a
// finished copy, which is 0.
constexpr int kTargetExists = 103;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// The negated Windows code of the calling thread's last error (never 0 for a failure).
int LastErrorResult() {
    DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? -static_cast<int>(code) : -static_cast<int>(ERROR_WRITE_FAULT);
}

// Sets the last error and returns the same code negated, so both ways of asking agree.
int ErrnoResult(int err) {
    DWORD code = win32::ErrorFromErrno(err);
    SetLastError(code);
    return -static_cast<int>(code);
}

// The result for a failed open of the native path: as on Windows, a missing file whose folder is
// missing too is ERROR_PATH_NOT_FOUND.
int OpenErrorResult(const std::string& native, int err) {
    // ENOENT does not say which part of the path is absent, so the parent folder is looked up
    // separately. A path directly under the root has its slash at 0 and no parent to look up.
    if (err == ENOENT) {
        size_t slash = native.rfind('/');
        struct stat st;
        if (slash != std::string::npos && slash > 0 &&
            stat(native.substr(0, slash).c_str(), &st) != 0) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return -static_cast<int>(ERROR_PATH_NOT_FOUND);
        }
    }
    return ErrnoResult(err);
}

// Creates every folder of the native path `native` that is missing.
int MakeFolders(const std::string& native) {
    // Starts at 1 to pass over a leading slash and runs to the size itself, so the last folder is
    // made even without a slash after it. For /a/b the prefixes are /a and /a/b.
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos != native.size() && native[pos] != '/') {
            continue;
        }
        std::string prefix = native.substr(0, pos);
        // Trying first and asking afterwards means that a folder created meanwhile by another
        // process counts as success.
        if (mkdir(prefix.c_str(), 0777) == 0) {
            continue;
        }
        int err = errno;
        struct stat st;
        if (err == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            continue;
        }
        // Something other than a folder holds the name, so the error says that and not that the
        // folder already exists. Folders made earlier in the loop stay.
        return ErrnoResult(err == EEXIST ? ENOTDIR : err);
    }
    return 1;
}

// An empty or null folder gives the bare name, with no separator put in front of it.
std::string JoinPath(const char* folder, const char* name) {
    std::string out = folder != nullptr ? folder : "";
    if (!out.empty() && !IsSeparator(out.back())) {
        out += '\\';
    }
    out += name;
    return out;
}

// The find data of the files of folder matching mask, taken in one pass. Result: 0, or a
// negative code; a missing folder gives an empty list with GetLastError ERROR_PATH_NOT_FOUND.
int ListFiles(const char* folder, const char* mask, std::vector<WIN32_FIND_DATAA>& files) {
    std::string search = JoinPath(folder, mask);
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(search.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            // The last error is left as the search set it, so a caller can still tell an absent
            // folder from one without matches.
            return 0;
        }
        return LastErrorResult();
    }
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            files.push_back(data);
        }
    } while (FindNextFileA(h, &data));
    // Read before FindClose, which may replace it. Anything but ERROR_NO_MORE_FILES means that the
    // search broke off and the list is incomplete.
    DWORD code = GetLastError();
    FindClose(h);
    if (code != ERROR_NO_MORE_FILES) {
        SetLastError(code);
        return LastErrorResult();
    }
    return 0;
}

}  // namespace

int gfPathCreate(const char* path, const char* tag, const char* log, int mode) {
    (void)mode;
    int rc = 1;
    if (IsEmpty(path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        rc = kNullArgument;
    } else {
        const char* last = nullptr;
        // Only what stands before the last separator is created: for a\b\c.txt that is a and a\b.
        // A name without a separator needs no folder and gives 1; a path ending in a separator is
        // created whole.
        for (const char* p = path; *p != '\0'; ++p) {
            if (IsSeparator(*p)) {
                last = p;
            }
        }
        if (last != nullptr) {
            // The separator is kept, so a path directly under the root still yields the root and
            // not an empty string.
            std::string folder(path, static_cast<size_t>(last - path) + 1);
            std::string native = win32::NativePath(folder.c_str());
            if (!native.empty()) {
                rc = MakeFolders(native);
            }
        }
    }
    if (rc <= 0 && !IsEmpty(log)) {
        gfLastErrorLog(rc, log, tag != nullptr ? tag : "", path != nullptr ? path : "");
    }
    return rc;
}

int gfTestExist(const char* path) {
    if (IsEmpty(path)) {
        return kNullArgument;
    }
    // A folder counts as existing too, and any failed lookup gives 0, whatever its cause.
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int gfAPICopy(const char* folder, const char* name, const char* source, const char* /*reserved*/,
              int failIfExists) {
    if (folder == nullptr || IsEmpty(name) || IsEmpty(source)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kNullArgument;
    }
    char target[GF_PATH_SIZE];
    // A target path that cannot be built ends the call here, with the path maker's own result.
    int rc = gfPathMaker(target, folder, name);
    if (rc <= 0) {
        return rc;
    }
    if (CopyFileA(source, target, failIfExists != 0 ? TRUE : FALSE)) {
        return 0;
    }
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
        return kTargetExists;
    }
    return LastErrorResult();
}

int gfAPIAddFile(const char* source, const char* target, int createTarget) {
    if (IsEmpty(source) || IsEmpty(target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kNullArgument;
    }
    std::string from = win32::NativePath(source);
    std::string to = win32::NativePath(target);
    // The source is opened first, so a bad source name never leaves a newly created target behind.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return OpenErrorResult(from, errno);
    }
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (createTarget != 0 ? O_CREAT : 0);
    int out = open(to.c_str(), flags, 0666);
    if (out < 0) {
        int rc = OpenErrorResult(to, errno);
        close(in);
        return rc;
    }
    int rc = 1;
    struct stat inStat, outStat;
    if (fstat(in, &inStat) != 0 || fstat(out, &outStat) != 0) {
        rc = ErrnoResult(errno);
    } else if (inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino) {
        SetLastError(ERROR_INVALID_PARAMETER);
        rc = kNullArgument;
    } else if (S_ISDIR(inStat.st_mode)) {
        rc = ErrnoResult(EISDIR);
    } else {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            ssize_t n = read(in, buffer.data(), buffer.size());
            // A signal interrupted the call before any data arrived, so it is simply repeated.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                rc = ErrnoResult(errno);
                break;
            }
            if (n == 0) {
                break;
            }
            ssize_t done = 0;
            // One write may take only part of the block, so it goes on from where the last one
            // stopped.
            while (done < n) {
                ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w <= 0) {
                    // A write that takes nothing is reported as a full disk; going round again
                    // could loop forever.
                    rc = ErrnoResult(w < 0 ? errno : ENOSPC);
                    break;
                }
                done += w;
            }
            // The break above leaves only the inner loop; this one ends the copying.
            if (rc <= 0) {
                break;
            }
        }
        if (rc <= 0) {
            // Take back what was appended: the target is left as it was.
            if (ftruncate(out, outStat.st_size) != 0) {
                // The failure is already reported; nothing more can be done here.
            }
        }
    }
    close(in);
    // Closing can report a write error that was held back until now. It counts only if nothing
    // failed earlier, so the first error is the one returned.
    if (close(out) != 0 && rc > 0) {
        rc = ErrnoResult(errno);
    }
    return rc;
}

int gfAPIFindFile(const char* folder, const char* mask, const char* /*reserved*/, void* user,
                  int /*level*/, int /*limit*/, GF_FIND_CALLBACK callback) {
    if (folder == nullptr || IsEmpty(mask) || callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kNullArgument;
    }
    // The whole list is taken first, so a callback may delete or create files without disturbing a
    // running search.
    std::vector<WIN32_FIND_DATAA> files;
    int rc = ListFiles(folder, mask, files);
    if (rc < 0) {
        return rc;
    }
    int handled = 0;
    int index = 0;
    for (WIN32_FIND_DATAA& data : files) {
        // A callback may have deleted this file since the list was taken.
        if (GetFileAttributesA(JoinPath(folder, data.cFileName).c_str()) ==
            INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        FILETIME local;
        // If the conversion fails, the callback gets the unconverted time and the file is not
        // skipped.
        if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local)) {
            local = data.ftLastWriteTime;
        }
        // The index grows only for files actually handed over, so it has no gaps. A negative
        // answer stops the walk and becomes the result, dropping the count; 0 goes on without
        // counting the file.
        int r = callback(folder, mask, user, &local, index++, &data);
        if (r < 0) {
            return r;
        }
        if (r > 0) {
            ++handled;
        }
    }
    return handled;
}

int gfAPIFindNewFile(const char* folder, const char* mask, GF_NAME_DATE reader,
                     SYSTEMTIME* newest) {
    if (folder == nullptr || IsEmpty(mask) || reader == nullptr || newest == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kNullArgument;
    }
    std::vector<WIN32_FIND_DATAA> files;
    int rc = ListFiles(folder, mask, files);
    if (rc < 0) {
        return rc;
    }
    int dated = 0;
    SYSTEMTIME best{};
    for (const WIN32_FIND_DATAA& data : files) {
        SYSTEMTIME date{};
        // A result of 0 or less from the reader means the name gives no usable date, and the file
        // is passed over.
        if (reader(data.cFileName, &date) <= 0) {
            continue;
        }
        // The negated <= means strictly later, so of two equal dates the first one found stays.
        // The dated == 0 test keeps the first date from being compared with the zeroed record.
        if (dated == 0 || !(date <= best)) {
            best = date;
        }
        ++dated;
    }
    if (dated > 0) {
        *newest = best;
    }
    return dated;
}

int gfDeleteOldFiles(const char* folder, const char* mask, GF_NAME_DATE reader,
                     const SYSTEMTIME* before) {
    if (folder == nullptr || IsEmpty(mask) || reader == nullptr || before == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kNullArgument;
    }
    std::vector<WIN32_FIND_DATAA> files;
    int rc = ListFiles(folder, mask, files);
    if (rc < 0) {
        return rc;
    }
    int deleted = 0;
    int failure = 0;
    DWORD failureCode = ERROR_SUCCESS;
    for (const WIN32_FIND_DATAA& data : files) {
        SYSTEMTIME date{};
        // Only dates strictly before the limit go on to deletion: a file dated exactly *before is
        // kept, as is one whose name gives no date.
        if (reader(data.cFileName, &date) <= 0 || *before <= date) {
            continue;
        }
        if (DeleteFileA(JoinPath(folder, data.cFileName).c_str())) {
            ++deleted;
        } else if (failure == 0) {
            // A failed deletion does not stop the others. Only the first failure is remembered,
            // and it is returned in place of the count.
            failure = LastErrorResult();
            // Later deletions can overwrite the last error, so the code is saved here and put back
            // before returning.
            failureCode = GetLastError();
        }
    }
    if (failure != 0) {
        SetLastError(failureCode);
        return failure;
    }
    return deleted;
}
