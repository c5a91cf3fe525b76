/*
 * Builds call records as bytes, by hand or with the record builder, and checks with GoogleTest
 * what CcdrRecord makes of them. The row tests hand the bytes to Bin2Unl through MakeRow, then
 * compare the whole text or cut it with Split and look at columns by index. The file tests go one
 * step further out: the CdrFile fixture joins records into a file in a temporary folder and
 * ReadBuffer takes them back one at a time; CdrSplit adds an output folder for MultiSwap. Kind and
 * element objects are made lazily, so a test that dereferences them directly first calls something
 * that creates them. Random inputs come from fixed seeds, so a failing run can be repeated.
 */
#include "cdr/cdr_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"

namespace {

using cdrb::Bytes;
using win32::testing_support::TempFolder;

// What one Bin2Unl call gave. Bin2Unl leaves len alone when it finds neither a record kind nor an
// element, so the start value 0 is what remains in that case.
struct Row {
    std::string text;
    int result = 0;
    unsigned len = 0;
};

// Bin2Unl of rec with a buffer of the record's own row size; the record bytes lie in a heap
// block of exactly their length, so a read past them is caught by the sanitizer build.
Row MakeRow(CcdrRecord& r, const Bytes& rec, char sep = '|') {
    // The buffer starts full of 'x', not zeros, so a row left without its terminator shows up in
    // the text instead of ending by luck.
    std::vector<char> out(static_cast<size_t>(r.GetMaxStrSize()) + 1, 'x');
    Bytes exact(rec);
    Row row;
    unsigned room = static_cast<unsigned>(out.size());
    row.result =
        r.Bin2Unl(reinterpret_cast<const char*>(exact.data()), out.data(), row.len, room, sep);
    EXPECT_EQ(room, out.size()) << "the caller's room stays";
    row.text = out.data();
    return row;
}

// Cuts a row at its separators. A column is stored when its separator arrives, so text behind the
// last separator is not returned; the check on cur reports it. Two separators side by side give an
// empty column, which is how an empty digit string appears.
std::vector<std::string> Split(const std::string& row, char sep = '|') {
    std::vector<std::string> cols;
    std::string cur;
    for (char c : row) {
        if (c == sep) {
            cols.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    EXPECT_TRUE(cur.empty()) << "every column ends with the separator";
    return cols;
}

// The absent-element text of elements from..25 (1-based order).
std::string AbsentFrom(int from) {
    static const char* const texts[] = {
        "100|0|0|",         "101|0|0|0|", "102|0|0|",   "103|0|0|",       "104|0|",
        "105|0|0|",         "106|0|",     "107|0|",     "108|0|0|",       "109|0|0|",
        "110|0|",           "111|0|",     "112|0|",     "113|0|0|0|0|0|", "114|0|0|0|0|0|",
        "115|0|",           "117|0|0|0|", "118|0|0|0|", "119|0|0|0|",     "120|0|0|0|0|0|",
        "121|0|0|0|0|0|0|", "122|0|0|0|", "123|0|0|",   "124|0|0|0|",     "116|0|0|"};
    // texts holds the elements in walk order, so entry e - 1 belongs to element e; identifier 116,
    // the checksum, stands last, after 124. From 1 the string has 87 columns, which with the 34 of
    // the fixed part make the 121 of a call row.
    std::string s;
    for (int e = from; e <= 25; ++e) {
        s += texts[e - 1];
    }
    return s;
}

// 0xC8 is kind 200 and 0x0025 the length 37; two four-byte numbers follow, 1 and 2. Flag byte 0x21
// has bits 0 and 5 set, which fill columns 4 and 9. 0x13 gives Seq 1 and Chrg 3. 0x43 is 2 * 32 +
// 3, so LacLen is 2 and DNLen 3, and the five digits lie two to a byte as 12 34 50. The elements
// start at byte 19.
const Bytes kWorked = {0xC8, 0x00, 0x25, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x21, 0x00,
                       0x00, 0x13, 0x43, 0x12, 0x34, 0x50, 0x68, 0x00, 0x00, 0x05, 0x69, 0x01, 0x02,
                       0x6A, 0x07, 0x73, 0x00, 0x00, 0x30, 0x3A, 0x74, 0x04, 0x88, 0x16};

// The duration 0x303A is 12346, printed as 12.35. The checksum bytes 88 16 print last byte first.
// They equal the 35 bytes before them added as big-endian 16-bit words, the odd last byte taken as
// a high one: 0x28816, kept to 16 bits.
const char kWorkedRow[] =
    "200|37|1|2|1|0|0|0|0|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|1|3|2|3|12|345|100|0|0|101|0|0|"
    "0|102|0|0|103|0|0|104|5|105|1|2|106|7|107|0|108|0|0|109|0|0|110|0|111|0|112|0|113|0|0|0|0|"
    "0|114|0|0|0|0|0|115|12.35|117|0|0|0|118|0|0|0|119|0|0|0|120|0|0|0|0|0|121|0|0|0|0|0|0|122|"
    "0|0|0|123|0|0|124|0|0|0|116|4|16-88(true)|";

// Has to stay the same record as kWorked, byte for byte: the checksum test relies on its text
// 16-88. The elements are added in the order in which the walk looks for them, with the checksum
// last.
Bytes WorkedByBuilder() {
    return CdrBuilder()
        .Indx(1)
        .CallID(2)
        .Flags(0x21, 0, 0)
        .SeqChrg(1, 3)
        .Number("12", "345")
        .Add(cdrb::ChUnits(5))
        .Add(cdrb::Two(105, 1, 2))
        .Add(cdrb::One(106, 7))
        .Add(cdrb::CallDuration(12346))
        .Checksum()
        .Build();
}

// Year, month, day, hour, minute, second, with the year counted from 2000: 26 prints as 2026.
const cdrb::Date kDay1 = {26, 12, 18, 13, 5, 9};

// One of each of the 25 elements, in walk order, with some values at the edges: CallID 0x80000000
// prints as a negative number, 65535 fills a 16-bit trunk field and 70000 needs more than 16 bits.
// The flag bytes 0x81, 0x02 and 0x40 set columns 4, 11, 13 and 26, eight columns to a byte from
// column 4 on.
Bytes AllElements() {
    return CdrBuilder()
        .Indx(7)
        .CallID(0x80000000u)
        .Flags(0x81, 0x02, 0x40)
        .SeqChrg(2, 5)
        .Number("495", "1234567")
        .Add(cdrb::CdPn("8312"))
        .Add(cdrb::CaPn("4951234567", 1))
        .Add(cdrb::DateTime(102, kDay1, 1))
        .Add(cdrb::DateTime(103, {26, 12, 18, 13, 7, 10}, 0))
        .Add(cdrb::ChUnits(70000))
        .Add(cdrb::Two(105, 3, 4))
        .Add(cdrb::One(106, 9))
        .Add(cdrb::One(107, 10))
        .Add(cdrb::Two(108, 1, 2))
        .Add(cdrb::SupplDigits("55"))
        .Add(cdrb::One(110, 11))
        .Add(cdrb::One(111, 12))
        .Add(cdrb::One(112, 13))
        .Add(cdrb::Trunk(113, 300, 65535, 5, 1000, 31))
        .Add(cdrb::Trunk(114, 1, 2, 3, 4, 5))
        .Add(cdrb::CallDuration(121000))
        .Add(cdrb::CentexBG(12, 34))
        .Add(cdrb::Cac(2, "123", 3))
        .Add(cdrb::OrigCgPn("4991"))
        .Add(cdrb::Prepaid(1, 100, 2, 3))
        .Add(cdrb::RelCause(16, 0xB5))
        .Add(cdrb::Cbno(777, 1))
        .Add(cdrb::CallIdElt(4660))
        .Add(cdrb::DurBeforeAnsw(1500, 2500))
        .Checksum()
        .Build();
}

// The checksum column as a row prints it: hexadecimal, the last byte before the one in front of
// it, then the verdict that the caller expects. rec must have at least two bytes.
std::string ChecksumText(const Bytes& rec, bool valid) {
    char text[32];
    std::snprintf(text, sizeof(text), "%x-%x(%s)", rec[rec.size() - 1], rec[rec.size() - 2],
                  valid ? "true" : "false");
    return text;
}

// ---- rows ----

TEST(CdrRecordRow, WorkedExampleByteForByte) {
    // Checked first, so that a changed builder can be told apart from a changed decoder in the row
    // check below.
    EXPECT_EQ(WorkedByBuilder(), kWorked) << "the builder makes the worked record";
    CcdrRecord r;
    Row row = MakeRow(r, kWorked);
    EXPECT_EQ(row.text, kWorkedRow);
    EXPECT_EQ(row.result, 4);
    EXPECT_EQ(row.len, 4u) << "the last element found: the checksum";
    EXPECT_EQ(Split(row.text).size(), 121u);
}

// RelCause's byte 0xB5 shows the bit groups: 1011 0101 splits into 1, 01, 1 and 0101, printed as
// 1|1|1|5. The result is 4, the length of the checksum element, because that element is the last
// one tried.
TEST(CdrRecordRow, AllTwentyFiveElements) {
    Bytes rec = AllElements();
    ASSERT_EQ(rec.size(), 156u);
    CcdrRecord r;
    Row row = MakeRow(r, rec);
    std::string expected =
        "200|156|7|-2147483648|1|0|0|0|0|0|0|1|0|1|0|0|0|0|0|0|0|0|0|0|0|0|1|0|2|5|3|7|495|"
        "1234567|100|4|8312|101|10|1|4951234567|102|2026-12-18 13:05:09|1|103|2026-12-18 "
        "13:07:10|0|104|70000|105|3|4|106|9|107|10|108|1|2|109|2|55|110|11|111|12|112|13|113|300|"
        "65535|5|1000|31|114|1|2|3|4|5|115|121.00|117|6|12|34|118|5|2|123|119|5|4|4991|120|15|1|"
        "100|2|3|121|5|16|1|1|1|5|122|5|777|1|123|4|4660|124|10|1500|2500|116|4|" +
        ChecksumText(rec, true) + "|";
    EXPECT_EQ(row.text, expected);
    EXPECT_EQ(row.result, 4);
    EXPECT_EQ(Split(row.text).size(), 121u);
}

// The record has 16 fixed bytes and one byte for the digits 1 and 2. Nothing is left behind these
// 17, so all 25 elements give their absent text and the result is the last one's -10.
TEST(CdrRecordRow, FixedPartOnlyGivesTheAbsentTextOfEveryElement) {
    CcdrRecord r;
    Row row = MakeRow(r, CdrBuilder().Indx(5).Number("1", "2").Build());
    std::string flags;
    for (int i = 0; i < 24; ++i) {
        flags += "0|";
    }
    EXPECT_EQ(row.text, "200|17|5|0|" + flags + "0|0|1|1|1|2|" + AbsentFrom(1));
    EXPECT_EQ(row.result, -10);
    EXPECT_EQ(row.len, 17u) << "the fixed part's length when no element is found";
    EXPECT_EQ(Split(row.text).size(), 121u);
}

// Bin2Unl returns a date change from inside its kind loop, so that row has three columns and no
// elements. Loss and restart give no positive result there; the walk then runs with zero bytes
// available, which leaves the 87 absent columns without the 34 of the fixed part.
TEST(CdrRecordRow, EachKind) {
    CcdrRecord r;
    Row change = MakeRow(r, cdrb::DateChange(kDay1, {26, 12, 19, 0, 0, 1}));
    EXPECT_EQ(change.text, "210|2026-12-18 13:05:09|2026-12-19 00:00:01|");
    EXPECT_EQ(change.result, 16);
    EXPECT_EQ(change.len, 16u);

    for (const Bytes& rec : {cdrb::Loss(), cdrb::Restart()}) {
        Row row = MakeRow(r, rec);
        EXPECT_EQ(row.text, AbsentFrom(1)) << int(rec[0]);
        EXPECT_EQ(Split(row.text).size(), 87u);
        EXPECT_EQ(row.result, -10);
    }

    // A byte of no kind: the row is the absent text too, even when the byte is an element id.
    for (uint8_t kind : {0, 100, 116, 201}) {
        // 100 and 116 are element identifiers and stand just where the walk would start. They are
        // not taken for elements because avail stays 0 for a record of no kind.
        Bytes junk = kWorked;
        junk[0] = kind;
        Row row = MakeRow(r, junk);
        EXPECT_EQ(row.text, AbsentFrom(1)) << int(kind);
        EXPECT_EQ(row.result, -10);
    }
}

TEST(CdrRecordRow, ChecksumValidity) {
    CcdrRecord r;
    Bytes good = WorkedByBuilder();
    Bytes bad = CdrBuilder()
                    .Indx(1)
                    .CallID(2)
                    .Flags(0x21, 0, 0)
                    .SeqChrg(1, 3)
                    .Number("12", "345")
                    .Add(cdrb::ChUnits(5))
                    .Add(cdrb::Two(105, 1, 2))
                    .Add(cdrb::One(106, 7))
                    .Add(cdrb::CallDuration(12346))
                    .Checksum(true)
                    .Build();
    // The stored value is printed as found, even when it does not match, so the damaged record
    // shows its own 17 and the word in brackets tells the difference.
    EXPECT_EQ(Split(MakeRow(r, bad).text)[120], "17-88(false)");
    EXPECT_EQ(Split(MakeRow(r, good).text)[120], "16-88(true)");

    // An odd number of bytes before the stored checksum: the last counts as a high byte.
    Bytes odd = CdrBuilder().Number("1", "2").Add(cdrb::One(106, 1)).Checksum().Build();
    // Guards the case itself: 16 fixed bytes, one digit byte, two bytes of element 106 and the
    // checksum's own two leading bytes make 21. If the builder's layout changed, the test would
    // stop here instead of checking an even record.
    ASSERT_EQ((odd.size() - 2) % 2, 1u);
    EXPECT_EQ(Split(MakeRow(r, odd).text)[120], ChecksumText(odd, true));
}

// Both numbers share one run of packed digits: Lac takes the first LacLen digits and DN the rest.
// An odd LacLen therefore makes DN begin in the middle of a byte; 987 and 65 pack as 98 76 5. With
// no digits at all DN prints 0, but beside a Lac of four digits an empty DN prints nothing.
TEST(CdrRecordRow, LacAndDnLengths) {
    struct Case {
        const char* lac;
        const char* dn;
        const char* lacText;
        const char* dnText;
    } cases[] = {
        {"12", "345", "12", "345"}, {"987", "65", "987", "65"}, {"", "12345", "", "12345"},
        {"1234", "", "1234", ""},   {"", "", "", "0"},          {"031", "256", "031", "256"},
    };
    CcdrRecord r;
    for (const Case& c : cases) {
        Row row = MakeRow(r, CdrBuilder().Number(c.lac, c.dn).Checksum().Build());
        std::vector<std::string> cols = Split(row.text);
        ASSERT_EQ(cols.size(), 121u) << c.lac << "+" << c.dn;
        EXPECT_EQ(cols[30], std::to_string(std::string(c.lac).size()));
        EXPECT_EQ(cols[31], std::to_string(std::string(c.dn).size()));
        EXPECT_EQ(cols[32], c.lacText) << c.lac << "+" << c.dn;
        EXPECT_EQ(cols[33], c.dnText) << c.lac << "+" << c.dn;
        EXPECT_EQ(row.result, 4);
    }
}

// The text is cut at twenty digits, while the count columns 35 and 92 keep the stored 25. The walk
// moves on by the stored length and not by the printed one; otherwise it would miss the elements
// behind, and the result could not be 4.
TEST(CdrRecordRow, DigitStringsLongerThanTwentyKeepTwenty) {
    const std::string digits = "1234567890123456789012345";  // 25
    CcdrRecord r;
    Row row = MakeRow(r, CdrBuilder()
                             .Add(cdrb::CdPn(digits))
                             .Add(cdrb::CaPn(digits, 0))
                             .Add(cdrb::SupplDigits(digits))
                             .Add(cdrb::OrigCgPn(digits))
                             .Checksum()
                             .Build());
    std::vector<std::string> cols = Split(row.text);
    ASSERT_EQ(cols.size(), 121u);
    const std::string twenty = digits.substr(0, 20);
    EXPECT_EQ(cols[35], "25");
    EXPECT_EQ(cols[36], twenty);
    EXPECT_EQ(cols[40], twenty);
    EXPECT_EQ(cols[61], twenty);
    EXPECT_EQ(cols[92], "25");
    EXPECT_EQ(cols[93], twenty);
    EXPECT_EQ(row.result, 4);
}

// The identifier byte decides whether an element is present, not its content. The called number
// without digits prints 100, 0 and an empty text, where an absent one prints 100, 0 and 0.
TEST(CdrRecordRow, ElementDetails) {
    CcdrRecord r;
    // A called number of no digits is two bytes long and present; 109 with five digits is five.
    Row row = MakeRow(r, CdrBuilder()
                             .Add(cdrb::CdPn(""))
                             .Add(cdrb::SupplDigits("12345"))
                             .Add(cdrb::Cac(3, "42"))
                             .Add(cdrb::DurBeforeAnsw(1, 2))
                             .Checksum()
                             .Build());
    std::vector<std::string> cols = Split(row.text);
    ASSERT_EQ(cols.size(), 121u);
    EXPECT_EQ(cols[34], "100");
    EXPECT_EQ(cols[35], "0");
    EXPECT_EQ(cols[36], "");
    EXPECT_EQ(cols[60], "5");
    EXPECT_EQ(cols[61], "12345");
    EXPECT_EQ(cols[88], "3") << "Type: bits 6-7";
    EXPECT_EQ(cols[89], "42");
    EXPECT_EQ(cols[116], "1");
    EXPECT_EQ(cols[117], "2");
    EXPECT_EQ(row.result, 4) << "the checksum after element 124 is found";

    // Bits 4-5 of element 118's byte 2 have no column.
    Row plain = MakeRow(r, CdrBuilder().Add(cdrb::Cac(1, "7", 0)).Build());
    Row bits = MakeRow(r, CdrBuilder().Add(cdrb::Cac(1, "7", 3)).Build());
    EXPECT_EQ(plain.text, bits.text);
}

// The expected text comes from snprintf itself, so values that end in 5 round as the C library
// rounds them: 1005 becomes 1.00, because the double nearest 1.005 lies just below it, while 135
// becomes 0.14. 4294967295 checks that the duration is taken as unsigned.
TEST(CdrRecordRow, DurationsAndDatesPrintAsTheCLibraryDoes) {
    CcdrRecord r;
    std::vector<uint32_t> values = {0,    5,    125,  135,     1005, 1015,   12345,      12346,
                                    2675, 4995, 9995, 1000000, 15,   999995, 4294967295u};
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        values.push_back(static_cast<uint32_t>(rng() % 100000) * 10 + 5);  // ties of tenths
        values.push_back(static_cast<uint32_t>(rng()));
    }
    for (uint32_t v : values) {
        std::vector<std::string> cols =
            Split(MakeRow(r, CdrBuilder().Add(cdrb::CallDuration(v)).Build()).text);
        char want[64];
        std::snprintf(want, sizeof(want), "%.2f", static_cast<double>(v) / 1000.0);
        ASSERT_EQ(cols[81], want) << v;
    }
    // Dates with bytes above 99 print as the date field prints them.
    struct Case {
        cdrb::Date d;
        const char* text;
    } dates[] = {
        {{26, 1, 2, 3, 4, 5}, "2026-01-02 03:04:05"},
        {{99, 12, 31, 23, 59, 59}, "2099-12-31 23:59:59"},
        {{100, 12, 31, 23, 59, 59}, "20100-12-31 23:59:59"},
        {{26, 200, 1, 0, 0, 0}, "2026--56-01 00:00:00"},
    };
    // Bytes outside a real date are printed, not refused. The year gets 20 in front, so 100 gives
    // 20100. Month 200 is read as a signed byte, 200 - 256 = -56, hence the two minus signs.
    for (const Case& c : dates) {
        std::vector<std::string> cols =
            Split(MakeRow(r, CdrBuilder().Add(cdrb::DateTime(102, c.d, 0)).Build()).text);
        EXPECT_EQ(cols[42], c.text);
    }
}

// The walk tries each identifier once, at the current place. 100 to 104 fail on the byte 105; 105
// matches and moves the place on to the 104 element; all later ones then fail on that byte, the
// checksum included. An absent element still prints its identifier, so column 118 is 116.
TEST(CdrRecordRow, ElementsOutOfOrder) {
    CcdrRecord r;
    Row row = MakeRow(r, CdrBuilder()
                             .Add(cdrb::Two(105, 1, 2))
                             .Add(cdrb::ChUnits(5))
                             .Add(cdrb::One(106, 7))
                             .Checksum()
                             .Build());
    std::vector<std::string> cols = Split(row.text);
    ASSERT_EQ(cols.size(), 121u);
    EXPECT_EQ(cols[47], "104");
    EXPECT_EQ(cols[48], "0") << "104 after 105 is never recognised";
    EXPECT_EQ(cols[50], "1");
    EXPECT_EQ(cols[53], "0") << "nothing after the unrecognised byte";
    EXPECT_EQ(cols[118], "116");
    EXPECT_EQ(cols[120], "0");
    EXPECT_EQ(row.result, -10);
}

TEST(CdrRecordRow, ElementsStayInsideTheRecord) {
    CcdrRecord r;
    // A short record in a buffer that held a longer one: the stale bytes are not elements.
    Bytes buffer = AllElements();
    Bytes shortRec = CdrBuilder().Number("1", "2").Build();
    std::copy(shortRec.begin(), shortRec.end(), buffer.begin());
    // The walk takes its room from the record's own length: 17 bytes less the 17 of the fixed part
    // leave 0, whatever the other 139 bytes of the buffer hold.
    Row row = MakeRow(r, buffer);
    EXPECT_EQ(row.text.substr(row.text.size() - AbsentFrom(1).size()), AbsentFrom(1));

    // A digit count that runs past the record's end makes the element absent.
    Bytes corrupt = CdrBuilder().Add(cdrb::CdPn("12")).Add(cdrb::One(106, 7)).Build();
    corrupt[corrupt.size() - 5] = 250;  // CdPn's count
    row = MakeRow(r, corrupt);
    std::vector<std::string> cols = Split(row.text);
    ASSERT_EQ(cols.size(), 121u);
    EXPECT_EQ(cols[35], "0");
    EXPECT_EQ(cols[53], "0") << "the walk does not move past an absent element";

    // A record length past the 253-byte maximum or below the fixed part: no call record.
    for (int length : {254, 1000, 17}) {
        // Changes the length field but not the bytes; 17 is below the 19 that 16 fixed bytes and
        // five digits need. For the two long cases the buffer is grown to 253, the most that
        // Bin2Unl offers to a kind object.
        Bytes bad = CdrBuilder().Number("12", "345").LengthOverride(length).Build();
        bad.resize(length > 253 ? 253 : bad.size());
        row = MakeRow(r, bad);
        EXPECT_EQ(row.text, AbsentFrom(1)) << length;
    }
}

TEST(CdrRecordRow, RowRoomAndEmptyText) {
    CcdrRecord r;
    EXPECT_EQ(r.GetMaxStrSize(), 1120);
    // A row cut by its room stays terminated inside the room.
    std::vector<char> out(64, 'x');
    // room counts the terminator: 40 allows 39 characters, so out[40] is the first byte the row
    // may not touch and must keep its 'x'.
    unsigned room = 40;
    unsigned len = 0;
    int res = r.Bin2Unl(reinterpret_cast<const char*>(kWorked.data()), out.data(), len, room, '|');
    EXPECT_LT(res, 0);
    EXPECT_LT(std::string(out.data()).size(), 40u);
    EXPECT_EQ(out[40], 'x');

    // The absent text is written whole or not at all.
    CInfoElt* trunk = r.m_pInfoElt[14];  // 113: "113|0|0|0|0|0|" is 14 characters
    // The text needs 15 bytes with its terminator, so 14 is one short. After -9 the buffer is
    // still empty, with no part of an element in it.
    for (unsigned size : {14u, 15u}) {
        char text[32] = {};
        unsigned left = size;
        int e = trunk->Empty2Unl(text, left, '|');
        EXPECT_EQ(e, size == 15 ? 0 : -9) << size;
        EXPECT_EQ(std::string(text), size == 15 ? "113|0|0|0|0|0|" : "") << size;
    }
}

// Half of the records are given kind 200 and a length from 16 to 253, and half of those also get
// identifiers from 100 to 124 at random steps. Plain random bytes would seldom get as far as the
// element walk.
TEST(CdrRecordRow, RandomRecordsStayInBounds) {
    std::mt19937 rng(12345);
    CcdrRecord r;
    std::vector<char> out(static_cast<size_t>(r.GetMaxStrSize()) + 1);
    for (int i = 0; i < 3000; ++i) {
        Bytes rec(253);
        for (auto& b : rec) {
            b = static_cast<uint8_t>(rng());
        }
        if (i % 2 == 0) {
            rec[0] = 200;
            unsigned length = 16 + rng() % 238;
            rec[1] = static_cast<uint8_t>(length >> 8);
            rec[2] = static_cast<uint8_t>(length);
            if (i % 4 == 0) {
                // elements from the known identifiers
                for (unsigned k = 19; k < 253; k += 1 + rng() % 6) {
                    rec[k] = static_cast<uint8_t>(100 + rng() % 25);
                }
            }
        }
        unsigned room = static_cast<unsigned>(out.size());
        unsigned len = 0;
        r.Bin2Unl(reinterpret_cast<const char*>(rec.data()), out.data(), len, room, '|');
        std::string text(out.data());
        ASSERT_LT(text.size(), out.size());
        size_t seps = std::count(text.begin(), text.end(), '|');
        // 121 columns belong to a call record, 3 to a date change and 87 to everything else.
        // Another number would mean that the row was cut or that an element printed too few or too
        // many columns.
        EXPECT_TRUE(seps == 121 || seps == 87 || seps == 3) << i << ": " << text;
        unsigned first = 0;
        unsigned count = 0;
        for (int col = 0; col <= 120; ++col) {
            const char* p =
                r.GetBinField(reinterpret_cast<const char*>(rec.data()), col, first, count);
            // Null is the normal answer for an absent element. A pointer that is returned has to
            // lie inside the record, even though the lengths and digit counts in it are random.
            if (p != nullptr) {
                ASSERT_GE(reinterpret_cast<const uint8_t*>(p), rec.data());
                ASSERT_LT(reinterpret_cast<const uint8_t*>(p), rec.data() + 253);
            }
        }
    }
}

// The indexes stand on both sides of the places where the sample's length changes: 69 and 70, 89
// and 90, 98 and 99. Index 100005 gives 88 bytes again, as index 0 does. The result 16 is the date
// change, which has no checksum column to look for.
TEST(CdrRecordRow, SampleMixDecodesWhole) {
    struct Case {
        unsigned long i;
        size_t length;
        int result;
    } cases[] = {{0, 88, 4},   {69, 88, 4},  {70, 37, 4},  {89, 37, 4},
                 {90, 161, 4}, {98, 161, 4}, {99, 16, 16}, {100 * 1000 + 5, 88, 4}};
    CcdrRecord r;
    for (const Case& c : cases) {
        Bytes rec = cdrb::SampleRecord(c.i);
        EXPECT_EQ(rec.size(), c.length) << c.i;
        Row row = MakeRow(r, rec);
        EXPECT_EQ(row.result, c.result) << c.i;
        if (c.result == 4) {
            EXPECT_EQ(Split(row.text).size(), 121u);
            EXPECT_NE(row.text.find("(true)|"), std::string::npos) << c.i;
        }
    }
    // Dates run on over month and year ends.
    cdrb::Date t = cdrb::DateAfter(31ul * 86400 + 3661);
    EXPECT_EQ(std::vector<int>({t.y, t.mo, t.d, t.h, t.mi, t.s}),
              std::vector<int>({27, 1, 1, 1, 1, 1}));
    t = cdrb::DateAfter((31ul + 31 + 27) * 86400);
    EXPECT_EQ(std::vector<int>({t.y, t.mo, t.d}), std::vector<int>({27, 2, 28}));
}

// ---- columns ----

const char kNames[] =
    "ID|Len|Indx|CallID|Call|FAU|FAIS|Succ|CCR|AMA|ImAMA|DEB|ImDEB|OMOB|TMOB|PMOB|ImDEB|REV|Rst|"
    "Term|Centr|Prep|Res|Res|Res|Res|Res|Res|Seq|Chrg|LacLen|DNLen|Lac|DN|ID|Len|CdPn|ID|Len|Flag|"
    "CaPn|ID|DateTimeStart|Flag|ID|DateTimeEnd|Flag|ID|Pulses|ID|BSrv|TSrv|ID|SSrv|ID|SSrv|ID|"
    "InputType|SSrv|ID|Len|Dig|ID|Cat|ID|Chrg|ID|Fail|ID|iTG|iTrunk|iMod|iPort|iCh|ID|oTG|oTrunk|"
    "oMod|oPort|oCh|ID|CallDur|ID|Len|BgID|CgID|ID|Len|Type|Cac|ID|Len|Len|OrigCgPn|ID|Len|TypeRq|"
    "NewPulses|NewState|NewDateOff|ID|Len|Cause|Res|CodeStd|Res|Loc|ID|Len|Cbno|Flag|ID|Len|"
    "CallId|ID|Len|SzAddr|AddrAnsw|ID|Len|Checksum|";

// One type code for each name above, in the same order; CreateSortFilterItem accepts just these
// codes, 7 to 13. Both lines must change together with cdrColumns, since a column's number is its
// place in the list.
const char kTypes[] =
    "7|8|9|9|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|12|13|13|13|13|"
    "10|10|7|7|10|7|7|12|10|7|11|12|7|11|12|7|9|7|7|7|7|7|7|7|7|7|7|7|7|10|7|7|7|7|7|7|7|8|8|7|8|"
    "7|7|8|8|7|8|7|7|9|7|7|8|8|7|7|12|10|7|7|7|10|7|7|7|9|9|9|7|7|8|13|13|13|13|7|7|8|12|7|7|8|7|"
    "7|9|9|7|7|8|";

TEST(CdrRecordColumns, NamesAndTypesLines) {
    // GetColNames and GetColTypes append through m_pInfoElt[0], which is null in a new record,
    // hence -6. The ReadBuffer call below creates the kind objects, and after it the same calls
    // work.
    CcdrRecord fresh;
    char names[2048];
    char types[1024];
    EXPECT_EQ(fresh.GetColNames(names, sizeof(names), '|'), -6);
    EXPECT_EQ(fresh.GetColTypes(types, sizeof(types), '|'), -6);
    EXPECT_EQ(fresh.GetColNames(nullptr, 10, '|'), -6);

    TempFolder folder;
    ASSERT_TRUE(win32::testing_support::WriteText(
        folder / "a.ama", std::string(reinterpret_cast<const char*>(kWorked.data()), 37)));
    char buf[253];
    unsigned long pos = 0;
    ASSERT_EQ(fresh.ReadBuffer("a.ama", buf, sizeof(buf), pos, true, "rb"), 37);
    // This overload drops the result for the names and returns the one for the types, so the names
    // are checked by their text alone.
    EXPECT_EQ(fresh.GetColTypes(names, sizeof(names), types, sizeof(types), '|'), 0);
    EXPECT_STREQ(names, kNames);
    EXPECT_STREQ(types, kTypes);
    fresh.CloseCdrFile();

    // Out of room: -9, and what was written stays inside the buffer.
    char small[20];
    EXPECT_EQ(fresh.GetColNames(small, sizeof(small), '|'), -9);
    EXPECT_LT(std::strlen(small), sizeof(small));

    EXPECT_STREQ(fresh.GetColName(42), "DateTimeStart");
    EXPECT_EQ(fresh.GetColName(121), nullptr);
    EXPECT_EQ(fresh.GetColName(-1), nullptr);
    EXPECT_EQ(fresh.FieldByName("DateTimeStart"), 42);
    EXPECT_EQ(fresh.FieldByName("Checksum"), 120);
}

TEST(CdrRecordColumns, SetColNamesReplacesTheHeaders) {
    CcdrRecord r;
    // Run twice because the old headers have to go before the 121 are added; without that the
    // second call would count 242.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.SetColNames("ignored|"), 121);
        EXPECT_EQ(r.GetColCount(), 121);
    }
    EXPECT_EQ(r.GetColType(42), 11);
    EXPECT_EQ(r.SetColTypes("a|", "1|"), 121);
    EXPECT_EQ(r.GetColCount(), 121);
    EXPECT_EQ(r.GetColType(42), 0);
    EXPECT_EQ(r.SetColTypes(9, 0), 121);
    EXPECT_EQ(r.GetColType(0), 9);
}

TEST(CdrRecordColumns, HeaderToSortAndFilterItems) {
    CcdrRecord r;
    CHeaderItem h;
    struct Case {
        int col;
        int flags;
        int type, p1, p2;
    } cases[] = {
        {81, 0, 9, 0, 100}, {81, 0x02, 9, 0, 10}, {88, 0, 13, 192, 6}, {28, 0, 13, 240, 4},
        {42, 0, 11, 0, 0},  {120, 0, 8, 16, 0},   {118, 0, 7, 0, 125}, {32, 0, 10, 1, 0},
    };
    // The flag word is looked at on each call, so column 81 changes its second parameter from 100
    // to 10 on the same object. Column 88 has its table entry replaced by mask 192 and shift 6.
    // Column 28 takes 240 and 4 from the table, which turn a byte 0x13 into Seq 1.
    for (const Case& c : cases) {
        r.m_nFlags = c.flags;
        EXPECT_EQ(r.Header2Sort(c.col, h), c.col);
        EXPECT_EQ(h.m_bType, c.type) << c.col;
        EXPECT_EQ(h.m_bParam1, c.p1) << c.col;
        EXPECT_EQ(h.m_bParam2, c.p2) << c.col;
    }
    r.m_nFlags = 0;
    EXPECT_EQ(r.Header2Sort(121, h), -8);
    EXPECT_EQ(r.Header2Sort(-1, h), -8);

    CHeaderItem bad;
    bad.m_bType = 6;
    EXPECT_EQ(r.CreateSortFilterItem(3, bad), -6);
    // Type code 6 is refused before an item is made, so the list stays empty and the next item
    // gets index 0. A column may be added twice; each call makes an item of its own.
    EXPECT_EQ(r.m_FilterColumns.m_nCount, 0u);
    r.Header2Sort(42, h);
    EXPECT_EQ(r.CreateSortFilterItem(42, h), 0);
    EXPECT_EQ(r.CreateSortFilterItem(42, h), 1);
    EXPECT_EQ(r.m_FilterColumns.GetAt(1)->m_nColumn, 42);

    // A date column filters as dates; Type filters on its bit group.
    EXPECT_EQ(r.CompileQuery("@42=2026-12-18@88=2@"), 0);
    Bytes match = CdrBuilder().Add(cdrb::DateTime(102, kDay1, 0)).Add(cdrb::Cac(2, "1")).Build();
    Bytes other = CdrBuilder().Add(cdrb::DateTime(102, kDay1, 0)).Add(cdrb::Cac(1, "1")).Build();
    EXPECT_EQ(r.FilterInt(reinterpret_cast<const char*>(match.data()), nullptr, -1), 0);
    EXPECT_EQ(r.FilterInt(reinterpret_cast<const char*>(other.data()), nullptr, -1), 1);
}

TEST(CdrRecordColumns, BinaryFieldLocation) {
    CcdrRecord r;
    Bytes rec = AllElements();
    const char* base = reinterpret_cast<const char*>(rec.data());
    unsigned first = 0;
    unsigned count = 0;
    // Lac and DN return the same address and are told apart by their digit range: Lac is digits 0
    // to 2, DN the seven from digit 3 on. The ten digits take 5 bytes, which is why the elements
    // begin at byte 21.
    EXPECT_EQ(r.GetBinField(base, 32, first, count), base + 16);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(r.GetBinField(base, 33, first, count), base + 16);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 7u);
    // DateTimeStart: fixed part 21, 100 is 4 bytes, 101 is 8.
    EXPECT_EQ(r.GetBinField(base, 42, first, count), base + 21 + 4 + 8 + 1);
    EXPECT_EQ(r.GetBinField(base, 36, first, count), base + 21 + 2);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(r.GetBinField(base, 120, first, count), base + 156 - 2);
    EXPECT_EQ(r.GetBinField(base, 121, first, count), nullptr);
    // first and count are set to ~0u before the column number is checked, so a refused call does
    // not leave the range of an earlier one behind.
    EXPECT_EQ(first, ~0u);

