#include "unload/informix_doc.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/gridmoor/reg_dsn.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/stime.h"
#include "platform/win32/file.h"
#include "platform/win32/handle.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"
#include "unload/cancel_flag.h"
#include "unload/ivc_record.h"

namespace {

const char kDravolinKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin";
const char kAmaManagerSection[] = "AMA Manager";
const char kNoRegistryData[] = "Отсутствуют данные в реестре";
// The format of every date column of the statistics export.
const char kExportDateFormat[] = "%0.4d-%0.2d-%0.2d %0.2d:%0.2d";

// The row loop's result when it reached the end of the rows.
const int kEndOfRows = 100;
// Names tried for a free file name beside an existing one before giving up.
const int kMaxUniqueNames = 100000;

// The columns of the header the record set read last: the fields of its unl line.
int HeaderColumns(CSQLRecord& record) {
    CSString header;
    if (record.m_Entries.Header2Unl == nullptr || record.m_nHandle < 0 ||
        record.m_Entries.Header2Unl(record.m_nHandle, &header) < 0) {
        return 0;
    }
    int n = 0;
    for (const char* p = header.GetText(); *p != '\0'; ++p) {
        n += *p == '|';
    }
    return n;
}

void PostProgress(HWND wait, int value, int& lastPosted) {
    if (value - lastPosted > 2) {
        if (wait != nullptr && IsWindow(wait)) {
            PostMessageA(wait, WM_USER + 1, static_cast<WPARAM>(value), 0);
        }
        lastPosted = value;
    }
}

// Fetches the selected rows and writes each as one line (CR LF) to f until the end of the rows.
// A row counts as read only when the row reader gave all `columns` fields. progress turns the
// rows written before a row into the wait dialog's progress value. Result: kEndOfRows when every
// row was written, kUnloadCancelled when the cancel flag stopped the loop, else the failure's
// code (-5 a write, -8 a short row, -6 a missing operation); rows counts the rows written.
int WriteSelectedRows(CSQLRecord& record, FILE* f, char separator, int columns, HWND wait,
                      int (*progress)(int), int& rows) {
    const KestrolanEntries& e = record.m_Entries;
    if (e.Fetch == nullptr || e.NonBindRow2Unl == nullptr) {
        return -6;
    }
    const int handle = record.m_nHandle;
    CSString row;  // grows to the longest row
    int lastPosted = 0;
    rows = 0;
    for (;;) {
        if (UnloadCancelled()) {
            return kUnloadCancelled;
        }
        int r = e.Fetch(handle);
        if (r == kEndOfRows) {
            return kEndOfRows;
        }
        if (r != 0) {
            return r < 0 ? r : -r;
        }
        r = e.NonBindRow2Unl(handle, &row, separator);
        if (r < columns || r <= 0) {
            return r < 0 ? r : -8;
        }
        const size_t length = static_cast<size_t>(row.GetLength());
        if (std::fwrite(row.GetText(), 1, length, f) != length ||
            std::fwrite("\r\n", 1, 2, f) != 2) {
            return -5;
        }
        const int value = progress(rows);
        ++rows;
        PostProgress(wait, value, lastPosted);
    }
}

int AmaProgress(int rows) {
    return 2 * rows;
}

int ExportProgress(int rows) {
    return rows / 500;
}

// The isolation asked of the transaction of a delete: repeatable read (or stronger, as the driver
// gives it). The select and the delete then see the same rows on the drivers whose delete reads
// the snapshot; where a delete also meets rows committed after the select (it reads the newest
// rows), the check of its row count against the rows written refuses the commit.
const int kDeleteIsolation = 0;

// The work files beside a final file "<folder>\<name>": the rows being written, the pending mark
// of a delete whose commit is not settled yet, and the rows of a delete whose commit could not be
// settled. None of them matches "*.unl" or a statistics file's dated name (after the group's three
// characters a letter follows, never a number).
const char kWorkPrefix[] = "~tmp.";
const char kPartSuffix[] = ".part";
const char kMarkSuffix[] = ".pending";
const char kDoubtfulSuffix[] = ".doubtful";

struct WorkNames {
    CSString part;
    CSString mark;
    CSString doubtful;
};

// The folder part of path with its separator ("" for a bare name).
std::string FolderOf(const char* path) {
    const std::string text(path);
    const size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

WorkNames WorkNamesOf(const char* final) {
    const std::string folder = FolderOf(final);
    const std::string name = std::string(final).substr(folder.size());
    WorkNames n;
    n.part = (folder + kWorkPrefix + name + kPartSuffix).c_str();
    n.mark = (folder + kWorkPrefix + name + kMarkSuffix).c_str();
    n.doubtful = (folder + name + kDoubtfulSuffix).c_str();
    return n;
}

// Writes the folder's entries (a rename, a new or removed file) through to the disk.
bool SyncFolder(const char* path) {
    const std::string folder = FolderOf(path);
    const std::string native = win32::NativePath(folder.empty() ? "." : folder.c_str());
    const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool Exists(const CSString& path) {
    return gfTestExist(path.GetText()) == 1;
}

// Moves the file from to the name to, never over an existing file, and writes the folder through.
bool MoveSynced(const CSString& from, const CSString& to) {
    return MoveFileA(from.GetText(), to.GetText()) && SyncFolder(to.GetText());
}

// What a pending mark records: enough to read the window's rows again as the unload wrote them
// and to give the file its final name.
struct PendingMark {
    char kind = 'A';        // 'A' an AMA unload (date format of the document), 'S' an export
    CSString table;         // the table the rows were deleted from
    CSString timeColumn;    // its time column
    CSString fields;        // the select list
    CSString headerFields;  // the header read before the select (the list and the time column)
    CSString where;         // the condition after the window's bounds
    SYSTEMTIME from = {};   // the window's bounds
    SYSTEMTIME to = {};
    char separator = '|';
    int columns = 0;      // the fields a whole row has
    int headerBytes = 0;  // the file's text before the first row
    int rows = 0;         // the rows written
    CSString final;       // the file's final name
};

// A mark's text value: '%', CR and LF as %25, %0D, %0A, so that each value is one line.
std::string Escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '%' || *p == '\r' || *p == '\n') {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", static_cast<unsigned char>(*p));
            out += hex;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string TimeText(const SYSTEMTIME& t) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

bool ParseTime(const std::string& text, SYSTEMTIME& t) {
    unsigned v[7] = {};
    if (std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u.%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6]) != 7) {
        return false;
    }
    t = SYSTEMTIME{};
    t.wYear = static_cast<WORD>(v[0]);
    t.wMonth = static_cast<WORD>(v[1]);
    t.wDay = static_cast<WORD>(v[2]);
    t.wHour = static_cast<WORD>(v[3]);
    t.wMinute = static_cast<WORD>(v[4]);
    t.wSecond = static_cast<WORD>(v[5]);
    t.wMilliseconds = static_cast<WORD>(v[6]);
    return true;
}

// The last line of a whole mark: a mark cut by a crash lacks it.
const char kMarkEnd[] = "end";

// Writes the mark to path and through to the disk.
bool WriteMark(const PendingMark& m, const char* path) {
    std::string text;
    text += std::string("kind=") + m.kind + "\n";
    text += "table=" + Escaped(m.table.GetText()) + "\n";
    text += "column=" + Escaped(m.timeColumn.GetText()) + "\n";
    text += "fields=" + Escaped(m.fields.GetText()) + "\n";
    text += "header=" + Escaped(m.headerFields.GetText()) + "\n";
    text += "where=" + Escaped(m.where.GetText()) + "\n";
    text += "from=" + TimeText(m.from) + "\n";
    text += "to=" + TimeText(m.to) + "\n";
    text += "separator=" + std::to_string(static_cast<unsigned char>(m.separator)) + "\n";
    text += "columns=" + std::to_string(m.columns) + "\n";
    text += "headerBytes=" + std::to_string(m.headerBytes) + "\n";
    text += "rows=" + std::to_string(m.rows) + "\n";
    text += "final=" + Escaped(m.final.GetText()) + "\n";
    text += std::string(kMarkEnd) + "\n";
    FILE* f = win32::OpenFile(path, "wb");
    if (f == nullptr) {
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
                   std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    written = std::fclose(f) == 0 && written;
    return written && SyncFolder(path);
}

// Reads a whole mark: false for a missing, cut or unreadable one.
bool ReadMark(const char* path, PendingMark& m) {
    std::string text;
    if (!win32::ReadWholeFile(path, text)) {
        return false;
    }
    std::map<std::string, std::string> values;
    bool whole = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == kMarkEnd) {
            whole = true;
            break;
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = Unescaped(line.substr(eq + 1));
        }
    }
    if (!whole || values["kind"].size() != 1 || !ParseTime(values["from"], m.from) ||
        !ParseTime(values["to"], m.to)) {
        return false;
    }
    m.kind = values["kind"][0];
    m.table = values["table"].c_str();
    m.timeColumn = values["column"].c_str();
    m.fields = values["fields"].c_str();
    m.headerFields = values["header"].c_str();
    m.where = values["where"].c_str();
    m.separator = static_cast<char>(std::atoi(values["separator"].c_str()));
    m.columns = std::atoi(values["columns"].c_str());
    m.headerBytes = std::atoi(values["headerBytes"].c_str());
    m.rows = std::atoi(values["rows"].c_str());
    m.final = values["final"].c_str();
    return m.rows > 0 && !m.final.IsEmpty() && IsPlainIdentifier(m.table.GetText()) &&
           IsPlainIdentifier(m.timeColumn.GetText());
}

