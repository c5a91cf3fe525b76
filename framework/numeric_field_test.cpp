/*
 * These tests pin down the two numeric field templates: CIntelDigit over a single byte, and
 * CMPCDigit over big-endian columns whose width may be narrower than the stored type. Most tests
 * build a field from a header, feed it text or raw bytes, and check the return code, the text and
 * the stored value together. For CMPCDigit the header's first parameter fixes the byte count or
 * the radix, so the header has to be in place before Str2Bin or Bin2Type is called. The last two
 * tests put fields into a growing vector and check which Bin2Tbl overload a call reaches.
 */
#include "framework/numeric_field.h"

#include "framework/vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Byte = CIntelDigit<unsigned char>;
using Short = CMPCDigit<unsigned short>;
using Int = CMPCDigit<unsigned int>;

// Sets only the type and the two parameters; a test that needs a column name assigns a heap copy
// to m_lpszName itself.
CHeaderItem Header(uint8_t type, uint8_t p1, uint8_t p2) {
    CHeaderItem h;
    h.m_bType = type;
    h.m_bParam1 = p1;
    h.m_bParam2 = p2;
    return h;
}

// The pointer views the vector's own storage, so it is valid only while that vector lives and is
// not resized.
const char* Raw(const std::vector<unsigned char>& bytes) {
    return reinterpret_cast<const char*>(bytes.data());
}

// Appends one unl field to a fresh buffer of the given size; returns the text and the room left.
template <class F>
std::string Unl(F& f, int a, intptr_t b, const std::vector<unsigned char>& raw, char sep,
                unsigned size, int* result, unsigned* roomLeft) {
    // One byte more than the room reported to the field, zero-filled, so the text read back is
    // terminated even if the field uses up the whole room.
    std::vector<char> out(size + 1, '\0');
    // Bin2Unl takes the room by reference and lowers it, so a variable is passed and what remains
    // is handed back afterwards.
    unsigned room = size;
    *result = f.Bin2Unl(out.data(), a, b, room, raw.empty() ? nullptr : raw.data(), sep);
    *roomLeft = room;
    return out.data();
}

// ---- CIntelDigit<unsigned char> ----

TEST(IntelDigit, Str2BinCutsToOneByte) {
    // The number is reduced modulo 256: 300 - 256 = 44, 256 becomes 0 and -1 becomes 255. In
    // "12abc" parsing stops at the first character that is not a digit.
    struct Case {
        const char* text;
        int result;
    } cases[] = {{"300", 44}, {"0", 0}, {"255", 255}, {"256", 0}, {"-1", 255}, {"12abc", 12}};
    for (const Case& c : cases) {
        Byte f;
        EXPECT_EQ(c.result, f.Str2Bin(c.text)) << c.text;
        EXPECT_EQ(c.result, f.m_value) << c.text;
    }
    Byte f;
    EXPECT_EQ(kFieldBadArg, f.Str2Bin(nullptr));
}

TEST(IntelDigit, Bin2StrRadixAndNoByteNumber) {
    // The width argument acts as a radix: 200 is c8 in 16 (12 * 16 + 8), while 0 and 99 both give
    // decimal. Without raw bytes the fallback number is printed in the same radix, so 125 gives
    // 7d.
    struct Case {
        int w;
        int fallback;
        bool hasRaw;
        unsigned char raw;
        const char* text;
    } cases[] = {
        {0, 0, true, 200, "200"},  {10, 0, true, 200, "200"}, {16, 0, true, 200, "c8"},
        {2, 0, true, 5, "101"},    {99, 0, true, 200, "200"}, {0, 125, false, 0, "125"},
        {16, 125, false, 0, "7d"},
    };
    for (const Case& c : cases) {
        Byte f;
        char out[34];
        EXPECT_EQ(0, f.Bin2Str(out, c.w, c.fallback, sizeof(out), c.hasRaw ? &c.raw : nullptr));
        EXPECT_STREQ(c.text, out) << c.w;
    }
    Byte f;
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(nullptr, 10, 0, 8, nullptr));
    // A caller's size is respected: nothing is cut.
    char small[3] = "xx";
    // 200 needs four bytes with its terminator, so a size of 3 is refused and the old "xx" is
    // replaced by an empty text.
    const unsigned char big = 200;
    EXPECT_EQ(kFieldNoRoom, f.Bin2Str(small, 10, 0, 3, &big));
    EXPECT_STREQ("", small);
}

