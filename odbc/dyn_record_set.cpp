#include "odbc/dyn_record_set.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/conn_text.h"
#include "platform/vantilo/dates.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"

namespace {

// Bytes of the browse dialogue's input and output buffers.
constexpr int kBrowseBufferSize = 100;

// A record set that never had its formats set points its binders back at the core's default
// texts (static arrays: they outlive every record set, the pool's at exit included).
const char* DefaultTimestampFormat() {
    // The temporary row serves just to read the pointer. The static keeps the result, so a row is
    // built on the first call and not again.
    static const char* const format = CDBRow().m_pszTimestampFmt;
    return format;
}
const char* DefaultDateFormat() {
    static const char* const format = CDBRow().m_pszDateFmt;
    return format;
}

// True when format holds only plain integer conversions ("%d" or "%i" with flags, a width and a
// precision; "%%" is text), at most `most` of them: no '*', no length modifier, no other letter.
bool IsPlainIntegerFormat(const char* format, int most) {
    // Conversions seen so far. Formatting with more conversions than arguments is undefined
    // behaviour in C, while surplus arguments are ignored, so the count is an upper bound and not
    // an exact one.
    int used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        // A lone '%' at the end leaves p on the terminator. It passes the scans below untouched
        // and is refused by the letter test, before the loop's own increment could step past the
        // end of the text.
        ++p;
        if (*p == '%') {
            continue;
        }
        // The test for the terminator is needed because strchr also finds the '\0' that ends its
        // search string; without it the scan would run past the end of format.
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            ++p;
        }
        // Three digits pass and a fourth fails: "%999d" is accepted and "%1000d" is not.
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            ++p;
            if (++digits > 3) {
                return false;  // a width beyond three digits is no date field
            }
        }
        // The precision has its own three-digit allowance. A '.' without digits is valid and means
        // precision zero, so "%.d" is accepted.
        if (*p == '.') {
            ++p;
            digits = 0;
            while (*p >= '0' && *p <= '9') {
                ++p;
                if (++digits > 3) {
                    return false;
                }
            }
        }
        if (*p != 'd' && *p != 'i') {
            return false;
        }
        // With most = 3, "%04d-%02d-%02d" ends with used = 3 and passes; one more conversion makes
        // it 4 and refuses the whole format.
        if (++used > most) {
            return false;
        }
    }
    return true;
}

// Replaces *slot with a heap copy of format when it passes; false (and *slot unchanged) otherwise.
bool TakeFormat(char*& slot, const char* format, int most) {
    if (format == nullptr || !IsPlainIntegerFormat(format, most)) {
        return false;
    }
    // The copy is made before the old text is freed, so a failed allocation leaves the slot
    // usable, and format may even point into the text being replaced.
    char* copy = strdup(format);
    if (copy == nullptr) {
        return false;
    }
    std::free(slot);
    slot = copy;
    return true;
}

// strdup must not be given null. A null format stays null, which ApplyFormats reads as "use the
// default".
char* DuplicateOrNull(const char* text) {
    return text != nullptr ? strdup(text) : nullptr;
}

// The lines of a multi-line argument: separated by CR LF (a lone CR or LF is taken as well); the
// walk ends after the last line, or when only CR and LF characters are left.
class LineWalker {
  public:
    // The text is not copied, so it must outlive the walker and stay unchanged during the walk.
    // Null and a text made up of line ends alone both give no lines.
    explicit LineWalker(const char* text) : p_(text) { SkipIfOnlyLineEnds(); }
    // Hands out a pointer into the original text and a length without the line end; the line is
    // not terminated. "a|\r\n\r\nb|\r\n" gives "a|", then an empty line, then "b|", and then
    // false.
    bool Next(const char*& begin, size_t& length) {
        if (p_ == nullptr || *p_ == '\0') {
            return false;
        }
        begin = p_;
        const char* e = p_;
        while (*e != '\0' && *e != '\r' && *e != '\n') {
            ++e;
        }
        length = static_cast<size_t>(e - p_);
        // Testing CR first and LF second makes CR LF one line end. The reverse order, LF CR,
        // counts as two and so gives an empty line in between.
        if (*e == '\r') {
            ++e;
        }
        if (*e == '\n') {
            ++e;
        }
        p_ = e;
        SkipIfOnlyLineEnds();
        return true;
    }

  private:
    // Moves to the end only when nothing but line ends is left. Blank lines in the middle stay and
    // are returned with length 0, which matters where two texts are paired line by line.
    void SkipIfOnlyLineEnds() {
        if (p_ == nullptr) {
            return;
        }
        const char* q = p_;
        while (*q == '\r' || *q == '\n') {
            ++q;
        }
        if (*q == '\0') {
            p_ = q;
        }
    }
    const char* p_;
};

bool HasLines(const char* text) {
    LineWalker walk(text);
    const char* b;
    size_t n;
    return walk.Next(b, n);
}

// Counts with the same walker the execution loops use, so the number agrees with the lines they
// will see: a blank line in the middle counts, trailing ones do not.
int CountLines(const char* text) {
    LineWalker walk(text);
    const char* b;
    size_t n;
    int count = 0;
    while (walk.Next(b, n)) {
        ++count;
    }
    return count;
}

// Fields of one unl line: the runs between '|', the last one possibly without its closing '|'.
int CountFields(const char* line, size_t length) {
    // An empty line has no fields. Otherwise the bars are counted, plus one for an unclosed tail:
    // "a|b|" gives 2, "a|b" gives 1 + 1 = 2, and a single "|" gives 1, an empty field.
    if (length == 0) {
        return 0;
    }
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        if (line[i] == '|') {
            ++count;
        }
    }
    return line[length - 1] == '|' ? count : count + 1;
}

// The column indexes of a '|'-separated name list in the core's header. The empty tail after the
// last '|' ends the list; an empty name inside it, an empty list or a name that is not a column
// gives -8.
int ColumnsOfNames(const CDBCore& core, const char* names, std::vector<int>& columns) {
    columns.clear();
    if (names == nullptr) {
        return -8;
    }
    const char* p = names;
    // The list ends at the first CR or LF, so just the first line of names is read.
    while (*p != '\0' && *p != '\r' && *p != '\n') {
        const char* e = p;
        while (*e != '\0' && *e != '|' && *e != '\r' && *e != '\n') {
            ++e;
        }
        std::string name(p, static_cast<size_t>(e - p));
        if (name.empty()) {
            return -8;
        }
        int column = core.GetFieldByName(name.c_str());
        if (column < 0) {
            return -8;
        }
        // Indexes keep the order of the list and a repeated name is pushed again, so the n-th
        // field of a value line belongs to the n-th name.
        columns.push_back(column);
        p = *e == '|' ? e + 1 : e;
    }
    return columns.empty() ? -8 : 0;
}

