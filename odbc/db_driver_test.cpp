// The statement core and both binders on the real drivers: the same bodies on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc/db_binders.h"
#include "odbc/odbc_test_support.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"

// Runs the statement core and the row-wise and column-wise binders against live databases. A test
// usually creates its own table over the fixture's connection, fills it through parameters with
// InsertRows, and reads it back with ReadAll, which takes the same query down three paths that
// ought to agree. Where the two drivers report a type differently or cannot position in a rowset,
// the expectation branches on IsPg. Further tests cover cursor movement, reuse of a prepared
// statement, and the log and owner messages written on failure. A binder needs its header, from
// ProbeHeader or ExecuteSQL, before parameters can be laid out.
KV_PG_DRIVER_KEEPS_ITS_BYTES()

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

using odbc_test::DriverTest;

// Written as escapes so that the bytes do not depend on the encoding of the source. One byte
// stands for one character, 11 in total.
const char kCp1251Text[] = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0";  // "Привет, мир"

// Splits a '|'-separated line into its fields (the last one followed by '|').
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // A separator ends a field, so empty fields count and text after the last separator is
        // dropped: "3||" gives "3" and "".
        if (line[i] == '|') {
            out.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Adds to the driver fixture the two halves of a round trip: writing rows through parameters and
// reading them back in three ways.
class CoreOnDriver : public DriverTest {
  protected:
    // Inserts the rows (fields separated by '|') through parameters, as the table-changing
    // operations do: probe the header, one parameter per column, prepare once, execute per row.
    void InsertRows(const std::string& table, const std::vector<std::string>& rows) {
        CDBCol b;
        ASSERT_EQ(b.AllocTextBuffers(), 0);
        // Fetches the table's columns without reading its data for the test; the count drives the
        // placeholders, and the header gives each parameter its type and buffer size.
        int columns = b.ProbeHeader(conn_.dbc, table.c_str(), 1);
        ASSERT_GT(columns, 0);
        std::string text = "INSERT INTO " + table + " VALUES (";
        for (int k = 1; k <= columns; ++k) {
            ASSERT_EQ(b.AddParamBufferSize(k, k - 1), k);
            text += k == 1 ? " ?" : ", ?";
        }
        text += " )";
        // The buffer has to exist before BindAllParams can hand its addresses to the driver. After
        // that, each row merely overwrites the same buffer and executes again, with no new binding
        // or preparation.
        ASSERT_EQ(b.PrepareParamSet(1), 0);
        ASSERT_EQ(b.BindAllParams(), 0);
        ASSERT_EQ(b.PrepareSQL(b.m_hStmt, text.c_str()), 0);
        for (const std::string& row : rows) {
            std::vector<std::string> f = Fields(row);
            ASSERT_EQ(static_cast<int>(f.size()), columns) << row;
            for (int k = 1; k <= columns; ++k) {
                int rc = b.SetParamValue(f[k - 1].c_str(), 0, k);
                // The 10 reports an empty value, stored as NULL or as empty text depending on the
                // column, and is no failure.
                ASSERT_TRUE(rc == 0 || rc == 10) << row << " field " << k << " rc " << rc;
            }
            ASSERT_EQ(b.ExecutePrepared(b.m_hStmt, text.c_str()), 0) << row;
        }
    }

    // Every row of the query as text: bound (row-wise, one row a fetch), bound (column-wise,
    // `rowset` rows a fetch) and unbound.
    struct Read {
        std::vector<std::string> rowWise, columnWise, unbound;
    };
    Read ReadAll(const std::string& sql, int rowset) {
        Read r;
        CSString text;
        CDBRow row;
        // Set before ExecuteSQL, which lays out and binds the buffers for this number of rows when
        // its last argument is true.
        row.m_nRowArraySize = 1;
        EXPECT_EQ(row.ExecuteSQL(conn_.dbc, sql.c_str(), true), 0) << sql;
        // Any result other than 0 ends the loop, an error as well as the end of the data. An early
        // error therefore shows up as missing rows when the lists are compared.
        while (row.Fetch(row.m_hStmt) == 0) {
            EXPECT_EQ(row.BoundRow2Text(0, '|', text), row.m_nColumns);
            r.rowWise.push_back(text.GetText());
        }
        CDBCol col;
        col.m_nRowArraySize = rowset;
        EXPECT_EQ(col.ExecuteSQL(conn_.dbc, sql.c_str(), true), 0) << sql;
        while (col.FetchScroll(col.m_hStmt, SQL_FETCH_NEXT, 0) == 0) {
            // The last rowset may be short: four rows read three at a time give 3 and then 1.
            // Slots past GetFetchedRows hold no row of this fetch.
            for (int i = 0; i < col.GetFetchedRows(); ++i) {
                // A value that cannot be read whole is reported, never shown shortened.
                bool whole = col.BoundRow2Text(i, '|', text) == col.m_nColumns;
                r.columnWise.push_back(whole ? text.GetText() : "<failed>");
            }
        }
        CDBRow plain;
        EXPECT_EQ(plain.ExecuteSQL(conn_.dbc, sql.c_str(), false), 0) << sql;
        while (plain.Fetch(plain.m_hStmt) == 0) {
            // Nothing is bound here, so the columns are read from the statement itself, row by
            // row, and not from a row buffer.
            EXPECT_EQ(plain.NonBindRow2Unl(plain.m_hStmt, text, '|'), plain.m_nColumns);
            r.unbound.push_back(text.GetText());
        }
        return r;
    }

    void ExpectEverywhere(const std::string& sql, int rowset,
                          const std::vector<std::string>& expected) {
        Read r = ReadAll(sql, rowset);
        // The three comparisons are separate and labelled, so a failure tells which read path went
        // wrong.
        EXPECT_EQ(r.rowWise, expected) << "row-wise";
        EXPECT_EQ(r.columnWise, expected) << "column-wise";
        EXPECT_EQ(r.unbound, expected) << "unbound";
    }
};

// Exec returns the error text, so an empty string means the table was made. The type list gives C
// type codes, among them 8 for a double, 11 for a timestamp and 9 for a date. BIGINT shows as 1,
// SQL_C_CHAR, because it is carried as text.
TEST_P(CoreOnDriver, HeaderTypesAndNames) {
    std::string t = Table("hdr");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t +
                         " (a INTEGER, b CHAR(10), c SMALLINT, d DOUBLE PRECISION,"
                         " e VARCHAR(20), f TIMESTAMP, g DATE, h BIGINT, r REAL)"),
              "");
    CDBRow row;
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, ("SELECT * FROM " + t).c_str(), false), 0);
    CSString names, types, header;
    EXPECT_EQ(row.Header2Unl(header, '|', true), 9);
    EXPECT_STREQ(header.GetText(), "a|b|c|d|e|f|g|h|r|");
    EXPECT_EQ(row.GetColTypes(names, types), 10);
    EXPECT_STREQ(names.GetText(), "a|b|c|d|e|f|g|h|r|");
    // REAL: SQLite reports it as a double, PostgreSQL as a real.
    EXPECT_EQ(std::string(types.GetText()),
              std::string("-18|1|-15|8|1|11|9|1|") + (IsPg() ? "7|" : "8|"));
    // Column h is the BIGINT: its digits plus one byte for the sign and one for the closing NUL.
    EXPECT_EQ(row.m_pColumns[7].dwBufferStep, row.m_pColumns[7].nPrecision + 2);
    EXPECT_EQ(row.GetFieldByName("h"), 7);

    // A result of another statement kind (not beginning with SELECT) reads its header too; a
    // statement without result columns keeps the header before it.
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, ("  select a, b FROM " + t).c_str(), false), 0);
    EXPECT_EQ(row.m_nColumns, 2);
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, ("DELETE FROM " + t).c_str(), true), 0);
    // Callers that run a statement without a result can go on using the header from the last
    // query, here a and b.
    EXPECT_EQ(row.m_nColumns, 2);

    std::string dump = odbc_test::PrivateFolder() + "/fields.txt";
    EXPECT_EQ(row.PrintFieldParam(dump.c_str()), 0);
    EXPECT_NE(win32::testing_support::ReadText(dump).find("m_lpszColName=b\r\nNameLength=1\r\n"),
              std::string::npos);
    {
        // A dump that cannot be written whole is reported and removed.
        win32::testing_support::FileSizeLimit limit(40);
        EXPECT_EQ(row.PrintFieldParam(dump.c_str()), -5);
    }
    EXPECT_FALSE(win32::testing_support::Exists(dump));

    CSString tables;
    // The listing runs until the driver has no more tables, so SQL_NO_DATA is the normal result.
    // Other tables may be present, and the test looks just for its own name.
    EXPECT_EQ(row.GetTableNames(conn_.dbc, tables), SQL_NO_DATA);
    EXPECT_NE(std::string(tables.GetText()).find(t + "|"), std::string::npos) << tables.GetText();
}

