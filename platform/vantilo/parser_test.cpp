#include "platform/vantilo/parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win32/test_folder.h"

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

class CollectingParser : public CParser {
  public:
    // Holds a std::string copy of each line, so the test can compare them after ReadRotor has
    // returned.
    std::vector<std::string> lines;
    int ParseLine(const char* line) override {
        lines.push_back(line);
        return 0;
    }
};

class ParserTest : public ::testing::Test {
  protected:
    TempFolder folder;
};

TEST_F(ParserTest, HookGetsEveryLineWholeWithoutLineEnd) {
    const std::string longLine(300, 'L');
    ASSERT_TRUE(WriteText(folder / "cmd.txt", "first\r\n" + longLine + "\r\n\r\nunix\nlast"));
    CollectingParser p;
    // Far smaller than the 300-character line, which must still reach the hook in one piece.
    char buffer[16] = {};
    int count = -1;
    EXPECT_EQ(p.ReadRotor("cmd.txt", nullptr, nullptr, buffer, sizeof buffer, 0, 0, count), 5);
    EXPECT_EQ(count, 5);
    const std::vector<std::string> expect = {"first", longLine, "", "unix", "last"};
    EXPECT_EQ(p.lines, expect);
}

// Puts the second stored text after field a of the line when the first stored text is field a.
int InsertFlag(const char* line, char* output, int size, int a, int, CParser* parser) {
    std::string s = line;
    size_t bar = s.find('|');
    if (a != 0 || bar == std::string::npos || s.substr(0, bar) != parser->GetStrValue(0)) {
        return -1;
    }
    // For "125|a|" the bar is at 3, so "*21#" goes in at 4 and gives "125|*21#a|".
    s.insert(bar + 1, parser->GetStrValue(1));
    if (static_cast<int>(s.size()) + 1 > size) {
        return -2;
    }
    // The extra byte is the terminator, which the size check above has counted.
    memcpy(output, s.c_str(), s.size() + 1);
    return size;
}

TEST_F(ParserTest, CallbackOutputIsEndedAndGivenRoomForInsertion) {
    const std::string longLine = "125|" + std::string(200, 'x') + "|";
    ASSERT_TRUE(WriteText(folder / "in.unl", "125|a|\r\n7|b|\r\n" + longLine + "\r\n125|tail|"));
    CParser p;
    EXPECT_EQ(p.StoreStrValue(0, "125"), 3);
    EXPECT_EQ(p.StoreStrValue(1, "*21#"), 4);
    // Index 2 is refused, while 0 and 1 return the length of the stored text.
    EXPECT_EQ(p.StoreStrValue(2, "x"), -7);
    char buffer[32] = {};
    int count = 0;
    ASSERT_EQ(
        p.ReadRotor("in.unl", "out.unl", "wb+", buffer, sizeof buffer, 0, 16, count, InsertFlag),
        4);
    // Lines the callback refuses are written unchanged; every output keeps its input's line end.
    EXPECT_EQ(ReadText(folder / "out.unl"),
              "125|*21#a|\r\n7|b|\r\n125|*21#" + std::string(200, 'x') + "|\r\n125|*21#tail|");
}

TEST_F(ParserTest, FailuresLeaveNoHalfWrittenTarget) {
    CParser p;
    int count = 9;
    char buffer[8];
    EXPECT_EQ(p.ReadRotor(nullptr, nullptr, nullptr, buffer, 8, 0, 0, count), -6);
    EXPECT_EQ(p.ReadRotor("missing.txt", "out.txt", "wb+", buffer, 8, 0, 0, count), -2);
    // count started as 9, so a refused call has to reset it.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ReadText(folder / "out.txt"), "<missing>");
    ASSERT_TRUE(WriteText(folder / "in.txt", "a\r\n"));
    EXPECT_EQ(p.ReadRotor("in.txt", "nofolder\\out.txt", "wb+", buffer, 8, 0, 0, count), -5);
    // Without a callback the lines are copied as they are.
    EXPECT_EQ(p.ReadRotor("in.txt", "copy.txt", nullptr, buffer, 8, 0, 0, count), 1);
    EXPECT_EQ(ReadText(folder / "copy.txt"), "a\r\n");
}

TEST_F(ParserTest, LinesOverTheBoundAreSkippedToTheirEndAndLogged) {
    // Bound 8: a line of 8 bytes is taken with either line end; 9 bytes are not, and reading goes
    // on after the line's end.
    const std::string text =
        "12345678\r\n12345678\n123456789\r\nnext\r\n" + std::string(100, 'x') + "\nlast123456789";
    ASSERT_TRUE(WriteText(folder / "in.txt", text));
    CollectingParser p;
    p.m_nMaxLineLength = 8;
    p.m_strLogFile = "parser.log";
    char buffer[4] = {};
    int count = 0;
    EXPECT_EQ(p.ReadRotor("in.txt", nullptr, nullptr, buffer, sizeof buffer, 0, 0, count), 6);
    EXPECT_EQ(p.lines, (std::vector<std::string>{"12345678", "12345678", "next"}));
    const std::string log = ReadText(folder / "parser.log");
    for (const char* where : {"in.txt: 3", "in.txt: 5", "in.txt: 6"}) {
        EXPECT_NE(log.find(where), std::string::npos) << where;
    }
    EXPECT_EQ(log.find("in.txt: 4"), std::string::npos);

    // A pass that copies into a target cannot drop a line: it fails and leaves no target.
    CParser copier;
    copier.m_nMaxLineLength = 8;
    EXPECT_EQ(copier.ReadRotor("in.txt", "out.txt", "wb+", buffer, sizeof buffer, 0, 0, count), -9);
    EXPECT_EQ(ReadText(folder / "out.txt"), "<missing>");
}

TEST_F(ParserTest, RegularOnlyReadsNoLinkFifoOrFolder) {
    ASSERT_TRUE(WriteText(folder / "real.txt", "a\r\n"));
    ASSERT_EQ(symlink((folder / "real.txt").c_str(), (folder / "link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((folder / "dir.txt").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder / "zero.txt").c_str()), 0);
    for (const char* name : {"link.txt", "fifo.txt", "dir.txt", "zero.txt", "missing.txt"}) {
        SCOPED_TRACE(name);
        CollectingParser p;
        p.m_bRegularOnly = true;
        p.m_strLogFile = "parser.log";
        int count = 9;
        EXPECT_EQ(p.ReadRotor(name, nullptr, nullptr, nullptr, 0, 0, 0, count), -2);
        EXPECT_TRUE(p.lines.empty());
        const bool logged = ReadText(folder / "parser.log").find(name) != std::string::npos;
        EXPECT_EQ(logged, std::string(name) != "missing.txt");
    }
    CollectingParser p;
    p.m_bRegularOnly = true;
    int count = 0;
    EXPECT_EQ(p.ReadRotor("real.txt", nullptr, nullptr, nullptr, 0, 0, 0, count), 1);
    // Without the guard a link is followed.
    CollectingParser plain;
    EXPECT_EQ(plain.ReadRotor("link.txt", nullptr, nullptr, nullptr, 0, 0, 0, count), 1);
}

}  // namespace
