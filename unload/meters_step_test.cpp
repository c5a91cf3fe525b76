// The meters step against a real FTP server on 127.0.0.1 (scripts/ftp-test-server): the meters
// file of the day fetched, converted into the daily IVC file and copied into "ivc" and "send".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/handle.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/sync.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"
#include "unload/informix_doc.h"
#include "unload/meters_record.h"

using namespace win32::testing_support;

namespace {

// Set while the statics are initialised, before a test runs, so that local times don't depend on
// the machine. In the POSIX form the sign is reversed: MSK-3 is three hours ahead of UTC.
const bool kZone = setenv("TZ", "MSK-3", 1) == 0;
const int kFetch = 0x200;
const int kConvert = 0x800;
const int kCopy = 0x1000;
// The whole meters step of a night run.
const int kAll = 0x2 | kFetch | kConvert | kCopy;
// A successful fetch returns a fixed 1152000 whatever the size, and 32000 x 36 bytes make the
// served file exactly that long.
const int kRecords = 32000;  // 1152000 bytes

// A meters file of n records: subscriber 1000000 + i, Meters1 3 * i, every other number i.
std::string Meters(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        for (int column = 0; column < kMetersColumnCount; ++column) {
            const uint32_t v = column == 0   ? 1000000u + static_cast<uint32_t>(i)
                               : column == 3 ? 3u * static_cast<uint32_t>(i)
                                             : static_cast<uint32_t>(i);
            for (int shift = 24; shift >= 0; shift -= 8) {
                // Writes the highest byte first, as the record stores it; the cast keeps the low
                // eight bits of the shifted value.
                out += static_cast<char>(v >> shift);
            }
        }
    }
    return out;
}

// The IVC record of meters record i with the fields 0 and 3 and the area code 495.
std::string IvcRecord(int i) {
    char text[40];
    // The format gives 32 characters, and the 33rd byte of the record is the terminating zero that
    // snprintf adds. For i = 1 the text is "014951000001 000000000000300000 ": area code and
    // subscriber, then 3 in 13 digits followed by five zeros.
    snprintf(text, sizeof(text), "01495%07d %013d00000 ", 1000000 + i, 3 * i);
    return std::string(text, 33);
}

class MetersStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kZone);
        tzset();
        ASSERT_TRUE(tmp_.ok());
        // These paths are relative, as is the "store" of the settings, so they rely on the
        // temporary folder being the current one.
        ASSERT_EQ(system("mkdir -p root/meters/week store rtdb/config"), 0);
        served_ = Meters(kRecords);
        ASSERT_TRUE(WriteText(tmp_ / "root/meters/week/dayweek.401", served_));
        // Chooses columns 0 and 3, Subscriber and Meters1, the two values that IvcRecord prints.
        ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/MetersFields.unl", "0|\r\n3|\r\n"));
        StartServer();
    }
    void TearDown() override { StopServer(); }

    // options: more words for the server script ("stall", "longline").
    void StartServer(const std::string& options = "") {
        server_ = tmp_ / "server";
        const std::string cmd = std::string(KV_FTP_TEST_SERVER) + " start '" + server_ + "' '" +
                                (tmp_ / "root") + "' " + options + " >/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        host_ = "127.0.0.1:" + std::to_string(atoi(ReadText(server_ + "/port").c_str()));
    }
    void StopServer() {
        if (!server_.empty()) {
            (void)!system((std::string(KV_FTP_TEST_SERVER) + " stop '" + server_ + "'").c_str());
            server_.clear();
        }
    }

    // The settings of a night run; a manager made afterwards reads them.
    void UseSettings(const std::string& extApp = "") {
        const std::string text =
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Meters Manager]\r\n"
            "\"Meters store path\"=\"store\"\r\n\"mca host name\"=\"" +
            host_ +
            "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
            "\"Area Code\"=\"495\"\r\n\"Type\"=\"1\"\r\n\"Ext App\"=\"" +
            extApp + "\"\r\n";
        EXPECT_TRUE(registry_.Use(tmp_ / "registry.reg", text));
    }
    // The meter names of 2009-03-05.
    static void NamesOfTheDay(CAMAManager& m) {
        SYSTEMTIME day = {};
        day.wYear = 2009;
        day.wMonth = 3;
        day.wDay = 5;
        m.InitMetersNames(&day);
    }
    // The meters step of mask.
    int Step(int mask, bool& fetchFailed) {
        UseSettings();
        CAMAManager m;
        NamesOfTheDay(m);
        CSString file;
        // As a run does: an earlier manager's end left the cancel flag set.
        SetUnloadCancel(false);
        return m.MetersStep(file, mask, fetchFailed);
    }
    std::string Read(const std::string& rel) const { return ReadText(tmp_ / rel); }

    TempFolder tmp_;
    TestRegistry registry_;
    std::string served_;
    std::string server_;
    std::string host_;
};

