#include "odbc/db_core.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/clock.h"
#include "platform/win32/module.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"

namespace {

const char kDefaultTimestampFmt[] = "%0.4d %0.2d %0.2d %0.2d %0.2d %0.2d";
const char kDefaultDateFmt[] = "%0.4d %0.2d %0.2d";
// The timestamp format of the AMA unload: "YYYY-MM-DD HH:MM:SS".
const char kIsoTimestampFmt[] = "%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d";

// Adding 7 and clearing the low three bits gives the next multiple of 8: 11 becomes 18 and then
// 16, while 16 becomes 23 and stays 16. n must not be negative, and n + 7 must fit an int.
int Round8(int n) {
    return (n + 7) & ~7;
}

// Bytes of a status array of `rows` entries followed by one SQLULEN counter.
size_t StatusBlockSize(int rows) {
    // For 3 rows the entries take 6 bytes, rounded to 8, and the counter brings the block to 16.
    // The rounding keeps the counter on an 8-byte boundary.
    return static_cast<size_t>(Round8(rows * static_cast<int>(sizeof(SQLUSMALLINT)))) +
           sizeof(SQLULEN);
}

// rows must be the number the block was sized with; another number would put the counter among the
// entries or past the end of the block.
SQLULEN* CounterAfterStatus(SQLUSMALLINT* status, int rows) {
    if (status == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<SQLULEN*>(reinterpret_cast<char*>(status) +
                                      Round8(rows * static_cast<int>(sizeof(SQLUSMALLINT))));
}

// Text without the blanks around it.
std::string Trimmed(const char* text) {
    // Only spaces and tabs count as blanks. For text made of nothing else the second loop stops at
    // b, and the result is an empty string.
    const char* b = text;
    while (*b == ' ' || *b == '\t') {
        ++b;
    }
    const char* e = b + std::strlen(b);
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) {
        --e;
    }
    return std::string(b, static_cast<size_t>(e - b));
}

// A whole decimal integer (an optional sign, digits); false for anything else.
bool ParseInteger(const char* text, int64_t& value) {
    std::string t = Trimmed(text);
    const char* b = t.c_str();
    const char* e = b + t.size();
    // from_chars takes a minus sign but no plus, so the plus is skipped by hand. The second test
    // refuses "+-5", which would otherwise be read as -5.
    if (b < e && *b == '+') {
        ++b;
        if (b < e && *b == '-') {
            return false;
        }
    }
    if (b == e) {
        return false;
    }
    auto r = std::from_chars(b, e, value);
    // Both conditions are needed: the error code catches an empty number or one beyond 64 bits,
    // the end pointer catches trailing characters as in "12a".
    return r.ec == std::errc() && r.ptr == e;
}

// Works like ParseInteger but also accepts what from_chars accepts for a double: exponents such as
// "1e3", and "inf" and "nan". Callers that need a finite number have to test for it.
bool ParseDouble(const char* text, double& value) {
    std::string t = Trimmed(text);
    const char* b = t.c_str();
    const char* e = b + t.size();
    if (b < e && *b == '+') {
        ++b;
    }
    if (b == e) {
        return false;
    }
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e;
}

// Reads "Y-M-D", "Y-M-D H:M" or "Y-M-D H:M:S" with '-', ' ' or ':' between the numbers and an
// optional fraction after the seconds; fields gets year, month, day, hour, minute, second.
bool ParseDateTime(const char* text, int fields[6]) {
    std::string t = Trimmed(text);
    const char* p = t.c_str();
    int count = 0;
    for (int i = 0; i < 6; ++i) {
        fields[i] = 0;
    }
    while (*p != '\0') {
        if (count == 6) {
            return false;
        }
        if (*p < '0' || *p > '9') {
            return false;
        }
        long v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            // Four digits are the most a number may have, which also keeps v far from overflowing
            // on a long run of digits.
            if (++digits > 4) {
                return false;
            }
            ++p;
        }
        fields[count++] = static_cast<int>(v);
        // A fraction is accepted only after the sixth number. Its digits are checked and then
        // dropped, so "10:20:30.5" gives second 30.
        if (*p == '.' && count == 6) {
            ++p;
            if (*p < '0' || *p > '9') {
                return false;
            }
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
            if (*p != '\0') {
                return false;
            }
            break;
        }
        if (*p == '\0') {
            break;
        }
        if (*p != '-' && *p != ' ' && *p != ':') {
            return false;
        }
        // A run of separators counts as one, so two blanks between date and time are accepted.
        while (*p == '-' || *p == ' ' || *p == ':') {
            ++p;
        }
        // Blanks at the end were trimmed before, so this catches a dangling mark as in
        // "2024-01-02-".
        if (*p == '\0') {
            return false;
        }
    }
    // Four numbers would be an hour without its minute and are refused; so are a lone year and a
    // year with a month.
    if (count != 3 && count != 5 && count != 6) {
        return false;
    }
    // Each field is checked on its own: the day against 31 whatever the month, the second against
    // 61, which leaves room for leap seconds. Fields that were not given are 0 and pass.
    return fields[0] >= 1 && fields[1] >= 1 && fields[1] <= 12 && fields[2] >= 1 &&
           fields[2] <= 31 && fields[3] <= 23 && fields[4] <= 59 && fields[5] <= 61;
}

bool IsCharColumn(const TagColumnDesc& desc) {
    // Goes by the C type, so it is also true for DECIMAL, NUMERIC and BIGINT, which MapColumnType
    // carries as text. IsTextColumn is the narrower test by SQL type.
    return desc.dwFieldType == SQL_C_CHAR;
}

// A column that holds text (not a number carried as text, such as BIGINT or NUMERIC): an empty
// value of it is an empty text, of any other column NULL.
bool IsTextColumn(const TagColumnDesc& desc) {
    return desc.SQLType == SQL_CHAR || desc.SQLType == SQL_VARCHAR ||
           desc.SQLType == SQL_LONGVARCHAR;
}

}  // namespace

// Derives the C type, the letter, the type code and the bytes per value from SQLType, nPrecision
// and nScale, which must be set before the call. A step of 0 with the code kDbTypeNone marks a
// column that has no text conversion.
void MapColumnType(TagColumnDesc& desc) {
    int size = desc.nPrecision;
    int digits = desc.nScale > 0 ? desc.nScale : 0;
    // A text column's buffer holds its declared size, within the cap; a size the driver does
    // not know takes the cap. Longer values are read again unbound.
    int textSize = (size <= 0 || size > kLongTextBindCap) ? kLongTextBindCap : size;
    short ctype = 0;
    char letter = 0;
    short code = kDbTypeNone;
    int step = 0;
    switch (desc.SQLType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
            // The extra byte is for the NUL: a VARCHAR(20) takes 21 bytes, provided the cap is not
            // smaller.
            ctype = SQL_C_CHAR, letter = 'C', code = kDbTypeChar, step = textSize + 1;
            break;
        case SQL_DECIMAL:
            // Precision 10 and scale 2 give 10 + 2 + 3 = 15 bytes, which holds ten digits, a sign,
            // a decimal point and the NUL.
            ctype = SQL_C_CHAR, letter = 'C', code = kDbTypeChar, step = textSize + digits + 3;
            break;
        // A size the driver does not report counts as 19 digits, which gives 21 bytes.
        case SQL_BIGINT:
            // Sign and digits, and the NUL.
            ctype = SQL_C_CHAR, letter = 'C', code = kDbTypeChar, step = (size > 0 ? size : 19) + 2;
            break;
        case SQL_NUMERIC:
            ctype = SQL_C_CHAR, letter = 'N', code = kDbTypeChar, step = textSize + digits + 3;
            break;
        case SQL_INTEGER:
            // The C type is unsigned, but the four bytes are read and written as int32_t in
            // AppendValueText and Text2Value, so -1 survives the trip. BindParameter changes the
            // type to signed for parameters.
            ctype = SQL_C_ULONG, letter = 'I', code = kDbTypeInteger, step = 4;
            break;
        case SQL_SMALLINT:
            ctype = SQL_C_SSHORT, letter = 'I', code = kDbTypeSmallInt, step = 2;
            break;
        case SQL_TINYINT:
            // Unsigned, so the range is 0 to 255, the same that Text2Value accepts.
            ctype = SQL_C_UTINYINT, letter = 'I', code = kDbTypeTinyInt, step = 1;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            ctype = SQL_C_DOUBLE, letter = 'B', code = kDbTypeDouble, step = 8;
            break;
        case SQL_REAL:
            ctype = SQL_C_FLOAT, letter = 'F', code = kDbTypeReal, step = 4;
            break;
        case SQL_DATE:
        case SQL_TYPE_DATE:
            // The driver lays column-wise arrays out by the structure's own size.
            ctype = SQL_C_DATE, letter = 'D', code = kDbTypeDate,
            step = static_cast<int>(sizeof(DATE_STRUCT));
            break;
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
            // 16 is the size of TIMESTAMP_STRUCT: six two-byte fields and a four-byte fraction.
            ctype = SQL_C_TIMESTAMP, letter = 'T', code = kDbTypeTimestamp, step = 16;
            break;
        case SQL_BIT:
            ctype = SQL_C_BIT, letter = 'L', code = kDbTypeBit, step = 1;
            break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            // Only the C type is set. With the code still kDbTypeNone, GetDataText and
            // AppendBoundField give no text for the column, and BindParameter answers -7.
            ctype = SQL_C_BINARY;
            break;
        default:
            break;
    }
    desc.dwFieldType = ctype;
    desc.cFieldType = letter;
    desc.dwType = code;
    desc.dwBufferStep = step;
}

CDBCore::CDBCore() : m_pszTimestampFmt(kDefaultTimestampFmt), m_pszDateFmt(kDefaultDateFmt) {}

CDBCore::CDBCore(const CDBCore& other)
    : m_pszTimestampFmt(kDefaultTimestampFmt), m_pszDateFmt(kDefaultDateFmt) {
    CopyFrom(other);
}

// Assigning an object to itself must do nothing, because ReleaseAll would free the very buffers
// CopyFrom is about to read.
CDBCore& CDBCore::operator=(const CDBCore& other) {
    if (this != &other) {
        ReleaseAll();
        CopyFrom(other);
    }
    return *this;
}

void CDBCore::CopyFrom(const CDBCore& other) {
    m_pszTimestampFmt = other.m_pszTimestampFmt;
    m_pszDateFmt = other.m_pszDateFmt;
    if (other.m_pszLogName != nullptr && AllocTextBuffers() == 0) {
        std::memcpy(m_pszLogName, other.m_pszLogName, kLogNameSize);
        m_pszLogName[kLogNameSize - 1] = '\0';
    }
    CopyHeader(other);
    CopyRowBuffer(other);
    m_hOwner = other.m_hOwner;
    m_nRowArraySize = other.m_nRowArraySize;
    m_bTimestampsAsText = other.m_bTimestampsAsText;
    m_nQueryTimeout = other.m_nQueryTimeout;
}

