// The statistics unload on SQLite and PostgreSQL: time slices, files named by their ends, group
// markers, the group's condition in the delete and the clean-up of old files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "odbc/odbc_test_support.h"
#include "platform/vantilo/dates.h"
#include "platform/win32/clock.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"
#include "unload/doc_test_support.h"
#include "unload/informix_doc.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

using namespace win32::testing_support;

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);
const bool kLibrary = setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1) == 0;
const bool kZone = setenv("TZ", "MSK-3", 1) == 0;

SYSTEMTIME At(int day, int hour, int minute, int second = 0) {
    SYSTEMTIME st = {};
    st.wYear = 2009;
    st.wMonth = 3;
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

struct Stat {
    int id;
    int group;
    SYSTEMTIME stamp;
};

// Inserts rows through parameters, so that the driver stores the timestamps in its own form.
std::string Insert(odbc_test::Connection& conn, const std::string& table,
                   const std::vector<Stat>& rows) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, &stmt);
    std::string sql = "INSERT INTO " + table + " (id, grp, stamp, value) VALUES (?, ?, ?, ?)";
    SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS);
    std::string error;
    for (const Stat& s : rows) {
        SQLINTEGER id = s.id;
        std::string group = std::to_string(s.group);
        SQLINTEGER value = s.id * 100;
        SQL_TIMESTAMP_STRUCT ts = {};
        ts.year = static_cast<SQLSMALLINT>(s.stamp.wYear);
        ts.month = s.stamp.wMonth;
        ts.day = s.stamp.wDay;
        ts.hour = s.stamp.wHour;
        ts.minute = s.stamp.wMinute;
        ts.second = s.stamp.wSecond;
        SQLLEN none = 0;
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &none);
        SQLLEN text = SQL_NTS;
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &group[0], 0,
                         &text);
        SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                         &ts, 0, &none);
        SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, &none);
        SQLRETURN rc = SQLExecute(stmt);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            error = "insert " + std::to_string(s.id) + " failed";
            break;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return error;
}

// The names in a folder, sorted (none for a missing folder).
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The select of the record set, replaced by a test; g_select is the library's own.
int (*g_select)(int, const char*, const char*, const char*, const char*, SYSTEMTIME*,
                SYSTEMTIME*) = nullptr;
// Fails the select of the group whose type value is 1; the others run.
int SelectFailingForGroup1(int handle, const char* columns, const char* table, const char* suffix,
                           const char* column, SYSTEMTIME* from, SYSTEMTIME* to) {
    if (std::string(suffix).find("grp='1' AND") != std::string::npos) {
        return -1;
    }
    return g_select(handle, columns, table, suffix, column, from, to);
}

