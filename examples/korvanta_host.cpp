// korvanta_host: the host program that runs the libraries for an operator or a cron job, through
// their exports as the billing suite's host does. "korvanta_host --help" prints its commands,
// options and exit codes (kUsageText below); the exit code tells how the job went (ExitCode).
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "cdr/cdr_record.h"
#include "linetest/velmora.h"
#include "odbc/kestrolan.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/clock.h"
#include "platform/win32/codepage.h"
#include "platform/win32/handle.h"
#include "platform/win32/module.h"
#include "platform/win32/path.h"
#include "platform/win32/sync.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"

namespace {

const char kUsageText[] =
    "usage: korvanta_host [-v] COMMAND ...\n"
    "\n"
    "  unload [WINDOW] [--wait]\n"
    "      one run of the unloading manager on its settings (the registry file named by\n"
    "      KORVANTA_REGISTRY, default /etc/korvanta/registry.reg); WINDOW is one of:\n"
    "        --hotel                  2000-01-01 to now, the tasks of \"Unload\" (the default)\n"
    "        --night [--to TIME]      2000-01-01 to TIME (default now), the tasks of \"Unload\",\n"
    "                                 today's meter names and yesterday's statistics window\n"
    "        --from TIME --to TIME [--delete]\n"
    "                                 the AMA unload of that window (tasks 0x1; with --delete\n"
    "                                 0x9: the unloaded rows are deleted at the source)\n"
    "        --stat --from TIME --to TIME [--delete]\n"
    "                                 the statistics unload of that window (tasks 0x4, or 0x14)\n"
    "        --meters MASK [--day DATE]\n"
    "                                 the tasks MASK (e.g. 0xa02: fetch and convert the meters)\n"
    "                                 with the meter names of DATE (default today)\n"
    "      TIME is \"YYYY-MM-DD\" or \"YYYY-MM-DD hh:mm[:ss]\" (local time), DATE \"YYYY-MM-DD\".\n"
    "      Prints the run's log lines, its result and the files it wrote.\n"
    "  suspend FILE [--wait]\n"
    "      suspends and resumes the subscribers of a billing-centre command file\n"
    "  line-test FILE [RESULTS [--after SECONDS]] [--wait]\n"
    "      files the line tests of a billing-centre command file; with RESULTS, exports the\n"
    "      results of those tests to that file (SECONDS later, default 0)\n"
    "  export CONNECT QUERY FILE [header]\n"
    "      exports the rows of QUERY to FILE ('|'-separated, CR LF), column names first with\n"
    "      \"header\"\n"
    "  sample CONNECT TABLE\n"
    "      creates TABLE (id, subscriber, started, seconds, cost) with 12 sample calls\n"
    "  cdr-sample FILE [COUNT]\n"
    "      writes a call-record file of COUNT records (default 1000) of the usual mix\n"
    "  decode FILE UNL [header]\n"
    "      decodes a call-record file into 121-column rows; a file that does not end cleanly\n"
    "      leaves no UNL file\n"
    "  --help\n"
    "      this text\n"
    "\n"
    "  -v           the record set's notices on the screen too (they always go to its log)\n"
    "  --wait       wait for another host running on the same working folder instead of\n"
    "               exiting with 4 (the lock is korvanta_host.lock in the working folder)\n"
    "\n"
    "exit codes:\n"
    "  0  done: every step succeeded\n"
    "  1  a step failed (the run's result, a negative code in one of the run's log lines, or\n"
    "     the command's own job)\n"
    "  2  usage: an unknown command or a bad argument; nothing was started\n"
    "  3  settings: the registry file is missing or unreadable, or the job cannot be set up\n"
    "  4  busy: another host holds the lock of this working folder\n"
    "  5  stopped: SIGTERM or SIGINT ended the job early, after it stopped cleanly\n"
    "  6  the job's log could not be written: its steps cannot be confirmed\n"
    "\n"
    "environment: KORVANTA_REGISTRY (the registry file), KORVANTA_LOG_DIR (the folder of every\n"
    "log), KORVANTA_KESTROLAN (the record-set library), ODBCSYSINI (the ODBC driver lists),\n"
    "KORVANTA_DRIVE_<X> (the folder of drive X:).\n";

enum ExitCode {
    kDone = 0,
    kStepFailed = 1,
    kBadUsage = 2,
    kSettings = 3,
    kBusy = 4,
    kStopped = 5,
    kLogNotWritten = 6,
};

bool g_verbose = false;  // -v: the record set's notices on the screen too

// SIGTERM and SIGINT only set this; the main thread stops the job.
volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int) {
    g_stop = 1;
    SetUnloadCancel(true);  // an atomic store
}

void CatchStopSignals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// True when text written to fd reaches a terminal that shows UTF-8.
bool Utf8Terminal(int fd) {
    if (!isatty(fd)) {
        return false;
    }
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            std::string s = v;
            std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c | 0x20; });
            return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
        }
    }
    return false;
}