// The rows of a written file (its text after headerBytes), one per CR LF line. False when the
// file cannot be read or its text does not end with a whole line.
bool ReadRows(const CSString& path, int headerBytes, std::multiset<std::string>& rows) {
    std::string text;
    if (!win32::ReadWholeFile(path.GetText(), text)) {
        return false;
    }
    if (text.size() < static_cast<size_t>(headerBytes)) {
        return false;
    }
    size_t at = static_cast<size_t>(headerBytes);
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            return false;
        }
        rows.insert(text.substr(at, end - at));
        at = end + 2;
    }
    return true;
}

// Sets the date formats the rows of a mark's kind were written with.
void UseDateFormats(CSQLRecord& record, char kind, const char* amaFormat) {
    if (kind == 'S') {
        record.SetFieldsDateFormats("", kExportDateFormat);
    } else {
        record.SetFieldsDateFormats("start_time", amaFormat);
        record.SetFieldsDateFormats("end_time", amaFormat);
    }
}

// What a locking read of a pending delete's window tells of its commit.
enum class Settled {
    kCommitted,     // none of the written rows is at the source
    kNotCommitted,  // all of them are
    kSome,          // some are: the source changed otherwise, no read can tell
    kUnreadable,    // the read failed or timed out: a later read may tell
};

