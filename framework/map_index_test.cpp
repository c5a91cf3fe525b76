/*
 * Pins down how map entries copy, compare and reset, and how a column or class vector of them
 * stores, copies and sorts. An entry holds its key as a bare pointer into a buffer the test owns,
 * so that buffer must outlive the entry. Loaded derives an entry's numbers from its row and Append
 * adds it to a column, which lets later checks recognise an entry by its row alone.
 */
#include "framework/map_index.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Row 5 gives ordinal 10 and offset 40. No key is set here; tests that need one call SetKey
// afterwards.
CMapIndex Loaded(int row) {
    CMapIndex e;
    e.m_nValue = 4;
    e.m_nOrdinal = row * 2;
    e.m_dwOffset = static_cast<uint32_t>(row * 8);
    e.m_nLength = 8;
    e.m_nState = 1;
    e.m_nRow = row;
    e.m_nSpare = 3;
    return e;
}

// SetSize makes room without raising m_nCount, so m_nCount still names the first free slot when
// SetAt fills it. A failed ASSERT leaves only this helper, and the calling test runs on.
void Append(CMapColumn<CMapIndex>& column, const CMapIndex& e) {
    ASSERT_GT(column.m_entries.SetSize(column.m_entries.m_nCount + 1), 0);
    ASSERT_GE(column.m_entries.SetAt(column.m_entries.m_nCount, e), 0);
}

TEST(CMapIndex, ResetClearsOnlyTheKey) {
    CRecordBase compare;
    CMapIndex e = Loaded(5);
    e.SetKey("abc", 99, 3, &compare);
    EXPECT_EQ(e.m_nKeyLen, 3);
    EXPECT_EQ(e.Reset(), 0);
    EXPECT_EQ(e.m_lpKey, nullptr);
    EXPECT_EQ(e.m_nKeyLen, 0);
    EXPECT_EQ(e.m_pCompare, nullptr);
    EXPECT_EQ(e.m_nOrdinal, 10);
    EXPECT_EQ(e.m_dwOffset, 40u);
    EXPECT_EQ(e.m_nLength, 8);
    EXPECT_EQ(e.m_nState, 1);
    EXPECT_EQ(e.m_nRow, 5);
    EXPECT_EQ(e.m_nValue, 4);
    EXPECT_EQ(e.m_nSpare, 3);
}

TEST(CMapIndex, CopyTakesTheKeyPointerNotItsBytes) {
    char key[] = "12";
    CMapIndex e;
    e.SetKey(key, 0, 2, nullptr);
    CMapIndex copy(e);
    EXPECT_EQ(copy.m_lpKey, key);
    // Self-assignment must not drop the key pointer.
    copy = copy;
    EXPECT_EQ(copy.m_lpKey, key);
    char text[8];
    EXPECT_EQ(copy.GetKeyText(text, sizeof text), 0);
    EXPECT_STREQ(text, "12");
    // The result is 0 here too, so only the empty text shows that two characters did not fit.
    EXPECT_EQ(copy.GetKeyText(text, 2), 0);  // no room for the terminator: left empty
    EXPECT_STREQ(text, "");
}

TEST(CMapIndex, EntryOrderAsksTheLeftEntrysCompareObject) {
    CRecordBase compare;
    CMapIndex a, b;
    a.SetKey("12", 0, 2, &compare);
    b.SetKey("123", 0, 3, &compare);
    EXPECT_EQ(CMapIndex::CompareEntries(a, b), 0);  // a prefix compares equal
    EXPECT_TRUE(CMapIndex::NotAfter(a, b));
    CMapIndex none;  // no compare object
    none.SetKey("9", 0, 1, nullptr);
    // The same pair gives -1 here but false from NotAfter, so NotAfter is not simply
    // CompareEntries <= 0.
    EXPECT_EQ(CMapIndex::CompareEntries(none, a), -1);
    EXPECT_FALSE(CMapIndex::NotAfter(none, a));
    CMapIndex none2;  // two entries without a compare object are equal both ways
    EXPECT_EQ(CMapIndex::CompareEntries(none, none2), 0);
    EXPECT_EQ(CMapIndex::CompareEntries(none2, none), 0);
    // A null key orders before an empty one although both have length 0; both directions are
    // checked.
    CMapIndex nullKey;
    nullKey.SetKey(nullptr, 0, 0, &compare);
    CMapIndex empty;
    empty.SetKey("", 0, 0, &compare);
    EXPECT_LT(CMapIndex::CompareEntries(nullKey, empty), 0);
    EXPECT_GT(CMapIndex::CompareEntries(empty, nullKey), 0);
}

