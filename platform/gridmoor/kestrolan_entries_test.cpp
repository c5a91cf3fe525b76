#include "platform/gridmoor/kestrolan_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "odbc/odbc_test_support.h"

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

// Death tests run first, in a child of a process that has not loaded the library yet.
TEST(KestrolanEntriesDeathTest, ALibraryThatDoesNotLoadLeavesEveryEntryNull) {
    // The child reports through its exit code, as its memory is lost to the parent: 0 only when
    // the result was -6 and the sampled entries were null.
    EXPECT_EXIT(
        {
            setenv("KORVANTA_KESTROLAN", "/nonexistent/libkestrolan.so", 1);
            int r = 0;
            const KestrolanEntries& e = gfKestrolanEntries(&r);
            const bool allNull = e.InitSQL == nullptr && e.ExitSQL == nullptr &&
                                 e.DriverConnect == nullptr && e.Export == nullptr;
            exit(r == -6 && allNull ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KestrolanEntries, EveryOperationOfTheLibraryIsFilledAndWorks) {
    setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1);
    int r = -1;
    const KestrolanEntries& e = gfKestrolanEntries(&r);
    ASSERT_EQ(r, 0);
    const void* entries[] = {
        reinterpret_cast<void*>(e.InitSQL),
        reinterpret_cast<void*>(e.ExitSQL),
        reinterpret_cast<void*>(e.DriverConnect),
        reinterpret_cast<void*>(e.DisConnect),
        reinterpret_cast<void*>(e.IsConnected),
        reinterpret_cast<void*>(e.SetOwner),
        reinterpret_cast<void*>(e.SetLogDir),
        reinterpret_cast<void*>(e.FirstSQLExecute),
        reinterpret_cast<void*>(e.ExecuteSQLDirect),
        reinterpret_cast<void*>(e.InitSQLHeader),
        reinterpret_cast<void*>(e.Fetch),
        reinterpret_cast<void*>(e.Header2Unl),
        reinterpret_cast<void*>(e.NonBindRow2Unl),
        reinterpret_cast<void*>(e.SetDateFieldFormats),
        reinterpret_cast<void*>(e.InsertMoreRow),
        reinterpret_cast<void*>(e.SetMoreFields),
        reinterpret_cast<void*>(e.MultiSetFields),
        reinterpret_cast<void*>(e.DelMoreFields),
        reinterpret_cast<void*>(e.SelectWhereDate),
        reinterpret_cast<void*>(e.DeleteWhereDate),
        reinterpret_cast<void*>(e.Export),
        reinterpret_cast<void*>(e.GetFetchedRows),
        reinterpret_cast<void*>(e.GetBindBufferSize),
        reinterpret_cast<void*>(e.BeginTransaction),
        reinterpret_cast<void*>(e.CommitTransaction),
        reinterpret_cast<void*>(e.RollbackTransaction),
        reinterpret_cast<void*>(e.GetAffectedRows),
        reinterpret_cast<void*>(e.GetDBMSName),
        reinterpret_cast<void*>(e.SetQueryTimeout),
    };
    for (const void* entry : entries) {
        EXPECT_NE(entry, nullptr);
    }
    // Loaded once: a second call gives the same entries whatever the environment says now.
    setenv("KORVANTA_KESTROLAN", "/nonexistent/libkestrolan.so", 1);
    EXPECT_EQ(&gfKestrolanEntries(&r), &e);
    EXPECT_EQ(r, 0);

    odbc_test::EnsureDriverList();
    const int h = e.InitSQL();
    ASSERT_GE(h, 0);
    ASSERT_GE(e.DriverConnect(h, odbc_test::ConnectionText("sqlite").c_str()), 0);
    EXPECT_TRUE(e.IsConnected(h));
    ASSERT_GE(e.FirstSQLExecute(h, "SELECT 7 AS seven, 'x' AS letter", false), 0);
    CSString header;
    EXPECT_GE(e.Header2Unl(h, &header), 0);
    EXPECT_STREQ(header.GetText(), "seven|letter|");
    ASSERT_GE(e.Fetch(h), 0);
    CSString row;
    EXPECT_EQ(e.NonBindRow2Unl(h, &row, '|'), 2);
    EXPECT_STREQ(row.GetText(), "7|x|");
    EXPECT_GE(e.DisConnect(h), 0);
    EXPECT_FALSE(e.IsConnected(h));
    EXPECT_GE(e.ExitSQL(h), 0);
    EXPECT_EQ(e.IsConnected(h), false);
}

}  // namespace
