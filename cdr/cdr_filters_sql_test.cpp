// Rendered filters run on the real drivers: for every condition form on number, digit, date,
// flag and bit-group columns, the rows the SQL selects are exactly the rows the in-memory filter
// keeps, plain and negated.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cdr/cdr_filters.h"
#include "odbc/odbc_test_support.h"

// The macro stands at file scope, ahead of the tests, because it acts on the whole program and not
// on one fixture.
KV_PG_DRIVER_KEEPS_ITS_BYTES()

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

// One record in plain values. RawOf turns it into the bytes the filter reads and Insert into the
// column values the driver stores, so the two sides of every comparison start from the same row.
// The ccr and m bytes also carry bits outside their flag or group, which both sides have to mask
// away.
struct Row {
    int id;
    unsigned char b;    // one-byte number
    unsigned n;         // four-byte big-endian number
    const char* dn;     // BCD digits
    int date[6];        // yy MM dd hh mm ss
    unsigned char ccr;  // flag 0x10 of this byte
    unsigned char m;    // bit group 0x70 >> 4 of this byte
};

// The values sit on the edges of the filters below. Rows 12, 1 and 8 are one second apart around
// 10:30:00, row 3 is the last second before 18 December, and 123, 1230 and 1234 share a prefix.
// Row 14 holds the largest four-byte number. Ids must stay unique, because results are compared as
// sets of ids.
const Row kRows[] = {
    {1, 0, 0, "5551234", {26, 12, 18, 10, 30, 0}, 0x10, 0x30},
    {2, 1, 1, "5551200", {26, 12, 18, 0, 0, 0}, 0x1F, 0x3F},
    {3, 5, 5, "123", {26, 12, 17, 23, 59, 59}, 0x00, 0x40},
    {4, 7, 7, "1230", {26, 12, 19, 0, 0, 1}, 0xEF, 0x0F},
    {5, 9, 12, "124", {26, 2, 28, 12, 0, 0}, 0x10, 0x20},
    {6, 44, 112, "1212", {26, 3, 1, 0, 0, 0}, 0x00, 0x50},
    {7, 200, 121, "9123", {25, 12, 31, 23, 59, 59}, 0x10, 0x70},
    {8, 255, 1212, "55512", {26, 12, 18, 10, 30, 1}, 0x00, 0x00},
    {9, 10, 1221, "5", {26, 12, 18, 23, 59, 59}, 0x10, 0x10},
    {10, 12, 5012, "4", {26, 12, 1, 0, 0, 0}, 0x00, 0x60},
    {11, 3, 50, "1234", {26, 1, 1, 0, 0, 0}, 0x10, 0x31},
    {12, 6, 500, "212", {26, 12, 18, 10, 29, 59}, 0x00, 0x4F},
    {13, 100, 256, "56", {26, 12, 18, 10, 30, 0}, 0x10, 0x2A},
    {14, 201, 4294967295u, "8", {26, 12, 20, 0, 0, 0}, 0x00, 0x11},
};

// Two digits go into each byte, the first in the high half: "5551" becomes 55 51. An odd count
// leaves the last low half zero, so "123" and "1230" both become 12 30 and the digit count has to
// travel beside the bytes.
std::string Packed(const std::string& digits) {
    std::string out((digits.size() + 1) / 2, '\0');
    for (size_t i = 0; i < digits.size(); ++i) {
        unsigned char d = static_cast<unsigned char>(digits[i] - '0');
        out[i / 2] = static_cast<char>(static_cast<unsigned char>(out[i / 2]) |
                                       (i % 2 == 0 ? static_cast<unsigned char>(d << 4) : d));
    }
    return out;
}

// The raw column bytes of a row as the record holds them, and the digit count for BCD columns.
struct Raw {
    std::string bytes;
    unsigned count;
};

