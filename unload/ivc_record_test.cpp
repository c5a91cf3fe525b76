/*
 * Checks the IVC record class in both directions: text rows turned into 33-byte records, records
 * printed as text rows, and the column table behind the names, types and offsets. Rows go through
 * Convert, whose buffer is filled beforehand so that a refused row can be told from a converted
 * one, and the expected bytes come from Record. The fixture reads back the log file, which
 * separates rows converted silently from those whose counters were held at a limit and those
 * refused outright.
 */
#include "unload/ivc_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/test_folder.h"

namespace {

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;

// The record of a text row through slot 112: its result and its 33 bytes.
struct Converted {
    int result;
    std::string bytes;
};

// The fill character shows whether Unl2Bin wrote to the buffer: after a refused row the bytes must
// still be the fill.
Converted Convert(const char* text, char fill = 'x') {
    CIVCRecord r;
    char rec[40];
    memset(rec, fill, sizeof rec);
    unsigned size = 33;
    unsigned len = 0;
    const int result = r.Unl2Bin(rec, text, size, len, '|');
    // The explicit length keeps the record's last zero byte, and a refused row leaves no
    // terminator in the buffer to stop at.
    return {result, std::string(rec, 33)};
}

// Takes the 32 visible characters (2 + 10 + 1 + 13 + 5 + 1) and adds the zero byte that closes the
// record. A shorter literal would be read past its end.
std::string Record(const char* text32) {
    return std::string(text32, 32) + std::string(1, '\0');
}

// GoogleTest builds a new fixture for each test, so the cases looped over inside one test share
// folder_ and its log.
class IvcRecordTest : public ::testing::Test {
  protected:
    std::string Log() const { return ReadText(folder_ / "Log/DravolinUnloadLog.txt"); }
    TempFolder folder_;
};

TEST_F(IvcRecordTest, WritesTheTextRowAsThe33ByteRecord) {
    Converted c = Convert("1|4951234567|125|7|");
    EXPECT_EQ(c.result, 33);
    EXPECT_EQ(c.bytes, Record("014951234567 000000000012500007 "));

    CIVCRecord r;
    tagIVCrec rec;
    // This overload turns the 33 of a converted row into 0, but must produce the same bytes.
    EXPECT_EQ(r.Unl2Bin("1|4951234567|125|7|", rec), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec), 33), c.bytes);
}

TEST_F(IvcRecordTest, SplitsOnTheSeparatorAndTrimsFields) {
    struct Case {
        const char* text;
        const char* record;
    };
    // The printed row has a fifth field, which is ignored because only four are split off; its
    // padded number is trimmed to nine characters and right-aligned again. The last row sits
    // exactly on both counter limits, so it must pass without a log entry.
    const Case cases[] = {
        // A number shorter than 10 characters keeps its counters.
        {"1|123456789|125|7|", "01 123456789 000000000012500007 "},
        {"2|351234|0|0|", "02    351234 000000000000000000 "},
        {" 1 | 4951234567 | 125 | 7 |\r\n", "014951234567 000000000012500007 "},
        // What Bin2Unl prints reads back as the same record.
        {"01| 123456789|0000000000125|00007|  |", "01 123456789 000000000012500007 "},
        // Missing fields are empty: 0 and an empty number.
        {"1|4951234567|", "014951234567 000000000000000000 "},
        {"", "00           000000000000000000 "},
        // Counter1 is a 64-bit number of 13 digits.
        {"1|4951234567|3000000000|0|", "014951234567 000300000000000000 "},
        {"1|4951234567|9999999999999|99999|", "014951234567 999999999999999999 "},
    };
    for (const Case& c : cases) {
        Converted got = Convert(c.text);
        EXPECT_EQ(got.result, 33) << c.text;
        EXPECT_EQ(got.bytes, Record(c.record)) << c.text;
    }
    EXPECT_EQ(Log(), "<missing>");  // nothing to report
}

