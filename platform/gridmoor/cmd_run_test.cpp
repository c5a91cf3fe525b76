#include "platform/gridmoor/cmd_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/path.h"
#include "platform/win32/test_folder.h"

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

// When KV_CMDRUN_HELPER names a file, this program is the child of a Run: it writes there its
// arguments (one "arg:" line each), its working folder and its standard input, then ends with the
// exit code KV_CMDRUN_EXIT (default 0) before any test runs.
std::string ReadAll(std::istream& in) {
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs during static initialization, so a child never reaches main or the test runner. The parent
// passes here before a fixture sets the variable and gets false; if the variable were already set
// at its start, it would act as a helper and run no tests.
const bool g_isHelper = [] {
    const char* out = getenv("KV_CMDRUN_HELPER");
    if (out == nullptr) {
        return false;
    }
    // An initializer has no argv, so the arguments come from /proc, where each one ends with a
    // NUL.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string args = ReadAll(cmdline);
    std::string text;
    size_t at = 0;
    // Empty arguments survive: for "p\0a\0\0" the ends found are 1, 3 and 4, and the last step,
    // with at and end both 4, adds an empty "arg:" line.
    while (at < args.size()) {
        size_t end = args.find('\0', at);
        text += "arg:" + args.substr(at, end - at) + "\n";
        at = end + 1;
    }
    char cwd[4096] = "";
    text += std::string("cwd:") + (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "\n";
    // Must stay the last field: the input may hold line breaks, and ParseRecord takes everything
    // after the marker as input.
    text += "stdin:" + ReadAll(std::cin);
    WriteText(out, text);
    const char* code = getenv("KV_CMDRUN_EXIT");
    _exit(code != nullptr ? atoi(code) : 0);
}();

std::string SelfPath() {
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length; a
    // failure gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

struct HelperRecord {
    std::vector<std::string> args;  // argv[0] included
    std::string cwd;
    std::string input;
};

HelperRecord ParseRecord(const std::string& text) {
    HelperRecord r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "arg:") == 0) {
            r.args.push_back(line.substr(4));
        } else if (line.compare(0, 4, "cwd:") == 0) {
            r.cwd = line.substr(4);
        } else if (line.compare(0, 6, "stdin:") == 0) {
            // Cut from the whole text, not from line, because getline drops line breaks:
            // "s3cret\n" has to come back with its final one.
            r.input = text.substr(text.find("stdin:") + 6);
            break;
        }
    }
    return r;
}

// Each test runs in a temporary folder, with the helper's record file named there.
class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        record_ = tmp_ / "record.txt";
        setenv("KV_CMDRUN_HELPER", record_.c_str(), 1);
        // A value inherited from the caller's environment would otherwise change the helper's exit
        // code from 0.
        unsetenv("KV_CMDRUN_EXIT");
    }
    void TearDown() override {
        unsetenv("KV_CMDRUN_HELPER");
        unsetenv("KV_CMDRUN_EXIT");
    }
    HelperRecord Record() const { return ParseRecord(ReadText(record_)); }

    TempFolder tmp_;
    std::string record_;
};

// The state letter of /proc/<pid>/stat, or 0 when the process no longer exists.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text = ReadAll(stat);
    // The program name stands in parentheses and may itself hold blanks or ')', so the last ')' is
    // the reliable mark; the state letter follows it after one blank.
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Waits (at most 10 s) until the process is a zombie or gone.
bool WaitEnded(pid_t pid) {
    for (int i = 0; i < 2000; ++i) {
        char s = ProcessState(pid);
        if (s == 0 || s == 'Z') {
            return true;
        }
        usleep(5000);
    }
    return false;
}

