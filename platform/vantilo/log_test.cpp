#include "platform/vantilo/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/error.h"
#include "platform/win32/test_folder.h"

using namespace win32::testing_support;

namespace {

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }

    // Splits at CR LF and drops the line ends. After the last one, start must equal the file size;
    // leftover bytes mean an unfinished line and fail the test.
    std::vector<std::string> Lines(const std::string& native) {
        std::string content = ReadText(native);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = content.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(content.substr(start, end - start));
        }
        EXPECT_EQ(start, content.size()) << "the file ends inside a line";
        return lines;
    }

    TempFolder tmp_;
};

// One parsed log line: the fields after the time stamp; false when the layout is wrong.
struct Line {
    std::string code, operation, text, lastError;
    bool hasLastError = false;
};

bool Parse(const std::string& line, Line& out) {
    // "YYYY-MM-DD hh:mm:ss.mmm" and a tab.
    static const char kShape[] = "0000-00-00 00:00:00.000\t";
    // The shape is 24 characters without its terminator. This check keeps the loop below inside
    // the line.
    if (line.size() < sizeof(kShape) - 1) {
        return false;
    }
    for (size_t i = 0; i + 1 < sizeof(kShape); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        // A '0' in the shape stands for any digit; other characters must match exactly. Only the
        // layout is checked, so a month of 99 would pass.
        if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) {
            return false;
        }
    }
    std::vector<std::string> fields;
    size_t start = sizeof(kShape) - 1;
    // Empty fields are kept: "0", tab, tab, "Ok" gives three fields with an empty operation. The
    // piece after the last tab is added once the loop ends.
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    // Three fields come from gfWriteLogItem and four from gfLastErrorLog. A tab inside an
    // operation or text would raise the count.
    if (fields.size() != 3 && fields.size() != 4) {
        return false;
    }
    out.code = fields[0];
    out.operation = fields[1];
    out.text = fields[2];
    out.hasLastError = fields.size() == 4;
    out.lastError = out.hasLastError ? fields[3] : "";
    return true;
}

