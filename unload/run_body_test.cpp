// Whole runs of the unloading manager, on its worker thread and on the caller's, over a real
// SQLite database through the real document, with the real archiver.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "platform/gridmoor/cmd_run.h"
#include "platform/gridmoor/kestrolan_entries.h"
#include "platform/vantilo/dates.h"
#include "platform/win32/handle.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/sync.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"
#include "unload/informix_doc.h"

using namespace win32::testing_support;

namespace {

// The record library of this build, for the test's own tables and every document of the process.
const int kKestrolan = setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1);

const UINT kRunEnded = WM_USER + 3;
const char kPassword[] = "t3st pass";

// Delivers this thread's posted messages until done holds; false when it does not within ms.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&m);
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(5);
    }
}

// Each test runs in a folder of its own, with a registry of its own that points the document at
// an SQLite database there, and leaves no manager.
class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        UseRegistry("");
        SetUnloadCancel(false);
    }
    void TearDown() override {
        ExitMainDravolin();
        CloseHandle(event_);
    }

    // The registry: the database and the AMA Manager's values given (lines of "name"=value).
    void UseRegistry(const std::string& amaValues, const std::string& more = "") {
        ASSERT_TRUE(registry_.Use(
            tmp_ / "registry.reg",
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Informix]\r\n"
            "\"Connect\"=\"Driver=SQLite3;Database=" +
                tmp_.path() +
                "/\"\r\n\"Database\"=\"exchange.db\"\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n" +
                amaValues + "\r\n" + more));
    }

    // A script in the test folder that the run starts as "Ext App"; body is shell text.
    std::string Script(const std::string& name, const std::string& body) {
        std::string path = tmp_ / name;
        EXPECT_TRUE(WriteText(path, "#!/bin/sh\n" + body + "\n"));
        chmod(path.c_str(), 0755);
        return path;
    }

    // A call table with rows (id, subscriber, started), the time text as SQLite keeps it.
    void MakeCalls(const char* table, const std::vector<std::string>& rows) {
        const KestrolanEntries& k = gfKestrolanEntries();
        ASSERT_NE(k.InitSQL, nullptr);
        int h = k.InitSQL();
        ASSERT_GE(h, 0);
        std::string connect = "Driver=SQLite3;Database=" + (tmp_ / "exchange.db");
        ASSERT_EQ(k.DriverConnect(h, connect.c_str()), 0);
        std::string create = std::string("CREATE TABLE ") + table +
                             " (id INTEGER, subscriber VARCHAR(20), started TIMESTAMP)";
        ASSERT_EQ(k.FirstSQLExecute(h, create.c_str(), false), 0);
        std::string lines;
        for (const std::string& row : rows) {
            lines += row + "|\r\n";
        }
        ASSERT_EQ(k.InsertMoreRow(h, table, lines.c_str()), 0);
        k.DisConnect(h);
        k.ExitSQL(h);
    }

    // A new manager; "UnloadEvent" opened as a host opens it.
    CAMAManager& Manager() {
        EXPECT_EQ(InitMainDravolin(0), 0);
        if (event_ == nullptr) {
            event_ = CreateEventA(nullptr, FALSE, FALSE, "UnloadEvent");
        }
        return *DravolinManager();
    }

    // The log's lines without their time: "code|operation|text".
    std::vector<std::string> LogLines() const {
        std::vector<std::string> out;
        std::string log = ReadText(tmp_ / "Log/DravolinUnloadLog.txt");
        if (log == "<missing>") {
            return out;
        }
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find("\r\n", at);
            std::string line = log.substr(at, end - at);
            at = end == std::string::npos ? log.size() : end + 2;
            line = line.substr(line.find('\t') + 1);
            for (char& c : line) {
                c = c == '\t' ? '|' : c;
            }
            out.push_back(line);
        }
        return out;
    }
    // The lines whose operation begins with one of the run's own operations.
    std::vector<std::string> RunLines() const {
        std::vector<std::string> out;
        for (const std::string& line : LogLines()) {
            for (const char* op : {"|DoToolsAmaUnload() |", "|Report for Owner sending |",
                                   "|Owner window is NULL|"}) {
                if (line.find(op) != std::string::npos) {
                    out.push_back(line);
                }
            }
        }
        return out;
    }
    bool Logged(const std::string& part) const {
        for (const std::string& line : LogLines()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TempFolder tmp_;
    TestRegistry registry_;
    HANDLE event_ = nullptr;
};

// The threading of runs: their start, their end, and the manager's end.
using RunThread = RunTest;

TEST_F(RunThread, EmptyMaskLogsSignalsAndTellsBothWindows) {
    win32::RecordingWindow wait;
    win32::RecordingWindow owner;
    CAMAManager& m = Manager();
    m.m_nMask = 0;
    SetWaitDlg(wait.Handle(), owner.Handle());
    OnToolsAmaUnload();
    ASSERT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(PumpUntil([&] { return !owner.Messages(WM_COMMAND).empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return !wait.Messages(kRunEnded).empty(); }));
    EXPECT_EQ(owner.Messages(WM_COMMAND)[0].wParam, 1040u);
    EXPECT_EQ(owner.Messages(WM_COMMAND)[0].lParam, 0);
    EXPECT_EQ(wait.Messages(kRunEnded)[0].wParam, 0u);
    EXPECT_EQ(owner.Messages(kRunEnded).size(), 0u);
    EXPECT_EQ(m.StopThread(), 0);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"0|DoToolsAmaUnload() |Begin", "0|DoToolsAmaUnload() |Ok",
                                        "0|Report for Owner sending |Ok"}));
}

