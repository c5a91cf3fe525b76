#include "unload/unload_steps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "odbc/odbc_test_support.h"
#include "platform/vantilo/dates.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"
#include "unload/informix_doc.h"

using namespace win32::testing_support;

namespace {

// The record library of this build, for every document of the process: it is loaded once, by
// the first document made.
const int kKestrolan = setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1);

std::vector<std::string> Texts(const std::vector<WhereSelection>& selections) {
    std::vector<std::string> out;
    for (const WhereSelection& s : selections) {
        out.push_back(s.where + " => " + s.format);
    }
    return out;
}

// ReadWhereFile gets a bare file name, so these tests count on the current directory being the
// temporary folder into which Read writes the file.
class WhereFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    // The selections of a WHERE file holding text; refused_ gets the refused lines.
    std::vector<std::string> Read(const std::string& text, int expected) {
        EXPECT_TRUE(WriteText(tmp_ / "WhereUnl.unl", text));
        std::vector<WhereSelection> selections;
        EXPECT_EQ(ReadWhereFile("WhereUnl.unl", selections, refused_), expected);
        return Texts(selections);
    }
    std::string Log() const { return ReadText(tmp_ / "Log/DravolinUnloadLog.txt"); }

    TempFolder tmp_;
    // Starts at -1, a count ReadWhereFile cannot give, so a call that left it unset would show.
    int refused_ = -1;
};

TEST_F(WhereFileTest, ReadsSelectionsAndSkipsComments) {
    // The third line has its "//" in the middle and is still dropped whole. The last line has
    // neither a '|' nor a line end: all of it is the WHERE text, and its format is empty.
    EXPECT_EQ(Read("// selections of the night\r\n"
                   "AND trunk = 5|%d_%m_%y_5.unl|\r\n"
                   "AND trunk = 7 // the old trunk|x.unl\r\n"
                   "AND trunk = 8|%d_%m.unl\n"
                   "AND trunk = 9",
                   3),
              (std::vector<std::string>{"AND trunk = 5 => %d_%m_%y_5.unl",
                                        "AND trunk = 8 => %d_%m.unl", "AND trunk = 9 => "}));
    EXPECT_EQ(refused_, 0);
}

TEST_F(WhereFileTest, TheListEndsAtTheFirstLineShorterThanThree) {
    // The length is tested after the line end is taken off and before the search for "//". So
    // "\r\n" counts as 0 characters, and "//" as 2, which ends the list instead of being skipped
    // as a comment.
    for (const char* end : {"\r\n", "\n", "ab\n", "//\n"}) {
        SCOPED_TRACE(end);
        EXPECT_EQ(Read(std::string("AND a = 1|a.unl\n") + end + "AND b = 2|b.unl\n", 1),
                  (std::vector<std::string>{"AND a = 1 => a.unl"}));
    }
    EXPECT_EQ(Read("// only a comment\r\n\r\nAND b = 2|b.unl\r\n", 0), std::vector<std::string>{});
    EXPECT_EQ(Read("", 0), std::vector<std::string>{});
}

TEST_F(WhereFileTest, ALineLongerThanTheBufferIsRefusedWhole) {
    // The text around the x's takes 16 characters, 9 before and 7 after, so 83 x's make exactly
    // 99. The same frame around 99 y's below makes 115.
    const std::string longest = "AND c = '" + std::string(kWhereLineMax - 16, 'x') + "'|c.unl";
    ASSERT_EQ(longest.size(), static_cast<size_t>(kWhereLineMax));
    const std::string tooLong = "AND d = '" + std::string(kWhereLineMax, 'y') + "'|d.unl";
    for (const char* lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd);
        // The first line (115) and the third (100, through the added z) are refused. With "\r\n"
        // the line of 99 still passes, because ReadBoundedLine stores up to one character beyond
        // the limit, here the '\r', and removes it before measuring.
        EXPECT_EQ(Read(tooLong + lineEnd + longest + lineEnd + longest + "z" + lineEnd +
                           "AND e = 3|e.unl" + lineEnd,
                       2),
                  (std::vector<std::string>{
                      "AND c = '" + std::string(kWhereLineMax - 16, 'x') + "' => c.unl",
                      "AND e = 3 => e.unl"}));
        EXPECT_EQ(refused_, 2);
    }
    // The logged number counts every line read so far, from 1, whether it was kept or refused.
    EXPECT_NE(Log().find("LoadWhere(): line too long\tWhereUnl.unl, line 1\r\n"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("WhereUnl.unl, line 3\r\n"), std::string::npos) << Log();
}

