/*
 * Checks the array templates CSVector, CSClassVector and CSPointerVector through their counters
 * and raw cells as well as their results. Tracked supplies elements whose constructions and
 * releases are counted in static state shared by the whole process, so tests that compare those
 * counts call Reset first and close a scope to run the destructors before the last comparison.
 * FailingHeap replaces the global allocation hooks for one scope to force growth errors. IntVector
 * builds filled vectors and Values reads the counted cells back; the Write tests use a temporary
 * folder made for each test.
 */
#include "framework/vector.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

#include "framework/base_class.h"
#include "platform/win32/test_folder.h"

namespace {

// An element that owns a heap block and counts the calls of Free per id.
struct Tracked : CBaseClass {
    static std::map<int, int>& Frees() {
        static std::map<int, int> m;
        return m;
    }
    static int& Constructions() {
        static int n = 0;
        return n;
    }

    int id = 0;
    int* payload = nullptr;

    Tracked() { ++Constructions(); }
    explicit Tracked(int i) : id(i), payload(new int(i)) { ++Constructions(); }
    // The member initializers have already set payload to null, so the delete inside the
    // assignment has nothing stale to release. A copy counts as a construction; a plain assignment
    // does not.
    Tracked(const Tracked& o) : CBaseClass() {
        ++Constructions();
        *this = o;
    }
    Tracked& operator=(const Tracked& o) {
        // Without this test a self-assignment would delete the payload and then read it through o.
        if (&o != this) {
            delete payload;
            id = o.id;
            payload = o.payload != nullptr ? new int(*o.payload) : nullptr;
        }
        return *this;
    }
    // Releases the payload without recording it, so destroyed temporaries leave no trace in Frees;
    // only an explicit Free does.
    ~Tracked() override { delete payload; }
    int Free() override {
        // A default-constructed or already freed element has no payload and is not counted.
        // Clearing the pointer below also keeps the destructor from deleting it twice.
        if (payload != nullptr) {
            ++Frees()[id];
            delete payload;
            payload = nullptr;
        }
        return 0;
    }
    virtual int Value() const { return id; }

