// The suspension manager on the real drivers: subscriber rows with values in every column are
// suspended and resumed, and come back exactly as they were.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linetest/suspend_manager.h"
#include "odbc/odbc_test_support.h"
#include "platform/win32/clock.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

using namespace win32::testing_support;
using Value = std::optional<std::string>;

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);
const bool kLibrary = setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1) == 0;

// The type goes unchanged into CREATE TABLE, and Insert compares the same text to choose the SQL
// type of a parameter: INTEGER and DATE must match exactly, anything else is bound as VARCHAR.
struct Column {
    const char* name;
    const char* type;
};

// subscriber's columns: the keys, the 44 that a suspension writes, and some that it leaves.
const std::vector<Column>& Columns() {
    // Positions matter to the rest of the file: 0 to 2 are the keys, 3 to 46 the suspended
    // columns, 47 to 49 sub_name, remark and conn_date. Row, Insert, SuspendedValues and
    // kSuspended rely on this order, so a column moved or added here has to be followed there.
    static const std::vector<Column> columns = [] {
        std::vector<Column> c = {{"exchid", "INTEGER"}, {"dn", "INTEGER"}, {"basic_id", "INTEGER"}};
        for (const char* name :
             {"pswdkey",       "cfu_act",         "cfb_act",         "cfnr_act",
              "cbsc_act",      "cbsc_barrclass",  "hoti_act",        "hotd_act",
              "dnd_act",       "campp_act",       "cw_act",          "lh_group_id",
              "lh_act",        "ctgioc",          "cfut_act",        "cpup_act",
              "cpug_group_id", "org_charge_code", "crg_class",       "cug_auth",
              "pcug",          "stat_group_id",   "access_group_id", "feature_set_id",
              "cgid",          "ctx_intercom",    "cfxd_act",        "cid1",
              "cid2",          "routing_group",   "prng_group_id",   "prng_act",
              "tw_act",        "mwi_act",         "acr_act",         "fcr_act",
              "ar_act",        "clir_act",        "ute_act",         "sr_act",
              "cfnrc_act",     "srv_act1",        "srv_act2",        "srv_act3"}) {
            const std::string n = name;
            c.push_back({name, n == "pswdkey"        ? "VARCHAR(8)"
                               : n == "ctx_intercom" ? "VARCHAR(16)"
                                                     : "INTEGER"});
        }
        c.push_back({"sub_name", "VARCHAR(40)"});
        c.push_back({"remark", "VARCHAR(20)"});
        c.push_back({"conn_date", "DATE"});
        return c;
    }();
    return columns;
}

// The values a suspension writes into the 44 columns, in their order (key "4321", IOC category
// 11, feature set 17).
const std::vector<std::string> kSuspended = {
    "4321", "0", "0", "0", "0", "0", "0", "0", "0",  "0", "0", "0", "0", "11", "0",
    "0",    "",  "1", "0", "0", "0", "1", "0", "17", "0", "",  "0", "0", "0",  "0",
    "0",    "0", "0", "0", "0", "0", "0", "0", "0",  "0", "0", "0", "0", "0"};

// A subscriber row of exchid 3 and basic_id 1: every suspended column differs from its
// suspension value; nulls selects the variant with NULLs, an empty text and a trailing blank.
std::vector<Value> Row(int dn, bool nulls) {
    std::vector<Value> v = {std::string("3"), std::to_string(dn), std::string("1")};
    for (size_t i = 0; i < 44; ++i) {
        // Every column gets a number of its own, so a value restored into the wrong column shows
        // up. feature_set_id, the 24th of the 44, gets 100 + 23 = 123, which the feature set test
        // expects on the row it leaves alone.
        v.push_back(std::to_string(100 + i));
    }
    v[3] = std::string("9876");
    // The blank at the end would be lost if values were trimmed on their way through the saved
    // row.
    v[3 + 25] = std::string("ctx ");
    v.push_back(std::string("Иванов Пётр"));
    // A bar, quotes, a line break and a trailing blank would break or change the value if it
    // travelled inside a delimited list or an SQL literal.
    v.push_back(std::string("paid | 'late'\r\n "));
    v.push_back(std::string("2019-04-01"));
    if (nulls) {
        // Empty text and NULL have to stay apart through saving and restoring: Dump writes the
        // first as [] and the second as NULL, so a mix-up fails the comparison.
        v[3] = std::string("");
        v[3 + 16] = std::nullopt;  // cpug_group_id
        v[3 + 18] = std::nullopt;  // crg_class
        v[3 + 25] = std::nullopt;  // ctx_intercom
        v[47] = std::string("");
        v[48] = std::nullopt;
    }
    return v;
}

class SuspendDbTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kLibrary);
        odbc_test::DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tmp_.ok());
        name_ = "kv_node_" + std::to_string(getpid());
        part1_ = "Driver=SQLite3;Database=" + tmp_.path() + "/";
        if (IsPg()) {
            // The node's database is a schema that the search path selects; the client encoding
            // then comes from the environment.
            setenv("PGCLIENTENCODING", "WIN1251", 1);
            part1_.clear();
            std::string text = odbc_test::ConnectionText("pg");
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find(';', at);
                std::string attribute = text.substr(at, end - at);
                if (attribute.compare(0, 13, "ConnSettings=") != 0) {
                    part1_ += attribute + ";";
                }
                at = end == std::string::npos ? text.size() : end + 1;
            }
            // The manager's connection has a name of its own, so that a test can end its backend.
            appName_ = "kv_susp_" + std::to_string(getpid());
            part1_ += "pqopt={application_name=" + appName_ + "};";
            part1_ += "ConnSettings=SET search_path TO ";
            conn_.Exec("DROP SCHEMA " + name_ + " CASCADE");
            ASSERT_EQ(conn_.Exec("CREATE SCHEMA " + name_), "");
            schema_ = true;
        }
        std::string own = part1_;
        if (!appName_.empty()) {
            const std::string attribute = "pqopt={application_name=" + appName_ + "};";
            own.erase(own.find(attribute), attribute.size());
        }
        ASSERT_EQ(node_.Open(own + name_), "");
        std::string columns;
        for (const Column& c : Columns()) {
            columns += (columns.empty() ? "" : ", ") + std::string(c.name) + " " + c.type;
        }
        ASSERT_EQ(node_.Exec("CREATE TABLE subscriber (" + columns + ")"), "");
        ASSERT_EQ(node_.Exec("CREATE TABLE indebt_sub_mn (" + columns + ")"), "");
        ASSERT_EQ(node_.Exec("CREATE TABLE suppl_dstdn (exchid INTEGER, dn INTEGER, basic_id "
                             "INTEGER, suppl_id INTEGER, dstdn VARCHAR(20), remark VARCHAR(20))"),
                  "");
        FillRows();
        UseRegistry(true, "4321");
    }

    // The rows every test starts from, in emptied tables.
    void FillRows() {
        for (const char* table : {"subscriber", "indebt_sub_mn", "suppl_dstdn"}) {
            ASSERT_EQ(node_.Exec("DELETE FROM " + std::string(table)), "");
        }
        Insert(Row(612345, false));
        Insert(Row(612346, true));
        Insert(Row(612347, false));
        // Diversions before the suspension: one of the suspension kind (replaced) and one of
        // another kind (kept).
        ASSERT_EQ(node_.Exec("INSERT INTO suppl_dstdn VALUES (3, 612345, 1, 30, '999', 'old')"),
                  "");
        ASSERT_EQ(node_.Exec("INSERT INTO suppl_dstdn VALUES (3, 612345, 1, 5, '777', 'keep')"),
                  "");
    }

    // GoogleTest calls this even when SetUp failed or skipped, so schema_ tells whether there is a
    // schema to drop. The manager goes before the schema it works in. The clock and the client
    // encoding are put back because they would carry over into the next test.
    void TearDown() override {
        win32::ResetClock();
        manager_.reset();
        node_.Close();
        if (schema_) {
            conn_.Exec("DROP SCHEMA " + name_ + " CASCADE");
        }
        unsetenv("PGCLIENTENCODING");
        odbc_test::DriverTest::TearDown();
    }

    // The registry: the node's connection (without its database name when node is false) and
    // the manager's settings (without a suspension key when key is null).
    void UseRegistry(bool node, const char* key, const std::string& more = "") {
        std::string text =
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
            "\"Connect\"=\"" +
            part1_ + "\"\r\n\"Database\"=\"main\"\r\n";
        if (node) {
            text += "\"Node2019\"=\"" + name_ + "\"\r\n";
        }
        // The numbers are hexadecimal: 7e3 is 2019, which picks the value Node2019 above; 11 is
        // feature set 17, 1e the diversion kind 30 and b the IOC category 11 that the tests expect
        // in the tables.
        text +=
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Velmora]\r\n"
            "\"MCA Node\"=dword:000007e3\r\n\"Feature Set\"=dword:00000011\r\n"
            "\"Suspend Type\"=dword:0000001e\r\n\"IOCcategory\"=dword:0000000b\r\n"
            "\"Voice DN\"=\"300106\"\r\n\"Suspend Col\"=dword:00000001\r\n"
            "\"Resume Col\"=dword:00000001\r\n"
            "\"Minus Cmd\"=\"--\"\r\n\"Plus Cmd\"=\"++\"\r\n\"Suspend\"=\"OFF\"\r\n"
            "\"FixCmdLeng\"=dword:00000002\r\n\"SubscrDigits\"=dword:00000006\r\n"
            "\"Subscriber mask\"=\"61\"\r\n\"Suspend file local path\"=\"" +
            tmp_.path() + "/local\"\r\n";
        if (key != nullptr) {
            text += "\"Suspend Key\"=\"" + std::string(key) + "\"\r\n";
        }
        text += more;
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", text));
    }

    // A new manager, set up from the registry, reporting to the window.
    CSuspendManager& Manager() {
        // Replaces the manager of an earlier call, whose reference is no longer valid afterwards.
        // The check below is an EXPECT since ASSERT works only in functions that return void.
        manager_.reset(new CSuspendManager());
        EXPECT_GE(manager_->Init(wnd_.Handle()), 0);
        return *manager_;
    }

    // Inserts a subscriber row through parameters (a null value a NULL).
    void Insert(const std::vector<Value>& row, const char* table = "subscriber") {
        std::string sql = "INSERT INTO " + std::string(table) + " VALUES (";
        for (size_t i = 0; i < row.size(); ++i) {
            sql += i == 0 ? "?" : ", ?";
        }
        sql += ")";
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, node_.dbc, &stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)));
        // Sized once: the driver keeps the address of each length and text and reads them at
        // SQLExecute, so neither this vector nor row may change or go away before that.
        std::vector<SQLLEN> lengths(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            const std::string type = Columns()[i].type;
            const SQLSMALLINT sqlType = type == "INTEGER" ? SQL_INTEGER
                                        : type == "DATE"  ? SQL_TYPE_DATE
                                                          : SQL_VARCHAR;
            // The explicit length keeps trailing blanks and separates an empty text (0) from NULL
            // (SQL_NULL_DATA).
            lengths[i] = row[i] ? static_cast<SQLLEN>(row[i]->size()) : SQL_NULL_DATA;
            SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                             sqlType, 40, 0, row[i] ? const_cast<char*>(row[i]->c_str()) : nullptr,
                             0, &lengths[i]);
        }
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << sql;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // The rows of sql, each value as "[text]" or NULL, values apart by '|', rows by new lines.
    std::string Dump(const std::string& sql) {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, node_.dbc, &stmt);
        std::string out;
        if (!SQL_SUCCEEDED(SQLExecDirect(
                stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS))) {
            // This text does not end in a new line, so the loop below is not entered and the
            // caller's comparison shows the failure.
            out = "<failed>";
        }
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        // out is empty before the first row and ends in a new line after each complete one. A
        // query that finds no row yields an empty string, which the tests use for "nothing there".
        while (out.empty() || out.back() == '\n') {
            if (!SQL_SUCCEEDED(SQLFetch(stmt))) {
                break;
            }
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                // Zeroed, so that a NULL or a failed read leaves no stale characters. A value of
                // more than 255 characters would be cut here.
                char value[256] = {0};
                SQLLEN length = 0;
                SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &length);
                out +=
                    length == SQL_NULL_DATA ? std::string("NULL") : "[" + std::string(value) + "]";
                out += c < columns ? "|" : "\n";
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return out;
    }

    std::string Subscriber(int dn) {
        return Dump("SELECT * FROM subscriber WHERE dn = " + std::to_string(dn));
    }
    std::string Saved(int dn) {
        return Dump("SELECT * FROM indebt_sub_mn WHERE dn = " + std::to_string(dn));
    }
    std::string Diversions(int dn) {
        return Dump("SELECT exchid, dn, basic_id, suppl_id, dstdn FROM suppl_dstdn WHERE dn = " +
                    std::to_string(dn) + " ORDER BY suppl_id");
    }
    // The 44 suspended columns of the row, as the suspension writes them.
    std::vector<std::string> SuspendedValues(int dn) {
        std::string columns;
        for (size_t i = 3; i < 47; ++i) {
            columns += (i == 3 ? "" : ", ") + std::string(Columns()[i].name);
        }
        std::string dump =
            Dump("SELECT " + columns + " FROM subscriber WHERE dn = " + std::to_string(dn));
        std::vector<std::string> values;
        size_t at = 0;
        while (at < dump.size()) {
            // The dump is cut at bars and line ends, which works because these columns hold
            // neither, unlike remark. The pieces [4321] and [0] give 4321 and 0 once their
            // brackets are off. NULL becomes an empty string, so an empty entry in kSuspended
            // accepts both NULL and empty text.
            size_t end = dump.find_first_of("|\n", at);
            std::string v = dump.substr(at, end - at);
            values.push_back(v == "NULL" ? "" : v.substr(1, v.size() - 2));
            at = end + 1;
        }
        return values;
    }

    // Delivers the messages posted to the window so far.
    static void Deliver() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&m);
        }
    }
    // Posted messages reach the window only through Deliver. A test that uses this calls
    // CaptureText for WM_USER + 1 before the first call that posts.
    std::vector<std::string> Results() {
        Deliver();
        std::vector<std::string> texts;
        for (const auto& m : wnd_.Messages(WM_USER + 1)) {
            texts.push_back(m.text);
        }
        return texts;
    }

    TempFolder tmp_;
    TestRegistry registry_;
    odbc_test::Connection node_;
    std::string name_, part1_, appName_;
    bool schema_ = false;
    win32::RecordingWindow wnd_;
    std::unique_ptr<CSuspendManager> manager_;
};

