// CDBCore: what the row-wise and column-wise binders share. It holds the column header of the
// last result, the row and parameter buffers with their descriptors, the date formats, the text
// of the last prepared statement, the diagnostics log name and the owner window; it runs
// statements and fetches on the statement handle its binder owns, maps SQL types to C types,
// converts between values and text, writes the diagnostics log and sends notices (WM_USER+151)
// to the owner window.
//
// Buffers. Every buffer, status array and driver counter lives on the heap (calloc/realloc,
// released with free): the driver keeps their addresses, and a core may be moved in memory by
// the vector that holds its record set. Indicators are SQLLEN (8 bytes). Value areas start on
// 8-byte boundaries and values are read and written through memcpy.
//
// Results: 0 success; ODBC return codes passed through (100 SQL_NO_DATA, 99 SQL_NEED_DATA,
// negative ODBC errors); -6 missing handle, statement, buffer or memory; -7 bad count or size,
// a parameter or row that is not there; -8 column or field not found, or a buffer too small for
// its type; -9 a text that does not parse, is out of range or is too long for its buffer;
// -11 a buffer too small; -16 a parameter or column index beyond the header; 10 an empty value;
// 103 a statement already prepared. SQL_SUCCESS_WITH_INFO counts as success everywhere.
#pragma once

#include <ctime>
#include <string>

#include "odbc/odbc_api.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

// Notice sent to the owner window: wParam a text valid during the call, lParam a code.
#define WM_KESTROLAN_NOTICE (WM_USER + 151)

// Sizes of the core's text buffers.
constexpr int kLogNameSize = 261;
constexpr int kMessageSize = 662;
// Bytes of one indicator in a buffer.
constexpr int kIndicatorSize = static_cast<int>(sizeof(SQLLEN));
// The bound buffer of a long text column holds at most this many characters (and a NUL);
// longer values are read again through SQLGetData.
constexpr int kLongTextBindCap = 8192;

// Ends a selection of which only the columns are wanted (a header read): no row meets it, so the
// driver describes the columns without reading or buffering a row of the table.
constexpr const char kNoRowCondition[] = " WHERE 1=0";

// Internal type codes: they select the text conversion.
enum {
    kDbTypeNone = 0,
    kDbTypeBit = 1,
    kDbTypeTinyInt = 2,
    kDbTypeSmallInt = 3,
    kDbTypeInteger = 4,
    kDbTypeReal = 5,
    kDbTypeDouble = 6,
    kDbTypeTimestamp = 7,
    kDbTypeDate = 10,
    kDbTypeChar = 11,
};

// One result column.
struct TagColumnDesc {
    short NameLength;    // length of the name as SQLDescribeCol gave it
    short SQLType;       // SQL data type
    int nPrecision;      // column size
    short nScale;        // decimal digits
    short nNullability;  // SQL_NO_NULLS, SQL_NULLABLE, SQL_NULLABLE_UNKNOWN
    short dwFieldType;   // ODBC C type for binding and reading (0: none)
    char cFieldType;     // type letter (0: none)
    short dwType;        // internal type code (kDbType...)
    int dwBufferStep;    // bytes of one value in a buffer
    int dwColOffset;     // offset of the column's first value (binder layout)
    int dwColSize;       // bytes of the column's value area; its indicators follow it
    int m_dwIndSize;     // 0 (written by nothing)
    char m_lpszColName[51];
};

// One statement parameter.
struct TagParamDesc {
    int m_nColumn;  // the column whose descriptor gives the parameter's types
    int m_nSize;    // bytes of the value area (row-wise: one value; column-wise: all rows)
    int m_nOffset;  // offset of the value area in a parameter row / in the buffer
};

// Fills C type, type letter, internal code and bytes per value of desc from its SQL type,
// column size and decimal digits.
void MapColumnType(TagColumnDesc& desc);

class CDBCore {
  public:
    CDBCore();
    // Takes the date formats, the log name, the column descriptors, a copy of the row buffer and
    // status array and the owner window; no statement and no parameters.
    CDBCore(const CDBCore& other);
    CDBCore& operator=(const CDBCore& other);