// An ID column prints its element identifier (param2) when it is given no bytes.
TEST(IntelDigit, File2StrUsesTheHeaderParameters) {
    Byte id(Header(7, 0, 116));
    char out[34];
    EXPECT_EQ(0, id.File2Str(out, nullptr, sizeof(out), 0, 0));
    EXPECT_STREQ("116", out);
    // Here param1 is the radix, so the byte 0x2a prints as "2a" and not as 42.
    Byte hex(Header(7, 16, 0));
    const char raw[1] = {'\x2a'};
    EXPECT_EQ(0, hex.File2Str(out, raw, 0, 0, 0));  // size 0: the 32-byte bound
    EXPECT_STREQ("2a", out);
}

TEST(IntelDigit, Bin2UnlWithAndWithoutSeparator) {
    Byte f(Header(7, 0, 0));
    int result;
    unsigned room;
    // Two characters are taken from a room of 16, which leaves 14; the terminator is not deducted.
    EXPECT_EQ("7|", Unl(f, 0, 0, {7}, '|', 16, &result, &room));
    EXPECT_EQ(0, result);
    EXPECT_EQ(14u, room);
    // The field's own text buffer holds the number alone, because the separator is appended only
    // to the caller's output.
    EXPECT_STREQ("7", f.GetText(0));
    EXPECT_EQ("255", Unl(f, 0, 0, {255}, '\0', 16, &result, &room));
    EXPECT_EQ(13u, room);
    // No room for the separator: reported, not passed over.
    EXPECT_EQ("255", Unl(f, 0, 0, {255}, '|', 4, &result, &room));
    // With a room of 4 the digits and their terminator fit exactly. The one byte left can hold
    // only the terminator, so the separator fails, the digits stay and the room drops to 0.
    EXPECT_LT(result, 0);
    EXPECT_EQ(0u, room);
    // Three bytes cannot hold "255" and its terminator, so here the number itself fails and
    // nothing is written.
    EXPECT_EQ("", Unl(f, 0, 0, {255}, '|', 3, &result, &room));
    EXPECT_LT(result, 0);
}

TEST(IntelDigit, Bin2TxtNeedsThirtyFourCharacters) {
    Byte f;
    f.Str2Bin("77");
    char out[40];
    // The limit is on the size given, not on the text: "77" would need only three bytes, yet 33 is
    // refused.
    EXPECT_EQ(kFieldNoRoom, f.Bin2Txt(out, 33));
    EXPECT_EQ(kFieldBadArg, f.Bin2Txt(nullptr, 34));
    EXPECT_EQ(0, f.Bin2Txt(out, 34));
    EXPECT_STREQ("77", out);
}

TEST(IntelDigit, ComparisonsWithRawBytes) {
    // The diff column is the real difference, value minus raw, not just its sign: 200 - 5 = 195.
    // Read as a signed byte, 200 would be -56 and every ordering in that row would flip.
    struct Case {
        unsigned char value, raw;
        bool eq, lt, le, gt, ge;
        int diff;
    } cases[] = {
        {5, 5, true, false, true, false, true, 0},
        {4, 5, false, true, true, false, false, -1},
        {200, 5, false, false, false, true, true, 195},  // unsigned, not signed bytes
    };
    for (const Case& c : cases) {
        Byte f;
        f.m_value = c.value;
        const char raw[1] = {static_cast<char>(c.raw)};
        EXPECT_EQ(c.eq, f == raw);
        EXPECT_EQ(c.lt, f < raw);
        EXPECT_EQ(c.le, f <= raw);
        EXPECT_EQ(c.gt, f > raw);
        EXPECT_EQ(c.ge, f >= raw);
        EXPECT_EQ(c.diff, f - raw);
    }
    // Against a null pointer all five comparisons are false, so !(f < raw) does not imply f >=
    // raw. Subtraction gives -1, the same number as a genuine difference of one.
    Byte f;
    const char* none = nullptr;
    EXPECT_FALSE(f == none);
    EXPECT_FALSE(f < none);
    EXPECT_FALSE(f <= none);
    EXPECT_FALSE(f > none);
    EXPECT_FALSE(f >= none);
    EXPECT_EQ(-1, f - none);
}

