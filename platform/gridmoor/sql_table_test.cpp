#include "platform/gridmoor/sql_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "odbc/odbc_test_support.h"
#include "platform/win32/module.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

using namespace win32::testing_support;

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

const int kNotice = WM_USER + 151;  // the record set's notice to its owner

class SqlTableTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1);
        odbc_test::DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tmp_.ok());
        text_ = odbc_test::ConnectionText(GetParam());
        table_ = Table("sqltab");
        ASSERT_EQ(conn_.Exec("CREATE TABLE " + table_ + " (id INTEGER, name VARCHAR(20))"), "");
        ASSERT_EQ(conn_.Exec("INSERT INTO " + table_ + " VALUES (1, 'one')"), "");
        ASSERT_EQ(conn_.Exec("INSERT INTO " + table_ + " VALUES (2, 'two')"), "");
    }

    // Connects table; false (with a failure) when it cannot.
    bool Connect(CSQLTable& table) {
        int r = table.DriverConnect(text_.c_str(), 2);
        EXPECT_GE(r, 0);
        return r >= 0;
    }

    TempFolder tmp_;
    std::string text_;
    std::string table_;
};

TEST_P(SqlTableTest, TheTableOwnsOneRecordSetFromItsFirstUseUntilFree) {
    CSQLTable table;
    EXPECT_EQ(table.m_Record.m_nHandle, -1);
    EXPECT_EQ(table.DisConnect(), 0);  // nothing open yet: nothing to disconnect
    EXPECT_EQ(table.m_Record.m_nHandle, -1);
    ASSERT_TRUE(Connect(table));
    const int first = table.m_Record.m_nHandle;
    ASSERT_GE(first, 0);
    const KestrolanEntries& e = table.m_Record.m_Entries;
    EXPECT_TRUE(e.IsConnected(first));

    // Disconnecting keeps the record set; the next connect uses it again.
    EXPECT_GE(table.DisConnect(), 0);
    EXPECT_FALSE(e.IsConnected(first));
    EXPECT_EQ(table.m_Record.m_nHandle, first);
    ASSERT_TRUE(Connect(table));
    EXPECT_EQ(table.m_Record.m_nHandle, first);

    // A second table has a record set of its own.
    CSQLTable other;
    ASSERT_TRUE(Connect(other));
    EXPECT_NE(other.m_Record.m_nHandle, first);

    // Free disconnects and gives the record set back: its handle names no record set now, and
    // the table's next use opens one of its own.
    EXPECT_EQ(table.Free(), 0);
    EXPECT_EQ(table.m_Record.m_nHandle, -1);
    EXPECT_FALSE(e.IsConnected(first));
    EXPECT_EQ(e.DisConnect(first), -20);
    EXPECT_TRUE(e.IsConnected(other.m_Record.m_nHandle));
    ASSERT_TRUE(Connect(table));
    EXPECT_GE(table.m_Record.m_nHandle, 0);
    EXPECT_NE(table.m_Record.m_nHandle, other.m_Record.m_nHandle);

    // Destroying a table gives its record set back.
    int handle = -1;
    {
        CSQLTable gone;
        ASSERT_TRUE(Connect(gone));
        handle = gone.m_Record.m_nHandle;
    }
    EXPECT_EQ(e.DisConnect(handle), -20);
}

TEST_P(SqlTableTest, LogAndOwnerReachEveryRecordSetTheTableOpens) {
    win32::RecordingWindow owner;
    CSQLTable table;
    // Set before there is a record set: kept, and handed to the record set the connect opens.
    EXPECT_EQ(table.SetOwner(owner.Handle()), 0);
    EXPECT_EQ(table.SetLogDir("Log\\sql_table.txt"), 0);
    ASSERT_TRUE(Connect(table));
    EXPECT_FALSE(owner.Messages(kNotice).empty());
    // A failing statement is written to the statement log, which lies beside the executable.
    EXPECT_LT(table.ExecuteSQL("SELECT * FROM kv_no_such_table", false), 0);

    // After Free the next record set gets them too.
    table.Free();
    const size_t before = owner.Messages(kNotice).size();
    ASSERT_TRUE(Connect(table));
    EXPECT_GT(owner.Messages(kNotice).size(), before);
    EXPECT_LT(table.ExecuteSQL("SELECT * FROM kv_no_such_table_either", false), 0);

    char exe[4096];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    ASSERT_GT(n, 0u);
    std::string folder(exe, n);
    folder.resize(folder.find_last_of('/') + 1);
    const std::string log = ReadText(folder + "Log/sql_table.txt");
    std::remove((folder + "Log/sql_table.txt").c_str());
    EXPECT_NE(log.find("kv_no_such_table"), std::string::npos);
    EXPECT_NE(log.find("kv_no_such_table_either"), std::string::npos);
}

