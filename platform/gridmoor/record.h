// CRecord: the record interface. A record object knows one kind of record file: how to open,
// read, seek and write it, how to turn one binary record into a '|'-separated text row and back,
// how to filter records by column conditions, how to sort them by a column, and what its columns
// are called and typed. Every table holds one.
//
// 113 virtual operations in slot order: 0 to 7 come from CBaseClass and CRecordBase (the key
// comparisons), 8 to 18 from CRecordFile (the streams), 19 to 112 are declared here. The short
// defaults are inline below; the others live in record.cpp.
//
// Records are members of tables and may be moved with memmove: no member points into the object.
//
// Query texts. A query is its separator followed by column conditions, each written
// "<column>=<filter text>" and ended by the separator:
//     @3=1@9=*5@8=2026-12-01..2026-12-31 23:59:59@
// The separator is the query's first character: AddQuery on an empty query starts it with the
// separator it is given, later conditions take the query's own. The column is 1 to 4 decimal
// digits; the filter text (everything up to the next separator, possibly empty) is a column
// filter text ("-" negates, "|" separates alternatives, values, comparisons, ".." ranges, "*"
// patterns). A separator must not be filter syntax: digits, letters, the blank and controls, and
// any of | - * < > . = are refused. Conditions on different columns are joined with AND; two
// conditions on one column add their alternatives to the column's one list (OR).
//
// Filter and sort columns. m_FilterColumns owns one CFilterFieldBase object per column on which a
// filter or a sort was asked; a record class makes them in CreateSortFilterItem (this class makes
// none: -6). An object serves as a filter once it holds a filter text and as a sort column once
// it holds sort entries; FilterInt asks only the filters, each with the column's bytes and digit
// range (GetBinField).
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/base_class.h"
#include "framework/filter_field_base.h"
#include "framework/map_index.h"
#include "framework/vector.h"
#include "platform/gridmoor/export.h"
#include "platform/vantilo/record_file.h"
#include "platform/vantilo/sstring.h"
#include "platform/vantilo/stime.h"
#include "platform/win32/types.h"

class GRIDMOOR_API CRecord : public CRecordFile {
  public:
    char* m_pBinBuffer = nullptr;       // the row buffer: one binary record
    unsigned int m_nBinBufferSize = 0;  // its size in bytes
    int m_nRecordSpare = 0;
    int m_nFlags = 0;  // flag word; tables set and clear bits in it
    CSString m_strQuery;
    int m_nQueryMode = 0;  // the FilterInt result a record must give to enter a table's index
    CSPointerVector<CFilterFieldBase> m_FilterColumns;
    CSClassVector<CHeaderItem> m_Headers;

    CRecord() {}
    // Copies buffers, query text and mode, flag word and headers; the copy makes its own filter
    // objects (see operator=) and starts without streams.
    CRecord(const CRecord& other);
    // Copy assignment: this record's streams are closed; the row buffer becomes a copy of the
    // source's; query text, query mode, flag word and headers are copied; the filter objects are
    // this record's own: CopyFilter makes fresh objects for the source's columns, given the same
    // filter texts. Nothing on self-assignment.
    CRecord& operator=(const CRecord& other);
    ~CRecord() override;

    // Slot 3: streams closed, row buffer, query text, filter columns and headers released.
    int Free() override;

    // Slots 14 and 16 keep CRecordFile's defaults (1024 and 30).
    // Slot 15: the longest record; this class has no layout of its own (0: AllocBinBuffer then
    // takes its size argument or GetMaxStrSize).
    int GetMaxBinSize(const char*) override { return 0; }

