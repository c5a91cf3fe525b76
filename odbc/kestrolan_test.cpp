// End-to-end tests of libkestrolan.so through its exported functions only, on the real driver
// manager with SQLite and PostgreSQL.
#include "odbc/kestrolan.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "odbc/odbc_test_support.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

namespace {

using win32::testing_support::ReadText;

SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    return t;
}

// The folder of the test program: record sets write their logs under it.
std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.find_last_of('/') + 1);
}

// The connection text with every Pwd/Password value emptied, as it may be shown.
std::string Blanked(const std::string& text) {
    return std::regex_replace(
        text, std::regex("((^|;)\\s*(pwd|password)\\s*=)(\\{[^}]*\\}|[^;]*)", std::regex::icase),
        "$1");
}

// The value of the Pwd attribute of a connection text ("" when it has none).
std::string PasswordOf(const std::string& text) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex("(^|;)\\s*pwd\\s*=([^;]*)", std::regex::icase))) {
        return m[2];
    }
    return "";
}

// The rest of the executed statement's rows through the unbound row reader, each as
// '|'-terminated text.
std::vector<std::string> Fetched(int h) {
    std::vector<std::string> rows;
    CSString row;
    while (Fetch(h) == 0) {
        NonBindRow2Unl(h, &row, '|');
        rows.push_back(row.GetText());
    }
    return rows;
}

// The rows of a query through the unbound row reader.
std::vector<std::string> Rows(int h, const std::string& query) {
    EXPECT_EQ(FirstSQLExecute(h, query.c_str(), false), 0) << query;
    return Fetched(h);
}

// Record sets opened by a test, released at its end.
class Handles {
  public:
    ~Handles() {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) {
            ExitSQL(*it);
        }
    }
    int New() {
        int h = InitSQL();
        EXPECT_GE(h, 0);
        handles_.push_back(h);
        return h;
    }

  private:
    std::vector<int> handles_;
};

// ---------------------------------------------------------------------------------------------
// The pool and its handles (no database needed)

TEST(Pool, HandlesCountUpAndAreReusedWithoutCollision) {
    EXPECT_EQ(InitSQL(), 0);
    EXPECT_EQ(InitSQL(), 1);
    EXPECT_EQ(InitSQL(), 2);
    EXPECT_EQ(ExitSQL(2), 2);  // the number of record sets left
    EXPECT_EQ(InitSQL(), 2);   // the newest released: its handle comes back
    EXPECT_EQ(ExitSQL(1), 2);
    // The count (2) is the handle of a live record set: the free one is taken instead.
    EXPECT_EQ(InitSQL(), 1);
    EXPECT_EQ(InitSQL(), 3);
    EXPECT_EQ(ExitSQL(7), -20);
    EXPECT_EQ(ExitSQL(0), 3);
    EXPECT_EQ(ExitSQL(3), 2);
    EXPECT_EQ(ExitSQL(0), -20);
    // The others kept their handles through the removals.
    EXPECT_EQ(GetBindBufferSize(1), 1);
    EXPECT_EQ(GetBindBufferSize(2), 1);
    EXPECT_EQ(ExitSQL(2), 1);
    EXPECT_EQ(ExitSQL(1), 0);
    EXPECT_EQ(InitSQL(), 0);
    EXPECT_EQ(ExitSQL(0), 0);
}

TEST(Pool, UnknownHandleIsRefusedByEveryExportThatTakesOne) {
    CSString a, b;
    char buffer[8] = "keep";
    SYSTEMTIME t = Time(2004, 5, 6, 0, 0, 0);
    const std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
        {"ExitSQL", [](int h) { return ExitSQL(h); }},
        {"Connect", [](int h) { return Connect(h, "dsn", "u", "p"); }},
        {"DriverConnect", [](int h) { return DriverConnect(h, "Driver=SQLite3;Database=x"); }},
        {"BrowseConnect", [](int h) { return BrowseConnect(h, "DSN=x", nullptr); }},
        {"DisConnect", [](int h) { return DisConnect(h); }},
        {"SetLogDir", [](int h) { return SetLogDir(h, "x.log"); }},
        {"SetFoxMode", [](int h) { return SetFoxMode(h, true); }},
        {"FirstSQLExecute", [](int h) { return FirstSQLExecute(h, "SELECT 1", true); }},
        {"PrepareSQL", [](int h) { return PrepareSQL(h, "SELECT 1"); }},
        {"ExecuteSQLDirect", [](int h) { return ExecuteSQLDirect(h, "SELECT 1"); }},
        {"InitSQLHeader", [](int h) { return InitSQLHeader(h, nullptr, "t"); }},
        {"Fetch", [](int h) { return Fetch(h); }},
        {"FetchScroll", [](int h) { return FetchScroll(h); }},
        {"MoveFirst", [](int h) { return MoveFirst(h); }},
        {"MoveLast", [](int h) { return MoveLast(h); }},
        {"MovePrev", [](int h) { return MovePrev(h); }},
        {"MoveAbs", [](int h) { return MoveAbs(h, 1); }},
        {"ExtendedFetch", [](int h) { return ExtendedFetch(h); }},
        {"GetFetchedRows", [](int h) { return GetFetchedRows(h); }},
        {"SetBindingMode", [](int h) { return SetBindingMode(h, 1, 5); }},
        {"BindColumnBuffer", [](int h) { return BindColumnBuffer(h); }},
        {"GetBindBufferSize", [](int h) { return GetBindBufferSize(h); }},
        {"Header2Unl", [&](int h) { return Header2Unl(h, &a); }},
        {"GetColTypes", [&](int h) { return GetColTypes(h, &a, &b); }},
        {"GetFieldByName", [](int h) { return GetFieldByName(h, "a"); }},
        {"NonBindRow2Unl", [&](int h) { return NonBindRow2Unl(h, &a, '|'); }},
        {"GetRow2szUnl", [&](int h) { return GetRow2szUnl(h, buffer, 8, '|'); }},
        {"GetRow2Unl", [&](int h) { return GetRow2Unl(h, &a, '|'); }},
        {"GetBindRow2Unl", [&](int h) { return GetBindRow2Unl(h, &a, 0, '|'); }},
        {"GetBindField2Unl", [&](int h) { return GetBindField2Unl(h, &a, 0, 0); }},
        {"SetDateFormats", [](int h) { return SetDateFormats(h, nullptr, "%d", "%d"); }},
        {"SetDateFieldFormats", [](int h) { return SetDateFieldFormats(h, "c", "%d", "%d"); }},
        {"GetTableNames", [&](int h) { return GetTableNames(h, &a); }},
        {"PrintFieldParam", [](int h) { return PrintFieldParam(h, "x.txt"); }},
        {"InsertOneRow", [](int h) { return InsertOneRow(h, "t", "1|"); }},
        {"InsertMoreRow", [](int h) { return InsertMoreRow(h, "t", "1|"); }},
        {"SetMoreFields", [](int h) { return SetMoreFields(h, "t", "a = 1", "b|", "1|"); }},
        {"MultiSetFields", [](int h) { return MultiSetFields(h, "t", "a|", "1|", "b|", "1|"); }},
        {"DelMoreFields", [](int h) { return DelMoreFields(h, "t", "b|", "1|"); }},
        {"UpdateField", [](int h) { return UpdateField(h, 0, 0, "t", "1"); }},
        {"Delete", [](int h) { return Delete(h, 0, "t"); }},
        {"CloneTable", [](int h) { return CloneTable(h, "t", "u", false); }},
        {"WhereDate", [&](int h) { return WhereDate(h, "SELECT * FROM t", "d", "", &t, &t); }},
        {"SelectWhereDate", [&](int h) { return SelectWhereDate(h, "*", "t", "", "d", &t, &t); }},
        {"DeleteWhereDate", [&](int h) { return DeleteWhereDate(h, "t", "", "d", &t, &t); }},
        {"Export", [](int h) { return Export(h, "x.unl", "SELECT 1", true); }},
        {"ImportHeaderItem", [](int h) { return ImportHeaderItem(h, "a", 1, 2, 3); }},
        {"CreateTable", [](int h) { return CreateTable(h, 1, 2); }},
        {"Recalc", [](int h) { return Recalc(h, 1, 2, 3, 4, 5, 6); }},
        {"SetPosField", [](int h) { return SetPosField(h, 1, 2, 3, 4); }},
        {"DeleteByField", [](int h) { return DeleteByField(h, 1, 2, 3); }},
        {"SummIntField", [](int h) { return SummIntField(h, 1, 2); }},
    };
    win32::RecordingWindow wnd;
    // An empty pool, then a pool whose only record set has another handle.
    for (bool withOther : {false, true}) {
        Handles handles;
        if (withOther) {
            ASSERT_EQ(handles.New(), 0);
        }
        for (const auto& call : calls) {
            EXPECT_EQ(call.second(7), -20) << call.first << (withOther ? " (pool of one)" : "");
        }
        EXPECT_FALSE(IsConnected(7));
        EXPECT_EQ(SetOwner(7, wnd.Handle()), 0);
        EXPECT_STREQ(buffer, "keep");
    }
    // The handle-checking stubs answer 0 for a live handle.
    Handles handles;
    int h = handles.New();
    EXPECT_EQ(ImportHeaderItem(h, "a", 1, 2, 3), 0);
    EXPECT_EQ(CreateTable(h, 1, 2), 0);
    EXPECT_EQ(Recalc(h, 1, 2, 3, 4, 5, 6), 0);
    EXPECT_EQ(SetPosField(h, 1, 2, 3, 4), 0);
    EXPECT_EQ(DeleteByField(h, 1, 2, 3), 0);
    EXPECT_EQ(SummIntField(h, 1, 2), 0);
    EXPECT_FALSE(IsConnected(h));
}

