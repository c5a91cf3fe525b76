/*
 * Checks NativePath against texts of many forms and OpenFile against real files. Every test runs
 * on the NativePathTest fixture, whose TempFolder supplies a folder for the test, and the expected
 * values take that folder as the process's current folder. Tests of case matching first create
 * folders or files with a known spelling, then ask for them in another one.
 */
#include "platform/win32/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/win32/test_folder.h"

namespace {

using win32::NativePath;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

class NativePathTest : public ::testing::Test {
  protected:
    // An inherited KORVANTA_DRIVE_ setting would move the drive away from the default drive_q
    // folder that the expected paths name.
    void SetUp() override {
        unsetenv("KORVANTA_DRIVE_D");
        unsetenv("KORVANTA_DRIVE_Q");
    }
    // setenv changes the whole process, so a drive setting left behind would reach whatever test
    // runs next.
    void TearDown() override {
        unsetenv("KORVANTA_DRIVE_D");
        unsetenv("KORVANTA_DRIVE_Q");
    }
    TempFolder dir;
};

// Texts naming nothing that exists: the mapping alone, every name keeping its case.
TEST_F(NativePathTest, MapsTextsByForm) {
    const std::string cwd = dir.path();
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"log\\LtuLog.txt", cwd + "/log/LtuLog.txt"},
        {"\\Log\\DravolinUnloadLog.txt", cwd + "/Log/DravolinUnloadLog.txt"},
        {"rtdb\\\\config\\", cwd + "/rtdb/config"},
        {"a/b\\c", cwd + "/a/b/c"},
        {".\\a\\.\\b", cwd + "/a/b"},
        {"missing\\..\\x.txt", cwd + "/x.txt"},
        {"..\\up.txt", cwd + "/../up.txt"},
        {"Q:\\Data\\I0001.AMA", cwd + "/drive_q/Data/I0001.AMA"},
        {"q:\\data", cwd + "/drive_q/data"},
        {"Q:rel", cwd + "/drive_q/rel"},
        {"Q:\\..\\..\\escape", cwd + "/drive_q/escape"},
        {"Q:", cwd + "/drive_q"},
        {"/no_such_root_kv//Lib/./x/../y", "/no_such_root_kv/Lib/y"},
        {"/../etc", "/etc"},
        {"\\", cwd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativePath(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(NativePath(nullptr), "");
    EXPECT_EQ(NativePath(""), "");
}

TEST_F(NativePathTest, DriveFolderFromEnvironment) {
    ASSERT_EQ(mkdir((dir / "exchange").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "exchange/Data").c_str(), 0700), 0);
    // The trailing '/' of the setting must not show up as a doubled separator in the results.
    // "DATA" becomes "Data" because that folder exists; x.ama does not exist and keeps its written
    // case.
    setenv("KORVANTA_DRIVE_D", (dir / "exchange/").c_str(), 1);
    EXPECT_EQ(NativePath("D:\\DATA\\x.ama"), dir / "exchange/Data/x.ama");
    EXPECT_EQ(NativePath("d:\\data"), dir / "exchange/Data");
    // A relative setting lies under the current folder; other drives keep their default.
    setenv("KORVANTA_DRIVE_D", "exchange", 1);
    EXPECT_EQ(NativePath("D:\\data"), dir / "exchange/Data");
    EXPECT_EQ(NativePath("Q:\\data"), dir / "drive_q/data");
}

TEST_F(NativePathTest, ExistingNamesAreFoundWhateverTheCase) {
    ASSERT_EQ(mkdir((dir / "Log").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "Data").c_str(), 0700), 0);
    ASSERT_TRUE(WriteText(dir / "Data/I0001.AMA", "x"));
    ASSERT_EQ(mkdir((dir / "drive_q").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "drive_q/Rtdb").c_str(), 0700), 0);
    // Cyrillic folder name in code page 1251 ("Январь"), looked up in upper case.
    ASSERT_EQ(mkdir((dir / "\xDF\xED\xE2\xE0\xF0\xFC").c_str(), 0700), 0);
    // In the last case "new" does not exist, yet the file is still found as I0001.AMA: ".."
    // removes "new" before the disk is searched, so no missing component is left to stop the case
    // matching.
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"log\\LtuLog.txt", dir / "Log/LtuLog.txt"},
        {"LOG\\SuspendManagerLog.txt", dir / "Log/SuspendManagerLog.txt"},
        {"data\\i0001.ama", dir / "Data/I0001.AMA"},
        {"DATA\\I0001.AMA", dir / "Data/I0001.AMA"},
        {"q:\\RTDB\\last", dir / "drive_q/Rtdb/last"},
        {"\xDF\xCD\xC2\xC0\xD0\xDC\\f.txt", dir / "\xDF\xED\xE2\xE0\xF0\xFC/f.txt"},
        // After a missing component, the rest keeps its case even if it exists elsewhere.
        {"New\\Data\\i0001.ama", dir / "New/Data/i0001.ama"},
        {"data\\new\\..\\I0001.ama", dir / "Data/I0001.AMA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativePath(c.text), c.expected) << c.text;
    }
    // A native absolute path gets the same case resolution.
    std::string upper = dir.path() + "/DATA/i0001.AMA";
    EXPECT_EQ(NativePath(upper.c_str()), dir / "Data/I0001.AMA");
}

// Needs a case-sensitive file system, since "b" and "B" must exist side by side.
TEST_F(NativePathTest, ExactCaseWinsThenFirstInByteOrder) {
    for (const char* name : {"b", "B"}) {
        ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
    }
    EXPECT_EQ(NativePath("b\\x"), dir / "b/x");
    EXPECT_EQ(NativePath("B\\x"), dir / "B/x");
    // 'M' is 0x4D and 'm' is 0x6D, so "Mm" sorts before "mM" in byte order.
    for (const char* name : {"Mm", "mM"}) {
        ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0);
    }
    EXPECT_EQ(NativePath("MM"), dir / "Mm");  // neither is exact: "Mm" < "mM"
}

TEST_F(NativePathTest, OpenFileSharesOneFolderWhateverTheCase) {
    ASSERT_EQ(mkdir((dir / "log").c_str(), 0700), 0);
    FILE* a = win32::OpenFile("Log\\LtuLog.txt", "w");
    ASSERT_NE(a, nullptr);
    std::fputs("a", a);
    std::fclose(a);
    // Append mode shows whether both spellings reach one file: the first text is flushed by
    // fclose, then "b" lands after it and gives "ab". A second file named ltulog.TXT would leave
    // just "a" in LtuLog.txt.
    FILE* b = win32::OpenFile("LOG\\ltulog.TXT", "a");
    ASSERT_NE(b, nullptr);
    std::fputs("b", b);
    std::fclose(b);
    EXPECT_EQ(win32::testing_support::ReadText(dir / "log/LtuLog.txt"), "ab");
    EXPECT_EQ(win32::OpenFile("nofolder\\x.txt", "r"), nullptr);
    EXPECT_EQ(win32::OpenFile("", "r"), nullptr);
    EXPECT_EQ(win32::OpenFile(nullptr, "r"), nullptr);
}

}  // namespace
