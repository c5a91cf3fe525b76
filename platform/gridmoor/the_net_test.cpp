// The FTP client against a real FTP server on 127.0.0.1 (scripts/ftp-test-server, pyftpdlib):
// each test starts a server of its own on a free port, serving a temporary folder.
#include "platform/gridmoor/the_net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utime.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/test_folder.h"

using namespace win32::testing_support;

namespace {

const int kMetersSize = 1152000;

// Known content that differs from byte to byte and from block to block.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + (i >> 9) + seed) & 0xff);
    }
    return s;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
        return names;
    }
    while (struct dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

class FtpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        root_ = tmp_ / "root";
        week_ = root_ + "/meters/week";
        ASSERT_EQ(system(("mkdir -p '" + week_ + "/sub' '" + tmp_.path() + "/store'").c_str()), 0);
        meters_ = Pattern(kMetersSize, 1);
        ASSERT_TRUE(WriteText(week_ + "/dayweek.401", meters_));
        ASSERT_TRUE(WriteText(week_ + "/dayweek.331", Pattern(36, 2)));
        ASSERT_TRUE(WriteText(week_ + "/empty.401", ""));
    }
    void TearDown() override { StopServer(); }

    // options: more words for the server script ("stall", "longline").
    void StartServer(bool mlsd = true, const std::string& options = "") {
        server_ = tmp_ / "server";
        const std::string cmd = std::string(KV_FTP_TEST_SERVER) + " start '" + server_ + "' '" +
                                root_ + "'" + (mlsd ? "" : " nomlsd") + " " + options +
                                " >/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        const std::string port = ReadText(server_ + "/port");
        ASSERT_NE(port, "<missing>");
        host_ = "127.0.0.1:" + std::to_string(atoi(port.c_str()));
        pid_ = atoi(ReadText(server_ + "/pid").c_str());
    }
    void StopServer() {
        if (server_.empty()) {
            return;
        }
        if (pid_ > 0) {
            kill(pid_, SIGCONT);  // a test may have stopped it
        }
        (void)!system((std::string(KV_FTP_TEST_SERVER) + " stop '" + server_ + "'").c_str());
        server_.clear();
    }
    // Connects and enters meters/week as the meters fetch does; list := its listing.
    void OpenWeek(CtheNet& net, CFileListA& list) {
        ASSERT_EQ(net.FtpConnect(host_.c_str(), "", ""), 0);
        ASSERT_EQ(net.SetFtpDir("meters"), 0);
        ASSERT_GT(net.GetFtpServerFiles("week", "*", list), 0);
    }
    std::string Store(const char* name) const { return tmp_ / (std::string("store/") + name); }

    TempFolder tmp_;
    std::string root_;
    std::string week_;
    std::string meters_;
    std::string server_;
    std::string host_;
    pid_t pid_ = 0;
};

// A socket on 127.0.0.1 that listens but never accepts (a connect succeeds, nothing is ever
// said): s takes it, host its "127.0.0.1:<port>".
void ListenSilently(int& s, std::string& host) {
    s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(s, 4), 0);
    socklen_t n = sizeof(a);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
    host = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