CDBCore::~CDBCore() {
    ReleaseAll();
    std::free(m_pDatePlans);
}

// From here to GetValueIndPtr the base versions do nothing and return 0 or null. Callers read a
// null pointer as "no buffer": BindParameter then answers -6 and AppendBoundField -7.
int CDBCore::FreeStatement() {
    return 0;
}
int CDBCore::LayoutRows(int) {
    return 0;
}
int CDBCore::SetBindAttr(int) {
    return 0;
}
char* CDBCore::GetValuePtr(TagColumnDesc*, int, int) {
    return nullptr;
}
char* CDBCore::GetParamPtr(TagParamDesc*, int, int) {
    return nullptr;
}
SQLLEN* CDBCore::GetParamIndPtr(const TagParamDesc*, int) {
    return nullptr;
}
int CDBCore::BindAllColumns() {
    return 0;
}
int CDBCore::BindParameter(int&) {
    return 0;
}
int CDBCore::ExecuteSQL(SQLHDBC, const char*, bool) {
    return 0;
}
int CDBCore::ExecuteSQLDirect(const char*) {
    return 0;
}
int CDBCore::ReleaseStatement() {
    return 0;
}
SQLHSTMT CDBCore::GetStatement() const {
    return nullptr;
}
SQLLEN* CDBCore::GetValueIndPtr(const TagColumnDesc&, int) {
    return nullptr;
}

// Gives both buffers or neither, since LogDiag needs the two together. A repeated call frees the
// old ones first and so also clears the log name.
int CDBCore::AllocTextBuffers() {
    std::free(m_pszLogName);
    std::free(m_pszMessage);
    m_pszLogName = static_cast<char*>(std::calloc(kLogNameSize, 1));
    m_pszMessage = static_cast<char*>(std::calloc(kMessageSize, 1));
    if (m_pszLogName == nullptr || m_pszMessage == nullptr) {
        std::free(m_pszLogName);
        std::free(m_pszMessage);
        m_pszLogName = m_pszMessage = nullptr;
        return -6;
    }
    return 0;
}

void CDBCore::ReleaseRowBuffer() {
    std::free(m_pRowBuffer);
    std::free(m_pRowStatus);
    m_pRowBuffer = nullptr;
    m_pRowStatus = nullptr;
    // Points into the status block just freed, so it is only reset and must not be freed by
    // itself.
    m_pRowsFetched = nullptr;
    m_nRowBufferSize = 0;
    m_nRowStatusCount = 0;
}

// Drops the parameter list along with the buffer. AllocParamBuffer, in contrast, replaces the
// buffer and keeps the list.
void CDBCore::ReleaseParams() {
    std::free(m_pParamBuffer);
    std::free(m_pParamStatus);
    std::free(m_pParams);
    m_pParamBuffer = nullptr;
    m_pParamStatus = nullptr;
    m_pParams = nullptr;
    m_nParamBufferSize = 0;
    m_nParams = 0;
}

// Keeps the formats, the owner window and the row array size. Each freed pointer is set to null,
// so the destructor can run this again after an earlier call.
int CDBCore::ReleaseAll() {
    // The driver may still hold the buffers' addresses: the statement goes first.
    FreeStatement();
    ReleaseRowBuffer();
    ReleaseParams();
    std::free(m_pColumns);
    m_pColumns = nullptr;
    m_nColumns = 0;
    std::free(m_pszLogName);
    std::free(m_pszMessage);
    m_pszLogName = m_pszMessage = nullptr;
    return 0;
}

int CDBCore::AllocStatement(SQLHDBC dbc, SQLHSTMT& stmt) {
    if (dbc == nullptr) {
        return -6;
    }
    m_strPrepared.Free();
    if (stmt != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = nullptr;
    }
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (rc != SQL_SUCCESS) {
        LogDiag(SQL_HANDLE_DBC, dbc, "::SQLAllocHandle() Failed\r\n", "", false, rc);
        if (!SqlSucceeded(rc)) {
            stmt = nullptr;
            return rc;
        }
    }
    // A static cursor scrolls on every driver (the default may be forward-only); a driver
    // that cannot keeps its own kind and the scrolling fetches then report its error.
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
    m_nCursorType = SQL_CURSOR_STATIC;
    ApplyQueryTimeout(stmt);
    return rc;
}

void CDBCore::ApplyQueryTimeout(SQLHSTMT stmt) {
    if (stmt == nullptr || m_nQueryTimeout == 0) {
        return;
    }
    SQLRETURN rc = SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                                  reinterpret_cast<SQLPOINTER>(m_nQueryTimeout), 0);
    if (rc != SQL_SUCCESS) {
        LogAttr(stmt, "SetQueryTimeout", "SQL_ATTR_QUERY_TIMEOUT", rc, true);
    }
}

namespace {

// The rows the statement just executed changed, as SQLRowCount gives them; -1 without a count.
SQLLEN StatementRowCount(SQLHSTMT stmt) {
    SQLLEN count = -1;
    if (!SqlSucceeded(SQLRowCount(stmt, &count))) {
        return -1;
    }
    return count;
}

}  // namespace

// Sends the attribute only when the type changes. ODBC refuses the change while a cursor is open,
// which is why PrepareSQL and ExecDirectOnCursor call CloseCursor first.
void CDBCore::SetCursorType(SQLHSTMT stmt, SQLULEN cursorType) {
    if (stmt == nullptr || cursorType == m_nCursorType) {
        return;
    }
    SQLRETURN rc =
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursorType), 0);
    // SQL_SUCCESS_WITH_INFO can mean that the driver chose another cursor type in place of this
    // one. It is logged, and the type asked for is what gets recorded.
    if (rc != SQL_SUCCESS) {
        LogAttr(stmt, "SetCursorType", "SQL_ATTR_CURSOR_TYPE", rc, true);
    }
    if (SqlSucceeded(rc)) {
        m_nCursorType = cursorType;
    }
}

// SendMessageA returns only after the window has handled the message, so text need not live longer
// than this call. That is why m_pszMessage can be reused for the next line at once. Without a live
// owner window the notice is dropped with -6.
int CDBCore::Notify(const char* text, int code) {
    if (m_hOwner == nullptr || !IsWindow(m_hOwner)) {
        return -6;
    }
    SendMessageA(m_hOwner, WM_KESTROLAN_NOTICE, reinterpret_cast<WPARAM>(text),
                 static_cast<LPARAM>(code));
    return 0;
}

// Executes on a new statement stored in stmt and, with bind set, lays out and binds the row
// buffer. The result is 0 or what the binder's SetBindAttr gives, otherwise the code of the step
// that failed.
int CDBCore::ExecuteSQL(SQLHDBC dbc, SQLHSTMT& stmt, const char* text, bool bind) {
    ReleaseRowBuffer();
    // A parameter list built before this call is lost here. Statements with parameters go through
    // PrepareSQL and ExecutePrepared, which leave the list alone.
    ReleaseParams();
    m_nParams = 0;
    if (text == nullptr) {
        return -6;
    }
    int rc = AllocStatement(dbc, stmt);
    if (!SqlSucceeded(static_cast<SQLRETURN>(rc))) {
        return rc;
    }
    rc = ExecDirect(text, stmt);
    // Also true for SQL_NO_DATA from a change that touched no row; that code goes back to the
    // caller and no header is read.
    if (rc != 0) {
        return rc;
    }
    SQLSMALLINT n = 0;
    SQLRETURN nrc = SQLNumResultCols(stmt, &n);
    if (!SqlSucceeded(nrc)) {
        LogStmt(stmt, "GetHeader() Failed\r\n", text, nrc);
        return nrc;
    }
    if (n <= 0) {
        // No result columns: the header of the last result stays.
        return 0;
    }
    rc = GetHeader(stmt);
    if (!SqlSucceeded(static_cast<SQLRETURN>(rc))) {
        return rc;
    }
    // Without binding there is no row buffer, and the values are read with ReadColumn or
    // NonBindRow2Unl after each fetch.
    if (!bind) {
        return 0;
    }
    // An array size of 0 or less counts as a single row. The size is decided before LayoutRows
    // because the layout and the bind attributes must agree on it.
    int rows = m_nRowArraySize > 0 ? m_nRowArraySize : 1;
    rc = LayoutRows(rows);
    if (rc < 0) {
        return rc;
    }
    rc = SetBindAttr(rows);
    BindAllColumns();
    return rc;
}

// Gets the columns of a table by running a select whose condition is kNoRowCondition, and returns
// their number. rows becomes the array size and stays in force for later executions.
int CDBCore::ProbeHeader(SQLHDBC dbc, const char* table, int rows) {
    if (table == nullptr) {
        return -6;
    }
    m_nRowArraySize = rows;
    std::string text = std::string("SELECT * FROM ") + table;
    // "SELECT * FROM " takes 14 characters, so table may have up to 497. The condition is added
    // after the test and does not count.
    if (text.size() > 511) {
        return -9;  // a cut text would name another table
    }
    text += kNoRowCondition;
    // This is the virtual overload, so the text runs on the binder's own statement, the one
    // GetStatement returns below.
    int rc = ExecuteSQL(dbc, text.c_str(), true);
    if (rc < 0) {
        return rc;
    }
    // Only the cursor goes; the header and the laid-out row buffer stay for the caller to use.
    CloseCursor(GetStatement());
    return m_nColumns;
}

// Replaces the column descriptors with those of the statement's current result. The old ones are
// freed first, so a failure leaves no header, and pointers taken from GetColumn earlier are no
// longer valid.
int CDBCore::GetHeader(SQLHSTMT stmt) {
    std::free(m_pColumns);
    m_pColumns = nullptr;
    m_nColumns = 0;
    if (stmt == nullptr) {
        return -6;
    }
    SQLSMALLINT n = 0;
    SQLRETURN rc = SQLNumResultCols(stmt, &n);
    if (!SqlSucceeded(rc)) {
        LogStmt(stmt, "GetHeader() Failed\r\n", "", rc);
        return rc;
    }
    if (n <= 0) {
        return rc;
    }
    m_pColumns =
        static_cast<TagColumnDesc*>(std::calloc(static_cast<size_t>(n), sizeof(TagColumnDesc)));
    if (m_pColumns == nullptr) {
        return -6;
    }
    for (SQLSMALLINT i = 0; i < n; ++i) {
        SQLCHAR name[50] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // ODBC counts columns from 1, the array from 0. The name buffer cuts names at 49
        // characters, while nameLength still reports the full length.
        rc = SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(i + 1), name, sizeof(name), &nameLength,
                            &type, &size, &digits, &nullable);
        if (!SqlSucceeded(rc)) {
            continue;  // the column keeps a zero descriptor
        }
        TagColumnDesc& d = m_pColumns[i];
        d.NameLength = nameLength;
        d.SQLType = type;
        // A size beyond the range of int is held at INT_MAX, which MapColumnType then brings down
        // to the cap for text columns.
        d.nPrecision = size > static_cast<SQLULEN>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        d.nScale = digits;
        d.nNullability = nullable;
        // Has to follow the assignments above, as it reads the type, the precision and the scale
        // from d.
        MapColumnType(d);
        // Copies all 50 bytes, so m_lpszColName must not become shorter than name.
        std::memcpy(d.m_lpszColName, name, sizeof(name));
        d.m_lpszColName[sizeof(d.m_lpszColName) - 1] = '\0';
    }
    m_nColumns = n;
    return rc;
}

