// End-to-end tests of the record set's transactions, row counts, product name and statement
// time-out, and of the bounds of a date window, through the exported functions, on SQLite,
// PostgreSQL and MariaDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "odbc/kestrolan.h"
#include "odbc/odbc_test_support.h"
#include "platform/vantilo/sstring.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

class TransactionTest : public odbc_test::DriverTest {
  protected:
    void TearDown() override {
        for (int h : handles_) {
            ExitSQL(h);
        }
        odbc_test::DriverTest::TearDown();
    }

    int Open() {
        const int h = InitSQL();
        EXPECT_GE(h, 0);
        handles_.push_back(h);
        EXPECT_EQ(DriverConnect(h, odbc_test::ConnectionText(GetParam()).c_str()), 0);
        return h;
    }

    // A table of (id, name) with ids 1..n.
    std::string Names(int n) {
        const std::string t = Table("tx");
        EXPECT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, name VARCHAR(20))"), "");
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(conn_.Exec("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", 'n" +
                                 std::to_string(i) + "')"),
                      "");
        }
        return t;
    }

    // The ids of the table as the test's own connection sees them (committed data only).
    std::vector<int> Ids(const std::string& table) {
        std::vector<int> ids;
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt);
        const std::string sql = "SELECT id FROM " + table + " ORDER BY id";
        SQLRETURN rc = SQLExecDirect(
            stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        EXPECT_TRUE(SqlSucceeded(rc)) << odbc_test::Connection::StatementError(stmt, sql);
        while (SqlSucceeded(SQLFetch(stmt))) {
            SQLINTEGER id = 0;
            SQLLEN ind = 0;
            SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &ind);
            ids.push_back(static_cast<int>(id));
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return ids;
    }

    std::vector<int> handles_;
};

TEST_P(TransactionTest, CommitKeepsTheChangesAndRollbackUndoesThem) {
    const std::string t = Names(2);
    const char* tb = t.c_str();
    const int h = Open();

    ASSERT_EQ(BeginTransaction(h, 0), 0);
    EXPECT_EQ(BeginTransaction(h, 0), kTransactionOpen);
    ASSERT_EQ(InsertMoreRow(h, tb, "3|n3|\r\n4|n4|\r\n"), 0);
    EXPECT_EQ(GetAffectedRows(h), 2);
    // Nothing is seen from outside before the commit.
    EXPECT_EQ(Ids(t), (std::vector<int>{1, 2}));
    ASSERT_EQ(CommitTransaction(h), 0);
    EXPECT_EQ(Ids(t), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(CommitTransaction(h), kNotInTransaction);

    ASSERT_EQ(BeginTransaction(h, SQL_TXN_SERIALIZABLE), 0);
    ASSERT_EQ(DelMoreFields(h, tb, "id|", "1|\r\n3|\r\n99|\r\n"), 0);
    EXPECT_EQ(GetAffectedRows(h), 2);  // the line of id 99 matched nothing
    ASSERT_EQ(RollbackTransaction(h), 0);
    EXPECT_EQ(Ids(t), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(RollbackTransaction(h), 0);  // none open: nothing to do

    // Back in autocommit: a change outside a transaction is kept at once.
    ASSERT_EQ(DelMoreFields(h, tb, "id|", "4|"), 0);
    EXPECT_EQ(GetAffectedRows(h), 1);
    EXPECT_EQ(Ids(t), (std::vector<int>{1, 2, 3}));
}

TEST_P(TransactionTest, DisconnectAndExitRollBackAnOpenTransaction) {
    const std::string t = Names(1);
    const int h = Open();
    ASSERT_EQ(BeginTransaction(h, 0), 0);
    ASSERT_EQ(InsertMoreRow(h, t.c_str(), "2|n2|"), 0);
    ASSERT_EQ(DisConnect(h), 0);
    EXPECT_EQ(Ids(t), (std::vector<int>{1}));
    // The record set connects again with no transaction left over.
    ASSERT_EQ(DriverConnect(h, odbc_test::ConnectionText(GetParam()).c_str()), 0);
    EXPECT_EQ(CommitTransaction(h), kNotInTransaction);

    ASSERT_EQ(BeginTransaction(h, 0), 0);
    ASSERT_EQ(InsertMoreRow(h, t.c_str(), "3|n3|"), 0);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
    ExitSQL(h);
    EXPECT_EQ(Ids(t), (std::vector<int>{1}));
}

TEST_P(TransactionTest, RowCountsOfEachKindOfChange) {
    const std::string t = Names(5);
    const char* tb = t.c_str();
    const int h = Open();
    ASSERT_EQ(SetMoreFields(h, tb, "name = 'z'", "id|", "1|\r\n2|\r\n3|\r\n"), 0);
    EXPECT_EQ(GetAffectedRows(h), 3);
    ASSERT_EQ(MultiSetFields(h, tb, "name|", "a|\r\nb|\r\n", "id|", "4|\r\n77|\r\n"), 0);
    EXPECT_EQ(GetAffectedRows(h), 1);
    ASSERT_GE(FirstSQLExecute(h, ("DELETE FROM " + t + " WHERE id > 3").c_str(), false), 0);
    EXPECT_EQ(GetAffectedRows(h), 2);
    // A searched change that meets no row counts 0, also as the next statement.
    ExecuteSQLDirect(h, ("DELETE FROM " + t + " WHERE id > 100").c_str());
    EXPECT_EQ(GetAffectedRows(h), 0);
    EXPECT_EQ(GetAffectedRows(12345), -20);
}

TEST_P(TransactionTest, TheProductNameAndTheStateOutsideAConnection) {
    const int h = InitSQL();
    handles_.push_back(h);
    CSString name;
    EXPECT_EQ(GetDBMSName(h, &name), -6);
    EXPECT_EQ(BeginTransaction(h, 0), -6);
    EXPECT_EQ(CommitTransaction(h), kNotInTransaction);
    EXPECT_EQ(BeginTransaction(9999, 0), -20);
    EXPECT_EQ(SetQueryTimeout(h, -1), -6);
    ASSERT_EQ(DriverConnect(h, odbc_test::ConnectionText(GetParam()).c_str()), 0);
    ASSERT_EQ(GetDBMSName(h, &name), 0);
    const std::string got = name.GetText();
    if (IsPg()) {
        EXPECT_EQ(got, "PostgreSQL");
    } else if (IsMariaDb()) {
        EXPECT_TRUE(got == "MariaDB" || got == "MySQL") << got;
    } else {
        EXPECT_EQ(got, "SQLite");
    }
}

// A commit the server refuses (a deferred constraint checked at commit) is reported as one whose
// outcome the caller must settle; the connection is left in autocommit, usable.
TEST_P(TransactionTest, AFailedCommitIsReportedAsUnknownAndTheConnectionGoesOn) {
    if (!IsPg()) {
        GTEST_SKIP() << "only PostgreSQL checks a constraint at commit here";
    }
    const std::string parent = Table("txp");
    const std::string child = Table("txc");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + parent + " (id INTEGER PRIMARY KEY)"), "");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + child + " (id INTEGER, pid INTEGER REFERENCES " +
                         parent + " DEFERRABLE INITIALLY DEFERRED)"),
              "");
    // The child table goes first when the test ends.
    std::swap(tables_[tables_.size() - 1], tables_[tables_.size() - 2]);
    const int h = Open();
    ASSERT_EQ(BeginTransaction(h, 0), 0);
    ASSERT_EQ(InsertMoreRow(h, child.c_str(), "1|42|"), 0);
    EXPECT_EQ(CommitTransaction(h), kCommitUnknown);
    EXPECT_EQ(Ids(child), std::vector<int>{});
    ASSERT_EQ(InsertMoreRow(h, parent.c_str(), "42|"), 0);
    EXPECT_EQ(Ids(parent), std::vector<int>{42});
}