TEST_F(FtpTest, ListsAndFetchesTheMetersFileByteForByte) {
    const struct utimbuf stamp = {1236249027, 1236249027};  // 2009-03-05 10:30:27 UTC
    ASSERT_EQ(utime((week_ + "/dayweek.401").c_str(), &stamp), 0);
    for (bool mlsd : {true, false}) {
        SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
        StartServer(mlsd);
        CtheNet net;
        CFileListA list;
        OpenWeek(net, list);
        EXPECT_STREQ(net.GetFtpDir(), "meters/week/");
        EXPECT_EQ(list.GetCount(), 4);
        CFileInfoA info;
        ASSERT_GE(list.GetFileInfo("dayweek.401", info), 0);
        EXPECT_EQ(info.m_nSize, kMetersSize);
        EXPECT_FALSE(info.m_bFolder);
        // MLSD gives the UTC time to the second; LIST gives only the day of a date that old
        EXPECT_EQ(info.m_stTime.wYear, 2009);
        EXPECT_EQ(info.m_stTime.wMonth, 3);
        EXPECT_EQ(info.m_stTime.wDay, 5);
        EXPECT_EQ(info.m_stTime.wHour, mlsd ? 10 : 0);
        EXPECT_EQ(info.m_stTime.wMinute, mlsd ? 30 : 0);
        EXPECT_EQ(info.m_stTime.wSecond, mlsd ? 27 : 0);
        ASSERT_GE(list.GetFileInfo("sub", info), 0);
        EXPECT_TRUE(info.m_bFolder);
        ASSERT_GE(list.GetFileInfo("dayweek.331", info), 0);
        EXPECT_EQ(info.m_nSize, 36);

        // The local path is a system path text; the fetch replaces a previous file.
        ASSERT_TRUE(WriteText(Store("dayweek.401"), "previous"));
        EXPECT_EQ(net.FtpGetFileA("store\\dayweek.401", "dayweek.401", kMetersSize), kMetersSize);
        EXPECT_TRUE(ReadText(Store("dayweek.401")) == meters_);
        EXPECT_EQ(Names(tmp_ / "store"), std::vector<std::string>{"dayweek.401"});
        // without a size to hold it to, the transfer's own size counts
        EXPECT_EQ(net.FtpGetFileA("store\\small", "dayweek.331"), 36);
        EXPECT_EQ(ReadText(Store("small")), Pattern(36, 2));
        unlink(Store("small").c_str());

        // A mask chooses among the entries (case-insensitively); a listing of another folder
        // makes that one current.
        EXPECT_EQ(net.GetFtpServerFiles(nullptr, "*.401", list), 2);
        EXPECT_GE(list.GetFileInfo("empty.401", info), 0);
        EXPECT_EQ(net.GetFtpServerFiles("", "DAYWEEK.4?1", list), 1);
        EXPECT_EQ(net.GetFtpServerFiles("..", "*", list), 1);
        EXPECT_STREQ(net.GetFtpDir(), "meters/");
        EXPECT_EQ(net.GetFtpServerFiles("/meters/week/sub", "*", list), 0);
        EXPECT_STREQ(net.GetFtpDir(), "meters/week/sub/");
        EXPECT_EQ(net.FtpClose(), 0);
        EXPECT_FALSE(net.IsConnected());
        StopServer();
    }
}