int CDBCore::PrepareSQL(SQLHSTMT stmt, const char* text) {
    if (stmt == nullptr || text == nullptr) {
        return -6;
    }
    // 103 means the statement already holds this text and can go straight to ExecutePrepared. An
    // empty text is kept out of the comparison, because it would equal the empty m_strPrepared of
    // a statement with nothing prepared.
    if (*text != '\0' && std::strcmp(text, m_strPrepared.GetText()) == 0) {
        return 103;
    }
    CloseCursor(stmt);  // a statement with an open cursor cannot be prepared
    // Brings the type back to static if ExecDirectOnCursor had chosen another one.
    SetCursorType(stmt, SQL_CURSOR_STATIC);
    SQLRETURN rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
    if (!SqlSucceeded(rc)) {
        m_strPrepared.Free();
        LogStmt(stmt, "SQLPrepare() Failed\r\n", text, rc);
        return rc;
    }
    // Remembered only after success, so a text that failed is sent to the driver again next time.
    m_strPrepared.Assign(text);
    return 0;
}

int CDBCore::ExecutePrepared(SQLHSTMT stmt, const char* text) {
    if (stmt == nullptr) {
        return -6;
    }
    const char* shown = text != nullptr ? text : "";
    m_nRowCount = -1;
    SQLRETURN rc = SQLExecute(stmt);
    if (rc == SQL_NO_DATA) {
        m_nRowCount = 0;
        return SQL_NO_DATA;  // a searched change that touched no row
    }
    if (!SqlSucceeded(rc)) {
        LogStmt(stmt, "SQLExecute() Failed\r\n", shown, rc);
        return rc;
    }
    m_nRowCount = StatementRowCount(stmt);
    if (m_pszMessage != nullptr) {
        std::snprintf(m_pszMessage, kMessageSize, "ExecuteSQL: %s", shown);
        Notify(m_pszMessage, 0);
    }
    return 0;
}

int CDBCore::ExecDirect(const char* text, SQLHSTMT stmt) {
    if (stmt == nullptr || text == nullptr) {
        return -6;
    }
    // The statement no longer holds what was prepared on it.
    m_strPrepared.Free();
    m_nRowCount = -1;
    SQLRETURN rc =
        SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
    if (rc == SQL_NO_DATA) {
        m_nRowCount = 0;
        return SQL_NO_DATA;
    }
    if (!SqlSucceeded(rc)) {
        LogStmt(stmt, "SQLExecDirect() Failed\r\n", text, rc);
        return rc;
    }
    m_nRowCount = StatementRowCount(stmt);
    if (m_pszMessage != nullptr) {
        std::snprintf(m_pszMessage, kMessageSize, "ExecuteSQLDirect: %s", text);
        Notify(m_pszMessage, 0);
    }
    return 0;
}

// Runs text on the existing statement with the given cursor type. The cursor is closed first,
// since the type cannot change while it is open. Header, row buffer and bindings stay, so the
// result should have the columns of the last header.
int CDBCore::ExecDirectOnCursor(const char* text, SQLULEN cursorType) {
    SQLHSTMT stmt = GetStatement();
    if (stmt == nullptr) {
        return -6;
    }
    CloseCursor(stmt);
    SetCursorType(stmt, cursorType);
    return ExecDirect(text, stmt);
}

int CDBCore::CloseCursor(SQLHSTMT stmt) {
    if (stmt == nullptr) {
        return -6;
    }
    SQLRETURN rc = SQLCloseCursor(stmt);
    if (SqlSucceeded(rc)) {
        return 0;
    }
    // 24000: no cursor was open, which is what the caller wanted.
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    // Eight bytes are enough because only the state is wanted. A cut message gives
    // SQL_SUCCESS_WITH_INFO, which still counts as success below.
    SQLCHAR text[8];
    SQLSMALLINT length = 0;
    if (SqlSucceeded(
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, text, sizeof(text), &length)) &&
        std::strcmp(reinterpret_cast<char*>(state), "24000") == 0) {
        return 0;
    }
    LogStmt(stmt, "SQLCloseCursor() Failed\n\n", "", rc);
    return rc;
}

// Returns 0 when rows came, SQL_NO_DATA at the end. Both the end and an error close the cursor, so
// the statement can be executed again without further steps.
int CDBCore::Fetch(SQLHSTMT stmt) {
    if (stmt == nullptr) {
        return -6;
    }
    SQLRETURN rc = SQLFetch(stmt);
    if (SqlSucceeded(rc)) {
        return 0;
    }
    if (rc == SQL_NO_DATA) {
        CloseCursor(stmt);
        return SQL_NO_DATA;
    }
    if (rc == SQL_ERROR) {
        // Logged before the cursor is closed: the next call on the handle would replace the
        // diagnostics that are to be written.
        LogStmt(stmt, "SQLFetchScroll() Failed\r\n", "", rc);
        CloseCursor(stmt);
    }
    return rc;
}

// After an error the cursor stays open, unlike in Fetch and ExtendedFetch. SQL_NO_DATA does close
// it, so scrolling past either end means executing again before the next fetch.
int CDBCore::FetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
    if (stmt == nullptr) {
        return -6;
    }
    SQLRETURN rc = SQLFetchScroll(stmt, orientation, offset);
    if (SqlSucceeded(rc)) {
        return 0;
    }
    if (rc == SQL_NO_DATA) {
        CloseCursor(stmt);
        return SQL_NO_DATA;
    }
    if (rc == SQL_ERROR) {
        LogStmt(stmt, "SQLFetchScroll() Failed\r\n", "", rc);
    }
    return rc;
}

// Needs the status array from AllocRowBuffer. The driver writes one entry per row of the rowset
// into it and the row count into m_pRowsFetched, so the rowset must not be larger than the rows
// given to that call.
int CDBCore::ExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN row) {
    if (stmt == nullptr || m_pRowStatus == nullptr) {
        return -6;
    }
    SQLRETURN rc = SQLExtendedFetch(stmt, orientation, row, m_pRowsFetched, m_pRowStatus);
    if (SqlSucceeded(rc)) {
        return 0;
    }
    if (rc == SQL_NO_DATA) {
        CloseCursor(stmt);
        return SQL_NO_DATA;
    }
    if (rc == SQL_ERROR) {
        LogStmt(stmt, "SQLExtendedFetch() Failed\r\n", "", rc);
        CloseCursor(stmt);
    }
    return rc;
}

// Reads the counter the driver filled at the last block fetch; 0 when there is no row buffer.
int CDBCore::GetFetchedRows() const {
    if (m_pRowsFetched == nullptr) {
        return 0;
    }
    return *m_pRowsFetched > static_cast<SQLULEN>(INT_MAX) ? INT_MAX
                                                           : static_cast<int>(*m_pRowsFetched);
}

// The range check the other methods rely on: null means there is no such column. The pointer leads
// into m_pColumns and ends with the next GetHeader or ReleaseAll.
const TagColumnDesc* CDBCore::GetColumn(int column) const {
    if (m_pColumns == nullptr || column < 0 || column >= m_nColumns) {
        return nullptr;
    }
    return &m_pColumns[column];
}

namespace {

// Makes room in out for `more` characters after its text, growing it by half again at least, so
// that a row text appended value by value reaches its size in a few steps and then keeps its
// buffer. A string without text grows to the exact size. A failure is left to the append that
// follows, which reports it.
void MakeRoom(CSString& out, size_t more) {
    const long long need = static_cast<long long>(out.GetLength()) + static_cast<long long>(more);
    const long long capacity = out.GetCapacity();
    if (need < capacity) {
        return;
    }
    long long target = out.GetLength() > 0 ? capacity + capacity / 2 : 0;
    if (target < need) {
        target = need;
    }
    if (target < INT_MAX) {
        out.ReserveBuffer(static_cast<int>(target));
    }
}

}  // namespace

// A string appended to through its buffer: the length is kept here and given to the string when
// the buffer must grow and at the end (Finish, or the end of the RowText), so that a row is
// written value by value without a call into the string for each value.
class RowText {
  public:
    explicit RowText(CSString& text)
        : text_(text), length_(static_cast<size_t>(text.GetLength())) {}
    RowText(const RowText&) = delete;
    RowText& operator=(const RowText&) = delete;
    ~RowText() { Finish(); }

    // Appends count characters of text (no NUL among them, outside the string): 0; -9 for a
    // text beyond what a string holds, -11 when memory runs out (nothing appended then).
    int Append(const char* text, size_t count) {
        if (count == 0) {
            return 0;
        }
        if (count > static_cast<size_t>(INT_MAX) - 1 - length_) {
            return -9;
        }
        if (text_.GetBuffer() == nullptr ||
            static_cast<size_t>(text_.GetCapacity()) < length_ + count + 1) {
            Finish();
            MakeRoom(text_, count);
            if (text_.GetBuffer() == nullptr ||
                static_cast<size_t>(text_.GetCapacity()) < length_ + count + 1) {
                return -11;
            }
        }
        std::memcpy(text_.GetBuffer() + length_, text, count);
        length_ += count;
        written_ = true;
        return 0;
    }
    // Appends text up to its first NUL, as CSString's += does.
    int AppendString(const CSString& text) {
        return Append(text.GetText(),
                      strnlen(text.GetText(), static_cast<size_t>(text.GetLength())));
    }
    size_t Length() const { return length_; }
    // Goes back to an earlier length.
    void Cut(size_t length) {
        length_ = length;
        written_ = true;
    }
    // Gives the string its length and terminator.
    void Finish() {
        if (written_ && text_.GetBuffer() != nullptr) {
            text_.ReleaseBuffer(static_cast<int>(length_));
        }
        written_ = false;
    }

  private:
    CSString& text_;
    size_t length_;
    bool written_ = false;
};

// A date format made of literal text, "%%" and the conversions %d and %i with the flags - + space
// # 0, a width and a precision of up to two digits, taken apart once: each step writes its
// literal text, then (unless it is the last) one field as printf writes a non-negative int.
struct DateFormatPlan {
    struct Step {
        unsigned char literalStart;
        unsigned char literalLength;
        bool left;     // '-': padded on the right
        bool zeroPad;  // '0' without '-' and without a precision: zeros after the sign
        char sign;     // '+', ' ' or 0
        signed char width;
        signed char precision;  // -1: none
    };
    char format[64];  // the format the plan was made from
    char literals[64];
    Step steps[8];
    int conversions = -1;  // -1: no plan
};

