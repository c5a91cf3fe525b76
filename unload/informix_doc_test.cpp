#include "unload/informix_doc.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "odbc/odbc_test_support.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "platform/win32/window.h"
#include "unload/cancel_flag.h"
#include "unload/doc_test_support.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

using namespace win32::testing_support;

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);
// The documents load the Kestrolan library of this build (once per process, at the first).
const bool kLibrary = setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1) == 0;

const UINT kProgress = WM_USER + 1;

// The weekday and the milliseconds stay 0, and no field is checked for range.
SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

// One call record; an empty text, a zero duration or a zero year stands for NULL.
struct Call {
    int id;
    std::string number;
    SYSTEMTIME start;
    SYSTEMTIME end;
    int duration;
};

// Inserts rows through parameters, so that the driver stores the timestamps in its own form.
std::string InsertCalls(odbc_test::Connection& conn, const std::string& table,
                        const std::vector<Call>& calls) {
    // The result is empty when every row went in, else the driver's message for the first row that
    // failed; the rows after that one are not tried.
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, &stmt);
    std::string sql = "INSERT INTO " + table +
                      " (id, number, start_time, end_time, duration) VALUES (?, ?, ?, ?, ?)";
    SQLRETURN rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS);
    std::string error;
    for (const Call& c : calls) {
        SQLINTEGER id = c.id;
        SQLINTEGER duration = c.duration;
        // Zeroed first, so the fraction field, which stamp() does not set, goes in as 0.
        SQL_TIMESTAMP_STRUCT start = {};
        SQL_TIMESTAMP_STRUCT end = {};
        auto stamp = [](const SYSTEMTIME& st, SQL_TIMESTAMP_STRUCT& ts) {
            ts.year = static_cast<SQLSMALLINT>(st.wYear);
            ts.month = st.wMonth;
            ts.day = st.wDay;
            ts.hour = st.wHour;
            ts.minute = st.wMinute;
            ts.second = st.wSecond;
        };
        stamp(c.start, start);
        stamp(c.end, end);
        SQLLEN idInd = 0;
        // SQL_NTS makes the driver take the text up to its NUL. The 0 used for the timestamps and
        // the number below just means "not NULL", since those C types have a fixed size.
        SQLLEN numberInd = c.number.empty() ? SQL_NULL_DATA : SQL_NTS;
        SQLLEN startInd = c.start.wYear == 0 ? SQL_NULL_DATA : 0;
        SQLLEN endInd = c.end.wYear == 0 ? SQL_NULL_DATA : 0;
        SQLLEN durationInd = c.duration == 0 ? SQL_NULL_DATA : 0;
        // A writable copy, because SQLBindParameter takes a non-const buffer and c is const. An
        // empty number still gives a valid address, that of its NUL.
        std::string number = c.number;
        // The driver keeps the addresses of the value and its indicator and reads them at
        // SQLExecute. Both live for one pass of the loop, so all five parameters are bound again
        // for each row.
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd);
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 400, 0, &number[0], 0,
                         &numberInd);
        // The size 19 is the length of "2009-03-05 00:00:00", a timestamp without a fraction.
        SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                         &start, 0, &startInd);
        SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                         &end, 0, &endInd);
        SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &duration, 0,
                         &durationInd);
        rc = SQLExecute(stmt);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            // The message has to be read before the statement is freed below, since the
            // diagnostics belong to the handle.
            SQLCHAR state[6] = {0}, message[512] = {0};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof(message),
                          &length);
            error = "insert " + std::to_string(c.id) + ": " + reinterpret_cast<char*>(message);
            break;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return error;
}

// The lines of a CR LF text, as a set.
std::multiset<std::string> Lines(const std::string& text) {
    // A multiset leaves the order of the lines open, as the select need not return rows in any
    // order, but still counts duplicates: a row written twice does not compare equal to a row
    // written once.
    std::multiset<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            // A last line without its line end is marked, so it cannot match an expected line:
            // "a\r\nb" gives "a" and "b<no CR LF>".
            lines.insert(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.insert(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The files below folder (native paths), recursively.
void FilesBelow(const std::string& folder, std::vector<std::string>& out) {
    // A folder that does not exist adds nothing, so a test can ask for the files when no unload
    // has created "ama" yet. The order is that of readdir.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Following these two entries would recurse without end.
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = folder + "/" + name;
        if (entry->d_type == DT_DIR) {
            FilesBelow(path, out);
        } else {
            out.push_back(path);
        }
    }
    closedir(dir);
}

// The unl files below folder.
std::vector<std::string> UnlFiles(const std::string& folder) {
    std::vector<std::string> all;
    FilesBelow(folder, all);
    std::vector<std::string> unl;
    for (const std::string& f : all) {
        // The size test comes first because size() - 4 would wrap around for a shorter name. The
        // comparison respects case, so ".UNL" does not count.
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".unl") == 0) {
            unl.push_back(f);
        }
    }
    return unl;
}

// Hooks for the record-set operations a test replaces in the document's copy of the entries.
struct Hooks {
    int (*fetch)(int) = nullptr;
    int (*rowReader)(int, CSString*, char) = nullptr;
    int (*select)(int, const char*, const char*, const char*, const char*, SYSTEMTIME*,
                  SYSTEMTIME*) = nullptr;
    int (*del)(int, const char*, const char*, const char*, SYSTEMTIME*, SYSTEMTIME*) = nullptr;
    int fetches = 0;
    // Called after each fetch with the fetch's number (1, ...) and result: the result the
    // document sees.
    std::function<int(int, int)> onFetch;
    std::function<int(int, int)> onRow;
    std::function<int(int)> onSelect;
    std::function<int(int)> onDelete;
    int (*commit)(int) = nullptr;
    int (*affected)(int) = nullptr;
    // Replaces the commit (called with the handle; g_hooks.commit is the library's own).
    std::function<int(int)> onCommit;
    // Called with the row count the library gave: the count the document sees.
    std::function<int(int)> onAffected;
};
// Global because the entries are plain function pointers, which cannot carry a captured state.
Hooks g_hooks;

// The real fetch runs in any case; onFetch decides what the document gets to see. Without a
// callback the result passes through unchanged.
int HookedFetch(int handle) {
    int r = g_hooks.fetch(handle);
    // Counted before the callback, so that the first fetch is number 1.
    ++g_hooks.fetches;
    return g_hooks.onFetch ? g_hooks.onFetch(g_hooks.fetches, r) : r;
}
int HookedRowReader(int handle, CSString* out, char separator) {
    int r = g_hooks.rowReader(handle, out, separator);
    return g_hooks.onRow ? g_hooks.onRow(g_hooks.fetches, r) : r;
}
int HookedSelect(int handle, const char* columns, const char* table, const char* suffix,
                 const char* column, SYSTEMTIME* from, SYSTEMTIME* to) {
    int r = g_hooks.select(handle, columns, table, suffix, column, from, to);
    return g_hooks.onSelect ? g_hooks.onSelect(r) : r;
}
int HookedDelete(int handle, const char* table, const char* suffix, const char* column,
                 SYSTEMTIME* from, SYSTEMTIME* to) {
    // The real delete has already run when onDelete turns its result into a failure. A test that
    // then finds all rows in place has shown that the document rolled the delete back.
    int r = g_hooks.del(handle, table, suffix, column, from, to);
    return g_hooks.onDelete ? g_hooks.onDelete(r) : r;
}