// A text of the system's code page as the terminal shows it.
std::string ForScreen(const std::string& text, int fd) {
    return Utf8Terminal(fd) ? win32::Cp1251ToUtf8(text) : text;
}

// The record set's driver diagnostics seen in its notices or its log: the SQLSTATE and the text
// of the last diagnostic record that had a text.
std::mutex g_noticeMutex;
std::string g_pendingState, g_lastState, g_lastError;

// Reads one line of a diagnostics block ("szSqlState    = 42S02", "szErrorMsg    = ...").
void NoteDiagnostic(const std::string& line) {
    auto value = [&](const char* key) -> std::string {
        if (line.compare(0, std::strlen(key), key) != 0) {
            return std::string();
        }
        size_t eq = line.find("= ");
        return eq == std::string::npos ? std::string() : line.substr(eq + 2);
    };
    std::string state = value("szSqlState");
    std::string error = value("szErrorMsg");
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    if (line.compare(0, 10, "szSqlState") == 0) {
        g_pendingState = state;
    } else if (!error.empty()) {
        g_lastState = g_pendingState;
        g_lastError = error;
    }
}

// Kestrolan sends its notices from the thread that runs the statement (the unload's worker too).
LRESULT HostWindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 151 && wParam != 0) {
        const std::string text = reinterpret_cast<const char*>(wParam);
        NoteDiagnostic(text);
        if (g_verbose) {
            std::string line = "notice: " + ForScreen(text, 1);
            if (lParam != 0) {
                line += " (" + std::to_string(static_cast<long>(lParam)) + ")";
            }
            std::printf("%s\n", line.c_str());
        }
    }
    return 0;
}

// "driver: SQLSTATE 08001: <text>" from the notices, or from a log's diagnostics blocks.
std::string DriverDiagnostics(const std::string& logText) {
    for (size_t at = 0; at < logText.size();) {
        size_t end = logText.find('\n', at);
        std::string line =
            logText.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? logText.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        NoteDiagnostic(line);
    }
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    if (g_lastState.empty() && g_lastError.empty()) {
        return std::string();
    }
    return "driver: SQLSTATE " + (g_lastState.empty() ? std::string("?") : g_lastState) + ": " +
           ForScreen(g_lastError, 2);
}

// The whole content of a file from an offset, or empty.
std::string ReadFile(const std::string& native, size_t from = 0) {
    std::string out;
    if (FILE* f = std::fopen(native.c_str(), "rb")) {
        if (from == 0 || std::fseek(f, static_cast<long>(from), SEEK_SET) == 0) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
                out.append(buf, n);
            }
        }
        std::fclose(f);
    }
    return out;
}