namespace {

// Takes format apart into plan: false when it holds anything else, more than `most` conversions,
// or is too long for a plan (the caller formats through FormatChecked then).
bool MakeDateFormatPlan(const char* format, int most, DateFormatPlan& plan) {
    plan.conversions = -1;
    size_t formatLength = std::strlen(format);
    if (formatLength >= sizeof(plan.format)) {
        return false;
    }
    unsigned char literal = 0;
    int step = 0;
    plan.steps[0].literalStart = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '%') {
            plan.literals[literal++] = *p;  // the literal text is never longer than the format
            p += *p == '%' ? 1 : 0;
            continue;
        }
        ++p;
        DateFormatPlan::Step& s = plan.steps[step];
        bool plus = false, space = false, zeros = false;
        s.left = false;
        for (;; ++p) {
            if (*p == '-') {
                s.left = true;
            } else if (*p == '+') {
                plus = true;
            } else if (*p == ' ') {
                space = true;
            } else if (*p == '0') {
                zeros = true;
            } else if (*p != '#') {
                break;
            }
        }
        int width = 0;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
            if (++digits > 2) {
                return false;
            }
            width = width * 10 + (*p - '0');
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
                if (++digits > 2) {
                    return false;
                }
                precision = precision * 10 + (*p - '0');
            }
        }
        if ((*p != 'd' && *p != 'i') || step == most) {
            return false;
        }
        s.literalLength = static_cast<unsigned char>(literal - s.literalStart);
        s.zeroPad = zeros && !s.left && precision < 0;
        s.sign = plus ? '+' : (space ? ' ' : '\0');
        s.width = static_cast<signed char>(width);
        s.precision = static_cast<signed char>(precision);
        plan.steps[++step].literalStart = literal;
    }
    plan.steps[step].literalLength =
        static_cast<unsigned char>(literal - plan.steps[step].literalStart);
    std::memcpy(plan.format, format, formatLength + 1);
    plan.conversions = step;
    return true;
}

const char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the fields (at least plan.conversions of them, none negative) by the plan into text,
// which holds room bytes, and its length into length; false when it does not fit.
bool WriteDateFields(const DateFormatPlan& plan, const int* fields, char* text, size_t room,
                     size_t& length) {
    size_t n = 0;
    for (int i = 0;; ++i) {
        const DateFormatPlan::Step& s = plan.steps[i];
        if (room - n < s.literalLength) {
            return false;
        }
        if (s.literalLength == 1) {
            text[n] = plan.literals[s.literalStart];
        } else {
            std::memcpy(text + n, plan.literals + s.literalStart, s.literalLength);
        }
        n += s.literalLength;
        if (i == plan.conversions) {
            length = n;
            return true;
        }
        // "%0.4d" and the like: a value of at most `precision` digits, no width and no sign.
        static const unsigned int kLimits[] = {1, 10, 100, 1000, 10000};
        const unsigned int value = static_cast<unsigned int>(fields[i]);
        if (s.precision > 0 && s.precision <= 4 && s.width == 0 && s.sign == '\0' &&
            value < kLimits[static_cast<int>(s.precision)]) {
            if (room - n < static_cast<size_t>(s.precision)) {
                return false;
            }
            unsigned int v = value;
            for (int k = s.precision - 1; k >= 0; --k) {
                text[n + static_cast<size_t>(k)] = static_cast<char>('0' + v % 10);
                v /= 10;
            }
            n += static_cast<size_t>(s.precision);
            continue;
        }
        // The digits, at least `precision` of them (none for a zero of precision 0), backwards.
        char digits[112];
        int d = 0;
        unsigned int v = value;
        if (!(s.precision == 0 && v == 0)) {
            while (v >= 10) {
                const unsigned int two = (v % 100) * 2;
                v /= 100;
                digits[d++] = kTwoDigits[two + 1];
                digits[d++] = kTwoDigits[two];
            }
            if (v > 0 || d == 0) {
                digits[d++] = static_cast<char>('0' + v);
            }
        }
        while (d < s.precision) {
            digits[d++] = '0';
        }
        const int body = d + (s.sign != '\0' ? 1 : 0);
        const int pad = s.width > body ? s.width - body : 0;
        if (room - n < static_cast<size_t>(body + pad)) {
            return false;
        }
        if (!s.left && !s.zeroPad) {
            std::memset(text + n, ' ', static_cast<size_t>(pad));
            n += static_cast<size_t>(pad);
        }
        if (s.sign != '\0') {
            text[n++] = s.sign;
        }
        if (s.zeroPad) {
            std::memset(text + n, '0', static_cast<size_t>(pad));
            n += static_cast<size_t>(pad);
        }
        while (d > 0) {
            text[n++] = digits[--d];
        }
        if (s.left) {
            std::memset(text + n, ' ', static_cast<size_t>(pad));
            n += static_cast<size_t>(pad);
        }
    }
}

// Appends the six timestamp fields or the three date fields by format: 0, or the refusal of a
// format that FormatChecked does not take (nothing appended). A plain format (see
// DateFormatPlan) is written without the formatter, giving the bytes FormatChecked gives; plans
// holds the plans of the last timestamp and date formats (made on first use), so that a format
// is taken apart once, not for every value.
int AppendDateFields(const char* format, const int* fields, int count, DateFormatPlan*& plans,
                     RowText& out) {
    if (plans == nullptr) {
        plans = static_cast<DateFormatPlan*>(std::malloc(2 * sizeof(DateFormatPlan)));
        if (plans != nullptr) {
            plans[0].conversions = plans[1].conversions = -1;
        }
    }
    bool planned = false;
    if (plans != nullptr) {
        DateFormatPlan& plan = plans[count == 6 ? 0 : 1];
        planned = plan.conversions >= 0 && std::strcmp(plan.format, format) == 0;
        if (!planned) {
            planned = MakeDateFormatPlan(format, count, plan);
        }
    }
    const DateFormatPlan* plan = planned ? &plans[count == 6 ? 0 : 1] : nullptr;
    bool negative = false;
    for (int i = 0; i < count; ++i) {
        negative = negative || fields[i] < 0;
    }
    if (plan != nullptr && !negative) {
        char text[256];
        size_t length = 0;
        if (WriteDateFields(*plan, fields, text, sizeof(text), length)) {
            return out.Append(text, length);
        }
    }
    CSString formatted;
    int rc = count == 6 ? formatted.FormatChecked(format, "dddddd", fields[0], fields[1], fields[2],
                                                  fields[3], fields[4], fields[5])
                        : formatted.FormatChecked(format, "ddd", fields[0], fields[1], fields[2]);
    if (rc < 0) {
        return rc;
    }
    // As before: a "%c" of 0 ends the text there.
    out.AppendString(formatted);
    return 0;
}

// True when text[0, length) is a whole number as a driver writes one: an optional '-', then
// digits without a leading zero (or the one digit 0), within low..high.
bool IsPlainWholeNumber(const char* text, size_t length, long long low, long long high) {
    const char* p = text;
    const char* e = text + length;
    const bool negative = p < e && *p == '-';
    if (negative) {
        ++p;
    }
    if (p == e || (*p == '0' && (e - p > 1 || negative))) {
        return false;
    }
    long long value = 0;
    auto r = std::from_chars(text, e, value);
    return r.ec == std::errc() && r.ptr == e && value >= low && value <= high;
}

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Reads "YYYY-MM-DD HH:MM:SS", optionally followed by '.' and one to six digits, as the whole of
// text[0, length), into year, month, day, hour, minute, second; false for any other text, and for
// a day the calendar does not have or a time beyond 23:59:59.
bool ParsePlainTimestamp(const char* text, size_t length, int fields[6]) {
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    const size_t base = sizeof(kShape) - 1;
    if (length < base || (length > base && (length < base + 2 || length > base + 7))) {
        return false;
    }
    for (size_t i = 0; i < base; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    if (length > base) {
        if (text[base] != '.') {
            return false;
        }
        for (size_t i = base + 1; i < length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
        }
    }
    auto two = [text](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    fields[0] = two(0) * 100 + two(2);
    fields[1] = two(5);
    fields[2] = two(8);
    fields[3] = two(11);
    fields[4] = two(14);
    fields[5] = two(17);
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1) {
        return false;
    }
    const int days = kDays[fields[1] - 1] + (fields[1] == 2 && IsLeapYear(fields[0]) ? 1 : 0);
    return fields[2] <= days && fields[3] <= 23 && fields[4] <= 59 && fields[5] <= 59;
}

// A timestamp column, whose values the drivers give as "YYYY-MM-DD HH:MM:SS[.f]" text (not a time
// of day, which they complete with the current date when it is read as a timestamp).
bool IsTimestampColumn(const TagColumnDesc& desc) {
    return desc.dwType == kDbTypeTimestamp &&
           (desc.SQLType == SQL_TIMESTAMP || desc.SQLType == SQL_TYPE_TIMESTAMP);
}

}  // namespace

int CDBCore::GetDataText(SQLHSTMT stmt, int column, CSString& out) {
    out.Free();
    RowText text(out);
    return AppendDataText(stmt, column, text);
}

int CDBCore::AppendDataText(SQLHSTMT stmt, int column, RowText& out) {
    const TagColumnDesc& desc = m_pColumns[column];
    if (desc.dwType == kDbTypeNone || desc.dwFieldType == 0) {
        return 0;  // no conversion to text: nothing to read
    }
    SQLUSMALLINT number = static_cast<SQLUSMALLINT>(column + 1);
    if (desc.dwType == kDbTypeInteger || desc.dwType == kDbTypeSmallInt) {
        return AppendWholeNumber(stmt, desc, number, out);
    }
    if (m_bTimestampsAsText && IsTimestampColumn(desc)) {
        return AppendTimestamp(stmt, desc, number, out);
    }
    if (!IsCharColumn(desc)) {
        return AppendConvertedValue(stmt, desc, number, out);
    }
    // Text: a value that fits the column's size is read at once into a buffer on the stack;
    // a longer one is read in pieces until the driver has given all of it.
    {
        char small[256];
        if (desc.dwBufferStep > 0 && desc.dwBufferStep < static_cast<int>(sizeof(small))) {
            SQLLEN ind = 0;
            SQLLEN room = static_cast<SQLLEN>(sizeof(small)) - 1;
            SQLRETURN rc = SQLGetData(stmt, number, SQL_C_CHAR, small,
                                      static_cast<SQLLEN>(sizeof(small)), &ind);
            if (rc == SQL_NO_DATA || (SqlSucceeded(rc) && ind == SQL_NULL_DATA)) {
                return 0;  // nothing to append
            }
            if (!SqlSucceeded(rc)) {
                LogStmt(stmt, "SQLGetData() Failed\r\n", desc.m_lpszColName, rc);
                return rc;
            }
            if (!(rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > room))) {
                return PutValueText(desc, small, ind < room ? ind : room, out);
            }
            // Longer than its column claims: the rest follows in pieces.
            std::string text(small, static_cast<size_t>(room));
            return ReadRestOfText(stmt, desc, text, out);
        }
    }
    std::string text;
    return ReadRestOfText(stmt, desc, text, out);
}