// The column name picks the layout, and a name that matches no branch is read as the bit-group
// byte m. A new column therefore needs its own branch before the last return.
Raw RawOf(const Row& r, const std::string& column) {
    if (column == "b") {
        return {std::string(1, static_cast<char>(r.b)), 0};
    }
    if (column == "n") {
        std::string s(4, '\0');
        // The highest byte is written first: 1212 is 0x04BC and becomes 00 00 04 BC.
        for (int i = 0; i < 4; ++i) {
            s[static_cast<size_t>(i)] = static_cast<char>((r.n >> (8 * (3 - i))) & 0xFF);
        }
        return {s, 0};
    }
    if (column == "dn") {
        return {Packed(r.dn), static_cast<unsigned>(std::strlen(r.dn))};
    }
    if (column == "d") {
        // Seven bytes are made although the row gives six, since date entries compare seven; the
        // last one stays zero.
        std::string s(7, '\0');
        for (int i = 0; i < 6; ++i) {
            s[static_cast<size_t>(i)] = static_cast<char>(r.date[i]);
        }
        return {s, 0};
    }
    if (column == "ccr") {
        return {std::string(1, static_cast<char>(r.ccr)), 0};
    }
    return {std::string(1, static_cast<char>(r.m)), 0};
}

// For the flag type p1 is the bit to test, and for the bit group p2 is how far the group is
// shifted down. The name ends up in the rendered SQL, so here it must be the table's real column
// name.
CHeaderItem Header(uint8_t type, const char* name, uint8_t p1 = 0, uint8_t p2 = 0) {
    CHeaderItem h;
    h.m_bType = type;
    h.m_bParam1 = p1;
    h.m_bParam2 = p2;
    h.m_lpszName = strdup(name);
    return h;
}

// The ids the filter keeps in memory, and its SQL text.
template <class T>
std::set<int> Memory(const CHeaderItem& h, const std::string& column, const std::string& filter,
                     std::string& sql) {
    // One filter object supplies both the SQL and the in-memory decision, so a difference between
    // them cannot come from separate set-up. SetFilter has to run before either is asked for.
    CFilterField<T> f(h);
    f.SetFilter(filter.c_str());
    CSString out;
    f.GetQuery(out);
    sql = out.GetText();
    std::set<int> kept;
    for (const Row& r : kRows) {
        Raw raw = RawOf(r, column);
        // Reject returns 0 for a row that stays. The count matters for BCD digits, where the bytes
        // alone cannot tell 123 from 1230.
        if (f.Reject(raw.bytes.data(), 0, raw.count) == 0) {
            kept.insert(r.id);
        }
    }
    return kept;
}

// For each driver the fixture creates a table, loads kRows into it and lets Check compare what the
// SQL selects with what the filter keeps. SetUp runs before each test, so a test starts with
// freshly loaded rows.
class FilterSqlOnDriver : public odbc_test::DriverTest {
  protected:
    std::string table_;

    void SetUp() override {
        DriverTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone. Without
        // this test the code would go on to use a connection that may not be there.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        table_ = Table("filters");
        // Column n is BIGINT because 4294967295 in row 14 does not fit a signed 32-bit INTEGER.
        // Digits are text, so SQL orders them as digit strings, as the BCD filter does.
        ASSERT_EQ(conn_.Exec("CREATE TABLE " + table_ +
                             " (id INTEGER, b INTEGER, n BIGINT, dn VARCHAR(40), d TIMESTAMP,"
                             " ccr INTEGER, m INTEGER)"),
                  "");
        Insert();
    }

