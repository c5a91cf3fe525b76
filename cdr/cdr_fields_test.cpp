/*
 * Checks that the packed telephone-record fields convert between text and raw bytes, and that they
 * filter and sort correctly. A test packs record bytes, loads a value from text or from a record,
 * and then compares the field with raw bytes or with another field. Against raw bytes the
 * operators give filter answers, while between two fields they give the sort order. Column
 * position, mask and shift come from the header, from SetStrLen or from call arguments, so they
 * must be in place before a comparison. Buffers are pre-filled or cut to exact size so that a
 * stray write or read shows up.
 */
#include "cdr/cdr_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Sets only the three members these tests rely on. In the flag tests p1 is the bit mask; in the
// mask tests p1 is the mask and p2 the right shift.
CHeaderItem Header(uint8_t type, uint8_t p1, uint8_t p2) {
    CHeaderItem h;
    h.m_bType = type;
    h.m_bParam1 = p1;
    h.m_bParam2 = p2;
    return h;
}

// Packs a digit text high nibble first into a heap block of exactly its bytes, so that a read
// past the digits is caught by the sanitizer build.
std::vector<unsigned char> Packed(const std::string& digits) {
    // Rounds up, so "031" takes two bytes, 0x03 0x10, with a zero low nibble as filler. The text
    // must hold only the characters 0 to 9, because nothing here checks it.
    std::vector<unsigned char> out((digits.size() + 1) / 2, 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        unsigned char d = static_cast<unsigned char>(digits[i] - '0');
        out[i / 2] |= (i % 2 == 0) ? static_cast<unsigned char>(d << 4) : d;
    }
    return out;
}

// The pointer belongs to the vector, so the vector must outlive every use of it.
const char* Chars(const std::vector<unsigned char>& v) {
    return reinterpret_cast<const char*>(v.data());
}

// Bin2Unl into a fresh buffer with the given room; the text written, the result, the room left.
template <class F>
std::string Unl(F& f, int a, intptr_t b, const unsigned char* raw, char sep, unsigned size,
                int* result = nullptr, unsigned* left = nullptr) {
    // Zero filling guarantees a terminator even when Bin2Unl writes nothing, so the conversion to
    // std::string at the end yields "" in that case.
    std::vector<char> out(size + 8, '\0');
    // Bin2Unl lowers this variable as it writes, so a copy is passed and handed back through left.
    unsigned room = size;
    int r = f.Bin2Unl(out.data(), a, b, room, raw, sep);
    if (result != nullptr) {
        *result = r;
    }
    if (left != nullptr) {
        *left = room;
    }
    return out.data();
}

// ---- CcdrBCDField: packing and text ----

TEST(BCDField, Str2BCDPacksWithAndWithoutLeadingNibble) {
    struct Case {
        const char* text;
        bool lead;
        // Output bytes to fill: digits beyond them are dropped and unused bytes become zero. With
        // a leading nibble "1234" becomes 0,1,2,3,4 and a filler, which is 0x01 0x23 0x40.
        int len;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"123", false, 3, {0x12, 0x30, 0x00}},
        {"123", true, 3, {0x01, 0x23, 0x00}},
        {"1234", true, 3, {0x01, 0x23, 0x40}},
        {"123456", false, 2, {0x12, 0x34}},  // at most len bytes
        {"", false, 2, {0x00, 0x00}},
    };
    CcdrBCDField f;
    for (const auto& c : cases) {
        unsigned char out[8];
        // The 0xEE filling makes the byte at index len a sentinel: if it changes, Str2BCD wrote
        // past the length it was given.
        std::memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(0, f.Str2BCD(c.text, 0, out, c.lead, c.len)) << c.text;
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out)) << c.text;
        EXPECT_EQ(0xEE, out[c.len]) << c.text;
    }
    unsigned char out[2];
    EXPECT_EQ(kFieldBadArg, f.Str2BCD(nullptr, 0, out, false, 2));
    EXPECT_EQ(kFieldBadArg, f.Str2BCD("1", 0, nullptr, false, 2));
    // Two digits share a byte and an odd one takes a whole byte, so 5 and 6 digits both need 3.
    EXPECT_EQ(3, f.CalcBCDLen(5));
    EXPECT_EQ(3, f.CalcBCDLen(6));
}

TEST(BCDField, Str2BinSetsWidthAndBothPackings) {
    CcdrBCDField f;
    EXPECT_EQ(0, f.Str2Bin("12345"));
    // The value is kept twice: 0x12 0x34 0x50 starts at a high nibble, and 0x01 0x23 0x45 starts
    // at a low nibble. The second lines up with a column that begins at an odd digit.
    EXPECT_EQ(5u, f.m_nWidth);
    EXPECT_EQ(3u, f.m_nValueBytes);
    EXPECT_EQ(0x12, f.m_abValue[0]);
    EXPECT_EQ(0x50, f.m_abValue[2]);
    EXPECT_EQ(0x01, f.m_abShifted[0]);
    EXPECT_EQ(0x45, f.m_abShifted[2]);
    // Forty digits is the longest accepted text; the 41-digit one below is refused.
    EXPECT_EQ(0, f.Str2Bin(std::string(40, '9').c_str()));
    EXPECT_EQ(40u, f.m_nWidth);

    // This known value has to be loaded before the refused calls, because the checks after them
    // prove that it survived.
    f.Str2Bin("77");
    EXPECT_EQ(kFieldBadArg, f.Str2Bin(nullptr));
    EXPECT_EQ(kFieldNoRoom, f.Str2Bin(""));
    EXPECT_EQ(kFieldNoRoom, f.Str2Bin(std::string(41, '1').c_str()));
    EXPECT_EQ(kFieldNoRoom, f.Str2Bin("12345", 2, nullptr));
    EXPECT_EQ(2u, f.m_nWidth);  // a refused text leaves the value as it was
    EXPECT_EQ(0x77, f.m_abValue[0]);

    CcdrBCDField g;
    g = "031";
    EXPECT_EQ(3u, g.m_nWidth);
    EXPECT_EQ(0x03, g.m_abValue[0]);
}

