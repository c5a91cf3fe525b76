// The pool without a database: handles, removal in the middle and a growth that fails.
#include "odbc/connections_pool.h"

#include <gtest/gtest.h>

#include "framework/heap.h"

namespace {

// Makes every growth of the framework's containers fail while it lives.
class NoGrowth {
  public:
    NoGrowth() : saved_(kvheap::g_functions) {
        kvheap::g_functions.Realloc = [](void*, size_t) -> void* { return nullptr; };
    }
    ~NoGrowth() { kvheap::g_functions = saved_; }

  private:
    kvheap::Functions saved_;
};

TEST(ConnectionsPool, FailedGrowthKeepsTheRecordSetsThere) {
    CConnectionsPool pool;
    ASSERT_EQ(pool.Add(), 0);
    ASSERT_EQ(pool.Add(), 1);
    pool.Find(1)->SetBindingMode(1, 7);
    {
        NoGrowth failing;
        EXPECT_EQ(pool.Add(), -1);
    }
    EXPECT_EQ(pool.GetCount(), 2);
    ASSERT_NE(pool.Find(0), nullptr);
    ASSERT_NE(pool.Find(1), nullptr);
    EXPECT_EQ(pool.Find(1)->GetRowArraySize(), 7);
    EXPECT_EQ(pool.Add(), 2);
}

TEST(ConnectionsPool, RemovalInTheMiddleKeepsTheOthersAndTheirSettings) {
    CConnectionsPool pool;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(pool.Add(), i);
        pool.Find(i)->SetBindingMode(0, 10 + i);
        pool.Find(i)->SetDateFormats(nullptr, i == 2 ? "%d/%d/%d %d:%d:%d" : nullptr, nullptr);
    }
    EXPECT_EQ(pool.Remove(1), 3);
    EXPECT_EQ(pool.Find(1), nullptr);
    EXPECT_EQ(pool.Remove(1), -20);
    for (int i : {0, 2, 3}) {
        ASSERT_NE(pool.Find(i), nullptr) << i;
        EXPECT_EQ(pool.Find(i)->GetRowArraySize(), 10 + i);
    }
    // The moved record set still owns its format copy, and its binders point at it.
    CDynRecordSet* moved = pool.Find(2);
    ASSERT_NE(moved->m_pszTimestampFmt, nullptr);
    EXPECT_STREQ(moved->m_pszTimestampFmt, "%d/%d/%d %d:%d:%d");
    EXPECT_EQ(moved->m_Row.m_pszTimestampFmt, moved->m_pszTimestampFmt);
    EXPECT_EQ(moved->m_Col.m_pszTimestampFmt, moved->m_pszTimestampFmt);
    // The count (3) is a live handle: the free one (1) is taken.
    EXPECT_EQ(pool.Add(), 1);
    EXPECT_EQ(pool.Remove(3), 3);
    EXPECT_EQ(pool.Add(), 3);
    EXPECT_EQ(pool.RemoveAll(), 0);
    EXPECT_EQ(pool.GetCount(), 0);
    EXPECT_EQ(pool.Find(0), nullptr);
    EXPECT_EQ(pool.Add(), 0);
}

// A record set keeps its address while others are added and removed: a thread may work on the
// record set it found while another changes the pool.
TEST(ConnectionsPool, RecordSetsKeepTheirAddressesWhileOthersComeAndGo) {
    CConnectionsPool pool;
    ASSERT_EQ(pool.Add(), 0);
    ASSERT_EQ(pool.Add(), 1);
    CDynRecordSet* kept = pool.Find(1);
    ASSERT_NE(kept, nullptr);
    for (int i = 2; i < 40; ++i) {
        ASSERT_EQ(pool.Add(), i);
    }
    EXPECT_EQ(pool.Remove(0), 39);
    EXPECT_EQ(pool.Remove(20), 38);
    EXPECT_EQ(pool.Find(1), kept);
    EXPECT_EQ(kept->m_nId, 1);
    EXPECT_EQ(pool.Add(), 0);
    EXPECT_EQ(pool.Find(1), kept);
}

}  // namespace