TEST(Pool, ArgumentLessStubsAnswerZero) {
    EXPECT_EQ(ExecuteQuery(), 0);
    EXPECT_EQ(PrintColumnInfo(), 0);
    EXPECT_EQ(GetFileRows(), 0);
    EXPECT_EQ(GetSize(), 0);
    EXPECT_EQ(GetStringField(), 0);
    EXPECT_EQ(PrintHeader(), 0);
}

TEST(Pool, UnconnectedRecordSetRefusesStatementBuilders) {
    Handles handles;
    int h = handles.New();
    SYSTEMTIME t = Time(2004, 5, 6, 0, 0, 0);
    EXPECT_EQ(InitSQLHeader(h, nullptr, "t"), -6);
    EXPECT_EQ(InsertMoreRow(h, "t", "1|"), -6);
    EXPECT_EQ(SetMoreFields(h, "t", "a = 1", "b|", "1|"), -6);
    EXPECT_EQ(MultiSetFields(h, "t", "a|", "1|", "b|", "1|"), -6);
    EXPECT_EQ(DelMoreFields(h, "t", "b|", "1|"), -6);
    EXPECT_EQ(SelectWhereDate(h, "*", "t", "", "d", &t, &t), -6);
    EXPECT_EQ(DeleteWhereDate(h, "t", "", "d", &t, &t), -6);
    EXPECT_EQ(WhereDate(h, "DELETE FROM t", "d", "", &t, &t), -6);
    EXPECT_EQ(CloneTable(h, "t", "u", true), -6);
    EXPECT_EQ(CloneTable(h, "t", "u", false), -6);  // no header yet
    EXPECT_EQ(Export(h, "", "SELECT 1", true), -6);
    EXPECT_EQ(Export(h, nullptr, "SELECT 1", true), -6);
    EXPECT_EQ(DisConnect(h), 0);
}

