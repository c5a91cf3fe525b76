// The registry, kept in a text file in the forms regedit exports:
//
//   REGEDIT4                                    Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Korvanta\Dravolin\AMA Manager]
//   "AMA table"="ama_calls"
//   "Unload"=dword:00000009
//   "Path"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00
//   @="default value"
//
// The two headers and their encodings: REGEDIT4 in the system's code page 1251 (as Wine writes
// it) or in UTF-8 after a UTF-8 BOM; "Windows Registry Editor Version 5.00" in UTF-16LE after its
// BOM (regedit's default export) or in UTF-8 (with or without a BOM). Texts are read into code
// page 1251; a line holding a character the code page cannot hold is skipped and reported by its
// number. Values: "text" (REG_SZ), dword:hhhhhhhh (REG_DWORD), hex:bb,bb,... (REG_BINARY) and
// hex(n):bb,... (type n: hex(2) REG_EXPAND_SZ, hex(7) REG_MULTI_SZ), a hex value going on over
// lines that end with '\'. The texts of hex(1), hex(2) and hex(7) values are UTF-16LE in a
// Version 5.00 file and code page 1251 in a REGEDIT4 file; they are read as code page 1251 bytes
// with their NULs, as the ANSI calls of Windows return them.
//
// The file is named by the environment variable KORVANTA_REGISTRY (default
// /etc/korvanta/registry.reg). Root names: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU),
// HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU). Key and value names compare case-insensitively.
// Inside quotes "\\" stands for '\', "\"" for '"', "\n" and "\r" for line breaks; other bytes pass
// through unconverted. Lines beginning with ';' are comments. A line that cannot be read is
// skipped and reported on standard error by its line number (never its text: values hold
// passwords), and kept as it is when the file is written back. A key exists when it, or a key
// below it, has a [section]; the roots always exist. A key name holding a control character or a
// bracket cannot stand in a [section] line: calls given one return ERROR_INVALID_PARAMETER.
//
// Reads come from a process-wide cache, reloaded when the file changes (modification time, size,
// inode) or KORVANTA_REGISTRY names another file. Every change rewrites the whole file: a
// temporary file with mode 0600 in the same folder (created, mode 0700, when missing) renamed
// over the old one. Writing keeps the file's order, its header and its encoding: every line that
// did not change keeps its bytes; a changed value stays in its place, a new value follows the
// last value of its key, a new key goes at the end, each written in the file's encoding. A file
// made by a write is REGEDIT4 in code page 1251. All calls are thread-safe.
//
// Calls return Windows registry codes (they do not set GetLastError): ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND (2) for a missing key or value, ERROR_INVALID_HANDLE (6),
// ERROR_INVALID_PARAMETER (87), ERROR_MORE_DATA (234), ERROR_WRITE_FAULT (29) when the file
// cannot be written. Access masks are accepted and not checked. Writes are REG_SZ or REG_DWORD.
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
// its type (REG_SZ, REG_DWORD, or the type of a hex value). With data null and size given, *size
// receives the size needed. With data given, size must be given: when *size is too small,
// ERROR_MORE_DATA and *size the size needed; else the data is copied and *size set to its size. A
// REG_SZ size counts the terminator.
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