int HookedCommit(int handle) {
    return g_hooks.onCommit ? g_hooks.onCommit(handle) : g_hooks.commit(handle);
}
int HookedAffected(int handle) {
    int r = g_hooks.affected(handle);
    return g_hooks.onAffected ? g_hooks.onAffected(r) : r;
}

// The host cancels while the second row is fetched, after the first was written.
void CancelAtSecondFetch() {
    g_hooks.onFetch = [](int n, int r) {
        if (n == 2) {
            // The fetch result is passed on untouched, so the flag alone has to stop the unload.
            SetUnloadCancel(true);
        }
        return r;
    };
}

// The window includes both ends: rows starting exactly at kFrom and at kTo belong to it.
const SYSTEMTIME kFrom = Time(2009, 3, 5, 0, 0, 0);
const SYSTEMTIME kTo = Time(2009, 3, 5, 23, 59, 59);
// Year 0, which InsertCalls stores as NULL.
const SYSTEMTIME kNull = {};

class InformixDocTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kLibrary);
        // Documents destroyed in an earlier test have left the flag set, and an unload that finds
        // it set returns kUnloadCancelled at once.
        SetUnloadCancel(false);
        g_hooks = Hooks();
        odbc_test::DriverTest::SetUp();
        // A skip or a fatal failure in the base class returns from the base SetUp() alone, so it
        // must be looked at here before the connection is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tmp_.ok());
        table_ = Table("calls");
        table2_ = Table("calls2");
        for (const std::string& t : {table_, table2_}) {
            ASSERT_EQ(conn_.Exec("CREATE TABLE " + t +
                                 " (id INTEGER NOT NULL, number VARCHAR(400), start_time "
                                 "TIMESTAMP, end_time TIMESTAMP, duration INTEGER)"),
                      "");
        }
        // 300 characters, within the column's 400, which must arrive in the unl file uncut.
        const std::string longNumber(300, '7');
        // Rows 1 and 3 start exactly on the two ends of the window; 4 and 5 miss it by one second
        // on either side. Row 4 ends inside the window and row 3 ends after it, so a filter on
        // end_time instead of start_time would pick other rows. Row 6 is inside and has NULL in
        // its number, end and duration.
        calls_ = {
            {1, "4951000001", Time(2009, 3, 5, 0, 0, 0), Time(2009, 3, 5, 0, 1, 0), 60},
            {2, longNumber, Time(2009, 3, 5, 10, 15, 30), Time(2009, 3, 5, 10, 20, 30), 300},
            {3, "4951000003", Time(2009, 3, 5, 23, 59, 59), Time(2009, 3, 6, 0, 0, 9), 10},
            {4, "4951000004", Time(2009, 3, 4, 23, 59, 59), Time(2009, 3, 5, 0, 0, 59), 60},
            {5, "4951000005", Time(2009, 3, 6, 0, 0, 0), Time(2009, 3, 6, 0, 1, 0), 60},
            {6, "", Time(2009, 3, 5, 12, 0, 0), kNull, 0},
        };
        ASSERT_EQ(InsertCalls(conn_, table_, calls_), "");
        // Rows 2 and 5 of the first table, of which just row 2 lies in the window.
        ASSERT_EQ(InsertCalls(conn_, table2_, {calls_[1], calls_[4]}), "");
        // The expected lines of rows 1, 2, 3 and 6. The set sorts them by their first digit, so
        // std::next(begin()) is the line of row 2, which several tests rely on.
        windowLines_ = {
            "1|4951000001|2009-03-05 00:00:00|2009-03-05 00:01:00|60|",
            "2|" + longNumber + "|2009-03-05 10:15:30|2009-03-05 10:20:30|300|",
            "3|4951000003|2009-03-05 23:59:59|2009-03-06 00:00:09|10|",
            "6||2009-03-05 12:00:00||0|",  // NULL text and timestamp read empty, a number 0
        };
        UseRegistry(Connection(), "start_time");
    }

    void TearDown() override {
        // The documents of the test body set the flag when they went out of scope; it must not
        // reach the next test.
        SetUnloadCancel(false);
        odbc_test::DriverTest::TearDown();
    }

    // The connection text of this driver as the registry holds it, with the options that make
    // the driver hand rows over as they are read.
    // rowsPerFetch: the rows the PostgreSQL driver reads from the server at a time.
    std::pair<std::string, std::string> Connection(int rowsPerFetch = 10000) const {
        std::string part1;
        std::string part2;
        const std::string options = IsPg()
                                        ? "UseDeclareFetch=1;Fetch=" + std::to_string(rowsPerFetch)
                                    : IsMariaDb() ? ""
                                                  : "StepAPI=1";
        doc_test::SplitConnection(odbc_test::ConnectionText(GetParam()), options, part1, part2);
        return {part1, part2};
    }

    void UseRegistry(const std::pair<std::string, std::string>& connection,
                     const std::string& timeField) {
        // The document reads these values when it opens the database, not when it is constructed.
        // A test can therefore call this between creating a document and unloading, to stage a bad
        // connection or a bad time field.
        std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n";
        text += "\"Connect\"=\"" + connection.first + "\"\r\n";
        text += "\"Database\"=\"" + connection.second + "\"\r\n\r\n";
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n";
        text += "\"AMA time field\"=\"" + timeField + "\"\r\n";
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", text));
    }

    // Replaces the document's record-set operations by the hooks.
    void Hook(CInformixDoc& doc) {
        KestrolanEntries& e = doc.m_Record.m_Entries;
        g_hooks.fetch = e.Fetch;
        g_hooks.rowReader = e.NonBindRow2Unl;
        g_hooks.select = e.SelectWhereDate;
        g_hooks.del = e.DeleteWhereDate;
        e.Fetch = HookedFetch;
        e.NonBindRow2Unl = HookedRowReader;
        e.SelectWhereDate = HookedSelect;
        e.DeleteWhereDate = HookedDelete;
        g_hooks.commit = e.CommitTransaction;
        g_hooks.affected = e.GetAffectedRows;
        e.CommitTransaction = HookedCommit;
        e.GetAffectedRows = HookedAffected;
    }

    int Unload(CInformixDoc& doc, const std::string& table, CSString& file, bool del,
               HWND wait = nullptr, const char* fields = "*", const char* folder = "ama") {
        // Copies, because AMAUnload takes pointers to non-const times while the window is
        // constant.
        SYSTEMTIME from = kFrom;
        SYSTEMTIME to = kTo;
        return doc.AMAUnload(table.c_str(), &from, &to, folder, file, fields, "", "", wait, del,
                             '|');
    }

    // The log grows through the whole test, so it holds the entries of all the unloads run so far.
    std::string Log() const { return ReadText(tmp_ / "Log/DravolinUnloadLog.txt"); }

    // Relative names resolve below this folder: "ama\05_03_09.unl" is found as ama/05_03_09.unl in
    // it.
    TempFolder tmp_;
    // Its file lies in tmp_, so it is declared after tmp_ and destroyed before it.
    TestRegistry registry_;
    std::string table_;
    std::string table2_;
    std::vector<Call> calls_;
    std::multiset<std::string> windowLines_;
};

