#include "linetest/ltu.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "linetest/row_fields.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/clock.h"
#include "platform/win32/file.h"
#include "platform/win32/path.h"

namespace {

const char kNoConnect[] = "не могу подключиться к базе данных станции";
const char kNotFoundSubscr[] = "данные абонента не найдены";

// Loads "SELECT * FROM name WHERE condition" into table (made again once on a lost connection):
// the rows loaded, -8 when there is none (a lookup needs its first row), or the load's failure.
int LoadRows(Cltu& ltu, CSQLTable& table, const char* name, const char* condition) {
    int r = ltu.Load(table, name, nullptr, condition, nullptr);
    return r == 0 ? -8 : r;
}

// The message text of ltu := format's text, logged to the line-test log with code and tag. code.
__attribute__((format(printf, 4, 5))) int Message(Cltu& ltu, int code, const char* tag,
                                                  const char* format, ...) {
    // A longer text is cut to 511 characters. When a lookup and its caller both report a failure,
    // both lines are in the log but m_strMessage holds the caller's, the later one.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ltu.m_strMessage = text;
    gfWriteLogItem(LTU_LOG_FILE, code, tag, text);
    return code;
}

// The access condition of a lookup: by number when there is one, else by exchange, module and
// port.
void AccessCondition(char* out, size_t size, int exchange, int module, int port, int number) {
    // Number 2000001 gives "default_dn=2000001". Number 0 with exchange 5, module 3 and port 17
    // gives "exchid=5 AND modulenr=3 AND portnr=17".
    if (number >= 1) {
        snprintf(out, size, "%s=%d", "default_dn", number);
    } else {
        snprintf(out, size, "%s=%d %s %s=%d %s %s=%d", "exchid", exchange, "AND", "modulenr",
                 module, "AND", "portnr", port);
    }
}

// record := the subscriber record of the access row of condition on exchange's node; number is
// the one the lookup was asked for (its failure message names it). Messages go out with tag.
// The locale row's index, or negative.
int SubscriberWhere(Cltu& ltu, int exchange, int number, const char* condition, const char* tag,
                    CSString& record, bool single = false);

}  // namespace

Cltu::Cltu() : CUtilsRun(LTU_DEFAULT_NODE), m_strQueryDB("mca_a") {
    CSString path;
    gfMakeFileNameStr(path, LTU_LOCALE_FOLDER, LTU_LOCALE_FILE);
    // A failed read does not stop construction. The table then has no rows, and subscriber lookups
    // end with the "Not Found" message that names this file.
    m_LocaleTbl.Read(path.GetText(), LTU_LOG_FILE, 256);
    // The lookups address these columns by position: 1 is Locale, 3 is ModSi and 4 is Node, so
    // their order must match the code in SubscriberWhere().
    m_LocaleTbl.m_Record.SetColTypes("VirtTG|Locale|Proto|ModSi|Node|TrCount|Weight|",
                                     "1|0|0|1|1|1|1|");
}

// Sets the node alone. The locale file is not read and m_strQueryDB is not named here, though the
// subscriber lookups use both.
Cltu::Cltu(int node) : CUtilsRun(node) {}

Cltu::~Cltu() {
    // The two tables belong to this object. Pointers handed out by GetTblReqRead() end with it.
    delete m_pRqTable;
    delete m_pResTable;
}

