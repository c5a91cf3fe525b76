#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "platform/win32/clock.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "unload/ama_manager.h"

using namespace win32::testing_support;
using cdrb::Bytes;

namespace {

// The exchange file of the examples: prefix "i2019", 2009-03-05 12:34:56.
const char kName[] = "i201920090305123456.ama";
const char kDayFolder[] = "out/i2019/2009/03/05/";

std::string Text(const std::vector<Bytes>& records) {
    std::string out;
    for (const Bytes& r : records) {
        out.append(r.begin(), r.end());
    }
    return out;
}

// A call starting at t (year 2000 + t.y) of the given number, CCR set when asked.
Bytes Call(const cdrb::Date& t, uint32_t indx, bool ccr = false) {
    return CdrBuilder()
        .Indx(indx)
        .Flags(ccr ? 0x10 : 0, 0, 0)
        .Number("495", "1112233")
        .Add(cdrb::DateTime(102, t, 0))
        .Add(cdrb::CallDuration(1000))
        .Checksum()
        .Build();
}

// Local seconds since 1970 of a date under the test's TZ.
time_t Local(int y, int mo, int d, int h, int mi, int s) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Every test runs in a folder of its own ("in" the exchange's transfer folder, "out" the target)
// with a registry of its own, TZ pinned three hours east of UTC, and the clock frozen at
// 2009-03-06 12:00 local, so that the files written before are past the quiet time.
class CdrCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        setenv("TZ", "MSK-3", 1);
        tzset();
        win32::SetClock(Local(2009, 3, 6, 12, 0, 0));
        ASSERT_EQ(mkdir((tmp_ / "in").c_str(), 0755), 0);
        UseRegistry("");
    }
    void TearDown() override {
        win32::ResetClock();
        unsetenv("TZ");
        tzset();
    }
    void UseRegistry(const std::string& cdrValues, const std::string& amaValues = "") {
        ASSERT_TRUE(registry_.Use(
            tmp_ / "registry.reg",
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\CDR Manager]\r\n" +
                cdrValues +
                "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n" +
                amaValues));
    }
    // Writes a file (a native path under the test folder) last written at the local time given.
    void Put(const std::string& path, const std::string& content, time_t written) {
        ASSERT_TRUE(WriteText(tmp_ / path, content));
        struct timeval times[2] = {{written, 0}, {written, 0}};
        ASSERT_EQ(utimes((tmp_ / path).c_str(), times), 0);
    }
    std::string Read(const std::string& path) { return ReadText(tmp_ / path); }
    bool Has(const std::string& path) { return Exists(tmp_ / path); }
    std::string LogText() { return Read("Log/DravolinUnloadLog.txt"); }

    TempFolder tmp_;
    TestRegistry registry_;
};

TEST_F(CdrCopyTest, EachModeTransfersToItsTargetPathOnceOnly) {
    const std::string content =
        Text({Call({9, 3, 5, 12, 34, 56}, 1), Call({9, 3, 5, 12, 40, 0}, 2)});
    struct Case {
        int mode;
        const char* target;  // "" when nothing may be written
        bool sourceKept;
    } cases[] = {
        {0, "", true},
        {1, "out/i2019/2009/03/05/i201920090305123456.ama", false},
        {2, "out/i2019/2009/03/05/i201920090305123456.ama", true},
        {4, "out/i2019/2009/03/i201920090305.ama", true},
        {5, "out/i2019/2009/03/i201920090305.ama", false},
        {8, "out/i2019/2009/03/05/i201920090305120000.ama", false},
        {6, "out/i2019/2009/03/i201920090305.ama", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        system(("rm -rf " + (tmp_ / "out") + " " + (tmp_ / "Log")).c_str());
        Put(std::string("in/") + kName, content, Local(2009, 3, 5, 12, 41, 0));
        CAMAManager manager;
        EXPECT_EQ(manager.CopyCDRFile("in", "out", c.mode), *c.target != '\0' ? 1 : 0);
        EXPECT_EQ(Has(std::string("in/") + kName), c.sourceKept);
        if (*c.target == '\0') {
            EXPECT_FALSE(Has("out")) << "mode 0 creates no folder";
            EXPECT_FALSE(Has("Log")) << "mode 0 logs nothing";
            continue;
        }
        EXPECT_EQ(Read(c.target), content);
        EXPECT_STREQ(manager.m_strCdrCopyFolder.GetText(), "out");
        // A second call finds the kept source done: nothing is written twice.
        manager.CopyCDRFile("in", "out", c.mode);
        EXPECT_EQ(Read(c.target), content);
        EXPECT_EQ(Has(std::string("in/") + kName), c.sourceKept);
    }
}

TEST_F(CdrCopyTest, AppendsTheFilesOfADayInNameOrderAndKeepsThemWithoutBit1) {
    const std::string a = Text({Call({9, 3, 5, 8, 0, 0}, 1)});
    const std::string b = Text({Call({9, 3, 5, 9, 0, 0}, 2)});
    Put("in/i201920090305090000.ama", b, Local(2009, 3, 5, 9, 30, 0));
    Put("in/i201920090305080000.ama", a, Local(2009, 3, 5, 8, 30, 0));
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 4), 2);
    EXPECT_EQ(Read("out/i2019/2009/03/i201920090305.ama"), a + b);
    // A file added later is appended on its own; the ones appended before are not again.
    const std::string c = Text({Call({9, 3, 5, 10, 0, 0}, 3)});
    Put("in/i201920090305100000.ama", c, Local(2009, 3, 5, 10, 30, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 4), 1);
    EXPECT_EQ(Read("out/i2019/2009/03/i201920090305.ama"), a + b + c);
    EXPECT_TRUE(Has("in/i201920090305080000.ama"));
    // With bit 1 the files go once appended, the ones appended before included.
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 5), 3);
    EXPECT_EQ(Read("out/i2019/2009/03/i201920090305.ama"), a + b + c);
    EXPECT_FALSE(Has("in/i201920090305080000.ama"));
    EXPECT_FALSE(Has("in/i201920090305100000.ama"));
}