size_t FileSize(const std::string& native) {
    struct stat st;
    return stat(native.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The folder of the host program, with its separator ("" when unknown).
std::string ProgramFolder() {
    char exe[4096];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    if (n == 0 || n >= sizeof(exe)) {
        return std::string();
    }
    std::string path(exe, n);
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A log of the system as the host finds it: its native path and its size before the job.
struct JobLog {
    explicit JobLog(const char* name, const char* folder = nullptr)
        : path(win32::NativePath(gfLogFileName(name, folder).c_str())), before(FileSize(path)) {}
    std::string NewText() const {
        std::string text = ReadFile(path);
        return text.size() >= before ? text.substr(before) : text;  // replaced meanwhile
    }
    std::string path;
    size_t before;
};

// The record set's diagnostics log, beside the program unless KORVANTA_LOG_DIR places it.
JobLog SqlLog() {
    return JobLog("Log\\SQLlog.txt", ProgramFolder().c_str());
}

// An open record set, released at the end.
class RecordSet {
  public:
    explicit RecordSet(HWND owner) : handle_(InitSQL()) {
        if (handle_ >= 0) {
            SetOwner(handle_, owner);
            SetLogDir(handle_, kLogName);
        }
    }
    ~RecordSet() {
        if (handle_ >= 0) {
            ExitSQL(handle_);
        }
    }
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;
    int handle() const { return handle_; }

    static constexpr const char* kLogName = "log\\kestrolan.log";

  private:
    int handle_;
};

// The message of a failed record-set operation: its code, the driver's SQLSTATE and text, and
// where the record set's log is.
void SayRecordSetFailure(const char* what, int rc, const JobLog& log) {
    std::string driver = DriverDiagnostics(log.NewText());
    std::fprintf(stderr, "%s failed: %d%s%s (the record set's log: %s)\n", what, rc,
                 driver.empty() ? "" : "; ", driver.c_str(), log.path.c_str());
}

int MakeSample(int h, const char* table, const JobLog& log) {
    std::string drop = std::string("DROP TABLE ") + table;
    FirstSQLExecute(h, drop.c_str(), false);  // no table yet is fine
    {
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        g_pendingState.clear();
        g_lastState.clear();
        g_lastError.clear();
    }
    std::string create = std::string("CREATE TABLE ") + table +
                         " (id INTEGER, subscriber VARCHAR(20), started TIMESTAMP, seconds "
                         "INTEGER, cost DOUBLE PRECISION)";
    int rc = FirstSQLExecute(h, create.c_str(), false);
    if (rc != 0) {
        SayRecordSetFailure(("creating " + std::string(table)).c_str(), rc, log);
        return kStepFailed;
    }
    std::string rows;
    const char* subscribers[] = {"4951234567", "4957654321", "4959990011", "4955550199"};
    for (int i = 1; i <= 12; ++i) {
        char line[128];
        std::snprintf(line, sizeof(line), "%d|%s|2026-12-%02d %02d:%02d:00|%d|%d.%02d|\r\n", i,
                      subscribers[i % 4], 1 + i, 8 + i % 10, (i * 7) % 60, 30 * i, i / 2,
                      (i * 25) % 100);
        rows += line;
    }
    rc = InsertMoreRow(h, table, rows.c_str());
    if (rc != 0) {
        SayRecordSetFailure(("filling " + std::string(table)).c_str(), rc, log);
        return kStepFailed;
    }
    std::printf("%s: 12 sample calls\n", table);
    return kDone;
}

int ExportQuery(int h, const char* query, const char* file, bool header, const JobLog& log) {
    int rc = Export(h, file, query, header);
    if (rc != 100) {
        SayRecordSetFailure("export", rc, log);
        return kStepFailed;
    }
    std::string native = win32::NativePath(file);
    int lines = 0;
    if (FILE* f = std::fopen(native.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) {
            lines += c == '\n' ? 1 : 0;
        }
        std::fclose(f);
    }
    std::printf("unl file: %s (%d rows)\n", native.c_str(), header ? lines - 1 : lines);
    return kDone;
}

// export and sample: a record set on a connection text.
int RecordSetJob(const std::vector<std::string>& args) {
    const std::string& command = args[0];
    HWND owner = win32::CreateHostWindow(&HostWindowProc, "korvanta_host");
    const JobLog log(RecordSet::kLogName, ProgramFolder().c_str());
    int result;
    {
        RecordSet set(owner);
        if (set.handle() < 0) {
            std::fprintf(stderr, "no record set: %d\n", set.handle());
            DestroyWindow(owner);
            return kSettings;
        }
        int rc = DriverConnect(set.handle(), args[1].c_str());
        if (rc != 0) {
            SayRecordSetFailure("connect", rc, log);
            result = kStepFailed;
        } else if (command == "sample") {
            result = MakeSample(set.handle(), args[2].c_str(), log);
        } else {
            result =
                ExportQuery(set.handle(), args[2].c_str(), args[3].c_str(), args.size() == 5, log);
        }
    }
    DestroyWindow(owner);
    return result;
}

int CdrSample(const char* file, unsigned long count) {
    std::string native = win32::NativePath(file);
    FILE* f = std::fopen(native.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", native.c_str(), std::strerror(errno));
        return kStepFailed;
    }
    unsigned long bytes = 0;
    bool ok = true;
    for (unsigned long i = 0; i < count && ok; ++i) {
        cdrb::Bytes rec = cdrb::SampleRecord(i);
        ok = std::fwrite(rec.data(), 1, rec.size(), f) == rec.size();
        bytes += rec.size();
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(native.c_str());
        std::fprintf(stderr, "cannot write %s\n", native.c_str());
        return kStepFailed;
    }
    std::printf("call-record file: %s (%lu records, %lu bytes)\n", native.c_str(), count, bytes);
    return kDone;
}

bool WriteLine(FILE* f, const char* text) {
    return std::fputs(text, f) >= 0 && std::fputs("\r\n", f) >= 0;
}

int Decode(const char* file, const char* unl, bool header) {
    CcdrRecord record;
    const int rowSize = record.GetMaxStrSize() + 1;
    std::string row(static_cast<size_t>(rowSize), '\0');
    std::string native = win32::NativePath(unl);
    std::string part = native + ".part";  // renamed over UNL once the whole file is decoded
    FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", native.c_str(), std::strerror(errno));
        return kStepFailed;
    }
    char buffer[kCdrMaxRecord];
    unsigned long position = 0;
    unsigned long rows = 0;
    bool ok = true;
    int len;
    while (ok &&
           (len = record.ReadBuffer(file, buffer, sizeof(buffer), position, true, "rb")) > 0) {
        if (header && rows == 0) {
            std::string names(2048, '\0');
            std::string types(1024, '\0');
            ok = record.GetColTypes(&names[0], static_cast<int>(names.size()), &types[0],
                                    static_cast<int>(types.size()), '|') == 0 &&
                 WriteLine(out, names.c_str()) && WriteLine(out, types.c_str());
        }
        unsigned length = static_cast<unsigned>(len);
        unsigned room = static_cast<unsigned>(rowSize);
        record.Bin2Unl(buffer, &row[0], length, room, '|');
        ok = ok && WriteLine(out, row.c_str());
        ++rows;
    }
    const int stop = record.GetReadStop();
    record.CloseCdrFile();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || len < 0 || stop < 0) {
        std::remove(part.c_str());
        if (len < 0 && rows == 0) {
            std::fprintf(stderr, "cannot read %s: %d\n", file, len);
        } else if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", native.c_str());
        } else {
            std::fprintf(stderr, "%s does not end cleanly after %lu records (offset %lu: %s)\n",
                         file, rows, position,
                         stop == -10 ? "a byte that begins no record" : "a record cut short");
        }
        return kStepFailed;
    }
    if (std::rename(part.c_str(), native.c_str()) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "cannot write %s\n", native.c_str());
        return kStepFailed;
    }
    std::printf("unl file: %s (%lu rows)\n", native.c_str(), rows);
    return kDone;
}

