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
//
// Results of the template's operations: 0 or a count on success; -2 a file that cannot be opened
// or written (a rewrite pass ends at its first failed write with -2, never with a count); -3
// nothing to sort; -4 a row at or past the row count; -6 a null argument or no row buffer; -7 no
// such entry or row; -8 no such column; -9 a pass whose target is its own source, a link to it
// included (refused before anything is opened); -10 an empty file name; kTableEditNotApplied
// (ApplyEdits, SaveEdits). A pass that meets a record that does not read ends with the read's
// negative result or stop (GetReadStop), never with a count; a load keeps the rows before it.
//
// Row numbers in the index. An entry's m_nRow is its position when its row was read into the
// current frame, and -1 when the frame does not hold it; so after the index is sorted no entry
// finds another row's bytes, and the next frame load brings the rows in the new order.
//
// Edits keep the file ordinal of the record they were made on: the rewrite matches them to the
// source records by it, and a sort moves them with their records. Rows appended in memory take
// negative ordinals, which no file record has.
#pragma once

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "framework/base_class.h"
#include "framework/export.h"
#include "framework/map_index.h"
#include "platform/vantilo/sstring.h"
#include "platform/vantilo/stime.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/file.h"
#include "platform/win32/path.h"
#include "platform/win32/types.h"
#include "platform/win32/window.h"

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

// ApplyEdits' result when its pass completed but an edited or inserted row could not be applied
// (its text is missing or does not convert): the source row was written unchanged.
constexpr int kTableEditNotApplied = -12;

namespace kvtable {

// Posts to window when it is a window.
inline void Post(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && IsWindow(window)) {
        PostMessageA(window, msg, wParam, lParam);
    }
}

// True when both names are given and name the same file: the same path after mapping, or the
// same device and inode (a link to the file), as the record class R tells.
template <class R>
bool SameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') {
        return false;
    }
    return R::IsSameFile(a, b);
}

inline int CompareMapEntries(const void* a, const void* b) {
    return CMapIndex::CompareEntries(*static_cast<const CMapIndex*>(a),
                                     *static_cast<const CMapIndex*>(b));
}

// Room for n entries, cells from n on released, new cells built, count 0. n, or the failing
// result.
template <class X>
int ReserveColumn(CSClassVector<X>& v, int n) {
    if (n < 0) {
        return -9;
    }
    const unsigned size = static_cast<unsigned>(n);
    if (v.m_nCount > size) {
        v.DestroyRange(size, v.m_nCount);
    }
    int r = v.SetSize(size);
    if (r >= 0 && n > 0) {
        int c = v.ConstructRange(v.m_nCount, size);
        r = c < 0 ? c : r;
    }
    v.m_nCount = 0;
    return r < 0 ? r : n;
}

// An integer as atoi reads it (leading blanks, a sign, digits; no digits give 0), checked for
// overflow: false when it does not fit 64 bits.
inline bool ParseInteger(const char* text, long long& value) {
    value = 0;
    if (text == nullptr) {
        return true;
    }
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (errno == ERANGE) {
        return false;
    }
    value = end == text ? 0 : v;
    return true;
}