int Cltu::InitCmdParser(HKEY root) {
    ReadToolSettings(root);

    CRegEditor reg;
    // A missing value of the syntax stops the reading.
    auto failed = [this, &reg](int code) {
        gfLastErrorLog(code, m_Parser.m_strLogFile, "Отсутствуют данные в реестре",
                       reg.GetErrorText());
        return code;
    };
    // The old words go first, so a second call does not pile up prefixes. A failure further down
    // returns at once and leaves the parser with the settings made so far.
    m_Parser.ClearCommands();
    CSString text;
    int r = reg.InitEditStr(root, "CmdPfx", LTU_SECTION, LTU_KEY_PATH, text);
    if (r < 0) {
        return failed(r);
    }
    m_Parser.AddPrefix(text, CCommandParser::kResumeCommand);
    // Without a comment prefix of its own, no line is a comment.
    CSString comment;
    // Unlike the other values this one is optional: a missing or empty text is skipped and the
    // reading goes on.
    if (reg.InitEditStr(root, "Comment", LTU_SECTION, LTU_KEY_PATH, comment) == 0 &&
        !comment.IsEmpty()) {
        m_Parser.AddPrefix(comment, CCommandParser::kCommentCommand);
    }
    r = reg.InitEditStr(root, "LtuRun", LTU_SECTION, LTU_KEY_PATH, text);
    if (r < 0) {
        return failed(r);
    }
    m_Parser.AddKeyword(text, CCommandParser::kTestKeyword);
    int fixLength = 0;
    r = reg.InitIntStr(root, "FixCmdLeng", LTU_SECTION, LTU_KEY_PATH, fixLength);
    if (r < 0) {
        return failed(r);
    }
    r = reg.InitEditStr(root, "Ats Prefix", LTU_SECTION, LTU_KEY_PATH, m_Parser.m_strMask);
    if (r < 0) {
        return failed(r);
    }
    int digits = m_Parser.m_nNumberLength;
    r = reg.InitIntStr(root, "SubscrDigits", LTU_SECTION, LTU_KEY_PATH, digits);
    if (r < 0) {
        return failed(r);
    }
    // A length the parser refuses (logged there) stops the reading as well.
    r = m_Parser.SetNumberLength(digits);
    if (r < 0) {
        return r;
    }
    // Must follow the AddPrefix() calls, which sort the list by bytes. The result is the fixed
    // prefix length, or -7 when the parser refuses it.
    m_Parser.m_Prefixes.SortByUserParam();
    return m_Parser.SetFixCmdLength(fixLength);
}

// ---------------------------------------------------------------------------------------------
// Line-test requests and results

namespace {

// The precision fills up with zeros, so month 3 is written as 03. The order is year, month, day,
// hour, minute, second.
const char kDateFormat[] = "%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d";

// A new table on the main connection text with the query's rows loaded and dateColumn (when not
// null) read in the full date format; null when it cannot connect or load.
CSQLTable* OpenTable(Cltu& ltu, const char* query, const char* dateColumn) {
    CSQLTable* table = new CSQLTable;
    table->SetLogDir(LTU_SQL_LOG);
    CSString text = ltu.m_strConnect1 + ltu.m_strConnect2;
    // The chain stops at the first failure, and the date format is set before the rows are loaded.
    // The table is deleted on failure; otherwise it passes to the caller, who must delete it.
    if (table->DriverConnect(text, 100) < 0 ||
        (dateColumn != nullptr &&
         table->m_Record.SetFieldsDateFormats(dateColumn, kDateFormat) < 0) ||
        table->LoadQuery(query) < 0) {
        delete table;
        return nullptr;
    }
    return table;
}

}  // namespace

int Cltu::TestFromIVCFile(const char* path) {
    int r = m_Parser.ParseFile(path);
    if (r < 0) {
        return r;
    }
    const int n = static_cast<int>(m_Parser.m_TestList.m_nCount);
    if (n <= 0) {
        return n;
    }
    // The list grows with each id, whatever its number of digits.
    std::string list;
    int filed = 0;
    // A number that fails is skipped and the rest are still filed. Ids 11 and 13 give
    // "ltu_msrmnt_req_id=11 OR ltu_msrmnt_req_id=13".
    for (int i = 0; i < n; ++i) {
        int id = InsertRq(m_Parser.m_TestList.GetAt(static_cast<unsigned>(i)));
        if (id > 0) {
            list += list.empty() ? "" : " OR ";
            list += "ltu_msrmnt_req_id=" + std::to_string(id);
            ++filed;
        }
    }
    m_strLastRqList = list.c_str();
    Free();
    // The count is returned if every number was filed. With two of three filed the result is 0,
    // yet m_strLastRqList holds both ids.
    return filed == n ? filed : 0;
}