    // Slot 19: this record's filter columns become fresh objects for those of source (by
    // CreateSortFilterItem with each object's column and header), each given again every filter
    // text its source object was given, in order, so the copy filters alike ("1" then "-2"
    // rebuilds a negated list of two). Sort data is not carried over. Returns the number made;
    // on a failure the first failing result, and this record is left without filter columns.
    virtual int CopyFilter(const CSVector<CFilterFieldBase*>& source);
    virtual int AddField2Unl(char*, unsigned&, int) { return 0; }
    virtual int SetSummField(unsigned, char*, int, int) { return 0; }
    virtual int SummInVector(unsigned, const char*, unsigned, const char*, unsigned) { return 0; }
    // Slot 23: makes the filter object for column from header and appends it; its index, or -6
    // (no memory, or a call-record type 10 to 13, which the call-record class makes). By the
    // header's type: 4 a four-byte big-endian number, 7 to 9 the number classes, any other code
    // a column of raw characters (CTextField: the billing-centre record's 0 and 1, unl columns).
    virtual int CreateSortFilterItem(int column, const CHeaderItem& header);
    // Slot 24: the header a filter or sort object of column is made from: a copy of the column's
    // header. 0, or -8 for a column not below the header count.
    virtual int Header2Sort(int column, CHeaderItem& out);
    virtual int RecordSpare25(int, int) { return 0; }
    // Slot 26: position of column's filter object in m_FilterColumns (its sort variant), or -7.
    virtual int GetFieldHeader(int column);
    // Slot 27: appends a header with name and type. Returns its column, or negative.
    virtual int AddHeaderItem(const char* name, int type);
    virtual int RecordSpare28(int a) { return a; }
    // Slot 29: where column lies in a record of fixed layout: its byte offset and length. 0, or
    // negative for no such column; a length of 0 also means the column is not known.
    virtual int GetFieldOffset(int, unsigned&, unsigned&) const { return 0; }
    virtual int GetFieldPtr(const char*, int, unsigned&, unsigned&, unsigned&) { return 0; }
    // Slot 31: checks that file can be read and estimates its record count into count (records
    // of the row buffer's size, the last one counted even when short). 1, or -6/-10/-2 (-2 also
    // for a folder).
    virtual int GetFileSize(const char* file, char* buffer, int size, unsigned long& count);
    // Slot 32: 0 when row passes every filter column (AND), 1 when one drops it or when a filtered
    // column cannot be located in row; objects without filter texts are not asked. a and b are
    // not used.
    virtual int FilterInt(const char* row, const char* a, int b);
    // Slot 33: writes length bytes of data at position of f. The bytes written, or -1.
    virtual int Patch(FILE* f, const char* data, unsigned length, unsigned long position, int);
    virtual int PatchR(const char* data, unsigned length, unsigned long position, int n) {
        return Patch(m_pReadFile, data, length, position, n);
    }
    virtual int PatchW(const char* data, unsigned length, unsigned long position, int n) {
        return Patch(m_pWriteFile, data, length, position, n);
    }
    virtual int RecordSpare36(int, int) { return 0; }
    virtual int Record2Log(const char*, const char*) { return 0; }
    virtual int RecordSpare38(int) { return 0; }
    virtual const char* PreConvert(const char* file) { return file; }
    virtual int RecordSpare40(int) { return 1; }
    // Slot 41: makes the row buffer hold at least max(size, GetMaxBinSize(file)) bytes
    // (GetMaxStrSize when both are 0), zero-filled, plus one spare byte for a terminator. Returns
    // the usable size, or -6 when memory cannot be had.
    virtual int AllocBinBuffer(const char* file, unsigned size);
    // Slot 42: appends length bytes of data to file, opening the write stream with mode on the
    // first call of a pass (it stays open until CloseCdrFile or CloseCdrFileW). position gets the
    // offset the bytes went to. Returns length, or -1.
    virtual int Write(const char* file, const char* mode, const char* data, unsigned length,
                      unsigned long& position);
    virtual int GetBufFileSize(const char* file, unsigned long& count) {
        return GetFileSize(file, m_pBinBuffer, static_cast<int>(m_nBinBufferSize), count);
    }
    virtual int ReadToBuf(const char* file, unsigned long& position, bool next, const char* mode) {
        return ReadBuffer(file, m_pBinBuffer, m_nBinBufferSize, position, next, mode);
    }
    // Slot 45: the next record into the row buffer ("rb").
    virtual int ReadOneRow(const char* file, unsigned long& position);
    virtual int FilterBuf(const char* a, int b) { return FilterInt(m_pBinBuffer, a, b); }
    virtual int FilterRow(const char* row) { return FilterInt(row, nullptr, -1); }
    virtual int WriteBuf(const char* file, const char* mode, unsigned length,
                         unsigned long& position) {
        return Write(file, mode, m_pBinBuffer, length, position);
    }
    virtual int RecordSpare49(int) { return 0; }
    // Slot 50: opens file for reading with mode and moves to record number `record` (records of
    // GetMaxBinSize bytes; a class without a fixed size accepts only 0). 0, or negative.
    virtual int FSeek(int record, const char* file, const char* mode);
    virtual int RecordSpare51(int, int) { return 0; }
    // Slot 52: one pass over source: every record that passes the filter (FilterBuf(null, -1)
    // equal to 0) is appended to target with Write(target, mode, ...); count gets the number
    // written. a, b and c are not used here; owner is the calling table (pointer-sized); window
    // gets WM_USER+1 (written / 1000, written) after each record written. The pass ends with
    // CloseCdrFile. Returns the number written; -6 no row buffer; -9 target is source (see
    // IsSameFile); the failing read's result or the read stop (GetReadStop) when source does not
    // end cleanly; -1 when a write fails (the records written so far stay, in both cases).
    virtual int Swap(const char* source, const char* target, const char* mode, int& count, int a,
                     int b, intptr_t owner, int c, HWND window);
    virtual int SwapNew(const char* source, const char* target, const char*, int& count, int a,
                        int b, intptr_t owner, int c, HWND window) {
        return Swap(source, target, "wb+", count, a, b, owner, c, window);
    }
    virtual int Export(const char*, const char*, const char*, unsigned, char) { return 0; }
    // Slot 55: exports the records of source that pass query as text lines to target (opened
    // with mode; null or empty: "wb+"), each ended with CR LF. A non-empty query is compiled with
    // CompileQuery and so replaces the record's compiled filter (it stays compiled afterwards); a
    // null or empty query keeps the filter already compiled. columns is a '|'-separated list of
    // column numbers, written in that order, each followed by separator and formatted through the
    // column's field class made from Header2Sort (so flag bits the record's Header2Sort reads
    // apply); a column the record cannot locate is written as the record's text row prints it.
    // Null or empty columns: the whole text row (Bin2Unl with separator). A record whose
    // conversion fails without writing any text is not exported. n, the fifth argument, is not
    // used. Returns the lines written; -6 null name or no memory; -9 target is source (see
    // IsSameFile); a refused query's result (nothing is opened); the failing read's result or
    // the read stop when source does not end cleanly; -1 when a write fails.
    virtual int SwapExport(const char* source, const char* target, const char* mode,
                           const char* query, int n, const char* columns, char separator,
                           HWND window);
    virtual int ScanLongCalls(const char*, const char*, const char*, const char*, int, int,
                              const char*, const char*, HWND) {
        return 0;
    }
    virtual int RecordSpare57(int, int, int, int) { return 0; }
    virtual int RecordSpare58(int, int) { return 0; }
    virtual int RecordSpare59(int) { return 0; }
    virtual int RecordSpare60(int, int) { return 0; }
    // Slot 61: the record's date; this class has none (-6).
    virtual int GetRecordDate(const char*, CSTime&, int) { return -6; }
    // Slot 62: GetRecordDate of the file's first record; -6 when there is none.
    virtual int GetRecordDateFromFile(const char* file, CSTime& out, int a, int b);
    // Slot 63: the comparison pass's writer, called for each row in key order. It keeps a copy of
    // the previous row; a row whose bytes equal the previous row's is a duplicate: it is appended
    // to file a (opened with mode b, "ab+" when null) and the result is 1. Otherwise 0. c is not
    // used. The copy is dropped by CloseCdrFile. -1 when the duplicate cannot be written.
    virtual int WriteCompare(const char* a, const char* b, const char* c, const char* row,
                             unsigned length, unsigned long& position);
    // Slot 64: drops every filter and sort column. 0.
    virtual int ClearFilter();
    // Slot 65: sets the filter of column from text (making its filter object). The object's
    // position, or negative.
    virtual int CreateFilterItem(const char* text, int column);
    // Slot 66: writes the order of column's sort data into index and returns the sort variant;
    // -7 when the column has no object or its object holds no sort entries.
    virtual int GetSortedResult(CMapColumn<CMapIndex>& index, int column);
    // Slot 67: makes the filter object of column when there is none (Header2Sort, then
    // CreateSortFilterItem); its position (the sort variant), or negative.
    virtual int MakeSortFilterItem(int column);
    // Slot 68: GetFieldHeader, else MakeSortFilterItem.
    virtual int GetCreateFieldHeader(int column);
    virtual int FilterVectorByHeader() { return 0; }
    // Slot 70: replaces the filter of the previous query by the conditions of text (see Query
    // texts; null or empty: no filter). Objects that hold only sort data are left alone. The
    // whole text is checked first: -6 a malformed text (a refused separator, a condition
    // without '=' or not ended by the separator, a column that is not decimal), -8 a column the
    // record does not have; nothing changes then. 0; a failure while the filter is being made
    // (memory) leaves no filter.
    virtual int CompileQuery(const char* text);
    // Slot 71: appends the condition "column=value" to query. Returns the query's length; -6 for a
    // null value, a negative column or a separator that is filter syntax (IsQuerySeparator);
    // -9 when value holds the separator.
    virtual int AddQuery(CSString& query, const char* value, int column, char separator);
    virtual int AddQueryByName(CSString& query, const char* value, const char* name,
                               char separator) {
        return AddQuery(query, value, FieldByName(name), separator);
    }
    virtual int AddToQueryByName(const char* value, const char* name, char separator) {
        return AddQuery(m_strQuery, value, FieldByName(name), separator);
    }
    virtual int AddToQuery(const char* value, int column, char separator) {
        return AddQuery(m_strQuery, value, column, separator);
    }
    virtual CSString& GetQueryText(CSString& out) {
        if (&out != &m_strQuery) {
            out = m_strQuery;
        }
        return out;
    }
    // Slot 76: the filter as SQL: every object's GetQuery that renders something, each in
    // parentheses, joined with " AND ". n is not used. Returns out's length.
    virtual int GetQuery(CSString& out, int n);
    virtual int ApplyQuery() { return CompileQuery(m_strQuery.GetText()); }
    virtual int SetQuery(const char* text, int mode) {
        m_strQuery = text;
        m_nQueryMode = mode;
        return mode;
    }
    virtual int CompareRecords(const char*, const char*, unsigned*, unsigned*) { return 0; }
    virtual int AddRec2Summ(char*, const char*, int, unsigned*, int, int, const char*) { return 0; }
    virtual int Format(char*, int, const char*, int, int, const char*, int, unsigned*, unsigned*) {
        return 0;
    }
    virtual int RecordSpare82(int, int, int, int, int) { return 0; }
    virtual int CheckRow(const void* row, int) { return row == nullptr ? -6 : 0; }
    // Slot 84: the column's bytes inside row, with their offset and length; null when the record
    // has no such column. Here through GetFieldOffset (a record class of fixed layout gives it).
    virtual const char* GetBinField(const char* row, int column, unsigned& offset,
                                    unsigned& length) const;
    virtual char* GetBinBuffer() { return m_pBinBuffer; }
    // Slot 86: the column's text of row into out (size bytes with the terminator): field column of
    // the row's text (Bin2Unl with '|'). The text's length; -6 null argument; -8 no such column or
    // out too small.
    virtual int GetStrField(const char* row, int column, char* out, int size);
    virtual int GetBufStrField(int column, char* out, int size) {
        return GetStrField(m_pBinBuffer, column, out, size);
    }
    virtual int SetStrField(char*, const char*, int, const char*, int) { return 0; }
    virtual int SetBufStrField(const char* row, int column, const char* value, int length) {
        return SetStrField(m_pBinBuffer, row, column, value, length);
    }
    // Slot 90: the file-name key of column's value in row (through the column's filter object and
    // its field class: for a call-record date the 14 digits "20YYMMDDhhmmss"), at most size - 1
    // characters. keyArg selects nothing here: the key is the field's whole file-name text.
    // 0 when a key was written; -6 null argument; -8 no such column or no key for its type.
    virtual int GetFileNameByField(const char* row, int column, char* out, int size, int keyArg);
    // Slot 91: entry rowNumber of variant's sort data takes the row reference and the value.
    virtual int AddSortData(const char* row, int offset, int length, int rowNumber,
                            const CMapIndex& entry, int variant, CRecordBase* compare);
    // Slot 92: the position, in the sorted order, of a sort entry of column whose value is value;
    // -7 none; -2 when the column has no sort data.
    virtual int FindBySortVariant(const char* value, int column);
    // Slot 93: sorts variant's sort data, always stable: ascending, or descending with equal
    // values kept in their order. The stable sort's result; -7 no such variant.
    virtual int Sort(unsigned variant, bool descending);
    // Slot 94: the number of entries of variant's sort data; -7 for no such variant.
    virtual int SortSize(int variant);
    // Slot 95: the column names, each followed by separator. The text's length; -6 null out or no
    // columns; -8 out too small.
    virtual int GetColNames(char* out, int size, char separator);
    // Slot 96: the type codes in decimal, each followed by separator.
    virtual int GetColTypes(char* out, int size, char separator);
    // Slot 97: names and types together; the types' result.
    virtual int GetColTypes(char* names, int namesSize, char* types, int typesSize, char separator);
    virtual int GetColType(int column) {
        if (column < 0 || static_cast<unsigned>(column) >= m_Headers.m_nCount) {
            return -8;
        }
        return m_Headers.GetAt(static_cast<unsigned>(column)).m_bType;
    }
    virtual const char* GetColName(int column) {
        if (column < 0 || static_cast<unsigned>(column) >= m_Headers.m_nCount) {
            return nullptr;
        }
        return m_Headers.GetAt(static_cast<unsigned>(column)).m_lpszName;
    }
    // Slot 100: the first column whose GetColName is name (case-sensitive), walking
    // GetColName(0), GetColName(1), ... until it gives null, so a class that names its columns
    // without headers is searched too. -6 null name; -7 none.
    virtual int FieldByName(const char* name);
    virtual int GetColCount() { return static_cast<int>(m_Headers.m_nCount); }
    virtual int SetColType(int type, int column) {
        if (column < 0 || static_cast<unsigned>(column) >= m_Headers.m_nCount) {
            return -8;
        }
        m_Headers.GetAt(static_cast<unsigned>(column)).m_bType = static_cast<uint8_t>(type);
        return column;
    }
    // Slot 103: the headers become one per name of the names row (its line end, if any, is not a
    // name), types 0. The column count; -6 null names; -11 memory.
    virtual int SetColNames(const char* names);
    // Slot 104: the same, then the types from the types row (decimal codes, '|'-separated; a
    // missing code is 0).
    virtual int SetColTypes(const char* names, const char* types);
    // Slot 105: every column's type := type (the second argument is not used). The column count.
    virtual int SetColTypes(int type, int);
    virtual void RecordSpare106() {}
    virtual int Buf2Unl(char* out, unsigned& length, unsigned& size, char separator) {
        return Bin2Unl(m_pBinBuffer, out, length, size, separator);
    }
    virtual int Unl2Buf(const char* text, unsigned& length, unsigned& size, char separator) {
        return Unl2Bin(m_pBinBuffer, text, length, size, separator);
    }
    virtual int ConvertBuf(int a, int b, int c, int d, char separator) {
        return ConvertRow(m_pBinBuffer, a, b, c, d, separator);
    }
    virtual int ConvertRow(const char*, int, int, int, int, char) { return 0; }
    // Slot 111: the text row of row (length bytes) into out (size bytes): 0 here, nothing
    // written. Record classes convert.
    virtual int Bin2Unl(const char* row, char* out, unsigned& length, unsigned& size,
                        char separator);
    // Slot 112: the binary row of text into row: 0 here. Record classes convert.
    virtual int Unl2Bin(char* row, const char* text, unsigned& length, unsigned& size,
                        char separator);

