#include "linetest/utils_run.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "linetest/row_fields.h"
#include "linetest/tool_command_lines.h"
#include "platform/gridmoor/reg_dsn.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/regeditor.h"

CUtilsRun::CUtilsRun(int node)
    : m_strToolFolder(LTU_DEFAULT_TOOL_FOLDER),
      m_strTestProgram(LTU_DEFAULT_TEST_PROGRAM),
      m_strTestSwitch(LTU_DEFAULT_TEST_SWITCH),
      m_strQueryProgram(LTU_DEFAULT_QUERY_PROGRAM),
      m_strErrorFile(LTU_DEFAULT_ERROR_FILE),
      m_strTempFolder(LTU_DEFAULT_TEMP_FOLDER),
      m_nNode(node) {}

CUtilsRun::~CUtilsRun() {}

int CUtilsRun::Free() {
    m_MainTbl.Free();
    m_NodeTbl.Free();
    return 0;
}

// The text comes in two halves: ConnectMain joins them, while ConnectNode puts a node's database
// name in place of the second.
int CUtilsRun::GetRegDSN(HKEY root, const char* keyPath, const char* valueName) {
    return gfGetRegDSN(root, keyPath, valueName, m_strConnect1, m_strConnect2);
}

// Returns 0 in every case: a setting that cannot be read keeps its present value. The code -2
// passes without a log entry, other failures are logged.
int CUtilsRun::ReadToolSettings(HKEY root) {
    struct Text {
        const char* name;
        CSString& value;
    };
    const Text texts[] = {
        {"Tool folder", m_strToolFolder},     {"Test program", m_strTestProgram},
        {"Query program", m_strQueryProgram}, {"Temp folder", m_strTempFolder},
        {"Error file", m_strErrorFile},
    };
    CRegEditor reg;
    for (const Text& t : texts) {
        // Read into a copy, so a failed read cannot disturb the member that t.value refers to.
        CSString value(t.value);
        int r = reg.InitEditStr(root, t.name, LTU_SECTION, LTU_KEY_PATH, value);
        if (r == 0) {
            t.value = value;
        } else if (r != -2) {
            gfWriteLogItem(LTU_LOG_FILE, r, "ReadToolSettings()", reg.GetErrorText());
        }
    }
    int timeout = m_nToolTimeout;
    int r = reg.InitIntStr(root, "Tool timeout", LTU_SECTION, LTU_KEY_PATH, timeout);
    // RunTool casts the time-out to DWORD, where a negative number would turn into a huge one: -1
    // would become 4294967295, which Windows takes as no limit.
    if (r == 0 && timeout >= 1) {
        m_nToolTimeout = timeout;
    } else if (r == 0) {
        gfWriteLogItem(LTU_LOG_FILE, -9, "ReadToolSettings()",
                       "Tool timeout below 1 ms: the time-out stays");
    } else if (r != -2) {
        gfWriteLogItem(LTU_LOG_FILE, r, "ReadToolSettings()", reg.GetErrorText());
    }
    return 0;
}

int CUtilsRun::RunTool(const CSString& program, const char* cmdLine) {
    // Folder and program are joined without a separator, so the folder setting has to end in one.
    CSString path(m_strToolFolder);
    path += program;
    return Run(path.GetText(), cmdLine, nullptr, CREATE_NO_WINDOW,
               static_cast<DWORD>(m_nToolTimeout));
}

int CUtilsRun::RunLtuClnByDN(int id, const char* start, int exchange, int first, int last) {
    if (start == nullptr) {
        return -6;
    }
    return RunTool(
        m_strTestProgram,
        ltu_lines::LtuClnByDN(m_strTestSwitch, exchange, id, start, first, last).c_str());
}

int CUtilsRun::RunLtuClnByPort(int id, const char* start, int exchange, int first, int last) {
    if (start == nullptr) {
        return -6;
    }
    return RunTool(
        m_strTestProgram,
        ltu_lines::LtuClnByPort(m_strTestSwitch, exchange, id, start, first, last).c_str());
}

int CUtilsRun::RunIrtsql(const char* output, const char* database, const char* sql) {
    if (output == nullptr || database == nullptr || sql == nullptr) {
        return -6;
    }
    std::string line;
    if (!ltu_lines::Irtsql(line, m_strErrorFile, m_strTempFolder, output, database, sql)) {
        return -6;
    }
    return RunTool(m_strQueryProgram, line.c_str());
}

int CUtilsRun::MakeTempPath(const char* name, CSString& out) {
    if (name == nullptr) {
        return -6;
    }
    out = m_strTempFolder + name;
    return 0;
}