TEST_F(WhereFileTest, AMissingFileIsMinusSix) {
    std::vector<WhereSelection> selections;
    int refused = 0;
    EXPECT_EQ(ReadWhereFile("none.unl", selections, refused), -6);
}

// The unload steps that need no database.
class StepsWithoutDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", "REGEDIT4\r\n\r\n"));
    }
    TempFolder tmp_;
    TestRegistry registry_;
};

TEST_F(StepsWithoutDocumentTest, EveryStepIsMinusSixAndLogsNothing) {
    CAMAManager m;
    delete m.m_pDoc;  // as when the document could not be made
    m.m_pDoc = nullptr;
    CSString file;
    // Archive and copy are asked for, yet UnloadTableRows returns at the null document before it
    // touches a folder or the log. The two steps below check their doc argument before they read
    // any setting.
    EXPECT_EQ(m.UnloadTable("ama", "store", "*", "", "", file, false, true, true, '|'), -6);
    EXPECT_EQ(m.SelectivAmaUnload(nullptr), -6);
    EXPECT_EQ(m.LoadWhere(nullptr, "store", "*", file), -6);
    EXPECT_EQ(ReadText(tmp_ / "Log/DravolinUnloadLog.txt"), "<missing>");
    EXPECT_EQ(ReadText(tmp_ / "store"), "<missing>");
}

}  // namespace

// The steps on a real database: an SQLite file of the test's folder, reached through the
// registry as the host's exchange database, with the two AMA tables of 24 text columns and the
// time column.
const char kColumns[] =
    "f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15,f16,f17,f18,f19,f20,f21,f22,f23";

class UnloadStepsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_EQ(db_.Open("Driver=SQLite3;Database=" + (tmp_ / "exchange.db")), "");
        for (const char* table : {"ama", "ama2"}) {
            std::string columns;
            // The order f0 to f23, then start_time, must match the value list in Rows, whose
            // INSERT names no columns.
            for (int i = 0; i < 24; ++i) {
                columns += "f" + std::to_string(i) + " VARCHAR(40), ";
            }
            ASSERT_EQ(db_.Exec(std::string("CREATE TABLE ") + table + " (" + columns +
                               "start_time TIMESTAMP)"),
                      "");
        }
        Start("");
    }
    // A manager of the registry with values, its AMA window 5 March 2009.
    void Start(const std::string& values) {
        // The old manager goes before the registry text changes and the new one is made after it,
        // so no manager lives through a change of settings. SetUp has already made one when a test
        // calls Start itself.
        manager_.reset();
        UseRegistry(values);
        SYSTEMTIME from = Time(2009, 3, 5, 0, 0, 0);
        SYSTEMTIME to = Time(2009, 3, 5, 23, 59, 59);
        manager_.reset(new CAMAManager);
        ASSERT_NE(manager_->m_pDoc, nullptr);
        SetUnloadCancel(false);  // as a run does before its steps; a document's end sets it
        ASSERT_EQ(manager_->SetAMAUnloadTime(&from, &to, 0), 0);
    }
    void TearDown() override { manager_.reset(); }

    static SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second) {
        SYSTEMTIME st = {};
        CSTime(gfArg2time_t(year, month, day, hour, minute, second)).GetAsSystemTime(st);
        return st;
    }

    // The registry: the database, the AMA Manager's folders and tables, and values.
    void UseRegistry(const std::string& values) {
        // Connect ends in the folder and a slash, and Database holds the file name; together they
        // name the file db_ has open. values comes last, so its entries belong to AMA Manager
        // unless it opens a section of its own, and an entry repeated there has to win over the
        // one above.
        ASSERT_TRUE(
            registry_.Use(tmp_ / "registry.reg",
                          "REGEDIT4\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
                          "\"Connect\"=\"Driver=SQLite3;Database=" +
                              tmp_.path() +
                              "/\"\r\n"
                              "\"Database\"=\"exchange.db\"\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
                              "\"AMA table\"=\"ama\"\r\n"
                              "\"AMA Table2\"=\"ama2\"\r\n"
                              "\"AMA time field\"=\"start_time\"\r\n"
                              "\"RAR temp path\"=\"temp\"\r\n"
                              "\"Rar backup path\"=\"bak\"\r\n"
                              "\"AMA copy path\"=\"copy\"\r\n"
                              "\"Selectiv Unload Path\"=\"sel\"\r\n"
                              "\"Fields for unloading\"=\"f0,f1,f2\"\r\n" +
                              values));
    }

    // count rows of table inside the window: f0 "<stem><i>", f16 empty, f22 code, the others
    // "x", and one row after the window.
    void Rows(const char* table, const std::string& stem, int count, const char* code = "9") {
        // The <= makes one row more than count: for count 3, a0 to a2 lie at 10:00 on 5 March and
        // a3 at 10:00 on 6 March. An unload that ignored the window would return 4.
        for (int i = 0; i <= count; ++i) {
            std::string values;
            for (int c = 0; c < 24; ++c) {
                std::string v = c == 0    ? stem + std::to_string(i)
                                : c == 16 ? ""
                                : c == 22 ? code
                                          : "x";
                values += "'" + v + "', ";
            }
            const char* time = i < count ? "2009-03-05 10:00:00" : "2009-03-06 10:00:00";
            ASSERT_EQ(db_.Exec(std::string("INSERT INTO ") + table + " VALUES (" + values + "'" +
                               time + "')"),
                      "");
        }
    }
    // The unl line of row i of Rows, with sep and the flag column's text.
    static std::string Row(const std::string& stem, int i, char sep = '|', const char* code = "9",
                           const std::string& flag = "") {
        std::string line;
        for (int c = 0; c < 24; ++c) {
            line += (c == 0 ? stem + std::to_string(i) : c == 16 ? flag : c == 22 ? code : "x");
            // The separator follows the last field too, so 24 fields give 24 separators.
            line += sep;
        }
        return line;
    }

    std::string Log() const { return ReadText(tmp_ / "Log/DravolinUnloadLog.txt"); }
    bool Logged(const std::string& entry) const { return Log().find(entry) != std::string::npos; }

    TempFolder tmp_;
    TestRegistry registry_;
    odbc_test::Connection db_;
    std::unique_ptr<CAMAManager> manager_;
};