// Fills parameters first .. first + count - 1 from the fields of one line: 0, -8 when the line
// does not have exactly count fields, or the negative result of a value that does not convert.
int FillParams(CDBCore& core, const char* line, size_t length, int first, int count) {
    // The count is checked before anything is written, so a line of the wrong width changes no
    // parameter. A value that fails further on leaves the earlier ones already replaced, so after
    // a non-zero result the statement must not be executed.
    if (CountFields(line, length) != count) {
        return -8;
    }
    // The line runs on into the rest of the caller's text. GetUnlField is given no length, so it
    // gets a terminated copy of this one line.
    std::string text(line, length);
    CSString field;
    for (int i = 0; i < count; ++i) {
        if (core.GetUnlField(text.c_str(), i, field) < 0) {
            return -8;
        }
        // Fields count from 0 and parameters from 1. With first = 3 and count = 2, fields 0 and 1
        // go to parameters 3 and 4.
        int rc = core.SetParamValue(field.GetText(), 0, first + i);
        if (rc < 0) {
            return rc;
        }
    }
    return 0;
}

// Keeps the first negative result of a walk over lines; otherwise the last one.
void Merge(int& result, bool& failed, int rc) {
    // Once a negative result is in, later ones are ignored: 0, -8, 0 gives -8. A positive code
    // does not count as a failure and is replaced by the next result.
    if (failed) {
        return;
    }
    result = rc;
    if (rc < 0) {
        failed = true;
    }
}

// Adds the rows the binder's last statement changed to the sum (-1 once any count is missing).
void AddRowCount(SQLLEN& sum, const CDBCore& core) {
    if (sum < 0 || core.m_nRowCount < 0) {
        sum = -1;
        return;
    }
    sum += core.m_nRowCount;
}

// Runs the prepared statement sql once per line of rows, its count parameters filled from the
// line's fields; a line that does not fill is skipped. The first negative result, else the last;
// affected takes the rows the lines changed (-1 when a line gave no count).
int ExecuteLines(CDBCore& core, const char* sql, const char* rows, int count, SQLLEN& affected) {
    LineWalker walk(rows);
    const char* line;
    size_t length;
    int result = 0;
    bool failed = false;
    affected = 0;
    while (walk.Next(line, length)) {
        int rc = FillParams(core, line, length, 1, count);
        if (rc == 0) {
            rc = core.ExecutePrepared(core.GetStatement(), sql);
            AddRowCount(affected, core);
        }
        Merge(result, failed, rc);
    }
    return result;
}

}  // namespace

CDynRecordSet::CDynRecordSet() {}

// The connection handles and the owner window of other are not taken over, so the copy has to
// connect for itself before it can run statements.
CDynRecordSet::CDynRecordSet(const CDynRecordSet& other)
    : CBaseClass(), m_Row(other.m_Row), m_Col(other.m_Col) {
    CopySettings(other);
}

CDynRecordSet& CDynRecordSet::operator=(const CDynRecordSet& other) {
    // Going on with itself would drop the connection, and CopySettings would then duplicate format
    // strings it had just freed.
    if (this == &other) {
        return *this;
    }
    // The statements and the connection are released while m_Row and m_Col still describe this
    // object's own statements. The object is therefore disconnected after an assignment, whatever
    // the state of other.
    DisConnect();
    m_Row = other.m_Row;
    m_Col = other.m_Col;
    CopySettings(other);
    return *this;
}

void CDynRecordSet::CopySettings(const CDynRecordSet& other) {
    m_bFoxMode = other.m_bFoxMode;
    m_cBindMode = other.m_cBindMode;
    m_nRowArraySize = other.m_nRowArraySize;
    m_nId = other.m_nId;
    // The binders' copies point at other's formats: take copies of our own.
    std::free(m_pszTimestampFmt);
    std::free(m_pszDateFmt);
    m_pszTimestampFmt = DuplicateOrNull(other.m_pszTimestampFmt);
    m_pszDateFmt = DuplicateOrNull(other.m_pszDateFmt);
    // The binders were copied along with other's pointers; this repoints them at the copies made
    // above, or at the defaults where a format is null.
    ApplyFormats();
}

CDynRecordSet::~CDynRecordSet() {
    Free();
}

int CDynRecordSet::Init() {
    if (m_Row.AllocTextBuffers() != 0 || m_Col.AllocTextBuffers() != 0) {
        return -6;
    }
    return 0;
}

int CDynRecordSet::Free() {
    // Disconnecting comes first because it may still write diagnostics through m_Row, whose
    // buffers are released next.
    DisConnect();
    m_Row.ReleaseAll();
    m_Col.ReleaseAll();
    m_Row.m_strPrepared.Free();
    m_Col.m_strPrepared.Free();
    std::free(m_pszTimestampFmt);
    std::free(m_pszDateFmt);
    // Null pointers make a second call harmless, as happens when the destructor follows an
    // explicit Free. ApplyFormats then moves the binders to the default texts, since they would
    // otherwise keep pointing at freed memory.
    m_pszTimestampFmt = m_pszDateFmt = nullptr;
    ApplyFormats();
    return 0;
}

// Lends the current formats to both binders, whichever is selected. It has to run after every
// change to either string, because the binders hold plain pointers to them.
void CDynRecordSet::ApplyFormats() {
    const char* ts = m_pszTimestampFmt != nullptr ? m_pszTimestampFmt : DefaultTimestampFormat();
    const char* date = m_pszDateFmt != nullptr ? m_pszDateFmt : DefaultDateFormat();
    m_Row.m_pszTimestampFmt = m_Col.m_pszTimestampFmt = ts;
    m_Row.m_pszDateFmt = m_Col.m_pszDateFmt = date;
}

// Mode 0 selects m_Row and any other value selects m_Col. The mode is read anew on each call, so
// changing it between an execute and a fetch sends the fetch to the other binder's statement.
CDBCore& CDynRecordSet::Selected() {
    if (m_cBindMode == 0) {
        return m_Row;
    }
    return m_Col;
}

const CDBCore& CDynRecordSet::Selected() const {
    if (m_cBindMode == 0) {
        return m_Row;
    }
    return m_Col;
}

// The text travels as a pointer inside WPARAM. SendMessageA returns after the window has handled
// the message, so text has to live just as long as this call; a receiver that wants to keep it
// must copy it.
int CDynRecordSet::NotifyOwner(const char* text, int code) {
    if (m_hOwner == nullptr || !IsWindow(m_hOwner)) {
        return -6;
    }
    SendMessageA(m_hOwner, WM_KESTROLAN_NOTICE, reinterpret_cast<WPARAM>(text),
                 static_cast<LPARAM>(code));
    return 0;
}

void CDynRecordSet::LogConnect(SQLSMALLINT handleType, SQLHANDLE handle, const char* message,
                               const char* text, int code) {
    m_Row.LogDiag(handleType, handle, message, text, false, code);
}