TEST(IntelDigit, ComparisonsBetweenFields) {
    Byte a, b;
    a.m_value = 3;
    b.m_value = 10;
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a == b);
    // The subtraction is done in int, so 3 - 10 is -7 and does not wrap to 249.
    EXPECT_EQ(-7, a - b);
    EXPECT_EQ(7, b - a);
    b.m_value = 3;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(0, a - b);
}

TEST(IntelDigit, ValueAccess) {
    Byte f;
    unsigned char out = 0;
    // 513 is 2 * 256 + 1, so one byte keeps 1; the field stores it as well, and the additions
    // below start from there.
    EXPECT_EQ(0, f.Str2Value("513", 0, 0, 0, &out, 0));
    EXPECT_EQ(1, out);
    const unsigned char b = 0xFE;
    EXPECT_EQ(0, f.AddValue(&b, 1));
    EXPECT_EQ(0xFF, f.m_value);  // 1 + 0xFE
    EXPECT_EQ(0, f.AddValue(&b, 1));
    EXPECT_EQ(0xFD, f.m_value);  // wraps modulo 256
    // A null operand adds nothing and still returns 0, whereas Type2Bin and Bin2Type answer null
    // with kFieldBadArg.
    EXPECT_EQ(0, f.AddValue(nullptr, 1));
    EXPECT_EQ(0xFD, f.m_value);
    EXPECT_EQ(0, f.Type2Bin(&out, 1));
    EXPECT_EQ(0xFD, out);
    EXPECT_EQ(kFieldBadArg, f.Type2Bin(nullptr, 1));
    EXPECT_EQ(kFieldBadArg, f.Bin2Type(nullptr, 0, 0, 0));
    // Bin2Type replaces the value instead of adding to it, so GetValue then gives 0xFE.
    EXPECT_EQ(0, f.Bin2Type(&b, 0, 0, 0));
    EXPECT_EQ(0, f.GetValue(&out));
    EXPECT_EQ(0xFE, out);
}

// ---- CMPCDigit ----

TEST(MPCDigit, ByteCountAndRadixRules) {
    // One parameter carries two meanings. From 1 up to the size of the type it is a byte count and
    // the radix is 10; above that, up to 31, it is a radix and the column has full width. So 3
    // means three bytes for Int but radix 3 for Short. 0, -1 and 32 give full width in decimal.
    struct Case {
        int w, intBytes, intRadix, shortBytes, shortRadix;
    } cases[] = {
        {0, 4, 10, 2, 10},  {1, 1, 10, 1, 10},  {2, 2, 10, 2, 10},  {3, 3, 10, 2, 3},
        {4, 4, 10, 2, 4},   {5, 4, 5, 2, 5},    {16, 4, 16, 2, 16}, {31, 4, 31, 2, 31},
        {32, 4, 10, 2, 10}, {-1, 4, 10, 2, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.intBytes, Int::ByteCount(c.w)) << c.w;
        EXPECT_EQ(c.intRadix, Int::Radix(c.w)) << c.w;
        EXPECT_EQ(c.shortBytes, Short::ByteCount(c.w)) << c.w;
        EXPECT_EQ(c.shortRadix, Short::Radix(c.w)) << c.w;
    }
    EXPECT_EQ(4, Int().m_nBytes);
    EXPECT_EQ(2, Short().m_nBytes);
    // The constructor applies the same rule to param1, so 3 narrows the column while 16 leaves all
    // four bytes.
    EXPECT_EQ(3, Int(Header(9, 3, 0)).m_nBytes);
    EXPECT_EQ(4, Int(Header(9, 16, 0)).m_nBytes);
}

// w and scale are passed to Bin2Str as its two number arguments; raw holds the column's bytes,
// most significant first.
struct PrintCase {
    int w, scale;
    std::vector<unsigned char> raw;
    const char* text;
};