    static void Reset() {
        Frees().clear();
        Constructions() = 0;
    }
};

// A heap whose next allocations fail, to see that the containers report it and keep their data.
struct FailingHeap {
    static int& Remaining() {
        static int n = 0;
        return n;
    }
    static void* Realloc(void* p, size_t n) {
        // Realloc and Calloc draw on one budget. With 0 allowed the first call fails; with 2
        // allowed the third does. The counter keeps falling below zero, so later calls fail too.
        if (Remaining()-- <= 0) {
            return nullptr;
        }
        return ::realloc(p, n);
    }
    static void* Calloc(size_t c, size_t n) {
        if (Remaining()-- <= 0) {
            return nullptr;
        }
        return ::calloc(c, n);
    }
    // The hooks are copied into saved before the body replaces them. The destructor puts them back
    // even when a failed ASSERT leaves the scope early.
    explicit FailingHeap(int allowed) : saved(kvheap::g_functions) {
        Remaining() = allowed;
        kvheap::g_functions.Realloc = &FailingHeap::Realloc;
        kvheap::g_functions.Calloc = &FailingHeap::Calloc;
    }
    ~FailingHeap() { kvheap::g_functions = saved; }
    kvheap::Functions saved;
};

// The explicit length keeps zero bytes in the string, which a plain C string conversion would stop
// at.
std::string CellBytes(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

std::vector<int> Values(CSVector<int>& v) {
    std::vector<int> out;
    for (unsigned i = 0; i < v.m_nCount; ++i) {
        out.push_back(v.GetAt(i));
    }
    return out;
}

// SetSize only provides cells; the count rises as SetAt fills them. The capacity must cover the
// values, since SetAt refuses an index beyond it and its result is not looked at here.
CSVector<int> IntVector(std::initializer_list<int> values, unsigned capacity) {
    CSVector<int> v;
    v.SetSize(capacity);
    unsigned i = 0;
    for (int x : values) {
        v.SetAt(i++, x);
    }
    return v;
}

TEST(Vector, SetSizeGrowsExactlyAndZeroFills) {
    CSVector<int> v;
    EXPECT_EQ(nullptr, v.GetData());
    EXPECT_EQ(4, v.SetSize(4));
    EXPECT_EQ(4u, v.m_nAllocated);
    EXPECT_EQ(0u, v.m_nCount);
    // Four int cells of 4 bytes make the 16 zero bytes.
    EXPECT_EQ(std::string(16, '\0'), CellBytes(v.GetData(), 16));
    v.SetAt(0, 1);
    v.SetAt(1, 2);
    v.SetAt(2, 3);
    EXPECT_EQ(6, v.SetSize(6));
    EXPECT_EQ(0, v.GetAt(4));
    EXPECT_EQ(0, v.GetAt(5));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Values(v));
}

TEST(Vector, SetSizeBelowCountCutsCountKeepsCapacity) {
    CSVector<int> v = IntVector({1, 2, 3, 4, 5}, 5);
    // The result is the capacity that remains, 5, and not the requested 2.
    EXPECT_EQ(5, v.SetSize(2));
    EXPECT_EQ(2u, v.m_nCount);
    EXPECT_EQ(5u, v.m_nAllocated);
    EXPECT_EQ(3, v.GetAt(2));  // cells beyond are neither released nor cleared
}

TEST(Vector, FailedGrowthKeepsOldStorage) {
    CSVector<int> v = IntVector({7, 8}, 2);
    int* before = v.GetData();
    {
        // With no allocation allowed, the same failed growth shows as -6 from SetSize and -11 from
        // Add. The scope must end before the last Add below, which needs the real heap again.
        FailingHeap heap(0);
        EXPECT_EQ(-6, v.SetSize(10));
        EXPECT_EQ(-11, v.Add(9));
    }
    EXPECT_EQ(before, v.GetData());
    EXPECT_EQ(2u, v.m_nAllocated);
    EXPECT_EQ((std::vector<int>{7, 8}), Values(v));
    EXPECT_EQ(-6, v.SetSize(UINT_MAX));  // size arithmetic is checked
    EXPECT_EQ(-6, v.SetSize(static_cast<unsigned>(INT_MAX) + 1u));
    // The comparison gives false, which equals 0, so this expects Add to succeed after the
    // failures.
    EXPECT_EQ(0, v.Add(9) < 0);
    EXPECT_EQ((std::vector<int>{7, 8, 9}), Values(v));
}

TEST(Vector, AddGrowsByOneAndUsesSpareCapacity) {
    CSVector<int> v;
    for (int i = 0; i < 5; ++i) {
        ASSERT_GE(v.Add(i * 10), 0);
        EXPECT_EQ(static_cast<unsigned>(i + 1), v.m_nAllocated);
    }
    v.SetSize(8);
    // Five of the eight cells are in use, so this Add must take cell 5 without moving the storage.
    // GetEnd then follows the count, 6, and not the capacity.
    int* storage = v.GetData();
    EXPECT_GE(v.Add(50), 0);
    EXPECT_EQ(storage, v.GetData());
    EXPECT_EQ(8u, v.m_nAllocated);
    EXPECT_EQ(6u, v.m_nCount);
    EXPECT_EQ(50, v.GetAt(5));
    EXPECT_EQ(v.GetData() + 6, v.GetEnd());
}

TEST(Vector, AddOfOwnElementSurvivesReallocation) {
    CSClassVector<Tracked> v;
    Tracked::Reset();
    v.Add(Tracked(1));
    for (int i = 0; i < 20; ++i) {
        // The argument refers into the vector's own storage. If the growth released the old block
        // before the copy was taken, the new element would be built from dead memory.
        ASSERT_GE(v.Add(v.GetAt(0)), 0);  // the storage moves during each Add
    }
    ASSERT_EQ(21u, v.m_nCount);
    for (unsigned i = 0; i < v.m_nCount; ++i) {
        ASSERT_NE(nullptr, v.GetAt(i).payload);
        EXPECT_EQ(1, *v.GetAt(i).payload);
    }
}

TEST(Vector, GetAtOutsideStorageGivesDefault) {
    CSVector<int> empty;
    // Addresses are compared, not values, because a default of 0 would look the same as a
    // zero-filled cell.
    EXPECT_EQ(empty.m_pDefault, &empty.GetAt(0));
    CSVector<int> v = IntVector({4, 5}, 3);
    EXPECT_EQ(&v.GetData()[2], &v.GetAt(2));  // inside the capacity, beyond the count
    EXPECT_EQ(v.m_pDefault, &v.GetAt(3));
    EXPECT_EQ(v.m_pDefault, &v.GetAt(UINT_MAX));
    CSPointerVector<Tracked> pv;
    EXPECT_EQ(nullptr, pv.GetAt(7));
}

TEST(Vector, SetAtRangeAndCount) {
    CSVector<int> v;
    // The index is checked against the capacity: 0 is refused while there is no storage, and 3 is
    // refused with three cells.
    EXPECT_EQ(-8, v.SetAt(0, 1));
    v.SetSize(3);
    EXPECT_EQ(-8, v.SetAt(3, 1));
    EXPECT_GE(v.SetAt(0, 5), 0);
    EXPECT_EQ(1u, v.m_nCount);
    EXPECT_GE(v.SetAt(0, 6), 0);  // replacing a constructed element keeps the count
    EXPECT_EQ(1u, v.m_nCount);
    EXPECT_EQ(6, v.GetAt(0));
    EXPECT_GE(v.SetAt(0, v.GetAt(0)), 0);  // the cell itself
    EXPECT_EQ(6, v.GetAt(0));
}

// One call of Shift: the elements from index at onward move by delta cells. A positive delta opens
// a gap in front of them, a negative one drops the cells they move over. A refused move gives -9
// and must leave count and cells as they were.
struct ShiftCase {
    const char* name;
    std::vector<int> before;
    unsigned capacity;
    unsigned at;
    int delta;
    int result;
    unsigned count;
    // Gap cells appear here as zeros although count leaves them out: {1, 2, 3} shifted by 2 from
    // index 0 gives {0, 0, 1, 2, 3} with a count of 3. Removing the last element moves nothing, so
    // its old value stays in the cell.
    std::vector<int> cells;  // all allocated cells afterwards
};

TEST(Vector, ShiftTable) {
    const ShiftCase cases[] = {
        {"open two at the front", {1, 2, 3}, 5, 0, 2, 3, 3, {0, 0, 1, 2, 3}},
        {"close two at the front", {1, 2, 3, 4, 5}, 5, 2, -2, 3, 3, {3, 4, 5, 0, 0}},
        {"close past the front", {1, 2, 3, 4, 5}, 5, 1, -2, -9, 5, {1, 2, 3, 4, 5}},
        {"start beyond the count", {1, 2}, 4, 3, 1, -9, 2, {1, 2, 0, 0}},
        {"no room to grow", {1, 2, 3}, 4, 1, 2, -9, 3, {1, 2, 3, 0}},
        {"remove the middle", {1, 2, 3}, 3, 2, -1, 2, 2, {1, 3, 0}},
        {"remove the tail end", {1, 2, 3}, 3, 3, -1, 2, 2, {1, 2, 3}},
        {"no move", {1, 2, 3}, 4, 1, 0, 3, 3, {1, 2, 3, 0}},
        {"open at the end", {1, 2}, 4, 2, 2, 2, 2, {1, 2, 0, 0}},
        {"huge delta", {1, 2}, 4, 0, INT_MAX, -9, 2, {1, 2, 0, 0}},
        {"huge negative delta", {1, 2}, 4, 2, INT_MIN, -9, 2, {1, 2, 0, 0}},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSVector<int> v;
        v.SetSize(c.capacity);
        for (unsigned i = 0; i < c.before.size(); ++i) {
            v.SetAt(i, c.before[i]);
        }
        EXPECT_EQ(c.result, v.Shift(c.at, c.delta));
        EXPECT_EQ(c.count, v.m_nCount);
        // Copies the whole capacity, since Values would stop at the count and miss moved elements
        // and leftovers.
        std::vector<int> cells(v.GetData(), v.GetData() + v.m_nAllocated);
        EXPECT_EQ(c.cells, cells);
    }
}

TEST(Vector, SetAtFillsGapOpenedByShift) {
    CSVector<int> v = IntVector({1, 2, 3}, 5);
    // The count stays 3 while the elements occupy cells 2 to 4, so reading by count is misleading
    // until both gap cells are filled. Each SetAt into a zero cell adds one.
    ASSERT_EQ(3, v.Shift(0, 2));
    EXPECT_GE(v.SetAt(0, 10), 0);
    EXPECT_EQ(4u, v.m_nCount);
    EXPECT_GE(v.SetAt(1, 11), 0);
    EXPECT_EQ(5u, v.m_nCount);
    EXPECT_EQ((std::vector<int>{10, 11, 1, 2, 3}), Values(v));
}

TEST(ClassVector, SetAtIntoGapConstructsTheCell) {
    Tracked::Reset();
    {
        CSClassVector<Tracked> v;
        v.SetSize(3);
        v.SetAt(0, Tracked(1));
        v.SetAt(1, Tracked(2));
        // The gap is zero bytes with no constructed object in it. SetAt has to construct there
        // before a virtual call through the cell can work.
        ASSERT_EQ(2, v.Shift(0, 1));
        EXPECT_GE(v.SetAt(0, Tracked(9)), 0);
        EXPECT_EQ(3u, v.m_nCount);
        // The gap cell is a live object: its virtual functions work.
        CBaseClass& b = v.GetAt(0);
        EXPECT_EQ(9, static_cast<Tracked&>(b).Value());
        EXPECT_EQ(1, v.GetAt(1).Value());
        EXPECT_EQ(2, v.GetAt(2).Value());
    }
    EXPECT_EQ((std::map<int, int>{{1, 1}, {2, 1}, {9, 1}}), Tracked::Frees());
}

TEST(ClassVector, ConstructRangeBuildsZeroCellsBehindConstructedOnes) {
    Tracked::Reset();
    CSClassVector<Tracked> v;
    v.SetSize(4);
    v.SetAt(0, Tracked(1));
    v.SetAt(1, Tracked(2));
    int before = Tracked::Constructions();
    // The upper bound is inclusive: cells 0 to 3 are covered, two already hold objects, so two
    // constructions are added. The result is the last index. An existing element must not be
    // rebuilt, or its id would fall back to 0.
    EXPECT_EQ(3, v.ConstructRange(0u, 3u));
    EXPECT_EQ(before + 2, Tracked::Constructions());
    EXPECT_EQ(1, v.GetAt(0).id);
    EXPECT_FALSE(kvvector::IsZeroCell(&v.GetData()[3]));
    EXPECT_EQ(-6, CSClassVector<Tracked>().ConstructRange(0u, 1u));
}

TEST(ClassVector, RemovingTheMiddleFreesEachElementOnce) {
    Tracked::Reset();
    {
        CSClassVector<Tracked> v;
        for (int i = 1; i <= 3; ++i) {
            v.Add(Tracked(i));
        }
        Tracked::Frees().clear();  // the temporaries above own their own copies
        // Index 2 is the first element kept, so the one at index 1 is freed and element 3 moves
        // down without being freed. Its old cell must be zero, or the destructor would release the
        // same payload again.
        EXPECT_EQ(2, v.Shift(2, -1));
        EXPECT_EQ((std::map<int, int>{{2, 1}}), Tracked::Frees());
        EXPECT_TRUE(kvvector::IsZeroCell(&v.GetData()[2]));
        EXPECT_EQ(3, v.GetAt(1).id);
    }
    EXPECT_EQ((std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}), Tracked::Frees());
}