// The rows as the unl file of the window holds them.
std::string Lines(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& r : rows) {
        text += r + "\r\n";
    }
    return text;
}

TEST_F(UnloadStepsTest, BothAmaTablesAreUnloadedAndLogged) {
    Rows("ama", "a", 3);
    CSString file;
    // With marking off, the rows go straight to store, not to the temporary folder. The empty name
    // format is replaced by %d_%m_%y.unl, which gives 05_03_09.unl for the window's end.
    EXPECT_EQ(manager_->AmaUnload("store", kColumns, "", "", file, false, false, false, false, '|'),
              3);
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09.unl"),
              Lines({Row("a", 0), Row("a", 1), Row("a", 2)}));
    // The empty second table leaves no file and is logged as empty.
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09_0.unl"), "<missing>");
    EXPECT_TRUE(Logged("\t3\tama unload Ok\t\r\n")) << Log();
    EXPECT_TRUE(Logged("\t0\tama2 Is Empty\t\r\n")) << Log();
    // This has to stand before the second part, where ama is emptied and does log it. "ama2 Is
    // Empty" does not contain this text.
    EXPECT_FALSE(Logged("ama Is Empty")) << Log();

    // Rows in the second table only: its file is written, the first table's result is the step's.
    Rows("ama2", "b", 2);
    ASSERT_EQ(db_.Exec("DELETE FROM ama"), "");
    EXPECT_EQ(manager_->AmaUnload("store", kColumns, "", "", file, false, false, false, false, '|'),
              0);
    // The first run's 05_03_09.unl is still in store, so this file gets _0. Both table unloads
    // share file, which ends with the second one's path.
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09_0.unl"), Lines({Row("b", 0), Row("b", 1)}));
    EXPECT_EQ(file.GetText(), std::string("store\\05_03_09_0.unl"));
}