    Bytes bare = CdrBuilder().Number("", "").Build();
    EXPECT_EQ(r.GetBinField(reinterpret_cast<const char*>(bare.data()), 42, first, count), nullptr);
    EXPECT_EQ(r.GetBinField(reinterpret_cast<const char*>(bare.data()), 32, first, count), nullptr)
        << "no digits: Lac's offset is past the fixed part";
}

// ---- objects ----

TEST(CdrRecordObjects, KindAndElementObjectsFollowEachOther) {
    CcdrRecord fresh;
    EXPECT_EQ(fresh.m_pInfoElt[0], nullptr);
    EXPECT_EQ(fresh.m_pRecTypes[0], nullptr);

    // Elements made before any read make the kind objects first.
    CcdrRecord a;
    EXPECT_EQ(a.InfoEltCreate(), 0);
    ASSERT_NE(a.m_pRecTypes[0], nullptr);
    EXPECT_EQ(a.m_pInfoElt[0], a.m_pRecTypes[0]);
    EXPECT_EQ(a.m_pInfoElt[26], nullptr);
    EXPECT_EQ(a.m_pRecTypes[4], nullptr);

    // The copy makes kind objects of its own. Shared ones would be deleted twice, once by each
    // destructor.
    CcdrRecord b(a);
    ASSERT_NE(b.m_pRecTypes[0], nullptr);
    EXPECT_NE(b.m_pRecTypes[0], a.m_pRecTypes[0]);
    EXPECT_EQ(b.m_pInfoElt[0], b.m_pRecTypes[0]);
    EXPECT_EQ(MakeRow(b, kWorked).text, kWorkedRow);

    // Assignment creates or deletes objects to match the source, so an empty source takes them
    // away from the target.
    b = fresh;
    EXPECT_EQ(b.m_pRecTypes[0], nullptr);
    EXPECT_EQ(b.m_pInfoElt[0], nullptr) << "no alias of a deleted fixed part";
    EXPECT_EQ(b.m_pInfoElt[1], nullptr);

    // A record with kind objects only, assigned over one with both.
    CcdrRecord kindsOnly;
    kindsOnly.RecTypesCreate();
    // The elements of a are deleted because the source has none. InfoEltDelete starts at entry 1,
    // so entry 0 stays and still points at the fixed part that m_pRecTypes owns.
    a = kindsOnly;
    EXPECT_EQ(a.m_pInfoElt[1], nullptr);
    EXPECT_EQ(a.m_pInfoElt[0], a.m_pRecTypes[0]);
    a.RecTypesDelete();
    EXPECT_EQ(a.m_pInfoElt[0], nullptr);

    // Assignment carries the flag word and the headers, and makes its own filter columns.
    CcdrRecord src;
    src.m_nFlags = 0x02;
    src.SetColNames(nullptr);
    src.MakeSortFilterItem(81);
    CcdrRecord dst;
    dst = src;
    EXPECT_EQ(dst.m_nFlags, 0x02);
    EXPECT_EQ(dst.GetColCount(), 121);
    ASSERT_EQ(dst.m_FilterColumns.m_nCount, 1u);
    EXPECT_NE(dst.m_FilterColumns.GetAt(0), src.m_FilterColumns.GetAt(0));
    // Self-assignment has to return early: operator= empties the headers before it copies them, so
    // without that check the 121 columns would be lost.
    dst = dst;
    EXPECT_EQ(dst.GetColCount(), 121);
}

