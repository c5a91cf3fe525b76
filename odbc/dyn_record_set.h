// CDynRecordSet: one record set of the pool. An ODBC connection with a row-wise (m_Row) and a
// column-wise (m_Col) binder, of which the binding mode selects one for statements, fetches and
// row text. It opens and closes connections, reports to an owner window, runs the host's
// statements, builds the SQL texts of the table-changing operations and of the date windows from
// '|'-separated text (values go in as parameters; the bounds of a date window on a driver that
// streams no statement with parameters go into the text, formatted here from their times), and
// exports a query result to a file.
//
// The pool keeps each record set on the heap, where its address stays for its whole life; what
// the driver or a statement points at (buffers, counters, date formats) lives on the heap too.
//
// Results: 0 or a count on success; ODBC return codes passed through; -6 not connected, missing
// argument or statement; -8 a column name that is not in the header, an empty name list, or a
// line whose fields do not match the parameters; -11, -12, -13 environment, version and
// connection-handle set-up failed; -14 the connect failed; -2 the export file did not open; -5 the
// export file could not be written completely; 100 no (more) data; the transaction codes below.
#pragma once

#include <ctime>

#include "framework/base_class.h"
#include "odbc/db_binders.h"
#include "odbc/odbc_api.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

// The host's answer to one browse round: out is the driver's request, in a buffer of
// kBrowseInputSize bytes that the callback fills with the next input.
typedef void (*BrowseCallback)(const char* out, char* in);

// Bytes of the buffer a browse callback writes into; what it writes is cut to 99 characters.
constexpr int kBrowseInputSize = 1024;
// Browse rounds after which the dialogue is given up.
constexpr int kBrowseMaxRounds = 32;

// Transactions: the driver cannot give a transaction of the asked isolation (nothing is left
// open); one is open already; a commit failed and whether it took effect is not known (the caller
// settles it by reading the data again); no transaction is open.
constexpr int kNoTransaction = -30;
constexpr int kTransactionOpen = -31;
constexpr int kCommitUnknown = -32;
constexpr int kNotInTransaction = -33;

class CDynRecordSet : public CBaseClass {
  public:
    CDynRecordSet();
    // Copies carry the settings, not the connection.
    CDynRecordSet(const CDynRecordSet& other);
    CDynRecordSet& operator=(const CDynRecordSet& other);
    ~CDynRecordSet() override;

    // Gives both binders their log-name and message buffers: 0, or -6.
    int Init() override;
    // Disconnects and releases everything the record set owns; it stays reusable.
    int Free() override;

    // Connection.
    int Connect(const char* dsn, const char* user, const char* password);
    int DriverConnect(const char* connect);
    int BrowseConnect(const char* connect, BrowseCallback callback);
    int DisConnect();
    int PrepareConnect(const char* connect);
    bool IsConnected() const { return m_bConnected; }

    // Settings.
    int SetOwner(HWND owner);
    int SetLogDir(const char* name);
    // Copies the formats; a format that is not a plain integer format of at most six (timestamp)
    // or three (date) conversions is refused and the current one stays.
    int SetDateFormats(const char* column, const char* timestampFmt, const char* dateFmt);
    int SetDateFieldFormats(const char* column, const char* timestampFmt, const char* dateFmt);
    int SetBindingMode(char mode, int rows);
    int SetFoxMode(bool flag);
    int GetRowArraySize() const { return m_nRowArraySize; }

    // Statements on the selected binder.
    int FirstSQLExecute(const char* text, bool bind);
    int PrepareSQL(const char* text);
    int ExecuteSQLDirect(const char* text);
    int InitSQLHeader(const char* columns, const char* table);

    // Cursor and text, forwarded to the selected binder.
    int Fetch();
    int FetchScroll(SQLSMALLINT orientation, SQLLEN offset);
    int ExtendedFetch();
    int GetFetchedRows() const;
    int Header2Unl(CSString* out);
    int GetColTypes(CSString* names, CSString* types);
    int GetFieldByName(const char* name);
    int NonBindRow2Unl(CSString* out, char separator);
    int GetRow2szUnl(char* buffer, int length, char separator);
    int GetBindRow2Unl(CSString* out, int row, char separator);
    int GetBindField2Unl(CSString* out, int row, int column);
    int GetTableNames(CSString* out);
    int PrintFieldParam(const char* path);

    // Table changes.
    int InsertOneRow(const char* table, const char* row);
    int InsertMoreRow(const char* table, const char* rows);
    int SetMoreFields(const char* table, const char* setClause, const char* keyNames,
                      const char* keyRows);
    int MultiSetFields(const char* table, const char* setNames, const char* setRows,
                       const char* keyNames, const char* keyRows);
    int DelMoreFields(const char* table, const char* keyNames, const char* keyRows);
    int UpdateField(int row, int column, const char* table, const char* value);
    int Delete(int row, const char* table);
    int CloneTable(const char* name, const char* secondName, bool create);