// A failed connect is logged with the password blanked, and -14 is returned.
TEST(Connect, FailedDriverConnectLogsNoPassword) {
    odbc_test::EnsureDriverList();
    Handles handles;
    int h = handles.New();
    win32::RecordingWindow wnd;
    wnd.CaptureText(WM_USER + 151);
    SetOwner(h, wnd.Handle());
    std::string folder = "kv_log_" + std::to_string(getpid()) + "_drv";
    ASSERT_EQ(SetLogDir(h, (folder + "\\kestrolan.log").c_str()), 0);
    EXPECT_EQ(DriverConnect(h, "Driver=NoSuchDriver_kv;Uid=u;PWD={se;cret};Password=hush"), -14);
    EXPECT_FALSE(IsConnected(h));
    std::string log = ReadText(ProgramFolder() + folder + "/kestrolan.log");
    nftw((ProgramFolder() + folder).c_str(), win32::testing_support::RemoveEntry, 16,
         FTW_DEPTH | FTW_PHYS);
    EXPECT_NE(log.find("::SQLDriverConnect() Failed\r\n\r\n Connect string = "
                       "Driver=NoSuchDriver_kv;Uid=u;PWD=;Password=\r\nszOutConnString=\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("hush"), std::string::npos) << log;
    for (const auto& m : wnd.Messages(WM_USER + 151)) {
        EXPECT_EQ(m.text.find("cret"), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("hush"), std::string::npos) << m.text;
    }
    // Passwords after line breaks and blanks, in braces, or inside another attribute's braces.
    const char* texts[] = {
        "Driver=NoSuchDriver_kv;Uid=u;\nPwd=zq1secret",
        "Driver=NoSuchDriver_kv;\r\nPASSWORD = zq2secret;Uid=u",
        "Driver=NoSuchDriver_kv; PWD =zq3secret",
        "\tpassword=zq4secret;Driver=NoSuchDriver_kv",
        "Driver=NoSuchDriver_kv;\n Pwd=\n{zq5;secret}",
        "Driver=NoSuchDriver_kv;Uid={u;Pwd=zq6secret}",
    };
    for (const char* text : texts) {
        EXPECT_EQ(DriverConnect(h, text), -14) << text;
    }
    log = ReadText(ProgramFolder() + folder + "/kestrolan.log");
    nftw((ProgramFolder() + folder).c_str(), win32::testing_support::RemoveEntry, 16,
         FTW_DEPTH | FTW_PHYS);
    EXPECT_NE(log.find("Connect string = Driver=NoSuchDriver_kv;Uid=u;\nPwd=\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("zq"), std::string::npos) << log;
    for (const auto& m : wnd.Messages(WM_USER + 151)) {
        EXPECT_EQ(m.text.find("zq"), std::string::npos) << m.text;
    }
    // Connect (data source, user, password) fails the same way.
    EXPECT_EQ(Connect(h, "NoSuchDsn_kv", "u", "hush"), -14);
    EXPECT_FALSE(IsConnected(h));
}

// ---------------------------------------------------------------------------------------------
// On each driver

class RecordSetTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        text_ = odbc_test::ConnectionText(GetParam());
    }
    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) {
            ExitSQL(*it);
        }
        handles_.clear();
        DriverTest::TearDown();
    }

    // A new connected record set.
    int Open() {
        int h = InitSQL();
        EXPECT_GE(h, 0);
        handles_.push_back(h);
        EXPECT_EQ(DriverConnect(h, text_.c_str()), 0);
        EXPECT_TRUE(IsConnected(h));
        return h;
    }
    void Close(int h) {
        handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
        ExitSQL(h);
    }

    // The condition a date window on column is executed with: the bounds as parameters, or on
    // SQLite (which streams no statement with parameters) in the text the driver stores a bound
    // time as.
    std::string Between(const std::string& column, const std::string& from,
                        const std::string& to) const {
        if (IsPg()) {
            return " WHERE " + column + " BETWEEN ? AND ? ";
        }
        return " WHERE " + column + " BETWEEN '" + from + "' AND '" + to + "' ";
    }

    // A table of the four column kinds the system unloads, with n rows made by the database.
    std::string Calls(int n) {
        std::string t = Table("calls");
        std::string ts = "TIMESTAMP";
        std::string dbl = IsPg() ? "DOUBLE PRECISION" : "DOUBLE";
        EXPECT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, name VARCHAR(20), d " + ts +
                             ", v " + dbl + ")"),
                  "");
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(
                conn_.Exec("INSERT INTO " + t + " (id, name, v) VALUES (" + std::to_string(i) +
                           ", 'n" + std::to_string(i) + "', " + std::to_string(i) + ".5)"),
                "");
        }
        return t;
    }

    std::string text_;
    std::vector<int> handles_;
};

// Record sets move inside the pool (growth and removal) while the driver holds the addresses
// of their bound buffers and counters.
TEST_P(RecordSetTest, RecordSetsKeepFetchingWhileThePoolMovesThem) {
    std::string t = Calls(6);
    std::string query = "SELECT id, name FROM " + t + " ORDER BY id";
    int first = Open();
    int second = Open();
    ASSERT_EQ(FirstSQLExecute(first, query.c_str(), true), 0);
    ASSERT_EQ(SetBindingMode(second, 1, 2), 0);
    ASSERT_EQ(FirstSQLExecute(second, query.c_str(), true), 0);
    CSString row;
    ASSERT_EQ(Fetch(first), 0);
    ASSERT_EQ(GetRow2Unl(first, &row, '|'), 2);
    EXPECT_STREQ(row.GetText(), "1|n1|");
    ASSERT_EQ(FetchScroll(second), 0);
    EXPECT_EQ(GetFetchedRows(second), 2);

    int third = Open();            // the pool grows: its storage may move
    EXPECT_EQ(ExitSQL(first), 2);  // the others move down one cell
    handles_.erase(handles_.begin());

    ASSERT_EQ(FetchScroll(second), 0);
    EXPECT_EQ(GetFetchedRows(second), 2);
    EXPECT_EQ(GetBindField2Unl(second, &row, 0, 0), 0);
    EXPECT_STREQ(row.GetText(), "3");
    EXPECT_EQ(GetBindField2Unl(second, &row, 1, 1), 1);
    EXPECT_STREQ(row.GetText(), "n4");
    ASSERT_EQ(FirstSQLExecute(third, query.c_str(), true), 0);
    ASSERT_EQ(Fetch(third), 0);
    ASSERT_EQ(Fetch(third), 0);
    EXPECT_EQ(GetRow2Unl(third, &row, ';'), 2);
    EXPECT_STREQ(row.GetText(), "2;n2;");
    ASSERT_EQ(FetchScroll(second), 0);
    EXPECT_EQ(GetBindRow2Unl(second, &row, 1, '|'), 2);
    EXPECT_STREQ(row.GetText(), "6|n6|");
    EXPECT_EQ(FetchScroll(second), 100);
}

TEST_P(RecordSetTest, OneOwnerNoticePerConnectWithThePasswordBlanked) {
    // SQLite takes no password: one is added, which the driver ignores.
    std::string text = IsPg() ? text_ : text_ + ";PWD={not;shown}";
    std::string secret = IsPg() ? PasswordOf(text) : "not;shown";
    ASSERT_FALSE(secret.empty());
    win32::RecordingWindow wnd;
    wnd.CaptureText(WM_USER + 151);
    int h = InitSQL();
    handles_.push_back(h);
    SetOwner(h, wnd.Handle());
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DriverConnect(h, text.c_str()), 0);
        EXPECT_TRUE(IsConnected(h));
        auto notices = wnd.Messages(WM_USER + 151);
        ASSERT_EQ(notices.size(), static_cast<size_t>(round + 1));
        EXPECT_EQ(notices.back().text, Blanked(text));
        EXPECT_EQ(notices.back().lParam, 0);
        EXPECT_EQ(notices.back().text.find(secret), std::string::npos);
        EXPECT_EQ(DisConnect(h), 0);
        EXPECT_FALSE(IsConnected(h));
    }
}