// Without an owner window (none, or one that has gone) the run says so; the wait dialog is told
// when it is a window. On the caller's thread the run gives its result directly.
TEST_F(RunThread, WindowsThatAreMissingOrGone) {
    CAMAManager& m = Manager();
    m.m_nMask = 0;
    HWND gone;
    {
        win32::RecordingWindow w;
        gone = w.Handle();
    }
    win32::RecordingWindow wait;
    struct Case {
        HWND wait;
        HWND owner;
        bool waitTold;
    } cases[] = {{wait.Handle(), nullptr, true}, {nullptr, gone, false}, {gone, nullptr, false}};
    for (const Case& c : cases) {
        size_t before = LogLines().size();
        size_t told = wait.Messages(kRunEnded).size();
        SetWaitDlg(c.wait, c.owner);
        EXPECT_EQ(DoToolsAmaUnload(), 0);
        std::vector<std::string> lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        EXPECT_EQ(lines, (std::vector<std::string>{"0|DoToolsAmaUnload() |Begin",
                                                   "0|DoToolsAmaUnload() |Ok",
                                                   "0|Owner window is NULL|"}));
        PumpUntil([] { return false; }, 50);
        EXPECT_EQ(wait.Messages(kRunEnded).size(), told + (c.waitTold ? 1 : 0));
    }
}

// A host that waited on "UnloadEvent" has taken the run's signal: the next start must not wait
// for it. And a signal nobody took must not make the next run's event look signalled.
TEST_F(RunThread, NextStartAfterTheRunEndedDoesNotWait) {
    std::string slow = Script("slow.sh", "sleep 1");
    UseRegistry("\"Ext App\"=\"" + slow + "\"\r\n");
    CAMAManager& m = Manager();
    m.m_nMask = 0;
    OnToolsAmaUnload();
    ASSERT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);  // the host takes the signal

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);  // ResumeThread: a new run
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m.StopThread(), 0);
    EXPECT_EQ(RunLines().size(), 6u);

    // A run's signal that nobody takes: the next run is slow, and until it ends its event is not
    // signalled.
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    ASSERT_EQ(WaitForSingleObject(m.m_hThread, 10000), WAIT_OBJECT_0);
    m.m_nMask = 0x20000;
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_TIMEOUT);
    ASSERT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
}