    // Makes variant's sort data hold n entries (the table then fills them with AddSortData).
    // n, or what the sort data could make; -7 for no such variant.
    int ReserveVector(unsigned n, unsigned variant);

    // True when c may separate the conditions of a query text (see Query texts).
    static bool IsQuerySeparator(char c);

    // Why the last ReadBuffer that gave no record stopped: 0 a clean end of the file (always, for
    // a record class whose ReadBuffer gives 0 only there), or negative: a place that begins no
    // record, a record cut short or one whose length cannot be (the call-record class's codes).
    int GetReadStop() const { return m_nReadStop; }
    // Back to a clean end, before a load that may end before its first read.
    void ResetReadStop() { m_nReadStop = 0; }
    // The result of a pass whose last ReadBuffer gave last (0 or negative): 0 when the file ended
    // cleanly, else the read's negative result or the read stop.
    int ReadEnd(int last) const { return last < 0 ? last : m_nReadStop; }
    // True when a and b name the same file: the same text, the same native path, or (both
    // existing) the same device and inode, so a link to a file is that file. A name that does
    // not exist yet is no other file. False for a null name.
    static bool IsSameFile(const char* a, const char* b);

  protected:
    // The filter object at variant, or null.
    CFilterFieldBase* FilterAt(int variant);
    // Every object holding filter texts gives way to a fresh one of its column in its place.
    void DropFilters();
    // Copy of the previous row of a comparison pass (WriteCompare).
    char* m_pCompareRow = nullptr;
    unsigned int m_nCompareLength = 0;
    bool m_bHasCompareRow = false;
    // Per sort variant: 1 when its last Sort was descending (GetSortedResult then hands the
    // order back reversed).
    CSVector<int> m_SortDescending;
    // Set by a record class's ReadBuffer whenever it gives no record (see GetReadStop).
    int m_nReadStop = 0;

  public:
    int CloseCdrFile() override;
};