// True when the record set has the operations a delete needs: a transaction of its own, its
// commit and rollback, the delete's row count, and the driver's name and query time-out for the
// read that settles a commit whose outcome is unknown.
bool HasDeleteOperations(const KestrolanEntries& e) {
    return e.BeginTransaction != nullptr && e.CommitTransaction != nullptr &&
           e.RollbackTransaction != nullptr && e.GetAffectedRows != nullptr &&
           e.GetDBMSName != nullptr && e.SetQueryTimeout != nullptr;
}

// Reads the mark's window again under locks (the write lock of the database on SQLite, FOR
// UPDATE elsewhere; the read waits for a commit still in progress, at most timeout seconds) and
// compares the rows there with the written ones, as multisets.
Settled ReadWindow(CSQLRecord& record, const PendingMark& m,
                   const std::multiset<std::string>& written, const char* amaFormat, int timeout) {
    const KestrolanEntries& e = record.m_Entries;
    if (!HasDeleteOperations(e) || e.SelectWhereDate == nullptr || e.Fetch == nullptr ||
        e.NonBindRow2Unl == nullptr) {
        return Settled::kUnreadable;
    }
    CSString dbms;
    if (record.DbmsName(dbms) < 0) {
        return Settled::kUnreadable;
    }
    CSString where(m.where);
    if (strcasecmp(dbms.GetText(), "SQLite") != 0) {
        where += " FOR UPDATE";
    }
    if (record.InitSQLHeader(m.headerFields.GetText(), m.table.GetText()) < 0) {
        return Settled::kUnreadable;
    }
    UseDateFormats(record, m.kind, amaFormat);
    if (record.BeginTransaction(kDeleteIsolation) < 0) {
        return Settled::kUnreadable;
    }
    record.SetQueryTimeout(timeout);
    std::multiset<std::string> unmatched = written;
    bool read =
        e.SelectWhereDate(record.m_nHandle, m.fields.GetText(), m.table.GetText(), where.GetText(),
                          m.timeColumn.GetText(), const_cast<SYSTEMTIME*>(&m.from),
                          const_cast<SYSTEMTIME*>(&m.to)) >= 0;
    CSString row;
    while (read) {
        const int r = e.Fetch(record.m_nHandle);
        if (r == kEndOfRows) {
            break;
        }
        if (r != 0) {
            read = false;
            break;
        }
        const int fields = e.NonBindRow2Unl(record.m_nHandle, &row, m.separator);
        if (fields < m.columns || fields <= 0) {
            read = false;
            break;
        }
        auto found = unmatched.find(row.GetText());
        if (found != unmatched.end()) {
            unmatched.erase(found);
        }
    }
    record.RollbackTransaction();
    record.SetQueryTimeout(0);
    if (!read) {
        return Settled::kUnreadable;
    }
    if (unmatched.size() == written.size()) {
        return Settled::kCommitted;
    }
    return unmatched.empty() ? Settled::kNotCommitted : Settled::kSome;
}

void LogDoubtful(const CSString& path) {
    gfWriteLogItem(kDravolinUnloadLog, kUnloadDoubtful, path.GetText(),
                   "the delete's commit is not known: the rows of the file may be unloaded twice");
}

