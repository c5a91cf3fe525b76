#include "platform/win32/codepage.h"

#include <cstdint>

namespace {

// The characters of the bytes 0x80 to 0xFF.
const char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t CharOf(unsigned char b) {
    if (b < 0x80) {
        return b;
    }
    if (b >= 0xC0) {
        return 0x0410 + (b - 0xC0);  // А..я in order
    }
    return kHigh[b - 0x80];
}

// The byte of a character, or -1 when code page 1251 has none.
int ByteOf(char32_t c) {
    if (c < 0x80) {
        return static_cast<int>(c);
    }
    if (c >= 0x0410 && c <= 0x044F) {
        return static_cast<int>(0xC0 + (c - 0x0410));
    }
    for (int i = 0; i < 64; ++i) {
        if (kHigh[i] == c) {
            return 0x80 + i;
        }
    }
    return -1;
}

void PutUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool Fail(size_t at, size_t* bad) {
    if (bad != nullptr) {
        *bad = at;
    }
    return false;
}

}  // namespace

namespace win32 {

std::string Cp1251ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char b : text) {
        PutUtf8(CharOf(static_cast<unsigned char>(b)), &out);
    }
    return out;
}

std::string Cp1251ToUtf16le(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char b : text) {
        char32_t c = CharOf(static_cast<unsigned char>(b));
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

bool Utf8ToCp1251(const std::string& utf8, std::string* out, size_t* bad) {
    std::string result;
    result.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        size_t length = b < 0x80             ? 1
                        : (b & 0xE0) == 0xC0 ? 2
                        : (b & 0xF0) == 0xE0 ? 3
                        : (b & 0xF8) == 0xF0 ? 4
                                             : 0;
        if (length == 0 || i + length > utf8.size()) {
            return Fail(i, bad);
        }
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(utf8[i + k]);
            if ((t & 0xC0) != 0x80) {
                return Fail(i, bad);
            }
            c = (c << 6) | (t & 0x3F);
        }
        static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return Fail(i, bad);  // an overlong form or no character
        }
        int byte = ByteOf(c);
        if (byte < 0) {
            return Fail(i, bad);
        }
        result += static_cast<char>(byte);
        i += length;
    }
    *out = std::move(result);
    return true;
}

bool Utf16leToCp1251(const std::string& bytes, std::string* out, size_t* bad) {
    if (bytes.size() % 2 != 0) {
        return Fail(bytes.size() - 1, bad);
    }
    std::string result;
    result.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) |
                        static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        // A surrogate pair is a character beyond the code page; a lone one is no character.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            return Fail(i, bad);
        }
        int byte = ByteOf(unit);
        if (byte < 0) {
            return Fail(i, bad);
        }
        result += static_cast<char>(byte);
    }
    *out = std::move(result);
    return true;
}

}  // namespace win32
