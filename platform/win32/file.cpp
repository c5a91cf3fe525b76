#include "platform/win32/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win32/casefold.h"
#include "platform/win32/error.h"
#include "platform/win32/handle.h"
#include "platform/win32/path.h"

namespace {

using win32::NativePath;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDiff = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// The halves are joined as unsigned numbers, so a low half with its top bit set cannot spread into
// the high half.
int64_t Ticks(const FILETIME& ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                                ft.dwLowDateTime);
}

FILETIME MakeFileTime(int64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

// What is left below 100 ns is dropped: 250 ns after the 1970 epoch gives kEpochDiff + 2.
FILETIME FromTimespec(const timespec& ts) {
    return MakeFileTime(kEpochDiff + static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond +
                        ts.tv_nsec / 100);
}

// "a" gives ".", "/a" gives "/" and "/a/b" gives "/a", so the result can always be used as a
// folder path.
std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Windows code for a failed call on path: a missing entry is ERROR_FILE_NOT_FOUND when its
// folder exists, else ERROR_PATH_NOT_FOUND.
DWORD ErrorFor(int err, const std::string& path) {
    // The error arrives as an argument because the stat inside IsFolder may overwrite errno.
    if (err == ENOENT || err == ENOTDIR) {
        return IsFolder(Parent(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    return win32::ErrorFromErrno(err);
}

// Returns FALSE so that a caller can record the code and leave in one statement.
BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Maps a path argument; false (ERROR_INVALID_PARAMETER / ERROR_PATH_NOT_FOUND) for null or "".
bool Map(LPCSTR text, std::string* out) {
    if (text == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (*text == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    *out = NativePath(text);
    return true;
}

// Renames from to to without replacing an existing to (EEXIST). Files on file systems without
// RENAME_NOREPLACE go through link and unlink, which is just as exclusive.
int RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL and ENOSYS mean that the flag or the call is not supported here. Any other error,
    // EEXIST among them, is the real answer and goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    struct stat st;
    if (lstat(from, &st) != 0) {
        return errno;
    }
    // A folder cannot be hard-linked, so the target is looked up first; a plain rename would
    // replace an existing empty folder.
    if (S_ISDIR(st.st_mode)) {
        if (lstat(to, &st) == 0) {
            return EEXIST;
        }
        return rename(from, to) == 0 ? 0 : errno;
    }
    // link refuses an existing target with EEXIST, which gives the same result as the flag would.
    if (link(from, to) != 0) {
        return errno;
    }
    unlink(from);
    return 0;
}

// Copies the file src to dst through a temporary file in dst's folder. replace: whether an
// existing dst may be replaced. Returns a Windows code.
DWORD CopyNative(const std::string& src, const std::string& dst, bool replace) {
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return ErrorFor(errno, src);
    }
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return ERROR_ACCESS_DENIED;
    }
    struct stat dstStat;
    if (lstat(dst.c_str(), &dstStat) == 0) {
        if (!replace) {
            close(in);
            return ERROR_FILE_EXISTS;
        }
        if (S_ISDIR(dstStat.st_mode)) {
            close(in);
            return ERROR_ACCESS_DENIED;
        }
    }
    std::string folder = Parent(dst);
    if (!IsFolder(folder)) {
        close(in);
        return ERROR_PATH_NOT_FOUND;
    }
    std::string temp = folder + "/." + LastName(dst) + ".copy.XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        DWORD code = win32::ErrorFromErrno(errno);
        close(in);
        return code;
    }
    DWORD code = ERROR_SUCCESS;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t r = read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            code = ERROR_READ_FAULT;
            break;
        }
        if (r == 0) {
            break;
        }
        if (!win32::WriteAll(out, buf.data(), static_cast<size_t>(r))) {
            code = win32::ErrorFromErrno(errno);
            break;
        }
    }
    close(in);
    if (code == ERROR_SUCCESS) {
        timespec times[2] = {st.st_atim, st.st_mtim};
        if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0) {
            code = win32::ErrorFromErrno(errno);
        }
    }
    if (close(out) != 0 && code == ERROR_SUCCESS) {
        code = ERROR_WRITE_FAULT;
    }
    if (code == ERROR_SUCCESS) {
        int err = replace ? (rename(name.data(), dst.c_str()) == 0 ? 0 : errno)
                          : RenameNoReplace(name.data(), dst.c_str());
        if (err == EEXIST) {
            code = ERROR_FILE_EXISTS;
        } else if (err != 0) {
            code = win32::ErrorFromErrno(err);
        }
    }
    if (code != ERROR_SUCCESS) {
        unlink(name.data());
    }
    return code;
}