TEST_F(CdrCopyTest, AnExistingTargetIsDoneWhenIdenticalAndAConflictOtherwise) {
    const std::string content = Text({Call({9, 3, 5, 12, 34, 56}, 1)});
    struct Case {
        int mode;
        std::string existing;
        int result;
        bool sourceKept;
    } cases[] = {
        {2, content, 1, true},
        {2, "other", 0, true},
        {1, content, 1, false},
        {1, "other", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.existing);
        system(("rm -rf " + (tmp_ / "out") + " " + (tmp_ / "Log")).c_str());
        ASSERT_EQ(system(("mkdir -p " + (tmp_ / kDayFolder)).c_str()), 0);
        Put(std::string(kDayFolder) + kName, c.existing, Local(2009, 3, 5, 13, 0, 0));
        Put(std::string("in/") + kName, content, Local(2009, 3, 5, 12, 41, 0));
        CAMAManager manager;
        EXPECT_EQ(manager.CopyCDRFile("in", "out", c.mode), c.result);
        EXPECT_EQ(Read(std::string(kDayFolder) + kName), c.existing) << "never overwritten";
        EXPECT_EQ(Has(std::string("in/") + kName), c.sourceKept);
        EXPECT_EQ(LogText().find("other content") != std::string::npos, c.result == 0);
    }
}

TEST_F(CdrCopyTest, SkipsNamesThatDoNotFitAndFilesStillBeingWritten) {
    const std::string content = Text({Call({9, 3, 5, 12, 34, 56}, 1)});
    const char* misfits[] = {"i.ama", "i2019200903051234.ama", "i20192009030512345x.ama",
                             "i2019200903051234567.ama", "i201920090305123456_ama"};
    for (const char* name : misfits) {
        Put(std::string("in/") + name, content, Local(2009, 3, 5, 12, 41, 0));
    }
    // Written 30 seconds before the clock: within the default quiet time of 60 seconds.
    Put(std::string("in/") + kName, content, Local(2009, 3, 6, 11, 59, 30));
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 1), 0);
    for (const char* name : misfits) {
        EXPECT_TRUE(Has(std::string("in/") + name)) << name;
    }
    EXPECT_TRUE(Has(std::string("in/") + kName));
    EXPECT_NE(LogText().find("i2019200903051234.ama"), std::string::npos);
    EXPECT_NE(LogText().find("does not fit"), std::string::npos);
    EXPECT_FALSE(Has("out/i2019"));

    // Past the quiet time it is taken; and the quiet time is a setting.
    win32::SetClock(Local(2009, 3, 6, 12, 0, 31));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 2), 1);
    UseRegistry("\"Quiet Time\"=dword:00000000\r\n");
    Put("in/i201920090306115900.ama", content, Local(2009, 3, 6, 12, 0, 31));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 2), 2);
    EXPECT_TRUE(Has("out/i2019/2009/03/06/i201920090306115900.ama"));
}

// The midnight split: a file last written at 00:30 holds calls of the hours 23 and 00.
class CdrSplitTest : public CdrCopyTest {
  protected:
    const Bytes a = Call({9, 3, 5, 23, 10, 0}, 1);
    const Bytes b = Call({9, 3, 6, 0, 5, 0}, 2);
    const Bytes c = Call({9, 3, 5, 23, 50, 0}, 3);
    const Bytes d = Call({9, 3, 6, 0, 20, 0}, 4);
    const Bytes late = Call({9, 3, 6, 0, 45, 0}, 5);
    const char* const split = "i201920090305231000.ama";
    const char* const later = "i201920090306004500.ama";
    const std::string hour23 = "out/i2019/2009/03/05/i201920090305230000.ama";
    const std::string hour00 = "out/i2019/2009/03/06/i201920090306000000.ama";