TEST(CdrRecordObjects, ElementTable) {
    CcdrRecord r;
    r.InfoEltCreate();
    const int ids[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
                       113, 114, 115, 117, 118, 119, 120, 121, 122, 123, 124, 116};
    // The elements' columns follow each other without a gap, from 34, the first after the fixed
    // part, to 120. next carries the expected start: element 1 has columns 34 to 36, so element 2
    // must begin at 37.
    int next = 34;
    for (int e = 1; e <= 25; ++e) {
        CInfoElt* elt = r.m_pInfoElt[e];
        ASSERT_NE(elt, nullptr);
        EXPECT_EQ(elt->m_bId, ids[e - 1]);
        EXPECT_EQ(elt->m_nFirstCol, next) << e;
        for (int col = elt->m_nFirstCol; col <= elt->m_nLastCol; ++col) {
            // The table and the element objects both describe the layout. GetBinField goes by the
            // table and Bin2Unl by the objects, so a difference would make them take different
            // bytes for the same column.
            EXPECT_EQ(cdrColumns[col].bElement, e) << col;
            EXPECT_EQ(elt->GetColOffset(col), cdrColumns[col].bOffset);
        }
        next = elt->m_nLastCol + 1;
        EXPECT_EQ(elt->GetHeaderSize(), 0);
    }
    EXPECT_EQ(next, 121);
    EXPECT_EQ(r.m_pInfoElt[1]->GetColOffset(121), -8);
    // The checksum element has three columns. From 119 they would run to 121, past the last
    // column; 118 is the highest start that fits.
    EXPECT_EQ(r.m_pInfoElt[25]->SetColOffsets(119), -8);
    EXPECT_EQ(r.m_pInfoElt[25]->SetColOffsets(118), 0);
    const int headers[] = {36, 16, 19, 12};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.m_pRecTypes[k]->GetHeaderSize(), headers[k]);
    }
    Bytes cd = cdrb::CdPn("123");
    // The data length of a digit string counts digits: 3 here, though they take two bytes. The
    // last call gets bytes that start with 200 where this element expects 100, hence -10.
    EXPECT_EQ(r.m_pInfoElt[1]->GetDataLen(cd.data()), 3);
    EXPECT_EQ(r.m_pInfoElt[1]->GetDataLen(nullptr), -6);
    EXPECT_EQ(r.m_pInfoElt[1]->GetDataLen(kWorked.data()), -10);
}