// Signal 0 delivers nothing and only asks whether the id exists. A zombie still has its id, so
// this turns true only after the child has been waited for.
bool Reaped(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

TEST(CommandLine, SplitsByTheWindowsRuntimeRules) {
    // Two rows traced: in a\\\"b three backslashes stand before the quote, giving one backslash (3
    // / 2) and, as 3 is odd, a literal quote. In "c:\my dir\\" two stand before the last quote,
    // giving one backslash, and the quote closes the part.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {" \ta\tb \t", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"a\\b c:\\dir\\", {"a\\b", "c:\\dir\\"}},
        {"\"c:\\my dir\\\\\"", {"c:\\my dir\\"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\"\"b\" c", {"a\"b", "c"}},
        {"\"\" x", {"", "x"}},
        {"\"unterminated text", {"unterminated text"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfSplitCommandLine(c.line, false), c.words) << c.line;
    }
    // A program name: quotes group, backslashes are literal; the other words as above.
    EXPECT_EQ(gfSplitCommandLine("\"c:\\prog dir\\\" \"a b\" \\\"x", true),
              (std::vector<std::string>{"c:\\prog dir\\", "a b", "\"x"}));
    // Quotes may open in the middle of a program name; they are dropped and the blank between them
    // is kept.
    EXPECT_EQ(gfSplitCommandLine("7z\"a b\" c", true), (std::vector<std::string>{"7za b", "c"}));
    EXPECT_TRUE(gfSplitCommandLine(nullptr, true).empty());
}

TEST(CommandLine, QuotedArgumentsSplitBackToThemselves) {
    const char* texts[] = {"plain",  "/tmp/with blank/a.7z",  "tab\there", "say \"hi\"",
                           "ends\\", "back\\\\slash \\\"q\\", "",          "-p"};
    for (const char* t : texts) {
        // The neighbours x and y show that the quoted text neither swallows the next word nor
        // vanishes when empty. A text such as "ends\" stays unquoted, since a backslash before a
        // blank is literal.
        std::string line = "x " + gfQuoteArgument(t) + " y";
        EXPECT_EQ(gfSplitCommandLine(line.c_str(), false), (std::vector<std::string>{"x", t, "y"}))
            << line;
    }
    EXPECT_EQ(gfQuoteArgument("/srv/bak/09_03/05_03_09.7z"), "/srv/bak/09_03/05_03_09.7z");
    EXPECT_EQ(gfQuoteArgument("a b"), "\"a b\"");
}

TEST_F(RunTest, TheChildGetsTheWordsOfTheCommandLine) {
    const std::string self = SelfPath();
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"\"a\\\"b\" c:\\dir\\ \"\"", {"a\"b", "c:\\dir\\", ""}},
        {"x\\\\\"y z\"", {"x\\y z"}},
        {"", {}},
    };
    CcmdRun run;
    for (const Case& c : cases) {
        // Without this, a child that wrote nothing would leave the previous row's record to be
        // compared.
        remove(record_.c_str());
        ASSERT_EQ(run.Run(self.c_str(), c.line, nullptr, CREATE_NO_WINDOW, 60000), 0) << c.line;
        std::vector<std::string> expected = c.args;
        expected.insert(expected.begin(), self);  // argv[0] is the program
        EXPECT_EQ(Record().args, expected) << c.line;
    }
}

TEST_F(RunTest, WithoutAProgramTheFirstWordIsTheProgram) {
    // A path with a blank, quoted; "prog" is a link to this program.
    ASSERT_EQ(mkdir((tmp_ / "tool dir").c_str(), 0755), 0);
    // The record shows argv as Run passed it, so the link's own path is expected below, not the
    // executable it points to.
    ASSERT_EQ(symlink(SelfPath().c_str(), (tmp_ / "tool dir/prog").c_str()), 0);
    CcmdRun run;
    std::string line = "\"" + tmp_.path() + "/tool dir/prog\" one \"two words\"";
    ASSERT_EQ(run.Run(nullptr, line.c_str(), nullptr, 0, 60000), 0);
    EXPECT_EQ(Record().args,
              (std::vector<std::string>{tmp_.path() + "/tool dir/prog", "one", "two words"}));
    // A relative system path is mapped under the current folder.
    ASSERT_EQ(run.Run(nullptr, "\"tool dir\\prog\" x", nullptr, 0, 60000), 0);
    // argv[0] is the mapped path, not the text typed, because Run puts the native path back into
    // the first word.
    EXPECT_EQ(Record().args, (std::vector<std::string>{tmp_.path() + "/tool dir/prog", "x"}));
    // A bare name is looked up on PATH.
    EXPECT_EQ(run.Run(nullptr, "true", nullptr, 0, 60000), 0);
    EXPECT_EQ(run.Run(nullptr, "false", nullptr, 0, 60000), CMDRUN_EXIT_BASE - 1);
}

