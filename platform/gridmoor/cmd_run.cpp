#include "platform/gridmoor/cmd_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

// Ends the child's process group: SIGTERM, then SIGKILL once the child has ended or the grace has
// run out, so whatever it started ends as well; the child is reaped last, which keeps its id (the
// group's id) from being taken by another process while the group is signalled.
void EndChild(pid_t pid) {
    kill(-pid, SIGTERM);
    const long long until = NowMs() + CMDRUN_KILL_GRACE_MS;
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((r != 0 && errno != EINTR) || (r == 0 && info.si_pid == pid) || NowMs() >= until) {
            break;
        }
        SleepMs(5);
    }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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

    SpawnSetup setup;
    int inputFd = -1;
    if (input != nullptr) {
        inputFd = InputPipe(input);
        if (inputFd < 0) {
            return errno == EMSGSIZE ? CMDRUN_NOTHING_TO_RUN : CMDRUN_START_BASE - errno;
        }
        posix_spawn_file_actions_adddup2(&setup.actions, inputFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    }
    std::string dir;
    if (folder != nullptr && *folder != '\0') {
        dir = win32::NativePath(folder);
        posix_spawn_file_actions_addchdir_np(&setup.actions, dir.c_str());
    }
    // Its own process group, so that a time-out ends whatever it started as well; the host's
    // blocked signals and ignored SIGPIPE are not handed on.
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
    pid_t pid = 0;
    int e =
        search ? posix_spawnp(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
               : posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (inputFd >= 0) {
        close(inputFd);
    }
    if (e != 0) {
        return CMDRUN_START_BASE - e;
    }
    m_nLastPid = pid;

    int status = 0;
    long long wait = timeoutMs == INFINITE ? -1 : static_cast<long long>(timeoutMs);
    if (WaitChild(pid, wait, status)) {
        return ResultOfStatus(status);
    }
    if (m_bLeaveRunning) {
        LeaveRunning(pid);
    } else {
        EndChild(pid);
    }
    return CMDRUN_TIMEOUT;
}
