/*
 * Checks CSTime in both directions, from text to value and from value to text, weekday and
 * SYSTEMTIME, along with its failure codes. Objects and output buffers are filled with known
 * content before calls that should fail, so the tests can tell a result that was cleared from one
 * that was left alone. Expected values hold only in the time zone named below.
 */
#include "platform/vantilo/stime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vantilo/dates.h"

namespace {

// Tests run with TZ=MSK-3: local time is UTC + 3 hours all year.
constexpr time_t kY2kLocal = 946684800 - 3 * 3600;

TEST(CSTimeParse, AcceptedTextsRoundTrip) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* formatted;
    };
    const Case cases[] = {
        {"2024-03-05 14:07", "%Y-%m-%d %H:%M", "2024-03-05 14:07"},
        {"2024-03-05 14:07:09", "%Y-%m-%d %H:%M:%S", "2024-03-05 14:07:09"},
        {"2024-03-05 14:07:09.000", "%Y-%m-%d %H:%M:%S", "2024-03-05 14:07:09"},
        {"2024-02-29 23:59:59   ", "%y-%m-%d %H:%M:%S", "24-02-29 23:59:59"},
        {"2000-01-01 00:00", "%d_%m_%y.unl", "01_01_00.unl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSTime t;
        ASSERT_EQ(0, t.ParseDateTime(c.text, 0));
        EXPECT_TRUE(t.m_bValid);
        CSString out;
        // Format returns the length of the text without its terminator.
        EXPECT_EQ(static_cast<int>(strlen(c.formatted)), t.Format(out, c.pattern));
        EXPECT_STREQ(c.formatted, out.GetText());

        // Through a SYSTEMTIME and back to the same value.
        SYSTEMTIME st;
        ASSERT_TRUE(t.GetAsSystemTime(st));
        // The second conversion goes through the SYSTEMTIME constructor, so an error in either
        // direction shows as a different value.
        EXPECT_EQ(t.m_time, CSTime(st).m_time);
        EXPECT_EQ(t.GetDayOfWeek(), st.wDayOfWeek);
        EXPECT_EQ(0, st.wMilliseconds);
    }
    CSTime y2k;
    ASSERT_EQ(0, y2k.ParseDateTime("2000-01-01 00:00:00"));
    // 946684800 is midnight UTC; local midnight comes three hours earlier, at 946674000.
    EXPECT_EQ(kY2kLocal, y2k.m_time);
}

TEST(CSTimeParse, InvalidTextLeavesTimeInvalid) {
    // Some texts break the shape, such as a one-digit month, a doubled blank or a dangling colon.
    // Others have the right shape but name no real time, such as month 13 or 29 February 2023. The
    // 1969 text would be -10860 in this zone, not -1, so it is refused for lying before 1970 and
    // not for colliding with the no-value mark.
    const char* texts[] = {
        "",
        "2024-03-05",
        "2024-3-05 14:07",
        "2024-03-05T14:07",
        "2024-03-05  14:07",
        " 2024-03-05 14:07",
        "2024-13-01 00:00",
        "2024-02-30 10:00",
        "2023-02-29 10:00",
        "2024-03-05 24:00",
        "2024-03-05 14:60",
        "2024-03-05 14:07:60",
        "2024-03-05 14:07:",
        "2024-03-05 14:07:09.",
        "2024-03-05 14:07 x",
        "2024-03-05 14:7",
        "1969-12-31 23:59",
        "abcd-ef-gh ij:kl",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CSTime t(kY2kLocal);  // valid before the parse
        ASSERT_TRUE(t.m_bValid);
        EXPECT_EQ(-9, t.ParseDateTime(text, 0));
        EXPECT_EQ(-1, t.m_time);
        EXPECT_FALSE(t.m_bValid);
    }
    CSTime t(kY2kLocal);
    EXPECT_EQ(-6, t.ParseDateTime(nullptr, 0));
    EXPECT_FALSE(t.m_bValid);
}

