// The table interface CTableBase and its class template CTable<R, F>.
//
// A table is a file of records seen through four things it owns: a record object R (derived from
// the record library's CRecord) that reads, filters, converts and sorts one record of the file's
// kind; a row index with one entry per kept record; a row frame holding up to m_nFrameSize
// consecutive rows as raw bytes; and an edit log of changed, inserted and deleted rows. F is the
// file class (CTableFile for record files): nine names, the edit log and the row frame.
//
// CTableBase declares the 174 operations of slots 0 to 173; every one of its own versions ignores
// its arguments and does nothing or returns 0 (null; a 64-bit 0 for SumColumn). CTable<R, F>
// implements them and adds slots 174 to 180. Operations are declared in slot order.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/base_class.h"
#include "framework/export.h"
#include "framework/map_index.h"
#include "platform/vantilo/sstring.h"
#include "platform/vantilo/stime.h"
#include "platform/win32/types.h"

class CUndoIndex;
class CUndoTbl;

class FRAMEWORK_API CTableBase {
  public:
    CTableBase() {}
    virtual ~CTableBase() {}                                     // 0, 1
    virtual int Spare2(int) { return 0; }                        // 2
    virtual int Free() { return 0; }                             // 3
    virtual int ReserveVector(unsigned, unsigned) { return 0; }  // 4
    virtual int CompileQuery(const char*) { return 0; }          // 5
    virtual int FilterBuf(const char*, int) { return 0; }        // 6
    virtual int CheckFile(const char*) { return 0; }             // 7
    virtual int AddSortData(const char*, int, int, int, const CMapIndex&, int, CRecordBase*) {
        return 0;
    }                                                                                         // 8
    virtual int ReadIndex(const char*, int, int, HWND) { return 0; }                          // 9
    virtual const char* MapFileName(const char*) { return nullptr; }                          // 10
    virtual int GetFrameRowText(CSString&, int) { return 0; }                                 // 11
    virtual int GetFieldText(int, int, CSString&) { return 0; }                               // 12
    virtual int BuildSortData(int, int) { return 0; }                                         // 13
    virtual int GetRecordBaseValue() { return 0; }                                            // 14
    virtual int Spare15(int) { return 0; }                                                    // 15
    virtual void ClearMap() {}                                                                // 16
    virtual int Open(const char*, int, int, bool) { return 0; }                               // 17
    virtual int FieldFromFile(const char*, int, int, CSString&, char, int) { return 0; }      // 18
    virtual void ClearFilter() {}                                                             // 19
    virtual int FindFirstMatch() { return 0; }                                                // 20
    virtual int GetBufFileSize(const char*, unsigned long&) { return 0; }                     // 21
    virtual void Reset() {}                                                                   // 22
    virtual int LoadFrameRows(const char*, int, HWND) { return 0; }                           // 23
    virtual int LoadFrame(const char*, int) { return 0; }                                     // 24
    virtual int GetFrameNumber() { return 0; }                                                // 25
    virtual void ClearFrame(int) {}                                                           // 26
    virtual int SetFrameSize(int) { return 0; }                                               // 27
    virtual void SetFramePos(int, int, int) {}                                                // 28
    virtual int GetFrameSize() { return 0; }                                                  // 29
    virtual int Spare30(int, int) { return 0; }                                               // 30
    virtual int Spare31(int, int, int) { return 0; }                                          // 31
    virtual int ReplaceRow(const char*, int, int) { return 0; }                               // 32
    virtual int Delete(int) { return 0; }                                                     // 33
    virtual int SortFrame(bool) { return 0; }                                                 // 34
    virtual int Find(const char*, int) { return 0; }                                          // 35
    virtual int GetUserParam(int) { return 0; }                                               // 36
    virtual int Spare37(int) { return 0; }                                                    // 37
    virtual int GetFrameRowCount() { return 0; }                                              // 38
    virtual int GetRowLength(int) { return 0; }                                               // 39
    virtual int SortMap(bool) { return 0; }                                                   // 40
    virtual int FindMapEntry(const CMapIndex*) { return 0; }                                  // 41
    virtual int GetMapEntry(CMapIndex&, int) { return 0; }                                    // 42
    virtual int AppendMapEntry(const CMapIndex&) { return 0; }                                // 43
    virtual int ReserveMap(int) { return 0; }                                                 // 44
    virtual int SetMapCount(int) { return 0; }                                                // 45
    virtual void SetQuery(const char*, int) {}                                                // 46
    virtual int AddQuery(CSString&, const char*, int, char) { return 0; }                     // 47
    virtual int AddQueryByName(CSString&, const char*, const char*, char) { return 0; }       // 48
    virtual int Spare49(int, int, int) { return 0; }                                          // 49
    virtual int AddToQuery(const char*, int, char) { return 0; }                              // 50
    virtual int GetQuery(CSString&, int) { return 0; }                                        // 51
    virtual void GetQueryText(CSString&) {}                                                   // 52
    virtual const char* GetRow(int, unsigned&) { return nullptr; }                            // 53
    virtual const char* GetBinField(int, int, unsigned&, unsigned&) { return nullptr; }       // 54
    virtual int GetFieldEditedByName(const char*, CSString&, int) { return 0; }               // 55
    virtual int GetFieldEdited(CSString&, int, int) { return 0; }                             // 56
    virtual int GetRowEdited(CSString&, int) { return 0; }                                    // 57
    virtual int CountFrameRows() { return 0; }                                                // 58
    virtual const char* GetAt(unsigned&, int) { return nullptr; }                             // 59
    virtual const char* GetFramedAt(unsigned&, int) { return nullptr; }                       // 60
    virtual int GetUndoIndexEntry(CUndoIndex&, int) { return 0; }                             // 61
    virtual const char* GetSortedRow(unsigned&, int) { return nullptr; }                      // 62
    virtual int ColumnToList(int, CSString&, char) { return 0; }                              // 63
    virtual int RowsToString(CSString&, const char*) { return 0; }                            // 64
    virtual int ExportColumn(int, const char*, const char*) { return 0; }                     // 65
    virtual const char* GetFrameRow(unsigned&, int) { return nullptr; }                       // 66
    virtual int GetRecordDateFromFile(const char*, CSTime&, int, int) { return 0; }           // 67
    virtual int GetMaxBinSize(const char*) { return 0; }                                      // 68
    virtual int GetMaxStrSize() { return 0; }                                                 // 69
    virtual int CompareRecords(const char*, const char*, unsigned*, unsigned*) { return 0; }  // 70
    virtual int AddRec2Summ(char*, const char*, int, unsigned*, int, int, const char*) {
        return 0;
    }  // 71
    virtual int Format(char*, int, const char*, int, int, const char*, int, unsigned*, unsigned*) {
        return 0;
    }                                                                                  // 72
    virtual int Bin2Unl(const char*, char*, unsigned&, unsigned&, char) { return 0; }  // 73
    virtual int Unl2Buf(const char*, unsigned&, unsigned&, char) { return 0; }         // 74
    virtual int GetStrField(const char*, int, char*, int) { return 0; }                // 75
    virtual int CheckRow(const void*, int) { return 0; }                               // 76
    virtual int FilterVectorByHeader() { return 0; }                                   // 77
    virtual int ImportFileRowIndex(const CUndoTbl&) { return 0; }                      // 78
    virtual void SetHeaderFileName(const char*) {}                                     // 79
    virtual void GetHeaderFileName(CSString&) {}                                       // 80
    virtual int GetRowText(int, CSString&) { return 0; }                               // 81
    virtual int ApplyQuery() { return 0; }                                             // 82
    virtual int Swap(const char*, const char*, const char*, int&, int, int, HWND) {
        return 0;
    }  // 83
    virtual int SwapNew(const char*, const char*, const char*, int&, int, int, int, int, HWND) {
        return 0;
    }  // 84
    virtual int SwapExport(const char*, const char*, const char*, const char*, int, char) {
        return 0;
    }                                                              // 85
    virtual void SetRecordFlags(int) {}                            // 86
    virtual void ClearRecordFlags(int) {}                          // 87
    virtual int Spare88(int) { return 0; }                         // 88
    virtual int Spare89(int, int) { return 0; }                    // 89
    virtual int SortBy(int, bool, bool) { return 0; }              // 90
    virtual int FindBySortVariant(const char*, int) { return 0; }  // 91
    virtual int CompareSorted(const char*, const char*, const char*, unsigned long, HWND) {
        return 0;
    }  // 92
    virtual int CompareFile(const char*, const char*, const char*, const char*, const char*, int,
                            int, HWND) {
        return 0;
    }  // 93
    virtual int SetMapEntry(const char*, int, int, int, const CMapIndex&, CRecordBase*) {
        return 0;
    }                                                                                 // 94
    virtual int SetMapEntryKey(const char*, int, int, CRecordBase*) { return 0; }     // 95
    virtual int FindSorted(const char*, int) { return 0; }                            // 96
    virtual int FindRowText(const char*, int, CSString&) { return 0; }                // 97
    virtual int FindRowTextByName(const char*, const char*, CSString&) { return 0; }  // 98
    virtual int GetAllColTypes(CSString&, int) { return 0; }                          // 99
    virtual int GetColTypes(CSString&, int) { return 0; }                             // 100
    virtual int GetColNamesTypes(CSString&, CSString&) { return 0; }                  // 101
    virtual int GetColType(int) { return 0; }                                         // 102
    virtual int GetColCount() { return 0; }                                           // 103
    virtual int FieldByName(const char*) { return 0; }                                // 104
    virtual void SetColNames(const char*) {}                                          // 105
    virtual void SetColTypes(const char*, const char*) {}                             // 106
    virtual void SetColTypes(int, int) {}                                             // 107
    virtual int SetColType(int, int) { return 0; }                                    // 108
    virtual int GetColName(CSString&, int) { return 0; }                              // 109
    virtual void SetColNames() {}                                                     // 110
    virtual void SetHeaderFile(const char*) {}                                        // 111
    virtual void GetName6(CSString&) {}                                               // 112
    virtual int Header2Tbl(const char*) { return 0; }                                 // 113
    virtual void SetName3(const char*) {}                                             // 114
    virtual const char* GetName3() { return nullptr; }                                // 115
    virtual const char* GetName1() { return nullptr; }                                // 116
    virtual const char* GetName2() { return nullptr; }                                // 117
    virtual const char* GetName3B() { return nullptr; }                               // 118
    virtual const char* GetFullName() { return nullptr; }                             // 119
    virtual void SetName1(const char*) {}                                             // 120
    virtual void SetName2(const char*) {}                                             // 121
    virtual void SetName3B(const char*) {}                                            // 122
    virtual int GetRowCount() { return 0; }                                           // 123
    virtual int Spare124(int, int, int, int) { return 0; }                            // 124
    virtual int Spare125(int, int) { return 0; }                                      // 125
    virtual int WriteAllRows(const char*) { return 0; }                               // 126
    virtual int CopyRowsInMapOrder(const char*, const char*, const char*, HWND) {
        return 0;
    }                                                                                         // 127
    virtual int RewriteSorted(int, const char*, HWND) { return 0; }                           // 128
    virtual int FilterToFile(const char*, const char*, const char*, int, HWND) { return 0; }  // 129
    virtual int FilterInPlace(const char*, int, HWND) { return 0; }                           // 130
    virtual int FilterInPlaceByQuery(int, HWND) { return 0; }                                 // 131
    virtual int AppendRowsTo(const char*) { return 0; }                                       // 132
    virtual int WriteRowsTo(const char*) { return 0; }                                        // 133
    virtual int SaveEdits(int, HWND) { return 0; }                                            // 134
    virtual int ApplyEdits(const char*, HWND) { return 0; }                                   // 135
    virtual int SetColumnValue(const char*, const char*, const char*, int,
                               int (*)(CSString&, const char*), HWND) {
        return 0;
    }                                                                                        // 136
    virtual int BuildNumericKeys(int) { return 0; }                                          // 137
    virtual int AppendRowText(const char*) { return 0; }                                     // 138
    virtual int InsertRowText(const char*, int) { return 0; }                                // 139
    virtual int ReplaceRowText(const char*, int) { return 0; }                               // 140
    virtual int SetFrameField(const char*, int, int) { return 0; }                           // 141
    virtual int DeleteRow(int) { return 0; }                                                 // 142
    virtual long long SumColumn(int) { return 0; }                                           // 143
    virtual int BackUpFile1(const char*, const char*, const char*, CSString&) { return 0; }  // 144
    virtual int BackUpFile2(const char*, const char*, bool) { return 0; }                    // 145
    virtual int SetField(const char*, int, int) { return 0; }                                // 146
    virtual int AddInsertedRow(const char*, int) { return 0; }                               // 147
    virtual int AddEditedRow(const char*, int) { return 0; }                                 // 148
    virtual int LogDeletedRow(int) { return 0; }                                             // 149
    virtual int AddDeletedRow(const char*, int) { return 0; }                                // 150
    virtual int AppendUndoIndex(const CUndoIndex&) { return 0; }                             // 151
    virtual int InitUndo(int) { return 0; }                                                  // 152
    virtual const char* GetHeaderFile() { return nullptr; }                                  // 153
    virtual int FindUndoIndex(int) { return 0; }                                             // 154
    virtual void SortUndo() {}                                                               // 155
    virtual void ClearUndo() {}                                                              // 156
    virtual void SetUserFlag(bool) {}                                                        // 157
    virtual void SetKeepReading(bool) {}                                                     // 158
    virtual int ReserveUndoIndex(int) { return 0; }                                          // 159
    virtual int GetUndoEntry(CUndoIndex&, int) { return 0; }                                 // 160
    virtual int GetUndoRowText(CSString&, int) { return 0; }                                 // 161
    virtual int GetEditedRow(int, CSString&) { return 0; }                                   // 162
    virtual int GetEditedField(int, int, CSString&) { return 0; }                            // 163
    virtual int GetUndoField(CSString&, int, int, int&) { return 0; }                        // 164
    virtual int GetFieldForApply(CSString&, int, int, int&) { return 0; }                    // 165
    virtual int SetRowApplied(int, int) { return 0; }                                        // 166
    virtual void CopyUndoTo(CUndoTbl&) {}                                                    // 167
    virtual int Spare168(int, int, int) { return 0; }                                        // 168
    virtual void Spare169(int) {}                                                            // 169
    virtual int SetUndoOrdinal(int, int) { return 0; }                                       // 170
    virtual int MakeDefHeaderFileName(const char*) { return 0; }                             // 171
    virtual int MakeDefHeaderFileName(const char*, const char*) { return 0; }                // 172
    virtual int MakeDefHeaderFileName(int, int) { return 0; }                                // 173
};