TEST_F(MetersStepTest, FetchesConvertsAndCopiesTheMetersOfTheDay) {
    bool fetchFailed = true;
    // The fetch's 1152000 is replaced by the result of the last copy, which is 0 on success.
    EXPECT_EQ(Step(kAll, fetchFailed), 0);
    EXPECT_FALSE(fetchFailed);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print more than a megabyte.
    EXPECT_TRUE(Read("store/dayweek.401") == served_);
    const std::string ivc = Read("store/04_03_09.ivc");
    ASSERT_EQ(ivc.size(), static_cast<size_t>(kRecords) * 33);
    EXPECT_EQ(ivc.substr(0, 33), IvcRecord(0));
    EXPECT_EQ(ivc.substr(33, 33), IvcRecord(1));
    EXPECT_EQ(ivc.substr(ivc.size() - 33), IvcRecord(kRecords - 1));
    EXPECT_TRUE(Read("store/ivc/09_03/04_03_09.ivc") == ivc);
    // The copy in "send" takes the billing name, while the one in "ivc" keeps the name of the
    // daily file.
    EXPECT_TRUE(Read("store/send/09_03/44100000.304") == ivc);
    const std::string log = Read("Log/DravolinUnloadLog.txt");
    EXPECT_NE(log.find("\t1152000\tTransferMeters \tOk"), std::string::npos) << log;
    EXPECT_NE(log.find("store\\ivc Copy Ok"), std::string::npos) << log;
    EXPECT_NE(log.find("store\\send Copy Ok"), std::string::npos) << log;
}

// A fetch that fails keeps the previous meters file and ends the step: nothing is converted or
// copied.
TEST_F(MetersStepTest, AFailedFetchKeepsThePreviousFile) {
    // Two whole records would pass the size check of the conversion, so a missing IVC file below
    // shows that the step ended at the fetch and not at a bad file.
    const std::string previous = Meters(2);
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"the server is gone", [this] { StopServer(); }},
        {"the file is cut short",
         [this] {
             // 1000 is no multiple of 36 (27 records take 972 bytes), so the size in the server's
             // listing refuses the file before any transfer.
             ASSERT_TRUE(WriteText(tmp_ / "root/meters/week/dayweek.401", served_.substr(0, 1000)));
         }},
        {"no meters file of the day",
         [this] { ASSERT_EQ(system("rm root/meters/week/dayweek.401"), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteText(tmp_ / "store/dayweek.401", previous));
        ASSERT_TRUE(WriteText(tmp_ / "root/meters/week/dayweek.401", served_));
        // Each case starts from a full server: the first one leaves it stopped and the others
        // spoil the served file. prepare must come after the restart, or the stopped server would
        // be running again.
        StopServer();
        StartServer();
        c.prepare();
        bool fetchFailed = false;
        EXPECT_LT(Step(kAll, fetchFailed), 0);
        EXPECT_TRUE(fetchFailed);
        EXPECT_TRUE(Read("store/dayweek.401") == previous);
        EXPECT_EQ(Read("store/04_03_09.ivc"), "<missing>");
        EXPECT_EQ(Read("store/send/09_03/44100000.304"), "<missing>");
    }
}

