#include "platform/gridmoor/sql_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// The query on the current table and the edit log's apply, on every driver MariaDB included.

// Stand-ins for record-set operations, to make one fail in the middle of an apply: each runs the
// library's own operation first where it says so.
namespace inject {
int calls = 0;
int begins = 0;
int MultiSetFieldsFailsSecond(int h, const char* t, const char* sn, const char* sr, const char* kn,
                              const char* kr) {
    if (++calls == 2) {
        return -77;
    }
    return gfKestrolanEntries().MultiSetFields(h, t, sn, sr, kn, kr);
}
int InsertMoreRowFailsAfterItRan(int h, const char* t, const char* rows) {
    int r = gfKestrolanEntries().InsertMoreRow(h, t, rows);
    return r < 0 ? r : -78;
}
int CommitOutcomeUnknown(int h) {
    gfKestrolanEntries().RollbackTransaction(h);
    return -32;
}
int CountedBegin(int h, int level) {
    ++begins;
    return gfKestrolanEntries().BeginTransaction(h, level);
}
}  // namespace inject

const int kId = 0;
const int kName = 1;
const int kQty = 2;
const int kNote = 3;

class SqlEditTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1);
        odbc_test::DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        text_ = odbc_test::ConnectionText(GetParam());
        if (IsMariaDb()) {
            text_ += ";OPTION=2";  // an UPDATE's row count: the rows it matched
        }
        table_ = Table("sqledit");
        ASSERT_EQ(conn_.Exec("CREATE TABLE " + table_ +
                             " (id INTEGER, name VARCHAR(40), qty INTEGER, note VARCHAR(40))"),
                  "");
        Refill();
    }

    // The five rows every test starts from.
    void Refill() {
        ASSERT_EQ(conn_.Exec("DELETE FROM " + table_), "");
        for (const char* row : {"1, 'one', 10, NULL", "2, 'two', NULL, 'x'", "3, 'три', 30, 'y'",
                                "4, 'four', 40, 'z'", "5, 'five', 50, NULL"}) {
            ASSERT_EQ(conn_.Exec("INSERT INTO " + table_ + " VALUES (" + row + ")"), "");
        }
    }

    // Connects table and loads columns (null: all) of the test's table by id; false (with a
    // failure) when it cannot.
    bool Open(CSQLTable& table, const char* columns = nullptr) {
        int r = table.DriverConnect(text_.c_str(), 2);
        EXPECT_GE(r, 0);
        if (r < 0) {
            return false;
        }
        r = table.LoadTable(table_.c_str(), columns, nullptr, "id");
        EXPECT_GT(r, 0);
        return r > 0;
    }

    // The table's rows in id order, "id|name|qty|note|", a NULL qty written -1 and a NULL note
    // (null), so that NULL and '' are told apart.
    std::string Snapshot() {
        CSQLTable reader;
        EXPECT_GE(reader.DriverConnect(text_.c_str(), 2), 0);
        const std::string query =
            "SELECT id, name, COALESCE(qty, -1), COALESCE(note, '(null)') FROM " + table_ +
            " ORDER BY id, name";
        EXPECT_GE(reader.LoadQuery(query.c_str()), 0);
        std::string rows;
        for (const std::string& row : reader.m_Record.m_Rows) {
            rows += row + "\n";
        }
        return rows;
    }

    // The edit log as text: every entry's row, code, applied mark and text.
    static std::string LogOf(CSQLTable& table) {
        std::string log;
        CUndoTbl& undo = table.m_File.m_Undo;
        for (unsigned i = 0; i < undo.m_Index.m_nCount; ++i) {
            const CUndoIndex& e = undo.m_Index.GetAt(i);
            CSString text;
            undo.GetText(text, e.m_nRow);
            log += std::to_string(e.m_nValue) + " " + std::to_string(e.m_nState) + " " +
                   std::to_string(e.m_nSpare) + " " + text.GetText() + "\n";
        }
        return log;
    }

    // Edits of each kind on the loaded rows 0 to 4 (ids 1 to 5), and two rows added after them.
    static void EditEveryKind(CSQLTable& t) {
        // Row 0: its key column and a CP1251 name; its NULL note is left alone.
        EXPECT_GE(t.SetField("11", 0, kId), 0);
        EXPECT_GE(t.SetField("один", 0, kName), 0);
        // Row 1: a NULL number gets a value.
        EXPECT_GE(t.SetField("22", 1, kQty), 0);
        // Row 2 deleted; row 3 edited, then deleted: a delete by the values as loaded.
        EXPECT_GE(t.LogDeletedRow(2), 0);
        EXPECT_GE(t.SetField("44", 3, kId), 0);
        EXPECT_GE(t.LogDeletedRow(3), 0);
        // Row 4 edited back to what was loaded: nothing to write.
        EXPECT_GE(t.SetField("fifty", 4, kName), 0);
        EXPECT_GE(t.SetField("five", 4, kName), 0);
        // Row 5 added, then edited: an insert of its last values (the empty number NULL). Row 6
        // added and deleted again: nothing.
        EXPECT_GE(t.AddInsertedRow("6|шесть|60|n|", 5), 0);
        EXPECT_GE(t.SetField("", 5, kQty), 0);
        EXPECT_GE(t.AddInsertedRow("7|seven|70|s|", 6), 0);
        EXPECT_GE(t.LogDeletedRow(6), 0);
    }

    // The rows after EditEveryKind was applied.
    static std::string EveryKindApplied() {
        return "2|two|22|x|\n"
               "5|five|50|(null)|\n"
               "6|шесть|-1|n|\n"
               "11|один|10|(null)|\n";
    }

    std::string text_;
    std::string table_;
};