// True needs a function pointer that is set, a handle of 0 or more and a non-zero low byte in the
// answer; higher bits are ignored, so 0x100 means not connected.
bool CUtilsRun::IsConnected(CSQLTable& table) {
    CSQLRecord& record = table.m_Record;
    return record.m_Entries.IsConnected != nullptr && record.m_nHandle >= 0 &&
           (record.m_Entries.IsConnected(record.m_nHandle) & 0xff) != 0;
}

// An open connection is kept as it is, so a changed connect text takes effect only once the table
// has been disconnected.
int CUtilsRun::ConnectMain(int mode) {
    if (IsConnected(m_MainTbl)) {
        return 0;
    }
    m_MainTbl.m_Record.SetLogDir(LTU_SQL_LOG);
    CSString text = m_strConnect1 + m_strConnect2;
    return m_MainTbl.DriverConnect(text, mode);
}

int CUtilsRun::ConnectNode(int mode, int node) {
    if (IsConnected(m_NodeTbl)) {
        if (node == m_nNode) {
            return 0;
        }
        // A lookup for another node must not read the earlier node's database.
        m_NodeTbl.DisConnect();
    }
    m_NodeTbl.m_Record.SetLogDir(LTU_SQL_LOG);
    // Noted before the connect is tried. A failure after this does not mislead the next call,
    // because the node number is compared only while the table is connected.
    m_nNode = node;
    CSString name;
    // The database name is found by way of the main table; a failure here leaves the node table
    // disconnected.
    int r = gfGetReleaseDBName(node, &m_MainTbl, name);
    if (r < 0) {
        return r;
    }
    CSString text = m_strConnect1 + name;
    return m_NodeTbl.DriverConnect(text, mode);
}

// ---------------------------------------------------------------------------------------------
// Statements made again on a lost connection

int CUtilsRun::Reconnect(CSQLTable& table, int code, const char* what) {
    char text[160];
    snprintf(text, sizeof text, "%s: %s", what, "statement failed, connecting once more");
    gfWriteLogItem(LTU_LOG_FILE, code, "Reconnect()", text);
    table.DisConnect();
    int r;
    if (&table == &m_MainTbl) {
        r = ConnectMain(100);
    } else if (&table == &m_NodeTbl) {
        r = ConnectNode(100, m_nNode);
    } else {
        CSString connect = m_strConnect1 + m_strConnect2;
        r = table.DriverConnect(connect, 100);
    }
    snprintf(text, sizeof text, "%s: %s", what,
             r >= 0 ? "connected again, statement run once more" : "cannot connect again");
    gfWriteLogItem(LTU_LOG_FILE, r, "Reconnect()", text);
    return r;
}

int CUtilsRun::Retried(CSQLTable& table, const char* what, const std::function<int()>& step) {
    int r = step();
    if (r >= 0 || m_bFiling) {
        return r;
    }
    int c = Reconnect(table, r, what);
    return c < 0 ? c : step();
}

int CUtilsRun::Load(CSQLTable& table, const char* name, const char* columns, const char* condition,
                    const char* order) {
    return Retried(table, name != nullptr ? name : "load",
                   [&] { return table.LoadTable(name, columns, condition, order); });
}

int CUtilsRun::Query(CSQLTable& table, const char* query) {
    return Retried(table, "query", [&] { return table.LoadQuery(query); });
}

int CUtilsRun::Execute(CSQLTable& table, const char* sql) {
    return Retried(table, "statement", [&] { return table.ExecuteSQL(sql, false); });
}

CUtilsRun::DbKind CUtilsRun::KindOf(CSQLTable& table) {
    CSString name;
    if (table.DbmsName(name) < 0) {
        return kDbOther;
    }
    const char* text = name.GetText();
    if (strncasecmp(text, "SQLite", 6) == 0) {
        return kDbSqlite;
    }
    if (strncasecmp(text, "PostgreSQL", 10) == 0) {
        return kDbPostgres;
    }
    if (strcasestr(text, "Informix") != nullptr) {
        return kDbInformix;
    }
    if (strncasecmp(text, "MariaDB", 7) == 0 || strncasecmp(text, "MySQL", 5) == 0) {
        return kDbMysql;
    }
    return kDbOther;
}

// ---------------------------------------------------------------------------------------------
// Request rows

namespace {

const char kRequests[] = "ltu_msrmnt_req";
// The start as the test program takes it, and as a request row holds it: to the minute, written
// as a whole timestamp (a text without seconds makes the SQLite driver read past its value when
// the column is read back).
const char kStartFormat[] = "%Y-%m-%d %H:%M";
const char kStoredStartFormat[] = "%Y-%m-%d %H:%M:00";

// A start text this object made: no quote can end its literal early.
bool IsStartText(const char* text) {
    return text != nullptr && strchr(text, '\'') == nullptr && strchr(text, '\\') == nullptr;
}

// The two columns a request is found by.
bool IsKeyColumn(const char* column) {
    return column != nullptr &&
           (strcmp(column, "start_dn") == 0 || strcmp(column, "start_portnr") == 0);
}

// "NNN" for a value above 0, else "NULL".
std::string IntOrNull(int value) {
    return value > 0 ? std::to_string(value) : std::string("NULL");
}

}  // namespace

