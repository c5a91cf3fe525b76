#include "platform/gridmoor/cmd_run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/win32/path.h"

extern char** environ;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The children left running after their time-out, reaped once they have ended. Never destroyed,
// so runners destroyed late in the process's exit still find it.
struct LeftChildren {
    std::mutex lock;
    std::vector<pid_t> pids;
};

LeftChildren& Left() {
    static LeftChildren* left = new LeftChildren;
    return *left;
}

void ReapLeftChildren() {
    LeftChildren& left = Left();
    std::lock_guard<std::mutex> held(left.lock);
    left.pids.erase(std::remove_if(left.pids.begin(), left.pids.end(),
                                   [](pid_t pid) {
                                       int status = 0;
                                       pid_t r = waitpid(pid, &status, WNOHANG);
                                       // Ended and reaped, or no longer our child.
                                       return r == pid || (r < 0 && errno == ECHILD);
                                   }),
                    left.pids.end());
}

void LeaveRunning(pid_t pid) {
    LeftChildren& left = Left();
    std::lock_guard<std::mutex> held(left.lock);
    left.pids.push_back(pid);
}

long long NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(long long ms) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

// Waits for the child at most ms (negative: without limit). True with its status once it has
// ended and been reaped; false on time-out. A child that is no longer ours (reaped elsewhere)
// counts as ended with status -1.
bool WaitChild(pid_t pid, long long ms, int& status) {
    const long long until = ms < 0 ? 0 : NowMs() + ms;
    long long step = 1;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return true;
        }
        if (r < 0 && errno != EINTR) {
            status = -1;
            return true;
        }
        long long left = ms < 0 ? step : until - NowMs();
        if (left <= 0) {
            return false;
        }
        SleepMs(std::min(step, left));
        step = std::min(step * 2, 10LL);
    }
}

int ResultOfStatus(int status) {
    if (status == -1) {
        return CMDRUN_START_BASE - ECHILD;
    }
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        return code == 0 ? 0 : CMDRUN_EXIT_BASE - code;
    }
    if (WIFSIGNALED(status)) {
        return CMDRUN_SIGNAL_BASE - WTERMSIG(status);
    }
    return CMDRUN_START_BASE - ECHILD;
}

// A pipe whose read end holds the whole of input, its write end already closed, so the child
// reads input and then the end of the file and no write can block or meet a closed reader.
// Returns the read end, or -1 (errno set; EMSGSIZE when input does not fit a pipe).
int InputPipe(const char* input) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    const size_t length = strlen(input);
    if (length > 65536) {
        fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(length));
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fds[1], input + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int e = n < 0 && errno != EAGAIN ? errno : EMSGSIZE;
            close(fds[0]);
            close(fds[1]);
            errno = e;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    close(fds[1]);
    // The child's standard input blocks as usual.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
    return fds[0];
}

// Owns the spawn attributes and file actions of one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// ---- The reaper --------------------------------------------------------------------------------
//
// A program that may be ended on its time-out is started by a reaper: a process of its own, forked
// from the host, that is the subreaper of everything the program starts. A descendant that leaves
// the program's process group or session (setsid), or whose parent ends, is adopted by the reaper,
// never by the host, so the reaper can end every one of them when the time-out runs out; the host's
// own orphans and its other children's exit statuses are left alone. Between the fork and the
// program's exec only async-signal-safe calls are made: the host may have other threads.

// The reaper's records to the runner on its report pipe, each written whole (smaller than
// PIPE_BUF): the program's id, the errno of a start that failed, the program's wait status.
struct ReaperRecord {
    int kind;
    int value;
};
const int kRecordPid = 1;
const int kRecordStartError = 2;
const int kRecordStatus = 3;

// How long the runner waits for the reaper to end the program's descendants, beyond the grace,
// before it ends the reaper itself.
const long long kReaperEndSlackMs = 10000;
// The most descendants one round of the reaper signals; more are found by the next round.
const int kMaxDescendants = 4096;

// What the program's start needs, made before the fork.
struct StartPlan {
    std::vector<const char*> candidates;  // the paths to try in turn (a PATH search gives several)
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int inputFd = -1;           // its standard input; -1: /dev/null
    const char* dir = nullptr;  // its working folder; null: the host's
};