// ---- jobs on the settings: the lock, the registry file, the logs -------------------------------

// Holds the lock of the working folder for the process's life: one host at a time runs a job on
// the settings of a folder. The lock file is never removed (removing it would let a second host
// lock a new file while a third still waits on the old one).
int LockWorkingFolder(bool wait) {
    const char kLockFile[] = "korvanta_host.lock";
    int fd = open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open the lock file %s in the working folder: %s\n", kLockFile,
                     std::strerror(errno));
        return kSettings;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return kDone;  // fd stays open: the lock lasts until the process ends
    }
    if (errno != EWOULDBLOCK || !wait) {
        std::fprintf(stderr, "another korvanta_host runs in this working folder (lock %s)%s\n",
                     kLockFile, wait ? "" : "; --wait waits for it");
        close(fd);
        return kBusy;
    }
    std::fprintf(stderr, "waiting for another korvanta_host in this working folder\n");
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR || g_stop) {
            close(fd);
            return g_stop ? kStopped : kBusy;
        }
    }
    return kDone;
}

// The registry file must be there and readable: without it every setting would silently be
// its default.
int CheckRegistryFile() {
    const char* env = std::getenv("KORVANTA_REGISTRY");
    const bool named = env != nullptr && *env != '\0';
    const std::string file = named ? env : "/etc/korvanta/registry.reg";
    const char* from = named ? "KORVANTA_REGISTRY" : "the default, KORVANTA_REGISTRY is not set";
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        std::fprintf(stderr, "the registry file %s (%s) does not exist: %s\n", file.c_str(), from,
                     std::strerror(errno));
        return kSettings;
    }
    if (!S_ISREG(st.st_mode) || access(file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "the registry file %s (%s) cannot be read\n", file.c_str(), from);
        return kSettings;
    }
    return kDone;
}

// True when the log can take lines: its folders exist or can be made and it opens for appending.
// Says on standard error why it cannot.
bool LogWritable(const JobLog& log) {
    if (gfPathCreate(log.path.c_str(), nullptr, nullptr, 2) < 0) {
        std::fprintf(stderr, "the log %s cannot be written: its folder cannot be made\n",
                     log.path.c_str());
        return false;
    }
    int fd = open(log.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "the log %s cannot be written: %s\n", log.path.c_str(),
                     std::strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

// Prints log lines ("time<TAB>code<TAB>operation<TAB>text") indented; true when one of them has
// a negative code.
bool PrintLogLines(const std::string& text) {
    bool failed = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::printf("  %s\n", ForScreen(line, 1).c_str());
        size_t tab = line.find('\t');
        if (tab != std::string::npos && std::atoi(line.c_str() + tab + 1) < 0) {
            failed = true;
        }
    }
    return failed;
}

// ---- the unload run --------------------------------------------------------------------------

// What the unload command was asked for.
struct UnloadWindow {
    enum Kind { kHotel, kNight, kDates, kStat, kMeters } kind = kHotel;
    SYSTEMTIME from{}, to{};
    bool toGiven = false;
    bool del = false;
    int mask = 0;
    SYSTEMTIME day{};
};

std::atomic<bool> g_runEnded{false};  // the owner window has had the end-of-run command
std::atomic<bool> g_progressShown{false};

LRESULT OwnerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && wParam == 1040) {
        g_runEnded = true;
        return 0;
    }
    return HostWindowProc(hwnd, msg, wParam, lParam);
}

// The wait dialog: the unload's progress (twice the rows fetched) on a terminal.
LRESULT WaitWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1 && wParam != 0 && isatty(2)) {
        std::fprintf(stderr, "\r%lu rows fetched", static_cast<unsigned long>(wParam / 2));
        g_progressShown = true;
        return 0;
    }
    return HostWindowProc(hwnd, msg, wParam, lParam);
}

