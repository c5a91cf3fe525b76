// Kestrolan's exported interface: 67 C functions over the process-wide pool of record sets.
// Every function but InitSQL and the six argument-less stubs takes the record-set handle that
// InitSQL returned; a handle that names no record set gives -20 (IsConnected false, SetOwner 0).
#pragma once

#include "odbc/dyn_record_set.h"
#include "odbc/export.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

// Connection.
KESTROLAN_API int InitSQL();
// Returns how many record sets remain. The released number can be handed out again: with 0 and 2
// live, the next InitSQL gives 1, not the count 2, which is taken.
KESTROLAN_API int ExitSQL(int handle);
KESTROLAN_API int Connect(int handle, const char* dsn, const char* user, const char* password);
// Gives 0, or -14 on failure. Password values are blanked in the log and the owner notice, so
// "PWD={se;cret}" shows as "PWD=".
KESTROLAN_API int DriverConnect(int handle, const char* connect);
KESTROLAN_API int BrowseConnect(int handle, const char* connect, BrowseCallback callback);
KESTROLAN_API int DisConnect(int handle);
KESTROLAN_API bool IsConnected(int handle);
KESTROLAN_API int SetOwner(int handle, HWND owner);
KESTROLAN_API int SetLogDir(int handle, const char* name);
KESTROLAN_API int SetFoxMode(int handle, bool flag);

// Statements.
KESTROLAN_API int FirstSQLExecute(int handle, const char* text, bool bind);
KESTROLAN_API int PrepareSQL(int handle, const char* text);
KESTROLAN_API int ExecuteSQLDirect(int handle, const char* text);
// Null columns stand for "*". The header is read without evaluating a row, so a view whose rows
// fail can still be described.
KESTROLAN_API int InitSQLHeader(int handle, const char* columns, const char* table);

// Cursor.
KESTROLAN_API int Fetch(int handle);
KESTROLAN_API int FetchScroll(int handle);
KESTROLAN_API int MoveFirst(int handle);
KESTROLAN_API int MoveLast(int handle);
KESTROLAN_API int MovePrev(int handle);
KESTROLAN_API int MoveAbs(int handle, int row);
// Must not be mixed with Fetch or FetchScroll on one cursor; execute the statement again before
// switching.
KESTROLAN_API int ExtendedFetch(int handle);
KESTROLAN_API int GetFetchedRows(int handle);

// Binding.
KESTROLAN_API int SetBindingMode(int handle, char mode, int rows);
// Returns the rows per fetch, 3 after SetBindingMode(h, 1, 3). Five result rows then arrive as 3
// and 2, and the next FetchScroll gives 100.
KESTROLAN_API int BindColumnBuffer(int handle);
KESTROLAN_API int GetBindBufferSize(int handle);

// Row and field text.
KESTROLAN_API int Header2Unl(int handle, CSString* out);
KESTROLAN_API int GetColTypes(int handle, CSString* names, CSString* types);
KESTROLAN_API int GetFieldByName(int handle, const char* name);
KESTROLAN_API int NonBindRow2Unl(int handle, CSString* out, char separator);
// length counts the terminating zero: "1|n1|" with length 5 is cut to "1|n1", and the result is
// still 2. Length 0 leaves the buffer untouched.
KESTROLAN_API int GetRow2szUnl(int handle, char* buffer, int length, char separator);
KESTROLAN_API int GetRow2Unl(int handle, CSString* out, char separator);
KESTROLAN_API int GetBindRow2Unl(int handle, CSString* out, int row, char separator);
KESTROLAN_API int GetBindField2Unl(int handle, CSString* out, int row, int column);
// Formats are copied. One with anything but plain integer conversions is ignored, yet the call
// still returns 0 and the earlier format stays.
KESTROLAN_API int SetDateFormats(int handle, const char* ignored, const char* timestampFmt,
                                 const char* dateFmt);
KESTROLAN_API int SetDateFieldFormats(int handle, const char* column, const char* timestampFmt,
                                      const char* dateFmt);
KESTROLAN_API int GetTableNames(int handle, CSString* out);
KESTROLAN_API int PrintFieldParam(int handle, const char* path);

// Changing table contents.
KESTROLAN_API int InsertOneRow(int handle, const char* table, const char* row);
// A line that does not fit the columns is skipped and the walk goes on; the first failure is the
// result, so a negative code can follow successful inserts.
KESTROLAN_API int InsertMoreRow(int handle, const char* table, const char* rows);
KESTROLAN_API int SetMoreFields(int handle, const char* table, const char* setClause,
                                const char* keyNames, const char* keyRows);
// Line n of setRows goes with line n of keyRows; unequal line counts give -8 and change nothing.
KESTROLAN_API int MultiSetFields(int handle, const char* table, const char* setNames,
                                 const char* setRows, const char* keyNames, const char* keyRows);
KESTROLAN_API int DelMoreFields(int handle, const char* table, const char* keyNames,
                                const char* keyRows);
KESTROLAN_API int UpdateField(int handle, int row, int column, const char* table,
                              const char* value);
KESTROLAN_API int Delete(int handle, int row, const char* table);
KESTROLAN_API int CloneTable(int handle, const char* name, const char* secondName, bool create);

// Date windows and export.
KESTROLAN_API int WhereDate(int handle, const char* prefix, const char* dateColumn,
                            const char* suffix, SYSTEMTIME* from, SYSTEMTIME* to);
// Needs dateColumn in the header read by InitSQLHeader, even if columns omits it. Both bounds are
// included, and a DATE column ignores their times: May 6 10:00 to May 8 09:00 takes all of May 6,
// 7 and 8.
KESTROLAN_API int SelectWhereDate(int handle, const char* columns, const char* table,
                                  const char* suffix, const char* dateColumn, SYSTEMTIME* from,
                                  SYSTEMTIME* to);
KESTROLAN_API int DeleteWhereDate(int handle, const char* table, const char* suffix,
                                  const char* dateColumn, SYSTEMTIME* from, SYSTEMTIME* to);
// Success is 100, not 0. A failed write (-5) or a query failing part way removes the file, so no
// cut export remains.
KESTROLAN_API int Export(int handle, const char* path, const char* query, bool header);

// Stubs without arguments: 0.
KESTROLAN_API int ExecuteQuery();
KESTROLAN_API int PrintColumnInfo();
KESTROLAN_API int GetFileRows();
KESTROLAN_API int GetSize();
KESTROLAN_API int GetStringField();
KESTROLAN_API int PrintHeader();

// Stubs that only look the handle up: 0, or -20.
KESTROLAN_API int ImportHeaderItem(int handle, const char* name, short type, int size, int flags);
KESTROLAN_API int CreateTable(int handle, int a, int b);
KESTROLAN_API int Recalc(int handle, int a, int b, int c, int d, int e, int f);
KESTROLAN_API int SetPosField(int handle, int a, int b, int c, int d);
KESTROLAN_API int DeleteByField(int handle, int a, int b, int c);
KESTROLAN_API int SummIntField(int handle, int a, int b);

// Transactions and row counts (what an unload that deletes its rows, and a change applied as one
// whole, need of the connection); see CDynRecordSet for the results.
KESTROLAN_API int BeginTransaction(int handle, int level);
KESTROLAN_API int CommitTransaction(int handle);
KESTROLAN_API int RollbackTransaction(int handle);
KESTROLAN_API int GetAffectedRows(int handle);
KESTROLAN_API int GetDBMSName(int handle, CSString* out);
KESTROLAN_API int SetQueryTimeout(int handle, int seconds);
