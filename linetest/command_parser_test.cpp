#include "linetest/command_parser.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win32/test_folder.h"

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

// Report texts as the parser writes them (the sources compile to code page 1251).
const std::string kNumber = "Номер";
const std::string kMustHave = "Должен содержать";
const std::string kNoTestCommand = "Команды для тестирования АЛ не обнаружено";
const std::string kUnknownCommand = "Команда не распознана!";

// Comparing the copy as a vector checks order and duplicates as well as the values.
std::vector<int> Numbers(const CSVector<int>& list) {
    return std::vector<int>(list.m_pItems, list.m_pItems + list.m_nCount);
}

// Joins the rows without a separator, since each row carries its own line ends. GetAt() sets the
// length before append() uses it.
std::string Report(const CSuspIVCParser& parser) {
    std::string out;
    for (int i = 0; i < parser.m_Report.GetRowCount(); ++i) {
        unsigned length = 0;
        const char* row = parser.m_Report.GetAt(length, i);
        out.append(row, length);
    }
    return out;
}

// One report line as AddReport(" ", text) makes it, under the comment prefix "REM ".
std::string Line(const std::string& text) {
    // The four blanks are the one that ends "REM ", the two of the report format and the " "
    // passed as the first text.
    return "\r\nREM    " + text + "\r\n";
}
std::string WrongLength(const std::string& run, int length) {
    return Line(kNumber + " " + run + " " + kMustHave + " " + std::to_string(length) + " цифр");
}
std::string WrongPrefix(const std::string& run, const std::string& mask) {
    return Line(kNumber + " " + run + " " + kMustHave + " префикс из списка " + mask);
}

// The syntax both owners set: four-character prefixes, a comment prefix, the two keywords.
class CommandParserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        parser_.ClearCommands();
        ASSERT_EQ(parser_.AddPrefix("CMD+", 2), 0);
        ASSERT_EQ(parser_.AddPrefix("CMD-", 1), 0);
        ASSERT_EQ(parser_.AddPrefix("REM ", -3), 0);
        ASSERT_EQ(parser_.AddKeyword("SUSPEND", 0), 0);
        ASSERT_EQ(parser_.AddKeyword("LTURUN", 3), 0);
        // Comes after the last AddPrefix(), which sorts the list by bytes again.
        parser_.m_Prefixes.SortByUserParam();
        ASSERT_EQ(parser_.SetFixCmdLength(4), 4);
        parser_.m_strMask = "2|3";
        ASSERT_EQ(parser_.SetNumberLength(7), 7);
    }

    TempFolder folder_;
    CSuspIVCParser parser_;
};