// Narrow columns are extended with zeros: the single byte 0xFF prints 255, and only a full
// four-byte value can print negative in decimal. A scale of 100 gives two decimals, 10 gives a
// whole number, and -1 leaves the number unscaled.
TEST(MPCDigit, UnsignedIntText) {
    const PrintCase cases[] = {
        {3, 0, {0x00, 0x01, 0x02}, "258"},
        {16, 0, {0x00, 0x00, 0x01, 0x00}, "100"},  // full width, hexadecimal
        {0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},    // radix 10 is a signed 32-bit number
        {10, 0, {0x80, 0x00, 0x00, 0x00}, "-2147483648"},
        {16, 0, {0xFF, 0xFF, 0xFF, 0xFF}, "ffffffff"},
        {1, 0, {0xFF, 0x11}, "255"},
        {0, 100, {0x00, 0x00, 0x03, 0xDB}, "0.99"},  // 987 / 1000
        {0, 10, {0x00, 0x00, 0x03, 0xDB}, "9"},      // 987 / 100, integer
        {0, -1, {0x00, 0x00, 0x03, 0xDB}, "987"},
        {0, 100, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967.29"},  // the scaled forms are unsigned
    };
    for (const PrintCase& c : cases) {
        Int f;
        char out[32];
        EXPECT_EQ(0, f.Bin2Str(out, c.w, c.scale, sizeof(out), c.raw.data())) << c.text;
        EXPECT_STREQ(c.text, out);
        // Bin2Str also sets the field's width from w: a fresh Int starts with four bytes and has
        // three after a call with 3.
        EXPECT_EQ(Int::ByteCount(c.w), f.m_nBytes);
    }
}

TEST(MPCDigit, UnsignedShortText) {
    // A two-byte value always fits a positive int, so 0xFFFF prints 65535 where the four-byte form
    // prints -1. In the last row 3 is a radix for Short, and 5 is 1 * 3 + 2, printed as "12".
    const PrintCase cases[] = {
        {2, 0, {0x01, 0x02}, "258"},   {16, 0, {0x01, 0x02}, "102"}, {16, 0, {0xFF, 0xFF}, "ffff"},
        {0, 0, {0xFF, 0xFF}, "65535"}, {1, 0, {0x07, 0xFF}, "7"},    {3, 0, {0x00, 0x05}, "12"},
    };
    for (const PrintCase& c : cases) {
        Short f;
        char out[32];
        EXPECT_EQ(0, f.Bin2Str(out, c.w, c.scale, sizeof(out), c.raw.data())) << c.text;
        EXPECT_STREQ(c.text, out);
    }
}

TEST(MPCDigit, Bin2StrRefusesNullAndSmallOutputs) {
    Int f;
    // 0x3039 is 12345, five digits, so six bytes are the smallest size that succeeds.
    const unsigned char raw[4] = {0, 0, 0x30, 0x39};
    char out[32];
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(nullptr, 0, 0, 32, raw));
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(out, 0, 0, 32, nullptr));
    EXPECT_EQ(kFieldNoRoom, f.Bin2Str(out, 0, 0, 5, raw));  // "12345" needs 6
    EXPECT_STREQ("", out);
    EXPECT_EQ(kFieldNoRoom, f.Bin2Str(out, 0, 100, 4, raw));  // "12.35" needs 6
    EXPECT_EQ(0, f.Bin2Str(out, 0, 0, 6, raw));
    EXPECT_STREQ("12345", out);
    // Size 0 into the field's own buffer: bounded by that buffer.
    EXPECT_EQ(0, f.Bin2Str(f.m_szText, 0, 0, 0, raw));
    EXPECT_STREQ("12345", f.m_szText);
    // The form without an output pointer prints into the field's own buffer, which GetText then
    // returns.
    EXPECT_EQ(0, f.Bin2Str(0, raw));
    EXPECT_STREQ("12345", f.GetText(0));
}