// Settles the pending mark markPath of the delete of a written file, whose commit has an outcome
// not known: committed gives the file its final name (or the first free variant of it), not
// committed removes it; otherwise the file goes by its doubtful name, and the mark stays when a
// later read may tell. The connection is opened again (reconnect) when the read fails. Result: 1
// committed (settled names the file), 0 not committed, kUnloadDoubtful (settled names the file),
// another negative code when the mark cannot be read or the file not moved (both left as they
// are).
int SettleMark(CInformixDoc& doc, const CSString& markPath, int timeout, bool reconnect,
               CSString& settled) {
    PendingMark m;
    settled = "";
    const std::string markText = markPath.GetText();
    const std::string suffix = kMarkSuffix;
    const std::string folder = FolderOf(markPath.GetText());
    const std::string name =
        markText.substr(folder.size() + std::strlen(kWorkPrefix),
                        markText.size() - folder.size() - std::strlen(kWorkPrefix) - suffix.size());
    const WorkNames work = WorkNamesOf((folder + name).c_str());
    if (!ReadMark(markPath.GetText(), m)) {
        // A mark is whole before the delete runs: a cut one was never followed by a delete.
        if (!Exists(markPath)) {
            return -2;
        }
        DeleteFileA(work.part.GetText());
        DeleteFileA(markPath.GetText());
        SyncFolder(markPath.GetText());
        return 0;
    }
    const bool inPart = Exists(work.part);
    const CSString data = inPart ? work.part : work.doubtful;
    if (!inPart && !Exists(work.doubtful)) {
        // Renamed to its final name before the mark could go.
        DeleteFileA(markPath.GetText());
        SyncFolder(markPath.GetText());
        if (Exists(m.final)) {
            settled = m.final;
            return 1;
        }
        return 0;
    }
    std::multiset<std::string> written;
    Settled state = Settled::kUnreadable;
    if (ReadRows(data, m.headerBytes, written) && static_cast<int>(written.size()) == m.rows) {
        state = ReadWindow(doc.m_Record, m, written, doc.m_strDateFormat.GetText(), timeout);
        if (state == Settled::kUnreadable && reconnect) {
            const CSString table(doc.m_strTableName);
            doc.DisConnect();
            if (doc.OpenDataBase(table.GetText()) >= 0) {
                state =
                    ReadWindow(doc.m_Record, m, written, doc.m_strDateFormat.GetText(), timeout);
            }
        }
    }
    if (state == Settled::kCommitted) {
        CSString target(m.final);
        if (Exists(target) && doc.MakeUniqueFileName(m.final.GetText(), target) < 0) {
            return -5;
        }
        if (!MoveSynced(data, target)) {
            return -5;
        }
        DeleteFileA(markPath.GetText());
        SyncFolder(markPath.GetText());
        settled = target;
        return 1;
    }
    if (state == Settled::kNotCommitted) {
        DeleteFileA(data.GetText());
        DeleteFileA(markPath.GetText());
        SyncFolder(markPath.GetText());
        return 0;
    }
    if (inPart && !MoveSynced(data, work.doubtful)) {
        return -5;
    }
    if (state == Settled::kSome) {
        // The source no longer tells: the doubt stays with the file.
        DeleteFileA(markPath.GetText());
        SyncFolder(markPath.GetText());
    }
    settled = work.doubtful;
    LogDoubtful(work.doubtful);
    return kUnloadDoubtful;
}

// The transaction that holds the select and the delete of an unload together, opened through the
// record set (the driver's own transaction; "BEGIN IMMEDIATE" on SQLite, so that a writer waits
// for the unload instead of making its delete fail). It is rolled back unless committed.
class DeleteTransaction {
  public:
    explicit DeleteTransaction(CSQLRecord& record) : m_Record(record) {}
    DeleteTransaction(const DeleteTransaction&) = delete;
    DeleteTransaction& operator=(const DeleteTransaction&) = delete;
    ~DeleteTransaction() { Rollback(); }

    int Begin() {
        const int r = m_Record.BeginTransaction(kDeleteIsolation);
        if (r < 0) {
            return r;
        }
        m_bOpen = true;
        return 0;
    }

    // Deletes the window's rows (the select's condition): the delete's result; affected takes the
    // rows it deleted (-1 when the driver gives no count).
    int Delete(const char* table, const char* where, const char* timeColumn, SYSTEMTIME* from,
               SYSTEMTIME* to, int& affected) {
        affected = -1;
        const int r = m_Record.m_Entries.DeleteWhereDate(m_Record.m_nHandle, table, where,
                                                         timeColumn, from, to);
        if (r >= 0) {
            affected = m_Record.AffectedRows();
        }
        return r;
    }

    // 0 committed; otherwise the commit's outcome is not known.
    int Commit() {
        m_bOpen = false;
        return m_Record.CommitTransaction();
    }

    void Rollback() {
        if (m_bOpen) {
            m_Record.RollbackTransaction();
            m_bOpen = false;
        }
    }

  private:
    CSQLRecord& m_Record;
    bool m_bOpen = false;
};

// The rows being written, under the work name beside the final name: removed when it goes
// without having been kept, so that nothing half-written or empty is left.
class UnlFile {
  public:
    explicit UnlFile(const char* path) : m_strPath(path) {}
    UnlFile(const UnlFile&) = delete;
    UnlFile& operator=(const UnlFile&) = delete;
    ~UnlFile() {
        if (!m_bKeep) {
            Close();
            if (m_bMade) {
                DeleteFileA(m_strPath.GetText());
            }
        }
    }

