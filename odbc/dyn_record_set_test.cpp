// The record set's date windows on the real drivers: which cursor and which statement text each
// window runs with, read from the statement itself.
#include "odbc/dyn_record_set.h"

#include <gtest/gtest.h>

#include <string>

#include "odbc/odbc_test_support.h"
#include "platform/win32/test_folder.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

SYSTEMTIME Time(int hour) {
    SYSTEMTIME t = {};
    t.wYear = 2004;
    t.wMonth = 5;
    t.wDay = 6;
    t.wHour = static_cast<WORD>(hour);
    return t;
}

class WindowOnDriver : public odbc_test::DriverTest {
  protected:
    // The cursor type of the selected binder's statement.
    static SQLULEN CursorType(CDynRecordSet& set, char mode) {
        SQLHSTMT stmt = mode == 0 ? set.m_Row.m_hStmt : set.m_Col.m_hStmt;
        SQLULEN type = 99;
        EXPECT_TRUE(SqlSucceeded(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr)));
        return type;
    }
};

// On SQLite, which streams only a forward-only cursor over a statement without parameters, the
// window's select runs on such a cursor with its bounds in its text; the other windows and every
// other statement keep the static cursor. On PostgreSQL every window has parameters and a static
// cursor (which that driver streams).
TEST_P(WindowOnDriver, SelectOfAWindowStreamsOnEachDriver) {
    std::string t = Table("window");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, d TIMESTAMP)"), "");
    ASSERT_EQ(conn_.Exec("INSERT INTO " + t + " VALUES (1, NULL)"), "");
    const SQLULEN selectCursor = IsPg() ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
    const SYSTEMTIME from = Time(10), to = Time(12);
    win32::testing_support::TempFolder folder;
    for (char mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "row-wise" : "column-wise");
        CDynRecordSet set;
        ASSERT_EQ(set.Init(), 0);
        ASSERT_EQ(set.DriverConnect(odbc_test::ConnectionText(GetParam()).c_str()), 0);
        set.SetBindingMode(mode, 2);
        CDBCore& binder = mode == 0 ? static_cast<CDBCore&>(set.m_Row) : set.m_Col;

        ASSERT_EQ(set.InitSQLHeader("*", t.c_str()), 0);
        EXPECT_EQ(CursorType(set, mode), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
        ASSERT_EQ(set.SelectWhereDate("*", t.c_str(), "", "d", &from, &to), 0);
        EXPECT_EQ(CursorType(set, mode), selectCursor);
        SQLSMALLINT markers = -1;
        ASSERT_TRUE(SqlSucceeded(SQLNumParams(binder.GetStatement(), &markers)));
        EXPECT_EQ(markers, IsPg() ? 2 : 0);
        EXPECT_EQ(set.Fetch(), SQL_NO_DATA);

        // The host's next statement on the same statement handle scrolls again.
        ASSERT_EQ(set.ExecuteSQLDirect(("SELECT id FROM " + t).c_str()), 0);
        EXPECT_EQ(CursorType(set, mode), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
        ASSERT_EQ(set.SelectWhereDate("*", t.c_str(), "", "d", &from, &to), 0);
        ASSERT_EQ(set.PrepareSQL(("SELECT id FROM " + t).c_str()), 0);
        EXPECT_EQ(CursorType(set, mode), static_cast<SQLULEN>(SQL_CURSOR_STATIC));

        // WhereDate and DeleteWhereDate keep the static cursor.
        ASSERT_EQ(set.InitSQLHeader("*", t.c_str()), 0);
        ASSERT_EQ(set.WhereDate(("SELECT * FROM " + t).c_str(), "d", "", &from, &to), 0);
        EXPECT_EQ(CursorType(set, mode), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
        int deleted = set.DeleteWhereDate(t.c_str(), "", "d", &from, &to);
        EXPECT_TRUE(deleted == 0 || deleted == SQL_NO_DATA) << deleted;  // no row is inside
        EXPECT_EQ(CursorType(set, mode), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    }
    // Export reads forward; a statement run after it on the record set scrolls again.
    CDynRecordSet set;
    ASSERT_EQ(set.Init(), 0);
    ASSERT_EQ(set.DriverConnect(odbc_test::ConnectionText(GetParam()).c_str()), 0);
    ASSERT_EQ(set.Export((folder / "all.unl").c_str(), ("SELECT id FROM " + t).c_str(), false),
              SQL_NO_DATA);
    EXPECT_EQ(CursorType(set, 0), static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY));
    ASSERT_EQ(set.ExecuteSQLDirect(("SELECT id FROM " + t).c_str()), 0);
    EXPECT_EQ(CursorType(set, 0), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
}

KV_ON_EVERY_DRIVER(WindowOnDriver);

}  // namespace