TEST(MPCDigit, Bin2UnlWithAndWithoutSeparator) {
    Int pulses(Header(9, 3, 0));
    int result;
    unsigned room;
    // The fourth byte, 9, lies beyond the three-byte column and does not reach the text. Four
    // characters out of 32 leave 28.
    EXPECT_EQ("258|", Unl(pulses, 3, 0, {0, 1, 2, 9}, '|', 32, &result, &room));
    EXPECT_EQ(0, result);
    EXPECT_EQ(28u, room);
    EXPECT_EQ("258", Unl(pulses, 3, 0, {0, 1, 2, 9}, '\0', 32, &result, &room));
    Int dur(Header(9, 0, 100));
    EXPECT_EQ("0.99;", Unl(dur, 0, 100, {0, 0, 3, 0xDB}, ';', 32, &result, &room));
    EXPECT_EQ(kFieldBadArg, dur.Bin2Unl(nullptr, 0, 0, room, nullptr, '|'));
    // The unscaled text "987" needs four bytes, so a room of 3 fails, nothing is written and the
    // room is set to 0.
    EXPECT_EQ("", Unl(dur, 0, 0, {0, 0, 3, 0xDB}, '|', 3, &result, &room));
    EXPECT_LT(result, 0);
    EXPECT_EQ(0u, room);
}

TEST(MPCDigit, Str2BinKeepsPatternAndBigEndianValue) {
    Int f(Header(9, 3, 0));
    // On success Str2Bin returns the column's byte count, not the number it parsed as CIntelDigit
    // does.
    EXPECT_EQ(3, f.Str2Bin("258"));
    EXPECT_STREQ("258", f.m_szPattern);
    // Looks at m_value in memory: the bytes stand in file order from the first one, and the byte a
    // three-byte column leaves unused is zero. Reading m_value as a plain integer on a
    // little-endian machine would not give 258.
    const unsigned char* v = reinterpret_cast<const unsigned char*>(&f.m_value);
    EXPECT_EQ(0x00, v[0]);
    EXPECT_EQ(0x01, v[1]);
    EXPECT_EQ(0x02, v[2]);
    EXPECT_EQ(0x00, v[3]);
    EXPECT_EQ(4, Int().Str2Bin("1"));
    Short s;
    EXPECT_EQ(2, s.Str2Bin("70000"));  // 0x11170: the low two bytes
    v = reinterpret_cast<const unsigned char*>(&s.m_value);
    EXPECT_EQ(0x11, v[0]);
    EXPECT_EQ(0x70, v[1]);
    // The pattern keeps 31 characters and a terminator; a longer text is cut without an error and
    // the call still returns the width.
    std::string longText(40, '7');
    EXPECT_EQ(3, f.Str2Bin(longText.c_str()));
    EXPECT_EQ(std::string(31, '7'), f.m_szPattern);
    EXPECT_EQ(kFieldBadArg, f.Str2Bin(nullptr));
}

// The three tests report failure differently. IsTop gives 1 when the pattern occurs later in the
// text and -1 when it is absent; IsEnd gives -1 when it occurs earlier and -6 when it is absent;
// IsInside gives 0 or 1. Only 0 means a match in all three.
struct PatternCase {
    uint8_t param1;
    const char* pattern;
    std::vector<unsigned char> raw;
    int top, end, inside;
};

