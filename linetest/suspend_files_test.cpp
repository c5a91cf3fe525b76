// The suspension manager's file work without a database: raw suspend files filtered into lists,
// list files read, dated list names and the timed jobs' messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "linetest/suspend_manager.h"
#include "platform/vantilo/paths.h"
#include "platform/win32/clock.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

class SuspendFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    // One test sets the clock; resetting it after each test keeps that time from reaching the
    // next.
    void TearDown() override { win32::ResetClock(); }

    // raw's lines filtered for field with the mask "61|62|".
    std::string Filter(const std::string& raw, int field) {
        EXPECT_TRUE(WriteText(tmp_ / "raw.txt", raw));
        // The field index counts from 0, so 1 takes the second word of a line. The target file is
        // rewritten on each call, so no result carries over from an earlier one.
        EXPECT_EQ(m_.gfReadRawSusFile((tmp_ / "raw.txt").c_str(), (tmp_ / "list.txt").c_str(),
                                      "61|62|", field),
                  0);
        return ReadText(tmp_ / "list.txt");
    }

    TempFolder tmp_;
    TestRegistry registry_;
    CSuspendManager m_;
};

TEST_F(SuspendFilesTest, RawLinesGiveTheirNumbersWhenTheyPassTheMask) {
    // The first case traced: field 1 of the two lines is 612345 and 622222, which begin with 61
    // and 62, so both pass. The line ending in a bare line feed is read like the other, and the
    // list always ends its lines with a carriage return and line feed.
    struct Case {
        const char* raw;
        int field;
        const char* list;
    } cases[] = {
        {"00017 612345 500.00\r\n00018 622222 10\n", 1, "612345\r\n622222\r\n"},
        {"61\r\n  \r\n612345\r\n", 0, "612345\r\n"},          // lines below 3 characters go
        {"00019 0 1\r\n00020 000 1\r\n", 1, ""},              // a number that is not positive
        {"00021 712345 1\r\n00022 6\r\n", 1, ""},             // outside the mask
        {"00023\r\n00024 \r\n", 1, ""},                       // no such field
        {"1|612345|x\r\n", 1, "612345\r\n"},                  // unl fields stay fields
        {"612345 a\r\n612346 b", 0, "612345\r\n612346\r\n"},  // a last line without its end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Filter(c.raw, c.field), c.list) << c.raw;
    }
    // A long line is read whole: no piece of it passes another word as its number.
    EXPECT_EQ(Filter("00025 abc " + std::string(95, 'x') + " 612347 9\r\n", 1), "");
    // The 300 characters are one word, so the number after them is still field 1. In the line
    // before, field 1 is "abc", and 612347 further along must not be taken instead.
    EXPECT_EQ(Filter(std::string(300, 'x') + " 612348\r\n", 1), "612348\r\n");
}

TEST_F(SuspendFilesTest, RawFilesThatCannotBeOpened) {
    char list[] = "list.txt";
    // The codes differ by cause: -2 for a file that cannot be opened, -6 for a null argument.
    EXPECT_EQ(m_.gfReadRawSusFile("none.txt", list, "61|", 1), -2);
    EXPECT_EQ(m_.gfReadRawSusFile(nullptr, list, "61|", 1), -6);
    EXPECT_EQ(m_.gfReadRawSusFile(list, list, nullptr, 1), -6);
    // The source has to exist here, so that the -2 below comes from the target, whose folder is
    // missing.
    ASSERT_TRUE(WriteText(tmp_ / "raw.txt", "612345\r\n"));
    EXPECT_EQ(m_.gfReadRawSusFile("raw.txt", "nofolder/list.txt", "61|", 0), -2);
}

TEST_F(SuspendFilesTest, ARawLineOverTheBoundIsSkippedWithALogLine) {
    const size_t max = CCommandParser::kMaxLineLength;
    // A line of exactly the bound is read; one byte more and the line is skipped to its end.
    const std::string atBound = "00017 612345 " + std::string(max - 13, 'x');
    const std::string over = "00018 612346 " + std::string(max - 12, 'x');
    EXPECT_EQ(Filter(over + "\r\n" + atBound + "\r\n" + "00019 622222 1\r\n" + over, 1),
              "612345\r\n622222\r\n");
    const std::string log = ReadText(tmp_ / "Log/SuspendManagerLog.txt");
    EXPECT_NE(log.find("raw.txt: 1"), std::string::npos);
    EXPECT_NE(log.find("raw.txt: 4"), std::string::npos);
    EXPECT_EQ(log.find("raw.txt: 2"), std::string::npos);
}

