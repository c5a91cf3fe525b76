#include "linetest/utils_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "linetest/tool_command_lines.h"
#include "platform/vantilo/paths.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

// Spelled SOFTWARE here but Software in LTU_KEY_PATH, so the tests rely on a key lookup that
// ignores case. It ends with a line break so that value lines can be appended directly.
const char kRegistryHead[] = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\LTU]\r\n";
const char kStart[] = "2026-12-05 14:31";

// One entry per recorded argument: getline adds no empty entry for a final line break, so "a\nb\n"
// gives two entries and the vector's size is the argument count.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Each test runs in a folder of its own (drive C: below it), with the stand-ins recording their
// arguments there.
class UtilsRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        // The c folder is only named here, not created; the last test makes it with mkdir and
        // expects that to succeed.
        setenv("KORVANTA_DRIVE_C", (tmp_ / "c").c_str(), 1);
        setenv("KV_LTU_CLN_RECORD", (tmp_ / "ltu_cln.args").c_str(), 1);
        setenv("KV_IRTSQL_RECORD", (tmp_ / "irtsql.args").c_str(), 1);
    }
    void TearDown() override {
        for (const char* name :
             {"KORVANTA_DRIVE_C", "KV_LTU_CLN_RECORD", "KV_LTU_CLN_EXIT", "KV_LTU_CLN_DELAY_MS",
              "KV_IRTSQL_RECORD", "KV_IRTSQL_EXIT", "KV_IRTSQL_RESPONSE"}) {
            unsetenv(name);
        }
    }

    // The LTU section with the given value lines, the stand-ins' folder as the tool folder unless
    // the lines name one, then read into the runner.
    void Settings(const std::string& values, bool toolFolder = true) {
        std::string text = kRegistryHead;
        if (toolFolder) {
            text += "\"Tool folder\"=\"" KV_TOOLS_DIR "\"\r\n";
        }
        // A fatal ASSERT leaves only this helper, not the test, which is why callers wrap Settings
        // in ASSERT_NO_FATAL_FAILURE. On a second call run_ keeps its earlier values for whatever
        // the new section leaves out.
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", text + values));
        ASSERT_EQ(run_.ReadToolSettings(HKEY_LOCAL_MACHINE), 0);
    }

    std::vector<std::string> Recorded(const char* file) const {
        return Lines(ReadText(tmp_ / file));
    }

    // Declared first and so destroyed last, after the registry and the runner that use paths
    // inside it.
    TempFolder tmp_;
    TestRegistry registry_;
    CUtilsRun run_{2019};
};

TEST_F(UtilsRunTest, CommandLinesAsTheToolsExpectThem) {
    // The expected text keeps the switch's leading blank. The port form differs by the extra 0
    // before the first port, which moves 5 and 7 one argument further on.
    EXPECT_EQ(ltu_lines::LtuClnByDN(LTU_DEFAULT_TEST_SWITCH, 2019, 3, kStart, 4951001, 4951001),
              " -n LTUA4 2019 3 2026-12-05 14:31 4951001 4951001");
    EXPECT_EQ(ltu_lines::LtuClnByPort(LTU_DEFAULT_TEST_SWITCH, 2019, 3, kStart, 5, 7),
              " -n LTUA4 2019 3 2026-12-05 14:31 0 5 7");

    const std::string c = tmp_ / "c";
    struct Case {
        const char* errorFile;
        const char* tempFolder;
        const char* sql;
        std::string line;
    };
    const Case cases[] = {
        // The installation's texts: drive C: maps to its folder; the SQL has blanks.
        {LTU_DEFAULT_ERROR_FILE, LTU_DEFAULT_TEMP_FOLDER, "SELECT a FROM access WHERE b=1",
         "-e" + c + "/temp/apptmpdir/e.err -o" + c +
             "/temp/apptmpdir/lpar.unl mca_a \"SELECT a FROM access WHERE b=1\""},
        // Paths with a blank are one quoted word each; an SQL text without a blank stays bare.
        {"/tmp/my tools/e.err", "/tmp/out dir/", "SELECT",
         "-e\"/tmp/my tools/e.err\" -o\"/tmp/out dir/lpar.unl\" mca_a SELECT"},
        {"/tmp/e.err", "/tmp/", "a\tb", "-e/tmp/e.err -o/tmp/lpar.unl mca_a \"a\tb\""},
    };
    for (const Case& k : cases) {
        std::string line;
        ASSERT_TRUE(ltu_lines::Irtsql(line, k.errorFile, k.tempFolder, "lpar.unl", "mca_a", k.sql));
        EXPECT_EQ(line, k.line);
    }
    // The refused SQL text must leave the caller's line untouched, so a preset value shows whether
    // anything was written before the check.
    std::string line = "kept";
    EXPECT_FALSE(
        ltu_lines::Irtsql(line, "/tmp/e.err", "/tmp/", "lpar.unl", "mca_a", "SELECT 1\" -oother"));
    EXPECT_EQ(line, "kept");
}