TEST_P(SuspendDbTest, OffSavesAndSuspendsAndOnRestoresEveryColumnExactly) {
    const std::string before[] = {Subscriber(612345), Subscriber(612346)};
    const std::string other = Subscriber(612347);
    wnd_.CaptureText(WM_USER + 1);
    CSuspendManager& m = Manager();
    EXPECT_EQ(m.Off("612345|612346|612399|"), 2);  // 612399 has no row
    EXPECT_EQ(Saved(612345), before[0]);
    EXPECT_EQ(Saved(612346), before[1]);
    EXPECT_EQ(Saved(612399), "");
    for (int dn : {612345, 612346}) {
        EXPECT_EQ(SuspendedValues(dn), kSuspended) << dn;
        const std::string d = std::to_string(dn);
        // 612345 keeps its diversion of kind 5, and its kind 30 now leads to 300106, the Voice DN
        // of the registry, and no longer to 999. 612346 had none and gets just the new one.
        EXPECT_EQ(Diversions(dn), (dn == 612345 ? "[3]|[" + d + "]|[1]|[5]|[777]\n" : "") +
                                      "[3]|[" + d + "]|[1]|[30]|[300106]\n");
    }
    // The columns a suspension does not write keep their values.
    EXPECT_NE(Subscriber(612345).find("[Иванов Пётр]|[paid | 'late'\r\n ]|[2019-04-01]"),
              std::string::npos);
    EXPECT_EQ(Subscriber(612347), other);

    EXPECT_EQ(m.On("612399|612346|612345|"), 2);
    EXPECT_EQ(Subscriber(612345), before[0]);
    EXPECT_EQ(Subscriber(612346), before[1]);
    EXPECT_EQ(Dump("SELECT * FROM indebt_sub_mn"), "");
    // The earlier kind 30 diversion to 999 does not come back: Off replaced it, and On removes the
    // suspension's own.
    EXPECT_EQ(Diversions(612345), "[3]|[612345]|[1]|[5]|[777]\n");
    EXPECT_EQ(Diversions(612346), "");
    // Each call posts its own text: the suspend list is not overwritten by the resume list.
    EXPECT_EQ(Results(),
              (std::vector<std::string>{"612345\r\n612346\r\n", "612346\r\n612345\r\n"}));
}

TEST_P(SuspendDbTest, ASecondOffKeepsTheOriginalsForOn) {
    const std::string before = Subscriber(612345);
    CSuspendManager& m = Manager();
    EXPECT_EQ(m.Off("612345"), 1);
    // Saving again would put the suspended values over the originals, and On could then bring back
    // only those.
    EXPECT_EQ(m.Off("612345"), 1);  // still suspended, not saved again
    EXPECT_EQ(Saved(612345), before);
    EXPECT_EQ(Diversions(612345), "[3]|[612345]|[1]|[5]|[777]\n[3]|[612345]|[1]|[30]|[300106]\n");
    EXPECT_EQ(m.On("612345"), 1);
    EXPECT_EQ(Subscriber(612345), before);
    EXPECT_EQ(Saved(612345), "");
}