// A second start while a run goes on asks it to stop and waits for its end: the runs follow
// each other whole in the log, and the new run starts with the cancel flag clear.
TEST_F(RunThread, SecondStartWaitsForTheRunningOne) {
    std::string slow = Script("slow.sh", "sleep 1");
    UseRegistry("\"Ext App\"=\"" + slow + "\"\r\n");
    CAMAManager& m = Manager();
    m.m_nMask = 0x20000;
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    EXPECT_FALSE(UnloadCancelled());
    ASSERT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m.StopThread(), 0);
    const std::vector<std::string> one = {"0|DoToolsAmaUnload() |Begin", "0|DoToolsAmaUnload() |Ok",
                                          "0|Owner window is NULL|"};
    std::vector<std::string> two = one;
    two.insert(two.end(), one.begin(), one.end());
    EXPECT_EQ(RunLines(), two);
}

// "Ext App" that outlasts the run's wait for it is left running. The manager's end during such a
// run waits, past its warning, for the run's end before anything is released; the program is
// reaped by a later runner once it has ended.
std::vector<std::string> g_boxes;
void RecordBox(const char* text, const char*, UINT) {
    g_boxes.push_back(text);
}

TEST_F(RunThread, ManagersEndJoinsARunWhoseProgramIsLeftRunning) {
    std::string app = Script("app.sh", "echo $$ > " + (tmp_ / "pid") + "; exec sleep 64");
    UseRegistry("\"Ext App\"=\"" + app + "\"\r\n");
    win32::RecordingWindow owner;
    CAMAManager& m = Manager();
    m.m_nMask = 0x20000;
    SetOwnerHWND(owner.Handle());
    g_boxes.clear();
    win32::SetMessageBoxHook(&RecordBox);
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    ExitMainDravolin();  // about 60 s: the run's wait for the program
    win32::SetMessageBoxHook(nullptr);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Can't stop thread"});
    EXPECT_EQ(RunLines(),
              (std::vector<std::string>{"0|DoToolsAmaUnload() |Begin", "0|DoToolsAmaUnload() |Ok",
                                        "0|Report for Owner sending |Ok"}));
    pid_t pid = static_cast<pid_t>(std::stol(ReadText(tmp_ / "pid")));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0) << "the program runs on";
    // Once it has ended it waits to be reaped; any runner's end reaps it.
    auto ended = [pid] {
        std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        return close != std::string::npos && stat.compare(close, 4, ") Z ") == 0;
    };
    for (int i = 0; i < 2000 && !ended(); ++i) {
        Sleep(10);
    }
    ASSERT_TRUE(ended());
    { CcmdRun reaper; }
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// Waits until the file exists: false when it does not within 20 s.
bool AppearsWithin20s(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        if (Exists(path)) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

// Two runs never share the document: while the worker's run goes on, a run on the host's thread
// and the statistics job are refused (logged) and that run goes on; while a run on the host's
// thread goes on, a start of the worker is refused without cancelling it. A run ends before its
// end is signalled, so the next one after the signal is taken at once.
TEST_F(RunThread, ARunThatIsGoingRefusesAnotherOnEitherThread) {
    const std::string started = tmp_ / "started";
    const std::string go = tmp_ / "go";
    std::string app = Script(
        "app.sh", "touch '" + started + "'; while [ ! -f '" + go + "' ]; do sleep 0.02; done");
    UseRegistry("\"Ext App\"=\"" + app + "\"\r\n");
    CAMAManager& m = Manager();
    m.m_nMask = 0x20000;
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    ASSERT_TRUE(AppearsWithin20s(started));
    EXPECT_EQ(DoToolsAmaUnload(), kRunGoing);
    EXPECT_EQ(StatIVCUnload(), kRunGoing);
    EXPECT_FALSE(UnloadCancelled());
    ASSERT_TRUE(WriteText(go, ""));
    ASSERT_EQ(WaitForSingleObject(event_, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(DoToolsAmaUnload(), 0);  // "go" is there: the program ends at once
    EXPECT_TRUE(Logged("-44|DoToolsAmaUnload() |a run is already going"));
    EXPECT_TRUE(Logged("-44|StatIVCUnload()|a run is already going"));

    ASSERT_EQ(unlink(started.c_str()), 0);
    ASSERT_EQ(unlink(go.c_str()), 0);
    int hostResult = 1;
    std::thread host([&] { hostResult = DoToolsAmaUnload(); });
    ASSERT_TRUE(AppearsWithin20s(started));
    EXPECT_EQ(m.OnToolsAmaUnload(), kRunGoing);
    EXPECT_FALSE(UnloadCancelled());
    EXPECT_EQ(StatIVCUnload(), kRunGoing);
    ASSERT_TRUE(WriteText(go, ""));
    host.join();
    EXPECT_EQ(hostResult, 0);
    EXPECT_TRUE(Logged("-44|OnToolsAmaUnload()|a run is already going"));
    // Three whole runs (one on the worker, two on callers' threads) and the one refused run.
    EXPECT_EQ(RunLines().size(), 3 * 3u + 1) << ReadText(tmp_ / "Log/DravolinUnloadLog.txt");
}

// Without a document nothing runs and nothing is logged, but the event is signalled, so that a
// host waiting for it and the next start go on.
TEST_F(RunThread, RunWithoutADocumentStillSignals) {
    CAMAManager& m = Manager();
    CInformixDoc* doc = m.m_pDoc;
    m.m_pDoc = nullptr;
    m.m_nMask = 0;
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    EXPECT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m.OnToolsAmaUnload(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m.StopThread(), 0);
    EXPECT_EQ(DoToolsAmaUnload(), -6);
    EXPECT_TRUE(LogLines().empty());
    m.m_pDoc = doc;
}

}  // namespace

// The steps of a run, on the caller's thread.
using RunSteps = RunTest;

// The steps this build does not perform report their code; a failed meters fetch or statistics
// step ends the steps (the program at the end is not run), any other failure does not.
TEST_F(RunSteps, StepsNotBuiltAndTheEarlyEnds) {
    std::string app = Script("app.sh", "echo ran >> " + (tmp_ / "ran"));
    UseRegistry("\"Ext App\"=\"" + app + "\"\r\n");
    CAMAManager& m = Manager();
    struct Case {
        int mask;
        std::vector<std::string> stepLines;  // the log lines of the steps
        bool appRuns;
        int result;
    } cases[] = {
        {0x20000, {}, true, 0},
        // Meters without fetch, conversion or copies: nothing to do.
        {0x2 | 0x20000, {}, true, 0},
        // No FTP host: the fetch fails (logged with the store folder, empty here) and ends the run.
        {0x2 | 0x200 | 0x4 | 0x20000, {"-6||"}, false, -6},
        // No statistics groups: the statistics step fails and ends the run.
        {0x4 | 0x20000,
         {"-2|File not exist|rtdb\\config\\StatGroups.unl", "-2|StatUnload|"},
         false,
         -2},
    };
    for (const Case& c : cases) {
        std::remove((tmp_ / "ran").c_str());
        size_t before = LogLines().size();
        m.m_nMask = c.mask;
        EXPECT_EQ(DoToolsAmaUnload(), c.result) << std::hex << c.mask;
        EXPECT_EQ(Exists(tmp_ / "ran"), c.appRuns) << std::hex << c.mask;
        std::vector<std::string> lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        std::vector<std::string> expected = {"0|DoToolsAmaUnload() |Begin"};
        expected.insert(expected.end(), c.stepLines.begin(), c.stepLines.end());
        expected.push_back(std::to_string(c.result) + "|DoToolsAmaUnload() |Ok");
        expected.push_back(std::to_string(c.result) + "|Owner window is NULL|");
        EXPECT_EQ(lines, expected) << std::hex << c.mask;
    }
}

// The export step takes the day of the AMA window's end from the call-record tree into the
// transfer folder; a failure is logged with the file prefix and does not end the steps.
TEST_F(RunSteps, ExportStepDeliversTheDayOfTheWindowEnd) {
    std::string base = tmp_.path();
    UseRegistry(
        "\"IVCTransferPath\"=\"" + base + "/ivc\"\r\n\"RAR temp path\"=\"" + base + "/tmp\"\r\n",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\CDR Manager]\r\n"
        "\"Local CDR Directory\"=\"" +
            base + "/cdr\"\r\n");
    for (const char* folder : {"/ivc", "/tmp", "/cdr/i2019/2009/03"}) {
        ASSERT_EQ(system(("mkdir -p '" + base + folder + "'").c_str()), 0);
    }
    cdrb::Bytes call = CdrBuilder()
                           .Flags(0x10, 0, 0)
                           .Number("495", "1112233")
                           .Add(cdrb::DateTime(102, {9, 3, 5, 10, 0, 0}, 0))
                           .Checksum()
                           .Build();
    ASSERT_TRUE(WriteText(base + "/cdr/i2019/2009/03/i201920090305.ama",
                          std::string(call.begin(), call.end())));
    CAMAManager& m = Manager();
    m.m_nMask = 0x4000;
    m.m_tAmaTo = gfArg2time_t(2009, 3, 5, 12, 0, 0);
    EXPECT_EQ(DoToolsAmaUnload(), 1);
    std::string line = ReadText(base + "/ivc/05_03_09.unl");
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 31) << line;

    size_t before = LogLines().size();
    m.m_tAmaTo = gfArg2time_t(2009, 3, 6, 12, 0, 0);
    int result = DoToolsAmaUnload();
    EXPECT_LT(result, 0);
    std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin() + static_cast<long>(before), lines.end(),
                        std::to_string(result) + "|ExportCDR2IVC()|i2019"),
              lines.end());
    EXPECT_EQ(ReadText(base + "/ivc/06_03_09.unl"), "<missing>");
}

