#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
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
    Put(std::string("in/") + kName, "x", Local(2009, 3, 5, 12, 41, 0));
    CAMAManager manager;
    EXPECT_EQ(manager.CopyCDRFileSrv(), 1);
    EXPECT_EQ(Read(std::string(kDayFolder) + kName), "x");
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

}  // namespace