TEST_P(SuspendDbTest, AFailedWriteBackKeepsTheSavedRowAndTheDiversion) {
    const std::string before = Subscriber(612345);
    CSuspendManager& m = Manager();
    ASSERT_EQ(m.Off("612345"), 1);
    const std::string suspended = Diversions(612345);
    ASSERT_EQ(node_.Exec("ALTER TABLE subscriber RENAME TO subscriber_away"), "");
    EXPECT_EQ(m.On("612345"), 0);
    // The saved row is the only copy of the original values, so On may delete it only after the
    // write-back worked. Keeping it is also what lets the second On below succeed.
    EXPECT_EQ(Saved(612345), before);
    EXPECT_EQ(Diversions(612345), suspended);
    ASSERT_EQ(node_.Exec("ALTER TABLE subscriber_away RENAME TO subscriber"), "");
    EXPECT_EQ(m.On("612345"), 1);
    EXPECT_EQ(Subscriber(612345), before);
    EXPECT_EQ(Saved(612345), "");
}

TEST_P(SuspendDbTest, ARowThatLeftSubscriberIsNotResumed) {
    CSuspendManager& m = Manager();
    ASSERT_EQ(m.Off("612345"), 1);
    const std::string saved = Saved(612345);
    ASSERT_EQ(node_.Exec("DELETE FROM subscriber WHERE dn = 612345"), "");
    EXPECT_EQ(m.On("612345"), 0);  // the update matches no row: nothing is restored
    // An SQL update that matches no row is no error, so the absence of an error is not enough for
    // On to delete the saved row: the data would be lost.
    EXPECT_EQ(Saved(612345), saved);
}

TEST_P(SuspendDbTest, AFailedSaveChangesNothing) {
    const std::string before = Subscriber(612345);
    const std::string diversions = Diversions(612345);
    CSuspendManager& m = Manager();
    // Connected while both tables still match; the drop then makes the save itself fail. Off
    // returns 0, no number suspended, in contrast to the -9 for tables that differ.
    ASSERT_EQ(m.InformixConnect(), 0);
    ASSERT_EQ(node_.Exec("DROP TABLE indebt_sub_mn"), "");
    EXPECT_EQ(m.Off("612345"), 0);
    EXPECT_EQ(Subscriber(612345), before);
    EXPECT_EQ(Diversions(612345), diversions);
}

TEST_P(SuspendDbTest, OffNeedsAFourDigitKeyAndOnDoesNot) {
    // Every log, the record set's beside the program too, goes to the test's folder.
    ASSERT_EQ(setenv("KORVANTA_LOG_DIR", tmp_.path().c_str(), 1), 0);
    struct Unset {
        ~Unset() { unsetenv("KORVANTA_LOG_DIR"); }
    } unset;
    const std::string before = Subscriber(612345);
    for (const char* key : {static_cast<const char*>(nullptr), "", "123", "12345", "12a4"}) {
        UseRegistry(true, key);
        CSuspendManager& m = Manager();
        EXPECT_EQ(m.Off("612345"), -9) << (key ? key : "no key");
        EXPECT_EQ(Subscriber(612345), before);
        EXPECT_EQ(Saved(612345), "");
    }
    UseRegistry(true, "4321");
    ASSERT_EQ(Manager().Off("612345"), 1);
    UseRegistry(true, nullptr);
    EXPECT_EQ(Manager().On("612345"), 1);
    EXPECT_EQ(Subscriber(612345), before);
    // The key reaches no log: it goes to the database as a parameter.
    // A statement that fails with the key given makes the record set write its log.
    UseRegistry(true, "4321");
    ASSERT_EQ(node_.Exec("DROP TABLE indebt_sub_mn"), "");
    Manager().Off("612345");
    const std::string sqlLog = ReadText(tmp_ / "Log/SQLlog.txt");
    EXPECT_NE(sqlLog.find("szSqlState"), std::string::npos) << sqlLog;
    EXPECT_EQ(sqlLog.find("4321"), std::string::npos);
    EXPECT_EQ(ReadText(tmp_ / "Log/SuspendManagerLog.txt").find("4321"), std::string::npos);
}

TEST_P(SuspendDbTest, TablesWhoseColumnsDifferRefuseOff) {
    ASSERT_EQ(node_.Exec("DROP TABLE indebt_sub_mn"), "");
    ASSERT_EQ(node_.Exec("CREATE TABLE indebt_sub_mn (dn INTEGER, exchid INTEGER)"), "");
    const std::string before = Subscriber(612345);
    EXPECT_EQ(Manager().Off("612345"), -9);
    EXPECT_EQ(Subscriber(612345), before);
}

TEST_P(SuspendDbTest, AFailedConnectIsTriedAgain) {
    UseRegistry(false, "4321");
    // One manager is used throughout: a failed connect must leave it able to try again, and each
    // attempt has to see the registry as it is then.
    CSuspendManager& m = Manager();
    EXPECT_EQ(m.Off("612345"), -2);  // no database name for the node
    const std::string part1 = part1_;
    part1_ = "Driver=NoSuchDriver;Database=";
    UseRegistry(true, "4321");
    EXPECT_EQ(m.Off("612345"), -14);  // the connect itself fails
    part1_ = part1;
    UseRegistry(true, "4321");
    EXPECT_EQ(m.Off("612345"), 1);
    EXPECT_EQ(m.On("612345"), 1);
}

TEST_P(SuspendDbTest, OnlyWholeNumbersOfTheListAreUsed) {
    const std::string before = Subscriber(612345);
    CSuspendManager& m = Manager();
    // The pieces fail in different ways: text after the number, ten digits where SubscrDigits is
    // 6, a sign, a letter. Three of them contain 612345, which must not be picked out of them.
    EXPECT_EQ(m.Off("612345 OR 1=1|6123456789|-612345|61234x|"), 0);
    EXPECT_EQ(Subscriber(612345), before);
    EXPECT_EQ(m.Off("||612345"), 1);
}

TEST_P(SuspendDbTest, AnEmptyListPostsAnEmptyResult) {
    UseRegistry(false, "4321");  // no connection is asked for
    wnd_.CaptureText(WM_USER + 1);
    CSuspendManager& m = Manager();
    // With no database name for the node a connect attempt would return -2, so 0 shows that none
    // was made.
    EXPECT_EQ(m.Off(""), 0);
    EXPECT_EQ(m.On(nullptr), 0);
    EXPECT_EQ(Results(), (std::vector<std::string>{"", ""}));
}