int Cltu::InsertRq(int number) {
    CSString record;
    // The record has the form SubscriberWhere() writes: node, module, port, feature, number,
    // blocking, module type, locale name. Fields 0 and 6 are read below, then field 4 or 2.
    int r = SubscriberByDN(number, record);
    if (r < 0) {
        return r;
    }
    CSString field;
    int moduleType = 0;
    int node = 0;
    int value = 0;
    if (gfUnlGetField(field, record, 6, '|') < 0 || !ltu_fields::ToInt(field, moduleType) ||
        gfUnlGetField(field, record, 0, '|') < 0 || !ltu_fields::ToInt(field, node)) {
        return Message(*this, -8, "InsertRq()", "%s %s", "bad subscriber record", record.GetText());
    }
    const bool byNumber = moduleType == 1;
    const char* tag = byNumber ? "InsertANARq()" : "InsertMLCRq()";
    // Module type 1 is tested by number and type 2 by port. Other types are refused here, before
    // anything is inserted.
    if (moduleType != 1 && moduleType != 2) {
        return Message(*this, -9, "InsertRq()", "%s=%d %s=%d", "unknown module_type", moduleType,
                       "dn", number);
    }
    // For "7|3|17|F|2000001|No|1|LOC3|" the type is 1, so field 4 gives 2000001; with type 2,
    // field 2 would give port 17.
    if (gfUnlGetField(field, record, byNumber ? 4 : 2, '|') < 0 ||
        !ltu_fields::ToInt(field, value)) {
        return Message(*this, -8, tag, "%s %s", "bad subscriber record", record.GetText());
    }
    CSTime start(win32::Now() + 60);
    int id = 0;
    // The same value is passed twice, as both ends of the range, so the request covers one line.
    // The insertion also supplies the id that the run below needs.
    r = byNumber ? InsertRqByDN(node, id, start, value, value)
                 : InsertRqByPort(node, id, start, value, value);
    if (r < 0) {
        return Message(*this, r, tag, "%s=%d %s=%d %s=%d", "Can't insert LTU Request Exchange ID",
                       node, "ltu_msrmnt_req_id", id, byNumber ? "start_dn" : "start_portnr",
                       value);
    }
    r = byNumber ? RunTestByDN(node, id) : RunTestByPort(node, id);
    if (r < 0) {
        return Message(*this, r, tag, "%s=%d %s=%d", "Can't run test ExchangeID", node,
                       "ltu_msrmnt_req_id", id);
    }
    return id;
}

int Cltu::FormatIVCRqSQL(CSString& out) {
    // The parentheses are needed because AND binds tighter than OR: without them the status test
    // would cover just the first id. An empty list would give "()", so LoadIVCRqTable() checks for
    // that first.
    out.Format("%s * %s %s %s %s=%d %s(%s) %s %s", "SELECT", "FROM", "ltu_msrmnt_req", "WHERE",
               "ltu_mreq_status", 2, "AND", m_strLastRqList.GetText(), "ORDER BY",
               "ltu_msrmnt_req_id");
    return 0;
}

int Cltu::FormatIVCResSQL(CSString& out) {
    // Has the same need for a non-empty list; ExportLTUResult() checks it before calling.
    out.Format("%s * %s %s %s (%s) %s %s", "SELECT", "FROM", "ltu_line_result", "WHERE",
               m_strLastRqList.GetText(), "ORDER BY", "ltu_msrmnt_req_id");
    return 0;
}

int Cltu::LoadIVCRqTable() {
    if (m_strLastRqList.IsEmpty()) {
        return 0;  // nothing filed: no request to load
    }
    CSString sql;
    FormatIVCRqSQL(sql);
    return LoadIVCRqTable(sql);
}

int Cltu::LoadIVCRqTable(const char* sql) {
    if (m_pRqTable == nullptr) {
        return LoadRqTable(sql);
    }
    int r = Query(*m_pRqTable, sql);
    if (r < 0) {
        return r;
    }
    ltu_fields::Field(*m_pRqTable, "exchid", m_strMessage);
    return m_pRqTable->GetRowCount();
}