TEST_F(UtilsRunTest, TheStandInsGetTheArgumentVectors) {
    // The error file passes through two levels of escaping: four backslashes in this source are
    // two in the registry file and one in the value, c:\tmp\e.err. The temporary folder has a
    // blank on purpose, to send a quoted path through a real program start.
    ASSERT_NO_FATAL_FAILURE(Settings("\"Temp folder\"=\"" + tmp_.path() +
                                     "/out dir/\"\r\n\"Error file\"=\"c:\\\\tmp\\\\e.err\"\r\n"));
    EXPECT_EQ(run_.RunLtuClnByDN(3, kStart, 2019, 4951001, 4951002), 0);
    EXPECT_EQ(Recorded("ltu_cln.args"),
              (std::vector<std::string>{"-n", "LTUA4", "2019", "3", "2026-12-05", "14:31",
                                        "4951001", "4951002"}));
    EXPECT_EQ(run_.RunLtuClnByPort(3, kStart, 2019, 5, 7), 0);
    EXPECT_EQ(Recorded("ltu_cln.args"),
              (std::vector<std::string>{"-n", "LTUA4", "2019", "3", "2026-12-05", "14:31", "0", "5",
                                        "7"}));

    // The query program writes its rows into the temporary folder, where the caller finds them.
    ASSERT_EQ(mkdir((tmp_ / "out dir").c_str(), 0700), 0);
    ASSERT_TRUE(WriteText(tmp_ / "response.unl", "1|2|4951001|1|\r\n"));
    setenv("KV_IRTSQL_RESPONSE", (tmp_ / "response.unl").c_str(), 1);
    const char sql[] = "SELECT modulenr FROM access WHERE default_dn=4951001";
    EXPECT_EQ(run_.RunIrtsql("lpar.unl", "mca_a", sql), 0);
    // The quotes of the command line are gone by now: the path with a blank and the whole SQL text
    // each arrive as one argument, four in all.
    EXPECT_EQ(Recorded("irtsql.args"),
              (std::vector<std::string>{"-e" + tmp_.path() + "/c/tmp/e.err",
                                        "-o" + tmp_.path() + "/out dir/lpar.unl", "mca_a", sql}));
    CSString path;
    ASSERT_EQ(run_.MakeTempPath("lpar.unl", path), 0);
    EXPECT_EQ(std::string(path.GetText()), tmp_.path() + "/out dir/lpar.unl");
    EXPECT_EQ(ReadText(gfNativePath(path)), "1|2|4951001|1|\r\n");
}

TEST_F(UtilsRunTest, AToolThatFailsGivesANegativeResult) {
    ASSERT_NO_FATAL_FAILURE(Settings(""));
    setenv("KV_LTU_CLN_EXIT", "3", 1);
    // The child's exit code is subtracted from the base, so exit code 3 gives CMDRUN_EXIT_BASE - 3
    // and a caller can recover the tool's own code from the result.
    EXPECT_EQ(run_.RunLtuClnByDN(3, kStart, 2019, 1, 1), CMDRUN_EXIT_BASE - 3);
    EXPECT_EQ(run_.RunLtuClnByPort(3, kStart, 2019, 5, 7), CMDRUN_EXIT_BASE - 3);
    setenv("KV_IRTSQL_EXIT", "1", 1);
    EXPECT_EQ(run_.RunIrtsql("lpar.unl", "mca_a", "SELECT 1"), CMDRUN_EXIT_BASE - 1);

    // A program that is not in the tool folder does not start.
    ASSERT_NO_FATAL_FAILURE(Settings("\"Test program\"=\"missing.exe\"\r\n"));
    EXPECT_LT(run_.RunLtuClnByDN(3, kStart, 2019, 1, 1), 0);
}

