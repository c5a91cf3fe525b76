// The 67 exports: each finds the record set of its handle in the pool and forwards to it.
#include "odbc/kestrolan.h"

#include "odbc/connections_pool.h"

namespace {

// Built when the library is loaded, emptied when it is unloaded.
CConnectionsPool g_Pool;

}  // namespace

// Declares the local variable set in the function that uses it, so it can't be wrapped in a block
// of its own: the line after it needs set. On an unknown handle it leaves that function with -20,
// a code outside the record set's own results. It therefore fits only functions returning int,
// once per scope.
#define KV_FIND(handle)                       \
    CDynRecordSet* set = g_Pool.Find(handle); \
    if (set == nullptr) {                     \
        return -20;                           \
    }

KESTROLAN_API int InitSQL() {
    return g_Pool.Add();
}

// The handle goes straight to the pool, so the answer for an unknown one is whatever Remove
// returns, not the -20 of KV_FIND.
KESTROLAN_API int ExitSQL(int handle) {
    return g_Pool.Remove(handle);
}

KESTROLAN_API int Connect(int handle, const char* dsn, const char* user, const char* password) {
    KV_FIND(handle);
    return set->Connect(dsn, user, password);
}

KESTROLAN_API int DriverConnect(int handle, const char* connect) {
    KV_FIND(handle);
    return set->DriverConnect(connect);
}

KESTROLAN_API int BrowseConnect(int handle, const char* connect, BrowseCallback callback) {
    KV_FIND(handle);
    return set->BrowseConnect(connect, callback);
}

// Leaves the record set in the pool, so its handle still finds it for another connect; ExitSQL is
// what takes it out.
KESTROLAN_API int DisConnect(int handle) {
    KV_FIND(handle);
    return set->DisConnect();
}

// Does the lookup by hand because the result is bool: the -20 from KV_FIND would convert to true
// and report an unknown handle as connected.
KESTROLAN_API bool IsConnected(int handle) {
    CDynRecordSet* set = g_Pool.Find(handle);
    return set != nullptr && set->IsConnected();
}

// Returns 0 for an unknown handle too and drops the record set's own result, so a caller can't
// tell from it whether the owner was set.
KESTROLAN_API int SetOwner(int handle, HWND owner) {
    CDynRecordSet* set = g_Pool.Find(handle);
    if (set != nullptr) {
        set->SetOwner(owner);
    }
    return 0;
}

KESTROLAN_API int SetLogDir(int handle, const char* name) {
    KV_FIND(handle);
    return set->SetLogDir(name);
}

KESTROLAN_API int SetFoxMode(int handle, bool flag) {
    KV_FIND(handle);
    return set->SetFoxMode(flag);
}

KESTROLAN_API int FirstSQLExecute(int handle, const char* text, bool bind) {
    KV_FIND(handle);
    return set->FirstSQLExecute(text, bind);
}

KESTROLAN_API int PrepareSQL(int handle, const char* text) {
    KV_FIND(handle);
    return set->PrepareSQL(text);
}

KESTROLAN_API int ExecuteSQLDirect(int handle, const char* text) {
    KV_FIND(handle);
    return set->ExecuteSQLDirect(text);
}

KESTROLAN_API int InitSQLHeader(int handle, const char* columns, const char* table) {
    KV_FIND(handle);
    return set->InitSQLHeader(columns, table);
}

KESTROLAN_API int Fetch(int handle) {
    KV_FIND(handle);
    return set->Fetch();
}

// In ODBC the step is a whole rowset, not a row: with 10 rows per rowset, rows 1 to 10 are
// followed by 11 to 20. The offset counts only for absolute and relative moves, hence the 0.
KESTROLAN_API int FetchScroll(int handle) {
    KV_FIND(handle);
    return set->FetchScroll(SQL_FETCH_NEXT, 0);
}

// Needs a scrollable cursor, as do MoveLast, MovePrev and MoveAbs. After Export, or after
// SelectWhereDate on a driver that takes the bounds in the text, the cursor is forward-only and
// just the next rowset can be fetched.
KESTROLAN_API int MoveFirst(int handle) {
    KV_FIND(handle);
    return set->FetchScroll(SQL_FETCH_FIRST, 0);
}

KESTROLAN_API int MoveLast(int handle) {
    KV_FIND(handle);
    return set->FetchScroll(SQL_FETCH_LAST, 0);
}

KESTROLAN_API int MovePrev(int handle) {
    KV_FIND(handle);
    return set->FetchScroll(SQL_FETCH_PRIOR, 0);
}