    void PutFiles() {
        Put(std::string("in/") + split, Text({a, b, c, d}), Local(2009, 3, 6, 0, 30, 0));
        Put(std::string("in/") + later, Text({late}), Local(2009, 3, 6, 1, 0, 0));
    }
    // The pieces the split leaves in the target folder.
    int Pieces() {
        int n = 0;
        for (const char* p : {"out/i201920090305230000.ama", "out/i201920090306000000.ama"}) {
            n += Has(p) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(CdrSplitTest, SplitsIntoHourFilesAndTheRestOfTheCallAppendsToHourFiles) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        system(("rm -rf " + (tmp_ / "out")).c_str());
        PutFiles();
        CAMAManager manager;
        EXPECT_EQ(manager.CopyCDRFile("in", "out", mode), 2);
        EXPECT_EQ(Read(hour23), Text({a, c}));
        EXPECT_EQ(Read(hour00), Text({b, d, late}));
        EXPECT_EQ(Pieces(), 0);
        EXPECT_EQ(manager.m_nCdrCopyMode, mode | 8);
        EXPECT_EQ(Has(std::string("in/") + split), mode == 2) << "deleted only with bit 1";
        EXPECT_EQ(Has(std::string("in/") + later), mode == 2) << "deleted only with bit 1";
        EXPECT_FALSE(Has(std::string(kDayFolder) + split)) << "the split file is not copied";
        // Kept files are not split nor appended again.
        manager.CopyCDRFile("in", "out", mode);
        EXPECT_EQ(Read(hour23), Text({a, c}));
        EXPECT_EQ(Read(hour00), Text({b, d, late}));
        EXPECT_FALSE(Has(std::string("out/i2019/2009/03/06/") + later)) << "nor copied";
    }
}

TEST_F(CdrSplitTest, AKeptSplitFileThatGrowsHasOnlyItsNewCallsSplit) {
    const Bytes more = Call({9, 3, 6, 0, 25, 0}, 8);
    PutFiles();
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 2), 2);
    Put(std::string("in/") + split, Text({a, b, c, d, more}), Local(2009, 3, 6, 0, 35, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 2), 1);
    EXPECT_EQ(Read(hour23), Text({a, c}));
    EXPECT_EQ(Read(hour00), Text({b, d, late, more}));
    EXPECT_EQ(Pieces(), 0);
    EXPECT_FALSE(Has("out/CDRSplitPart.tmp"));
    // With bit 1 the file goes, not split again.
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 1), 2);
    EXPECT_EQ(Read(hour00), Text({b, d, late, more}));
    EXPECT_FALSE(Has(std::string("in/") + split));
}

TEST_F(CdrSplitTest, AFolderOnlyAsLongAsTheSourceIsAnotherFolder) {
    // "in2" begins like "in" but is another folder: the file is split there.
    PutFiles();
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFile("in", "in2", 1), 2);
    EXPECT_EQ(Read("in2/i2019/2009/03/05/i201920090305230000.ama"), Text({a, c}));
    // The source folder written otherwise is the same folder: no split, the file is moved.
    PutFiles();
    EXPECT_EQ(manager.CopyCDRFile("in", "IN\\", 1), 2);
    EXPECT_EQ(Read(std::string("in/i2019/2009/03/05/") + split), Text({a, b, c, d}));
    EXPECT_EQ(Read(std::string("in/i2019/2009/03/06/") + later), Text({late}));
    // The dated folders written into the source folder are not searched.
    EXPECT_EQ(manager.CopyCDRFile("in", "in", 1), 0);
    EXPECT_EQ(manager.CopyCDRFile("in", "in", 4), 0);
    EXPECT_EQ(Read(std::string("in/i2019/2009/03/05/") + split), Text({a, b, c, d}));
    EXPECT_FALSE(Has("in/i2019/2009/03/i201920090305.ama"));
}

TEST_F(CdrSplitTest, AFailedSplitLeavesThePiecesAsTheyWereAndKeepsTheSource) {
    // A piece left waiting whose hour folder cannot be made (a file is in its way), and a
    // source whose last record is cut short.
    const std::string waiting = Text({Call({9, 3, 5, 23, 1, 0}, 9)});
    ASSERT_EQ(system(("mkdir -p " + (tmp_ / "out/i2019/2009/03")).c_str()), 0);
    Put("out/i2019/2009/03/05", "in the way", Local(2009, 3, 5, 0, 0, 0));
    Put("out/i201920090305230000.ama", waiting, Local(2009, 3, 6, 0, 0, 0));
    std::string cut = Text({a, b, c, d});
    cut.resize(cut.size() - 3);
    Put(std::string("in/") + split, cut, Local(2009, 3, 6, 0, 30, 0));
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 1), 0);
    EXPECT_EQ(Read("out/i201920090305230000.ama"), waiting) << "cut back to its length";
    EXPECT_FALSE(Has("out/i201920090306000000.ama")) << "a new piece is removed";
    EXPECT_FALSE(Has(hour00));
    EXPECT_EQ(Read(std::string("in/") + split), cut);

    // An empty file writes nothing: it is kept.
    Put(std::string("in/") + split, "", Local(2009, 3, 6, 0, 30, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 1), 0);
    EXPECT_TRUE(Has(std::string("in/") + split));

    // A whole split whose piece of hour 23 cannot be appended: the source is kept, and the
    // piece waits with the records of both.
    Put(std::string("in/") + split, Text({a, b, c, d}), Local(2009, 3, 6, 0, 30, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 1), 0);
    EXPECT_EQ(Read(hour00), Text({b, d}));
    EXPECT_EQ(Read("out/i201920090305230000.ama"), waiting + Text({a, c}));
    EXPECT_TRUE(Has(std::string("in/") + split));

    // Once the way is free, the waiting piece is appended and the source goes, without being
    // split again.
    ASSERT_EQ(unlink((tmp_ / "out/i2019/2009/03/05").c_str()), 0);
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 1), 1);
    EXPECT_EQ(Read(hour23), waiting + Text({a, c}));
    EXPECT_EQ(Read(hour00), Text({b, d}));
    EXPECT_EQ(Pieces(), 0);
    EXPECT_FALSE(Has(std::string("in/") + split));
}

