/*
 * Tests the flag, bit-group, BCD and date column filters without a database, on raw bytes built by
 * hand. The filter tests set a filter text, ask Reject about single values and compare the text of
 * GetQuery with the exact condition expected. The sort tests load and sort entries through
 * SortedOrdinals, then call Find on the same filter object, which must already be sorted. A last
 * test calls the value operations directly. Filters are built inside each test, so no state passes
 * from one test to another.
 */
#include "cdr/cdr_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// For the flag type p1 is the tested bit; for the bit group p1 is the mask and p2 the shift, so
// 0x70 and 4 describe values 0 to 7.
CHeaderItem Header(uint8_t type, const char* name, uint8_t p1 = 0, uint8_t p2 = 0) {
    CHeaderItem h;
    h.m_bType = type;
    h.m_bParam1 = p1;
    h.m_bParam2 = p2;
    h.m_lpszName = strdup(name);
    return h;
}

// An odd digit count leaves the last low half zero, so "123" and "1230" pack to the same 12 30.
// Callers must pass the digit count along with the bytes.
std::string Packed(const std::string& digits) {
    std::string out((digits.size() + 1) / 2, '\0');
    for (size_t i = 0; i < digits.size(); ++i) {
        unsigned char d = static_cast<unsigned char>(digits[i] - '0');
        out[i / 2] = static_cast<char>(static_cast<unsigned char>(out[i / 2]) |
                                       (i % 2 == 0 ? static_cast<unsigned char>(d << 4) : d));
    }
    return out;
}

// The year is given as two digits, 26 for 2026. The seventh byte is left zero, and a test that
// needs it sets it afterwards.
std::string Date(int y, int mo, int d, int h, int mi, int s) {
    std::string out(7, '\0');
    out[0] = static_cast<char>(y);
    out[1] = static_cast<char>(mo);
    out[2] = static_cast<char>(d);
    out[3] = static_cast<char>(h);
    out[4] = static_cast<char>(mi);
    out[5] = static_cast<char>(s);
    return out;
}

// An empty result means that the filter puts no restriction on the column.
template <class T>
std::string Sql(CFilterField<T>& f) {
    CSString out;
    f.GetQuery(out);
    return out.GetText();
}

// The ordinal is the entry's place in the input, which lets a test see where each value went after
// sorting.
CMapIndex Row(int ordinal) {
    CMapIndex r;
    r.m_nOrdinal = ordinal;
    return r;
}

// Returns input positions in sorted order: {2, 0, 1} says that the third value came first. The
// calls must keep this order: the count is set, each slot is filled, and then the list is sorted
// and read back.
template <class T>
std::vector<int> SortedOrdinals(CFilterField<T>& f, const std::vector<std::string>& values,
                                const std::vector<int>& lengths = {}) {
    f.SetSortCount(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        // Without explicit lengths the byte count is used. BCD callers give digit counts instead,
        // since three digits take two bytes.
        int len = lengths.empty() ? static_cast<int>(values[i].size()) : lengths[i];
        f.SetSortData(values[i].data(), 0, len, static_cast<int>(i), Row(static_cast<int>(i)),
                      nullptr);
    }
    f.Sort(true);
    std::vector<int> out;
    for (int i = 0; i < f.GetSortCount(); ++i) {
        out.push_back(f.GetSortOrdinal(static_cast<unsigned>(i)));
    }
    return out;
}

TEST(CdrFilters, FlagColumn) {
    CFilterField<CcdrByteFlag> f(Header(12, "CCR", 0x10));
    f.SetFilter("1");
    // 0x1F has the flag and other bits set, while 0xEF below has every bit except the flag, so a
    // test of the whole byte would fail here.
    for (int v : {0x10, 0x1F}) {
        char raw = static_cast<char>(v);
        EXPECT_EQ(f.Reject(&raw, 0, 0), 0) << v;
    }
    for (int v : {0x00, 0xEF}) {
        char raw = static_cast<char>(v);
        EXPECT_EQ(f.Reject(&raw, 0, 0), 1) << v;
    }
    EXPECT_EQ(Sql(f), "CCR = '1'");

    CFilterField<CcdrByteFlag> clear(Header(12, "CCR", 0x10));
    clear.SetFilter("-1");
    EXPECT_EQ(Sql(clear), "NOT (CCR = '1')");
    // A pattern on a flag column keeps every value, so the list renders nothing.
    CFilterField<CcdrByteFlag> star(Header(12, "CCR", 0x10));
    star.SetFilter("1|1*");
    char raw = 0;
    EXPECT_EQ(star.Reject(&raw, 0, 0), 0);
    EXPECT_EQ(Sql(star), "");
}