TEST_P(InformixDocTest, TheUnlFileHoldsExactlyTheRowsOfTheWindow) {
    win32::RecordingWindow wait;
    CInformixDoc doc;
    CSString file;
    // Four rows: 1, 2, 3 and 6. The file name is built from day, month and two-digit year, so 5
    // March 2009 gives 05_03_09.
    ASSERT_EQ(Unload(doc, table_, file, false, wait.Handle()), 4);
    EXPECT_STREQ(file.GetText(), "ama\\05_03_09.unl");
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")), windowLines_);
    EXPECT_EQ(doc_test::Ids(conn_, table_),
              (std::vector<int>{1, 2, 3, 4, 5, 6}));  // nothing deleted

    // The second table's file of the same day takes "_0".
    CSString file2;
    ASSERT_EQ(Unload(doc, table2_, file2, false), 1);
    EXPECT_STREQ(file2.GetText(), "ama\\05_03_09_0.unl");
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09_0.unl")),
              (std::multiset<std::string>{*std::next(windowLines_.begin())}));

    // The wait dialog is told that the unload began, then how far it got.
    MSG m;
    // The progress messages wait in this thread's queue; they reach the recording window when they
    // are dispatched here.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
    std::vector<win32::RecordingWindow::Message> progress = wait.Messages(kProgress);
    // The values before rows 1 to 4 are 0, 2, 4 and 6. After the opening 0 a value is posted when
    // it exceeds the last one posted by more than 2, so 2 is held back, 4 goes out and 6 is held
    // back again.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].wParam, 0u);
    EXPECT_EQ(progress[1].wParam, 4u);  // twice the rows before the third
    // The log names the file of each unload; the connection text is not in it.
    const std::string log = Log();
    EXPECT_NE(log.find("AMA unloading...\tama\\05_03_09.unl"), std::string::npos) << log;
    EXPECT_NE(log.find("AMA unloading...\tama\\05_03_09_0.unl"), std::string::npos) << log;
    // The first part of the connection text is looked for, as it is the part that can carry a
    // password.
    EXPECT_EQ(log.find(Connection().first), std::string::npos);
}

TEST_P(InformixDocTest, TheDeleteRemovesExactlyTheUnloadedRows) {
    CInformixDoc doc;
    CSString file;
    ASSERT_EQ(Unload(doc, table_, file, true), 4);
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")), windowLines_);
    // Rows 4 and 5, one second outside the window, are still there.
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{4, 5}));
    // The window is empty now: no file, and 0, which no count can be taken for.
    CSString again;
    EXPECT_EQ(Unload(doc, table_, again, true), 0);
    // The one file is that of the first unload; the empty one has not left a "_0" beside it.
    EXPECT_EQ(UnlFiles(tmp_.path()).size(), 1u);
}

// A call recorded while the unload runs, whose start lies in the window, is neither in the file
// nor deleted: the delete sees what the select saw.
TEST_P(InformixDocTest, ARowInsertedBetweenTheSelectAndTheDeleteSurvives) {
    CInformixDoc doc;
    Hook(doc);
    odbc_test::Connection writer;
    ASSERT_EQ(writer.Open(odbc_test::ConnectionText(GetParam())), "");
    std::thread insert;
    std::string inserted = "not run";
    std::promise<void> done;
    g_hooks.onFetch = [&](int, int r) {
        if (r == 100 && !insert.joinable()) {
            insert = std::thread([&] {
                inserted = InsertCalls(writer, table_,
                                       {{7, "4951000007", Time(2009, 3, 5, 18, 0, 0),
                                         Time(2009, 3, 5, 18, 30, 0), 1800}});
                done.set_value();
            });
            // PostgreSQL lets the writer commit at once; SQLite makes it wait until the unload's
            // transaction ends, which a delete outside a transaction would not.
            done.get_future().wait_for(std::chrono::seconds(2));
        }
        return r;
    };
    CSString file;
    const int unloaded = Unload(doc, table_, file, true);
    if (insert.joinable()) {
        insert.join();
    }
    EXPECT_EQ(inserted, "");
    if (IsMariaDb()) {
        // Its delete meets the rows committed after the select: the count differs, the delete is
        // rolled back and the next unload takes the row with the others.
        EXPECT_EQ(unloaded, kUnloadCountMismatch);
        EXPECT_EQ(UnlFiles(tmp_.path()), std::vector<std::string>());
        EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        g_hooks.onFetch = nullptr;
        EXPECT_EQ(Unload(doc, table_, file, true), 5);
        EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{4, 5}));
        return;
    }
    EXPECT_EQ(unloaded, 4);
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")), windowLines_);
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{4, 5, 7}));
}

