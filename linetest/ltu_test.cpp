/*
 * Tests Cltu's reading of its command syntax from the registry, and its behaviour with no database
 * behind it. The fixture gives each test a temporary folder, a registry and a default-built Cltu;
 * Use() writes a registry file from a common key header plus the value lines a test picks.
 * InitCmdParser then reads it, and the tests check its result code, the parser's prefix and
 * keyword tables and the text added to the log. Several tests read repeatedly into the same
 * object, so they also show what a later reading replaces. The last test calls the query members
 * unconnected and compares the SQL texts they build.
 */
#include "linetest/ltu.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/path.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

const char kHead[] = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\LTU]\r\n";
const char kCmdPfx[] = "\"CmdPfx\"=\"##\"\r\n";
const char kComment[] = "\"Comment\"=\"//\"\r\n";
const char kLtuRun[] = "\"LtuRun\"=\"LTURUN\"\r\n";
const char kFixCmdLeng[] = "\"FixCmdLeng\"=dword:00000002\r\n";
const char kAtsPrefix[] = "\"Ats Prefix\"=\"495|496\"\r\n";
const char kSubscrDigits[] = "\"SubscrDigits\"=dword:00000007\r\n";

// The text of the prefix row whose id is id; "<none>" without one.
std::string Prefix(const CSuspIVCParser& parser, int id) {
    // The lookup gives a row index, and row 0 is a valid one, so only a negative value means that
    // the id is absent.
    int i = parser.m_Prefixes.FindByUserParam(id);
    if (i < 0) {
        return "<none>";
    }
    unsigned length = 0;
    const char* text = parser.m_Prefixes.GetAt(length, i);
    return std::string(text, length);
}

class LtuTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    // A second call in the same test replaces the whole registry text, so a value left out of the
    // new one counts as missing even if the previous call had it.
    void Use(const std::string& values) {
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", kHead + values));
    }
    // Lines of the log file (a path of the test's folder, its folders found whatever their case,
    // as the log writer finds them) that hold text.
    int Lines(const std::string& file, const std::string& text) const {
        const std::string log = ReadText(win32::NativePath((tmp_ / file).c_str()));
        int n = 0;
        // The search goes on one character after each hit, so it counts occurrences: a text that
        // stands twice in one log line counts as two.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    // Members are destroyed in reverse order, so the Cltu goes before the registry and the folder
    // it works with.
    TempFolder tmp_;
    TestRegistry registry_;
    Cltu ltu_;
};

TEST_F(LtuTest, TheTwoConstructors) {
    EXPECT_EQ(ltu_.m_nNode, 2019);
    EXPECT_STREQ(ltu_.m_strQueryDB.GetText(), "mca_a");
    EXPECT_EQ(ltu_.GetTblReqRead(), nullptr);
    EXPECT_EQ(ltu_.m_pResTable, nullptr);
    Cltu node(7);
    EXPECT_EQ(node.m_nNode, 7);
    EXPECT_STREQ(node.m_strQueryDB.GetText(), "");
    EXPECT_STREQ(node.m_strTestProgram.GetText(), "ltu_cln.exe");
}

TEST_F(LtuTest, InitCmdParserReadsTheSyntax) {
    Use(std::string(kCmdPfx) + kComment + kLtuRun + kFixCmdLeng + kAtsPrefix + kSubscrDigits +
        "\"Tool folder\"=\"/opt/tools/\"\r\n");
    for (int round = 0; round < 2; ++round) {  // a second reading replaces the first
        EXPECT_EQ(ltu_.InitCmdParser(HKEY_LOCAL_MACHINE), 2);
        EXPECT_EQ(ltu_.m_Parser.m_Prefixes.GetRowCount(), 2);
        // The command prefix is filed under id 2 and the comment prefix under id -3; the single
        // keyword below has id 3 and stands in row 0.
        EXPECT_EQ(Prefix(ltu_.m_Parser, 2), "##");
        EXPECT_EQ(Prefix(ltu_.m_Parser, -3), "//");
        EXPECT_EQ(ltu_.m_Parser.m_Keywords.GetRowCount(), 1);
        EXPECT_EQ(ltu_.m_Parser.m_Keywords.FindByUserParam(3), 0);
        EXPECT_STREQ(ltu_.m_Parser.m_strMask.GetText(), "495|496");
        EXPECT_EQ(ltu_.m_Parser.m_nNumberLength, 7);
    }
    EXPECT_STREQ(ltu_.m_strToolFolder.GetText(), "/opt/tools/");
}