// ---- reading files ----

class CdrFile : public ::testing::Test {
  protected:
    // Joins the records with nothing between them, as the reader finds each border from the kind
    // and length alone. The method returns void because ASSERT_TRUE leaves it by a plain return.
    void Write(const std::string& name, const std::vector<Bytes>& records) {
        std::string data;
        for (const Bytes& rec : records) {
            data.append(reinterpret_cast<const char*>(rec.data()), rec.size());
        }
        ASSERT_TRUE(win32::testing_support::WriteText(folder_ / name, data));
    }
    std::string Read(const std::string& native) { return win32::testing_support::ReadText(native); }
    static std::string Text(const std::vector<Bytes>& records) {
        std::string data;
        for (const Bytes& rec : records) {
            data.append(reinterpret_cast<const char*>(rec.data()), rec.size());
        }
        return data;
    }
    // Every record of the file: lengths and offsets; the last result and read stop.
    void ReadAll(CcdrRecord& r, const char* file, std::vector<int>& lengths,
                 std::vector<unsigned long>& offsets, int& last) {
        char buf[253];
        unsigned long pos = 0;
        // With next true the stream's own place decides what is read, and pos comes back as the
        // start of that record. The bound of 100 ends the loop if the reader should stand still.
        for (int i = 0; i < 100; ++i) {
            last = r.ReadBuffer(file, buf, sizeof(buf), pos, true, "rb");
            if (last <= 0) {
                break;
            }
            lengths.push_back(last);
            offsets.push_back(pos);
        }
    }
    TempFolder folder_;
};