TEST_P(SqlTableTest, StatementsExportAndTheTwoIntegerQueries) {
    CSQLTable table;
    ASSERT_TRUE(Connect(table));
    EXPECT_EQ(table.GetRowLength(0), 1);  // one row per fetch
    const std::string select = "SELECT id, name FROM " + table_ + " ORDER BY id";
    ASSERT_EQ(table.FirstSQLExecute(select.c_str(), true), 0);
    const KestrolanEntries& e = table.m_Record.m_Entries;
    ASSERT_EQ(e.Fetch(table.m_Record.m_nHandle), 0);
    EXPECT_EQ(table.GetRowCount(), 1);

    EXPECT_EQ(table.ExecuteSQL(("DELETE FROM " + table_ + " WHERE id = 2").c_str(), false), 0);
    const std::string path = tmp_ / "rows.unl";
    EXPECT_EQ(table.Export(path.c_str(), select.c_str(), true), 100);
    EXPECT_EQ(ReadText(path), "id|name|\r\n1|one|\r\n");

    // The header read names the columns and reads no row.
    EXPECT_GE(table.m_Record.InitSQLHeader("name", table_.c_str()), 0);
    CSString header;
    EXPECT_GE(e.Header2Unl(table.m_Record.m_nHandle, &header), 0);
    EXPECT_STREQ(header.GetText(), "name|");
    EXPECT_NE(e.Fetch(table.m_Record.m_nHandle), 0);
}

TEST_P(SqlTableTest, TheDateFormatHoldsForTheRowsReadNext) {
    const std::string t = Table("sqldates");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (at TIMESTAMP)"), "");
    ASSERT_EQ(conn_.Exec("INSERT INTO " + t + " VALUES ('2009-03-05 10:20:30')"), "");
    CSQLTable table;
    ASSERT_TRUE(Connect(table));
    EXPECT_GE(table.m_Record.SetFieldsDateFormats("at", "%0.4d/%0.2d/%0.2d"), 0);
    const KestrolanEntries& e = table.m_Record.m_Entries;
    const int h = table.m_Record.m_nHandle;
    ASSERT_EQ(table.FirstSQLExecute(("SELECT at FROM " + t).c_str(), false), 0);
    ASSERT_EQ(e.Fetch(h), 0);
    CSString row;
    EXPECT_EQ(e.NonBindRow2Unl(h, &row, '|'), 1);
    EXPECT_STREQ(row.GetText(), "2009/03/05|");
    EXPECT_GE(table.m_Record.SetFieldsDateFormats(nullptr, "%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d"),
              0);
    ASSERT_EQ(table.FirstSQLExecute(("SELECT at FROM " + t).c_str(), false), 0);
    ASSERT_EQ(e.Fetch(h), 0);
    EXPECT_EQ(e.NonBindRow2Unl(h, &row, '|'), 1);
    EXPECT_STREQ(row.GetText(), "2009-03-05 10:20:30|");
}

// A loaded table is read field by field through the framework's readers: the column by name,
// the field of a row as the edit log or the row has it, the count of the rows loaded.
TEST_P(SqlTableTest, LoadedRowsAreReadByColumnName) {
    ASSERT_EQ(conn_.Exec("INSERT INTO " + table_ + " VALUES (3, NULL)"), "");
    CSQLTable table;
    ASSERT_TRUE(Connect(table));
    ASSERT_EQ(table.LoadTable(table_.c_str(), nullptr, "id>=2", "id DESC"), 2);
    EXPECT_STREQ(table.m_strTableName.GetText(), table_.c_str());
    EXPECT_EQ(table.GetRowCount(), 2);
    EXPECT_EQ(table.FieldByName("id"), 0);
    EXPECT_EQ(table.FieldByName("name"), 1);
    EXPECT_EQ(table.FieldByName("nope"), -7);
    CSString out;
    EXPECT_GE(table.GetFieldEdited(out, 0, table.FieldByName("id")), 0);
    EXPECT_STREQ(out.GetText(), "3");
    EXPECT_GE(table.GetFieldEdited(out, 0, table.FieldByName("name")), 0);
    EXPECT_STREQ(out.GetText(), "");  // NULL reads as an empty field
    EXPECT_GE(table.GetFieldEditedByName("name", out, 1), 0);
    EXPECT_STREQ(out.GetText(), "two");
    unsigned length = 0;
    const char* row = table.GetFrameRow(length, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row, length), "2|two|");
    ASSERT_NE(table.GetSortedRow(length, 0), nullptr);
    EXPECT_EQ(table.GetFrameRow(length, 2), nullptr);
    EXPECT_EQ(table.GetFrameRow(length, -1), nullptr);
    EXPECT_LT(table.GetFieldEdited(out, 2, 0), 0);  // no third row

    // A column list; a long value is read whole.
    const std::string longName(200, 'x');
    const std::string longTable = Table("sqllong");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + longTable + " (v VARCHAR(250))"), "");
    ASSERT_EQ(conn_.Exec("INSERT INTO " + longTable + " VALUES ('" + longName + "')"), "");
    ASSERT_EQ(table.LoadTable(longTable.c_str(), "v", "", nullptr), 1);
    EXPECT_EQ(table.FieldByName("id"), -7);  // the columns are the new result's
    EXPECT_GE(table.GetFieldEditedByName("v", out, 0), 0);
    EXPECT_EQ(std::string(out.GetText()), longName);

    // No row: 0, and reading row 0 fails.
    EXPECT_EQ(table.LoadTable(table_.c_str(), "id", "id>100", nullptr), 0);
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_LT(table.GetFieldEdited(out, 0, 0), 0);
}