// The files below a folder whose names begin with prefix, with their contents.
std::map<std::string, std::string> FilesOf(const std::string& folder, const std::string& prefix) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // With the error code a missing folder gives an empty map and no exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.compare(0, prefix.size(), prefix) == 0) {
            files[entry.path().string()] = ReadText(entry.path().string());
        }
    }
    return files;
}

TEST_P(SuspendDbTest, ACommandFileSuspendsAndResumesThroughDatedLists) {
    win32::SetClock(1797760000);  // both command files within one second
    const std::string before[] = {Subscriber(612345), Subscriber(612346)};
    wnd_.CaptureText(WM_USER + 1);
    CSuspendManager& m = Manager();
    const std::string command = tmp_ / "ivc.txt";
    // Each command is the Minus Cmd or Plus Cmd of the registry followed by the Suspend word, so
    // --OFF starts the numbers to suspend and ++OFF those to resume. A blank or a line break may
    // stand between numbers.
    ASSERT_TRUE(WriteText(command, "--OFF\r\n612345 612346\r\n++OFF\r\n612399\r\n"));
    std::vector<char> path(command.begin(), command.end());
    path.push_back('\0');
    EXPECT_EQ(m.SuspendOnIVCFile(path.data()), 2);  // 612399 has no saved row
    const auto suspend = FilesOf(tmp_ / "local", "susp");
    const auto resume = FilesOf(tmp_ / "local", "resum");
    ASSERT_EQ(suspend.size(), 1u);
    ASSERT_EQ(resume.size(), 1u);
    EXPECT_EQ(suspend.begin()->second, "612345\r\n612346\r\n");
    // The list file holds the number asked for, while the text posted for it, checked below, holds
    // only numbers that were resumed, here none.
    EXPECT_EQ(resume.begin()->second, "612399\r\n");
    EXPECT_EQ(Saved(612345), before[0]);
    EXPECT_EQ(Saved(612346), before[1]);
    EXPECT_EQ(SuspendedValues(612346), kSuspended);
    EXPECT_EQ(Diversions(612346), "[3]|[612346]|[1]|[30]|[300106]\n");
    EXPECT_EQ(Results(), (std::vector<std::string>{"612345\r\n612346\r\n", ""}));
    ASSERT_EQ(wnd_.Messages(WM_COMMAND).size(), 1u);
    EXPECT_EQ(wnd_.Messages(WM_COMMAND)[0].wParam, 1132u);

    // A second command file within the same second gets lists of its own.
    ASSERT_TRUE(WriteText(command, "++OFF\r\n612345\r\n612346\r\n"));
    EXPECT_EQ(m.SuspendOnIVCFile(path.data()), 2);
    // Names made from the time alone would be equal here, and the second list would overwrite the
    // first.
    EXPECT_EQ(FilesOf(tmp_ / "local", "resum").size(), 2u);
    EXPECT_EQ(Subscriber(612345), before[0]);
    EXPECT_EQ(Subscriber(612346), before[1]);
    EXPECT_EQ(Dump("SELECT * FROM indebt_sub_mn"), "");
}

TEST_P(SuspendDbTest, TheTimerSuspendsTheNumbersOfTheMonthsServerFile) {
    win32::SetClock(1797760000);  // 2026-12-21 (December in every time zone's local time)
    SYSTEMTIME now;
    GetLocalTime(&now);
    ASSERT_EQ(now.wMonth, 12);
    UseRegistry(true, "4321",
                "\"Suspend file server path\"=\"" + tmp_.path() +
                    "/server\"\r\n\"Susp Suffix\"=\".sus\"\r\n");
    // The folder goes by year and Russian month name, the file by month and year: December 2026
    // gives 1226, followed by the Susp Suffix of the registry.
    const std::string folder = tmp_ / "server/2026/Декабрь";
    std::filesystem::create_directories(folder);
    // Only the first line counts. 712345 does not begin with the 61 of the subscriber mask, and in
    // the third line the second word is abc, while 612347 comes fourth, behind a word of 95
    // letters.
    ASSERT_TRUE(
        WriteText(folder + "/1226.sus", "00017 612345 500.00\r\n00018 712345 1\r\n00021 abc " +
                                            std::string(95, 'x') + " 612347 9\r\n"));
    const std::string other = Subscriber(612347);
    wnd_.CaptureText(WM_USER + 1);
    CSuspendManager& m = Manager();
    EXPECT_EQ(m.SuspendOnTimer(), 1);
    EXPECT_EQ(SuspendedValues(612345), kSuspended);
    EXPECT_EQ(Subscriber(612347), other);
    const auto lists = FilesOf(tmp_ / "local", "susp");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists.begin()->second, "612345\r\n");
    EXPECT_EQ(Results(), std::vector<std::string>{"612345\r\n"});
    EXPECT_EQ(wnd_.Messages(WM_COMMAND).size(), 1u);
}

TEST_P(SuspendDbTest, FeatureSetsAreListedAndSet) {
    ASSERT_EQ(node_.Exec("CREATE TABLE feature_subs_set (feature_set_id INTEGER, "
                         "feature_set_name VARCHAR(40))"),
              "");
    ASSERT_EQ(node_.Exec("INSERT INTO feature_subs_set VALUES (17, 'Отключён')"), "");
    ASSERT_EQ(node_.Exec("INSERT INTO feature_subs_set VALUES (1, 'Базовый')"), "");
    std::filesystem::create_directories(tmp_ / "rtdb/config");
    CSuspendManager& m = Manager();
    EXPECT_GE(m.GetFeaturesTbl(), 0);
    EXPECT_EQ(ReadText(tmp_ / "rtdb/config/feature_subs_set.unl"),
              "1|Базовый|\r\n17|Отключён|\r\n");

    const std::string other = Subscriber(612347);
    EXPECT_GE(m.SetFeaturesFromStr(const_cast<char*>("612345\r\n612346"), 5), 0);
    // 612346 has just been given set 5 and now gets 6, so the later call wins.
    ASSERT_TRUE(WriteText(tmp_ / "features.txt", "612346\r\n"));
    EXPECT_GE(m.SetFeaturesFromFile((tmp_ / "features.txt").c_str(), 6), 0);
    EXPECT_EQ(Dump("SELECT dn, feature_set_id FROM subscriber ORDER BY dn"),
              "[612345]|[5]\n[612346]|[6]\n[612347]|[123]\n");
    EXPECT_EQ(Subscriber(612347), other);
    EXPECT_EQ(m.SetFeaturesFromFile((tmp_ / "none.txt").c_str(), 6), -2);
}