TEST_F(FtpTest, AMissingFileOrFolderFailsAndLeavesNothingBehind) {
    StartServer();
    CtheNet net;
    CFileListA list;
    OpenWeek(net, list);
    CFileInfoA info;
    EXPECT_EQ(list.GetFileInfo("dayweek.402", info), -7);
    EXPECT_EQ(list.GetFileInfo("DAYWEEK.401", info), -7);  // exact names only

    ASSERT_TRUE(WriteText(Store("dayweek.402"), "previous"));
    EXPECT_EQ(net.FtpGetFileA("store\\dayweek.402", "dayweek.402"), CtheNet::kNotFound);
    EXPECT_EQ(ReadText(Store("dayweek.402")), "previous");
    EXPECT_EQ(net.FtpGetFileA("store\\new", "dayweek.402"), CtheNet::kNotFound);
    EXPECT_EQ(Names(tmp_ / "store"), std::vector<std::string>{"dayweek.402"});

    // A folder that does not exist leaves the current folder as it was; the listing is emptied.
    EXPECT_EQ(net.SetFtpDir("nothere"), CtheNet::kNotFound);
    EXPECT_EQ(net.GetFtpServerFiles("nothere", "*", list), CtheNet::kNotFound);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_STREQ(net.GetFtpDir(), "meters/week/");
    EXPECT_EQ(net.FtpGetFileA("store\\x", "dayweek.401"), kMetersSize);

    // An empty remote file replaces nothing.
    EXPECT_EQ(net.FtpGetFileA("store\\dayweek.402", "empty.401"), 0);
    EXPECT_EQ(ReadText(Store("dayweek.402")), "previous");
    // A local folder that does not exist, or a folder in the local file's place.
    EXPECT_EQ(net.FtpGetFileA("store\\no\\such", "dayweek.331"), CtheNet::kLocalFile);
    ASSERT_EQ(mkdir(Store("folder").c_str(), 0755), 0);
    EXPECT_EQ(net.FtpGetFileA("store\\folder", "dayweek.331"), CtheNet::kLocalFile);
    EXPECT_EQ(Names(tmp_ / "store"), (std::vector<std::string>{"dayweek.402", "folder", "x"}));

    // Arguments and calls out of turn.
    EXPECT_EQ(net.FtpGetFileA(nullptr, "dayweek.401"), CtheNet::kBadArgument);
    EXPECT_EQ(net.FtpGetFileA("store\\y", ""), CtheNet::kBadArgument);
    EXPECT_EQ(net.SetFtpDir(nullptr), CtheNet::kBadArgument);
    net.FtpClose();
    EXPECT_EQ(net.SetFtpDir("meters"), CtheNet::kBadArgument);
    EXPECT_EQ(net.GetFtpServerFiles("meters", "*", list), CtheNet::kBadArgument);
    EXPECT_EQ(net.FtpGetFileA("store\\y", "dayweek.401"), CtheNet::kBadArgument);
}

TEST_F(FtpTest, ATruncatedServerFileIsRefusedAndThePreviousFileKept) {
    StartServer();
    CtheNet net;
    CFileListA list;
    OpenWeek(net, list);
    CFileInfoA info;
    ASSERT_GE(list.GetFileInfo("dayweek.401", info), 0);
    ASSERT_EQ(info.m_nSize, kMetersSize);

    // The server's file is cut short after the listing was read.
    ASSERT_TRUE(WriteText(week_ + "/dayweek.401", meters_.substr(0, 1000000)));
    ASSERT_TRUE(WriteText(Store("dayweek.401"), "previous"));
    EXPECT_EQ(net.FtpGetFileA("store\\dayweek.401", info.m_szName, info.m_nSize),
              CtheNet::kSizeMismatch);
    EXPECT_EQ(ReadText(Store("dayweek.401")), "previous");
    EXPECT_EQ(Names(tmp_ / "store"), std::vector<std::string>{"dayweek.401"});
    // and a file that grew is no more the listed one
    ASSERT_TRUE(WriteText(week_ + "/dayweek.401", meters_ + "x"));
    EXPECT_EQ(net.FtpGetFileA("store\\dayweek.401", info.m_szName, info.m_nSize),
              CtheNet::kSizeMismatch);
    EXPECT_EQ(ReadText(Store("dayweek.401")), "previous");
    EXPECT_EQ(Names(tmp_ / "store"), std::vector<std::string>{"dayweek.401"});
}