// An AMA run with the archive and copy bits: each of the two tables' rows of the window go into
// the window end's unl file of the store folder, a 7z archive of it in the dated folder of the
// backup path, and a copy in the dated folder of the copy path.
TEST_F(RunSteps, AmaRunStoresArchivesAndCopiesIntoDatedFolders) {
    MakeCalls("calls", {"1|4951234567|2009-03-04 10:00:00", "2|4957654321|2009-03-05 11:59:59",
                        "3|4959990011|2009-03-05 12:00:01"});
    MakeCalls("calls2", {"7|4955550199|2009-03-04 23:30:00"});
    std::string base = tmp_.path();
    UseRegistry(
        "\"AMA table\"=\"calls\"\r\n\"AMA Table2\"=\"calls2\"\r\n"
        "\"AMA time field\"=\"started\"\r\n\"AMA Store Folder\"=\"" +
            base + "/ama store\"\r\n\"Rar backup path\"=\"" + base +
            "/backup\"\r\n\"AMA copy path\"=\"" + base + "/copy\"\r\n\"RAR temp path\"=\"" + base +
            "/tmp\"\r\n",
        "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\r\n"
        "\"Ext Archivator\"=\"7z\"\r\n\"Cmd Line Add\"=\"a\"\r\n"
        "\"Cmd Line Extract\"=\"e -aoa\"\r\n\"Arch Ext\"=\".7z\"\r\n\"diff\"=\"" +
            std::string(kPassword) + "\"\r\n");
    win32::RecordingWindow owner;
    CAMAManager& m = Manager();
    m.m_tAmaFrom = gfArg2time_t(2009, 3, 4, 0, 0, 0);
    m.m_tAmaTo = gfArg2time_t(2009, 3, 5, 12, 0, 0);
    m.m_nMask = 0x1 | 0x8000 | 0x10000;
    SetOwnerHWND(owner.Handle());
    OnToolsAmaUnload();
    ASSERT_EQ(WaitForSingleObject(event_, 60000), WAIT_OBJECT_0);
    ASSERT_TRUE(PumpUntil([&] { return !owner.Messages(WM_COMMAND).empty(); }));

    struct Case {
        const char* name;
        size_t rows;
    } cases[] = {{"05_03_09", 2}, {"05_03_09_0", 1}};
    for (const Case& c : cases) {
        std::string name = c.name;
        std::string stored = ReadText(base + "/ama store/" + name + ".unl");
        EXPECT_EQ(static_cast<size_t>(std::count(stored.begin(), stored.end(), '\n')), c.rows)
            << name << ": " << stored;
        EXPECT_EQ(ReadText(base + "/copy/09_03/" + name + ".unl"), stored) << name;
        std::string archive = base + "/backup/09_03/" + name + ".7z";
        ASSERT_TRUE(Exists(archive)) << archive;
        // The archive extracts, with its password, to the same bytes.
        std::string out = tmp_ / ("x_" + name);
        ASSERT_TRUE(WriteText(tmp_ / "pw", std::string(kPassword) + "\n"));
        std::string command = "mkdir -p '" + out + "' && cd '" + out + "' && 7z e -aoa '" +
                              archive + "' < '" + (tmp_ / "pw") + "' > /dev/null";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        EXPECT_EQ(ReadText(out + "/" + name + ".unl"), stored) << name;
    }
    EXPECT_TRUE(Logged("2|calls unload Ok|")) << ReadText(tmp_ / "Log/DravolinUnloadLog.txt");
    EXPECT_TRUE(Logged("1|calls2 unload Ok|"));
    EXPECT_TRUE(Logged("|Report for Owner sending |Ok"));
}