// ---------------------------------------------------------------------------------------------
// Connection

int CDynRecordSet::PrepareConnect(const char* connect) {
    // A connect on a connected object replaces the connection. The old handles are released here,
    // since the allocations below overwrite the members that hold them.
    DisConnect();
    m_bConnected = false;
    CSString shown;
    // The log texts below use this copy, with the passwords blanked, in place of connect itself.
    BlankConnectPasswords(connect, shown);
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_hEnv);
    if (!SqlSucceeded(rc)) {
        m_hEnv = nullptr;
        return -11;  // no handle to read diagnostics from
    }
    // ODBC wants the version declared before a connection handle is allocated from the
    // environment. With SQL_OV_ODBC2, date, time and timestamp columns are described by their ODBC
    // 2 type codes, so code that compares column types depends on this choice.
    rc =
        SQLSetEnvAttr(m_hEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
    // On this failure and the next the environment handle stays in m_hEnv, where the log call can
    // read its diagnostics; the next DisConnect frees it.
    if (!SqlSucceeded(rc)) {
        LogConnect(SQL_HANDLE_ENV, m_hEnv, "SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION) Failed\r\n",
                   shown.GetText(), rc);
        return -12;
    }
    rc = SQLAllocHandle(SQL_HANDLE_DBC, m_hEnv, &m_hDbc);
    if (!SqlSucceeded(rc)) {
        // With the handle null, DisConnect will not try to free it. There is no connection to ask
        // for the error, so it is read from the environment.
        m_hDbc = nullptr;
        LogConnect(SQL_HANDLE_ENV, m_hEnv, "SQLAllocHandle(SQL_HANDLE_DBC) Failed\r\n",
                   shown.GetText(), rc);
        return -13;
    }
    return 0;
}

int CDynRecordSet::DriverConnect(const char* connect) {
    if (connect == nullptr) {
        return -6;
    }
    CSString shown;
    BlankConnectPasswords(connect, shown);
    int prepared = PrepareConnect(connect);
    // A failed preparation is logged and the flow goes on with m_hDbc null. SQLDriverConnect then
    // returns SQL_INVALID_HANDLE, so the caller gets -14 instead of the preparation's code.
    if (prepared != 0) {
        CSString text;
        text.Format("%s\r\n Connect string = %s\r\n", "Failed\r\n", shown.GetText());
        LogConnect(SQL_HANDLE_ENV, m_hEnv, "PrepareConnect()", text.GetText(), prepared);
    }
    // The driver's completed connection text is not kept: drivers echo the password in it.
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT rules out a driver dialogue: connect has to hold everything the driver
    // needs, and missing details make the call fail.
    SQLRETURN rc =
        SQLDriverConnect(m_hDbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connect)),
                         SQL_NTS, out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT);
    std::memset(out, 0, sizeof(out));
    if (!SqlSucceeded(rc)) {
        CSString text;
        text.Format("%s\r\n Connect string = %s\r\n%s=\r\n", "Failed\r\n", shown.GetText(),
                    "szOutConnString");
        if (m_hDbc != nullptr) {
            LogConnect(SQL_HANDLE_DBC, m_hDbc, "::SQLDriverConnect()", text.GetText(), rc);
        }
        return -14;
    }
    m_bConnected = true;
    NoteDriver();
    // The owner window is sent the text with blanked passwords. A missing window is no error here,
    // so the result is dropped.
    NotifyOwner(shown.GetText(), 0);
    return 0;
}

int CDynRecordSet::Connect(const char* dsn, const char* user, const char* password) {
    PrepareConnect(dsn);
    auto text = [](const char* s) {
        // SQL_NTS has the text measured up to its terminator, so a null argument is passed as an
        // empty string.
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s != nullptr ? s : ""));
    };
    SQLRETURN rc =
        SQLConnect(m_hDbc, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS);
    if (!SqlSucceeded(rc)) {
        if (m_hDbc != nullptr) {
            LogConnect(SQL_HANDLE_DBC, m_hDbc, "SQLConnect() Failed\r\n", dsn != nullptr ? dsn : "",
                       rc);
        }
        return -14;
    }
    m_bConnected = true;
    NoteDriver();
    NotifyOwner(dsn != nullptr ? dsn : "", 0);
    return 0;
}

void CDynRecordSet::NoteDriver() {
    std::memset(m_szDbms, 0, sizeof(m_szDbms));
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetInfo(m_hDbc, SQL_DBMS_NAME, m_szDbms, sizeof(m_szDbms), &length);
    if (!SqlSucceeded(rc)) {
        m_szDbms[0] = '\0';
    }
    m_szDbms[sizeof(m_szDbms) - 1] = '\0';
    m_bBoundsInText = strncasecmp(m_szDbms, "SQLite", 6) == 0;
    // SQLite keeps timestamps as text: the row reader reads them so.
    m_Row.m_bTimestampsAsText = m_Col.m_bTimestampsAsText = m_bBoundsInText;
}

int CDynRecordSet::DisConnect() {
    // A transaction still open is rolled back: disconnecting would leave its fate to the driver.
    RollbackTransaction();
    m_Row.ReleaseStatement();
    m_Col.ReleaseStatement();
    if (m_bConnected) {
        SQLRETURN rc = SQLDisconnect(m_hDbc);
        if (!SqlSucceeded(rc)) {
            LogConnect(SQL_HANDLE_DBC, m_hDbc, "SQLDisconnect() Failed\r\n", "", rc);
        }
        m_bConnected = false;
    }
    m_bBoundsInText = false;
    m_szDbms[0] = '\0';
    if (m_hDbc != nullptr) {
        SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
        if (!SqlSucceeded(rc)) {
            LogConnect(SQL_HANDLE_DBC, m_hDbc, "SQLFreeHandle(SQL_HANDLE_DBC) Failed\r\n", "", rc);
        }
        m_hDbc = nullptr;
    }
    if (m_hEnv != nullptr) {
        SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_ENV, m_hEnv);
        if (!SqlSucceeded(rc)) {
            LogConnect(SQL_HANDLE_ENV, m_hEnv, "SQLFreeHandle(SQL_HANDLE_ENV) Failed\r\n", "", rc);
        }
        m_hEnv = nullptr;
    }
    return 0;
}