TEST_F(UnloadStepsTest, AnUnloadOfExactlyAHundredRowsIsNoEmptyUnload) {
    Rows("ama", "a", 100);
    CSString file;
    // Only a result of 0 takes the Is Empty branch in UnloadTableRows, so 100 must come back as a
    // plain row count.
    EXPECT_EQ(manager_->UnloadTable("ama", "store", "f0", "", "", file, false, false, false, '|'),
              100);
    std::vector<std::string> rows;
    for (int i = 0; i < 100; ++i) {
        rows.push_back("a" + std::to_string(i) + "|");
    }
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09.unl"), Lines(rows));
    EXPECT_TRUE(Logged("\t100\tama unload Ok\t\r\n")) << Log();
    EXPECT_FALSE(Logged("Is Empty")) << Log();
}

TEST_F(UnloadStepsTest, CopyGoesIntoTheDatedFolderAndNeverOverwrites) {
    Rows("ama", "a", 1);
    CSString file;
    EXPECT_EQ(manager_->UnloadTable("ama", "store", "f0", "", "", file, false, false, true, '|'),
              0);
    EXPECT_EQ(ReadText(tmp_ / "copy/09_03/05_03_09.unl"), Lines({"a0|"}));
    EXPECT_TRUE(Logged("\t0\tcopy\\09_03\\ Copy Ok\t\r\n")) << Log();

    // A copy already there is kept: the new file takes a name that is free in the copy folder
    // as well, and is copied under it.
    ASSERT_TRUE(WriteText(tmp_ / "copy/09_03/05_03_09_0.unl", "earlier\r\n"));
    EXPECT_EQ(manager_->UnloadTable("ama", "store", "f0", "", "", file, false, false, true, '|'),
              0);
    EXPECT_EQ(file.GetText(), std::string("store\\05_03_09_1.unl"));
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09_0.unl"), "<missing>");
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09_1.unl"), Lines({"a0|"}));
    EXPECT_EQ(ReadText(tmp_ / "copy/09_03/05_03_09_0.unl"), "earlier\r\n");
    EXPECT_EQ(ReadText(tmp_ / "copy/09_03/05_03_09_1.unl"), Lines({"a0|"}));
    EXPECT_FALSE(Logged("ALREADY_EXIST")) << Log();
    EXPECT_EQ(ReadText(tmp_ / "unload_log.txt"), "<missing>");
}

// The library's operations that LoseTheCommitAnswer replaces.
int (*g_commit)(int) = nullptr;
int (*g_fetch)(int) = nullptr;
int (*g_disconnect)(int) = nullptr;
bool g_committed = false;

// The commit of a delete is made but its answer is lost with the connection, and the window
// cannot be read afterwards: the unload's file is doubtful.
void LoseTheCommitAnswer(KestrolanEntries& e) {
    g_commit = e.CommitTransaction;
    g_fetch = e.Fetch;
    g_disconnect = e.DisConnect;
    g_committed = false;
    e.CommitTransaction = [](int handle) {
        g_commit(handle);
        g_disconnect(handle);
        g_committed = true;
        return -32;
    };
    e.Fetch = [](int handle) { return g_committed ? -1 : g_fetch(handle); };
}

// A doubtful file is not handed on. The next unload settles it as committed and copies it as it
// copies a file of its own.
TEST_F(UnloadStepsTest, AFileSettledByALaterUnloadIsCopiedLikeItsOwn) {
    Rows("ama", "a", 2);
    KestrolanEntries& e = manager_->m_pDoc->m_Record.m_Entries;
    const KestrolanEntries saved = e;
    LoseTheCommitAnswer(e);
    CSString file;
    EXPECT_EQ(manager_->UnloadTable("ama", "store", "f0", "", "", file, true, false, true, '|'),
              kUnloadDoubtful);
    EXPECT_EQ(file.GetText(), std::string("store\\05_03_09.unl.doubtful"));
    EXPECT_EQ(ReadText(tmp_ / "copy/09_03/05_03_09.unl"), "<missing>");
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09.unl.doubtful"), Lines({"a0|", "a1|"}));

    e = saved;
    EXPECT_EQ(manager_->UnloadTable("ama", "store", "f0", "", "", file, true, false, true, '|'), 0);
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09.unl"), Lines({"a0|", "a1|"}));
    EXPECT_EQ(ReadText(tmp_ / "copy/09_03/05_03_09.unl"), Lines({"a0|", "a1|"}));
    EXPECT_TRUE(Logged("store\\05_03_09.unl settled")) << Log();
    EXPECT_TRUE(Logged("\t0\tcopy\\09_03\\ Copy Ok\t\r\n")) << Log();
}