TEST_F(CdrCopyTest, AFailedAppendLeavesTheTargetAsItWas) {
    std::vector<Bytes> calls;
    for (uint32_t i = 0; i < 50; ++i) {
        calls.push_back(Call({9, 3, 5, 12, 0, 0}, i));
    }
    const std::string content = Text(calls);
    ASSERT_EQ(system(("mkdir -p " + (tmp_ / "out/i2019/2009/03")).c_str()), 0);
    Put("out/i2019/2009/03/i201920090305.ama", "old", Local(2009, 3, 5, 0, 0, 0));
    Put(std::string("in/") + kName, content, Local(2009, 3, 5, 12, 41, 0));
    CAMAManager manager;
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(manager.CopyCDRFile("in", "out", 5), 0);
    }
    EXPECT_EQ(Read("out/i2019/2009/03/i201920090305.ama"), "old");
    EXPECT_TRUE(Has(std::string("in/") + kName));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 5), 1);
    EXPECT_EQ(Read("out/i2019/2009/03/i201920090305.ama"), "old" + content);
}

TEST_F(CdrCopyTest, ModeFromTheSettings) {
    UseRegistry(
        "\"Transfer Directory\"=\"in\"\r\n\"Local CDR Directory\"=\"out\"\r\n"
        "\"CopyCDRmode\"=dword:00000002\r\n");
    const std::string content = Text({Call({9, 3, 5, 12, 34, 56}, 1)});
    Put(std::string("in/") + kName, content, Local(2009, 3, 5, 12, 41, 0));
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFileSrv(), 1);
    EXPECT_EQ(Read(std::string(kDayFolder) + kName), content);
    EXPECT_EQ(manager.CopyCDRFile(nullptr, "out", 1), -6);
}

// The fields of one '|'-terminated line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
        out.push_back(line.substr(start, bar - start));
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

TEST_F(CdrCopyTest, ExportsTheCcrCallsOfADayAndMarksThem) {
    UseRegistry("\"Local CDR Directory\"=\"out\"\r\n",
                "\"IVCTransferPath\"=\"ivc\"\r\n\"RAR temp path\"=\"tmp\"\r\n");
    ASSERT_EQ(system(("mkdir -p " + (tmp_ / "out/i2019/2009/03") + " " + (tmp_ / "ivc") + " " +
                      (tmp_ / "tmp"))
                         .c_str()),
              0);
    auto call = [](uint32_t indx, bool ccr, const Bytes& digits) {
        CdrBuilder b;
        b.Indx(indx).Flags(ccr ? 0x10 : 0, 0, 0).Number("495", "111223" + std::to_string(indx));
        b.Add(cdrb::DateTime(102, {9, 3, 5, 10, 0, 0}, 0));
        if (!digits.empty()) {
            b.Add(digits);
        }
        return b.Add(cdrb::Cbno(125, 0)).Checksum().Build();
    };
    Put("out/i2019/2009/03/i201920090305.ama",
        Text({call(1, true, cdrb::SupplDigits("")), call(2, false, cdrb::SupplDigits("")),
              call(3, true, cdrb::SupplDigits("12")), call(4, true, {})}),
        Local(2009, 3, 5, 23, 0, 0));
    // An IVC unload of the same day is there already.
    Put("ivc/05_03_09.unl", "earlier\r\n", Local(2009, 3, 5, 23, 0, 0));
    CAMAManager manager;
    SYSTEMTIME day = {};
    day.wYear = 2009;
    day.wMonth = 3;
    day.wDay = 5;
    EXPECT_EQ(manager.ExportCDR2IVC(&day, "i2019"), 3);
    EXPECT_EQ(Read("ivc/05_03_09.unl"), "earlier\r\n");
    EXPECT_FALSE(Has("tmp/05_03_09.unl")) << "the temporary file is removed";
    std::vector<std::string> lines = Lines(Read("ivc/05_03_09_0.unl"));
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines) {
        rows.push_back(Fields(line));
        ASSERT_EQ(rows.back().size(), 31u) << line;
        EXPECT_EQ(rows.back()[6], "1") << "CCR";
        EXPECT_EQ(rows.back()[22], "125");
        EXPECT_EQ(rows.back()[0], "495");
    }
    EXPECT_EQ(rows[0][7], "1112231");
    EXPECT_EQ(rows[0][16], "*21#") << "present and empty: marked";
    EXPECT_EQ(rows[1][7], "1112233");
    EXPECT_EQ(rows[1][16], "12") << "filled: as it is";
    EXPECT_EQ(rows[2][7], "1112234");
    EXPECT_EQ(rows[2][16], "0") << "absent: the element's absent form, not marked";

    // The temporary folder being the transfer folder, the unload there is kept as it is.
    UseRegistry("\"Local CDR Directory\"=\"out\"\r\n",
                "\"IVCTransferPath\"=\"ivc\"\r\n\"RAR temp path\"=\"IVC\\\\\"\r\n");
    EXPECT_EQ(manager.ExportCDR2IVC(&day, "i2019"), -9);
    EXPECT_EQ(Read("ivc/05_03_09.unl"), "earlier\r\n");
    EXPECT_FALSE(Has("ivc/05_03_09_1.unl"));
    UseRegistry("\"Local CDR Directory\"=\"out\"\r\n",
                "\"IVCTransferPath\"=\"ivc\"\r\n\"RAR temp path\"=\"tmp\"\r\n");

    // A day file that does not end cleanly, or none, fails the export: nothing is marked.
    std::string cut = Text({call(5, true, cdrb::SupplDigits("")), call(6, true, {})});
    cut.resize(cut.size() - 3);
    Put("out/i2019/2009/03/i201920090306.ama", cut, Local(2009, 3, 6, 23, 0, 0));
    for (int d : {6, 7}) {
        SCOPED_TRACE(d);
        day.wDay = static_cast<WORD>(d);
        EXPECT_LT(manager.ExportCDR2IVC(&day, "i2019"), 0);
        EXPECT_FALSE(Has("ivc/0" + std::to_string(d) + "_03_09.unl"));
        EXPECT_FALSE(Has("tmp/0" + std::to_string(d) + "_03_09.unl"));
    }
}