// Sends the limits of each type, empty values and old dates through parameters and compares what
// comes back. Input with dashes returns with blanks, as in "2004 05 06 10 20 30", since reading
// uses the core's own date format.
TEST_P(CoreOnDriver, ParametersOfEveryTypeRoundTrip) {
    std::string t = Table("types");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t +
                         " (id INTEGER, i INTEGER, s SMALLINT, b BIGINT, d DOUBLE PRECISION,"
                         " c CHAR(10), v VARCHAR(40), ts TIMESTAMP, dt DATE, r REAL)"),
              "");
    std::string cp = kCp1251Text;
    // Row 3 has an id and nine empty fields. Row 4 has dates before 1971, which are stored but
    // read back as empty text, and texts with leading blanks, which must survive while the padding
    // of CHAR(10) goes.
    InsertRows(t, {
                      "1|-5|-32768|-9223372036854775808|-1.25e-07|ab|" + cp +
                          "|2004-05-06 10:20:30|1971-01-01|2.5|",
                      "2|2147483647|32767|9223372036854775807|0.1|x|it's|1971 01 01 00 00 00|"
                      "2000-02-29|-0.5|",
                      "3||||||||||",
                      "4|-2147483648|0|0|1e+300| a b|  lead|1970-12-31 23:59:59|1970-06-01|0|",
                  });
    // A REAL column reads as "Und" where the driver reports it as such (PostgreSQL); SQLite
    // reports a double.
    auto real = [&](const char* value) { return std::string(IsPg() ? "Und" : value) + "|"; };
    // With four rows and a rowset of 3, the NULL row ends the first rowset and row 4 comes alone
    // in the second. In row 3 the INTEGER, SMALLINT and DOUBLE print 0, while the BIGINT, being
    // text in the buffer, prints nothing.
    ExpectEverywhere("SELECT * FROM " + t + " ORDER BY id", 3,
                     {
                         "1|-5|-32768|-9223372036854775808|-1.25e-07|ab|" + cp +
                             "|2004 05 06 10 20 30|1971 01 01|" + real("2.5"),
                         "2|2147483647|32767|9223372036854775807|0.1|x|it's|1971 01 01 00 00 00|"
                         "2000 02 29|" +
                             real("-0.5"),
                         // NULLs, after a row with values: zero numbers, empty texts and dates.
                         "3|0|0||0|||||" + real("0"),
                         "4|-2147483648|0|0|1e+300| a b|  lead|||" + real("0"),
                     });
    // Empty numbers went in as NULL, empty texts as empty text.
    ExpectEverywhere("SELECT count(*) FROM " + t + " WHERE i IS NULL AND v = ''", 1, {"1|"});
    // The cast brings the REAL back as text, which proves the value was stored even where the
    // column itself reads as "Und".
    ExpectEverywhere("SELECT CAST(r AS VARCHAR(20)) FROM " + t + " WHERE id = 1", 1, {"2.5|"});
    // Character parameters are sent unpadded: they match VARCHAR rows.
    CDBRow row;
    // Run for its header alone, from which the parameter below takes the type and size of column
    // v.
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, ("SELECT id, v FROM " + t).c_str(), false), 0);
    // The query's cursor is still open on this statement, and ODBC does not allow a statement with
    // an open cursor to be prepared again.
    ASSERT_EQ(row.CloseCursor(row.m_hStmt), 0);
    // Parameter 1 takes its type from header column 1, which is v, since columns count from 0.
    row.AddParamBufferSize(1, 1);
    ASSERT_EQ(row.PrepareParamSet(1), 0);
    std::string text = "SELECT id FROM " + t + " WHERE v = ?";
    ASSERT_EQ(row.PrepareSQL(row.m_hStmt, text.c_str()), 0);
    // Binding after preparing works as well as the other order used in InsertRows. What matters is
    // that the parameter buffer exists by then and that the value is set before execution.
    ASSERT_EQ(row.BindAllParams(), 0);
    // The quote needs no doubling, because the value travels beside the statement and not inside
    // it.
    ASSERT_EQ(row.SetParamValue("it's", 0, 1), 0);
    ASSERT_EQ(row.ExecutePrepared(row.m_hStmt, text.c_str()), 0);
    ASSERT_EQ(row.Fetch(row.m_hStmt), 0);
    CSString id;
    EXPECT_EQ(row.ReadColumn(row.m_hStmt, 0, id), 0);
    EXPECT_STREQ(id.GetText(), "2");
}

