// Call-record copying: the exchange's "i*.ama" files moved, copied or appended into a dated tree of
// folders, a file last written in the first hour of a day split by the calls' start hours, and the
// export of one day's calls for the billing centre.
//
// A file is transferred at most once: an existing identical target counts as done, a different
// one is a conflict that keeps the source; an exchange file that is appended but kept (a mode
// without deletion) is written to a journal of the target folder and never appended again; a
// source is deleted only when every record of it reached its targets.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cdr/cdr_record.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/win32/clock.h"
#include "platform/win32/error.h"
#include "platform/win32/file.h"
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

// The journal of kept exchange files already appended, in the target folder: one line
// "<source folder>|<name>|<size>|<last-write time>" each.
const char kJournalName[] = "CDRAppended.jnl";

// The columns of a call-record row the billing centre takes, in its order.
const char kExportColumns[] =
    "32|9|12|15|14|13|8|33|36|40|42|45|48|50|51|53|61|57|63|67|81|93|109|65|89|69|70|75|76|84|85";

void Log(int code, const char* operation, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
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

time_t FileTimeToTime(const FILETIME& ft) {
    unsigned long long ticks =
        (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<time_t>(ticks / 10000000ULL) - 11644473600LL;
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

// Result of TransferCDRFile: done, failed (worth a retry once the folders exist), or a conflict
// with an existing different target (never retried, never overwritten).
const int kTransferDone = 1;
const int kTransferFailed = 0;
const int kTransferConflict = -1;

// The existing target of a copy or move: identical counts as done, different is a conflict.
int ExistingTarget(const char* source, const char* target) {
    if (SameContent(source, target)) {
        return kTransferDone;
    }
    std::string text = std::string("target exists with other content: ") + target;
    Log(-static_cast<int>(ERROR_FILE_EXISTS), source, text.c_str());
    return kTransferConflict;
}

// One transfer by mode: append (bits 4, 8; a failed append leaves the target as it was), copy
// (bit 2), move (bit 1; onto an identical target the source is deleted). The source of an append
// is not deleted here.
int TransferCDRFile(const char* source, const char* target, int mode) {
    if ((mode & kModeAppend) != 0) {
        return gfAPIAddFile(source, target, 1) > 0 ? kTransferDone : kTransferFailed;
    }
    if ((mode & (kModeCopy | kModeMove)) == 0) {
        return kTransferFailed;
    }
    BOOL ok = (mode & kModeCopy) != 0 ? CopyFileA(source, target, TRUE) : MoveFileA(source, target);
    if (ok) {
        return kTransferDone;
    }
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
        return kTransferFailed;
    }
    int r = ExistingTarget(source, target);
    if (r == kTransferDone && (mode & kModeCopy) == 0 && !DeleteFileA(source)) {
        gfLastErrorLog(static_cast<int>(GetLastError()), kDravolinUnloadLog, kHandlerError, source);
        return kTransferFailed;
    }
    SetLastError(code);
    return r;
}

// TransferCDRFile, retried once the target's folders are made: the failure is logged with the
// system error, then "File not exist" when the retry fails too. 1 done, 0 failed or conflict.
int TransferWithFolders(const char* source, const char* target, int mode) {
    int r = TransferCDRFile(source, target, mode);
    if (r != kTransferFailed) {
        return r == kTransferDone ? 1 : 0;
    }
    gfLastErrorLog(static_cast<int>(GetLastError()), kDravolinUnloadLog, kHandlerError, target);
    if (gfPathCreate(target, "Can't create directory", kDravolinUnloadLog, 2) <= 0) {
        return 0;
    }
    r = TransferCDRFile(source, target, mode);
    if (r == kTransferFailed) {
        Log(-2, source, "File not exist");
    }
    return r == kTransferDone ? 1 : 0;
}

// The state of one CopyCDRFile call, handed to HandlerMove for each file found.
struct CdrCopyRun {
    CAMAManager* manager = nullptr;
    const char* sourceFolder = nullptr;
    int callerMode = 0;  // the mode asked for; the manager's mode may gain bit 8 in a split
    int quietSeconds = kDefaultQuietSeconds;
    time_t now = 0;
    CSString journal;  // the journal's path
};

std::string JournalLine(const char* folder, const char* name, const WIN32_FIND_DATAA& data) {
    unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    char numbers[64];
    snprintf(numbers, sizeof numbers, "|%llu|%lld", size,
             static_cast<long long>(FileTimeToTime(data.ftLastWriteTime)));
    return std::string(folder) + "|" + name + numbers;
}

std::vector<std::string> ReadJournal(const char* path) {
    std::vector<std::string> lines;
    FILE* f = fopen(gfNativePath(path).c_str(), "rb");
    if (f == nullptr) {
        return lines;
    }
    std::string line;
    int c = 0;
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    fclose(f);
    return lines;
}

bool Journaled(const CdrCopyRun& run, const char* name, const WIN32_FIND_DATAA& data) {
    std::string wanted = JournalLine(run.sourceFolder, name, data);
    for (const std::string& line : ReadJournal(run.journal.GetText())) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

void AddToJournal(const CdrCopyRun& run, const char* name, const WIN32_FIND_DATAA& data) {
    std::string line = JournalLine(run.sourceFolder, name, data) + "\r\n";
    gfPathCreate(run.journal.GetText(), "Can't create directory", kDravolinUnloadLog, 2);
    FILE* f = fopen(gfNativePath(run.journal.GetText()).c_str(), "ab");
    bool ok = f != nullptr && fwrite(line.data(), 1, line.size(), f) == line.size();
    if (f != nullptr && fclose(f) != 0) {
        ok = false;
    }
    if (!ok) {
        Log(-5, run.journal.GetText(), name);
    }
}

// Drops the journal's lines of this source folder whose files are gone, so it stays small.
void PruneJournal(const CdrCopyRun& run) {
    std::vector<std::string> lines = ReadJournal(run.journal.GetText());
    std::string kept;
    bool dropped = false;
    for (const std::string& line : lines) {
        size_t bar = line.find('|');
        size_t next = bar != std::string::npos ? line.find('|', bar + 1) : std::string::npos;
        if (next != std::string::npos) {
            std::string folder = line.substr(0, bar);
            std::string name = line.substr(bar + 1, next - bar - 1);
            CSString path;
            if (SameFolder(folder.c_str(), run.sourceFolder) &&
                gfPathMakerStr(path, run.sourceFolder, name.c_str()) > 0 &&
                gfTestExist(path.GetText()) == 0) {
                dropped = true;
                continue;
            }
        }
        kept += line + "\r\n";
    }
    if (!dropped) {
        return;
    }
    FILE* f = fopen(gfNativePath(run.journal.GetText()).c_str(), "wb");
    if (f == nullptr || fwrite(kept.data(), 1, kept.size(), f) != kept.size() || fclose(f) != 0) {
        Log(-5, run.journal.GetText(), "journal not written");
    }
}

// The pieces of the split waiting in the target folder, with their sizes, in name order.
struct Piece {
    std::string name;
    off_t size;
};

int CollectPiece(const char*, const char*, void* user, const FILETIME*, int,
                 WIN32_FIND_DATAA* data) {
    if (IsPieceName(data->cFileName)) {
        off_t size = static_cast<off_t>(
            (static_cast<unsigned long long>(data->nFileSizeHigh) << 32) | data->nFileSizeLow);
        static_cast<std::vector<Piece>*>(user)->push_back({data->cFileName, size});
    }
    return 1;
}

std::vector<Piece> ListPieces(const char* folder) {
    std::vector<Piece> pieces;
    gfAPIFindFile(folder, kCdrMask, nullptr, &pieces, 0, -1, CollectPiece);
    return pieces;
}

// Appends every waiting piece to its target by mode (bit 8 added) and deletes it. True when no
// piece is left.
bool AppendPieces(const char* folder, int mode) {
    bool all = true;
    for (const Piece& p : ListPieces(folder)) {
        char piece[GF_PATH_SIZE];
        char target[GF_PATH_SIZE];
        if (gfPathMaker(piece, folder, p.name.c_str()) <= 0 ||
            MakeCDRTargetPath(p.name.c_str(), folder, target, mode | kModeHourFile) <= 0 ||
            TransferWithFolders(piece, target, mode | kModeHourFile) <= 0) {
            all = false;
            continue;
        }
        if (!DeleteFileA(piece)) {
            // An appended piece left behind would be appended again: empty it at least.
            gfLastErrorLog(static_cast<int>(GetLastError()), kDravolinUnloadLog, kHandlerError,
                           piece);
            if (truncate(gfNativePath(piece).c_str(), 0) != 0) {
                all = false;
            }
        }
    }
    return all;
}

// Splits file into the pieces of its calls' start hours in targetFolder ("<prefix><20YYMMDDhh>
// 0000<ext>", appended to when they exist). On a failure each piece is cut back to its length
// before the split (a new one is removed), so that nothing of the file stays in them. The
// records written, or negative.
int SplitCDRAtMidnight(const char* file, const char* name, const char* targetFolder) {
    CdrName n;
    if (!ParseCdrName(name, n)) {
        return -6;
    }
    char probe[GF_PATH_SIZE];
    if (gfPathMaker(probe, targetFolder, name) <= 0 ||
        gfPathCreate(probe, "Can't create directory", kDravolinUnloadLog, 2) <= 0) {
        return -3;
    }
    std::vector<Piece> before = ListPieces(targetFolder);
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
        bool restored = old != nullptr ? truncate(gfNativePath(piece).c_str(), old->size) == 0
                                       : DeleteFileA(piece) != FALSE;
        if (!restored) {
            Log(-5, piece, "piece not cut back");
        }
    }
    return r;
}

// Deletes an exchange file whose records all reached their targets; one that cannot be deleted
// is journaled, so that it is not appended again. 1 when it is gone.
int DeleteDelivered(const CdrCopyRun& run, const char* source, const char* name,
                    const WIN32_FIND_DATAA& data) {
    if (DeleteFileA(source)) {
        return 1;
    }
    gfLastErrorLog(static_cast<int>(GetLastError()), kDravolinUnloadLog, kHandlerError, source);
    AddToJournal(run, name, data);
    return 0;
}

// The midnight split of an exchange file: waiting pieces first, then the split, then every
// piece appended by the mode with bit 8, which the mode keeps for the rest of the call.
int SplitAndAppend(CdrCopyRun& run, const char* source, const char* name,
                   const WIN32_FIND_DATAA& data) {
    CAMAManager* m = run.manager;
    const char* target = m->m_strCdrCopyFolder.GetText();
    AppendPieces(target, m->m_nCdrCopyMode);
    int r = SplitCDRAtMidnight(source, name, target);
    if (r < 0) {
        return 0;
    }
    m->m_nCdrCopyMode |= kModeHourFile;
    bool all = AppendPieces(target, m->m_nCdrCopyMode);
    if (r == 0) {
        return 0;  // nothing written: the file is left as it is
    }
    if (all && (run.callerMode & kModeDeletes) != 0) {
        return DeleteDelivered(run, source, name, data);
    }
    // Its records are in their targets, or in pieces that the next call appends first.
    AddToJournal(run, name, data);
    return all ? 1 : 0;
}

// Called for each "i*.ama" file of the source folder; user is the CdrCopyRun. 1 handled, 0 not
// (skipped or failed: the search goes on); negative for missing arguments.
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
    CdrName parts;
    if (!ParseCdrName(data->cFileName, parts)) {
        Log(-6, source, "skipped: the name does not fit the call-record file names");
        return 0;
    }
    // The exchange may still be writing a file changed so recently.
    if (run->now - FileTimeToTime(data->ftLastWriteTime) < run->quietSeconds) {
        return 0;
    }
    SYSTEMTIME local;
    const bool splits = localTime != nullptr && FileTimeToSystemTime(localTime, &local) &&
                        local.wHour == 0 && !SameFolder(target, folder);
    const bool deletes = (run->callerMode & kModeDeletes) != 0;
    if (((m->m_nCdrCopyMode & kModeAppend) != 0 || splits) &&
        Journaled(*run, data->cFileName, *data)) {
        // Already appended. A split file still makes the rest of the call append to hour files,
        // as when it was split; what a split left waiting goes first, then the file may go.
        if (splits) {
            m->m_nCdrCopyMode |= kModeHourFile;
        }
        if (deletes && AppendPieces(target, m->m_nCdrCopyMode)) {
            return DeleteDelivered(*run, source, data->cFileName, *data);
        }
        return 0;
    }
    if (splits) {
        return SplitAndAppend(*run, source, data->cFileName, *data);
    }
    const int mode = m->m_nCdrCopyMode;
    const bool appends = (mode & kModeAppend) != 0;

    char path[GF_PATH_SIZE];
    r = MakeCDRTargetPath(data->cFileName, target, path, mode);
    if (r <= 0) {
        Log(r, source, target);
        return 0;
    }
    if (TransferWithFolders(source, path, mode) <= 0) {
        return 0;
    }
    if (!appends) {
        return 1;
    }
    if (deletes) {
        return DeleteDelivered(*run, source, data->cFileName, *data);
    }
    AddToJournal(*run, data->cFileName, *data);
    return 1;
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
    if (*target != '\0' && gfPathMakerStr(run.journal, target, kJournalName) > 0) {
        PruneJournal(run);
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
