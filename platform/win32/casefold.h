// Case-insensitive comparison of names as Windows does it for code page 1251 texts: ASCII
// letters and the Cyrillic letters (including Yo) fold to lower case. Internal to the layer.
#pragma once

#include <cstddef>

namespace win32 {
namespace detail {

inline unsigned char FoldByte(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned char>(c + ('a' - 'A'));
    }
    if (c >= 0xC0 && c <= 0xDF) {  // CP1251 А..Я -> а..я
        return static_cast<unsigned char>(c + 0x20);
    }
    if (c == 0xA8) {  // Ё -> ё
        return 0xB8;
    }
    return c;
}

// <0, 0, >0 as strcmp, on folded bytes.
inline int FoldCompare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = FoldByte(static_cast<unsigned char>(*a));
        unsigned char y = FoldByte(static_cast<unsigned char>(*b));
        if (x != y || x == 0) {
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
}

inline bool FoldEqual(const char* a, size_t na, const char* b, size_t nb) {
    if (na != nb) {
        return false;
    }
    for (size_t i = 0; i < na; ++i) {
        if (FoldByte(static_cast<unsigned char>(a[i])) !=
            FoldByte(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace win32