// One edit of loaded row 0.
void EditRow0(CSQLTable& t) {
    EXPECT_GE(t.SetField("12", 0, kQty), 0);
}

// Rows of the frame, sorted (the query's statement has no order).
std::vector<std::string> SortedRows(const CSQLTable& table) {
    std::vector<std::string> rows = table.m_Record.m_Rows;
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A loaded row reads as its text, whatever its length: the edits build on it.
TEST_P(SqlEditTest, ALoadedRowReadsAsItsText) {
    CSQLTable t;
    ASSERT_TRUE(Open(t));
    CSString out;
    EXPECT_GE(t.GetRowEdited(out, 2), 0);
    EXPECT_STREQ(out.GetText(), "3|три|30|y|");
    EXPECT_GE(t.LogDeletedRow(2), 0);  // the deleted row's entry keeps its text
    int state = 0;
    EXPECT_GE(t.GetUndoRow(out, 0, state), 0);
    EXPECT_EQ(state, 4);
    EXPECT_STREQ(out.GetText(), "3|три|30|y|");

    const std::string longTable = Table("sqleditlong");
    const std::string longText(1500, 'x');
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + longTable + " (id INTEGER, v VARCHAR(1600))"), "");
    ASSERT_EQ(conn_.Exec("INSERT INTO " + longTable + " VALUES (1, '" + longText + "')"), "");
    ASSERT_EQ(t.LoadTable(longTable.c_str(), nullptr, nullptr, nullptr), 1);
    EXPECT_GE(t.GetRowText(0, out), 0);
    EXPECT_EQ(std::string(out.GetText()), "1|" + longText + "|");
}

