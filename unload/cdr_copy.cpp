// Call-record copying: the exchange's "i*.ama" files moved, copied or appended into a dated tree of
// folders, a file last written in the first hour of a day split by the calls' start hours, and the
// export of one day's calls for the billing centre.
//
// A file is taken only once the exchange has left it unchanged for the quiet time and it ends
// with a whole call record; one that does not is left for the next call. A file is transferred
// at most once: an existing identical target counts as done; a copy that holds an earlier part
// of the exchange file is replaced by the grown file, any other existing target is a conflict
// that keeps the source. What is appended is told by a journal of the target folder, written and
// synced before and after each append, so that a crash is settled at the next call and of a file
// that grew only its new records are appended. A source is deleted only when every record of it
// reached its targets and it has not changed since it was read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cdr/cdr_record.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/win32/clock.h"
#include "platform/win32/error.h"
#include "platform/win32/file.h"
#include "platform/win32/path.h"
#include "unload/ama_manager.h"
#include "unload/ivc_record.h"

namespace {

const char kCdrKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin\\CDR Manager";
const char kDravolinKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin";
const char kAmaManagerSection[] = "AMA Manager";
const char kCdrMask[] = "i*.ama";
const char kHandler[] = "HandlerMove()";
const char kHandlerError[] = "HandlerMove():";

// The copy mode's bits.
const int kModeMove = 1;
const int kModeCopy = 2;
const int kModeDayFile = 4;
const int kModeHourFile = 8;
const int kModeAppend = kModeDayFile | kModeHourFile;
// Modes that delete an appended exchange file.
const int kModeDeletes = kModeMove | kModeHourFile;

// How long an exchange file must have been left unchanged before it is taken: the exchange may
// still be writing a newer one. Seconds, "Quiet Time" of "CDR Manager".
const int kDefaultQuietSeconds = 60;

// The split's key: "DateTimeStart" (20YYMMDDhhmmss) cut to its hour, and the piece's name ending
// after it, so that each piece is named like the hour file it is appended to.
const int kSplitKeyLength = 10;
const char kPieceHourSuffix[] = "0000";

// The journal of the target folder: what of each exchange file (and of each piece of a split)
// reached its targets. See Journal.
const char kJournalName[] = "CDRAppended.jnl";

// The columns of a call-record row the billing centre takes, in its order.
const char kExportColumns[] =
    "32|9|12|15|14|13|8|33|36|40|42|45|48|50|51|53|61|57|63|67|81|93|109|65|89|69|70|75|76|84|85";

void Log(int code, const char* operation, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
}

// Logs a failed system call on path with the system's error (errno) as code and text.
void LogSystemError(const char* path, const char* what) {
    const int error = errno != 0 ? errno : EIO;
    std::string text = std::string(what) + ": " + strerror(error);
    Log(-error, path, text.c_str());
}

// The parts of a call-record file name "%5s%4s%2s%2s%2s%2s%2s%4s": prefix, year, month, day,
// hour, minute, second and the extension with its point.
struct CdrName {
    char prefix[6];
    char year[5];
    char month[3];
    char day[3];
    char hour[3];
    char ext[5];
};

bool ParseCdrName(const char* name, CdrName& out) {
    if (name == nullptr || strlen(name) != 23 || name[19] != '.') {
        return false;
    }
    for (int i = 5; i < 19; ++i) {
        if (!isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    auto part = [name](char* to, int from, int n) {
        memcpy(to, name + from, static_cast<size_t>(n));
        to[n] = '\0';
    };
    part(out.prefix, 0, 5);
    part(out.year, 5, 4);
    part(out.month, 9, 2);
    part(out.day, 11, 2);
    part(out.hour, 13, 2);
    part(out.ext, 19, 4);
    return true;
}

// A piece of the midnight split: named like an hour file.
bool IsPieceName(const char* name) {
    CdrName parts;
    return ParseCdrName(name, parts) && memcmp(name + 15, kPieceHourSuffix, 4) == 0;
}

// Two folder texts name the same folder: their native paths, without a trailing separator,
// equal case-insensitively.
bool SameFolder(const char* a, const char* b) {
    auto folder = [](const char* text) {
        std::string path = gfNativePath(text);
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path;
    };
    return strcasecmp(folder(a).c_str(), folder(b).c_str()) == 0;
}

// True when the two files hold the same bytes.
bool SameContent(const char* a, const char* b) {
    FILE* fa = fopen(gfNativePath(a).c_str(), "rb");
    FILE* fb = fa != nullptr ? fopen(gfNativePath(b).c_str(), "rb") : nullptr;
    bool same = fa != nullptr && fb != nullptr;
    char ba[8192];
    char bb[8192];
    while (same) {
        size_t na = fread(ba, 1, sizeof ba, fa);
        size_t nb = fread(bb, 1, sizeof bb, fb);
        if (na != nb || memcmp(ba, bb, na) != 0 || ferror(fa) || ferror(fb)) {
            same = false;
        } else if (na == 0) {
            break;
        }
    }
    if (fa != nullptr) {
        fclose(fa);
    }
    if (fb != nullptr) {
        fclose(fb);
    }
    return same;
}

// The target of the file name in targetFolder by mode: the day file of the month's folder (bit
// 4), the hour file of the day's folder (bit 8), or the name itself in the day's folder. The
// path's length; -6 for a null name or one that does not fit the name pattern; -9 too long.
int MakeCDRTargetPath(const char* name, const char* targetFolder, char* result, int mode) {
    CdrName n;
    if (name == nullptr || !ParseCdrName(name, n)) {
        return -6;
    }
    char file[GF_PATH_SIZE];
    if ((mode & kModeDayFile) != 0) {
        snprintf(file, sizeof file, "%s%s%s%s%s", n.prefix, n.year, n.month, n.day, n.ext);
    } else if ((mode & kModeHourFile) != 0) {
        snprintf(file, sizeof file, "%s%s%s%s%s%s%s", n.prefix, n.year, n.month, n.day, n.hour,
                 kPieceHourSuffix, n.ext);
    } else {
        snprintf(file, sizeof file, "%s", name);
    }
    const char* parts[] = {n.prefix, n.year, n.month, (mode & kModeDayFile) != 0 ? "" : n.day,
                           file};
    int r = gfPathMaker(result, targetFolder, "");
    for (const char* p : parts) {
        if (r > 0 && *p != '\0') {
            r = gfPathMaker(result, result, p);
        }
    }
    return r;
}

// The state of a file that tells whether it changed: its size and last-write time.
struct FileState {
    unsigned long long size = 0;
    long long seconds = 0;
    long nanoseconds = 0;
};

bool operator==(const FileState& a, const FileState& b) {
    return a.size == b.size && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

// The state of the regular file path; false when there is none.
bool StatFile(const char* path, FileState& out) {
    struct stat st;
    if (stat(gfNativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    out.size = static_cast<unsigned long long>(st.st_size);
    out.seconds = static_cast<long long>(st.st_mtim.tv_sec);
    out.nanoseconds = st.st_mtim.tv_nsec;
    return true;
}

bool FolderExists(const char* folder) {
    struct stat st;
    return stat(gfNativePath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a new entry of the folder of the native path durable.
void SyncFolderOf(const std::string& native) {
    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The framing of an exchange file read record by record with the call-record reader.
struct Framing {
    int stop = 0;                  // 0 a clean end after a whole record, else the read stop
    unsigned long long whole = 0;  // the bytes of the whole records before the stop
    bool marked = false;           // mark is 0 or the end of one of those records
};

// stop: -3 a record cut short, -10 a byte that begins no record, -9 a record length that cannot
// be, or the read's own failure.
Framing ReadFraming(const char* path, unsigned long long mark) {
    Framing f;
    f.marked = mark == 0;
    CcdrRecord record;
    std::vector<char> buffer(kCdrMaxRecord);
    unsigned long position = 0;
    for (;;) {
        int r = record.ReadBuffer(path, buffer.data(), kCdrMaxRecord, position, true, "rb");
        if (r <= 0) {
            f.stop = r < 0 ? r : record.GetReadStop();
            break;
        }
        f.whole += static_cast<unsigned long long>(r);
        if (f.whole == mark) {
            f.marked = true;
        }
    }
    record.CloseCdrFile();
    return f;
}

// Copies the bytes from..to of source to the end of the open file out. False on a failure.
bool CopyRange(const char* source, unsigned long long from, unsigned long long to, int out) {
    int in = open(gfNativePath(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (unsigned long long at = from; ok && at < to;) {
        size_t want = static_cast<size_t>(std::min<unsigned long long>(buffer.size(), to - at));
        ssize_t n = pread(in, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0 && win32::WriteAll(out, buffer.data(), static_cast<size_t>(n));
        at += n > 0 ? static_cast<unsigned long long>(n) : 0;
    }
    int saved = errno;
    close(in);
    errno = saved;
    return ok;
}

// The journal of a target folder: what of each exchange file, and of each piece of a midnight
// split, reached its targets, so that a call is appended once whatever fails or crashes. Each
// step is written and synced before it is taken and after it is done; a line without its line
// end was cut by a crash or a full disk, counts for nothing and is cut off before the next line
// is written. Lines ("|"-separated, CR LF):
//   <folder>|<name>|<size>|<time>  the first <size> bytes of the file are delivered (its
//                                  last-write time, seconds since 1970, when they were)
//   ?append|<folder>|<name>|<size>|<target size>|<target>
//                                  about to append the file up to <size> to <target>, whose
//                                  size is <target size>
//   ?split|<folder>|<name>|<size>|<piece>=<size>|...
//                                  about to split the file up to <size> into the pieces of the
//                                  journal's folder, which were as listed (others were none)
//   ?abort|<folder>|<name>         the step about to be taken came to nothing
//   ?forget|<folder>|<name>        the file is deleted: nothing said of it before holds
// A step left open (a crash) is settled when the journal is opened: an append's target is cut
// back to its size before, a split's pieces to theirs. A step that cannot be settled blocks its
// file until it is.
class Journal {
  public:
    // Reads the journal of targetFolder, settles the steps left open and drops the lines of files
    // that are gone. False when it cannot be read or settled: nothing may be appended then.
    bool Open(const char* targetFolder);

    // The bytes of the file known delivered; -1 none.
    long long Delivered(const char* folder, const char* name) const {
        auto it = delivered_.find(Key(folder, name));
        return it == delivered_.end() ? -1 : static_cast<long long>(it->second.size);
    }
    bool Blocked(const char* folder, const char* name) const {
        return blocked_.count(Key(folder, name)) != 0;
    }
    // The pieces of the folder may not be appended: a split left open could not be settled.
    bool PiecesBlocked() const { return piecesBlocked_; }
    // A line could not be written: the journal no longer tells the truth, nothing more may be
    // appended or split in this call.
    bool Broken() const { return broken_; }
    const char* Path() const { return path_.GetText(); }

    bool Append(const char* folder, const char* name, unsigned long long size,
                unsigned long long targetSize, const char* target) {
        return Write("?append|" + Ident(folder, name) + "|" + std::to_string(size) + "|" +
                     std::to_string(targetSize) + "|" + target);
    }
    bool Split(const char* folder, const char* name, unsigned long long size,
               const std::vector<std::pair<std::string, unsigned long long>>& pieces) {
        std::string line = "?split|" + Ident(folder, name) + "|" + std::to_string(size);
        for (const auto& p : pieces) {
            line += "|" + p.first + "=" + std::to_string(p.second);
        }
        return Write(line);
    }
    bool Abort(const char* folder, const char* name) {
        return Write("?abort|" + Ident(folder, name));
    }
    bool Done(const char* folder, const char* name, unsigned long long size, long long seconds) {
        if (!Write(Ident(folder, name) + "|" + std::to_string(size) + "|" +
                   std::to_string(seconds))) {
            return false;
        }
        delivered_[Key(folder, name)] = {folder, name, size, seconds};
        return true;
    }
    bool Forget(const char* folder, const char* name) {
        delivered_.erase(Key(folder, name));
        return Write("?forget|" + Ident(folder, name));
    }

  private:
    struct Entry {
        std::string folder;
        std::string name;
        unsigned long long size = 0;
        long long seconds = 0;
    };
    // A step left open by a crash.
    struct OpenStep {
        std::string folder;
        std::string name;
        std::string line;
        bool split = false;
        unsigned long long targetSize = 0;
        std::string target;
        std::vector<std::pair<std::string, unsigned long long>> pieces;
    };

    static std::string Ident(const char* folder, const char* name) {
        return std::string(folder) + "|" + name;
    }
    // Folder texts that name one folder, and names of any case, give one key.
    static std::string Key(const std::string& folder, const std::string& name) {
        std::string path = gfNativePath(folder.c_str());
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        std::string key = path + "\n" + name;
        for (char& c : key) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        return key;
    }
    static bool Number(const std::string& text, unsigned long long& out) {
        if (text.empty() || text.size() > 20) {
            return false;
        }
        out = 0;
        for (char c : text) {
            if (!isdigit(static_cast<unsigned char>(c))) {
                return false;
            }
            out = out * 10 + static_cast<unsigned long long>(c - '0');
        }
        return true;
    }
    static std::vector<std::string> Fields(const std::string& line, size_t most) {
        std::vector<std::string> out;
        size_t at = 0;
        while (out.size() + 1 < most) {
            size_t bar = line.find('|', at);
            if (bar == std::string::npos) {
                break;
            }
            out.push_back(line.substr(at, bar - at));
            at = bar + 1;
        }
        out.push_back(line.substr(at));
        return out;
    }
    bool Settle(const OpenStep& step);
    bool Write(const std::string& line);
    void Compact(bool needed);

    CSString path_;
    std::string folder_;  // the target folder
    std::map<std::string, Entry> delivered_;
    std::map<std::string, std::string> blocked_;  // key: the open step's line
    bool piecesBlocked_ = false;
    bool broken_ = false;
};

// Cuts the open file fd back to its whole lines: to the end of its last line end, or to nothing
// when it has none. False when it cannot be read or cut.
bool CutToWholeLines(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    off_t end = st.st_size;
    char buffer[4096];
    while (end > 0) {
        const off_t from =
            end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
        const size_t want = static_cast<size_t>(end - from);
        ssize_t n = pread(fd, buffer, want, from);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(want)) {
            return false;
        }
        const void* last = memrchr(buffer, '\n', want);
        if (last != nullptr) {
            end = from + (static_cast<const char*>(last) - buffer) + 1;
            break;
        }
        end = from;
    }
    return end == st.st_size || ftruncate(fd, end) == 0;
}

bool Journal::Write(const std::string& text) {
    if (broken_) {
        return false;
    }
    const std::string native = gfNativePath(path_.GetText());
    bool created = false;
    int fd = open(native.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        gfPathCreate(path_.GetText(), "Can't create directory", kDravolinUnloadLog, 2);
        fd = open(native.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    const std::string line = text + "\r\n";
    // A line cut by a crash or a full disk goes first: ended, or joined to this one, its piece
    // could read as a step that was never taken, or hide this line's step.
    bool ok = fd >= 0 && CutToWholeLines(fd);
    ok = ok && win32::WriteAll(fd, line.data(), line.size()) && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0) {
        ok = false;
    }
    if (ok && created) {
        SyncFolderOf(native);
    }
    if (!ok) {
        broken_ = true;
        LogSystemError(path_.GetText(),
                       "journal not written: nothing more is appended in this call");
    }
    return ok;
}

bool Journal::Settle(const OpenStep& step) {
    if (!step.split) {
        FileState t;
        if (!StatFile(step.target.c_str(), t) || t.size <= step.targetSize) {
            if (t.size < step.targetSize) {
                Log(-9, step.target.c_str(), "shorter than before an append left open: kept");
            }
            return true;  // nothing of the append is in it
        }
        if (truncate(gfNativePath(step.target.c_str()).c_str(),
                     static_cast<off_t>(step.targetSize)) != 0) {
            Log(-5, step.target.c_str(), "an append left open cannot be cut back");
            return false;
        }
        Log(0, step.target.c_str(), "an append left open is cut back");
        return true;
    }
    bool ok = true;
    std::vector<std::string> names;
    gfAPIFindFile(
        folder_.c_str(), kCdrMask, nullptr, &names, 0, -1,
        [](const char*, const char*, void* user, const FILETIME*, int, WIN32_FIND_DATAA* data) {
            if (IsPieceName(data->cFileName)) {
                static_cast<std::vector<std::string>*>(user)->push_back(data->cFileName);
            }
            return 1;
        });
    for (const std::string& name : names) {
        char piece[GF_PATH_SIZE];
        if (gfPathMaker(piece, folder_.c_str(), name.c_str()) <= 0) {
            ok = false;
            continue;
        }
        const std::pair<std::string, unsigned long long>* before = nullptr;
        for (const auto& p : step.pieces) {
            if (strcasecmp(p.first.c_str(), name.c_str()) == 0) {
                before = &p;
            }
        }
        FileState st;
        bool settled = before != nullptr ? !StatFile(piece, st) || st.size <= before->second ||
                                               truncate(gfNativePath(piece).c_str(),
                                                        static_cast<off_t>(before->second)) == 0
                                         : DeleteFileA(piece) != FALSE;
        if (!settled) {
            Log(-5, piece, "a split left open cannot be cut back");
            ok = false;
        }
    }
    if (ok) {
        Log(0, step.name.c_str(), "a split left open is cut back");
    }
    return ok;
}

bool Journal::Open(const char* targetFolder) {
    folder_ = targetFolder;
    if (gfPathMakerStr(path_, targetFolder, kJournalName) <= 0) {
        broken_ = true;
        return false;
    }
    std::string text;
    FILE* f = fopen(gfNativePath(path_.GetText()).c_str(), "rb");
    if (f == nullptr && errno != ENOENT) {
        broken_ = true;
        Log(-5, path_.GetText(), "journal not read: nothing is appended in this call");
        return false;
    }
    if (f != nullptr) {
        char buffer[8192];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, n);
        }
        bool failed = ferror(f) != 0;
        fclose(f);
        if (failed) {
            broken_ = true;
            Log(-5, path_.GetText(), "journal not read: nothing is appended in this call");
            return false;
        }
    }
    std::map<std::string, OpenStep> open;
    size_t lines = 0;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        ++lines;
        unsigned long long size = 0;
        unsigned long long other = 0;
        if (line.compare(0, 8, "?append|") == 0) {
            std::vector<std::string> f = Fields(line.substr(8), 5);
            if (f.size() == 5 && Number(f[2], size) && Number(f[3], other)) {
                OpenStep o;
                o.folder = f[0];
                o.name = f[1];
                o.line = line;
                o.targetSize = other;
                o.target = f[4];
                open[Key(f[0], f[1])] = o;
            }
        } else if (line.compare(0, 7, "?split|") == 0) {
            std::vector<std::string> f = Fields(line.substr(7), 1000);
            if (f.size() >= 3 && Number(f[2], size)) {
                OpenStep o;
                o.folder = f[0];
                o.name = f[1];
                o.line = line;
                o.split = true;
                for (size_t i = 3; i < f.size(); ++i) {
                    size_t eq = f[i].find('=');
                    if (eq != std::string::npos && Number(f[i].substr(eq + 1), other)) {
                        o.pieces.push_back({f[i].substr(0, eq), other});
                    }
                }
                open[Key(f[0], f[1])] = o;
            }
        } else if (line.compare(0, 7, "?abort|") == 0 || line.compare(0, 8, "?forget|") == 0) {
            std::vector<std::string> f = Fields(line.substr(line[1] == 'a' ? 7 : 8), 2);
            if (f.size() == 2) {
                const std::string key = Key(f[0], f[1]);
                open.erase(key);
                if (line[1] == 'f') {
                    delivered_.erase(key);
                }
            }
        } else if (line[0] != '?') {
            std::vector<std::string> f = Fields(line, 4);
            unsigned long long seconds = 0;
            if (f.size() == 4 && Number(f[2], size) && Number(f[3], seconds)) {
                const std::string key = Key(f[0], f[1]);
                delivered_[key] = {f[0], f[1], size, static_cast<long long>(seconds)};
                open.erase(key);
            }
        }
    }
    // The steps a crash left open: each settled and closed before anything else is done.
    for (const auto& o : open) {
        if (!Settle(o.second)) {
            blocked_[o.first] = o.second.line;
            piecesBlocked_ = piecesBlocked_ || o.second.split;
        } else if (!Abort(o.second.folder.c_str(), o.second.name.c_str())) {
            return false;
        }
    }
    // Files that are gone from a folder that is there are done with.
    bool pruned = false;
    for (auto it = delivered_.begin(); it != delivered_.end();) {
        CSString path;
        if (FolderExists(it->second.folder.c_str()) &&
            gfPathMakerStr(path, it->second.folder.c_str(), it->second.name.c_str()) > 0 &&
            gfTestExist(path.GetText()) == 0) {
            it = delivered_.erase(it);
            pruned = true;
        } else {
            ++it;
        }
    }
    Compact(pruned || lines > delivered_.size() + blocked_.size());
    return true;
}

// Rewrites the journal with only what still holds (a new file renamed over it). A failure leaves
// the journal as it was, which tells the same.
void Journal::Compact(bool needed) {
    if (!needed || broken_) {
        return;
    }
    std::string text;
    for (const auto& e : delivered_) {
        text += Ident(e.second.folder.c_str(), e.second.name.c_str()) + "|" +
                std::to_string(e.second.size) + "|" + std::to_string(e.second.seconds) + "\r\n";
    }
    for (const auto& b : blocked_) {
        text += b.second + "\r\n";
    }
    const std::string native = gfNativePath(path_.GetText());
    const std::string temporary = native + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && win32::WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0) {
        ok = false;
    }
    if (ok && rename(temporary.c_str(), native.c_str()) == 0) {
        SyncFolderOf(native);
        return;
    }
    unlink(temporary.c_str());
    Log(-5, path_.GetText(), "journal not rewritten: it stays as it was");
}

// The state of one CopyCDRFile call, handed to HandlerMove for each file found.
struct CdrCopyRun {
    CAMAManager* manager = nullptr;
    const char* sourceFolder = nullptr;
    int callerMode = 0;  // the mode asked for; the manager's mode may gain bit 8 in a split
    int quietSeconds = kDefaultQuietSeconds;
    time_t now = 0;
    Journal journal;
};

// Appends the bytes from..to of source (the file name of folder) to target, the journal telling
// before and after. A failed append leaves the target as it was. 1 done, 0 failed.
int AppendJournaled(CdrCopyRun& run, const char* source, const char* folder, const char* name,
                    unsigned long long from, unsigned long long to, long long seconds,
                    const char* target) {
    Journal& journal = run.journal;
    if (journal.Broken()) {
        return 0;
    }
    if (gfPathCreate(target, "Can't create directory", kDravolinUnloadLog, 2) <= 0) {
        Log(-2, source, "File not exist");
        return 0;
    }
    const std::string native = gfNativePath(target);
    int out = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat st;
    struct stat in;
    if (out < 0 || fstat(out, &st) != 0 || !S_ISREG(st.st_mode) ||
        (stat(gfNativePath(source).c_str(), &in) == 0 && in.st_dev == st.st_dev &&
         in.st_ino == st.st_ino)) {
        LogSystemError(target, "the append's target cannot be opened");
        if (out >= 0) {
            close(out);
        }
        return 0;
    }
    const unsigned long long before = static_cast<unsigned long long>(st.st_size);
    if (!journal.Append(folder, name, to, before, target)) {
        close(out);
        return 0;
    }
    bool ok = CopyRange(source, from, to, out) && fsync(out) == 0;
    if (!ok) {
        LogSystemError(target, "append failed, the target is cut back");
        if (ftruncate(out, static_cast<off_t>(before)) != 0 || fsync(out) != 0) {
            Log(-5, target, "a failed append cannot be cut back");
            close(out);
            return 0;  // the journal's open append cuts it back at the next call
        }
    }
    if (close(out) != 0 && ok) {
        ok = false;
        if (truncate(native.c_str(), static_cast<off_t>(before)) != 0) {
            return 0;
        }
    }
    if (!ok) {
        journal.Abort(folder, name);
        return 0;
    }
    // Not delivered until the journal says so: a failure here leaves the append open, and the
    // next call cuts it back and appends again.
    return journal.Done(folder, name, to, seconds) ? 1 : 0;
}

// Deletes a delivered file unless it changed since it was read (state) or was written within the
// quiet time: the exchange may be writing it still. 1 when it is gone.
int DeleteDelivered(CdrCopyRun& run, const char* source, const char* folder, const char* name,
                    const FileState& state, bool quiet) {
    FileState now;
    if (!StatFile(source, now) || !(now == state) ||
        (quiet && run.now - now.seconds < run.quietSeconds)) {
        Log(0, source, "changed since it was read: kept, its new calls go at the next call");
        return 0;
    }
    if (!DeleteFileA(source)) {
        // The journal knows it is delivered: it is not appended again.
        gfLastErrorLog(static_cast<int>(GetLastError()), kDravolinUnloadLog, kHandlerError, source);
        return 0;
    }
    run.journal.Forget(folder, name);
    return 1;
}

// Result of TransferCDRFile: done, failed (worth a retry once the folders exist), or a conflict
// with an existing different target (never retried, never overwritten).
const int kTransferDone = 1;
const int kTransferFailed = 0;
const int kTransferConflict = -1;

// Writes the first size bytes of source into target through a new file beside it: renamed over
// target (replace), or linked to target's name, which fails when target exists. kTransferDone;
// kTransferFailed with the error (ERROR_FILE_EXISTS for an existing target).
int WriteCopy(const char* source, const char* target, unsigned long long size, bool replace) {
    const std::string native = gfNativePath(target);
    const std::string temporary = native + ".~copy";
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        SetLastError(
            static_cast<DWORD>(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED));
        return kTransferFailed;
    }
    bool ok = CopyRange(source, 0, size, out) && fsync(out) == 0;
    if (close(out) != 0) {
        ok = false;
    }
    int linked = 0;
    if (ok) {
        linked = replace ? rename(temporary.c_str(), native.c_str())
                         : link(temporary.c_str(), native.c_str());
        ok = linked == 0;
    }
    const bool exists = !ok && linked != 0 && errno == EEXIST;
    unlink(temporary.c_str());
    if (!ok) {
        SetLastError(exists ? ERROR_FILE_EXISTS : ERROR_WRITE_FAULT);
        return kTransferFailed;
    }
    SyncFolderOf(native);
    return kTransferDone;
}

// True when target holds an earlier part of source: fewer bytes, each one the same.
bool IsEarlierPart(const char* target, const char* source) {
    FileState t;
    FileState s;
    if (!StatFile(target, t) || !StatFile(source, s) || t.size >= s.size) {
        return false;
    }
    FILE* ft = fopen(gfNativePath(target).c_str(), "rb");
    FILE* fs = ft != nullptr ? fopen(gfNativePath(source).c_str(), "rb") : nullptr;
    bool same = ft != nullptr && fs != nullptr;
    char bt[8192];
    char bs[8192];
    while (same) {
        size_t nt = fread(bt, 1, sizeof bt, ft);
        if (nt == 0) {
            same = ferror(ft) == 0;
            break;
        }
        same = fread(bs, 1, nt, fs) == nt && memcmp(bt, bs, nt) == 0;
    }
    if (ft != nullptr) {
        fclose(ft);
    }
    if (fs != nullptr) {
        fclose(fs);
    }
    return same;
}

// The existing target of a copy or move: identical counts as done; in a copy, one that holds an
// earlier part of the source (the exchange wrote on after the first copy) is replaced by the
// source's whole records; anything else is a conflict.
int ExistingTarget(const char* source, const char* target, int mode, unsigned long long whole) {
    if (SameContent(source, target)) {
        return kTransferDone;
    }
    if ((mode & kModeCopy) != 0 && IsEarlierPart(target, source)) {
        if (WriteCopy(source, target, whole, true) == kTransferDone) {
            Log(0, target, "replaced by the grown exchange file");
            return kTransferDone;
        }
        LogSystemError(target, "not replaced by the grown exchange file");
        return kTransferConflict;
    }
    std::string text = std::string("target exists with other content: ") + target;
    Log(-static_cast<int>(ERROR_FILE_EXISTS), source, text.c_str());
    return kTransferConflict;
}

// One copy (bit 2: the source's whole records, whole bytes) or move (bit 1; onto an identical
// target the source is deleted).
int TransferCDRFile(const char* source, const char* target, int mode, unsigned long long whole) {
    if ((mode & (kModeCopy | kModeMove)) == 0) {
        return kTransferFailed;
    }
    int r = kTransferFailed;
    FileState existing;
    if ((mode & kModeCopy) != 0 && StatFile(target, existing)) {
        SetLastError(ERROR_FILE_EXISTS);
    } else if ((mode & kModeCopy) != 0) {
        r = WriteCopy(source, target, whole, false);
    } else if (MoveFileA(source, target)) {
        r = kTransferDone;
    }
    if (r == kTransferDone) {
        return r;
    }
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
        return kTransferFailed;
    }
    r = ExistingTarget(source, target, mode, whole);
    if (r == kTransferDone && (mode & kModeCopy) == 0 && !DeleteFileA(source)) {
        gfLastErrorLog(static_cast<int>(GetLastError()), kDravolinUnloadLog, kHandlerError, source);
        return kTransferFailed;
    }
    SetLastError(code);
    return r;
}

// TransferCDRFile, retried once the target's folders are made: the failure is logged with the
// system error, then "File not exist" when the retry fails too. 1 done, 0 failed or conflict.
int TransferWithFolders(const char* source, const char* target, int mode,
                        unsigned long long whole) {
    int r = TransferCDRFile(source, target, mode, whole);
    if (r != kTransferFailed) {
        return r == kTransferDone ? 1 : 0;
    }
    gfLastErrorLog(static_cast<int>(GetLastError()), kDravolinUnloadLog, kHandlerError, target);
    if (gfPathCreate(target, "Can't create directory", kDravolinUnloadLog, 2) <= 0) {
        return 0;
    }
    r = TransferCDRFile(source, target, mode, whole);
    if (r == kTransferFailed) {
        Log(-2, source, "File not exist");
    }
    return r == kTransferDone ? 1 : 0;
}

// The pieces of the split waiting in the target folder, with their sizes, in name order.
struct Piece {
    std::string name;
    unsigned long long size;
};

int CollectPiece(const char*, const char*, void* user, const FILETIME*, int,
                 WIN32_FIND_DATAA* data) {
    if (IsPieceName(data->cFileName)) {
        unsigned long long size =
            (static_cast<unsigned long long>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
        static_cast<std::vector<Piece>*>(user)->push_back({data->cFileName, size});
    }
    return 1;
}

std::vector<Piece> ListPieces(const char* folder) {
    std::vector<Piece> pieces;
    gfAPIFindFile(folder, kCdrMask, nullptr, &pieces, 0, -1, CollectPiece);
    return pieces;
}

// Appends what is new of every waiting piece to its target by mode (bit 8 added) and deletes
// it. True when no piece is left.
bool AppendPieces(CdrCopyRun& run, const char* folder, int mode) {
    if (run.journal.PiecesBlocked() || run.journal.Broken()) {
        return false;
    }
    bool all = true;
    for (const Piece& p : ListPieces(folder)) {
        char piece[GF_PATH_SIZE];
        char target[GF_PATH_SIZE];
        FileState state;
        if (gfPathMaker(piece, folder, p.name.c_str()) <= 0 || !StatFile(piece, state) ||
            MakeCDRTargetPath(p.name.c_str(), folder, target, mode | kModeHourFile) <= 0) {
            all = false;
            continue;
        }
        const long long delivered = run.journal.Delivered(folder, p.name.c_str());
        if (delivered > static_cast<long long>(state.size)) {
            Log(-9, piece, "shorter than what was appended of it: kept");
            all = false;
            continue;
        }
        if (delivered < static_cast<long long>(state.size) &&
            AppendJournaled(run, piece, folder, p.name.c_str(),
                            delivered > 0 ? static_cast<unsigned long long>(delivered) : 0,
                            state.size, state.seconds, target) <= 0) {
            all = false;
            continue;
        }
        if (DeleteDelivered(run, piece, folder, p.name.c_str(), state, false) <= 0) {
            all = false;
        }
    }
    return all;
}

// Splits file into the pieces of its calls' start hours in targetFolder ("<prefix><20YYMMDDhh>
// 0000<ext>", appended to when they exist). On a failure each piece is cut back to its length
// before the split (a new one is removed), so that nothing of the file stays in them. The
// records written, or negative.
int SplitCDRAtMidnight(const char* file, const char* name, const char* targetFolder,
                       const std::vector<Piece>& before) {
    CdrName n;
    if (!ParseCdrName(name, n)) {
        return -6;
    }
    CcdrRecord record;
    int column = record.FieldByName("DateTimeStart");
    char suffix[16];
    snprintf(suffix, sizeof suffix, "%s%s", kPieceHourSuffix, n.ext);
    int count = kSplitKeyLength;
    int r = record.MultiSwap(file, targetFolder, n.prefix, suffix, count, column, 3, nullptr);
    record.CloseCdrFile();
    if (r >= 0) {
        return r;
    }
    Log(r, file, "split failed, the file is kept");
    for (const Piece& p : ListPieces(targetFolder)) {
        char piece[GF_PATH_SIZE];
        if (gfPathMaker(piece, targetFolder, p.name.c_str()) <= 0) {
            continue;
        }
        const Piece* old = nullptr;
        for (const Piece& b : before) {
            if (b.name == p.name) {
                old = &b;
            }
        }
        bool restored = old != nullptr ? truncate(gfNativePath(piece).c_str(),
                                                  static_cast<off_t>(old->size)) == 0
                                       : DeleteFileA(piece) != FALSE;
        if (!restored) {
            Log(-5, piece, "piece not cut back");
        }
    }
    return r;
}

// The name of the file that holds the part of an exchange file not split before.
const char kSplitPartName[] = "CDRSplitPart.tmp";

// The midnight split of an exchange file, of its bytes from..state.size (what is new of it):
// waiting pieces first, then the split, then every piece appended by the mode with bit 8,
// which the mode keeps for the rest of the call.
int SplitAndAppend(CdrCopyRun& run, const char* source, const char* name, const FileState& state,
                   unsigned long long from) {
    CAMAManager* m = run.manager;
    const char* target = m->m_strCdrCopyFolder.GetText();
    char probe[GF_PATH_SIZE];
    if (gfPathMaker(probe, target, name) <= 0 ||
        gfPathCreate(probe, "Can't create directory", kDravolinUnloadLog, 2) <= 0) {
        return 0;
    }
    AppendPieces(run, target, m->m_nCdrCopyMode);
    if (run.journal.PiecesBlocked() || run.journal.Broken()) {
        return 0;
    }
    // Only what is new of the file is split: it goes through a file of its own.
    CSString part(source);
    if (from > 0) {
        if (gfPathMakerStr(part, target, kSplitPartName) <= 0) {
            return 0;
        }
        int out = open(gfNativePath(part.GetText()).c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = out >= 0 && CopyRange(source, from, state.size, out);
        if (out >= 0 && close(out) != 0) {
            ok = false;
        }
        if (!ok) {
            LogSystemError(part.GetText(), "the new part of the file cannot be written");
            DeleteFileA(part.GetText());
            return 0;
        }
    }
    std::vector<Piece> before = ListPieces(target);
    std::vector<std::pair<std::string, unsigned long long>> sizes;
    for (const Piece& p : before) {
        sizes.push_back({p.name, p.size});
    }
    const char* folder = run.sourceFolder;
    int r = -5;
    if (run.journal.Split(folder, name, state.size, sizes)) {
        r = SplitCDRAtMidnight(part.GetText(), name, target, before);
        if (r <= 0) {
            // Nothing of it is in the pieces (an empty file writes none): it stays as it is.
            run.journal.Abort(folder, name);
        }
    }
    if (from > 0) {
        DeleteFileA(part.GetText());
    }
    if (r <= 0 || !run.journal.Done(folder, name, state.size, state.seconds)) {
        return 0;
    }
    m->m_nCdrCopyMode |= kModeHourFile;
    bool all = AppendPieces(run, target, m->m_nCdrCopyMode);
    if (all && (run.callerMode & kModeDeletes) != 0) {
        return DeleteDelivered(run, source, folder, name, state, true);
    }
    // Its records are in their targets, or in pieces that the next call appends first.
    return all ? 1 : 0;
}

// Called for each "i*.ama" file of the source folder; user is the CdrCopyRun. 1 handled, 0 not
// (skipped or failed: the search goes on); negative for missing arguments.
//
// A file is taken only once the exchange has left it unchanged for the quiet time, and only when
// it ends cleanly after a whole record: one that does not (still being written, or broken) is
// logged and left for the next call. Of a file appended before only what is new is appended;
// a file is deleted only when all of it is delivered and it has not changed since it was read.
int HandlerMove(const char* folder, const char* /*mask*/, void* user, const FILETIME* localTime,
                int /*index*/, WIN32_FIND_DATAA* data) {
    CdrCopyRun* run = static_cast<CdrCopyRun*>(user);
    if (run == nullptr || run->manager == nullptr || folder == nullptr || data == nullptr) {
        return -6;
    }
    CAMAManager* m = run->manager;
    const char* target = m->m_strCdrCopyFolder.GetText();
    if (*target == '\0' || *folder == '\0') {
        return -3;
    }
    if ((m->m_nCdrCopyMode & (kModeMove | kModeCopy | kModeAppend)) == 0) {
        return 0;
    }
    char source[GF_PATH_SIZE];
    int r = gfPathMaker(source, folder, data->cFileName);
    if (r <= 0) {
        return r;
    }
    const char* name = data->cFileName;
    CdrName parts;
    if (!ParseCdrName(name, parts)) {
        Log(-6, source, "skipped: the name does not fit the call-record file names");
        return 0;
    }
    // The exchange may still be writing a file changed so recently.
    FileState state;
    if (!StatFile(source, state) || run->now - state.seconds < run->quietSeconds) {
        return 0;
    }
    SYSTEMTIME local;
    const bool splits = localTime != nullptr && FileTimeToSystemTime(localTime, &local) &&
                        local.wHour == 0 && !SameFolder(target, folder);
    const bool deletes = (run->callerMode & kModeDeletes) != 0;
    const bool appends = (m->m_nCdrCopyMode & kModeAppend) != 0;
    // What the journal knows of the file holds whatever the mode of this call: a file appended
    // once is never transferred whole again. Without a journal that tells the truth (logged
    // when it failed) nothing is taken.
    if (run->journal.Broken()) {
        return 0;
    }
    if (run->journal.Blocked(folder, name)) {
        Log(-5, source, "an append left open cannot be settled: kept");
        return 0;
    }
    const long long delivered = run->journal.Delivered(folder, name);
    if (delivered > static_cast<long long>(state.size)) {
        Log(-9, source, "shorter than what was appended of it: kept");
        return 0;
    }
    const bool known = delivered == static_cast<long long>(state.size);
    if (known && !deletes) {
        // Delivered before. A split file still makes the rest of the call append to hour files,
        // as when it was split.
        if (splits) {
            m->m_nCdrCopyMode |= kModeHourFile;
        }
        return 0;
    }
    const Framing framing = ReadFraming(source, delivered > 0 ? delivered : 0);
    FileState read;
    if (framing.stop != 0) {
        Log(framing.stop, source, "does not end with a whole call record: kept for the next call");
        return 0;
    }
    if (!StatFile(source, read) || !(read == state) || framing.whole != state.size) {
        return 0;  // written to while it was read
    }
    if (!framing.marked) {
        Log(-9, source, "differs from what was appended of it: kept");
        return 0;
    }
    if (known) {
        // Delivered before, kept then; what a split left waiting goes first, then the file.
        if (splits) {
            m->m_nCdrCopyMode |= kModeHourFile;
            if (!AppendPieces(*run, target, m->m_nCdrCopyMode)) {
                return 0;
            }
        }
        return DeleteDelivered(*run, source, folder, name, state, true);
    }
    const unsigned long long from = delivered > 0 ? static_cast<unsigned long long>(delivered) : 0;
    if (splits) {
        return SplitAndAppend(*run, source, name, state, from);
    }
    // A file appended in part (to an hour file, after a split of an earlier call) is finished
    // as it was begun.
    const int mode = m->m_nCdrCopyMode | (!appends && delivered >= 0 ? kModeHourFile : 0);
    char path[GF_PATH_SIZE];
    r = MakeCDRTargetPath(name, target, path, mode);
    if (r <= 0) {
        Log(r, source, target);
        return 0;
    }
    if ((mode & kModeAppend) == 0) {
        return TransferWithFolders(source, path, mode, state.size);
    }
    if (AppendJournaled(*run, source, folder, name, from, state.size, state.seconds, path) <= 0) {
        return 0;
    }
    return deletes ? DeleteDelivered(*run, source, folder, name, state, true) : 1;
}

}  // namespace

int CAMAManager::CopyCDRFile(const char* source, const char* target, int mode) {
    if (source == nullptr || target == nullptr) {
        return -6;
    }
    m_strCdrCopyFolder.Assign(target);
    m_nCdrCopyMode = mode;
    CdrCopyRun run;
    run.manager = this;
    run.sourceFolder = source;
    run.callerMode = mode;
    run.now = win32::Now();
    m_Reg.InitIntStr(HKEY_LOCAL_MACHINE, "Quiet Time", nullptr, kCdrKeyPath, run.quietSeconds);
    if (*target != '\0' && (mode & (kModeMove | kModeCopy | kModeAppend)) != 0) {
        run.journal.Open(target);
    }
    return gfAPIFindFile(source, kCdrMask, nullptr, &run, 0, -1, HandlerMove);
}

int CAMAManager::CopyCDRFileSrv() {
    CRegEditor reg;
    reg.SetOperationMode(5, nullptr);
    CSString source;
    CSString target;
    int mode = 0;
    reg.InitEditStr(HKEY_LOCAL_MACHINE, "Transfer Directory", nullptr, kCdrKeyPath, source);
    reg.InitEditStr(HKEY_LOCAL_MACHINE, "Local CDR Directory", nullptr, kCdrKeyPath, target);
    reg.InitIntStr(HKEY_LOCAL_MACHINE, "CopyCDRmode", nullptr, kCdrKeyPath, mode);
    return CopyCDRFile(source.GetText(), target.GetText(), mode);
}

namespace {

// The call records of source with CCR set, as '|'-separated export lines in target. The lines
// written, or negative.
int ExportCDRForIVC(const char* source, const char* target) {
    CcdrRecord record;
    CSString query;
    int r = record.AddQuery(query, "1", record.FieldByName("CCR"), 64);
    if (r < 0) {
        return r;
    }
    record.m_nFlags |= kCdrFlagDurationInt;
    r = record.SwapExport(source, target, "wb+", query.GetText(), 0, kExportColumns, '|', nullptr);
    record.m_nFlags &= ~kCdrFlagDurationInt;
    return r;
}

}  // namespace

int CAMAManager::ExportCDR2IVC(const SYSTEMTIME* day, const char* prefix) {
    if (day == nullptr || prefix == nullptr) {
        return -6;
    }
    CRegEditor reg;
    reg.SetOperationMode(5, nullptr);
    CSString targetFolder;
    CSString cdrFolder;
    CSString tempFolder;
    reg.InitEditStr(HKEY_LOCAL_MACHINE, "IVCTransferPath", kAmaManagerSection, kDravolinKeyPath,
                    targetFolder);
    reg.InitEditStr(HKEY_LOCAL_MACHINE, "Local CDR Directory", nullptr, kCdrKeyPath, cdrFolder);
    reg.InitEditStr(HKEY_LOCAL_MACHINE, "RAR temp path", kAmaManagerSection, kDravolinKeyPath,
                    tempFolder);

    // Without a transfer folder there is nowhere to deliver. A temporary folder that is the
    // transfer folder would have the export overwrite an unload of the same name there, and
    // the marking read and write one file. The caller logs the refusal.
    if (targetFolder.IsEmpty()) {
        return -6;
    }
    if (SameFolder(tempFolder.GetText(), targetFolder.GetText())) {
        return -9;
    }
    char tempName[32];
    snprintf(tempName, sizeof tempName, "%02d_%02d_%02d.unl", day->wDay, day->wMonth,
             day->wYear - 2000);
    CSString fileName;
    fileName.Format("%s%d%02d%02d.ama", prefix, day->wYear, day->wMonth, day->wDay);
    char year[8];
    char month[8];
    snprintf(year, sizeof year, "%04d", day->wYear);
    snprintf(month, sizeof month, "%02d", day->wMonth);
    CSString tempFile;
    CSString cdrFile(cdrFolder);
    int r = gfPathMakerStr(tempFile, tempFolder.GetText(), tempName);
    for (const char* part : {prefix, static_cast<const char*>(year),
                             static_cast<const char*>(month), fileName.GetText()}) {
        if (r > 0) {
            r = gfPathMakerStr(cdrFile, cdrFile.GetText(), part);
        }
    }
    if (r <= 0) {
        Log(r, "ExportCDR2IVC()", fileName.GetText());
        return r;
    }
    r = ExportCDRForIVC(cdrFile.GetText(), tempFile.GetText());
    Log(r, cdrFile.GetText(), targetFolder.GetText());
    if (r >= 0) {
        // The billing centre gets the marked copy only of a whole export.
        int marked = MarkSupplServices(tempFile.GetText(), targetFolder.GetText());
        if (marked < 0) {
            r = marked;
        }
    }
    DeleteFileA(tempFile.GetText());
    return r;
}