namespace {

// A column name of the database that can go into a statement as it stands.
bool IsPlainName(const char* name) {
    if (name == nullptr || *name == '\0' || (*name >= '0' && *name <= '9')) {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

// The fields of a '|'-ended row text.
std::vector<std::string> SplitRow(const char* row, unsigned length) {
    std::vector<std::string> fields;
    size_t at = 0;
    const std::string text(row != nullptr ? row : "", row != nullptr ? length : 0);
    while (at < text.size()) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// value as a string literal of kind's SQL: quotes doubled, and backslashes where the database
// reads them as escapes.
std::string Literal(const std::string& value, CUtilsRun::DbKind kind) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || (c == '\\' && kind == CUtilsRun::kDbMysql)) {
            out += c;
        }
        out += c;
    }
    return out + "'";
}

// ids := the requests of list that are finished (status 2), as an OR list of their ids.
int FinishedRequests(Cltu& ltu, CSQLTable& table, const char* list, CSString& ids) {
    std::string sql = "SELECT ltu_msrmnt_req_id FROM ltu_msrmnt_req WHERE ltu_mreq_status=2 AND (";
    sql += list;
    sql += ")";
    int n = ltu.Query(table, sql.c_str());
    if (n < 0) {
        return n;
    }
    std::string text;
    for (int i = 0; i < n; ++i) {
        int id = 0;
        int r = ltu_fields::IntField(table, "ltu_msrmnt_req_id", id, i);
        if (r < 0) {
            return r;
        }
        text += text.empty() ? "" : " OR ";
        text += "ltu_msrmnt_req_id=" + std::to_string(id);
    }
    ids = text.c_str();
    return 0;
}

// rows := a condition for each result row of list, matching the row on all its columns: a NULL
// by IS NULL, any other value by the database's own text of it (CAST), so that what the row
// reader makes of a time or a number does not matter. 0; 1 when the database's kind has no such
// text form (nothing kept, logged); or the failure.
int ResultConditions(Cltu& ltu, CSQLTable& table, const char* list,
                     std::vector<std::string>& rows) {
    const CUtilsRun::DbKind kind = CUtilsRun::KindOf(table);
    const char* type = kind == CUtilsRun::kDbSqlite || kind == CUtilsRun::kDbPostgres ? "TEXT"
                       : kind == CUtilsRun::kDbMysql                                  ? "CHAR"
                       : kind == CUtilsRun::kDbInformix                               ? "LVARCHAR"
                                                                                      : nullptr;
    if (type == nullptr) {
        gfWriteLogItem(LTU_LOG_FILE, LTU_NOTHING_EXPORTED, "ExportLTUResult()",
                       "no text form of the values on this database: the results are kept");
        return 1;
    }
    CSQLRecord& record = table.m_Record;
    CSString header;
    int r = record.InitSQLHeader("*", "ltu_line_result");
    if (r < 0) {
        return r;
    }
    if (record.m_Entries.Header2Unl == nullptr) {
        return -6;
    }
    if ((r = record.m_Entries.Header2Unl(record.m_nHandle, &header)) < 0) {
        return r;
    }
    const std::vector<std::string> columns =
        SplitRow(header.GetText(), static_cast<unsigned>(header.GetLength()));
    std::string select;
    for (const std::string& c : columns) {
        if (!IsPlainName(c.c_str())) {
            gfWriteLogItem(LTU_LOG_FILE, -9, "ExportLTUResult()", c.c_str());
            return -9;
        }
        select += select.empty() ? "SELECT " : ", ";
        select += "CASE WHEN " + c + " IS NULL THEN 1 ELSE 0 END, CAST(" + c + " AS " + type + ")";
    }
    if (columns.empty()) {
        return -8;
    }
    select += " FROM ltu_line_result WHERE (";
    select += list;
    select += ")";
    const int n = ltu.Query(table, select.c_str());
    if (n < 0) {
        return n;
    }
    std::vector<std::string> kept;
    for (int i = 0; i < n; ++i) {
        unsigned length = 0;
        const char* row = table.GetFrameRow(length, i);
        const std::vector<std::string> fields = SplitRow(row, length);
        if (fields.size() != 2 * columns.size()) {
            // A value holding the separator: the row cannot be told apart, so it is not deleted.
            gfWriteLogItem(LTU_LOG_FILE, -9, "ExportLTUResult()",
                           "a result row with '|' in a value is kept");
            continue;
        }
        std::string condition;
        for (size_t c = 0; c < columns.size(); ++c) {
            condition += c == 0 ? "" : " AND ";
            if (fields[2 * c] == "1") {
                condition += columns[c] + " IS NULL";
            } else {
                condition += "CAST(" + columns[c] + " AS " + type +
                             ") = " + Literal(fields[2 * c + 1], kind);
            }
        }
        kept.push_back(condition);
    }
    rows.swap(kept);
    return 0;
}

}  // namespace

