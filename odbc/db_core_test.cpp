// The statement core without a driver: type mapping, value and text conversions, buffer layouts
// and the blanking of passwords in connection texts.
#include "odbc/db_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/conn_text.h"
#include "odbc/db_binders.h"

namespace {

// Checks the statement core on hand-built column descriptors, with no connection behind them.
// Column zeroes a descriptor, fills in type, size, scale and name, and lets MapColumnType derive
// the binding; SetHeader then installs such descriptors in a core as its header. The conversion
// tests pass a descriptor straight to Value2Text or Text2Value, while the layout and parameter
// tests depend on an order: header first, then LayoutRows, or AddParamBufferSize followed by
// PrepareParamSet, and then pointers into the buffer. The password tests need no core, just a
// connection text in and a blanked one out.
TagColumnDesc Column(short sqlType, int size = 0, short digits = 0, const char* name = "c") {
    TagColumnDesc d;
    std::memset(&d, 0, sizeof(d));
    d.SQLType = sqlType;
    d.nPrecision = size;
    d.nScale = digits;
    // The copy stops one byte short of the array, so the zero left by memset still ends a name
    // that fills it.
    std::strncpy(d.m_lpszColName, name, sizeof(d.m_lpszColName) - 1);
    // Has to come after type, size and scale are set, because the buffer step is worked out from
    // them: CHAR(10) gets 11 bytes, DECIMAL(10,2) gets 15.
    MapColumnType(d);
    return d;
}

// Gives a core a header of its own (as GetHeader would).
void SetHeader(CDBCore& core, std::initializer_list<TagColumnDesc> columns) {
    // The header array comes from calloc below, so it is released with free; a null pointer is
    // accepted there, and a second call on the same core replaces the first header.
    std::free(core.m_pColumns);
    core.m_nColumns = static_cast<int>(columns.size());
    core.m_pColumns =
        static_cast<TagColumnDesc*>(std::calloc(columns.size(), sizeof(TagColumnDesc)));
    int i = 0;
    for (const TagColumnDesc& c : columns) {
        // The descriptor is copied by value, name array included, so nothing points back into the
        // caller's list. The column offsets are worked out later by LayoutRows.
        core.m_pColumns[i++] = c;
    }
}

// Each case builds one descriptor and compares the four fields MapColumnType derives. SQL_INTEGER
// is bound as SQL_C_ULONG, yet the conversions below treat its four bytes as signed. BIGINT
// travels as text: 19 digits plus two bytes make 21, just enough for "-9223372036854775808" and
// its NUL. Binary and wide text columns get a step of 0.
TEST(TypeMapping, EachSqlTypeGetsItsCTypeLetterCodeAndSize) {
    struct Case {
        short sqlType;
        int size;
        short digits;
        short ctype;
        char letter;
        short code;
        // Bytes one value takes in a buffer, the closing NUL of a text included: VARCHAR(40) needs
        // 41. A struct type takes its own size, 6 for a date and 16 for a timestamp.
        int step;
    } const cases[] = {
        {SQL_CHAR, 10, 0, SQL_C_CHAR, 'C', 11, 11},
        {SQL_VARCHAR, 40, 0, SQL_C_CHAR, 'C', 11, 41},
        {SQL_DECIMAL, 10, 2, SQL_C_CHAR, 'C', 11, 15},
        {SQL_NUMERIC, 10, 2, SQL_C_CHAR, 'N', 11, 15},
        {SQL_BIGINT, 19, 0, SQL_C_CHAR, 'C', 11, 21},
        // Long text: sized from the column, capped; an unknown size takes the cap.
        {SQL_LONGVARCHAR, 300, 0, SQL_C_CHAR, 'C', 11, 301},
        {SQL_LONGVARCHAR, 1 << 20, 0, SQL_C_CHAR, 'C', 11, kLongTextBindCap + 1},
        {SQL_LONGVARCHAR, 0, 0, SQL_C_CHAR, 'C', 11, kLongTextBindCap + 1},
        {SQL_INTEGER, 10, 0, SQL_C_ULONG, 'I', 4, 4},
        {SQL_SMALLINT, 5, 0, SQL_C_SSHORT, 'I', 3, 2},
        {SQL_TINYINT, 3, 0, SQL_C_UTINYINT, 'I', 2, 1},
        {SQL_FLOAT, 15, 0, SQL_C_DOUBLE, 'B', 6, 8},
        {SQL_DOUBLE, 15, 0, SQL_C_DOUBLE, 'B', 6, 8},
        {SQL_REAL, 7, 0, SQL_C_FLOAT, 'F', 5, 4},
        {SQL_DATE, 10, 0, SQL_C_DATE, 'D', 10, 6},
        {SQL_TYPE_DATE, 10, 0, SQL_C_DATE, 'D', 10, 6},
        {SQL_TIME, 8, 0, SQL_C_TIMESTAMP, 'T', 7, 16},
        {SQL_TIMESTAMP, 19, 0, SQL_C_TIMESTAMP, 'T', 7, 16},
        {SQL_TYPE_TIMESTAMP, 19, 0, SQL_C_TIMESTAMP, 'T', 7, 16},
        {SQL_BIT, 1, 0, SQL_C_BIT, 'L', 1, 1},
        {SQL_BINARY, 10, 0, SQL_C_BINARY, 0, 0, 0},
        {SQL_LONGVARBINARY, 10, 0, SQL_C_BINARY, 0, 0, 0},
        {SQL_WVARCHAR, 10, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TagColumnDesc d = Column(c.sqlType, c.size, c.digits);
        SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType << " size " << c.size);
        EXPECT_EQ(d.dwFieldType, c.ctype);
        EXPECT_EQ(d.cFieldType, c.letter);
        EXPECT_EQ(d.dwType, c.code);
        EXPECT_EQ(d.dwBufferStep, c.step);
    }
}

// Value2Text returns 0 in all these cases, even where there is nothing to show: REAL and TINYINT
// give "Und", and BINARY gives an empty text. Dates before 1971 also come out empty, so 1970-12-31
// 23:59:59 gives "" while one second later prints in full. Doubles take a short form that reads
// back as the same number, such as "0.1".
TEST(Value2Text, NumbersDatesAndText) {
    CDBCore core;
    CSString out;
    struct Case {
        short sqlType;
        std::string bytes;  // the value as the driver leaves it
        SQLLEN length;
        const char* text;
    };
    // Takes the object's memory as it is, so the test bytes have the machine's byte order and
    // struct layout, just as a driver would write them into a bound buffer.
    auto raw = [](const auto& v) {
        return std::string(reinterpret_cast<const char*>(&v), sizeof(v));
    };
    TIMESTAMP_STRUCT before = {1970, 12, 31, 23, 59, 59, 0};
    TIMESTAMP_STRUCT after = {1971, 1, 1, 0, 0, 0, 0};
    // The fraction of 500 is there to show that it is dropped: the expected text stops at the
    // seconds.
    TIMESTAMP_STRUCT later = {2004, 5, 6, 10, 20, 30, 500};
    DATE_STRUCT oldDate = {1970, 6, 1};
    DATE_STRUCT date = {2000, 2, 29};
    int32_t negative = -5;
    int16_t shortMin = INT16_MIN;
    unsigned char bit = 1;
    const Case cases[] = {
        {SQL_INTEGER, raw(negative), 4, "-5"},
        {SQL_INTEGER, raw(INT32_MAX), 4, "2147483647"},
        {SQL_SMALLINT, raw(shortMin), 2, "-32768"},
        {SQL_BIT, raw(bit), 1, "1"},
        {SQL_DOUBLE, raw(0.1), 8, "0.1"},
        {SQL_DOUBLE, raw(-1.25e-7), 8, "-1.25e-07"},
        {SQL_DOUBLE, raw(1e300), 8, "1e+300"},
        {SQL_TIMESTAMP, raw(before), 16, ""},
        {SQL_TIMESTAMP, raw(after), 16, "1971 01 01 00 00 00"},
        {SQL_TIMESTAMP, raw(later), 16, "2004 05 06 10 20 30"},
        {SQL_DATE, raw(oldDate), 16, ""},
        {SQL_DATE, raw(date), 16, "2000 02 29"},
        // CHAR padding goes; the length read bounds the text; a NUL ends it.
        {SQL_CHAR, std::string("ab        \0", 11), 10, "ab"},
        {SQL_VARCHAR, std::string("abcdef\0", 7), 3, "abc"},
        {SQL_VARCHAR, std::string("ab\0cd", 5), 5, "ab"},
        {SQL_VARCHAR, std::string("\xcf\xf0\xe8\xe2\xe5\xf2", 6), 6, "\xcf\xf0\xe8\xe2\xe5\xf2"},
        {SQL_REAL, raw(2.5f), 4, "Und"},
        {SQL_TINYINT, raw(bit), 1, "Und"},
        {SQL_BINARY, "xyz", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType << " expecting " << c.text);
        TagColumnDesc d = Column(c.sqlType, 10);
        std::string value = c.bytes;
        // Zero padding to 32 bytes gives the fixed-size types all the bytes they read, 16 for a
        // timestamp, and puts a NUL after texts that bring none.
        value.resize(32, '\0');
        EXPECT_EQ(core.Value2Text(d, value.data(), c.length, out), 0);
        EXPECT_STREQ(out.GetText(), c.text);
    }
}

// The first format serves timestamps and takes six numbers, the second has three. Replacing them
// changes the text at once, for a descriptor that was built earlier.
TEST(Value2Text, DateFormatsAreTheCallersAndCheckedBeforeUse) {
    CDBCore core;
    CSString out;
    TIMESTAMP_STRUCT ts = {2004, 5, 6, 10, 20, 30, 0};
    TagColumnDesc d = Column(SQL_TIMESTAMP, 19);
    core.SetDateFormats("%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d", "%0.2d.%0.2d.%0.4d");
    EXPECT_EQ(core.Value2Text(d, &ts, 16, out), 0);
    EXPECT_STREQ(out.GetText(), "2004-05-06 10:20:30");
    // Printf would take the integer date parts as pointers for %s and %n, so the format must be
    // refused before it is used. The output is emptied as well, and the date from the call before
    // does not linger in it.
    core.SetDateFormats("%s %n", nullptr);
    EXPECT_LT(core.Value2Text(d, &ts, 16, out), 0);
    EXPECT_STREQ(out.GetText(), "");
}

// Timestamps and dates are written without the formatter when the format is plain enough; every
// format gives the bytes (and the refusals) that formatting the fields through FormatChecked gives.
TEST(Value2Text, EveryDateFormatGivesTheFormattersBytes) {
    const char* const formats[] = {
        "%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d",
        "%0.4d %0.2d %0.2d %0.2d %0.2d %0.2d",
        "%0.2d.%0.2d.%0.4d",
        "%d/%d/%d %d:%d:%d",
        "%4d|%2d|%2d|%3d",
        "%-6d|%-3d|%-1d|",
        "%06d %+d % d %+ d % +d %+06d",
        "%.0d %.0d %.0d %.0d %.0d %.0d",
        "%5.0d|%-5.0d|%05.0d|%+.0d|% .0d",
        "%#d %#5d %#05d",
        "%0-5d|%-05d|",
        "%.3d %10.5d %-10.5d %010d %0.1d",
        "%99d|%.99d",
        "%i-%i-%02i",
        "day %% %d %%%% %%",
        "",
        "no conversions",
        "%d %d %d %d %d %d %d",  // more conversions than fields: refused
        "%x %o %X %u %c",        // other letters: through the formatter
        "%'d",
        "%100d|%.100d",
        "%s",
        "%ld",
        "%5",
        "%*d",
        "%1$d",
        "%n",
    };
    const int stamps[][6] = {{2004, 5, 6, 10, 20, 30},
                             {1971, 1, 1, 0, 0, 0},
                             {9999, 12, 31, 23, 59, 59},
                             {2026, 65, 7, 8, 9, 10}};
    CDBCore core;
    for (const char* format : formats) {
        core.SetDateFormats(format, format);
        for (const auto& f : stamps) {
            SCOPED_TRACE(testing::Message() << "format \"" << format << "\", year " << f[0]);
            CSString want;
            int wantRc = want.FormatChecked(format, "dddddd", f[0], f[1], f[2], f[3], f[4], f[5]);
            TIMESTAMP_STRUCT ts = {static_cast<SQLSMALLINT>(f[0]),
                                   static_cast<SQLUSMALLINT>(f[1]),
                                   static_cast<SQLUSMALLINT>(f[2]),
                                   static_cast<SQLUSMALLINT>(f[3]),
                                   static_cast<SQLUSMALLINT>(f[4]),
                                   static_cast<SQLUSMALLINT>(f[5]),
                                   0};
            CSString out("left over");
            int rc = core.Value2Text(Column(SQL_TIMESTAMP, 19), &ts, 16, out);
            EXPECT_EQ(rc < 0, wantRc < 0) << rc;
            EXPECT_STREQ(out.GetText(), wantRc < 0 ? "" : want.GetText());

            CSString wantDate;
            wantRc = wantDate.FormatChecked(format, "ddd", f[0], f[1], f[2]);
            DATE_STRUCT date = {static_cast<SQLSMALLINT>(f[0]), static_cast<SQLUSMALLINT>(f[1]),
                                static_cast<SQLUSMALLINT>(f[2])};
            rc = core.Value2Text(Column(SQL_DATE, 10), &date, 6, out);
            EXPECT_EQ(rc < 0, wantRc < 0) << rc;
            EXPECT_STREQ(out.GetText(), wantRc < 0 ? "" : wantDate.GetText());
        }
    }
}

// The way back from Value2Text. A result of 0 means converted, -9 that the text does not fit the
// type, -7 that the type cannot be read from text. The whole text has to be used up: blanks around
// a number are accepted, "12x" is not. Limits are tested one step apart, with -32768 accepted and
// 32768 refused for SMALLINT. Timestamps may use dashes and colons or blanks, and a date alone
// means midnight, but a missing day or a month 13 is refused.
TEST(Text2Value, ReadsRangeChecksAndRefuses) {
    CDBCore core;
    struct Case {
        short sqlType;
        int size;  // column size
        const char* text;
        int result;
        std::string bytes;  // expected value bytes on success
    };
    auto raw = [](const auto& v) {
        return std::string(reinterpret_cast<const char*>(&v), sizeof(v));
    };
    TIMESTAMP_STRUCT ts = {2004, 5, 6, 10, 20, 30, 0};
    TIMESTAMP_STRUCT ts1971 = {1971, 1, 1, 0, 0, 0, 0};
    TIMESTAMP_STRUCT dayOnly = {2004, 5, 6, 0, 0, 0, 0};
    DATE_STRUCT date = {2000, 2, 29};
    const Case cases[] = {
        {SQL_SMALLINT, 5, "12", 0, raw(int16_t{12})},
        {SQL_SMALLINT, 5, " -32768 ", 0, raw(int16_t{INT16_MIN})},
        {SQL_SMALLINT, 5, "32768", -9, ""},
        {SQL_SMALLINT, 5, "x", -9, ""},
        {SQL_SMALLINT, 5, "12x", -9, ""},
        {SQL_INTEGER, 10, "-2147483648", 0, raw(INT32_MIN)},
        {SQL_INTEGER, 10, "+7", 0, raw(int32_t{7})},
        {SQL_INTEGER, 10, "2147483648", -9, ""},
        {SQL_INTEGER, 10, "99999999999999999999", -9, ""},
        {SQL_BIT, 1, "1", 0, raw(static_cast<unsigned char>(1))},
        {SQL_BIT, 1, "2", -9, ""},
        {SQL_TINYINT, 3, "255", 0, raw(static_cast<unsigned char>(255))},
        {SQL_TINYINT, 3, "-1", -9, ""},
        {SQL_REAL, 7, "2.5", 0, raw(2.5f)},
        {SQL_REAL, 7, "1e39", -9, ""},
        {SQL_DOUBLE, 15, "0.1", 0, raw(0.1)},
        {SQL_DOUBLE, 15, "-1.25e-07", 0, raw(-1.25e-7)},
        {SQL_DOUBLE, 15, "1,5", -9, ""},
        {SQL_TIMESTAMP, 19, "2004-05-06 10:20:30", 0, raw(ts)},
        {SQL_TIMESTAMP, 19, "2004 05 06 10 20 30", 0, raw(ts)},
        {SQL_TIMESTAMP, 19, "2004-05-06 10:20:30.000", 0, raw(ts)},
        {SQL_TIMESTAMP, 19, "1971 01 01 00 00 00", 0, raw(ts1971)},
        {SQL_TIMESTAMP, 19, "2004-05-06", 0, raw(dayOnly)},
        {SQL_TIMESTAMP, 19, "2004-13-06 10:20:30", -9, ""},
        {SQL_TIMESTAMP, 19, "2004-05-06 10:20:30x", -9, ""},
        {SQL_TIMESTAMP, 19, "2004-05", -9, ""},
        {SQL_DATE, 10, "2000-02-29", 0, raw(date)},
        {SQL_DATE, 10, "2000 02 29", 0, raw(date)},
        // Text is sent as it stands: no padding, NUL-terminated; too long is refused.
        {SQL_CHAR, 5, "ab", 0, std::string("ab\0\0\0\0", 6)},
        {SQL_CHAR, 5, "abcde", 0, std::string("abcde\0", 6)},
        {SQL_CHAR, 5, "abcdef", -9, ""},
        {SQL_BINARY, 5, "ab", -7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SQL type " << c.sqlType << " text '" << c.text << "'");
        TagColumnDesc d = Column(c.sqlType, c.size);
        char value[32];
        // A nonzero fill shows which bytes the conversion really writes. "ab" in a CHAR(5) must
        // leave four zeros behind it, which a buffer cleared beforehand would show in any case.
        std::memset(value, 0x5a, sizeof(value));
        // BINARY has a step of 0; it gets 8 bytes instead, so that its refusal comes from the type
        // (-7) and not from an empty buffer.
        int size = d.dwBufferStep > 0 ? d.dwBufferStep : 8;
        EXPECT_EQ(core.Text2Value(d, value, size, c.text), c.result);
        // After a refusal the buffer's content is not checked; callers can rely on the bytes only
        // when the result is 0.
        if (c.result == 0) {
            EXPECT_EQ(std::string(value, c.bytes.size()), c.bytes);
        }
    }
}

// The size is compared with what the C type needs: 2 bytes against 4, 4 against 8, and 15 against
// 16, one byte short. The texts themselves would convert, so -8 can come from the size alone.
TEST(Text2Value, RefusesABufferSmallerThanTheType) {
    CDBCore core;
    char value[16];
    EXPECT_EQ(core.Text2Value(Column(SQL_INTEGER), value, 2, "1"), -8);
    EXPECT_EQ(core.Text2Value(Column(SQL_DOUBLE), value, 4, "1"), -8);
    EXPECT_EQ(core.Text2Value(Column(SQL_TIMESTAMP), value, 15, "2004-05-06"), -8);
}

// Compares for exact equality, so the text has to carry as many digits as the value needs; 1/3
// cannot be restored from 15 digits. The value 5e-324 is the smallest positive double and covers
// the subnormal range.
TEST(Text2Value, DoublesRoundTripThroughText) {
    CDBCore core;
    TagColumnDesc d = Column(SQL_DOUBLE);
    CSString text;
    for (double v : {0.1, 1.0 / 3.0, -2.5e-300, 123456789.123456789, 5e-324}) {
        double back = 0;
        ASSERT_EQ(core.Value2Text(d, &v, 8, text), 0);
        ASSERT_EQ(core.Text2Value(d, &back, 8, text.GetText()), 0) << text.GetText();
        EXPECT_EQ(back, v) << text.GetText();
    }
}

TEST(Layout, RowWiseOffsetsWithEightByteIndicators) {
    CDBRow row;
    SetHeader(row, {Column(SQL_INTEGER, 10, 0, "a"), Column(SQL_CHAR, 10, 0, "b")});
    ASSERT_EQ(row.m_pColumns[1].dwBufferStep, 11);

    // Each value is followed by its 8-byte indicator, and both start on multiples of 8. The
    // INTEGER takes bytes 0 to 3 with its indicator at 8. The CHAR(10) starts at 16 and takes 11
    // bytes, up to 27, so its indicator moves to 32 and the row ends at 40.
    EXPECT_EQ(row.LayoutRows(1), 40);
    EXPECT_EQ(row.m_nRowBytes, 40);
    EXPECT_EQ(row.m_pColumns[0].dwColOffset, 0);
    EXPECT_EQ(row.m_pColumns[1].dwColOffset, 16);

    EXPECT_EQ(row.LayoutRows(3), 120);
    EXPECT_EQ(row.m_nRows, 3);
    TagColumnDesc d;
    char* base = row.m_pRowBuffer;
    // Also fills d with the descriptor of the column asked for, which the indicator lookup on the
    // next line needs. Row 2 of column 1 lies at 2 * 40 + 16 = 96, its indicator at 112.
    EXPECT_EQ(row.GetValuePtr(&d, 2, 1), base + 2 * 40 + 16);
    EXPECT_EQ(reinterpret_cast<char*>(row.GetValueIndPtr(d, 2)), base + 2 * 40 + 32);
    EXPECT_EQ(reinterpret_cast<char*>(row.GetValueIndPtr(row.m_pColumns[0], 1)), base + 40 + 8);
    // Row and column count from 0, so row 3 of 3 and column 2 of 2 are the first ones out of
    // range. They give null, as does a negative row.
    EXPECT_EQ(row.GetValuePtr(&d, 3, 0), nullptr);
    EXPECT_EQ(row.GetValuePtr(&d, 0, 2), nullptr);
    EXPECT_EQ(row.GetValuePtr(&d, -1, 0), nullptr);
    // The driver stores the number of fetched rows through this pointer as a SQLULEN, so it has to
    // be aligned for one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(row.m_pRowsFetched) % alignof(SQLULEN), 0u);
}

TEST(Layout, ColumnWiseOffsetsWithEightByteIndicators) {
    CDBCol col;
    SetHeader(col, {Column(SQL_INTEGER, 10, 0, "a"), Column(SQL_CHAR, 10, 0, "b")});

    EXPECT_EQ(col.LayoutRows(1), 40);
    EXPECT_EQ(col.m_pColumns[0].dwColOffset, 0);
    EXPECT_EQ(col.m_pColumns[1].dwColOffset, 16);

    // Here a column is one block, its values first and its indicators after them. Three INTEGERs
    // take 12 bytes, rounded up to 16, plus 24 for indicators, so the next column starts at 40.
    // Its values take 33, rounded to 40, plus 24, which ends at 104. With a single row the result
    // equals the row-wise layout.
    EXPECT_EQ(col.LayoutRows(3), 104);
    EXPECT_EQ(col.m_pColumns[0].dwColOffset, 0);
    // dwColSize is the rounded length of the value area alone, and so the distance from a column's
    // first value to its first indicator.
    EXPECT_EQ(col.m_pColumns[0].dwColSize, 16);
    EXPECT_EQ(col.m_pColumns[1].dwColOffset, 40);
    EXPECT_EQ(col.m_pColumns[1].dwColSize, 40);
    TagColumnDesc d;
    char* base = col.m_pRowBuffer;
    EXPECT_EQ(col.GetValuePtr(&d, 2, 0), base + 8);
    // Values within a block are packed by their step without padding: 40 + 2 * 11 = 62.
    EXPECT_EQ(col.GetValuePtr(&d, 2, 1), base + 40 + 22);
    EXPECT_EQ(reinterpret_cast<char*>(col.GetValueIndPtr(d, 2)), base + 40 + 40 + 16);
    EXPECT_EQ(reinterpret_cast<char*>(col.GetValueIndPtr(col.m_pColumns[0], 0)), base + 16);
    EXPECT_EQ(col.GetValuePtr(&d, 3, 1), nullptr);
    EXPECT_EQ(col.GetValuePtr(&d, 0, -1), nullptr);
}

// AddParamBufferSize numbers parameters from 1 and ties each to a header column counted from 0.
// GetParamPtr counts both row and parameter from 0 and fills p, which GetParamIndPtr then uses to
// find the indicator.
TEST(Layout, ParameterBuffersInBothLayouts) {
    CDBRow row;
    SetHeader(row, {Column(SQL_INTEGER, 10, 0, "a"), Column(SQL_CHAR, 10, 0, "b")});
    EXPECT_EQ(row.AddParamBufferSize(1, 0), 1);
    EXPECT_EQ(row.AddParamBufferSize(2, 1), 2);
    EXPECT_EQ(row.PrepareParamSet(3), 0);  // no statement: the attributes wait, the buffer stands
    EXPECT_EQ(row.m_nParamRowBytes, 40);
    EXPECT_EQ(row.m_nParamBufferSize, 120);
    TagParamDesc p;
    EXPECT_EQ(row.GetParamPtr(&p, 1, 1), row.m_pParamBuffer + 40 + 16);
    EXPECT_EQ(reinterpret_cast<char*>(row.GetParamIndPtr(&p, 1)), row.m_pParamBuffer + 40 + 32);
    EXPECT_EQ(row.GetParamPtr(&p, 3, 0), nullptr);
    EXPECT_EQ(row.GetParamPtr(&p, 0, 2), nullptr);

    CDBCol col;
    SetHeader(col, {Column(SQL_INTEGER, 10, 0, "a"), Column(SQL_CHAR, 10, 0, "b")});
    col.AddParamBufferSize(1, 0);
    col.AddParamBufferSize(2, 1);
    EXPECT_EQ(col.PrepareParamSet(3), 0);
    // In the column-wise layout this is the size of the whole block for three sets, where the
    // row-wise one holds 40, the size of a single set.
    EXPECT_EQ(col.m_nParamRowBytes, 104);
    EXPECT_EQ(col.GetParamPtr(&p, 2, 1), col.m_pParamBuffer + 40 + 22);
    EXPECT_EQ(reinterpret_cast<char*>(col.GetParamIndPtr(&p, 2)), col.m_pParamBuffer + 80 + 16);

    // A list restarts when its first parameter is added again; a parameter tied to a column
    // beyond the header is refused when laid out.
    EXPECT_EQ(col.AddParamBufferSize(1, 5), 1);
    // The wrong column was accepted when the parameter was added, since the header is consulted
    // only here: column 5 does not exist in a header of two.
    EXPECT_EQ(col.PrepareParamSet(1), -16);
}

// SetParamValue returns 10 for an empty value, 0 for a stored one and a negative number for a
// refusal. Whether an empty text becomes NULL depends on the SQL type, not the C type, which is
// why a BIGINT differs from a VARCHAR although both are bound as characters.
TEST(Params, EmptyValuesAreEmptyTextOrNull) {
    CDBRow row;
    SetHeader(row, {Column(SQL_INTEGER, 10, 0, "n"), Column(SQL_VARCHAR, 10, 0, "v"),
                    Column(SQL_BIGINT, 19, 0, "b")});
    for (int i = 1; i <= 3; ++i) {
        row.AddParamBufferSize(i, i - 1);
    }
    ASSERT_EQ(row.PrepareParamSet(1), 0);
    TagParamDesc p;
    auto indicator = [&](int number) {
        // Called for its effect on p: the indicator lookup below needs the descriptor of this
        // parameter.
        row.GetParamPtr(&p, 0, number - 1);
        SQLLEN v;
        std::memcpy(&v, row.GetParamIndPtr(&p, 0), sizeof(v));
        return v;
    };
    EXPECT_EQ(row.SetParamValue("", 0, 1), 10);
    EXPECT_EQ(indicator(1), SQL_NULL_DATA);
    EXPECT_EQ(row.SetParamValue("", 0, 2), 10);
    EXPECT_EQ(indicator(2), SQL_NTS);
    EXPECT_EQ(row.SetParamValue("", 0, 3), 10);  // a number carried as text: NULL too
    EXPECT_EQ(indicator(3), SQL_NULL_DATA);

    EXPECT_EQ(row.SetParamValue("-7", 0, 1), 0);
    EXPECT_EQ(indicator(1), 0);
    int32_t v;
    std::memcpy(&v, row.GetParamPtr(&p, 0, 0), sizeof(v));
    EXPECT_EQ(v, -7);
    // A refused text leaves NULL, not the value before it.
    EXPECT_EQ(row.SetParamValue("seven", 0, 1), -9);
    EXPECT_EQ(indicator(1), SQL_NULL_DATA);
    // Eleven characters do not fit a VARCHAR(10), whose buffer holds ten and the NUL. The text is
    // refused, not cut.
    EXPECT_EQ(row.SetParamValue("12345678901", 0, 2), -9);

    // Parameter 4 was not added, and set 1 lies past the single set prepared; both give -7.
    EXPECT_EQ(row.SetParamValue("1", 0, 4), -7);
    EXPECT_EQ(row.SetParamValue("1", 1, 1), -7);
}

TEST(Params, BindTokens) {
    CDBRow row;
    SetHeader(row, {Column(SQL_INTEGER, 10, 0, "n"), Column(SQL_VARCHAR, 10, 0, "v")});
    CSString text("WHERE ");
    int number = 1;
    // Empty values need no parameter.
    EXPECT_EQ(row.AddBindToken(text, "", 0, number, 10), 0);
    // The 10 passed last is the number SetParamValue returns for an empty value. The value is
    // written into the statement as NULL or '' by column type, and the running number stays at 1
    // for the next real placeholder.
    EXPECT_EQ(row.AddBindToken(text, "AND ", 1, number, 10), 0);
    EXPECT_STREQ(text.GetText(), "WHERE n = NULL AND v = '' ");
    EXPECT_EQ(number, 1);
    // Column 2 lies outside a header with columns 0 and 1.
    EXPECT_EQ(row.AddBindToken(text, "AND ", 2, number, 0), -16);
}

TEST(Header, NamesTypesAndLookups) {
    CDBCore core;
    SetHeader(core, {Column(SQL_INTEGER, 10, 0, "a"), Column(SQL_CHAR, 10, 0, "b")});
    CSString names, types, header;
    // The flag decides on a separator after the last name: "a|b|" with it, "a,b" without. The
    // result is the number of columns, whereas GetColTypes below returns one more than that.
    EXPECT_EQ(core.Header2Unl(header, '|', true), 2);
    EXPECT_STREQ(header.GetText(), "a|b|");
    EXPECT_EQ(core.Header2Unl(header, ',', false), 2);
    EXPECT_STREQ(header.GetText(), "a,b");
    EXPECT_EQ(core.GetColTypes(names, types), 3);
    EXPECT_STREQ(names.GetText(), "a|b|");
    // These are C type codes: -18 is SQL_C_ULONG for the INTEGER, 1 is SQL_C_CHAR.
    EXPECT_STREQ(types.GetText(), "-18|1|");
    EXPECT_EQ(core.GetFieldByName("b"), 1);
    EXPECT_EQ(core.GetFieldByName("B"), -8);
    // Takes the name at position 1 of the list, counted from 0, which is "a", and returns its
    // place in the header, 0. The line end after the last separator does no harm. Position 2 has
    // no name and "x" is not in the header, so both calls below give -8.
    EXPECT_EQ(core.FieldByUnlNames("b|a|\r\n", 1), 0);
    EXPECT_EQ(core.FieldByUnlNames("b|a|", 2), -8);
    EXPECT_EQ(core.FieldByUnlNames("b|x|", 1), -8);

    CDBCore empty;
    EXPECT_EQ(empty.Header2Unl(header, '|', true), -6);
    EXPECT_EQ(empty.GetFieldByName("a"), -8);
}

TEST(Copy, TakesHeaderRowBufferAndSettingsButNoStatement) {
    CDBCol col;
    ASSERT_EQ(col.AllocTextBuffers(), 0);
    col.SetLogDir("log\\odbc.txt");
    SetHeader(col, {Column(SQL_INTEGER, 10, 0, "a")});
    ASSERT_GT(col.LayoutRows(2), 0);
    int32_t v = 42;
    // Writes to row 1 so that the copy has to carry the buffer beyond its first row. The
    // descriptor argument may be null when the caller does not need it.
    std::memcpy(col.GetValuePtr(nullptr, 1, 0), &v, sizeof(v));

    CDBCol copy(col);
    EXPECT_STREQ(copy.m_pszLogName, "log\\odbc.txt");
    // The copy needs a buffer of its own; with a shared one, a later change or release through one
    // object would reach the other.
    EXPECT_NE(copy.m_pRowBuffer, col.m_pRowBuffer);
    EXPECT_EQ(copy.m_hStmt, nullptr);
    CSString text;
    EXPECT_EQ(copy.BoundField2Text(1, 0, text), 0);
    EXPECT_STREQ(text.GetText(), "42");
}

// A name counts when it is PWD or PASSWORD as a whole, in any case, so PWDX and XPWD keep their
// values. The value runs to the next semicolon, or through its closing brace when it is braced;
// there a doubled brace stands for one, so {a;b}}c} goes as a single value. The name, the equals
// sign and whatever stands around them stay as they were.
TEST(BlankConnectPasswords, EveryPasswordValueIsEmptied) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"DSN=x;UID=u;PWD=secret", "DSN=x;UID=u;PWD="},
        {"DSN=x;pwd=secret;UID=u", "DSN=x;pwd=;UID=u"},
        {"Driver=PostgreSQL ANSI;Password=s3;Server=h",
         "Driver=PostgreSQL ANSI;Password=;Server=h"},
        {"DSN=x;PWD={a;b}}c};UID=u", "DSN=x;PWD=;UID=u"},
        {"DSN=x; PWD =secret;", "DSN=x; PWD =;"},
        {"PWD=one;PASSWORD=two", "PWD=;PASSWORD="},
        {"DSN=x;PWDX=keep;XPWD=keep", "DSN=x;PWDX=keep;XPWD=keep"},
        // Blanks and control characters around a name are skipped by those who read it.
        {"DSN=x;\nPwd=secret", "DSN=x;\nPwd="},
        {"DSN=x;\r\nPWD=secret;UID=u", "DSN=x;\r\nPWD=;UID=u"},
        {"\tpassword=secret;UID=u", "\tpassword=;UID=u"},
        {"DSN=x;\v\fPassword\r\n=secret", "DSN=x;\v\fPassword\r\n="},
        {"DSN=x;\x7f\x01pwd\x1b=secret", "DSN=x;\x7f\x01pwd\x1b="},
        {";;\n;PWD=secret", ";;\n;PWD="},
        {"DSN=x;\nPWD=\n{se;cret};UID=u", "DSN=x;\nPWD=;UID=u"},
        {"DSN=x;PWD=a=b\nc;UID=u", "DSN=x;PWD=;UID=u"},
        // A driver that takes no braces reads a password inside another attribute's braces.
        {"DSN=x;UID={u;PWD=secret};A=b", "DSN=x;UID={u;PWD=;A=b"},
        {"DSN=x;UID={u;\nPassword=secret}", "DSN=x;UID={u;\nPassword="},
        {"DSN=x;PWD=", "DSN=x;PWD="},
        {"DSN=x", "DSN=x"},
        {"", ""},
    };
    CSString out;
    for (const Case& c : cases) {
        // One output string serves all cases, so each call has to replace the text left by the one
        // before.
        EXPECT_GE(BlankConnectPasswords(c.in, out), 0);
        EXPECT_STREQ(out.GetText(), c.out) << c.in;
    }
    EXPECT_EQ(BlankConnectPasswords(nullptr, out), 0);
    EXPECT_STREQ(out.GetText(), "");
}

}  // namespace