TEST_F(IvcRecordTest, HoldsCountersThatDoNotFitAtTheirLimitsAndLogsThem) {
    struct Case {
        const char* text;
        const char* record;
        const char* logged;
    };
    // The first value still fits 64 bits and fails only the 13-digit limit, while the second
    // overflows strtoull; both must end at the same maximum. The last would turn into 1 if it were
    // cut to 32 bits, so it shows that the sign is judged first.
    const Case cases[] = {
        {"1|4951234567|10000000000000|7|", "014951234567 999999999999900007 ",
         "Counter1 10000000000000 beyond 9999999999999"},
        {"1|4951234567|99999999999999999999999|7|", "014951234567 999999999999900007 ",
         "Counter1 99999999999999999999999 beyond"},
        {"1|4951234567|125|100000|", "014951234567 000000000012599999 ",
         "Counter2 100000 beyond 99999"},
        {"1|4951234567|-5|7|", "014951234567 000000000000000007 ", "Counter1 -5 below 0"},
        {"1|4951234567|125|-4294967295|", "014951234567 000000000012500000 ",
         "Counter2 -4294967295 below 0"},
    };
    for (const Case& c : cases) {
        Converted got = Convert(c.text);
        EXPECT_EQ(got.result, 33) << c.text;
        EXPECT_EQ(got.bytes, Record(c.record)) << c.text;
        // A substring is looked for because the log line goes on after the checked wording, with
        // the value written instead.
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.text << "\n" << Log();
    }
}

TEST_F(IvcRecordTest, RefusesRowsThatWouldBeAnotherSubscribersAndLogsThem) {
    struct Case {
        const char* text;
        const char* logged;
    };
    // "+-7" fails because a digit must follow the first sign, and "1 2" because trimming only
    // removes blanks around a field, not inside it.
    const Case cases[] = {
        // Cut to 10 characters the number would be 4951234567's.
        {"1|49512345678|125|7|", "National Number 49512345678 longer than 10 characters"},
        {"100|4951234567|125|7|", "Type \"100\""},
        {"-1|4951234567|125|7|", "Type \"-1\""},
        {"x|4951234567|125|7|", "Type \"x\""},
        {"1|4951234567|12a|7|", "Counter1 \"12a\" is not a number"},
        {"1|4951234567|125|+-7|", "Counter2 \"+-7\" is not a number"},
        {"1|4951234567|1 2|7|", "Counter1 \"1 2\" is not a number"},
    };
    for (const Case& c : cases) {
        Converted got = Convert(c.text, 'x');
        EXPECT_EQ(got.result, -5) << c.text;
        EXPECT_EQ(got.bytes, std::string(33, 'x')) << c.text;  // the record is left as it was
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.text << "\n" << Log();
    }
    CIVCRecord r;
    tagIVCrec rec;
    // The record is assembled in a local buffer and copied only after the last check, so the 'y'
    // bytes must survive the refusal.
    memset(&rec, 'y', sizeof rec);
    EXPECT_LT(r.Unl2Bin("1|49512345678|125|7|", rec), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec), 33), std::string(33, 'y'));
}

TEST_F(IvcRecordTest, RefusesNullArgumentsAndSmallRecords) {
    CIVCRecord r;
    char rec[40] = {};
    unsigned size = 33;
    unsigned len = 0;
    EXPECT_EQ(r.Unl2Bin(nullptr, "1|2|3|4|", size, len, '|'), -6);
    EXPECT_EQ(r.Unl2Bin(rec, nullptr, size, len, '|'), -6);
    // One byte less than a record needs; the size is tested before the text is parsed.
    unsigned small = 32;
    EXPECT_EQ(r.Unl2Bin(rec, "1|2|3|4|", small, len, '|'), -9);
    char out[64];
    unsigned room = sizeof out;
    EXPECT_EQ(r.Bin2Unl(nullptr, out, len, room, '|'), -6);
    EXPECT_EQ(r.Bin2Unl(rec, nullptr, len, room, '|'), -6);
}

TEST_F(IvcRecordTest, PrintsTheRecordAsItsTextRow) {
    CIVCRecord r;
    // The record's last byte is zero, so "%2.2s" finds one blank and pads it to two, giving the "
    // " field in the expected row.
    const std::string rec = Record("01 123456789 000000000012500007 ");
    char out[64];
    unsigned len = 33;
    unsigned room = sizeof out;
    const char* text = "01| 123456789|0000000000125|00007|  |";
    EXPECT_EQ(r.Bin2Unl(rec.data(), out, len, room, ';'), static_cast<int>(strlen(text)));
    EXPECT_STREQ(out, text);  // always with '|'
    // The row has 37 characters, and a room of 37 leaves no place for the terminating zero, so 38
    // is the smallest room that works.
    unsigned tight = static_cast<unsigned>(strlen(text));
    EXPECT_EQ(r.Bin2Unl(rec.data(), out, len, tight, '|'), -9);
}