class StatUnloadTest : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kLibrary && kZone);
        tzset();
        SetUnloadCancel(false);
        odbc_test::DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tmp_.ok());
        table_ = Table("stat");
        ASSERT_EQ(
            conn_.Exec("CREATE TABLE " + table_ +
                       " (id INTEGER NOT NULL, grp VARCHAR(10), stamp TIMESTAMP, value INTEGER)"),
            "");
        Fill();
        ASSERT_EQ(system("mkdir -p rtdb/config"), 0);
        // A value with quotes stays one literal: it matches no row and breaks no statement.
        ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/StatGroups.unl",
                              "INJ|1' OR '1'='1|abc.unl|\r\nABC|1|abc.unl|\r\nXYZ|'2'|xyz.unl|\r\n"
                              "QQQ|3|missing.unl|\r\n"));
        ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/abc.unl", "id|Id|\r\nvalue|Value|\r\n"));
        ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/xyz.unl", "value|Value|\r\nstamp|Stamp|\r\n"));
        UseRegistry(30, 0);
    }
    void TearDown() override {
        win32::ResetClock();
        odbc_test::DriverTest::TearDown();
    }

    // The rows of the statistics table, anew.
    void Fill() {
        ASSERT_EQ(conn_.Exec("DELETE FROM " + table_), "");
        // Group 1 (ABC) has a row in each of the four 30-minute slices of 10:00..12:00, two on
        // slice boundaries (10:10 and 10:40), and rows outside the window; group 2 (XYZ) two
        // rows; group 3's column file is missing, so its row stays.
        ASSERT_EQ(Insert(conn_, table_,
                         {{1, 1, At(5, 10, 10)},
                          {2, 1, At(5, 10, 39, 59)},
                          {3, 1, At(5, 10, 40)},
                          {4, 1, At(5, 11, 20)},
                          {5, 1, At(5, 12, 9, 59)},
                          {6, 1, At(5, 12, 10)},
                          {7, 1, At(5, 9, 0)},
                          {8, 2, At(5, 10, 15)},
                          {9, 2, At(5, 11, 50)},
                          {10, 3, At(5, 10, 20)}}),
                  "");
    }

    void UseRegistry(int minutes, int hours) {
        char numbers[120];
        snprintf(numbers, sizeof(numbers),
                 "\"IVC Stat Min\"=dword:%08x\r\n\"IVC Stat Hours\"=dword:%08x\r\n", minutes,
                 hours);
        std::string text =
            "REGEDIT4\r\n\r\n" +
            doc_test::InformixSection(odbc_test::ConnectionText(GetParam()),
                                      IsPg() ? "UseDeclareFetch=1;Fetch=10000" : "StepAPI=1") +
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Stat Manager]\r\n"
            "\"Stat Export Path\"=\"stat\"\r\n\"Stat IVC Path\"=\"ivcstat\"\r\n" +
            numbers + "\"Stat result table\"=\"" + table_ +
            "\"\r\n\"stat type field\"=\"grp\"\r\n\"stat time field\"=\"stamp\"\r\n";
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", text));
    }

    // The statistics step over 2009-03-05 from..to, bit 0x10 (delete) with del.
    int Unload(SYSTEMTIME from, SYSTEMTIME to, bool del,
               const std::function<void(CAMAManager&)>& prepare = nullptr) {
        CAMAManager m;
        SetUnloadCancel(false);  // as a run does; the last manager's document set it
        m.m_nMask = del ? 0x4 | 0x10 : 0x4;
        if (prepare) {
            prepare(m);
        }
        return m.StatUnload(&from, &to, "Stat Export Path");
    }
    std::string Read(const std::string& rel) const { return ReadText(tmp_ / rel); }
    std::string Log() const { return Read("Log/DravolinUnloadLog.txt"); }

    TempFolder tmp_;
    TestRegistry registry_;
    std::string table_;
};

TEST_P(StatUnloadTest, SlicesAreNamedByTheirEndsAndTheDeleteKeepsToTheGroup) {
    ASSERT_GE(Unload(At(5, 10, 0), At(5, 12, 0), true), 0) << Log();
    EXPECT_EQ(Names(tmp_ / "stat"),
              (std::vector<std::string>{"ABC09_03_05103000.unl", "ABC09_03_05110000.unl",
                                        "ABC09_03_05113000.unl", "ABC09_03_05120000.unl",
                                        "XYZ09_03_05103000.unl", "XYZ09_03_05120000.unl"}));
    // Each slice holds its start and leaves out its end: the rows stamped 10:10 and 10:40 are
    // each in one file.
    EXPECT_EQ(Read("stat/ABC09_03_05103000.unl"), "Id|Value|\r\n1|100|\r\n2|200|\r\n");
    EXPECT_EQ(Read("stat/ABC09_03_05110000.unl"), "Id|Value|\r\n3|300|\r\n");
    EXPECT_EQ(Read("stat/ABC09_03_05113000.unl"), "Id|Value|\r\n4|400|\r\n");
    EXPECT_EQ(Read("stat/ABC09_03_05120000.unl"), "Id|Value|\r\n5|500|\r\n");
    EXPECT_EQ(Read("stat/XYZ09_03_05103000.unl"), "Value|Stamp|\r\n800|2009-03-05 10:15|\r\n");
    EXPECT_EQ(Read("stat/XYZ09_03_05120000.unl"), "Value|Stamp|\r\n900|2009-03-05 11:50|\r\n");
    // One marker per group; only the exported rows are gone at the source.
    EXPECT_EQ(Names(tmp_ / "rtdb/last"),
              (std::vector<std::string>{"ABC09_03_05120000.unl", "XYZ09_03_05120000.unl"}));
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{6, 7, 10}));
    const std::string log = Log();
    EXPECT_NE(log.find("Данные выгружены : stat\\ABC09_03_05103000.unl"), std::string::npos);
    EXPECT_NE(log.find("В Информиксе нет данных : INJ"), std::string::npos);
    EXPECT_NE(log.find("File not exist\trtdb\\config\\missing.unl"), std::string::npos);
}