// Whatever stops an unload before it is complete leaves no file and deletes nothing.
TEST_P(InformixDocTest, AnUnloadThatDoesNotCompleteLeavesNoFileAndDeletesNothing) {
    struct Case {
        const char* name;
        std::function<void(CInformixDoc&)> prepare;
        int expected;
    };
    const std::string password = "planted-password";
    const Case cases[] = {
        {"the connect fails",
         [&](CInformixDoc&) {
             UseRegistry({"Driver=NoSuchDriver;PWD=" + password + ";Database=", "x.db"},
                         "start_time");
         },
         -14},
        {"the select fails", [](CInformixDoc&) { g_hooks.onSelect = [](int) { return -1; }; }, -1},
        {"the table does not exist", [this](CInformixDoc&) { table_ = "kv_no_such_table"; }, -1},
        {"the time column is not a plain name",
         [&](CInformixDoc&) { UseRegistry(Connection(), "start_time; DROP TABLE x"); }, -6},
        {"a fetch fails after the first row",
         [](CInformixDoc&) { g_hooks.onFetch = [](int n, int r) { return n == 2 ? -1 : r; }; }, -1},
        {"a row is read short",
         [](CInformixDoc&) { g_hooks.onRow = [](int n, int r) { return n == 2 ? r - 1 : r; }; },
         -8},
        {"the row reader fails",
         [](CInformixDoc&) { g_hooks.onRow = [](int n, int r) { return n == 3 ? -1 : r; }; }, -1},
        {"cancelled between rows", [](CInformixDoc&) { CancelAtSecondFetch(); }, kUnloadCancelled},
        {"cancelled during the last fetch",
         [](CInformixDoc&) {
             g_hooks.onFetch = [](int, int r) {
                 if (r == 100) {
                     SetUnloadCancel(true);
                 }
                 return r;
             };
         },
         kUnloadCancelled},
        {"cancelled before the start", [](CInformixDoc&) { SetUnloadCancel(true); },
         kUnloadCancelled},
        {"the delete fails", [](CInformixDoc&) { g_hooks.onDelete = [](int) { return -1; }; }, -1},
        {"the fetch is missing", [](CInformixDoc& doc) { doc.m_Record.m_Entries.Fetch = nullptr; },
         -6},
        {"the select is missing",
         [](CInformixDoc& doc) { doc.m_Record.m_Entries.SelectWhereDate = nullptr; }, -6},
        {"the transaction operation is missing",
         [](CInformixDoc& doc) { doc.m_Record.m_Entries.BeginTransaction = nullptr; }, -6},
        {"the commit operation is missing",
         [](CInformixDoc& doc) { doc.m_Record.m_Entries.CommitTransaction = nullptr; }, -6},
        {"the rollback operation is missing",
         [](CInformixDoc& doc) { doc.m_Record.m_Entries.RollbackTransaction = nullptr; }, -6},
        {"the row count operation is missing",
         [](CInformixDoc& doc) { doc.m_Record.m_Entries.GetAffectedRows = nullptr; }, -6},
        {"the product name operation is missing",
         [](CInformixDoc& doc) { doc.m_Record.m_Entries.GetDBMSName = nullptr; }, -6},
        {"the time-out operation is missing",
         [](CInformixDoc& doc) { doc.m_Record.m_Entries.SetQueryTimeout = nullptr; }, -6},
        {"the transaction cannot be opened",
         [](CInformixDoc& doc) {
             doc.m_Record.m_Entries.BeginTransaction = [](int, int) { return -30; };
         },
         -30},
        // A fetch that ends early: the delete would remove rows that are in no file.
        {"the fetch ends early",
         [](CInformixDoc&) { g_hooks.onFetch = [](int n, int r) { return n == 3 ? 100 : r; }; },
         kUnloadCountMismatch},
        {"the delete's count differs",
         [](CInformixDoc&) { g_hooks.onAffected = [](int r) { return r + 1; }; },
         kUnloadCountMismatch},
        {"the driver gives no count",
         [](CInformixDoc&) { g_hooks.onAffected = [](int) { return -1; }; }, kUnloadCountMismatch},
        {"the commit fails before it reaches the database",
         [](CInformixDoc& doc) {
             g_hooks.onCommit = [&doc](int handle) {
                 doc.m_Record.m_Entries.DisConnect(handle);
                 return -32;
             };
         },
         -32},
    };
    const std::string table = table_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's document set the cancel flag when it went.
        SetUnloadCancel(false);
        CInformixDoc doc;
        Hook(doc);
        c.prepare(doc);
        CSString file;
        EXPECT_EQ(Unload(doc, table_, file, true), c.expected);
        EXPECT_EQ(UnlFiles(tmp_.path()), std::vector<std::string>());
        EXPECT_EQ(doc_test::Ids(conn_, table), (std::vector<int>{1, 2, 3, 4, 5, 6}));
        // Back to the working set-up for the next case.
        table_ = table;
        g_hooks = Hooks();
        UseRegistry(Connection(), "start_time");
    }
    // A failed connect logs its code, never the connection text.
    EXPECT_EQ(Log().find(password), std::string::npos);
    EXPECT_NE(Log().find("CInformixDoc::OpenDataBase()"), std::string::npos);
}

TEST_P(InformixDocTest, AHundredColumnsAndAHundredRowsUnloadFully) {
    // A hundred columns: the row reader's 100 is a whole row, not the end of the rows.
    const std::string wide = Table("wide");
    std::string columns = "start_time TIMESTAMP";
    std::string names = "start_time";
    std::string values = "?";
    std::string line = "2009-03-05 08:00:00|";
    // Starts at 1: 99 numbers and start_time make exactly 100 columns.
    for (int i = 1; i < 100; ++i) {
        columns += ", c" + std::to_string(i) + " INTEGER";
        names += ", c" + std::to_string(i);
        values += ", " + std::to_string(i);
        line += std::to_string(i) + "|";
    }
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + wide + " (" + columns + ")"), "");
    {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt);
        std::string sql = "INSERT INTO " + wide + " (" + names + ") VALUES (" + values + ")";
        // The timestamp is bound as a parameter, as in InsertCalls, while the numbers stand in the
        // statement as literals.
        SQL_TIMESTAMP_STRUCT ts = {2009, 3, 5, 8, 0, 0, 0};
        SQLLEN ind = 0;
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                         &ts, 0, &ind);
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS)));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    CInformixDoc doc;
    CSString file;
    ASSERT_EQ(Unload(doc, wide, file, false), 1);
    EXPECT_EQ(ReadText(tmp_ / "ama/05_03_09.unl"), line + "\r\n");

    // Exactly a hundred rows: the count, apart from "no rows".
    const std::string many = Table("many");
    ASSERT_EQ(conn_.Exec("CREATE TABLE " + many +
                         " (id INTEGER NOT NULL, number VARCHAR(400), start_time TIMESTAMP, "
                         "end_time TIMESTAMP, duration INTEGER)"),
              "");
    std::vector<Call> hundred;
    for (int i = 0; i < 100; ++i) {
        // One call a minute from 00:00 to 01:39, all inside the window.
        hundred.push_back(
            {i + 1, "n", Time(2009, 3, 5, i / 60, i % 60, 0), Time(2009, 3, 5, 12, 0, 0), 1});
    }
    ASSERT_EQ(InsertCalls(conn_, many, hundred), "");
    win32::RecordingWindow wait;
    CSString file2;
    ASSERT_EQ(Unload(doc, many, file2, true, wait.Handle()), 100);
    // The wide table's file of the same day, written above, already holds the plain name.
    EXPECT_STREQ(file2.GetText(), "ama\\05_03_09_0.unl");
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09_0.unl")).size(), 100u);
    EXPECT_EQ(doc_test::Ids(conn_, many), std::vector<int>());
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
    std::vector<win32::RecordingWindow::Message> progress = wait.Messages(kProgress);
    ASSERT_FALSE(progress.empty());
    // Twice the rows before each row, posted when it grew by more than 2.
    EXPECT_EQ(progress.back().wParam, 196u);
}

// The header read adds the time column that the select needs; the rows keep the list's fields.
TEST_P(InformixDocTest, AFieldListWithoutTheTimeColumn) {
    CInformixDoc doc;
    CSString file;
    // The delete still has to work by start_time although the list leaves it out. The NULL
    // duration of row 6 is written as 0.
    ASSERT_EQ(Unload(doc, table_, file, true, nullptr, "id, duration"), 4);
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")),
              (std::multiset<std::string>{"1|60|", "2|300|", "3|10|", "6|0|"}));
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{4, 5}));
}

TEST_P(InformixDocTest, AnEmptyFolderOrATableThatIsNoPlainNameIsRefused) {
    CInformixDoc doc;
    CSString file;
    EXPECT_EQ(Unload(doc, table_, file, true, nullptr, "*", ""), -6);
    EXPECT_NE(Log().find("AMAUnload()\tthe folder is empty"), std::string::npos);
    EXPECT_EQ(Unload(doc, table_ + "; DROP TABLE " + table_, file, true), -6);
    EXPECT_EQ(Unload(doc, table_ + " WHERE 1=1 OR id", file, true), -6);
    EXPECT_EQ(Unload(doc, "a.b.c", file, true), -6);
    EXPECT_EQ(UnlFiles(tmp_.path()), std::vector<std::string>());
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // A table named with its owner (schema) is a plain name.
    const std::string owner = IsPg()        ? "public."
                              : IsMariaDb() ? Connection().second + "."
                                            : "main.";
    EXPECT_EQ(Unload(doc, owner + table_, file, false), 4);
}