// A file as a folder walk found it; the files of a run are those that it made or changed.
struct FileState {
    std::string path;
    ino_t inode;
    off_t size;
    long long mtime;  // nanoseconds
    bool operator<(const FileState& o) const { return path < o.path; }
    bool Same(const FileState& o) const {
        return path == o.path && inode == o.inode && size == o.size && mtime == o.mtime;
    }
};

std::vector<FileState> g_walk;  // the files the folder walk met

int FoundFile(const char* path, const struct stat* st, int kind, struct FTW*) {
    if (kind == FTW_F) {
        g_walk.push_back({path, st->st_ino, st->st_size,
                          st->st_mtim.tv_sec * 1000000000LL + st->st_mtim.tv_nsec});
    }
    return 0;
}

// The folder of a Dravolin setting ("" when it is not set).
std::string SettingFolder(const char* value) {
    CRegEditor reg;
    CSString folder;
    reg.InitEditStr(HKEY_LOCAL_MACHINE, value, "AMA Manager", "SOFTWARE\\Korvanta\\Dravolin",
                    folder);
    return folder.GetLength() == 0 ? std::string() : win32::NativePath(folder.GetText());
}

std::vector<FileState> Walk(const std::string& folder) {
    g_walk.clear();
    if (!folder.empty()) {
        nftw(folder.c_str(), FoundFile, 16, FTW_PHYS);
    }
    std::sort(g_walk.begin(), g_walk.end());
    return g_walk;
}

// The output folders of a run and what they held before it.
struct OutputFolders {
    std::string folder[3];
    std::vector<FileState> before[3];

    static const char* Value(int i) {
        static const char* const kValues[3] = {"AMA Store Folder", "Rar backup path",
                                               "AMA copy path"};
        return kValues[i];
    }

    void Snapshot() {
        for (int i = 0; i < 3; ++i) {
            folder[i] = SettingFolder(Value(i));
            before[i] = Walk(folder[i]);
        }
    }

    // Prints the files that the run made or changed: the size of each, and the rows of a unl
    // file.
    void PrintNew() const {
        static const char* const kTitles[3] = {"store", "archives", "copies"};
        for (int i = 0; i < 3; ++i) {
            if (folder[i].empty()) {
                continue;
            }
            std::vector<FileState> made;
            for (const FileState& f : Walk(folder[i])) {
                auto it = std::lower_bound(before[i].begin(), before[i].end(), f);
                if (it == before[i].end() || !it->Same(f)) {
                    made.push_back(f);
                }
            }
            std::printf("%s (%s): %zu files\n", kTitles[i], folder[i].c_str(), made.size());
            for (const FileState& f : made) {
                std::string bytes = ReadFile(f.path);
                std::printf("  %s  %zu bytes", f.path.c_str(), bytes.size());
                if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".unl") == 0) {
                    std::printf(", %ld rows",
                                static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n')));
                }
                std::printf("\n");
            }
        }
    }
};

// The lines of this run in the manager's log: from its last "Begin".
std::string RunLines(const std::string& added) {
    const char kBegin[] = "\tDoToolsAmaUnload() \tBegin";
    size_t begin = added.rfind(kBegin);
    if (begin == std::string::npos) {
        return std::string();
    }
    size_t start = added.rfind('\n', begin);
    return added.substr(start == std::string::npos ? 0 : start + 1);
}

void SetWindow(const UnloadWindow& w) {
    SYSTEMTIME from = w.from, to = w.to, day = w.day;
    switch (w.kind) {
        case UnloadWindow::kHotel:
            SetHotelUnloadTime();
            break;
        case UnloadWindow::kNight:
            if (!w.toGiven) {
                GetLocalTime(&to);
            }
            SetAMANightUnloadTime(&to);
            break;
        case UnloadWindow::kDates:
            SetAMAUnloadTime(&from, &to, w.del ? 1 : 0);
            break;
        case UnloadWindow::kStat:
            SetStatUnloadTime(&from, &to, w.del ? 1 : 0);
            break;
        case UnloadWindow::kMeters:
            if (day.wYear == 0) {
                GetLocalTime(&day);
            }
            SetMetersUnloadTime(w.mask, &day);
            break;
    }
}