// Works on handles of its own and leaves the record set's connection alone. The connection reached
// by browsing is closed again at the end; the caller gets the last ODBC return code and nothing
// else.
int CDynRecordSet::BrowseConnect(const char* connect, BrowseCallback callback) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!SqlSucceeded(rc)) {
        return static_cast<short>(rc);
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SqlSucceeded(rc)) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return static_cast<short>(rc);
    }
    char in[kBrowseBufferSize];
    char out[kBrowseBufferSize];
    std::memset(in, 0, sizeof(in));
    std::memset(out, 0, sizeof(out));
    if (connect != nullptr) {
        // At most 99 characters are copied, and the zeroed last byte ends the text when connect is
        // longer.
        std::strncpy(in, connect, sizeof(in) - 1);
    }
    SQLSMALLINT outLength = 0;
    rc = SQLBrowseConnect(dbc, reinterpret_cast<SQLCHAR*>(in), SQL_NTS,
                          reinterpret_cast<SQLCHAR*>(out), sizeof(out), &outLength);
    // The callback writes into a larger buffer of its own; what it writes is cut to fit.
    std::vector<char> answer(kBrowseInputSize);
    // SQL_NEED_DATA means the driver has listed in out the attributes it still wants, and the
    // answer goes into the next call. The round limit ends the exchange when the callback's
    // answers do not satisfy the driver.
    for (int round = 0; rc == SQL_NEED_DATA && callback != nullptr && round < kBrowseMaxRounds;
         ++round) {
        out[sizeof(out) - 1] = '\0';
        std::fill(answer.begin(), answer.end(), '\0');
        callback(out, answer.data());
        // Ends the text even if the callback filled the buffer to its last byte, so the copy below
        // finds a terminator.
        answer[answer.size() - 1] = '\0';
        std::memset(in, 0, sizeof(in));
        std::strncpy(in, answer.data(), sizeof(in) - 1);
        std::memset(out, 0, sizeof(out));
        rc = SQLBrowseConnect(dbc, reinterpret_cast<SQLCHAR*>(in), SQL_NTS,
                              reinterpret_cast<SQLCHAR*>(out), sizeof(out), &outLength);
    }
    // Connection texts can carry a password, so both input buffers are cleared after the last call
    // has read them.
    std::memset(in, 0, sizeof(in));
    std::fill(answer.begin(), answer.end(), '\0');
    if (SqlSucceeded(rc)) {
        SQLHSTMT stmt = nullptr;
        if (SqlSucceeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
    }
    // This also ends a browse that stopped at SQL_NEED_DATA, because the callback was null or the
    // rounds ran out. The connection handle cannot be freed while a browse is still open.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return static_cast<short>(rc);
}

// ---------------------------------------------------------------------------------------------
// Settings

int CDynRecordSet::SetOwner(HWND owner) {
    m_hOwner = owner;
    m_Row.SetOwner(owner);
    m_Col.SetOwner(owner);
    return 0;
}

int CDynRecordSet::SetLogDir(const char* name) {
    m_Row.SetLogDir(name);
    m_Col.SetLogDir(name);
    return 0;
}

// The formats hold for the whole record set and both binders, whatever column is named. Each is
// checked separately: a refused one leaves the previous format in force, and the result is 0 even
// then.
int CDynRecordSet::SetDateFormats(const char*, const char* timestampFmt, const char* dateFmt) {
    // Up to six integer conversions are accepted for a timestamp and up to three for a date.
    TakeFormat(m_pszTimestampFmt, timestampFmt, 6);
    TakeFormat(m_pszDateFmt, dateFmt, 3);
    ApplyFormats();
    return 0;
}

int CDynRecordSet::SetDateFieldFormats(const char* column, const char* timestampFmt,
                                       const char* dateFmt) {
    return SetDateFormats(column, timestampFmt, dateFmt);
}

int CDynRecordSet::SetBindingMode(char mode, int rows) {
    m_cBindMode = mode;
    // Zero or a negative number keeps the previous size, so the mode can be changed alone. The
    // size reaches a binder when one of the execute methods copies it over.
    if (rows > 0) {
        m_nRowArraySize = rows;
    }
    return 0;
}