// Without a delete operation the unload still writes its file; nothing is deleted.
TEST_P(InformixDocTest, AMissingDeleteIsSkipped) {
    CInformixDoc doc;
    // Unlike an absent Fetch or SelectWhereDate, which gives -6, an absent delete does not fail
    // the unload, even though del is set.
    doc.m_Record.m_Entries.DeleteWhereDate = nullptr;
    doc.m_Record.m_Entries.DisConnect = nullptr;
    CSString file;
    ASSERT_EQ(Unload(doc, table_, file, true), 4);
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")), windowLines_);
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_P(InformixDocTest, TheExportWritesTheRowsItReadAndDeletesOnlyThose) {
    CInformixDoc doc;
    ASSERT_GE(doc.OpenDataBase(table_.c_str()), 0);
    ASSERT_GE(doc.m_Record.InitSQLHeader("id, start_time", table_.c_str()), 0);
    const std::string path = tmp_ / "stat.unl";
    SYSTEMTIME from = kFrom;
    SYSTEMTIME to = kTo;
    // The delete carries the select's condition: row 2 is neither written nor deleted.
    ASSERT_EQ(doc.ExportWhereDate("id, start_time", "id|start_time|\r\n", path.c_str(),
                                  "AND id <> 2", "start_time", &from, &to, true, nullptr),
              3);
    EXPECT_EQ(Lines(ReadText(path)),
              (std::multiset<std::string>{"id|start_time|", "1|2009-03-05 00:00|",
                                          "3|2009-03-05 23:59|", "6|2009-03-05 12:00|"}));
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{2, 4, 5}));

    // None left in the window but row 2, which the condition keeps out: no new file, and the
    // file of the first export is left as it was.
    EXPECT_EQ(doc.ExportWhereDate("id, start_time", "h\r\n", path.c_str(), "AND id <> 2",
                                  "start_time", &from, &to, true, nullptr),
              0);
    EXPECT_EQ(UnlFiles(tmp_.path()), std::vector<std::string>{path});
    EXPECT_EQ(Lines(ReadText(path)).size(), 4u);
    // An export of rows never writes over a file of that name; nothing is deleted.
    ASSERT_GE(doc.m_Record.InitSQLHeader("id, start_time", table_.c_str()), 0);
    EXPECT_EQ(doc.ExportWhereDate("id, start_time", "h\r\n", path.c_str(), "", "start_time", &from,
                                  &to, true, nullptr),
              -5);
    EXPECT_EQ(Lines(ReadText(path)).size(), 4u);
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{2, 4, 5}));
    ASSERT_EQ(DeleteFileA(path.c_str()), TRUE);

    // An AMA unload after the export reads its timestamps with seconds again.
    CSString file;
    ASSERT_EQ(Unload(doc, table_, file, false), 1);
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")),
              (std::multiset<std::string>{*std::next(windowLines_.begin())}));
}

TEST_P(InformixDocTest, AnExportThatDoesNotCompleteLeavesNoFileAndDeletesNothing) {
    struct Case {
        const char* name;
        // Takes no document, since these cases change nothing but the callbacks in g_hooks.
        std::function<void()> prepare;
        int expected;
    };
    // A failed select gives -64 here, where AMAUnload passes on the -1. The other codes are the
    // same in both.
    const Case cases[] = {
        {"the select fails", [] { g_hooks.onSelect = [](int) { return -1; }; }, -64},
        {"cancelled between rows", CancelAtSecondFetch, kUnloadCancelled},
        {"a row is read short",
         [] { g_hooks.onRow = [](int n, int r) { return n == 2 ? r - 1 : r; }; }, -8},
        {"a fetch fails", [] { g_hooks.onFetch = [](int n, int r) { return n == 3 ? -1 : r; }; },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUnloadCancel(false);
        CInformixDoc doc;
        Hook(doc);
        ASSERT_GE(doc.OpenDataBase(table_.c_str()), 0);
        ASSERT_GE(doc.m_Record.InitSQLHeader("id, start_time", table_.c_str()), 0);
        // Runs after the connect and the header read, so the staged failure hits the export
        // itself.
        c.prepare();
        const std::string path = tmp_ / "stat.unl";
        SYSTEMTIME from = kFrom;
        SYSTEMTIME to = kTo;
        EXPECT_EQ(doc.ExportWhereDate("id, start_time", "id|start_time|\r\n", path.c_str(), "",
                                      "start_time", &from, &to, true, nullptr),
                  c.expected);
        EXPECT_EQ(UnlFiles(tmp_.path()), std::vector<std::string>());
        EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{1, 2, 3, 4, 5, 6}));
        // Clears the callbacks and the fetch count, so that the next case counts its fetches from
        // 1.
        g_hooks = Hooks();
    }
}

KV_ON_THREE_DRIVERS(InformixDocTest);

// ---- Faults at every point of an unload that deletes, and the rerun after them ----

