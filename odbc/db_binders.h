// The row-wise (CDBRow) and column-wise (CDBCol) binders over the statement core. Each owns one
// statement handle and decides how fetched rows and statement parameters lie in memory.
//
// Layouts (n rows; s the bytes of one value of a column; round8 rounds up to a multiple of 8;
// indicators are SQLLEN, 8 bytes):
//   CDBRow row buffer: n rows of m_nRowBytes; in a row, per column in order, the value area
//     (round8(s) bytes, dwColSize) and then its indicator; the next column starts after it.
//     Two columns of 4 and 11 bytes: offsets 0 and 16, indicators at 8 and 32, 40 bytes a row.
//   CDBCol row buffer: per column in order, n values of s bytes (an area of round8(n * s) bytes,
//     dwColSize), then n indicators. Columns of 4 and 11 bytes, 3 rows: offsets 0 and 40, 104
//     bytes in all; 1 row: offsets 0 and 16, 40 bytes.
//   Parameter buffers follow the same rules per parameter (CDBRow: per parameter row; CDBCol: n
//     values then n indicators per parameter).
// In both layouts a column's indicators start at dwColOffset + dwColSize.
#pragma once

#include "odbc/db_core.h"

class CDBRow : public CDBCore {
  public:
    CDBRow();
    CDBRow(const CDBRow& other);
    CDBRow& operator=(const CDBRow& other);

    int FreeStatement() override;
    int LayoutRows(int rows) override;
    int SetBindAttr(int rows) override;
    char* GetValuePtr(TagColumnDesc* desc, int row, int column) override;
    char* GetParamPtr(TagParamDesc* desc, int row, int index) override;
    SQLLEN* GetParamIndPtr(const TagParamDesc* desc, int row) override;
    int BindAllColumns() override;
    ~CDBRow() override;
    int BindParameter(int& number) override;
    using CDBCore::BindParameter;
    using CDBCore::ExecuteSQL;
    int ExecuteSQL(SQLHDBC dbc, const char* text, bool bind) override;
    int ExecuteSQLDirect(const char* text) override;
    int ReleaseStatement() override;
    SQLHSTMT GetStatement() const override { return m_hStmt; }
    SQLLEN* GetValueIndPtr(const TagColumnDesc& desc, int row) override;

    // Lays out and allocates the parameter buffer for `rows` parameter rows and sets the
    // parameter attributes: 0; -16 a parameter tied to a column beyond the header; -7, -6.
    int PrepareParamSet(int rows);
    int SetRowBindParamAttr(int rows);
    // Binds one column and advances it; a column without a C type is skipped. -6 without a
    // statement or row buffer, or past the last column; -11 outside the row.
    int BindColumn(int& column);

    SQLHSTMT m_hStmt = nullptr;
    int m_nRowBytes = 0;
    int m_nRows = 0;
    int m_nBookmarkLength = 10;
    void* m_pBookmark = nullptr;
    int m_nParamRows = 0;
    int m_nParamRowBytes = 0;
    SQLULEN* m_pParamsProcessed = nullptr;  // on the heap, after the parameter status array
};

class CDBCol : public CDBCore {
  public:
    CDBCol();
    CDBCol(const CDBCol& other);
    CDBCol& operator=(const CDBCol& other);

    int FreeStatement() override;
    int LayoutRows(int rows) override;
    int SetBindAttr(int rows) override;
    char* GetValuePtr(TagColumnDesc* desc, int row, int column) override;
    char* GetParamPtr(TagParamDesc* desc, int row, int index) override;
    SQLLEN* GetParamIndPtr(const TagParamDesc* desc, int row) override;
    int BindAllColumns() override;
    ~CDBCol() override;
    int BindParameter(int& number) override;
    using CDBCore::BindParameter;
    using CDBCore::ExecuteSQL;
    int ExecuteSQL(SQLHDBC dbc, const char* text, bool bind) override;
    int ExecuteSQLDirect(const char* text) override;
    int ReleaseStatement() override;
    SQLHSTMT GetStatement() const override { return m_hStmt; }
    SQLLEN* GetValueIndPtr(const TagColumnDesc& desc, int row) override;

    int PrepareParamSet(int rows);
    int SetRowBindParamAttr(int rows);
    // As CDBRow's, with -8 past the last column and -11 outside the buffer.
    int BindColumn(int& column);
    // One bound value as text: -8 for a column beyond the header, else BoundField2Text.
    int GetBindField2Unl(CSString& out, int row, int column);

    SQLHSTMT m_hStmt = nullptr;
    int m_nParamRows = 0;
    int m_nParamRowBytes = 0;  // bytes of the whole parameter buffer
    SQLULEN* m_pParamsProcessed = nullptr;
};