// A conversion without a whole meters file or without its field mask fails, and nothing reaches
// the billing centre's folder.
TEST_F(MetersStepTest, AFailedConversionCopiesNothing) {
    struct Case {
        const char* name;
        int mask;
        std::function<void()> prepare;
    };
    // Without a fetch the path is still "store", a folder, whose size reads as -1. The other two
    // cases fetch well and fail at the field mask, so fetchFailed has to come back false although
    // the step fails.
    const Case cases[] = {
        {"no fetch: the store folder is no meters file", 0x2 | kConvert | kCopy, [] {}},
        {"no field mask", kAll, [] { ASSERT_EQ(system("rm rtdb/config/MetersFields.unl"), 0); }},
        {"no meters fields", kAll,
         [this] { ASSERT_TRUE(WriteText(tmp_ / "rtdb/config/MetersFields.unl", "")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        bool fetchFailed = true;
        EXPECT_LT(Step(c.mask, fetchFailed), 0);
        EXPECT_FALSE(fetchFailed);
        EXPECT_EQ(Read("store/send/09_03/44100000.304"), "<missing>");
        EXPECT_EQ(Read("store/ivc/09_03/04_03_09.ivc"), "<missing>");
    }
}

TEST_F(MetersStepTest, AListingPastItsBoundFailsTheFetchWithItsOwnCode) {
    StopServer();
    StartServer("longline");
    ASSERT_TRUE(WriteText(tmp_ / "store/dayweek.401", "previous"));
    bool fetchFailed = false;
    EXPECT_EQ(Step(kAll, fetchFailed), CtheNet::kListTooLong);
    EXPECT_TRUE(fetchFailed);
    EXPECT_EQ(Read("store/dayweek.401"), "previous");
    EXPECT_EQ(Read("store/04_03_09.ivc"), "<missing>");
    const std::string log = Read("Log/DravolinUnloadLog.txt");
    EXPECT_NE(log.find("\t-14\tFetchMetersFile(): meters/week\tthe listing has more than 100000"),
              std::string::npos)
        << log;
}

// The message boxes shown while a test runs.
std::string g_boxes;
void RecordBox(const char* text, const char* caption, UINT) {
    g_boxes += std::string(caption) + ": " + text + "\n";
}

// A stop while the fetch hangs in its transfer ends the run: the host's StopThread, or the
// manager's end, finds the worker gone instead of giving up on it ("Can't stop thread").
TEST_F(MetersStepTest, AStopEndsAFetchThatHangs) {
    StopServer();
    StartServer("stall");
    UseSettings();
    ASSERT_TRUE(WriteText(tmp_ / "store/dayweek.401", "previous"));
    win32::SetMessageBoxHook(RecordBox);
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "StopThread" : "ExitMainDravolin");
        g_boxes.clear();
        unlink((server_ + "/retr").c_str());
        ASSERT_EQ(InitMainDravolin(0), 0);
        NamesOfTheDay(*DravolinManager());
        DravolinManager()->m_nMask = kAll | 0x20000;
        OnToolsAmaUnload();
        // The run has reached the transfer, which the server never serves.
        for (int i = 0; i < 3000 && !Exists(server_ + "/retr"); ++i) {
            Sleep(10);
        }
        ASSERT_TRUE(Exists(server_ + "/retr"));
        Sleep(300);
        if (stopFirst) {
            EXPECT_EQ(DravolinManager()->StopThread(), static_cast<int>(WAIT_OBJECT_0));
        }
        ExitMainDravolin();
        EXPECT_EQ(g_boxes, "");
        EXPECT_EQ(Read("store/dayweek.401"), "previous");
        EXPECT_EQ(Read("store/04_03_09.ivc"), "<missing>");
        const std::string log = Read("Log/DravolinUnloadLog.txt");
        EXPECT_NE(log.find("\t-41\tstore\\dayweek.401\t"), std::string::npos) << log;
        ASSERT_EQ(system("rm -f Log/DravolinUnloadLog.txt"), 0);
    }
    win32::SetMessageBoxHook(nullptr);
}

// A run whose fetch fails ends after it: no conversion, statistics or program at the end; the
// event is signalled and both windows are told.
TEST_F(MetersStepTest, ARunEndsAfterAFailedFetch) {
    StopServer();
    UseSettings("/usr/bin/touch " + (tmp_ / "ran"));
    ASSERT_EQ(InitMainDravolin(0), 0);
    NamesOfTheDay(*DravolinManager());
    // Opened by name before the run, so the manager's own CreateEventA gives the same event and
    // its signal reaches this handle.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "UnloadEvent");
    win32::RecordingWindow wait;
    win32::RecordingWindow owner;
    SetWaitDlg(wait.Handle(), owner.Handle());
    // Adds the statistics and "Ext App" bits, the two steps that a failed fetch must skip.
    DravolinManager()->m_nMask = kAll | 0x4 | 0x20000;
    OnToolsAmaUnload();
    ASSERT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
    // The messages are posted after the event is signalled, so they may not be here yet; the loop
    // delivers them for about 10 seconds at most.
    for (int i = 0;
         i < 2000 && (owner.Messages(WM_COMMAND).empty() || wait.Messages(WM_USER + 3).empty());
         ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        Sleep(5);
    }
    ASSERT_EQ(owner.Messages(WM_COMMAND).size(), 1u);
    EXPECT_EQ(owner.Messages(WM_COMMAND)[0].wParam, 1040u);
    EXPECT_EQ(wait.Messages(WM_USER + 3).size(), 1u);
    // Ends the manager and its worker before the files are read, since the run still writes log
    // lines after its signal.
    ExitMainDravolin();
    CloseHandle(event);
    EXPECT_EQ(Read("ran"), "<missing>");
    EXPECT_EQ(Read("store/04_03_09.ivc"), "<missing>");
    const std::string log = Read("Log/DravolinUnloadLog.txt");
    EXPECT_EQ(log.find("StatGroups"), std::string::npos) << log;
    // The connection fails before the local file name is built, so the log line still carries the
    // store folder.
    EXPECT_NE(log.find("\t-6\tstore\t"), std::string::npos) << log;
}

}  // namespace