// The unbound reader appends each value straight to the row text: a value that cannot be read
// ends the row after the values before it (a column given a C type the driver manager refuses,
// in the first row), and the row text is whole again in the next row, which is longer.
TEST_P(CoreOnDriver, AValueThatCannotBeReadEndsTheRowAndTheNextRowIsWhole) {
    std::string t = Table("cut");
    ASSERT_EQ(
        conn_.Exec("CREATE TABLE " + t + " (id INTEGER, name VARCHAR(40), t TIMESTAMP, n INTEGER)"),
        "");
    ASSERT_EQ(conn_.Exec("INSERT INTO " + t + " VALUES (1, 'ab', '2026-03-10 12:34:56', 5), (2, '" +
                         std::string(30, 'x') + "', '2026-03-11 01:02:03', 3000)"),
              "");
    for (bool textTimestamps : {false, true}) {
        SCOPED_TRACE(textTimestamps ? "timestamps read as text" : "timestamps read as such");
        CDBRow plain;
        plain.m_bTimestampsAsText = textTimestamps;
        ASSERT_EQ(
            plain.ExecuteSQL(conn_.dbc, ("SELECT * FROM " + t + " ORDER BY id").c_str(), false), 0);
        ASSERT_EQ(plain.m_nColumns, 4);
        CSString row;
        ASSERT_EQ(plain.Fetch(plain.m_hStmt), 0);
        const short kept = plain.m_pColumns[2].dwFieldType;
        const short keptType = plain.m_pColumns[2].SQLType;
        plain.m_pColumns[2].dwFieldType = 9999;  // no C type: the driver manager refuses it
        plain.m_pColumns[2].SQLType = SQL_DATE;  // not read as text first
        EXPECT_EQ(plain.NonBindRow2Unl(plain.m_hStmt, row, '|'), 2);
        EXPECT_STREQ(row.GetText(), "1|ab|");
        EXPECT_EQ(row.GetLength(), 5);
        plain.m_pColumns[2].dwFieldType = kept;
        plain.m_pColumns[2].SQLType = keptType;
        ASSERT_EQ(plain.Fetch(plain.m_hStmt), 0);
        EXPECT_EQ(plain.NonBindRow2Unl(plain.m_hStmt, row, '|'), 4);
        EXPECT_EQ(std::string(row.GetText()),
                  "2|" + std::string(30, 'x') + "|2026 03 11 01 02 03|3000|");
        EXPECT_EQ(row.GetLength(), static_cast<int>(std::strlen(row.GetText())));
    }
}