int CDBCore::AppendConvertedValue(SQLHSTMT stmt, const TagColumnDesc& desc, SQLUSMALLINT number,
                                  RowText& out) {
    SQLLEN ind = 0;
    alignas(8) unsigned char value[32] = {0};
    SQLLEN size = desc.dwBufferStep < 32 ? desc.dwBufferStep : 32;
    SQLRETURN rc = SQLGetData(stmt, number, desc.dwFieldType, value, size, &ind);
    if (rc == SQL_NO_DATA) {
        return PutValueText(desc, value, 0, out);
    }
    if (!SqlSucceeded(rc)) {
        LogStmt(stmt, "SQLGetData() Failed\r\n", desc.m_lpszColName, rc);
        return rc;
    }
    if (ind == SQL_NULL_DATA) {
        std::memset(value, 0, sizeof(value));
    }
    return PutValueText(desc, value, size, out);
}

// The driver's own text of an INTEGER or SMALLINT value is written as it is when it is a plain
// whole number of the column's range (an SQLite INTEGER holds 64 bits: a value beyond 32 bits is
// written whole); NULL is written 0. Anything else (a REAL or a text that SQLite keeps in such a
// column, a SMALLINT beyond 16 bits) is read again as the column's C type, the way every value
// was read before, so it is written as it always was. A driver that gives a value only once
// (PostgreSQL's) answers that read with SQL_NO_DATA, which writes 0; its numbers are always plain.
int CDBCore::AppendWholeNumber(SQLHSTMT stmt, const TagColumnDesc& desc, SQLUSMALLINT number,
                               RowText& out) {
    char text[24];
    SQLLEN ind = 0;
    SQLRETURN rc =
        SQLGetData(stmt, number, SQL_C_CHAR, text, static_cast<SQLLEN>(sizeof(text)), &ind);
    if (SqlSucceeded(rc)) {
        if (ind == SQL_NULL_DATA) {
            return out.Append("0", 1);
        }
        const bool smallInt = desc.dwType == kDbTypeSmallInt;
        if (ind >= 0 && ind < static_cast<SQLLEN>(sizeof(text)) &&
            IsPlainWholeNumber(text, static_cast<size_t>(ind), smallInt ? INT16_MIN : LLONG_MIN,
                               smallInt ? INT16_MAX : LLONG_MAX)) {
            return out.Append(text, static_cast<size_t>(ind));
        }
    }
    return AppendConvertedValue(stmt, desc, number, out);
}

// A timestamp is read as the driver's text (m_bTimestampsAsText); "YYYY-MM-DD HH:MM:SS[.f]" gives
// the fields at their fixed places (the fraction is dropped; a year of 1970 or earlier gives an
// empty field, as NULL does). Any other text (a zone, a date the calendar does not have, a form
// of the driver's own) is read again as a timestamp and written as every timestamp was before. A
// driver that gives a value only once answers that read with SQL_NO_DATA, which gives an empty
// field, as a timestamp read without data always did.
int CDBCore::AppendTimestamp(SQLHSTMT stmt, const TagColumnDesc& desc, SQLUSMALLINT number,
                             RowText& out) {
    char text[27];  // "YYYY-MM-DD HH:MM:SS.ffffff" and the NUL; a longer text is read again
    SQLLEN ind = 0;
    SQLRETURN rc =
        SQLGetData(stmt, number, SQL_C_CHAR, text, static_cast<SQLLEN>(sizeof(text)), &ind);
    int fields[6];
    if (SqlSucceeded(rc)) {
        if (ind == SQL_NULL_DATA) {
            return 0;
        }
        if (ind >= 0 && ind < static_cast<SQLLEN>(sizeof(text)) &&
            ParsePlainTimestamp(text, static_cast<size_t>(ind), fields)) {
            if (fields[0] <= 1970) {
                return 0;
            }
            // The unload's own format writes the text's first 19 characters as they are.
            if (std::strcmp(m_pszTimestampFmt, kIsoTimestampFmt) == 0) {
                return out.Append(text, 19);
            }
            return AppendDateFields(m_pszTimestampFmt, fields, 6, m_pDatePlans, out);
        }
    }
    return AppendConvertedValue(stmt, desc, number, out);
}

int CDBCore::ReadRestOfText(SQLHSTMT stmt, const TagColumnDesc& desc, std::string& text,
                            RowText& out) {
    SQLUSMALLINT number = static_cast<SQLUSMALLINT>(&desc - m_pColumns + 1);
    SQLLEN ind = 0;
    std::vector<char> buffer(static_cast<size_t>(desc.dwBufferStep > 0 ? desc.dwBufferStep : 1) +
                             1);
    for (;;) {
        ind = 0;
        SQLRETURN rc = SQLGetData(stmt, number, SQL_C_CHAR, buffer.data(),
                                  static_cast<SQLLEN>(buffer.size()), &ind);
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!SqlSucceeded(rc)) {
            LogStmt(stmt, "SQLGetData() Failed\r\n", desc.m_lpszColName, rc);
            return rc;
        }
        if (ind == SQL_NULL_DATA) {
            text.clear();
            break;
        }
        SQLLEN room = static_cast<SQLLEN>(buffer.size()) - 1;
        if (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > room)) {
            text.append(buffer.data(), static_cast<size_t>(room));
            size_t next =
                ind == SQL_NO_TOTAL ? buffer.size() * 2 : static_cast<size_t>(ind - room) + 1;
            buffer.assign(next, 0);
            continue;
        }
        text.append(buffer.data(), static_cast<size_t>(ind < room ? ind : room));
        break;
    }
    return PutValueText(desc, text.data(), static_cast<SQLLEN>(text.size()), out);
}

int CDBCore::ReadColumn(SQLHSTMT stmt, int column, CSString& out) {
    if (stmt == nullptr) {
        return -6;
    }
    if (column < 0 || column >= m_nColumns || m_pColumns == nullptr) {
        return -16;
    }
    return GetDataText(stmt, column, out);
}

int CDBCore::NonBindRow2Unl(SQLHSTMT stmt, CSString& out, char separator) {
    out.ReleaseBuffer(0);  // emptied, its buffer kept for the next row
    if (stmt == nullptr || m_pColumns == nullptr) {
        return 0;
    }
    // A header read with more columns than the statement returns (a select list without the time
    // column its header names) ends the row at the statement's last column: reading on would only
    // fail, and log the failure, on every row.
    int columns = m_nColumns;
    SQLSMALLINT returned = 0;
    if (SqlSucceeded(SQLNumResultCols(stmt, &returned)) && returned >= 0 && returned < columns) {
        columns = returned;
    }
    // Each value is appended straight to the row text; the row stops before a value that fails.
    RowText text(out);
    int done = 0;
    for (int i = 0; i < columns; ++i) {
        const size_t before = text.Length();
        if (AppendDataText(stmt, i, text) < 0) {
            text.Cut(before);
            break;
        }
        if (separator != '\0') {  // a NUL separator appends nothing, as ever
            text.Append(&separator, 1);
        }
        ++done;
    }
    return done;
}

// Empties out before reading value, so value must not point into out.
int CDBCore::Value2Text(const TagColumnDesc& desc, const void* value, SQLLEN length,
                        CSString& out) {
    out.Free();
    return AppendValueText(desc, value, length, out);
}

int CDBCore::AppendValueText(const TagColumnDesc& desc, const void* value, SQLLEN length,
                             CSString& out) {
    RowText text(out);
    return PutValueText(desc, value, length, text);
}

int CDBCore::PutValueText(const TagColumnDesc& desc, const void* value, SQLLEN length,
                          RowText& out) {
    if (value == nullptr) {
        return -6;
    }
    char text[64];
    switch (desc.dwType) {
        case kDbTypeNone:
            return 0;
        case kDbTypeBit: {
            unsigned char v;
            std::memcpy(&v, value, sizeof(v));
            auto r = std::to_chars(text, text + sizeof(text), static_cast<int>(v));
            return out.Append(text, static_cast<size_t>(r.ptr - text));
        }
        case kDbTypeSmallInt: {
            int16_t v;
            std::memcpy(&v, value, sizeof(v));
            auto r = std::to_chars(text, text + sizeof(text), static_cast<int>(v));
            return out.Append(text, static_cast<size_t>(r.ptr - text));
        }
        case kDbTypeInteger: {
            int32_t v;
            std::memcpy(&v, value, sizeof(v));
            auto r = std::to_chars(text, text + sizeof(text), v);
            return out.Append(text, static_cast<size_t>(r.ptr - text));
        }
        case kDbTypeDouble: {
            double v;
            std::memcpy(&v, value, sizeof(v));
            auto r = std::to_chars(text, text + sizeof(text) - 1, v);
            return out.Append(text, static_cast<size_t>(r.ptr - text));
        }
        case kDbTypeTimestamp: {
            TIMESTAMP_STRUCT v;
            std::memcpy(&v, value, sizeof(v));
            if (v.year <= 1970) {
                return 0;
            }
            const int fields[6] = {v.year, v.month, v.day, v.hour, v.minute, v.second};
            return AppendDateFields(m_pszTimestampFmt, fields, 6, m_pDatePlans, out);
        }
        case kDbTypeDate: {
            DATE_STRUCT v;
            std::memcpy(&v, value, sizeof(v));
            if (v.year <= 1970) {
                return 0;
            }
            const int fields[3] = {v.year, v.month, v.day};
            return AppendDateFields(m_pszDateFmt, fields, 3, m_pDatePlans, out);
        }
        case kDbTypeChar: {
            const char* chars = static_cast<const char*>(value);
            SQLLEN n = length;
            if (n < 0) {
                n = desc.dwBufferStep;
            }
            const void* nul = std::memchr(chars, '\0', static_cast<size_t>(n));
            if (nul != nullptr) {
                n = static_cast<const char*>(nul) - chars;
            }
            while (n > 0 && chars[n - 1] == ' ') {
                --n;
            }
            if (n > INT_MAX) {
                return -9;
            }
            return out.Append(chars, static_cast<size_t>(n));
        }
        default:
            return out.Append("Und", 3);
    }
}