    bool Open() {
        m_pFile = win32::OpenFile(m_strPath.GetText(), "wb+");
        m_bMade = m_pFile != nullptr;
        return m_bMade;
    }
    FILE* Get() const { return m_pFile; }
    // Writes the file through to the disk and closes it: false when any of it could not be
    // written.
    bool Close() {
        if (m_pFile == nullptr) {
            return true;
        }
        const bool written =
            std::fflush(m_pFile) == 0 && std::ferror(m_pFile) == 0 && fsync(fileno(m_pFile)) == 0;
        const bool closed = std::fclose(m_pFile) == 0;
        m_pFile = nullptr;
        return written && closed;
    }
    // The file stays on disk (under the name it goes by now).
    void Keep() { m_bKeep = true; }
    // Renames the closed file to path, never over an existing file; the file then goes by the
    // new name. False when it cannot be renamed.
    bool Rename(const char* path) {
        if (!MoveSynced(m_strPath, path)) {
            return false;
        }
        m_strPath = path;
        return true;
    }

  private:
    CSString m_strPath;
    FILE* m_pFile = nullptr;
    bool m_bMade = false;
    bool m_bKeep = false;
};

// Opens the transaction of a delete (del) and selects the rows of table whose timeColumn lies in
// from..to. The select's result (-6 without the operation), or the transaction's failure (logged).
int BeginSelect(CSQLRecord& record, DeleteTransaction& transaction, bool del, const char* fields,
                const char* table, const char* where, const char* timeColumn, SYSTEMTIME* from,
                SYSTEMTIME* to) {
    const KestrolanEntries& e = record.m_Entries;
    if (e.SelectWhereDate == nullptr) {
        return -6;
    }
    if (del && e.DeleteWhereDate != nullptr) {
        int r = transaction.Begin();
        if (r < 0) {
            gfWriteLogItem(kDravolinUnloadLog, r, "BeginTransaction()",
                           "the database gives no transaction for the delete: nothing unloaded");
            return r;
        }
    }
    return e.SelectWhereDate(record.m_nHandle, fields, table, where, timeColumn, from, to);
}

// Writes the selected rows to out (WriteSelectedRows) and writes it through; without a delete
// the file then takes its final name. With del the pending mark goes beside it, the window's rows
// are deleted (exactly as many as were written, else the transaction is rolled back) and
// committed, and the file takes its final name; a commit whose outcome is not known is settled
// at once (SettleMark). Whatever fails before the commit leaves no file and deletes nothing; so
// does a window without rows. Result: the rows written, 0 for none, kUnloadDoubtful (file names
// the doubtful file), or the negative code.
int WriteAndDelete(CInformixDoc& doc, DeleteTransaction& transaction, UnlFile& out,
                   PendingMark& mark, HWND wait, int (*progress)(int), bool del, int settleTimeout,
                   CSString& file) {
    CSQLRecord& record = doc.m_Record;
    int rows = 0;
    int r =
        WriteSelectedRows(record, out.Get(), mark.separator, mark.columns, wait, progress, rows);
    if (r != kEndOfRows) {
        return r;
    }
    if (!out.Close()) {
        return -5;
    }
    if (UnloadCancelled()) {
        return kUnloadCancelled;
    }
    if (rows == 0) {
        return 0;
    }
    const char* table = mark.table.GetText();
    if (!del || record.m_Entries.DeleteWhereDate == nullptr) {
        if (!out.Rename(mark.final.GetText())) {
            return -5;
        }
        out.Keep();
        return rows;
    }
    mark.rows = rows;
    if (Exists(mark.final)) {
        // The file could not take its name after the commit: nothing is deleted.
        return -5;
    }
    const WorkNames work = WorkNamesOf(mark.final.GetText());
    if (!WriteMark(mark, work.mark.GetText())) {
        DeleteFileA(work.mark.GetText());
        return -5;
    }
    int deleted = -1;
    r = transaction.Delete(table, mark.where.GetText(), mark.timeColumn.GetText(), &mark.from,
                           &mark.to, deleted);
    if (r < 0 || deleted != rows) {
        transaction.Rollback();
        DeleteFileA(work.mark.GetText());
        if (r < 0) {
            gfWriteLogItem(kDravolinUnloadLog, r, "DeleteWhereDate()", table);
            return r;
        }
        // Another count than the rows written: the fetch ended early, or the delete met rows
        // that the select did not see.
        CSString text;
        text.Format("%s: %d rows written, the delete met %d; rolled back", table, rows, deleted);
        gfWriteLogItem(kDravolinUnloadLog, kUnloadCountMismatch, "DeleteWhereDate()",
                       text.GetText());
        return kUnloadCountMismatch;
    }
    r = transaction.Commit();
    if (r == 0) {
        out.Keep();
        if (!out.Rename(mark.final.GetText())) {
            // The rows are deleted and in the file: the mark stays, the next run gives the file
            // its name.
            gfWriteLogItem(kDravolinUnloadLog, -5, "AMAUnload(): rename", mark.final.GetText());
            return -5;
        }
        DeleteFileA(work.mark.GetText());
        SyncFolder(work.mark.GetText());
        return rows;
    }
    gfWriteLogItem(kDravolinUnloadLog, r, "CommitTransaction()", table);
    out.Keep();
    CSString settled;
    const int s = SettleMark(doc, work.mark, settleTimeout, true, settled);
    if (s == 1) {
        file = settled;
        return rows;
    }
    if (s == 0) {
        return r < 0 ? r : -r;
    }
    if (s == kUnloadDoubtful) {
        file = settled;
    }
    return s;
}

}  // namespace