// IsEnd tests the end of the text (1212 ends with 12), and a narrow column is printed over its
// own bytes only: the byte after a 3-byte column is never part of the text.
TEST(MPCDigit, PatternTests) {
    // 0x04BC is 1212. In the three-byte rows the text is 258; taking in the fourth byte would give
    // 0x010209, which is 66057.
    const PatternCase cases[] = {
        {0, "12", {0x00, 0x00, 0x04, 0xBC}, 0, 0, 0},   // 1212
        {0, "21", {0x00, 0x00, 0x04, 0xBC}, 1, -1, 0},  // occurs inside only
        {0, "3", {0x00, 0x00, 0x04, 0xBC}, -1, -6, 1},  // absent
        {0, "1212", {0x00, 0x00, 0x04, 0xBC}, 0, 0, 0},
        {0, "12121", {0x00, 0x00, 0x04, 0xBC}, -1, -6, 1},  // longer than the value
        {3, "258", {0x00, 0x01, 0x02, 0x09}, 0, 0, 0},
        {3, "58", {0x00, 0x01, 0x02, 0x09}, 1, 0, 0},
        {3, "66057", {0x00, 0x01, 0x02, 0x09}, -1, -6, 1},  // the 4-byte reading
        {3, "2580", {0x00, 0x01, 0x02, 0x09}, -1, -6, 1},
        {0, "-1", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
    };
    for (const PatternCase& c : cases) {
        Int f(Header(9, c.param1, 0));
        f.Str2Bin(c.pattern);
        // The pattern tests have to print the raw bytes to search them, so the width and value are
        // saved here to show that the field itself is left as it was.
        signed char bytes = f.m_nBytes;
        unsigned value = f.m_value;
        EXPECT_EQ(c.top, f.IsTop(Raw(c.raw), 0, 0)) << c.pattern;
        EXPECT_EQ(c.end, f.IsEnd(Raw(c.raw), 0, 0)) << c.pattern;
        EXPECT_EQ(c.inside, f.IsInside(Raw(c.raw), 0, 0)) << c.pattern;
        EXPECT_EQ(bytes, f.m_nBytes);
        EXPECT_EQ(value, f.m_value);
    }
    Int f;
    f.Str2Bin("1");
    EXPECT_EQ(kFieldBadArg, f.IsTop(nullptr, 0, 0));
    // For IsEnd this code equals the -6 of an absent pattern, so a caller cannot tell the two
    // apart by the result.
    EXPECT_EQ(kFieldBadArg, f.IsEnd(nullptr, 0, 0));
    EXPECT_EQ(kFieldBadArg, f.IsInside(nullptr, 0, 0));
}

TEST(MPCDigit, ComparisonsWithRawBytesFollowTheColumnWidth) {
    struct Case {
        uint8_t param1;
        const char* value;
        std::vector<unsigned char> raw;
        int order;  // sign of value - raw
    } cases[] = {
        {0, "258", {0x00, 0x00, 0x01, 0x02}, 0},
        {0, "255", {0x00, 0x00, 0x01, 0x00}, -1},  // numeric, not text order
        {0, "4294967295", {0x80, 0x00, 0x00, 0x00}, 1},
        {3, "258", {0x00, 0x01, 0x02, 0x77}, 0},  // the byte after the column is not read
        {3, "259", {0x00, 0x01, 0x02, 0x00}, 1},
        {1, "7", {0x07, 0xFF}, 0},
    };
    for (const auto& c : cases) {
        Int f(Header(9, c.param1, 0));
        // Has to follow construction with the header, because the width from param1 decides which
        // bytes of the value are filled and later compared.
        f.Str2Bin(c.value);
        const char* raw = Raw(c.raw);
        EXPECT_EQ(c.order == 0, f == raw) << c.value;
        EXPECT_EQ(c.order < 0, f < raw) << c.value;
        EXPECT_EQ(c.order <= 0, f <= raw) << c.value;
        EXPECT_EQ(c.order > 0, f > raw) << c.value;
        EXPECT_EQ(c.order >= 0, f >= raw) << c.value;
        // The sign is the reverse of CIntelDigit's: for 255 against 256 the order is -1 and f -
        // raw gives 1. Code that sorts by this result must allow for it.
        EXPECT_EQ(-c.order, f - raw) << c.value;  // raw - value
    }
    Short s;
    s.Str2Bin("300");
    // 0x012C is 256 + 44 = 300, the value as a big-endian column stores it.
    const unsigned char r[2] = {0x01, 0x2C};
    EXPECT_TRUE(s == reinterpret_cast<const char*>(r));
    Int f;
    const char* none = nullptr;
    EXPECT_FALSE(f == none);
    EXPECT_FALSE(f < none);
    EXPECT_FALSE(f <= none);
    EXPECT_FALSE(f > none);
    EXPECT_FALSE(f >= none);
    EXPECT_EQ(-1, f - none);
}

TEST(MPCDigit, ComparisonsBetweenFieldsUseTheFullWidth) {
    Int a, b;
    // 255 is stored as 00 00 00 FF and 256 as 00 00 01 00, so the order comes out right only if
    // the higher bytes are weighed first.
    a.Str2Bin("255");
    b.Str2Bin("256");
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a == b);
    // Between two fields the sign is the usual one, left minus right, unlike the form that takes
    // raw bytes.
    EXPECT_EQ(-1, a - b);
    EXPECT_EQ(1, b - a);
    b.Str2Bin("255");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a < b);
    EXPECT_EQ(0, a - b);
}