// Converts text into the binary form of the column's type. -8 means the area is too small, -9 that
// the text does not parse or is out of range, -7 that the type has no conversion. On failure value
// is left untouched.
int CDBCore::Text2Value(const TagColumnDesc& desc, void* value, int size, const char* text) {
    if (value == nullptr || text == nullptr) {
        return -6;
    }
    int64_t n = 0;
    switch (desc.dwType) {
        case kDbTypeBit:
        case kDbTypeTinyInt: {
            if (size < 1) {
                return -8;
            }
            int64_t high = desc.dwType == kDbTypeBit ? 1 : 255;
            if (!ParseInteger(text, n) || n < 0 || n > high) {
                return -9;
            }
            unsigned char v = static_cast<unsigned char>(n);
            std::memcpy(value, &v, sizeof(v));
            return 0;
        }
        case kDbTypeSmallInt: {
            if (size < 2) {
                return -8;
            }
            if (!ParseInteger(text, n) || n < INT16_MIN || n > INT16_MAX) {
                return -9;
            }
            int16_t v = static_cast<int16_t>(n);
            std::memcpy(value, &v, sizeof(v));
            return 0;
        }
        case kDbTypeInteger: {
            if (size < 4) {
                return -8;
            }
            if (!ParseInteger(text, n) || n < INT32_MIN || n > INT32_MAX) {
                return -9;
            }
            int32_t v = static_cast<int32_t>(n);
            std::memcpy(value, &v, sizeof(v));
            return 0;
        }
        case kDbTypeReal: {
            double d = 0;
            if (size < 4) {
                return -8;
            }
            // "1e39" is refused because it is beyond a float, and converting it would be
            // undefined. An infinity passes, since a float can hold it.
            if (!ParseDouble(text, d) || (std::isfinite(d) && std::fabs(d) > FLT_MAX)) {
                return -9;
            }
            float v = static_cast<float>(d);
            std::memcpy(value, &v, sizeof(v));
            return 0;
        }
        case kDbTypeDouble: {
            double v = 0;
            if (size < 8) {
                return -8;
            }
            if (!ParseDouble(text, v)) {
                return -9;
            }
            std::memcpy(value, &v, sizeof(v));
            return 0;
        }
        case kDbTypeTimestamp:
        case kDbTypeDate: {
            int need = desc.dwType == kDbTypeDate ? static_cast<int>(sizeof(DATE_STRUCT))
                                                  : static_cast<int>(sizeof(TIMESTAMP_STRUCT));
            if (size < need) {
                return -8;
            }
            int f[6];
            if (!ParseDateTime(text, f)) {
                return -9;
            }
            // A time given for a date column is checked and dropped. In the other direction, a
            // plain date in a timestamp column becomes midnight.
            if (desc.dwType == kDbTypeDate) {
                DATE_STRUCT v = {static_cast<SQLSMALLINT>(f[0]), static_cast<SQLUSMALLINT>(f[1]),
                                 static_cast<SQLUSMALLINT>(f[2])};
                std::memcpy(value, &v, sizeof(v));
            } else {
                TIMESTAMP_STRUCT v = {static_cast<SQLSMALLINT>(f[0]),
                                      static_cast<SQLUSMALLINT>(f[1]),
                                      static_cast<SQLUSMALLINT>(f[2]),
                                      static_cast<SQLUSMALLINT>(f[3]),
                                      static_cast<SQLUSMALLINT>(f[4]),
                                      static_cast<SQLUSMALLINT>(f[5]),
                                      0};
                std::memcpy(value, &v, sizeof(v));
            }
            return 0;
        }
        case kDbTypeChar: {
            size_t length = std::strlen(text);
            if (size < 1) {
                return -8;
            }
            // The last byte is kept for the NUL, so an area of 21 bytes takes at most 20.
            if (length > static_cast<size_t>(size - 1)) {
                return -9;  // never sent shortened
            }
            std::memset(value, 0, static_cast<size_t>(size));
            std::memcpy(value, text, length);
            return 0;
        }
        default:
            return -7;
    }
}

// Puts one value into the parameter buffer together with its indicator. Parameter numbers start at
// 1, rows at 0. The result 10 reports an empty value and is what AddBindToken expects as previous.
int CDBCore::SetParamValue(const char* text, int row, int number) {
    if (m_pParams == nullptr || m_pParamBuffer == nullptr) {
        return -6;
    }
    if (number < 1 || number > m_nParams) {
        return -7;
    }
    const TagColumnDesc* column = GetColumn(m_pParams[number - 1].m_nColumn);
    if (column == nullptr) {
        return -7;
    }
    TagParamDesc param;
    // GetParamPtr also fills param, which GetParamIndPtr then reads, so the two calls must stay in
    // this order.
    char* value = GetParamPtr(&param, row, number - 1);
    SQLLEN* ind = GetParamIndPtr(&param, row);
    if (value == nullptr || ind == nullptr) {
        return -7;
    }
    int size = column->dwBufferStep;
    bool isChar = IsCharColumn(*column);
    std::memset(value, 0, static_cast<size_t>(size));
    SQLLEN indicator;
    int result = 0;
    if (text == nullptr || *text == '\0') {
        // An empty text value is an empty text; any other empty value is NULL.
        indicator = IsTextColumn(*column) ? SQL_NTS : SQL_NULL_DATA;
        result = 10;
    } else {
        result = Text2Value(*column, value, size, text);
        if (result < 0) {
            // Nothing half-set is left for a later execution to send.
            std::memset(value, 0, static_cast<size_t>(size));
            indicator = SQL_NULL_DATA;
        } else {
            // SQL_NTS lets the driver find the end of a text. For a fixed-size type ODBC ignores
            // the length, and 0 merely says that the value is not NULL.
            indicator = isChar ? SQL_NTS : 0;
        }
    }
    std::memcpy(ind, &indicator, sizeof(indicator));
    return result;
}

int CDBCore::SetParamTime(int number, int row, time_t time, SQLUINTEGER fraction) {
    if (m_pParamBuffer == nullptr || m_pParams == nullptr || number < 1 || number > m_nParams) {
        return -7;
    }
    TagParamDesc param;
    char* value = GetParamPtr(&param, row, number - 1);
    SQLLEN* ind = GetParamIndPtr(&param, row);
    const TagColumnDesc* column = GetColumn(param.m_nColumn);
    if (value == nullptr || ind == nullptr || column == nullptr) {
        return -7;
    }
    bool date = column->dwType == kDbTypeDate;
    if (column->dwBufferStep <
        static_cast<int>(date ? sizeof(DATE_STRUCT) : sizeof(TIMESTAMP_STRUCT))) {
        return -11;
    }
    TIMESTAMP_STRUCT v;
    struct tm t;
    if (localtime_r(&time, &t) != nullptr) {
        v.year = static_cast<SQLSMALLINT>(t.tm_year + 1900);
        v.month = static_cast<SQLUSMALLINT>(t.tm_mon + 1);
        v.day = static_cast<SQLUSMALLINT>(t.tm_mday);
        v.hour = static_cast<SQLUSMALLINT>(t.tm_hour);
        v.minute = static_cast<SQLUSMALLINT>(t.tm_min);
        v.second = static_cast<SQLUSMALLINT>(t.tm_sec);
    } else {
        v.year = -1;
        v.month = v.day = v.hour = v.minute = v.second = static_cast<SQLUSMALLINT>(-1);
    }
    v.fraction = fraction;
    if (date) {
        // A date column takes the day only.
        DATE_STRUCT d = {v.year, v.month, v.day};
        std::memcpy(value, &d, sizeof(d));
    } else {
        std::memcpy(value, &v, sizeof(v));
    }
    SQLLEN indicator = 0;
    std::memcpy(ind, &indicator, sizeof(indicator));
    return 0;
}

int CDBCore::ParamTimeLiteral(int number, int row, CSString& out) {
    if (m_pParamBuffer == nullptr || m_pParams == nullptr || number < 1 || number > m_nParams) {
        return -7;
    }
    TagParamDesc param;
    const char* value = GetParamPtr(&param, row, number - 1);
    const TagColumnDesc* column = GetColumn(param.m_nColumn);
    if (value == nullptr || column == nullptr) {
        return -7;
    }
    bool date = column->dwType == kDbTypeDate;
    if (column->dwBufferStep <
        static_cast<int>(date ? sizeof(DATE_STRUCT) : sizeof(TIMESTAMP_STRUCT))) {
        return -11;
    }
    if (date) {
        DATE_STRUCT d;
        std::memcpy(&d, value, sizeof(d));
        out.Format("'%04d-%02u-%02u'", d.year, d.month, d.day);
        return 0;
    }
    TIMESTAMP_STRUCT v;
    std::memcpy(&v, value, sizeof(v));
    // Without a fraction the literal is the shortest text of its second, so that a time stored
    // as text without one compares as the same second, not below it.
    if (v.fraction == 0) {
        out.Format("'%04d-%02u-%02u %02u:%02u:%02u'", v.year, v.month, v.day, v.hour, v.minute,
                   v.second);
    } else {
        out.Format("'%04d-%02u-%02u %02u:%02u:%02u.%06u'", v.year, v.month, v.day, v.hour, v.minute,
                   v.second, static_cast<unsigned>(v.fraction / 1000));
    }
    return 0;
}

// Adds one parameter tied to column and returns the new count. The number itself is not stored; it
// only tells whether the list continues. After numbers 1 and 2 the count is 2, and a further
// number 1 starts over with a count of 1. Invalid arguments change nothing.
int CDBCore::AddParamBufferSize(int number, int column) {
    if (number < 1 || column < 0) {
        return m_nParams;
    }
    if (number <= m_nParams) {
        m_nParams = 0;  // a new list begins
    }
    void* grown =
        std::realloc(m_pParams, sizeof(TagParamDesc) * static_cast<size_t>(m_nParams + 1));
    // A failed realloc leaves the old block valid, so m_pParams still owns it and ReleaseParams
    // will free it.
    if (grown == nullptr) {
        return -6;
    }
    m_pParams = static_cast<TagParamDesc*>(grown);
    m_pParams[m_nParams] = TagParamDesc{column, 0, 0};
    return ++m_nParams;
}

// Adds "prefix column = ?" to the statement text and binds the parameter in the same step, which
// keeps the markers and the bound numbers in line.
int CDBCore::AddBindToken(CSString& text, const char* prefix, int column, int& number,
                          int previous) {
    const TagColumnDesc* desc = GetColumn(column);
    if (desc == nullptr) {
        return -16;
    }
    // No marker is written and number stays as it is, so the next parameter takes this place.
    if (previous == 10) {
        // An empty value: compared with (or set to) an empty text, or NULL for non-text columns.
        text += prefix;
        text += desc->m_lpszColName;
        text += IsTextColumn(*desc) ? " = '' " : " = NULL ";
        return 0;
    }
    // On success this moves number on to the next marker. The text is extended even when binding
    // fails, so the returned code has to be checked before the text is used.
    int rc = BindParameter(number);
    text += prefix;
    text += desc->m_lpszColName;
    text += " = ? ";
    return rc;
}

