// Stable merge sort over arrays of trivially relocatable elements.
//
// The order is given by SortOrder<E>, which each sorted element type specialises:
//   static bool NotAfter(const E& a, const E& b)  -- a <= b; always asked with the earlier
//                                                    element as a
//   static int Compare(const E& a, const E& b)    -- three-way comparison for qsort
// Equal elements keep their relative order: the merge takes the left element when the two are
// equal, and insertion stops at the first placed element that is not after the held one.
#pragma once

#include <cstring>

template <class E>
struct SortOrder;

// Sorts items[0..count-1] in place. work holds at least count valid default elements; it is used
// only for ranges of 32 elements or more, and the same array serves every level of recursion.
// Runs of fewer than 32 elements are sorted by straight insertion.
template <class E>
void MergeSort(E* items, int count, E* work) {
    if (count < 32) {
        for (int i = 1; i < count; ++i) {
            E held = items[i];
            int j = i - 1;
            while (j >= 0 && !SortOrder<E>::NotAfter(items[j], held)) {
                items[j + 1] = items[j];
                --j;
            }
            items[j + 1] = held;
        }
        return;
    }
    const int half = count >> 1;
    MergeSort(items, half, work);
    MergeSort(items + half, count - half, work);

    int i = 0;
    int j = half;
    int k = 0;
    while (i < half && j < count) {
        if (SortOrder<E>::NotAfter(items[i], items[j])) {
            work[k++] = items[i++];
        } else {
            work[k++] = items[j++];
        }
    }
    while (i < half) {
        work[k++] = items[i++];
    }
    while (j < count) {
        work[k++] = items[j++];
    }
    // The sorted elements own no memory while they are being sorted, so the merged run can be
    // block-copied back over the input.
    memcpy(static_cast<void*>(items), static_cast<const void*>(work), sizeof(E) * count);
}