// A failing step is logged by the run and the next step still runs: without a WHERE file the
// WHERE-file unload fails with its report (folder, field list, output file), and the AMA
// unload that follows writes its file.
TEST_F(RunSteps, FailedStepIsLoggedAndTheRunGoesOn) {
    MakeCalls("calls", {"1|4951234567|2009-03-04 10:00:00"});
    std::string base = tmp_.path();
    UseRegistry(
        "\"AMA table\"=\"calls\"\r\n\"AMA time field\"=\"started\"\r\n"
        "\"AMA Store Folder\"=\"" +
        base + "/ama\"\r\n\"Selectiv Unload Path\"=\"" + base + "/sel\"\r\n");
    CAMAManager& m = Manager();
    m.m_tAmaFrom = gfArg2time_t(2009, 3, 4, 0, 0, 0);
    m.m_tAmaTo = gfArg2time_t(2009, 3, 5, 12, 0, 0);
    m.m_nMask = 0x40 | 0x1;
    EXPECT_GE(DoToolsAmaUnload(), 0);
    EXPECT_STREQ(m.m_strLastSelective.GetText(), (base + "/sel * ").c_str());
    EXPECT_TRUE(Logged("-6|LoadWhere()|" + base + "/sel * "))
        << ReadText(tmp_ / "Log/DravolinUnloadLog.txt");
    EXPECT_TRUE(Exists(base + "/ama/05_03_09.unl"));
}

