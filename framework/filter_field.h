// CFilterField<T>: the filter and sort object of one record column of field class T, behind the
// record's interface CFilterFieldBase. It joins the column's alternative list (m_filter), its
// sort entries (m_sort) and a field object built from the column header (m_field).
//
// Slots 0 to 41 are those of CFilterFieldBase; 42 to 44 compare two objects of the same class.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/export.h"
#include "framework/filter.h"
#include "framework/filter_field_base.h"
#include "framework/filter_traits.h"
#include "framework/sort_index.h"
#include "platform/win32/path.h"

template <class T>
class FRAMEWORK_API CFilterField : public CFilterFieldBase {
  public:
    using Traits = FilterTraits<T>;

    CMultiFilter<T> m_filter;
    CMapColumn<CSortIndex<T> > m_sort;
    T m_field;
    // Every text SetFilter accepted, in order (the object lives on the heap: never moved).
    CSClassVector<CSString> m_texts;

    explicit CFilterField(const CHeaderItem& header) : m_filter(header), m_field(header) {
        m_nColumn = -1;
        PrepareEntry(*m_sort.m_entries.m_pDefault);
    }
    CFilterField(const CFilterField&) = delete;
    CFilterField& operator=(const CFilterField&) = delete;
    ~CFilterField() override {}