TEST_F(CdrFile, MixedKindsToTheEnd) {
    Bytes shortCall = CdrBuilder().Number("12", "3").Build();  // 18 bytes
    Bytes all = AllElements();
    Write("mixed.ama", {kWorked, cdrb::DateChange(kDay1, kDay1), shortCall, all,
                        cdrb::DateChange(kDay1, kDay1), cdrb::Loss(), cdrb::Restart()});
    CcdrRecord r;
    std::vector<int> lengths;
    std::vector<unsigned long> offsets;
    int last = 0;
    ReadAll(r, "mixed.ama", lengths, offsets, last);
    EXPECT_EQ(lengths, (std::vector<int>{37, 16, 18, 156, 16, 19, 12}));
    // The offsets are the running sums of the lengths: 37, 37 + 16 = 53, 53 + 18 = 71 and so on to
    // 262, where the 12 bytes of the restart record end the file.
    EXPECT_EQ(offsets, (std::vector<unsigned long>{0, 37, 53, 71, 227, 243, 262}));
    EXPECT_EQ(last, 0);
    EXPECT_EQ(r.GetReadStop(), 0) << "a clean end";
    r.CloseCdrFile();

    // With next false the record at the offset is read; a date change in the middle of the
    // file is read whole after the call-record attempt moved back.
    char buf[253];
    unsigned long pos = 37;
    EXPECT_EQ(r.ReadBuffer("mixed.ama", buf, sizeof(buf), pos, false, "rb"), 16);
    EXPECT_EQ(buf[0], char(210));
    pos = 71;
    EXPECT_EQ(r.ReadBuffer("mixed.ama", buf, sizeof(buf), pos, false, "rb"), 156);
    EXPECT_EQ(Bytes(buf, buf + 156), all);
    r.CloseCdrFile();

    // cdrRead of another kind moves the file back.
    r.RecTypesCreate();
    pos = 0;
    // The date change kind reads 16 bytes, finds 200 in front and seeks back by the same 16, so
    // another kind could be tried at that place.
    EXPECT_EQ(r.cdrRead(r.m_pRecTypes[1], "mixed.ama", buf, sizeof(buf), pos, false), 0);
    EXPECT_EQ(ftell(r.m_pReadFile), 0);
    EXPECT_EQ(r.cdrRead(nullptr, "mixed.ama", buf, sizeof(buf), pos, false), -6);
    // Two ways to -9: 15 bytes cannot hold a date change, which is refused before the read; 36
    // bytes are enough to start on a call record, but the length 37 in its header is then too
    // large.
    EXPECT_EQ(r.cdrRead(r.m_pRecTypes[1], "mixed.ama", buf, 15, pos, false), -9);
    EXPECT_EQ(r.cdrRead(r.m_pRecTypes[0], "mixed.ama", buf, 36, pos, false), -9)
        << "the record does not fit the buffer";
}