TEST(ClassVector, CopyAndAssignmentConstructCells) {
    Tracked::Reset();
    {
        CSClassVector<Tracked> a;
        for (int i = 1; i <= 3; ++i) {
            a.Add(Tracked(i));
        }
        Tracked::Frees().clear();
        CSClassVector<Tracked> b(a);
        ASSERT_EQ(3u, b.m_nCount);
        for (unsigned i = 0; i < 3; ++i) {
            CBaseClass& e = b.GetAt(i);
            EXPECT_EQ(static_cast<int>(i + 1), static_cast<Tracked&>(e).Value());
            // Different addresses show a deep copy; a shared payload would be deleted by both
            // vectors.
            EXPECT_NE(a.GetAt(i).payload, b.GetAt(i).payload);
        }
        CSClassVector<Tracked> c;
        c.Add(Tracked(7));
        Tracked::Frees().clear();
        c = a;
        EXPECT_EQ(3u, c.m_nCount);
        EXPECT_EQ(2, c.GetAt(1).Value());
        EXPECT_EQ(3u, c.m_nAllocated);
        c = c;  // self-assignment changes nothing
        EXPECT_EQ(1, c.GetAt(0).id);
        // Assigning never shrinks the storage.
        CSClassVector<Tracked> one;
        one.Add(Tracked(4));
        // Starts the tally afresh, so the final map holds only releases from this point on.
        Tracked::Frees().clear();
        c = one;
        EXPECT_EQ(1u, c.m_nCount);
        EXPECT_EQ(3u, c.m_nAllocated);
        EXPECT_EQ(4, c.GetAt(0).id);
    }
    // Every element of every vector is released exactly once: a and b hold 1, 2, 3; c ends with
    // 4, 2, 3 (its first cell was assigned over, not released); "one" holds 4.
    EXPECT_EQ((std::map<int, int>{{1, 2}, {2, 3}, {3, 3}, {4, 2}}), Tracked::Frees());
}

