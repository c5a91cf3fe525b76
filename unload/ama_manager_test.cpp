#include "unload/ama_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <functional>
#include <string>

#include "platform/vantilo/dates.h"
#include "platform/win32/clock.h"
#include "platform/win32/registry.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

// Does not check the date, so that a test can also build one that does not exist, such as 30
// February. The default of noon keeps a step of 86400 seconds on the neighbouring date even when
// the clocks change by an hour in between.
SYSTEMTIME Day(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

// Each test runs in a folder of its own with a registry file of its own, and leaves no manager.
class ManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so nothing is written without
        // a folder to hold it.
        ASSERT_TRUE(tmp_.ok());
        // Just the header line, so each setting is missing and the built-in defaults apply until a
        // test supplies its own text.
        UseRegistry("REGEDIT4\r\n\r\n");
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the manager goes while its folder
        // and registry still exist. It is harmless when the test has already removed the manager.
        ExitMainDravolin();
        win32::ResetClock();
    }
    // May be called again within a test. Values read at construction reach only a manager built
    // afterwards.
    void UseRegistry(const std::string& text) {
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", text));
    }
    // Each call replaces the manager, so a reference from an earlier call is dangling afterwards.
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    CAMAManager& Manager() {
        EXPECT_EQ(InitMainDravolin(0), 0);
        return *DravolinManager();
    }
    std::string Log() const { return ReadText(tmp_ / "Log/DravolinUnloadLog.txt"); }

    TempFolder tmp_;
    TestRegistry registry_;
};

TEST_F(ManagerTest, EveryIntExportGivesMinusSixWithoutAManager) {
    SYSTEMTIME day = Day(2009, 3, 5);
    CTableBase* table = reinterpret_cast<CTableBase*>(&day);  // never reached without a manager
    // Wrapped in lambdas so that nothing is called while the list is built; the calls come in the
    // loop, after the check that no manager exists.
    const std::function<int()> calls[] = {
        [] { return DoToolsAmaUnload(); },
        [&] { return SetAMAUnloadTime(&day, &day, 0); },
        [&] { return SetStatUnloadTime(&day, &day, 1); },
        [&] { return SetAMANightUnloadTime(&day); },
        [] { return SetHotelUnloadTime(); },
        [&] { return SetMetersUnloadTime(2, &day); },
        [&] { return InitMetersNames(&day); },
        [] { return InitMetersNightNames(); },
        [] { return StatIVCUnload(); },
        [&] { return PrepareArhFiles(table); },
        [&] { return Ama2ArhFiles(table); },
        [] { return CopyCDRFile("a", "b", 0); },
        [] { return CopyCDRFileSrv(); },
        [] { return SplitCDRbyDate(); },
    };
    // Has to be fatal: with a manager present the false table pointer would be passed on to its
    // members.
    ASSERT_EQ(DravolinManager(), nullptr);
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        // The index in the message tells which entry of the list failed, as the lambdas have no
        // names.
        EXPECT_EQ(calls[i](), -6) << "call " << i;
    }
    // The functions without a result do nothing, and nothing was logged or written.
    OnToolsAmaUnload();
    SetWaitDlg(nullptr, nullptr);
    SetOwnerHWND(nullptr);
    // Leaving without a manager is allowed, also repeatedly; TearDown does it once more.
    ExitMainDravolin();
    EXPECT_EQ(DravolinManager(), nullptr);
    EXPECT_FALSE(Exists(tmp_ / "Log"));
    EXPECT_EQ(ReadText(tmp_ / "registry.reg"), "REGEDIT4\r\n\r\n");
}