TEST_P(CoreOnDriver, BitAndTinyintParameters) {
    if (IsPg()) {
        GTEST_SKIP() << "PostgreSQL has no TINYINT, and its booleans read as text";
    }
    std::string t = Table("small");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, f BIT, n TINYINT)"), "");
    InsertRows(t, {"1|1|200|", "2|0|7|"});
    // TINYINT reads as "Und" on all three paths, so the cast in the last column shows what was
    // stored. The 200 lies above 127 and confirms that the byte is sent as unsigned.
    ExpectEverywhere("SELECT id, f, n, CAST(n AS VARCHAR(5)) FROM " + t + " ORDER BY id", 2,
                     {"1|1|Und|200|", "2|0|Und|7|"});
}

// Checks that a value too long for the bound buffer comes back whole or is reported as failed. The
// short and the empty row on either side show that the second read of the long value does not
// disturb its neighbours.
TEST_P(CoreOnDriver, LongTextSurvivesBoundAndUnboundReads) {
    std::string t = Table("long");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, body TEXT)"), "");
    std::string body;
    for (int i = 0; body.size() < 20000; ++i) {
        // The running alphabet with 11 Cyrillic bytes after each hundred letters makes a lost,
        // repeated or shifted piece visible. The loop may overshoot, so resize cuts the text to
        // exactly 20000 bytes.
        body += static_cast<char>('a' + i % 26);
        if (i % 100 == 99) {
            body += kCp1251Text;
        }
    }
    body.resize(20000);
    InsertRows(t, {"1|short|", "3||"});
    // The core refuses a parameter text longer than its column's buffer rather than cut it; the
    // long value goes in through a parameter of its own length.
    CDBCol b;
    ASSERT_GT(b.ProbeHeader(conn_.dbc, t.c_str(), 1), 0);
    b.AddParamBufferSize(1, 1);
    ASSERT_EQ(b.PrepareParamSet(1), 0);
    EXPECT_EQ(b.SetParamValue(body.c_str(), 0, 1), -9);
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt);
    // The driver reads this variable when the statement is executed, not when it is bound, so it
    // must stay alive until SQLExecDirect returns.
    SQLLEN length = static_cast<SQLLEN>(body.size());
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, body.size(), 0,
                     const_cast<char*>(body.data()), length, &length);
    std::string insert = "INSERT INTO " + t + " VALUES (2, ?)";
    EXPECT_TRUE(SqlSucceeded(SQLExecDirect(
        stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(insert.c_str())), SQL_NTS)));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);

    // A rowset of 3 puts all rows into one fetch, with the long one in the middle. That is the
    // case where the driver must position on a row before it can read the value again.
    Read r = ReadAll("SELECT id, body FROM " + t + " ORDER BY id", 3);
    for (const auto* rows : {&r.rowWise, &r.columnWise, &r.unbound}) {
        ASSERT_EQ(rows->size(), 3u);
        EXPECT_EQ((*rows)[0], "1|short|");
        EXPECT_EQ((*rows)[2], "3||");
        if (rows == &r.columnWise && !IsPg()) {
            // SQLite cannot position within a rowset of several rows, so the value cannot be
            // read again unbound: the read fails instead of giving a cut text.
            EXPECT_EQ((*rows)[1], "<failed>");
            continue;
        }
        // The extra 3 bytes are the id "2" and the two separators.
        EXPECT_EQ((*rows)[1].size(), body.size() + 3);
        // Compared as a plain condition so that a failure prints a short message and not 20000
        // bytes of text.
        EXPECT_TRUE((*rows)[1] == "2|" + body + "|") << "the long value differs";
    }
}

