// CInformixDoc: the unloading manager's window onto the exchange database, an SQL table with the
// connection from the registry, the AMA unload (the rows of one table whose time column lies in a
// window, written as separated text lines into a dated unl file and optionally deleted at the
// source), and the date-window exporter of the statistics unload.
#pragma once

#include <string>
#include <vector>

#include "platform/gridmoor/sql_table.h"
#include "platform/gridmoor/the_net.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"
#include "unload/export.h"

// AMAUnload's and ExportWhereDate's result when the cancel flag stopped them: nothing is left on
// disk and nothing is deleted at the source.
const int kUnloadCancelled = -41;
// AMAUnload's and ExportWhereDate's result when the commit of the delete failed and a read of
// the window could not tell whether it took effect: the rows are kept whole in
// "<final name>.doubtful" (AMAUnload's file names it) and may also still be at the source. The
// file is not handed on; the next unload into the folder settles it again when it can
// (SettlePending).
const int kUnloadDoubtful = -42;
// The delete met other rows than the ones written (a row count that differs): it was rolled
// back, nothing is kept and nothing deleted.
const int kUnloadCountMismatch = -43;

// True when the comma list of columns names column (alone or after a table prefix) or is "*".
bool ListNames(const char* list, const char* column);

// The dated folder "<base>\<yy>_<mm>\" of a file named "<d>_<m>_<y>..." (a name without folder;
// missing numbers are 0): where the archive and the copy of an unloaded file go.
void DatedFolderOf(const char* name, const char* base, CSString& folder);

// Where an unloaded file goes after the unload, for the steps that are on: its name must be free
// there as well, so that no archive or copy of an earlier file with the same name is taken for
// it. A null or empty folder is not looked at.
struct UnloadTargets {
    const char* backupFolder = nullptr;  // base of the dated archive folders
    const char* archiveExt = nullptr;    // the archives' extension ("<name><ext>")
    const char* copyFolder = nullptr;    // base of the dated copy folders
};

class DRAVOLIN_API CInformixDoc : public CSQLTable {
  public:
    // Fetches the meters file (FetchMetersFile).
    CtheNet m_Net;
    // The format of the window columns "start_time" and "end_time".
    CSString m_strDateFormat{"%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d"};
    // The seconds a read that settles a delete's commit waits for the window's rows (a commit
    // still in progress holds them).
    int m_nSettleTimeout = 30;
    // The files of earlier unloads that the last AMAUnload settled as committed and gave their
    // final names: the caller hands them on as it hands on the file of the unload.
    std::vector<std::string> m_SettledFiles;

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
    // first free variant of the window's file name in folder (with targets: free as an archive
    // and as a copy there too, MakeUniqueFileName); file takes the name written. The rows are
    // written under a work name in the folder and written through to the disk; the file takes
    // its final name only when it is whole (with del: after the delete of exactly the rows
    // written was committed). Pending deletes of earlier unloads into the folder are settled
    // first (SettlePending). Result: the rows written (more than 0); 0 when the window holds no
    // rows (no file is left); kUnloadCancelled; kUnloadDoubtful; another negative code on
    // failure (no file is left, nothing deleted).
    int AMAUnload(const char* table, SYSTEMTIME* from, SYSTEMTIME* to, const char* folder,
                  CSString& file, const char* fields, const char* where, const char* format,
                  HWND wait, bool del, char separator, const UnloadTargets* targets = nullptr);
    // Writes header and then the rows of the current table whose timeColumn lies in from..to to
    // keepAs (or path when keepAs is null), as AMAUnload writes its file: under a work name
    // beside it first, never over an existing file. The caller read the header of fields, with
    // timeColumn added when fields lacks it. Result: the rows written; 0 when none (no file is
    // left); -64 when the select is missing or fails; kUnloadCancelled; kUnloadDoubtful;
    // another negative code on failure (-5 also for a name that is taken; no file is then left
    // and nothing is deleted).
    int ExportWhereDate(const char* fields, const char* header, const char* path, const char* where,
                        const char* timeColumn, SYSTEMTIME* from, SYSTEMTIME* to, bool del,
                        HWND wait, const char* keepAs = nullptr);
    // result := path when no such file exists (0), else the first free "<name>_<n><ext>" beside
    // it (n, from 0). Negative when the path does not fit or no name is free. With targets a
    // name is free only when its dated folder of the backup folder holds no "<name><archive
    // ext>" and its dated folder of the copy folder no "<name><ext>" either.
    int MakeUniqueFileName(const char* path, CSString& result,
                           const UnloadTargets* targets = nullptr);
    // Settles the pending deletes of earlier unloads in the folder of path (a kill or a lost
    // connection between the delete's commit and the file's final name), each by a locking read
    // of its window: committed gives the file its final name (added to m_SettledFiles), not
    // committed removes it, otherwise it goes by its doubtful name. Files of unloads stopped
    // before their delete are removed. Needs the connection. 0, or the first failure's code.
    int SettlePending(const char* path);

    // ---- Statistics unload (stat_unload.cpp) and meters fetch (meters_step.cpp) ----

    // The last message of the statistics unload that went to the log.
    CSString m_strMessage;

    // The groups of "rtdb\config\StatGroups.unl" (name, type value, column file), each
    // unloaded by StatUnload from a fresh copy of from, from the table "Stat result table" where
    // "stat type field" holds the group's value. The first negative result of a group, else the
    // last group's result; a missing column file skips its group.
    int UnloadStatGroups(SYSTEMTIME* from, SYSTEMTIME* to, const SYSTEMTIME* timeOfDay,
                         const char* folder, bool del, HWND wait);
    // Exports the rows of the current table that match where, slice by slice of timeOfDay
    // length, into folder: each slice's file named by its end, a marker per group in
    // "rtdb\last". A start of year 0 continues from the group's marker (else the current hour
    // of the previous day). Each slice includes its start and excludes its end. The first
    // negative result ends the group and is returned; else the last step's result.
    int StatUnload(const char* fields, const char* header, const char* folder, const char* where,
                   const char* group, SYSTEMTIME* from, SYSTEMTIME* to, const SYSTEMTIME* timeOfDay,
                   bool del, HWND wait);
    // The marker of the group's newest file in folder, made in "rtdb\last" (older markers of
    // the group removed), and the group's files older than a day before it removed from folder.
    // The second clean-up's result; -2 when the marker cannot be made; another negative code.
    int StoreLastDate(const char* group, const char* folder);
    // Fetches "meters\week\<name>" from host anonymously into store\<name> (store takes the
    // path), replacing the previous file only after a whole transfer of whole 36-byte records of
    // the listed size. 1152000; -6 when the host or its "meters" folder cannot be reached; -2
    // when the file is missing, not whole records or not fetched; kUnloadCancelled when the
    // cancel flag ended a request (also one that hung); CtheNet::kListTooLong (logged) for a
    // listing past its bound.
    int FetchMetersFile(CSString& store, const char* host, const char* name, HWND wait);
};