// With the marking, a file settled later is marked into the target folder as the unload's own.
TEST_F(UnloadStepsTest, AFileSettledByALaterUnloadIsMarkedLikeItsOwn) {
    Rows("ama", "a", 2, "125");
    ASSERT_EQ(mkdir((tmp_ / "ivc").c_str(), 0755), 0);
    KestrolanEntries& e = manager_->m_pDoc->m_Record.m_Entries;
    const KestrolanEntries saved = e;
    LoseTheCommitAnswer(e);
    CSString file;
    EXPECT_EQ(manager_->IVCUnload("AMA table", "temp", "ivc", kColumns, "", "", file, true, false,
                                  false, true, '|'),
              kUnloadDoubtful);
    EXPECT_EQ(ReadText(tmp_ / "ivc/05_03_09.unl"), "<missing>");

    e = saved;
    EXPECT_EQ(manager_->IVCUnload("AMA table", "temp", "ivc", kColumns, "", "", file, true, false,
                                  false, true, '|'),
              0);
    EXPECT_EQ(ReadText(tmp_ / "ivc/05_03_09.unl"),
              Lines({Row("a", 0, '|', "125", "*21#"), Row("a", 1, '|', "125", "*21#")}))
        << Log();
    EXPECT_EQ(ReadText(tmp_ / "temp/05_03_09.unl"), "<missing>");
}

TEST_F(UnloadStepsTest, ArchiveGoesIntoTheDatedFolderOfTheBackupFolder) {
    Start(
        "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\r\n"
        "\"Ext Archivator\"=\"7z\"\r\n\"Cmd Line Extract\"=\"e -aoa\"\r\n"
        "\"Cmd Line Add\"=\"a\"\r\n\"Arch Ext\"=\".7z\"\r\n\"diff\"=\"secret\"\r\n");
    Rows("ama", "a", 2);
    CSString file;
    // The result here is CreateDir's, not the row count or the archiver's, so the archive itself
    // is proved by extracting it below.
    EXPECT_GE(manager_->UnloadTable("ama", "store", "f0", "", "", file, false, true, false, '|'),
              0);
    ASSERT_EQ(mkdir((tmp_ / "out").c_str(), 0755), 0);
    ASSERT_EQ(manager_->ExtractArchive("bak\\09_03\\05_03_09.7z", "out"), 0) << Log();
    EXPECT_EQ(ReadText(tmp_ / "out/05_03_09.unl"), Lines({"a0|", "a1|"}));
    EXPECT_EQ(ReadText(tmp_ / "store/05_03_09.unl"), Lines({"a0|", "a1|"}));
}

// The billing centre takes the store file away and the day is unloaded again: the new file takes
// a name free in the store folder and, for the steps that are on, as an archive in the backup
// folder and in the copy folder, so the earlier archive is never updated and both batches reach
// the copy folder.
TEST_F(UnloadStepsTest, ADayUnloadedAgainNeverTouchesTheEarlierArchiveOrCopy) {
    Start(
        "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\r\n"
        "\"Ext Archivator\"=\"7z\"\r\n\"Cmd Line Extract\"=\"e -aoa\"\r\n"
        "\"Cmd Line Add\"=\"a\"\r\n\"Arch Ext\"=\".7z\"\r\n\"diff\"=\"secret\"\r\n");
    Rows("ama", "a", 2);
    CSString file;
    EXPECT_EQ(manager_->UnloadTable("ama", "store", "f0", "", "", file, false, true, true, '|'), 0)
        << Log();
    EXPECT_EQ(file.GetText(), std::string("store\\05_03_09.unl"));
    ASSERT_EQ(remove((tmp_ / "store/05_03_09.unl").c_str()), 0);  // picked up
    ASSERT_EQ(db_.Exec("DELETE FROM ama"), "");
    Rows("ama", "b", 1);
    EXPECT_EQ(manager_->UnloadTable("ama", "store", "f0", "", "", file, false, true, true, '|'), 0)
        << Log();
    EXPECT_EQ(file.GetText(), std::string("store\\05_03_09_0.unl"));

    struct Batch {
        const char* name;
        std::string rows;
    } batches[] = {{"05_03_09", Lines({"a0|", "a1|"})}, {"05_03_09_0", Lines({"b0|"})}};
    for (const Batch& b : batches) {
        const std::string name = b.name;
        EXPECT_EQ(ReadText(tmp_ / ("copy/09_03/" + name + ".unl")), b.rows) << name;
        // Each archive holds its own batch only.
        const std::string out = tmp_ / ("out " + name);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(manager_->ExtractArchive(("bak\\09_03\\" + name + ".7z").c_str(), out.c_str()), 0)
            << Log();
        EXPECT_EQ(ReadText(out + "/" + name + ".unl"), b.rows) << name;
        EXPECT_EQ(ReadText(out + "/05_03_09" + (name == "05_03_09" ? "_0" : "") + ".unl"),
                  "<missing>");
    }
    EXPECT_FALSE(Logged("ALREADY_EXIST")) << Log();
}

