// Conversions between the system's code page 1251 and Unicode (UTF-8 and UTF-16LE), for the texts
// that come from or go to places that are not code page 1251: registry files that regedit saved
// as UTF-16LE or UTF-8, and a UTF-8 terminal.
//
// Every byte of code page 1251 has its character; 0x98, which names none, stands for U+0098 so
// that any byte survives a round trip. A conversion to code page 1251 fails on a character the
// code page cannot hold and on malformed input (a bad UTF-8 sequence, a lone surrogate, an odd
// number of UTF-16 bytes); *bad then receives the offset in the input where it failed.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/export.h"

namespace win32 {

WINAPI_EXPORT std::string Cp1251ToUtf8(const std::string& text);
WINAPI_EXPORT std::string Cp1251ToUtf16le(const std::string& text);
WINAPI_EXPORT bool Utf8ToCp1251(const std::string& utf8, std::string* out, size_t* bad = nullptr);
WINAPI_EXPORT bool Utf16leToCp1251(const std::string& bytes, std::string* out,
                                   size_t* bad = nullptr);

}  // namespace win32