// A failed load never leaves the rows of the one before it to be read; Free forgets them too.
TEST_P(SqlTableTest, AFailedLoadOrFreeLeavesNoRows) {
    CSQLTable table;
    ASSERT_TRUE(Connect(table));
    ASSERT_EQ(table.LoadTable(table_.c_str(), nullptr, nullptr, "id"), 2);
    EXPECT_LT(table.LoadTable("kv_no_such_table", nullptr, nullptr, nullptr), 0);
    unsigned length = 0;
    EXPECT_EQ(table.GetFrameRow(length, 0), nullptr);
    CSString out;
    EXPECT_LT(table.GetFieldEdited(out, 0, 0), 0);
    EXPECT_EQ(table.LoadTable(nullptr, nullptr, nullptr, nullptr), -6);

    ASSERT_EQ(table.LoadTable(table_.c_str(), nullptr, nullptr, "id"), 2);
    table.ClearFrame(0);
    EXPECT_EQ(table.GetFrameRow(length, 0), nullptr);
    ASSERT_EQ(table.LoadTable(table_.c_str(), nullptr, nullptr, "id"), 2);
    EXPECT_EQ(table.Free(), 0);
    EXPECT_EQ(table.GetFrameRow(length, 0), nullptr);
    EXPECT_TRUE(table.m_Record.m_Rows.empty());

    // Without the row reader the load is a missing operation.
    ASSERT_TRUE(Connect(table));
    table.m_Record.m_Entries.NonBindRow2Unl = nullptr;
    EXPECT_EQ(table.LoadTable(table_.c_str(), nullptr, nullptr, nullptr), -6);
}

// Each operation whose entry is missing fails with -6, whether or not a record set is open.
TEST_P(SqlTableTest, AMissingOperationGivesMinusSix) {
    struct Case {
        const char* name;
        std::function<void(KestrolanEntries&)> remove;
        std::function<int(CSQLTable&)> call;
    };
    const Case cases[] = {
        {"DriverConnect", [](KestrolanEntries& e) { e.DriverConnect = nullptr; },
         [this](CSQLTable& t) { return t.DriverConnect(text_.c_str(), 2); }},
        {"DisConnect", [](KestrolanEntries& e) { e.DisConnect = nullptr; },
         [](CSQLTable& t) { return t.DisConnect(); }},
        {"FirstSQLExecute", [](KestrolanEntries& e) { e.FirstSQLExecute = nullptr; },
         [](CSQLTable& t) { return t.FirstSQLExecute("SELECT 1", false); }},
        {"ExecuteSQLDirect", [](KestrolanEntries& e) { e.ExecuteSQLDirect = nullptr; },
         [](CSQLTable& t) { return t.m_Record.NextSQLExecute("SELECT 1"); }},
        {"InitSQLHeader", [](KestrolanEntries& e) { e.InitSQLHeader = nullptr; },
         [this](CSQLTable& t) { return t.m_Record.InitSQLHeader("*", table_.c_str()); }},
        {"SetDateFieldFormats", [](KestrolanEntries& e) { e.SetDateFieldFormats = nullptr; },
         [](CSQLTable& t) { return t.m_Record.SetFieldsDateFormats("", "%0.4d"); }},
        {"GetFetchedRows", [](KestrolanEntries& e) { e.GetFetchedRows = nullptr; },
         [](CSQLTable& t) { return t.GetRowCount(); }},
        {"GetBindBufferSize", [](KestrolanEntries& e) { e.GetBindBufferSize = nullptr; },
         [](CSQLTable& t) { return t.GetRowLength(0); }},
        {"Export", [](KestrolanEntries& e) { e.Export = nullptr; },
         [this](CSQLTable& t) {
             return t.Export((tmp_ / "x.unl").c_str(), ("SELECT * FROM " + table_).c_str(), true);
         }},
        {"InitSQL", [](KestrolanEntries& e) { e.InitSQL = nullptr; },
         [this](CSQLTable& t) { return t.DriverConnect(text_.c_str(), 2); }},
    };
    for (const Case& c : cases) {
        for (bool connected : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (connected ? " connected" : " not connected"));
            CSQLTable table;
            if (connected && std::string(c.name) != "InitSQL") {
                ASSERT_TRUE(Connect(table));
            }
            c.remove(table.m_Record.m_Entries);
            EXPECT_EQ(c.call(table), -6);
        }
    }
}

KV_ON_EVERY_DRIVER(SqlTableTest);

}  // namespace