// Only the folders of the steps that are on decide the name; names compare without case.
TEST_F(UnloadStepsTest, TheNameIsFreeInTheFoldersOfTheStepsThatAreOn) {
    struct Case {
        const char* name;
        bool archive;
        bool copy;
        std::vector<std::string> existing;
        const char* file;
    } cases[] = {
        {"steps off",
         false,
         false,
         {"bak/09_03/05_03_09.7z", "copy/09_03/05_03_09.unl"},
         "store\\05_03_09.unl"},
        {"archive", true, false, {"bak/09_03/05_03_09.7z"}, "store\\05_03_09_0.unl"},
        {"archive, copy off", true, false, {"copy/09_03/05_03_09.unl"}, "store\\05_03_09.unl"},
        {"copy", false, true, {"copy/09_03/05_03_09.unl"}, "store\\05_03_09_0.unl"},
        {"each folder in turn",
         true,
         true,
         {"bak/09_03/05_03_09.7z", "copy/09_03/05_03_09_0.unl", "store/05_03_09_1.unl"},
         "store\\05_03_09_2.unl"},
        {"another case", true, false, {"bak/09_03/05_03_09.7Z"}, "store\\05_03_09_0.unl"},
    };
    Rows("ama", "a", 1);
    // The archiver is a program that makes nothing: only the names are looked at here.
    manager_->m_strArchiver.Assign("true");
    manager_->m_strArchiveExt.Assign(".7z");
    manager_->m_strPassword.Assign("secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"store", "bak", "copy"}) {
            std::string command = "rm -rf '" + (tmp_ / folder) + "'";
            ASSERT_EQ(system(command.c_str()), 0);
        }
        for (const std::string& path : c.existing) {
            const std::string full = tmp_ / path;
            std::string command = "mkdir -p \"$(dirname '" + full + "')\"";
            ASSERT_EQ(system(command.c_str()), 0);
            ASSERT_TRUE(WriteText(full, "earlier\r\n"));
        }
        CSString file;
        EXPECT_GE(manager_->UnloadTable("ama", "store", "f0", "", "", file, false, c.archive,
                                        c.copy, '|'),
                  0)
            << Log();
        EXPECT_EQ(file.GetText(), std::string(c.file));
        for (const std::string& path : c.existing) {
            EXPECT_EQ(ReadText(tmp_ / path), "earlier\r\n") << path;
        }
    }
}

TEST_F(UnloadStepsTest, SelectiveUnloadWithTabAndAnEmptyNameFormat) {
    // The setting is a character code in decimal; the cast to char turns 9 into the tab.
    Start("\"Separator for AMA unloading\"=\"9\"\r\n");
    Rows("ama", "a", 2);
    // Folder and fields come from the registry: sel and f0,f1,f2. The 2 is the first table's
    // count.
    EXPECT_EQ(manager_->SelectivAmaUnload(manager_->m_pDoc), 2);
    EXPECT_EQ(ReadText(tmp_ / "sel/05_03_09.unl"), Lines({"a0\tx\tx\t", "a1\tx\tx\t"}));
    EXPECT_EQ(manager_->SelectivAmaUnload(nullptr), -6);
}

