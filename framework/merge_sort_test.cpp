/*
 * Checks the stable merge sort directly on raw arrays and through Sort on the two vector types.
 * Elements carry their starting position in seq next to the key, so a swap of equal keys becomes
 * visible. Sort(true) asks for the stable order; Sort(false) promises only ordered keys.
 */
#include "framework/merge_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "framework/base_class.h"
#include "framework/vector.h"

namespace {

// A sort entry: a key and the position it had before sorting.
struct Entry : CBaseClass {
    int key = 0;
    int seq = 0;
    Entry() {}
    Entry(int k, int s) : key(k), seq(s) {}
};

// An entry whose earlier element may lack the thing it is compared with: such an element is
// never not-after another one, as a row reference without a compare object.
struct Plain {
    int key;
    int seq;
};

}  // namespace

// A specialisation cannot be declared inside the unnamed namespace, hence the break in it, and it
// must precede the first use that instantiates the sort.
template <>
struct SortOrder<Entry> {
    static bool NotAfter(const Entry& a, const Entry& b) { return a.key <= b.key; }
    static int Compare(const Entry& a, const Entry& b) { return a.key - b.key; }
};

template <>
struct SortOrder<Plain> {
    // With a key of -1 this is false whatever b is, even for an equal key.
    static bool NotAfter(const Plain& a, const Plain& b) { return a.key >= 0 && a.key <= b.key; }
    static int Compare(const Plain& a, const Plain& b) { return a.key - b.key; }
};

namespace {

// The parameter is a copy, so the caller's vector keeps its order. The work array matches its
// length because the top-level merge writes every element there.
std::vector<Plain> SortPlain(std::vector<Plain> in) {
    std::vector<Plain> work(in.size());
    MergeSort(in.data(), static_cast<int>(in.size()), work.data());
    return in;
}

TEST(MergeSort, EmptyAndSingleLeaveWorkUntouched) {
    MergeSort<Plain>(nullptr, 0, nullptr);
    Plain one{5, 0};
    MergeSort<Plain>(&one, 1, nullptr);
    EXPECT_EQ(5, one.key);
    std::vector<Plain> few = {{3, 0}, {1, 1}, {2, 2}};
    MergeSort<Plain>(few.data(), 3, nullptr);  // fewer than 32: insertion only
    EXPECT_EQ(1, few[0].key);
    EXPECT_EQ(3, few[2].key);
}

TEST(MergeSort, EqualKeysKeepOrderAroundTheSplit) {
    // 31 stays with insertion, 32 splits into 16 and 16, 33 into 16 and 17, while 64 and 65 have
    // halves that split again.
    for (int n : {31, 32, 33, 64, 65}) {
        SCOPED_TRACE(n);
        std::vector<Plain> in;
        for (int i = 0; i < n; ++i) {
            in.push_back({7, i});
        }
        std::vector<Plain> out = SortPlain(in);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(i, out[i].seq);
        }
    }
}

TEST(MergeSort, MatchesStdStableSortOnRandomKeysWithDuplicates) {
    std::mt19937 rng(20261218);
    for (int n : {2, 17, 31, 32, 33, 63, 100, 257, 1000, 4099}) {
        // The bounds are inclusive: range 3 draws keys 0 to 3 and forces many ties, 100000 leaves
        // few.
        for (int range : {3, 50, 100000}) {
            std::uniform_int_distribution<int> key(0, range);
            std::vector<Plain> in;
            for (int i = 0; i < n; ++i) {
                in.push_back({key(rng), i});
            }
            std::vector<Plain> expected = in;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Plain& a, const Plain& b) { return a.key < b.key; });
            std::vector<Plain> out = SortPlain(in);
            ASSERT_EQ(expected.size(), out.size());
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(expected[i].key, out[i].key) << "n=" << n << " i=" << i;
                ASSERT_EQ(expected[i].seq, out[i].seq) << "n=" << n << " i=" << i;
            }
        }
    }
}

