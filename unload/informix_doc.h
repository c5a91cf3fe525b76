// CInformixDoc: the unloading manager's window onto the exchange database, an SQL table with the
// connection from the registry, the AMA unload (the rows of one table whose time column lies in a
// window, written as separated text lines into a dated unl file and optionally deleted at the
// source), and the date-window exporter of the statistics unload.
#pragma once

#include "platform/gridmoor/sql_table.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"
#include "unload/export.h"

// AMAUnload's and ExportWhereDate's result when the cancel flag stopped them: nothing is left on
// disk and nothing is deleted at the source.
const int kUnloadCancelled = -41;

class DRAVOLIN_API CInformixDoc : public CSQLTable {
  public:
    // The format of the window columns "start_time" and "end_time".
    CSString m_strDateFormat{"%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d"};

    CInformixDoc() {}
    // Sets the cancel flag, so that a worker still inside an unload stops at its next row.
    ~CInformixDoc() override;

    // Slot 188: the statement log "Log\SQLlog.txt", the connection text of the registry
    // (HKEY_LOCAL_MACHINE\Software\Korvanta, "Informix"), the connect, and the current table
    // := table (empty when null), also after a failed connect. The connect's result, or the
    // registry's code.
    virtual int OpenDataBase(const char* table);
    // Slot 189.
    virtual int GetDocKind() { return 1000; }

    // Unloads the rows of table whose time column ("AMA time field") lies in from..to into the
    // first free variant of the window's file name in folder; file takes the name written. With
    // del the unloaded rows are removed at the source, only after a complete unload. Result: the
    // rows written (more than 0); 0 when the window holds no rows (no file is left);
    // kUnloadCancelled; another negative code on failure (no file is left).
    int AMAUnload(const char* table, SYSTEMTIME* from, SYSTEMTIME* to, const char* folder,
                  CSString& file, const char* fields, const char* where, const char* format,
                  HWND wait, bool del, char separator);
    // Writes header and then the rows of the current table whose timeColumn lies in from..to to
    // path. Result: the rows written; 0 when none (the file is removed); -64 when the select is
    // missing or fails; kUnloadCancelled; another negative code on failure.
    int ExportWhereDate(const char* fields, const char* header, const char* path, const char* where,
                        const char* timeColumn, SYSTEMTIME* from, SYSTEMTIME* to, bool del,
                        HWND wait);
    // result := path when no such file exists (0), else the first free "<name>_<n><ext>" beside
    // it (n, from 0). Negative when the path does not fit or no name is free.
    int MakeUniqueFileName(const char* path, CSString& result);
};
