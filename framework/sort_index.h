// Sort entries: CSortIndex<T>, a row reference joined to a copy of one column value held in a
// field of the column's class T, and CMapColumn<CSortIndex<T> >, the column of such entries that
// is filled row by row, sorted, searched and handed back as a row order.
//
// An entry's field carries the column's type code and parameters (the mask and shift of a bit
// column, the byte count of a narrow number) but never the column name: entries are moved and
// block-copied by the vector and the merge sort, so they own nothing while they are sorted.
//
// Slots of CSortIndex<T> (those of CMapIndex): 0/1 destructor, 2 Init, 3 Free, 4 Reset, 5 SetKey,
// 6 GetKeyText.
#pragma once

#include "framework/export.h"
#include "framework/filter_traits.h"
#include "framework/map_index.h"
#include "framework/merge_sort.h"
#include "framework/vector.h"

template <class T>
class FRAMEWORK_API CSortIndex : public CMapIndex {
  public:
    using Traits = FilterTraits<T>;

    T m_fieldValue;

    CSortIndex() {}
    // A search key read from text by the class's own rule (a null text leaves the zero value).
    explicit CSortIndex(const char* text) { Traits::MakeKey(m_fieldValue, text); }
    CSortIndex(const CSortIndex& other) : CMapIndex(other), m_fieldValue(other.m_fieldValue) {}
    CSortIndex& operator=(const CSortIndex& other) {
        if (&other == this) {
            return *this;
        }
        CopyMembers(other);
        m_fieldValue = other.m_fieldValue;
        return *this;
    }
    ~CSortIndex() override {}

    // Slot 3: the field's name and text go; the row reference and the value stay.
    int Free() override {
        m_fieldValue.Free();
        return 0;
    }
    // Slot 5: the compare object, then the value read from the key; the key pointer and length
    // stay those of the row reference. The reading's result (-6 for a null key).
    int SetKey(const char* key, int offset, int length, CRecordBase* compare) override {
        m_pCompare = compare;
        return Traits::SetKey(m_fieldValue, key, offset, length);
    }
    // Slot 6: a sort entry has no key text; out is left as it is.
    int GetKeyText(char*, int) override { return 0; }
};

template <class T>
struct SortOrder<CSortIndex<T> > {
    static bool NotAfter(const CSortIndex<T>& a, const CSortIndex<T>& b) {
        return FilterTraits<T>::NotAfter(a.m_fieldValue, b.m_fieldValue);
    }
    static int Compare(const CSortIndex<T>& a, const CSortIndex<T>& b) {
        return FilterTraits<T>::Compare(a.m_fieldValue, b.m_fieldValue);
    }
};

template <class T>
class FRAMEWORK_API CMapColumn<CSortIndex<T> > {
  public:
    CSClassVector<CSortIndex<T> > m_entries;

    CMapColumn() {}
    CMapColumn(const CMapColumn&) = delete;
    CMapColumn& operator=(const CMapColumn&) = delete;
    virtual ~CMapColumn() {}

    // Slot 2: every entry released, count 0. 0.
    virtual int RemoveAll() {
        m_entries.RemoveAll();
        return 0;
    }

    // Fills entry index for one row: its field storage released, the row reference copied, the
    // value read from key. Returns index; -7 for a negative index, an empty column or an index
    // at or past the count (nothing changes then). The count does not change.
    int SetSortData(const char* key, int offset, int length, int index, const CMapIndex& row,
                    CRecordBase* compare) {
        if (index < 0 || m_entries.m_nCount == 0 ||
            static_cast<unsigned>(index) >= m_entries.m_nCount) {
            return -7;
        }
        CSortIndex<T>& target = m_entries.GetAt(static_cast<unsigned>(index));
        target.Free();
        if (static_cast<const CMapIndex*>(&target) != &row) {
            target.CopyMembers(row);
        }
        target.SetKey(key, offset, length, compare);
        return index;
    }

    // Writes the entries' row references, in the entries' order, over out's entries (as many as
    // out holds). 0.
    int CopyToIndex(CMapColumn<CMapIndex>& out) {
        if (m_entries.m_pItems == nullptr) {
            return 0;
        }
        const unsigned n = m_entries.m_nCount < m_entries.m_nAllocated ? m_entries.m_nCount
                                                                       : m_entries.m_nAllocated;
        for (unsigned i = 0; i < n; ++i) {
            out.SetIndexAt(i, m_entries.m_pItems[i]);
        }
        return 0;
    }
};
