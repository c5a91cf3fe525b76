/*
 * Supplies C runtime calls under their Windows names where the standard library differs or has no
 * equivalent: bounded formatting, case-insensitive comparison, number-to-text conversion and path
 * splitting. The formatter and the 64-bit parser wrap standard functions and adjust their results.
 * The signed number conversions meet in Signed, which picks sign or bit pattern, and ToText
 * produces the digits for them and for _ui64toa.
 */
#include "platform/win32/crt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int _vsnprintf(char* buf, size_t count, const char* format, va_list args) {
    if (format == nullptr || (buf == nullptr && count > 0)) {
        errno = EINVAL;
        return -1;
    }
    // The first vsnprintf uses up args, so a copy is kept for the second pass, and every path
    // after this must call va_end on it.
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(buf, count, format, args);
    if (needed < 0) {
        va_end(again);
        return -1;
    }
    const size_t length = static_cast<size_t>(needed);
    if (buf == nullptr || length < count) {
        va_end(again);
        return needed;  // fitted with its terminating zero, or only measured
    }
    if (count > 0) {
        // vsnprintf cut one character short to place a zero; write count characters without it.
        std::unique_ptr<char[]> full(new char[length + 1]);
        // "ab-12" with count 4 is formatted in full into 6 bytes, and then only "ab-1" is copied
        // to buf.
        std::vsnprintf(full.get(), length + 1, format, again);
        std::memcpy(buf, full.get(), count);
    }
    va_end(again);
    // Exactly count characters is still a success without a zero; anything longer is -1.
    return length == count ? needed : -1;
}

extern "C" int _snprintf(char* buf, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnprintf(buf, count, format, args);
    va_end(args);
    return n;
}

extern "C" char* _strdup(const char* s) {
    if (s == nullptr) {
        return nullptr;
    }
    size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) {
        std::memcpy(copy, s, n);
    }
    return copy;
}

namespace {

int Fold(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
}

char* ToText(uint64_t magnitude, bool negative, char* buf, int radix) {
    if (buf == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (radix < 2 || radix > 36) {
        errno = EINVAL;
        buf[0] = '\0';
        return buf;
    }
    // The longest result is 64 binary digits. They are collected lowest first and written out in
    // reverse; the sign goes straight to buf.
    char digits[65];
    int n = 0;
    if (radix == 10 && magnitude <= UINT32_MAX) {
        // The common case in 32 bits, where the division by a constant is cheap.
        uint32_t v = static_cast<uint32_t>(magnitude);
        do {
            digits[n++] = static_cast<char>('0' + v % 10u);
            v /= 10u;
        } while (v != 0);
        // Together with n being above 0, this keeps the general loop below from adding more
        // digits.
        magnitude = 0;
    }
    // The n == 0 test makes a value of 0 produce one digit, "0", in radixes other than 10.
    while (n == 0 || magnitude != 0) {
        int d = static_cast<int>(magnitude % static_cast<unsigned>(radix));
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    }
    char* out = buf;
    if (negative) {
        *out++ = '-';
    }
    while (n > 0) {
        *out++ = digits[--n];
    }
    *out = '\0';
    return buf;
}

char* Signed(int64_t value, uint64_t pattern, char* buf, int radix) {
    if (radix == 10 && value < 0) {
        // Negating as unsigned avoids signed overflow: INT64_MIN becomes 9223372036854775808.
        return ToText(0 - static_cast<uint64_t>(value), true, buf, radix);
    }
    return ToText(radix == 10 ? static_cast<uint64_t>(value) : pattern, false, buf, radix);
}

}  // namespace

extern "C" int _stricmp(const char* a, const char* b) {
    // The largest size_t serves as "no limit"; the comparison ends at the first difference or the
    // common zero.
    return _strnicmp(a, b, static_cast<size_t>(-1));
}

extern "C" int _strnicmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int d = Fold(a[i]) - Fold(b[i]);
        // Reaching this with d equal to 0 means both strings end here, so testing a alone is
        // enough.
        if (d != 0 || a[i] == '\0') {
            return d;
        }
    }
    return 0;
}

extern "C" char* _itoa(int value, char* buf, int radix) {
    // The pattern is narrowed to 32 bits first, so -1 in radix 16 gives 8 digits, not 16.
    return Signed(value, static_cast<uint32_t>(value), buf, radix);
}

extern "C" char* _ltoa(long value, char* buf, int radix) {
    return _itoa(static_cast<int32_t>(value), buf, radix);
}

extern "C" char* _i64toa(int64_t value, char* buf, int radix) {
    return Signed(value, static_cast<uint64_t>(value), buf, radix);
}

extern "C" char* _ui64toa(uint64_t value, char* buf, int radix) {
    return ToText(value, false, buf, radix);
}

extern "C" int64_t _atoi64(const char* s) {
    if (s == nullptr) {
        errno = EINVAL;
        return 0;
    }
    return std::strtoll(s, nullptr, 10);
}

namespace {

// Copies [from, to) into out, cut to size - 1 characters, and terminates; out may be null.
void CopyCut(const char* from, const char* to, char* out, size_t size) {
    if (out == nullptr) {
        return;
    }
    size_t n = static_cast<size_t>(to - from);
    // size must be at least 1, because size - 1 would wrap around for 0.
    if (n > size - 1) {
        n = size - 1;
    }
    std::memcpy(out, from, n);
    out[n] = '\0';
}

}  // namespace

extern "C" void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (path == nullptr) {
        path = "";
    }
    const char* p = path;
    const char* end = path + std::strlen(path);
    if (p[0] != '\0' && p[1] == ':') {
        CopyCut(p, p + 2, drive, _MAX_DRIVE);
        p += 2;
    } else {
        CopyCut(p, p, drive, _MAX_DRIVE);
    }
    const char* name = p;
    for (const char* c = p; c < end; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    CopyCut(p, name, dir, _MAX_DIR);
    // The search starts at the name, so the dot in "dir.d\name" does not begin an extension.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) {
        dot = end;
    }
    CopyCut(name, dot, fname, _MAX_FNAME);
    CopyCut(dot, end, ext, _MAX_EXT);
}