bool ListNames(const char* list, const char* column) {
    const size_t length = std::strlen(column);
    const char* p = list;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != ',') {
            ++p;
        }
        const char* end = p;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t')) {
            --end;
        }
        const size_t n = static_cast<size_t>(end - start);
        if (n == 1 && *start == '*') {
            return true;
        }
        if (n >= length && strncasecmp(end - length, column, length) == 0 &&
            (n == length || end[-static_cast<long>(length) - 1] == '.')) {
            return true;
        }
        if (*p == ',') {
            ++p;
        }
    }
    return false;
}

CInformixDoc::~CInformixDoc() {
    SetUnloadCancel(true);
}

int CInformixDoc::OpenDataBase(const char* table) {
    SetLogDir("Log\\SQLlog.txt");
    CSString text;
    int r = gfGetRegDSN(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix", text, nullptr);
    if (r < 0) {
        gfLastErrorLog(r, kDravolinUnloadLog, "CInformixDoc::OpenDataBase()", kNoRegistryData);
        return r;
    }
    // The connection text may hold a password: only the code is logged.
    r = DriverConnect(text.GetText(), 2);
    if (r < 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, "CInformixDoc::OpenDataBase()", nullptr);
    }
    m_strTableName = table != nullptr ? table : "";
    return r;
}

int CInformixDoc::AMAUnload(const char* table, SYSTEMTIME* from, SYSTEMTIME* to, const char* folder,
                            CSString& file, const char* fields, const char* where,
                            const char* format, HWND wait, bool del, char separator,
                            const UnloadTargets* targets) {
    if (UnloadCancelled()) {
        return kUnloadCancelled;
    }
    if (table == nullptr || from == nullptr || to == nullptr || folder == nullptr ||
        fields == nullptr || where == nullptr || format == nullptr) {
        return -6;
    }
    if (*folder == '\0') {
        // Without a folder the file would land in the working folder.
        gfWriteLogItem(kDravolinUnloadLog, -6, "AMAUnload()", "the folder is empty");
        return -6;
    }
    if (!IsPlainIdentifier(table)) {
        gfWriteLogItem(kDravolinUnloadLog, -6, "AMAUnload()", "AMA table is not a plain name");
        return -6;
    }

    m_SettledFiles.clear();
    // The file of the window's end, or its first free variant.
    CSString name;
    int r = CSTime(*to).Format(name, separator == '|' ? "%d_%m_%y.unl" : format);
    if (r < 0) {
        return r;
    }
    CSString wanted;
    r = gfPathMakerStr(wanted, folder, name.GetText());
    if (r < 0) {
        return r;
    }
    file = wanted;
    r = gfPathCreate(wanted.GetText(), "AMAUnload()", kDravolinUnloadLog, 2);
    if (r <= 0) {
        return r < 0 ? r : -6;
    }

    CRegEditor reg;
    reg.SetOperationMode(5, nullptr);
    CSString timeField;
    r = reg.InitEditStr(HKEY_LOCAL_MACHINE, "AMA time field", kAmaManagerSection, kDravolinKeyPath,
                        timeField);
    if (r < 0) {
        gfLastErrorLog(r, kDravolinUnloadLog, kNoRegistryData, reg.GetErrorText());
        return r;
    }
    if (!IsPlainIdentifier(timeField.GetText())) {
        gfWriteLogItem(kDravolinUnloadLog, -6, "AMAUnload()", "AMA time field is not a plain name");
        return -6;
    }
    if (del && m_Record.m_Entries.DeleteWhereDate != nullptr &&
        !HasDeleteOperations(m_Record.m_Entries)) {
        gfWriteLogItem(kDravolinUnloadLog, -6, "AMAUnload()",
                       "the database library lacks the transaction operations of a delete");
        return -6;
    }

    r = OpenDataBase(table);
    if (r < 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, "AMAUnload()", table);
        DisConnect();
        return r;
    }
    // A run that was stopped before its files were settled goes first: its rows may be the ones
    // this window selects.
    SettlePending(wanted.GetText());
    r = MakeUniqueFileName(wanted.GetText(), file, targets);
    if (r < 0) {
        DisConnect();
        return r;
    }
    const WorkNames work = WorkNamesOf(file.GetText());
    if (Exists(work.mark)) {
        // An unsettled unload holds the name: a file of this name could double its rows.
        gfWriteLogItem(kDravolinUnloadLog, -5, "AMAUnload(): an unsettled unload holds the name",
                       file.GetText());
        DisConnect();
        return -5;
    }
    {
        // The header names the time column, which the select looks up in it, also when the field
        // list lacks it; the select keeps the list as it is, so its rows then have one field less
        // than the header.
        CSString headerFields(fields);
        int extra = 0;
        if (!ListNames(fields, timeField.GetText())) {
            headerFields += ",";
            headerFields += timeField;
            extra = 1;
        }
        r = m_Record.InitSQLHeader(headerFields.GetText(), m_strTableName.GetText());
        if (r < 0) {
            gfWriteLogItem(kDravolinUnloadLog, r, "InitSQLHeader()", table);
            DisConnect();
            return r;
        }
        PendingMark mark;
        mark.kind = 'A';
        mark.table = m_strTableName;
        mark.timeColumn = timeField;
        mark.fields = fields;
        mark.headerFields = headerFields;
        mark.where = where;
        mark.from = *from;
        mark.to = *to;
        mark.separator = separator;
        mark.columns = HeaderColumns(m_Record) - extra;
        mark.final = file;
        // The record set keeps the last format it was given, also another caller's.
        UseDateFormats(m_Record, 'A', m_strDateFormat.GetText());

        DeleteTransaction transaction(m_Record);
        r = BeginSelect(m_Record, transaction, del, fields, m_strTableName.GetText(), where,
                        timeField.GetText(), from, to);
        UnlFile out(work.part.GetText());
        if (r < 0) {
            gfWriteLogItem(kDravolinUnloadLog, r, "SelectWhereDate()", table);
        } else if (!out.Open()) {
            r = -5;
        } else {
            gfWriteLogItem(kDravolinUnloadLog, r, "AMA unloading...", file.GetText());
            if (wait != nullptr && IsWindow(wait)) {
                SetWindowTextA(wait, "AMA unloading...");
                PostMessageA(wait, WM_USER + 1, 0, 0);
                SetOwner(wait);
            }
            r = WriteAndDelete(*this, transaction, out, mark, wait, AmaProgress, del,
                               m_nSettleTimeout, file);
        }
        transaction.Rollback();
    }
    DisConnect();
    return r;
}