TEST_P(RecordSetTest, WrongPasswordFailsWithoutShowingIt) {
    if (!IsPg()) {
        GTEST_SKIP() << "SQLite takes no password";
    }
    std::string secret = "wrong_kv_" + std::to_string(getpid());
    std::string text =
        std::regex_replace(text_, std::regex("(Pwd=)[^;]*", std::regex::icase), "$1" + secret);
    win32::RecordingWindow wnd;
    wnd.CaptureText(WM_USER + 151);
    int h = InitSQL();
    handles_.push_back(h);
    SetOwner(h, wnd.Handle());
    std::string folder = "kv_log_" + std::to_string(getpid()) + "_pg";
    SetLogDir(h, (folder + "\\kestrolan.log").c_str());
    EXPECT_EQ(DriverConnect(h, text.c_str()), -14);
    std::string log = ReadText(ProgramFolder() + folder + "/kestrolan.log");
    nftw((ProgramFolder() + folder).c_str(), win32::testing_support::RemoveEntry, 16,
         FTW_DEPTH | FTW_PHYS);
    EXPECT_NE(log.find("Connect string = " + Blanked(text)), std::string::npos) << log;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    for (const auto& m : wnd.Messages(WM_USER + 151)) {
        EXPECT_EQ(m.text.find(secret), std::string::npos) << m.text;
    }
}

// Rows inserted through parameters at and around the edges of a window.
TEST_P(RecordSetTest, DateWindowSelectsAndDeletesExactlyTheRowsInsideBothBounds) {
    std::string t = Calls(0);
    int h = Open();
    ASSERT_EQ(InsertMoreRow(h, t.c_str(),
                            "1|before|2004-05-06 09:59:59|1.5|\r\n"
                            "2|from|2004-05-06 10:00:00|2.5|\r\n"
                            "3|inside|2004-05-06 11:30:00|3.5|\r\n"
                            "4|to|2004-05-06 12:00:00|4.5|\r\n"
                            "5|after|2004-05-06 12:00:01|5.5|\r\n"),
              0);
    win32::RecordingWindow wnd;
    wnd.CaptureText(WM_USER + 151);
    SetOwner(h, wnd.Handle());
    SYSTEMTIME from = Time(2004, 5, 6, 10, 0, 0);
    SYSTEMTIME to = Time(2004, 5, 6, 12, 0, 0);
    ASSERT_EQ(InitSQLHeader(h, nullptr, t.c_str()), 0);
    ASSERT_EQ(SelectWhereDate(h, "*", t.c_str(), "ORDER BY id", "d", &from, &to), 0);
    auto notices = wnd.Messages(WM_USER + 151);
    ASSERT_FALSE(notices.empty());
    const std::string window = Between("d", "2004-05-06 10:00:00", "2004-05-06 12:00:00.999999");
    EXPECT_EQ(notices.back().text, "ExecuteSQLDirect: SELECT * FROM " + t + window + "ORDER BY id");
    std::vector<std::string> rows;
    CSString row;
    while (Fetch(h) == 0) {
        NonBindRow2Unl(h, &row, '|');
        rows.push_back(row.GetText());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"2|from|2004 05 06 10 00 00|2.5|",
                                              "3|inside|2004 05 06 11 30 00|3.5|",
                                              "4|to|2004 05 06 12 00 00|4.5|"}));

    ASSERT_EQ(DeleteWhereDate(h, t.c_str(), "", "d", &from, &to), 0);
    EXPECT_EQ(wnd.Messages(WM_USER + 151).back().text,
              "ExecuteSQLDirect: DELETE FROM " + t + window);
    EXPECT_EQ(Rows(h, "SELECT id FROM " + t + " ORDER BY id"),
              (std::vector<std::string>{"1|", "5|"}));

    // WhereDate keeps the prefix as given and relies on the header already read.
    ASSERT_EQ(InitSQLHeader(h, "id, d", t.c_str()), 0);
    SYSTEMTIME late = Time(2004, 5, 6, 12, 0, 1);
    ASSERT_EQ(WhereDate(h, ("SELECT id, d FROM " + t).c_str(), "d", "", &late, &late), 0);
    ASSERT_EQ(Fetch(h), 0);
    NonBindRow2Unl(h, &row, '|');
    EXPECT_STREQ(row.GetText(), "5|2004 05 06 12 00 01|");
    EXPECT_EQ(Fetch(h), 100);
}

// A window on a DATE column takes the days of its bounds whole: the rows of both bound days are
// selected and deleted, those of the days around them stay.
TEST_P(RecordSetTest, DateWindowOnADateColumnTakesBothBoundDays) {
    std::string t = Table("days");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, day DATE)"), "");
    int h = Open();
    ASSERT_EQ(InsertMoreRow(h, t.c_str(),
                            "1|2004-05-05|\r\n2|2004-05-06|\r\n3|2004-05-07|\r\n"
                            "4|2004-05-08|\r\n5|2004-05-09|\r\n6||\r\n"),
              0);
    win32::RecordingWindow wnd;
    wnd.CaptureText(WM_USER + 151);
    SetOwner(h, wnd.Handle());
    SYSTEMTIME from = Time(2004, 5, 6, 10, 0, 0);
    SYSTEMTIME to = Time(2004, 5, 8, 9, 0, 0);
    ASSERT_EQ(InitSQLHeader(h, nullptr, t.c_str()), 0);
    ASSERT_EQ(SelectWhereDate(h, "id", t.c_str(), "ORDER BY id", "day", &from, &to), 0);
    EXPECT_EQ(wnd.Messages(WM_USER + 151).back().text,
              "ExecuteSQLDirect: SELECT id FROM " + t + Between("day", "2004-05-06", "2004-05-08") +
                  "ORDER BY id");
    EXPECT_EQ(Fetched(h), (std::vector<std::string>{"2|", "3|", "4|"}));
    ASSERT_EQ(DeleteWhereDate(h, t.c_str(), "", "day", &from, &to), 0);
    EXPECT_EQ(Rows(h, "SELECT id FROM " + t + " ORDER BY id"),
              (std::vector<std::string>{"1|", "5|", "6|"}));
}