TEST(PointerVector, DeletesOwnedObjectsAndCannotBeCopied) {
    // Two vectors holding the same raw pointers would both delete them, so copying has to be
    // rejected at compile time.
    static_assert(!std::is_copy_constructible<CSPointerVector<Tracked>>::value, "");
    static_assert(!std::is_copy_assignable<CSPointerVector<Tracked>>::value, "");
    Tracked::Reset();
    {
        CSPointerVector<Tracked> v;
        v.SetSize(4);
        for (int i = 1; i <= 4; ++i) {
            // The vector takes over the new object and deletes it when it is shifted out, removed
            // or still held at destruction.
            v.SetAt(i - 1, new Tracked(i));
        }
        EXPECT_EQ(3, v.Shift(1, -1));  // deletes the first object and clears its cell
        EXPECT_EQ(2, v.GetAt(0)->id);
        EXPECT_EQ(nullptr, v.GetData()[3]);
        v.RemoveAll();
        EXPECT_EQ(nullptr, v.GetData());
        EXPECT_EQ(nullptr, v.GetAt(0));  // the default element survives
        v.Add(new Tracked(5));
    }
    // ASan reports any object that was not deleted, or deleted twice.
    SUCCEED();
}

TEST(Vector, PlainVectorOfHeaderItemsDuplicatesNames) {
    CSVector<CHeaderItem> v;
    CHeaderItem h;
    h.m_bType = 10;
    h.m_lpszName = strdup("Number");
    v.Add(h);
    ASSERT_NE(nullptr, v.GetAt(0).m_lpszName);
    EXPECT_NE(h.m_lpszName, v.GetAt(0).m_lpszName);
    EXPECT_STREQ("Number", v.GetAt(0).m_lpszName);
    EXPECT_EQ(10, v.GetAt(0).m_bType);
    v.GetAt(0).Free();  // a plain vector releases nothing itself: the owner frees the names
}

