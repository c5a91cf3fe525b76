/*
 * Pins down the runtime functions where Windows behaviour is easy to get wrong: missing
 * terminators, -1 results, bit patterns of negative numbers, and truncated path parts. Most tests
 * walk a table of cases and use SCOPED_TRACE to name the failing row. Buffers are often filled
 * with '#' beforehand, so that both a missing write and a write too far can be seen.
 */
#include "platform/win32/crt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The text is always "ab-12", five characters, so the counts 6, 5 and 4 sit on either side of the
// two limits: room for the zero, room for the text only, and too little room.
TEST(Snprintf, WindowsResultAndTermination) {
    struct Case {
        const char* name;
        size_t count;
        int result;
        const char* written;  // the first count bytes after the call (or up to the zero)
        bool terminated;
    } cases[] = {
        {"fits with room", 10, 5, "ab-12", true},
        {"fits with its zero exactly", 6, 5, "ab-12", true},
        {"fits only without its zero", 5, 5, "ab-12", false},
        {"too long by one", 4, -1, "ab-1", false},
        {"too long", 2, -1, "ab", false},
        {"no room", 0, -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(_snprintf(buf, c.count, "%s-%d", "ab", 12), c.result);
        size_t n = std::strlen(c.written);
        EXPECT_EQ(std::string(buf, n), c.written);
        if (c.terminated) {
            EXPECT_EQ(buf[n], '\0');
        } else {
            // The byte after the written text must still hold the fill, which proves that neither
            // a zero nor an extra character was stored.
            EXPECT_EQ(buf[n], '#') << "terminated or wrote past count";
        }
    }
    // With a null buffer the result is the length alone, without the zero: 5 for "12345".
    EXPECT_EQ(_snprintf(nullptr, 0, "%d", 12345), 5) << "measuring";
    EXPECT_EQ(_snprintf(nullptr, 4, "%d", 1), -1);
}

// The record layout below gives the 0 flag together with a precision, which printf ignores;
// the compiler's format check says so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(Snprintf, IvcRecordLayoutFillsItsThirtyThreeBytes) {
    // A 33-byte meter record: 32 characters and the zero.
    char record[33];
    std::memset(record, '#', sizeof record);
    int n = _snprintf(record, sizeof record, "%01.2d%10.10s %013.13u%05.5u ", 1, "4951234567", 125u,
                      7u);
    // 2 digits, 10 characters, a space, 13 digits, 5 digits and a space add up to 32, leaving the
    // last byte for the zero.
    EXPECT_EQ(n, 32);
    EXPECT_STREQ(record, "014951234567 000000000012500007 ");
    // A type of three digits makes 33 characters: they fill the record with no zero after them.
    std::memset(record, '#', sizeof record);
    EXPECT_EQ(_snprintf(record, sizeof record, "%01.2d%10.10s %013.13u%05.5u ", 100, "4951234567",
                        125u, 7u),
              33);
    // The length is given explicitly because the record has no zero to stop at.
    EXPECT_EQ(std::string(record, 33), "1004951234567 000000000012500007 ");
}

#pragma GCC diagnostic pop

TEST(Strings, DupAndCaseInsensitiveCompare) {
    char* copy = _strdup("Выгрузка");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Выгрузка");
    // The copy comes from malloc, so it is released with free and not with delete.
    std::free(copy);
    EXPECT_EQ(_strdup(nullptr), nullptr);

    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int sign;  // of _strnicmp(a, b, n); _stricmp when n is 0
    } cases[] = {
        {"I20050101.AMA", "i20050101.ama", 0, 0},
        {"abc", "ABD", 0, -1},
        {"abd", "ABC", 0, 1},
        {"ab", "abc", 0, -1},
        {"", "", 0, 0},
        {"_", "A", 0, -1},        // folds to lower case: '_' < 'a'
        {"\xC0", "\xE0", 0, -1},  // bytes above 127 are not folded, and compare unsigned
        {"\xE0", "a", 0, 1},
        {"Log\\Dir", "log\\dIR", 0, 0},
        {"abcX", "ABCy", 3, 0},
        {"abA", "ABCy", 3, -1},
    };
    // Only the sign of a comparison is promised, so results are reduced to -1, 0 or 1 before they
    // are checked.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        if (c.n == 0) {
            EXPECT_EQ(sign(_stricmp(c.a, c.b)), c.sign);
            // Swapping the arguments must flip the sign, which also checks each row from the other
            // side.
            EXPECT_EQ(sign(_stricmp(c.b, c.a)), -c.sign);
        } else {
            EXPECT_EQ(sign(_strnicmp(c.a, c.b, c.n)), c.sign);
        }
    }
    // This is tested apart from the table because n equal to 0 there selects _stricmp; a limit of
    // 0 compares nothing and reports equality.
    EXPECT_EQ(_strnicmp("abc", "xyz", 0), 0);
}