TEST_P(CoreOnDriver, RowsetFetchedInChunks) {
    std::string t = Table("chunks");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, name VARCHAR(10))"), "");
    InsertRows(t, {"1|a|", "2|b|", "3|c|", "4|d|", "5|e|"});
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "row-wise" : "column-wise");
        CDBRow row;
        CDBCol col;
        CDBCore& b = mode == 0 ? static_cast<CDBCore&>(row) : static_cast<CDBCore&>(col);
        // The size must be set before ExecuteSQL, as that call lays out the bound buffers.
        b.m_nRowArraySize = 3;
        std::string sql = "SELECT id, name FROM " + t + " ORDER BY id";
        ASSERT_EQ(b.ExecuteSQL(conn_.dbc, sql.c_str(), true), 0);
        CSString text;
        ASSERT_EQ(b.Fetch(b.GetStatement()), 0);
        // Five rows in chunks of three come as 3, then 2, then the end. Index 2 is the last valid
        // row of the first chunk and index 1 that of the second.
        EXPECT_EQ(b.GetFetchedRows(), 3);
        b.BoundRow2Text(2, '|', text);
        EXPECT_STREQ(text.GetText(), "3|c|");
        ASSERT_EQ(b.Fetch(b.GetStatement()), 0);
        EXPECT_EQ(b.GetFetchedRows(), 2);
        b.BoundRow2Text(1, '|', text);
        EXPECT_STREQ(text.GetText(), "5|e|");
        EXPECT_EQ(b.m_pRowStatus[0], SQL_ROW_SUCCESS);
        EXPECT_EQ(b.Fetch(b.GetStatement()), SQL_NO_DATA);
        // The cursor is closed at the end; closing it again is no error.
        EXPECT_EQ(b.CloseCursor(b.GetStatement()), 0);
    }
}