TEST_P(SuspendDbTest, TheResultTextHoldsItsFirst1023Characters) {
    std::string list;
    for (int dn = 613000; dn < 613130; ++dn) {  // 130 lines of 8 characters
        Insert(Row(dn, false));
        list += std::to_string(dn) + "|";
    }
    CSuspendManager& m = Manager();
    EXPECT_EQ(m.Off(list.c_str()), 130);
    // The count above covers all 130 numbers, although the text ends earlier: 130 * 8 is 1040, and
    // 1023 characters hold 127 whole lines (1016) and the first 7 characters of the next.
    EXPECT_EQ(std::strlen(m.m_szResult), 1023u);
    EXPECT_EQ(std::string(m.m_szResult, 16), "613000\r\n613001\r\n");
}

// Faults put into the manager's record-set entries: a call whose key (the statement text, or
// "<operation> <table> <key rows>") begins with prefix and holds contains fails (-1), or, with
// extra, runs and is followed by the statement extra. times: the calls that fail; -1 every one.
struct Fault {
    std::string prefix, contains, extra;
    int times = 0;
};
Fault g_fault;
int g_hits = 0;
// A connection that is gone while the record set still says it is connected: every call fails
// until the record set is disconnected.
bool g_gone = false;
KestrolanEntries g_real;

bool Hit(const std::string& key) {
    if (g_fault.times == 0 || key.compare(0, g_fault.prefix.size(), g_fault.prefix) != 0 ||
        key.find(g_fault.contains) == std::string::npos) {
        return false;
    }
    if (g_fault.times > 0) {
        --g_fault.times;
    }
    ++g_hits;
    return true;
}

int FaultyExecute(int h, const char* text, bool bind) {
    if (g_gone) {
        return -1;
    }
    if (Hit(text)) {
        if (g_fault.extra.empty()) {
            return -1;
        }
        const int r = g_real.FirstSQLExecute(h, text, bind);
        g_real.FirstSQLExecute(h, g_fault.extra.c_str(), false);
        return r;
    }
    return g_real.FirstSQLExecute(h, text, bind);
}
int FaultyInsert(int h, const char* table, const char* rows) {
    if (g_gone || Hit("InsertMoreRow " + std::string(table) + " " + rows)) {
        return -1;
    }
    return g_real.InsertMoreRow(h, table, rows);
}
int FaultyMultiSet(int h, const char* table, const char* names, const char* rows,
                   const char* keyNames, const char* keyRows) {
    if (g_gone || Hit("MultiSetFields " + std::string(table) + " " + keyRows)) {
        return -1;
    }
    return g_real.MultiSetFields(h, table, names, rows, keyNames, keyRows);
}
int FaultyDelete(int h, const char* table, const char* keyNames, const char* keyRows) {
    if (g_gone || Hit("DelMoreFields " + std::string(table) + " " + keyRows)) {
        return -1;
    }
    return g_real.DelMoreFields(h, table, keyNames, keyRows);
}
int FaultyBegin(int h, int level) {
    return g_gone ? -1 : g_real.BeginTransaction(h, level);
}
int FaultyCommit(int h) {
    if (g_gone || Hit("CommitTransaction")) {
        g_real.RollbackTransaction(h);
        return -32;  // the commit failed: its outcome is not known
    }
    return g_real.CommitTransaction(h);
}
int FaultyDisConnect(int h) {
    g_gone = false;
    return g_real.DisConnect(h);
}

// Connects the manager and puts the faulty entries in place, with no fault yet.
void Inject(CSuspendManager& m, const Fault& fault = Fault()) {
    g_fault = fault;
    g_hits = 0;
    g_gone = false;
    ASSERT_EQ(m.InformixConnect(), 0);
    KestrolanEntries& e = m.m_pTable->m_Record.m_Entries;
    if (e.FirstSQLExecute != FaultyExecute) {
        g_real = e;
    }
    e.FirstSQLExecute = FaultyExecute;
    e.InsertMoreRow = FaultyInsert;
    e.MultiSetFields = FaultyMultiSet;
    e.DelMoreFields = FaultyDelete;
    e.BeginTransaction = FaultyBegin;
    e.CommitTransaction = FaultyCommit;
    e.DisConnect = FaultyDisConnect;
}