struct TextCase {
    const char* digits;
    // n is the number of digits to print, and split is the index of the digit where the second
    // column starts. For 6 digits with split 3, digits 0 to 2 and 3 to 5 each get their own
    // separator.
    unsigned n, split;
    char sep;
    const char* text;
};

TEST(BCDField, Bin2UnlSplitsDigitColumns) {
    // Longer than the 20 digits that one call prints, so the cases using it exercise the cut.
    const std::string d25 = "1234567890123456789012345";
    const TextCase cases[] = {
        {"031256", 6, 3, '|', "031|256|"},  // Lac and DN as two columns
        {"031256", 6, 0, '|', "031256|"},
        {"031256", 3, 3, '|', "031||"},  // DN of no digits keeps its column
        {"031256", 0, 0, '|', "|"},
        {"031256", 6, 3, '\0', "256"},  // without a separator: the digits from split on
        {"031256", 6, 0, '\0', "031256"},
        {"031256", 6, 9, '|', "031256|"},  // a split beyond the digits inserts nothing
        // The room limit drops digits, never separators: 20 digits alone, 18 with a split.
        {d25.c_str(), 25, 0, '|', "12345678901234567890|"},
        {d25.c_str(), 25, 5, '|', "12345|6789012345678|"},
        {d25.c_str(), 25, 20, '|', "12345678901234567890||"},
        {d25.c_str(), 25, 0, '\0', "12345678901234567890"},
    };
    for (const TextCase& c : cases) {
        CcdrBCDField f;
        std::vector<unsigned char> bcd = Packed(c.digits);
        int result = 0;
        unsigned left = 0;
        std::string text =
            Unl(f, static_cast<int>(c.n), c.split, bcd.data(), c.sep, 64, &result, &left);
        EXPECT_EQ(c.text, text) << c.digits << " " << c.n << "/" << c.split;
        // On success the result is the separator itself, so 0 is the normal answer when no
        // separator is asked for.
        EXPECT_EQ(static_cast<signed char>(c.sep), result);
        // The room drops by the characters written; the terminator is not subtracted.
        EXPECT_EQ(64u - text.size(), left);
    }
}

TEST(BCDField, BCD2StrRespectsSmallRooms) {
    CcdrBCDField f;
    std::vector<unsigned char> bcd = Packed("031256");
    struct Case {
        // The room includes the terminator, so 2 leaves space for one digit. Without a separator
        // the three digits before the split are used up first: 5 is 3 skipped, 1 digit and the
        // terminator, and 7 is the least that shows all of "256".
        unsigned room;
        char sep;
        const char* text;  // null: nothing written at all
    } cases[] = {
        {0, '|', nullptr},
        {1, '|', ""},
        {2, '|', "0"},
        {3, '|', "03"},
        // Without a separator the skipped digits count against the room too.
        {3, '\0', ""},
        {5, '\0', "2"},
        {7, '\0', "256"},
    };
    for (const auto& c : cases) {
        char out[16];
        // The '#' filling tells an untouched buffer (room 0) from one that received just a
        // terminator (room 1).
        std::memset(out, '#', sizeof(out));
        unsigned room = c.room;
        EXPECT_EQ(0, f.BCD2Str(out, 6, 3, room, bcd.data(), c.sep));
        if (c.text == nullptr) {
            EXPECT_EQ('#', out[0]);
        } else {
            EXPECT_STREQ(c.text, out) << c.room;
            EXPECT_EQ('#', out[c.room]) << c.room;  // nothing past the room
        }
        // The room is unsigned, so subtracting too much would wrap to a huge value and fail this
        // check.
        EXPECT_LE(room, c.room);
    }
    unsigned room = 8;
    char out[8];
    EXPECT_EQ(kFieldBadArg, f.BCD2Str(nullptr, 6, 3, room, bcd.data(), '|'));
    EXPECT_EQ(kFieldBadArg, f.BCD2Str(out, 6, 3, room, nullptr, '|'));
}

TEST(BCDField, Bin2UnlReportsAFullOutput) {
    CcdrBCDField f;
    std::vector<unsigned char> bcd = Packed("031256");
    int result = 0;
    // Preset to a nonzero value, so the 0 expected below shows that the call really used up the
    // room.
    unsigned left = 1;
    EXPECT_EQ("", Unl(f, 6, 3, bcd.data(), '|', 8, &result, &left));
    EXPECT_LT(result, 0);
    EXPECT_EQ(0u, left);
    // The text has 8 characters, yet a room of 8 failed above because the terminator must fit as
    // well. With 9 it succeeds and 1 is left, since the terminator is not deducted.
    EXPECT_EQ("031|256|", Unl(f, 6, 3, bcd.data(), '|', 9, &result, &left));
    EXPECT_EQ('|', result);
    EXPECT_EQ(1u, left);
}