// Goes through both setters with both flags, then checks that the windows are kept apart while the
// mask is shared.
TEST_F(ManagerTest, MaskSettersReplaceTheWholeMask) {
    CAMAManager& m = Manager();
    EXPECT_EQ(m.m_nMask, 1);
    SYSTEMTIME from = Day(2009, 3, 4, 0, 0, 0);
    SYSTEMTIME to = Day(2009, 3, 5, 0, 0, 0);
    struct Case {
        bool ama;
        unsigned char flag;
        int mask;
    } cases[] = {{true, 0, 1}, {true, 1, 9}, {false, 0, 4}, {false, 1, 20}};
    for (const Case& c : cases) {
        // Sets the low 15 bits first, so that a setter which merged its bits would be noticed:
        // 0x7fff with 9 merged in stays 0x7fff, and only an assignment gives 9.
        m.m_nMask = 0x7fff;
        int rc =
            c.ama ? SetAMAUnloadTime(&from, &to, c.flag) : SetStatUnloadTime(&from, &to, c.flag);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(m.m_nMask, c.mask) << (c.ama ? "AMA" : "statistics") << " flag " << int(c.flag);
    }
    // AMA first, statistics second: the mask is then the statistics one, 20, yet the AMA window
    // set before it is still there.
    EXPECT_EQ(SetAMAUnloadTime(&from, &to, 0), 0);
    EXPECT_EQ(SetStatUnloadTime(&from, &to, 1), 0);
    EXPECT_EQ(m.m_nMask, 20);
    EXPECT_EQ(m.m_tAmaFrom.m_time, gfSysDate2time_t(&from));
    EXPECT_EQ(m.m_tAmaTo.m_time, gfSysDate2time_t(&to));
    EXPECT_EQ(m.m_tStatFrom.m_time, gfSysDate2time_t(&from));
    EXPECT_TRUE(m.m_tStatTo.m_bValid);

    // The meters setter takes the caller's mask as it is: 0x200, 0x800 and 0x2 add up to 0xa02.
    EXPECT_EQ(SetMetersUnloadTime(0x200 | 0x800 | 0x2, &to), 0);
    EXPECT_EQ(m.m_nMask, 0xa02);
    // One null boundary is enough for a refusal, whichever of the two it is.
    EXPECT_EQ(SetAMAUnloadTime(nullptr, &to, 0), -6);
    EXPECT_EQ(SetStatUnloadTime(&from, nullptr, 0), -6);
}

TEST_F(ManagerTest, MeterNamesOfADay) {
    CAMAManager& m = Manager();
    // Before a day is given the names are the initialisers of the class, not names derived from
    // the clock.
    EXPECT_STREQ(m.m_strMetersName.GetText(), "dayweek.601");
    EXPECT_STREQ(m.m_strDailyIvcName.GetText(), "01_01_05.ivc");
    EXPECT_STREQ(m.m_strBillingName.GetText(), "4410000.130");
    // The first case covers the Sunday that counts as 7, the second the turn of the year. From 1
    // January 2009 the day before is 31 December 2008, so the IVC name takes the old year, and
    // month 12 splits into a 1 before the dot and a 2 after it, followed by 31.
    struct Case {
        SYSTEMTIME day;
        const char* meters;
        const char* ivc;
        const char* billing;
    } cases[] = {
        {Day(2009, 3, 8), "dayweek.701", "07_03_09.ivc", "44100000.307"},  // a Sunday
        {Day(2009, 1, 1), "dayweek.401", "31_12_08.ivc", "44100001.231"},
        {Day(2009, 3, 5), "dayweek.401", "04_03_09.ivc", "44100000.304"},
    };
    // The cases are not const because the exported function takes a pointer to a modifiable
    // SYSTEMTIME.
    for (Case& c : cases) {
        EXPECT_EQ(InitMetersNames(&c.day), 0);
        EXPECT_STREQ(m.m_strMetersName.GetText(), c.meters);
        EXPECT_STREQ(m.m_strDailyIvcName.GetText(), c.ivc);
        EXPECT_STREQ(m.m_strBillingName.GetText(), c.billing);
        // A new string and a new registry editor in each pass, so the name compared comes from the
        // registry and not from the manager or the pass before.
        CSString written;
        CRegEditor reg;
        EXPECT_EQ(reg.InitEditStr(HKEY_LOCAL_MACHINE, "Meters file", "Meters Manager",
                                  "SOFTWARE\\Korvanta\\Dravolin", written),
                  0);
        EXPECT_STREQ(written.GetText(), c.meters);
    }
    // A day that is no date, or none, changes nothing.
    SYSTEMTIME bad = Day(2009, 2, 30);
    EXPECT_EQ(InitMetersNames(&bad), -6);
    EXPECT_EQ(InitMetersNames(nullptr), -6);
    // Still the name from the last case, Thursday 5 March, which shows that neither refused call
    // reached the names.
    EXPECT_STREQ(m.m_strMetersName.GetText(), "dayweek.401");

    // The night names are those of the clock's day.
    SYSTEMTIME sunday = Day(2009, 3, 8, 23, 59, 0);
    // The manager was built before the clock is set, so this passes only if the night names read
    // the clock at the call. One minute before midnight is still Sunday.
    win32::SetClock(gfSysDate2time_t(&sunday));
    EXPECT_EQ(InitMetersNightNames(), 0);
    EXPECT_STREQ(m.m_strMetersName.GetText(), "dayweek.701");
}