// One run of the unloading manager, its body on a thread of the host's own while this thread
// delivers the windows' messages; the wait ends when that thread has ended, however long the
// run takes.
int UnloadRun(const UnloadWindow& window) {
    JobLog log("\\Log\\DravolinUnloadLog.txt");
    const JobLog sqlLog = SqlLog();
    const bool logWritable = LogWritable(log);
    HWND wait = win32::CreateHostWindow(&WaitWindowProc, "wait");
    HWND owner = win32::CreateHostWindow(&OwnerWindowProc, "korvanta_host");
    if (InitMainDravolin(0) != 0) {
        std::fprintf(stderr, "no unloading manager\n");
        DestroyWindow(owner);
        DestroyWindow(wait);
        return kSettings;
    }
    SetWaitDlg(wait, owner);
    SetWindow(window);
    OutputFolders outputs;
    outputs.Snapshot();
    std::printf("unload run: task bits 0x%x\n", DravolinManager()->m_nMask);
    std::fflush(stdout);

    std::atomic<bool> done{false};
    int result = 0;
    if (!g_stop) {
        std::thread body([&] {
            result = DoToolsAmaUnload();
            done = true;
        });
        while (!done) {
            if (g_stop) {
                SetUnloadCancel(true);  // again: the run clears the flag when it begins
            }
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&m);
            } else {
                Sleep(20);
            }
        }
        body.join();
        for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);) {
            DispatchMessageA(&m);  // the end-of-run messages
        }
    }
    if (g_progressShown) {
        std::fprintf(stderr, "\n");
    }
    ExitMainDravolin();
    DestroyWindow(owner);
    DestroyWindow(wait);

    const std::string lines = RunLines(log.NewText());
    std::printf("log (%s):\n", log.path.c_str());
    const bool stepFailed = PrintLogLines(lines);
    std::printf("run result: %d%s\n", result, g_runEnded ? ", owner told" : "");
    outputs.PrintNew();
    std::fflush(stdout);
    if (g_stop) {
        std::fprintf(stderr, "stopped by a signal; the run ended cleanly\n");
        return kStopped;
    }
    if (result < 0 || stepFailed) {
        std::string driver = DriverDiagnostics(sqlLog.NewText());
        std::fprintf(stderr, "a step of the run failed (result %d)%s%s\n", result,
                     driver.empty() ? "" : "; ", driver.c_str());
        return kStepFailed;
    }
    if (lines.empty()) {
        std::fprintf(stderr, "the run wrote no line to its log %s%s: its steps are unconfirmed\n",
                     log.path.c_str(), logWritable ? "" : " (it cannot be written)");
        return kLogNotWritten;
    }
    return kDone;
}

// ---- Velmora's jobs --------------------------------------------------------------------------

// Prints the lines a job added to a Velmora log; true when one has a negative code.
bool JobLogFailed(const JobLog& log) {
    const std::string added = log.NewText();
    if (added.empty()) {
        return false;
    }
    std::printf("log (%s):\n", log.path.c_str());
    return PrintLogLines(added);
}

int Suspend(const std::string& file) {
    const JobLog log("Log\\SuspendManagerLog.txt");
    const JobLog sqlLog = SqlLog();
    HWND owner = win32::CreateHostWindow(&HostWindowProc, "korvanta_host");
    int result = InitSuspendManager();
    if (result == 0) {
        result = Init(0, owner);
    }
    if (result < 0) {
        std::fprintf(stderr, "the suspension settings cannot be read: %d\n", result);
        JobLogFailed(log);
        ExitSuspendManager();
        DestroyWindow(owner);
        return kSettings;
    }
    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');
    result = SuspendOnIVCFile(path.data());
    for (MSG m; PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);) {
        DispatchMessageA(&m);
    }
    ExitSuspendManager();
    DestroyWindow(owner);
    const bool failed = JobLogFailed(log);
    std::printf("suspend result: %d\n", result);
    if (result < 0 || failed) {
        std::string driver = DriverDiagnostics(sqlLog.NewText());
        std::fprintf(stderr, "the suspension of %s failed%s%s\n", file.c_str(),
                     driver.empty() ? "" : "; ", driver.c_str());
        return kStepFailed;
    }
    return kDone;
}

// The line tests of a command file, and the export of their results. InitLTU reads the
// connection under HKEY_LOCAL_MACHINE\Software\Korvanta, value name "Informix" (the values
// "Connect" and "Database" there); the command syntax comes from Software\Korvanta\LTU.
int LineTest(const std::string& file, const std::string& results, int after) {
    const JobLog log("log\\LtuLog.txt");
    const JobLog sqlLog = SqlLog();
    int rc = InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix");
    if (rc >= 0) {
        rc = InitCmdParser(HKEY_LOCAL_MACHINE);
    }
    if (rc < 0) {
        std::fprintf(stderr, "the line-test settings cannot be read: %d\n", rc);
        JobLogFailed(log);
        ExitLTU();
        return kSettings;
    }
    int result = TestFromIVCFile(file.c_str());
    std::printf("line tests of %s: %d\n", file.c_str(), result);
    if (result >= 0 && !results.empty()) {
        for (int i = 0; i < after * 10 && !g_stop; ++i) {
            Sleep(100);
        }
        if (!g_stop) {
            int rows = LoadIVCRqTable();
            result = ExportLTUResult(results.c_str());
            if (result == 100) {
                std::printf("no line test was filed: no results\n");
                result = 0;
            } else if (result >= 0) {
                std::printf("results: %s (%d requests)\n",
                            win32::NativePath(results.c_str()).c_str(), rows);
            }
        }
    }
    ExitLTU();
    const bool failed = JobLogFailed(log);
    if (g_stop) {
        return kStopped;
    }
    if (result < 0 || failed) {
        std::string driver = DriverDiagnostics(sqlLog.NewText());
        std::fprintf(stderr, "the line tests of %s failed: %d%s%s\n", file.c_str(), result,
                     driver.empty() ? "" : "; ", driver.c_str());
        return kStepFailed;
    }
    return kDone;
}