// ODBC counts absolute rows from 1. A negative row counts back from the end, so -1 starts at the
// last row, and 0 lands before the first row and yields no data.
KESTROLAN_API int MoveAbs(int handle, int row) {
    KV_FIND(handle);
    return set->FetchScroll(SQL_FETCH_ABSOLUTE, row);
}

KESTROLAN_API int ExtendedFetch(int handle) {
    KV_FIND(handle);
    return set->ExtendedFetch();
}

KESTROLAN_API int GetFetchedRows(int handle) {
    KV_FIND(handle);
    return set->GetFetchedRows();
}

// The mode is a number, not a digit character: 0 selects the row-wise binder and 1 the column-wise
// one. Each binder has its own statement handle, so choose the mode before running the statement
// whose rows are to be fetched.
KESTROLAN_API int SetBindingMode(int handle, char mode, int rows) {
    KV_FIND(handle);
    return set->SetBindingMode(mode, rows);
}

// Binds nothing; it reports the current row array size, the same number as GetBindBufferSize.
KESTROLAN_API int BindColumnBuffer(int handle) {
    KV_FIND(handle);
    return set->GetRowArraySize();
}

// The size is in rows, not bytes, and is 1 until it is changed.
KESTROLAN_API int GetBindBufferSize(int handle) {
    KV_FIND(handle);
    return set->GetRowArraySize();
}

// The caller passes a CSString object, so it must be built with the same class layout as this
// library. GetRow2szUnl takes a plain character buffer instead.
KESTROLAN_API int Header2Unl(int handle, CSString* out) {
    KV_FIND(handle);
    return set->Header2Unl(out);
}

KESTROLAN_API int GetColTypes(int handle, CSString* names, CSString* types) {
    KV_FIND(handle);
    return set->GetColTypes(names, types);
}

KESTROLAN_API int GetFieldByName(int handle, const char* name) {
    KV_FIND(handle);
    return set->GetFieldByName(name);
}

KESTROLAN_API int NonBindRow2Unl(int handle, CSString* out, char separator) {
    KV_FIND(handle);
    return set->NonBindRow2Unl(out, separator);
}

KESTROLAN_API int GetRow2szUnl(int handle, char* buffer, int length, char separator) {
    KV_FIND(handle);
    return set->GetRow2szUnl(buffer, length, separator);
}

// Shorthand for GetBindRow2Unl with row 0; with a larger row array the other rows need that call.
KESTROLAN_API int GetRow2Unl(int handle, CSString* out, char separator) {
    KV_FIND(handle);
    return set->GetBindRow2Unl(out, 0, separator);
}

KESTROLAN_API int GetBindRow2Unl(int handle, CSString* out, int row, char separator) {
    KV_FIND(handle);
    return set->GetBindRow2Unl(out, row, separator);
}

KESTROLAN_API int GetBindField2Unl(int handle, CSString* out, int row, int column) {
    KV_FIND(handle);
    return set->GetBindField2Unl(out, row, column);
}

KESTROLAN_API int SetDateFormats(int handle, const char* ignored, const char* timestampFmt,
                                 const char* dateFmt) {
    KV_FIND(handle);
    return set->SetDateFormats(ignored, timestampFmt, dateFmt);
}

KESTROLAN_API int SetDateFieldFormats(int handle, const char* column, const char* timestampFmt,
                                      const char* dateFmt) {
    KV_FIND(handle);
    return set->SetDateFieldFormats(column, timestampFmt, dateFmt);
}

KESTROLAN_API int GetTableNames(int handle, CSString* out) {
    KV_FIND(handle);
    return set->GetTableNames(out);
}

KESTROLAN_API int PrintFieldParam(int handle, const char* path) {
    KV_FIND(handle);
    return set->PrintFieldParam(path);
}

KESTROLAN_API int InsertOneRow(int handle, const char* table, const char* row) {
    KV_FIND(handle);
    return set->InsertOneRow(table, row);
}

KESTROLAN_API int InsertMoreRow(int handle, const char* table, const char* rows) {
    KV_FIND(handle);
    return set->InsertMoreRow(table, rows);
}

KESTROLAN_API int SetMoreFields(int handle, const char* table, const char* setClause,
                                const char* keyNames, const char* keyRows) {
    KV_FIND(handle);
    return set->SetMoreFields(table, setClause, keyNames, keyRows);
}

KESTROLAN_API int MultiSetFields(int handle, const char* table, const char* setNames,
                                 const char* setRows, const char* keyNames, const char* keyRows) {
    KV_FIND(handle);
    return set->MultiSetFields(table, setNames, setRows, keyNames, keyRows);
}