// Each case gives a pair of registry texts and the window expected on the day before the clock's
// day, with a new manager for each.
TEST_F(ManagerTest, NightWindowFromTheStatisticsTimesOfYesterday) {
    // The odd seconds are deliberate input: the setter replaces hour and minute only, so 56 has to
    // reappear in both ends of the window.
    SYSTEMTIME now = Day(2009, 3, 5, 12, 34, 56);
    time_t yesterday = gfSysDate2time_t(&now) - 86400;
    struct tm y;
    localtime_r(&yesterday, &y);
    // Builds the expected time from yesterday's calendar date instead of subtracting a day from
    // today's time, so the expectation does not repeat the calculation under test.
    auto at = [&](int hour, int minute) {
        SYSTEMTIME st = Day(y.tm_year + 1900, y.tm_mon + 1, y.tm_mday, hour, minute, 56);
        return gfSysDate2time_t(&st);
    };
    // values is raw registry text, placed under the "Stat Manager" key that ends the text below.
    // With no values both ends fall on 0:00:56; with a begin alone the end takes the same time.
    struct Case {
        const char* values;
        time_t from;
        time_t to;
    } cases[] = {
        {"", at(0, 0), at(0, 0)},
        {"\"ChNN Begin\"=\"1:30\"\r\n", at(1, 30), at(1, 30)},
        {"\"ChNN Begin\"=\"22:05\"\r\n\"ChNN End\"=\"6:15\"\r\n", at(22, 5), at(6, 15)},
        // An end that does not parse keeps the begin's numbers; a lone hour keeps the minute.
        {"\"ChNN Begin\"=\"7:45\"\r\n\"ChNN End\"=\"late\"\r\n", at(7, 45), at(7, 45)},
        {"\"ChNN Begin\"=\"7:45\"\r\n\"ChNN End\"=\"9\"\r\n", at(7, 45), at(9, 45)},
    };
    for (const Case& c : cases) {
        UseRegistry(
            std::string("REGEDIT4\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
                        "\"Unload\"=dword:00000023\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Stat Manager]\r\n") +
            c.values);
        // Set before Manager(), though the night setter reads the clock again for itself.
        win32::SetClock(gfSysDate2time_t(&now));
        CAMAManager& m = Manager();
        // Six o'clock differs from the clock's 12:34:56, so the check of the AMA end shows that it
        // comes from the argument and not from the current time.
        SYSTEMTIME to = Day(2009, 3, 5, 6, 0, 0);
        EXPECT_EQ(SetAMANightUnloadTime(&to), 0);
        EXPECT_EQ(m.m_tAmaFrom.m_time, gfArg2time_t(2000, 1, 1, 0, 0, 0));
        EXPECT_EQ(m.m_tAmaTo.m_time, gfSysDate2time_t(&to));
        // The dword in the registry text. It arrives with the setter: a new manager starts with
        // mask 1 and does not read "Unload" while it is built.
        EXPECT_EQ(m.m_nMask, 0x23);
        // 5 March 2009 is a Thursday, the fourth day; the night setter has named today's meters
        // file along the way.
        EXPECT_STREQ(m.m_strMetersName.GetText(), "dayweek.401");
        EXPECT_EQ(m.m_tStatFrom.m_time, c.from) << c.values;
        EXPECT_EQ(m.m_tStatTo.m_time, c.to) << c.values;
    }
    EXPECT_EQ(SetAMANightUnloadTime(nullptr), -6);
}