// count calls in the window of 5 March (ids 1..count, one a minute from midnight, each 30
// seconds long) and two after it (ids 100000, 100001); lines maps each window call's unl line to
// its id.
std::vector<Call> WindowCalls(int count, std::map<std::string, int>& lines) {
    std::vector<Call> calls;
    lines.clear();
    auto text = [](const SYSTEMTIME& t) {
        char s[64];
        snprintf(s, sizeof(s), "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                 t.wMinute, t.wSecond);
        return std::string(s);
    };
    for (int i = 1; i <= count; ++i) {
        const SYSTEMTIME start = Time(2009, 3, 5, i / 60, i % 60, 0);
        const SYSTEMTIME end = Time(2009, 3, 5, i / 60, i % 60, 30);
        calls.push_back({i, "n" + std::to_string(i), start, end, 30});
        lines[std::to_string(i) + "|n" + std::to_string(i) + "|" + text(start) + "|" + text(end) +
              "|30|"] = i;
    }
    calls.push_back({100000, "n100000", Time(2009, 3, 6, 0, 0, 0), Time(2009, 3, 6, 0, 1, 0), 60});
    calls.push_back(
        {100001, "n100001", Time(2009, 3, 4, 23, 59, 59), Time(2009, 3, 5, 0, 1, 0), 60});
    return calls;
}

// A point of an unload that deletes where a fault is injected.
struct Fault {
    std::string name;
    // Sets the fault up on the document (its hooks are in place).
    std::function<void(CInformixDoc&)> arm;
    // The faulted unload's result; kAllRows: the rows of the window.
    int expected;
    // The fault kills the process: the unload runs in a child process.
    bool kill;
};
const int kAllRows = 1000000;

class InformixDocFaultTest : public InformixDocTest {
  protected:
    void SetUp() override {
        InformixDocTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        faults_ = Table("faults");
        ASSERT_EQ(conn_.Exec("CREATE TABLE " + faults_ +
                             " (id INTEGER NOT NULL, number VARCHAR(400), start_time "
                             "TIMESTAMP, end_time TIMESTAMP, duration INTEGER)"),
                  "");
    }

    // The fault table anew with count calls in the window; no files.
    void Refill(int count) {
        ASSERT_EQ(conn_.Exec("DELETE FROM " + faults_), "");
        ASSERT_EQ(InsertCalls(conn_, faults_, WindowCalls(count, lines_)), "");
        ASSERT_EQ(system(("rm -rf '" + (tmp_ / "ama") + "'").c_str()), 0);
    }

    // Every row of the window is in at most one complete unl file or still in the table, and no
    // unl file is cut or holds a line of no row. After a rerun (settled) every row is in one of
    // them: a row is never lost, and a work file is left only for a doubt still open.
    void ExpectInvariant(bool settled) {
        std::vector<std::string> files;
        FilesBelow(tmp_ / "ama", files);
        std::map<int, int> inUnl;
        std::map<int, int> inDoubt;
        for (const std::string& f : files) {
            const bool unl = f.size() > 4 && f.compare(f.size() - 4, 4, ".unl") == 0;
            const bool doubt = f.find(".doubtful") != std::string::npos;
            if (!unl && !doubt) {
                if (settled) {
                    EXPECT_NE(f.find(".pending"), std::string::npos) << "left over: " << f;
                }
                continue;
            }
            const std::string text = ReadText(f);
            EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                << "cut: " << f;
            for (const std::string& line : Lines(text)) {
                auto found = lines_.find(line);
                if (found == lines_.end()) {
                    ADD_FAILURE() << "not a row of the window in " << f << ": " << line;
                    continue;
                }
                ++(unl ? inUnl : inDoubt)[found->second];
            }
        }
        std::set<int> inTable;
        for (int id : doc_test::Ids(conn_, faults_)) {
            inTable.insert(id);
        }
        EXPECT_EQ(inTable.count(100000) + inTable.count(100001), 2u);
        for (const auto& line : lines_) {
            const int id = line.second;
            const int where = inUnl[id] + static_cast<int>(inTable.count(id));
            EXPECT_LE(where, 1) << "row " << id << " twice";
            if (settled) {
                EXPECT_GE(where + (inDoubt[id] > 0 ? 1 : 0), 1) << "row " << id << " lost";
                EXPECT_FALSE(inDoubt[id] > 0 && inUnl[id] > 0) << "row " << id;
            }
        }
    }

    // Runs the faulted unload (in a child process that the fault kills for a kill), checks the
    // invariant, reruns the unload without faults, checks it again: every row of the window then
    // left the table, each into exactly one file.
    void FaultAndRerun(const Fault& f) {
        SCOPED_TRACE(f.name);
        SetUnloadCancel(false);
        g_hooks = Hooks();
        if (f.kill) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                CInformixDoc doc;
                Hook(doc);
                f.arm(doc);
                CSString file;
                Unload(doc, faults_, file, true);
                _exit(3);  // the fault was not reached
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            CInformixDoc doc;
            Hook(doc);
            f.arm(doc);
            CSString file;
            const int r = Unload(doc, faults_, file, true);
            EXPECT_EQ(r, f.expected == kAllRows ? static_cast<int>(lines_.size()) : f.expected)
                << Log();
        }
        g_hooks = Hooks();
        ExpectInvariant(false);
        {
            SetUnloadCancel(false);
            CInformixDoc doc;
            CSString file;
            EXPECT_GE(Unload(doc, faults_, file, true), 0) << Log();
            settled_ = doc.m_SettledFiles;
        }
        ExpectInvariant(true);
        EXPECT_EQ(doc_test::Ids(conn_, faults_), (std::vector<int>{100000, 100001})) << Log();
    }

    // The fault cases of a window of rows rows that the driver reads batch rows at a time.
    std::vector<Fault> Faults(int rows, int batch) {
        std::vector<Fault> faults;
        // Each batch's first and last fetch, and the fetch that finds the end of the rows.
        std::vector<int> fetches;
        for (int first = 1; first <= rows; first += batch) {
            fetches.push_back(first);
            fetches.push_back(std::min(first + batch - 1, rows));
        }
        fetches.push_back(rows + 1);
        for (int n : fetches) {
            faults.push_back({"fetch " + std::to_string(n) + " fails",
                              [n](CInformixDoc&) {
                                  g_hooks.onFetch = [n](int k, int r) { return k == n ? -1 : r; };
                              },
                              -1, false});
            faults.push_back({"fetch " + std::to_string(n) + " loses the connection",
                              [n](CInformixDoc& doc) {
                                  g_hooks.onFetch = [n, &doc](int k, int r) {
                                      if (k != n) {
                                          return r;
                                      }
                                      doc.m_Record.m_Entries.DisConnect(doc.m_Record.m_nHandle);
                                      return -1;
                                  };
                              },
                              -1, false});
            faults.push_back({"killed at fetch " + std::to_string(n),
                              [n](CInformixDoc&) {
                                  g_hooks.onFetch = [n](int k, int r) {
                                      if (k == n) {
                                          raise(SIGKILL);
                                      }
                                      return r;
                                  };
                              },
                              0, true});
        }
        faults.push_back({"a row read fails",
                          [rows](CInformixDoc&) {
                              g_hooks.onRow = [rows](int k, int r) { return k == rows ? -1 : r; };
                          },
                          -1, false});
        faults.push_back({"the fetch ends early",
                          [rows](CInformixDoc&) {
                              g_hooks.onFetch = [rows](int k, int r) {
                                  return k == rows ? 100 : r;
                              };
                          },
                          kUnloadCountMismatch, false});
        faults.push_back({"the delete fails",
                          [](CInformixDoc&) { g_hooks.onDelete = [](int) { return -1; }; }, -1,
                          false});
        faults.push_back({"the delete loses the connection",
                          [](CInformixDoc& doc) {
                              g_hooks.onDelete = [&doc](int) {
                                  doc.m_Record.m_Entries.DisConnect(doc.m_Record.m_nHandle);
                                  return -1;
                              };
                          },
                          -1, false});
        faults.push_back({"the delete's count is one less",
                          [](CInformixDoc&) { g_hooks.onAffected = [](int r) { return r - 1; }; },
                          kUnloadCountMismatch, false});
        faults.push_back({"killed after the delete",
                          [](CInformixDoc&) {
                              g_hooks.onDelete = [](int r) {
                                  raise(SIGKILL);
                                  return r;
                              };
                          },
                          0, true});
        faults.push_back({"the commit fails before the database has it",
                          [](CInformixDoc& doc) {
                              g_hooks.onCommit = [&doc](int handle) {
                                  doc.m_Record.m_Entries.DisConnect(handle);
                                  return -32;
                              };
                          },
                          -32, false});
        faults.push_back({"the commit's answer is lost",
                          [](CInformixDoc& doc) {
                              g_hooks.onCommit = [&doc](int handle) {
                                  EXPECT_EQ(g_hooks.commit(handle), 0);
                                  doc.m_Record.m_Entries.DisConnect(handle);
                                  return -32;
                              };
                          },
                          kAllRows, false});
        faults.push_back({"the commit's answer is lost and the window cannot be read",
                          [rows](CInformixDoc& doc) {
                              g_hooks.onCommit = [&doc](int handle) {
                                  EXPECT_EQ(g_hooks.commit(handle), 0);
                                  doc.m_Record.m_Entries.DisConnect(handle);
                                  return -32;
                              };
                              g_hooks.onFetch = [rows](int k, int r) {
                                  return k > rows + 1 ? -1 : r;
                              };
                          },
                          kUnloadDoubtful, false});
        faults.push_back({"killed before the commit",
                          [](CInformixDoc&) {
                              g_hooks.onCommit = [](int) {
                                  raise(SIGKILL);
                                  return -32;
                              };
                          },
                          0, true});
        faults.push_back({"killed after the commit",
                          [](CInformixDoc&) {
                              g_hooks.onCommit = [](int handle) {
                                  g_hooks.commit(handle);
                                  raise(SIGKILL);
                                  return 0;
                              };
                          },
                          0, true});
        faults.push_back({"the final name is taken before the rename",
                          [this](CInformixDoc&) {
                              g_hooks.onCommit = [this](int handle) {
                                  EXPECT_EQ(mkdir((tmp_ / "ama/05_03_09.unl").c_str(), 0700), 0);
                                  return g_hooks.commit(handle);
                              };
                          },
                          -5, false});
        return faults;
    }

    std::string faults_;
    std::map<std::string, int> lines_;
    std::vector<std::string> settled_;
};