template <class U>
void CopyEntry(U& out, const CMapIndex& from) {
    out.CopyMembers(from);
}

}  // namespace kvtable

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
        m_File.m_Undo.ForgetKeys();
        m_File.m_Undo.m_strSourceName.Free();
        m_File.m_Frame.Free();
        m_Index.RemoveAll();
        ForgetFrameMarks();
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

    // ---- Loading, frames and the row index ----------------------------------------------------

    int ReserveVector(unsigned n, unsigned variant) override {  // 4
        return m_Record.ReserveVector(n, variant);
    }
    int CompileQuery(const char* text) override { return m_Record.CompileQuery(text); }  // 5
    // Slot 6: the record's filter on its row buffer.
    int FilterBuf(const char* a, int b) override {
        return m_Record.FilterInt(m_Record.m_pBinBuffer, a, b);
    }
    int CheckFile(const char*) override { return 1; }  // 7
    int AddSortData(const char* row, int offset, int length, int rowNumber, const CMapIndex& entry,
                    int variant, CRecordBase* compare) override {  // 8
        return m_Record.AddSortData(row, offset, length, rowNumber, entry, variant, compare);
    }

    // Slot 9: reads file once and keeps one row reference per record whose filter result is
    // wanted, starting at record number start. Posts WM_USER+1 (0, 0) once the row buffer is
    // ready and (0, rows kept) after each kept record. Re-reading drops the record's sort data
    // (its rows belong to the previous index) and the row frame (its rows too); the filter
    // columns stay. A record that does not read ends the load: the rows before it stay, and the
    // record's GetReadStop tells why the load ended (0 at a clean end of the file). Returns the
    // rows kept; the size estimate's result when it fails.
    int ReadIndex(const char* file, int wanted, int start, HWND window) override {
        m_nRowCount = 0;
        m_nFrame = 0;
        m_nSpareWord = 0;
        m_nFrameBytes = 0;
        m_nSortColumn = -1;
        DropSortData();
        m_File.m_Frame.Init(0, 0, 0);
        m_Record.ResetReadStop();
        if (m_Record.AllocBinBuffer(file, 0) < 1) {
            return m_nRowCount;
        }
        kvtable::Post(window, WM_USER + 1, 0, 0);
        unsigned long estimate = 0;
        int r = m_Record.GetFileSize(file, m_Record.m_pBinBuffer,
                                     static_cast<int>(m_Record.m_nBinBufferSize), estimate);
        if (r <= 0) {
            return r;
        }
        const int reserve = estimate > 0x7fffffffUL ? 0x7fffffff : static_cast<int>(estimate);
        r = ReserveMap(reserve);
        ReserveUndoIndex(reserve);
        if (r <= 0) {
            return r < 0 ? r : 0;
        }
        if (m_Record.FSeek(start, file, "rb") < 0) {
            return 0;
        }
        // Ordinals count every record of the file, the skipped first ones included, so that an
        // edit can be matched to its record when the file is rewritten.
        int ordinal = start > 0 ? start : 0;
        unsigned long position = 0;
        int length = 0;
        while ((length = m_Record.ReadBuffer(file, m_Record.m_pBinBuffer, m_Record.m_nBinBufferSize,
                                             position, true, "rb")) > 0) {
            if (FilterBuf(nullptr, -1) == wanted) {
                CMapIndex entry;
                entry.m_dwOffset = static_cast<uint32_t>(position);
                entry.m_nLength = length;
                entry.m_nRow = m_nRowCount;
                entry.m_nOrdinal = ordinal;
                entry.m_nState = 1;
                if (m_nFrameSize == -1 ||
                    static_cast<unsigned>(m_nRowCount) < static_cast<unsigned>(m_nFrameSize)) {
                    m_nFrameBytes += length;
                }
                AppendMapEntry(entry);
                AppendUndoEntry(entry);
                ++m_nRowCount;
                kvtable::Post(window, WM_USER + 1, 0, m_nRowCount);
            }
            ++ordinal;
        }
        m_Record.CloseCdrFile();
        if (m_nFrameSize == -1) {
            m_nFrameSize = m_nRowCount;
        }
        return m_nRowCount;
    }
    const char* MapFileName(const char* name) override { return name; }  // 10

    void ClearMap() override {  // 16
        m_Index.RemoveAll();
        ForgetFrameMarks();
    }

    // Slot 17: reads the index of name (records whose filter result is the query mode) and loads
    // the first frame. The rows of that frame, or the index reading's result when below 1.
    int Open(const char* name, int frameSize, int start, bool clearFilter) override {
        if (clearFilter) {
            ClearFilter();
        }
        m_File.SetFullName(MapFileName(name));
        m_File.m_Undo.m_strSourceName = m_File.m_strFullName;
        SetFrameSize(frameSize);
        int r = ReadIndex(m_File.m_strFullName.GetText(), m_Record.m_nQueryMode, start, nullptr);
        if (r < 1) {
            return r;
        }
        return LoadFrame(m_File.m_strFullName.GetText(), 0);
    }
    int GetBufFileSize(const char* file, unsigned long& count) override {  // 21
        return m_Record.GetFileSize(file, m_Record.m_pBinBuffer,
                                    static_cast<int>(m_Record.m_nBinBufferSize), count);
    }
    // Slot 22: back to an empty table; the frame size and the names stay.
    void Reset() override {
        ClearMap();
        m_File.m_Frame.Free();
        ClearFilter();
        m_nRowCount = 0;
        m_nSpareWord = 0;
        m_nSortColumn = -1;
        m_nFrame = -1;
        m_nFrameBytes = 0;
        m_bKeepReading = true;
        m_bUserFlag = false;
    }

    // Slot 23: fills the row frame with the rows of the index from first on (at most
    // m_nFrameSize, while m_bKeepReading holds). Each row read gets its index position as row
    // number and WM_USER+1 (next row number, rows read) is posted; every other entry is marked
    // as not in the frame (row number -1), so an entry that a sort moved never finds another
    // row's bytes. The rows read; -6 null file; -10 empty file.
    int LoadFrameRows(const char* file, int first, HWND window) override {
        if (file == nullptr) {
            return -6;
        }
        if (*file == '\0') {
            return -10;
        }
        m_File.m_Frame.Init(m_nFrameBytes > 0 ? m_nFrameBytes : 0,
                            m_nFrameSize > 0 ? m_nFrameSize : 0, first);
        const int from = first;
        int i = 0;
        while (m_bKeepReading && i < m_nFrameSize && first >= 0 &&
               static_cast<unsigned>(first) < m_Index.m_entries.m_nCount) {
            CMapIndex& entry = m_Index.m_entries.GetAt(static_cast<unsigned>(first));
            entry.m_nRow = first;
            if (entry.m_nLength < 0) {
                break;
            }
            if (m_File.m_Frame.ReadRecord(file, entry.m_dwOffset, entry.m_nLength) <= 0) {
                break;
            }
            ++first;
            ++i;
            kvtable::Post(window, WM_USER + 1, static_cast<WPARAM>(first), i);
        }
        m_File.m_Frame.CloseCdrFile();
        MarkOutsideFrame(from, from + i);
        return i;
    }
    // Slot 24: makes the frame holding row current. The rows loaded; -4 for a row at or past the
    // row count; the frame size when it is 0 or less.
    int LoadFrame(const char* file, int row) override {
        if (static_cast<unsigned>(row) >= static_cast<unsigned>(m_nRowCount)) {
            return -4;
        }
        if (file != nullptr && strcmp(file, m_File.m_strFullName.GetText()) != 0) {
            m_File.SetFullName(file);
            file = m_File.m_strFullName.GetText();
        }
        if (m_nFrameSize <= 0) {
            return m_nFrameSize;
        }
        const int first = row - row % m_nFrameSize;
        int r = LoadFrameRows(file, first, nullptr);
        if (r <= 0) {
            return r;
        }
        m_nFrame = first / m_nFrameSize;
        m_File.PrepareEditing(file, m_nFrameSize, first, m_Index);
        return r;
    }
    void ClearFrame(int) override { m_File.m_Frame.Init(0, 0, 0); }  // 26

    int ReplaceRow(const char* data, int i, int length) override {  // 32
        return m_File.m_Frame.ReplaceRow(data, i, length, 0);
    }
    int Delete(int i) override { return m_File.m_Frame.Delete(i); }                      // 33
    int SortFrame(bool b) override { return m_File.m_Frame.Sort(b); }                    // 34
    int Find(const char* text, int n) override { return m_File.m_Frame.Find(text, n); }  // 35
    int GetUserParam(int i) override { return m_File.m_Frame.GetUserParam(i); }          // 36
    // Slot 39: entry i's record length; -7 when there is no entry i.
    int GetRowLength(int i) override {
        if (i < 0 || static_cast<unsigned>(i) >= m_Index.m_entries.m_nCount) {
            return -7;
        }
        return m_Index.m_entries.GetAt(static_cast<unsigned>(i)).m_nLength;
    }
    // Slot 40: orders the index by key (quick sort, or the stable merge sort). 0 (stable: the
    // count - 1, 0 for fewer than two entries, which need no sorting); -6 without storage.
    int SortMap(bool stable) override {
        CSClassVector<CMapIndex>& v = m_Index.m_entries;
        if (v.m_pItems == nullptr) {
            return -6;
        }
        int r = 0;
        if (!stable || v.m_nCount >= 2) {
            r = v.Sort(stable);
        }
        m_nSortColumn = -1;  // the index is no longer in a column's order
        ForgetFrameMarks();
        RelinkEdits();
        return r;
    }
    // Slot 41: position of the entry whose key equals key's (the index sorted by SortMap); -7.
    int FindMapEntry(const CMapIndex* key) override {
        CSClassVector<CMapIndex>& v = m_Index.m_entries;
        if (v.m_pItems == nullptr || key == nullptr) {
            return -7;
        }
        if (v.m_nCount > v.m_nAllocated) {
            v.m_nCount = v.m_nAllocated;
        }
        const void* found =
            bsearch(key, v.m_pItems, v.m_nCount, sizeof(CMapIndex), &kvtable::CompareMapEntries);
        if (found == nullptr) {
            return -7;
        }
        return static_cast<int>(static_cast<const CMapIndex*>(found) - v.m_pItems);
    }
    int GetMapEntry(CMapIndex& out, int i) override {  // 42
        if (i < 0 || static_cast<unsigned>(i) >= m_Index.m_entries.m_nCount) {
            return -7;
        }
        out.CopyMembers(m_Index.m_entries.GetAt(static_cast<unsigned>(i)));
        return i;
    }
    int AppendMapEntry(const CMapIndex& entry) override {  // 43
        CSClassVector<CMapIndex>& v = m_Index.m_entries;
        if (v.SetSize(v.m_nCount + 1) > 0) {
            v.SetAt(v.m_nCount, entry);
        }
        return 0;
    }
    // Slot 44: room for n entries; the count becomes 0 (the index is refilled from its start).
    int ReserveMap(int n) override {
        ForgetFrameMarks();
        return kvtable::ReserveColumn(m_Index.m_entries, n);
    }
    // Slot 45: room for n entries and the count n. n; otherwise the count, left as it was.
    int SetMapCount(int n) override {
        CSClassVector<CMapIndex>& v = m_Index.m_entries;
        const unsigned before = v.m_nCount;
        if (n < 0) {
            return static_cast<int>(before);
        }
        ForgetFrameMarks();
        int r = kvtable::ReserveColumn(v, n);
        if (r < 0) {
            v.m_nCount = before < v.m_nAllocated ? before : v.m_nAllocated;
            return static_cast<int>(v.m_nCount);
        }
        v.m_nCount =
            static_cast<unsigned>(n) < v.m_nAllocated ? static_cast<unsigned>(n) : v.m_nAllocated;
        return n;
    }

    // Slot 53: the bytes of row: from the current frame, else after loading the frame that holds
    // it. Null when the row cannot be had.
    const char* GetRow(int row, unsigned& length) override {
        const char* p = GetSortedRow(length, row);
        if (p != nullptr) {
            return p;
        }
        if (LoadFrame(m_File.m_strFullName.GetText(), row) >= 0) {
            return GetFrameRow(length, row);
        }
        return nullptr;
    }
    const char* GetAt(unsigned& length, int i) override {  // 59
        return m_File.m_Frame.GetAt(length, i);
    }
    const char* GetFramedAt(unsigned& length, int i) override {  // 60
        return m_File.m_Frame.GetFramedAt(length, i);
    }
    // Slot 62: the row that entry i describes, when the current frame holds it; else null.
    const char* GetSortedRow(unsigned& length, int i) override {
        int row = -7;
        if (i >= 0 && static_cast<unsigned>(i) < m_Index.m_entries.m_nCount) {
            row = m_Index.m_entries.GetAt(static_cast<unsigned>(i)).m_nRow;
        }
        return m_File.SortGetFromFrame(length, row);
    }
    const char* GetFrameRow(unsigned& length, int i) override {  // 66
        return m_File.m_Frame.GetFramedAt(length, i);
    }
    // Slot 94: entry i takes entry's members and then the key. i; -7 no entry i.
    int SetMapEntry(const char* key, int offset, int length, int i, const CMapIndex& entry,
                    CRecordBase* compare) override {
        if (i < 0 || static_cast<unsigned>(i) >= m_Index.m_entries.m_nCount) {
            return -7;
        }
        CMapIndex& target = m_Index.m_entries.GetAt(static_cast<unsigned>(i));
        ForgetFrameMarks();
        target.CopyMembers(entry);
        target.SetKey(key, offset, length, compare);
        return i;
    }
    // Slot 95: entry i takes a key. i; -7 no entry i.
    int SetMapEntryKey(const char* key, int length, int i, CRecordBase* compare) override {
        if (i < 0 || static_cast<unsigned>(i) >= m_Index.m_entries.m_nCount) {
            return -7;
        }
        m_Index.m_entries.GetAt(static_cast<unsigned>(i)).SetKey(key, 0, length, compare);
        return i;
    }

    // ---- Text views, columns, queries, sorting, comparison and export -------------------------

    // Slot 11: text of the row at position i of the frame. Bin2Unl's result; -7 no such row;
    // -6 no text buffer.
    int GetFrameRowText(CSString& out, int i) override {
        unsigned length = 0;
        const char* p = m_File.m_Frame.GetAt(length, i);
        if (p == nullptr) {
            return -7;
        }
        return RowToText(p, length, out);
    }
    // Slot 12: one field's text of row. GetStrField's result; -8 when the row is not found.
    int GetFieldText(int row, int column, CSString& out) override {
        unsigned length = 0;
        const char* p = GetRow(row, length);
        if (p == nullptr) {
            return -8;
        }
        const int m = m_Record.GetMaxFieldSize(p, column);
        if (m < 0 || out.ReserveBuffer(m + 1) < 0 || out.GetBuffer() == nullptr) {
            return -6;
        }
        out.GetBuffer()[0] = '\0';
        int r = m_Record.GetStrField(p, column, out.GetBuffer(), m + 1);
        out.ReleaseBuffer(-1);
        return r;
    }
    // Slot 13: fills variant's sort data with every row's column bytes and row reference. The
    // reserve's result (rows); 0 when the sort data already holds every row; -3 no rows. The
    // references go in without a frame row number: once the sorted order is written back, the
    // next read loads its frame in that order.
    int BuildSortData(int column, int variant) override {
        int rows = m_nRowCount;
        if (rows == 0) {
            rows = m_File.m_Frame.m_nRowCount;
        }
        if (rows == 0) {
            return -3;
        }
        if (m_Record.SortSize(variant) == rows) {
            return 0;
        }
        int r = m_Record.ReserveVector(static_cast<unsigned>(rows), static_cast<unsigned>(variant));
        if (r == rows) {
            for (int i = 0; i < rows; ++i) {
                unsigned offset = 0;
                unsigned length = 0;
                const char* p = GetBinField(i, column, offset, length);
                CMapIndex entry;
                GetMapEntry(entry, i);
                entry.m_nRow = -1;
                m_Record.AddSortData(p, static_cast<int>(offset), static_cast<int>(length), i,
                                     entry, variant, &m_Record);
            }
        }
        return r;
    }
    // Slot 18: opens file as this table and takes field column of row (gfUnlGetField's result).
    int FieldFromFile(const char* file, int row, int column, CSString& out, char separator,
                      int n) override {
        Open(file, 1000, 0, true);
        CSString text;
        GetRowText(row, text);
        return gfUnlGetField(out, text.GetText(), column, separator, n);
    }
    void ClearFilter() override { m_Record.ClearFilter(); }  // 19
    // Slot 20: the first row that passes the filter; -1 none.
    int FindFirstMatch() override {
        for (int i = 0;; ++i) {
            unsigned length = 0;
            const char* p = GetRow(i, length);
            if (p == nullptr) {
                return -1;
            }
            if (FilterRow(p) == 0) {
                return i;
            }
        }
    }
    void SetQuery(const char* text, int mode) override { m_Record.SetQuery(text, mode); }  // 46
    int AddQuery(CSString& query, const char* value, int column, char separator) override {
        return m_Record.AddQuery(query, value, column, separator);
    }
    int AddQueryByName(CSString& query, const char* value, const char* name,
                       char separator) override {
        return AddQuery(query, value, FieldByName(name), separator);
    }
    int AddToQuery(const char* value, int column, char separator) override {  // 50
        return m_Record.AddQuery(m_Record.m_strQuery, value, column, separator);
    }
    int GetQuery(CSString& out, int n) override { return m_Record.GetQuery(out, n); }  // 51
    void GetQueryText(CSString& out) override { m_Record.GetQueryText(out); }          // 52
    // Slot 54: the column's place in row's bytes (null when the row cannot be had).
    const char* GetBinField(int row, int column, unsigned& offset, unsigned& length) override {
        unsigned rowLength = 0;
        const char* p = GetRow(row, rowLength);
        return m_Record.GetBinField(p, column, offset, length);
    }
    int GetFieldEditedByName(const char* name, CSString& out, int row) override {  // 55
        return GetFieldEdited(out, row, FieldByName(name));
    }
    // Slot 56: the field as the edit log has it (the code 2 or 5, or 4 for a deleted row), else
    // the row's own field (GetFieldText's result).
    int GetFieldEdited(CSString& out, int row, int column) override {
        int c = GetEditedField(row, column, out);
        if (c <= 0) {
            return GetFieldText(row, column, out);
        }
        return c;
    }
    // Slot 57: the row as edited: row when the edit log gives its text; -7 for a deleted row;
    // otherwise the row's own text (GetRowText's result).
    int GetRowEdited(CSString& out, int row) override {
        int rc = GetEditedRow(row, out);
        if (rc == 4) {
            return -7;
        }
        if (rc < 0 || rc == 1) {
            return GetRowText(row, out);
        }
        return row;
    }
    // Slot 63: field column of every row, as a list separated by separator. The last field
    // result (0 or more when every row gave its field).
    int ColumnToList(int column, CSString& out, char separator) override {
        out.Free();
        CSString text;
        CSString value;
        int c = 0;
        for (int i = 0; c >= 0 && GetRowText(i, text) >= 0; ++i) {
            c = gfUnlGetField(value, text.GetText(), column, separator, kUnlLineEnd);
            gfUnlAddStrItem(out, value.GetText(), separator);
        }
        return c;
    }
    // Slot 64: every row's text, each followed by lineEnd when it is not null or empty. The
    // number of rows.
    int RowsToString(CSString& out, const char* lineEnd) override {
        out.Free();
        CSString text;
        int i = 0;
        for (; GetRowText(i, text) >= 0; ++i) {
            if (lineEnd != nullptr && *lineEnd != '\0') {
                text += lineEnd;
            }
            if (!text.IsEmpty()) {
                out += text;
            }
        }
        return i;
    }
    // Slot 65: field column of every row into the file path, each followed by lineEnd. The last
    // field result; -6 null path or line end; -2 the file does not open or a write fails.
    int ExportColumn(int column, const char* path, const char* lineEnd) override {
        if (path == nullptr || lineEnd == nullptr) {
            return -6;
        }
        FILE* f = win32::OpenFile(path, "wb+");
        if (f == nullptr) {
            return -2;
        }
        CSString text;
        CSString value;
        int b = 0;
        bool written = true;
        for (int i = 0; b >= 0 && GetRowText(i, text) >= 0; ++i) {
            b = gfUnlGetField(value, text.GetText(), column, '|', kUnlLineEnd);
            if (fprintf(f, "%s%s", value.GetText(), lineEnd) < 0) {
                written = false;
                break;
            }
        }
        if (fclose(f) != 0) {
            written = false;
        }
        return written ? b : -2;
    }
    int GetRecordDateFromFile(const char* file, CSTime& out, int a, int b) override {  // 67
        return m_Record.GetRecordDateFromFile(file, out, a, b);
    }
    int GetMaxBinSize(const char* file) override { return m_Record.GetMaxBinSize(file); }  // 68
    int GetMaxStrSize() override { return m_Record.GetMaxStrSize(); }                      // 69
    int CompareRecords(const char* a, const char* b, unsigned* c, unsigned* d) override {
        return m_Record.CompareRecords(a, b, c, d);
    }
    int AddRec2Summ(char* a, const char* b, int c, unsigned* d, int e, int f,
                    const char* g) override {
        return m_Record.AddRec2Summ(a, b, c, d, e, f, g);
    }
    int Format(char* a, int b, const char* c, int d, int e, const char* f, int g, unsigned* h,
               unsigned* i) override {
        return m_Record.Format(a, b, c, d, e, f, g, h, i);
    }
    int Bin2Unl(const char* row, char* out, unsigned& length, unsigned& size,
                char separator) override {
        return m_Record.Bin2Unl(row, out, length, size, separator);
    }
    // Slot 74: text into the record's row buffer.
    int Unl2Buf(const char* text, unsigned& length, unsigned& size, char separator) override {
        return m_Record.Unl2Bin(m_Record.m_pBinBuffer, text, length, size, separator);
    }
    int GetStrField(const char* row, int column, char* out, int size) override {
        return m_Record.GetStrField(row, column, out, size);
    }
    int CheckRow(const void* row, int) override { return row == nullptr ? -6 : 0; }  // 76
    int FilterVectorByHeader() override { return m_Record.FilterVectorByHeader(); }  // 77

    // Slot 81: row's text ('|'). The frame size (callers test for 0 or more), also for a row whose
    // conversion wrote its text and reported a fault; -7 row not found; -8 negative row length;
    // -6 no text buffer; Bin2Unl's negative result when it wrote no text.
    int GetRowText(int row, CSString& out) override {
        const int rowLength = GetRowLength(row);
        unsigned length = rowLength < 0 ? 0u : static_cast<unsigned>(rowLength);
        const char* p = GetRow(row, length);
        if (p == nullptr) {
            return -7;
        }
        if (rowLength < 0) {
            return -8;
        }
        // A record whose conversion reports a fault after writing its text (a call record
        // without its checksum element, a loss record) is still a row of the table: the views
        // built on this one go on past it.
        int r = RowToText(p, length, out);
        return r < 0 && out.IsEmpty() ? r : m_nFrameSize;
    }
    // Slot 82: compiles the record's query text ("" when it has none).
    int ApplyQuery() override { return m_Record.CompileQuery(m_Record.m_strQuery.GetText()); }
    // Slot 85: the record's export of the data file.
    int SwapExport(const char* a1, const char* a2, const char* a3, const char* a4, int n,
                   char separator) override {
        return m_Record.SwapExport(m_File.m_strFullName.GetText(), a1, a2, a4, n, a3, separator,
                                   nullptr);
    }
    void SetRecordFlags(int bits) override { m_Record.m_nFlags |= bits; }     // 86
    void ClearRecordFlags(int bits) override { m_Record.m_nFlags &= ~bits; }  // 87

    // Slot 90: orders the row index by column. The sort variant when the column was sorted
    // before and rebuild is false; else the record's Sort result; negative on failure.
    int SortBy(int column, bool descending, bool rebuild) override {
        m_nSortColumn = -1;  // FindSorted sets it again when it asked for this sort
        ForgetFrameMarks();  // the record writes its sorted order into the index
        int v = m_Record.GetSortedResult(m_Index, column);
        if (v < 0) {
            v = m_Record.MakeSortFilterItem(column);
            if (v < 0) {
                return v;
            }
        } else if (!rebuild) {
            RelinkEdits();
            return v;
        }
        int r = BuildSortData(column, v);
        if (r < 0) {
            return r;
        }
        if (r == 0 && !rebuild) {
            return 0;
        }
        int s = m_Record.Sort(static_cast<unsigned>(v), descending);
        m_Record.GetSortedResult(m_Index, column);
        RelinkEdits();
        return s;
    }
    int FindBySortVariant(const char* value, int column) override {  // 91
        return m_Record.FindBySortVariant(value, column);
    }
    // Slot 92: walks the rows in index order through the record's WriteCompare, posting
    // WM_USER+1 ((rows compared) / 1000, 0) after each. The rows it counted.
    int CompareSorted(const char* a, const char* b, const char* c, unsigned long position,
                      HWND window) override {
        int count = 0;
        for (int i = 0;; ++i) {
            unsigned length = 0;
            const char* p = GetSortedRow(length, i);
            if (p == nullptr) {
                break;
            }
            int r = m_Record.WriteCompare(a, b, c, p, length, position);
            if (r < 0) {
                break;
            }
            if (r != 0) {
                ++count;
            }
            kvtable::Post(window, WM_USER + 1, static_cast<WPARAM>((i + 1) / 1000), 0);
        }
        m_Record.CloseCdrFile();
        return count;
    }
    // Slot 93: reads every record of file that passes query into one frame, orders them by
    // their bytes and compares them (CompareSorted). Posts WM_USER+2 (rows, 0) before keying.
    int CompareFile(const char* file, const char* a, const char* b, const char* c,
                    const char* query, int start, int, HWND window) override {
        int r = CheckFile(file);
        if (r <= 0) {
            return r;
        }
        SetQuery(query, 0);
        r = ApplyQuery();
        if (r < 0) {
            return r;
        }
        r = Open(file, -1, start, false);
        if (r < 0) {
            return r;
        }
        if (m_Record.GetReadStop() < 0) {
            return m_Record.GetReadStop();  // the duplicates of part of the file are not its own
        }
        if (r == 0) {
            return r;
        }
        kvtable::Post(window, WM_USER + 2, static_cast<WPARAM>(r), 0);
        for (int i = 0; i < m_nRowCount; ++i) {
            unsigned length = 0;
            const char* p = GetAt(length, i);
            int k = SetMapEntryKey(p, static_cast<int>(length), i, &m_Record);
            if (k < 0) {
                return k;
            }
        }
        SortMap(false);
        return CompareSorted(a, b, c, 0, window);
    }
    // Slot 96: the row whose column holds value, the index sorted by that column first (once).
    // -2 when the column cannot be searched.
    int FindSorted(const char* value, int column) override {
        int r = -2;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (column != m_nSortColumn) {
                // Ascending whatever order the column was sorted in before: the search gives a
                // position in ascending order.
                int s = SortBy(column, false, true);
                if (s < 0) {
                    return s;
                }
                m_nSortColumn = column;
            }
            r = FindBySortVariant(value, column);
            if (r != -2) {
                return r;
            }
            m_nSortColumn = -1;
        }
        return r;
    }
    int FindRowText(const char* value, int column, CSString& out) override {  // 97
        int r = FindSorted(value, column);
        if (r < 0) {
            return r;
        }
        return GetRowText(r, out);
    }
    int FindRowTextByName(const char* value, const char* name, CSString& out) override {
        int column = FieldByName(name);
        if (column < 0) {
            return column;
        }
        return FindRowText(value, column, out);
    }
    int GetAllColTypes(CSString& out, int) override { return ColTypesInto(out, 4096); }  // 99
    int GetColTypes(CSString& out, int) override { return ColTypesInto(out, 1024); }     // 100
    int GetColNamesTypes(CSString& names, CSString& types) override {                    // 101
        if (names.ReserveBuffer(4096) < 0 || types.ReserveBuffer(1024) < 0 ||
            names.GetBuffer() == nullptr || types.GetBuffer() == nullptr) {
            return -6;
        }
        names.GetBuffer()[0] = '\0';
        types.GetBuffer()[0] = '\0';
        int r = m_Record.GetColTypes(names.GetBuffer(), 4096, types.GetBuffer(), 1024, '|');
        names.ReleaseBuffer(-1);
        types.ReleaseBuffer(-1);
        return r;
    }
    int GetColType(int column) override { return m_Record.GetColType(column); }  // 102
    int GetColCount() override { return m_Record.GetColCount(); }                // 103
    int FieldByName(const char* name) override { return m_Record.FieldByName(name); }
    void SetColNames(const char* names) override { m_Record.SetColNames(names); }  // 105
    void SetColTypes(const char* names, const char* types) override {              // 106
        m_Record.SetColTypes(names, types);
    }
    void SetColTypes(int a, int b) override { m_Record.SetColTypes(a, b); }  // 107
    int SetColType(int type, int column) override { return m_Record.SetColType(type, column); }
    // Slot 109: the column's name into out. column; -7 when the record gives no name.
    int GetColName(CSString& out, int column) override {
        const char* name = m_Record.GetColName(column);
        if (name == nullptr) {
            return -7;
        }
        out = name;
        return column;
    }
    // Slot 110: the first row's text names the columns (nothing when there is no first row).
    void SetColNames() override {
        CSString text;
        if (GetRowText(0, text) >= 0) {
            SetColNames(text.GetText());
        }
    }
    void SetHeaderFile(const char* name) override { m_File.SetHeaderFile(name); }  // 111
    int Header2Tbl(const char* text) override { return m_File.Header2Tbl(text); }  // 113

    // Slot 137: every row's field value as its index entry's number (m_nValue); the entries'
    // other members stay. Values beyond int are held at INT_MIN or INT_MAX. 0.
    int BuildNumericKeys(int column) override {
        CSString text;
        for (int i = 0; i < m_nRowCount; ++i) {
            if (GetFieldText(i, column, text) < 0) {
                continue;
            }
            long long value = 0;
            kvtable::ParseInteger(text.GetText(), value);
            if (value > INT_MAX) {
                value = INT_MAX;
            } else if (value < INT_MIN) {
                value = INT_MIN;
            }
            if (static_cast<unsigned>(i) < m_Index.m_entries.m_nCount) {
                m_Index.m_entries.GetAt(static_cast<unsigned>(i)).m_nValue =
                    static_cast<int>(value);
            }
        }
        return 0;
    }
    // Slot 143: the 64-bit sum of a numeric column, as edited. A value that does not fit 64 bits
    // adds nothing; the sum is held at the 64-bit limits. 0 for an empty table.
    long long SumColumn(int column) override {
        long long sum = 0;
        CSString text;
        for (int i = 0; i < m_nRowCount; ++i) {
            GetFieldEdited(text, i, column);
            long long value = 0;
            if (!kvtable::ParseInteger(text.GetText(), value)) {
                continue;
            }
            if (__builtin_add_overflow(sum, value, &sum)) {
                sum = value > 0 ? LLONG_MAX : LLONG_MIN;
            }
        }
        return sum;
    }
    int MakeDefHeaderFileName(const char* name) override {  // 171
        return m_File.MakeDefHeaderFileName(name);
    }
    int MakeDefHeaderFileName(const char* folder, const char* name) override {  // 172
        return m_File.MakeDefHeaderFileName(folder, name);
    }
    int MakeDefHeaderFileName(int a, int b) override { return m_File.MakeDefHeaderFileName(a, b); }

    // ---- Edit log and rewriting ---------------------------------------------------------------

    int GetUndoIndexEntry(CUndoIndex& out, int i) override { return GetUndoEntry(out, i); }  // 61
    int ImportFileRowIndex(const CUndoTbl& source) override {                                // 78
        return m_File.m_Undo.ImportFileRowIndex(source);
    }
    void SetHeaderFileName(const char* name) override { m_File.m_Undo.m_strSourceName = name; }
    void GetHeaderFileName(CSString& out) override {  // 80
        if (&out != &m_File.m_Undo.m_strSourceName) {
            out = m_File.m_Undo.m_strSourceName;
        }
    }
    // Slot 83: the record's pass over source, this table passed as its owner.
    int Swap(const char* source, const char* target, const char* mode, int& count, int a, int b,
             HWND window) override {
        return m_Record.Swap(source, target, mode, count, a, b, reinterpret_cast<intptr_t>(this), 0,
                             window);
    }
    int SwapNew(const char* source, const char* target, const char*, int& count, int a, int b,
                int c, int d, HWND window) override {  // 84
        return m_Record.Swap(source, target, "wb+", count, a, b, c, d, window);
    }

    // Slot 126: every row, read through the frames, written to target ("wb+"). The rows written;
    // -2 when a write fails; -9 when target is the data file the frames are read from; -3 when a
    // row of the index cannot be read (the data file changed since it was read).
    int WriteAllRows(const char* target) override {
        if (kvtable::SameFile<R>(target, m_File.m_strFullName.GetText())) {
            return -9;
        }
        int count = 0;
        unsigned long position = 0;
        for (int i = 0;; ++i) {
            unsigned length = 0;
            const char* p = GetRow(i, length);
            if (p == nullptr) {
                break;
            }
            if (!WriteRow(target, "wb+", p, length, position)) {
                m_Record.CloseCdrFile();
                return -2;
            }
            ++count;
        }
        if (m_Record.CloseCdrFile() != 0) {
            return -2;
        }
        return count < m_nRowCount ? -3 : count;
    }
    // Slot 127: the records of source in row-index order, appended to target with mode; posts
    // WM_USER+1 (position / 1000, rows copied) after each. Rows appended in memory (no record in
    // the file) are written from the frame when it holds them. The rows copied; -6 no row
    // buffer; -2 a write fails; -9 target is source; a record of the index that does not read
    // ends the copy with the read's result or stop (-3 when the file ends before it).
    int CopyRowsInMapOrder(const char* source, const char* target, const char* mode,
                           HWND window) override {
        if (kvtable::SameFile<R>(source, target)) {
            return -9;
        }
        if (m_Record.AllocBinBuffer(source, 0) < 1) {
            return -6;
        }
        int count = 0;
        unsigned long written = 0;
        for (unsigned i = 0; i < m_Index.m_entries.m_nCount; ++i) {
            const CMapIndex& entry = m_Index.m_entries.GetAt(i);
            if (entry.m_dwOffset == 0xffffffffu) {
                break;
            }
            const char* data = nullptr;
            unsigned length = 0;
            if (entry.m_nOrdinal < 0) {
                data = GetSortedRow(length, static_cast<int>(i));
                if (data == nullptr) {
                    continue;
                }
            } else {
                unsigned long offset = entry.m_dwOffset;
                int r = m_Record.ReadBuffer(source, m_Record.m_pBinBuffer,
                                            m_Record.m_nBinBufferSize, offset, false, "rb");
                if (r <= 0) {
                    const int stop = m_Record.ReadEnd(r);
                    m_Record.CloseCdrFile();
                    return stop < 0 ? stop : -3;
                }
                data = m_Record.m_pBinBuffer;
                length = static_cast<unsigned>(r);
            }
            if (!WriteRow(target, mode, data, length, written)) {
                m_Record.CloseCdrFile();
                return -2;
            }
            ++count;
            kvtable::Post(window, WM_USER + 1, static_cast<WPARAM>(i / 1000), count);
        }
        return m_Record.CloseCdrFile() == 0 ? count : -2;
    }
    // Slot 128: the data file rewritten from its backup in row-index order. A data file that
    // does not read to its end is left alone, and so is its backup: the read's result or stop.
    int RewriteSorted(int, const char* mode, HWND window) override {
        CSString backup;
        int r = ReadsWhole(m_File.m_strFullName.GetText());
        if (r < 0) {
            return r;
        }
        r = m_File.BackUpFile1(m_File.m_strFullName.GetText(), "Old", nullptr, backup);
        if (r < 0) {
            return r;
        }
        return CopyRowsInMapOrder(backup.GetText(), m_File.m_strFullName.GetText(), mode, window);
    }
    // Slot 129: the records of source that pass query (the record's query when null) appended to
    // target. Swap's result (negative when source does not end cleanly); -2 when a write fails;
    // -9 target is source; a refused query's result (-6, -8). Nothing is opened on a refusal.
    int FilterToFile(const char* source, const char* target, const char* query, int n,
                     HWND window) override {
        if (kvtable::SameFile<R>(source, target)) {
            return -9;
        }
        int r = CompileFilter(query);
        if (r < 0) {
            return r;
        }
        int count = 0;
        r = Swap(source, target, "ab+", count, 0, n, window);
        m_Record.ClearFilter();
        return r == -1 ? -2 : r;
    }
    // Slot 130: the data file filtered by query, from a complete backup; the data file is
    // deleted only once the backup is whole. A refused query, or a data file that does not read
    // to its end, leaves the data file and its backup alone: the query's or the read's result.
    int FilterInPlace(const char* query, int n, HWND window) override {
        CSString backup;
        const CSString full(m_File.m_strFullName);
        int r = CompileFilter(query);
        m_Record.ClearFilter();
        if (r >= 0) {
            r = ReadsWhole(full.GetText());
        }
        if (r < 0) {
            return r;
        }
        r = m_File.BackUpFile1(full.GetText(), "Old", nullptr, backup);
        if (r < 0) {
            return r;
        }
        // The filtered copy starts an empty data file, which stays when no record passes.
        if (!DeleteFileA(full.GetText())) {
            return -2;
        }
        FILE* created = win32::OpenFile(full.GetText(), "wb");
        if (created == nullptr || fclose(created) != 0) {
            return -2;
        }
        r = FilterToFile(backup.GetText(), full.GetText(), query, n, window);
        m_Record.ClearFilter();
        return r;
    }
    int FilterInPlaceByQuery(int n, HWND window) override {  // 131
        const CSString query(m_Record.m_strQuery);
        return FilterInPlace(query.GetText(), n, window);
    }
    int AppendRowsTo(const char* target) override {  // 132
        return CopyRowsInMapOrder(m_File.m_strFullName.GetText(), target, "ab+", nullptr);
    }
    int WriteRowsTo(const char* target) override {  // 133
        return CopyRowsInMapOrder(m_File.m_strFullName.GetText(), target, "wb+", nullptr);
    }
    // Slot 134: backs the data file up ("Old") and rewrites it from the backup with the edits. A
    // data file that does not read to its end is left alone, and so is its backup: the read's
    // result or stop.
    int SaveEdits(int, HWND window) override {
        CSString backup;
        int r = ReadsWhole(m_File.m_strFullName.GetText());
        if (r < 0) {
            return r;
        }
        r = m_File.BackUpFile1(m_File.m_strFullName.GetText(), "Old", nullptr, backup);
        if (r < 0) {
            return r;
        }
        m_File.m_Undo.m_strSourceName = backup;
        const CSString full(m_File.m_strFullName);
        return ApplyEdits(full.GetText(), window);
    }
    // Slot 135: one pass over the source file (the edit log's source name) into target ("wb+",
    // created even when nothing is written). Each source record is matched to its edit by its
    // file ordinal: unchanged and unedited records are written as read, a deleted one is left
    // out, an edited one is replaced by its converted text, an inserted text goes before its
    // record; edits of rows past the file's records (appended rows) are written after the last
    // one, in row order. Posts WM_USER+1 ((i + 1) / 1000, i + 1) after each source record, except
    // one whose edited text does not convert. The source records read; kTableEditNotApplied when
    // the pass completed but an edit could not be applied (its source record is then written
    // unchanged); -6 no row buffer; -10 no source name; -2 the source does not open or a write
    // fails (the target is then left alone or incomplete); -9 target is the source; the read's
    // result or stop when a source record does not read (the target is then incomplete).
    int ApplyEdits(const char* target, HWND window) override {
        const CSString source(m_File.m_Undo.m_strSourceName);
        if (kvtable::SameFile<R>(source.GetText(), target)) {
            return -9;
        }
        if (m_Record.AllocBinBuffer(m_File.m_strFullName.GetText(), 0) <= 0) {
            return -6;
        }
        // The target is created anew below: a source that cannot be read must not empty it.
        if (source.IsEmpty()) {
            return -10;
        }
        FILE* readable = win32::OpenFile(source.GetText(), "rb");
        if (readable == nullptr) {
            return -2;
        }
        fclose(readable);
        SortUndo();
        // The latest edit of every ordinal (the one whose text came last).
        auto& log = m_File.m_Undo.m_Index;
        const unsigned logCount = log.m_nCount < log.m_nAllocated ? log.m_nCount : log.m_nAllocated;
        std::map<int, unsigned> edits;
        for (unsigned k = 0; k < logCount; ++k) {
            const CMapIndex& e = log.m_pItems[k];
            if (e.m_nState == 1) {
                continue;
            }
            auto it = edits.find(e.m_nOrdinal);
            if (it == edits.end() || log.m_pItems[it->second].m_nRow < e.m_nRow) {
                edits[e.m_nOrdinal] = k;
            }
        }
        bool notApplied = false;
        unsigned long written = 0;
        // The target is created even when nothing is written to it (every row deleted).
        if (m_Record.OpenCdrFileW(target, "wb+") < 0) {
            m_Record.CloseCdrFile();
            return -2;
        }
        std::vector<char> converted;
        CSString text;
        unsigned long position = 0;
        int i = 0;
        int length = 0;
        bool failed = false;
        while (!failed && (length = m_Record.ReadBuffer(source.GetText(), m_Record.m_pBinBuffer,
                                                        m_Record.m_nBinBufferSize, position, true,
                                                        "rb")) > 0) {
            const char* row = m_Record.m_pBinBuffer;
            const unsigned rowLength = static_cast<unsigned>(length);
            auto it = edits.find(i);
            bool post = true;
            if (it == edits.end()) {
                failed = !WriteRow(target, "wb+", row, rowLength, written);
            } else {
                const CMapIndex& e = log.m_pItems[it->second];
                edits.erase(it);
                if (e.m_nState == 2 || e.m_nState == 5) {
                    int n = GetUndoRowText(text, e.m_nRow) > 0 ? ConvertText(text, converted) : 0;
                    if (n > 0) {
                        failed = !WriteRow(target, "wb+", converted.data(),
                                           static_cast<unsigned>(n), written);
                        if (!failed && e.m_nState == 5) {
                            failed = !WriteRow(target, "wb+", row, rowLength, written);
                        }
                    } else {
                        // Missing or unconvertible text: the record stays as it was.
                        notApplied = true;
                        post = !text.IsEmpty() ? false : post;
                        failed = !WriteRow(target, "wb+", row, rowLength, written);
                    }
                }
                // Any other code (4, deleted): nothing is written.
            }
            ++i;
            if (post && !failed) {
                kvtable::Post(window, WM_USER + 1, static_cast<WPARAM>(i / 1000), i);
            }
        }
        const int readEnd = failed ? 0 : m_Record.ReadEnd(length);
        failed = failed || readEnd < 0;
        // Edits that no source record matched: rows appended after the file's records.
        std::vector<unsigned> rest;
        for (const auto& left : edits) {
            rest.push_back(left.second);
        }
        std::stable_sort(rest.begin(), rest.end(), [&log](unsigned a, unsigned b) {
            return log.m_pItems[a].m_nValue < log.m_pItems[b].m_nValue;
        });
        for (size_t k = 0; !failed && k < rest.size(); ++k) {
            const CMapIndex& e = log.m_pItems[rest[k]];
            if (e.m_nState != 2 && e.m_nState != 5) {
                continue;
            }
            int n = GetUndoRowText(text, e.m_nRow) > 0 ? ConvertText(text, converted) : 0;
            if (n <= 0) {
                notApplied = true;
                continue;
            }
            failed = !WriteRow(target, "wb+", converted.data(), static_cast<unsigned>(n), written);
        }
        if (m_Record.CloseCdrFile() != 0 || failed) {
            return readEnd < 0 ? readEnd : -2;
        }
        return notApplied ? kTableEditNotApplied : i;
    }
    // Slot 136: every record of source to target ("wb+"); in those that pass the filter the
    // column is set to value (a type-2 column through ReplaceDate). A record whose text cannot be
    // made, changed or converted back is copied unchanged. Posts WM_USER+1 (changed / 1000,
    // changed) after each changed record. The records changed; -6 no row buffer; -8 no such
    // column; -2 a write fails; -9 target is source; the read's result or stop when a source
    // record does not read.
    int SetColumnValue(const char* source, const char* target, const char* value, int column,
                       int (*dateFunction)(CSString&, const char*), HWND window) override {
        if (kvtable::SameFile<R>(source, target)) {
            return -9;
        }
        if (m_Record.AllocBinBuffer(source, 0) < 1) {
            return -6;
        }
        if (column < 0 || column >= m_Record.GetColCount()) {
            return -8;
        }
        const int type = m_Record.GetColType(column);
        CSString text;
        CSString field;
        std::vector<char> converted;
        int count = 0;
        unsigned long position = 0;
        unsigned long written = 0;
        int length = 0;
        bool failed = false;
        while (!failed && (length = m_Record.ReadBuffer(source, m_Record.m_pBinBuffer,
                                                        m_Record.m_nBinBufferSize, position, true,
                                                        "rb")) > 0) {
            const char* row = m_Record.m_pBinBuffer;
            const unsigned rowLength = static_cast<unsigned>(length);
            int n = 0;
            if (FilterBuf(nullptr, -1) == 0 && RowToText(row, rowLength, text) >= 0) {
                int r = 0;
                if (type == 2) {
                    r = gfUnlGetField(field, text.GetText(), column, '|', kUnlLineEnd);
                    if (r >= 0) {
                        r = m_File.ReplaceDate(field, value, dateFunction);
                    }
                } else {
                    r = field.Assign(value) < 0 ? -11 : 0;
                }
                if (r >= 0 && gfUnlSetField(text, field.GetText(), column, '|') >= 0) {
                    n = ConvertText(text, converted);
                }
            }
            if (n > 0) {
                failed =
                    !WriteRow(target, "wb+", converted.data(), static_cast<unsigned>(n), written);
                if (!failed) {
                    ++count;
                    kvtable::Post(window, WM_USER + 1, static_cast<WPARAM>(count / 1000), count);
                }
            } else {
                failed = !WriteRow(target, "wb+", row, rowLength, written);
            }
        }
        const int readEnd = failed ? 0 : m_Record.ReadEnd(length);
        if (m_Record.CloseCdrFile() != 0 || failed) {
            return -2;
        }
        return readEnd < 0 ? readEnd : count;
    }
    // Slot 138: appends a row given as text to the frame and the index. Its row number; the
    // buffer's or the frame's negative result. The row takes an ordinal that no file record has.
    int AppendRowText(const char* text) override {
        int r = m_Record.AllocBinBuffer(m_File.m_strFullName.GetText(), 0);
        if (r < 0) {
            return r;
        }
        int length = TextToBuffer(text);
        if (length < 0) {
            return length;
        }
        r = AddTail(m_Record.m_pBinBuffer, length, 0);
        if (r <= 0) {
            return r;
        }
        CMapIndex entry;
        entry.m_dwOffset = 0;
        entry.m_nLength = length;
        entry.m_nRow = m_File.m_Frame.m_nFirstRow + r - 1;
        entry.m_nOrdinal = AppendedOrdinal(m_nRowCount);
        entry.m_nState = 1;
        AppendMapEntry(entry);
        ++m_nRowCount;
        if (m_nFrameSize < r - 1) {
            m_nFrameSize = r;
        }
        return r - 1;
    }
    int InsertRowText(const char* text, int i) override {  // 139
        int r = m_Record.AllocBinBuffer(m_File.m_strFullName.GetText(), 0);
        if (r < 0) {
            return r;
        }
        int length = TextToBuffer(text);
        return length < 0 ? length : Insert(m_Record.m_pBinBuffer, i, length, 0);
    }
    int ReplaceRowText(const char* text, int i) override {  // 140
        int r = m_Record.AllocBinBuffer(m_File.m_strFullName.GetText(), 0);
        if (r < 0) {
            return r;
        }
        int length = TextToBuffer(text);
        return length < 0 ? length : ReplaceRow(m_Record.m_pBinBuffer, i, length);
    }
    // Slot 141: field column of the frame's row i set to value. -6 no such row.
    int SetFrameField(const char* value, int i, int column) override {
        int r = m_Record.AllocBinBuffer(m_File.m_strFullName.GetText(), 0);
        if (r < 0) {
            return r;
        }
        unsigned length = 0;
        const char* p = GetAt(length, i);
        if (p == nullptr) {
            return -6;
        }
        int c =
            m_Record.SetStrField(m_Record.m_pBinBuffer, p, column, value, static_cast<int>(length));
        if (c < 0) {
            return c;
        }
        return ReplaceRow(m_Record.m_pBinBuffer, i, c);
    }
    int DeleteRow(int i) override { return Delete(i); }  // 142
    int BackUpFile1(const char* file, const char* suffix, const char* name,
                    CSString& out) override {  // 144
        return m_File.BackUpFile1(file, suffix, name, out);
    }
    int BackUpFile2(const char* file, const char* suffix, bool keep) override {  // 145
        return m_File.BackUpFile2(file, suffix, keep);
    }
    // Slot 146: one field of row edited in the edit log.
    int SetField(const char* value, int row, int column) override {
        CSString text;
        int r = GetRowEdited(text, row);
        if (r >= 0) {
            r = gfUnlSetField(text, value, column, '|');
        }
        if (r >= 0) {
            r = AddEditedRow(text.GetText(), row);
        }
        return r;
    }
    // Slots 147 to 150: the edit log records row's change; the edit keeps the file ordinal of the
    // record that is row now, so a later sort or a filtered index cannot move it to another
    // record. The entry's position, or negative.
    int AddInsertedRow(const char* text, int row) override {
        return CaptureOrdinal(m_File.m_Undo.AddInsertedRow(text, row), row);
    }
    int AddEditedRow(const char* text, int row) override {
        return CaptureOrdinal(m_File.m_Undo.AddEditedRow(text, row), row);
    }
    int LogDeletedRow(int row) override { return AddDeletedRow(nullptr, row); }
    int AddDeletedRow(const char* text, int row) override {
        return CaptureOrdinal(m_File.m_Undo.AddDeletedRow(text, row), row);
    }
    int AppendUndoIndex(const CUndoIndex& entry) override {  // 151
        AppendUndoEntry(entry);
        return 0;
    }
    int InitUndo(int n) override {  // 152
        m_File.m_Undo.m_nCount = n;
        m_File.m_Undo.m_Frame.Init(1, n, 0);
        return 0;
    }
    const char* GetHeaderFile() override { return m_File.m_Undo.m_strSourceName.GetText(); }
    // Slot 154: position of row's entry in the edit log: its latest edit when it has one (the
    // one whose text came last), else its first unchanged entry; -7 none. Independent of order.
    int FindUndoIndex(int row) override { return m_File.m_Undo.FindEntry(row); }
    void SortUndo() override { m_File.m_Undo.Sort(); }  // 155
    void ClearUndo() override {                         // 156
        m_File.m_Undo.m_Frame.Free();
        m_File.m_Undo.m_Index.RemoveAll();
        m_File.m_Undo.ForgetKeys();
        m_File.m_Undo.m_nCount = 0;
    }
    int ReserveUndoIndex(int n) override {  // 159
        int r = kvtable::ReserveColumn(m_File.m_Undo.m_Index, n);
        m_File.m_Undo.ForgetKeys();
        return r;
    }
    int GetUndoEntry(CUndoIndex& out, int i) override {  // 160
        if (i < 0 || static_cast<unsigned>(i) >= m_File.m_Undo.m_Index.m_nCount) {
            return -7;
        }
        kvtable::CopyEntry(out, m_File.m_Undo.m_Index.GetAt(static_cast<unsigned>(i)));
        return i;
    }
    // Slot 161: the edit log's frame row i, byte for byte. Its length; -7 none (out emptied).
    int GetUndoRowText(CSString& out, int i) override {
        unsigned length = 0;
        const char* p = m_File.m_Undo.m_Frame.GetAt(length, i);
        if (p == nullptr) {
            out.Free();
            return -7;
        }
        out.PartialCopy(p, static_cast<int>(length));
        return static_cast<int>(length);
    }
    int GetEditedRow(int row, CSString& out) override {  // 162
        return m_File.GetEditedRow(row, m_nFrameSize, m_nFrame, out);
    }
    int GetEditedField(int row, int column, CSString& out) override {  // 163
        return m_File.GetEditedField(row, column, m_nFrameSize, m_nFrame, out);
    }
    int GetUndoField(CSString& out, int a, int b, int& n) override {  // 164
        return m_File.m_Undo.GetField(out, a, b, n);
    }
    int GetFieldForApply(CSString& out, int a, int b, int& n) override {  // 165
        return m_File.m_Undo.GetFieldForApply(out, a, b, n);
    }
    int SetRowApplied(int a, int b) override { return m_File.m_Undo.SetRowApplied(a, b); }
    void CopyUndoTo(CUndoTbl& target) override {  // 167
        if (&target != &m_File.m_Undo) {
            target = m_File.m_Undo;
        }
    }
    int SetUndoOrdinal(int i, int ordinal) override {  // 170
        if (i < 0 || static_cast<unsigned>(i) >= m_File.m_Undo.m_Index.m_nCount) {
            return -7;
        }
        m_File.m_Undo.m_Index.GetAt(static_cast<unsigned>(i)).m_nOrdinal = ordinal;
        return 0;
    }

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
        ForgetFrameMarks();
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

    // ---- Helpers (not operations of the interface) --------------------------------------------

    // Why the last load or pass stopped reading: the record's GetReadStop (0 at a clean end).
    int GetReadStop() const { return m_Record.GetReadStop(); }

    // A row appended in memory has no record in the file: its ordinal is negative, -1 - row.
    static int AppendedOrdinal(int row) { return -1 - row; }

  private:
    // row's bytes as a text row ('|') in out, reserved for the record's longest text.
    int RowToText(const char* row, unsigned length, CSString& out) {
        const int max = m_Record.GetMaxStrSize();
        if (max < 0 || out.ReserveBuffer(max) < 0 || out.GetBuffer() == nullptr) {
            return -6;
        }
        out.GetBuffer()[0] = '\0';
        unsigned size = static_cast<unsigned>(max) + 1;
        int r = m_Record.Bin2Unl(row, out.GetBuffer(), length, size, '|');
        out.ReleaseBuffer(-1);
        return r;
    }
    int ColTypesInto(CSString& out, int size) {
        if (out.ReserveBuffer(size) < 0 || out.GetBuffer() == nullptr) {
            return -6;
        }
        out.GetBuffer()[0] = '\0';
        int r = m_Record.GetColTypes(out.GetBuffer(), size, '|');
        out.ReleaseBuffer(-1);
        return r;
    }
    // text converted into a buffer of its own (the row buffer keeps the source record). The
    // converted length; 0 or negative when it does not convert.
    int ConvertText(const CSString& text, std::vector<char>& out) {
        size_t size = static_cast<size_t>(text.GetLength()) + 16;
        if (size < m_Record.m_nBinBufferSize + 1u) {
            size = m_Record.m_nBinBufferSize + 1u;
        }
        out.assign(size, '\0');
        unsigned room = static_cast<unsigned>(size - 1);
        unsigned length = 0;
        return m_Record.Unl2Bin(out.data(), text.GetText(), room, length, '|');
    }
    // text converted into the record's row buffer (which the record may grow). Its length.
    int TextToBuffer(const char* text) {
        if (text == nullptr) {
            return -6;
        }
        unsigned room = m_Record.m_nBinBufferSize;
        unsigned length = 0;
        return m_Record.Unl2Bin(m_Record.m_pBinBuffer, text, room, length, '|');
    }
    // The record's query becomes query (kept when null) and is compiled. CompileQuery's result.
    int CompileFilter(const char* query) {
        if (query != nullptr) {
            CSString copy(query);  // query may be the record's own text
            m_Record.SetQuery(copy.GetText(), 0);
        }
        return m_Record.CompileQuery(m_Record.m_strQuery.GetText());
    }
    // Reads every record of file, so that a pass that rewrites it in place starts only on a file
    // that reads to its end. 0; the read's result or stop; -6 no row buffer.
    int ReadsWhole(const char* file) {
        if (m_Record.AllocBinBuffer(file, 0) < 1) {
            return -6;
        }
        unsigned long position = 0;
        int length = 0;
        while ((length = m_Record.ReadBuffer(file, m_Record.m_pBinBuffer, m_Record.m_nBinBufferSize,
                                             position, true, "rb")) > 0) {
        }
        m_Record.CloseCdrFile();
        return m_Record.ReadEnd(length);
    }
    // One record of a rewrite pass; false when the write failed.
    bool WriteRow(const char* target, const char* mode, const char* data, unsigned length,
                  unsigned long& position) {
        int r = m_Record.Write(target, mode, data, length, position);
        return r > 0 || (r == 0 && length == 0);
    }
    void AppendUndoEntry(const CMapIndex& entry) {
        auto& log = m_File.m_Undo.m_Index;
        if (log.SetSize(log.m_nCount + 1) > 0) {
            typename std::remove_reference<decltype(log.GetAt(0))>::type copy(entry);
            log.SetAt(log.m_nCount, copy);
        }
    }
    // Gives the edit at position r the file ordinal of the record that is row now.
    int CaptureOrdinal(int r, int row) {
        if (r < 0) {
            return r;
        }
        int ordinal = AppendedOrdinal(row);
        if (row >= 0 && static_cast<unsigned>(row) < m_Index.m_entries.m_nCount) {
            ordinal = m_Index.m_entries.GetAt(static_cast<unsigned>(row)).m_nOrdinal;
        }
        SetUndoOrdinal(r, ordinal);
        return r;
    }
    // After the index was reordered: every edit's row number becomes the present row of the
    // record it was made on (found by its ordinal), so the edited views and later edits of a
    // row find that record's edit.
    void RelinkEdits() {
        auto& log = m_File.m_Undo.m_Index;
        const unsigned logCount = log.m_nCount < log.m_nAllocated ? log.m_nCount : log.m_nAllocated;
        bool any = false;
        for (unsigned k = 0; k < logCount && !any; ++k) {
            any = log.m_pItems[k].m_nState != 1;
        }
        if (!any) {
            return;
        }
        std::unordered_map<int, int> rowOf;
        const CSClassVector<CMapIndex>& v = m_Index.m_entries;
        const unsigned count = v.m_nCount < v.m_nAllocated ? v.m_nCount : v.m_nAllocated;
        for (unsigned j = 0; j < count; ++j) {
            rowOf[v.m_pItems[j].m_nOrdinal] = static_cast<int>(j);
        }
        for (unsigned k = 0; k < logCount; ++k) {
            CMapIndex& e = log.m_pItems[k];
            if (e.m_nState == 1) {
                continue;
            }
            auto it = rowOf.find(e.m_nOrdinal);
            if (it != rowOf.end()) {
                e.m_nValue = it->second;
            }
        }
        m_File.m_Undo.ForgetKeys();  // the edits' row numbers changed in place
    }
    // Entries outside [from, to) are not in the frame. Only the entries that can hold another
    // row number are visited: those of the frame marked before (and the one after it, which a
    // load that stopped may have numbered) and those added at the end since; all of them when
    // the index was changed otherwise since the last marking.
    void MarkOutsideFrame(int from, int to) {
        CSClassVector<CMapIndex>& v = m_Index.m_entries;
        const unsigned count = v.m_nCount < v.m_nAllocated ? v.m_nCount : v.m_nAllocated;
        auto mark = [&](unsigned begin, unsigned end) {
            for (unsigned j = begin; j < end && j < count; ++j) {
                if (static_cast<int>(j) < from || static_cast<int>(j) >= to) {
                    v.m_pItems[j].m_nRow = -1;
                }
            }
        };
        if (!m_bFrameMarksKnown || m_nMarkedCount > count) {
            mark(0, count);
        } else {
            mark(static_cast<unsigned>(m_nMarkedFrom), static_cast<unsigned>(m_nMarkedTo) + 1);
            mark(static_cast<unsigned>(from), static_cast<unsigned>(to) + 1);
            mark(m_nMarkedCount, count);
        }
        m_nMarkedFrom = from < 0 ? 0 : from;
        m_nMarkedTo = to < m_nMarkedFrom ? m_nMarkedFrom : to;
        m_nMarkedCount = count;
        m_bFrameMarksKnown = true;
    }
    // The index was changed in place, reordered or refilled: the next marking visits every entry.
    void ForgetFrameMarks() { m_bFrameMarksKnown = false; }
    // The sort data of every column belongs to the index it was built from.
    void DropSortData() {
        auto& columns = m_Record.m_FilterColumns;
        for (unsigned k = 0; k < columns.m_nCount && k < columns.m_nAllocated; ++k) {
            if (columns.m_pItems[k] != nullptr) {
                columns.m_pItems[k]->SetSortCount(0);
            }
        }
    }

  public:
    // The last frame marking: the entries of the row index below m_nMarkedCount outside
    // [m_nMarkedFrom, m_nMarkedTo] hold row number -1 (while m_bFrameMarksKnown holds).
    int m_nMarkedFrom = 0;
    int m_nMarkedTo = 0;
    unsigned m_nMarkedCount = 0;
    bool m_bFrameMarksKnown = false;
};
