/*
 * Lays out, binds and addresses the buffers through which ODBC statements exchange rows and
 * parameter sets. CDBRow stores whole rows one after another, each value followed by its length
 * indicator; CDBCol stores for each column an array of values followed by an array of indicators.
 * LayoutRows fixes the offsets, SetBindAttr describes the arrangement to the driver, and
 * BindAllColumns hands over the addresses, so they belong in that order. The pointer getters
 * repeat the same arithmetic, so a change to a layout must be made in the getters and binders too.
 * Parameters follow the same pattern through PrepareParamSet.
 */
#include "odbc/db_binders.h"

#include <cstdint>
#include <cstring>

namespace {

// Rounds up to a multiple of 8: 0 stays 0, 5 gives 8, 8 stays 8, 9 gives 16. It keeps the
// indicator behind a value of odd length on an aligned offset.
int Round8(int n) {
    return (n + 7) & ~7;
}

// SQLSetStmtAttr takes integers in its pointer argument; going through intptr_t gives the number
// pointer width before the cast.
SQLPOINTER AsAttr(intptr_t value) {
    return reinterpret_cast<SQLPOINTER>(value);
}

// Resets, unbinds, closes and frees a statement; the handle becomes null.
void DropStatement(SQLHSTMT& stmt) {
    if (stmt == nullptr) {
        return;
    }
    // Parameter and column bindings hold addresses of the binder's buffers, so they are dropped
    // along with the statement, before the callers release those buffers.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // Makes a second call do nothing and lets the null checks on the handle see that the statement
    // is gone.
    stmt = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CDBRow

CDBRow::CDBRow() {
    // One row per fetch unless set otherwise; CDBCol starts with 100.
    m_nRowArraySize = 1;
}

CDBRow::CDBRow(const CDBRow& other) : CDBCore(other) {
    // The row geometry is meaningful only together with a buffer, so it is taken over only if the
    // base copy has one.
    if (m_pRowBuffer != nullptr) {
        m_nRowBytes = other.m_nRowBytes;
        m_nRows = other.m_nRows;
    }
}

CDBRow& CDBRow::operator=(const CDBRow& other) {
    // Self-assignment must stop here, or the object would free its own statement.
    if (this != &other) {
        // Goes first, since this statement may still be bound to buffers that the base assignment
        // replaces.
        FreeStatement();
        // With no parameter rows the parameter getters return null until PrepareParamSet runs
        // again.
        m_nParamRows = m_nParamRowBytes = 0;
        m_pParamsProcessed = nullptr;
        CDBCore::operator=(other);
        m_nRowBytes = m_pRowBuffer != nullptr ? other.m_nRowBytes : 0;
        m_nRows = m_pRowBuffer != nullptr ? other.m_nRows : 0;
    }
    return *this;
}

CDBRow::~CDBRow() {
    // Done here because the base destructor runs only afterwards: the statement goes while the
    // base part still exists.
    FreeStatement();
}

int CDBRow::FreeStatement() {
    if (m_hStmt != nullptr) {
        DropStatement(m_hStmt);
        // The prepared text belongs to the freed handle; kept, it would describe a statement that
        // no longer exists.
        m_strPrepared.Free();
    }
    return 0;
}

// Gives each column a cell of its rounded length plus an indicator, with offsets counted from the
// start of a row. With an 8-byte indicator, lengths 5 and 12 give cells of 8 and 16 at offsets 0
// and 16, a row of 40 bytes and a buffer of 120 for 3 rows.
int CDBRow::LayoutRows(int rows) {
    int offset = 0;
    for (int i = 0; i < m_nColumns; ++i) {
        TagColumnDesc& d = m_pColumns[i];
        d.dwColOffset = offset;
        d.dwColSize = Round8(d.dwBufferStep);
        offset += d.dwColSize + kIndicatorSize;
    }
    int rc = AllocRowBuffer(offset * rows, rows);
    if (rc < 0) {
        // With both at 0 the getters refuse every row and BindColumn every column that has a
        // length.
        m_nRowBytes = m_nRows = 0;
        return rc;
    }
    m_nRowBytes = offset;
    m_nRows = rows;
    return rc;
}

// Needs LayoutRows first, since the row length it left is the bind type: the driver steps from row
// to row by that many bytes. SQL_SUCCESS_WITH_INFO is logged and passed over; any other failure
// ends the loop and is returned.
int CDBRow::SetBindAttr(int rows) {
    if (m_hStmt == nullptr) {
        return -6;
    }
    struct {
        SQLINTEGER attribute;
        const char* name;
        SQLPOINTER value;
    } const attrs[] = {
        {SQL_ATTR_ROW_BIND_TYPE, "SQL_ATTR_ROW_BIND_TYPE", AsAttr(m_nRowBytes)},
        {SQL_ATTR_ROW_ARRAY_SIZE, "SQL_ATTR_ROW_ARRAY_SIZE", AsAttr(rows)},
        {SQL_ATTR_ROW_STATUS_PTR, "SQL_ATTR_ROW_STATUS_PTR", m_pRowStatus},
        {SQL_ATTR_ROWS_FETCHED_PTR, "SQL_ATTR_ROWS_FETCHED_PTR", m_pRowsFetched},
    };
    for (const auto& a : attrs) {
        SQLRETURN rc = SQLSetStmtAttr(m_hStmt, a.attribute, a.value, 0);
        if (rc == SQL_SUCCESS) {
            continue;
        }
        LogAttr(m_hStmt, "CDBRow::SetBindAttr()", a.name, rc, true);
        if (rc != SQL_SUCCESS_WITH_INFO) {
            return rc;
        }
    }
    return 0;
}

// The description is filled in as soon as the column is valid, so a caller can get it even when
// the row is not and the result is null.
char* CDBRow::GetValuePtr(TagColumnDesc* desc, int row, int column) {
    if (m_pColumns == nullptr || column < 0 || column >= m_nColumns) {
        return nullptr;
    }
    const TagColumnDesc& d = m_pColumns[column];
    if (desc != nullptr) {
        *desc = d;
    }
    if (m_pRowBuffer == nullptr || row < 0 || row >= m_nRows) {
        return nullptr;
    }
    // In the layout of 40-byte rows above, row 2 of the second column starts at 2 * 40 + 16 = 96
    // and ends, indicator included, at 120, just inside the 3-row buffer.
    long end = static_cast<long>(row) * m_nRowBytes + d.dwColOffset + d.dwColSize + kIndicatorSize;
    if (d.dwColOffset + d.dwColSize + kIndicatorSize > m_nRowBytes || end > m_nRowBufferSize) {
        return nullptr;
    }
    return m_pRowBuffer + static_cast<long>(row) * m_nRowBytes + d.dwColOffset;
}

// Expects the description that GetValuePtr filled in. dwColSize is already rounded, so the
// indicator lies right behind it.
SQLLEN* CDBRow::GetValueIndPtr(const TagColumnDesc& desc, int row) {
    if (m_pRowBuffer == nullptr || row < 0 || row >= m_nRows ||
        desc.dwColOffset + desc.dwColSize + kIndicatorSize > m_nRowBytes) {
        return nullptr;
    }
    return reinterpret_cast<SQLLEN*>(m_pRowBuffer + static_cast<long>(row) * m_nRowBytes +
                                     desc.dwColOffset + desc.dwColSize);
}

char* CDBRow::GetParamPtr(TagParamDesc* desc, int row, int index) {
    if (m_pParams == nullptr || index < 0 || index >= m_nParams) {
        return nullptr;
    }
    const TagParamDesc& p = m_pParams[index];
    if (desc != nullptr) {
        *desc = p;
    }
    // Unlike dwColSize, m_nSize is kept unrounded, so every place that looks for the end of a
    // parameter's cell must round it.
    if (m_pParamBuffer == nullptr || row < 0 || row >= m_nParamRows ||
        p.m_nOffset + Round8(p.m_nSize) + kIndicatorSize > m_nParamRowBytes) {
        return nullptr;
    }
    return m_pParamBuffer + static_cast<long>(row) * m_nParamRowBytes + p.m_nOffset;
}

SQLLEN* CDBRow::GetParamIndPtr(const TagParamDesc* desc, int row) {
    if (desc == nullptr || m_pParamBuffer == nullptr || row < 0 || row >= m_nParamRows ||
        desc->m_nOffset + Round8(desc->m_nSize) + kIndicatorSize > m_nParamRowBytes) {
        return nullptr;
    }
    return reinterpret_cast<SQLLEN*>(m_pParamBuffer + static_cast<long>(row) * m_nParamRowBytes +
                                     desc->m_nOffset + Round8(desc->m_nSize));
}

// Moves column on after a bound or skipped column and leaves it at the failing one. A column out
// of range gives -6, the same code as a missing statement or buffer.
int CDBRow::BindColumn(int& column) {
    if (m_hStmt == nullptr || m_pRowBuffer == nullptr || column < 0 || column >= m_nColumns) {
        return -6;
    }
    const TagColumnDesc& d = m_pColumns[column];
    if (d.dwFieldType == 0 || d.dwBufferStep == 0) {
        ++column;  // nothing to bind for this type: on with the next column
        return 0;
    }
    // The cell does not fit the current row length, so the descriptions and the layout do not
    // belong together.
    if (d.dwColOffset + d.dwColSize + kIndicatorSize > m_nRowBytes) {
        return -11;
    }
    char* value = m_pRowBuffer + d.dwColOffset;
    SQLLEN* ind = reinterpret_cast<SQLLEN*>(value + d.dwColSize);
    // ODBC counts columns from 1. Only the addresses in the first row are given; the driver adds
    // the row length for the others. The length passed is the real one, not the rounded cell.
    SQLRETURN rc = SQLBindCol(m_hStmt, static_cast<SQLUSMALLINT>(column + 1), d.dwFieldType, value,
                              d.dwBufferStep, ind);
    if (SqlSucceeded(rc)) {
        ++column;
        return 0;
    }
    LogDiag(SQL_HANDLE_STMT, m_hStmt, "::SQLBindCol()", "Failed\r\n", true, rc);
    return rc;
}

// The loop ends on the first non-zero answer, so this does not return 0: -6 is the normal end,
// once column has passed the last one.
int CDBRow::BindAllColumns() {
    int column = 0;
    int rc;
    while ((rc = BindColumn(column)) == 0) {
    }
    return rc;
}

int CDBRow::BindParameter(int& number) {
    return CDBCore::BindParameter(m_hStmt, number);
}

int CDBRow::ExecuteSQL(SQLHDBC dbc, const char* text, bool bind) {
    // Cleared before the base call, so that sizes from the previous statement cannot be used with
    // the new one's buffers.
    m_nParamRows = m_nParamRowBytes = 0;
    m_pParamsProcessed = nullptr;
    m_nRowBytes = m_nRows = 0;
    return CDBCore::ExecuteSQL(dbc, m_hStmt, text, bind);
}

int CDBRow::ExecuteSQLDirect(const char* text) {
    return ExecDirectOnCursor(text, SQL_CURSOR_STATIC);
}

int CDBRow::ReleaseStatement() {
    // The statement goes before the buffers, whose addresses it may still hold.
    FreeStatement();
    ReleaseRowBuffer();
    ReleaseParams();
    m_nRowBytes = m_nRows = 0;
    m_nParamRows = m_nParamRowBytes = 0;
    m_pParamsProcessed = nullptr;
    return 0;
}

// Each parameter takes its length from the column it refers to, and -16 means there is no such
// column. The cells are laid out as in LayoutRows: value rounded to 8, then indicator.
int CDBRow::PrepareParamSet(int rows) {
    int offset = 0;
    for (int i = 0; i < m_nParams; ++i) {
        TagParamDesc& p = m_pParams[i];
        const TagColumnDesc* column = GetColumn(p.m_nColumn);
        if (column == nullptr) {
            return -16;
        }
        p.m_nSize = column->dwBufferStep;
        p.m_nOffset = offset;
        offset += Round8(p.m_nSize) + kIndicatorSize;
    }
    int rc = AllocParamBuffer(offset * rows, rows);
    if (rc < 0) {
        m_nParamRowBytes = m_nParamRows = 0;
        m_pParamsProcessed = nullptr;
        return rc;
    }
    m_nParamRowBytes = offset;
    m_nParamRows = rows;
    // Set before the attributes, because SetRowBindParamAttr passes this pointer to the driver.
    m_pParamsProcessed = ParamsProcessedPtr(rows);
    SetRowBindParamAttr(rows);  // failures are logged; the buffer stands
    return 0;
}

// A rejected attribute is logged and the rest are still tried; the only error returned is -6 for a
// missing statement.
int CDBRow::SetRowBindParamAttr(int rows) {
    if (m_hStmt == nullptr) {
        return -6;
    }
    struct {
        SQLINTEGER attribute;
        const char* name;
        SQLPOINTER value;
    } const attrs[] = {
        // Parameter rows lie one after the other, each m_nParamRowBytes long.
        {SQL_ATTR_PARAM_BIND_TYPE, "SQL_ATTR_PARAM_BIND_TYPE", AsAttr(m_nParamRowBytes)},
        {SQL_ATTR_PARAMSET_SIZE, "SQL_ATTR_PARAMSET_SIZE", AsAttr(rows)},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, "SQL_ATTR_PARAMS_PROCESSED_PTR", m_pParamsProcessed},
    };
    for (const auto& a : attrs) {
        SQLRETURN rc = SQLSetStmtAttr(m_hStmt, a.attribute, a.value, 0);
        if (rc != SQL_SUCCESS) {
            LogAttr(m_hStmt, "CDBRow::SetRowBindParamAttr", a.name, rc, true);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// CDBCol

CDBCol::CDBCol() {
    m_nRowArraySize = 100;
}

// Has no row length to take over: the column getters work from the column offsets,
// m_nRowStatusCount and m_nRowBufferSize.
CDBCol::CDBCol(const CDBCol& other) : CDBCore(other) {}

CDBCol& CDBCol::operator=(const CDBCol& other) {
    if (this != &other) {
        // As in CDBRow, the old statement is freed before the base assignment replaces the
        // buffers.
        FreeStatement();
        m_nParamRows = m_nParamRowBytes = 0;
        m_pParamsProcessed = nullptr;
        CDBCore::operator=(other);
    }
    return *this;
}

CDBCol::~CDBCol() {
    FreeStatement();
}

int CDBCol::FreeStatement() {
    if (m_hStmt != nullptr) {
        DropStatement(m_hStmt);
        m_strPrepared.Free();
    }
    return 0;
}

// Here dwColSize covers the values of all rows, not one cell. With 8-byte indicators, 3 rows and
// lengths 5 and 12, the first column takes 15 rounded to 16 plus 24 for indicators; the second
// starts at 40 and takes 36 rounded to 40 plus 24, 104 in all.
int CDBCol::LayoutRows(int rows) {
    int offset = 0;
    for (int i = 0; i < m_nColumns; ++i) {
        TagColumnDesc& d = m_pColumns[i];
        d.dwColOffset = offset;
        // Only the whole array is rounded. Single values stay dwBufferStep apart, the distance at
        // which the driver places them.
        d.dwColSize = Round8(rows * d.dwBufferStep);
        offset += d.dwColSize + rows * kIndicatorSize;
    }
    // The offset already counts all rows, so it is not multiplied by rows as in CDBRow.
    return AllocRowBuffer(offset, rows);
}

// SQL_BIND_BY_COLUMN makes the driver treat each bound address as an array, stepping values by the
// length given to SQLBindCol and indicators by the size of SQLLEN.
int CDBCol::SetBindAttr(int rows) {
    if (m_hStmt == nullptr) {
        return -6;
    }
    struct {
        SQLINTEGER attribute;
        const char* name;
        SQLPOINTER value;
    } const attrs[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, "SQL_ATTR_ROW_ARRAY_SIZE", AsAttr(rows)},
        {SQL_ATTR_ROW_BIND_TYPE, "SQL_ATTR_ROW_BIND_TYPE", AsAttr(SQL_BIND_BY_COLUMN)},
        {SQL_ATTR_ROWS_FETCHED_PTR, "SQL_ATTR_ROWS_FETCHED_PTR", m_pRowsFetched},
        {SQL_ATTR_ROW_STATUS_PTR, "SQL_ATTR_ROW_STATUS_PTR", m_pRowStatus},
    };
    int result = 0;
    for (const auto& a : attrs) {
        SQLRETURN rc = SQLSetStmtAttr(m_hStmt, a.attribute, a.value, 0);
        if (rc != SQL_SUCCESS) {
            LogAttr(m_hStmt, "CDBCol::SetBindAttr()", a.name, rc, false);
        }
        result = rc == SQL_SUCCESS_WITH_INFO ? 0 : rc;
    }
    return result;
}

char* CDBCol::GetValuePtr(TagColumnDesc* desc, int row, int column) {
    if (m_pColumns == nullptr || column < 0 || column >= m_nColumns) {
        return nullptr;
    }
    const TagColumnDesc& d = m_pColumns[column];
    if (desc != nullptr) {
        *desc = d;
    }
    if (m_pRowBuffer == nullptr || row < 0 || row >= m_nRowStatusCount) {
        return nullptr;
    }
    long start = d.dwColOffset + static_cast<long>(row) * d.dwBufferStep;
    // Two limits: the value must end inside its column's array, and that array with its indicators
    // inside the buffer. In the 104-byte layout above, row 2 of the second column runs from 64 to
    // 76, within the array's end at 80.
    if (start + d.dwBufferStep > d.dwColOffset + d.dwColSize ||
        d.dwColOffset + d.dwColSize + static_cast<long>(m_nRowStatusCount) * kIndicatorSize >
            m_nRowBufferSize) {
        return nullptr;
    }
    return m_pRowBuffer + start;
}

SQLLEN* CDBCol::GetValueIndPtr(const TagColumnDesc& desc, int row) {
    if (m_pRowBuffer == nullptr || row < 0 || row >= m_nRowStatusCount ||
        desc.dwColOffset + desc.dwColSize + static_cast<long>(m_nRowStatusCount) * kIndicatorSize >
            m_nRowBufferSize) {
        return nullptr;
    }
    // The row is added to an SQLLEN pointer, so it counts indicators, not bytes.
    return reinterpret_cast<SQLLEN*>(m_pRowBuffer + desc.dwColOffset + desc.dwColSize) + row;
}

char* CDBCol::GetParamPtr(TagParamDesc* desc, int row, int index) {
    if (m_pParams == nullptr || index < 0 || index >= m_nParams) {
        return nullptr;
    }
    const TagParamDesc& p = m_pParams[index];
    if (desc != nullptr) {
        *desc = p;
    }
    if (m_pParamBuffer == nullptr || row < 0 || row >= m_nParamRows) {
        return nullptr;
    }
    // m_nSize holds all rows, so dividing gives one value's length: 36 / 3 = 12. The row check
    // above has already ruled out a row count of 0.
    int step = p.m_nSize / m_nParamRows;
    long end = p.m_nOffset + Round8(p.m_nSize) + static_cast<long>(m_nParamRows) * kIndicatorSize;
    if (end > m_nParamBufferSize) {
        return nullptr;
    }
    return m_pParamBuffer + p.m_nOffset + static_cast<long>(row) * step;
}

SQLLEN* CDBCol::GetParamIndPtr(const TagParamDesc* desc, int row) {
    if (desc == nullptr || m_pParamBuffer == nullptr || row < 0 || row >= m_nParamRows ||
        desc->m_nOffset + Round8(desc->m_nSize) + static_cast<long>(m_nParamRows) * kIndicatorSize >
            m_nParamBufferSize) {
        return nullptr;
    }
    // The indicators start behind the rounded array, so rounding m_nSize here must match
    // PrepareParamSet.
    return reinterpret_cast<SQLLEN*>(m_pParamBuffer + desc->m_nOffset + Round8(desc->m_nSize)) +
           row;
}

int CDBCol::BindColumn(int& column) {
    if (m_hStmt == nullptr || m_pRowBuffer == nullptr) {
        return -6;
    }
    if (column < 0 || column >= m_nColumns) {
        // Unlike CDBRow, a column out of range has its own code, apart from the -6 for a missing
        // statement or buffer.
        return -8;
    }
    const TagColumnDesc& d = m_pColumns[column];
    if (d.dwFieldType == 0 || d.dwBufferStep == 0) {
        ++column;
        return 0;
    }
    if (d.dwColOffset + d.dwColSize + static_cast<long>(m_nRowStatusCount) * kIndicatorSize >
        m_nRowBufferSize) {
        return -11;
    }
    char* value = m_pRowBuffer + d.dwColOffset;
    SQLLEN* ind = reinterpret_cast<SQLLEN*>(value + d.dwColSize);
    // Passes the starts of the value and indicator arrays; the driver finds the later rows itself.
    SQLRETURN rc = SQLBindCol(m_hStmt, static_cast<SQLUSMALLINT>(column + 1), d.dwFieldType, value,
                              d.dwBufferStep, ind);
    if (SqlSucceeded(rc)) {
        ++column;
        return 0;
    }
    LogDiag(SQL_HANDLE_STMT, m_hStmt, "::SQLBindCol()", "Failed\r\n", true, rc);
    return rc;
}

// Ends with -8 once every column has been handled, so that is the normal result; -6 means there
// was nothing to bind with.
int CDBCol::BindAllColumns() {
    int column = 0;
    int rc;
    while ((rc = BindColumn(column)) == 0) {
    }
    return rc;
}

int CDBCol::BindParameter(int& number) {
    return CDBCore::BindParameter(m_hStmt, number);
}

int CDBCol::ExecuteSQL(SQLHDBC dbc, const char* text, bool bind) {
    m_nParamRows = m_nParamRowBytes = 0;
    m_pParamsProcessed = nullptr;
    return CDBCore::ExecuteSQL(dbc, m_hStmt, text, bind);
}

int CDBCol::ExecuteSQLDirect(const char* text) {
    return ExecDirectOnCursor(text, SQL_CURSOR_STATIC);
}

int CDBCol::ReleaseStatement() {
    FreeStatement();
    ReleaseRowBuffer();
    ReleaseParams();
    m_nParamRows = m_nParamRowBytes = 0;
    m_pParamsProcessed = nullptr;
    return 0;
}

// Sizes each parameter as an array over all rows, followed by its indicators; GetParamPtr divides
// the size again to find one value.
int CDBCol::PrepareParamSet(int rows) {
    int offset = 0;
    for (int i = 0; i < m_nParams; ++i) {
        TagParamDesc& p = m_pParams[i];
        const TagColumnDesc* column = GetColumn(p.m_nColumn);
        if (column == nullptr) {
            return -16;
        }
        p.m_nSize = rows * column->dwBufferStep;
        p.m_nOffset = offset;
        offset += Round8(p.m_nSize) + rows * kIndicatorSize;
    }
    int rc = AllocParamBuffer(offset, rows);
    if (rc < 0) {
        m_nParamRowBytes = m_nParamRows = 0;
        m_pParamsProcessed = nullptr;
        return rc;
    }
    m_nParamRows = rows;
    // Here this is the length of the whole set, whereas in CDBRow it is the length of one row.
    m_nParamRowBytes = offset;
    m_pParamsProcessed = ParamsProcessedPtr(rows);
    SetRowBindParamAttr(rows);  // failures are logged; the buffer stands
    return 0;
}

// No bind type is set, because ODBC binds parameters by column unless told otherwise.
int CDBCol::SetRowBindParamAttr(int rows) {
    if (m_hStmt == nullptr) {
        return -6;
    }
    struct {
        SQLINTEGER attribute;
        const char* name;
        SQLPOINTER value;
    } const attrs[] = {
        {SQL_ATTR_PARAMSET_SIZE, "SQL_ATTR_PARAMSET_SIZE", AsAttr(rows)},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, "SQL_ATTR_PARAMS_PROCESSED_PTR", m_pParamsProcessed},
    };
    for (const auto& a : attrs) {
        SQLRETURN rc = SQLSetStmtAttr(m_hStmt, a.attribute, a.value, 0);
        if (rc != SQL_SUCCESS) {
            LogAttr(m_hStmt, "CDBCol::SetRowBindParamAttr", a.name, rc, false);
        }
    }
    return 0;
}

int CDBCol::GetBindField2Unl(CSString& out, int row, int column) {
    // Emptied first, so a refused column does not leave the previous field's text behind.
    out.Free();
    if (column >= m_nColumns) {
        return -8;
    }
    return BoundField2Text(row, column, out);
}