TEST_F(CommandParserTest, ExtractNumbersTakesRunsOfTheLengthAndPrefixAndReportsTheRest) {
    struct Case {
        int length;
        const char* mask;
        std::string line;
        std::vector<int> taken;
        std::string report;
    };
    const std::string longRun(40, '9');
    // In the first case 612 fits, 712 has the right length but no allowed prefix, and 61 has an
    // allowed prefix but the wrong length. The reports must come in the order of the runs in the
    // line. An empty mask allows no number, and "007" comes back as the integer 7.
    const Case cases[] = {
        {3, "61|62", "612,712;61", {612}, WrongPrefix("712", "61|62") + WrongLength("61", 3)},
        {3, "1", "12345 123", {123}, WrongLength("12345", 3)},
        // A 7-digit run is never cut into a 6-digit number.
        {6, "95|51", "9512345", {}, WrongLength("9512345", 6)},
        // Runs of 8 or more digits are reported whole and the line goes on.
        {3, "1", "123456789 125", {125}, WrongLength("123456789", 3)},
        {7, "2", longRun + "-2000001", {2000001}, WrongLength(longRun, 7)},
        {7, "2", "12345678", {}, WrongLength("12345678", 7)},
        {7, "", "2000001", {}, WrongPrefix("2000001", "")},
        {3, "0", "tel. 007 and 0070", {7}, WrongLength("0070", 3)},
        {3, "1", "no digits here", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh parser per case keeps reports apart. ExtractNumbers() needs no command and no
        // fixed prefix length, so the comment prefix, the number length and the mask are enough.
        CSuspIVCParser parser;
        ASSERT_EQ(parser.AddPrefix("REM ", -3), 0);
        ASSERT_EQ(parser.SetNumberLength(c.length), c.length);
        parser.m_strMask = c.mask;
        CSVector<int> list;
        EXPECT_EQ(parser.ExtractNumbers(c.line.c_str(), list), 0);
        EXPECT_EQ(Numbers(list), c.taken);
        EXPECT_EQ(Report(parser), c.report);
    }
}

TEST_F(CommandParserTest, ReportWithoutCommentPrefixUsesASlash) {
    // The fixture's parser already has "REM ", so the fallback needs a parser without prefixes.
    CSuspIVCParser parser;
    // An empty comment setting adds no prefix: every line would begin with it.
    EXPECT_EQ(parser.AddPrefix("", -3), -6);
    EXPECT_EQ(parser.AddPrefix(nullptr, -3), -6);
    EXPECT_EQ(parser.m_Prefixes.GetRowCount(), 0);
    EXPECT_EQ(parser.AddReport(" ", "text"), 0);
    EXPECT_EQ(Report(parser), "\r\n/   text\r\n");
}

TEST_F(CommandParserTest, CommandsRouteTheFollowingDataLines) {
    // 2000003 still belongs to the suspend block, because neither the comments nor the bare prefix
    // before it touch the stored ids. Numbers that stand on command lines or comments must turn up
    // in no list.
    ASSERT_TRUE(WriteText(folder_ / "cmd.txt",
                          "before 2000000\r\n"           // before any command: nowhere
                          "CMD-SUSPEND\r\n"              // suspend
                          "2000001, 2000002\r\n"         //
                          "REM CMD+SUSPEND 2999999\r\n"  // a comment changes nothing
                          "REM \r\n"                     //
                          "CMD+\r\n"                     // a bare prefix changes nothing
                          "2000003\r\n"                  //
                          "CMD+SUSPEND 2999998\r\n"      // resume; a command line is no data line
                          "2000004\r\n"                  //
                          "CMD+BOGUS 2999997\r\n"        // unknown: reported, then nowhere
                          "2000005\r\n"                  //
                          "CMD-LTURUN\r\n"               // line test, whatever the prefix
                          "3000006\r\n"                  //
                          "CMD+LTURUN\r\n"               //
                          "3000007"));
    EXPECT_GE(parser_.ParseFile("cmd.txt"), 0);
    EXPECT_EQ(Numbers(parser_.m_SuspendList), (std::vector<int>{2000001, 2000002, 2000003}));
    EXPECT_EQ(Numbers(parser_.m_ResumeList), (std::vector<int>{2000004}));
    EXPECT_EQ(Numbers(parser_.m_TestList), (std::vector<int>{3000006, 3000007}));
    // The numbers that go nowhere, 2000000 and 2000005, leave no trace in the report either. The
    // line-test list has entries, so the message about a missing test command is absent too.
    EXPECT_EQ(Report(parser_), "\r\nREM  BOGUS " + kUnknownCommand + "\r\n");
    // The ids of the last command, CMD+LTURUN, remain after the parse; they are cleared at the
    // start of the next one.
    EXPECT_EQ(parser_.m_nCommandId, 2);
    EXPECT_EQ(parser_.m_nKeywordId, 3);
}

TEST_F(CommandParserTest, ParseFileAppendsReportAndListsInCp1251WithCrLf) {
    // The input mixes CR LF and bare LF. The original bytes must stay as they are, while the
    // appended lines end with CR LF.
    const std::string command = "CMD-SUSPEND\r\n2000001 4000002\r\nCMD+SUSPEND\n2000003\n";
    ASSERT_TRUE(WriteText(folder_ / "cmd.txt", command));
    // An existing line shows that the suspend list is appended and does not replace the file;
    // resum.txt has to be created.
    ASSERT_TRUE(WriteText(folder_ / "susp.txt", "1999999\r\n"));
    parser_.m_strSuspendFile = "susp.txt";
    parser_.m_strResumeFile = "resum.txt";
    // The two rows are the refused 4000002 and the missing line-test command.
    EXPECT_EQ(parser_.ParseFile("cmd.txt"), 2);

    const std::string report = WrongPrefix("4000002", "2|3") + Line(kNoTestCommand);
    EXPECT_EQ(ReadText(folder_ / "cmd.txt"), command + report);
    EXPECT_EQ(ReadText(folder_ / "susp.txt"), "1999999\r\n2000001\r\n");
    EXPECT_EQ(ReadText(folder_ / "resum.txt"), "2000003\r\n");
    // "Номер" in code page 1251.
    EXPECT_NE(report.find("\xCD\xEE\xEC\xE5\xF0"), std::string::npos);
}

TEST_F(CommandParserTest, EachFileStartsFromEmptyListsReportAndCommand) {
    // The file ends inside a suspend block. If that command outlived the parse, the first line of
    // b.txt, 2000002, would wrongly enter the suspend list.
    ASSERT_TRUE(WriteText(folder_ / "a.txt", "CMD-SUSPEND\r\n2000001 1\r\n"));
    ASSERT_TRUE(WriteText(folder_ / "b.txt", "2000002\r\nCMD+SUSPEND\r\n2000003\r\n"));
    parser_.m_strSuspendFile = "susp_a.txt";
    parser_.m_strResumeFile = "resum_a.txt";
    EXPECT_EQ(parser_.ParseFile("a.txt"), 2);
    parser_.m_strSuspendFile = "susp_b.txt";
    parser_.m_strResumeFile = "resum_b.txt";
    // One row, the missing line-test command: a's refused "1" must not be reported again.
    EXPECT_EQ(parser_.ParseFile("b.txt"), 1);

    EXPECT_EQ(ReadText(folder_ / "a.txt"),
              "CMD-SUSPEND\r\n2000001 1\r\n" + WrongLength("1", 7) + Line(kNoTestCommand));
    EXPECT_EQ(ReadText(folder_ / "susp_a.txt"), "2000001\r\n");
    EXPECT_EQ(ReadText(folder_ / "resum_a.txt"), "<missing>");
    // The line before b's first command belongs to no block; a's numbers and report stay in a's
    // files, and the emptied suspend list writes no file.
    EXPECT_EQ(ReadText(folder_ / "b.txt"),
              "2000002\r\nCMD+SUSPEND\r\n2000003\r\n" + Line(kNoTestCommand));
    EXPECT_EQ(ReadText(folder_ / "susp_b.txt"), "<missing>");
    EXPECT_EQ(ReadText(folder_ / "resum_b.txt"), "2000003\r\n");
    EXPECT_EQ(Numbers(parser_.m_SuspendList), std::vector<int>{});
}

TEST_F(CommandParserTest, LongLineIsReadWhole) {
    // The 7-digit run stands across the 128th byte of the line.
    const std::string line =
        std::string(126, 'x') + "9512345 " + std::string(300, 'y') + " 2000001";
    // The run fills bytes 127 to 133. Cut after byte 128 it would become 95 and 12345 and give two
    // wrong-length reports; read whole, it gives the single wrong-prefix report expected below.
    ASSERT_TRUE(WriteText(folder_ / "cmd.txt", "CMD-LTURUN\r\n" + line + "\r\n"));
    parser_.m_strMask = "2|51";
    EXPECT_EQ(parser_.ParseFile("cmd.txt"), 1);
    EXPECT_EQ(Numbers(parser_.m_TestList), std::vector<int>{2000001});
    EXPECT_EQ(Report(parser_), WrongPrefix("9512345", "2|51"));
}

TEST_F(CommandParserTest, MissingCommandFileFailsAndCreatesNothing) {
    ASSERT_TRUE(WriteText(folder_ / "cmd.txt", "CMD-SUSPEND\r\n2000001\r\n"));
    parser_.m_strSuspendFile = "susp.txt";
    // Fills the suspend list and its file first. If a failed parse went on to write the lists,
    // susp.txt would get a second line.
    EXPECT_EQ(parser_.ParseFile("cmd.txt"), 1);
    EXPECT_EQ(parser_.ParseFile("missing.txt"), -2);
    EXPECT_EQ(ReadText(folder_ / "missing.txt"), "<missing>");
    EXPECT_EQ(ReadText(folder_ / "susp.txt"), "2000001\r\n");
    EXPECT_EQ(parser_.ParseFile(nullptr), -6);
    EXPECT_EQ(ReadText(folder_ / "susp.txt"), "2000001\r\n");
}

TEST_F(CommandParserTest, SettingsOutOfRangeAreRefusedWithALogLine) {
    struct Case {
        bool fixLength;  // else the number length
        int value;
        int result;
    };
    // The prefix length may be 1 to 127, because its buffer of 128 bytes includes the terminator;
    // the number length may be at most 7. Both edges are tried from either side.
    const Case cases[] = {
        {true, 0, -7},  {true, -1, -7},  {true, 128, -7}, {true, 1, 1},  {true, 127, 127},
        {false, 8, -7}, {false, 10, -7}, {false, 1, 1},   {false, 7, 7},
    };
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CSuspIVCParser parser;
        // Both lengths start at 5, a value no case sets, so a refused call shows that the earlier
        // setting was kept.
        parser.m_nFixCmdLength = 5;
        parser.m_nNumberLength = 5;
        int r = c.fixLength ? parser.SetFixCmdLength(c.value) : parser.SetNumberLength(c.value);
        EXPECT_EQ(r, c.result);
        int kept = c.result < 0 ? 5 : c.value;
        EXPECT_EQ(c.fixLength ? parser.m_nFixCmdLength : parser.m_nNumberLength, kept);
        refused += c.result < 0 ? 1 : 0;
        // The log is shared by the cases and grows, so its lines are compared with the running
        // count of refusals. Accepted values must add no line.
        std::string log = ReadText(folder_ / "Log/SuspendManagerLog.txt");
        size_t lines = 0;
        // Stepping over the two bytes found moves the search on to the next line end.
        for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) {
            ++lines;
        }
        EXPECT_EQ(lines, static_cast<size_t>(refused));
        if (c.result < 0) {
            const char* name = c.fixLength ? "FixCmdLeng=" : "SubscrDigits=";
            EXPECT_NE(log.find(name + std::to_string(c.value)), std::string::npos);
        }
    }
}