    // The statement is prepared once and its parameters are bound to local variables. SQLExecute
    // reads those variables anew at each call, so the loop just refills them; they must keep their
    // addresses until the last row is in.
    void Insert() {
        SQLHSTMT stmt = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt)));
        std::string sql = "INSERT INTO " + table_ + " VALUES (?, ?, ?, ?, ?, ?, ?)";
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)));
        SQLINTEGER id = 0, b = 0, ccr = 0, m = 0;
        SQLBIGINT n = 0;
        char dn[41] = {};
        TIMESTAMP_STRUCT ts = {};
        // SQL_NTS makes the driver measure dn up to its terminator at each execution, so the
        // differing digit counts need no new binding.
        SQLLEN dnLength = SQL_NTS;
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, nullptr);
        SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &n, 0, nullptr);
        SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, dn, sizeof(dn),
                         &dnLength);
        SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &ts, 0,
                         nullptr);
        SQLBindParameter(stmt, 6, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ccr, 0,
                         nullptr);
        SQLBindParameter(stmt, 7, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &m, 0, nullptr);
        for (const Row& r : kRows) {
            id = r.id;
            b = r.b;
            n = r.n;
            std::snprintf(dn, sizeof(dn), "%s", r.dn);
            // Rows hold two-digit years, so 26 is stored as 2026, matching the "20" the date
            // filter puts in front of its SQL values.
            ts.year = static_cast<SQLSMALLINT>(2000 + r.date[0]);
            ts.month = static_cast<SQLUSMALLINT>(r.date[1]);
            ts.day = static_cast<SQLUSMALLINT>(r.date[2]);
            ts.hour = static_cast<SQLUSMALLINT>(r.date[3]);
            ts.minute = static_cast<SQLUSMALLINT>(r.date[4]);
            ts.second = static_cast<SQLUSMALLINT>(r.date[5]);
            ts.fraction = 0;
            // The table stores decoded values, not raw bytes: 0x1F gives flag 1, and m = 0x3F
            // gives 0x30 >> 4 = 3. The mask and shift must agree with the headers in
            // FlagsAndBitGroups, or SQL and memory would judge different numbers.
            ccr = (r.ccr & 0x10) == 0x10 ? 1 : 0;
            m = (r.m & 0x70) >> 4;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << r.id;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // The ids a WHERE condition selects (all rows for an empty one).
    std::set<int> Select(const std::string& where) {
        std::set<int> ids;
        std::string sql = "SELECT id FROM " + table_;
        // A filter that restricts nothing renders an empty text, and a bare WHERE would be a
        // syntax error.
        if (!where.empty()) {
            sql += " WHERE " + where;
        }
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt);
        SQLRETURN rc = SQLExecDirect(
            stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            SQLCHAR state[6] = {0}, message[512] = {0};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof(message),
                          &length);
            // ADD_FAILURE is used because the fatal ASSERT macros cannot stand in a function that
            // returns a value. The returned -1 is no row's id, so the caller's comparison fails
            // too.
            ADD_FAILURE() << sql << ": " << state << " " << message;
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return {-1};
        }
        SQLINTEGER id = 0;
        SQLLEN ind = 0;
        // The column is bound once, and each fetch overwrites id. Row order does not matter, as
        // the ids go into a set.
        SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            ids.insert(id);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return ids;
    }

    // Every filter plain and negated: SQL selects what memory keeps.
    template <class T>
    void Check(const CHeaderItem& h, const std::string& column,
               const std::vector<std::string>& filters) {
        for (const std::string& text : filters) {
            // A leading minus negates a filter, as "-3" on a bit group gives NOT (M = '3').
            // Running both forms shows that the rows left out agree as well.
            for (const std::string& filter : {text, "-" + text}) {
                SCOPED_TRACE(column + " filter " + filter);
                std::string sql;
                // Memory fills sql, so it has to run before Select uses it.
                std::set<int> kept = Memory<T>(h, column, filter, sql);
                SCOPED_TRACE(sql);
                EXPECT_EQ(Select(sql), kept);
            }
        }
    }
};

TEST_P(FilterSqlOnDriver, OneByteNumbers) {
    // Agreement is all that is checked, so no expected rows are listed. 300 is in the list because
    // it does not fit in one byte.
    Check<CIntelDigit<unsigned char> >(Header(7, "b"), "b",
                                       {"5", "300", "<10", "<=9", ">200", ">=200", "5..12",
                                        "1|>200", "1|5..9", "7|5..", "12*", "..5", "NULL", "5<"});
}