int Cltu::ExportLTUResult(const char* path) {
    if (m_strLastRqList.IsEmpty()) {
        return LTU_NOTHING_FILED;
    }
    CSString query;
    FormatIVCResSQL(query);
    CSQLTable table;
    table.SetLogDir(LTU_SQL_LOG);
    CSString text = m_strConnect1 + m_strConnect2;
    int r = table.DriverConnect(text, -1);
    if (r < 0) {
        return r;
    }
    // What the deletes may take is read before the file is written: a request finished by then
    // has all its results in, and every row read here is written.
    CSString requests;
    std::vector<std::string> rows;
    if ((r = FinishedRequests(*this, table, m_strLastRqList, requests)) < 0 ||
        (r = ResultConditions(*this, table, m_strLastRqList, rows)) < 0) {
        return r;
    }
    const bool rowsKept = r == 0;
    r = table.Export(path, query, true);
    if (r != 100) {
        return r < 0 ? r : -5;
    }
    m_strExportedRq = requests;
    m_bRqExported = true;
    m_ExportedRows.swap(rows);
    m_bResExported = rowsKept;
    return 0;
}

int Cltu::DelRq() {
    if (!m_bRqExported) {
        return Message(*this, LTU_NOTHING_EXPORTED, "DelRq()", "%s",
                       "no results exported: no request deleted");
    }
    if (!m_strExportedRq.IsEmpty()) {
        int r = ConnectMain(100);
        if (r < 0) {
            return r;
        }
        char head[96];
        snprintf(head, sizeof head, "%s %s %s %s %s=%d %s", "DELETE", "FROM", "ltu_msrmnt_req",
                 "WHERE", "ltu_mreq_status", 2, "AND");
        const std::string sql = std::string(head) + " (" + m_strExportedRq.GetText() + ")";
        if ((r = Execute(m_MainTbl, sql.c_str())) < 0) {
            return r;
        }
    }
    m_strExportedRq.Free();
    m_bRqExported = false;
    return 0;
}

int Cltu::DelRes() {
    if (!m_bResExported) {
        return Message(*this, LTU_NOTHING_EXPORTED, "DelRes()", "%s",
                       "no results exported: no result deleted");
    }
    int r = ConnectMain(100);
    if (r < 0) {
        return r;
    }
    // Identical rows go together; a row is forgotten only once its delete has run.
    while (!m_ExportedRows.empty()) {
        const std::string sql = "DELETE FROM ltu_line_result WHERE " + m_ExportedRows.back();
        if ((r = Execute(m_MainTbl, sql.c_str())) < 0) {
            return r;
        }
        m_ExportedRows.pop_back();
    }
    m_bResExported = false;
    return 0;
}

CSQLTable* Cltu::Connect_ltu_msrmntTbl(const char* sql) {
    // The caller owns the table returned, which is null after a failure; no member keeps it.
    return OpenTable(*this, sql, nullptr);
}

int Cltu::ConnectLTURequest(const char* sql) {
    // The old table is gone before the new one is opened, so earlier pointers from GetTblReqRead()
    // become invalid, and after a failure the member is null. Success gives the row count, where
    // ConnectLTUResult() gives 0.
    delete m_pRqTable;
    m_pRqTable = OpenTable(*this, sql, nullptr);
    return m_pRqTable != nullptr ? m_pRqTable->GetRowCount() : -20;
}

int Cltu::ConnectLTUResult(const char* sql) {
    delete m_pResTable;
    m_pResTable = OpenTable(*this, sql, "result_date_time");
    return m_pResTable != nullptr ? 0 : -20;
}

int Cltu::FormatLoadRqSQL(CSString& out) {
    out.Format("%s * %s %s %s %s", "SELECT", "FROM", "ltu_msrmnt_req", "ORDER BY",
               "ltu_msrmnt_req_id");
    return 0;
}

int Cltu::FormatLoadResSQL(CSString& out) {
    out.Format("%s * %s %s %s %s", "SELECT", "FROM", "ltu_line_result", "ORDER BY",
               "ltu_msrmnt_req_id");
    return 0;
}

