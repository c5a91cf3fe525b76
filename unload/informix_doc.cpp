#include "unload/informix_doc.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/gridmoor/reg_dsn.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/stime.h"
#include "platform/win32/file.h"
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

// The transaction that holds the select and the delete of an unload together: the delete sees
// the rows the select saw and none that another connection inserted in between, so it removes
// only rows that were written. The record set has no transaction operation of its own: the
// statements go as texts, the first one the driver accepts (the standard form; SQLite's, whose
// transactions are serializable, and IMMEDIATE so that a writer waits for the unload instead of
// making its delete fail).
class DeleteTransaction {
  public:
    explicit DeleteTransaction(CSQLRecord& record) : m_Record(record) {}
    DeleteTransaction(const DeleteTransaction&) = delete;
    DeleteTransaction& operator=(const DeleteTransaction&) = delete;
    ~DeleteTransaction() { Rollback(); }

    int Begin() {
        static const char* const kBegin[] = {"START TRANSACTION ISOLATION LEVEL REPEATABLE READ",
                                             "BEGIN IMMEDIATE"};
        int r = -6;
        for (const char* text : kBegin) {
            r = m_Record.NextSQLExecute(text);
            if (r >= 0) {
                m_bOpen = true;
                return 0;
            }
        }
        return r;
    }

    // Deletes the window's rows (the select's condition) and commits: 0, or the failure's code
    // after a rollback.
    int DeleteAndCommit(const char* table, const char* where, const char* timeColumn,
                        SYSTEMTIME* from, SYSTEMTIME* to) {
        int r = m_Record.m_Entries.DeleteWhereDate(m_Record.m_nHandle, table, where, timeColumn,
                                                   from, to);
        if (r < 0) {
            Rollback();
            return r;
        }
        r = m_Record.NextSQLExecute("COMMIT");
        if (r < 0) {
            Rollback();
            return r;
        }
        m_bOpen = false;
        return 0;
    }

    void Rollback() {
        if (m_bOpen) {
            m_Record.NextSQLExecute("ROLLBACK");
            m_bOpen = false;
        }
    }

  private:
    CSQLRecord& m_Record;
    bool m_bOpen = false;
};

// The unl file being written: removed when it goes without having been kept, so that nothing
// half-written or empty looks like a good unload.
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
    // Flushes and closes the file: false when any of it could not be written.
    bool Close() {
        if (m_pFile == nullptr) {
            return true;
        }
        const bool written = std::fflush(m_pFile) == 0 && std::ferror(m_pFile) == 0;
        const bool closed = std::fclose(m_pFile) == 0;
        m_pFile = nullptr;
        return written && closed;
    }
    void Keep() { m_bKeep = true; }
    // Renames the closed file to path, never over an existing file; the file then goes by the
    // new name. False when it cannot be renamed.
    bool Rename(const char* path) {
        if (!MoveFileA(m_strPath.GetText(), path)) {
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
// from..to. The select's result (-6 without the operation), or the transaction's failure.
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
            return r;
        }
    }
    return e.SelectWhereDate(record.m_nHandle, fields, table, where, timeColumn, from, to);
}

// Writes the selected rows to out (WriteSelectedRows), closes it, renames it to keepAs when given
// and, with del, deletes the rows of the select's condition in its transaction. A failure, a
// cancel, a rename or a delete that cannot be completed leaves no file and deletes nothing; so
// does a window without rows. Result: the rows written, 0 for none, or the negative code.
int WriteAndDelete(CSQLRecord& record, DeleteTransaction& transaction, UnlFile& out, char separator,
                   int columns, HWND wait, int (*progress)(int), bool del, const char* table,
                   const char* where, const char* timeColumn, SYSTEMTIME* from, SYSTEMTIME* to,
                   const char* keepAs = nullptr) {
    int rows = 0;
    int r = WriteSelectedRows(record, out.Get(), separator, columns, wait, progress, rows);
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
    if (keepAs != nullptr && !out.Rename(keepAs)) {
        return -5;
    }
    if (del && record.m_Entries.DeleteWhereDate != nullptr) {
        r = transaction.DeleteAndCommit(table, where, timeColumn, from, to);
        if (r < 0) {
            gfWriteLogItem(kDravolinUnloadLog, r, "DeleteWhereDate()", table);
            return r;
        }
    }
    out.Keep();
    return rows;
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
                            const char* format, HWND wait, bool del, char separator) {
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
    r = MakeUniqueFileName(wanted.GetText(), file);
    if (r < 0) {
        return r;
    }
    r = gfPathCreate(file.GetText(), "AMAUnload()", kDravolinUnloadLog, 2);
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

    UnlFile out(file.GetText());
    if (!out.Open()) {
        return -5;
    }
    r = OpenDataBase(table);
    if (r < 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, "AMAUnload()", table);
        DisConnect();
        return r;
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
        const int columns = HeaderColumns(m_Record) - extra;
        // The record set keeps the last format it was given, also another caller's.
        m_Record.SetFieldsDateFormats("start_time", m_strDateFormat.GetText());
        m_Record.SetFieldsDateFormats("end_time", m_strDateFormat.GetText());

        DeleteTransaction transaction(m_Record);
        r = BeginSelect(m_Record, transaction, del, fields, m_strTableName.GetText(), where,
                        timeField.GetText(), from, to);
        if (r < 0) {
            gfWriteLogItem(kDravolinUnloadLog, r, "SelectWhereDate()", table);
        } else {
            gfWriteLogItem(kDravolinUnloadLog, r, "AMA unloading...", file.GetText());
            if (wait != nullptr && IsWindow(wait)) {
                SetWindowTextA(wait, "AMA unloading...");
                PostMessageA(wait, WM_USER + 1, 0, 0);
                SetOwner(wait);
            }
            r = WriteAndDelete(m_Record, transaction, out, separator, columns, wait, AmaProgress,
                               del, m_strTableName.GetText(), where, timeField.GetText(), from, to);
        }
        transaction.Rollback();
    }
    DisConnect();
    return r;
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
    UnlFile out(path);
    if (!out.Open()) {
        return -5;
    }
    const size_t length = header != nullptr ? std::strlen(header) : 0;
    if (std::fwrite(header != nullptr ? header : "", 1, length, out.Get()) != length) {
        return -5;
    }
    // The caller read the header of the select list, with the time column added when the list
    // lacks it: the rows have the list's fields.
    const int columns = HeaderColumns(m_Record) - (ListNames(fields, timeColumn) ? 0 : 1);
    m_Record.SetFieldsDateFormats("", kExportDateFormat);
    DeleteTransaction transaction(m_Record);
    int r = BeginSelect(m_Record, transaction, del, fields, m_strTableName.GetText(),
                        where != nullptr ? where : "", timeColumn, from, to);
    if (r < 0) {
        return -64;
    }
    return WriteAndDelete(m_Record, transaction, out, '|', columns, wait, ExportProgress, del,
                          m_strTableName.GetText(), where != nullptr ? where : "", timeColumn, from,
                          to, keepAs);
}

int CInformixDoc::MakeUniqueFileName(const char* path, CSString& result) {
    if (path == nullptr || *path == '\0') {
        return -6;
    }
    int r = gfTestExist(path);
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
        r = gfTestExist(candidate.GetText());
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
