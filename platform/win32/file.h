// Files with Windows semantics. Every path text goes through win32::NativePath (path.h), so the
// system's "\"-separated, case-insensitive paths work unchanged. On failure each call sets
// GetLastError to the Windows code: ERROR_FILE_NOT_FOUND (2) when the named entry is missing,
// ERROR_PATH_NOT_FOUND (3) when a folder on the way is missing, ERROR_ACCESS_DENIED (5),
// ERROR_FILE_EXISTS (80), ERROR_ALREADY_EXISTS (183), ERROR_INVALID_PARAMETER (87) for
// null or empty arguments.
#pragma once

#include "platform/win32/export.h"
#include "platform/win32/types.h"

extern "C" {

// Copies src to dst. With failIfExists an existing dst fails with ERROR_FILE_EXISTS and is left
// untouched; without it dst is replaced. The data is written to a temporary name in dst's folder
// and renamed into place, so a failed copy never leaves a partial file under dst. The copy keeps
// the source's last-write time and permission bits.
WINAPI_EXPORT BOOL CopyFileA(LPCSTR src, LPCSTR dst, BOOL failIfExists);

// Renames a file or folder; never replaces an existing dst (ERROR_ALREADY_EXISTS). Across file
// systems a file is copied (as CopyFileA, dst never half-written) and the source then deleted.
// A dst that differs from src only in case renames the entry to the case written.
WINAPI_EXPORT BOOL MoveFileA(LPCSTR src, LPCSTR dst);

// Deletes a file: ERROR_FILE_NOT_FOUND when missing, ERROR_ACCESS_DENIED for a folder.
WINAPI_EXPORT BOOL DeleteFileA(LPCSTR path);

// Creates one folder: ERROR_ALREADY_EXISTS when it exists, ERROR_PATH_NOT_FOUND when its
// parent is missing. The security attributes are ignored (pass null).
WINAPI_EXPORT BOOL CreateDirectoryA(LPCSTR path, LPVOID security);

// Removes an empty folder: ERROR_DIR_NOT_EMPTY (145) when it holds entries, ERROR_DIRECTORY (267)
// when path names a file.
WINAPI_EXPORT BOOL RemoveDirectoryA(LPCSTR path);

// FILE_ATTRIBUTE_DIRECTORY for a folder; FILE_ATTRIBUTE_ARCHIVE for a file (with
// FILE_ATTRIBUTE_READONLY when its owner may not write it). INVALID_FILE_ATTRIBUTES with
// error 2 or 3 when missing.
WINAPI_EXPORT DWORD GetFileAttributesA(LPCSTR path);

// Opens or creates a file and returns a handle that CloseHandle closes; INVALID_HANDLE_VALUE on
// failure. access: GENERIC_READ and/or GENERIC_WRITE. share, security, flags and templ are
// accepted and ignored. disposition:
//   CREATE_NEW         creates; ERROR_FILE_EXISTS (80) when it exists
//   CREATE_ALWAYS      creates or truncates; last error ERROR_ALREADY_EXISTS (183) when it existed
//   OPEN_EXISTING      opens; error 2/3 when missing
//   OPEN_ALWAYS        opens or creates; last error ERROR_ALREADY_EXISTS (183) when it existed
//   TRUNCATE_EXISTING  opens and truncates (needs GENERIC_WRITE); error 2/3 when missing
// On success the last error is ERROR_SUCCESS unless stated. A folder gives ERROR_ACCESS_DENIED.
WINAPI_EXPORT HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPVOID security,
                                 DWORD disposition, DWORD flags, HANDLE templ);

// Reads up to n bytes; fewer only at the end of the file (*read 0 at the end). overlapped must
// be null.
WINAPI_EXPORT BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD n, LPDWORD read, LPVOID overlapped);

// Writes all n bytes (or fails). overlapped must be null.
WINAPI_EXPORT BOOL WriteFile(HANDLE h, const void* buffer, DWORD n, LPDWORD written,
                             LPVOID overlapped);

// Moves the file pointer by distance (with *high as the upper 32 bits when high is not null;
// else distance is a signed 32-bit offset) from FILE_BEGIN, FILE_CURRENT or FILE_END. Returns
// the low part of the new position (the high part through high); INVALID_SET_FILE_POINTER
// with the last error set on failure (ERROR_NEGATIVE_SEEK before the start). As on Windows,
// with high given, a result of INVALID_SET_FILE_POINTER is a failure only when GetLastError is
// not ERROR_SUCCESS.
WINAPI_EXPORT DWORD SetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method);

// The file's size: low part returned, high part through high (when not null). INVALID_FILE_SIZE
// with the last error set on failure (then ERROR_SUCCESS tells a real size of 0xFFFFFFFF).
WINAPI_EXPORT DWORD GetFileSize(HANDLE h, LPDWORD high);

// Writes the file's data through to the disk (fsync).
WINAPI_EXPORT BOOL FlushFileBuffers(HANDLE h);

// Searches one folder. mask is a folder path and a name pattern ("Data\i*.ama", "*.*"); '*' and
// '?' match case-insensitively; "*.*" matches every name, a pattern ending in ".*" also matches
// the name without an extension, one ending in "." only names without a dot. The matching names
// are taken when the search starts, in byte order of their case-folded form; entries created
// later are not reported and entries deleted before their turn are skipped. "." and ".." are
// never reported. cFileName is the on-disk name; ftLastWriteTime (and ftCreationTime) is the
// modification time, ftLastAccessTime the access time, as UTC FILETIMEs. INVALID_HANDLE_VALUE
// with ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the folder is
// missing. Close the handle with FindClose (CloseHandle works too).
WINAPI_EXPORT HANDLE FindFirstFileA(LPCSTR mask, WIN32_FIND_DATAA* data);
// The next match; FALSE with ERROR_NO_MORE_FILES at the end.
WINAPI_EXPORT BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data);
WINAPI_EXPORT BOOL FindClose(HANDLE h);

// UTC <-> local time by the process's time zone (TZ), with the offset that applies at that
// instant.
WINAPI_EXPORT BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
WINAPI_EXPORT BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
// FILETIME <-> calendar fields, no time-zone conversion. SystemTimeToFileTime ignores
// wDayOfWeek and fails with ERROR_INVALID_PARAMETER on a field out of range.
WINAPI_EXPORT BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
WINAPI_EXPORT BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

// The process's current folder (native path). Returns its length without the terminator, or,
// when size is too small, the size needed including the terminator (buffer untouched); 0 on
// failure.
WINAPI_EXPORT DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
// Changes the process's current folder (path mapped with NativePath).
WINAPI_EXPORT BOOL SetCurrentDirectoryA(LPCSTR path);
}