TEST_F(LtuTest, AMissingCommentAddsNoCommentPrefix) {
    // Two forms of absence: no Comment value at all, and one whose text is empty. Both must leave
    // the command prefix as the only row.
    for (const char* comment : {"", "\"Comment\"=\"\"\r\n"}) {
        Use(std::string(kCmdPfx) + comment + kLtuRun + kFixCmdLeng + kAtsPrefix + kSubscrDigits);
        EXPECT_EQ(ltu_.InitCmdParser(HKEY_LOCAL_MACHINE), 2);
        EXPECT_EQ(ltu_.m_Parser.m_Prefixes.GetRowCount(), 1);
        EXPECT_EQ(Prefix(ltu_.m_Parser, 2), "##");
        EXPECT_EQ(Prefix(ltu_.m_Parser, -3), "<none>");  // the command prefix is no comment
    }
}

TEST_F(LtuTest, AMissingSyntaxValueStopsTheReading) {
    struct Case {
        std::string values;
        int prefixes;
        int keywords;
    };
    // The counts show how far the reading got. Without CmdPfx nothing is added, although Comment
    // is present (0, 0); without LtuRun both prefixes are in but no keyword (2, 0). The last three
    // cases also leave Comment out and stop after the keyword (1, 1).
    const Case cases[] = {
        {std::string(kComment) + kLtuRun + kFixCmdLeng + kAtsPrefix + kSubscrDigits, 0, 0},
        {std::string(kCmdPfx) + kComment + kFixCmdLeng + kAtsPrefix + kSubscrDigits, 2, 0},
        {std::string(kCmdPfx) + kLtuRun + kAtsPrefix + kSubscrDigits, 1, 1},
        {std::string(kCmdPfx) + kLtuRun + kFixCmdLeng + kSubscrDigits, 1, 1},
        {std::string(kCmdPfx) + kLtuRun + kFixCmdLeng + kAtsPrefix, 1, 1},
    };
    // The log keeps growing within the test, so each case must raise the total by exactly one.
    int logged = 0;
    for (const Case& c : cases) {
        Use(c.values + "\"Tool timeout\"=dword:00000064\r\n");
        EXPECT_EQ(ltu_.InitCmdParser(HKEY_LOCAL_MACHINE), -2) << c.values;
        EXPECT_EQ(ltu_.m_Parser.m_Prefixes.GetRowCount(), c.prefixes) << c.values;
        EXPECT_EQ(ltu_.m_Parser.m_Keywords.GetRowCount(), c.keywords) << c.values;
        EXPECT_EQ(Lines("Log/SuspendManagerLog.txt", "Отсутствуют данные в реестре"), ++logged);
    }
    EXPECT_EQ(ltu_.m_nToolTimeout, 100);  // the tool settings are read all the same
}

