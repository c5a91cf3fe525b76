// Test support: connections to the real drivers the suites run on.
//
// The same test bodies run on each driver (a parameter "sqlite", "pg" or "mariadb"). Connection
// texts come from the environment: KV_TEST_ODBC_SQLITE (default: a database file in a temporary
// folder), KV_TEST_ODBC_PG and KV_TEST_ODBC_MARIADB (set by scripts/test, which starts the
// servers). Without a server's variable its cases are skipped locally and fail in CI (CI=true).
// Drivers are found through the driver list that ODBCSYSINI names; when it is not set, a private
// list with the Debian driver paths is written to a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "odbc/odbc_api.h"
#include "platform/win32/test_folder.h"

// The PostgreSQL driver keeps a few bytes of its own until the process ends; the leak checker of
// the sanitizer build is told so (the hook is read only by that build). A test program that
// connects to PostgreSQL writes this once, outside any namespace.
#define KV_PG_DRIVER_KEEPS_ITS_BYTES()                                  \
    extern "C" __attribute__((visibility("default"), used)) const char* \
    __lsan_default_suppressions() {                                     \
        return "leak:psqlodbca.so\n";                                   \
    }

namespace odbc_test {

inline const std::string& PrivateFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/kestrolan_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

// Removes the private folder when the test program ends.
class PrivateFolderCleanup : public ::testing::Environment {
  public:
    void TearDown() override {
        if (PrivateFolder() != "/tmp") {
            nftw(PrivateFolder().c_str(), win32::testing_support::RemoveEntry, 16,
                 FTW_DEPTH | FTW_PHYS);
        }
    }
};

inline void EnsureDriverList() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    const char* set = std::getenv("ODBCSYSINI");
    if (set != nullptr && *set != '\0') {
        return;
    }
    const std::string dir = "/usr/lib/x86_64-linux-gnu/odbc/";
    std::string ini = "[SQLite3]\nDriver=" + dir +
                      "libsqlite3odbc.so\n\n[PostgreSQL ANSI]\nDriver=" + dir + "psqlodbca.so\n";
    win32::testing_support::WriteText(PrivateFolder() + "/odbcinst.ini", ini);
    win32::testing_support::WriteText(PrivateFolder() + "/odbc.ini", "");
    setenv("ODBCSYSINI", PrivateFolder().c_str(), 1);
}

// The environment variable that holds a server driver's connection text.
inline const char* EnvironmentName(const std::string& driver) {
    return driver == "mariadb" ? "KV_TEST_ODBC_MARIADB" : "KV_TEST_ODBC_PG";
}

// The connection text for a driver, or "" when there is none.
inline std::string ConnectionText(const std::string& driver) {
    if (driver == "sqlite") {
        const char* text = std::getenv("KV_TEST_ODBC_SQLITE");
        if (text != nullptr && *text != '\0') {
            return text;
        }
        return "Driver=SQLite3;Database=" + PrivateFolder() + "/test.db";
    }
    const char* text = std::getenv(EnvironmentName(driver));
    return text != nullptr ? text : "";
}

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// An environment (ODBC 2 behaviour, as the record set asks for) and a connection.
class Connection {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Close(); }

    // Empty on success, else the driver's message.
    std::string Open(const std::string& text) {
        EnsureDriverList();
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                        SQL_NTS, out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT);
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            connected = true;
            return "";
        }
        SQLCHAR state[6] = {0}, message[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof(message), &length);
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }

    // Runs a statement on a statement of its own; empty on success, else the driver's message.
    std::string Exec(const std::string& sql) {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLRETURN rc = SQLExecDirect(
            stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        std::string error;
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
            error = StatementError(stmt, sql);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return error;
    }

    // "sql: <state> <message>" of the statement's first diagnostic.
    static std::string StatementError(SQLHSTMT stmt, const std::string& sql) {
        SQLCHAR state[6] = {0}, message[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof(message), &length);
        return sql + ": " + reinterpret_cast<char*>(state) + " " + reinterpret_cast<char*>(message);
    }

    void Close() {
        if (connected) {
            SQLDisconnect(dbc);
            connected = false;
        }
        if (dbc != nullptr) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            dbc = nullptr;
        }
        if (env != nullptr) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            env = nullptr;
        }
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    bool connected = false;
};

// Base of the suites that run on every driver: connects in SetUp and names tables uniquely.
class DriverTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        std::string driver = GetParam();
        std::string text = ConnectionText(driver);
        if (text.empty()) {
            if (InCi()) {
                FAIL() << EnvironmentName(driver) << " is not set: the " << driver
                       << " tests cannot run in CI";
            }
            GTEST_SKIP() << EnvironmentName(driver)
                         << " is not set (scripts/test starts a server and sets it)";
        }
        std::string error = conn_.Open(text);
        ASSERT_EQ(error, "") << "cannot connect to " << driver;
    }

    void TearDown() override {
        for (const std::string& t : tables_) {
            conn_.Exec("DROP TABLE " + t);
        }
    }

    bool IsPg() const { return std::string(GetParam()) == "pg"; }
    bool IsMariaDb() const { return std::string(GetParam()) == "mariadb"; }

    // A table name of this test, dropped afterwards.
    std::string Table(const std::string& stem) {
        std::string name = "kv_" + stem + "_" + std::to_string(getpid());
        conn_.Exec("DROP TABLE " + name);
        tables_.push_back(name);
        return name;
    }

    Connection conn_;
    std::vector<std::string> tables_;
};

inline std::string DriverName(const ::testing::TestParamInfo<const char*>& info) {
    return info.param;
}

}  // namespace odbc_test

#define KV_ON_EVERY_DRIVER(suite)                                               \
    INSTANTIATE_TEST_SUITE_P(Drivers, suite, ::testing::Values("sqlite", "pg"), \
                             odbc_test::DriverName)

// The suites that also run on MariaDB.
#define KV_ON_THREE_DRIVERS(suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(Drivers, suite, ::testing::Values("sqlite", "pg", "mariadb"), \
                             odbc_test::DriverName)
