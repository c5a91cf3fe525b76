// CUtilsRun: the line-test object's ground: the database connection texts from the registry, the
// main and node SQL tables, and the exchange's two tools, started hidden and waited for.
//
//   "ltu_cln.exe"  files a line test on the exchange:
//                  " -n LTUA4 <exchange> <request id> <YYYY-MM-DD> <HH:MM> <first> <last>" by
//                  number, " -n LTUA4 <exchange> <request id> <date> <time> 0 <first> <last>" by
//                  port;
//   "irtsql.exe"   runs one SELECT into an unl file:
//                  "-e<error file> -o<temporary folder><output name> <database> <SQL>".
//
// The programs are started through the record library's CcmdRun from an argument vector, never a
// shell. The paths on a command line (after -e and -o) are native and absolute, and a path or the
// SQL text is quoted by the Windows command-line rules when it holds a blank, a tab or a double
// quote. The SQL text may hold no double quote at all (-6): the texts given to irtsql carry only
// numbers as values. A tool that cannot be started, that ends with a non-zero code or that
// outlasts the time-out gives the runner's negative code (the child is then ended).
//
// The tool folder, the two program names, the temporary folder, the error file and the time-out
// are settings (ReadToolSettings, under the host's root key, "Software\Korvanta", section "LTU");
// their defaults are the exchange's installation texts below.
#pragma once

#include <functional>

#include "linetest/export.h"
#include "platform/gridmoor/cmd_run.h"
#include "platform/gridmoor/sql_table.h"
#include "platform/vantilo/sstring.h"
#include "platform/vantilo/stime.h"
#include "platform/win32/types.h"

#define LTU_DEFAULT_TOOL_FOLDER "c:\\ru2000\\install\\mn\\bin\\"
#define LTU_DEFAULT_TEST_PROGRAM "ltu_cln.exe"
#define LTU_DEFAULT_TEST_SWITCH " -n LTUA4"
#define LTU_DEFAULT_QUERY_PROGRAM "irtsql.exe"
#define LTU_DEFAULT_ERROR_FILE "c:\\temp\\apptmpdir\\e.err"
#define LTU_DEFAULT_TEMP_FOLDER "c:\\temp\\apptmpdir\\"
#define LTU_DEFAULT_TOOL_TIMEOUT_MS 60000

// Where the line-test settings lie, below the host's root key.
#define LTU_KEY_PATH "Software\\Korvanta"
#define LTU_SECTION "LTU"

// The line-test log (connection and lookup failures, members not built yet).
#define LTU_LOG_FILE "log\\LtuLog.txt"
// The statement log of the SQL tables.
#define LTU_SQL_LOG "Log\\SQLlog.txt"
// The database's kind offers no lock that keeps two request fillers apart: nothing is filed.
#define LTU_NO_FILING_LOCK (-41)

class VELMORA_API CUtilsRun : public CcmdRun {
  public:
    explicit CUtilsRun(int node);
    ~CUtilsRun() override;
    int Init() override { return 0; }
    // Releases both SQL tables (each record set disconnected and given back before its handle is
    // forgotten, texts, rows and indexes emptied); both stay usable. 0.
    int Free() override;

    // Connection part 1 and part 2 := the two texts of the registry's connection section
    // (gfGetRegDSN, two-text form): its result unchanged.
    int GetRegDSN(HKEY root, const char* keyPath, const char* valueName);

    // The tool settings under root\Software\Korvanta\LTU: "Tool folder", "Test program",
    // "Query program", "Temp folder", "Error file" (texts) and "Tool timeout" (milliseconds, at
    // least 1). A missing value keeps the member's value and the reading goes on; a value of the
    // wrong kind or a time-out below 1 is logged and also keeps it. 0.
    int ReadToolSettings(HKEY root);

    // Runs the test program for the numbers first..last (-6 for a null start text) or the ports
    // first..last of exchange; start: "YYYY-MM-DD HH:MM". The runner's result: 0, or negative.
    int RunLtuClnByDN(int id, const char* start, int exchange, int first, int last);
    int RunLtuClnByPort(int id, const char* start, int exchange, int first, int last);
    // Runs the query program: SQL's rows into output (a name in the temporary folder) from
    // database. -6 for a null output name, database or SQL, or an SQL text with a double quote.
    int RunIrtsql(const char* output, const char* database, const char* sql);
    // out := temporary folder followed by name. 0; -6 for a null name.
    int MakeTempPath(const char* name, CSString& out);

    // Opens the main connection (part 1 + part 2) unless it is open: 0 when it is, else the
    // result of DriverConnect.
    int ConnectMain(int mode);
    // Opens the node connection (part 1 + the node's database name): 0 when it is open on node
    // already. A connection open on another node is disconnected first. A node whose database
    // name the registry does not give is not connected: that lookup's negative code.
    int ConnectNode(int mode, int node);