TEST_F(UnloadStepsTest, IvcUnloadMarksIntoItsFolderUnderAFreeName) {
    Rows("ama", "a", 2, "125");
    ASSERT_EQ(mkdir((tmp_ / "ivc").c_str(), 0755), 0);
    // Takes the name in the target folder only. The unload still writes temp/05_03_09.unl, and the
    // marking must then choose 05_03_09_0.unl in ivc.
    ASSERT_TRUE(WriteText(tmp_ / "ivc/05_03_09.unl", "earlier\r\n"));
    CSString file;
    EXPECT_EQ(manager_->AmaUnload("ivc", kColumns, "", "", file, false, false, false, true, '|'),
              2);
    EXPECT_EQ(ReadText(tmp_ / "ivc/05_03_09.unl"), "earlier\r\n");
    EXPECT_EQ(ReadText(tmp_ / "ivc/05_03_09_0.unl"),
              Lines({Row("a", 0, '|', "125", "*21#"), Row("a", 1, '|', "125", "*21#")}));
    // The unloaded file of the temporary folder is gone; the empty second table marked nothing.
    EXPECT_EQ(ReadText(tmp_ / "temp/05_03_09.unl"), "<missing>");
    EXPECT_EQ(ReadText(tmp_ / "ivc/05_03_09_1.unl"), "<missing>");
    EXPECT_EQ(ReadText(tmp_ / "ivc/05_03_09_0_0.unl"), "<missing>");

    // An empty unload has nothing to mark, and is no failure.
    EXPECT_EQ(manager_->IVCUnload("AMA Table2", "temp", "ivc", kColumns, "", "", file, false, false,
                                  false, true, '|'),
              0);
    EXPECT_FALSE(Logged("MarkSupplServices()")) << Log();
}

TEST_F(UnloadStepsTest, AFailedMarkingFailsTheStepAndKeepsTheUnloadedRows) {
    // The temporary folder is the target folder: the marking would write onto its own input.
    Start("\"RAR temp path\"=\"ivc\"\r\n");
    Rows("ama", "a", 1, "125");
    CSString file;
    // IVCUnload returns the negative marking result before it reaches DeleteFileA, so the file
    // keeps its rows, with f16 still empty.
    EXPECT_LT(manager_->AmaUnload("ivc", kColumns, "", "", file, false, false, false, true, '|'),
              0);
    EXPECT_EQ(ReadText(tmp_ / "ivc/05_03_09.unl"), Lines({Row("a", 0, '|', "125")}));
}

TEST_F(UnloadStepsTest, WhereFileSelectionsEachWriteTheirFile) {
    ASSERT_EQ(mkdir((tmp_ / "rtdb").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp_ / "rtdb/config").c_str(), 0755), 0);
    // The third line has 13 + 99 + 7 = 119 characters and is refused. The b line has an empty
    // format and falls back to the day file name. The blank line ends the list, so the c selection
    // is not reached.
    ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/WhereUnl.unl",
                          "// the two stems\r\n"
                          "AND f0 LIKE 'a%'|%d_%m_%y_a.unl\r\n"
                          "AND f0 LIKE '" +
                              std::string(kWhereLineMax, 'y') +
                              "'|y.unl\r\n"
                              "AND f0 LIKE 'b%'|\r\n"
                              "\r\n"
                              "AND f0 LIKE 'c%'|c.unl\r\n"));
    Rows("ama", "a", 1);
    Rows("ama", "b", 2);
    CSString file;
    // The refused line fails the step; the other selections ran.
    EXPECT_EQ(manager_->LoadWhere(manager_->m_pDoc, "sel", "f0,f1", file), -9);
    // This registry sets no separator, so the tab is the default from ReadRunSettings.
    EXPECT_EQ(ReadText(tmp_ / "sel/05_03_09_a.unl"), Lines({"a0\tx\t"}));
    EXPECT_EQ(ReadText(tmp_ / "sel/05_03_09.unl"), Lines({"b0\tx\t", "b1\tx\t"}));
    EXPECT_EQ(ReadText(tmp_ / "sel/y.unl"), "<missing>");
    EXPECT_EQ(ReadText(tmp_ / "sel/c.unl"), "<missing>");
    EXPECT_TRUE(Logged("LoadWhere(): line too long")) << Log();
}