TEST(BCDField, File2StrAndOtherTextForms) {
    CcdrBCDField f;
    std::vector<unsigned char> bcd = Packed("031256");
    // Holds the longest value, 40 digits, and its terminator.
    char out[41];
    EXPECT_EQ(0, f.File2Str(out, Chars(bcd), sizeof(out), 3, 3));
    EXPECT_STREQ("256", out);
    EXPECT_EQ(0, f.File2Str(out, Chars(bcd), sizeof(out), 0, 3));
    EXPECT_STREQ("031", out);
    // A size of 3 leaves two digits and the terminator, although six digits were asked for.
    EXPECT_EQ(0, f.File2Str(out, Chars(bcd), 3, 0, 6));
    EXPECT_STREQ("03", out);
    EXPECT_EQ(kFieldBadArg, f.File2Str(out, Chars(bcd), sizeof(out), -1, 3));
    EXPECT_EQ(0, f.Bin2Str(6, Chars(bcd)));
    EXPECT_STREQ("031256", f.m_szText);
    // Bin2Txt prints the value held by the field, not record bytes, so a value is loaded first.
    f.Str2Bin("4455");
    EXPECT_EQ(0, f.Bin2Txt(out, sizeof(out)));
    EXPECT_STREQ("4455", out);
    EXPECT_EQ(kFieldBadArg, f.Bin2Txt(nullptr, 8));
}

// ---- CcdrBCDField: pattern tests ----

struct PatternCase {
    const char* value;
    unsigned first, count;
    // Expected answers for IsTop, IsEnd and IsMiddle, in that order. Those methods return 0 for a
    // match, hence the "== 0" in the loops below.
    bool top, end, middle;  // expected matches
};

TEST(BCDField, PatternTestsOnADigitColumn) {
    // Lac 031 then DN 256: the run 0,3,1,2,5,6, held in exactly three bytes.
    std::vector<unsigned char> run = Packed("031256");
    std::vector<unsigned char> six = Packed("123456");
    // The column starts at a high nibble here. "13" fails even though both digits occur, because a
    // match needs neighbouring digits, and a value longer than the column matches nowhere.
    const PatternCase onSix[] = {
        {"12", 0, 6, true, false, true},   {"56", 0, 6, false, true, true},
        {"34", 0, 6, false, false, true},  {"123456", 0, 6, true, true, true},
        {"67", 0, 6, false, false, false}, {"1234567", 0, 6, false, false, false},
        {"13", 0, 6, false, false, false}, {"6", 0, 6, false, true, true},
        {"1", 0, 6, true, false, true},
    };
    for (const PatternCase& c : onSix) {
        CcdrBCDField f;
        ASSERT_EQ(0, f.Str2Bin(c.value));
        EXPECT_EQ(c.top, f.IsTop(Chars(six), c.first, c.count) == 0) << c.value;
        EXPECT_EQ(c.end, f.IsEnd(Chars(six), c.first, c.count) == 0) << c.value;
        EXPECT_EQ(c.middle, f.IsMiddle(Chars(six), c.first, c.count) == 0) << c.value;
    }
    // The same tests with DN starting at a low nibble. "12" is found by IsMiddle because it spans
    // the last digit of Lac and the first of DN. "1256" also stands in the run but is refused,
    // being longer than DN's three digits.
    const PatternCase onRun[] = {
        {"031", 0, 3, true, true, true},  // Lac
        {"03", 0, 3, true, false, true},
        {"0312", 0, 3, false, false, false},  // longer than Lac: DN's digits are not read
        {"25", 3, 3, true, false, true},      // DN after an odd-length Lac
        {"256", 3, 3, true, true, true},
        {"56", 3, 3, false, true, true},
        {"2", 3, 3, true, false, true},
        {"3", 3, 3, false, false, true},  // DN's contains test also searches Lac's digits
        {"12", 3, 3, false, false, true},
        {"2560", 3, 3, false, false, false},
        {"1256", 3, 3, false, false, false},
    };
    for (const PatternCase& c : onRun) {
        CcdrBCDField f;
        ASSERT_EQ(0, f.Str2Bin(c.value));
        EXPECT_EQ(c.top, f.IsTop(Chars(run), c.first, c.count) == 0) << c.value;
        EXPECT_EQ(c.end, f.IsEnd(Chars(run), c.first, c.count) == 0) << c.value;
        EXPECT_EQ(c.middle, f.IsMiddle(Chars(run), c.first, c.count) == 0) << c.value;
    }
    CcdrBCDField f;
    f.Str2Bin("1");
    // An empty column contains nothing, even though the run itself does hold a 1.
    EXPECT_EQ(-1, f.IsMiddle(Chars(run), 0, 0));
    // A missing record counts as no match, which for these methods means any nonzero result.
    EXPECT_NE(0, f.IsTop(nullptr, 0, 3));
    EXPECT_NE(0, f.IsEnd(nullptr, 0, 3));
    EXPECT_NE(0, f.IsMiddle(nullptr, 0, 3));
    CcdrBCDField empty;  // no value: nothing matches
    EXPECT_NE(0, empty.IsTop(Chars(run), 0, 3));
}