// A file that does not end with a whole call record (the exchange still writing it, or a broken
// one) is neither transferred nor deleted: it is logged and taken at the next call once whole.
// The day file keeps only whole records, so the export of the day still reads it.
TEST_F(CdrCopyTest, AFileThatDoesNotEndCleanlyStaysForTheNextCall) {
    UseRegistry("\"Local CDR Directory\"=\"out\"\r\n",
                "\"IVCTransferPath\"=\"ivc\"\r\n\"RAR temp path\"=\"tmp\"\r\n");
    const std::string good = Text({Call({9, 3, 5, 8, 0, 0}, 1, true)});
    const std::string whole =
        Text({Call({9, 3, 5, 12, 0, 0}, 2, true), Call({9, 3, 5, 12, 1, 0}, 3, true)});
    const char* const kGood = "i201920090305080000.ama";
    struct Fault {
        const char* name;
        std::string content;
        int code;
    } faults[] = {
        {"cut short", whole.substr(0, whole.size() - 3), -3},
        {"a byte that begins no record", whole + "x", -10},
    };
    struct Mode {
        int mode;
        const char* target;  // of the broken file, "" for the day file
    } modes[] = {{1, kDayFolder}, {2, kDayFolder}, {4, ""}, {5, ""}, {8, ""}};
    for (const Fault& f : faults) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(f.name);
            SCOPED_TRACE(m.mode);
            system(("rm -rf " + (tmp_ / "out") + " " + (tmp_ / "Log") + " " + (tmp_ / "in/*"))
                       .c_str());
            Put(std::string("in/") + kGood, good, Local(2009, 3, 5, 8, 30, 0));
            Put(std::string("in/") + kName, f.content, Local(2009, 3, 5, 12, 41, 0));
            CAMAManager manager;
            EXPECT_EQ(manager.CopyCDRFile("in", "out", m.mode), 1);
            EXPECT_EQ(Read(std::string("in/") + kName), f.content) << "left in place";
            const std::string target = *m.target != '\0' ? std::string(m.target) + kName
                                       : (m.mode & 8) != 0
                                           ? "out/i2019/2009/03/05/i201920090305120000.ama"
                                           : "out/i2019/2009/03/i201920090305.ama";
            const std::string dayFile = "out/i2019/2009/03/i201920090305.ama";
            EXPECT_FALSE(Has(target) && (m.mode & 4) == 0) << "nothing of it transferred";
            if ((m.mode & 4) != 0) {
                EXPECT_EQ(Read(dayFile), good);
                ASSERT_EQ(system(("mkdir -p " + (tmp_ / "ivc") + " " + (tmp_ / "tmp")).c_str()), 0);
                SYSTEMTIME day = {};
                day.wYear = 2009;
                day.wMonth = 3;
                day.wDay = 5;
                EXPECT_EQ(manager.ExportCDR2IVC(&day, "i2019"), 1) << "the day is still read";
            }
            const std::string log = LogText();
            EXPECT_NE(log.find("\t" + std::to_string(f.code) + "\tin\\" + kName +
                               "\tdoes not end with a whole call record"),
                      std::string::npos)
                << log;
            // Once it is whole it goes as any other, the good one not again (a kept copy that
            // is there counts as done).
            Put(std::string("in/") + kName, whole, Local(2009, 3, 5, 12, 42, 0));
            EXPECT_EQ(manager.CopyCDRFile("in", "out", m.mode), m.mode == 2 ? 2 : 1);
            EXPECT_EQ(Read(target), (m.mode & 4) != 0 ? good + whole : whole);
            EXPECT_EQ(Has(std::string("in/") + kName), m.mode == 2 || m.mode == 4);
        }
    }
}

