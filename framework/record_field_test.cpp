/*
 * These tests check what every field inherits: ownership of the header's name, the value text,
 * copying, and the defaults of the virtual operations. Several compare name pointers as well as
 * texts, because a field must hold its own heap copy, yet must not reallocate it when handed its
 * own header or assigned to itself. The last test covers BoundedItoa, the conversion with a size
 * check, on its own.
 */
#include "framework/record_field.h"

#include <gtest/gtest.h>

#include "framework/numeric_field.h"

namespace {

// The name is duplicated because the header frees it, so a string literal must not be stored
// directly; null is kept as null.
CHeaderItem Header(uint8_t type, uint8_t p1, uint8_t p2, const char* name) {
    CHeaderItem h;
    h.m_bType = type;
    h.m_bParam1 = p1;
    h.m_bParam2 = p2;
    h.m_lpszName = name != nullptr ? strdup(name) : nullptr;
    return h;
}

TEST(RecordField, HeaderConstructorDuplicatesTheName) {
    CHeaderItem h = Header(9, 3, 100, "Pulses");
    CRecordField f(h);
    EXPECT_EQ(9, f.m_header.m_bType);
    EXPECT_EQ(3, f.m_header.m_bParam1);
    EXPECT_EQ(100, f.m_header.m_bParam2);
    ASSERT_NE(nullptr, f.GetName());
    // Separate blocks are needed because the header and the field each free their own name.
    EXPECT_NE(h.m_lpszName, f.GetName());
    EXPECT_STREQ("Pulses", f.GetName());
    EXPECT_EQ(0u, f.m_nSpare1);
    EXPECT_EQ(0u, f.m_nSpare2);
    // An empty value text is reported as null, not as "".
    EXPECT_EQ(nullptr, f.GetValueText());
}

TEST(RecordField, NullNameStaysNullThroughGetHeader) {
    CRecordField f(Header(7, 0, 0, nullptr));
    EXPECT_EQ(nullptr, f.GetName());
    // Starts with a name so that the null must replace it; a copy that skipped null names would
    // leave "old" behind.
    CHeaderItem out = Header(1, 2, 3, "old");
    f.GetHeader(out);
    EXPECT_EQ(7, out.m_bType);
    EXPECT_EQ(0, out.m_bParam1);
    EXPECT_EQ(nullptr, out.m_lpszName);
}

TEST(RecordField, OwnHeaderIsNeitherCopiedNorFreed) {
    CRecordField f(Header(10, 1, 0, "Lac"));
    const char* name = f.GetName();
    // The field compares addresses and skips the assignment, so the name block stays where it was
    // and the pointer taken above remains valid.
    f.SetHeader(f.m_header);
    EXPECT_EQ(name, f.GetName());
    f.GetHeader(f.m_header);
    EXPECT_EQ(name, f.GetName());
    EXPECT_STREQ("Lac", f.GetName());
}

TEST(RecordField, SetHeaderReplacesTheName) {
    CRecordField f(Header(10, 1, 0, "Lac"));
    // The header is a temporary that is gone after this statement, so the name checked below must
    // be the field's own copy.
    f.SetHeader(Header(11, 4, 5, "DateTimeStart"));
    EXPECT_EQ(11, f.m_header.m_bType);
    EXPECT_EQ(4, f.m_header.m_bParam1);
    EXPECT_EQ(5, f.m_header.m_bParam2);
    EXPECT_STREQ("DateTimeStart", f.GetName());
    f.SetHeader(Header(7, 0, 0, nullptr));
    EXPECT_EQ(nullptr, f.GetName());
}

TEST(RecordField, FreeDropsNameAndTextButKeepsTheValue) {
    // A numeric field is used because the base class has no value of its own that could survive
    // Free.
    CIntelDigit<unsigned char> f(Header(7, 0, 0, "ID"));
    // The value text and the binary value are separate members: Free empties the first and leaves
    // the second at 42.
    f.m_strValue = "42";
    f.Str2Bin("42");
    EXPECT_STREQ("42", f.GetValueText());
    EXPECT_EQ(0, f.Free());
    EXPECT_EQ(nullptr, f.GetName());
    EXPECT_EQ(nullptr, f.GetValueText());
    EXPECT_EQ(42, f.m_value);
    EXPECT_EQ(7, f.m_header.m_bType);
    f.SetHeader(Header(7, 16, 0, "Len"));
    EXPECT_STREQ("Len", f.GetName());
}

TEST(RecordField, AssignmentCopiesHeaderTextAndSpareWords) {
    CRecordField a(Header(8, 2, 0, "Cause"));
    a.m_strValue = "17";
    a.m_nSpare1 = 5;
    a.m_nSpare2 = 6;
    // The target already owns a name, which the assignment has to replace.
    CRecordField b(Header(9, 0, 0, "other"));
    b = a;
    EXPECT_EQ(8, b.m_header.m_bType);
    EXPECT_EQ(2, b.m_header.m_bParam1);
    EXPECT_NE(a.GetName(), b.GetName());
    EXPECT_STREQ("Cause", b.GetName());
    EXPECT_STREQ("17", b.GetValueText());
    EXPECT_EQ(5u, b.m_nSpare1);
    EXPECT_EQ(6u, b.m_nSpare2);

    const char* name = b.GetName();
    // Assigning through a reference still reaches the address check in operator=, so the name
    // keeps its block and the text is not lost.
    CRecordField& alias = b;
    b = alias;
    EXPECT_EQ(name, b.GetName());
    EXPECT_STREQ("17", b.GetValueText());

    CRecordField c(a);
    EXPECT_STREQ("Cause", c.GetName());
    EXPECT_STREQ("17", c.GetValueText());
}

// The base's own operations touch nothing and answer 0 or null.
TEST(RecordField, DefaultsDoNothing) {
    CRecordField f(Header(0, 0, 0, nullptr));
    // The text and the room are watched together: each call must return 0 and leave both
    // unchanged.
    char out[8] = "keep";
    unsigned room = 4;
    const unsigned char raw[2] = {1, 2};
    EXPECT_EQ(0, f.Bin2Unl(out, 1, 2, room, raw, '|'));
    EXPECT_EQ(0, f.Bin2Tbl(out, 1u, 2u, room, raw, '|'));
    EXPECT_EQ(0, f.FileNameByField(out, sizeof(out), raw));
    EXPECT_EQ(0, f.File2Str(out, "x", 8, 0, 0));
    EXPECT_EQ(0, f.Str2Bin("12"));
    EXPECT_EQ(0, f.GetMaxFieldSize());
    EXPECT_EQ(nullptr, f.GetText(0));
    // 0 is also the code for a match, so a class that does not override the pattern tests accepts
    // every pattern.
    EXPECT_EQ(0, f.IsTop("x", 0, 1));
    EXPECT_EQ(0, f.IsEnd("x", 0, 1));
    EXPECT_EQ(0, f.IsInside("x", 0, 1));
    EXPECT_STREQ("keep", out);
    EXPECT_EQ(4u, room);
}

TEST(BoundedItoa, RadixSignAndRoom) {
    // The result is the text's length without the terminator, so the size must be at least one
    // more: "1234" fits in 5 and "12345" does not. In radix 2, -1 gives 32 ones and needs all 33
    // bytes.
    struct Case {
        int value;
        size_t size;
        int radix;
        int result;
        const char* text;
    } cases[] = {
        {258, 32, 10, 3, "258"},          {-1, 32, 10, 2, "-1"},
        {-1, 32, 16, 8, "ffffffff"},      {255, 32, 2, 8, "11111111"},
        {255, 32, 0, 3, "255"},  // radix outside 2..36 falls back to 10
        {255, 32, 37, 3, "255"},          {255, 32, 1, 3, "255"},
        {1234, 5, 10, 4, "1234"},  // exactly fits with its terminator
        {12345, 5, 10, kFieldNoRoom, ""}, {-1, 33, 2, 32, "11111111111111111111111111111111"},
    };
    for (const Case& c : cases) {
        char out[40];
        // The filler shows that a refused number really writes an empty text and does not just
        // leave the buffer alone.
        std::memset(out, 'x', sizeof(out));
        EXPECT_EQ(c.result, BoundedItoa(c.value, out, c.size, c.radix)) << c.value;
        EXPECT_STREQ(c.text, out) << c.value;
    }
    char one = 'x';
    // With size 0 there is no room even for a terminator, so the byte must stay as it was.
    EXPECT_EQ(kFieldNoRoom, BoundedItoa(5, &one, 0, 10));
    EXPECT_EQ('x', one);
    EXPECT_EQ(kFieldBadArg, BoundedItoa(5, nullptr, 8, 10));
}

}  // namespace