TEST_F(LtuTest, LengthsThatCannotBeUsedAreRefused) {
    struct Case {
        const char* values;
        const char* logged;
    };
    // Each case has one refused length beside a usable one, so the result can be traced to it: 0
    // and 128 (hexadecimal 80) for FixCmdLeng, 8 for SubscrDigits.
    const Case cases[] = {
        {"\"FixCmdLeng\"=dword:00000000\r\n\"SubscrDigits\"=dword:00000007\r\n", "FixCmdLeng=0"},
        {"\"FixCmdLeng\"=dword:00000080\r\n\"SubscrDigits\"=dword:00000007\r\n", "FixCmdLeng=128"},
        {"\"FixCmdLeng\"=dword:00000002\r\n\"SubscrDigits\"=dword:00000008\r\n", "SubscrDigits=8"},
    };
    for (const Case& c : cases) {
        Use(std::string(kCmdPfx) + kLtuRun + kAtsPrefix + c.values);
        EXPECT_EQ(ltu_.InitCmdParser(HKEY_LOCAL_MACHINE), -7) << c.logged;
        EXPECT_EQ(Lines("Log/SuspendManagerLog.txt", c.logged), 1) << c.logged;
    }
    // The third case offered a usable FixCmdLeng of 2, yet the length is still 0, and the refused
    // 8 has not replaced the 7.
    EXPECT_EQ(ltu_.m_Parser.m_nFixCmdLength, 0);
    EXPECT_EQ(ltu_.m_Parser.m_nNumberLength, 7);
}

// Without connection texts, tables or a filed request, the members fail (or answer that nothing
// was filed) without running any query.
TEST_F(LtuTest, NothingConnectedNothingFiled) {
    CSString out;
    EXPECT_LT(ltu_.InsertRq(4951001), 0);
    EXPECT_EQ(ltu_.Connect_ltu_msrmntTbl("SELECT * FROM ltu_msrmnt_req"), nullptr);
    EXPECT_EQ(ltu_.ConnectLTURequest("SELECT * FROM ltu_msrmnt_req"), -20);
    EXPECT_EQ(ltu_.GetTblReqRead(), nullptr);
    EXPECT_EQ(ltu_.GetResFieldData("measure", out, 0), -6);
    EXPECT_EQ(ltu_.ScanResultByID(1), -6);
    EXPECT_EQ(ltu_.GetResultFileRows(), -6);
    EXPECT_EQ(ltu_.ReloadRqTable(false), -6);
    EXPECT_EQ(ltu_.LoadIVCRqTable(), 0);
    EXPECT_EQ(ltu_.ExportLTUResult((tmp_ / "res.unl").c_str()), LTU_NOTHING_FILED);
    EXPECT_EQ(ReadText(tmp_ / "res.unl"), "<missing>");
    // This is the wording LtuNotAvailable logs, so no hits means that none of the calls above
    // ended in that helper.
    EXPECT_EQ(Lines("log/LtuLog.txt", "not available"), 0);

    // The texts of the queries.
    EXPECT_EQ(ltu_.FormatLoadRqSQL(out), 0);
    EXPECT_STREQ(out.GetText(), "SELECT * FROM ltu_msrmnt_req ORDER BY ltu_msrmnt_req_id");
    EXPECT_EQ(ltu_.FormatLoadResSQL(out), 0);
    EXPECT_STREQ(out.GetText(), "SELECT * FROM ltu_line_result ORDER BY ltu_msrmnt_req_id");
    // The list is a ready SQL condition, and the texts below must put it in parentheses. AND binds
    // tighter than OR, so without them request 2 would be selected whatever its status.
    ltu_.m_strLastRqList = "ltu_msrmnt_req_id=1 OR ltu_msrmnt_req_id=2";
    EXPECT_EQ(ltu_.FormatIVCRqSQL(out), 0);
    EXPECT_STREQ(out.GetText(),
                 "SELECT * FROM ltu_msrmnt_req WHERE ltu_mreq_status=2 AND(ltu_msrmnt_req_id=1 OR "
                 "ltu_msrmnt_req_id=2) ORDER BY ltu_msrmnt_req_id");
    EXPECT_EQ(ltu_.FormatIVCResSQL(out), 0);
    EXPECT_STREQ(out.GetText(),
                 "SELECT * FROM ltu_line_result WHERE (ltu_msrmnt_req_id=1 OR ltu_msrmnt_req_id=2) "
                 "ORDER BY ltu_msrmnt_req_id");
}

}  // namespace