TEST_P(StatUnloadTest, TheSliceLengthComesFromHoursAndMinutesOfAtLeast15) {
    struct Case {
        int minutes;
        int hours;
        int endHour;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {5, 0, 11, {"ABC09_03_05101500.unl", "ABC09_03_05103000.unl", "ABC09_03_05104500.unl"}},
        {0, 1, 12, {"ABC09_03_05111500.unl"}},  // 1 h 0 min is 1 h 15 min
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        ASSERT_EQ(system("rm -rf stat rtdb/last"), 0);
        UseRegistry(c.minutes, c.hours);
        ASSERT_GE(Unload(At(5, 10, 0), At(5, c.endHour, 0), false), 0) << Log();
        std::vector<std::string> abc;
        for (const std::string& n : Names(tmp_ / "stat")) {
            if (n.compare(0, 3, "ABC") == 0) {
                abc.push_back(n);
            }
        }
        EXPECT_EQ(abc, c.files);
    }
    EXPECT_EQ(Read("stat/ABC09_03_05111500.unl"),
              "Id|Value|\r\n1|100|\r\n2|200|\r\n3|300|\r\n4|400|\r\n");
}

// The export continues from the group's marker; a group without one starts at the current hour
// of the previous day.
TEST_P(StatUnloadTest, TheIvcUnloadContinuesFromTheMarkers) {
    ASSERT_EQ(system("mkdir -p rtdb/last && touch rtdb/last/ABC09_03_05110000.unl "
                     "rtdb/last/ABC09_03_05100000.unl"),
              0);
    win32::SetClock(gfArg2time_t(2009, 3, 5, 12, 5, 0));
    CAMAManager m;
    SetUnloadCancel(true);  // left by an earlier run: the host's own call is not stopped by it
    ASSERT_GE(m.StatIVCUnload(), 0) << Log();
    EXPECT_EQ(Names(tmp_ / "ivcstat"),
              (std::vector<std::string>{"ABC09_03_05113000.unl", "ABC09_03_05120000.unl",
                                        "XYZ09_03_05103000.unl", "XYZ09_03_05120000.unl"}));
    EXPECT_EQ(Read("ivcstat/ABC09_03_05113000.unl"), "Id|Value|\r\n4|400|\r\n");
    EXPECT_EQ(Names(tmp_ / "rtdb/last"),
              (std::vector<std::string>{"ABC09_03_05120000.unl", "XYZ09_03_05120000.unl"}));
    // Nothing is deleted without bit 0x10.
    EXPECT_EQ(doc_test::Ids(conn_, table_).size(), 10u);
}