    // Slots 0-6: the binder's (the base does nothing and returns 0 or null).
    virtual int FreeStatement();
    virtual int LayoutRows(int rows);
    virtual int SetBindAttr(int rows);
    virtual char* GetValuePtr(TagColumnDesc* desc, int row, int column);
    virtual char* GetParamPtr(TagParamDesc* desc, int row, int index);
    virtual SQLLEN* GetParamIndPtr(const TagParamDesc* desc, int row);
    virtual int BindAllColumns();
    // Slot 7: (re)allocates the zeroed log-name (261) and message (662) buffers; 0 or -6.
    virtual int AllocTextBuffers();
    // Slots 8, 9.
    virtual ~CDBCore();
    // Slot 10: the binder binds parameter `number` (1-based) and advances it.
    virtual int BindParameter(int& number);
    // Slot 11: frees a statement already in `stmt`, allocates a new one on the connection and
    // asks for a static (scrollable) cursor. -6 without a connection; an ODBC failure is logged
    // and returned.
    virtual int AllocStatement(SQLHDBC dbc, SQLHSTMT& stmt);
    // Slot 12: SendMessageA(owner, WM_USER+151, text, code) when the owner is a window: 0; else -6.
    virtual int Notify(const char* text, int code);
    // Slot 13: releases row and parameter buffers, allocates the statement, executes the text,
    // reads the column header when the statement has result columns and, with bind, lays out
    // and binds the row buffer.
    virtual int ExecuteSQL(SQLHDBC dbc, SQLHSTMT& stmt, const char* text, bool bind);
    // Slot 14: frees the statement (FreeStatement), every buffer, both descriptor arrays and the
    // text buffers; counts 0.
    virtual int ReleaseAll();
    // Slots 15-17: the binder's statement versions (the base does nothing).
    virtual int ExecuteSQL(SQLHDBC dbc, const char* text, bool bind);
    virtual int ExecuteSQLDirect(const char* text);
    virtual int ReleaseStatement();
    // Slot 18: the binder's statement handle (null in the base).
    virtual SQLHSTMT GetStatement() const;
    // Slot 19: the indicator of a column's value in a row (null outside the buffer).
    virtual SQLLEN* GetValueIndPtr(const TagColumnDesc& desc, int row);

