// The registry, kept in a REGEDIT4 text file as regedit exports it:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Korvanta\Dravolin\AMA Manager]
//   "AMA table"="ama_calls"
//   "Unload"=dword:00000009
//   @="default value"
//
// The file is named by the environment variable KORVANTA_REGISTRY (default
// /etc/korvanta/registry.reg). Root names: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU),
// HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU). Key and value names compare case-insensitively.
// Inside quotes "\\" stands for '\', "\"" for '"', "\n" and "\r" for line breaks; other bytes pass
// through unconverted (code page 1251). Lines beginning with ';' are comments. A line that cannot
// be read is skipped and reported on standard error by its line number (never its text: values
// hold passwords), and kept as it is when the file is written back. A key exists when it, or a
// key below it, has a [section]; the roots always exist. A key name holding a control character
// or a bracket cannot stand in a [section] line: calls given one return ERROR_INVALID_PARAMETER.
//
// Reads come from a process-wide cache, reloaded when the file changes (modification time, size,
// inode) or KORVANTA_REGISTRY names another file. Every change rewrites the whole file: a
// temporary file with mode 0600 in the same folder (created, mode 0700, when missing) renamed
// over the old one. Writing keeps the file's order: a changed value stays in its line, a new value
// follows the last value of its key, a new key goes at the end. All calls are thread-safe.
//
// Calls return Windows registry codes (they do not set GetLastError): ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND (2) for a missing key or value, ERROR_INVALID_HANDLE (6),
// ERROR_INVALID_PARAMETER (87), ERROR_MORE_DATA (234), ERROR_WRITE_FAULT (29) when the file
// cannot be written. Access masks are accepted and not checked. Values are REG_SZ or REG_DWORD.
#pragma once

#include "platform/win32/export.h"
#include "platform/win32/types.h"

extern "C" {

// Opens an existing key below key (a root or an open key); a null or empty subkey opens key
// itself again. The handle returned is never one of the predefined roots.
WINAPI_EXPORT LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, DWORD sam, PHKEY result);
WINAPI_EXPORT LONG RegOpenKeyA(HKEY key, LPCSTR subkey, PHKEY result);

// Opens subkey, creating it (a [section] at the end of the file) when missing; disposition
// (may be null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. cls, options, sam and
// security are accepted and ignored.
WINAPI_EXPORT LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR cls,
                                   DWORD options, DWORD sam, LPVOID security, PHKEY result,
                                   LPDWORD disposition);
WINAPI_EXPORT LONG RegCreateKeyA(HKEY key, LPCSTR subkey, PHKEY result);

// Reads a value (a null or empty name reads the default value "@"). type (may be null) receives
// REG_SZ or REG_DWORD. With data null and size given, *size receives the size needed. With data
// given, size must be given: when *size is too small, ERROR_MORE_DATA and *size the size needed;
// else the data is copied and *size set to its size. A REG_SZ size counts the terminator.
WINAPI_EXPORT LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                    LPBYTE data, LPDWORD size);

// Writes a value: REG_SZ (the text up to the first NUL within size bytes) or REG_DWORD (size at
// least 4). Other types give ERROR_INVALID_PARAMETER. The key's [section] is added when the key
// only existed through keys below it.
WINAPI_EXPORT LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                  const BYTE* data, DWORD size);

WINAPI_EXPORT LONG RegDeleteValueA(HKEY key, LPCSTR name);

// Closes a handle from RegOpenKey*/RegCreateKey*; closing a root is a no-op.
WINAPI_EXPORT LONG RegCloseKey(HKEY key);
}

namespace win32 {
// Drops the cache: the next call reads the file again.
WINAPI_EXPORT void ReloadRegistry();
}  // namespace win32