TEST_F(ManagerTest, HotelWindowEndsAtTheClock) {
    SYSTEMTIME now = Day(2009, 3, 5, 12, 34, 56);
    // Comes before Manager() so that the windows set by the constructor can be compared with the
    // same time at the end.
    win32::SetClock(gfSysDate2time_t(&now));
    CAMAManager& m = Manager();
    // Any value other than the initial 1 would do; it shows that the setter keeps the current mask
    // and does not reset it.
    m.m_nMask = 0x21;
    EXPECT_EQ(SetHotelUnloadTime(), 0);
    EXPECT_EQ(m.m_tAmaFrom.m_time, gfArg2time_t(2000, 1, 1, 0, 0, 0));
    EXPECT_EQ(m.m_tAmaTo.m_time, gfSysDate2time_t(&now));
    EXPECT_EQ(m.m_nMask, 0x21);  // no "Unload": the mask stays
    // All four windows of a new manager start at the clock.
    EXPECT_EQ(m.m_tStatFrom.m_time, gfSysDate2time_t(&now));
    EXPECT_EQ(m.m_tStatTo.m_time, gfSysDate2time_t(&now));
}

// Reads against the registry without values from SetUp, so these are the initialisers of the two
// types coming through unchanged.
TEST_F(ManagerTest, SettingsDefaults) {
    CAMAManager& m = Manager();
    EXPECT_STREQ(m.m_strArchiver.GetText(), "rar.exe");
    EXPECT_STREQ(m.m_strExtractSwitches.GetText(), "e -o+");
    EXPECT_STREQ(m.m_strAddSwitches.GetText(), "a -ep");
    EXPECT_STREQ(m.m_strArchiveExt.GetText(), ".rar");
    EXPECT_STREQ(m.m_strPassword.GetText(), "");
    EXPECT_STREQ(m.m_strMetersStoreFolder.GetText(), "");
    EXPECT_STREQ(m.m_strFtpHost.GetText(), "");
    EXPECT_STREQ(m.m_strTempFolder.GetText(), "c:\\temp");
    EXPECT_STREQ(m.m_strBackupFolder.GetText(), "");
    EXPECT_STREQ(m.m_strCopyFolder.GetText(), "");
    // Differs from the structure's own default of 1, so the next check can tell that the manager's
    // mask is what ReadRunSettings falls back on.
    m.m_nMask = 0x45;
    AmaRunSettings s = m.ReadRunSettings();
    EXPECT_EQ(s.unloadMask, 0x45);
    EXPECT_STREQ(s.amaStoreFolder.GetText(), "");
    EXPECT_STREQ(s.amaTable.GetText(), "");
    EXPECT_STREQ(s.fieldsForUnloading.GetText(), "*");
    EXPECT_EQ(s.separator, 9);
    EXPECT_STREQ(s.supplTarifCode.GetText(), "125|127|");
    EXPECT_STREQ(s.supplFlag.GetText(), "*21#");
    EXPECT_EQ(s.supplDigitField, 16);
    EXPECT_STREQ(s.type.GetText(), "");
    EXPECT_EQ(s.ivcStatHours, 0);
    EXPECT_EQ(s.ivcStatMin, 0);
    EXPECT_EQ(s.copyCdrMode, 0);
}