// An archive that is not made fails the AMA step and the run, for either table: the run's
// result is the first table's failure, both tables' failures are logged with their code and
// archive (never the command line or the password); the unl files and their copies stay. Once
// the archiver is mended the next run archives its files.
TEST_F(RunSteps, AFailedArchiveFailsTheRunAndTheNextRunArchives) {
    MakeCalls("calls", {"1|4951234567|2009-03-05 10:00:00", "2|4957654321|2009-03-05 11:00:00"});
    MakeCalls("calls2", {"7|4955550199|2009-03-05 09:30:00"});
    const std::string base = tmp_.path();
    const std::string slow = Script("slow archiver.sh", "exec sleep 30");
    struct Case {
        const char* name;
        std::string archiver;
        bool password;
        int result;
    } cases[] = {
        // A Windows path left in the setting: the program cannot start.
        {"cannot start", "C:\\\\Program Files\\\\WinRAR\\\\rar.exe", true,
         CMDRUN_START_BASE - ENOENT},
        {"exit code", "false", true, CMDRUN_EXIT_BASE - 1},
        {"time-out", slow, true, CMDRUN_TIMEOUT},
        {"no password", "7z", false, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folders =
            "\"AMA table\"=\"calls\"\r\n\"AMA Table2\"=\"calls2\"\r\n"
            "\"AMA time field\"=\"started\"\r\n\"AMA Store Folder\"=\"" +
            base + "/" + c.name + "/store\"\r\n\"Rar backup path\"=\"" + base + "/" + c.name +
            "/backup\"\r\n\"AMA copy path\"=\"" + base + "/" + c.name + "/copy\"\r\n";
        auto archivator = [](const std::string& program, bool password) {
            return "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\r\n"
                   "\"Ext Archivator\"=\"" +
                   program +
                   "\"\r\n\"Cmd Line Add\"=\"a\"\r\n\"Cmd Line Extract\"=\"e -aoa\"\r\n"
                   "\"Arch Ext\"=\".7z\"\r\n" +
                   (password ? "\"diff\"=\"" + std::string(kPassword) + "\"\r\n" : "");
        };
        UseRegistry(folders, archivator(c.archiver, c.password));
        remove((tmp_ / "Log/DravolinUnloadLog.txt").c_str());
        CAMAManager& m = Manager();
        m.m_dwArchiverTimeout = 300;
        m.m_tAmaFrom = gfArg2time_t(2009, 3, 5, 0, 0, 0);
        m.m_tAmaTo = gfArg2time_t(2009, 3, 5, 12, 0, 0);
        m.m_nMask = 0x1 | 0x8000 | 0x10000;
        EXPECT_EQ(DoToolsAmaUnload(), c.result);
        const std::string dir = base + "/" + c.name;
        const std::string log = ReadText(tmp_ / "Log/DravolinUnloadLog.txt");
        for (const char* name : {"05_03_09", "05_03_09_0"}) {
            const std::string archive = dir + "/backup\\09_03\\" + name + ".7z";
            EXPECT_TRUE(Logged(std::to_string(c.result) + "|CAMAManager::AddToArchive()|" +
                               (c.password ? "" : "no archive password: ") + archive))
                << log;
            EXPECT_FALSE(Exists(dir + "/backup/09_03/" + name + ".7z"));
            const std::string stored = ReadText(dir + "/store/" + name + ".unl");
            EXPECT_NE(stored.find("495"), std::string::npos) << name;
            EXPECT_EQ(ReadText(dir + "/copy/09_03/" + name + ".unl"), stored) << name;
        }
        EXPECT_TRUE(Logged(std::to_string(c.result) + "|IVCUnload()|" + dir + "/store")) << log;
        EXPECT_TRUE(Logged(std::to_string(c.result) + "|AmaUnload()|" + dir + "/store")) << log;
        EXPECT_TRUE(Logged(std::to_string(c.result) + "|DoToolsAmaUnload() |Ok")) << log;
        EXPECT_EQ(log.find(kPassword), std::string::npos);
        EXPECT_EQ(log.find(" -p"), std::string::npos) << "no command line: " << log;

        // The archiver mended: the next run's files take names of their own and are archived.
        UseRegistry(folders, archivator("7z", true));
        CAMAManager& mended = Manager();
        mended.m_tAmaFrom = gfArg2time_t(2009, 3, 5, 0, 0, 0);
        mended.m_tAmaTo = gfArg2time_t(2009, 3, 5, 12, 0, 0);
        mended.m_nMask = 0x1 | 0x8000 | 0x10000;
        EXPECT_EQ(DoToolsAmaUnload(), 0);
        for (const char* name : {"05_03_09_1", "05_03_09_2"}) {
            EXPECT_TRUE(Exists(dir + "/backup/09_03/" + name + ".7z")) << name;
            EXPECT_TRUE(Exists(dir + "/copy/09_03/" + name + ".unl")) << name;
        }
        EXPECT_FALSE(Exists(dir + "/backup/09_03/05_03_09.7z"));
    }
}
