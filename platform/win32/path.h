// Mapping of the system's Windows path texts to native paths.
//
// Every file-system call of the layer passes its path texts through NativePath:
//   - '\' and '/' both separate components; repeated separators collapse to one and a trailing
//     separator is dropped. "." components are dropped and ".." removes the component before it,
//     lexically, as Windows does (".." never climbs above a drive's root or "/"; in a relative text
//     a leading ".." stays and climbs above the current folder).
//   - "X:\a\b" (drive letter, either case) lies under the folder named by the environment variable
//     KORVANTA_DRIVE_X (upper-case letter); without it, under "drive_x" (lower-case letter) in the
//     process's current folder; a relative setting lies under the current folder. "X:a" is
//     read as "X:\a".
//   - "a\b" and "\a\b" (no drive) lie under the process's current folder.
//   - "/a/b" (a native absolute path) is kept as it is.
//   - Names compare case-insensitively, as on Windows (ASCII and the Cyrillic letters of code page
//     1251). Each component of the text that exists on disk is replaced by its on-disk name: the
//     exact-case name when present, else the first case-insensitive match in byte order. A
//     component that does not exist keeps the case written, and so do all components after it: a
//     new file or folder takes the name written. The drive folder and the current folder themselves
//     are used as they are. An existing exact-case path costs one stat; folders are scanned only
//     when a component is missing.
// The result is absolute (it starts with '/'), except for an empty text.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win32/export.h"

namespace win32 {

// The native path for a system path text; "" for a null or empty text.
WINAPI_EXPORT std::string NativePath(const char* text);

// fopen on NativePath(text). Null (with errno and GetLastError set) when it does not open or
// when text is null or empty.
WINAPI_EXPORT FILE* OpenFile(const char* text, const char* mode);

// Writes all n bytes to the descriptor, again after an interrupted write: false when a write
// fails or writes nothing.
WINAPI_EXPORT bool WriteAll(int fd, const void* data, size_t n);

// The whole content of the file at the path text (through NativePath) into out: false when it
// does not open or cannot be read whole.
WINAPI_EXPORT bool ReadWholeFile(const char* text, std::string& out);

// True when name matches a Windows name pattern as FindFirstFileA matches it: '*' and '?',
// case-insensitive; "x.*" also matches "x" and "x." only names without a dot. False for null.
WINAPI_EXPORT bool MatchFileMask(const char* mask, const char* name);

}  // namespace win32