TEST_P(SuspendDbTest, AFailedStepLeavesNoSavedRowAndChangesNothing) {
    // Each step of a number's Off or On failing every time (so the retry fails too), or once
    // (the retry on a connection made again then does the number).
    struct Case {
        bool off;  // the fault hits Off; else On, after a good Off
        Fault fault;
    };
    const Case cases[] = {
        {true, {"SELECT exchid, dn, basic_id FROM indebt_sub_mn", "", "", -1}},
        {true, {"INSERT INTO indebt_sub_mn", "", "", -1}},
        {true, {"SELECT COUNT(*) FROM subscriber s, indebt_sub_mn m", "", "", -1}},
        {true, {"MultiSetFields subscriber", "", "", -1}},
        {true, {"DelMoreFields suppl_dstdn", "", "", -1}},
        {true, {"InsertMoreRow suppl_dstdn", "", "", -1}},
        {true, {"CommitTransaction", "", "", -1}},
        {true, {"InsertMoreRow suppl_dstdn", "", "", 1}},
        {true, {"CommitTransaction", "", "", 1}},
        {false, {"UPDATE subscriber", "", "", -1}},
        {false, {"DelMoreFields suppl_dstdn", "", "", -1}},
        {false, {"DelMoreFields indebt_sub_mn", "", "", -1}},
        {false, {"SELECT COUNT(*) FROM indebt_sub_mn", "", "", -1}},
        {false, {"CommitTransaction", "", "", -1}},
        {false, {"DelMoreFields indebt_sub_mn", "", "", 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.off ? "Off: " : "On: ") + c.fault.prefix + " " +
                     std::to_string(c.fault.times));
        FillRows();
        const std::string before = Subscriber(612345);
        CSuspendManager& m = Manager();
        Inject(m);
        if (!c.off) {
            ASSERT_EQ(m.Off("612345"), 1);
        }
        const std::string saved = Saved(612345);
        const std::string suspendedRow = Subscriber(612345);
        const std::string suspendedDiversions = Diversions(612345);
        g_fault = c.fault;
        const int once = c.fault.times == 1 ? 1 : 0;
        EXPECT_EQ(c.off ? m.Off("612345") : m.On("612345"), once);
        EXPECT_GE(g_hits, 1);
        if (once == 0) {
            // Nothing of the number changed: a saved row still means "suspended" and only that.
            EXPECT_EQ(Saved(612345), saved);
            EXPECT_EQ(Subscriber(612345), suspendedRow);
            EXPECT_EQ(Diversions(612345), suspendedDiversions);
            g_fault = Fault();
            EXPECT_EQ(c.off ? 0 : m.On("612345"), c.off ? 0 : 1);
        } else if (c.off) {
            EXPECT_EQ(SuspendedValues(612345), kSuspended);
            EXPECT_EQ(m.On("612345"), 1);
        }
        EXPECT_EQ(Subscriber(612345), before);
        EXPECT_EQ(Saved(612345), "");
        // The subscriber changes his settings; a later suspension gives back these, not older ones.
        ASSERT_EQ(
            node_.Exec("UPDATE subscriber SET cfu_act = 9, pswdkey = '7777' WHERE dn = 612345"),
            "");
        const std::string changed = Subscriber(612345);
        EXPECT_EQ(m.Off("612345"), 1);
        EXPECT_EQ(m.On("612345"), 1);
        EXPECT_EQ(Subscriber(612345), changed);
        EXPECT_NE(changed.find("[7777]|[9]|"), std::string::npos);
        EXPECT_EQ(Saved(612345), "");
        // His own diversion of the suspension kind went with the suspension.
        EXPECT_EQ(Diversions(612345), "[3]|[612345]|[1]|[5]|[777]\n");
    }
}

TEST_P(SuspendDbTest, EveryRowOfTheNumberIsSuspendedAndResumedInOneTransaction) {
    std::vector<Value> second = Row(612345, true);
    second[2] = std::string("2");
    Insert(second);
    ASSERT_EQ(node_.Exec("INSERT INTO suppl_dstdn VALUES (3, 612345, 2, 30, '998', 'old')"), "");
    const std::string before = Subscriber(612345);
    const std::string diversions = Diversions(612345);
    ASSERT_EQ(Dump("SELECT COUNT(*) FROM subscriber WHERE dn = 612345"), "[2]\n");
    CSuspendManager& m = Manager();
    Inject(m);
    // The second row's step failing undoes the first row's too.
    for (const char* prefix :
         {"MultiSetFields subscriber 3|612345|2|", "InsertMoreRow suppl_dstdn 3|612345|2|"}) {
        SCOPED_TRACE(prefix);
        g_fault = {prefix, "", "", -1};
        EXPECT_EQ(m.Off("612345"), 0);
        EXPECT_EQ(Subscriber(612345), before);
        EXPECT_EQ(Saved(612345), "");
        EXPECT_EQ(Diversions(612345), diversions);
    }
    g_fault = Fault();
    EXPECT_EQ(m.Off("612345"), 1);
    EXPECT_EQ(Saved(612345), before);
    const std::string suspended = Subscriber(612345);
    EXPECT_EQ(Dump("SELECT basic_id, feature_set_id, pswdkey FROM subscriber WHERE dn = 612345 "
                   "ORDER BY basic_id"),
              "[1]|[17]|[4321]\n[2]|[17]|[4321]\n");
    EXPECT_EQ(Dump("SELECT basic_id, dstdn FROM suppl_dstdn WHERE dn = 612345 AND suppl_id = 30 "
                   "ORDER BY basic_id"),
              "[1]|[300106]\n[2]|[300106]\n");
    g_fault = {"UPDATE subscriber", "basic_id = 2", "", -1};
    EXPECT_EQ(m.On("612345"), 0);
    EXPECT_EQ(Subscriber(612345), suspended);
    EXPECT_EQ(Saved(612345), before);
    g_fault = Fault();
    EXPECT_EQ(m.On("612345"), 1);
    EXPECT_EQ(Subscriber(612345), before);
    EXPECT_EQ(Diversions(612345), "[3]|[612345]|[1]|[5]|[777]\n");
    EXPECT_EQ(Saved(612345), "");
}

TEST_P(SuspendDbTest, ANumberInTwoExchangesIsRefused) {
    CSuspendManager& m = Manager();
    ASSERT_EQ(m.Off("612346"), 1);
    const std::string saved = Saved(612346);
    for (int dn : {612345, 612346}) {
        std::vector<Value> other = Row(dn, false);
        other[0] = std::string("4");
        Insert(other);
    }
    const std::string before[] = {Subscriber(612345), Subscriber(612346)};
    EXPECT_EQ(m.Off("612345|612346"), 0);
    EXPECT_EQ(m.On("612346"), 0);
    EXPECT_EQ(Subscriber(612345), before[0]);
    EXPECT_EQ(Subscriber(612346), before[1]);
    EXPECT_EQ(Saved(612345), "");
    EXPECT_EQ(Saved(612346), saved);
    const std::string log = ReadText(tmp_ / "Log/SuspendManagerLog.txt");
    EXPECT_NE(log.find("more than one exchange"), std::string::npos);
}