TEST(CSTimeFormat, BufferAndStringForms) {
    CSTime t(gfArg2time_t(2024, 3, 5, 14, 7, 9));
    char buffer[16];
    EXPECT_EQ(12, t.Format(buffer, sizeof(buffer), "%d_%m_%y.unl"));
    EXPECT_STREQ("05_03_24.unl", buffer);
    EXPECT_EQ(12, t.Format(buffer, 13, "%d_%m_%y.unl"));  // exactly the text and terminator
    // One byte less than the 12 characters and terminator need: the call fails and leaves no
    // partial text.
    EXPECT_EQ(-8, t.Format(buffer, 12, "%d_%m_%y.unl"));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0, t.Format(buffer, sizeof(buffer), ""));
    EXPECT_EQ(-6, t.Format(buffer, 0, "%Y"));
    EXPECT_EQ(-6, t.Format(nullptr, 10, "%Y"));
    EXPECT_EQ(-6, t.Format(buffer, sizeof(buffer), nullptr));

    // A long pattern grows past any first guess of the room needed.
    std::string pattern;
    std::string expected;
    // 100 pieces of 11 characters make 1100, so the sizes from 64 to 1024 are too small and 2048
    // is the first that fits.
    for (int i = 0; i < 100; ++i) {
        pattern += "%Y-%m-%d|";
        expected += "2024-03-05|";
    }
    CSString out("old");
    EXPECT_EQ(static_cast<int>(expected.size()), t.Format(out, pattern.c_str()));
    EXPECT_EQ(expected, out.GetText());

    // An empty pattern is a success that empties out, unlike a failure, which keeps its text.
    EXPECT_EQ(0, t.Format(out, ""));
    EXPECT_STREQ("", out.GetText());
}

TEST(CSTimeFormat, WithoutValueNothingIsFormatted) {
    CSTime none;
    EXPECT_EQ(-1, none.m_time);
    EXPECT_FALSE(none.m_bValid);
    CSString out("kept");
    EXPECT_EQ(-9, none.Format(out, "%Y"));
    EXPECT_STREQ("kept", out.GetText());
    char buffer[8] = "x";
    EXPECT_EQ(-9, none.Format(buffer, sizeof(buffer), "%Y"));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(-9, none.GetDayOfWeek());
    SYSTEMTIME st;
    // A known fill makes any write visible: an untouched wYear reads as 0x1111.
    memset(&st, 0x11, sizeof(st));
    EXPECT_FALSE(none.GetAsSystemTime(st));
    EXPECT_EQ(0x1111, st.wYear);

    CSTime assigned;
    // Assigning a plain time value goes through the converting constructor, which sets the flag
    // along with the value.
    assigned = kY2kLocal;
    EXPECT_TRUE(assigned.m_bValid);
    assigned = static_cast<time_t>(-1);
    EXPECT_FALSE(assigned.m_bValid);

    // 30 February passes no calendar check, so the constructor must produce the invalid state
    // instead of rolling over to 1 March.
    SYSTEMTIME bad = {};
    bad.wYear = 2024;
    bad.wMonth = 2;
    bad.wDay = 30;
    CSTime fromBad(bad);
    EXPECT_EQ(-1, fromBad.m_time);
    EXPECT_FALSE(fromBad.m_bValid);
}

TEST(CSTimeFormat, DayOfWeekStartsOnSunday) {
    struct Case {
        int day;
        int dow;
    };
    // 2024-03-03 was a Sunday.
    const Case cases[] = {{3, 0}, {4, 1}, {8, 5}, {9, 6}, {10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        // The first and last second of each day catch a weekday taken from UTC: Sunday 00:00 local
        // is still Saturday 21:00 UTC, which would give 6 instead of 0.
        EXPECT_EQ(c.dow, CSTime(gfArg2time_t(2024, 3, c.day, 0, 0, 0)).GetDayOfWeek());
        EXPECT_EQ(c.dow, CSTime(gfArg2time_t(2024, 3, c.day, 23, 59, 59)).GetDayOfWeek());
    }
}

}  // namespace
