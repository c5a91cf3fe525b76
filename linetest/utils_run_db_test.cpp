// The line-test object's two connections on the real drivers, with the connection texts of the
// registry's "Informix" section: part 1 + part 2 for the main database, part 1 + a node's
// database name for a node.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linetest/ltu_test_db.h"
#include "linetest/utils_run.h"
#include "odbc/odbc_test_support.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

const bool kLibrary = setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1) == 0;

// Three databases, each with a table that only it holds: the main one and those of nodes 5 and
// 7. On SQLite each is a file of the test's folder; on PostgreSQL each is a schema of the test
// database, which the connection text's search path selects, so that part 1 + a name still
// names one database.
class ConnectionsTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kLibrary);
        odbc_test::DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tmp_.ok());
        const std::string part1 = ltu_test::Part1(tmp_.path(), GetParam());
        std::string registry =
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
            "\"Connect\"=\"" +
            part1 + "\"\r\n";
        for (const char* db : {"main", "node5", "node7"}) {
            const std::string name = Name(db);
            if (IsPg()) {
                conn_.Exec("DROP SCHEMA " + name + " CASCADE");
                schemas_.push_back(name);
                ASSERT_EQ(conn_.Exec("CREATE SCHEMA " + name), "");
                ASSERT_EQ(conn_.Exec("CREATE TABLE " + name + ".in_" + db + " (n INTEGER)"), "");
            } else {
                odbc_test::Connection file;
                ASSERT_EQ(file.Open(part1 + name), "");
                ASSERT_EQ(file.Exec("CREATE TABLE in_" + std::string(db) + " (n INTEGER)"), "");
            }
            registry +=
                std::string(db) == "main" ? "\"Database\"" : "\"Node" + std::string(db + 4) + "\"";
            registry += "=\"" + name + "\"\r\n";
        }
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", registry));
        ASSERT_EQ(run_.GetRegDSN(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix"), 0);
    }

    void TearDown() override {
        run_.Free();
        for (const std::string& s : schemas_) {
            conn_.Exec("DROP SCHEMA " + s + " CASCADE");
        }
        unsetenv("PGCLIENTENCODING");
        odbc_test::DriverTest::TearDown();
    }

    static std::string Name(const char* db) {
        return "kv_" + std::string(db) + "_" + std::to_string(getpid());
    }

    // True when the table's connection reaches the database that holds in_<db>.
    static bool Reaches(CSQLTable& table, const char* db) {
        return table.FirstSQLExecute(("SELECT n FROM in_" + std::string(db)).c_str(), true) >= 0;
    }

    TempFolder tmp_;
    TestRegistry registry_;
    std::vector<std::string> schemas_;
    CUtilsRun run_{2019};
};

TEST_P(ConnectionsTest, TheMainConnectionIsPart1AndPart2) {
    EXPECT_EQ(run_.m_strConnect2.GetText(), Name("main"));
    ASSERT_GE(run_.ConnectMain(100), 0);
    EXPECT_TRUE(Reaches(run_.m_MainTbl, "main"));
    EXPECT_FALSE(Reaches(run_.m_MainTbl, "node5"));
    const int handle = run_.m_MainTbl.m_Record.m_nHandle;
    EXPECT_EQ(run_.ConnectMain(100), 0);  // already open: the same record set
    EXPECT_EQ(run_.m_MainTbl.m_Record.m_nHandle, handle);
}

TEST_P(ConnectionsTest, ANodeChangeReconnectsToTheNewNode) {
    ASSERT_GE(run_.ConnectNode(100, 5), 0);
    EXPECT_EQ(run_.m_nNode, 5);
    EXPECT_TRUE(Reaches(run_.m_NodeTbl, "node5"));
    EXPECT_EQ(run_.ConnectNode(100, 5), 0);
    EXPECT_TRUE(Reaches(run_.m_NodeTbl, "node5"));

    // Still connected to node 5 (as after a lookup that failed half-way): node 7's lookup must
    // read node 7's database.
    ASSERT_GE(run_.ConnectNode(100, 7), 0);
    EXPECT_EQ(run_.m_nNode, 7);
    EXPECT_TRUE(Reaches(run_.m_NodeTbl, "node7"));
    EXPECT_FALSE(Reaches(run_.m_NodeTbl, "node5"));
    EXPECT_FALSE(Reaches(run_.m_NodeTbl, "main"));
}

TEST_P(ConnectionsTest, ANodeWithoutADatabaseNameIsNotConnected) {
    ASSERT_GE(run_.ConnectNode(100, 5), 0);
    EXPECT_EQ(run_.ConnectNode(100, 9), -2);  // no "Node9": part 1 alone names no node
    EXPECT_FALSE(Reaches(run_.m_NodeTbl, "node5"));
    ASSERT_GE(run_.ConnectNode(100, 5), 0);
    EXPECT_TRUE(Reaches(run_.m_NodeTbl, "node5"));
}

TEST_P(ConnectionsTest, FreeGivesBackOpenRecordSetsAndTheTablesStayUsable) {
    ASSERT_GE(run_.ConnectMain(100), 0);
    ASSERT_GE(run_.ConnectNode(100, 5), 0);
    const int main = run_.m_MainTbl.m_Record.m_nHandle;
    const int node = run_.m_NodeTbl.m_Record.m_nHandle;
    ASSERT_GE(main, 0);
    ASSERT_GE(node, 0);
    EXPECT_EQ(run_.Free(), 0);
    EXPECT_EQ(run_.m_MainTbl.m_Record.m_nHandle, -1);
    EXPECT_EQ(run_.m_NodeTbl.m_Record.m_nHandle, -1);
    // The pool no longer holds the two record sets: nothing is left connected behind a
    // forgotten handle.
    bool (*isConnected)(int) = run_.m_MainTbl.m_Record.m_Entries.IsConnected;
    ASSERT_NE(isConnected, nullptr);
    EXPECT_FALSE(isConnected(main));
    EXPECT_FALSE(isConnected(node));

    ASSERT_GE(run_.ConnectMain(100), 0);
    EXPECT_TRUE(Reaches(run_.m_MainTbl, "main"));
    ASSERT_GE(run_.ConnectNode(100, 7), 0);
    EXPECT_TRUE(Reaches(run_.m_NodeTbl, "node7"));
}

KV_ON_EVERY_DRIVER(ConnectionsTest);

}  // namespace