int Cltu::ReloadRqTable(bool next) {
    if (m_pRqTable == nullptr) {
        return -6;
    }
    CSString sql;
    FormatLoadRqSQL(sql);
    // The table holds its rows only as a load fills them: both forms load.
    (void)next;
    int r = Query(*m_pRqTable, sql);
    if (r >= 0) {
        ltu_fields::Field(*m_pRqTable, "exchid", m_strMessage);
    }
    return r;
}

int Cltu::LoadRqTable() {
    CSString sql;
    FormatLoadRqSQL(sql);
    return LoadRqTable(sql);
}

int Cltu::LoadRqTable(const char* sql) {
    int r = ConnectLTURequest(sql);
    if (r < 0) {
        Message(*this, r, "LoadRqTable()", "%s %s", kNoConnect, "mncommon");
    }
    return r;
}

int Cltu::LoadResTable() {
    CSString sql;
    FormatLoadResSQL(sql);
    return LoadResTable(sql);
}

int Cltu::LoadResTable(const char* sql) {
    int r = ConnectLTUResult(sql);
    if (r < 0) {
        Message(*this, r, "LoadResTable()", "%s %s", kNoConnect, "mncommon");
    }
    return r;
}

int Cltu::GetResFieldData(const char* column, CSString& out, int row) {
    if (m_pResTable == nullptr) {
        return -6;
    }
    return m_pResTable->GetFieldEditedByName(column, out, row);
}

int Cltu::ScanResultByID(int id) {
    if (m_pResTable == nullptr) {
        return -6;
    }
    const int rows = m_pResTable->GetRowCount();
    // Returns the first match when a request has several result rows. A row whose id cannot be
    // read is passed over.
    for (int i = 0; i < rows; ++i) {
        int value = 0;
        if (ltu_fields::IntField(*m_pResTable, "ltu_msrmnt_req_id", value, i) >= 0 && value == id) {
            return i;
        }
    }
    return -1;
}

int Cltu::GetResultFileRows() {
    if (m_pResTable == nullptr) {
        return -6;
    }
    return m_pResTable->GetRowCount();
}
CSQLTable* Cltu::GetTblReqRead() {
    return m_pRqTable;
}

int Cltu::GetLineStatus(int number) {
    char sql[200];
    // The condition asks for blocked lines, so an unblocked line gives no answer row and the
    // result stays 0. The blocking value is selected last, as field 3: "3|17|2000001|1|" yields 1.
    snprintf(sql, sizeof sql, "%s %s, %s, %s, %s %s %s %s %s=%d %s %s=%d", "SELECT", "modulenr",
             "portnr", "default_dn", "local_blocking", "FROM", "access", "WHERE", "local_blocking",
             1, "AND", "default_dn", number);
    CSString path;
    MakeTempPath(LTU_STATUS_FILE, path);
    // An answer left from an earlier query must never be read as this one's.
    DeleteFileA(path.GetText());
    if (RunIrtsql(LTU_STATUS_FILE, m_strQueryDB.GetText(), sql) < 0) {
        return -2;
    }
    FILE* f = win32::OpenFile(path.GetText(), "rb");
    if (f == nullptr) {
        return -2;
    }
    char line[80];
    int result = 0;
    if (fgets(line, sizeof line, f) != nullptr) {
        // Cuts the line at its first CR or LF; a line without either stays whole.
        line[strcspn(line, "\r\n")] = '\0';
        CSString field;
        int value = 0;
        if (gfUnlGetField(field, line, 3, '|') >= 0 && ltu_fields::ToInt(field.GetText(), value)) {
            result = value;
        }
    }
    fclose(f);
    return result;
}

int Cltu::GetLineStatus(int number, CSString& out) {
    // Values other than 1 read as "No", including the -2 of a query that could not be run.
    out = GetLineStatus(number) == 1 ? "Yes" : "No";
    return 0;
}

int Cltu::GetExchFromDN(int number, CSString& exchange) {
    const char* tag = "GetExchFromDN()";
    int r = ConnectMain(100);
    if (r < 0) {
        return Message(*this, r, tag, "%s %s", kNoConnect, "mncommon");
    }
    char condition[96];
    snprintf(condition, sizeof condition, "%s<=%d %s %s>=%d", "from_dn", number, "AND", "to_dn",
             number);
    r = LoadRows(*this, m_MainTbl, "numbering_plan", condition);
    if (r < 0) {
        return Message(*this, r, tag, "%s %d", "номер абонента не найден", number);
    }
    return ltu_fields::Field(m_MainTbl, "exchid", exchange);
}