TEST_F(ManagerTest, SettingsFromTheRegistry) {
    UseRegistry(
        "REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\r\n"
        "\"Ext Archivator\"=\"/usr/bin/arc\"\r\n\"Cmd Line Extract\"=\"x\"\r\n"
        "\"Cmd Line Add\"=\"a\"\r\n\"Arch Ext\"=\".arc\"\r\n\"diff\"=\"s3cret\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Meters Manager]\r\n"
        "\"Meters store path\"=\"/srv/meters\"\r\n\"mca host name\"=\"mca\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
        "\"RAR temp path\"=\"/tmp/t\"\r\n\"AMA copy path\"=\"/srv/copy\"\r\n"
        "\"Rar backup path\"=\"/srv/backup\"\r\n\"AMA Store Folder\"=\"/srv/ama\"\r\n"
        "\"Unload\"=dword:00008009\r\n\"AMA table\"=\"calls\"\r\n\"AMA Table2\"=\"calls2\"\r\n"
        "\"AMA time field\"=\"start_time\"\r\n\"IVCTransferPath\"=\"/srv/ivc\"\r\n"
        "\"IVCWhereSQL\"=\"kind = 1\"\r\n\"Selectiv Unload Path\"=\"/srv/sel\"\r\n"
        "\"Fields for unloading\"=\"a,b\"\r\n\"Separator for AMA unloading\"=\"7c\"\r\n"
        "\"SupplTarifCode\"=\"9|\"\r\n\"SupplFlag\"=\"#\"\r\n\"SupplDigitField\"=dword:0000000c\r\n"
        "\"Area Code\"=\"4212\"\r\n\"Type\"=\"3\"\r\n\"Ext App\"=\"/bin/true\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Stat Manager]\r\n"
        "\"Stat Export Path\"=\"/srv/stat\"\r\n\"Stat IVC Path\"=\"/srv/stativc\"\r\n"
        "\"IVC Stat Hours\"=dword:00000005\r\n"
        "\"Stat result table\"=\"res\"\r\n\"stat type field\"=\"kind\"\r\n"
        "\"stat time field\"=\"t\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\CDR Manager]\r\n"
        "\"Transfer Directory\"=\"/srv/in\"\r\n\"Local CDR Directory\"=\"/srv/cdr\"\r\n"
        "\"CopyCDRmode\"=dword:00000003\r\n");
    CAMAManager& m = Manager();
    EXPECT_STREQ(m.m_strArchiver.GetText(), "/usr/bin/arc");
    EXPECT_STREQ(m.m_strExtractSwitches.GetText(), "x");
    EXPECT_STREQ(m.m_strAddSwitches.GetText(), "a");
    EXPECT_STREQ(m.m_strArchiveExt.GetText(), ".arc");
    EXPECT_STREQ(m.m_strPassword.GetText(), "s3cret");
    EXPECT_STREQ(m.m_strMetersStoreFolder.GetText(), "/srv/meters");
    EXPECT_STREQ(m.m_strFtpHost.GetText(), "mca");
    EXPECT_STREQ(m.m_strTempFolder.GetText(), "/tmp/t");
    EXPECT_STREQ(m.m_strBackupFolder.GetText(), "/srv/backup");
    EXPECT_STREQ(m.m_strCopyFolder.GetText(), "/srv/copy");
    // The run's values are read when a step asks, not at construction.
    EXPECT_EQ(m.m_nMask, 1);
    AmaRunSettings s = m.ReadRunSettings();
    EXPECT_STREQ(s.metersStorePath.GetText(), "/srv/meters");
    EXPECT_STREQ(s.amaStoreFolder.GetText(), "/srv/ama");
    EXPECT_EQ(s.unloadMask, 0x8009);
    EXPECT_STREQ(s.amaTable.GetText(), "calls");
    EXPECT_STREQ(s.amaTable2.GetText(), "calls2");
    EXPECT_STREQ(s.amaTimeField.GetText(), "start_time");
    EXPECT_STREQ(s.ivcTransferPath.GetText(), "/srv/ivc");
    EXPECT_STREQ(s.ivcWhereSql.GetText(), "kind = 1");
    EXPECT_STREQ(s.selectiveUnloadPath.GetText(), "/srv/sel");
    EXPECT_STREQ(s.fieldsForUnloading.GetText(), "a,b");
    EXPECT_EQ(s.separator, '|');
    EXPECT_STREQ(s.supplTarifCode.GetText(), "9|");
    EXPECT_STREQ(s.supplFlag.GetText(), "#");
    EXPECT_EQ(s.supplDigitField, 12);
    EXPECT_STREQ(s.areaCode.GetText(), "4212");
    EXPECT_STREQ(s.type.GetText(), "3");
    EXPECT_STREQ(s.extApp.GetText(), "/bin/true");
    EXPECT_STREQ(s.statExportPath.GetText(), "/srv/stat");
    EXPECT_STREQ(s.statIvcPath.GetText(), "/srv/stativc");
    EXPECT_EQ(s.ivcStatHours, 5);
    EXPECT_EQ(s.ivcStatMin, 5);  // no minutes value: the hours
    EXPECT_STREQ(s.statResultTable.GetText(), "res");
    EXPECT_STREQ(s.statTypeField.GetText(), "kind");
    EXPECT_STREQ(s.statTimeField.GetText(), "t");
    EXPECT_STREQ(s.transferDirectory.GetText(), "/srv/in");
    EXPECT_STREQ(s.localCdrDirectory.GetText(), "/srv/cdr");
    EXPECT_EQ(s.copyCdrMode, 3);
}