// A run that continues from a marker begins where the last slice ended, also with slices that do
// not divide the hour: every row of the group is in exactly one file over both runs.
TEST_P(StatUnloadTest, AContinuedRunBeginsWhereTheLastSliceEnded) {
    UseRegistry(20, 0);
    ASSERT_GE(Unload(At(5, 10, 0), At(5, 10, 40), false), 0) << Log();
    const std::vector<std::string> markers = Names(tmp_ / "rtdb/last");
    EXPECT_NE(std::find(markers.begin(), markers.end(), "ABC09_03_05104000.unl"), markers.end());
    SYSTEMTIME marker = {};
    ASSERT_GE(Unload(marker, At(5, 12, 0), false), 0) << Log();
    std::vector<std::string> ids;
    for (const std::string& n : Names(tmp_ / "stat")) {
        if (n.compare(0, 3, "ABC") != 0) {
            continue;
        }
        const std::string text = Read("stat/" + n);
        size_t at = text.find("\r\n");  // after the header line
        while (at != std::string::npos && at + 2 < text.size()) {
            const size_t end = text.find("\r\n", at + 2);
            ids.push_back(text.substr(at + 2, text.find('|', at + 2) - at - 2));
            at = end;
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// A failure is not "no data": the first negative result is the step's, the failed slice is not
// marked and nothing of it is deleted.
TEST_P(StatUnloadTest, AFailedSelectOrRenameFailsTheStep) {
    struct Case {
        const char* name;
        std::function<void(CAMAManager&)> prepare;
        int expected;
    };
    const Case cases[] = {
        {"the select of ABC fails",
         [](CAMAManager& m) {
             g_select = m.m_pDoc->m_Record.m_Entries.SelectWhereDate;
             m.m_pDoc->m_Record.m_Entries.SelectWhereDate = SelectFailingForGroup1;
         },
         -64},
        {"the first slice of ABC cannot take its name",
         [this](CAMAManager&) {
             ASSERT_EQ(system("mkdir -p stat"), 0);
             ASSERT_TRUE(WriteText(tmp_ / "stat/ABC09_03_05103000.unl", "earlier"));
         },
         -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system("rm -rf stat rtdb/last Log"), 0);
        Fill();
        EXPECT_EQ(Unload(At(5, 10, 0), At(5, 12, 0), true, c.prepare), c.expected);
        const std::vector<std::string> files = Names(tmp_ / "stat");
        // Group ABC stopped at its first slice; XYZ was still exported.
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [](const std::string& n) { return n.compare(0, 3, "ABC") == 0; }),
                  c.expected == -5 ? 1 : 0);
        EXPECT_EQ(Names(tmp_ / "rtdb/last"), (std::vector<std::string>{"XYZ09_03_05120000.unl"}))
            << Log();
        EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 10}));
        const std::string log = Log();
        EXPECT_EQ(log.find("В Информиксе нет данных : ABC"), std::string::npos) << log;
        EXPECT_NE(log.find("\tStatUnload\tstat"), std::string::npos) << log;
    }
    EXPECT_EQ(Read("stat/ABC09_03_05103000.unl"), "earlier");
}

// A marker past the window's end (year 2099) stops its group with a log line naming it; the
// other groups go on, and the group's rows are neither exported again nor deleted.
TEST_P(StatUnloadTest, AMarkerPastTheWindowExportsNothingOfItsGroupAndSaysSo) {
    ASSERT_EQ(system("mkdir -p rtdb/last && touch rtdb/last/ABC99_03_05110000.unl"), 0);
    win32::SetClock(gfArg2time_t(2009, 3, 5, 12, 5, 0));
    CAMAManager m;
    m.m_nMask = 0x4 | 0x10;
    ASSERT_GE(m.StatIVCUnload(), 0) << Log();
    EXPECT_EQ(Names(tmp_ / "ivcstat"),
              (std::vector<std::string>{"XYZ09_03_05103000.unl", "XYZ09_03_05120000.unl"}));
    EXPECT_EQ(Names(tmp_ / "rtdb/last"),
              (std::vector<std::string>{"ABC99_03_05110000.unl", "XYZ09_03_05120000.unl"}));
    EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 10}));
    const std::string log = Log();
    EXPECT_NE(log.find("\t-9\tDateFromLatestFile()\tStatUnload() the last exported slice is later "
                       "than the end of the window, nothing is exported: "
                       "rtdb\\last\\ABC99_03_05110000.unl"),
              std::string::npos)
        << log;
    // Once the marker is put right, the group continues from it.
    ASSERT_EQ(system("rm rtdb/last/ABC99_03_05110000.unl && "
                     "touch rtdb/last/ABC09_03_05110000.unl"),
              0);
    ASSERT_GE(m.StatIVCUnload(), 0) << Log();
    EXPECT_EQ(Read("ivcstat/ABC09_03_05113000.unl"), "Id|Value|\r\n4|400|\r\n");
}

