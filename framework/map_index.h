// Row references: CMapIndex, one entry of a table's row index or the first part of a sort entry,
// and CMapColumn<X>, a column of such entries.
//
// An entry says where a record lies in its file (ordinal, byte offset, length), which row of the
// table it is, its state, a numeric value, and an optional key (bytes, their length and a compare
// object) by which entries are sorted and searched. The key bytes are not owned: they belong to
// the caller (normally a table's row buffer), so copying an entry never duplicates them.
//
// Slots of CMapIndex: 0/1 destructor, 2 Init, 3 Free, 4 Reset, 5 SetKey, 6 GetKeyText.
// Slots of CMapColumn<X>: 0/1 destructor, 2 RemoveAll.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "framework/base_class.h"
#include "framework/export.h"
#include "framework/merge_sort.h"
#include "framework/vector.h"
#include "platform/vantilo/record_base.h"
#include "platform/vantilo/text.h"

class FRAMEWORK_API CMapIndex : public CBaseClass {
  public:
    const char* m_lpKey = nullptr;      // key bytes, not owned
    int m_nKeyLen = 0;                  // number of key bytes
    CRecordBase* m_pCompare = nullptr;  // orders the keys (slots 4 to 7 of the record)
    int m_nValue = 0;                   // a numeric value of one column of the row
    int m_nOrdinal = 0;                 // ordinal of the record in its file, from 0
    uint32_t m_dwOffset = 0;            // byte offset of the record in its file
    int m_nLength = 0;                  // length of the record in bytes
    int m_nState = 0;  // 1 for a row read or appended; an edit code in the edit log
    int m_nRow = 0;    // row number in the row frame
    int m_nSpare = 0;  // copied with the entry; read by nothing

    CMapIndex() {}
    CMapIndex(const CMapIndex& other) : CBaseClass() { CopyMembers(other); }
    CMapIndex& operator=(const CMapIndex& other) {
        CopyMembers(other);
        return *this;
    }
    ~CMapIndex() override {}

    // Slot 3: an entry owns no memory.
    int Free() override { return 0; }
    // Slot 4: clears the key, its length and the compare object; the other members stay.
    virtual int Reset() {
        m_lpKey = nullptr;
        m_nKeyLen = 0;
        m_pCompare = nullptr;
        return 0;
    }
    // Slot 5: gives the entry a key. The offset is not used here (a sort entry passes it on).
    virtual int SetKey(const char* key, int /*offset*/, int length, CRecordBase* compare) {
        m_lpKey = key;
        m_nKeyLen = length;
        m_pCompare = compare;
        return 0;
    }
    // Slot 6: copies the key's bytes into out (size bytes) under the utility library's room rule;
    // a key that does not fit leaves "" there. 0.
    virtual int GetKeyText(char* out, int size) {
        int room = size;
        gfStrCpy(out, m_lpKey, m_nKeyLen < 0 ? 0 : m_nKeyLen, room);
        return 0;
    }

    // Copies the ten members (nothing when other is this entry).
    void CopyMembers(const CMapIndex& other) {
        if (&other == this) {
            return;
        }
        m_lpKey = other.m_lpKey;
        m_nKeyLen = other.m_nKeyLen;
        m_pCompare = other.m_pCompare;
        m_nValue = other.m_nValue;
        m_nOrdinal = other.m_nOrdinal;
        m_dwOffset = other.m_dwOffset;
        m_nLength = other.m_nLength;
        m_nState = other.m_nState;
        m_nRow = other.m_nRow;
        m_nSpare = other.m_nSpare;
    }

    // The three-way key order: the left entry's compare object decides; without one the left
    // entry sorts first (-1), except against another entry without one: those compare equal, so
    // the order stays consistent both ways (qsort and bsearch need that).
    static int CompareEntries(const CMapIndex& a, const CMapIndex& b) {
        if (a.m_pCompare == nullptr) {
            return b.m_pCompare == nullptr ? 0 : -1;
        }
        return a.m_pCompare->CompareKeys(a.m_lpKey, static_cast<unsigned>(a.m_nKeyLen), b.m_lpKey,
                                         static_cast<unsigned>(b.m_nKeyLen));
    }
    // The not-after test of the stable merge sort: true only when the left entry has a compare
    // object and it finds a's key not after b's.
    static bool NotAfter(const CMapIndex& a, const CMapIndex& b) {
        return a.m_pCompare != nullptr &&
               a.m_pCompare->IsKeyLessEqual(a.m_lpKey, static_cast<unsigned>(a.m_nKeyLen),
                                            b.m_lpKey, static_cast<unsigned>(b.m_nKeyLen));
    }
};

template <>
struct SortOrder<CMapIndex> {
    static bool NotAfter(const CMapIndex& a, const CMapIndex& b) {
        return CMapIndex::NotAfter(a, b);
    }
    static int Compare(const CMapIndex& a, const CMapIndex& b) {
        return CMapIndex::CompareEntries(a, b);
    }
};

template <class X>
class FRAMEWORK_API CMapColumn {
  public:
    CSClassVector<X> m_entries;

    CMapColumn() {}
    CMapColumn(const CMapColumn&) = delete;
    CMapColumn& operator=(const CMapColumn&) = delete;
    // Releases every entry, frees the storage and deletes the default entry (the vector's own).
    virtual ~CMapColumn() {}

    // Slot 2: every entry released, count 0. 0.
    virtual int RemoveAll() {
        m_entries.RemoveAll();
        return 0;
    }

    // Overwrites entry index with the members of entry; the column's size does not change.
    // -7 when index is not below the count. Past the storage the default entry is the target.
    int SetIndexAt(unsigned index, const CMapIndex& entry) {
        if (index >= m_entries.m_nCount) {
            return -7;
        }
        X& target = m_entries.GetAt(index);
        static_cast<CMapIndex&>(target).CopyMembers(entry);
        return 0;
    }

    // Makes this column a copy of source by the table's rule: storage sized to the source's
    // capacity, count the smaller of its count and that capacity, every entry built in place and
    // its members copied, then Reset, so no copied entry keeps a key into the source's storage.
    // Returns 0, or -6 when the storage cannot be had (the column is then empty).
    int CopyResetFrom(const CMapColumn& source) {
        if (&source == this) {
            return 0;
        }
        m_entries.RemoveAll();
        if (source.m_entries.m_nAllocated == 0) {
            return 0;
        }
        if (m_entries.SetSize(source.m_entries.m_nAllocated) < 0) {
            return -6;
        }
        unsigned count = source.m_entries.m_nCount < m_entries.m_nAllocated
                             ? source.m_entries.m_nCount
                             : m_entries.m_nAllocated;
        for (unsigned i = 0; i < count; ++i) {
            m_entries.SetAt(i, source.m_entries.m_pItems[i]);
            m_entries.m_pItems[i].Reset();
        }
        return 0;
    }
};