// Each row goes through both _itoa and _ltoa, which must agree because the long is taken as a
// 32-bit number. INT_MIN matters since its magnitude, 2147483648, does not fit an int.
TEST(NumberText, RadixTenIsSignedOtherRadixesAreTheBitPattern) {
    struct Case {
        int value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {-1, 10, "-1"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MAX, 10, "2147483647"},
        {static_cast<int>(3000000000u), 10, "-1294967296"},  // as an unsigned number over 2^31
        {-1, 16, "ffffffff"},
        {255, 16, "ff"},
        {-1, 2, "11111111111111111111111111111111"},
        {8, 8, "10"},
        {35, 36, "z"},
        {-2, 8, "37777777776"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
        // The longest text here is 32 binary digits and a zero, 33 bytes.
        char buf[40];
        EXPECT_EQ(_itoa(c.value, buf, c.radix), buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(_ltoa(c.value, buf, c.radix), buf);
        EXPECT_STREQ(buf, c.text);
    }
    // The buffer starts with text, so an empty result shows that a bad radix really clears it.
    char buf[8] = "keep";
    for (int radix : {0, 1, 37, -10}) {
        // errno is reset on each round; otherwise EINVAL left by the previous radix would satisfy
        // the check.
        errno = 0;
        EXPECT_EQ(_itoa(5, buf, radix), buf);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(_itoa(5, nullptr, 10), nullptr);
}

// Signed and unsigned results differ only for negative values in radix 10: -1 is "-1" or
// "18446744073709551615", yet sixteen f digits either way in radix 16. 4294967296 is one more than
// 32 bits hold, so it goes past the short path for small decimal numbers.
TEST(NumberText, SixtyFourBitConversions) {
    struct Case {
        int64_t value;
        int radix;
        const char* signedText;
        const char* unsignedText;
    } cases[] = {
        {0, 10, "0", "0"},
        {4294967296LL, 10, "4294967296", "4294967296"},
        {INT64_MIN, 10, "-9223372036854775808", "9223372036854775808"},
        {-1, 10, "-1", "18446744073709551615"},
        {-1, 16, "ffffffffffffffff", "ffffffffffffffff"},
        {INT64_MAX, 36, "1y2p0ij32e8e7", "1y2p0ij32e8e7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signedText);
        char buf[70];
        EXPECT_EQ(_i64toa(c.value, buf, c.radix), buf);
        EXPECT_STREQ(buf, c.signedText);
        EXPECT_EQ(_ui64toa(static_cast<uint64_t>(c.value), buf, c.radix), buf);
        EXPECT_STREQ(buf, c.unsignedText);
    }
}

// Covers where parsing stops and what is returned without digits: "0x1A" gives 0 because base 10
// stops at the x, and numbers of twenty nines are clamped to the nearest limit instead of
// wrapping.
TEST(NumberText, Atoi64) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"12345678901", 12345678901LL},
        {"  -42|x", -42},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
        {"0x1A", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_atoi64(c.text), c.value);
    }
    EXPECT_EQ(_atoi64(nullptr), 0);
}

// The rows cover mixed separators, a drive without a separator after it, dots in folder names, and
// names that begin or end with a dot. ".profile" is all extension with an empty name, since the
// last dot always starts the extension.
TEST(SplitPath, PartsOfAPath) {
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* fname;
        const char* ext;
    } cases[] = {
        {"c:\\ru2000\\install\\mn\\bin\\ltu_cln.exe", "c:", "\\ru2000\\install\\mn\\bin\\",
         "ltu_cln", ".exe"},
        {"/work/build/host", "", "/work/build/", "host", ""},
        {"D:data/ama\\i0101.ama", "D:", "data/ama\\", "i0101", ".ama"},
        {"01_01_05.unl", "", "", "01_01_05", ".unl"},
        {"archive.tar.gz", "", "", "archive.tar", ".gz"},
        {"dir.d\\name", "", "dir.d\\", "name", ""},
        {"name.", "", "", "name", "."},
        {".profile", "", "", "", ".profile"},
        {"X:", "X:", "", "", ""},
        {"X:\\", "X:", "\\", "", ""},
        {"\\\\server\\share\\f.txt", "", "\\\\server\\share\\", "f", ".txt"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(fname, c.fname);
        EXPECT_STREQ(ext, c.ext);
    }
}

TEST(SplitPath, NullOutputsAndNullPath) {
    char fname[_MAX_FNAME] = "x", ext[_MAX_EXT] = "x";
    // Asking for the name alone shows that each output can be left out independently of the
    // others.
    _splitpath("c:\\log\\SQLlog.txt", nullptr, nullptr, fname, nullptr);
    EXPECT_STREQ(fname, "SQLlog");
    // All four buffers hold text before the call, so the empty strings prove that a null path
    // still writes every output.
    char drive[_MAX_DRIVE] = "x", dir[_MAX_DIR] = "x";
    _splitpath(nullptr, drive, dir, fname, ext);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(dir, "");
    EXPECT_STREQ(fname, "");
    EXPECT_STREQ(ext, "");
}

TEST(SplitPath, LongPartsAreCutToTheirWindowsSizes) {
    // Each output sits in a buffer of exactly its Windows size; with ASan any write past it
    // is reported, and the guard bytes after catch it in a plain build.
    struct Out {
        char dir[_MAX_DIR];
        char guard1[8];
        char fname[_MAX_FNAME];
        char guard2[8];
        char ext[_MAX_EXT];
        char guard3[8];
    };
    std::string longDir = "c:\\" + std::string(300, 'd') + "\\";
    std::string longName = std::string(300, 'n');
    std::string longExt = "." + std::string(300, 'e');
    std::string path = longDir + longName + longExt;
    Out out;
    std::memset(&out, '#', sizeof out);
    char drive[_MAX_DRIVE];
    _splitpath(path.c_str(), drive, out.dir, out.fname, out.ext);
    EXPECT_STREQ(drive, "c:");
    // The folder starts after "c:", hence the offset 2; 255 characters remain once the zero has
    // its place: the separator and 254 letters d.
    EXPECT_EQ(std::string(out.dir), longDir.substr(2, _MAX_DIR - 1));
    EXPECT_EQ(std::string(out.fname), longName.substr(0, _MAX_FNAME - 1));
    EXPECT_EQ(std::string(out.ext), longExt.substr(0, _MAX_EXT - 1));
    // A cut that put its zero one byte too far would change the first guard character.
    EXPECT_EQ(std::string(out.guard1, 8), "########");
    EXPECT_EQ(std::string(out.guard2, 8), "########");
    EXPECT_EQ(std::string(out.guard3, 8), "########");
}

}  // namespace