template <class R, class F>
class FRAMEWORK_API CTable : public CTableBase {
  public:
    int m_nRowCount = 0;      // rows in the row index
    int m_nSpareWord = 0;     // copied by Assign; read by nothing
    int m_nFrame = -1;        // number of the frame held in the row frame; -1 none
    int m_nFrameBytes = 0;    // byte size of the first frame's rows
    int m_nSortColumn = -1;   // column by which FindSorted last sorted the index; -1 none
    int m_nFrameSize = 1000;  // rows per frame; -1 all rows
    bool m_bKeepReading = true;
    bool m_bUserFlag = false;
    R m_Record;
    F m_File;
    CMapColumn<CMapIndex> m_Index;

    // Same-named operations of the interface stay callable whichever of them a class overrides
    // (a derived class that overrides one of them repeats the using declaration for its name).
    using CTableBase::MakeDefHeaderFileName;
    using CTableBase::SetColNames;
    using CTableBase::SetColTypes;

    CTable() {}
    CTable(const CTable&) = delete;
    CTable& operator=(const CTable&) = delete;
    // The row index releases its entries, then the file object and the record go.
    ~CTable() override {}

    // Slot 3: releases memory and keeps the object usable: the record's Free, the nine names
    // emptied, the edit log's frame freed, its index emptied and its source name emptied, the row
    // frame freed, the row index emptied. The counters keep their values (Reset restores them).
    int Free() override {
        m_Record.Free();
        m_File.m_strName1.Free();
        m_File.m_strName2.Free();
        m_File.m_strName3.Free();
        m_File.m_strName4.Free();
        m_File.m_strFullName.Free();
        m_File.m_strHeaderFile.Free();
        m_File.m_strName7.Free();
        m_File.m_strName8.Free();
        m_File.m_strName9.Free();
        m_File.m_Undo.m_Frame.Free();
        m_File.m_Undo.m_Index.RemoveAll();
        m_File.m_Undo.m_strSourceName.Free();
        m_File.m_Frame.Free();
        m_Index.RemoveAll();
        return 0;
    }