    // Runs "SELECT * FROM table" under a condition no row meets (kNoRowCondition), with binding
    // for `rows` rows, through the binder and closes the cursor: the result is the column count,
    // or the negative result of the execution.
    int ProbeHeader(SQLHDBC dbc, const char* table, int rows);
    // Reads the result columns of the statement into new descriptors; the last ODBC result.
    int GetHeader(SQLHSTMT stmt);
    // 103 when text equals the statement prepared last; else SQLPrepare (0 or its failure).
    int PrepareSQL(SQLHSTMT stmt, const char* text);
    int ExecutePrepared(SQLHSTMT stmt, const char* text);
    int ExecDirect(const char* text, SQLHSTMT stmt);
    // Closes the cursor of the binder's statement, gives the statement the cursor type
    // (SetCursorType) and executes text on it: -6 without a statement, else as ExecDirect.
    int ExecDirectOnCursor(const char* text, SQLULEN cursorType);
    // Asks for cursor type (SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY) for what is executed
    // on stmt from now on, when the statement was last given another; its cursor must be
    // closed. A driver that refuses keeps the kind it had (logged).
    void SetCursorType(SQLHSTMT stmt, SQLULEN cursorType);
    // Closing a cursor that is not open is not an error.
    int CloseCursor(SQLHSTMT stmt);
    // 0 a row (set) fetched; 100 at the end (the cursor is then closed); an ODBC error.
    int Fetch(SQLHSTMT stmt);
    int FetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset);
    int ExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN row);
    // Rows fetched by the last bound fetch.
    int GetFetchedRows() const;

    // The current row's column through SQLGetData, as text; NULL reads as a zero value.
    int ReadColumn(SQLHSTMT stmt, int column, CSString& out);
    // The current row, column by column through SQLGetData, each value followed by separator,
    // up to the header's or the statement's last column, whichever comes first; the number of
    // columns read (it stops at the first column that fails).
    int NonBindRow2Unl(SQLHSTMT stmt, CSString& out, char separator);
    // A value of `length` bytes (what was read: for text the characters, without the NUL) as
    // text. 0, or a negative code for a date format that is refused.
    int Value2Text(const TagColumnDesc& desc, const void* value, SQLLEN length, CSString& out);
    // Parses text into a value of the column's parameter type. 0; -6 null arguments; -8 a buffer
    // smaller than the type; -9 text that does not parse, is out of range or too long; -7 a
    // column type that takes no text.
    int Text2Value(const TagColumnDesc& desc, void* value, int size, const char* text);
    // Sets parameter `number` (1-based) of parameter row `row` from text: 0, or 10 for an empty
    // text (an empty text for a character column, NULL for any other).
    int SetParamValue(const char* text, int row, int number);
    // Sets parameter `number` (1-based) to the local time of `time` as a timestamp, with
    // `fraction` nanoseconds (a date column takes the day only).
    int SetParamTime(int number, int row, time_t time, SQLUINTEGER fraction = 0);
    // The value SetParamTime gave parameter `number` of row `row`, as a quoted literal in the
    // text a driver that stores values as text writes for such a parameter: 'YYYY-MM-DD
    // HH:MM:SS' for a timestamp, with ".ffffff" when it has a fraction, 'YYYY-MM-DD' for a date.
    // Digits and separators only. 0; -7 a parameter that is not there; -11 a value area smaller
    // than the type.
    int ParamTimeLiteral(int number, int row, CSString& out);
    // Appends a parameter descriptor tied to column; the new number of parameters.
    int AddParamBufferSize(int number, int column);
    // Appends prefix, the column's name and " = ? " (binding parameter `number`), or for an empty
    // value (previous == 10) "<name> = '' " (character column) / "<name> = NULL " (other).
    int AddBindToken(CSString& text, const char* prefix, int column, int& number, int previous);
    // Binds parameters from 1 on until the first non-zero result.
    int BindAllParams();
    // Binds parameter `number` on stmt from the parameter buffer's row 0.
    int BindParameter(SQLHSTMT stmt, int& number);

    int FieldByUnlNames(const char* names, int index);
    int GetFieldByName(const char* name) const;
    int GetUnlField(const char* line, int index, CSString& out) const;
    int Header2Unl(CSString& out, char separator, bool trailing) const;
    int GetColTypes(CSString& names, CSString& types) const;
    int GetTableNames(SQLHDBC dbc, CSString& out);
    // Writes the column descriptions to the file at path: 0; -6 when it cannot be made; -5, the
    // file removed, when it cannot be written whole.
    int PrintFieldParam(const char* path) const;
    void SetLogDir(const char* name);
    // Writes one diagnostics entry to the log (and each diagnostics line to the owner).
    int LogDiag(SQLSMALLINT handleType, SQLHANDLE handle, const char* message, const char* text,
                bool serverFields, int code);

    int AllocRowBuffer(int size, int rows);
    int AllocParamBuffer(int size, int rows);
    int CopyHeader(const CDBCore& other);
    int CopyRowBuffer(const CDBCore& other);
    int IsEmptyValue(int row, int column);
    int CopyValueToParam(int number, int row, int column);
    const char* ColumnName(int column) const;

    // A bound value as text (NULL as an unbound NULL reads); the column index.
    int BoundField2Text(int row, int column, CSString& out);
    // A bound row as text, each value followed by separator; the number of columns done.
    int BoundRow2Text(int row, char separator, CSString& out);

    void SetDateFormats(const char* timestampFmt, const char* dateFmt);
    void SetOwner(HWND owner) { m_hOwner = owner; }
    const TagColumnDesc* GetColumn(int column) const;

    const char* m_pszTimestampFmt;
    const char* m_pszDateFmt;
    CSString m_strPrepared;
    char* m_pszLogName = nullptr;
    char* m_pszMessage = nullptr;
    int m_nColumns = 0;
    SQLULEN* m_pRowsFetched = nullptr;  // rows fetched by the last fetch (the driver writes it)
    int m_nParams = 0;
    TagParamDesc* m_pParams = nullptr;
    char* m_pRowBuffer = nullptr;
    SQLUSMALLINT* m_pRowStatus = nullptr;
    int m_nRowBufferSize = 0;
    int m_nRowStatusCount = 0;
    TagColumnDesc* m_pColumns = nullptr;
    char* m_pParamBuffer = nullptr;
    SQLUSMALLINT* m_pParamStatus = nullptr;
    int m_nParamBufferSize = 0;
    HWND m_hOwner = nullptr;
    int m_nRowArraySize = 1;
    // The cursor type the binder's statement was last given (AllocStatement, SetCursorType).
    SQLULEN m_nCursorType = SQL_CURSOR_STATIC;
    // Rows changed by the last statement executed here (SQLRowCount; 0 when it touched none; -1
    // when the driver gave no count or it failed).
    SQLLEN m_nRowCount = -1;
    // Seconds after which a statement this binder allocates gives up (0 none).
    SQLULEN m_nQueryTimeout = 0;
    // Gives stmt the query time-out when one is set.
    void ApplyQueryTimeout(SQLHSTMT stmt);

  protected:
    void ReleaseRowBuffer();
    void ReleaseParams();
    // Where the parameters-processed counter lives (after a parameter status array of `rows`).
    SQLULEN* ParamsProcessedPtr(int rows) const;
    // Value2Text appending to out instead of replacing it.
    int AppendValueText(const TagColumnDesc& desc, const void* value, SQLLEN length, CSString& out);
    // BoundField2Text appending to out instead of replacing it.
    int AppendBoundField(int row, int column, CSString& out);
    // Reads the rest of a text column through SQLGetData after what text holds, then converts.
    int ReadRestOfText(SQLHSTMT stmt, const TagColumnDesc& desc, std::string& text, CSString& out);
    // Reads column (0-based) of the current row through SQLGetData into out as text.
    int GetDataText(SQLHSTMT stmt, int column, CSString& out);
    // Logs a failed driver call on a statement (message, statement text, server fields).
    void LogStmt(SQLHSTMT stmt, const char* message, const char* text, int code);
    // Logs an attribute call that failed or returned information.
    void LogAttr(SQLHSTMT stmt, const char* who, const char* attribute, SQLRETURN rc, bool withWho);

  private:
    void CopyFrom(const CDBCore& other);
};
