// CSQLTable: a table over one record set of the Kestrolan library, the template over CSQLRecord
// and CSQLFile.
//
// The SQL record holds the record set's integer handle and a copy of the library's entry points
// (gfKestrolanEntries), each called with the handle first. A null entry is a missing operation:
// the step that needs it fails with -6. The table owns one record set from its first use (the
// first operation that needs a handle calls InitSQL) until Free or destruction, which disconnect
// it, give it back with ExitSQL and forget the handle; the next use then opens a record set of its
// own. Disconnecting (DisConnect) keeps the record set and its handle.
//
// Connection texts may hold a password: they are handed to the record set and never logged.
#pragma once

#include <string>
#include <vector>

#include "framework/table.h"
#include "platform/gridmoor/export.h"
#include "platform/gridmoor/kestrolan_entries.h"
#include "platform/gridmoor/record.h"
#include "platform/gridmoor/table_file.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

class GRIDMOOR_API CSQLRecord : public CRecord {
  public:
    int m_nHandle = -1;          // the record set; -1 none yet
    KestrolanEntries m_Entries;  // the record-set operations; a null entry is missing
    int m_nFramePos = -1;        // position in the frame of results; -1 the frame is empty
    // The frame of results: the rows of the last load, each as '|' text ("a|b|").
    std::vector<std::string> m_Rows;
    CSString m_strLogDir;     // the statement log handed to every record set this record opens
    HWND m_hOwner = nullptr;  // the owner window handed likewise

    // The entries of the loaded library (all null when it cannot be loaded).
    CSQLRecord();
    // A copy has the same entries, log and owner but no record set of its own yet.
    CSQLRecord(const CSQLRecord& other);
    CSQLRecord& operator=(const CSQLRecord& other);
    ~CSQLRecord() override;

    // Slot 3: the record set disconnected, given back (ExitSQL) and forgotten; the record's own
    // buffers released. 0.
    int Free() override;

    // The record set's handle, opened (InitSQL, then the log and owner) when there is none yet:
    // the handle (0 or more), or -6 when InitSQL is missing or fails.
    int Handle();
    // The record set's statement log and owner window: kept for later record sets and handed to
    // the current one. The record set's result, or 0 when none is open yet.
    int SetLogDir(const char* name);
    int SetOwner(HWND owner);
    // The column header of columns ("*" or a comma list; null "*") of table, read without rows.
    int InitSQLHeader(const char* columns, const char* table);
    // The timestamp format of column (every column when null or empty) for the rows read next.
    int SetFieldsDateFormats(const char* column, const char* format);
    // Executes text on the record set: bind true binds the result's columns.
    int ExecuteSQL(const char* text, bool bind);
    // Executes the next statement on the open connection (no bind).
    int NextSQLExecute(const char* text);
    // The transaction of the record set's connection (level: the least ODBC SQL_TXN_* isolation,
    // 0 repeatable read), the rows the last change touched, the database's product name and the
    // statements' time-out in seconds. The record set's result; -6 when the entry is missing or
    // no record set is open.
    int BeginTransaction(int level = 0);
    int CommitTransaction();
    int RollbackTransaction();
    int AffectedRows();
    int DbmsName(CSString& out);
    int SetQueryTimeout(int seconds);
    // Runs query (a SELECT's condition) on the current table. Result of the execution.
    int ExecQuery(const char* query);
    // Applies the edit log's rows of text to table (insert, update, delete by the key columns
    // a, b, c). Result of the record-set operation.
    int Apply(const char* text, const char* table, int a, int b, int c);
    // Row i of the frame of results, its length in length; null when the frame lacks it or is
    // marked empty.
    const char* GetFromFrame(unsigned& length, int i);

    // The fields of a row of the frame ('|' text).
    // Slot 16: the column's length in row when it is longer than 30, so a long field has room.
    int GetMaxFieldSize(const char* row, int column) override;
    // Slot 84: field column of row: pointer, offset and length; null when there is none.
    const char* GetBinField(const char* row, int column, unsigned& offset,
                            unsigned& length) const override;
    // Slot 86: field column of row into out. Its length; -6 null argument; -8 no such field or
    // out too small.
    int GetStrField(const char* row, int column, char* out, int size) override;
};

class GRIDMOOR_API CSQLFile : public CTableFile {
  public:
    CSQLFile() {}
    ~CSQLFile() override {}
};

// The template's instance is compiled once, here, with its type information exported.
extern template class CTable<CSQLRecord, CSQLFile>;

class GRIDMOOR_API CSQLTable : public CTable<CSQLRecord, CSQLFile> {
  public:
    CSString m_strTableName;  // the current table: handed to the record and the operations

    CSQLTable() {}
    // The record set is disconnected and given back.
    ~CSQLTable() override;

    int Free() override;                                         // 3
    void ClearFrame(int) override;                               // 26
    int GetFrameRowCount() override { return 0; }                // 38
    int GetRowLength(int) override;                              // 39: GetBindBufferSize, or -6
    const char* GetSortedRow(unsigned& length, int i) override;  // 62
    const char* GetFrameRow(unsigned& length, int i) override;   // 66
    int ApplyQuery() override;                                   // 82
    // Slot 123: the rows of the last load while its frame is held; otherwise GetFetchedRows, or
    // -6 without it.
    int GetRowCount() override;
    int LogDeletedRow(int row) override;  // 149

    // Slot 181: connects the record set with the connection text (mode is not used). The record
    // set's result: 0 or more on success.
    virtual int DriverConnect(const char* connect, int mode);
    virtual int SetLogDir(const char* name);                   // 182
    virtual int SetOwner(HWND owner);                          // 183
    virtual int FirstSQLExecute(const char* text, bool bind);  // 184
    // Slot 185: loads the rows of "SELECT columns FROM table [WHERE condition] [ORDER BY order]"
    // (columns null or empty: "*") into the frame of results, the result's column names set as
    // the record's columns, and makes table the current table. The rows loaded (0 or more), or a
    // negative code: -6 a null table or a missing operation, the statement's or the row reader's
    // failure. A failed load leaves an empty frame.
    virtual int LoadTable(const char* table, const char* columns, const char* condition,
                          const char* order);
    // Loads the rows of the query text (a whole SELECT) into the frame of results, as LoadTable
    // does; the current table stays. The rows loaded, or a negative code (-6 a null text).
    int LoadQuery(const char* query);
    virtual int ExecuteSQL(const char* text, bool bind);       // 186
    virtual int Apply(const char* text, int a, int b, int c);  // 187

    // Writes the rows of query to path ('|' rows, with the header line when header is true).
    int Export(const char* path, const char* query, bool header);
    // Disconnects the record set; it stays this table's own. 0, or -6 without the entry.
    int DisConnect();
    // The record's transaction, row count, product name and time-out (CSQLRecord).
    int BeginTransaction(int level = 0) { return m_Record.BeginTransaction(level); }
    int CommitTransaction() { return m_Record.CommitTransaction(); }
    int RollbackTransaction() { return m_Record.RollbackTransaction(); }
    int AffectedRows() { return m_Record.AffectedRows(); }
    int DbmsName(CSString& out) { return m_Record.DbmsName(out); }
    int SetQueryTimeout(int seconds) { return m_Record.SetQueryTimeout(seconds); }
};
