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

// True for a plain SQL identifier ("ama_calls"), or two joined by one point ("informix.calls"):
// a letter or '_' first, then letters, digits and '_'. Nothing else may reach the statement texts
// that are built from settings, table names or column names.
GRIDMOOR_API bool IsPlainIdentifier(const char* text);

// Apply's own refusals (the record-set operations' codes pass through as they are).
// The edit log holds a change made on an earlier load of the frame of results, or no frame is
// held: its rows are not the frame's rows, so nothing of it runs.
const int kSqlEditLogOutdated = -34;
// A statement changed other than exactly one row (a key that matched none or several): everything
// was rolled back.
const int kSqlNotOneRow = -35;

class GRIDMOOR_API CSQLRecord : public CRecord {
  public:
    int m_nHandle = -1;          // the record set; -1 none yet
    KestrolanEntries m_Entries;  // the record-set operations; a null entry is missing
    int m_nFramePos = -1;        // position in the frame of results; -1 the frame is empty
    // Loads of the frame of results so far (each Load counts, a failed one too). An edit of the
    // SQL table carries the load it was made on (see CSQLTable), so that an edit log is never
    // applied to the rows of another load.
    int m_nLoads = 0;
    size_t m_nLongestRow = 0;  // length of the longest row of the frame of results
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
    // Loads the rows of query (a whole SELECT) into the frame of results, the result's column
    // names set as the record's columns. The rows loaded (0 or more), or a negative code: -6 a
    // null query or a missing operation, the statement's or the row reader's failure. The rows
    // of an earlier load go first, also when this one fails.
    int Load(const char* query);
    // Loads the rows of table that pass the record's query: the query text is compiled (as
    // ApplyQuery compiles it) and its filter rendered as SQL, "SELECT <the loaded columns, or *>
    // FROM table [WHERE <filter>]"; no query loads every row (the query mode is not used). The
    // rows loaded, or a negative code with an empty frame: -6 a table or a loaded column that is
    // not a plain identifier, the query's refusal (CompileQuery), or Load's failure.
    int ExecQuery(const char* table);
    // Writes the edit log log of the frame of results to table, in one transaction, from each
    // row's net change: an inserted row (code 5, or an edited row past the loaded rows, which has
    // no loaded values) by InsertMoreRow; an edited row by MultiSetFields of the columns that
    // differ from the row as loaded; a deleted row by DelMoreFields (an inserted row that was
    // deleted again writes nothing). Edits and deletes are keyed by the row's values as the frame
    // loaded them, in the key columns: the '|' list text, or when text is null the columns a, b, c
    // (-1 for none). Deletes run first, then edits, then inserts; each statement must change
    // exactly one row. Entries already applied are left out; the others are marked applied
    // (SetRowApplied) once the transaction is committed. The entries applied (0 when there is
    // nothing to write, and then nothing runs), or a negative code; a refusal runs nothing, a later
    // failure rolls everything back, and either way the edit log stays as it was:
    //   -6  table not a plain identifier, a missing operation, no record set open; the
    //       transaction's own refusals (-30 the driver gives no such transaction, -31 one is
    //       open already);
    //   -8  a key column that is not a loaded column, no key column for an edit or a delete,
    //       or inserted rows while the loaded columns are not the table's columns in its order;
    //   -9  a row whose values cannot be written exactly: a key value that is empty (an empty
    //       field cannot tell NULL from ''), a value holding '|' or a line end, a row text with
    //       other than one field per column;
    //   kSqlEditLogOutdated, kSqlNotOneRow (above); a statement's own failure (rolled back);
    //   -32 the commit's outcome is unknown (the entries stay unmarked).
    int Apply(const char* text, const char* table, int a, int b, int c, CUndoTbl& log);
    // Row i of the frame of results, its length in length; null when the frame lacks it or is
    // marked empty.
    const char* GetFromFrame(unsigned& length, int i);

    // A row of the frame is its '|' text.
    // Slot 14: room for one text row: 1024, or the longest row loaded and its terminator.
    int GetMaxStrSize() override;
    // Slot 111: the row's text, as CunlRecord gives it.
    int Bin2Unl(const char* row, char* out, unsigned& length, unsigned& size,
                char separator) override;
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
    // Slot 82: the record's ExecQuery on the current table (the third name); the row count
    // follows the load.
    int ApplyQuery() override;
    // Slot 123: the rows of the last load while its frame is held; otherwise GetFetchedRows, or
    // -6 without it.
    int GetRowCount() override;
    // Slots 147 to 150: the template's edits, each entry then marked with the load of the frame
    // it was made on (its m_dwOffset, which an SQL row does not use): the row's earlier edit's
    // load when the row has one (its text, which the new edit builds on, came from that load),
    // else the current one.
    int AddInsertedRow(const char* text, int row) override;
    int AddEditedRow(const char* text, int row) override;
    int LogDeletedRow(int row) override;
    int AddDeletedRow(const char* text, int row) override;

    // Slot 181: connects the record set with the connection text (mode is not used). The record
    // set's result: 0 or more on success.
    virtual int DriverConnect(const char* connect, int mode);
    virtual int SetLogDir(const char* name);                   // 182
    virtual int SetOwner(HWND owner);                          // 183
    virtual int FirstSQLExecute(const char* text, bool bind);  // 184
    // Slot 185: loads the rows of "SELECT columns FROM table [WHERE condition] [ORDER BY order]"
    // (columns null or empty: "*") into the frame of results, the result's column names set as
    // the record's columns, and makes table the current table (also the third name, which the
    // query and the apply take). The rows loaded (0 or more), or a negative code: -6 a null table
    // or a missing operation, the statement's or the row reader's failure. A failed load leaves
    // an empty frame.
    virtual int LoadTable(const char* table, const char* columns, const char* condition,
                          const char* order);
    // Loads the rows of the query text (a whole SELECT) into the frame of results, as LoadTable
    // does; the current table stays. The rows loaded, or a negative code (-6 a null text).
    int LoadQuery(const char* query);
    virtual int ExecuteSQL(const char* text, bool bind);  // 186
    // Slot 187: the record's Apply of this table's edit log to the current table (the third
    // name).
    virtual int Apply(const char* text, int a, int b, int c);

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