// A kept file that the exchange wrote on after its first copy: the appending modes append only
// its new calls; a copy (mode 2) is replaced by the grown file while it is an earlier part of
// it, and is a logged conflict otherwise.
TEST_F(CdrCopyTest, AFileThatGrowsDeliversOnlyItsNewCalls) {
    const Bytes a = Call({9, 3, 5, 12, 0, 0}, 1);
    const Bytes b = Call({9, 3, 5, 12, 10, 0}, 2);
    const Bytes c = Call({9, 3, 5, 12, 20, 0}, 3);
    const std::string source = std::string("in/") + kName;
    const std::string dayFile = "out/i2019/2009/03/i201920090305.ama";
    const std::string copy = std::string(kDayFolder) + kName;
    CAMAManager manager;

    Put(source, Text({a}), Local(2009, 3, 5, 12, 41, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 4), 1);
    Put(source, Text({a, b}), Local(2009, 3, 5, 12, 42, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 4), 1);
    EXPECT_EQ(Read(dayFile), Text({a, b}));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 4), 0) << "nothing new";
    // Appended and deleted once it grew again.
    Put(source, Text({a, b, c}), Local(2009, 3, 5, 12, 43, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 5), 1);
    EXPECT_EQ(Read(dayFile), Text({a, b, c}));
    EXPECT_FALSE(Has(source));

    // A file whose first part is not what was appended (it was replaced, not written on) is
    // kept and logged; so is one shorter than what was appended.
    const char* const other = "i201920090305130000.ama";
    Put(std::string("in/") + other, Text({a}), Local(2009, 3, 5, 13, 1, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 4), 1);
    // A first record longer than the one appended: what was appended ends inside it.
    const Bytes longer = CdrBuilder()
                             .Indx(9)
                             .Number("495", "1112233")
                             .Add(cdrb::DateTime(102, {9, 3, 5, 13, 0, 0}, 0))
                             .Add(cdrb::CallDuration(1000))
                             .Add(cdrb::Cbno(125, 0))
                             .Checksum()
                             .Build();
    ASSERT_GT(longer.size(), a.size());
    for (const std::string& changed : {Text({longer, b}), std::string()}) {
        Put(std::string("in/") + other, changed, Local(2009, 3, 5, 13, 2, 0));
        EXPECT_EQ(manager.CopyCDRFile("in", "out", 5), 0);
        EXPECT_EQ(Read(std::string("in/") + other), changed);
    }
    EXPECT_EQ(Read(dayFile), Text({a, b, c, a}));
    EXPECT_NE(LogText().find("differs from what was appended of it"), std::string::npos);
    EXPECT_NE(LogText().find("shorter than what was appended of it"), std::string::npos);
    ASSERT_EQ(unlink((tmp_ / (std::string("in/") + other)).c_str()), 0);

    // Mode 2.
    Put(source, Text({a}), Local(2009, 3, 5, 12, 41, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 2), 1);
    Put(source, Text({a, b}), Local(2009, 3, 5, 12, 42, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 2), 1);
    EXPECT_EQ(Read(copy), Text({a, b}));
    EXPECT_TRUE(Has(source));
    // The copy changed at the target: no longer an earlier part of the file.
    Put(copy, Text({c}), Local(2009, 3, 5, 12, 50, 0));
    Put(source, Text({a, b, c}), Local(2009, 3, 5, 12, 43, 0));
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 2), 0);
    EXPECT_EQ(Read(copy), Text({c}));
    EXPECT_NE(LogText().find("target exists with other content"), std::string::npos);
}