namespace {

// GetSubscrFromAccess's walk; with single, more than one access row of the condition is
// LTU_PORT_AMBIGUOUS (not logged here).
int AccessWalk(Cltu& ltu, int exchange, const char* condition, bool single, CSString& module,
               CSString& port, CSString& number, CSString& feature, int& moduleType) {
    CSQLTable& node = ltu.m_NodeTbl;
    int r = ltu.ConnectNode(100, exchange);
    if (r < 0) {
        return Message(ltu, r, "GetSubscrFromAccess()", "%s %s=%d", kNoConnect, "exchid", exchange);
    }
    // Each value found goes into the next condition as a number of this system's formatting.
    int dn = 0;
    int featureId = 0;
    int moduleNr = 0;
    char next[96];
    if ((r = LoadRows(ltu, node, "access", condition)) < 0 ||
        (r = ltu_fields::Field(node, "modulenr", module)) < 0 ||
        (r = ltu_fields::Field(node, "portnr", port)) < 0 ||
        (r = ltu_fields::Field(node, "default_dn", number)) < 0) {
        return r;
    }
    if (single && node.GetRowCount() > 1) {
        return LTU_PORT_AMBIGUOUS;
    }
    if (!ltu_fields::ToInt(number.GetText(), dn) ||
        !ltu_fields::ToInt(module.GetText(), moduleNr)) {
        return -8;
    }
    snprintf(next, sizeof next, "%s=%d", "dn", dn);
    if ((r = LoadRows(ltu, node, "subscriber", next)) < 0 ||
        (r = ltu_fields::IntField(node, "feature_set_id", featureId)) < 0) {
        return r;
    }
    snprintf(next, sizeof next, "%s=%d", "feature_set_id", featureId);
    if ((r = LoadRows(ltu, node, "feature_subs_set", next)) < 0 ||
        (r = ltu_fields::Field(node, "feature_set_name", feature)) < 0) {
        return r;
    }
    snprintf(next, sizeof next, "%s=%d", "modulenr", moduleNr);
    if ((r = LoadRows(ltu, node, "module", next)) < 0 ||
        (r = ltu_fields::IntField(node, "module_type", moduleType)) < 0) {
        return r;
    }
    if (node.m_Record.m_Entries.DisConnect != nullptr) {
        node.DisConnect();
    }
    return r;
}

}  // namespace

int Cltu::GetSubscrFromAccess(int exchange, const char* condition, CSString& module, CSString& port,
                              CSString& number, CSString& feature, int& moduleType) {
    return AccessWalk(*this, exchange, condition, false, module, port, number, feature, moduleType);
}

int Cltu::GetSubscrFromAccess(int exchange, int module, int port, int number, CSString& moduleOut,
                              CSString& portOut, CSString& numberOut, CSString& feature,
                              int& moduleType) {
    char condition[128];
    AccessCondition(condition, sizeof condition, exchange, module, port, number);
    return GetSubscrFromAccess(exchange, condition, moduleOut, portOut, numberOut, feature,
                               moduleType);
}

namespace {

int SubscriberWhere(Cltu& ltu, int exchange, int number, const char* condition, const char* tag,
                    CSString& record, bool single) {
    CSString module;
    CSString port;
    CSString dn;
    CSString feature;
    int moduleType = 0;
    int r = AccessWalk(ltu, exchange, condition, single, module, port, dn, feature, moduleType);
    if (r == LTU_PORT_AMBIGUOUS) {
        return Message(ltu, r, tag, "%s: %s", "more than one access row", condition);
    }
    if (r < 0) {
        return Message(ltu, r, tag, "%s %s=%d %s=%d", kNotFoundSubscr, "exchid", exchange, "dn",
                       number);
    }
    int moduleNr = 0;
    ltu_fields::ToInt(module.GetText(), moduleNr);
    CSString locale;
    r = ltu.m_LocaleTbl.RowByIntKey(moduleNr, 3, locale);
    if (r < 0) {
        return Message(ltu, r, tag, "%s=%s %s %s %s=%d", "module", module.GetText(), "Not Found",
                       ltu.m_LocaleTbl.m_strName.GetText(), "ret", r);
    }
    CSString localeName;
    CSString node;
    gfUnlGetField(localeName, locale.GetText(), 1, '|');
    gfUnlGetField(node, locale.GetText(), 4, '|');
    // Local blocking is asked for the line found, also when the lookup went by port.
    int found = 0;
    ltu_fields::ToInt(dn.GetText(), found);
    CSString blocking;
    ltu.GetLineStatus(found, blocking);
    record.Format("%s|%s|%s|%s|%s|%s|%d|%s|", node.GetText(), module.GetText(), port.GetText(),
                  feature.GetText(), dn.GetText(), blocking.GetText(), moduleType,
                  localeName.GetText());
    return r;
}

}  // namespace

