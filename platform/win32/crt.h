// C runtime functions the system calls by their Windows names, with Windows semantics.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/win32/export.h"

// Sizes of the _splitpath outputs, terminating zero included.
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

extern "C" {
// Formats into at most count bytes. When the text and its terminating zero fit, as snprintf;
// when the text fits only without its zero, the count characters are written unterminated and
// count is returned; when it is longer, its first count characters are written, unterminated,
// and the result is -1. A null buffer with count 0 measures: the result is the text's length.
// -1 for a null buffer with a count, or a format error.
WINAPI_EXPORT int _snprintf(char* buf, size_t count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
WINAPI_EXPORT int _vsnprintf(char* buf, size_t count, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// malloc'd copy (release with free); null for null.
WINAPI_EXPORT char* _strdup(const char* s);
// Compare after folding A-Z to a-z (bytes as unsigned): <0, 0 or >0.
WINAPI_EXPORT int _stricmp(const char* a, const char* b);
WINAPI_EXPORT int _strnicmp(const char* a, const char* b, size_t n);

// Number to text in radix 2..36 (lowercase digits), returning buf. Radix 10 writes a signed
// number; any other radix writes the value's unsigned bit pattern (_itoa(-1, buf, 16) is
// "ffffffff"). A bad radix writes "" and sets errno to EINVAL; a null buf returns null.
// buf needs 33 bytes for _itoa and _ltoa, 65 for _i64toa and _ui64toa.
WINAPI_EXPORT char* _itoa(int value, char* buf, int radix);
// Windows' long is 32 bits: the value is taken as a 32-bit number, so a buffer sized for it
// there is large enough here.
WINAPI_EXPORT char* _ltoa(long value, char* buf, int radix);
WINAPI_EXPORT char* _i64toa(int64_t value, char* buf, int radix);
WINAPI_EXPORT char* _ui64toa(uint64_t value, char* buf, int radix);
// Decimal text to a 64-bit number: leading blanks and a sign, then digits up to the first
// other character; out of range gives INT64_MAX or INT64_MIN; null gives 0.
WINAPI_EXPORT int64_t _atoi64(const char* s);

// Splits a path into drive ("X:" or ""), folder (with its trailing separator; '\' and '/' both
// separate), file name and extension (from the last dot of the name, dot included). Any output
// may be null; each is cut to its Windows size (_MAX_DRIVE, _MAX_DIR, _MAX_FNAME, _MAX_EXT)
// including the terminating zero. A null path gives empty outputs.
WINAPI_EXPORT void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
}