// The masked difference keeps its sign when a column starts at an odd digit.
TEST(BCDField, MaskMemCmpReturnsTheMaskedDifference) {
    std::vector<unsigned char> run = Packed("031256");
    CcdrBCDField f;
    f.Str2Bin("5");
    EXPECT_EQ(3, f.MaskMemCmp(Chars(run), 3, 1));            // 5 against DN's first digit 2
    // Digit 2 sits in a high nibble, so the difference is 0x40 rather than 4. The size of the
    // result thus depends on where the column starts; only its sign and zero are comparable
    // between columns.
    EXPECT_EQ(0x50 - 0x10, f.MaskMemCmp(Chars(run), 2, 1));  // 5 against 1, high nibbles
    EXPECT_GT(f.MaskMemCmp(Chars(run), 3, 3), 0);            // 500 against 256
    f.Str2Bin("2");
    EXPECT_EQ(0, f.MaskMemCmp(Chars(run), 3, 1));
    f.Str2Bin("3");
    EXPECT_LT(f.MaskMemCmp(Chars(run), 4, 1), 0);  // 3 against 5
    EXPECT_EQ(kFieldBadArg, f.MaskMemCmp(nullptr, 0, 1));
    EXPECT_EQ(kFieldBadArg, f.MaskMemCmp(Chars(run), 0, 0));
    // Digits 39 and 40 would pass the 40-digit limit. The run is just three bytes long, so the
    // refusal has to come before any read.
    EXPECT_EQ(kFieldNoRoom, f.MaskMemCmp(Chars(run), 39, 2));
    const unsigned char a[2] = {0x12, 0x3F}, b[2] = {0x12, 0x34};
    // This form takes one mask for the leading bytes and one for the last. Under 0xF0 the last
    // bytes 0x3F and 0x34 both give 0x30, so they are equal; under 0xFF the result is the second
    // argument minus the first, 0x3F - 0x34 = 11.
    EXPECT_EQ(0, f.MaskMemCmp(b, a, 0xFF, 0xF0, 2));
    EXPECT_EQ(0x0F - 0x04, f.MaskMemCmp(b, a, 0xFF, 0xFF, 2));
    EXPECT_EQ(0, f.MaskMemCmp(b, a, 0x0F, 0xFF, 1));  // one byte: the first mask only
}

// ---- CcdrBCDField: comparisons ----

TEST(BCDField, ComparisonsWithinTheColumnDigits) {
    struct Case {
        const char* run;
        unsigned first, count;
        const char* value;
        // Digits are compared from the left, not as numbers: "5" against 256 counts as 500 and is
        // greater, and "5" against 612 is smaller.
        int order;  // sign of value - record
    } cases[] = {
        {"031256", 3, 3, "5", 1},   // ">=5" on DN 256 after Lac 031: dropped
        {"031612", 3, 3, "5", -1},  // DN 612: kept
        {"031500", 3, 3, "5", 0},   // a shorter value compares as if filled with zeros
        {"031256", 3, 3, "256", 0},
        {"031256", 3, 3, "2560", 1},  // longer than the column:
                                      // never equal
        {"031256", 0, 3, "031", 0},
        {"031256", 0, 3, "04", 1},
        {"031256", 0, 3, "0312", 1},
        {"123456", 0, 6, "123456", 0},
        {"123456", 0, 6, "12", -1},
        {"0312", 3, 1, "2", 0},
        {"031", 3, 0, "5", 1},  // an empty DN: any value is greater
    };
    for (const auto& c : cases) {
        CcdrBCDField f;
        f = c.value;
        // Tells the field which digits of the record to compare with; the value alone does not say
        // where its column lies.
        f.SetStrLen(c.first, c.count);
        std::vector<unsigned char> run = Packed(c.run);
        const char* raw = Chars(run);
        EXPECT_EQ(c.order == 0, f == raw) << c.run << " " << c.value;
        EXPECT_EQ(c.order < 0, f < raw) << c.run << " " << c.value;
        EXPECT_EQ(c.order <= 0, f <= raw) << c.run << " " << c.value;
        EXPECT_EQ(c.order > 0, f > raw) << c.run << " " << c.value;
        EXPECT_EQ(c.order >= 0, f >= raw) << c.run << " " << c.value;
        // Subtracting a raw record tells only equal (0) from different (1). For "5" against 612 it
        // gives 1 although the value is smaller, so it must not be used for ordering.
        EXPECT_EQ(c.order == 0 ? 0 : 1, f - raw) << c.run << " " << c.value;
    }
    CcdrBCDField f;
    f = "5";
    f.SetStrLen(0, 1);
    // Typed as const char* so that the raw-record operators are chosen. With no record, == and
    // both inclusive comparisons are false, and the subtraction reports a difference.
    const char* none = nullptr;
    EXPECT_FALSE(f == none);
    EXPECT_FALSE(f <= none);
    EXPECT_FALSE(f >= none);
    EXPECT_EQ(1, f - none);
}