TEST_F(FtpTest, NamesWithBlanksAndOddBytesStayNames) {
    // "a b" and "a%20b" are two files; so are "x;y" and "x"; names with UTF-8 bytes and '#', '?'
    const char* const names[] = {"a b", "a%20b", "x;y", "x", "\xd0\xbc #1?.401", "odd dir"};
    for (unsigned i = 0; i < 5; ++i) {
        ASSERT_TRUE(WriteText(week_ + "/" + names[i], Pattern(100 + i, 10 + i)));
    }
    ASSERT_EQ(mkdir((week_ + "/odd dir").c_str(), 0755), 0);
    ASSERT_TRUE(WriteText(week_ + "/odd dir/inner", "inner"));
    StartServer();
    CtheNet net;
    CFileListA list;
    OpenWeek(net, list);
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        CFileInfoA info;
        ASSERT_GE(list.GetFileInfo(names[i], info), 0);
        EXPECT_EQ(info.m_nSize, 100 + i);
        EXPECT_EQ(net.FtpGetFileA("store\\got", names[i], info.m_nSize), 100 + static_cast<int>(i));
        EXPECT_EQ(ReadText(Store("got")), Pattern(100 + i, 10 + i));
    }
    EXPECT_EQ(net.GetFtpServerFiles("odd dir", "*", list), 1);
    EXPECT_EQ(net.SetFtpDir(".."), 0);

    // Control bytes, a second path component or a step out of the folder are refused before
    // anything is sent: the server's files stay, and the current folder too.
    struct Refused {
        const char* name;
        int dir;  // the same text as a folder path
    };
    const Refused refused[] = {
        {"x\r\nDELE dayweek.401", CtheNet::kRefusedText},
        {"x\nRETR dayweek.401", CtheNet::kRefusedText},
        {"x\x7f", CtheNet::kRefusedText},
        {"dayweek.401\r", CtheNet::kRefusedText},
        {"../week/dayweek.401", CtheNet::kNotFound},  // a file is no folder
        {"sub/../dayweek.401", CtheNet::kNotFound},
        {"..", 0},
        {".", 0},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(net.FtpGetFileA("store\\refused", r.name), CtheNet::kRefusedText);
        EXPECT_EQ(net.SetFtpDir(r.name), r.dir);
        if (r.dir != 0) {
            EXPECT_STREQ(net.GetFtpDir(), "meters/week/");
        }
        ASSERT_EQ(net.SetFtpDir("/meters/week"), 0);
    }
    EXPECT_FALSE(Exists(Store("refused")));
    EXPECT_TRUE(ReadText(week_ + "/dayweek.401") == meters_);
    EXPECT_EQ(net.GetFtpServerFiles("", "*", list), 10);
}

TEST_F(FtpTest, HostTextsThatAreNotAHostAndPortAreRefused) {
    StartServer();
    const std::string port = host_.substr(host_.find(':'));
    struct Case {
        std::string host;
        int result;
    };
    const Case cases[] = {
        {host_, 0},
        {"localhost" + port, 0},
        {"[::1" + std::string("]") + port, CtheNet::kUnreachable},  // the server is on IPv4 only
        {"", CtheNet::kBadArgument},
        {"127.0.0.1:0", CtheNet::kRefusedText},
        {"127.0.0.1:65536", CtheNet::kRefusedText},
        {"127.0.0.1:", CtheNet::kRefusedText},
        {"127.0.0.1:21x", CtheNet::kRefusedText},
        {"127.0.0.1" + port + "/meters", CtheNet::kRefusedText},
        {"user@127.0.0.1" + port, CtheNet::kRefusedText},
        {"127.0.0.1 " + port, CtheNet::kRefusedText},
        {"127.0.0.1" + port + "\r\n", CtheNet::kRefusedText},
        {"[::1", CtheNet::kRefusedText},
        {"[]", CtheNet::kRefusedText},
        {"[::1]x", CtheNet::kRefusedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CtheNet net;
        net.m_nConnectTimeout = 3000;
        EXPECT_EQ(net.FtpConnect(c.host.c_str(), "", ""), c.result);
        EXPECT_EQ(net.IsConnected(), c.result == 0);
    }
    CtheNet net;
    EXPECT_EQ(net.FtpConnect(nullptr, "", ""), CtheNet::kBadArgument);
    EXPECT_EQ(net.FtpConnect(host_.c_str(), "anonymous\r\nDELE x", ""), CtheNet::kRefusedText);
    // a named user that the server does not know
    EXPECT_EQ(net.FtpConnect(host_.c_str(), "nobody", "secret"), CtheNet::kLoginRefused);
    EXPECT_FALSE(net.IsConnected());
}

TEST_F(FtpTest, ARefusedConnectionFailsAtOnce) {
    StartServer();
    const std::string host = host_;
    StopServer();  // nothing listens on its port now
    CtheNet net;
    EXPECT_EQ(net.m_nConnectTimeout, CtheNet::kDefaultConnectTimeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net.FtpConnect(host.c_str(), "", ""), CtheNet::kUnreachable);
    EXPECT_LT(Seconds(start), 5.0);
    EXPECT_FALSE(net.IsConnected());
}

TEST_F(FtpTest, AServerThatNeverGreetsTimesOut) {
    // A socket that listens but never accepts: the connection is made, no greeting comes.
    int s = -1;
    std::string silent;
    ASSERT_NO_FATAL_FAILURE(ListenSilently(s, silent));
    CtheNet net;
    net.m_nConnectTimeout = 500;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net.FtpConnect(silent.c_str(), "", ""), CtheNet::kTimedOut);
    const double took = Seconds(start);
    EXPECT_GE(took, 0.4);
    EXPECT_LT(took, 10.0);
    close(s);
}