// A column file may name only columns: a list that carries more SQL is refused with a log line
// and skips its group (nothing exported, nothing deleted); names qualified by a table and blanks
// around names pass.
TEST_P(StatUnloadTest, AColumnFileThatNamesAnythingButColumnsIsRefused) {
    struct Case {
        std::string column0;  // the column file's first column, one line each
        bool accepted;
    } cases[] = {
        {"id|\r\n value |", true},
        {"id|\r\n" + table_ + ".value|", true},
        {"stamp FROM " + table_ + " --|", false},
        {"id|\r\nvalue FROM " + table_ + " --|", false},
        {"id|\r\ncount(*)|", false},
        {"id|\r\nvalue;DELETE FROM " + table_ + "|", false},
        {"*|", false},
        {"id|\r\n|", false},
        {"a.b.c|", false},
        {"'x'|", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column0);
        ASSERT_EQ(system("rm -rf stat rtdb/last Log"), 0);
        Fill();
        // The header names follow in the second column of each line.
        std::string file;
        size_t at = 0;
        for (size_t end; (end = c.column0.find("|", at)) != std::string::npos; at = end + 1) {
            size_t lineStart = c.column0.rfind("\n", end);
            lineStart = lineStart == std::string::npos || lineStart < at ? at : lineStart + 1;
            file += c.column0.substr(lineStart, end - lineStart) + "|H|\r\n";
        }
        ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/abc.unl", file));
        ASSERT_GE(Unload(At(5, 10, 0), At(5, 12, 0), true), 0) << Log();
        const std::vector<std::string> files = Names(tmp_ / "stat");
        const long abc = std::count_if(files.begin(), files.end(), [](const std::string& n) {
            return n.compare(0, 3, "ABC") == 0;
        });
        EXPECT_EQ(abc, c.accepted ? 4 : 0);
        const std::vector<int> kept =
            c.accepted ? std::vector<int>{6, 7, 10} : std::vector<int>{1, 2, 3, 4, 5, 6, 7, 10};
        EXPECT_EQ(doc_test::Ids(conn_, table_), kept);
        EXPECT_EQ(Log().find("not a list of plain column names") == std::string::npos, c.accepted)
            << Log();
    }
    // The document refuses such a list too, before anything is selected or deleted.
    CAMAManager m;
    SetUnloadCancel(false);
    SYSTEMTIME from = At(5, 10, 0);
    SYSTEMTIME to = At(5, 12, 0);
    const SYSTEMTIME slice = {0, 0, 0, 0, 0, 30, 0, 0};
    Fill();
    EXPECT_EQ(m.m_pDoc->StatUnload(("stamp FROM " + table_ + " --|").c_str(), "H|\r\n", "stat",
                                   "AND grp='1'", "ABC", &from, &to, &slice, true, nullptr),
              -6);
    EXPECT_EQ(doc_test::Ids(conn_, table_).size(), 10u);
}

// The library's operations that the kill test replaces.
int (*g_commit)(int) = nullptr;
int (*g_fetch)(int) = nullptr;
int g_fetches = 0;