// The rowset is left at one row, so each fetch lands on a single row and the position can be read
// from its id: 4, 3, 1, 3, 4, then the end. Moving backwards asks for a scrollable cursor, which
// the plain ExecuteSQL call has to provide.
TEST_P(CoreOnDriver, ScrollingFetches) {
    std::string t = Table("scroll");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER)"), "");
    InsertRows(t, {"1|", "2|", "3|", "4|"});
    CDBRow row;
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, ("SELECT id FROM " + t + " ORDER BY id").c_str(), true), 0);
    CSString text;
    // Reads row 0 of the bound buffer, which changes with each fetch, so it tells the position
    // only after a fetch that succeeded.
    auto at = [&]() {
        row.BoundRow2Text(0, '|', text);
        return std::string(text.GetText());
    };
    ASSERT_EQ(row.FetchScroll(row.m_hStmt, SQL_FETCH_LAST, 0), 0);
    EXPECT_EQ(at(), "4|");
    ASSERT_EQ(row.FetchScroll(row.m_hStmt, SQL_FETCH_PRIOR, 0), 0);
    EXPECT_EQ(at(), "3|");
    ASSERT_EQ(row.FetchScroll(row.m_hStmt, SQL_FETCH_FIRST, 0), 0);
    EXPECT_EQ(at(), "1|");
    // Absolute positions count from 1, so 3 means the third row of the result, not the fourth.
    ASSERT_EQ(row.FetchScroll(row.m_hStmt, SQL_FETCH_ABSOLUTE, 3), 0);
    EXPECT_EQ(at(), "3|");
    ASSERT_EQ(row.FetchScroll(row.m_hStmt, SQL_FETCH_NEXT, 0), 0);
    EXPECT_EQ(at(), "4|");
    EXPECT_EQ(row.FetchScroll(row.m_hStmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
}

// Two rows at one row a call: the third call finds nothing and returns SQL_NO_DATA, the same end
// signal as the other fetches give.
TEST_P(CoreOnDriver, ExtendedFetchReadsTheNextRowset) {
    std::string t = Table("ext");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER)"), "");
    InsertRows(t, {"1|", "2|"});
    CDBRow row;
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, ("SELECT id FROM " + t + " ORDER BY id").c_str(), true), 0);
    CSString text;
    ASSERT_EQ(row.ExtendedFetch(row.m_hStmt, SQL_FETCH_NEXT, 1), 0);
    row.BoundRow2Text(0, '|', text);
    EXPECT_STREQ(text.GetText(), "1|");
    ASSERT_EQ(row.ExtendedFetch(row.m_hStmt, SQL_FETCH_NEXT, 1), 0);
    EXPECT_EQ(row.ExtendedFetch(row.m_hStmt, SQL_FETCH_NEXT, 1), SQL_NO_DATA);
}

TEST_P(CoreOnDriver, PreparedTextIsForgottenWhenTheStatementIsReused) {
    std::string t = Table("prep");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER)"), "");
    CDBRow row;
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, ("SELECT id FROM " + t).c_str(), false), 0);
    std::string insert = "INSERT INTO " + t + " VALUES (7)";
    EXPECT_EQ(row.PrepareSQL(row.m_hStmt, insert.c_str()), 0);
    // The 103 says that this very text is already prepared on the statement, so the work is
    // skipped. It is neither 0 nor an error, and callers must accept both.
    EXPECT_EQ(row.PrepareSQL(row.m_hStmt, insert.c_str()), 103);
    EXPECT_EQ(row.ExecutePrepared(row.m_hStmt, insert.c_str()), 0);
    // A direct execution replaces what was prepared: the same text is prepared again.
    EXPECT_EQ(row.ExecuteSQLDirect(("SELECT id FROM " + t).c_str()), 0);
    // The result is 0 again, not 103: had the core still remembered the INSERT text, it would have
    // skipped the preparation and left the SELECT on the statement.
    EXPECT_EQ(row.PrepareSQL(row.m_hStmt, insert.c_str()), 0);
    row.FreeStatement();
    // Prepared text belongs to the statement it was prepared on; kept after the release, it would
    // make a new statement look ready.
    EXPECT_STREQ(row.m_strPrepared.GetText(), "");
}