TEST_F(CdrFile, ReadStops) {
    Bytes all = AllElements();
    Bytes cut(all.begin(), all.begin() + 20);
    Bytes cutChange = cdrb::DateChange(kDay1, kDay1);
    cutChange.resize(10);
    // Two lengths that are too small fail at different steps: 16 passes the test against the fixed
    // bytes and fails in ParseHeader, as five digits need 19; the 10 of the next record is below
    // the fixed bytes already.
    Bytes below = CdrBuilder().Number("12", "345").LengthOverride(16).Build();
    Bytes tiny = CdrBuilder().LengthOverride(10).Build();
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        int stop;
    } cases[] = {
        {"bad kind byte", {kWorked, {0x55}, cdrb::Restart()}, -10},
        {"call record cut short", {kWorked, cut}, -3},
        {"date change cut short", {kWorked, cutChange}, -3},
        {"call header cut short", {kWorked, {200, 0}}, -3},
        {"length below the fixed part", {kWorked, below}, -9},
        {"length below 16", {kWorked, tiny}, -9},
        {"empty file", {}, 0},
    };
    // ReadBuffer returns 0 in all of these cases, so the read stop alone carries the reason. For a
    // cut date change or call header cdrRead seeks back and gives 0; ReadBuffer makes that -3
    // because a known kind byte was there.
    for (const Case& c : cases) {
        Write("stop.ama", c.records);
        CcdrRecord r;
        std::vector<int> lengths;
        std::vector<unsigned long> offsets;
        int last = 0;
        ReadAll(r, "stop.ama", lengths, offsets, last);
        EXPECT_EQ(lengths.size(), c.records.empty() ? 0u : 1u) << c.name;
        EXPECT_EQ(last, 0) << c.name;
        EXPECT_EQ(r.GetReadStop(), c.stop) << c.name;
        // The read does not move past the bad place.
        char buf[253];
        // Setting pos to 0 does not start over, since next is true. Had the stream moved past the
        // byte 0x55 in the first case, this call would find the restart record behind it and
        // return 12.
        unsigned long pos = 0;
        EXPECT_EQ(r.ReadBuffer("stop.ama", buf, sizeof(buf), pos, true, "rb"), 0) << c.name;
        r.CloseCdrFile();
    }
}