TEST_F(ManagerTest, InitTwiceReplacesTheManager) {
    CAMAManager& first = Manager();
    // Marks the first manager, so that the mask of 1 below can only belong to a new object. The
    // reference is dangling after the next call and must not be used again.
    first.m_nMask = 0x99;
    // Mode 1 also sets the resource file name, which ExitMainDravolin takes back.
    EXPECT_EQ(InitMainDravolin(1), 0);
    ASSERT_NE(DravolinManager(), nullptr);
    EXPECT_EQ(DravolinManager()->m_nMask, 1);  // a new manager (the sanitizer build sees a leak)
    ExitMainDravolin();
    EXPECT_EQ(DravolinManager(), nullptr);
    // After the exit the functions refuse as they did before the first start.
    EXPECT_EQ(SetHotelUnloadTime(), -6);
}

TEST_F(ManagerTest, ControlFunctionsReachTheManager) {
    CAMAManager& m = Manager();
    // The copy is built: a missing source folder has no file to handle.
    EXPECT_EQ(CopyCDRFile("/srv/a", "/srv/b", 5), 0);
    // The call leaves its target folder and mode in the manager, even when there was nothing to
    // copy.
    EXPECT_STREQ(m.m_strCdrCopyFolder.GetText(), "/srv/b");
    EXPECT_EQ(m.m_nCdrCopyMode, 5);
    // A manager exists here, so this -6 is the member's answer to a null table and not that of the
    // exported function.
    EXPECT_EQ(PrepareArhFiles(nullptr), -6);
    EXPECT_EQ(Ama2ArhFiles(nullptr), -6);
    EXPECT_EQ(SplitCDRbyDate(), -6);

    // Made-up handles: they are stored and compared, and no window stands behind them.
    HWND wait = reinterpret_cast<HWND>(0x10);
    HWND owner = reinterpret_cast<HWND>(0x20);
    SetWaitDlg(wait, owner);
    EXPECT_EQ(m.m_hWaitDlg, wait);
    EXPECT_EQ(m.m_hOwner, owner);
    // Passes the other handle, so that the owner visibly changes; the wait dialog set before has
    // to be gone.
    SetOwnerHWND(wait);
    EXPECT_EQ(m.m_hWaitDlg, nullptr);
    EXPECT_EQ(m.m_hOwner, wait);
}

}  // namespace