    // Slot 3: the field's name and text, all conditions, the work condition's names and texts
    // and all sort entries go; the negate flag stays.
    int Free() override {
        m_field.Free();
        m_filter.m_items.RemoveAll();
        m_filter.m_work.Free();
        m_sort.RemoveAll();
        m_texts.RemoveAll();
        return 0;
    }
    // Slot 4: 0 keep, 1 drop.
    int Reject(const void* value, unsigned a, unsigned b) override {
        return m_filter.Reject(value, a, b);
    }
    // Slot 5: adds the conditions of a filter text; -1 for a null text.
    // The text is kept for GetFilterText.
    int SetFilter(const char* text) override {
        const int r = m_filter.SetFilter(text);
        if (r >= 0 && text != nullptr) {
            m_texts.Add(CSString(text));
        }
        return r;
    }
    // Slot 7.
    void GetHeader(CHeaderItem& out) override { m_field.GetHeader(out); }
    // Slot 8.
    int GetQuery(CSString& out) override { return m_filter.GetQuery(out); }
    // Slot 9.
    int SetSortData(const char* rec, int offset, int length, int index, const CMapIndex& row,
                    CRecordBase* compare) override {
        return m_sort.SetSortData(rec, offset, length, index, row, compare);
    }
    // Slots 10 to 12: -7 for an index at or past the count.
    int GetSortLength(unsigned i) override {
        return i < m_sort.m_entries.m_nCount ? m_sort.m_entries.GetAt(i).m_nLength : -7;
    }
    int GetSortOrdinal(unsigned i) override {
        return i < m_sort.m_entries.m_nCount ? m_sort.m_entries.GetAt(i).m_nOrdinal : -7;
    }
    int GetSortOffset(unsigned i) override {
        return i < m_sort.m_entries.m_nCount
                   ? static_cast<int>(m_sort.m_entries.GetAt(i).m_dwOffset)
                   : -7;
    }
    // Slot 13: the field's value from raw bytes.
    int File2Type(const char* rec, int offset, int length, void* spare) override {
        if constexpr (Traits::kNumber) {
            (void)offset;
            (void)length;
            (void)spare;
            return rec == nullptr ? -6 : m_field.Bin2Type(rec, 0, 0, 0);
        } else {
            return m_field.File2Type(rec, offset, length, spare);
        }
    }
    // Slot 14.
    int GetFilterText(int index, CSString& out) override {
        if (index < 0 || static_cast<unsigned>(index) >= m_texts.m_nCount) {
            return -7;
        }
        out = m_texts.GetAt(static_cast<unsigned>(index));
        return 0;
    }
    int Reserved15(int, int) override { return 0; }
    // Slot 16: the digit range of the BCD class's comparisons.
    void SetStrLen(unsigned a, unsigned b) override { Traits::SetStrLen(m_field, a, b); }
    // Slot 17: the number classes write their value bytes as stored.
    int GetValue(void* out) override {
        if constexpr (Traits::kNumber) {
            return out == nullptr ? -6 : (m_field.GetValue(out), 0);
        } else {
            (void)out;
            return 0;
        }
    }
    // Slot 18: conditions and sort entries go; the work condition, the negate flag and the
    // field stay.
    void Clear() override {
        m_filter.m_items.RemoveAll();
        m_sort.RemoveAll();
        m_texts.RemoveAll();
    }
    // Slot 19: stable: the merge sort (count - 1, -1 without entries); else qsort (0).
    int Sort(bool stable) override { return m_sort.m_entries.Sort(stable); }
    // Slot 20: the index of an entry equal to the value read from text, -7 when none is.
    int Find(const char* text) override {
        CSVector<CSortIndex<T> >& v = m_sort.m_entries;
        if (v.m_pItems == nullptr) {
            return -7;
        }
        if (v.m_nCount > v.m_nAllocated) {
            v.m_nCount = v.m_nAllocated;
        }
        CSortIndex<T> key;
        PrepareEntry(key);
        Traits::MakeKey(key.m_fieldValue, text);
        void* found = bsearch(&key, v.m_pItems, v.m_nCount, sizeof(CSortIndex<T>), &KeyCompare);
        key.Free();
        if (found == nullptr) {
            return -7;
        }
        return static_cast<int>(static_cast<CSortIndex<T>*>(found) - v.m_pItems);
    }
    int GetSortCount() override { return static_cast<int>(m_sort.m_entries.m_nCount); }
    int GetFilterCount() override { return m_filter.GetCount(); }
    // Slot 23: room for n entries, count 0. A negative n changes nothing.
    void ReserveSort(int n) override {
        if (n < 0) {
            return;
        }
        if (Reshape(n)) {
            PrepareEntries(static_cast<unsigned>(n));
        }
        m_sort.m_entries.m_nCount = 0;
    }
    // Slot 24: room for n entries and the count n; returns n, or the current count when the
    // storage cannot be had or n is negative (nothing changes then).
    int SetSortCount(int n) override {
        CSVector<CSortIndex<T> >& v = m_sort.m_entries;
        if (n < 0) {
            return static_cast<int>(v.m_nCount);
        }
        if (!Reshape(n)) {
            return static_cast<int>(v.m_nCount);
        }
        PrepareEntries(static_cast<unsigned>(n));
        v.m_nCount = static_cast<unsigned>(n);
        return n;
    }
    // Slot 25: the entries in the reverse order (moved as bytes: the vector relocates its
    // entries the same way).
    int ReverseSort() override {
        CSVector<CSortIndex<T> >& v = m_sort.m_entries;
        if (v.m_pItems == nullptr) {
            return 0;
        }
        const unsigned n = v.m_nCount < v.m_nAllocated ? v.m_nCount : v.m_nAllocated;
        unsigned char held[sizeof(CSortIndex<T>)];
        for (unsigned i = 0; n > 0 && i < n - 1 - i; ++i) {
            void* low = static_cast<void*>(&v.m_pItems[i]);
            void* high = static_cast<void*>(&v.m_pItems[n - 1 - i]);
            std::memcpy(held, low, sizeof held);
            std::memcpy(low, high, sizeof held);
            std::memcpy(high, held, sizeof held);
        }
        return 0;
    }
    // Slot 26.
    void GetSortedResult(CMapColumn<CMapIndex>& out) override { m_sort.CopyToIndex(out); }
    // Slot 27: one line per entry (its key text, empty for sort entries, then CR LF). -6 when
    // the file does not open.
    int WriteSortIndex(const char* path) override {
        if (path == nullptr) {
            return -6;
        }
        FILE* f = win32::OpenFile(path, "wb+");
        if (f == nullptr) {
            return -6;
        }
        char buffer[255];
        std::memset(buffer, 0, sizeof(buffer));
        CSVector<CSortIndex<T> >& v = m_sort.m_entries;
        const unsigned n = v.m_pItems == nullptr         ? 0
                           : v.m_nCount < v.m_nAllocated ? v.m_nCount
                                                         : v.m_nAllocated;
        for (unsigned i = 0; i < n; ++i) {
            v.m_pItems[i].GetKeyText(buffer, 254);
            std::fprintf(f, "%s\r\n", buffer);
        }
        std::fclose(f);
        return 0;
    }
    // Slot 28.
    int File2Str(char* out, const char* rec, int a, int b, int c) override {
        return m_field.File2Str(out, rec, a, b, c);
    }
    // Slot 29.
    int FileNameByField(char* out, unsigned size, const unsigned char* rec) override {
        return m_field.FileNameByField(out, size, rec);
    }
    // Slot 30: the value from n raw bytes.
    int Bin2Type(const void* src, int n) override {
        if constexpr (Traits::kNumber) {
            (void)n;
            return src == nullptr ? -6 : m_field.Bin2Type(src, 0, 0, 0);
        } else {
            return m_field.File2Type(static_cast<const char*>(src), 0, n, nullptr);
        }
    }
    // Slot 31: the number classes add a raw value (the carry out of the column is lost).
    int AddValue(const void* src, int n) override {
        if constexpr (Traits::kNumber) {
            m_field.AddValue(src, n);
        } else {
            (void)src;
            (void)n;
        }
        return 0;
    }
    // Slot 32: the number classes copy their value bytes out.
    int Type2Bin(void* out, int n) override {
        if constexpr (Traits::kNumber) {
            return out == nullptr ? -6 : m_field.Type2Bin(out, n);
        } else {
            (void)out;
            (void)n;
            return 0;
        }
    }
    // Slots 33 to 38: the field's value against raw bytes (false for a null pointer).
    bool IsGreater(const void* p) override { return m_field > Raw(p); }
    bool IsLess(const void* p) override { return m_field < Raw(p); }
    bool IsEqual(const void* p) override { return m_field == Raw(p); }
    bool IsGreaterEqual(const void* p) override { return m_field >= Raw(p); }
    bool IsLessEqual(const void* p) override { return m_field <= Raw(p); }
    int Subtract(const void* p) override { return m_field - Raw(p); }