// The driver keeps the addresses and reads them at execution. Values may therefore still change
// after binding, but the parameter buffer must stay where it is until then. The addresses are
// those of row 0.
int CDBCore::BindParameter(SQLHSTMT stmt, int& number) {
    if (stmt == nullptr) {
        return -6;
    }
    TagParamDesc param;
    char* value = GetParamPtr(&param, 0, number - 1);
    SQLLEN* ind = GetParamIndPtr(&param, 0);
    if (value == nullptr || ind == nullptr) {
        return -6;
    }
    const TagColumnDesc* column = GetColumn(param.m_nColumn);
    if (column == nullptr) {
        return -16;
    }
    if (column->dwFieldType == 0 || column->dwType == kDbTypeNone) {
        return -7;  // no text conversion for this type
    }
    // INTEGER values go signed: the unsigned type refuses negative values on some drivers.
    SQLSMALLINT ctype = column->dwFieldType == SQL_C_ULONG ? SQL_C_SLONG : column->dwFieldType;
    // Without a known precision the bytes of the value area stand in as the column size.
    SQLULEN size = column->nPrecision > 0 ? static_cast<SQLULEN>(column->nPrecision)
                                          : static_cast<SQLULEN>(column->dwBufferStep);
    SQLRETURN rc =
        SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT, ctype,
                         column->SQLType, size, column->nScale, value, column->dwBufferStep, ind);
    if (SqlSucceeded(rc)) {
        // Only success moves the number on; the loop in BindAllParams depends on it.
        ++number;
        return 0;
    }
    LogStmt(stmt, "BindParameter() Failed\r\n", column->m_lpszColName, rc);
    return rc;
}

// Needs a BindParameter override that advances number whenever it returns 0, since nothing else
// moves the loop forward. It stops at the first failure, with earlier parameters left bound.
int CDBCore::BindAllParams() {
    int number = 1;
    int rc = 0;
    while (number <= m_nParams) {
        rc = BindParameter(number);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// The comparison is exact, including case, and the first of several equal names wins. Names in the
// header are cut at 49 characters, so a longer name is not found. The index starts at 0.
int CDBCore::GetFieldByName(const char* name) const {
    if (name == nullptr || m_pColumns == nullptr) {
        return -8;
    }
    for (int i = 0; i < m_nColumns; ++i) {
        if (std::strcmp(m_pColumns[i].m_lpszColName, name) == 0) {
            return i;
        }
    }
    return -8;
}

int CDBCore::GetUnlField(const char* line, int index, CSString& out) const {
    int rc = gfUnlGetField(out, line, index, '|', kUnlLineEnd);
    return rc < 0 ? -8 : 0;
}

// Takes one name out of a '|' separated list and looks it up in the header. A missing entry and an
// unknown name both give -8.
int CDBCore::FieldByUnlNames(const char* names, int index) {
    CSString name;
    if (GetUnlField(names, index, name) < 0) {
        return -8;
    }
    return GetFieldByName(name.GetText());
}

// Columns ID and NAME give "ID|NAME", or "ID|NAME|" with trailing set.
int CDBCore::Header2Unl(CSString& out, char separator, bool trailing) const {
    if (m_pColumns == nullptr || m_nColumns == 0) {
        return -6;
    }
    out.Free();
    for (int i = 0; i < m_nColumns; ++i) {
        if (i > 0) {
            out += separator;
        }
        out += m_pColumns[i].m_lpszColName;
    }
    if (trailing) {
        out += separator;
    }
    return m_nColumns;
}

// Adds to both texts without emptying them first. The types are the C type numbers, so a character
// column appears as "1|". The result is one more than the number of columns.
int CDBCore::GetColTypes(CSString& names, CSString& types) const {
    for (int i = 0; i < m_nColumns && m_pColumns != nullptr; ++i) {
        names += m_pColumns[i].m_lpszColName;
        names += '|';
        char code[16];
        std::snprintf(code, sizeof(code), "%d|", m_pColumns[i].dwFieldType);
        types += code;
    }
    return m_nColumns + 1;
}

// Works on a statement of its own, so an open result of this object is not disturbed. A complete
// list ends with SQL_NO_DATA, and that is the code returned.
int CDBCore::GetTableNames(SQLHDBC dbc, CSString& out) {
    SQLHSTMT stmt = nullptr;
    if (dbc == nullptr) {
        return -6;
    }
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SqlSucceeded(rc)) {
        LogDiag(SQL_HANDLE_DBC, dbc, "::SQLAllocHandle() Failed\r\n", "", false, rc);
        return rc;
    }
    out.Free();
    rc = SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    if (SqlSucceeded(rc)) {
        char values[5][129];
        SQLLEN lengths[5];
        for (SQLUSMALLINT i = 0; i < 5; ++i) {
            // The first five columns of SQLTables are bound; the third, values[2], is the table
            // name. Each takes 128 characters and the NUL.
            SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, values[i],
                       sizeof(values[i]), &lengths[i]);
        }
        for (;;) {
            // The driver writes no text for a NULL column, so without this the previous row's name
            // would remain.
            std::memset(values, 0, sizeof(values));
            rc = SQLFetch(stmt);
            if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) {
                LogStmt(stmt, "SQLTables() Failed\r\n", "", rc);
            }
            if (!SqlSucceeded(rc)) {
                break;
            }
            out += values[2];
            out += '|';
        }
    } else {
        LogStmt(stmt, "SQLTables() Failed\r\n", "", rc);
    }
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rc;
}

int CDBCore::PrintFieldParam(const char* path) const {
    if (path == nullptr || *path == '\0') {
        return -6;
    }
    FILE* f = win32::OpenFile(path, "wb+");
    if (f == nullptr) {
        return -6;
    }
    bool written = true;
    // The first failed write ends the loop; the file is then closed and removed below.
    for (int i = 0; written && i < m_nColumns && m_pColumns != nullptr; ++i) {
        const TagColumnDesc& d = m_pColumns[i];
        written =
            std::fprintf(f,
                         "m_lpszColName=%s\r\nNameLength=%d\r\nSQLType=%d\r\nnPrecision=%d\r\n"
                         "nScale=%d\r\nnNullability=%d\r\ndwFieldType=%d\r\ncFieldType=%c\r\n"
                         "dwType=%d\r\ndwBufferStep=%d\r\ndwColOffset=%d\r\ndwColSize=%d\r\n"
                         "m_dwIndSize[1]=%d\r\n",
                         d.m_lpszColName, d.NameLength, d.SQLType, d.nPrecision, d.nScale,
                         d.nNullability, d.dwFieldType, d.cFieldType != 0 ? d.cFieldType : ' ',
                         d.dwType, d.dwBufferStep, d.dwColOffset, d.dwColSize, d.m_dwIndSize) >= 0;
    }
    // Closing writes out what is still buffered, so a full disk may show only here. That is why
    // its result counts too.
    if (std::fclose(f) != 0 || !written) {
        // A cut dump is not left looking like a whole one.
        std::remove(win32::NativePath(path).c_str());
        return -5;
    }
    return 0;
}

// Has an effect only after AllocTextBuffers. The name is added to the executable's folder in
// LogDiag. Since the buffer is cleared first and at most kLogNameSize - 1 characters are copied,
// it stays terminated.
void CDBCore::SetLogDir(const char* name) {
    if (m_pszLogName == nullptr) {
        return;
    }
    std::memset(m_pszLogName, 0, kLogNameSize);
    if (name != nullptr) {
        std::strncpy(m_pszLogName, name, kLogNameSize - 1);
    }
}

// Only the pointers are kept, so the texts must live as long as this object and its copies. A null
// leaves that format unchanged.
void CDBCore::SetDateFormats(const char* timestampFmt, const char* dateFmt) {
    if (timestampFmt != nullptr) {
        m_pszTimestampFmt = timestampFmt;
    }
    if (dateFmt != nullptr) {
        m_pszDateFmt = dateFmt;
    }
}

void CDBCore::LogStmt(SQLHSTMT stmt, const char* message, const char* text, int code) {
    LogDiag(SQL_HANDLE_STMT, stmt, message, text, true, code);
}

void CDBCore::LogAttr(SQLHSTMT stmt, const char* who, const char* attribute, SQLRETURN rc,
                      bool withWho) {
    std::string message = withWho ? std::string(who) + ": " + attribute + "\r\n" : attribute;
    LogDiag(SQL_HANDLE_STMT, stmt, message.c_str(),
            rc == SQL_SUCCESS_WITH_INFO ? "SQL_SUCCESS_WITH_INFO" : "Failed\r\n", true, rc);
}

int CDBCore::LogDiag(SQLSMALLINT handleType, SQLHANDLE handle, const char* message,
                     const char* text, bool serverFields, int code) {
    if (handle == nullptr || text == nullptr || m_pszMessage == nullptr ||
        m_pszLogName == nullptr) {
        return -6;
    }
    // The log lies in the host executable's folder, or in the folder of KORVANTA_LOG_DIR.
    char exe[4096];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    if (n == 0 || n >= sizeof(exe)) {
        return -6;
    }
    std::string path(exe, n);
    size_t slash = path.find_last_of("/\\");
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    path = gfLogFileName(m_pszLogName, path.c_str());
    if (gfPathCreate(path.c_str(), nullptr, nullptr, 2) < 0) {
        return -6;
    }
    FILE* f = win32::OpenFile(path.c_str(), "ab+");
    if (f == nullptr) {
        return -6;  // also for an empty log name, which names the folder
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::fprintf(f, "%d-%.2d-%.2d %.2d:%.2d:%.2d\r\n", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond);
    if (message != nullptr) {
        std::fprintf(f, "%s %s retcode=%d\r\n", message, text, code);
    }
    auto line = [&](SQLRETURN rc) {
        std::fprintf(f, "%s\r\n", m_pszMessage);
        Notify(m_pszMessage, rc);
    };
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6];
        SQLINTEGER native = 0;
        SQLCHAR error[256];
        SQLSMALLINT length = 0;
        std::memset(state, 0, sizeof(state));
        std::memset(error, 0, sizeof(error));
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, error,
                                     sizeof(error), &length);
        std::snprintf(m_pszMessage, kMessageSize, "szSqlState    = %s", state);
        line(rc);
        std::snprintf(m_pszMessage, kMessageSize, "pfNativeError = %d", native);
        line(rc);
        std::snprintf(m_pszMessage, kMessageSize, "szErrorMsg    = %s", error);
        line(rc);
        std::snprintf(m_pszMessage, kMessageSize, "pcbErrorMsg   = %d", length);
        line(rc);
        if (!SqlSucceeded(rc)) {
            break;
        }
        if (serverFields) {
            SQLLEN rowNumber = 0;
            SQLINTEGER serverLine = 0, msgState = 0, severity = 0;
            SQLCHAR procName[31], serverName[31];
            SQLSMALLINT got = 0;
            std::memset(procName, 0, sizeof(procName));
            std::memset(serverName, 0, sizeof(serverName));
            SQLGetDiagField(handleType, handle, record, SQL_DIAG_ROW_NUMBER, &rowNumber,
                            SQL_IS_INTEGER, &got);
            SQLGetDiagField(handleType, handle, record, SQL_DIAG_SS_LINE, &serverLine,
                            SQL_IS_INTEGER, &got);
            SQLGetDiagField(handleType, handle, record, SQL_DIAG_SS_MSGSTATE, &msgState,
                            SQL_IS_INTEGER, &got);
            SQLGetDiagField(handleType, handle, record, SQL_DIAG_SS_SEVERITY, &severity,
                            SQL_IS_INTEGER, &got);
            SQLGetDiagField(handleType, handle, record, SQL_DIAG_SS_PROCNAME, procName,
                            sizeof(procName) - 1, &got);
            SQLRETURN src = SQLGetDiagField(handleType, handle, record, SQL_DIAG_SS_SRVNAME,
                                            serverName, sizeof(serverName) - 1, &got);
            procName[sizeof(procName) - 1] = '\0';
            serverName[sizeof(serverName) - 1] = '\0';
            std::fprintf(f, "ODBCRowNumber = %ld\r\n", static_cast<long>(rowNumber));
            std::fprintf(f, "SSrvrLine     = %d\r\n", static_cast<int>(serverLine));
            std::fprintf(f, "SSrvrMsgState = %d\r\n", static_cast<int>(msgState));
            std::fprintf(f, "SSrvrSeverity = %d\r\n", static_cast<int>(severity));
            std::fprintf(f, "SSrvrProcname = %s\r\n", procName);
            std::fprintf(f, "SSrvrSrvname  = %s\r\n", serverName);
            if (src == SQL_NO_DATA) {
                break;
            }
        }
    }
    std::fputs("\r\n", f);
    std::fclose(f);
    return 0;
}

