/*
 * Checks the clock in both its states: frozen, where the local and UTC fields, Now, Time and a
 * second thread must all give the set instant, and real, where readings must be plausible for the
 * present. The expected local fields depend on the time zone the tests run with.
 */
#include "platform/win32/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

class ClockTest : public ::testing::Test {
  protected:
    // The frozen state is shared by the whole process, so it is undone after each test, including
    // one that stopped at a failed check.
    void TearDown() override { win32::ResetClock(); }
};

// Tests run with TZ=MSK-3: local time is UTC + 3 hours, no summer time.
TEST_F(ClockTest, FrozenClockGivesLocalAndUtcFields) {
    // The third number of each SYSTEMTIME is the day of the week, not the day: {2005, 1, 6, 1,
    // ...} is Saturday, 1 January.
    struct Case {
        const char* name;
        time_t t;
        SYSTEMTIME local;
        SYSTEMTIME utc;
    } cases[] = {
        // 2005-01-01 00:00:00 local is still Friday 2004-12-31 21:00 in UTC.
        {"new year", 1104526800, {2005, 1, 6, 1, 0, 0, 0, 0}, {2004, 12, 5, 31, 21, 0, 0, 0}},
        {"Sunday", 1107035999, {2005, 1, 0, 30, 0, 59, 59, 0}, {2005, 1, 6, 29, 21, 59, 59, 0}},
        {"leap day", 1078002061, {2004, 2, 0, 29, 0, 1, 1, 0}, {2004, 2, 6, 28, 21, 1, 1, 0}},
        {"epoch", 0, {1970, 1, 4, 1, 3, 0, 0, 0}, {1970, 1, 4, 1, 0, 0, 0, 0}},
    };
    auto same = [](const SYSTEMTIME& a, const SYSTEMTIME& b) {
        return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
               a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
               a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
    };
    auto text = [](const SYSTEMTIME& s) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u (%u) %02u:%02u:%02u.%03u", s.wYear, s.wMonth,
                      s.wDay, s.wDayOfWeek, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds);
        return std::string(buf);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::SetClock(c.t);
        EXPECT_EQ(win32::Now(), c.t);
        SYSTEMTIME st;
        // The 0xAB fill makes a field that the call fails to write show up as a mismatch instead
        // of passing as a lucky zero.
        std::memset(&st, 0xAB, sizeof st);
        GetLocalTime(&st);
        EXPECT_TRUE(same(st, c.local)) << text(st);
        std::memset(&st, 0xAB, sizeof st);
        GetSystemTime(&st);
        EXPECT_TRUE(same(st, c.utc)) << text(st);
    }
}

TEST_F(ClockTest, TimeIsTheClockAndStoresIt) {
    win32::SetClock(1104526800);
    time_t out = 0;
    EXPECT_EQ(win32::Time(&out), 1104526800);
    EXPECT_EQ(out, 1104526800);
    EXPECT_EQ(win32::Time(nullptr), 1104526800);
    // Frozen means frozen, on every thread.
    time_t seen = 0;
    std::thread other([&] { seen = win32::Now(); });
    other.join();
    EXPECT_EQ(seen, 1104526800);
}

TEST_F(ClockTest, ResetReturnsToTheRealClock) {
    win32::SetClock(1104526800);
    win32::ResetClock();
    time_t before = time(nullptr);
    time_t now = win32::Now();
    time_t after = time(nullptr);
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2024);
    // The real clock's nanoseconds are below one second, so dividing by 1000000 gives at most 999.
    EXPECT_LT(st.wMilliseconds, 1000);
}

TEST_F(ClockTest, NullRecordIsIgnored) {
    GetLocalTime(nullptr);
    GetSystemTime(nullptr);
}

}  // namespace