// Follows one failing query along two routes, the log file and the messages to the owner window.
// The log route opens once SetLogDir has given a name, while the owner is told in either case.
TEST_P(CoreOnDriver, DiagnosticsLogAndOwnerNotices) {
    win32::RecordingWindow window;
    window.CaptureText(WM_KESTROLAN_NOTICE);
    CDBRow row;
    ASSERT_EQ(row.AllocTextBuffers(), 0);
    row.SetOwner(window.Handle());

    char exe[4096];
    // readlink does not terminate the path, so the string below is built from the returned length
    // and then cut after the last slash, leaving the folder of the test program.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    std::string folder(exe, static_cast<size_t>(n));
    folder.resize(folder.rfind('/') + 1);
    // The process id and the driver name keep runs that happen side by side from sharing a log.
    std::string logFolder = "kv_log_" + std::to_string(getpid()) + "_" + GetParam();
    std::string logPath = folder + logFolder + "/odbc.log";

    // No log name yet: the failure is reported to the owner but nothing is written.
    std::string bad = "SELECT * FROM kv_no_such_table";
    EXPECT_LT(row.ExecuteSQL(conn_.dbc, bad.c_str(), false), 0);
    EXPECT_EQ(win32::testing_support::ReadText(logPath), "<missing>");

    // The name is relative and uses a backslash, yet the log is expected under the program's
    // folder with the backslash taken as a folder separator. The test does not create that folder
    // itself.
    row.SetLogDir((logFolder + "\\odbc.log").c_str());
    EXPECT_LT(row.ExecuteSQL(conn_.dbc, bad.c_str(), false), 0);
    std::string log = win32::testing_support::ReadText(logPath);
    // The folder goes before the checks, so a failing check leaves nothing behind; the text was
    // read beforehand. FTW_DEPTH visits the content before the folder, which can be removed only
    // when empty, and FTW_PHYS keeps the walk from following links.
    nftw((folder + logFolder).c_str(), win32::testing_support::RemoveEntry, 16,
         FTW_DEPTH | FTW_PHYS);
    EXPECT_NE(log.find("SQLExecDirect() Failed\r\n " + bad + " retcode=-1\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("szSqlState    = "), std::string::npos);
    EXPECT_NE(log.find("szErrorMsg    = "), std::string::npos);
    EXPECT_NE(log.find("ODBCRowNumber = "), std::string::npos);
    EXPECT_NE(log.find("SSrvrSrvname  = "), std::string::npos);
    // An entry closes with an empty line, which separates it from the next one.
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
    // The first line is the local time.
    EXPECT_EQ(log.find("20"), 0u);

    // A success notice names the statement; diagnostics lines went to the owner as well.
    ASSERT_EQ(row.ExecuteSQL(conn_.dbc, "SELECT 1", false), 0);
    std::vector<win32::RecordingWindow::Message> notices = window.Messages(WM_KESTROLAN_NOTICE);
    ASSERT_FALSE(notices.empty());
    // The notice of the latest call comes last, so the messages of the two failures before it do
    // not interfere.
    EXPECT_EQ(notices.back().text, "ExecuteSQLDirect: SELECT 1");
    bool sawState = false;
    for (const auto& m : notices) {
        // rfind with position 0 matches only at the start of the text, so this asks whether some
        // message begins with the state line.
        sawState = sawState || m.text.rfind("szSqlState    = ", 0) == 0;
    }
    EXPECT_TRUE(sawState);
}

// TEST_P bodies run just for the parameters that an instantiation supplies; without this line no
// test of the suite would execute.
KV_ON_EVERY_DRIVER(CoreOnDriver);

}  // namespace
