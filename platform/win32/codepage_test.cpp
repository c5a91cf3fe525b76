#include "platform/win32/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// The C library's own converter, as the reference for the table.
std::string Iconv(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return "<no converter>";
    }
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = &out[0];
    size_t room = out.size();
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        return "<failed>";
    }
    out.resize(out.size() - room);
    return out;
}

std::string EveryByte() {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        if (b != 0x98) {  // a byte that names no character
            all += static_cast<char>(b);
        }
    }
    return all;
}

TEST(CodePage, EveryByteAgreesWithTheCLibraryBothWays) {
    const std::string all = EveryByte();
    const std::string utf8 = Iconv("UTF-8", "CP1251", all);
    const std::string utf16 = Iconv("UTF-16LE", "CP1251", all);
    ASSERT_NE(utf8.front(), '<') << utf8;
    EXPECT_EQ(win32::Cp1251ToUtf8(all), utf8);
    EXPECT_EQ(win32::Cp1251ToUtf16le(all), utf16);
    std::string back;
    ASSERT_TRUE(win32::Utf8ToCp1251(utf8, &back));
    EXPECT_EQ(back, all);
    ASSERT_TRUE(win32::Utf16leToCp1251(utf16, &back));
    EXPECT_EQ(back, all);
    // 0x98 survives a round trip too.
    ASSERT_TRUE(win32::Utf16leToCp1251(win32::Cp1251ToUtf16le("\x98"), &back));
    EXPECT_EQ(back, "\x98");
}

TEST(CodePage, WhatTheCodePageCannotHoldFailsAtItsOffset) {
    struct Case {
        const char* what;
        std::string utf8;
        size_t bad;
    } cases[] = {
        {"a CJK character", "ab\xe4\xb8\xad", 2},
        {"an emoji", "x\xf0\x9f\x98\x80", 1},
        {"a Latin-1 letter outside the code page", "\xc3\xa9t\xc3\xa9", 0},
        {"a cut sequence", "ok\xd0", 2},
        {"a stray continuation byte", "\x80", 0},
        {"an overlong slash", "a\xc0\xaf", 1},
        {"an encoded surrogate", "\xed\xa0\x80", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = "kept";
        size_t bad = 99;
        EXPECT_FALSE(win32::Utf8ToCp1251(c.utf8, &out, &bad));
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(out, "kept");
    }
    struct Case16 {
        const char* what;
        std::string bytes;
        size_t bad;
    } cases16[] = {
        {"a CJK character", std::string("a\0\x2d\x4e", 4), 2},
        {"a surrogate pair", std::string("\x3d\xd8\x00\xde", 4), 0},
        {"an odd byte count", std::string("a\0b", 3), 2},
    };
    for (const Case16& c : cases16) {
        SCOPED_TRACE(c.what);
        std::string out = "kept";
        size_t bad = 99;
        EXPECT_FALSE(win32::Utf16leToCp1251(c.bytes, &out, &bad));
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
