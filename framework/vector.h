// Growable vectors: CSVector<T> (plain cells), CSClassVector<T> (objects built in place and
// emptied with Free) and CSPointerVector<T> (owned pointers whose objects it deletes).
//
// Storage comes from the C heap, grows to exactly the size asked for and is zero-filled. Elements
// are moved with realloc and memmove, so element types must be trivially relocatable (no member
// that points into its own object). A cell whose first min(sizeof(T), 8) bytes are zero counts as
// not constructed (for an object element those bytes are its vtable pointer).
//
// Results: -6 no storage or allocation failed; -7 constructing the cell failed; -8 index not below
// the capacity; -9 bad move range; -11 growth failed (Add); -13 path or mode missing (Write);
// -5 the file did not open or could not be written (Write).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "framework/export.h"
#include "framework/heap.h"
#include "framework/merge_sort.h"
#include "platform/win32/path.h"

namespace kvvector {

// True when the cell's first min(sizeof(T), 8) bytes are all zero: the cell is not constructed.
template <class T>
inline bool IsZeroCell(const T* cell) {
    constexpr size_t n = sizeof(T) < 8 ? sizeof(T) : 8;
    unsigned char bytes[n];
    memcpy(bytes, static_cast<const void*>(cell), n);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// Copies x into a cell. A polymorphic element can only be assigned to when it is a live object,
// so a cell that was never constructed gets a copy constructed in place instead: the members are
// the same as after an assignment.
template <class T>
inline void AssignCell(T* cell, const T& x) {
    if constexpr (std::is_polymorphic<T>::value) {
        if (IsZeroCell(cell)) {
            new (static_cast<void*>(cell)) T(x);
            return;
        }
    }
    *cell = x;
}

}  // namespace kvvector

template <class T>
class FRAMEWORK_API CSVector {
  public:
    T* m_pItems = nullptr;
    unsigned int m_nAllocated = 0;
    unsigned int m_nCount = 0;
    int m_nReserved = 0;  // copied by copy and assignment, read by no operation
    T* m_pDefault = nullptr;

    CSVector() { m_pDefault = new T(); }
    CSVector(const CSVector& other) {
        m_pDefault = new T();
        CopyFrom(other);
    }
    CSVector& operator=(const CSVector& other) {
        CopyFrom(other);
        return *this;
    }

    // slot 0: DestroyElement on base[from..to], bounded by this vector's capacity.
    virtual void DestroyRange(T* base, unsigned int from, unsigned int to) {
        if (m_pItems == nullptr || from >= m_nAllocated || from > to) {
            return;
        }
        for (unsigned int i = from; i <= to && i < m_nAllocated; ++i) {
            DestroyElement(base + i);
        }
    }
    // slot 1
    virtual void DestroyRange(unsigned int from, unsigned int to) {
        DestroyRange(m_pItems, from, to);
    }
    // slot 2: constructs every zero cell of base[from..to] below the capacity; constructed cells
    // are left alone. -6 without storage, otherwise to - from.
    virtual int ConstructRange(T* base, unsigned int from, unsigned int to) {
        if (m_pItems == nullptr) {
            return -6;
        }
        for (unsigned int i = from; i <= to && i < m_nAllocated; ++i) {
            if (kvvector::IsZeroCell(base + i)) {
                ConstructElement(base + i);
            }
        }
        return static_cast<int>(static_cast<int64_t>(to) - static_cast<int64_t>(from));
    }
    // slot 3
    virtual int ConstructRange(unsigned int from, unsigned int to) {
        return ConstructRange(m_pItems, from, to);
    }
    // slot 4: releases one cell; nothing for plain cells.
    virtual void DestroyElement(T*) {}
    // slot 5: builds one cell; nothing for plain cells.
    virtual T* ConstructElement(T* cell) { return cell; }
    // slot 6: DestroyElement on every allocated cell.
    virtual void DestroyAll() {
        if (m_pItems == nullptr) {
            return;
        }
        for (unsigned int i = 0; i < m_nAllocated; ++i) {
            DestroyElement(m_pItems + i);
        }
    }
    // slot 7: releases the cells and the storage; the default element stays.
    virtual void RemoveAll() {
        DestroyAll();
        ReleaseStorage();
    }
    // slots 8, 9
    virtual ~CSVector() {
        delete m_pDefault;
        m_pDefault = nullptr;
        DestroyAll();
        ReleaseStorage();
    }