// The select of a window reads forward; on SQLite it asks for a forward-only cursor (the driver
// streams no other), whose scrolling fetches fail with the driver's error, which is returned and
// logged. A statement run afterwards on the record set scrolls again; so does the window's select
// on PostgreSQL (a static cursor, which that driver streams).
TEST_P(RecordSetTest, ScrollingAfterAWindowSelectIsTheCursorsToAllow) {
    std::string t = Calls(0);
    int h = Open();
    ASSERT_EQ(InsertMoreRow(h, t.c_str(),
                            "1|a|2004-05-06 10:00:00|1.5|\r\n"
                            "2|b|2004-05-06 11:00:00|2.5|\r\n"
                            "3|c|2004-05-06 12:00:00|3.5|\r\n"),
              0);
    std::string folder = "kv_log_" + std::to_string(getpid()) + "_scroll_" + GetParam();
    ASSERT_EQ(SetLogDir(h, (folder + "\\kestrolan.log").c_str()), 0);
    SYSTEMTIME from = Time(2004, 5, 6, 10, 0, 0);
    SYSTEMTIME to = Time(2004, 5, 6, 12, 0, 0);
    const std::function<int()> scrolls[] = {
        [h] { return MoveFirst(h); }, [h] { return MoveLast(h); }, [h] { return MovePrev(h); },
        [h] { return MoveAbs(h, 2); }};
    const int expected = IsPg() ? 0 : SQL_ERROR;
    for (const auto& scroll : scrolls) {
        ASSERT_EQ(InitSQLHeader(h, "id, d", t.c_str()), 0);
        ASSERT_EQ(SelectWhereDate(h, "id, d", t.c_str(), "ORDER BY id", "d", &from, &to), 0);
        ASSERT_EQ(Fetch(h), 0);
        ASSERT_EQ(Fetch(h), 0);
        EXPECT_EQ(scroll(), expected);
    }
    std::string log = ReadText(ProgramFolder() + folder + "/kestrolan.log");
    nftw((ProgramFolder() + folder).c_str(), win32::testing_support::RemoveEntry, 16,
         FTW_DEPTH | FTW_PHYS);
    if (IsPg()) {
        EXPECT_EQ(log.find("SQLFetchScroll() Failed"), std::string::npos) << log;
    } else {
        EXPECT_NE(log.find("SQLFetchScroll() Failed"), std::string::npos) << log;
    }
    // The host's own statement on the same record set runs on a static cursor again.
    CSString row;
    ASSERT_EQ(ExecuteSQLDirect(h, ("SELECT id, d FROM " + t + " ORDER BY id").c_str()), 0);
    EXPECT_EQ(MoveLast(h), 0);
    EXPECT_EQ(MoveFirst(h), 0);
    NonBindRow2Unl(h, &row, '|');
    EXPECT_STREQ(row.GetText(), "1|2004 05 06 10 00 00|");
}

// A header that names the time column beside a select list without it (the select looks the
// column up in the header): each row ends at the statement's last column, read whole, and no row
// leaves a failed read in the log.
TEST_P(RecordSetTest, RowOfASelectNarrowerThanItsHeaderEndsAtItsLastColumn) {
    std::string t = Calls(0);
    int h = Open();
    ASSERT_EQ(InsertMoreRow(h, t.c_str(),
                            "1|a|2004-05-06 10:00:00|1.5|\r\n"
                            "2|b|2004-05-06 11:00:00|2.5|\r\n"),
              0);
    std::string folder = "kv_log_" + std::to_string(getpid()) + "_narrow_" + GetParam();
    ASSERT_EQ(SetLogDir(h, (folder + "\\kestrolan.log").c_str()), 0);
    SYSTEMTIME from = Time(2004, 5, 6, 10, 0, 0);
    SYSTEMTIME to = Time(2004, 5, 6, 12, 0, 0);
    ASSERT_EQ(InitSQLHeader(h, "id, name, d", t.c_str()), 0);
    ASSERT_EQ(SelectWhereDate(h, "id, name", t.c_str(), "ORDER BY id", "d", &from, &to), 0);
    std::vector<std::string> rows;
    CSString row;
    while (Fetch(h) == 0) {
        EXPECT_EQ(NonBindRow2Unl(h, &row, '|'), 2);
        rows.push_back(row.GetText());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1|a|", "2|b|"}));
    std::string log = ReadText(ProgramFolder() + folder + "/kestrolan.log");
    nftw((ProgramFolder() + folder).c_str(), win32::testing_support::RemoveEntry, 16,
         FTW_DEPTH | FTW_PHYS);
    EXPECT_EQ(log.find("SQLGetData"), std::string::npos) << log;
}

// A header read describes the columns as the selection that reads the rows does. The drivers
// take the type of a computed column (SQLite) or its scale (PostgreSQL) from the rows read, so
// computed columns are compared on the table while it has no row; table columns with rows too.
TEST_P(RecordSetTest, HeaderReadDescribesColumnsAsTheirSelection) {
    win32::testing_support::TempFolder folder;
    std::string t = Table("kinds");
    std::string dbl = IsPg() ? "DOUBLE PRECISION" : "DOUBLE";
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER NOT NULL, name VARCHAR(20), d " +
                         "TIMESTAMP, v " + dbl +
                         ", amount DECIMAL(10,2), code CHAR(5), day DATE, note TEXT, n NUMERIC)"),
              "");
    int h = Open();
    struct Case {
        const char* columns;
        bool typedByRows;
    };
    const Case cases[] = {{nullptr, false},
                          {"id, name", false},
                          {"note, id, day, code, amount, v, d", false},
                          {"id + 1, upper(name), v * 2", true},
                          {"count(*), max(d), sum(amount)", true}};
    for (bool filled : {false, true}) {
        if (filled) {
            ASSERT_EQ(InsertMoreRow(h, t.c_str(),
                                    "1|one|2004-05-06 10:00:00|1.5|12.25|ab|2004-05-06|text|1.125|"
                                    "\r\n2|||||||||\r\n"),
                      0);
        }
        for (const Case& c : cases) {
            if (filled && c.typedByRows) {
                continue;
            }
            SCOPED_TRACE(std::string(c.columns != nullptr ? c.columns : "*") +
                         (filled ? " (rows)" : " (no row)"));
            std::string selection =
                std::string("SELECT ") + (c.columns != nullptr ? c.columns : "*") + " FROM " + t;
            ASSERT_EQ(FirstSQLExecute(h, selection.c_str(), false), 0);
            std::string described = folder / "described.txt";
            ASSERT_EQ(PrintFieldParam(h, described.c_str()), 0);
            ASSERT_EQ(InitSQLHeader(h, c.columns, t.c_str()), 0);
            std::string header = folder / "header.txt";
            ASSERT_EQ(PrintFieldParam(h, header.c_str()), 0);
            EXPECT_NE(ReadText(header), "");
            EXPECT_EQ(ReadText(header), ReadText(described));
        }
    }
}