TEST_P(FilterSqlOnDriver, FourByteNumbers) {
    // Patterns work on the decimal digits of the number. For "12*21" the value 121 in row 7 is the
    // delicate one: it starts with 12 and ends with 21, but the two parts share the middle digit.
    Check<CMPCDigit<unsigned int> >(Header(9, "n"), "n",
                                    {"5",
                                     "<=12",
                                     ">=500",
                                     "<7",
                                     ">1212",
                                     "5..121",
                                     "12*",
                                     "*12",
                                     "*12*",
                                     "1*2",
                                     "12*21",
                                     "50%*",
                                     "*2_2*",
                                     "*1' OR '1'='1*",
                                     "1' OR '1'='1",
                                     "7|5..",
                                     "1|>1000",
                                     "-1",
                                     "4294967295",
                                     "*",
                                     "..5",
                                     "3<=5"});
}

TEST_P(FilterSqlOnDriver, BcdDigits) {
    // Order is that of digit strings, so "<=124" takes in 1230, although it is the larger number,
    // and ">555" takes in 56.
    Check<CcdrBCDField>(Header(10, "dn"), "dn",
                        {"5551234", "<5551235", "<=124", ">555", ">=5551200", "5551200..5551299",
                         "555*", "*234", "*12*", "5*4", "124", "1234|56", "12*12", "*5%*"});
}

TEST_P(FilterSqlOnDriver, Dates) {
    // A shortened date stands for its whole span. "2026-12-18" must select row 2 at midnight and
    // row 9 at 23:59:59, but neither row 3 one second earlier nor row 4 on the next day.
    Check<CcdrDateField>(
        Header(11, "d"), "d",
        {"2026-12-18", "2026-12-18 10:30:00", "2026-12-18 10:30", "<2026-12-18", "<=2026-12-18",
         ">2026-12-18 10:30:00", ">=2026-12", "<2026-12-18 10:30:00", "2026-12-17..2026-12-18",
         "2026-02", "2025", "2026-12-18 10|2026-12-19", "2026*"});
}

TEST_P(FilterSqlOnDriver, FlagsAndBitGroups) {
    // The flag bytes 0x1F and 0xEF differ in bit 0x10 and must fall on opposite sides, whatever
    // their other bits are.
    Check<CcdrByteFlag>(Header(12, "ccr", 0x10), "ccr", {"1", "0", "<1", ">=1", "1*"});
    // 20 is too large for a three-bit group and keeps its low bits: binary 10100 becomes 100, so
    // it acts as 4.
    Check<CcdrByteMask>(Header(13, "m", 0x70, 4), "m", {"3", "<3", "2..5", ">=4", "20", "3|7"});
}

// Quotes and LIKE wildcards inside values stay literal: they select exactly what memory keeps,
// which here is nothing or only the rows that hold those characters' plain digits.
TEST_P(FilterSqlOnDriver, ValuesStayValues) {
    struct Case {
        const char* filter;
        std::set<int> ids;
    };
    // If % worked as a wildcard, "50%*" would select the rows of "50*": 5012, 50 and 500. If _
    // did, "*2_2*" would select row 8, whose 1212 contains 212.
    const Case cases[] = {
        {"*1' OR '1'='1*", {}}, {"50%*", {}}, {"50*", {10, 11, 12}}, {"*2_2*", {}}, {"*212*", {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        std::string sql;
        // The ids are written out here, so a mistake made alike by memory and SQL still shows,
        // which Check could not notice.
        EXPECT_EQ(Memory<CMPCDigit<unsigned int> >(Header(9, "n"), "n", c.filter, sql), c.ids);
        EXPECT_EQ(Select(sql), c.ids) << sql;
    }
}

KV_ON_EVERY_DRIVER(FilterSqlOnDriver);

}  // namespace