TEST_F(CdrFile, AReadThatFailsIsNoCleanEnd) {
    // A folder opens for reading, but every read of it fails.
    ASSERT_EQ(mkdir((folder_ / "folder.ama").c_str(), 0700), 0);
    CcdrRecord r;
    char buf[253];
    unsigned long pos = 0;
    // The 0 looks just like the end of the file, for getc gives EOF either way. ferror, asked
    // before clearerr wipes it, tells the two apart and makes the read stop -3, which Swap then
    // returns.
    EXPECT_EQ(r.ReadBuffer("folder.ama", buf, sizeof(buf), pos, true, "rb"), 0);
    EXPECT_EQ(r.GetReadStop(), -3);
    r.CloseCdrFile();
    int count = 0;
    EXPECT_EQ(r.Swap("folder.ama", "out.ama", "wb+", count, 0, 0, 0, 0, nullptr), -3);
}

// Even rounds cut the data at a random length, odd rounds overwrite bytes at four random places.
// The data has 365 bytes and the shortest record 12, so at most 30 records fit, and n could reach
// 100 only if the reader did not move on.
TEST_F(CdrFile, TruncatedAndRandomFilesEndTheRead) {
    std::mt19937 rng(777);
    Bytes all = AllElements();
    for (int i = 0; i < 300; ++i) {
        std::string data = Text({kWorked, all, cdrb::DateChange(kDay1, kDay1), all});
        if (i % 2 == 0) {
            data.resize(rng() % data.size());
        } else {
            for (int k = 0; k < 4; ++k) {
                data[rng() % data.size()] = static_cast<char>(rng());
            }
        }
        ASSERT_TRUE(win32::testing_support::WriteText(folder_ / "r.ama", data));
        CcdrRecord r;
        char buf[253];
        std::vector<char> out(static_cast<size_t>(r.GetMaxStrSize()) + 1);
        unsigned long pos = 0;
        unsigned long total = 0;
        int n = 0;
        for (; n < 100; ++n) {
            int len = r.ReadBuffer("r.ama", buf, sizeof(buf), pos, true, "rb");
            if (len <= 0) {
                break;
            }
            total += static_cast<unsigned long>(len);
            unsigned room = static_cast<unsigned>(out.size());
            unsigned l = 0;
            r.Bin2Unl(buf, out.data(), l, room, '|');
        }
        EXPECT_LT(n, 100);
        EXPECT_LE(total, data.size());
        r.CloseCdrFile();
    }
}

TEST_F(CdrFile, ExportKeepsEveryRowWritten) {
    // A call record without a checksum element and a loss record have rows though their result
    // is -10: the export writes them.
    Bytes plain = CdrBuilder().Indx(9).Flags(0x10, 0, 0).Number("1", "2").Build();
    Write("x.ama", {kWorked, plain, cdrb::Loss()});
    CcdrRecord r;
    EXPECT_EQ(r.SwapExport("x.ama", "x.unl", "wb+", nullptr, 0, nullptr, '|', nullptr), 3);
    CcdrRecord row;
    std::string want = std::string(kWorkedRow) + "\r\n" + MakeRow(row, plain).text + "\r\n" +
                       AbsentFrom(1) + "\r\n";
    EXPECT_EQ(Read(folder_ / "x.unl"), want);

    // Filtered on CCR as the billing centre's export is.
    CSString query;
    // CCR is column 8, bit 4 of the first flag byte. 0x10 has it and the worked record's 0x21 does
    // not, so one row is left. The integer duration flag does not alter that row, because the
    // record has no element 115.
    ASSERT_GT(r.AddQuery(query, "1", r.FieldByName("CCR"), '@'), 0);
    r.m_nFlags |= kCdrFlagDurationInt;
    EXPECT_EQ(r.SwapExport("x.ama", "ccr.unl", "wb+", query.GetText(), 0, nullptr, '|', nullptr),
              1);
    EXPECT_EQ(Read(folder_ / "ccr.unl"), MakeRow(row, plain).text + "\r\n");
}

// ---- splitting ----

class CdrSplit : public CdrFile {
  protected:
    Bytes Call(const cdrb::Date& start, uint32_t indx) {
        return CdrBuilder()
            .Indx(indx)
            .Number("495", "1112233")
            .Add(cdrb::DateTime(102, start, 0))
            .Add(cdrb::CallDuration(1000))
            .Checksum()
            .Build();
    }
    // Has no element 102 and so no date key: MultiSwap keeps the path it had and writes the record
    // to the same file as the one before.
    Bytes NoKey(uint32_t indx) { return CdrBuilder().Indx(indx).Checksum().Build(); }
    // MultiSwap does not create its target folder; a missing one makes the first write fail, and
    // the result is -1.
    void SetUp() override { ASSERT_EQ(mkdir((folder_ / "out").c_str(), 0700), 0); }
    std::string Out(const std::string& name) { return Read(folder_ / ("out/" + name)); }
    bool Exists(const std::string& name) {
        struct stat st;
        return stat((folder_ / ("out/" + name)).c_str(), &st) == 0;
    }
};

TEST_F(CdrSplit, ByDayAndBySecond) {
    const cdrb::Date t1 = {26, 12, 18, 10, 0, 0};
    const cdrb::Date t2 = {26, 12, 18, 11, 30, 5};
    const cdrb::Date t3 = {26, 12, 19, 9, 0, 0};
    Bytes change = cdrb::DateChange(t1, t1);
    Bytes a = Call(t1, 1), b = Call(t1, 2), c = Call(t2, 3), k = NoKey(4), d = Call(t3, 5);
    Write("src.ama", {change, a, b, c, k, d, cdrb::Loss()});

    CcdrRecord r;
    // n goes in as the key length and comes out as the number of records, so it is set anew before
    // each call. The key text is 20261218100000 for the first call: 8 characters give one file per
    // day, 14 one per second.
    int n = 8;
    EXPECT_EQ(r.MultiSwap("src.ama", "out", "p", ".ama", n, kCdrColDateTimeStart, 3, nullptr), 7);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Out("p20261218.ama"), Text({change, a, b, c, k}))
        << "records before the first key go to the first key's file";
    EXPECT_EQ(Out("p20261219.ama"), Text({d, cdrb::Loss()}));

    CcdrRecord s;
    n = 14;
    EXPECT_EQ(s.MultiSwap("src.ama", "out", "", "", n, kCdrColDateTimeStart, 3, nullptr), 7);
    EXPECT_EQ(Out("20261218100000"), Text({change, a, b}));
    EXPECT_EQ(Out("20261218113005"), Text({c, k}));
    EXPECT_EQ(Out("20261219090000"), Text({d, cdrb::Loss()}));

    // A key length above the key's own is the whole key; above 255 counts as 255.
    CcdrRecord u;
    n = 1000;
    EXPECT_EQ(u.MultiSwap("src.ama", "out", "w", "", n, kCdrColDateTimeStart, 3, nullptr), 7);
    EXPECT_TRUE(Exists("w20261219090000"));
}