TEST_F(IvcRecordTest, DescribesItsFiveColumns) {
    CIVCRecord r;
    EXPECT_EQ(r.GetMaxBinSize(nullptr), 33);
    EXPECT_EQ(r.GetMaxStrSize(), 1024);
    // The columns adjoin: each offset plus its size is the next offset, and 31 + 2 gives the full
    // 33 bytes.
    const unsigned offsets[] = {0, 2, 13, 26, 31};
    const unsigned sizes[] = {2, 11, 13, 5, 2};
    const int types[] = {1, 1, 1, 1, 0};
    for (int col = 0; col < 5; ++col) {
        unsigned offset = 99;
        unsigned size = 99;
        EXPECT_EQ(r.GetFieldOffset(col, offset, size), 0);
        EXPECT_EQ(offset, offsets[col]);
        EXPECT_EQ(size, sizes[col]);
        CHeaderItem h;
        // No column has type 77, so a call that left the type byte alone would be noticed.
        h.m_bType = 77;
        EXPECT_EQ(r.Header2Sort(col, h), col);
        EXPECT_EQ(h.m_bType, types[col]);
    }
    for (int col : {-1, 5}) {
        unsigned offset = 0;
        unsigned size = 0;
        CHeaderItem h;
        EXPECT_EQ(r.GetFieldOffset(col, offset, size), -8);
        EXPECT_EQ(r.Header2Sort(col, h), -8);
    }
    EXPECT_EQ(r.GetColName(0), nullptr);  // no header items
}

TEST_F(IvcRecordTest, NamesAndTypesItsColumnsUnderTheRoomGiven) {
    CIVCRecord r;
    const std::string names = "Type|National Number|Counter1|Counter2|Blank|";
    const std::string types = "1|1|1|1|0|";
    char n[64] = "";
    char t[16] = "";
    // The result is the room left: the names take 45 of 64 characters, leaving 19, and the types
    // 10 of 16, leaving 6.
    EXPECT_EQ(r.GetColNames(n, sizeof n, '|'), static_cast<int>(sizeof n - names.size()));
    EXPECT_EQ(n, names);
    EXPECT_EQ(r.GetColTypes(t, sizeof t, '|'), static_cast<int>(sizeof t - types.size()));
    EXPECT_EQ(t, types);
    char n2[64] = "";
    char t2[16] = "";
    // The combined call returns the room left for the types, not for the names.
    EXPECT_EQ(r.GetColTypes(n2, sizeof n2, t2, sizeof t2, ';'),
              static_cast<int>(sizeof t2 - types.size()));
    EXPECT_STREQ(n2, "Type;National Number;Counter1;Counter2;Blank;");
    EXPECT_STREQ(t2, "1;1;1;1;0;");
    // The text is appended; a name that does not fit is refused.
    char a[64] = "x|";
    // The room passed is 62 because "x|" already takes two of the 64 bytes.
    EXPECT_EQ(r.GetColTypes(a, 62, '|'), 62 - static_cast<int>(types.size()));
    EXPECT_EQ(std::string(a), "x|" + types);
    char small[10] = "";
    // The types need 10 characters and a terminating zero, one byte more than small has.
    EXPECT_LT(r.GetColTypes(small, sizeof small, '|'), 0);
    EXPECT_LT(r.GetColNames(nullptr, 10, '|'), 0);
    // The columns are fixed.
    EXPECT_EQ(r.SetColNames("a|b|"), 0);
    EXPECT_EQ(r.SetColTypes("a|b|", "0|0|"), 0);
    EXPECT_EQ(r.SetColTypes(0, 0), 0);
    // Read again after the setters, to show that their 0 means ignored and not applied.
    char again[16] = "";
    r.GetColTypes(again, sizeof again, '|');
    EXPECT_EQ(again, types);
}

}  // namespace