TEST_F(SuspendFilesTest, ARawFileThatIsNoRegularFileIsRefused) {
    ASSERT_EQ(mkfifo((tmp_ / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((tmp_ / "dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", (tmp_ / "zero").c_str()), 0);
    for (const char* name : {"fifo", "dir", "zero", "/dev/zero"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_.gfReadRawSusFile(name, "list.txt", "61|", 1), -2);
        EXPECT_NE(ReadText(tmp_ / "Log/SuspendManagerLog.txt").find(name), std::string::npos);
        EXPECT_EQ(ReadText(tmp_ / "list.txt"), "<missing>");
    }
    // A link to a regular file is read as the file.
    ASSERT_TRUE(WriteText(tmp_ / "raw.txt", "00017 612345 1\r\n"));
    ASSERT_EQ(symlink((tmp_ / "raw.txt").c_str(), (tmp_ / "link").c_str()), 0);
    EXPECT_EQ(m_.gfReadRawSusFile("link", "list.txt", "61|", 1), 0);
    EXPECT_EQ(ReadText(tmp_ / "list.txt"), "612345\r\n");
}

TEST_F(SuspendFilesTest, ASuspendFileIsReadUpToItsFirstNul) {
    CSString out("old");
    EXPECT_EQ(m_.ReadSuspendFile("none.txt", &out), -2);
    // An empty file gives the same -2 as a missing one, so a caller cannot tell them apart by the
    // code.
    ASSERT_TRUE(WriteText(tmp_ / "empty.txt", ""));
    EXPECT_EQ(m_.ReadSuspendFile("empty.txt", &out), -2);
    // The length is given because a plain literal would end at its NUL: two lines of 8 characters,
    // the NUL and "junk" make 21.
    ASSERT_TRUE(WriteText(tmp_ / "list.txt", std::string("612345\r\n612346\r\n\0junk", 21)));
    EXPECT_EQ(m_.ReadSuspendFile("list.txt", &out), 0);
    EXPECT_STREQ(out.GetText(), "612345\r\n612346\r\n");
    EXPECT_EQ(m_.ReadSuspendFile("list.txt", nullptr), -6);
}

TEST_F(SuspendFilesTest, DatedListsTakeAFreeName) {
    // With the clock fixed, both names below fall in the same second, which is what forces the
    // numbered one.
    win32::SetClock(1797760000);
    SYSTEMTIME now;
    GetLocalTime(&now);
    char expected[128];
    std::snprintf(expected, sizeof expected, "%s\\%.2d\\%.2d_%.2d\\susp%.2d_%.2d_%.2d#%.2d",
                  tmp_.path().c_str(), now.wYear - 2000, now.wMonth, now.wYear - 2000, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    CSString out;
    SYSTEMTIME made;
    ASSERT_EQ(m_.MakeDatedListPath(tmp_.path().c_str(), "susp", "test", out, made), 0);
    EXPECT_EQ(std::string(out.GetText()), std::string(expected) + ".txt");
    EXPECT_EQ(made.wSecond, now.wSecond);
    ASSERT_TRUE(WriteText(gfNativePath(out), "612345\r\n"));  // the folders exist
    ASSERT_EQ(m_.MakeDatedListPath(tmp_.path().c_str(), "susp", "test", out, made), 0);
    EXPECT_EQ(std::string(out.GetText()), std::string(expected) + "_1.txt");
    // A plain file stands where the folder is wanted, so the dated folders below it cannot be
    // made.
    ASSERT_TRUE(WriteText(tmp_ / "file", ""));
    EXPECT_EQ(m_.MakeDatedListPath((tmp_ / "file").c_str(), "susp", "test", out, made), -2);
}

TEST_F(SuspendFilesTest, TheTimedJobsAlwaysTellTheOwner) {
    ASSERT_TRUE(
        registry_.Use(tmp_ / "registry.reg",
                      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Velmora]\r\n"
                      "\"Suspend file server path\"=\"" +
                          tmp_.path() + "/server\"\r\n\"Suspend file local path\"=\"" +
                          tmp_.path() + "/local\"\r\n\"Susp Suffix\"=\".sus\"\r\n"));
    win32::RecordingWindow wnd;
    m_.m_hOwner = wnd.Handle();
    EXPECT_EQ(m_.SuspendOnTimer(), -2);  // no server file: nothing is suspended
    EXPECT_EQ(m_.ResumeOnTimer(), 0);    // only the dated folder
    MSG msg;
    // The jobs post their messages rather than send them, so the queue has to be dispatched before
    // the window has recorded anything.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
    const auto messages = wnd.Messages(WM_COMMAND);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].wParam, 1132u);
    EXPECT_EQ(messages[1].wParam, 1132u);
    // This message carries the result of Off or On. The server file could not be read, so neither
    // of them was reached.
    EXPECT_TRUE(wnd.Messages(WM_USER + 1).empty());
    EXPECT_NE(ReadText(tmp_ / "Log/SuspendManagerLog.txt").find("Server suspend file:"),
              std::string::npos);
}

}  // namespace