int Cltu::SubscriberBy(int exchange, int number, int module, int port, CSString& record) {
    char condition[128];
    AccessCondition(condition, sizeof condition, exchange, module, port, number);
    return SubscriberWhere(*this, exchange, number, condition, "SubscriberByDN()", record);
}

int Cltu::SubscriberByPort(int exchange, int module, int port, CSString& record) {
    // The number 0 makes AccessCondition() choose the exchange, module and port.
    return SubscriberBy(exchange, 0, module, port, record);
}

int Cltu::SubscriberByDN(int exchange, int number, CSString& record) {
    return SubscriberBy(exchange, number, 0, 0, record);
}

int Cltu::SubscriberByDN(int number, CSString& record) {
    const char* tag = "SubscriberByDN()";
    CSString exchange;
    // The exchange comes from the common numbering plan and decides which node is asked for the
    // subscriber. An exchange id that is not a number counts as not found.
    int e = GetExchFromDN(number, exchange);
    int exch = 0;
    if (e >= 0 && !ltu_fields::ToInt(exchange.GetText(), exch)) {
        e = -8;
    }
    if (e < 0) {
        return Message(*this, e, tag, "%s %d %d", "не найден exchid для заданного номера", number,
                       e);
    }
    int r = SubscriberByDN(exch, number, record);
    if (r < 0) {
        // Replaces the more exact message of the inner lookup in m_strMessage; that one can still
        // be found in the log.
        return Message(*this, r, tag, "%s %s=%d %s=%d", kNotFoundSubscr, "exchid", exch, "dn",
                       number);
    }
    return r;
}

int Cltu::SubscriberByRqID(int id, CSString& record) {
    const char* tag = "SubscriberByRqID()";
    int r = ConnectMain(100);
    if (r < 0) {
        return Message(*this, r, tag, "%s %s", kNoConnect, "mncommon");
    }
    char condition[96];
    snprintf(condition, sizeof condition, "%s=%d", "ltu_msrmnt_req_id", id);
    r = LoadRows(*this, m_MainTbl, "ltu_msrmnt_req", condition);
    if (r < 0) {
        return Message(*this, r, tag, "%s %s", "Not Found", "ltu_msrmnt_req");
    }
    CSString startDn;
    r = ltu_fields::Field(m_MainTbl, "start_dn", startDn);
    if (r < 0) {
        return Message(*this, r, tag, "%s %s %s=%d", "Not Found", "ltu_msrmnt_req",
                       "ltu_msrmnt_req_id", id);
    }
    // A number request has its number; a port request none (its NULL reads as empty or 0).
    int value = 0;
    if (!startDn.IsEmpty()) {
        if (!ltu_fields::ToInt(startDn.GetText(), value)) {
            return Message(*this, -8, tag, "%s %s %s=%d", "Not Found", "ltu_msrmnt_req", "start_dn",
                           id);
        }
        if (value > 0) {
            return SubscriberByDN(value, record);
        }
    }
    // A port request: the line is the access row of the request's own exchange and port.
    int exchange = 0;
    int port = 0;
    if ((r = ltu_fields::IntField(m_MainTbl, "exchid", exchange)) < 0 ||
        (r = ltu_fields::IntField(m_MainTbl, "start_portnr", port)) < 0) {
        return r;
    }
    snprintf(condition, sizeof condition, "%s=%d %s %s=%d", "exchid", exchange, "AND", "portnr",
             port);
    return SubscriberWhere(*this, exchange, 0, condition, tag, record, true);
}