TEST(MergeSort, ElementThatIsNeverNotAfterGoesBehind) {
    // An earlier element that can never be not-after anything lets the later one go first.
    std::vector<Plain> out = SortPlain({{-1, 0}, {5, 1}});
    // Insertion holds {5, 1}, finds NotAfter false for the -1 entry and shifts that entry right,
    // though plain key order would keep it first.
    EXPECT_EQ(1, out[0].seq);
    EXPECT_EQ(0, out[1].seq);
}

template <class V>
void FillEntries(V& v, const std::vector<int>& keys) {
    v.SetSize(static_cast<unsigned>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        v.SetAt(static_cast<unsigned>(i), Entry(keys[i], static_cast<int>(i)));
    }
}

template <class V>
void ExpectStable(V& v) {
    // Starting at 1 keeps i - 1 from wrapping and lets an empty vector pass.
    for (unsigned i = 1; i < v.m_nCount; ++i) {
        const Entry& a = v.GetAt(i - 1);
        const Entry& b = v.GetAt(i);
        ASSERT_TRUE(a.key < b.key || (a.key == b.key && a.seq < b.seq)) << i;
    }
}

TEST(VectorSort, StableSortOfPlainAndClassVectors) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> key(0, 9);
    std::vector<int> keys;
    for (int i = 0; i < 500; ++i) {
        keys.push_back(key(rng));
    }
    CSVector<Entry> plain;
    FillEntries(plain, keys);
    // The stable sort answers the count minus one, 499 for 500 entries.
    EXPECT_EQ(499, plain.Sort(true));
    ExpectStable(plain);
    CSClassVector<Entry> objects;
    FillEntries(objects, keys);
    EXPECT_EQ(499, objects.Sort(true));
    ExpectStable(objects);
}

TEST(VectorSort, EmptyAndMissingStorage) {
    CSVector<Entry> none;
    EXPECT_EQ(-6, none.Sort(true));
    EXPECT_EQ(-6, none.Sort(false));
    CSVector<Entry> empty;
    // Room for three entries, but the count stays 0. The stable sort then answers 0 - 1 = -1,
    // whereas without storage both modes give -6.
    empty.SetSize(3);
    EXPECT_EQ(-1, empty.Sort(true));
    EXPECT_EQ(0u, empty.m_nCount);
    EXPECT_EQ(0, empty.Sort(false));
}

TEST(VectorSort, UnstableSortOrdersKeys) {
    CSVector<Entry> v;
    FillEntries(v, {5, 3, 9, 1, 3});
    EXPECT_EQ(0, v.Sort(false));
    // Only keys are compared, since the two 3s may come out in either order.
    std::vector<int> out;
    for (unsigned i = 0; i < v.m_nCount; ++i) {
        out.push_back(v.GetAt(i).key);
    }
    EXPECT_EQ((std::vector<int>{1, 3, 3, 5, 9}), out);
}

TEST(VectorSort, MissingWorkArrayLeavesOrderUnchanged) {
    CSClassVector<Entry> v;
    std::vector<int> keys;
    // Descending keys 40 to 1 make any movement show, and 40 entries are enough for the merge to
    // need its work array.
    for (int i = 0; i < 40; ++i) {
        keys.push_back(40 - i);
    }
    FillEntries(v, keys);
    kvheap::Functions saved = kvheap::g_functions;
    // Swapped after filling and restored right after Sort, so only Sort meets the failing
    // allocation. The table is global and would otherwise affect later tests.
    kvheap::g_functions.Calloc = [](size_t, size_t) -> void* { return nullptr; };
    int r = v.Sort(true);
    kvheap::g_functions = saved;
    EXPECT_EQ(-6, r);
    for (unsigned i = 0; i < v.m_nCount; ++i) {
        EXPECT_EQ(keys[i], v.GetAt(i).key);
    }
}

}  // namespace