    // Slots 42 to 44: two objects of the same class.
    virtual bool IsLessField(const CFilterField& other) { return m_field < other.m_field; }
    virtual bool IsEqualField(const CFilterField& other) { return m_field == other.m_field; }
    virtual int SubtractField(const CFilterField& other) { return m_field - other.m_field; }

  private:
    static const char* Raw(const void* p) { return static_cast<const char*>(p); }

    static int KeyCompare(const void* a, const void* b) {
        return SortOrder<CSortIndex<T> >::Compare(*static_cast<const CSortIndex<T>*>(a),
                                                  *static_cast<const CSortIndex<T>*>(b));
    }

    // The column's type and parameters for an entry's field (never the name).
    void PrepareEntry(CSortIndex<T>& e) const {
        Traits::PrepareEntry(e.m_fieldValue, m_field.m_header);
    }
    void PrepareEntries(unsigned n) {
        CSVector<CSortIndex<T> >& v = m_sort.m_entries;
        for (unsigned i = 0; i < n && v.m_pItems != nullptr && i < v.m_nAllocated; ++i) {
            PrepareEntry(v.m_pItems[i]);
        }
    }
    // Entries from n up to the count released, storage for n entries (never shrinking), the
    // cells below n built. False when the storage cannot be had.
    bool Reshape(int n) {
        CSVector<CSortIndex<T> >& v = m_sort.m_entries;
        const unsigned un = static_cast<unsigned>(n);
        if (un < v.m_nCount) {
            v.DestroyRange(un, v.m_nCount - 1);
        }
        if (un == 0) {
            return true;
        }
        if (v.SetSize(un) < 0) {
            return false;
        }
        return v.ConstructRange(0, un - 1) >= 0;
    }
};
