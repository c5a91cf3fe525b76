/*
 * Takes a meters record from text row to 36 bytes and back and checks both forms. ToBin and Text
 * wrap Unl2Bin and Bin2Unl with '|' as the separator, so a test can compare plain strings with raw
 * bytes. The other tests cover refused rows, null arguments, column numbers outside the nine and
 * the column names and types.
 */
#include "unload/meters_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/test_folder.h"

namespace {

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;

// The text row of rec.
std::string Text(CMetersRecord& r, const unsigned char* rec) {
    // Nine numbers of at most 11 characters, each with its separator, take 108 characters, so 400
    // bytes hold the longest row.
    char out[400] = "";
    unsigned len = 0;
    unsigned room = sizeof out;
    // EXPECT, not ASSERT: an ASSERT returns without a value, which a function returning a string
    // can't do.
    EXPECT_GE(r.Bin2Unl(reinterpret_cast<const char*>(rec), out, len, room, '|'), 0);
    return out;
}

int ToBin(CMetersRecord& r, unsigned char* rec, const char* text) {
    unsigned size = kMetersRecordSize;
    unsigned len = 0;
    return r.Unl2Bin(reinterpret_cast<char*>(rec), text, size, len, '|');
}

TEST(MetersRecord, StoresTheNineNumbersBigEndianAndGivesTheSameTextBack) {
    CMetersRecord r;
    unsigned char rec[kMetersRecordSize] = {};
    ASSERT_EQ(ToBin(r, rec, "1|2|3|4|5|6|7|8|9|"), kMetersRecordSize);
    for (int i = 0; i < kMetersColumnCount; ++i) {
        EXPECT_EQ(rec[4 * i], 0);
        EXPECT_EQ(rec[4 * i + 1], 0);
        EXPECT_EQ(rec[4 * i + 2], 0);
        // Column i fills bytes 4 * i to 4 * i + 3, highest first, so a small number shows only in
        // the last one: the third number, 3, leaves bytes 8 to 10 zero and sets byte 11 to 3.
        EXPECT_EQ(rec[4 * i + 3], i + 1) << i;
    }
    EXPECT_EQ(Text(r, rec), "1|2|3|4|5|6|7|8|9|");
}

TEST(MetersRecord, ValuesOf2To31AndAboveKeepTheir32Bits) {
    // The text of a value of 2^31 or more is signed; either text reads as the same 32 bits, and
    // the record's own text reads back as the same record.
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"2147483648|4294967295|0|3000000000|1|1|1|1|1|",
         "-2147483648|-1|0|-1294967296|1|1|1|1|1|"},
        {"-2147483648|-1|0|-1294967296|1|1|1|1|1|", "-2147483648|-1|0|-1294967296|1|1|1|1|1|"},
        // Empty fields, missing fields and a line end are 0.
        {"7||9\r\n", "7|0|9|0|0|0|0|0|0|"},
    };
    for (const Case& c : cases) {
        CMetersRecord r;
        unsigned char rec[kMetersRecordSize] = {};
        ASSERT_EQ(ToBin(r, rec, c.text), kMetersRecordSize) << c.text;
        const std::string shown = Text(r, rec);
        EXPECT_EQ(shown, c.shown) << c.text;
        unsigned char back[kMetersRecordSize] = {};
        ASSERT_EQ(ToBin(r, back, shown.c_str()), kMetersRecordSize) << shown;
        // The lengths are given because the records contain zero bytes, at which a comparison of C
        // strings would stop.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), sizeof rec),
                  std::string(reinterpret_cast<char*>(back), sizeof back))
            << shown;
    }
    CMetersRecord r;
    unsigned char rec[kMetersRecordSize] = {};
    // 3000000000 is 0xB2D05E00 and stands in the fourth column, so its bytes begin at offset 12.
    ASSERT_EQ(ToBin(r, rec, "0|0|0|3000000000|"), kMetersRecordSize);
    EXPECT_EQ(rec[12], 0xB2);
    EXPECT_EQ(rec[13], 0xD0);
    EXPECT_EQ(rec[14], 0x5E);
    EXPECT_EQ(rec[15], 0x00);
}

TEST(MetersRecord, RefusesAFieldThatIsNo32BitNumberAndLogsIt) {
    TempFolder folder;
    for (const char* text : {"1|4294967296|", "1|-2147483649|", "1|12a|", "1| 5|", "1|--5|",
                             "99999999999999999999999|"}) {
        CMetersRecord r;
        unsigned char rec[kMetersRecordSize] = {1, 2, 3};
        EXPECT_EQ(ToBin(r, rec, text), -5) << text;
        // The valid first field 1 would be stored as 0, 0, 0, 1, so a record written field by
        // field before the refusal would show 0 here.
        EXPECT_EQ(rec[0], 1) << text;  // left as it was
    }
    EXPECT_NE(ReadText(folder / "Log/DravolinUnloadLog.txt").find("row refused"),
              std::string::npos);
}

TEST(MetersRecord, NullArgumentsAndColumnsOutsideTheNine) {
    CMetersRecord r;
    char out[16] = "";
    unsigned len = 0, room = sizeof out;
    unsigned char rec[kMetersRecordSize] = {};
    EXPECT_EQ(r.Bin2Unl(nullptr, out, len, room, '|'), -6);
    EXPECT_EQ(r.Bin2Unl(reinterpret_cast<char*>(rec), nullptr, len, room, '|'), -6);
    EXPECT_EQ(r.Unl2Bin(nullptr, "1|", len, room, '|'), -6);
    EXPECT_EQ(r.Unl2Bin(reinterpret_cast<char*>(rec), nullptr, len, room, '|'), -6);
    unsigned offset = 0, size = 0;
    EXPECT_EQ(r.GetFieldOffset(-1, offset, size), -8);
    EXPECT_EQ(r.GetFieldOffset(9, offset, size), -8);
    ASSERT_EQ(r.GetFieldOffset(8, offset, size), 0);
    // 4 x 8 = 32: the last column takes the last four of the 36 bytes.
    EXPECT_EQ(offset, 32u);
    EXPECT_EQ(size, 4u);
    CHeaderItem h;
    EXPECT_EQ(r.Header2Sort(9, h), -8);
    EXPECT_EQ(r.Header2Sort(3, h), 3);
    EXPECT_EQ(h.m_bType, 4);
}

TEST(MetersRecord, NamesAndTypesTheNineColumns) {
    CMetersRecord r;
    char names[200] = "";
    char types[40] = "";
    // The result is the room left for the types, not the names: nine times "4|" is 18 characters,
    // so 22 of 40 remain.
    EXPECT_EQ(r.GetColTypes(names, sizeof names, types, sizeof types, '|'),
              static_cast<int>(sizeof types) - 18);
    EXPECT_STREQ(names, "Subscriber|N|LastDate|Meters1|Meters2|Meters3|Meters4|Meters5|CRC|");
    EXPECT_STREQ(types, "4|4|4|4|4|4|4|4|4|");
    // "Subscriber|" alone has 11 characters, so the first name already overruns this room.
    char small[10] = "";
    EXPECT_LT(r.GetColNames(small, sizeof small, '|'), 0);
}

}  // namespace