    // slot 10: n not above the capacity cuts the count to n when it is below it (nothing is
    // released) and returns the capacity. Otherwise the storage becomes exactly n cells, the new
    // ones zero-filled, and the result is n. On failure the old storage and count are kept and the
    // result is -6.
    virtual int SetSize(unsigned int n) {
        if (n <= m_nAllocated) {
            if (n < m_nCount) {
                m_nCount = n;
            }
            return static_cast<int>(m_nAllocated);
        }
        size_t bytes = 0;
        if (n > static_cast<unsigned int>(INT32_MAX) ||
            __builtin_mul_overflow(static_cast<size_t>(n), sizeof(T), &bytes)) {
            return -6;
        }
        void* grown = kvheap::Realloc(static_cast<void*>(m_pItems), bytes);
        if (grown == nullptr) {
            return -6;
        }
        m_pItems = static_cast<T*>(grown);
        memset(static_cast<void*>(m_pItems + m_nAllocated), 0,
               sizeof(T) * static_cast<size_t>(n - m_nAllocated));
        m_nAllocated = n;
        return static_cast<int>(n);
    }

    // slot 11: moves the tail [at, count) by delta cells within the storage. delta < 0 first
    // releases the cells the tail will cover and cuts the count; delta > 0 zero-fills the opened
    // cells and keeps the count (SetAt fills them one by one). -9 for a bad range; never grows.
    virtual int Shift(unsigned int at, int delta) {
        const int64_t count = m_nCount;
        const int64_t start = at;
        const int64_t d = delta;
        if (start > count || start + d < 0 || count + d > static_cast<int64_t>(m_nAllocated)) {
            return -9;
        }
        if (d < 0) {
            for (int64_t i = start + d; i < start; ++i) {
                DestroyElement(m_pItems + i);
            }
        }
        int r = SetSize(static_cast<unsigned int>(count + d));
        if (r <= 0) {
            return r;
        }
        const int64_t tail = count - start;
        if (d == 0 || tail == 0) {
            return static_cast<int>(m_nCount);
        }
        memmove(static_cast<void*>(m_pItems + start + d),
                static_cast<const void*>(m_pItems + start), sizeof(T) * static_cast<size_t>(tail));
        if (d > 0) {
            memset(static_cast<void*>(m_pItems + start), 0, sizeof(T) * static_cast<size_t>(d));
        } else {
            memset(static_cast<void*>(m_pItems + count + d), 0,
                   sizeof(T) * static_cast<size_t>(-d));
        }
        return static_cast<int>(m_nCount);
    }

    // slot 12
    virtual T* GetData() { return m_pItems; }
    // slot 13: one past the last cell in use.
    virtual T* GetEnd() {
        if (m_pItems == nullptr) {
            return nullptr;
        }
        return m_pItems + (m_nCount < m_nAllocated ? m_nCount : m_nAllocated);
    }
    // slot 14: appends a copy of x, growing the storage by exactly one cell when it is full.
    // x may be an element of this vector. -11 when the storage cannot grow.
    virtual int Add(const T& x) {
        if (m_nCount >= static_cast<unsigned int>(INT32_MAX)) {
            return -11;
        }
        // x may live in the storage that SetSize is about to move: remember it by index.
        const T* src = &x;
        int64_t inside = -1;
        if (m_pItems != nullptr && src >= m_pItems && src < m_pItems + m_nAllocated) {
            inside = src - m_pItems;
        }
        if (SetSize(m_nCount + 1) <= 0) {
            return -11;
        }
        return SetAt(m_nCount, inside >= 0 ? m_pItems[inside] : x);
    }
    // slot 15: writes one element to f; the plain vector writes nothing.
    virtual int WriteItem(FILE*, const T*) { return 0; }

    // Copies x into cell i, constructing the cell first when it is not constructed. The count
    // grows by one (up to the capacity) when the cell was beyond the count or not constructed
    // (a gap opened by Shift); replacing a constructed element keeps the count.
    // -8 without storage or when i is not below the capacity; -7 when the cell cannot be built.
    int SetAt(unsigned int i, const T& x) {
        if (m_pItems == nullptr || i >= m_nAllocated) {
            return -8;
        }
        T* cell = m_pItems + i;
        const bool fresh = i >= m_nCount || kvvector::IsZeroCell(cell);
        if (fresh && ConstructRange(m_pItems, i, i) < 0) {
            return -7;
        }
        if (&x != cell) {
            kvvector::AssignCell(cell, x);
        }
        if (fresh && m_nCount < m_nAllocated) {
            ++m_nCount;
        }
        return static_cast<int>(i);
    }

    // Cell i when it has storage, otherwise the default element. The count is not tested.
    T& GetAt(unsigned int i) {
        if (m_pItems != nullptr && i < m_nAllocated) {
            return m_pItems[i];
        }
        return *m_pDefault;
    }