// An open file.
class FileObject : public win32::KernelObject {
  public:
    // The object takes over the descriptor, and its destructor closes it; nobody else may close
    // fd.
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override { close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A search: the matching names taken at its start and the folder they are in.
class FindObject : public win32::KernelObject {
  public:
    std::string folder;
    std::vector<std::string> names;
    // Index of the next name to hand out. NextEntry only ever moves it forward.
    size_t next = 0;
};

// Sets the error itself, so callers only need to return their own failure value on null.
FileObject* FileOf(HANDLE h) {
    FileObject* f = win32::HandleAs<FileObject>(h);
    if (f == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return f;
}

// Windows name patterns: '*' any run, '?' one byte, compared case-folded.
bool Glob(const char* p, const char* n) {
    // These remember the latest '*': the pattern just after it and the place in the name where its
    // run currently ends. For "*.ama" against "a.b.ama", the first dot matches but 'b' does not
    // match 'a', so the run is lengthened until the second dot fits.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            starP = ++p;
            starN = n;
        } else if (*p == '?' ||
                   (*p != '\0' && win32::detail::FoldByte(*p) == win32::detail::FoldByte(*n))) {
            ++p;
            ++n;
        } else if (starP != nullptr) {
            // Lets the star take one more byte and tries the rest of the pattern again. Going back
            // to the latest star is enough; earlier ones need no second try.
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can stand for nothing, may remain in the pattern.
    while (*p == '*') {
        ++p;
    }
    return *p == '\0';
}

// Tries the pattern as written, then the two Windows rules for names without a dot. "*.*" does not
// match "README" literally, but without its ".*" it becomes "*", which does.
bool MatchMask(const std::string& pattern, const char* name) {
    if (Glob(pattern.c_str(), name)) {
        return true;
    }
    size_t n = pattern.size();
    if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0) {  // "name.*" also matches "name"
        return std::strchr(name, '.') == nullptr && Glob(pattern.substr(0, n - 2).c_str(), name);
    }
    if (n >= 1 && pattern[n - 1] == '.') {  // "name." matches names without a dot
        return std::strchr(name, '.') == nullptr && Glob(pattern.substr(0, n - 1).c_str(), name);
    }
    return false;
}

// Folders get the directory flag alone. For other entries the owner's write bit decides about
// read-only, whoever the calling user is.
DWORD Attributes(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    DWORD a = FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) {
        a |= FILE_ATTRIBUTE_READONLY;
    }
    return a;
}

// Fills data with the next entry of the search that still exists; false at the end.
bool NextEntry(FindObject* f, WIN32_FIND_DATAA* data) {
    while (f->next < f->names.size()) {
        // The index moves on before the entry is examined, so a vanished name is skipped for good
        // and the loop always ends.
        const std::string& name = f->names[f->next++];
        struct stat st;
        if (stat((f->folder + "/" + name).c_str(), &st) != 0) {
            continue;  // deleted (or a dangling link) since the search started
        }
        // Clears the fields that are not filled in below.
        std::memset(data, 0, sizeof(*data));
        data->dwFileAttributes = Attributes(st);
        data->ftLastWriteTime = FromTimespec(st.st_mtim);
        // struct stat carries no creation time, so the last write time stands in for it.
        data->ftCreationTime = data->ftLastWriteTime;
        data->ftLastAccessTime = FromTimespec(st.st_atim);
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        std::snprintf(data->cFileName, sizeof(data->cFileName), "%s", name.c_str());
        return true;
    }
    return false;
}

// Seconds east of UTC in force at the UTC instant t.
long OffsetAt(time_t t) {
    tm parts;
    // An instant that cannot be converted is treated as UTC. Moscow time at UTC+3 would give
    // 10800.
    if (localtime_r(&t, &parts) == nullptr) {
        return 0;
    }
    return parts.tm_gmtoff;
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table; SystemTimeToFileTime checks the month before it
// calls this.
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count with the previous year, so years begin in March and a leap day
    // falls at the very end. 1970-01-01 becomes year 1969 with day-of-year 306.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted first to land in the correct
    // 400-year block.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 this is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day number before dividing by 365. For day 0, doe is 135080,
    // which gives year 369 of the block and day 306, and so 1 January 1970 again.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

bool win32::MatchFileMask(const char* mask, const char* name) {
    // A null mask or name matches nothing.
    return mask != nullptr && name != nullptr && MatchMask(mask, name);
}

extern "C" {

BOOL CopyFileA(LPCSTR src, LPCSTR dst, BOOL failIfExists) {
    std::string from, to;
    // Map has already recorded the error, so Fail is not called here, where it would replace that
    // code.
    if (!Map(src, &from) || !Map(dst, &to)) {
        return FALSE;
    }
    DWORD code = CopyNative(from, to, !failIfExists);
    if (code != ERROR_SUCCESS) {
        return Fail(code);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileA(LPCSTR src, LPCSTR dst) {
    std::string from, to;
    if (!Map(src, &from) || !Map(dst, &to)) {
        return FALSE;
    }
    struct stat st;
    // Looks at the entry itself, not at what a link points to, so a dangling link can be moved
    // too. The result also decides below whether a copy is possible.
    if (lstat(from.c_str(), &st) != 0) {
        return Fail(ErrorFor(errno, from));
    }
    if (to == from) {
        // The target names the source itself, perhaps in another case: rename to the case
        // written, which is a new name in the same folder.
        std::string text(dst);
        size_t cut = text.find_last_of("\\/");
        std::string name = cut != std::string::npos ? text.substr(cut + 1) : text;
        // Without a separator, a drive prefix is still part of the text: "D:Name" has to yield
        // "Name".
        if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') {
            name = name.substr(2);
        }
        std::string written = Parent(from) + "/" + name;
        // The spelling is the same as well, so there is nothing to rename and the target exists
        // already.
        if (written == from) {
            return Fail(ERROR_ALREADY_EXISTS);
        }
        to = written;
    }
    int err = RenameNoReplace(from.c_str(), to.c_str());
    // rename cannot cross file systems, so a file is copied and its source removed afterwards.
    // Passing false keeps the rule that a move never replaces an existing target.
    if (err == EXDEV && !S_ISDIR(st.st_mode)) {
        DWORD code = CopyNative(from, to, false);
        // CopyNative reports an existing target as a copy does; a move uses the other code, as in
        // the direct rename below.
        if (code == ERROR_FILE_EXISTS) {
            code = ERROR_ALREADY_EXISTS;
        }
        if (code != ERROR_SUCCESS) {
            return Fail(code);
        }
        if (unlink(from.c_str()) != 0) {
            // The finished copy stays in place when the source cannot be removed, so after this
            // failure both files exist.
            return Fail(win32::ErrorFromErrno(errno));
        }
        err = 0;
    }
    // Only folders get here with EXDEV; their contents are not copied to another file system.
    if (err == EXDEV) {
        return Fail(ERROR_NOT_SAME_DEVICE);
    }
    if (err == EEXIST || err == ENOTEMPTY) {
        return Fail(ERROR_ALREADY_EXISTS);
    }
    if (err != 0) {
        // The source was found above, so a missing entry is judged by the target's folder.
        return Fail(ErrorFor(err, to));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    std::string p;
    if (!Map(path, &p)) {
        return FALSE;
    }
    struct stat st;
    // lstat makes a link to a folder count as a link, which is deleted, instead of being refused
    // as a folder.
    if (lstat(p.c_str(), &st) != 0) {
        return Fail(ErrorFor(errno, p));
    }
    if (S_ISDIR(st.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (unlink(p.c_str()) != 0) {
        return Fail(ErrorFor(errno, p));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPVOID) {
    std::string p;
    if (!Map(path, &p)) {
        return FALSE;
    }
    if (mkdir(p.c_str(), 0777) != 0) {
        int err = errno;
        if (err == EEXIST) {
            return Fail(ERROR_ALREADY_EXISTS);
        }
        // For mkdir a missing entry can only be part of the path leading to the new folder, so
        // ErrorFor's distinction is not needed.
        if (err == ENOENT || err == ENOTDIR) {
            return Fail(ERROR_PATH_NOT_FOUND);
        }
        return Fail(win32::ErrorFromErrno(err));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    std::string p;
    if (!Map(path, &p)) {
        return FALSE;
    }
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
        return Fail(ErrorFor(errno, p));
    }
    if (!S_ISDIR(st.st_mode)) {
        return Fail(ERROR_DIRECTORY);
    }
    if (rmdir(p.c_str()) != 0) {
        int err = errno;
        // POSIX lets rmdir report a folder with contents by either of these values.
        if (err == ENOTEMPTY || err == EEXIST) {
            return Fail(ERROR_DIR_NOT_EMPTY);
        }
        return Fail(ErrorFor(err, p));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Links are followed, so the attributes are those of the target. On success the last error is left
// as it was.
DWORD GetFileAttributesA(LPCSTR path) {
    std::string p;
    if (!Map(path, &p)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
        SetLastError(ErrorFor(errno, p));
        return INVALID_FILE_ATTRIBUTES;
    }
    return Attributes(st);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPVOID, DWORD disposition, DWORD, HANDLE) {
    std::string p;
    if (!Map(path, &p)) {
        return INVALID_HANDLE_VALUE;
    }
    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    // Access without GENERIC_WRITE opens read-only, even when GENERIC_READ is missing too. The
    // unnamed arguments have no effect.
    int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    bool existed = false;
    int fd = -1;
    switch (disposition) {
        case CREATE_NEW:
            fd = open(p.c_str(), flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: {
            int extra = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
            // Open the existing file first so that the result tells whether it existed; retry
            // when it appears or disappears between the two attempts.
            for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
                if (disposition == CREATE_ALWAYS && !write) {
                    // O_TRUNC needs write access; an existing file is then only reopened.
                    extra = 0;
                }
                fd = open(p.c_str(), flags | extra);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                // Only a missing file leads on to creating one; any other error is final.
                if (errno != ENOENT) {
                    break;
                }
                // O_EXCL ensures that success here means this call made the file, so existed
                // rightly stays false. EEXIST means that another process was faster, and the next
                // round opens its file.
                fd = open(p.c_str(), flags | O_CREAT | O_EXCL, 0666);
                if (fd < 0 && errno != EEXIST) {
                    break;
                }
            }
            break;
        }
        case OPEN_EXISTING:
            fd = open(p.c_str(), flags);
            break;
        case TRUNCATE_EXISTING:
            if (!write) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            fd = open(p.c_str(), flags | O_TRUNC);
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        SetLastError(ErrorFor(errno, p));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // A read-only open succeeds on a folder, so this is where folders are refused.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = win32::RegisterHandle(new FileObject(fd));
    // Set last, so that nothing done before it disturbs the code. OPEN_ALWAYS and CREATE_ALWAYS on
    // an existing file return a valid handle together with ERROR_ALREADY_EXISTS, so the handle
    // tells success, not the code.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD n, LPDWORD done, LPVOID overlapped) {
    if (done != nullptr) {
        *done = 0;
    }
    FileObject* f = FileOf(h);
    if (f == nullptr) {
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && n > 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    char* p = static_cast<char*>(buffer);
    DWORD total = 0;
    // read may return less than asked, so the loop runs until n bytes or the end of the file.
    // Asking for 100 bytes with 30 left gives TRUE and 30, and the next call gives TRUE and 0.
    while (total < n) {
        ssize_t r = read(f->fd(), p + total, n - total);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            if (done != nullptr) {
                *done = total;
            }
            // EBADF here also covers a file opened for writing only, which Windows calls denied
            // access.
            return Fail(errno == EISDIR || errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
        }
        if (r == 0) {
            break;
        }
        total += static_cast<DWORD>(r);
    }
    if (done != nullptr) {
        *done = total;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD n, LPDWORD done, LPVOID overlapped) {
    if (done != nullptr) {
        *done = 0;
    }
    FileObject* f = FileOf(h);
    if (f == nullptr) {
        return FALSE;
    }
    // Overlapped requests are refused. A null buffer is accepted only with n equal to 0, where
    // nothing is written and the call succeeds.
    if (overlapped != nullptr || (buffer == nullptr && n > 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const char* p = static_cast<const char*>(buffer);
    DWORD total = 0;
    while (total < n) {
        ssize_t w = write(f->fd(), p + total, n - total);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        // The bytes written before the failure are still reported through done.
        if (w < 0) {
            if (done != nullptr) {
                *done = total;
            }
            return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
        }
        total += static_cast<DWORD>(w);
    }
    if (done != nullptr) {
        *done = total;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method) {
    FileObject* f = FileOf(h);
    if (f == nullptr) {
        return INVALID_SET_FILE_POINTER;
    }
    // With high, the two halves form one signed 64-bit distance, so distance -1 with *high 0 means
    // 4294967295 forward. Without it, distance carries its own sign and -1 means one byte back.
    int64_t offset =
        high != nullptr
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                   static_cast<uint32_t>(distance))
            : static_cast<int64_t>(distance);
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = lseek(f->fd(), static_cast<off_t>(offset), whence);
    if (pos < 0) {
        // whence is known to be valid here, so EINVAL points to a position before the start of the
        // file.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : win32::ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    uint64_t upos = static_cast<uint64_t>(pos);
    if (high != nullptr) {
        *high = static_cast<LONG>(static_cast<uint32_t>(upos >> 32));
    } else if (upos > 0xFFFFFFFFu) {
        // The position does not fit the 32-bit result.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // A valid low half can equal INVALID_SET_FILE_POINTER, so a caller tells the two apart by this
    // code.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(upos & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE h, LPDWORD high) {
    FileObject* f = FileOf(h);
    if (f == nullptr) {
        return INVALID_FILE_SIZE;
    }
    struct stat st;
    if (fstat(f->fd(), &st) != 0) {
        SetLastError(win32::ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    // The size is returned in halves: 5 GiB gives 1073741824 with *high equal to 1. A caller that
    // passes no high sees the low half alone.
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (high != nullptr) {
        *high = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE h) {
    FileObject* f = FileOf(h);
    if (f == nullptr) {
        return FALSE;
    }
    // fsync waits until the file's data has been handed to the storage device, so frequent calls
    // are slow.
    if (fsync(f->fd()) != 0) {
        return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
    }
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR mask, WIN32_FIND_DATAA* data) {
    if (mask == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string text(mask);
    // Splits the mask into folder and pattern: "C:\log\*.txt" gives "C:\log\" and "*.txt", while
    // "D:*.ama" gives "D:" and "*.ama". Wildcards work only in the last part.
    size_t cut = text.find_last_of("\\/");
    std::string folderText;
    std::string pattern;
    if (cut != std::string::npos) {
        folderText = text.substr(0, cut + 1);  // keep the separator: "\x" is the root
        pattern = text.substr(cut + 1);
    } else if (text.size() >= 2 && text[1] == ':' &&
               std::isalpha(static_cast<unsigned char>(text[0]))) {
        folderText = text.substr(0, 2);
        pattern = text.substr(2);
    } else {
        pattern = text;
    }
    // A mask that ends in a separator or is empty names no entry.
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder = folderText.empty() ? NativePath(".") : NativePath(folderText.c_str());
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // All matching names are collected now, so files created later do not appear in this search.
    auto* f = new FindObject();
    f->folder = folder;
    while (dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) {
            continue;
        }
        if (MatchMask(pattern, n)) {
            f->names.emplace_back(n);
        }
    }
    closedir(dir);
    // readdir returns names in no fixed order. Names that differ only in case compare equal when
    // folded, so the byte order decides between them and the result is repeatable.
    std::sort(f->names.begin(), f->names.end(), [](const std::string& a, const std::string& b) {
        int c = win32::detail::FoldCompare(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    // The first entry is filled in before a handle exists, so a search without results is simply
    // deleted here.
    if (!NextEntry(f, data)) {
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = win32::RegisterHandle(f);
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data) {
    FindObject* f = win32::HandleAs<FindObject>(h);
    if (f == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Checked before NextEntry, so a bad call does not use up an entry.
    if (data == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!NextEntry(f, data)) {
        return Fail(ERROR_NO_MORE_FILES);
    }
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // The type check keeps a file handle from being closed through this call.
    if (win32::HandleAs<FindObject>(h) == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return CloseHandle(h);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (utc == nullptr || local == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Only the offset lookup works in whole seconds; the shift applies to the full tick count, so
    // fractions survive. At UTC+3 it adds 108000000000 ticks.
    int64_t ticks = Ticks(*utc);
    time_t t = static_cast<time_t>((ticks - kEpochDiff) / kTicksPerSecond);
    *local = MakeFileTime(ticks + static_cast<int64_t>(OffsetAt(t)) * kTicksPerSecond);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    if (local == nullptr || utc == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int64_t ticks = Ticks(*local);
    // Here t is local time read as if it were UTC. At UTC+3, local 03:00 first finds the offset
    // for 03:00 UTC, and the second lookup then uses 00:00 UTC, the true instant.
    time_t t = static_cast<time_t>((ticks - kEpochDiff) / kTicksPerSecond);
    // The offset in force at the UTC instant this local time stands for: guess, then correct.
    long offset = OffsetAt(t - OffsetAt(t));
    *utc = MakeFileTime(ticks - static_cast<int64_t>(offset) * kTicksPerSecond);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    // A set top bit would make the tick count negative, and the divisions below rely on it being
    // zero or more.
    if (ft == nullptr || st == nullptr || (ft->dwHighDateTime & 0x80000000u) != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int64_t ticks = Ticks(*ft);
    int64_t seconds = ticks / kTicksPerSecond;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    int64_t year;
    unsigned month, day;
    // days counts from 1601 but CivilFromDays counts from 1970, so the distance between them,
    // -134774 days, is added.
    CivilFromDays(days + DaysFromCivil(1601, 1, 1), &year, &month, &day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / 3600);
    st->wMinute = static_cast<WORD>(rest / 60 % 60);
    st->wSecond = static_cast<WORD>(rest % 60);
    // 12345678 ticks leave 2345678 after the whole second, which makes 234 milliseconds; the rest
    // is dropped.
    st->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    // The month is checked before DaysInMonth uses it as an index. A signed 64-bit tick count runs
    // out during the year 30828, so 30827 is the last full year. wDayOfWeek is neither checked nor
    // used.
    if (st == nullptr || ft == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
        st->wMonth > 12 || st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - DaysFromCivil(1601, 1, 1);
    // 1601-01-02 00:00:01.500 is 1 day, so 86401 seconds and 864015000000 ticks.
    int64_t seconds = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    *ft = MakeFileTime(seconds * kTicksPerSecond + st->wMilliseconds * 10000LL);
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    std::string cwd = NativePath(".");
    if (cwd.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // The two results differ by the zero: for "/tmp" a size of 4 returns 5, the bytes needed,
    // while a size of 5 copies the text and returns 4, its length.
    if (buffer == nullptr || size <= cwd.size()) {
        return static_cast<DWORD>(cwd.size() + 1);
    }
    std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
    return static_cast<DWORD>(cwd.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    std::string p;
    if (!Map(path, &p)) {
        return FALSE;
    }
    // The working directory belongs to the whole process, so this changes how relative paths
    // resolve on every thread.
    if (chdir(p.c_str()) != 0) {
        return Fail(ErrorFor(errno, p));
    }
    return TRUE;
}

}  // extern "C"