TEST_F(FtpTest, AServerGoneMidSessionFailsTheNextStepAndKeepsTheLocalFile) {
    ASSERT_TRUE(WriteText(Store("dayweek.401"), "previous"));
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "stopped" : "hanging");
        StartServer();
        CtheNet net;
        net.m_nConnectTimeout = 1000;
        net.m_nTransferTimeout = 1500;
        CFileListA list;
        OpenWeek(net, list);
        if (killed) {
            StopServer();
        } else {
            ASSERT_EQ(kill(pid_, SIGSTOP), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        const int r = net.FtpGetFileA("store\\dayweek.401", "dayweek.401", kMetersSize);
        EXPECT_EQ(r, killed ? CtheNet::kUnreachable : CtheNet::kTimedOut);
        EXPECT_LT(Seconds(start), 10.0);
        EXPECT_EQ(ReadText(Store("dayweek.401")), "previous");
        EXPECT_EQ(Names(tmp_ / "store"), std::vector<std::string>{"dayweek.401"});
        EXPECT_LT(net.GetFtpServerFiles("", "*", list), 0);
        EXPECT_EQ(list.GetCount(), 0);
        const auto closing = std::chrono::steady_clock::now();
        EXPECT_EQ(net.FtpClose(), 0);
        EXPECT_LT(Seconds(closing), 10.0);
        StopServer();
    }
}

TEST_F(FtpTest, SessionsOnSeveralThreadsAreIndependent) {
    // The first sessions of the process start together, so they also share libcurl's set-up.
    StartServer();
    const int kThreads = 4;
    int results[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i, &results] {
            CtheNet net;
            CFileListA list;
            const std::string local = "store\\copy" + std::to_string(i);
            results[i] =
                net.FtpConnect(host_.c_str(), "", "") == 0 && net.SetFtpDir("meters/week") == 0
                    ? net.FtpGetFileA(local.c_str(), "dayweek.401", kMetersSize)
                    : -100;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], kMetersSize) << i;
        EXPECT_TRUE(ReadText(Store(("copy" + std::to_string(i)).c_str())) == meters_) << i;
    }
}