TEST_P(SuspendDbTest, ASavedRowNeverReachesAnotherSubscriber) {
    // A is suspended; his row goes and the number is given to B, with A's keys or others.
    for (const char* basicId : {"1", "2"}) {
        SCOPED_TRACE(basicId);
        FillRows();
        CSuspendManager& m = Manager();
        ASSERT_EQ(m.Off("612345"), 1);
        const std::string saved = Saved(612345);
        ASSERT_EQ(node_.Exec("DELETE FROM subscriber WHERE dn = 612345"), "");
        std::vector<Value> b = Row(612345, false);
        b[2] = std::string(basicId);
        b[4] = std::string("1");             // cfu_act
        b[47] = std::string("Петров Иван");  // sub_name
        Insert(b);
        const std::string mine = Subscriber(612345);
        EXPECT_EQ(m.On("612345"), 0);
        EXPECT_EQ(m.Off("612345"), 0);  // refused until the operator settles it
        EXPECT_EQ(m.On("612345"), 0);
        EXPECT_EQ(Subscriber(612345), mine);
        EXPECT_EQ(Saved(612345), saved);
        // The operator removes A's saved row: B is suspended and resumed as himself.
        ASSERT_EQ(node_.Exec("DELETE FROM indebt_sub_mn WHERE dn = 612345"), "");
        EXPECT_EQ(m.Off("612345"), 1);
        EXPECT_EQ(m.On("612345"), 1);
        EXPECT_EQ(Subscriber(612345), mine);
    }
    EXPECT_NE(ReadText(tmp_ / "Log/SuspendManagerLog.txt").find("operator"), std::string::npos);
}

TEST_P(SuspendDbTest, ASavedCopyOrWriteBackThatDiffersAsTextIsRefused) {
    // A column of the save table that changes the value: the number stays as it was.
    struct Case {
        const char* type;      // of the subscriber's column
        const char* saveType;  // of the save table's
        const char* value;
        bool sqlite, pg;  // refused on the driver (else it is kept exactly)
    };
    const Case cases[] = {
        {"VARCHAR(8)", "INTEGER", "'007'", true, true},
        {"NUMERIC(10,6)", "NUMERIC(10,2)", "12.345678", false, true},
        {"VARCHAR(8)", "VARCHAR(8)", "'007'", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.saveType);
        node_.Exec("ALTER TABLE subscriber DROP COLUMN tariff");
        node_.Exec("ALTER TABLE indebt_sub_mn DROP COLUMN tariff");
        FillRows();
        ASSERT_EQ(node_.Exec("ALTER TABLE subscriber ADD COLUMN tariff " + std::string(c.type)),
                  "");
        ASSERT_EQ(
            node_.Exec("ALTER TABLE indebt_sub_mn ADD COLUMN tariff " + std::string(c.saveType)),
            "");
        ASSERT_EQ(node_.Exec("UPDATE subscriber SET tariff = " + std::string(c.value)), "");
        const std::string before = Subscriber(612345);
        CSuspendManager& m = Manager();
        const bool refused = IsPg() ? c.pg : c.sqlite;
        EXPECT_EQ(m.Off("612345"), refused ? 0 : 1);
        EXPECT_EQ(Saved(612345), refused ? "" : before);
        if (refused) {
            EXPECT_EQ(Subscriber(612345), before);
        } else {
            EXPECT_EQ(m.On("612345"), 1);
            EXPECT_EQ(Subscriber(612345), before);
        }
    }
    // A write-back whose row then differs from the saved one (something changes it on the way):
    // rolled back, the saved row kept; the next On restores the row.
    ASSERT_EQ(node_.Exec("ALTER TABLE subscriber DROP COLUMN tariff"), "");
    ASSERT_EQ(node_.Exec("ALTER TABLE indebt_sub_mn DROP COLUMN tariff"), "");
    FillRows();
    const std::string before = Subscriber(612345);
    CSuspendManager& m = Manager();
    Inject(m);
    ASSERT_EQ(m.Off("612345"), 1);
    const std::string suspended = Subscriber(612345);
    g_fault = {"UPDATE subscriber", "",
               "UPDATE subscriber SET remark = 'changed' WHERE dn = 612345", 1};
    EXPECT_EQ(m.On("612345"), 0);
    EXPECT_EQ(g_hits, 1);
    EXPECT_EQ(Subscriber(612345), suspended);
    EXPECT_EQ(Saved(612345), before);
    EXPECT_EQ(m.On("612345"), 1);
    EXPECT_EQ(Subscriber(612345), before);
}

TEST_P(SuspendDbTest, ALostConnectionIsMadeAgainAndTheNumberRetried) {
    const std::string before[] = {Subscriber(612345), Subscriber(612346)};
    CSuspendManager& m = Manager();
    Inject(m);
    ASSERT_EQ(m.Off("612345"), 1);
    // The connection goes while the record set still says it is connected.
    auto lose = [&] {
        if (IsPg()) {
            EXPECT_EQ(node_.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                 "application_name = '" +
                                 appName_ + "'"),
                      "");
        } else {
            g_gone = true;
        }
    };
    lose();
    EXPECT_EQ(m.On("612345"), 1);
    EXPECT_EQ(Subscriber(612345), before[0]);
    EXPECT_EQ(Saved(612345), "");
    lose();
    EXPECT_EQ(m.Off("612346|612345"), 2);
    EXPECT_EQ(SuspendedValues(612346), kSuspended);
    EXPECT_EQ(SuspendedValues(612345), kSuspended);
    EXPECT_EQ(m.On("612345|612346"), 2);
    EXPECT_EQ(Subscriber(612345), before[0]);
    EXPECT_EQ(Subscriber(612346), before[1]);
    const std::string log = ReadText(tmp_ / "Log/SuspendManagerLog.txt");
    EXPECT_NE(log.find("connecting again"), std::string::npos);
    EXPECT_NE(log.find("connected again: the number is handled"), std::string::npos);
}

KV_ON_EVERY_DRIVER(SuspendDbTest);

}  // namespace