TEST(BCDField, SortKeysCopyExactlyTheColumnDigits) {
    // DN after an odd-length Lac: the key is DN's digits alone, from a high nibble.
    std::vector<unsigned char> run = Packed("031256");
    CcdrBCDField dn, lac;
    EXPECT_EQ(0, dn.File2Type(Chars(run), 3, 3, nullptr));
    EXPECT_EQ(0x25, dn.m_abValue[0]);
    EXPECT_EQ(0x60, dn.m_abValue[1]);
    EXPECT_EQ(0x00, dn.m_abValue[2]);
    // Three digits round up to two bytes, and the byte after them is expected to be zero.
    EXPECT_EQ(2u, dn.m_nValueBytes);
    EXPECT_EQ(0, lac.File2Type(Chars(run), 0, 3, nullptr));
    EXPECT_EQ(0x03, lac.m_abValue[0]);
    // Lac's last digit shares the byte 0x12 with DN's first, so the low nibble has to be masked
    // off. Otherwise rows with the same Lac would sort apart by their DN.
    EXPECT_EQ(0x10, lac.m_abValue[1]);  // not DN's first digit
    EXPECT_EQ(0x00, lac.m_abValue[2]);

    // Keys of rows with different Lacs order by DN alone.
    struct Row {
        const char* run;
        // Number of leading Lac digits to skip. The rows mix odd and even starts: "99256" begins
        // DN at a high nibble, the others at a low one, and keys must still compare as equal for
        // equal DNs.
        unsigned lac;
    } rows[] = {{"031612", 3}, {"99256", 2}, {"0312561", 3}, {"1256", 1}};
    std::vector<CcdrBCDField> keys(4);
    for (int i = 0; i < 4; ++i) {
        // This vector dies at the end of each pass, so the comparisons after the loop work only
        // because File2Type copies the digits into the key.
        std::vector<unsigned char> bytes = Packed(rows[i].run);
        unsigned count = static_cast<unsigned>(std::strlen(rows[i].run)) - rows[i].lac;
        ASSERT_EQ(0, keys[i].File2Type(Chars(bytes), static_cast<int>(rows[i].lac),
                                       static_cast<int>(count), nullptr));
    }
    EXPECT_GT(keys[0] - keys[1], 0);  // 612 after 256
    EXPECT_TRUE(keys[1] == keys[3]);  // 256 and 256
    EXPECT_EQ(0, keys[1] - keys[3]);
    EXPECT_TRUE(keys[1] < keys[2]);  // 256 before 2561
    EXPECT_TRUE(keys[1] <= keys[3]);
    EXPECT_FALSE(keys[0] <= keys[1]);

    CcdrBCDField f;
    EXPECT_EQ(kFieldBadArg, f.File2Type(nullptr, 0, 3, nullptr));
    // The digit limit applies to sort keys too: 41 is refused before the three-byte run is
    // overread.
    EXPECT_EQ(kFieldNoRoom, f.File2Type(Chars(run), 0, 41, nullptr));
}

TEST(BCDField, CopyLeavesTheComparedDigitCountOut) {
    CcdrBCDField a(Header(10, 1, 0));
    a = "0312";
    a.SetStrLen(3, 5);
    // The copy takes over the start digit, the width and the value but resets m_nLast to 0. Call
    // SetStrLen on a copy before comparing it with a raw record.
    CcdrBCDField b(a);
    EXPECT_EQ(3u, b.m_nFirst);
    EXPECT_EQ(4u, b.m_nWidth);
    EXPECT_EQ(0u, b.m_nLast);
    EXPECT_EQ(2u, b.m_nValueBytes);
    // Comparing two fields uses their values, so the copy is equal even with its column length
    // cleared.
    EXPECT_TRUE(b == a);
    CcdrBCDField c;
    c = a;
    EXPECT_EQ(0u, c.m_nLast);
    EXPECT_EQ(10, c.m_header.m_bType);
    EXPECT_EQ(0, std::memcmp(a.m_abShifted, c.m_abShifted, sizeof(a.m_abShifted)));
    EXPECT_EQ(0, a.GetMaxFieldSize());
}

// ---- CcdrByteFlag ----

TEST(ByteFlag, Bin2TblWritesOneColumnPerMask) {
    const int masks[] = {1, 2, 4, 8, 16, 32, 64, 128, 0};
    // The mask list travels through the same integer argument that carries the split for digit
    // columns. It ends at a zero entry, and the array must stay alive during the call.
    const intptr_t list = reinterpret_cast<intptr_t>(masks);
    const unsigned char b = 0x81;
    CcdrByteFlag f(Header(12, 1, 0));
    int result = 0;
    unsigned left = 0;
    EXPECT_EQ("1|0|0|0|0|0|0|1|", Unl(f, 0, list, &b, '|', 32, &result, &left));
    EXPECT_EQ('|', result);
    // Eight columns of a digit and a separator take 16 of the 32 characters.
    EXPECT_EQ(16u, left);
    EXPECT_EQ("10000001", Unl(f, 0, list, &b, '\0', 32, &result));
    EXPECT_EQ(0, result);
    const int empty[] = {0};
    EXPECT_EQ("", Unl(f, 0, reinterpret_cast<intptr_t>(empty), &b, '|', 32, &result));
    EXPECT_EQ('|', result);
    // A null list behaves like an empty one: no columns, the room untouched, and the separator
    // still returned as success.
    EXPECT_EQ("", Unl(f, 0, 0, &b, '|', 32, &result, &left));
    EXPECT_EQ('|', result);
    EXPECT_EQ(32u, left);
    // A mask of several bits needs all of them set. 0x81 & 0x81 gives the full mask, so 1, while
    // 0x81 & 0x03 gives just 0x01, so 0.
    const int both[] = {0x81, 0x03, 0};
    EXPECT_EQ("1;0;", Unl(f, 0, reinterpret_cast<intptr_t>(both), &b, ';', 32));
    // Three columns use 6 of 7 characters. They stay in the output even though the call fails, so
    // a caller must look at the result and not at the text.
    EXPECT_EQ("1|0|0|", Unl(f, 0, list, &b, '|', 7, &result));  // the fourth does not fit
    EXPECT_LT(result, 0);
}

