/*
 * Checks the date helpers mostly through tables of cases, each run under a trace that names the
 * failing entry. Make builds records, valid or not, and Text turns a record into a string, so that
 * one comparison covers all its fields and a failure shows them. Expected time values assume the
 * zone described at kY2kLocal, while the shift, alignment and ordering tests do not depend on a
 * zone.
 */
#include "platform/vantilo/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Nothing is checked, so impossible dates can be built for the refusal tests. The day of week
// comes last and defaults to 0, whether or not that fits the date.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int dow = 0) {
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDayOfWeek = static_cast<WORD>(dow);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// The day of week is part of the text, so comparing two texts also checks it.
std::string Text(const SYSTEMTIME& st) {
    char b[64];
    snprintf(b, sizeof(b), "%04d-%02d-%02d %02d:%02d:%02d.%03d dow %d", st.wYear, st.wMonth,
             st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return b;
}

// Tests run with TZ=MSK-3: local time is UTC + 3 hours all year.
constexpr time_t kY2kLocal = 946684800 - 3 * 3600;

TEST(Dates, LocalConversion) {
    EXPECT_EQ(kY2kLocal, gfArg2time_t(2000, 1, 1, 0, 0, 0));
    SYSTEMTIME st = Make(2000, 1, 1, 0, 0, 0, 999, 6);  // day of week and milliseconds ignored
    EXPECT_EQ(kY2kLocal, gfSysDate2time_t(&st));
    st = Make(2024, 2, 29, 23, 59, 59);
    // Ties the leap day to the second before 1 March, so no absolute number is needed.
    EXPECT_EQ(gfArg2time_t(2024, 3, 1, 0, 0, 0) - 1, gfSysDate2time_t(&st));

    // Most entries break a single limit by the smallest step. 1900 fails on the year range before
    // its February is looked at.
    const SYSTEMTIME invalid[] = {
        Make(2024, 0, 1),
        Make(2024, 13, 1),
        Make(2024, 1, 0),
        Make(2024, 4, 31),
        Make(2023, 2, 29),
        Make(1900, 2, 29),
        Make(2024, 1, 1, 24),
        Make(2024, 1, 1, 0, 60),
        Make(2024, 1, 1, 0, 0, 60),
        Make(2024, 1, 1, 0, 0, 0, 1000),
        Make(1969, 12, 31, 23, 59, 59),
        Make(0, 0, 0),
    };
    for (const SYSTEMTIME& s : invalid) {
        SCOPED_TRACE(Text(s));
        EXPECT_EQ(-1, gfSysDate2time_t(&s));
        // gfArg2time_t takes no milliseconds, so the entry with 1000 would be a valid date to it.
        if (s.wMilliseconds <= 999) {
            EXPECT_EQ(-1, gfArg2time_t(s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond));
        }
    }
    EXPECT_EQ(-1, gfSysDate2time_t(nullptr));
}

TEST(Dates, ShiftAcrossMonthAndYearEnds) {
    struct Case {
        SYSTEMTIME from;
        int hours, minutes;
        bool forward;
        SYSTEMTIME to;  // day of week included
    };
    // The starting records mostly carry day of week 0 and the expected ones the real day, which
    // shows that it is computed and not carried along. The last entry shifts by nothing and still
    // has its wrong 5 corrected to 1, a Monday.
    const Case cases[] = {
        {Make(2024, 1, 31, 23, 50), 0, 15, true, Make(2024, 2, 1, 0, 5, 0, 0, 4)},
        {Make(2023, 12, 31, 23, 30, 15, 123), 1, 0, true, Make(2024, 1, 1, 0, 30, 15, 123, 1)},
        {Make(2024, 2, 28, 23, 0), 2, 0, true, Make(2024, 2, 29, 1, 0, 0, 0, 4)},
        {Make(2023, 2, 28, 23, 0), 2, 0, true, Make(2023, 3, 1, 1, 0, 0, 0, 3)},
        {Make(2024, 12, 31, 12, 0), 48, 0, true, Make(2025, 1, 2, 12, 0, 0, 0, 4)},
        {Make(2024, 3, 1, 0, 10), 0, 15, false, Make(2024, 2, 29, 23, 55, 0, 0, 4)},
        {Make(2025, 1, 1, 0, 0), 0, 1, false, Make(2024, 12, 31, 23, 59, 0, 0, 2)},
        {Make(2024, 6, 10, 10, 0, 0, 0, 5), 0, 0, true, Make(2024, 6, 10, 10, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.from));
        SYSTEMTIME st = c.from;
        // The zero year, month and day would be invalid in a date, but they are not read from a
        // shift.
        SYSTEMTIME shift = Make(0, 0, 0, c.hours, c.minutes);
        ASSERT_EQ(0, gfSysDateShift(&st, &shift, c.forward));
        EXPECT_EQ(Text(c.to), Text(st));
    }
}

TEST(Dates, ShiftRefusesWhatIsNoDate) {
    SYSTEMTIME shift = Make(0, 0, 0, 1, 0);
    for (SYSTEMTIME bad :
         {Make(2024, 0, 1), Make(2024, 2, 30), Make(2024, 1, 1, 25), Make(0, 1, 1)}) {
        SYSTEMTIME st = bad;
        EXPECT_EQ(-9, gfSysDateShift(&st, &shift));
        EXPECT_EQ(Text(bad), Text(st));
    }
    // One more hour would reach year 30828, beyond the upper limit.
    SYSTEMTIME last = Make(30827, 12, 31, 23, 30);
    EXPECT_EQ(-9, gfSysDateShift(&last, &shift));
    // The refused shift must not have written any part of its result.
    EXPECT_EQ(30827, last.wYear);
    SYSTEMTIME st = Make(2024, 1, 1);
    EXPECT_EQ(-6, gfSysDateShift(nullptr, &shift));
    EXPECT_EQ(-6, gfSysDateShift(&st, nullptr));
}

TEST(Dates, QuarterHourAlignmentGoesDown) {
    struct Case {
        SYSTEMTIME from;
        int minutes;
        SYSTEMTIME to;
    };
    // Covers a time just below a boundary, times exactly on one, and the day's last quarter, where
    // 23:59:59 goes back to 23:45 and not on to the next day. With 1440 minutes the only boundary
    // is midnight.
    const Case cases[] = {
        {Make(2024, 5, 6, 0, 14, 59, 999, 1), 15, Make(2024, 5, 6, 0, 0, 0, 0, 1)},
        {Make(2024, 5, 6, 0, 15, 0, 0, 1), 15, Make(2024, 5, 6, 0, 15, 0, 0, 1)},
        {Make(2024, 5, 6, 12, 0, 0, 0, 1), 15, Make(2024, 5, 6, 12, 0, 0, 0, 1)},
        {Make(2024, 5, 6, 10, 44, 30, 0, 1), 15, Make(2024, 5, 6, 10, 30, 0, 0, 1)},
        {Make(2024, 5, 6, 23, 59, 59, 0, 1), 15, Make(2024, 5, 6, 23, 45, 0, 0, 1)},
        {Make(2024, 5, 6, 10, 44, 0, 0, 1), 60, Make(2024, 5, 6, 10, 0, 0, 0, 1)},
        {Make(2024, 5, 6, 10, 44, 0, 0, 1), 1440, Make(2024, 5, 6, 0, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.from) + " / " + std::to_string(c.minutes));
        SYSTEMTIME st = c.from;
        ASSERT_EQ(0, gfOrderDateTime(&st, c.minutes));
        EXPECT_EQ(Text(c.to), Text(st));
    }
    SYSTEMTIME st = Make(2024, 5, 6, 10, 44);
    // Zero has to be refused before it is used as a divisor; 1441 is one more than the minutes in
    // a day.
    for (int minutes : {0, -15, 1441}) {
        EXPECT_EQ(-6, gfOrderDateTime(&st, minutes));
    }
    EXPECT_EQ(-6, gfOrderDateTime(nullptr, 15));
    // The record still holds 10:44 after the refusals above, so the minute is the only field out
    // of range.
    st.wMinute = 60;
    EXPECT_EQ(-9, gfOrderDateTime(&st, 15));
    EXPECT_EQ(60, st.wMinute);
}

TEST(Dates, OrderOfSystemTimes) {
    struct Case {
        SYSTEMTIME a, b;
        bool aLeB, bLeA;
    };
    // The second entry differs only in day of week and must count as equal in both directions. In
    // later entries the smaller units point the other way, as in 10:00:59.999 against 10:01:00, so
    // the larger unit has to win.
    const Case cases[] = {
        {Make(2024, 5, 6, 10, 0, 0, 0), Make(2024, 5, 6, 10, 0, 0, 0), true, true},
        {Make(2024, 5, 6, 10, 0, 0, 0, 1), Make(2024, 5, 6, 10, 0, 0, 0, 5), true, true},
        {Make(2024, 5, 6, 10, 0, 0, 1), Make(2024, 5, 6, 10, 0, 0, 2), true, false},
        {Make(2024, 5, 6, 10, 0, 59, 999), Make(2024, 5, 6, 10, 1, 0, 0), true, false},
        {Make(2023, 12, 31, 23, 59, 59, 999), Make(2024, 1, 1), true, false},
        {Make(2024, 1, 31), Make(2024, 2, 1), true, false},
        {Make(2024, 2, 1, 23), Make(2024, 2, 2, 0), true, false},
        {Make(2024, 2, 1, 9, 59), Make(2024, 2, 1, 10, 0), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.a) + " vs " + Text(c.b));
        // Asking both ways tells equal records, where both answers are true, from ordered ones.
        EXPECT_EQ(c.aLeB, c.a <= c.b);
        EXPECT_EQ(c.bLeA, c.b <= c.a);
    }
}

}  // namespace