// Replaces the row buffer and the status block with zeroed ones and returns the size. The driver
// may still hold the old addresses, so the bind attributes and the columns have to be set again
// before the next fetch.
int CDBCore::AllocRowBuffer(int size, int rows) {
    ReleaseRowBuffer();
    if (size < 1 || rows < 1) {
        return -7;
    }
    m_pRowBuffer = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
    m_pRowStatus = static_cast<SQLUSMALLINT*>(std::calloc(StatusBlockSize(rows), 1));
    if (m_pRowBuffer == nullptr || m_pRowStatus == nullptr) {
        ReleaseRowBuffer();
        return -6;
    }
    m_pRowsFetched = CounterAfterStatus(m_pRowStatus, rows);
    m_nRowBufferSize = size;
    m_nRowStatusCount = rows;
    return size;
}

// Replaces the buffer but keeps m_pParams and m_nParams, because the layout being allocated was
// derived from that list.
int CDBCore::AllocParamBuffer(int size, int rows) {
    std::free(m_pParamBuffer);
    std::free(m_pParamStatus);
    m_pParamBuffer = nullptr;
    m_pParamStatus = nullptr;
    m_nParamBufferSize = 0;
    if (size < 1 || rows < 1) {
        return -7;
    }
    m_pParamBuffer = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
    m_pParamStatus = static_cast<SQLUSMALLINT*>(std::calloc(StatusBlockSize(rows), 1));
    if (m_pParamBuffer == nullptr || m_pParamStatus == nullptr) {
        std::free(m_pParamBuffer);
        std::free(m_pParamStatus);
        m_pParamBuffer = nullptr;
        m_pParamStatus = nullptr;
        return -6;
    }
    m_nParamBufferSize = size;
    return size;
}

// rows must be the number given to AllocParamBuffer, since the counter's place depends on it. Null
// without a status block.
SQLULEN* CDBCore::ParamsProcessedPtr(int rows) const {
    return CounterAfterStatus(m_pParamStatus, rows);
}

// A plain byte copy is enough, as the name lies inside the descriptor. other must be a different
// object, because the own header is freed first.
int CDBCore::CopyHeader(const CDBCore& other) {
    std::free(m_pColumns);
    m_pColumns = nullptr;
    m_nColumns = 0;
    if (other.m_pColumns == nullptr || other.m_nColumns <= 0) {
        return 0;
    }
    size_t bytes = sizeof(TagColumnDesc) * static_cast<size_t>(other.m_nColumns);
    m_pColumns = static_cast<TagColumnDesc*>(std::malloc(bytes));
    if (m_pColumns == nullptr) {
        return -6;
    }
    std::memcpy(m_pColumns, other.m_pColumns, bytes);
    m_nColumns = other.m_nColumns;
    return m_nColumns;
}

// The buffer holds no offsets; they are in the column descriptors, so the copy is readable only
// together with CopyHeader.
int CDBCore::CopyRowBuffer(const CDBCore& other) {
    ReleaseRowBuffer();
    if (other.m_pRowBuffer == nullptr || other.m_nRowBufferSize <= 0) {
        return 0;
    }
    int rc = AllocRowBuffer(other.m_nRowBufferSize, other.m_nRowStatusCount);
    if (rc < 0) {
        return rc;
    }
    std::memcpy(m_pRowBuffer, other.m_pRowBuffer, static_cast<size_t>(m_nRowBufferSize));
    // One copy takes both the status entries and the row counter behind them. The row count is the
    // same, so the counter lies at the same place in the new block.
    std::memcpy(m_pRowStatus, other.m_pRowStatus, StatusBlockSize(m_nRowStatusCount));
    return m_nRowBufferSize;
}

int CDBCore::IsEmptyValue(int row, int column) {
    TagColumnDesc desc;
    char* value = GetValuePtr(&desc, row, column);
    if (value == nullptr) {
        return -6;
    }
    if (desc.nNullability == SQL_NULLABLE) {
        return 10;
    }
    if (desc.nNullability == SQL_NULLABLE_UNKNOWN && value[0] == 0) {
        return 10;
    }
    return 0;
}

// Moves a fetched value into row 0 of a parameter. The bytes are copied without conversion, so
// both columns need the same C type.
int CDBCore::CopyValueToParam(int number, int row, int column) {
    TagColumnDesc desc;
    char* value = GetValuePtr(&desc, row, column);
    if (value == nullptr || number < 1 || number > m_nParams) {
        return -6;
    }
    TagParamDesc param;
    char* target = GetParamPtr(&param, 0, number - 1);
    SQLLEN* ind = GetParamIndPtr(&param, 0);
    const TagColumnDesc* paramColumn = GetColumn(param.m_nColumn);
    if (target == nullptr || ind == nullptr || paramColumn == nullptr) {
        return -6;
    }
    // The smaller of the two steps keeps the copy inside both value areas.
    int size = desc.dwBufferStep < paramColumn->dwBufferStep ? desc.dwBufferStep
                                                             : paramColumn->dwBufferStep;
    std::memcpy(target, value, static_cast<size_t>(size));
    int empty = IsEmptyValue(row, column);
    SQLLEN indicator = IsCharColumn(*paramColumn) ? SQL_NTS : 0;
    if (empty == 10 && !IsTextColumn(*paramColumn)) {
        indicator = SQL_NULL_DATA;
    }
    std::memcpy(ind, &indicator, sizeof(indicator));
    return empty == 10 ? 10 : 0;
}

const char* CDBCore::ColumnName(int column) const {
    const TagColumnDesc* desc = GetColumn(column);
    return desc != nullptr ? desc->m_lpszColName : nullptr;
}

int CDBCore::BoundField2Text(int row, int column, CSString& out) {
    out.Free();
    return AppendBoundField(row, column, out);
}

// Returns the column index on success, which is 0 for the first column, so callers have to test
// for a negative result.
int CDBCore::AppendBoundField(int row, int column, CSString& out) {
    if (row < 0) {
        return -7;
    }
    if (column < 0) {
        return -8;
    }
    TagColumnDesc desc;
    char* value = GetValuePtr(&desc, row, column);
    // desc was filled by GetValuePtr just before, and the indicator's address is worked out from
    // it; the order matters.
    SQLLEN* indPtr = value != nullptr ? GetValueIndPtr(desc, row) : nullptr;
    if (value == nullptr || indPtr == nullptr) {
        return -7;
    }
    // Adds nothing but still counts as success, so the row keeps an empty field in this column's
    // place.
    if (desc.dwType == kDbTypeNone || desc.dwBufferStep == 0) {
        return column;  // not bound: no text
    }
    // The driver stores the full length of a text here even when the buffer was too small. With a
    // step of 21, a length of 20 fits, while 21 or more was cut and leads to the unbound read
    // below.
    SQLLEN ind;
    std::memcpy(&ind, indPtr, sizeof(ind));
    int rc;
    if (ind == SQL_NULL_DATA) {
        // As an unbound NULL reads: a zero value, never what the buffer held before.
        std::vector<char> zero(static_cast<size_t>(desc.dwBufferStep) + 8, 0);
        rc = AppendValueText(desc, zero.data(), 0, out);
    } else if (IsCharColumn(desc) && (ind == SQL_NO_TOTAL || ind > desc.dwBufferStep - 1)) {
        // The value did not fit its bound buffer: read it whole, unbound.
        SQLHSTMT stmt = GetStatement();
        if (stmt == nullptr) {
            return -11;
        }
        // SQLGetData reads the cursor's current row, so in a block of several rows the cursor is
        // first moved to the wanted one. SQLSetPos counts from 1, row from 0.
        if (m_nRowStatusCount > 1) {
            SQLRETURN prc = SQLSetPos(stmt, static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION,
                                      SQL_LOCK_NO_CHANGE);
            if (!SqlSucceeded(prc)) {
                LogStmt(stmt, "SQLSetPos() Failed\r\n", desc.m_lpszColName, prc);
                return -11;
            }
        }
        CSString whole;
        // GetDataText empties its target, so a separate string is used; reading into out would
        // lose the fields already written.
        rc = GetDataText(stmt, column, whole);
        if (rc < 0) {
            return -11;
        }
        out += whole;
    } else {
        rc = AppendValueText(desc, value, IsCharColumn(desc) ? ind : desc.dwBufferStep, out);
    }
    return rc < 0 ? rc : column;
}

// Builds one line from the row buffer, with the separator after each field, and returns the number
// of fields. As in NonBindRow2Unl, fewer than m_nColumns means a field failed and the line ends
// before it.
int CDBCore::BoundRow2Text(int row, char separator, CSString& out) {
    // The text is emptied but keeps its buffer: a row of the export is built without a new
    // allocation once the buffer has grown to a row's size.
    out.ReleaseBuffer(0);
    if (row < 0) {
        return -7;
    }
    int done = 0;
    for (int i = 0; i < m_nColumns; ++i) {
        int before = out.GetLength();
        if (AppendBoundField(row, i, out) < 0) {
            out.ReleaseBuffer(before);  // a value that failed leaves nothing behind
            break;
        }
        out += separator;
        ++done;
    }
    return done;
}