KESTROLAN_API int DelMoreFields(int handle, const char* table, const char* keyNames,
                                const char* keyRows) {
    KV_FIND(handle);
    return set->DelMoreFields(table, keyNames, keyRows);
}

KESTROLAN_API int UpdateField(int handle, int row, int column, const char* table,
                              const char* value) {
    KV_FIND(handle);
    return set->UpdateField(row, column, table, value);
}

KESTROLAN_API int Delete(int handle, int row, const char* table) {
    KV_FIND(handle);
    return set->Delete(row, table);
}

KESTROLAN_API int CloneTable(int handle, const char* name, const char* secondName, bool create) {
    KV_FIND(handle);
    return set->CloneTable(name, secondName, create);
}

// Here dateColumn comes before suffix, while SelectWhereDate and DeleteWhereDate take suffix
// first. Both are plain text pointers, so the compiler accepts them swapped. BETWEEN includes both
// bounds: a window from 10:00 to 12:00 also matches rows at exactly those times.
KESTROLAN_API int WhereDate(int handle, const char* prefix, const char* dateColumn,
                            const char* suffix, SYSTEMTIME* from, SYSTEMTIME* to) {
    KV_FIND(handle);
    return set->WhereDate(prefix, dateColumn, suffix, from, to);
}

KESTROLAN_API int SelectWhereDate(int handle, const char* columns, const char* table,
                                  const char* suffix, const char* dateColumn, SYSTEMTIME* from,
                                  SYSTEMTIME* to) {
    KV_FIND(handle);
    return set->SelectWhereDate(columns, table, suffix, dateColumn, from, to);
}

// A window that holds no row may give either 0 or 100, so treat both as success.
KESTROLAN_API int DeleteWhereDate(int handle, const char* table, const char* suffix,
                                  const char* dateColumn, SYSTEMTIME* from, SYSTEMTIME* to) {
    KV_FIND(handle);
    return set->DeleteWhereDate(table, suffix, dateColumn, from, to);
}

// A complete export returns 100, not 0, because reading ends when the rows run out. It also leaves
// the statement on a forward-only cursor until the next statement is run.
KESTROLAN_API int Export(int handle, const char* path, const char* query, bool header) {
    KV_FIND(handle);
    return set->Export(path, query, header);
}

// Takes no handle, so 0 comes back even with an empty pool. Exports have C linkage, whose symbol
// names carry no parameter types: a changed parameter list would still link with existing callers
// and fail only at run time.
KESTROLAN_API int ExecuteQuery() {
    return 0;
}
KESTROLAN_API int PrintColumnInfo() {
    return 0;
}
KESTROLAN_API int GetFileRows() {
    return 0;
}
KESTROLAN_API int GetSize() {
    return 0;
}
KESTROLAN_API int GetStringField() {
    return 0;
}
KESTROLAN_API int PrintHeader() {
    return 0;
}

// The handle is checked even though the other arguments are not read: an unknown one gives -20, a
// known one 0. The unnamed parameters keep the signature that callers use.
KESTROLAN_API int ImportHeaderItem(int handle, const char*, short, int, int) {
    KV_FIND(handle);
    return 0;
}
KESTROLAN_API int CreateTable(int handle, int, int) {
    KV_FIND(handle);
    return 0;
}
KESTROLAN_API int Recalc(int handle, int, int, int, int, int, int) {
    KV_FIND(handle);
    return 0;
}
KESTROLAN_API int SetPosField(int handle, int, int, int, int) {
    KV_FIND(handle);
    return 0;
}
KESTROLAN_API int DeleteByField(int handle, int, int, int) {
    KV_FIND(handle);
    return 0;
}
KESTROLAN_API int SummIntField(int handle, int, int) {
    KV_FIND(handle);
    return 0;
}

KESTROLAN_API int BeginTransaction(int handle, int level) {
    KV_FIND(handle);
    return set->BeginTransaction(level);
}

KESTROLAN_API int CommitTransaction(int handle) {
    KV_FIND(handle);
    return set->CommitTransaction();
}

KESTROLAN_API int RollbackTransaction(int handle) {
    KV_FIND(handle);
    return set->RollbackTransaction();
}

KESTROLAN_API int GetAffectedRows(int handle) {
    KV_FIND(handle);
    return set->GetAffectedRows();
}

KESTROLAN_API int GetDBMSName(int handle, CSString* out) {
    KV_FIND(handle);
    return set->GetDBMSName(out);
}

KESTROLAN_API int SetQueryTimeout(int handle, int seconds) {
    KV_FIND(handle);
    return set->SetQueryTimeout(seconds);
}