TEST_F(FtpTest, AListingPastItsBoundIsBrokenOffAndLeavesTheListEmpty) {
    // A folder of exactly kMaxListEntries entries is listed whole; one entry more, or a line
    // longer than kMaxListLine, breaks the listing off.
    const std::string big = root_ + "/big";
    ASSERT_EQ(mkdir(big.c_str(), 0755), 0);
    for (int i = 0; i < CtheNet::kMaxListEntries; ++i) {
        const std::string name = big + "/f" + std::to_string(i);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    struct Case {
        bool mlsd;
        const char* options;
        bool addOne;  // one more file than the bound
        int result;
    } cases[] = {
        {true, "", false, CtheNet::kMaxListEntries},
        {true, "", true, CtheNet::kListTooLong},
        {false, "", true, CtheNet::kListTooLong},
        {true, "longline", false, CtheNet::kListTooLong},
        {false, "longline", false, CtheNet::kListTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mlsd ? "MLSD " : "LIST ") + c.options +
                     (c.addOne ? " one more" : ""));
        const std::string extra = big + "/one-more";
        if (c.addOne) {
            ASSERT_TRUE(WriteText(extra, ""));
        } else {
            unlink(extra.c_str());
        }
        StartServer(c.mlsd, c.options);
        CtheNet net;
        CFileListA list;
        ASSERT_EQ(net.FtpConnect(host_.c_str(), "", ""), 0);
        ASSERT_TRUE(list.Add(CFileInfoA()) >= 0);  // an entry left from before
        EXPECT_EQ(net.GetFtpServerFiles("big", "*", list), c.result);
        EXPECT_EQ(list.GetCount(), c.result > 0 ? c.result : 0);
        // A broken-off listing moves no folder; the session stays usable.
        EXPECT_STREQ(net.GetFtpDir(), c.result > 0 ? "big/" : "");
        EXPECT_EQ(net.GetFtpServerFiles("/meters/week", "dayweek.401", list),
                  c.options[0] == '\0' ? 1 : CtheNet::kListTooLong);
        StopServer();
    }
}

// The cancel hook of the tests: set by the test's thread, read by the client's.
std::atomic<bool> g_cancel{false};
bool Cancelled() {
    return g_cancel.load();
}

TEST_F(FtpTest, TheCancelHookEndsAHungRequest) {
    // Time-outs far beyond the test's bound: only the cancel can end the requests in time.
    const long kLongMs = 600000;
    const double kBoundSeconds = 60.0;
    ASSERT_TRUE(WriteText(Store("dayweek.401"), "previous"));
    // A server that answers a RETR and then sends nothing; and one that never greets (a socket
    // that listens but never accepts).
    StartServer(true, "stall");
    int s = -1;
    std::string silent;
    ASSERT_NO_FATAL_FAILURE(ListenSilently(s, silent));

    for (bool fetch : {true, false}) {
        SCOPED_TRACE(fetch ? "a hung RETR" : "no greeting");
        g_cancel = false;
        CtheNet net;
        net.SetCancelHook(Cancelled);
        net.m_nConnectTimeout = kLongMs;
        net.m_nTransferTimeout = kLongMs;
        CFileListA list;
        if (fetch) {
            OpenWeek(net, list);
        }
        int result = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&] {
            result = fetch ? net.FtpGetFileA("store\\dayweek.401", "dayweek.401", kMetersSize)
                           : net.FtpConnect(silent.c_str(), "", "");
        });
        // The request is under way (the RETR reached the server) before the cancel comes.
        for (int i = 0; fetch && i < 3000 && !Exists(server_ + "/retr"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(!fetch || Exists(server_ + "/retr"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_cancel = true;
        worker.join();
        EXPECT_EQ(result, CtheNet::kCancelled);
        EXPECT_LT(Seconds(start), kBoundSeconds);
        // Nothing of the transfer is left; the previous file stays.
        EXPECT_EQ(ReadText(Store("dayweek.401")), "previous");
        EXPECT_EQ(Names(tmp_ / "store"), std::vector<std::string>{"dayweek.401"});
        // While the hook says stop, no request starts.
        EXPECT_EQ(net.FtpConnect(host_.c_str(), "", ""), CtheNet::kCancelled);
        EXPECT_FALSE(net.IsConnected());
        const auto closing = std::chrono::steady_clock::now();
        EXPECT_EQ(net.FtpClose(), 0);
        EXPECT_LT(Seconds(closing), kBoundSeconds);
    }
    close(s);
    // Without a hook, or with one that says go on, requests run as ever.
    g_cancel = false;
    for (bool hook : {true, false}) {
        CtheNet net;
        if (hook) {
            net.SetCancelHook(Cancelled);
        }
        EXPECT_EQ(net.FtpConnect(host_.c_str(), "", ""), 0);
        EXPECT_EQ(net.SetFtpDir("meters/week"), 0);
    }
}

}  // namespace