    // Statements on the main table, the node table or a table of its own on the main connection
    // text (Cltu's request and result tables). A connection reports itself connected from its
    // connect on, also after the server has dropped it, so a statement that fails is run once
    // more on a new connection: the table is disconnected and connected again with its text
    // (Reconnect), which the line-test log says. Load: LoadTable's result; Query: LoadQuery's;
    // Execute: the statement's (FirstSQLExecute, no bind). Inside the request filing's transaction
    // nothing is retried alone: the filing is retried as a whole.
    int Load(CSQLTable& table, const char* name, const char* columns, const char* condition,
             const char* order);
    int Query(CSQLTable& table, const char* query);
    int Execute(CSQLTable& table, const char* sql);
    // After code, the failure of what on table: table disconnected and connected again (the main
    // table with the main text, the node table on its node, any other with the main text),
    // logged. The connect's result.
    int Reconnect(CSQLTable& table, int code, const char* what);

    // The kinds of database whose SQL differs where the line-test object needs it.
    enum DbKind { kDbOther, kDbSqlite, kDbPostgres, kDbInformix, kDbMysql };
    // The kind of database table is connected to (the driver's DBMS name).
    static DbKind KindOf(CSQLTable& table);

    // Request rows of ltu_msrmnt_req (on the main connection) and the test runs built on them.
    // Every value goes into the SQL text as an integer this object formats or as its own
    // single-quoted start text; a port or number that is not greater than 0 goes in as NULL.
    //
    // Files a request for the numbers first..last (keyColumn "start_dn", ports -1) or the ports
    // first..last (keyColumn "start_portnr", numbers -1) of exchange, starting at start: the
    // exchange's row for that number or port re-armed when there is one (FindRequestRow), else a
    // new row with the highest id + 1 (1 in an empty table), status 0 and count "0/1". id := the
    // request's id. The statement's result (0 or more), or negative.
    //
    // The search, the re-arm or the highest id and the insert are one transaction that holds a
    // lock no other filler gets meanwhile (SQLite: the write lock of BEGIN IMMEDIATE;
    // PostgreSQL and Informix: LOCK TABLE ... IN EXCLUSIVE MODE, which leaves reading free;
    // MariaDB and MySQL: LOCK TABLES ... WRITE), so two fillers never take one id and two
    // fillers of one number make one row. A filing that fails is rolled back and tried once
    // more on a new connection (logged); a database of another kind files nothing
    // (LTU_NO_FILING_LOCK, logged).
    int InsertRequestRow(int exchange, const char* keyColumn, int& id, CSTime& start, int firstPort,
                         int lastPort, int firstNumber, int lastNumber);
    // Re-arms the request row of exchange whose keyColumn is firstNumber (when above 0), else
    // firstPort: new start text, status 0, count "0/1"; id := its id. The update's result; the
    // connect's or the load's failure; -8 when exchange has no such row; -6 a key column that is
    // not "start_dn" or "start_portnr".
    int FindRequestRow(int exchange, const char* keyColumn, const char* startText, int firstPort,
                       int firstNumber, int& id);
    // out := the VALUES list of a new request row. 0; -6 a null start text or one with a quote.
    int FormatRequestValues(CSString& out, int exchange, int id, const char* startText,
                            int firstPort, int lastPort, int firstNumber, int lastNumber);
    int InsertRqByDN(int exchange, int& id, CSTime& start, int first, int last);
    int InsertRqByPort(int exchange, int& id, CSTime& start, int first, int last);
    // start := the start time of request id of exchange. 0, or negative.
    int LoadRequestTime(int exchange, int id, CSTime& start);
    // Runs the test program for request id of exchange with its start time and its numbers (by
    // port: ports). The runner's result, or the request's reading failure.
    int RunTestByDN(int exchange, int id);
    int RunTestByPort(int exchange, int id);

    CSString m_strConnect1;  // connection part 1: leading part of both connection texts
    CSString m_strConnect2;  // connection part 2: the main database's name
    CSQLTable m_MainTbl;     // the exchange's common data (numbering_plan, ltu_msrmnt_req)
    CSQLTable m_NodeTbl;     // one node's data (access, subscriber, feature_subs_set, module)
    CSString m_strToolFolder;
    CSString m_strTestProgram;
    CSString m_strTestSwitch;  // first part of every test command line, with its leading blank
    CSString m_strQueryProgram;
    CSString m_strErrorFile;                           // error output of the query program
    CSString m_strTempFolder;                          // output folder of the query program
    int m_nNode;                                       // node of the last node connection
    int m_nToolTimeout = LTU_DEFAULT_TOOL_TIMEOUT_MS;  // milliseconds a tool is waited for

  private:
    // Runs step (statements on table) once more after Reconnect when it fails, except inside
    // the filing's transaction.
    int Retried(CSQLTable& table, const char* what, const std::function<int()>& step);
    // Runs step (the filing's statements on the main table) in the filing's transaction and
    // lock; committed when it succeeds, else rolled back and tried once more on a new
    // connection. step's result, or the failure.
    int Filing(const std::function<int()>& step);
    // The filing step's lock: the transaction opened and the lock taken on the main table. 0,
    // or negative (nothing left open).
    int LockRequests(DbKind kind);
    // Ends the filing step's transaction: committed when commit is true, else rolled back; the
    // lock released. The commit's result (0 when rolled back).
    int EndFiling(DbKind kind, bool commit);
    // Runs program of the tool folder with the command line.
    int RunTool(const CSString& program, const char* cmdLine);
    // True when table's record set reports connected.
    static bool IsConnected(CSQLTable& table);

    bool m_bFiling = false;  // the filing's transaction is open on the main table
};