TEST(ByteFlag, TextForms) {
    struct Case {
        // The text is "1" when (b & mask) == mask. That makes a zero mask true for any byte, as
        // the last case shows.
        unsigned mask;
        unsigned char b;
        const char* text;
    } cases[] = {
        {1, 0x81, "1"}, {2, 0x81, "0"}, {0x03, 0x01, "0"}, {0x03, 0x07, "1"}, {0, 0x00, "1"}};
    CcdrByteFlag f;
    for (const auto& c : cases) {
        char out[3];
        const char b = static_cast<char>(c.b);
        EXPECT_EQ(0, f.Bin2Str(out, c.mask, 0, 0, &b));
        EXPECT_STREQ(c.text, out) << c.mask;
        EXPECT_EQ(0, f.Bin2Str(static_cast<int>(c.mask), &b));
        EXPECT_STREQ(c.text, f.m_szText);
    }
    char out[3];
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(nullptr, 1, 0, 0, "\x01"));
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(out, 1, 0, 0, nullptr));
    // The fourth argument is the room. One byte cannot hold a digit and its terminator, whereas
    // the 0 passed in the loop above sets no limit.
    EXPECT_EQ(kFieldNoRoom, f.Bin2Str(out, 1, 0, 1, "\x01"));

    // File2Str takes its mask from the header: 0x30 has bit 0x10 set and 0x20 does not.
    CcdrByteFlag flag(Header(12, 0x10, 0));
    EXPECT_EQ(0, flag.File2Str(out, "\x30", sizeof(out), 0, 0));
    EXPECT_STREQ("1", out);
    EXPECT_EQ(0, flag.File2Str(out, "\x20", sizeof(out), 0, 0));
    EXPECT_STREQ("0", out);
    flag = "1";
    EXPECT_EQ(0, flag.Bin2Txt(out, sizeof(out)));
    EXPECT_STREQ("1", out);
    EXPECT_EQ(3, flag.GetMaxFieldSize());
}

TEST(ByteFlag, ValuesFromText) {
    // The text only decides on or off: a nonzero number stores the whole mask. "1" therefore
    // becomes 4, although it shares no bit with the mask, and text that is not a number counts as
    // zero.
    CcdrByteFlag f(Header(12, 4, 0));
    struct Case {
        const char* text;
        unsigned char value;
    } cases[] = {{"1", 4}, {"0", 0}, {"7", 4}, {"x", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(0, f.Str2Bin(c.text));
        EXPECT_EQ(c.value, f.m_bValue) << c.text;
    }
    EXPECT_EQ(kFieldBadArg, f.Str2Bin(nullptr));

    unsigned char b = 0x01;
    // The byte is changed in place and also returned: 0x01 | 0x08 = 0x09. The next two steps start
    // from that byte, so their order matters.
    EXPECT_EQ(0x09, f.Str2Bin("1", 0x08, b));
    EXPECT_EQ(0x09, b);
    EXPECT_EQ(0x09, f.Str2Bin("0", 0x02, b));
    EXPECT_EQ(0x09, f.Str2Bin("", 0x02, b));
    EXPECT_EQ(kFieldBadArg, f.Str2Bin(nullptr, 0x02, b));
}

TEST(ByteFlag, Comparisons) {
    CcdrByteFlag f(Header(12, 0x04, 0));
    f = "1";  // 0x04
    struct Case {
        unsigned char raw;
        // No case expects a negative order, because the value is the full mask and a masked byte
        // cannot exceed it. 0xFB has every bit but the tested one, so it masks to 0.
        int order;  // sign of value - (raw & mask)
    } cases[] = {{0x04, 0}, {0xFF, 0}, {0x00, 1}, {0xFB, 1}};
    for (const auto& c : cases) {
        const char raw = static_cast<char>(c.raw);
        EXPECT_EQ(c.order == 0, f == &raw) << int(c.raw);
        EXPECT_EQ(c.order < 0, f < &raw);
        EXPECT_EQ(c.order <= 0, f <= &raw);
        EXPECT_EQ(c.order > 0, f > &raw);
        EXPECT_EQ(c.order >= 0, f >= &raw);
        EXPECT_EQ(c.order == 0 ? 0 : 1, f - &raw);
    }
    const char* none = nullptr;
    EXPECT_FALSE(f == none);
    EXPECT_FALSE(f >= none);
    EXPECT_EQ(1, f - none);

    CcdrByteFlag a(Header(12, 0x04, 0)), b;
    // Loading from a record keeps the byte unmasked; the mask is applied at comparison time. The
    // left operand supplies it, which is why b can do without a header.
    a.File2Type("\x0C", 0, 0, nullptr);
    b.File2Type("\x04", 0, 0, nullptr);
    EXPECT_EQ(0x0C, a.m_bValue);  // the whole byte
    EXPECT_TRUE(a == b);          // under a's mask
    EXPECT_EQ(0, a - b);
    // A pointer to a zero byte, not a null pointer. Between two fields the subtraction is a true
    // difference, 0x04 - 0 = 4, unlike the 0 or 1 given for raw bytes.
    b.File2Type("\x00", 0, 0, nullptr);
    EXPECT_EQ(4, a - b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a <= b);
    EXPECT_EQ(kFieldBadArg, a.File2Type(nullptr, 0, 0, nullptr));
}

// ---- CcdrByteMask ----

TEST(ByteMask, GroupText) {
    struct Case {
        // The printed number is (b & mask) >> shift in decimal: 0x75 & 0xE0 is 0x60, and shifted
        // by 5 that is 3. A shift of 9 moves every bit out and gives 0.
        uint8_t mask, shift;
        unsigned char b;
        const char* text;
    } cases[] = {
        {0xE0, 5, 0x75, "3"},   {0x0F, 0, 0x75, "5"}, {0xF0, 4, 0xAB, "10"},
        {0xFF, 0, 0xFF, "255"}, {0x80, 7, 0x80, "1"}, {0xFF, 9, 0xFF, "0"},
    };
    for (const auto& c : cases) {
        CcdrByteMask f(Header(13, c.mask, c.shift));
        EXPECT_EQ(std::string(c.text) + "|", Unl(f, c.mask, c.shift, &c.b, '|', 16));
        EXPECT_EQ(c.text, Unl(f, c.mask, c.shift, &c.b, '\0', 16));
        char out[5];
        const char b = static_cast<char>(c.b);
        // Mask and shift come from the header here, while the Bin2Unl calls above receive them as
        // arguments; both routes must agree.
        EXPECT_EQ(0, f.File2Str(out, &b, sizeof(out), 0, 0));
        EXPECT_STREQ(c.text, out);
    }
    CcdrByteMask f;
    char out[5];
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(nullptr, 1, 0, 0, "\x01"));
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(out, 1, 0, 0, nullptr));
    EXPECT_EQ(0, f.Bin2Str(0x60, "\x75"));  // shifted by the mask's own trailing zeros
    EXPECT_STREQ("3", f.m_szText);
    EXPECT_EQ(5, f.GetMaxFieldSize());
}