// Header reads evaluate no row: the view's last row fails when it is read (the absolute value of
// the smallest 64-bit integer overflows on both databases), yet its header is read, and the
// operations that read a header first still change the rows they name.
TEST_P(RecordSetTest, HeaderReadsEvaluateNoRow) {
    std::string t = Table("bomb");
    std::string v = t + "_v";
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + t + " (id INTEGER, d TIMESTAMP, big BIGINT)"), "");
    ASSERT_EQ(conn_.Exec("CREATE VIEW " + v + " AS SELECT id, d, abs(big) AS boom FROM " + t), "");
    struct DropView {
        odbc_test::Connection& conn;
        std::string name;
        ~DropView() { conn.Exec("DROP VIEW " + name); }
    } dropView{conn_, v};
    if (!IsPg()) {
        // PostgreSQL deletes through a simple view by itself; SQLite needs a trigger.
        ASSERT_EQ(conn_.Exec("CREATE TRIGGER " + v + "_del INSTEAD OF DELETE ON " + v +
                             " BEGIN DELETE FROM " + t + " WHERE id = OLD.id; END"),
                  "");
    }
    int h = Open();
    ASSERT_EQ(InsertMoreRow(h, t.c_str(),
                            "1|2004-05-06 09:00:00|1|\r\n"
                            "2|2004-05-06 09:30:00|2|\r\n"
                            "3|2004-05-06 10:30:00|3|\r\n"
                            "4|2004-05-06 11:00:00|4|\r\n"),
              0);
    ASSERT_EQ(conn_.Exec("INSERT INTO " + t + " (id, big) VALUES (5, -9223372036854775808)"), "");
    // Reading the view's rows fails.
    std::string all = "SELECT * FROM " + v;
    int rc = FirstSQLExecute(h, all.c_str(), false);
    while (rc == 0) {
        rc = Fetch(h);
    }
    EXPECT_NE(rc, 100) << "the view's rows were all read";

    CSString names;
    ASSERT_EQ(InitSQLHeader(h, nullptr, v.c_str()), 0);
    EXPECT_EQ(Header2Unl(h, &names), 3);
    EXPECT_STREQ(names.GetText(), "id|d|boom|");
    ASSERT_EQ(InitSQLHeader(h, "boom, id", v.c_str()), 0);
    names.Free();
    EXPECT_EQ(Header2Unl(h, &names), 2);
    EXPECT_STREQ(names.GetText(), "boom|id|");

    // The line operations read the header of their table first.
    EXPECT_EQ(DelMoreFields(h, v.c_str(), "id|", "2|\r\n"), 0);
    SYSTEMTIME from = Time(2004, 5, 6, 10, 0, 0);
    SYSTEMTIME to = Time(2004, 5, 6, 12, 0, 0);
    EXPECT_EQ(DeleteWhereDate(h, v.c_str(), "", "d", &from, &to), 0);
    EXPECT_EQ(Rows(h, "SELECT id FROM " + t + " ORDER BY id"),
              (std::vector<std::string>{"1|", "5|"}));
}

TEST_P(RecordSetTest, LineOperationsChangeExactlyTheRowsOfTheirLines) {
    std::string t = Calls(0);
    int h = Open();
    win32::RecordingWindow wnd;
    wnd.CaptureText(WM_USER + 151);
    SetOwner(h, wnd.Handle());
    auto executed = [&](const std::string& sql) {
        int n = 0;
        for (const auto& m : wnd.Messages(WM_USER + 151)) {
            n += m.text == "ExecuteSQL: " + sql ? 1 : 0;
        }
        return n;
    };
    auto contents = [&] { return Rows(h, "SELECT id, name, v FROM " + t + " ORDER BY id"); };

    // The last line needs no CR LF; an empty field of a number column goes in as NULL.
    ASSERT_EQ(InsertMoreRow(h, t.c_str(), "1|a||1.5|\r\n2|b||2.5|\r\n3|c|||\r\n4|d||4.5"), 0);
    EXPECT_EQ(executed("INSERT INTO " + t + " VALUES ( ?, ?, ?, ? )"), 4);
    EXPECT_EQ(contents(), (std::vector<std::string>{"1|a|1.5|", "2|b|2.5|", "3|c|0|", "4|d|4.5|"}));

    ASSERT_EQ(SetMoreFields(h, t.c_str(), "v = 0", "id|", "1|\r\n4|\r\n"), 0);
    EXPECT_EQ(executed("UPDATE " + t + " SET v = 0 WHERE id = ? "), 2);
    EXPECT_EQ(contents(), (std::vector<std::string>{"1|a|0|", "2|b|2.5|", "3|c|0|", "4|d|0|"}));

    ASSERT_EQ(MultiSetFields(h, t.c_str(), "name|v|", "x|7.25|\r\ny|8|\r\n", "id|name|",
                             "2|b|\r\n3|c|\r\n"),
              0);
    EXPECT_EQ(executed("UPDATE " + t + " SET name = ? , v = ? WHERE id = ? AND name = ? "), 2);
    EXPECT_EQ(contents(), (std::vector<std::string>{"1|a|0|", "2|x|7.25|", "3|y|8|", "4|d|0|"}));

    ASSERT_EQ(DelMoreFields(h, t.c_str(), "id|name|", "1|a|\r\n4|d|\r\n"), 0);
    EXPECT_EQ(executed("DELETE FROM " + t + " WHERE id = ? AND name = ? "), 2);
    const std::vector<std::string> left = {"2|x|7.25|", "3|y|8|"};
    EXPECT_EQ(contents(), left);

    // Name lists that do not name columns change nothing: a misspelled key, an empty name inside
    // the list, an empty list.
    struct Refused {
        const char* what;
        std::function<int()> call;
    };
    const char* tb = t.c_str();
    const std::vector<Refused> refused = {
        {"misspelled key of DelMoreFields",
         [&] { return DelMoreFields(h, tb, "id|nam|", "2|x|"); }},
        {"misspelled key of SetMoreFields",
         [&] { return SetMoreFields(h, tb, "v = 1", "idd|", "2|"); }},
        {"misspelled set column", [&] { return MultiSetFields(h, tb, "vv|", "1|", "id|", "2|"); }},
        {"misspelled key column", [&] { return MultiSetFields(h, tb, "v|", "1|", "idd|", "2|"); }},
        {"empty name inside", [&] { return DelMoreFields(h, tb, "id||name|", "2||x|"); }},
        {"empty key list", [&] { return DelMoreFields(h, tb, "", "2|"); }},
        {"only a separator", [&] { return SetMoreFields(h, tb, "v = 1", "|", "2|"); }},
        {"unequal set and key lines",
         [&] { return MultiSetFields(h, tb, "v|", "1|\r\n2|\r\n", "id|", "2|"); }},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(r.call(), -8) << r.what;
        EXPECT_EQ(contents(), left) << r.what;
    }

    // An empty rows text executes nothing.
    for (const char* empty : {"", "\r\n", "\r\n\r\n"}) {
        EXPECT_EQ(InsertMoreRow(h, tb, empty), 0);
        EXPECT_EQ(DelMoreFields(h, tb, "id|", empty), 0);
        EXPECT_EQ(MultiSetFields(h, tb, "v|", empty, "id|", empty), 0);
    }
    EXPECT_EQ(contents(), left);
}