    // Date windows.
    int WhereDate(const char* prefix, const char* dateColumn, const char* suffix,
                  const SYSTEMTIME* from, const SYSTEMTIME* to);
    int SelectWhereDate(const char* columns, const char* table, const char* suffix,
                        const char* dateColumn, const SYSTEMTIME* from, const SYSTEMTIME* to);
    int DeleteWhereDate(const char* table, const char* suffix, const char* dateColumn,
                        const SYSTEMTIME* from, const SYSTEMTIME* to);

    // Transactions on the connection. BeginTransaction opens one of at least the isolation level
    // (an ODBC SQL_TXN_* value; 0 repeatable read): on SQLite by "BEGIN IMMEDIATE", which takes
    // the write lock at once (its driver, with autocommit off, would open a deferred transaction
    // of its own and refuse the statement); elsewhere by the isolation attribute, read back, and
    // autocommit off. 0; -6 not connected; kNoTransaction; kTransactionOpen; a failure code.
    int BeginTransaction(int level);
    // 0 committed; kCommitUnknown when the commit failed (rolled back where the connection still
    // can); kNotInTransaction. The connection is in autocommit again afterwards.
    int CommitTransaction();
    // 0 also when none is open; else the driver's failure. Autocommit goes back on only after the
    // rollback, since turning it on commits.
    int RollbackTransaction();
    bool InTransaction() const { return m_nTransaction != 0; }
    // Rows changed by the last operation that ran statements: SQLRowCount, summed over the lines
    // of a multi-line change; -1 when the driver gave no count.
    int GetAffectedRows() const;
    // The connected database's product name (SQL_DBMS_NAME): 0, or -6 when not connected.
    int GetDBMSName(CSString* out) const;
    // Statements allocated from now on, and the binders' current ones, give up after seconds
    // (SQL_ATTR_QUERY_TIMEOUT; 0 none). 0, or -6 for a negative value.
    int SetQueryTimeout(int seconds);

    // Writes the query's rows as '|'-separated lines (CR LF) to the file at path, with the column
    // names first when header is set: 100 when every row was written. A failure after the file
    // was made (a write, a fetch, a row read) removes the file: -5 for a write, else the code.
    int Export(const char* path, const char* query, bool header);

    SQLHENV m_hEnv = nullptr;
    SQLHDBC m_hDbc = nullptr;
    bool m_bConnected = false;
    char m_cSpare = 0;
    bool m_bFoxMode = false;
    char m_cBindMode = 0;
    int m_nRowArraySize = 1;
    CDBRow m_Row;
    CDBCol m_Col;
    HWND m_hOwner = nullptr;
    int m_nId = 0;
    // The record set's own copies of the date formats (heap; null: the binders' defaults).
    char* m_pszTimestampFmt = nullptr;
    char* m_pszDateFmt = nullptr;

  private:
    CDBCore& Selected();
    const CDBCore& Selected() const;
    int NotifyOwner(const char* text, int code);
    void LogConnect(SQLSMALLINT handleType, SQLHANDLE handle, const char* message, const char* text,
                    int code);
    // The settings a copy carries (the binders are copied by the caller).
    void CopySettings(const CDynRecordSet& other);
    // Asks the connected driver which database it serves and sets m_bBoundsInText.
    void NoteDriver();
    // Executes text on a statement of its own (transaction texts): 0 or the failure, logged.
    int ExecOwnStatement(const char* text);
    // Ends a transaction opened through the connection's attributes: completion SQL_COMMIT or
    // SQL_ROLLBACK, then autocommit and the earlier isolation back. The end's ODBC result.
    SQLRETURN EndConnectionTransaction(SQLSMALLINT completion);
    // The count the binder's last statement left, taken as the operation's.
    void NoteAffected(const CDBCore& binder) { m_nAffectedRows = binder.m_nRowCount; }
    void ApplyFormats();
    int PrepareSelectedParams(int rows);
    int KeyedExecute(const char* table, const CSString& prefix, const char* keyNames,
                     const char* keyRows);
    // Executes prefix WHERE dateColumn BETWEEN from AND to suffix on the selected binder's
    // statement, on a cursor of cursorType.
    int WhereDateExecute(const char* prefix, const char* dateColumn, const char* suffix,
                         const SYSTEMTIME* from, const SYSTEMTIME* to,
                         SQLULEN cursorType = SQL_CURSOR_STATIC);
    void PrepareTemporary(CDBCol& temp);
    int BindExportColumns();

    // The connection's driver holds the whole result of a statement with bound parameters and
    // of a static cursor, and hands rows over as it reads them only on a forward-only cursor
    // over a statement without parameters (SQLite's): a date window's bounds go into its text,
    // and the select of a window reads forward only.
    bool m_bBoundsInText = false;
    // The connected database's product name ("" while not connected).
    char m_szDbms[64] = {0};
    // 0 no transaction; 1 opened by statement text (SQLite); 2 through the connection's
    // attributes, with the isolation it replaced.
    int m_nTransaction = 0;
    SQLULEN m_nSavedIsolation = 0;
    SQLLEN m_nAffectedRows = -1;
    SQLULEN m_nQueryTimeout = 0;
};
