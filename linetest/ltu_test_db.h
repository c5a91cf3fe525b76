// The exchange's databases for the line-test object's tests, on the real drivers: the common
// database (numbering plan, requests, results) and the database of one node (access,
// subscriber, feature sets, modules), named in the registry's "Informix" section as the object
// reads them; the module locales in "rtdb\config\alarm\ModLocale.unl" of the test's folder; the
// query program's stand-in as the tool, answering from a file the test writes.
//
// On SQLite each database is a file of the test's folder; on PostgreSQL each is a schema of the
// test database, which the connection text's search path selects.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "linetest/ltu.h"
#include "odbc/odbc_test_support.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

// Each test program includes this header once.
KV_PG_DRIVER_KEEPS_ITS_BYTES()

namespace ltu_test {

// The drivers' private folders go when the test program ends.
inline ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

using namespace win32::testing_support;

// The node of the fixtures: its exchange id in numbering_plan and access.
constexpr int kNode = 7;

// The attributes of a connection text without those whose name begins with one of drop,
// each followed by ';'.
inline std::string Without(const std::string& text, std::initializer_list<const char*> drop) {
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        std::string attribute = text.substr(at, end - at);
        bool dropped = false;
        for (const char* name : drop) {
            dropped = dropped || attribute.compare(0, strlen(name), name) == 0;
        }
        if (!dropped && !attribute.empty()) {
            kept += attribute + ";";
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return kept;
}

// The database a MariaDB connection text names: the one database the test user may use.
inline std::string MariaDbDatabase() {
    const std::string text = ";" + odbc_test::ConnectionText("mariadb");
    size_t at = text.find(";Database=");
    if (at == std::string::npos) {
        return "";
    }
    at += 10;
    return text.substr(at, text.find(';', at) - at);
}

// Part 1 of the registry's connection texts, to which a database name is appended: a database
// file of folder on SQLite; on PostgreSQL the test server's text with a search path (the client
// encoding then comes from the environment, as the search path takes the driver's one statement
// of settings); on MariaDB the server's text, the database last.
inline std::string Part1(const std::string& folder, const std::string& driver) {
    if (driver == "sqlite") {
        return "Driver=SQLite3;Database=" + folder + "/";
    }
    if (driver == "mariadb") {
        return Without(odbc_test::ConnectionText("mariadb"), {"Database="}) + "Database=";
    }
    setenv("PGCLIENTENCODING", "WIN1251", 1);
    return Without(odbc_test::ConnectionText("pg"), {"ConnSettings="}) +
           "ConnSettings=SET search_path TO ";
}

class LtuDbTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1);
        odbc_test::DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tmp_.ok());
        setenv("KV_IRTSQL_RECORD", (tmp_ / "irtsql.args").c_str(), 1);
        setenv("KV_LTU_CLN_RECORD", (tmp_ / "ltu_cln.args").c_str(), 1);
        const std::string part1 = Part1(tmp_.path(), GetParam());
        if (IsMariaDb()) {
            // One database holds the main and the node tables there, so the suites' cases run
            // one at a time on it, whichever test program they belong to.
            ASSERT_EQ(conn_.Exec("SELECT GET_LOCK('kv_ltu_tables', 600)"), "");
            for (const char* table : kTables) {
                conn_.Exec(std::string("DROP TABLE ") + table);
            }
        }
        const std::string nodeName = "Node" + std::to_string(kNode);
        std::string registry =
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
            "\"Connect\"=\"" +
            part1 + "\"\r\n\"Database\"=\"" + Name("main") + "\"\r\n\"" + nodeName + "\"=\"" +
            Name("node") + "\"\r\n";
        informix_ = registry;
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", registry));
        for (const char* db : {"main", "node"}) {
            if (IsPg()) {
                conn_.Exec("DROP SCHEMA " + Name(db) + " CASCADE");
                schemas_.push_back(Name(db));
                ASSERT_EQ(conn_.Exec("CREATE SCHEMA " + Name(db)), "");
            }
        }
        ASSERT_EQ(main_.Open(part1 + Name("main")), "");
        ASSERT_EQ(node_.Open(part1 + Name("node")), "");
        const char* const mainTables[] = {
            "CREATE TABLE numbering_plan (exchid INTEGER, from_dn INTEGER, to_dn INTEGER)",
            "CREATE TABLE ltu_msrmnt_req (exchid INTEGER, ltu_msrmnt_req_id INTEGER, "
            "start_date_time TIMESTAMP, modulenr INTEGER, start_portnr INTEGER, "
            "end_portnr INTEGER, ltu_mreq_status INTEGER, start_dn INTEGER, end_dn INTEGER, "
            "ltu_mreq_count VARCHAR(10))",
            "CREATE TABLE ltu_line_result (ltu_msrmnt_req_id INTEGER, "
            "result_date_time TIMESTAMP, measure VARCHAR(20))",
        };
        for (const char* sql : mainTables) {
            ASSERT_EQ(main_.Exec(sql), "");
        }
        const char* const nodeTables[] = {
            "CREATE TABLE access (exchid INTEGER, modulenr INTEGER, portnr INTEGER, "
            "default_dn INTEGER, local_blocking INTEGER)",
            "CREATE TABLE subscriber (dn INTEGER, feature_set_id INTEGER)",
            "CREATE TABLE feature_subs_set (feature_set_id INTEGER, feature_set_name VARCHAR(20))",
            "CREATE TABLE module (modulenr INTEGER, module_type INTEGER)",
        };
        for (const char* sql : nodeTables) {
            ASSERT_EQ(node_.Exec(sql), "");
        }
        ASSERT_EQ(mkdir((tmp_ / "t").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tmp_ / "rtdb").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tmp_ / "rtdb/config").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tmp_ / "rtdb/config/alarm").c_str(), 0755), 0);
    }

    void TearDown() override {
        ltu_.reset();
        main_.Close();
        node_.Close();
        for (const std::string& s : schemas_) {
            conn_.Exec("DROP SCHEMA " + s + " CASCADE");
        }
        if (IsMariaDb()) {
            for (const char* table : kTables) {
                conn_.Exec(std::string("DROP TABLE ") + table);
            }
            conn_.Exec("SELECT RELEASE_LOCK('kv_ltu_tables')");
        }
        for (const char* name : {"PGCLIENTENCODING", "KV_IRTSQL_RECORD", "KV_IRTSQL_RESPONSE",
                                 "KV_IRTSQL_EXIT", "KV_LTU_CLN_RECORD", "KV_LTU_CLN_EXIT"}) {
            unsetenv(name);
        }
        odbc_test::DriverTest::TearDown();
    }

    std::string Name(const char* db) const {
        if (IsMariaDb()) {
            return MariaDbDatabase();
        }
        return "kv_ltu_" + std::string(db) + "_" + std::to_string(getpid());
    }

    // The tables of both databases.
    static constexpr const char* kTables[] = {
        "numbering_plan", "ltu_msrmnt_req",   "ltu_line_result", "access",
        "subscriber",     "feature_subs_set", "module"};

    // Inserts one row into table of connection c, every value as a parameter; a null value is
    // NULL. Empty on success, else the driver's message.
    static std::string Insert(odbc_test::Connection& c, const std::string& table,
                              const std::vector<const char*>& values) {
        std::string sql = "INSERT INTO " + table + " VALUES (";
        for (size_t i = 0; i < values.size(); ++i) {
            sql += i == 0 ? "?" : ", ?";
        }
        sql += ")";
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
        SQLRETURN rc =
            SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        std::vector<SQLLEN> lengths(values.size());
        for (size_t i = 0; rc == SQL_SUCCESS && i < values.size(); ++i) {
            lengths[i] = values[i] == nullptr ? SQL_NULL_DATA : SQL_NTS;
            rc = SQLBindParameter(
                stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                40, 0, const_cast<char*>(values[i] != nullptr ? values[i] : ""), 0, &lengths[i]);
        }
        if (rc == SQL_SUCCESS) {
            rc = SQLExecute(stmt);
        }
        std::string error;
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            error = odbc_test::Connection::StatementError(stmt, sql);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return error;
    }

    // A subscriber of the node: the access row, its subscriber and feature set, its module.
    void Subscriber(const char* dn, const char* module, const char* port, const char* type,
                    const char* featureId, const char* featureName, const char* blocking = "0") {
        const std::string node = std::to_string(kNode);
        ASSERT_EQ(Insert(node_, "access", {node.c_str(), module, port, dn, blocking}), "");
        ASSERT_EQ(Insert(node_, "subscriber", {dn, featureId}), "");
        ASSERT_EQ(Insert(node_, "feature_subs_set", {featureId, featureName}), "");
        ASSERT_EQ(Insert(node_, "module", {module, type}), "");
    }

    // The locale rows, then a line-test object that reads them, with the connection texts and
    // the query program's stand-in in place.
    void MakeLtu(const std::string& locales) {
        ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/alarm/ModLocale.unl", locales));
        ltu_.reset(new Cltu);
        ASSERT_EQ(Prepare(*ltu_, "t/"), 0);
    }

    // ltu's connection texts and tools as MakeLtu sets them, its query program's output in the
    // test's folder temp (a name ending with '/'). GetRegDSN's result.
    int Prepare(Cltu& ltu, const std::string& temp) const {
        ltu.m_strToolFolder = KV_TOOLS_DIR;
        ltu.m_strTempFolder = (tmp_ / temp).c_str();
        ltu.m_strErrorFile = (tmp_ / "e.err").c_str();
        return ltu.GetRegDSN(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix");
    }

    // The query program's next answer: these lines in a file it copies to its output.
    void Answer(const std::string& text) {
        ASSERT_TRUE(WriteText(tmp_ / "answer.unl", text));
        setenv("KV_IRTSQL_RESPONSE", (tmp_ / "answer.unl").c_str(), 1);
    }

    // The registry: the connection section and these lines of other sections.
    void Registry(const std::string& more) {
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", informix_ + "\r\n" + more));
    }

    // The rows of query on the common database, each as '|' text, its timestamps in full.
    std::vector<std::string> Rows(const std::string& query) {
        CSQLTable table;
        std::vector<std::string> rows;
        CSString text = ltu_->m_strConnect1 + ltu_->m_strConnect2;
        EXPECT_GE(table.DriverConnect(text, 100), 0);
        table.m_Record.SetFieldsDateFormats(nullptr, "%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d");
        int n = table.LoadQuery(query.c_str());
        EXPECT_GE(n, 0) << query;
        for (int i = 0; i < n; ++i) {
            unsigned length = 0;
            const char* row = table.GetFrameRow(length, i);
            rows.emplace_back(row, length);
        }
        return rows;
    }

    // Lines of the line-test log that hold text.
    int Logged(const std::string& text) const {
        const std::string log = ReadText(tmp_ / "log/LtuLog.txt");
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    TempFolder tmp_;
    TestRegistry registry_;
    odbc_test::Connection main_;
    odbc_test::Connection node_;
    std::vector<std::string> schemas_;
    std::string informix_;  // the registry's connection section
    std::unique_ptr<Cltu> ltu_;
};

}  // namespace ltu_test