TEST_F(UtilsRunTest, AToolThatOutlivesItsTimeOutIsEnded) {
    ASSERT_NO_FATAL_FAILURE(Settings("\"Tool timeout\"=dword:000000c8\r\n"));  // 200 ms
    EXPECT_EQ(run_.m_nToolTimeout, 200);
    setenv("KV_LTU_CLN_DELAY_MS", "30000", 1);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(run_.RunLtuClnByDN(3, kStart, 2019, 1, 1), CMDRUN_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
    // nobody waited for would still be found, so -1 shows that it was reaped too.
    EXPECT_EQ(kill(run_.m_nLastPid, 0), -1);  // ended and reaped
}

TEST_F(UtilsRunTest, ArgumentsThatCannotBeRunAreRefused) {
    ASSERT_NO_FATAL_FAILURE(Settings(""));
    EXPECT_EQ(run_.RunLtuClnByDN(3, nullptr, 2019, 1, 1), -6);
    EXPECT_EQ(run_.RunLtuClnByPort(3, nullptr, 2019, 1, 1), -6);
    EXPECT_EQ(run_.RunIrtsql(nullptr, "mca_a", "SELECT 1"), -6);
    EXPECT_EQ(run_.RunIrtsql("lpar.unl", nullptr, "SELECT 1"), -6);
    EXPECT_EQ(run_.RunIrtsql("lpar.unl", "mca_a", nullptr), -6);
    // A double quote would end the SQL word and hand the rest to the tool as switches.
    EXPECT_EQ(run_.RunIrtsql("lpar.unl", "mca_a", "SELECT 1\" -ox"), -6);
    EXPECT_EQ(ReadText(tmp_ / "irtsql.args"), "<missing>");  // nothing ran
    CSString out("kept");
    EXPECT_EQ(run_.MakeTempPath(nullptr, out), -6);
    EXPECT_STREQ(out.GetText(), "kept");
}

TEST_F(UtilsRunTest, ToolSettingsKeepTheirDefaultsWhenMissing) {
    CUtilsRun fresh(2019);
    EXPECT_STREQ(fresh.m_strToolFolder.GetText(), "c:\\ru2000\\install\\mn\\bin\\");
    EXPECT_STREQ(fresh.m_strTestProgram.GetText(), "ltu_cln.exe");
    EXPECT_STREQ(fresh.m_strTestSwitch.GetText(), " -n LTUA4");
    EXPECT_STREQ(fresh.m_strQueryProgram.GetText(), "irtsql.exe");
    EXPECT_STREQ(fresh.m_strErrorFile.GetText(), "c:\\temp\\apptmpdir\\e.err");
    EXPECT_STREQ(fresh.m_strTempFolder.GetText(), "c:\\temp\\apptmpdir\\");
    EXPECT_EQ(fresh.m_nToolTimeout, 60000);
    EXPECT_EQ(fresh.m_nNode, 2019);

    // Only the query program is set; a time-out of the wrong kind and one of 0 keep theirs.
    const std::string values = "\"Query program\"=\"q.exe\"\r\n\"Tool timeout\"=\"soon\"\r\n";
    ASSERT_NO_FATAL_FAILURE(Settings(values, false));
    EXPECT_STREQ(run_.m_strToolFolder.GetText(), "c:\\ru2000\\install\\mn\\bin\\");
    EXPECT_STREQ(run_.m_strTestProgram.GetText(), "ltu_cln.exe");
    EXPECT_STREQ(run_.m_strQueryProgram.GetText(), "q.exe");
    EXPECT_STREQ(run_.m_strTempFolder.GetText(), "c:\\temp\\apptmpdir\\");
    EXPECT_EQ(run_.m_nToolTimeout, 60000);
    ASSERT_NO_FATAL_FAILURE(Settings("\"Tool timeout\"=dword:00000000\r\n", false));
    EXPECT_EQ(run_.m_nToolTimeout, 60000);
    EXPECT_NE(ReadText(tmp_ / "log/LtuLog.txt").find("Tool timeout"), std::string::npos);

    // The installed tool folder on drive C: is where the programs are looked for.
    ASSERT_EQ(mkdir((tmp_ / "c").c_str(), 0700), 0);
    // The / of TempFolder binds tighter than +, so each path is complete before it is joined to
    // the shell text. Only the test program is linked, as only that one runs here.
    ASSERT_EQ(system(("mkdir -p " + tmp_ / "c/ru2000/install/mn/bin" +
                      " && ln -s " KV_TOOLS_DIR "ltu_cln.exe " +
                      tmp_ / "c/ru2000/install/mn/bin/ltu_cln.exe")
                         .c_str()),
              0);
    // fresh never read any settings, so this start goes through the built-in folder, with drive C:
    // mapped to the test's own folder.
    EXPECT_EQ(fresh.RunLtuClnByPort(3, kStart, 2019, 5, 7), 0);
    // Nine arguments: -n, LTUA4, exchange, request id, date, time, 0 and the two ports.
    EXPECT_EQ(Recorded("ltu_cln.args").size(), 9u);
}

}  // namespace