// A run killed inside a slice that deletes leaves no file of it under a slice's name; the next
// run settles or removes what it left and ends as a run without the kill.
TEST_P(StatUnloadTest, ARunKilledInASliceIsSettledByTheNextRun) {
    struct Case {
        const char* name;
        void (*prepare)(CAMAManager&);
    };
    const Case cases[] = {
        {"killed at the second row of the first slice",
         [](CAMAManager& m) {
             g_fetch = m.m_pDoc->m_Record.m_Entries.Fetch;
             m.m_pDoc->m_Record.m_Entries.Fetch = [](int handle) {
                 if (++g_fetches == 2) {
                     raise(SIGKILL);
                 }
                 return g_fetch(handle);
             };
         }},
        {"killed before the first slice's commit",
         [](CAMAManager& m) {
             m.m_pDoc->m_Record.m_Entries.CommitTransaction = [](int) {
                 raise(SIGKILL);
                 return 0;
             };
         }},
        {"killed after the first slice's commit",
         [](CAMAManager& m) {
             g_commit = m.m_pDoc->m_Record.m_Entries.CommitTransaction;
             m.m_pDoc->m_Record.m_Entries.CommitTransaction = [](int handle) {
                 g_commit(handle);
                 raise(SIGKILL);
                 return 0;
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system("rm -rf stat rtdb/last Log"), 0);
        Fill();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_fetches = 0;
            Unload(At(5, 10, 0), At(5, 12, 0), true, c.prepare);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // No slice's name holds a file that is not whole.
        for (const std::string& n : Names(tmp_ / "stat")) {
            EXPECT_EQ(n.compare(0, 5, "~tmp."), 0) << n;
        }
        ASSERT_GE(Unload(At(5, 10, 0), At(5, 12, 0), true), 0) << Log();
        EXPECT_EQ(Names(tmp_ / "stat"),
                  (std::vector<std::string>{"ABC09_03_05103000.unl", "ABC09_03_05110000.unl",
                                            "ABC09_03_05113000.unl", "ABC09_03_05120000.unl",
                                            "XYZ09_03_05103000.unl", "XYZ09_03_05120000.unl"}));
        EXPECT_EQ(Read("stat/ABC09_03_05103000.unl"), "Id|Value|\r\n1|100|\r\n2|200|\r\n");
        EXPECT_EQ(Read("stat/ABC09_03_05110000.unl"), "Id|Value|\r\n3|300|\r\n");
        EXPECT_EQ(doc_test::Ids(conn_, table_), (std::vector<int>{6, 7, 10}));
    }
}

KV_ON_THREE_DRIVERS(StatUnloadTest);

class StoreLastDateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_EQ(system("mkdir -p stat rtdb/last"), 0);
    }
    TempFolder tmp_;
};

// One marker per group remains; a group's files older than a day before its newest go, but an
// earlier day file and a work file, whose names give no date, and other groups' files stay.
TEST_F(StoreLastDateTest, KeepsOneMarkerAndCleansOldFilesOfTheGroup) {
    for (const char* name :
         {"stat/ABC09_03_01.unl", "stat/ABC09_03_01_0.unl", "stat/ABC09_03_01120000.unl",
          "stat/ABC09_03_04130000.unl", "stat/ABC09_03_05120000.unl", "stat/ABD09_03_01120000.unl",
          "stat/~tmp.ABC09_03_01120000.unl.part", "rtdb/last/ABC09_03_04130000.unl",
          "rtdb/last/ABD09_03_01120000.unl"}) {
        ASSERT_TRUE(WriteText(tmp_ / name, ""));
    }
    CInformixDoc doc;
    EXPECT_EQ(doc.StoreLastDate("ABC", "stat"), 1);
    EXPECT_EQ(
        Names(tmp_ / "stat"),
        (std::vector<std::string>{"ABC09_03_01.unl", "ABC09_03_01_0.unl", "ABC09_03_04130000.unl",
                                  "ABC09_03_05120000.unl", "ABD09_03_01120000.unl",
                                  "~tmp.ABC09_03_01120000.unl.part"}));
    EXPECT_EQ(Names(tmp_ / "rtdb/last"),
              (std::vector<std::string>{"ABC09_03_05120000.unl", "ABD09_03_01120000.unl"}));
}

TEST_F(StoreLastDateTest, AGroupNameOfOtherThanThreeCharactersIsRefused) {
    CInformixDoc doc;
    SYSTEMTIME from = At(5, 10, 0);
    SYSTEMTIME to = At(5, 12, 0);
    const SYSTEMTIME slice = {0, 0, 0, 0, 0, 30, 0, 0};
    for (const char* group : {"AB", "ABCD", "A*C", "..\\"}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(
            doc.StatUnload("id|", "Id|\r\n", "stat", "", group, &from, &to, &slice, false, nullptr),
            -6);
    }
    EXPECT_EQ(Names(tmp_ / "stat"), std::vector<std::string>());
}

}  // namespace