// A journal that cannot be read or written fails the step: nothing is appended or deleted; the
// next call, with the journal back, appends once.
TEST_F(CdrCopyTest, AJournalThatCannotBeWrittenFailsTheStep) {
    const std::string content = Text({Call({9, 3, 5, 12, 34, 56}, 1)});
    const std::string dayFile = "out/i2019/2009/03/i201920090305.ama";
    for (int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        system(("rm -rf " + (tmp_ / "out") + " " + (tmp_ / "Log")).c_str());
        Put(std::string("in/") + kName, content, Local(2009, 3, 5, 12, 41, 0));
        // A folder in the journal's place.
        ASSERT_EQ(system(("mkdir -p " + (tmp_ / "out/CDRAppended.jnl")).c_str()), 0);
        CAMAManager manager;
        EXPECT_EQ(manager.CopyCDRFile("in", "out", mode), 0);
        EXPECT_FALSE(Has(dayFile));
        EXPECT_EQ(Read(std::string("in/") + kName), content);
        EXPECT_NE(LogText().find("CDRAppended.jnl"), std::string::npos) << LogText();
        ASSERT_EQ(rmdir((tmp_ / "out/CDRAppended.jnl").c_str()), 0);
        EXPECT_EQ(manager.CopyCDRFile("in", "out", mode), 1);
        EXPECT_EQ(manager.CopyCDRFile("in", "out", mode), 0);
        EXPECT_EQ(Read(dayFile), content);
        EXPECT_EQ(Has(std::string("in/") + kName), mode == 4);
    }
}

// Each fsync of the process calls g_afterSync (when set) with the file, once the data is synced.
// The points where a crash or another writer is put in a call.
void (*g_afterSync)(int fd) = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    static int (*real)(int) = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const int r = real(fd);
    if (g_afterSync != nullptr) {
        g_afterSync(fd);
    }
    return r;
}

namespace {

// The path of an open file.
std::string PathOf(int fd) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The syncs before the crash of the child of CrashAtSync.
int g_syncsLeft = 0;
void CrashOnLastSync(int) {
    if (--g_syncsLeft == 0) {
        kill(getpid(), SIGKILL);
    }
}

// Runs copy in a child process that is killed right after its n-th fsync. True when the child
// was killed, false when it ended first (no n-th fsync).
bool CrashAtSync(int n, const std::function<void()>& copy) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        g_syncsLeft = n;
        g_afterSync = CrashOnLastSync;
        copy();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The call-record files of the target tree, one after the other.
std::string DeliveredIn(const std::string& folder) {
    std::string out;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
        return out;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& n : names) {
        const std::string path = folder + "/" + n;
        struct stat st;
        if (n == "." || n == ".." || stat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            out += DeliveredIn(path);
        } else if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ama") == 0) {
            out += ReadText(path);
        }
    }
    return out;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// A crash at any point of a call (after each sync of the journal, a target or a folder) is
// settled by the next call: every call record ends up in its target exactly once, and a source
// is deleted only once all of it is there.
TEST_F(CdrSplitTest, ACrashAtAnyPointIsSettledByTheNextCall) {
    const Bytes e = Call({9, 3, 6, 1, 0, 0}, 6);
    const Bytes f = Call({9, 3, 6, 1, 10, 0}, 7);
    struct Case {
        int mode;
        bool split;  // the first file is one of the first hour, split into hour files
        std::vector<std::pair<std::string, std::string>> targets;  // path, content
    } cases[] = {
        {5, false, {{"out/i2019/2009/03/i201920090306.ama", Text({late, e, f})}}},
        {4, false, {{"out/i2019/2009/03/i201920090306.ama", Text({late, e, f})}}},
        {8,
         false,
         {{"out/i2019/2009/03/06/i201920090306010000.ama", Text({e, f})},
          {"out/i2019/2009/03/06/i201920090306000000.ama", Text({late})}}},
        // The later file goes to the hour file when the split file is there in the same call,
        // else, a call after a crash that came after the split file was gone, as a file of
        // its own: either way once.
        {1, true, {{hour23, Text({a, c})}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.mode);
        int killed = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(n);
            system(("rm -rf " + (tmp_ / "out") + " " + (tmp_ / "in/*")).c_str());
            if (cs.split) {
                PutFiles();
            } else {
                Put("in/i201920090306010000.ama", Text({e}), Local(2009, 3, 6, 1, 5, 0));
                Put("in/i201920090306010500.ama", Text({f}), Local(2009, 3, 6, 1, 15, 0));
                Put(std::string("in/") + later, Text({late}), Local(2009, 3, 6, 1, 0, 0));
            }
            auto Delivered = [this] { return DeliveredIn(tmp_ / "out"); };
            const bool crashed = CrashAtSync(n, [&] {
                CAMAManager manager;
                manager.CopyCDRFile("in", "out", cs.mode);
            });
            CAMAManager manager;
            manager.CopyCDRFile("in", "out", cs.mode);
            manager.CopyCDRFile("in", "out", cs.mode);
            for (const auto& t : cs.targets) {
                EXPECT_EQ(Read(t.first), t.second) << t.first;
            }
            EXPECT_EQ(Pieces(), 0);
            const std::string all = Delivered();
            for (const Bytes& r :
                 cs.split ? std::vector<Bytes>{a, b, c, d, late} : std::vector<Bytes>{e, f, late}) {
                EXPECT_EQ(Count(all, Text({r})), 1);
            }
            const std::vector<std::string> left = {"i201920090306010000.ama", later};
            for (const std::string& name : left) {
                if (!cs.split || name == later) {
                    EXPECT_EQ(Has("in/" + name), (cs.mode & 1) == 0 && cs.mode != 8) << name;
                }
            }
            if (!crashed) {
                break;
            }
            ++killed;
            ASSERT_LT(n, 1000) << "a call of a few files syncs a few times";
        }
        EXPECT_GT(killed, 2) << "the crashes fell within the calls";
    }
}