TEST(MPCDigit, AddValueWrapsAtTheColumnWidth) {
    // The carry runs between bytes but is dropped at the column's edge: in two bytes 0xFFFF + 2 is
    // 0x10001 and leaves 0x0001, while in four bytes 0x0000FFFF + 1 becomes 0x00010000.
    struct Case {
        uint8_t param1;
        std::vector<unsigned char> value, add, sum;
    } cases[] = {
        {2, {0xFF, 0xFF}, {0x00, 0x02}, {0x00, 0x01}},
        {1, {0xFF}, {0x02}, {0x01}},
        {0, {0x00, 0x00, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x01}, {0x00, 0x01, 0x00, 0x00}},
        {0, {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x02}, {0x00, 0x00, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        Int f(Header(9, c.param1, 0));
        EXPECT_EQ(0, f.Bin2Type(c.value.data(), 0, 0, 0));
        EXPECT_EQ(0, f.AddValue(c.add.data(), 0));
        // The 0xAA filler shows how far Type2Bin writes.
        unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(0, f.Type2Bin(out, 0));
        EXPECT_EQ(0, std::memcmp(out, c.sum.data(), c.sum.size()));
        // A full-width column fills the whole array, so there is no following byte to look at.
        if (c.sum.size() < 4) {
            EXPECT_EQ(0xAA, out[c.sum.size()]);  // nothing past the column's bytes
        }
    }
    Short s;
    const unsigned char v[2] = {0xFF, 0xFE}, one[2] = {0x00, 0x03};
    s.Bin2Type(v, 0, 0, 0);
    s.AddValue(one, 0);
    // The literal begins with a zero byte, so this holds only because the comparison goes by width
    // and not by string length.
    EXPECT_TRUE(s == "\x00\x01");
    EXPECT_EQ(0, s.AddValue(nullptr, 0));
    EXPECT_TRUE(s == "\x00\x01");
}

TEST(MPCDigit, ValueAccess) {
    Int f(Header(9, 3, 0));
    unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, f.Str2Value("258", 0, 0, 0, out, 0));
    EXPECT_EQ(0x00, out[0]);
    EXPECT_EQ(0x01, out[1]);
    EXPECT_EQ(0x02, out[2]);
    EXPECT_EQ(0xAA, out[3]);  // a 3-byte column receives 3 bytes
    // Starts as all ones to show that GetValue writes the whole four-byte value, its unused zero
    // byte included, whereas the three-byte store above left the fourth byte alone.
    unsigned all = 0xFFFFFFFF;
    EXPECT_EQ(0, f.GetValue(&all));
    EXPECT_EQ(0, std::memcmp(&all, "\x00\x01\x02\x00", 4));
    EXPECT_EQ(kFieldBadArg, f.Type2Bin(nullptr, 0));
    EXPECT_EQ(kFieldBadArg, f.Bin2Type(nullptr, 0, 0, 0));
    EXPECT_EQ(kFieldBadArg, f.Str2Value(nullptr, 0, 0, 0, out, 0));

    Short s;
    unsigned char two[2];
    // 513 is 0x0201, stored with the high byte first.
    EXPECT_EQ(0, s.Str2Value("513", 0, 0, 0, two, 0));
    EXPECT_EQ(0x02, two[0]);
    EXPECT_EQ(0x01, two[1]);
}

TEST(MPCDigit, File2StrAndBin2Txt) {
    Int dur(Header(9, 0, 100));
    char out[32];
    EXPECT_EQ(0, dur.File2Str(out, "\x00\x00\x03\xDB", sizeof(out), 0, 0));
    EXPECT_STREQ("0.99", out);

    Int f;
    f.Str2Bin("256");
    unsigned before = f.m_value;
    // A size of 32 also becomes the width argument; 32 is outside the radix range, so the text is
    // decimal.
    EXPECT_EQ(0, f.Bin2Txt(out, sizeof(out)));
    EXPECT_STREQ("256", out);
    EXPECT_EQ(0, f.Bin2Txt(out, 16));  // w := size selects radix 16
    EXPECT_STREQ("100", out);
    EXPECT_EQ(before, f.m_value);
    EXPECT_EQ(4, f.m_nBytes);
    // With a size of 3 only the bytes 01 00 00 are read, which is 65536 and needs six characters
    // with the terminator.
    f.Str2Bin("16777216");  // 01 00 00 00
    before = f.m_value;
    EXPECT_EQ(kFieldNoRoom, f.Bin2Txt(out, 3));  // 3 bytes: 65536 does not fit in 3
    EXPECT_STREQ("", out);
    EXPECT_EQ(before, f.m_value);
    // Printing with a width of 3 would leave a three-byte field, so Bin2Txt has to put the width
    // back even when it fails.
    EXPECT_EQ(4, f.m_nBytes);
}

TEST(MPCDigit, CopyAssignmentCopiesEverything) {
    CHeaderItem h = Header(9, 3, 0);
    // The name must be a heap block from strdup, because the header frees it.
    h.m_lpszName = strdup("Pulses");
    Int a(h);
    a.Str2Bin("77");
    // Prints 258 into the text buffer while the pattern stays "77", so a copy that mixed up the
    // two buffers would show.
    a.Bin2Str(3, reinterpret_cast<const unsigned char*>("\x00\x01\x02"));
    Int b;
    b = a;
    EXPECT_STREQ("Pulses", b.GetName());
    // Two fields sharing one name block would both free it.
    EXPECT_NE(a.GetName(), b.GetName());
    EXPECT_EQ(3, b.m_nBytes);
    EXPECT_EQ(a.m_value, b.m_value);
    EXPECT_STREQ("77", b.m_szPattern);
    EXPECT_STREQ("258", b.m_szText);
    Int c(a);
    EXPECT_STREQ("Pulses", c.GetName());
    EXPECT_EQ(3, c.m_nBytes);
}

}  // namespace