int CUtilsRun::LockRequests(DbKind kind) {
    const char* lock = nullptr;
    switch (kind) {
        case kDbSqlite:
            break;  // the transaction itself holds the write lock
        case kDbPostgres:
        case kDbInformix:
            lock = "LOCK TABLE ltu_msrmnt_req IN EXCLUSIVE MODE";
            break;
        case kDbMysql:
            lock = "LOCK TABLES ltu_msrmnt_req WRITE";
            break;
        default:
            gfWriteLogItem(LTU_LOG_FILE, LTU_NO_FILING_LOCK, "InsertRequestRow()",
                           "no lock keeps two request fillers apart on this database: nothing "
                           "filed");
            return LTU_NO_FILING_LOCK;
    }
    int r = m_MainTbl.BeginTransaction();
    if (r < 0 || lock == nullptr) {
        return r;
    }
    r = m_MainTbl.ExecuteSQL(lock, false);
    if (r < 0) {
        EndFiling(kind, false);
    }
    return r;
}

int CUtilsRun::EndFiling(DbKind kind, bool commit) {
    int r = commit ? m_MainTbl.CommitTransaction() : (m_MainTbl.RollbackTransaction(), 0);
    if (kind == kDbMysql) {
        m_MainTbl.ExecuteSQL("UNLOCK TABLES", false);
    }
    return r;
}

int CUtilsRun::Filing(const std::function<int()>& step) {
    int r = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && (r = Reconnect(m_MainTbl, r, "filing a request")) < 0) {
            return r;
        }
        if ((r = ConnectMain(100)) < 0) {
            return r;
        }
        const DbKind kind = KindOf(m_MainTbl);
        r = LockRequests(kind);
        if (r == LTU_NO_FILING_LOCK) {
            return r;
        }
        if (r < 0) {
            continue;  // nothing open: a lost connection is made again
        }
        m_bFiling = true;
        r = step();
        m_bFiling = false;
        if (r < 0) {
            EndFiling(kind, false);
            continue;
        }
        // A commit whose outcome is unknown is tried again too: the search then finds the row
        // if it was filed, so the number still has one row.
        int c = EndFiling(kind, true);
        if (c >= 0) {
            return r;
        }
        r = c;
    }
    return r;
}

int CUtilsRun::InsertRequestRow(int exchange, const char* keyColumn, int& id, CSTime& start,
                                int firstPort, int lastPort, int firstNumber, int lastNumber) {
    CSString startText;
    if (start.Format(startText, kStoredStartFormat) < 0) {
        return -9;
    }
    if (!IsKeyColumn(keyColumn) || !IsStartText(startText)) {
        return -6;
    }
    return Filing([&] {
        int f = FindRequestRow(exchange, keyColumn, startText, firstPort, firstNumber, id);
        if (f != -8) {
            return f;  // re-armed, or the connection or the table failed
        }
        int r =
            m_MainTbl.LoadTable(kRequests, "ltu_msrmnt_req_id", nullptr, "ltu_msrmnt_req_id DESC");
        if (r < 0) {
            return r;
        }
        int last = 0;
        if (r > 0 && (r = ltu_fields::IntField(m_MainTbl, "ltu_msrmnt_req_id", last)) < 0) {
            return r;
        }
        id = last + 1;
        CSString values;
        r = FormatRequestValues(values, exchange, id, startText, firstPort, lastPort, firstNumber,
                                lastNumber);
        if (r < 0) {
            return r;
        }
        CSString sql;
        sql.Format("%s %s ( %s, %s, %s, %s, %s, %s, %s, %s, %s, %s) %s %s", "INSERT INTO",
                   kRequests, "exchid", "ltu_msrmnt_req_id", "start_date_time", "modulenr",
                   "start_portnr", "end_portnr", "ltu_mreq_status", "start_dn", "end_dn",
                   "ltu_mreq_count", "VALUES", values.GetText());
        return m_MainTbl.m_Record.NextSQLExecute(sql);
    });
}