TEST(ByteMask, ShiftByMask) {
    struct Case {
        unsigned char mask;
        int shift;
    } cases[] = {{0x01, 0}, {0x0F, 0}, {0x10, 4}, {0xE0, 5}, {0x60, 5}, {0x80, 7}, {0x00, 0}};
    // The shift is the number of zero bits below the lowest set bit, so 0x60 gives 5. A zero mask
    // has no such bit and is defined to give 0.
    for (const auto& c : cases) {
        EXPECT_EQ(c.shift, CcdrByteMask::ShiftByMask(c.mask)) << int(c.mask);
    }
}

TEST(ByteMask, ValuesFromTextAndComparisons) {
    CcdrByteMask f(Header(13, 0xE0, 5));
    EXPECT_EQ(0, f.Str2Bin("3"));
    // The number is moved up into the mask's position, 3 << 5 = 0x60, so it can be compared with
    // masked record bytes without shifting those.
    EXPECT_EQ(0x60, f.m_bValue);
    EXPECT_TRUE(f == "\x75");
    // Only the top three bits count: 0x80 stays 0x80 and 0x5F becomes 0x40. Bytes from 0x80 up
    // must compare as unsigned, or this one would rank below 0x60.
    EXPECT_TRUE(f < "\x80");
    EXPECT_TRUE(f > "\x5F");
    EXPECT_EQ(0, f - "\x7F");
    EXPECT_EQ(1, f - "\x80");
    const char* none = nullptr;
    EXPECT_FALSE(f == none);
    EXPECT_FALSE(f <= none);
    EXPECT_EQ(1, f - none);
    char out[5];
    EXPECT_EQ(0, f.Bin2Txt(out, sizeof(out)));
    EXPECT_STREQ("3", out);

    CcdrByteMask g(Header(13, 0xF0, 4));
    g = "-1";  // a signed byte, kept to 8 bits
    EXPECT_EQ(0xF0, g.m_bValue);
    // 17 << 4 is 0x110, and only 0x10 is kept. A number too large for the mask wraps without an
    // error, so this value acts like 1.
    g = "17";
    EXPECT_EQ(0x10, g.m_bValue);
    EXPECT_EQ(kFieldBadArg, g.Str2Bin(nullptr));
}

TEST(ByteMask, SortDifferenceUnderTheLeftMask) {
    struct Case {
        unsigned char left, right;
        int diff;
    } cases[] = {{0x35, 0x32, 3}, {0x32, 0x35, -3}, {0x35, 0x45, 0}};
    for (const auto& c : cases) {
        // As with flags, the left field's mask decides. 0x35 and 0x45 differ only in the high
        // nibble, which 0x0F hides, so they sort as equal.
        CcdrByteMask a(Header(13, 0x0F, 0)), b;
        const char l = static_cast<char>(c.left), r = static_cast<char>(c.right);
        a.File2Type(&l, 0, 0, nullptr);
        b.File2Type(&r, 0, 0, nullptr);
        EXPECT_EQ(c.diff, a - b);
        EXPECT_EQ(c.diff == 0, a == b);
        EXPECT_EQ(c.diff < 0, a < b);
        EXPECT_EQ(c.diff <= 0, a <= b);
    }
}

// ---- CcdrDateField ----

TEST(DateField, TextOfADate) {
    // Each part is a plain binary number, not packed digits, and the year leaves out the century,
    // which the text adds as "20". The seventh byte is not printed.
    const unsigned char d[7] = {23, 5, 1, 10, 20, 30, 0};
    CcdrDateField f(Header(11, 0, 0));
    int result = 0;
    EXPECT_EQ("2023-05-01 10:20:30|", Unl(f, 0, 0, d, '|', 32, &result));
    // Success is 0 here even with a separator, unlike the digit and flag fields, which return the
    // separator.
    EXPECT_EQ(0, result);
    EXPECT_EQ("2023-05-01 10:20:30", Unl(f, 0, 0, d, '\0', 32));
    char out[24];
    EXPECT_EQ(0, f.File2Str(out, reinterpret_cast<const char*>(d), sizeof(out), 0, 0));
    EXPECT_STREQ("2023-05-01 10:20:30", out);
    EXPECT_EQ(0, f.File2Str(out, reinterpret_cast<const char*>(d), 8, 0, 0));
    EXPECT_STREQ("2023-05", out);  // at most size bytes
    EXPECT_EQ(0, f.FileNameByField(out, sizeof(out), d));
    EXPECT_STREQ("20230501102030", out);
    EXPECT_EQ(0, f.FileNameByField(out, 7, d));
    EXPECT_STREQ("202305", out);
    EXPECT_EQ(kFieldBadArg, f.FileNameByField(nullptr, 8, d));
    EXPECT_EQ(kFieldBadArg, f.Bin2Str(out, 0, 0, 8, nullptr));
    EXPECT_EQ(24, f.GetMaxFieldSize());

    // Bytes beyond a date's range print as signed numbers and stay within the text buffer.
    const unsigned char bad[7] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0};
    EXPECT_EQ(0, f.Bin2Str(0, reinterpret_cast<const char*>(bad)));
    // The full text would be 31 characters; 23 and the terminator are kept.
    EXPECT_EQ(std::string("20-128--128--128 -128:-128:-128").substr(0, 23), f.m_szText);
    // File names show the same bytes without a sign, so 0x80 gives "128" here and "-128" in the
    // date text.
    EXPECT_EQ(0, f.FileNameByField(out, sizeof(out), bad));
    EXPECT_STREQ("20128128128128128128", out);
}