void Report(int fd, int kind, int value) {
    ReaperRecord record{kind, value};
    while (write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

// In the program's process, after the fork: its standard input, folder and signals, then the
// exec; a failure is reported with its errno.
[[noreturn]] void StartProgram(const StartPlan& plan, int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = plan.inputFd >= 0 ? plan.inputFd : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || dup2(in, 0) < 0) {
        Report(reportFd, kRecordStartError, errno);
        _exit(127);
    }
    if (plan.dir != nullptr && chdir(plan.dir) != 0) {
        Report(reportFd, kRecordStartError, errno);
        _exit(127);
    }
    // As a PATH search does: a candidate that is missing or not permitted passes to the next one;
    // any other failure ends the search.
    int error = ENOENT;
    bool denied = false;
    for (const char* path : plan.candidates) {
        execve(path, plan.argv, plan.envp);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
                   error != ETIMEDOUT) {
            break;
        }
    }
    if (denied && (error == ENOENT || error == ENOTDIR)) {
        error = EACCES;
    }
    Report(reportFd, kRecordStartError, error);
    _exit(127);
}

// The parent process id of pid from /proc, or -1.
pid_t ParentOf(pid_t pid) {
    char path[32] = "/proc/";
    char digits[16];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(pid); v != 0 || n == 0; v /= 10) {
        digits[n++] = static_cast<char>('0' + v % 10);
    }
    int at = 6;
    while (n > 0) {
        path[at++] = digits[--n];
    }
    memcpy(path + at, "/stat", 6);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[512];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return -1;
    }
    // "pid (name) S ppid ...": the name may hold ')' itself, the last one closes it.
    const char* p = nullptr;
    for (ssize_t i = 0; i < got; ++i) {
        if (text[i] == ')') {
            p = text + i;
        }
    }
    if (p == nullptr || p + 4 >= text + got) {
        return -1;
    }
    p += 4;  // past ") S "
    pid_t parent = 0;
    for (; p < text + got && *p >= '0' && *p <= '9'; ++p) {
        parent = parent * 10 + (*p - '0');
    }
    return parent;
}

bool Holds(const pid_t* pids, int n, pid_t pid) {
    for (int i = 0; i < n; ++i) {
        if (pids[i] == pid) {
            return true;
        }
    }
    return false;
}

// The descendants of self (children, their children...), zombies included, found in /proc; at
// most cap. Passes are repeated while they find more: a child's id may be lower than its parent's.
int Descendants(pid_t self, pid_t* out, int cap) {
    int n = 0;
    for (bool added = true; added && n < cap;) {
        added = false;
        int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            break;
        }
        alignas(struct dirent64) char buffer[8192];
        ssize_t got = 0;
        while ((got = getdents64(dir, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const struct dirent64* entry =
                    reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                pid_t pid = 0;
                const char* c = entry->d_name;
                for (; *c >= '0' && *c <= '9'; ++c) {
                    pid = pid * 10 + (*c - '0');
                }
                if (*c != '\0' || pid <= 0 || pid == self || Holds(out, n, pid) || n >= cap) {
                    continue;
                }
                pid_t parent = ParentOf(pid);
                if (parent > 0 && (parent == self || Holds(out, n, parent))) {
                    out[n++] = pid;
                    added = true;
                }
            }
        }
        close(dir);
    }
    return n;
}

// Reaps every child of the reaper that has ended; the program's status is kept.
void ReapChildren(pid_t program, int& status, bool& ended) {
    int st = 0;
    pid_t pid = 0;
    while ((pid = waitpid(-1, &st, WNOHANG)) > 0) {
        if (pid == program) {
            status = st;
            ended = true;
        }
    }
}

// Ends every descendant of the reaper: SIGTERM, then SIGKILL once the grace has run out, until
// none is left; each one that ends is reaped.
void EndDescendants(pid_t program, int& status, bool& ended) {
    const pid_t self = getpid();
    const long long until = NowMs() + CMDRUN_KILL_GRACE_MS;
    pid_t pids[kMaxDescendants];
    pid_t termed[kMaxDescendants];
    int nTermed = 0;
    for (;;) {
        ReapChildren(program, status, ended);
        int n = Descendants(self, pids, kMaxDescendants);
        if (n == 0) {
            break;
        }
        const bool graceOver = NowMs() >= until;
        for (int i = 0; i < n; ++i) {
            if (graceOver) {
                kill(pids[i], SIGKILL);
            } else if (!Holds(termed, nTermed, pids[i])) {
                kill(pids[i], SIGTERM);
                if (nTermed < kMaxDescendants) {
                    termed[nTermed++] = pids[i];
                }
            }
        }
        SleepMs(5);
    }
}