// ---- the command line ------------------------------------------------------------------------

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max) {
        return false;
    }
    *out = v;
    return true;
}

// "YYYY-MM-DD" or "YYYY-MM-DD hh:mm[:ss]", a date that exists.
bool ParseTime(const std::string& text, bool dateOnly, SYSTEMTIME* out) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int used = 0;
    bool ok = false;
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &used) == 3 &&
        static_cast<size_t>(used) == text.size()) {
        ok = true;
    } else if (!dateOnly &&
               std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%n", &y, &mo, &d, &h, &mi, &s,
                           &used) == 6 &&
               static_cast<size_t>(used) == text.size()) {
        ok = true;
    } else if (!dateOnly &&
               std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u%n", &y, &mo, &d, &h, &mi, &used) ==
                   5 &&
               static_cast<size_t>(used) == text.size()) {
        ok = true;
        s = 0;
    }
    static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!ok || y < 1970 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 ||
        s > 59 || (mo == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)))) {
        return false;
    }
    *out = SYSTEMTIME{};
    out->wYear = static_cast<WORD>(y);
    out->wMonth = static_cast<WORD>(mo);
    out->wDay = static_cast<WORD>(d);
    out->wHour = static_cast<WORD>(h);
    out->wMinute = static_cast<WORD>(mi);
    out->wSecond = static_cast<WORD>(s);
    return true;
}

int BadUsage(const std::string& why) {
    std::fprintf(stderr, "korvanta_host: %s\n\n%s", why.c_str(), kUsageText);
    return kBadUsage;
}

// A parsed command: the job to run once everything is checked.
struct Command {
    std::string name;
    std::vector<std::string> args;  // the record-set commands' arguments, name first
    UnloadWindow window;
    std::string file, results;
    int after = 0;
    unsigned long count = 1000;
    bool header = false;
    bool waitForLock = false;
};