    // Slot 14: the first member of the record's record-file part.
    int GetRecordBaseValue() override { return m_Record.m_nFileValue; }
    int Spare15(int) override { return 0; }
    int GetFrameNumber() override { return m_nFrame; }  // 25
    int SetFrameSize(int rows) override {               // 27
        m_nFrameSize = rows;
        return rows;
    }
    void SetFramePos(int row, int rowsPerFrame, int frameSize) override {  // 28
        if (rowsPerFrame > 0) {
            m_nFrame = row / rowsPerFrame;
            m_nFrameSize = frameSize;
        }
    }
    int GetFrameSize() override { return m_nFrameSize; }                    // 29
    int GetFrameRowCount() override { return m_File.m_Frame.m_nRowCount; }  // 38
    int CountFrameRows() override { return m_File.m_Frame.m_nRowCount; }    // 58
    int Spare88(int) override { return 0; }
    int Spare89(int, int) override { return 0; }

    // Slot 112: out := the seventh name (nothing when out is that name).
    void GetName6(CSString& out) override {
        if (&out != &m_File.m_strName7) {
            out = m_File.m_strName7;
        }
    }
    // Slots 114 to 122: the name setters follow the string rule (null or "" empties; the same
    // text leaves the name; a failed copy keeps the old name); the getters never return null.
    void SetName3(const char* text) override { m_File.m_strName3 = text; }
    const char* GetName3() override { return m_File.m_strName3.GetText(); }
    const char* GetName1() override { return m_File.m_strName1.GetText(); }
    const char* GetName2() override { return m_File.m_strName2.GetText(); }
    const char* GetName3B() override { return m_File.m_strName3.GetText(); }
    const char* GetFullName() override { return m_File.m_strFullName.GetText(); }
    void SetName1(const char* text) override { m_File.m_strName1 = text; }
    void SetName2(const char* text) override { m_File.m_strName2 = text; }
    void SetName3B(const char* text) override { m_File.m_strName3 = text; }
    int GetRowCount() override { return m_nRowCount; }  // 123
    int Spare124(int, int, int, int) override { return 0; }
    int Spare125(int, int) override { return 0; }
    void SetUserFlag(bool b) override { m_bUserFlag = b; }        // 157
    void SetKeepReading(bool b) override { m_bKeepReading = b; }  // 158
    int Spare168(int, int, int) override { return 0; }