TEST_F(CdrSplit, AppendsToAnExistingTargetAndPostsProgress) {
    const cdrb::Date t1 = {26, 12, 18, 10, 0, 0};
    Bytes a = Call(t1, 1), b = Call(t1, 2);
    Write("src.ama", {a, b});
    ASSERT_TRUE(win32::testing_support::WriteText(folder_ / "out/20261218", "old"));
    win32::RecordingWindow wnd;
    CcdrRecord r;
    int n = 8;
    EXPECT_EQ(r.MultiSwap("src.ama", "out", "", "", n, kCdrColDateTimeStart, 3, wnd.Handle()), 2);
    EXPECT_EQ(Out("20261218"), "old" + Text({a, b}));
    // PostMessageA only queues the messages, so they are taken out one at a time before they are
    // counted. wParam is (written - 1) / 1000 and stays 0 up to the thousandth record; lParam is
    // the count itself.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(win32::RecordingWindow::Pump());
    }
    auto messages = wnd.Messages(WM_USER + 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[0].lParam, 1);
    EXPECT_EQ(messages[1].lParam, 2);
}

TEST_F(CdrSplit, ARecordThatDoesNotReachItsFileEndsTheSplit) {
    // Three calls of one day, then four of the next; the target files are capped in size, so
    // that one record cannot be wholly written.
    const cdrb::Date t1 = {26, 12, 18, 10, 0, 0};
    const cdrb::Date t2 = {26, 12, 19, 9, 0, 0};
    std::vector<Bytes> day1 = {Call(t1, 1), Call(t1, 2), Call(t1, 3)};
    std::vector<Bytes> day2 = {Call(t2, 4), Call(t2, 5), Call(t2, 6), Call(t2, 7)};
    const rlim_t length = day1[0].size();
    std::vector<Bytes> all = day1;
    all.insert(all.end(), day2.begin(), day2.end());
    Write("src.ama", all);
    auto first = [](const std::vector<Bytes>& v, size_t k) {
        return std::vector<Bytes>(v.begin(), v.begin() + static_cast<long>(k));
    };
    struct Case {
        const char* name;
        rlim_t limit;
        int written;
        std::string file1;
        std::string file2;  // "<none>" when it must not exist
    } cases[] = {
        {"a middle record", length + length / 2, 1, Text(first(day1, 1)), "<none>"},
        {"the last record of the first day", 3 * length - 1, 2, Text(first(day1, 2)), "<none>"},
        {"the last record of the run", 4 * length - 1, 6, Text(day1), Text(first(day2, 3))},
    };
    // With records of length L: at 1.5 L the file holds one record and half of the next, and is
    // cut back to L. At 3 L - 1 the third record's loss shows when the first target is closed,
    // before the second is opened. At 4 L - 1 the first day fits and the second loses its last
    // record at the final close: 3 + 3 = 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MultiSwap appends, so files left by the case before would shift the sizes and spoil the
        // expected text.
        std::remove((folder_ / "out/20261218").c_str());
        std::remove((folder_ / "out/20261219").c_str());
        CcdrRecord r;
        int n = 8;
        int result = 0;
        {
            win32::testing_support::FileSizeLimit limit(c.limit);
            result = r.MultiSwap("src.ama", "out", "", "", n, kCdrColDateTimeStart, 3, nullptr);
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(n, c.written) << "only the records wholly written count";
        EXPECT_EQ(Out("20261218"), c.file1) << "a cut record is taken off the file";
        if (c.file2 == "<none>") {
            EXPECT_FALSE(Exists("20261219"));
        } else {
            EXPECT_EQ(Out("20261219"), c.file2);
        }
    }
    // Without a cap every record is split.
    std::remove((folder_ / "out/20261218").c_str());
    std::remove((folder_ / "out/20261219").c_str());
    CcdrRecord r;
    int n = 8;
    EXPECT_EQ(r.MultiSwap("src.ama", "out", "", "", n, kCdrColDateTimeStart, 3, nullptr), 7);
    EXPECT_EQ(Out("20261218"), Text(day1));
    EXPECT_EQ(Out("20261219"), Text(day2));
}

TEST_F(CdrSplit, Refusals) {
    const cdrb::Date t1 = {26, 12, 18, 10, 0, 0};
    Bytes a = Call(t1, 1);
    CcdrRecord r;

    Write("empty.ama", {});
    int n = 8;
    EXPECT_EQ(r.MultiSwap("empty.ama", "out", "", "", n, kCdrColDateTimeStart, 3, nullptr), 0);
    EXPECT_EQ(n, 0);

    Write("src.ama", {a});
    n = -1;
    EXPECT_EQ(r.MultiSwap("src.ama", "out", "", "", n, kCdrColDateTimeStart, 3, nullptr), -9);
    EXPECT_FALSE(Exists("20261218"));

    // A path that would be cut is refused, not written under a shorter name.
    n = 8;
    // The folder, the separator, 250 characters and the key's 8 make 3 + 1 + 250 + 8 = 262, and a
    // path has 260 bytes with its terminator.
    std::string longPrefix(250, 'x');
    EXPECT_EQ(
        r.MultiSwap("src.ama", "out", longPrefix.c_str(), "", n, kCdrColDateTimeStart, 3, nullptr),
        -9);
    EXPECT_EQ(n, 0);

    // A failed write ends the split with a negative result.
    n = 8;
    EXPECT_EQ(r.MultiSwap("src.ama", "missing", "", "", n, kCdrColDateTimeStart, 3, nullptr), -1);
    EXPECT_EQ(n, 0);

    // A file that does not end cleanly is not wholly split: negative, n the records written.
    Bytes cut = Call(t1, 2);
    cut.resize(20);
    // The single byte begins no record and the 20 bytes break off inside one. Both whole records
    // are written before the reader gets there, and they stay.
    for (const auto& tail : {Bytes{0x55}, cut}) {
        Write("bad.ama", {a, a, tail});
        n = 8;
        int res = r.MultiSwap("bad.ama", "out", "bad", "", n, kCdrColDateTimeStart, 3, nullptr);
        EXPECT_LT(res, 0);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(Out("bad20261218"), Text({a, a}));
        std::remove((folder_ / "out/bad20261218").c_str());
    }

    // A target that is the source itself, or a link to it, is refused: the split would read
    // what it appends (the cap ends such a split should the refusal fail).
    Write("out/20261218", {a, a});
    ASSERT_EQ(symlink((folder_ / "out/20261218").c_str(), (folder_ / "link.ama").c_str()), 0);
    // The first name equals the target's path as text, but the link does not, so comparing strings
    // would miss it. The refusal comes in the first pass, before anything is written; n is
    // therefore 0 and the file keeps its two records.
    for (const char* source : {"out\\20261218", "link.ama"}) {
        SCOPED_TRACE(source);
        win32::testing_support::FileSizeLimit limit(4096);
        n = 8;
        EXPECT_EQ(r.MultiSwap(source, "out", "", "", n, kCdrColDateTimeStart, 3, nullptr), -9);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(Out("20261218"), Text({a, a}));
    }

    // No record has a key: nothing can be split.
    Write("nokey.ama", {NoKey(1), cdrb::Restart()});
    n = 8;
    // Two records are seen but neither gives a key, so there is no file name to write to, and the
    // call ends before its writing pass. An empty source, in which no record is seen, gives 0
    // instead.
    EXPECT_LT(r.MultiSwap("nokey.ama", "out", "", "", n, kCdrColDateTimeStart, 3, nullptr), 0);
    EXPECT_EQ(n, 0);
}

}  // namespace