// The reaper's process: it starts the program and waits for it; on SIGTERM (the runner's
// time-out) it ends the program and all it started. It reports the program's id, then its wait
// status (or why it did not start), and ends.
[[noreturn]] void ReaperMain(const StartPlan& plan, int reportFd) {
    setpgid(0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &action, nullptr);  // children are waited for, never reaped unseen
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);  // a runner that has gone cannot end the reaper
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGTERM);
    sigprocmask(SIG_SETMASK, &watched, nullptr);
    pid_t program = fork();
    if (program < 0) {
        Report(reportFd, kRecordStartError, errno);
        _exit(0);
    }
    if (program == 0) {
        StartProgram(plan, reportFd);
    }
    Report(reportFd, kRecordPid, program);
    if (plan.inputFd >= 0) {
        close(plan.inputFd);
    }
    int status = 0;
    bool ended = false;
    while (!ended) {
        struct timespec tick = {0, 100 * 1000000L};
        siginfo_t info;
        if (sigtimedwait(&watched, &info, &tick) == SIGTERM) {
            EndDescendants(program, status, ended);
            break;
        }
        ReapChildren(program, status, ended);
    }
    if (ended) {
        Report(reportFd, kRecordStatus, status);
    }
    _exit(0);
}

// Reads the next record of the reaper's report pipe into record. With wait, waits until one has
// come or the reaper has ended; false when none is there.
bool ReadRecord(int fd, pid_t reaper, bool wait, ReaperRecord& record) {
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, wait ? 20 : 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r > 0 && (p.revents & POLLIN) != 0) {
            ssize_t n = read(fd, &record, sizeof record);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n == static_cast<ssize_t>(sizeof record);
        }
        if (!wait || r != 0) {
            return false;
        }
        siginfo_t info;
        info.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(reaper), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == reaper) {
            wait = false;  // it has ended: what it wrote is there to read
        }
    }
}

// A program left running on its time-out needs no reaper (nothing of it is ever ended): it is
// started with posix_spawn in a process group of its own, and reaped later when it outlives the
// wait.
int RunLeftRunning(const std::string& path, bool search, std::vector<char*>& argv, int inputFd,
                   const std::string& dir, long long wait, pid_t& pid) {
    SpawnSetup setup;
    if (inputFd >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, inputFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (!dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, dir.c_str());
    }
    // The host's blocked signals and ignored SIGPIPE are not handed on.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &pipe);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int e =
        search
            ? posix_spawnp(&child, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
            : posix_spawn(&child, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (e != 0) {
        return CMDRUN_START_BASE - e;
    }
    pid = child;
    int status = 0;
    if (WaitChild(child, wait, status)) {
        return ResultOfStatus(status);
    }
    LeaveRunning(child);
    return CMDRUN_TIMEOUT;
}

// The paths a start tries for the program: a bare name in each folder of PATH, as a PATH search
// does; another path alone.
std::vector<std::string> Candidates(const std::string& path, bool search) {
    if (!search) {
        return {path};
    }
    const char* env = getenv("PATH");
    std::string list = env != nullptr ? env : "/bin:/usr/bin";
    std::vector<std::string> out;
    for (size_t at = 0;;) {
        size_t end = list.find(':', at);
        std::string folder = list.substr(at, end == std::string::npos ? end : end - at);
        out.push_back((folder.empty() ? "." : folder) + "/" + path);
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return out;
}

// Starts the program through a reaper (above) and waits for it; on the time-out the reaper ends
// the program and everything it started, and is reaped before the result is given.
int RunUnderReaper(const std::string& path, bool search, std::vector<char*>& argv, int inputFd,
                   const std::string& dir, long long wait, pid_t& pid) {
    const std::vector<std::string> candidates = Candidates(path, search);
    StartPlan plan;
    for (const std::string& c : candidates) {
        plan.candidates.push_back(c.c_str());
    }
    plan.argv = argv.data();
    plan.envp = environ;
    plan.inputFd = inputFd;
    plan.dir = dir.empty() ? nullptr : dir.c_str();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return CMDRUN_START_BASE - errno;
    }
    pid_t reaper = fork();
    if (reaper < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        return CMDRUN_START_BASE - e;
    }
    if (reaper == 0) {
        close(report[0]);
        ReaperMain(plan, report[1]);
    }
    close(report[1]);

    // The reaper reports the program's id at once (or why it did not start); then, once the
    // program has ended, its status.
    pid_t program = 0;
    int startError = 0;
    bool haveStatus = false;
    int programStatus = 0;
    auto take = [&](const ReaperRecord& record) {
        if (record.kind == kRecordPid) {
            program = record.value;
        } else if (record.kind == kRecordStartError) {
            startError = record.value;
        } else if (record.kind == kRecordStatus) {
            haveStatus = true;
            programStatus = record.value;
        }
    };
    ReaperRecord record{0, 0};
    if (ReadRecord(report[0], reaper, true, record)) {
        take(record);
    }
    int status = 0;
    bool timedOut = false;
    if (!WaitChild(reaper, wait, status)) {
        timedOut = true;
        kill(reaper, SIGTERM);
        if (!WaitChild(reaper, CMDRUN_KILL_GRACE_MS + kReaperEndSlackMs, status)) {
            kill(-reaper, SIGKILL);  // the reaper's own group: itself and the program
            WaitChild(reaper, -1, status);
        }
    }
    while (ReadRecord(report[0], reaper, false, record)) {
        take(record);
    }
    close(report[0]);
    if (startError != 0) {
        return CMDRUN_START_BASE - startError;
    }
    pid = program;
    if (timedOut) {
        return CMDRUN_TIMEOUT;
    }
    if (haveStatus) {
        return ResultOfStatus(programStatus);
    }
    // The reaper ended without the program's status: ended by a signal, or reaped elsewhere.
    return status != -1 && WIFSIGNALED(status) ? ResultOfStatus(status)
                                               : CMDRUN_START_BASE - ECHILD;
}

}  // namespace

std::vector<std::string> gfSplitCommandLine(const char* line, bool programWord) {
    std::vector<std::string> words;
    if (line == nullptr) {
        return words;
    }
    const char* p = line;
    while (IsBlank(*p)) {
        ++p;
    }
    if (programWord && *p != '\0') {
        std::string word;
        bool quoted = false;
        for (; *p != '\0' && (quoted || !IsBlank(*p)); ++p) {
            if (*p == '"') {
                quoted = !quoted;
            } else {
                word += *p;
            }
        }
        words.push_back(word);
    }
    for (;;) {
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || !IsBlank(*p))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                if (*p == '"') {
                    word.append(n / 2, '\\');
                    if (n % 2 == 1) {
                        word += '"';
                        ++p;
                    }
                } else {
                    word.append(n, '\\');
                }
                continue;
            }
            if (*p == '"') {
                if (quoted && p[1] == '"') {
                    word += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
                continue;
            }
            word += *p++;
        }
        words.push_back(word);
    }
    return words;
}