TEST_F(RunTest, FolderIsTheWorkingFolderAndInputTheStandardInput) {
    ASSERT_EQ(mkdir((tmp_ / "work dir").c_str(), 0755), 0);
    CcmdRun run;
    const std::string self = SelfPath();
    ASSERT_EQ(run.Run(self.c_str(), "", "work dir\\", 0, 60000), 0);
    HelperRecord r = Record();
    EXPECT_EQ(r.cwd, win32::NativePath("work dir"));
    EXPECT_EQ(r.input, "");  // /dev/null
    ASSERT_EQ(run.Run(self.c_str(), "", nullptr, 0, 60000, "s3cret\n"), 0);
    r = Record();
    // With no folder given the child inherits the working folder of this process, which is the
    // temporary one.
    EXPECT_EQ(r.cwd, tmp_.path());
    EXPECT_EQ(r.input, "s3cret\n");
    // Input larger than a pipe's usual buffer still arrives whole.
    const std::string big(200000, 'x');
    // 200000 bytes exceed the 65536 above which InputPipe enlarges the pipe; the whole input must
    // fit before the child starts, as nothing is written afterwards.
    ASSERT_EQ(run.Run(self.c_str(), "", nullptr, 0, 60000, big.c_str()), 0);
    EXPECT_EQ(Record().input, big);
}

TEST_F(RunTest, ExitCodesAndProgramsThatCannotStart) {
    ASSERT_TRUE(WriteText(tmp_ / "not_executable", "#!/bin/sh\n"));
    CcmdRun run;
    const std::string self = SelfPath();
    // Each base keeps its kind of result apart: exit code 3 gives -1003, SIGKILL (9) gives -2009
    // and ENOENT (2) gives -3002. A first word of "" counts as nothing to run even when more words
    // follow.
    struct Case {
        const char* program;
        const char* line;
        const char* folder;
        int result;
    } cases[] = {
        {"/bin/sh", "-c \"exit 0\"", nullptr, 0},
        {"/bin/sh", "-c \"exit 3\"", nullptr, CMDRUN_EXIT_BASE - 3},
        {"/bin/sh", "-c \"exit 255\"", nullptr, CMDRUN_EXIT_BASE - 255},
        {"/bin/sh", "-c \"kill -9 $$\"", nullptr, CMDRUN_SIGNAL_BASE - SIGKILL},
        {nullptr, "sh -c \"exit 6\"", nullptr, CMDRUN_EXIT_BASE - 6},
        {"/no/such/program", "x", nullptr, CMDRUN_START_BASE - ENOENT},
        {nullptr, "no-such-program-on-path x", nullptr, CMDRUN_START_BASE - ENOENT},
        {nullptr, "/no/such/program", nullptr, CMDRUN_START_BASE - ENOENT},
        {"not_executable", "", nullptr, CMDRUN_START_BASE - EACCES},
        {self.c_str(), "", "no such folder", CMDRUN_START_BASE - ENOENT},
        {nullptr, "", nullptr, CMDRUN_NOTHING_TO_RUN},
        {nullptr, "  \"\" x", nullptr, CMDRUN_NOTHING_TO_RUN},
        {nullptr, nullptr, nullptr, CMDRUN_NOTHING_TO_RUN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run.Run(c.program, c.line, c.folder, 0, 60000), c.result)
            << (c.program ? c.program : "(none)") << " " << (c.line ? c.line : "(null)");
    }
    setenv("KV_CMDRUN_EXIT", "7", 1);
    EXPECT_EQ(run.Run(self.c_str(), "", nullptr, 0, 60000), CMDRUN_EXIT_BASE - 7);
}

TEST_F(RunTest, ATimeOutEndsTheChildAndWhatItStarted) {
    CcmdRun run;
    // The shell starts a sleeper in the background and records its id.
    ASSERT_EQ(run.Run("/bin/sh", "-c \"sleep 30 & echo $! > bg.pid; wait\"", nullptr, 0, 300),
              CMDRUN_TIMEOUT);
    const pid_t child = run.m_nLastPid;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(Reaped(child));  // no zombie left
    // The shell wrote this id into its working folder. Its background job shares the shell's
    // process group, which is how the signal to the group reaches it.
    pid_t background = atoi(ReadText(tmp_ / "bg.pid").c_str());
    ASSERT_GT(background, 0);
    EXPECT_TRUE(WaitEnded(background));  // ended with its group (its new parent reaps it)

    // A child that ignores SIGTERM gets SIGKILL after the grace.
    ASSERT_EQ(run.Run("/bin/sh", "-c \"trap '' TERM; sleep 30\"", nullptr, 0, 300), CMDRUN_TIMEOUT);
    // An ignored signal stays ignored in programs the shell starts, so SIGTERM ends neither the
    // shell nor the sleeper, and Run returns only after the 300 ms time-out plus the 2000 ms
    // grace.
    EXPECT_TRUE(Reaped(run.m_nLastPid));
}