// A line that does not fit its parameters is skipped, never run with the previous line's values;
// the walk goes on and the first failure is the result.
TEST_P(RecordSetTest, LinesThatDoNotFitAreSkippedAndReported) {
    std::string t = Calls(0);
    int h = Open();
    auto contents = [&] { return Rows(h, "SELECT id, name FROM " + t + " ORDER BY id"); };
    EXPECT_EQ(InsertMoreRow(h, t.c_str(),
                            "1|a||1|\r\n"
                            "2|short|\r\n"           // too few fields
                            "3|long||1|extra|\r\n"   // too many
                            "x4|bad number||1|\r\n"  // a value that does not convert
                            "5|e||5|\r\n"),
              -8);
    EXPECT_EQ(contents(), (std::vector<std::string>{"1|a|", "5|e|"}));
    int rc = InsertMoreRow(h, t.c_str(), "x6|bad||1|\r\n7|g||7|\r\n");
    EXPECT_LT(rc, 0);
    EXPECT_EQ(contents(), (std::vector<std::string>{"1|a|", "5|e|", "7|g|"}));

    EXPECT_EQ(DelMoreFields(h, t.c_str(), "id|", "1|\r\n5|e|\r\n7|\r\n"), -8);
    EXPECT_EQ(contents(), (std::vector<std::string>{"5|e|"}));
    EXPECT_EQ(MultiSetFields(h, t.c_str(), "name|", "p|q|\r\nz|\r\n", "id|", "5|\r\n5|\r\n"), -8);
    EXPECT_EQ(contents(), (std::vector<std::string>{"5|z|"}));
    EXPECT_EQ(SetMoreFields(h, t.c_str(), "name = 'k'", "id|", "|\r\n"), 0);  // NULL key: no row
    EXPECT_EQ(contents(), (std::vector<std::string>{"5|z|"}));
}

TEST_P(RecordSetTest, OperationsOnOneRowRunNothing) {
    std::string t = Calls(2);
    int h = Open();
    ASSERT_EQ(InitSQLHeader(h, nullptr, t.c_str()), 0);
    EXPECT_EQ(InsertOneRow(h, t.c_str(), "9|z||9|"), -6);
    EXPECT_EQ(UpdateField(h, 0, 1, t.c_str(), "z"), -6);
    EXPECT_EQ(Delete(h, 0, t.c_str()), -6);
    EXPECT_EQ(CloneTable(h, t.c_str(), "copy", true), -6);
    EXPECT_EQ(Rows(h, "SELECT id, name FROM " + t + " ORDER BY id"),
              (std::vector<std::string>{"1|n1|", "2|n2|"}));
}

TEST_P(RecordSetTest, ExportWritesTheRowsOfEachQuery) {
    win32::testing_support::TempFolder folder;
    std::string t = Calls(0);
    int h = Open();
    ASSERT_EQ(InsertMoreRow(h, t.c_str(),
                            "1|one|2004-05-06 10:20:30|1.5|\r\n2|two||-2|\r\n3|||0.125|\r\n"),
              0);
    std::string all = "SELECT id, name, d, v FROM " + t + " ORDER BY id";
    const std::string rows = "1|one|2004 05 06 10 20 30|1.5|\r\n2|two||-2|\r\n3|||0.125|\r\n";
    std::string path = folder / "all.unl";
    EXPECT_EQ(Export(h, path.c_str(), all.c_str(), true), 100);
    EXPECT_EQ(ReadText(path), "id|name|d|v|\r\n" + rows);
    EXPECT_EQ(Export(h, path.c_str(), all.c_str(), false), 100);
    EXPECT_EQ(ReadText(path), rows);

    // Another query: its own columns are described and bound.
    std::string names = "SELECT name FROM " + t + " WHERE id < 3 ORDER BY id";
    EXPECT_EQ(Export(h, path.c_str(), names.c_str(), true), 100);
    EXPECT_EQ(ReadText(path), "name|\r\none|\r\ntwo|\r\n");

    // A query prepared by the host but not bound.
    ASSERT_EQ(PrepareSQL(h, all.c_str()), 0);
    EXPECT_EQ(Export(h, path.c_str(), all.c_str(), false), 100);
    EXPECT_EQ(ReadText(path), rows);

    // An empty result: the header line alone.
    std::string none = "SELECT id, v FROM " + t + " WHERE id < 0";
    EXPECT_EQ(Export(h, path.c_str(), none.c_str(), true), 100);
    EXPECT_EQ(ReadText(path), "id|v|\r\n");
    EXPECT_EQ(Export(h, path.c_str(), none.c_str(), false), 100);
    EXPECT_EQ(ReadText(path), "");

    // A file that cannot be made or written.
    EXPECT_EQ(Export(h, (folder / "no/such/folder/x.unl").c_str(), all.c_str(), true), -2);
    {
        // A file size limit makes the writes fail part way: a cut file is reported and removed.
        std::string cut = folder / "cut.unl";
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 20;
        void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int rc = Export(h, cut.c_str(), all.c_str(), true);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, previous);
        EXPECT_EQ(rc, -5);
        EXPECT_FALSE(win32::testing_support::Exists(cut));
    }
    // A query that fails: its code, and no file.
    std::string bad = folder / "bad.unl";
    EXPECT_LT(Export(h, bad.c_str(), ("SELECT nothing FROM " + t).c_str(), true), 0);
    EXPECT_FALSE(win32::testing_support::Exists(bad));
}

// A query that fails part way through its rows, after some were written: its code, and no cut
// file left looking like a complete export.
TEST_P(RecordSetTest, ExportThatFailsPartWayLeavesNoFile) {
    win32::testing_support::TempFolder folder;
    int h = InitSQL();
    ASSERT_GE(h, 0);
    handles_.push_back(h);
    std::string query;
    if (IsPg()) {
        // A declared cursor hands rows over a hundred at a time: the failing row is computed
        // only when its batch is fetched.
        ASSERT_EQ(DriverConnect(h, (text_ + ";UseDeclareFetch=1;Fetch=100").c_str()), 0);
        query = "SELECT i, 1/(i-1500) FROM generate_series(1,3000) i";
    } else {
        // Stepping the statement row by row, the driver meets the overflow at row 1500.
        ASSERT_EQ(DriverConnect(h, (text_ + ";StepAPI=1").c_str()), 0);
        query =
            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 3000) "
            "SELECT i, CASE WHEN i = 1500 THEN abs(-9223372036854775807 - 1) ELSE i END FROM s";
    }
    std::string path = folder / "cut.unl";
    for (bool header : {true, false}) {
        int rc = Export(h, path.c_str(), query.c_str(), header);
        EXPECT_LT(rc, 0) << header;
        EXPECT_FALSE(win32::testing_support::Exists(path)) << header;
    }
    // The rows before the failing one export: the failure lies in a later fetch, after the
    // file was made and written to.
    std::string before = "SELECT * FROM (" + query + ") q WHERE i < 1500";
    EXPECT_EQ(Export(h, path.c_str(), before.c_str(), false), 100);
    std::string text = ReadText(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1499);
}