std::string gfQuoteArgument(const char* text) {
    const char* t = text != nullptr ? text : "";
    if (*t != '\0' && strpbrk(t, " \t\"") == nullptr) {
        return t;
    }
    std::string out = "\"";
    for (const char* p = t;; ++p) {
        size_t n = 0;
        while (*p == '\\') {
            ++n;
            ++p;
        }
        if (*p == '\0') {
            out.append(2 * n, '\\');  // they come before the closing quote
            break;
        }
        if (*p == '"') {
            out.append(2 * n + 1, '\\');
        } else {
            out.append(n, '\\');
        }
        out += *p;
    }
    out += '"';
    return out;
}

CcmdRun::~CcmdRun() {
    ReapLeftChildren();
}

int CcmdRun::Run(const char* program, const char* cmdLine, const char* folder, DWORD /*flags*/,
                 DWORD timeoutMs, const char* input) {
    ReapLeftChildren();
    m_nLastPid = 0;
    const bool named = program != nullptr && *program != '\0';
    std::vector<std::string> words = gfSplitCommandLine(cmdLine, !named);
    std::string path;
    bool search = false;
    if (named) {
        path = win32::NativePath(program);
        words.insert(words.begin(), path);
    } else {
        if (words.empty() || words[0].empty()) {
            return CMDRUN_NOTHING_TO_RUN;
        }
        search = words[0].find_first_of("\\/") == std::string::npos;
        path = search ? words[0] : win32::NativePath(words[0].c_str());
        words[0] = path;
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);

    int inputFd = -1;
    if (input != nullptr) {
        inputFd = InputPipe(input);
        if (inputFd < 0) {
            return errno == EMSGSIZE ? CMDRUN_NOTHING_TO_RUN : CMDRUN_START_BASE - errno;
        }
    }
    std::string dir;
    if (folder != nullptr && *folder != '\0') {
        dir = win32::NativePath(folder);
    }
    const long long wait = timeoutMs == INFINITE ? -1 : static_cast<long long>(timeoutMs);
    int r = m_bLeaveRunning ? RunLeftRunning(path, search, argv, inputFd, dir, wait, m_nLastPid)
                            : RunUnderReaper(path, search, argv, inputFd, dir, wait, m_nLastPid);
    if (inputFd >= 0) {
        close(inputFd);
    }
    return r;
}