    // Orders the cells in use by SortOrder<T>. stable: merge sort with a work array of default
    // elements; the result is count - 1, -1 for an empty vector (left untouched), -6 without
    // storage or when the work array cannot be had (the order is then unchanged).
    // Not stable: qsort; the result is 0.
    int Sort(bool stable) {
        if (m_pItems == nullptr) {
            return -6;
        }
        if (!stable) {
            if (m_nCount > m_nAllocated) {
                m_nCount = m_nAllocated;
            }
            qsort(static_cast<void*>(m_pItems), m_nCount, sizeof(T), &CSVector::QsortCompare);
            return 0;
        }
        if (m_nCount == 0) {
            return -1;
        }
        T* work = static_cast<T*>(kvheap::Calloc(m_nCount, sizeof(T)));
        if (work == nullptr) {
            return -6;
        }
        const unsigned int last = m_nCount - 1;
        int r = ConstructRange(work, 0, last);
        if (r >= 0) {
            // A plain vector builds no cells; the merge assigns into the work array, so its
            // cells must be live objects.
            if constexpr (std::is_polymorphic<T>::value) {
                for (unsigned int i = 0; i <= last; ++i) {
                    if (kvvector::IsZeroCell(work + i)) {
                        new (static_cast<void*>(work + i)) T();
                    }
                }
            }
            MergeSort(m_pItems, static_cast<int>(m_nCount), work);
        }
        DestroyRange(work, 0, last);
        kvheap::Free(work);
        return r;
    }

    // Writes the elements in order with WriteItem into the file at path (a system path text,
    // mapped to the native path); stops after the first negative result and returns the last
    // result (0 when there are no elements). -6 without storage, -13 path or mode missing, -5 the
    // file did not open or could not be completed.
    int Write(const char* path, const char* mode) {
        if (m_pItems == nullptr) {
            return -6;
        }
        if (path == nullptr || mode == nullptr) {
            return -13;
        }
        FILE* f = win32::OpenFile(path, mode);
        if (f == nullptr) {
            return -5;
        }
        int r = 0;
        for (unsigned int i = 0; i < m_nCount && i < m_nAllocated; ++i) {
            r = WriteItem(f, m_pItems + i);
            if (r < 0) {
                break;
            }
        }
        if (fclose(f) != 0 && r >= 0) {
            r = -5;
        }
        return r;
    }

  protected:
    // Copy and assignment: the capacity of other (never shrinking), its count, the cells built
    // and assigned one by one.
    void CopyFrom(const CSVector& other) {
        if (&other == this) {
            return;
        }
        m_nReserved = other.m_nReserved;
        if (SetSize(other.m_nAllocated) < 0) {
            return;
        }
        m_nCount = other.m_nCount < m_nAllocated ? other.m_nCount : m_nAllocated;
        ConstructRange(0, m_nCount);
        for (unsigned int i = 0; i < m_nCount; ++i) {
            kvvector::AssignCell(m_pItems + i, other.m_pItems[i]);
        }
    }

    void ReleaseStorage() {
        kvheap::Free(static_cast<void*>(m_pItems));
        m_pItems = nullptr;
        m_nAllocated = 0;
        m_nCount = 0;
    }

  private:
    static int QsortCompare(const void* a, const void* b) {
        return SortOrder<T>::Compare(*static_cast<const T*>(a), *static_cast<const T*>(b));
    }
};

// The int vector writes each number in decimal followed by CR LF.
template <>
inline int CSVector<int>::WriteItem(FILE* f, const int* item) {
    if (f == nullptr) {
        return -6;
    }
    return fprintf(f, "%d%s", *item, "\r\n") < 0 ? -5 : 0;
}

// Objects built in place; a release calls the element's Free (the element is not destroyed: its
// storage goes with the array). Zero cells are left alone.
template <class T>
class FRAMEWORK_API CSClassVector : public CSVector<T> {
  public:
    CSClassVector() {}
    CSClassVector(const CSClassVector& other) : CSVector<T>() { this->CopyFrom(other); }
    CSClassVector& operator=(const CSClassVector& other) {
        this->CopyFrom(other);
        return *this;
    }
    ~CSClassVector() override {
        this->DestroyAll();
        this->ReleaseStorage();
    }

    void DestroyElement(T* cell) override {
        if (!kvvector::IsZeroCell(cell)) {
            cell->Free();
        }
    }
    T* ConstructElement(T* cell) override {
        new (static_cast<void*>(cell)) T();
        return cell;
    }
};

// Owned pointers: a release deletes the object through its virtual destructor and clears the
// cell. Not copyable: two vectors would delete the same objects.
template <class T>
class FRAMEWORK_API CSPointerVector : public CSVector<T*> {
  public:
    CSPointerVector() {}
    CSPointerVector(const CSPointerVector&) = delete;
    CSPointerVector& operator=(const CSPointerVector&) = delete;
    ~CSPointerVector() override {
        this->DestroyAll();
        this->ReleaseStorage();
    }

    void DestroyElement(T** cell) override {
        if (*cell != nullptr) {
            delete *cell;
            *cell = nullptr;
        }
    }
};