TEST_P(RecordSetTest, DateFormatsAreCopiedAndOnlyPlainIntegerFormatsAreTaken) {
    win32::testing_support::TempFolder folder;
    std::string t = Calls(0);
    int h = Open();
    ASSERT_EQ(InsertMoreRow(h, t.c_str(), "1|one|2004-05-06 07:08:09|1|\r\n"), 0);
    std::string query = "SELECT d FROM " + t;
    std::string path = folder / "d.unl";
    auto exported = [&] {
        EXPECT_EQ(Export(h, path.c_str(), query.c_str(), false), 100);
        return ReadText(path);
    };
    {
        std::string format = "%0.2d.%0.2d.%d %d:%0.2d:%0.2d";
        EXPECT_EQ(SetDateFormats(h, nullptr, format.c_str(), "%d/%d/%d"), 0);
        format.assign(format.size(), 'x');  // the caller's text changes afterwards
    }
    EXPECT_EQ(exported(), "2004.05.6 7:08:09|\r\n");
    const char* refused[] = {"%s %d %d %d %d %d", "%n%d", "%*d %d %d", "%ld %d %d %d %d %d",
                             "%d%d%d%d%d%d%d",    "%lld", "%08x %d",   "%d %1000d"};
    for (const char* format : refused) {
        EXPECT_EQ(SetDateFieldFormats(h, "d", format, nullptr), 0);
        EXPECT_EQ(exported(), "2004.05.6 7:08:09|\r\n") << format;
    }
    // The flags, widths and precision of plain conversions, and "%%", are taken.
    EXPECT_EQ(SetDateFormats(h, nullptr, "%%%-5d|%+i %03d", nullptr), 0);
    EXPECT_EQ(exported(), "%2004 |+5 006|\r\n");
}

TEST_P(RecordSetTest, CursorAndTextExportsForwardToTheSelectedBinder) {
    win32::testing_support::TempFolder folder;
    std::string t = Calls(5);
    int h = Open();
    std::string query = "SELECT id, name FROM " + t + " ORDER BY id";
    ASSERT_EQ(FirstSQLExecute(h, query.c_str(), true), 0);
    CSString names, types;
    EXPECT_EQ(Header2Unl(h, &names), 2);
    EXPECT_STREQ(names.GetText(), "id|name|");
    EXPECT_EQ(GetColTypes(h, &names, &types), 3);
    EXPECT_EQ(GetFieldByName(h, "name"), 1);
    EXPECT_EQ(GetFieldByName(h, "NAME"), -8);
    CSString row;
    EXPECT_EQ(MoveLast(h), 0);
    EXPECT_EQ(GetRow2Unl(h, &row, '|'), 2);
    EXPECT_STREQ(row.GetText(), "5|n5|");
    EXPECT_EQ(MovePrev(h), 0);
    EXPECT_EQ(GetRow2Unl(h, &row, '|'), 2);
    EXPECT_STREQ(row.GetText(), "4|n4|");
    EXPECT_EQ(MoveAbs(h, 2), 0);
    EXPECT_EQ(GetRow2Unl(h, &row, '|'), 2);
    EXPECT_STREQ(row.GetText(), "2|n2|");
    EXPECT_EQ(MoveFirst(h), 0);
    EXPECT_EQ(GetBindField2Unl(h, &row, 0, 0), 0);  // row-wise: no text
    char buffer[5] = "----";
    EXPECT_EQ(GetRow2szUnl(h, buffer, 5, '|'), 2);
    EXPECT_STREQ(buffer, "1|n1");
    EXPECT_EQ(GetRow2szUnl(h, buffer, 0, '|'), 0);
    EXPECT_STREQ(buffer, "1|n1");
    // The older extended fetch on a fresh cursor (the two kinds of fetch do not mix on one).
    ASSERT_EQ(FirstSQLExecute(h, query.c_str(), true), 0);
    EXPECT_EQ(ExtendedFetch(h), 0);
    EXPECT_EQ(ExtendedFetch(h), 0);
    EXPECT_EQ(GetFetchedRows(h), 1);
    EXPECT_EQ(GetRow2Unl(h, &row, '|'), 2);
    EXPECT_STREQ(row.GetText(), "2|n2|");
    EXPECT_EQ(CloneTable(h, t.c_str(), "copy", false), -6);  // the column-wise header is empty

    // Column-wise, three rows a fetch.
    EXPECT_EQ(SetBindingMode(h, 1, 3), 0);
    EXPECT_EQ(BindColumnBuffer(h), 3);
    EXPECT_EQ(GetBindBufferSize(h), 3);
    ASSERT_EQ(FirstSQLExecute(h, query.c_str(), true), 0);
    EXPECT_EQ(CloneTable(h, t.c_str(), "copy", false), 2);
    ASSERT_EQ(FetchScroll(h), 0);
    EXPECT_EQ(GetFetchedRows(h), 3);
    EXPECT_EQ(GetBindField2Unl(h, &row, 2, 1), 1);
    EXPECT_STREQ(row.GetText(), "n3");
    ASSERT_EQ(FetchScroll(h), 0);
    EXPECT_EQ(GetFetchedRows(h), 2);
    EXPECT_EQ(FetchScroll(h), 100);

    CSString tables;
    GetTableNames(h, &tables);
    EXPECT_NE(std::string(tables.GetText()).find(t + "|"), std::string::npos);
    std::string dump = folder / "fields.txt";
    PrintFieldParam(h, dump.c_str());
    EXPECT_NE(ReadText(dump).find("name"), std::string::npos);
    EXPECT_EQ(SetFoxMode(h, true), 0);
}

TEST_P(RecordSetTest, BrowseConnectLeavesTheRecordSetAlone) {
    int h = Open();
    static int calls;
    calls = 0;
    int rc = BrowseConnect(h, text_.c_str(), [](const char*, char* in) {
        ++calls;
        // A host that writes far more than the input holds.
        std::memset(in, 'x', kBrowseInputSize - 1);
    });
    EXPECT_NE(rc, SQL_NEED_DATA);
    EXPECT_LE(calls, kBrowseMaxRounds);
    EXPECT_TRUE(IsConnected(h));
    EXPECT_EQ(Rows(h, "SELECT 1").size(), 1u);
}

// The pool is emptied when the library is unloaded at process exit, with a connection still open.
TEST_P(RecordSetTest, ProcessExitWithALiveConnectionIsClean) {
    std::string t = Calls(3);
    std::string text = text_;
    std::string query = "SELECT id FROM " + t;
    EXPECT_EXIT(
        {
            int a = InitSQL();
            int b = InitSQL();
            if (DriverConnect(a, text.c_str()) != 0 || DriverConnect(b, text.c_str()) != 0 ||
                FirstSQLExecute(a, query.c_str(), true) != 0 || Fetch(a) != 0) {
                std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

KV_ON_EVERY_DRIVER(RecordSetTest);

const ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

}  // namespace