TEST(CMapColumn, SetIndexAtOverwritesOnlyExistingEntries) {
    CMapColumn<CMapIndex> column;
    EXPECT_EQ(column.SetIndexAt(0, Loaded(0)), -7);  // empty column
    Append(column, Loaded(0));
    Append(column, Loaded(1));
    EXPECT_EQ(column.SetIndexAt(2, Loaded(7)), -7);  // at the count
    EXPECT_EQ(column.m_entries.m_nCount, 2u);
    EXPECT_EQ(column.SetIndexAt(1, Loaded(7)), 0);
    EXPECT_EQ(column.m_entries.m_nCount, 2u);
    EXPECT_EQ(column.m_entries.GetAt(1).m_nRow, 7);
    EXPECT_EQ(column.m_entries.GetAt(1).m_nOrdinal, 14);
    // The argument refers to the very slot being overwritten.
    EXPECT_EQ(column.SetIndexAt(1, column.m_entries.GetAt(1)), 0);  // onto itself
    EXPECT_EQ(column.m_entries.GetAt(1).m_nRow, 7);
    EXPECT_EQ(column.RemoveAll(), 0);
    EXPECT_EQ(column.m_entries.m_nCount, 0u);
}

TEST(CMapColumn, CopyResetGivesEntriesWithoutKeys) {
    CRecordBase compare;
    char keys[] = "ab";
    CMapColumn<CMapIndex> source;
    for (int i = 0; i < 2; ++i) {
        CMapIndex e = Loaded(i);
        e.SetKey(keys + i, 0, 1, &compare);
        Append(source, e);
    }
    CMapColumn<CMapIndex> copy;
    // This entry must be gone afterwards: the copy replaces the old contents, leaving two entries
    // and not three.
    Append(copy, Loaded(9));
    ASSERT_EQ(copy.CopyResetFrom(source), 0);
    ASSERT_EQ(copy.m_entries.m_nCount, 2u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.m_entries.GetAt(i).m_lpKey, nullptr);
        EXPECT_EQ(copy.m_entries.GetAt(i).m_pCompare, nullptr);
        EXPECT_EQ(copy.m_entries.GetAt(i).m_nRow, static_cast<int>(i));
    }
    EXPECT_EQ(source.m_entries.GetAt(1).m_lpKey, keys + 1);  // the source keeps its keys
    // Writing through the copy must not reach the source, so the two columns need separate
    // storage.
    copy.m_entries.GetAt(0).m_nRow = 42;
    EXPECT_EQ(source.m_entries.GetAt(0).m_nRow, 0);
}

TEST(CMapColumn, StableSortKeepsEqualKeysInIndexOrder) {
    CRecordBase compare;
    // 40 entries (past the merge sort's insertion runs), keys cycling over three values.
    const char* keys[] = {"b", "a", "c"};
    CSClassVector<CMapIndex> entries;
    ASSERT_GT(entries.SetSize(40), 0);
    for (int i = 0; i < 40; ++i) {
        CMapIndex e = Loaded(i);
        e.SetKey(keys[i % 3], 0, 1, &compare);
        ASSERT_GE(entries.SetAt(static_cast<unsigned>(i), e), 0);
    }
    ASSERT_GE(entries.Sort(true), 0);
    // Rows restart with each key: the "a" rows run 1, 4, up to 37, then "b" begins at row 0.
    // Without the reset to -1 that step would fail.
    int lastRow = -1;
    char lastKey = 'a';
    for (unsigned i = 0; i < 40; ++i) {
        const CMapIndex& e = entries.GetAt(i);
        if (e.m_lpKey[0] != lastKey) {
            EXPECT_GT(e.m_lpKey[0], lastKey);
            lastKey = e.m_lpKey[0];
            lastRow = -1;
        }
        EXPECT_GT(e.m_nRow, lastRow);
        lastRow = e.m_nRow;
    }
}

}  // namespace