TEST_F(LogTest, AppendsOneLineInTheDocumentedLayoutCreatingTheFolders) {
    EXPECT_GT(gfWriteLogItem("\\Log\\DravolinUnloadLog.txt", 0, "DoToolsAmaUnload() ", "Begin"), 0);
    EXPECT_GT(gfWriteLogItem("\\Log\\DravolinUnloadLog.txt", -5, "AmaUnload()", nullptr), 0);
    EXPECT_GT(gfWriteLogItem("\\Log\\DravolinUnloadLog.txt", 1152000, nullptr, "Ok"), 0);

    std::vector<std::string> lines = Lines(tmp_ / "Log/DravolinUnloadLog.txt");
    ASSERT_EQ(lines.size(), 3u);
    const char* expected[][3] = {
        {"0", "DoToolsAmaUnload() ", "Begin"}, {"-5", "AmaUnload()", ""}, {"1152000", "", "Ok"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        Line l;
        ASSERT_TRUE(Parse(lines[i], l)) << lines[i];
        EXPECT_EQ(l.code, expected[i][0]);
        EXPECT_EQ(l.operation, expected[i][1]);
        EXPECT_EQ(l.text, expected[i][2]);
        EXPECT_FALSE(l.hasLastError);
    }
}

// The time stamp is the local time of the layer's clock (TZ=MSK-3 in the tests).
TEST_F(LogTest, TimeStampComesFromTheLayersClock) {
    // 21:30 UTC plus three hours is 00:30 on the next day, so a stamp taken in UTC would differ in
    // date as well as hour. The clock is reset before the checks so that a failure cannot leave it
    // set.
    win32::SetClock(1236202200);  // 2009-03-04 21:30:00 UTC
    int rc = gfWriteLogItem("stamp.txt", 7, "op", "text");
    win32::ResetClock();
    EXPECT_GT(rc, 0);
    EXPECT_EQ(ReadText(tmp_ / "stamp.txt"), "2009-03-05 00:30:00.000\t7\top\ttext\r\n");
}

TEST_F(LogTest, LogFilesOfDifferentCaseShareOneFolder) {
    EXPECT_GT(gfWriteLogItem("log\\LtuLog.txt", 1, "SubscriberByDN()", "a"), 0);
    EXPECT_GT(gfWriteLogItem("Log\\SuspendManagerLog.txt", 2, "Off()", "b"), 0);
    // This name differs from the first in the case of both folder and file, yet must add a second
    // line to the same file.
    EXPECT_GT(gfWriteLogItem("LOG\\ltulog.TXT", 3, "SubscriberByDN()", "c"), 0);
    EXPECT_EQ(Lines(tmp_ / "log/LtuLog.txt").size(), 2u);
    EXPECT_EQ(Lines(tmp_ / "log/SuspendManagerLog.txt").size(), 1u);
    EXPECT_FALSE(Exists(tmp_ / "Log"));
}

// Texts are the system's code page 1251 bytes and pass through unconverted, line breaks inside
// an operation included.
TEST_F(LogTest, TextsPassThroughInCp1251) {
    const char* operation = "Выгрузка:\r\nОт даты";
    const char* text = "Отсутствуют данные в реестре";
    // Guards the encoding of this source: saved as UTF-8, the letter would start with 0xD0 and the
    // test would no longer be about code page 1251.
    ASSERT_EQ(static_cast<unsigned char>(text[0]), 0xCE);  // 'О' in code page 1251
    EXPECT_GT(gfWriteLogItem("Log\\SQLlog.txt", 0, operation, text), 0);
    // The whole content is searched because the operation contains a CR LF, at which Lines would
    // cut the entry in two.
    std::string content = ReadText(tmp_ / "Log/SQLlog.txt");
    EXPECT_NE(content.find(std::string("\t0\t") + operation + "\t" + text + "\r\n"),
              std::string::npos);
}

TEST_F(LogTest, LastErrorLogAddsTheLastErrorAndKeepsIt) {
    SetLastError(ERROR_ALREADY_EXISTS);
    EXPECT_GT(gfLastErrorLog(103, "unload_log.txt", "D:\\bak\\09_03\\", "05_03_09.unl"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    std::vector<std::string> lines = Lines(tmp_ / "unload_log.txt");
    ASSERT_EQ(lines.size(), 1u);
    Line l;
    ASSERT_TRUE(Parse(lines[0], l)) << lines[0];
    EXPECT_EQ(l.code, "103");
    EXPECT_EQ(l.operation, "D:\\bak\\09_03\\");
    EXPECT_EQ(l.text, "05_03_09.unl");
    EXPECT_EQ(l.lastError, "LastError=183");
}

TEST_F(LogTest, AFailedWriteIsReportedAndLeavesTheLastError) {
    // A plain file occupies the folder's name, so the folder cannot be created and the open must
    // fail.
    ASSERT_TRUE(WriteText(tmp_ / "Log", "a file where the folder should be"));
    SetLastError(ERROR_FILE_EXISTS);
    EXPECT_LT(gfWriteLogItem("Log\\x.txt", 0, "op", "text"), 0);
    EXPECT_LT(gfLastErrorLog(0, "Log\\x.txt", "op", "text"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(gfWriteLogItem(nullptr, 0, "op", "text"), -6);
    EXPECT_EQ(gfWriteLogItem("", 0, "op", "text"), -6);
}

// The worker and the host thread log into one file at the same time: every line stays whole.
TEST_F(LogTest, LinesOfTwoThreadsNeverInterleave) {
    const int kLines = 400;
    // The payloads differ in both length and byte value, so a fragment of one inside the other
    // fails the text comparison.
    const std::string payloadA(3000, 'A');
    const std::string payloadB = std::string(2500, 'Б');  // one CP1251 byte each
    auto writer = [&](const char* operation, const std::string& payload) {
        for (int i = 0; i < kLines; ++i) {
            gfWriteLogItem("Log\\Shared.txt", i, operation, payload.c_str());
        }
    };
    std::thread a(writer, "worker", payloadA);
    std::thread b(writer, "host", payloadB);
    a.join();
    b.join();

    std::vector<std::string> lines = Lines(tmp_ / "Log/Shared.txt");
    ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kLines));
    // The next code expected from each writer. Codes run from 0 to 399 per thread, so a lost,
    // repeated or reordered line breaks the count.
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        Line l;
        ASSERT_TRUE(Parse(line, l)) << line.substr(0, 80);
        int who = l.operation == "worker" ? 0 : 1;
        // Anything but "worker" was taken for the host above; this rejects a damaged operation.
        ASSERT_EQ(l.operation, who == 0 ? "worker" : "host");
        ASSERT_EQ(l.text, who == 0 ? payloadA : payloadB);
        // Each thread's lines keep their order.
        EXPECT_EQ(std::stoi(l.code), next[who]++);
    }
}

}  // namespace

namespace {

// KORVANTA_LOG_DIR places every log named without a drive, its sub-folders kept; a name with a
// drive or a native absolute path stays where it says; without the variable nothing moves.
TEST(LogFolder, TheLogFolderSettingPlacesEveryLog) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.ok());
    ASSERT_EQ(setenv("KORVANTA_DRIVE_C", (tmp / "c").c_str(), 1), 0);
    const struct {
        std::string name;
        std::string placed;  // with KORVANTA_LOG_DIR
    } cases[] = {
        {"\\Log\\DravolinUnloadLog.txt", tmp / "logs/Log/DravolinUnloadLog.txt"},
        {"log\\LtuLog.txt", tmp / "logs/Log/LtuLog.txt"},  // one folder, whatever its case
        {"unload_log.txt", tmp / "logs/unload_log.txt"},
        {"c:\\log\\on_c.txt", tmp / "c/log/on_c.txt"},
        {tmp / "native.txt", tmp / "native.txt"},
    };
    ASSERT_EQ(setenv("KORVANTA_LOG_DIR", (tmp / "logs").c_str(), 1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(gfWriteLogItem(c.name.c_str(), 0, "op", "placed"), 0);
        EXPECT_NE(ReadText(c.placed).find("\top\tplaced\r\n"), std::string::npos);
    }
    EXPECT_NE(access((tmp / "Log").c_str(), F_OK), 0) << "nothing in the working folder";
    EXPECT_NE(access((tmp / "unload_log.txt").c_str(), F_OK), 0);
    // The record set's log, beside the host program by default, moves too.
    EXPECT_EQ(gfLogFileName("log\\kestrolan.log", "/opt/korvanta/bin/"),
              std::string(tmp / "logs") + "\\log\\kestrolan.log");
    ASSERT_EQ(unsetenv("KORVANTA_LOG_DIR"), 0);
    EXPECT_EQ(gfLogFileName("log\\kestrolan.log", "/opt/korvanta/bin/"),
              "/opt/korvanta/bin/log\\kestrolan.log");
    EXPECT_EQ(gfLogFileName("\\Log\\DravolinUnloadLog.txt"), "\\Log\\DravolinUnloadLog.txt");
    EXPECT_GT(gfWriteLogItem("\\Log\\DravolinUnloadLog.txt", 0, "op", "here"), 0);
    EXPECT_NE(ReadText(tmp / "Log/DravolinUnloadLog.txt").find("\top\there\r\n"),
              std::string::npos);
    unsetenv("KORVANTA_DRIVE_C");
}

}  // namespace