// A command file and what one parse of it appends, under a comment prefix (null: none).
struct Syntax {
    const char* comment;
    int fixLength;
};

void UseSyntax(CSuspIVCParser& parser, const Syntax& syntax) {
    parser.ClearCommands();
    ASSERT_EQ(parser.AddPrefix("CMD+", 2), 0);
    ASSERT_EQ(parser.AddPrefix("CMD-", 1), 0);
    if (syntax.comment != nullptr) {
        ASSERT_EQ(parser.AddPrefix(syntax.comment, -3), 0);
    }
    ASSERT_EQ(parser.AddKeyword("SUSPEND", 0), 0);
    parser.m_Prefixes.SortByUserParam();
    ASSERT_EQ(parser.SetFixCmdLength(syntax.fixLength), syntax.fixLength);
    parser.m_strMask = "2|3";
    ASSERT_EQ(parser.SetNumberLength(7), 7);
}

TEST_F(CommandParserTest, AFileParsedAgainReadsNoReportLineAsData) {
    // Report lines of every kind (a prefix, a length, an unknown command, no test block) carry
    // digits and follow the file's last block, a suspend block; a data line beginning with "/"
    // is still data.
    const std::string original =
        "CMD+BOGUS 1\r\n2000006\r\nCMD-SUSPEND\r\n2000001 4000002 12\r\n/2000005\r\n";
    struct Case {
        Syntax first;  // the syntax of the first parse
        Syntax later;  // of the parses after it
    };
    const Case cases[] = {
        {{"REM ", 4}, {"REM ", 4}},          // the comment prefix as long as the command prefix
        {{"RE", 4}, {"RE", 4}},              // shorter
        {{"REMARK: ", 4}, {"REMARK: ", 4}},  // longer
        {{nullptr, 4}, {nullptr, 4}},        // none: report lines begin with "/"
        {{nullptr, 4}, {"#", 4}},            // a comment prefix set after the first parse
        {{"REM:", 4}, {nullptr, 4}},         // and one taken away
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // What a parse of the original adds under a syntax, on a copy of its own.
        auto added = [&](const Syntax& syntax) {
            const std::string copy = "fresh" + std::to_string(n) + ".txt";
            EXPECT_TRUE(WriteText(folder_ / copy, original));
            CSuspIVCParser fresh;
            UseSyntax(fresh, syntax);
            EXPECT_GE(fresh.ParseFile(copy.c_str()), 0);
            return ReadText(folder_ / copy).substr(original.size());
        };
        const std::string name = "cmd" + std::to_string(n++) + ".txt";
        ASSERT_TRUE(WriteText(folder_ / name, original));
        CSuspIVCParser parser;
        std::string expected = original;
        for (int parse = 0; parse < 12; ++parse) {
            const Syntax& syntax = parse == 0 ? c.first : c.later;
            UseSyntax(parser, syntax);
            expected += added(syntax);
            EXPECT_GE(parser.ParseFile(name.c_str()), 0);
            ASSERT_EQ(ReadText(folder_ / name), expected) << "parse " << parse;
            EXPECT_EQ(Numbers(parser.m_SuspendList), (std::vector<int>{2000001, 2000005}));
            EXPECT_EQ(Numbers(parser.m_ResumeList), std::vector<int>{});
        }
    }
}