TEST(Vector, LastIntCellAtTheEndOfItsBlock) {
    // The constructed-cell test reads only the cell's own bytes: an int cell is 4 bytes, and
    // AddressSanitizer catches a wider read at the end of the block.
    for (unsigned n = 1; n <= 5; ++n) {
        CSVector<int> v;
        ASSERT_EQ(static_cast<int>(n), v.SetSize(n));
        for (unsigned i = 0; i < n; ++i) {
            // A stored 0 leaves the cell all zero bytes, just like an unused one, so
            // ConstructRange has to examine cells up to the very last.
            ASSERT_GE(v.SetAt(i, 0), 0);
        }
        EXPECT_EQ(static_cast<int>(n - 1), v.ConstructRange(0u, n - 1));
        EXPECT_GE(v.SetAt(n - 1, 3), 0);
        EXPECT_EQ(3, v.GetAt(n - 1));
    }
}

TEST(Vector, RemoveAllKeepsDefaultAndReserved) {
    CSVector<int> v = IntVector({1, 2}, 2);
    v.m_nReserved = 42;
    int* def = v.m_pDefault;
    v.RemoveAll();
    EXPECT_EQ(nullptr, v.GetData());
    EXPECT_EQ(nullptr, v.GetEnd());
    EXPECT_EQ(0u, v.m_nAllocated);
    EXPECT_EQ(0u, v.m_nCount);
    EXPECT_EQ(def, v.m_pDefault);
    EXPECT_EQ(42, v.m_nReserved);
    CSVector<int> copy(v);
    EXPECT_EQ(42, copy.m_nReserved);
}

class IntVectorWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array and not a literal.
        char tmpl[] = "/tmp/vector_write_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Read(const std::string& path) {
        // Binary mode keeps the carriage returns that the tests compare.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
};

TEST_F(IntVectorWrite, WritesNumbersWithCrLf) {
    CSVector<int> v = IntVector({5, 17}, 2);
    std::string path = dir + "/numbers.txt";
    EXPECT_EQ(0, v.Write(path.c_str(), "w"));
    EXPECT_EQ("5\r\n17\r\n", Read(path));
    // Only one of the four cells is counted, so a single line is appended and the spare zero cells
    // are not written.
    CSVector<int> negative = IntVector({-3}, 4);
    EXPECT_EQ(0, negative.Write(path.c_str(), "a"));
    EXPECT_EQ("5\r\n17\r\n-3\r\n", Read(path));
}

TEST_F(IntVectorWrite, ResultCodes) {
    std::string path = dir + "/out.txt";
    CSVector<int> none;
    // A vector without storage is an error, while one with storage but no elements, further down,
    // writes an empty file and gives 0.
    EXPECT_EQ(-6, none.Write(path.c_str(), "w"));
    CSVector<int> v = IntVector({1}, 1);
    EXPECT_EQ(-13, v.Write(nullptr, "w"));
    EXPECT_EQ(-13, v.Write(path.c_str(), nullptr));
    EXPECT_EQ(-5, v.Write((dir + "/missing/out.txt").c_str(), "w"));
    CSVector<int> empty;
    empty.SetSize(2);
    EXPECT_EQ(0, empty.Write(path.c_str(), "w"));
    EXPECT_EQ("", Read(path));
    CSVector<int> full = IntVector({1}, 1);
    {
        // The text is three bytes, 1, CR and LF. Buffered output may fail only when it is flushed
        // or closed, so the result has to cover that too.
        win32::testing_support::FileSizeLimit limit(1);
        // a failed write is not reported as success
        EXPECT_EQ(-5, full.Write((dir + "/full.txt").c_str(), "w"));
    }
}

}  // namespace
