// The record-set operations of the Kestrolan library, reached at run time.
//
// The record library does not link Kestrolan: the library is loaded once per process, the first
// time its entries are asked for, and never unloaded (unloading it would empty its pool of
// record sets under the tables that still hold handles). Its path is the environment variable
// KORVANTA_KESTROLAN when that is set and not empty, else "libkestrolan.so" as the dynamic loader
// finds it. It is loaded with local symbols, so its generic export names (Connect, Fetch, Delete)
// meet nothing else in the process. An operation whose entry is null is missing: its caller's
// step fails with -6.
#pragma once

#include "platform/gridmoor/export.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

struct KestrolanEntries {
    int (*InitSQL)();
    int (*ExitSQL)(int handle);
    int (*DriverConnect)(int handle, const char* connect);
    int (*DisConnect)(int handle);
    bool (*IsConnected)(int handle);
    int (*SetOwner)(int handle, HWND owner);
    int (*SetLogDir)(int handle, const char* name);
    int (*FirstSQLExecute)(int handle, const char* text, bool bind);
    int (*ExecuteSQLDirect)(int handle, const char* text);
    int (*InitSQLHeader)(int handle, const char* columns, const char* table);
    int (*Fetch)(int handle);
    int (*Header2Unl)(int handle, CSString* out);
    int (*NonBindRow2Unl)(int handle, CSString* out, char separator);
    int (*SetDateFieldFormats)(int handle, const char* column, const char* timestampFmt,
                               const char* dateFmt);
    int (*InsertMoreRow)(int handle, const char* table, const char* rows);
    int (*SetMoreFields)(int handle, const char* table, const char* setClause, const char* keyNames,
                         const char* keyRows);
    int (*MultiSetFields)(int handle, const char* table, const char* setNames, const char* setRows,
                          const char* keyNames, const char* keyRows);
    int (*DelMoreFields)(int handle, const char* table, const char* keyNames, const char* keyRows);
    int (*SelectWhereDate)(int handle, const char* columns, const char* table, const char* suffix,
                           const char* dateColumn, SYSTEMTIME* from, SYSTEMTIME* to);
    int (*DeleteWhereDate)(int handle, const char* table, const char* suffix,
                           const char* dateColumn, SYSTEMTIME* from, SYSTEMTIME* to);
    int (*Export)(int handle, const char* path, const char* query, bool header);
    // The two integer queries of the record set: the rows of the last fetch and the rows of its
    // bind buffer.
    int (*GetFetchedRows)(int handle);
    int (*GetBindBufferSize)(int handle);
    // Transactions on the record set's connection (level: the least ODBC SQL_TXN_* isolation, 0
    // repeatable read), the rows the last change touched, the database's product name and the
    // statements' time-out.
    int (*BeginTransaction)(int handle, int level);
    int (*CommitTransaction)(int handle);
    int (*RollbackTransaction)(int handle);
    int (*GetAffectedRows)(int handle);
    int (*GetDBMSName)(int handle, CSString* out);
    int (*SetQueryTimeout)(int handle, int seconds);
};

// The entries, loaded on the first call (safe from any thread). With result: 0 when the library
// was loaded, -6 when it could not be (every entry is then null). A missing export leaves only its
// own entry null.
GRIDMOOR_API const KestrolanEntries& gfKestrolanEntries(int* result = nullptr);