int CUtilsRun::FindRequestRow(int exchange, const char* keyColumn, const char* startText,
                              int firstPort, int firstNumber, int& id) {
    if (!IsKeyColumn(keyColumn) || !IsStartText(startText)) {
        return -6;
    }
    int r = ConnectMain(100);
    if (r < 0) {
        return r;
    }
    const int value = firstNumber > 0 ? firstNumber : firstPort >= 0 ? firstPort : 0;
    char condition[128];
    snprintf(condition, sizeof condition, "%s=%d %s %s=%d", "exchid", exchange, "AND", keyColumn,
             value);
    r = Load(m_MainTbl, kRequests, nullptr, condition, "ltu_msrmnt_req_id");
    if (r < 0) {
        return r;
    }
    int found = 0;
    if (r == 0) {
        return -8;
    }
    if ((r = ltu_fields::IntField(m_MainTbl, "ltu_msrmnt_req_id", found)) < 0) {
        return r;
    }
    id = found;
    CSString sql;
    sql.Format("%s %s %s %s = '%s', %s = 0, %s = '0/1' %s %s = %d %s %s = %d", "UPDATE", kRequests,
               "SET", "start_date_time", startText, "ltu_mreq_status", "ltu_mreq_count", "WHERE",
               "exchid", exchange, "AND", "ltu_msrmnt_req_id", found);
    return Execute(m_MainTbl, sql);
}

int CUtilsRun::FormatRequestValues(CSString& out, int exchange, int id, const char* startText,
                                   int firstPort, int lastPort, int firstNumber, int lastNumber) {
    if (!IsStartText(startText)) {
        return -6;
    }
    // Exchange 3, id 42 and numbers 612345 to 612350 give ( 3, 42, '2026-12-01 10:30:00', NULL,
    // NULL, NULL, 0, 612345, 612350, '0/1' ): the ports come in as -1, which makes them and the
    // module NULL.
    out.Format("( %d, %d, '%s', %s, %s, %s, 0, %s, %s, '0/1' )", exchange, id, startText,
               firstPort > 0 ? "0" : "NULL", IntOrNull(firstPort).c_str(),
               IntOrNull(lastPort).c_str(), IntOrNull(firstNumber).c_str(),
               IntOrNull(lastNumber).c_str());
    return 0;
}

int CUtilsRun::InsertRqByDN(int exchange, int& id, CSTime& start, int first, int last) {
    return InsertRequestRow(exchange, "start_dn", id, start, -1, -1, first, last);
}

int CUtilsRun::InsertRqByPort(int exchange, int& id, CSTime& start, int first, int last) {
    return InsertRequestRow(exchange, "start_portnr", id, start, first, last, -1, -1);
}

int CUtilsRun::LoadRequestTime(int exchange, int id, CSTime& start) {
    int r = m_MainTbl.m_Record.SetFieldsDateFormats("start_date_time",
                                                    "%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d");
    if (r < 0) {
        return r;
    }
    char condition[128];
    snprintf(condition, sizeof condition, "%s=%d %s %s=%d", "ltu_msrmnt_req_id", id, "AND",
             "exchid", exchange);
    r = Load(m_MainTbl, kRequests, nullptr, condition, nullptr);
    if (r <= 0) {
        return r < 0 ? r : -8;
    }
    int c = m_MainTbl.FieldByName("start_date_time");
    if (c < 0) {
        return c;
    }
    CSString text;
    r = m_MainTbl.GetFieldEdited(text, 0, c);
    if (r < 0) {
        return r;
    }
    return start.ParseDateTime(text, 0);
}

namespace {

// The request's start time and its two values of columns first and last, for the test program.
int RequestRun(CUtilsRun& run, int exchange, int id, const char* first, const char* last,
               CSString& startText, int& a, int& b) {
    CSTime start;
    int r = run.LoadRequestTime(exchange, id, start);
    if (r < 0) {
        return r;
    }
    // LoadRequestTime has left the request's row in m_MainTbl; another load in between would make
    // these reads take a different row.
    if ((r = ltu_fields::IntField(run.m_MainTbl, first, a)) < 0 ||
        (r = ltu_fields::IntField(run.m_MainTbl, last, b)) < 0) {
        return r;
    }
    return start.Format(startText, kStartFormat) < 0 ? -9 : 0;
}

}  // namespace

int CUtilsRun::RunTestByDN(int exchange, int id) {
    CSString start;
    int a = 0;
    int b = 0;
    int r = RequestRun(*this, exchange, id, "start_dn", "end_dn", start, a, b);
    return r < 0 ? r : RunLtuClnByDN(id, start, exchange, a, b);
}

int CUtilsRun::RunTestByPort(int exchange, int id) {
    CSString start;
    int a = 0;
    int b = 0;
    int r = RequestRun(*this, exchange, id, "start_portnr", "end_portnr", start, a, b);
    return r < 0 ? r : RunLtuClnByPort(id, start, exchange, a, b);
}