TEST_P(SqlEditTest, TheQueryLoadsTheRowsOfTheCurrentTableThatPassIt) {
    CSQLTable t;
    ASSERT_TRUE(Open(t, "id, name"));
    EXPECT_STREQ(t.GetName3(), table_.c_str());  // the load made it the current table
    struct Case {
        const char* query;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"", {"1|one|", "2|two|", "3|три|", "4|four|", "5|five|"}},
        {"@1=two@", {"2|two|"}},
        {"@0=1|3@", {"1|one|", "3|три|"}},
        {"@0=2..4@", {"2|two|", "3|три|", "4|four|"}},
        {"@1=f*@", {"4|four|", "5|five|"}},
        {"@1=т*@", {"3|три|"}},
        {"@1=-one@", {"2|two|", "3|три|", "4|four|", "5|five|"}},
        {"@0=>=2@1=*o@", {"2|two|"}},
        {"@1=o'ne@", {}},  // a quote stays inside its literal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        t.SetQuery(c.query, 0);
        EXPECT_EQ(t.ApplyQuery(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(SortedRows(t), c.rows);
        EXPECT_EQ(t.GetRowCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(t.FieldByName("qty"), -7);  // the loaded columns only
    }

    // Nothing loaded before and no query: every row of every column.
    CSQLTable fresh;
    ASSERT_GE(fresh.DriverConnect(text_.c_str(), 2), 0);
    fresh.SetName3(table_.c_str());
    EXPECT_EQ(fresh.ApplyQuery(), 5);
    EXPECT_EQ(fresh.GetColCount(), 4);
    EXPECT_EQ(fresh.m_nRowCount, 5);
}

TEST_P(SqlEditTest, ARefusedTableOrQueryLeavesAnEmptyFrame) {
    struct Case {
        const char* table;
        const char* query;
        int result;
    };
    const Case cases[] = {
        {nullptr, "", -6},      {"", "", -6},    {"kv_x; DELETE FROM kv_x", "", -6},
        {"kv x", "", -6},       {"1kv", "", -6}, {"a.b.c", "", -6},
        {nullptr, "@7=1@", -6},  // the table is checked first
        {"", "@1=one", -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table != nullptr ? c.table : "(null)");
        CSQLTable t;
        ASSERT_TRUE(Open(t, "id, name"));
        t.SetName3(c.table);
        t.SetQuery(c.query, 0);
        EXPECT_EQ(t.ApplyQuery(), c.result);
        unsigned length = 0;
        EXPECT_EQ(t.GetFrameRow(length, 0), nullptr);
        EXPECT_TRUE(t.m_Record.m_Rows.empty());
        EXPECT_EQ(t.m_nRowCount, 0);
    }
    // A query on a column that is not loaded, or malformed: refused, with an empty frame.
    for (const char* query : {"@7=1@", "@1=one", "@x=one@"}) {
        SCOPED_TRACE(query);
        CSQLTable t;
        ASSERT_TRUE(Open(t, "id, name"));
        t.SetQuery(query, 0);
        EXPECT_LT(t.ApplyQuery(), 0);
        unsigned length = 0;
        EXPECT_EQ(t.GetFrameRow(length, 0), nullptr);
    }
}

TEST_P(SqlEditTest, EachKindOfEditIsWrittenFromTheRowsNetChange) {
    struct Keys {
        const char* text;
        int a, b, c;
    };
    const Keys forms[] = {
        {"id|", -1, -1, -1},
        {nullptr, kId, -1, -1},
        {nullptr, -1, kName, kId},  // two key columns, one of them CP1251 text
        {"name|id|", 3, 3, 3},      // the list wins over the columns
    };
    for (const Keys& k : forms) {
        SCOPED_TRACE(k.text != nullptr ? k.text : "columns");
        Refill();
        CSQLTable t;
        ASSERT_TRUE(Open(t));
        EditEveryKind(t);
        EXPECT_EQ(t.Apply(k.text, k.a, k.b, k.c), 7);  // rows 0 to 6
        EXPECT_EQ(Snapshot(), EveryKindApplied());
        // Every entry is applied: another apply writes nothing.
        CSString out;
        int state = 0;
        EXPECT_EQ(t.GetFieldForApply(out, 0, kName, state), -7);
        EXPECT_EQ(t.Apply(k.text, k.a, k.b, k.c), 0);
        EXPECT_EQ(Snapshot(), EveryKindApplied());
    }
}

// A row that already holds the new value (another client set it) is still the one row the key
// matches: the row count is of matched rows (on MariaDB through the connection's option).
TEST_P(SqlEditTest, ARowAlreadyHoldingTheNewValueIsStillOneRow) {
    CSQLTable t;
    ASSERT_TRUE(Open(t));
    EXPECT_GE(t.SetField("99", 0, kQty), 0);
    ASSERT_EQ(conn_.Exec("UPDATE " + table_ + " SET qty = 99 WHERE id = 1"), "");
    EXPECT_EQ(t.Apply("id|", -1, -1, -1), 1);
}

TEST_P(SqlEditTest, AFailureInTheMiddleRollsEverythingBack) {
    struct Case {
        const char* name;
        std::function<void(CSQLTable&)> fault;  // after the load and the edits
        int result;
        std::function<void(CSQLTable&)> repair;  // before the rerun
    };
    auto restore = [](CSQLTable& t) { t.m_Record.m_Entries = gfKestrolanEntries(); };
    const Case cases[] = {
        {"an edit's statement fails",
         [](CSQLTable& t) {
             inject::calls = 0;
             t.m_Record.m_Entries.MultiSetFields = inject::MultiSetFieldsFailsSecond;
         },
         -77, restore},
        {"an insert fails after it ran",
         [](CSQLTable& t) {
             t.m_Record.m_Entries.InsertMoreRow = inject::InsertMoreRowFailsAfterItRan;
         },
         -78, restore},
        {"the commit's outcome is unknown",
         [](CSQLTable& t) {
             t.m_Record.m_Entries.CommitTransaction = inject::CommitOutcomeUnknown;
         },
         -32, restore},
        {"an edited row's key matches no row",
         [this](CSQLTable&) {
             ASSERT_EQ(conn_.Exec("DELETE FROM " + table_ + " WHERE id = 2"), "");
         },
         kSqlNotOneRow,
         [this](CSQLTable&) {
             ASSERT_EQ(conn_.Exec("INSERT INTO " + table_ + " VALUES (2, 'two', NULL, 'x')"), "");
         }},
        {"a deleted row's key matches two rows",
         [this](CSQLTable&) {
             ASSERT_EQ(conn_.Exec("INSERT INTO " + table_ + " VALUES (3, 'dup', 0, 'd')"), "");
         },
         kSqlNotOneRow,
         [this](CSQLTable&) {
             ASSERT_EQ(conn_.Exec("DELETE FROM " + table_ + " WHERE name = 'dup'"), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refill();
        CSQLTable t;
        ASSERT_TRUE(Open(t));
        EditEveryKind(t);
        c.fault(t);
        const std::string rows = Snapshot();
        const std::string log = LogOf(t);
        EXPECT_EQ(t.Apply("id|", -1, -1, -1), c.result);
        EXPECT_EQ(Snapshot(), rows);  // nothing changed
        EXPECT_EQ(LogOf(t), log);     // the edit log as it was, nothing marked applied
        // The connection is usable and the log whole: once the fault is gone it all applies.
        c.repair(t);
        EXPECT_EQ(t.Apply("id|", -1, -1, -1), 7);
        EXPECT_EQ(Snapshot(), EveryKindApplied());
    }
}

TEST_P(SqlEditTest, RefusalsRunNothing) {
    struct Case {
        const char* name;
        const char* before;   // a row added before the load, or null
        const char* columns;  // the loaded columns (null: all)
        std::function<void(CSQLTable&)> edit;
        const char* keys;
        int a;
        int result;
    };
    const auto editRow0 = EditRow0;
    const auto deleteRow5 = [](CSQLTable& t) { EXPECT_GE(t.LogDeletedRow(5), 0); };
    const Case cases[] = {
        {"an empty key value", nullptr, nullptr, editRow0, "note|", -1, -9},
        {"an empty key value by column", nullptr, nullptr, editRow0, nullptr, kNote, -9},
        {"a loaded value holding '|'", "6, 'a|b', 60, 'p'", nullptr, deleteRow5, "id|", -1, -9},
        {"a key value holding a line end", "6, 'a\r\nb', 60, 'p'", nullptr, deleteRow5, "name|", -1,
         -9},
        {"an edited value holding a line end", nullptr, nullptr,
         [](CSQLTable& t) { EXPECT_GE(t.AddEditedRow("1|one\r\n|10||", 0), 0); }, "id|", -1, -9},
        {"an inserted value holding a line end", nullptr, nullptr,
         [](CSQLTable& t) { EXPECT_GE(t.AddInsertedRow("6|a\nb|60|x|", 5), 0); }, "id|", -1, -9},
        {"an inserted row a field short", nullptr, nullptr,
         [](CSQLTable& t) { EXPECT_GE(t.AddInsertedRow("6|six|60|", 5), 0); }, "id|", -1, -9},
        {"a key column not loaded", nullptr, "id, qty",
         [](CSQLTable& t) { EXPECT_GE(t.SetField("12", 0, 1), 0); }, "name|", -1, -8},
        {"a key column past the loaded ones", nullptr, nullptr, editRow0, nullptr, 4, -8},
        {"no key column", nullptr, nullptr, editRow0, nullptr, -1, -8},
        {"an empty key name", nullptr, nullptr, editRow0, "id||", -1, -8},
        {"inserted rows in other columns than the table's", nullptr, "name, id, qty, note",
         [](CSQLTable& t) { EXPECT_GE(t.AddInsertedRow("six|6|60|x|", 5), 0); }, "id|", -1, -8},
        {"inserted rows in fewer columns than the table's", nullptr, "id, name",
         [](CSQLTable& t) { EXPECT_GE(t.AddInsertedRow("6|six|", 5), 0); }, "id|", -1, -8},
        {"the edit log was made before the frame was loaded again", nullptr, nullptr,
         [this](CSQLTable& t) {
             EditRow0(t);
             EXPECT_EQ(t.LoadTable(table_.c_str(), nullptr, nullptr, "id DESC"), 5);
         },
         "id|", -1, kSqlEditLogOutdated},
        {"the row was edited again after the load", nullptr, nullptr,
         [this](CSQLTable& t) {
             EditRow0(t);
             EXPECT_EQ(t.LoadTable(table_.c_str(), nullptr, nullptr, "id DESC"), 5);
             EXPECT_GE(t.SetField("13", 0, kNote), 0);
         },
         "id|", -1, kSqlEditLogOutdated},
        {"the query loaded the frame again", nullptr, nullptr,
         [](CSQLTable& t) {
             EditRow0(t);
             t.SetQuery("@0=2..5@", 0);
             EXPECT_EQ(t.ApplyQuery(), 4);
         },
         "id|", -1, kSqlEditLogOutdated},
        {"a failed load emptied the frame", nullptr, nullptr,
         [](CSQLTable& t) {
             EditRow0(t);
             EXPECT_LT(t.LoadTable("kv_no_such_table", nullptr, nullptr, nullptr), 0);
         },
         "id|", -1, kSqlEditLogOutdated},
        {"a table name that is not a plain identifier", nullptr, nullptr,
         [this](CSQLTable& t) {
             EditRow0(t);
             t.SetName3((table_ + " WHERE 1=1; --").c_str());
         },
         "id|", -1, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refill();
        if (c.before != nullptr) {
            ASSERT_EQ(conn_.Exec("INSERT INTO " + table_ + " VALUES (" + c.before + ")"), "");
        }
        CSQLTable t;
        ASSERT_TRUE(Open(t, c.columns));
        c.edit(t);
        const std::string rows = Snapshot();
        const std::string log = LogOf(t);
        inject::begins = 0;
        t.m_Record.m_Entries.BeginTransaction = inject::CountedBegin;
        EXPECT_EQ(t.Apply(c.keys, c.a, -1, -1), c.result);
        EXPECT_EQ(inject::begins, 0);  // refused before anything ran
        EXPECT_EQ(Snapshot(), rows);
        EXPECT_EQ(LogOf(t), log);
    }
}

TEST_P(SqlEditTest, AnApplyWithoutItsOperationsOrConnectionRunsNothing) {
    const std::string rows = Snapshot();
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        CSQLTable t;
        ASSERT_TRUE(Open(t));
        EditEveryKind(t);
        KestrolanEntries& e = t.m_Record.m_Entries;
        switch (which) {
            case 0:
                e.InsertMoreRow = nullptr;
                break;
            case 1:
                e.MultiSetFields = nullptr;
                break;
            case 2:
                e.BeginTransaction = nullptr;
                break;
            default:
                EXPECT_GE(t.DisConnect(), 0);
                break;
        }
        const std::string log = LogOf(t);
        EXPECT_EQ(t.Apply("id|", -1, -1, -1), -6);
        EXPECT_EQ(LogOf(t), log);
    }
    EXPECT_EQ(Snapshot(), rows);
}

KV_ON_THREE_DRIVERS(SqlEditTest);

}  // namespace