    // Slot 174: this table becomes a copy of source: counters and flags, the record (its copy
    // assignment), the file object (its copy assignment) and the row index, whose copied entries
    // are Reset so none keeps a key into the source's storage. 0; nothing for this table itself.
    virtual int Assign(const CTable& source) {
        if (&source == this) {
            return 0;
        }
        m_bKeepReading = source.m_bKeepReading;
        m_bUserFlag = source.m_bUserFlag;
        m_nRowCount = source.m_nRowCount;
        m_nSpareWord = source.m_nSpareWord;
        m_nFrameSize = source.m_nFrameSize;
        m_nFrame = source.m_nFrame;
        m_nFrameBytes = source.m_nFrameBytes;
        m_nSortColumn = source.m_nSortColumn;
        m_Record = source.m_Record;
        m_File = source.m_File;
        m_Index.CopyResetFrom(source.m_Index);
        return 0;
    }
    // Slot 175: the record's filter on row: 0 when it passes.
    virtual int FilterRow(const char* row) { return m_Record.FilterInt(row, nullptr, -1); }
    // Slots 176, 177: the row frame's AddTail and Insert.
    virtual int AddTail(const char* data, int length, int parameter) {
        return m_File.m_Frame.AddTail(data, length, parameter);
    }
    virtual int Insert(const char* data, int i, int length, int parameter) {
        return m_File.m_Frame.Insert(data, i, length, parameter);
    }
    // Slot 178: the number of rows in the row frame.
    virtual int GetFrameRows() { return m_File.m_Frame.m_nRowCount; }
    // Slot 179: the record's row buffer.
    virtual char* GetBinBuffer() { return m_Record.m_pBinBuffer; }
    // Slot 180: the edit log's GetUndoRow.
    virtual int GetUndoRow(CSString& out, int i, int& state) {
        return m_File.m_Undo.GetUndoRow(out, i, state);
    }
};
