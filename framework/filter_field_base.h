// CFilterFieldBase: the interface through which a record reaches the filter and sort object of one
// of its columns. Every default returns 0 or does nothing; the column filter classes implement it.
// The slot order is the contract between the record and its column filters.
#pragma once

#include "framework/base_class.h"
#include "framework/export.h"

class CHeaderItem;
class CSString;
class CMapIndex;
class CRecordBase;
template <class X>
class CMapColumn;

class FRAMEWORK_API CFilterFieldBase : public CBaseClass {
  public:
    int m_nColumn = -1;  // the record column the object serves; set by the record

    CFilterFieldBase() {}
    ~CFilterFieldBase() override {}

    // Slot 4: 0 keeps the raw column value, 1 drops it.
    virtual int Reject(const void* /*value*/, unsigned /*a*/, unsigned /*b*/) { return 0; }
    // Slot 5: sets the filter from a filter text.
    virtual int SetFilter(const char* /*text*/) { return 0; }
    virtual void Reserved6(int) {}
    // Slot 7: out becomes a copy of the column header.
    virtual void GetHeader(CHeaderItem& /*out*/) {}
    // Slot 8: the filter as SQL text.
    virtual int GetQuery(CSString& /*out*/) { return 0; }
    // Slot 9: entry index of the sort data takes the row reference and the row's value.
    virtual int SetSortData(const char* /*rec*/, int /*offset*/, int /*length*/, int /*index*/,
                            const CMapIndex& /*row*/, CRecordBase* /*compare*/) {
        return 0;
    }
    virtual int GetSortLength(unsigned) { return 0; }
    virtual int GetSortOrdinal(unsigned) { return 0; }
    virtual int GetSortOffset(unsigned) { return 0; }
    virtual int File2Type(const char* /*rec*/, int /*offset*/, int /*length*/, void* /*spare*/) {
        return 0;
    }
    // Slot 14: the index-th filter text SetFilter was given (in the order given) into out; -7
    // past the last. Lets a record rebuild the same filter on fresh objects.
    virtual int GetFilterText(int /*index*/, CSString& /*out*/) { return -7; }
    virtual int Reserved15(int, int) { return 0; }
    virtual void SetStrLen(unsigned, unsigned) {}
    virtual int GetValue(void* /*out*/) { return 0; }
    // Slot 18: removes all conditions and sort entries.
    virtual void Clear() {}
    // Slot 19: sorts the sort entries.
    virtual int Sort(bool /*stable*/) { return 0; }
    // Slot 20: index of the sort entry whose value equals the value read from text.
    virtual int Find(const char* /*text*/) { return 0; }
    virtual int GetSortCount() { return 0; }
    virtual int GetFilterCount() { return 0; }
    virtual void ReserveSort(int) {}
    virtual int SetSortCount(int) { return 0; }
    // Slot 25: reverses the order of the sort entries (a stable descending sort is a reversal, a
    // stable ascending sort and a reversal, so that equal values keep their order). 0.
    virtual int ReverseSort() { return 0; }
    // Slot 26: the sort entries' row references, in their order, into out.
    virtual void GetSortedResult(CMapColumn<CMapIndex>& /*out*/) {}
    virtual int WriteSortIndex(const char* /*path*/) { return 0; }
    virtual int File2Str(char* /*out*/, const char* /*rec*/, int, int, int) { return 0; }
    // Slot 29: a file-name key made from the raw value (only date columns make one).
    virtual int FileNameByField(char* /*out*/, unsigned /*size*/, const unsigned char* /*rec*/) {
        return 0;
    }
    virtual int Bin2Type(const void*, int) { return 0; }
    virtual int AddValue(const void*, int) { return 0; }
    virtual int Type2Bin(void*, int) { return 0; }
    virtual bool IsGreater(const void*) { return false; }
    virtual bool IsLess(const void*) { return false; }
    virtual bool IsEqual(const void*) { return false; }
    virtual bool IsGreaterEqual(const void*) { return false; }
    virtual bool IsLessEqual(const void*) { return false; }
    virtual int Subtract(const void*) { return 0; }
    virtual int Reserved39(int) { return 0; }
    virtual int Reserved40(int) { return 0; }
    virtual int Reserved41(int) { return 0; }
};