// Runs copy in a child process in which no file can grow past limit bytes, as on a full disk.
void WithFullDisk(size_t limit, const std::function<void()>& copy) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        FileSizeLimit full(limit);
        copy();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// True when text is made of whole journal lines: each ends with CR LF, and none holds a piece of
// another (a step mark '?' anywhere but at its start).
bool WholeLines(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            return false;
        }
        const std::string line = text.substr(at, end - at);
        if (line.find('\n') != std::string::npos || line.find('?', 1) != std::string::npos) {
            return false;
        }
        at = end + 2;
    }
    return true;
}

// A full disk cuts the journal at any of the sizes it passes through in a call; the next call,
// with space again, dies at any of its syncs; the calls after it settle what is left: the calls
// are in the target once, the source goes by the mode only, and the journal holds whole lines.
TEST_F(CdrCopyTest, AJournalLineCutByAFullDiskIsDroppedBeforeTheNextLine) {
    const std::string content =
        Text({Call({9, 3, 5, 12, 34, 56}, 1), Call({9, 3, 5, 12, 40, 0}, 2)});
    const std::string dayFile = "out/i2019/2009/03/i201920090305.ama";
    const std::string journal = "out/CDRAppended.jnl";
    for (int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        auto Reset = [&] {
            system(("rm -rf " + (tmp_ / "out") + " " + (tmp_ / "in/*")).c_str());
            Put(std::string("in/") + kName, content, Local(2009, 3, 5, 12, 41, 0));
        };
        // The journal of a call where nothing fails.
        Reset();
        {
            CAMAManager manager;
            ASSERT_EQ(manager.CopyCDRFile("in", "out", mode), 1);
        }
        // Each line of it cut after its first byte, in its middle, before its CR and before its LF.
        const std::string full = Read(journal);
        ASSERT_FALSE(full.empty());
        std::vector<size_t> limits;
        for (size_t at = 0, end; (end = full.find("\r\n", at)) != std::string::npos; at = end + 2) {
            limits.insert(limits.end(), {at, at + 1, (at + end) / 2, end, end + 1});
        }
        for (size_t limit : limits) {
            SCOPED_TRACE(limit);
            for (int n = 1;; ++n) {
                SCOPED_TRACE(n);
                Reset();
                WithFullDisk(limit, [&] {
                    CAMAManager manager;
                    manager.CopyCDRFile("in", "out", mode);
                });
                EXPECT_TRUE(Read(dayFile).empty() || Read(dayFile) == content);
                const bool crashed = CrashAtSync(n, [&] {
                    CAMAManager manager;
                    manager.CopyCDRFile("in", "out", mode);
                });
                CAMAManager manager;
                manager.CopyCDRFile("in", "out", mode);
                manager.CopyCDRFile("in", "out", mode);
                EXPECT_EQ(Read(dayFile), content);
                EXPECT_EQ(Has(std::string("in/") + kName), mode == 4);
                EXPECT_TRUE(WholeLines(Read(journal))) << Read(journal);
                if (!crashed || HasFailure()) {
                    break;
                }
                ASSERT_LT(n, 100) << "a call of one file syncs a few times";
            }
            if (HasFailure()) {
                break;
            }
        }
    }
}

// A file written to after it was read (the exchange writing on) is appended but not deleted: its
// new calls go at the next call.
TEST_F(CdrCopyTest, AFileWrittenToDuringTheAppendIsKept) {
    const Bytes a = Call({9, 3, 5, 12, 0, 0}, 1);
    const Bytes b = Call({9, 3, 5, 12, 10, 0}, 2);
    static std::string source;
    static std::string more;
    source = tmp_ / (std::string("in/") + kName);
    more = Text({b});
    const std::string dayFile = "out/i2019/2009/03/i201920090305.ama";
    Put(std::string("in/") + kName, Text({a}), Local(2009, 3, 5, 12, 41, 0));
    // The exchange writes on as soon as the day file is synced.
    g_afterSync = [](int fd) {
        if (PathOf(fd).find("i201920090305.ama") != std::string::npos && !more.empty()) {
            FILE* f = fopen(source.c_str(), "ab");
            fwrite(more.data(), 1, more.size(), f);
            fclose(f);
            more.clear();
        }
    };
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 5), 0);
    g_afterSync = nullptr;
    EXPECT_EQ(Read(dayFile), Text({a}));
    EXPECT_EQ(Read(std::string("in/") + kName), Text({a, b}));
    EXPECT_NE(LogText().find("changed since it was read"), std::string::npos);
    // Within the quiet time it is left alone; then only its new call is appended.
    win32::SetClock(time(nullptr) + 61);
    EXPECT_EQ(manager.CopyCDRFile("in", "out", 5), 1);
    EXPECT_EQ(Read(dayFile), Text({a, b}));
    EXPECT_FALSE(Has(std::string("in/") + kName));
}

}  // namespace