TEST(CdrFilters, MaskAndShiftColumn) {
    struct Case {
        const char* filter;
        std::vector<int> kept;
        std::vector<int> dropped;
        const char* sql;
    };
    // Bits outside 0x70 must not count: 0xB0 masks to 0x30 and is 3, and 0x8F masks to 0 and so
    // passes "<3".
    const Case cases[] = {
        {"3", {0x30, 0x3F, 0xB0}, {0x40, 0x0F, 0x20}, "M = '3'"},
        {"<3", {0x20, 0x8F, 0x00}, {0x30, 0x70}, "M < '3'"},
        {"2..5", {0x20, 0x5F}, {0x10, 0x60}, "M BETWEEN '2' AND '5'"},
        {"20", {0x40}, {0x30, 0x50}, "M = '4'"},  // the group keeps the low bits of 20
        {"-3", {0x40, 0x00}, {0x30}, "NOT (M = '3')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        CFilterField<CcdrByteMask> f(Header(13, "M", 0x70, 4));
        f.SetFilter(c.filter);
        for (int v : c.kept) {
            char raw = static_cast<char>(v);
            EXPECT_EQ(f.Reject(&raw, 0, 0), 0) << v;
        }
        for (int v : c.dropped) {
            char raw = static_cast<char>(v);
            EXPECT_EQ(f.Reject(&raw, 0, 0), 1) << v;
        }
        EXPECT_EQ(Sql(f), c.sql);
    }
}

TEST(CdrFilters, BcdDigits) {
    struct Case {
        const char* filter;
        bool keeps;
        const char* sql;
    };
    const std::string raw = Packed("5551234");
    // "55512340" packs to 55 51 23 40, the same four bytes as the seven-digit value, so the digit
    // count alone makes them differ. ">555" keeps the value because a longer string with the same
    // start is the greater one.
    const Case cases[] = {
        {"5551234", true, "DN = '5551234'"},
        {"5551233", false, "DN = '5551233'"},
        {"55512340", false, "DN = '55512340'"},
        {"<5551235", true, "DN < '5551235'"},
        {"<=5551233", false, "DN <= '5551233'"},
        {">555", true, "DN > '555'"},
        {"5551200..5551299", true, "DN BETWEEN '5551200' AND '5551299'"},
        {"555*", true, "DN LIKE '555%' ESCAPE '!'"},
        {"556*", false, "DN LIKE '556%' ESCAPE '!'"},
        {"*234", true, "DN LIKE '%234' ESCAPE '!'"},
        {"*235", false, "DN LIKE '%235' ESCAPE '!'"},
        {"*512*", true, "DN LIKE '%512%' ESCAPE '!'"},
        {"*9*", false, "DN LIKE '%9%' ESCAPE '!'"},
        {"5*4", true, "(DN LIKE '5%' ESCAPE '!' AND DN LIKE '%4' ESCAPE '!')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        CFilterField<CcdrBCDField> f(Header(10, "DN"));
        f.SetFilter(c.filter);
        // 7 is the number of digits, not of bytes; the raw value is four bytes long.
        EXPECT_EQ(f.Reject(raw.data(), 0, 7) == 0, c.keeps);
        EXPECT_EQ(Sql(f), c.sql);
    }
}

TEST(CdrFilters, Dates) {
    struct Case {
        const char* filter;
        bool keeps;
        const char* sql;
    };
    const std::string raw = Date(26, 12, 18, 10, 30, 0);
    // In memory a shorter date compares just the parts it gives, so 18 December 10:30 equals
    // "2026-12-18" and is neither below nor above it. SQL gets the same result from the bound: "<"
    // uses the first second of the day, ">" the end of its last. February ends on the 28th because
    // 26 is not divisible by 4.
    const Case cases[] = {
        {"2026-12-18", true, "D BETWEEN '2026-12-18 00:00:00' AND '2026-12-18 23:59:59.999'"},
        {"2026-12-19", false, "D BETWEEN '2026-12-19 00:00:00' AND '2026-12-19 23:59:59.999'"},
        {"2026-12-18 10:30:00", true,
         "D BETWEEN '2026-12-18 10:30:00' AND '2026-12-18 10:30:00.999'"},
        {"2026-02", false, "D BETWEEN '2026-02-01 00:00:00' AND '2026-02-28 23:59:59.999'"},
        {"<2026-12-18 10:30:01", true, "D < '2026-12-18 10:30:01'"},
        {"<2026-12-18", false, "D < '2026-12-18 00:00:00'"},
        {"<=2026-12-18", true, "D <= '2026-12-18 23:59:59.999'"},
        {">2026-12-18", false, "D > '2026-12-18 23:59:59.999'"},
        {">=2026-12", true, "D >= '2026-12-01 00:00:00'"},
        {"2026-12-01..2026-12-18", true,
         "D BETWEEN '2026-12-01 00:00:00' AND '2026-12-18 23:59:59.999'"},
        {"2026-12*", true, ""},  // patterns on dates keep every value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        CFilterField<CcdrDateField> f(Header(11, "D"));
        f.SetFilter(c.filter);
        EXPECT_EQ(f.Reject(raw.data(), 0, 0) == 0, c.keeps);
        EXPECT_EQ(Sql(f), c.sql);
    }
}

TEST(CdrSort, FlagAndMaskColumnsSortByTheirBits) {
    CFilterField<CcdrByteFlag> flag(Header(12, "CCR", 0x10));
    // Entries with the same flag value are equal and keep their input order: 1 and 3 have the bit
    // clear, 0 and 2 have it set.
    EXPECT_EQ(SortedOrdinals(flag, {"\x10", "\x00", "\x1F", "\xEF"}),
              (std::vector<int>{1, 3, 0, 2}));
    int found = flag.Find("1");
    // Find returns a place in the sorted list, not an ordinal. Two entries match each key, and
    // either place is a right answer.
    EXPECT_TRUE(found == 2 || found == 3) << found;
    EXPECT_LT(flag.Find("0"), 2);

    CFilterField<CcdrByteMask> mask(Header(13, "M", 0x70, 4));
    EXPECT_EQ(SortedOrdinals(mask, {"\x3F", "\x8F", "\x10", "\x20"}),
              (std::vector<int>{1, 2, 3, 0}));
    // The value 3 comes from 0x3F, which was first in the input and is last after sorting, so its
    // place is 3.
    EXPECT_EQ(mask.Find("3"), 3);
    // No entry has group value 4, and -7 is the result for a key that is not found.
    EXPECT_EQ(mask.Find("4"), -7);
}

TEST(CdrSort, BcdValuesCompareTheirLength) {
    CFilterField<CcdrBCDField> f(Header(10, "DN"));
    std::vector<std::string> values = {Packed("1230"), Packed("124"), Packed("123")};
    // 123 and 1230 have equal bytes, and the shorter one goes first. 124 follows both, as digit
    // strings and not numbers are compared.
    EXPECT_EQ(SortedOrdinals(f, values, {4, 3, 3}), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(f.Find("123"), 0);
    EXPECT_EQ(f.Find("1230"), 1);
    EXPECT_EQ(f.Find("124"), 2);
    // A BCD key has to match in length as well, so the prefix 12 finds nothing, unlike a shortened
    // date.
    EXPECT_EQ(f.Find("12"), -7);
}

TEST(CdrSort, DatesSortStablyAndFindByPrefix) {
    CFilterField<CcdrDateField> f(Header(11, "D"));
    std::vector<std::string> values = {Date(26, 12, 18, 10, 30, 0), Date(26, 12, 17, 23, 0, 0),
                                       Date(26, 12, 18, 10, 30, 0), Date(26, 12, 18, 9, 0, 0)};
    values[2][6] = 1;  // the seventh byte takes part in the order
    EXPECT_EQ(SortedOrdinals(f, values), (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(f.Find("2026-12-18 09:00:00"), 1);
    // The key holds just year, month and day, so the three entries of that day, at places 1 to 3,
    // all equal it and any of them may be returned.
    int day = f.Find("2026-12-18");
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 3);
    EXPECT_EQ(f.Find("2026-12-17"), 0);
    EXPECT_EQ(f.Find("2026-12-19"), -7);

    // Equal dates keep their row order.
    CFilterField<CcdrDateField> same(Header(11, "D"));
    std::vector<std::string> equal(5, Date(26, 1, 1, 0, 0, 0));
    EXPECT_EQ(SortedOrdinals(same, equal), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(CdrFilters, ValueOperationsOfCallRecordColumns) {
    CFilterField<CcdrDateField> d(Header(11, "D"));
    // The 9s make a write visible: GetValue returns 0 here and must leave the first byte as it
    // was.
    unsigned char target[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(d.GetValue(target), 0);
    EXPECT_EQ(target[0], 9);
    std::string raw = Date(26, 12, 18, 10, 30, 0);
    EXPECT_EQ(d.Bin2Type(raw.data(), 7), 0);
    // Byte 2 of a date is the day, after year and month.
    EXPECT_EQ(d.m_field.m_abDate[2], 18);
    EXPECT_EQ(d.Type2Bin(nullptr, 7), 0);
    char name[32] = {};
    d.FileNameByField(name, sizeof(name), reinterpret_cast<const unsigned char*>(raw.data()));
    // The name is "20" followed by the six date parts with two digits each; the seventh byte adds
    // nothing to it.
    EXPECT_STREQ(name, "20261218103000");

    CFilterField<CcdrByteFlag> flag(Header(12, "F", 0x10));
    EXPECT_EQ(flag.Type2Bin(nullptr, 1), 0);
    char set = 0x10;
    // The field now holds 0x10. Comparing it with 0x1F must give equality and a difference of 0,
    // because the flag bit alone counts.
    flag.File2Type(&set, 0, 1, nullptr);
    char other = 0x1F;
    EXPECT_TRUE(flag.IsEqual(&other));
    EXPECT_EQ(flag.Subtract(&other), 0);
}

}  // namespace