// The fault walks over every fetch batch, the delete, its count, the commit and the rename.
TEST_P(InformixDocFaultTest, EveryRowReachesExactlyOneFileThroughAnyFaultAndARerun) {
    // The PostgreSQL driver reads ten rows from the server at a time here.
    const int batch = IsPg() ? 10 : 25;
    UseRegistry(Connection(batch), "start_time");
    for (const Fault& f : Faults(25, batch)) {
        Refill(25);
        FaultAndRerun(f);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A kill at row 250 of 300, with most of the rows written: the rerun removes the work file and
// writes all rows once under the day's name.
TEST_P(InformixDocFaultTest, AKilledUnloadLeavesNoCutFileAndTheRerunWritesTheDayOnce) {
    Refill(300);
    FaultAndRerun({"killed at row 250",
                   [](CInformixDoc&) {
                       g_hooks.onFetch = [](int k, int r) {
                           if (k == 250) {
                               raise(SIGKILL);
                           }
                           return r;
                       };
                   },
                   0, true});
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")).size(), 300u);
    EXPECT_EQ(UnlFiles(tmp_ / "ama").size(), 1u);
}

// A full disk at every size the unl file and the pending mark pass through, in the AMA unload and
// in the statistics export, with and without the delete: the step fails, leaves no cut file and
// deletes nothing, and the rerun with space again writes every row once. The disk fills up for
// the unloading process only (no file of it grows past the limit): a database server of its own
// goes on writing.
TEST_P(InformixDocFaultTest, AFullDiskAtAnySizeOfTheFileOrTheMarkLosesNoRow) {
    struct Case {
        const char* name;
        bool del;
        bool exports;  // the statistics export, else the AMA unload
    };
    const Case cases[] = {{"unload with the delete", true, false},
                          {"unload without the delete", false, false},
                          {"export with the delete", true, true},
                          {"export without the delete", false, true}};
    const char kHeader[] = "id|start_time|\r\n";
    auto Run = [this, &kHeader](CInformixDoc& doc, const Case& c) {
        if (!c.exports) {
            CSString file;
            return Unload(doc, faults_, file, c.del);
        }
        if (doc.OpenDataBase(faults_.c_str()) < 0 ||
            doc.m_Record.InitSQLHeader("id, start_time", faults_.c_str()) < 0) {
            return -1000;
        }
        const std::string path = tmp_ / "ama/05_03_09.unl";
        SYSTEMTIME from = kFrom;
        SYSTEMTIME to = kTo;
        return doc.ExportWhereDate("id, start_time", kHeader, path.c_str(), "", "start_time", &from,
                                   &to, c.del, nullptr);
    };
    const std::string mark = tmp_ / "ama/~tmp.05_03_09.unl.pending";
    const std::string unl = tmp_ / "ama/05_03_09.unl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sizes of a run where nothing fails: its file, and its mark while the delete runs.
        Refill(2);
        ASSERT_EQ(mkdir((tmp_ / "ama").c_str(), 0755), 0);
        SetUnloadCancel(false);
        size_t markSize = 0;
        {
            CInformixDoc doc;
            Hook(doc);
            g_hooks.onDelete = [&](int r) {
                markSize = ReadText(mark).size();
                return r;
            };
            ASSERT_EQ(Run(doc, c), 2) << Log();
            g_hooks = Hooks();
        }
        const std::string whole = ReadText(unl);
        ASSERT_GT(whole.size(), 0u);
        ASSERT_TRUE(!c.del || markSize > whole.size()) << "the mark is cut after the file is whole";
        // Inside the file (its first bytes, a row, its last line end) and, with the delete, inside
        // the mark written after it.
        const size_t n = whole.size();
        std::vector<size_t> limits = {0, 1, n / 2, n - 2, n - 1};
        if (c.del) {
            limits.insert(limits.end(), {n, n + 1, (n + markSize) / 2, markSize - 2, markSize - 1});
        }
        for (size_t limit : limits) {
            SCOPED_TRACE(limit);
            Refill(2);
            ASSERT_EQ(mkdir((tmp_ / "ama").c_str(), 0755), 0);
            fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                FileSizeLimit full(limit);
                CInformixDoc doc;
                _exit(Run(doc, c) < 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not a failure";
            std::vector<std::string> left;
            FilesBelow(tmp_ / "ama", left);
            EXPECT_EQ(left, std::vector<std::string>()) << "a file of the failed run";
            EXPECT_EQ(doc_test::Ids(conn_, faults_).size(), lines_.size() + 2);
            SetUnloadCancel(false);
            CInformixDoc doc;
            EXPECT_EQ(Run(doc, c), 2) << Log();
            EXPECT_EQ(ReadText(unl), whole);
            if (c.del) {
                EXPECT_EQ(doc_test::Ids(conn_, faults_), (std::vector<int>{100000, 100001}));
            }
            if (c.del && !c.exports) {
                ExpectInvariant(true);
            }
            if (HasFailure()) {
                return;
            }
        }
    }
}

// A commit whose answer is lost and whose window cannot be read keeps its rows in a doubtful
// file that is not handed on; the next unload settles it and hands the file on under its name.
TEST_P(InformixDocFaultTest, ADoubtfulFileIsSettledByTheNextUnload) {
    Refill(25);
    std::vector<Fault> faults = Faults(25, 25);
    auto doubtful = std::find_if(faults.begin(), faults.end(), [](const Fault& f) {
        return f.name == "the commit's answer is lost and the window cannot be read";
    });
    ASSERT_NE(doubtful, faults.end());
    {
        CInformixDoc doc;
        Hook(doc);
        doubtful->arm(doc);
        CSString file;
        EXPECT_EQ(Unload(doc, faults_, file, true), kUnloadDoubtful);
        EXPECT_STREQ(file.GetText(), "ama\\05_03_09.unl.doubtful");
    }
    g_hooks = Hooks();
    EXPECT_EQ(UnlFiles(tmp_ / "ama"), std::vector<std::string>());
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl.doubtful")).size(), 25u);
    EXPECT_NE(Log().find("may be unloaded twice"), std::string::npos) << Log();
    SetUnloadCancel(false);
    CInformixDoc doc;
    CSString file;
    EXPECT_EQ(Unload(doc, faults_, file, true), 0);
    EXPECT_EQ(doc.m_SettledFiles, std::vector<std::string>{"ama\\05_03_09.unl"});
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl")).size(), 25u);
    ExpectInvariant(true);
    std::vector<std::string> all;
    FilesBelow(tmp_ / "ama", all);
    EXPECT_EQ(all.size(), 1u);
}

// The commit's answer is lost and one of the written rows is back at the source when the window
// is read: no read can tell, and the file keeps its rows under its doubtful name for good.
TEST_P(InformixDocFaultTest, ARowBackAtTheSourceLeavesTheFileDoubtful) {
    Refill(25);
    CInformixDoc doc;
    Hook(doc);
    g_hooks.onCommit = [&](int handle) {
        EXPECT_EQ(g_hooks.commit(handle), 0);
        doc.m_Record.m_Entries.DisConnect(handle);
        std::map<std::string, int> lines;
        EXPECT_EQ(InsertCalls(conn_, faults_, {WindowCalls(25, lines)[0]}), "");
        return -32;
    };
    CSString file;
    EXPECT_EQ(Unload(doc, faults_, file, true), kUnloadDoubtful);
    EXPECT_STREQ(file.GetText(), "ama\\05_03_09.unl.doubtful");
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl.doubtful")).size(), 25u);
    EXPECT_NE(Log().find("may be unloaded twice"), std::string::npos) << Log();
    // No mark is left: the next unload leaves the file alone and takes the row that is back.
    g_hooks = Hooks();
    CInformixDoc next;
    CSString again;
    EXPECT_EQ(Unload(next, faults_, again, true), 1);
    EXPECT_EQ(next.m_SettledFiles, std::vector<std::string>());
    EXPECT_EQ(Lines(ReadText(tmp_ / "ama/05_03_09.unl.doubtful")).size(), 25u);
    EXPECT_EQ(doc_test::Ids(conn_, faults_), (std::vector<int>{100000, 100001}));
}

KV_ON_THREE_DRIVERS(InformixDocFaultTest);

// Through a proxy that cuts the PostgreSQL connection right after it passed a statement on.
class InformixDocProxyTest : public InformixDocFaultTest {
  protected:
    void SetUp() override {
        InformixDocFaultTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::string text = odbc_test::ConnectionText(GetParam());
        ASSERT_TRUE(proxy_.Start(std::stoi(doc_test::Attribute(text, "Port"))));
        std::string proxied = doc_test::WithAttribute(text, "Port", std::to_string(proxy_.Port()));
        proxied = doc_test::WithAttribute(proxied, "SSLmode", "disable");
        std::string part1;
        std::string part2;
        doc_test::SplitConnection(proxied, "UseDeclareFetch=1;Fetch=10", part1, part2);
        UseRegistry({part1, part2}, "start_time");
    }
    doc_test::CuttingProxy proxy_;
};

TEST_P(InformixDocProxyTest, ACutConnectionLosesNoRow) {
    struct Case {
        const char* word;  // the statement after which the connection is cut
        int expected;
    };
    // The server commits but its answer is lost: the read of the window settles it as committed.
    // A cut after the delete rolls it back.
    const Case cases[] = {{"COMMIT", 25}, {"DELETE", -1}};
    for (const Case& c : cases) {
        Refill(25);
        FaultAndRerun({std::string("cut after ") + c.word,
                       [&](CInformixDoc&) {
                           g_hooks.onDelete = [&](int r) {
                               proxy_.Arm(c.word);
                               return r;
                           };
                           if (std::string(c.word) == "DELETE") {
                               g_hooks.onDelete = nullptr;
                               proxy_.Arm(c.word);
                           }
                       },
                       c.expected, false});
        EXPECT_TRUE(proxy_.Cut()) << c.word;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, InformixDocProxyTest, ::testing::Values("pg"),
                         odbc_test::DriverName);

// Needs no database: the naming works on the file system alone, so these tests run once and not
// per driver.
class UniqueNameTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    TempFolder tmp_;
};

TEST_F(UniqueNameTest, TheFirstFreeVariantBesideTheName) {
    CInformixDoc doc;
    CSString result;
    // The folder "ama" does not exist yet; with no file in the way the path comes back as given.
    EXPECT_EQ(doc.MakeUniqueFileName("ama\\05_03_09.unl", result), 0);
    EXPECT_STREQ(result.GetText(), "ama\\05_03_09.unl");
    ASSERT_EQ(mkdir((tmp_ / "ama").c_str(), 0700), 0);
    ASSERT_TRUE(WriteText(tmp_ / "ama/05_03_09.unl", "x"));
    EXPECT_EQ(doc.MakeUniqueFileName("ama\\05_03_09.unl", result), 0);
    EXPECT_STREQ(result.GetText(), "ama\\05_03_09_0.unl");
    ASSERT_TRUE(WriteText(tmp_ / "ama/05_03_09_0.unl", "x"));
    // Names are compared without regard to case, as on Windows: both lower-case files count as
    // taken, so the first free number is 1. The result keeps the caller's spelling.
    EXPECT_EQ(doc.MakeUniqueFileName("AMA\\05_03_09.UNL", result), 1);
    EXPECT_STREQ(result.GetText(), "AMA\\05_03_09_1.UNL");
}

TEST_F(UniqueNameTest, APathThatDoesNotFitIsRefusedNotCut) {
    CInformixDoc doc;
    // An existing file whose variant would need more than a path holds.
    const std::string folder(200, 'f');
    ASSERT_EQ(mkdir((tmp_ / folder).c_str(), 0700), 0);
    // The path comes to 200 + 1 + 55 + 4 = 260 characters, and "_0" would add two more. Folder and
    // file name each stay below the usual limit of 255 for one name, so the file itself can be
    // created.
    const std::string name(55, 'n');
    ASSERT_TRUE(WriteText(tmp_ / (folder + "/" + name + ".unl"), "x"));
    // A value set beforehand shows that a refused call leaves the result untouched, rather than
    // handing back a shortened path.
    CSString result("kept");
    const std::string path = folder + "\\" + name + ".unl";
    EXPECT_LT(doc.MakeUniqueFileName(path.c_str(), result), 0);
    EXPECT_STREQ(result.GetText(), "kept");
}

}  // namespace