int CDynRecordSet::SetFoxMode(bool flag) {
    m_bFoxMode = flag;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Statements

int CDynRecordSet::FirstSQLExecute(const char* text, bool bind) {
    CDBCore& binder = Selected();
    binder.m_nRowArraySize = m_nRowArraySize;
    binder.m_nRowCount = -1;
    const int rc = binder.ExecuteSQL(m_hDbc, text, bind);
    NoteAffected(binder);
    return rc;
}

int CDynRecordSet::PrepareSQL(const char* text) {
    CDBCore& binder = Selected();
    binder.m_nRowArraySize = m_nRowArraySize;
    // Prepares on the statement the binder already holds. Unlike FirstSQLExecute, this passes no
    // connection handle on.
    return binder.PrepareSQL(binder.GetStatement(), text);
}

int CDynRecordSet::ExecuteSQLDirect(const char* text) {
    CDBCore& binder = Selected();
    binder.m_nRowArraySize = m_nRowArraySize;
    binder.m_nRowCount = -1;
    const int rc = binder.ExecuteSQLDirect(text);
    NoteAffected(binder);
    return rc;
}

int CDynRecordSet::InitSQLHeader(const char* columns, const char* table) {
    if (table == nullptr) {
        return -6;
    }
    CSString text;
    // Null columns mean all of them: for table "t" the text is "SELECT * FROM t" followed by
    // kNoRowCondition.
    text.Format("SELECT %s FROM %s%s", columns != nullptr ? columns : "*", table, kNoRowCondition);
    if (!m_bConnected) {
        return -6;
    }
    // The header is all that is read: the selection gives no row to fetch.
    int rc = FirstSQLExecute(text.GetText(), false);
    // The column descriptions are what later name lookups such as WhereDate need, and the cursor
    // is not. Left open, it would make the next execution on this statement fail with an invalid
    // cursor state.
    if (SqlSucceeded(static_cast<SQLRETURN>(rc))) {
        CDBCore& binder = Selected();
        binder.CloseCursor(binder.GetStatement());
    }
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Cursor and text

int CDynRecordSet::Fetch() {
    CDBCore& binder = Selected();
    return binder.Fetch(binder.GetStatement());
}

int CDynRecordSet::FetchScroll(SQLSMALLINT orientation, SQLLEN offset) {
    CDBCore& binder = Selected();
    return binder.FetchScroll(binder.GetStatement(), orientation, offset);
}

int CDynRecordSet::ExtendedFetch() {
    CDBCore& binder = Selected();
    return binder.ExtendedFetch(binder.GetStatement(), SQL_FETCH_NEXT, 1);
}

int CDynRecordSet::GetFetchedRows() const {
    return Selected().GetFetchedRows();
}

int CDynRecordSet::Header2Unl(CSString* out) {
    if (out == nullptr) {
        return -6;
    }
    return Selected().Header2Unl(*out, '|', true);
}

int CDynRecordSet::GetColTypes(CSString* names, CSString* types) {
    if (names == nullptr || types == nullptr) {
        return -6;
    }
    return Selected().GetColTypes(*names, *types);
}

int CDynRecordSet::GetFieldByName(const char* name) {
    return Selected().GetFieldByName(name);
}

int CDynRecordSet::NonBindRow2Unl(CSString* out, char separator) {
    if (out == nullptr) {
        return -6;
    }
    CDBCore& binder = Selected();
    return binder.NonBindRow2Unl(binder.GetStatement(), *out, separator);
}

int CDynRecordSet::GetRow2szUnl(char* buffer, int length, char separator) {
    // There is no room even for the terminator, so the length goes back as the result and buffer
    // is not looked at.
    if (length < 1) {
        return length;
    }
    if (buffer == nullptr) {
        return -6;
    }
    CSString text;
    int rc = NonBindRow2Unl(&text, separator);
    // One byte is kept for the terminator: with length 10 and a text of 12 characters, 9 are
    // copied and buffer[9] ends them. The cut is not reported, since rc tells about reading the
    // row alone.
    int n = text.GetLength() < length - 1 ? text.GetLength() : length - 1;
    std::memcpy(buffer, text.GetText(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return rc;
}

int CDynRecordSet::GetBindRow2Unl(CSString* out, int row, char separator) {
    if (out == nullptr) {
        return -6;
    }
    return Selected().BoundRow2Text(row, separator, *out);
}

int CDynRecordSet::GetBindField2Unl(CSString* out, int row, int column) {
    if (out == nullptr) {
        return -6;
    }
    // Single fields are read from m_Col alone. In mode 0 the call returns 0 and leaves *out as it
    // was.
    if (m_cBindMode == 0) {
        return 0;
    }
    return m_Col.GetBindField2Unl(*out, row, column);
}

int CDynRecordSet::GetTableNames(CSString* out) {
    if (out == nullptr) {
        return -6;
    }
    return Selected().GetTableNames(m_hDbc, *out);
}

int CDynRecordSet::PrintFieldParam(const char* path) {
    return Selected().PrintFieldParam(path);
}

// ---------------------------------------------------------------------------------------------
// Table changes

void CDynRecordSet::PrepareTemporary(CDBCol& temp) {
    temp.AllocTextBuffers();
    temp.SetLogDir(m_Col.m_pszLogName);
    temp.SetOwner(m_Col.m_hOwner);
    temp.SetDateFormats(m_Col.m_pszTimestampFmt, m_Col.m_pszDateFmt);
    temp.m_nQueryTimeout = m_nQueryTimeout;
}

int CDynRecordSet::InsertMoreRow(const char* table, const char* rows) {
    if (rows == nullptr || table == nullptr || !m_bConnected) {
        return -6;
    }
    if (!HasLines(rows)) {
        return 0;
    }
    CDBCol temp;
    PrepareTemporary(temp);
    int columns = temp.ProbeHeader(m_hDbc, table, 1);
    if (columns <= 0) {
        return columns;
    }
    CSString markers;
    for (int k = 1; k <= columns; ++k) {
        markers += k == 1 ? "?" : ", ?";
        if (temp.AddParamBufferSize(k, k - 1) < 0) {
            return -6;
        }
    }
    CSString text;
    text.Format("INSERT INTO %s VALUES ( %s )", table, markers.GetText());
    int rc = temp.PrepareParamSet(1);
    if (rc < 0) {
        return rc;
    }
    rc = temp.BindAllParams();
    if (rc != 0) {
        return rc;
    }
    rc = temp.PrepareSQL(temp.m_hStmt, text.GetText());
    if (rc != 0) {
        return rc;
    }
    return ExecuteLines(temp, text.GetText(), rows, columns, m_nAffectedRows);
}

int CDynRecordSet::KeyedExecute(const char* table, const CSString& prefix, const char* keyNames,
                                const char* keyRows) {
    if (keyRows == nullptr || table == nullptr || !m_bConnected) {
        return -6;
    }
    if (!HasLines(keyRows)) {
        return 0;
    }
    CDBCol temp;
    PrepareTemporary(temp);
    int columns = temp.ProbeHeader(m_hDbc, table, 1);
    if (columns <= 0) {
        return columns;
    }
    std::vector<int> keys;
    int rc = ColumnsOfNames(temp, keyNames, keys);
    if (rc < 0) {
        return rc;
    }
    const int count = static_cast<int>(keys.size());
    for (int k = 0; k < count; ++k) {
        if (temp.AddParamBufferSize(k + 1, keys[static_cast<size_t>(k)]) < 0) {
            return -6;
        }
    }
    rc = temp.PrepareParamSet(1);
    if (rc < 0) {
        return rc;
    }
    CSString text;
    text.Format("%s ", prefix.GetText());
    text += "WHERE ";
    int number = 1;
    for (int k = 0; k < count; ++k) {
        rc = temp.AddBindToken(text, k == 0 ? "" : "AND ", keys[static_cast<size_t>(k)], number, 0);
        if (rc != 0) {
            return rc;
        }
    }
    rc = temp.PrepareSQL(temp.m_hStmt, text.GetText());
    if (rc != 0) {
        return rc;
    }
    return ExecuteLines(temp, text.GetText(), keyRows, count, m_nAffectedRows);
}

int CDynRecordSet::SetMoreFields(const char* table, const char* setClause, const char* keyNames,
                                 const char* keyRows) {
    if (table == nullptr || setClause == nullptr) {
        return -6;
    }
    CSString prefix;
    // setClause goes in as SQL text, the same for all key lines; the key values alone travel as
    // parameters. Values that differ from row to row need MultiSetFields.
    prefix.Format("UPDATE %s SET %s", table, setClause);
    return KeyedExecute(table, prefix, keyNames, keyRows);
}

int CDynRecordSet::DelMoreFields(const char* table, const char* keyNames, const char* keyRows) {
    if (table == nullptr) {
        return -6;
    }
    CSString prefix;
    prefix.Format("DELETE FROM %s", table);
    return KeyedExecute(table, prefix, keyNames, keyRows);
}

int CDynRecordSet::MultiSetFields(const char* table, const char* setNames, const char* setRows,
                                  const char* keyNames, const char* keyRows) {
    if (setRows == nullptr || keyRows == nullptr || table == nullptr || !m_bConnected) {
        return -6;
    }
    const int pairs = CountLines(setRows);
    if (pairs != CountLines(keyRows)) {
        return -8;  // the lines would pair wrong rows with wrong keys
    }
    if (pairs == 0) {
        return 0;
    }
    CDBCol temp;
    PrepareTemporary(temp);
    int columns = temp.ProbeHeader(m_hDbc, table, 1);
    if (columns <= 0) {
        temp.LogDiag(SQL_HANDLE_DBC, m_hDbc, "InitForUpdate", table, false, columns);
        return columns;
    }
    std::vector<int> sets;
    std::vector<int> keys;
    int rc = ColumnsOfNames(temp, setNames, sets);
    if (rc == 0) {
        rc = ColumnsOfNames(temp, keyNames, keys);
    }
    if (rc < 0) {
        return rc;
    }
    const int nSets = static_cast<int>(sets.size());
    const int nKeys = static_cast<int>(keys.size());
    int number = 1;
    for (int column : sets) {
        rc = temp.AddParamBufferSize(number++, column);
        if (rc < 0) {
            temp.LogDiag(SQL_HANDLE_STMT, temp.m_hStmt, "AddParamBufferSize", table, true, rc);
            return rc;
        }
    }
    for (int column : keys) {
        rc = temp.AddParamBufferSize(number++, column);
        if (rc < 0) {
            temp.LogDiag(SQL_HANDLE_STMT, temp.m_hStmt, "AddParamBufferSize", table, true, rc);
            return rc;
        }
    }
    rc = temp.PrepareParamSet(1);
    if (rc < 0) {
        temp.LogDiag(SQL_HANDLE_STMT, temp.m_hStmt, "PrepareParamSet", table, true, rc);
        return rc;
    }
    CSString text;
    text.Format("UPDATE %s SET ", table);
    number = 1;
    for (int k = 0; k < nSets && rc == 0; ++k) {
        rc = temp.AddBindToken(text, k == 0 ? "" : ", ", sets[static_cast<size_t>(k)], number, 0);
    }
    if (rc == 0) {
        text += "WHERE ";
    }
    for (int k = 0; k < nKeys && rc == 0; ++k) {
        rc = temp.AddBindToken(text, k == 0 ? "" : "AND ", keys[static_cast<size_t>(k)], number, 0);
    }
    if (rc != 0) {
        temp.LogDiag(SQL_HANDLE_STMT, temp.m_hStmt, "AddBindToken", text.GetText(), true, rc);
        return rc;
    }
    rc = temp.PrepareSQL(temp.m_hStmt, text.GetText());
    if (rc != 0) {
        return rc;
    }
    LineWalker setWalk(setRows);
    LineWalker keyWalk(keyRows);
    const char* setLine;
    const char* keyLine;
    size_t setLength;
    size_t keyLength;
    int result = 0;
    bool failed = false;
    m_nAffectedRows = 0;
    while (setWalk.Next(setLine, setLength) && keyWalk.Next(keyLine, keyLength)) {
        rc = FillParams(temp, setLine, setLength, 1, nSets);
        if (rc == 0) {
            rc = FillParams(temp, keyLine, keyLength, nSets + 1, nKeys);
        }
        if (rc == 0) {
            rc = temp.ExecutePrepared(temp.m_hStmt, text.GetText());
            AddRowCount(m_nAffectedRows, temp);
        } else {
            temp.LogDiag(SQL_HANDLE_STMT, temp.m_hStmt, "SetParamValue", text.GetText(), true, rc);
        }
        Merge(result, failed, rc);
    }
    return result;
}

// Inserting, updating and deleting one row by its bound values is not carried out: the row's
// identity rests on which columns count as present, which is no key. The operations run nothing
// and say so.
int CDynRecordSet::InsertOneRow(const char*, const char*) {
    return -6;
}

int CDynRecordSet::UpdateField(int, int, const char*, const char*) {
    return -6;
}

int CDynRecordSet::Delete(int, const char*) {
    return -6;
}

int CDynRecordSet::CloneTable(const char*, const char*, bool create) {
    if (create) {
        return -6;
    }
    CSString names;
    return m_Col.Header2Unl(names, ',', false);
}

// ---------------------------------------------------------------------------------------------
// Date windows

int CDynRecordSet::PrepareSelectedParams(int rows) {
    if (m_cBindMode == 0) {
        return m_Row.PrepareParamSet(rows);
    }
    return m_Col.PrepareParamSet(rows);
}

namespace {

// The fraction of an upper bound: microseconds, the finest step the databases keep.
constexpr SQLUINTEGER kLastNanosecondOfSecond = 999999000;

}  // namespace

int CDynRecordSet::WhereDateExecute(const char* prefix, const char* dateColumn, const char* suffix,
                                    const SYSTEMTIME* from, const SYSTEMTIME* to,
                                    SQLULEN cursorType) {
    if (!m_bConnected) {
        return -6;
    }
    if (prefix == nullptr || dateColumn == nullptr || from == nullptr || to == nullptr) {
        return -6;
    }
    CDBCore& binder = Selected();
    int column = binder.GetFieldByName(dateColumn);
    if (column < 0 && binder.GetStatement() != nullptr) {
        binder.LogDiag(SQL_HANDLE_STMT, binder.GetStatement(), "GetFieldByName() Failed\r\n",
                       dateColumn, true, column);
    }
    binder.m_nRowArraySize = m_nRowArraySize;
    binder.AddParamBufferSize(1, column);
    binder.AddParamBufferSize(2, column);
    int rc = PrepareSelectedParams(1);
    if (rc < 0) {
        return rc;
    }
    if (!m_bBoundsInText) {
        rc = binder.BindAllParams();
        if (rc != 0) {
            return rc;
        }
    }
    // The window takes whole seconds: its upper bound is the last instant of the second it
    // names, so that a time stored with a fraction of that second is inside, not between two
    // windows.
    rc = binder.SetParamTime(1, 0, gfSysDate2time_t(from));
    if (rc == 0) {
        rc = binder.SetParamTime(2, 0, gfSysDate2time_t(to), kLastNanosecondOfSecond);
    }
    if (rc != 0) {
        return rc;
    }
    CSString text;
    if (!m_bBoundsInText) {
        text.Format("%s WHERE %s BETWEEN ? AND ? %s", prefix, dateColumn,
                    suffix != nullptr ? suffix : "");
        rc = binder.ExecDirectOnCursor(text.GetText(), cursorType);
        NoteAffected(binder);
        return rc;
    }
    // The bounds are the values the parameters would carry, in the text the driver stores a
    // bound time as, so rows at the bounds compare as they do against parameters.
    CSString low, high;
    rc = binder.ParamTimeLiteral(1, 0, low);
    if (rc == 0) {
        rc = binder.ParamTimeLiteral(2, 0, high);
    }
    if (rc != 0) {
        return rc;
    }
    text.Format("%s WHERE %s BETWEEN %s AND %s %s", prefix, dateColumn, low.GetText(),
                high.GetText(), suffix != nullptr ? suffix : "");
    if (binder.GetStatement() != nullptr) {
        // Parameters an earlier statement bound are not this statement's.
        SQLFreeStmt(binder.GetStatement(), SQL_RESET_PARAMS);
    }
    rc = binder.ExecDirectOnCursor(text.GetText(), cursorType);
    NoteAffected(binder);
    return rc;
}

// prefix is the statement up to its WHERE, which is added here and must not be part of it. suffix
// follows the condition, so it can hold an ORDER BY or a further AND.
int CDynRecordSet::WhereDate(const char* prefix, const char* dateColumn, const char* suffix,
                             const SYSTEMTIME* from, const SYSTEMTIME* to) {
    return WhereDateExecute(prefix, dateColumn, suffix, from, to);
}

int CDynRecordSet::SelectWhereDate(const char* columns, const char* table, const char* suffix,
                                   const char* dateColumn, const SYSTEMTIME* from,
                                   const SYSTEMTIME* to) {
    if (columns == nullptr || table == nullptr) {
        return -6;
    }
    CSString prefix;
    prefix.Format("SELECT %s FROM %s", columns, table);
    // The window's rows are read forward once (an unload writes each as it is fetched); on a
    // driver that streams only a forward-only cursor the select asks for one, so the driver
    // does not gather the window whole. Scrolling fetches then fail with the driver's error.
    return WhereDateExecute(prefix.GetText(), dateColumn, suffix, from, to,
                            m_bBoundsInText ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC);
}

int CDynRecordSet::DeleteWhereDate(const char* table, const char* suffix, const char* dateColumn,
                                   const SYSTEMTIME* from, const SYSTEMTIME* to) {
    if (table == nullptr) {
        return -6;
    }
    if (!m_bConnected) {
        return -6;
    }
    CSString text;
    // This select fetches nothing; it loads the table's columns into the binder, so that
    // WhereDateExecute can find dateColumn and size the bounds.
    text.Format("SELECT * FROM %s%s", table, kNoRowCondition);
    int rc = FirstSQLExecute(text.GetText(), false);
    if (!SqlSucceeded(static_cast<SQLRETURN>(rc))) {
        return rc;
    }
    CDBCore& binder = Selected();
    // The DELETE reuses the same statement, which cannot be executed again while the select's
    // cursor is open.
    binder.CloseCursor(binder.GetStatement());
    text.Format("DELETE FROM %s", table);
    rc = WhereDateExecute(text.GetText(), dateColumn, suffix, from, to);
    binder.CloseCursor(binder.GetStatement());
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Transactions, row counts, time-outs

int CDynRecordSet::ExecOwnStatement(const char* text) {
    SQLHSTMT stmt = nullptr;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, m_hDbc, &stmt);
    if (!SqlSucceeded(rc)) {
        LogConnect(SQL_HANDLE_DBC, m_hDbc, "::SQLAllocHandle() Failed\r\n", text, rc);
        return rc < 0 ? rc : -6;
    }
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
    if (!SqlSucceeded(rc)) {
        m_Row.LogDiag(SQL_HANDLE_STMT, stmt, "SQLExecDirect() Failed\r\n", text, true, rc);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return SqlSucceeded(rc) ? 0 : (rc < 0 ? rc : -6);
}

int CDynRecordSet::BeginTransaction(int level) {
    if (!m_bConnected) {
        return -6;
    }
    if (m_nTransaction != 0) {
        return kTransactionOpen;
    }
    const SQLULEN wanted = level > 0 ? static_cast<SQLULEN>(level) : SQL_TXN_REPEATABLE_READ;
    if (strncasecmp(m_szDbms, "SQLite", 6) == 0) {
        // Serializable by nature; IMMEDIATE so that a writer waits for this transaction instead
        // of making its later changes fail.
        const int rc = ExecOwnStatement("BEGIN IMMEDIATE");
        if (rc != 0) {
            return rc;
        }
        m_nTransaction = 1;
        return 0;
    }
    SQLULEN before = 0;
    SQLRETURN rc = SQLGetConnectAttr(m_hDbc, SQL_ATTR_TXN_ISOLATION, &before, 0, nullptr);
    if (!SqlSucceeded(rc)) {
        before = 0;
    }
    // The asked level, or a stronger one when the driver has not that one.
    SQLULEN now = 0;
    for (SQLULEN candidate = wanted; candidate <= SQL_TXN_SERIALIZABLE; candidate <<= 1) {
        rc = SQLSetConnectAttr(m_hDbc, SQL_ATTR_TXN_ISOLATION,
                               reinterpret_cast<SQLPOINTER>(candidate), 0);
        if (SqlSucceeded(rc) &&
            SqlSucceeded(SQLGetConnectAttr(m_hDbc, SQL_ATTR_TXN_ISOLATION, &now, 0, nullptr)) &&
            now >= wanted) {
            break;
        }
        now = 0;
    }
    // Nothing is left open: the isolation the connection had comes back.
    auto refuse = [&](const char* why) {
        LogConnect(SQL_HANDLE_DBC, m_hDbc, why, "", rc);
        if (before != 0) {
            SQLSetConnectAttr(m_hDbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(before),
                              0);
        }
        return kNoTransaction;
    };
    if (now < wanted) {
        return refuse("BeginTransaction(): the driver gives no such isolation level\r\n");
    }
    rc = SQLSetConnectAttr(m_hDbc, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    if (!SqlSucceeded(rc)) {
        return refuse("BeginTransaction(): autocommit cannot be turned off\r\n");
    }
    m_nSavedIsolation = before;
    m_nTransaction = 2;
    return 0;
}

SQLRETURN CDynRecordSet::EndConnectionTransaction(SQLSMALLINT completion) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_hDbc, completion);
    if (!SqlSucceeded(rc)) {
        LogConnect(SQL_HANDLE_DBC, m_hDbc,
                   completion == SQL_COMMIT ? "SQLEndTran(SQL_COMMIT) Failed\r\n"
                                            : "SQLEndTran(SQL_ROLLBACK) Failed\r\n",
                   "", rc);
        if (completion == SQL_COMMIT) {
            // Whatever the commit left open goes before autocommit returns, which would commit it.
            SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_ROLLBACK);
        }
    }
    SQLRETURN on = SQLSetConnectAttr(m_hDbc, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!SqlSucceeded(on)) {
        LogConnect(SQL_HANDLE_DBC, m_hDbc, "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT) Failed\r\n", "",
                   on);
    }
    if (m_nSavedIsolation != 0) {
        SQLSetConnectAttr(m_hDbc, SQL_ATTR_TXN_ISOLATION,
                          reinterpret_cast<SQLPOINTER>(m_nSavedIsolation), 0);
    }
    m_nSavedIsolation = 0;
    m_nTransaction = 0;
    return rc;
}

int CDynRecordSet::CommitTransaction() {
    if (m_nTransaction == 0) {
        return kNotInTransaction;
    }
    if (m_nTransaction == 1) {
        m_nTransaction = 0;
        if (ExecOwnStatement("COMMIT") == 0) {
            return 0;
        }
        // A commit that failed may leave the transaction open (a busy database): it goes.
        ExecOwnStatement("ROLLBACK");
        return kCommitUnknown;
    }
    return SqlSucceeded(EndConnectionTransaction(SQL_COMMIT)) ? 0 : kCommitUnknown;
}

int CDynRecordSet::RollbackTransaction() {
    if (m_nTransaction == 0) {
        return 0;
    }
    if (m_nTransaction == 1) {
        m_nTransaction = 0;
        return ExecOwnStatement("ROLLBACK");
    }
    const SQLRETURN rc = EndConnectionTransaction(SQL_ROLLBACK);
    return SqlSucceeded(rc) ? 0 : (rc < 0 ? rc : -6);
}

int CDynRecordSet::GetAffectedRows() const {
    if (m_nAffectedRows < 0) {
        return -1;
    }
    return m_nAffectedRows > INT_MAX ? INT_MAX : static_cast<int>(m_nAffectedRows);
}

int CDynRecordSet::GetDBMSName(CSString* out) const {
    if (out == nullptr || !m_bConnected) {
        return -6;
    }
    out->Assign(m_szDbms);
    return 0;
}

int CDynRecordSet::SetQueryTimeout(int seconds) {
    if (seconds < 0) {
        return -6;
    }
    m_nQueryTimeout = static_cast<SQLULEN>(seconds);
    for (CDBCore* binder : {static_cast<CDBCore*>(&m_Row), static_cast<CDBCore*>(&m_Col)}) {
        binder->m_nQueryTimeout = m_nQueryTimeout;
        if (seconds > 0) {
            binder->ApplyQueryTimeout(binder->GetStatement());
        } else if (binder->GetStatement() != nullptr) {
            SQLSetStmtAttr(binder->GetStatement(), SQL_ATTR_QUERY_TIMEOUT, nullptr, 0);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Export

// Describes the executed query's columns and binds them for one row: 0 or a failure code.
int CDynRecordSet::BindExportColumns() {
    // A fetch writes to whatever addresses are bound, so bindings from an earlier query must go
    // before the buffer is laid out for this one. The header comes next because the layout depends
    // on it, and binding comes last because it needs the layout.
    SQLFreeStmt(m_Row.m_hStmt, SQL_UNBIND);
    int rc = m_Row.GetHeader(m_Row.m_hStmt);
    if (!SqlSucceeded(static_cast<SQLRETURN>(rc))) {
        return rc;
    }
    if (m_Row.m_nColumns <= 0) {
        return -8;  // the query gave no columns to write
    }
    rc = m_Row.LayoutRows(1);
    if (rc < 0) {
        return rc;
    }
    rc = m_Row.SetBindAttr(1);
    m_Row.BindAllColumns();
    // Export goes on to the next step when it gets 0, so a positive code from SetBindAttr is
    // turned into 0 and just the failures are passed on.
    return rc < 0 ? rc : 0;
}

int CDynRecordSet::Export(const char* path, const char* query, bool header) {
    if (path == nullptr || *path == '\0') {
        return -6;
    }
    if (query == nullptr) {
        return -6;
    }
    // This outlasts the call: the record set stays in mode 0 with one row per fetch, and a caller
    // that used other settings has to restore them with SetBindingMode.
    m_cBindMode = 0;
    m_nRowArraySize = 1;
    m_Row.m_nRowArraySize = 1;
    // A statement the host prepared with this text is executed as it is; its columns are
    // described and bound afresh, since what is bound may belong to another query. Any other
    // query is executed directly, which describes and binds its own columns.
    int rc;
    // The texts must agree character for character. The test for an empty query keeps it from
    // matching a binder that has nothing prepared and an empty text to show for it.
    if (m_Row.m_hStmt != nullptr && *query != '\0' &&
        std::strcmp(query, m_Row.m_strPrepared.GetText()) == 0) {
        // An earlier execution may have left its cursor open, and the statement cannot be executed
        // again until that is closed.
        m_Row.CloseCursor(m_Row.m_hStmt);
        rc = m_Row.ExecutePrepared(m_Row.m_hStmt, query);
        if (rc == 0) {
            rc = BindExportColumns();
        }
    } else {
        // The export reads forward once: a forward-only cursor lets the driver hand rows over
        // as it reads them instead of gathering the whole result first.
        m_Row.ReleaseStatement();
        rc = m_Row.AllocStatement(m_hDbc, m_Row.m_hStmt);
        if (SqlSucceeded(static_cast<SQLRETURN>(rc))) {
            // The cursor type has to be set before the execution that opens the cursor, hence the
            // fresh statement allocated above.
            m_Row.SetCursorType(m_Row.m_hStmt, SQL_CURSOR_FORWARD_ONLY);
            rc = m_Row.ExecDirect(query, m_Row.m_hStmt);
        }
        if (rc == 0) {
            rc = BindExportColumns();
        }
    }
    if (rc == 0 && (m_Row.m_pRowBuffer == nullptr || m_Row.m_nColumns <= 0)) {
        rc = -8;  // the query gave no columns to write
    }
    if (rc < 0) {
        return rc;
    }
    // Opening truncates an existing file, so it waits until the query has succeeded. Binary mode
    // keeps the "\r\n" written below from being translated on platforms that convert line ends.
    FILE* f = win32::OpenFile(path, "wb+");
    if (f == nullptr) {
        return -2;
    }
    bool written = true;
    CSString line;
    if (header) {
        m_Row.Header2Unl(line, '|', true);
        line += "\r\n";
        written = std::fwrite(line.GetText(), 1, static_cast<size_t>(line.GetLength()), f) ==
                  static_cast<size_t>(line.GetLength());
    }
    int result = 0;
    while (written) {
        result = m_Row.ExtendedFetch(m_Row.m_hStmt, SQL_FETCH_NEXT, 1);
        // Any non-zero result ends the loop. SQL_NO_DATA is the normal end; every other code is
        // treated below as an incomplete export.
        if (result != 0) {
            break;
        }
        int done = m_Row.BoundRow2Text(0, '|', line);
        if (done < 0) {
            result = done;
            break;
        }
        line += "\r\n";
        written = std::fwrite(line.GetText(), 1, static_cast<size_t>(line.GetLength()), f) ==
                  static_cast<size_t>(line.GetLength());
    }
    // fclose writes out what is still buffered, so a full disk may show up here for the first
    // time. The file must also be closed before the removal below, since Windows does not remove
    // an open file.
    if (std::fclose(f) != 0) {
        written = false;
    }
    if (!written || result != SQL_NO_DATA) {
        // A write, fetch or row read failed part way: a cut file is not left looking like a
        // complete export.
        std::string native = win32::NativePath(path);
        // The C library's remove does not go through win32::OpenFile, so it needs the path in the
        // platform's own form.
        std::remove(native.c_str());
        m_Row.CloseCursor(m_Row.m_hStmt);
        // A failed write or close gives -5; otherwise the code that ended the fetching or the row
        // conversion is returned.
        return written ? result : -5;
    }
    // A complete export returns SQL_NO_DATA, which is 100, and not 0. Callers have to take that
    // value as success, also for a query that gave no rows.
    return result;
}