TEST_F(RunTest, AChildLeftRunningIsReapedLater) {
    struct Case {
        const char* name;
        bool byDestructor;
    } cases[] = {{"next Run", false}, {"destructor", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the block so that the id can still be checked after the runner is
        // destroyed.
        pid_t pid = 0;
        {
            CcmdRun run;
            run.m_bLeaveRunning = true;
            ASSERT_EQ(run.Run(nullptr, "sleep 30", nullptr, 0, 100), CMDRUN_TIMEOUT);
            pid = run.m_nLastPid;
            ASSERT_GT(pid, 0);
            char state = ProcessState(pid);
            EXPECT_TRUE(state == 'S' || state == 'R') << state;  // still running
            // Ends the sleeper now instead of after 30 s; no runner is called in between, so it
            // stays a zombie.
            kill(pid, SIGKILL);
            ASSERT_TRUE(WaitEnded(pid));
            EXPECT_FALSE(Reaped(pid));  // a zombie until a runner reaps it
            if (!c.byDestructor) {
                // A different runner does the reaping, since the list of children left running is
                // shared by the whole process and Run goes through it before starting anything.
                CcmdRun other;
                EXPECT_EQ(other.Run(nullptr, "true", nullptr, 0, 60000), 0);
                EXPECT_TRUE(Reaped(pid));
            }
        }
        // For the destructor row this is the real check: leaving the block destroyed run, and
        // nothing else has reaped the child.
        EXPECT_TRUE(Reaped(pid));
    }
}

// A time-out ends what the program started also when it left the program's process group or
// session and its parent has gone; the runner's host never becomes a subreaper, so its other
// children keep their exit statuses. A program left running keeps what it started as well.
TEST_F(RunTest, ATimeOutEndsDescendantsThatLeftTheGroup) {
    struct Case {
        const char* name;
        const char* line;  // the shell writes the escaping process's id to gc.pid
    } cases[] = {
        {"new session", "-c \"setsid sleep 30 & echo $! > gc.pid; wait\""},
        {"orphan in a new session", "-c \"(setsid sleep 30 & echo $! > gc.pid); sleep 30\""},
        {"ignores SIGTERM",
         "-c \"(setsid sh -c 'trap \\\"\\\" TERM; echo $$ > gc.pid; while :; do sleep 1; done' &);"
         " sleep 30\""},
    };
    // Another child of the host, which ends with 7 while the runs go on.
    pid_t sibling = fork();
    ASSERT_GE(sibling, 0);
    if (sibling == 0) {
        usleep(200000);
        _exit(7);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove((tmp_ / "gc.pid").c_str());
        CcmdRun run;
        EXPECT_EQ(run.Run("/bin/sh", c.line, nullptr, 0, 500), CMDRUN_TIMEOUT);
        pid_t escaped = atoi(ReadText(tmp_ / "gc.pid").c_str());
        ASSERT_GT(escaped, 0);
        EXPECT_TRUE(Reaped(escaped)) << "state " << ProcessState(escaped);
        EXPECT_TRUE(Reaped(run.m_nLastPid));
        kill(escaped, SIGKILL);  // when it was not ended, it ends with the test
        // The next run goes as usual.
        EXPECT_EQ(run.Run("/bin/sh", "-c \"exit 4\"", nullptr, 0, 60000), CMDRUN_EXIT_BASE - 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(sibling, &status, 0), sibling);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    int subreaper = -1;
    ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
    EXPECT_EQ(subreaper, 0);

    // Left running, the program and what it started go on.
    remove((tmp_ / "gc.pid").c_str());
    CcmdRun left;
    left.m_bLeaveRunning = true;
    EXPECT_EQ(left.Run("/bin/sh", cases[0].line, nullptr, 0, 300), CMDRUN_TIMEOUT);
    pid_t escaped = atoi(ReadText(tmp_ / "gc.pid").c_str());
    ASSERT_GT(escaped, 0);
    EXPECT_EQ(kill(escaped, 0), 0);
    EXPECT_EQ(kill(left.m_nLastPid, 0), 0);
    kill(escaped, SIGKILL);
    kill(left.m_nLastPid, SIGKILL);
}