// A statement that waits on another connection's lock gives up after the time-out.
TEST_P(TransactionTest, AStatementWaitingOnALockGivesUpAfterTheTimeOut) {
    if (!IsPg()) {
        GTEST_SKIP() << "the lock wait is made on PostgreSQL";
    }
    const std::string t = Names(1);
    ASSERT_EQ(conn_.Exec("BEGIN"), "");
    ASSERT_EQ(conn_.Exec("LOCK TABLE " + t + " IN ACCESS EXCLUSIVE MODE"), "");
    const int h = Open();
    ASSERT_EQ(SetQueryTimeout(h, 1), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(FirstSQLExecute(h, ("SELECT * FROM " + t).c_str(), false), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    conn_.Exec("ROLLBACK");
}

// A window of whole seconds takes every time of its bounds' seconds, whatever form the database
// stores it in: on SQLite a text with or without a fraction, elsewhere a timestamp with one.
TEST_P(TransactionTest, AWindowOfWholeSecondsTakesEveryTimeOfItsBoundSeconds) {
    const std::string t = Table("bounds");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, d " +
                         (IsMariaDb() ? "DATETIME(6)" : "TIMESTAMP") + ")"),
              "");
    const char* rows[] = {
        "1, '2009-03-04 23:59:59.5'",    // the day before
        "2, '2009-03-05 00:00:00'",      // the first second, no fraction
        "3, '2009-03-05 00:00:00.000'",  // the same with one
        "4, '2009-03-05 12:00:00.25'",   // inside
        "5, '2009-03-05 23:59:59'",      // the last second
        "6, '2009-03-05 23:59:59.5'",    // within the last second
        "7, '2009-03-05 23:59:59.999999'",
        "8, '2009-03-06 00:00:00'",  // the next day
    };
    for (const char* r : rows) {
        ASSERT_EQ(conn_.Exec("INSERT INTO " + t + " VALUES (" + r + ")"), "");
    }
    const int h = Open();
    SYSTEMTIME from = {}, to = {};
    from.wYear = to.wYear = 2009;
    from.wMonth = to.wMonth = 3;
    from.wDay = to.wDay = 5;
    to.wHour = 23;
    to.wMinute = to.wSecond = 59;
    ASSERT_EQ(InitSQLHeader(h, "id, d", t.c_str()), 0);
    ASSERT_EQ(SelectWhereDate(h, "id", t.c_str(), "ORDER BY id", "d", &from, &to), 0);
    std::vector<std::string> ids;
    CSString row;
    while (Fetch(h) == 0) {
        NonBindRow2Unl(h, &row, '|');
        ids.push_back(row.GetText());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"2|", "3|", "4|", "5|", "6|", "7|"}));
    ASSERT_GE(DeleteWhereDate(h, t.c_str(), "", "d", &from, &to), 0);
    EXPECT_EQ(GetAffectedRows(h), 6);
    EXPECT_EQ(Ids(t), (std::vector<int>{1, 8}));
}

KV_ON_THREE_DRIVERS(TransactionTest);

}  // namespace