// Fields live in the framework's vectors, which move their cells with realloc: a field must
// keep its name, text and value through every move.
TEST(NumericFields, SurviveMovesInAClassVector) {
    CSClassVector<Int> cells;
    for (int i = 0; i < 40; ++i) {
        CHeaderItem h = Header(9, 3, 0);
        std::string name = "col" + std::to_string(i);
        h.m_lpszName = strdup(name.c_str());
        Int f(h);
        // The largest value, 39000, fits easily in the three-byte column, so nothing is cut.
        f.Str2Bin(std::to_string(i * 1000).c_str());
        f.m_strValue = name.c_str();
        // Stops the test on a failed add, since the second loop expects all 40 cells to exist.
        ASSERT_GE(cells.Add(f), 0);
    }
    // Runs only after the last add, so the early cells have been through every growth of the
    // vector.
    for (unsigned i = 0; i < 40; ++i) {
        Int& f = cells.GetAt(i);
        std::string name = "col" + std::to_string(i);
        EXPECT_STREQ(name.c_str(), f.GetName());
        EXPECT_STREQ(name.c_str(), f.GetValueText());
        EXPECT_EQ(3, f.m_nBytes);
        // Type2Bin writes three bytes and Bin2Str(3, ...) reads three, so the value goes from the
        // field to raw bytes and back to text.
        unsigned char bytes[4] = {};
        EXPECT_EQ(0, f.Type2Bin(bytes, 0));
        EXPECT_EQ(0, f.Bin2Str(3, bytes));
        EXPECT_EQ(std::to_string(i * 1000), f.GetText(0));
    }
}

// A class's own Bin2Tbl does not hide the base's slot-5 form.
TEST(NumericFields, BaseBin2TblStaysCallable) {
    Int f;
    Byte b;
    char out[8] = "";
    unsigned room = sizeof(out);
    const unsigned char raw[4] = {0, 0, 0, 9};
    // The unsigned literals choose the base's overload; plain 0 below chooses the class's own. The
    // two differ only in argument types, so changing a literal changes which function runs.
    EXPECT_EQ(0, f.Bin2Tbl(out, 0u, 0u, room, raw, '|'));  // the base's slot: nothing
    EXPECT_EQ(0, b.Bin2Tbl(out, 0u, 0u, room, raw, '|'));
    EXPECT_STREQ("", out);
    EXPECT_EQ(0, f.Bin2Tbl(out, 0, 0, room, raw, '|'));  // the class's own conversion
    // Only the number is written; this conversion does not append the separator it was given.
    EXPECT_STREQ("9", out);
}