TEST(DateField, ValuesFromText) {
    struct Case {
        const char* text;
        int result;
        // Number of date bytes read. The first two characters are skipped as the century, then
        // parts are read until one is not a number, so "2023-xx-01" stops after the year. "20" is
        // accepted with no parts at all.
        int len;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"2023-05-01", 0, 3, {23, 5, 1}}, {"2023-05-01 10:20:30", 0, 6, {23, 5, 1, 10, 20, 30}},
        {"2023-05", 0, 2, {23, 5}},       {"20", 0, 0, {}},
        {"2023-xx-01", 0, 1, {23}},       {"2", kFieldBadArg, -1, {}},
        {"", kFieldBadArg, -1, {}},
    };
    for (const auto& c : cases) {
        CcdrDateField f;
        // Preset to -1 to show that a refused text leaves the length alone.
        f.m_nDateLen = -1;
        EXPECT_EQ(c.result, f.Str2Bin(c.text)) << c.text;
        EXPECT_EQ(c.len, f.m_nDateLen) << c.text;
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), f.m_abDate)) << c.text;
    }
    CcdrDateField f;
    EXPECT_EQ(kFieldBadArg, f.Str2Bin(nullptr));
    char out[7];
    EXPECT_EQ(kFieldBadArg, f.Str2Bin("2023-05-01", 7, nullptr));
    // The second argument limits the parts stored: only year and month are taken from a full date
    // and time.
    EXPECT_EQ(0, f.Str2Bin("2023-05-01 10:20:30", 2, out));
    EXPECT_EQ(2, f.m_nDateLen);
}

TEST(DateField, PartialDatesCompareAsAPrefix) {
    struct Case {
        const char* value;
        std::vector<unsigned char> raw;
        // Only as many bytes as the value holds are compared. "2023-05" has two, so any moment in
        // that May is equal to it, and a full time covers six, so the seventh byte is ignored.
        int order;  // sign of value - raw over the value's bytes
    } cases[] = {
        {"2023-05-01", {23, 5, 1, 0, 0, 0, 0}, 0},      // ">=2023-05-01" keeps 23/5/1
        {"2023-05-01", {23, 4, 30, 23, 59, 59, 0}, 1},  // and drops 23/4/30
        {"2023-05-01", {23, 5, 2, 0, 0, 0, 0}, -1},
        {"2023-05", {23, 5, 31, 12, 0, 0, 0}, 0},
        {"2023-05-01 10:20:30", {23, 5, 1, 10, 20, 31, 0}, -1},
        {"2023-05-01 10:20:30", {23, 5, 1, 10, 20, 30, 9}, 0},
    };
    for (const auto& c : cases) {
        CcdrDateField f;
        f = c.value;
        const char* raw = Chars(c.raw);
        EXPECT_EQ(c.order == 0, f == raw) << c.value;
        EXPECT_EQ(c.order < 0, f < raw) << c.value;
        EXPECT_EQ(c.order <= 0, f <= raw) << c.value;
        EXPECT_EQ(c.order > 0, f > raw) << c.value;
        EXPECT_EQ(c.order >= 0, f >= raw) << c.value;
        // The operands are reversed compared with the operators: a value later than the record
        // gives -1. Code that orders by this result has to allow for that.
        EXPECT_EQ(-c.order, f - raw) << c.value;  // raw - value
    }
    CcdrDateField f;
    f = "2023-05-01";
    const char* none = nullptr;
    EXPECT_FALSE(f == none);
    EXPECT_FALSE(f < none);
    EXPECT_FALSE(f <= none);
    EXPECT_FALSE(f > none);
    EXPECT_FALSE(f >= none);
    // A missing record gives -1 here, where the other field types give 1.
    EXPECT_EQ(-1, f - none);
}

TEST(DateField, SortComparisonOverAllSevenBytes) {
    // The two dates differ only in the seventh byte, which the filter comparison above ignores but
    // the sort must respect.
    const unsigned char a[7] = {23, 5, 1, 10, 0, 0, 1}, b[7] = {23, 5, 1, 10, 0, 0, 2};
    CcdrDateField x, y;
    EXPECT_EQ(0, x.File2Type(reinterpret_cast<const char*>(a), 0, 0, nullptr));
    EXPECT_EQ(0, y.File2Type(reinterpret_cast<const char*>(b), 0, 0, nullptr));
    // Between two fields the subtraction is left minus right, the opposite direction from
    // subtracting a raw record.
    EXPECT_EQ(-1, x - y);
    EXPECT_EQ(1, y - x);
    EXPECT_TRUE(x < y);
    EXPECT_TRUE(x <= y);
    EXPECT_FALSE(x == y);
    CcdrDateField z(x);
    EXPECT_TRUE(z == x);
    EXPECT_EQ(0, z - x);
    EXPECT_EQ(kFieldBadArg, x.File2Type(nullptr, 0, 0, nullptr));
    char out[24];
    EXPECT_EQ(0, x.Bin2Txt(out, sizeof(out)));
    EXPECT_STREQ("2023-05-01 10:00:00", out);
}

}  // namespace