int CInformixDoc::SettlePending(const char* path) {
    const std::string folder = FolderOf(path);
    int result = 0;
    // The marks first: a work file they cover is theirs to settle.
    WIN32_FIND_DATAA found;
    std::vector<std::string> marks;
    std::vector<std::string> parts;
    for (int pass = 0; pass < 2; ++pass) {
        const std::string mask =
            folder + kWorkPrefix + "*" + (pass == 0 ? kMarkSuffix : kPartSuffix);
        HANDLE h = FindFirstFileA(mask.c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) {
            continue;
        }
        do {
            (pass == 0 ? marks : parts).push_back(folder + found.cFileName);
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    if (!marks.empty() && !HasDeleteOperations(m_Record.m_Entries)) {
        // Without them no mark can be settled: each stays as it is.
        gfWriteLogItem(kDravolinUnloadLog, -6, "settle",
                       "the database library lacks the transaction operations of a delete");
        marks.clear();
        result = -6;
    }
    for (const std::string& mark : marks) {
        CSString settled;
        const int r = SettleMark(*this, mark.c_str(), m_nSettleTimeout, false, settled);
        if (r == 1) {
            gfWriteLogItem(kDravolinUnloadLog, 0, "settled: the delete was committed",
                           settled.GetText());
            m_SettledFiles.push_back(settled.GetText());
        } else if (r == 0) {
            gfWriteLogItem(kDravolinUnloadLog, 0, "settled: the delete was not committed",
                           mark.c_str());
        } else if (r != kUnloadDoubtful) {
            gfWriteLogItem(kDravolinUnloadLog, r, "settle", mark.c_str());
        }
        if (r < 0 && result == 0) {
            result = r;
        }
    }
    // Files of a run stopped before its delete: their rows are still at the source.
    for (const std::string& part : parts) {
        const std::string stem = part.substr(0, part.size() - std::strlen(kPartSuffix));
        if (gfTestExist((stem + kMarkSuffix).c_str()) == 0) {
            DeleteFileA(part.c_str());
            gfWriteLogItem(kDravolinUnloadLog, 0, "removed the leftover of a stopped unload",
                           part.c_str());
        }
    }
    return result;
}

int CInformixDoc::ExportWhereDate(const char* fields, const char* header, const char* path,
                                  const char* where, const char* timeColumn, SYSTEMTIME* from,
                                  SYSTEMTIME* to, bool del, HWND wait, const char* keepAs) {
    if (fields == nullptr || path == nullptr || *path == '\0' || timeColumn == nullptr ||
        from == nullptr || to == nullptr) {
        return -6;
    }
    if (!IsPlainIdentifier(timeColumn) || !IsPlainIdentifier(m_strTableName.GetText())) {
        gfWriteLogItem(kDravolinUnloadLog, -6, "ExportWhereDate()",
                       "the table or the time column is not a plain name");
        return -6;
    }
    if (UnloadCancelled()) {
        return kUnloadCancelled;
    }
    if (del && m_Record.m_Entries.DeleteWhereDate != nullptr &&
        !HasDeleteOperations(m_Record.m_Entries)) {
        gfWriteLogItem(kDravolinUnloadLog, -6, "ExportWhereDate()",
                       "the database library lacks the transaction operations of a delete");
        return -6;
    }
    PendingMark mark;
    mark.kind = 'S';
    mark.table = m_strTableName;
    mark.timeColumn = timeColumn;
    mark.fields = fields;
    mark.headerFields = fields;
    if (!ListNames(fields, timeColumn)) {
        mark.headerFields += ",";
        mark.headerFields += timeColumn;
    }
    mark.where = where != nullptr ? where : "";
    mark.from = *from;
    mark.to = *to;
    mark.separator = '|';
    // The caller read the header of the select list, with the time column added when the list
    // lacks it: the rows have the list's fields.
    mark.columns = HeaderColumns(m_Record) - (ListNames(fields, timeColumn) ? 0 : 1);
    mark.final = keepAs != nullptr ? keepAs : path;
    mark.headerBytes = header != nullptr ? static_cast<int>(std::strlen(header)) : 0;

    UnlFile out(WorkNamesOf(mark.final.GetText()).part.GetText());
    if (!out.Open()) {
        return -5;
    }
    const size_t length = static_cast<size_t>(mark.headerBytes);
    if (std::fwrite(header != nullptr ? header : "", 1, length, out.Get()) != length) {
        return -5;
    }
    UseDateFormats(m_Record, 'S', kExportDateFormat);
    DeleteTransaction transaction(m_Record);
    int r = BeginSelect(m_Record, transaction, del, fields, m_strTableName.GetText(),
                        mark.where.GetText(), timeColumn, from, to);
    if (r < 0) {
        return -64;
    }
    CSString file;
    return WriteAndDelete(*this, transaction, out, mark, wait, ExportProgress, del,
                          m_nSettleTimeout, file);
}

void DatedFolderOf(const char* name, const char* base, CSString& folder) {
    int day = 0;
    int month = 0;
    int year = 0;
    sscanf(name != nullptr ? name : "", "%d_%d_%d", &day, &month, &year);
    folder.Format("%s\\%.2d_%.2d\\", base != nullptr ? base : "", year, month);
}

namespace {

// 1 when the file of the name fname + ext exists in the dated folder of base, 0 when not (or
// when there is no base), negative when its path does not fit.
int ExistsInDatedFolder(const char* base, const char* fname, const char* ext) {
    if (base == nullptr || *base == '\0') {
        return 0;
    }
    CSString folder;
    DatedFolderOf(fname, base, folder);
    CSString name(fname);
    name += ext != nullptr ? ext : "";
    CSString path;
    int r = gfPathMakerStr(path, folder.GetText(), name.GetText());
    return r < 0 ? r : gfTestExist(path.GetText());
}

// 1 when the unl file path, its archive or its copy (targets) exists, 0 when none does.
int NameTaken(const char* path, const UnloadTargets* targets) {
    int r = gfTestExist(path);
    if (r != 0 || targets == nullptr) {
        return r;
    }
    char fname[GF_MAX_FNAME];
    char ext[GF_MAX_EXT];
    r = gfSplitPath(path, nullptr, nullptr, fname, ext);
    if (r < 0) {
        return r;
    }
    r = ExistsInDatedFolder(targets->backupFolder, fname, targets->archiveExt);
    return r != 0 ? r : ExistsInDatedFolder(targets->copyFolder, fname, ext);
}

}  // namespace

int CInformixDoc::MakeUniqueFileName(const char* path, CSString& result,
                                     const UnloadTargets* targets) {
    if (path == nullptr || *path == '\0') {
        return -6;
    }
    int r = NameTaken(path, targets);
    if (r < 0) {
        return r;
    }
    if (r == 0) {
        result = path;
        return 0;
    }
    char drive[GF_MAX_DRIVE];
    char dir[GF_MAX_DIR];
    char fname[GF_MAX_FNAME];
    char ext[GF_MAX_EXT];
    r = gfSplitPath(path, drive, dir, fname, ext);
    if (r < 0) {
        return r;
    }
    CSString candidate;
    for (int n = 0; n < kMaxUniqueNames; ++n) {
        candidate.Format("%s%s%s_%d%s", drive, dir, fname, n, ext);
        if (candidate.GetLength() >= GF_PATH_SIZE) {
            return -9;  // a longer name would not fit a path
        }
        r = NameTaken(candidate.GetText(), targets);
        if (r < 0) {
            return r;
        }
        if (r == 0) {
            result = candidate;
            return n;
        }
    }
    return -7;
}