TEST_F(CommandParserTest, OnlyARegularFileNamedDirectlyIsReadOrReported) {
    const std::string victim = "victim.txt";
    ASSERT_TRUE(WriteText(folder_ / victim, "keep\r\n"));
    ASSERT_TRUE(WriteText(folder_ / "real.txt", "CMD-SUSPEND\r\n2000001\r\n"));
    ASSERT_EQ(symlink((folder_ / victim).c_str(), (folder_ / "link.txt").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder_ / "zero.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((folder_ / "fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((folder_ / "dir.txt").c_str(), 0700), 0);
    parser_.m_strSuspendFile = "susp.txt";
    for (const char* name : {"link.txt", "zero.txt", "fifo.txt", "dir.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parser_.ParseFile(name), -2);
        EXPECT_EQ(ReadText(folder_ / victim), "keep\r\n");
        EXPECT_EQ(ReadText(folder_ / "susp.txt"), "<missing>");
        EXPECT_NE(ReadText(folder_ / "Log/SuspendManagerLog.txt").find(name), std::string::npos);
    }
    // Not a regular file at the time of the report either: nothing is appended there.
    EXPECT_EQ(parser_.WriteReport("link.txt"), -5);
    EXPECT_EQ(parser_.WriteReport("fifo.txt"), -5);
    EXPECT_EQ(ReadText(folder_ / victim), "keep\r\n");
    EXPECT_EQ(parser_.ParseFile("real.txt"), 1);
    EXPECT_EQ(ReadText(folder_ / "real.txt"), "CMD-SUSPEND\r\n2000001\r\n" + Line(kNoTestCommand));
}

// Puts a symbolic link to victim in the place of the command file once it has been read.
class SwappingParser : public CSuspIVCParser {
  public:
    std::string command, victim;
    int OnClose(int) override {
        const std::string link = command + ".link";
        if (symlink(victim.c_str(), link.c_str()) != 0 ||
            rename(link.c_str(), command.c_str()) != 0) {
            ADD_FAILURE() << "no link";
        }
        return 0;
    }
};

TEST_F(CommandParserTest, ACommandFileSwappedForALinkAfterTheReadGetsNoReport) {
    const std::string text = "CMD-SUSPEND\r\n2000001\r\n";
    ASSERT_TRUE(WriteText(folder_ / "victim.txt", "keep\r\n"));
    ASSERT_TRUE(WriteText(folder_ / "cmd.txt", text));
    SwappingParser parser;
    UseSyntax(parser, {"REM ", 4});
    parser.command = folder_ / "cmd.txt";
    parser.victim = folder_ / "victim.txt";
    EXPECT_EQ(parser.ParseFile("cmd.txt"), -5);
    EXPECT_EQ(ReadText(folder_ / "victim.txt"), "keep\r\n");
    EXPECT_NE(ReadText(folder_ / "Log/SuspendManagerLog.txt").find("cmd.txt"), std::string::npos);
    // The same file as a regular file again: read and reported as usual.
    ASSERT_EQ(unlink((folder_ / "cmd.txt").c_str()), 0);
    ASSERT_TRUE(WriteText(folder_ / "cmd.txt", text));
    CSuspIVCParser plain;
    UseSyntax(plain, {"REM ", 4});
    EXPECT_EQ(plain.ParseFile("cmd.txt"), 1);
    EXPECT_EQ(ReadText(folder_ / "cmd.txt"), text + Line(kNoTestCommand));
    EXPECT_EQ(Numbers(plain.m_SuspendList), std::vector<int>{2000001});
}

TEST_F(CommandParserTest, ALineOverTheBoundIsSkippedWithALogLine) {
    const size_t max = CCommandParser::kMaxLineLength;
    const std::string over = std::string(max - 7, 'x') + "2000003";  // max + 0: taken
    const std::string text = "CMD-SUSPEND\r\n" + std::string(max - 7, 'x') + " 2000009\r\n" +
                             "2000001\r\n" + over + "\r\n" + "2000002" + std::string(max, 'y');
    ASSERT_TRUE(WriteText(folder_ / "cmd.txt", text));
    parser_.m_strSuspendFile = "susp.txt";
    EXPECT_EQ(parser_.ParseFile("cmd.txt"), 1);
    EXPECT_EQ(Numbers(parser_.m_SuspendList), (std::vector<int>{2000001, 2000003}));
    EXPECT_EQ(ReadText(folder_ / "susp.txt"), "2000001\r\n2000003\r\n");
    EXPECT_EQ(Report(parser_), Line(kNoTestCommand));
    const std::string log = ReadText(folder_ / "Log/SuspendManagerLog.txt");
    EXPECT_NE(log.find("cmd.txt: 2"), std::string::npos);
    EXPECT_NE(log.find("cmd.txt: 5"), std::string::npos);
    EXPECT_EQ(log.find("cmd.txt: 4"), std::string::npos);
}

}  // namespace
