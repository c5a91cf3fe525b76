// The pool across threads, through the library's exports: one thread reads rows on its record
// set while another opens and closes record sets. Run under ThreadSanitizer by scripts/test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "odbc/kestrolan.h"
#include "odbc/odbc_test_support.h"

namespace {

constexpr int kRows = 300;
constexpr int kPasses = 20;
// The churning thread stops after this many rounds even if the reader has not finished.
constexpr int kMaxRounds = 20000;

TEST(PoolThreads, FetchingGoesOnWhileAnotherThreadOpensAndClosesRecordSets) {
    const std::string text = odbc_test::ConnectionText("sqlite");
    odbc_test::Connection conn;
    ASSERT_EQ(conn.Open(text), "");
    const std::string table = "kv_threads_" + std::to_string(getpid());
    conn.Exec("DROP TABLE " + table);
    ASSERT_EQ(conn.Exec("CREATE TABLE " + table + " (id INTEGER, name VARCHAR(20))"), "");
    ASSERT_EQ(conn.Exec("BEGIN"), "");
    for (int i = 1; i <= kRows; ++i) {
        ASSERT_EQ(conn.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ", 'n" +
                            std::to_string(i) + "')"),
                  "");
    }
    ASSERT_EQ(conn.Exec("COMMIT"), "");

    // The reader's record set is neither the first nor the last: closing one below it and
    // growing the pool above it both used to move it.
    const int below = InitSQL();
    const int reader = InitSQL();
    ASSERT_GE(below, 0);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(DriverConnect(reader, text.c_str()), 0);
    const std::string query = "SELECT id, name FROM " + table + " ORDER BY id";

    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::vector<std::string> wrong;
    int passes = 0;
    std::thread fetching([&] {
        while (!started.load()) {
            std::this_thread::yield();
        }
        CSString row;
        for (int pass = 0; pass < kPasses && wrong.empty(); ++pass) {
            if (FirstSQLExecute(reader, query.c_str(), false) != 0) {
                wrong.push_back("execute failed in pass " + std::to_string(pass));
                break;
            }
            int n = 0;
            while (Fetch(reader) == 0) {
                ++n;
                NonBindRow2Unl(reader, &row, '|');
                std::string expected = std::to_string(n) + "|n" + std::to_string(n) + "|";
                if (expected != row.GetText()) {
                    wrong.push_back(row.GetText());
                    break;
                }
            }
            if (n != kRows) {
                wrong.push_back("pass " + std::to_string(pass) + " read " + std::to_string(n));
            }
            ++passes;
        }
        done.store(true);
    });

    int rounds = 0;
    bool churnOk = true;
    bool belowClosed = false;
    started.store(true);
    while (!done.load() && rounds < kMaxRounds) {
        int a = InitSQL();
        int b = InitSQL();
        churnOk = churnOk && a >= 0 && b >= 0 && a != reader && b != reader;
        if (rounds % 10 == 3) {
            // Now and then a record set that connects, as a host's would.
            churnOk = churnOk && DriverConnect(b, text.c_str()) == 0;
        }
        churnOk = churnOk && ExitSQL(a) >= 0 && ExitSQL(b) >= 0;
        if (rounds == 5) {
            churnOk = churnOk && ExitSQL(below) >= 0;
            belowClosed = true;
        }
        ++rounds;
    }
    fetching.join();

    EXPECT_TRUE(churnOk);
    EXPECT_EQ(passes, kPasses);
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_GT(rounds, 0);
    EXPECT_TRUE(IsConnected(reader));
    EXPECT_GE(ExitSQL(reader), 0);
    if (!belowClosed) {
        ExitSQL(below);
    }
    conn.Exec("DROP TABLE " + table);
}

const ::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);

}  // namespace