// Parses the command line; kDone, or kBadUsage with the reason said.
int Parse(std::vector<std::string> a, Command* c) {
    if (a.empty()) {
        return BadUsage("no command");
    }
    c->name = a[0];
    auto take = [&](const char* option, bool* flag) {
        auto it = std::find(a.begin() + 1, a.end(), option);
        if (it != a.end()) {
            *flag = true;
            a.erase(it);
        }
    };
    auto header = [&](const std::string& word) {
        if (word != "header") {
            return false;
        }
        c->header = true;
        return true;
    };
    if (c->name == "export" || c->name == "sample") {
        const size_t least = c->name == "export" ? 4 : 3;
        if (a.size() < least || a.size() > least + (c->name == "export" ? 1 : 0)) {
            return BadUsage(c->name + ": wrong number of arguments");
        }
        if (a.size() == least + 1 && !header(a.back())) {
            return BadUsage("export: \"" + a.back() + "\" is not \"header\"");
        }
        c->args = a;
        return kDone;
    }
    if (c->name == "cdr-sample") {
        if (a.size() < 2 || a.size() > 3) {
            return BadUsage("cdr-sample: wrong number of arguments");
        }
        if (a.size() == 3 && !ParseNumber(a[2], 100000000ul, &c->count)) {
            return BadUsage("cdr-sample: \"" + a[2] + "\" is not a count");
        }
        c->file = a[1];
        return kDone;
    }
    if (c->name == "decode") {
        if (a.size() < 3 || a.size() > 4) {
            return BadUsage("decode: wrong number of arguments");
        }
        if (a.size() == 4 && !header(a[3])) {
            return BadUsage("decode: \"" + a[3] + "\" is not \"header\"");
        }
        c->file = a[1];
        c->results = a[2];
        return kDone;
    }
    take("--wait", &c->waitForLock);
    if (c->name == "suspend") {
        if (a.size() != 2) {
            return BadUsage("suspend: give one command file");
        }
        c->file = a[1];
        return kDone;
    }
    if (c->name == "line-test") {
        if (a.size() == 5 && a[3] == "--after") {
            unsigned long s = 0;
            if (!ParseNumber(a[4], 86400, &s)) {
                return BadUsage("line-test: \"" + a[4] + "\" is not a number of seconds");
            }
            c->after = static_cast<int>(s);
            a.resize(3);
        }
        if (a.size() < 2 || a.size() > 3 || (a.size() == 3 && a[2].compare(0, 2, "--") == 0)) {
            return BadUsage("line-test: give a command file and, optionally, a results file");
        }
        c->file = a[1];
        c->results = a.size() == 3 ? a[2] : std::string();
        return kDone;
    }
    if (c->name != "unload") {
        return BadUsage("unknown command \"" + c->name + "\"");
    }
    UnloadWindow& w = c->window;
    bool kindGiven = false, fromGiven = false, dayGiven = false;
    auto kind = [&](UnloadWindow::Kind k) {
        if (kindGiven && !(w.kind == UnloadWindow::kDates && k == UnloadWindow::kStat)) {
            return false;
        }
        kindGiven = true;
        w.kind = k;
        return true;
    };
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& o = a[i];
        const bool hasValue = i + 1 < a.size();
        if (o == "--hotel" && kind(UnloadWindow::kHotel)) {
        } else if (o == "--night" && kind(UnloadWindow::kNight)) {
        } else if (o == "--stat" && kind(UnloadWindow::kStat)) {
        } else if (o == "--delete") {
            w.del = true;
        } else if (o == "--from" && hasValue) {
            if (!ParseTime(a[++i], false, &w.from)) {
                return BadUsage("unload: \"" + a[i] + "\" is not a time (YYYY-MM-DD [hh:mm[:ss]])");
            }
            fromGiven = true;
            if (w.kind != UnloadWindow::kStat && !kind(UnloadWindow::kDates)) {
                return BadUsage("unload: --from with another window");
            }
        } else if (o == "--to" && hasValue) {
            if (!ParseTime(a[++i], false, &w.to)) {
                return BadUsage("unload: \"" + a[i] + "\" is not a time (YYYY-MM-DD [hh:mm[:ss]])");
            }
            w.toGiven = true;
        } else if (o == "--meters" && hasValue && kind(UnloadWindow::kMeters)) {
            unsigned long mask = 0;
            if (!ParseNumber(a[++i], 0x7fffffff, &mask)) {
                return BadUsage("unload: \"" + a[i] + "\" is not a task mask");
            }
            w.mask = static_cast<int>(mask);
        } else if (o == "--day" && hasValue) {
            if (!ParseTime(a[++i], true, &w.day)) {
                return BadUsage("unload: \"" + a[i] + "\" is not a date (YYYY-MM-DD)");
            }
            dayGiven = true;
        } else {
            return BadUsage("unload: unknown or incomplete option \"" + o + "\"");
        }
    }
    const bool dated = w.kind == UnloadWindow::kDates || w.kind == UnloadWindow::kStat;
    if (dated && (!fromGiven || !w.toGiven)) {
        return BadUsage("unload: a date window needs --from and --to");
    }
    if (!dated && fromGiven) {
        return BadUsage("unload: --from belongs to a date window");
    }
    if (w.toGiven && !dated && w.kind != UnloadWindow::kNight) {
        return BadUsage("unload: --to belongs to --night or a date window");
    }
    if (w.del && !dated) {
        return BadUsage("unload: --delete belongs to a date window");
    }
    if (dayGiven && w.kind != UnloadWindow::kMeters) {
        return BadUsage("unload: --day belongs to --meters");
    }
    return kDone;
}

int Run(const Command& c) {
    if (c.name == "export" || c.name == "sample") {
        return RecordSetJob(c.args);
    }
    if (c.name == "cdr-sample") {
        return CdrSample(c.file.c_str(), c.count);
    }
    if (c.name == "decode") {
        return Decode(c.file.c_str(), c.results.c_str(), c.header);
    }
    // The jobs on the settings.
    if (int rc = CheckRegistryFile(); rc != kDone) {
        return rc;
    }
    CatchStopSignals();
    if (int rc = LockWorkingFolder(c.waitForLock); rc != kDone) {
        return rc;
    }
    if (c.name == "suspend" || c.name == "line-test") {
        struct stat st;
        std::string native = win32::NativePath(c.file.c_str());
        if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "the command file %s is not there\n", native.c_str());
            return kStepFailed;
        }
    }
    if (c.name == "suspend") {
        return Suspend(c.file);
    }
    if (c.name == "line-test") {
        return LineTest(c.file, c.results, c.after);
    }
    return UnloadRun(c.window);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "-v") {
        g_verbose = true;
        args.erase(args.begin());
    }
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    Command command;
    if (int rc = Parse(args, &command); rc != kDone) {
        return rc;
    }
    int rc = Run(command);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "korvanta_host: the report cannot be written: %s\n",
                     std::strerror(errno));
        return rc == kDone ? kStepFailed : rc;
    }
    return rc;
}
