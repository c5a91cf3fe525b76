/*
 * Converts, shifts, aligns and compares calendar dates. Conversion to time_t checks the fields and
 * leaves the rest to mktime, so its result depends on the local zone. Shifting uses no zone: it
 * turns the date into seconds counted from 1970-01-01, adds or subtracts, and turns the sum back
 * into fields. Alignment and comparison work on the fields directly.
 */
#include "platform/vantilo/dates.h"

#include <cstdint>

namespace {

bool IsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12. Both callers test it earlier in the same condition, which
    // keeps a bad month from indexing outside the table.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool ValidFields(int year, int month, int day, int hour, int minute, int second) {
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year. For 1970-01-01, y becomes 1969, era 4, yoe 369 and doy 306, which gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing. The era's last day, 146096, would
    // otherwise give year 400; with them it is 145999 / 365 = 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) {
    // Division in C++ rounds toward zero, but a moment before 1970 belongs to the earlier day: -1
    // second must give day -1, leaving second 86399 of that day.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

time_t gfArg2time_t(int year, int month, int day, int hour, int minute, int second) {
    // Needed before mktime, which would accept 31 April and quietly return 1 May.
    if (!ValidFields(year, month, day, hour, minute, second)) {
        return -1;
    }
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date.
    t.tm_isdst = -1;
    return mktime(&t);
}

time_t gfSysDate2time_t(const SYSTEMTIME* st) {
    if (st == nullptr || st->wMilliseconds > 999) {
        return -1;
    }
    return gfArg2time_t(st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute, st->wSecond);
}

int gfSysDateShift(SYSTEMTIME* date, const SYSTEMTIME* shift, bool forward) {
    if (date == nullptr || shift == nullptr) {
        return -6;
    }
    if (date->wYear < 1601 || date->wMonth < 1 || date->wMonth > 12 || date->wDay < 1 ||
        date->wDay > DaysInMonth(date->wYear, date->wMonth) || date->wHour > 23 ||
        date->wMinute > 59 || date->wSecond > 59) {
        return -9;
    }
    // The shift's fields have no upper limit of their own, so 48 hours simply moves the date two
    // days.
    int64_t delta = int64_t{shift->wHour} * 3600 + int64_t{shift->wMinute} * 60 + shift->wSecond;
    int64_t seconds = DaysFromCivil(date->wYear, date->wMonth, date->wDay) * 86400 +
                      date->wHour * 3600 + date->wMinute * 60 + date->wSecond;
    seconds += forward ? delta : -delta;
    int64_t days = FloorDiv(seconds, 86400);
    int64_t ofDay = seconds - days * 86400;
    int64_t year;
    int month;
    int day;
    CivilFromDays(days, year, month, day);
    // The result is still in local variables here, so a refusal leaves date as it was.
    if (year < 1601 || year > 30827) {
        return -9;
    }
    date->wYear = static_cast<WORD>(year);
    date->wMonth = static_cast<WORD>(month);
    date->wDay = static_cast<WORD>(day);
    date->wHour = static_cast<WORD>(ofDay / 3600);
    date->wMinute = static_cast<WORD>(ofDay / 60 % 60);
    date->wSecond = static_cast<WORD>(ofDay % 60);
    // 1970-01-01 was a Thursday (4, with Sunday 0).
    date->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
    return 0;
}

int gfOrderDateTime(SYSTEMTIME* date, int minutes) {
    if (date == nullptr || minutes < 1 || minutes > 1440) {
        return -6;
    }
    if (date->wHour > 23 || date->wMinute > 59) {
        return -9;
    }
    int ofDay = date->wHour * 60 + date->wMinute;
    // For 10:44 and 15 minutes, 644 % 15 is 14, which leaves 630, or 10:30.
    ofDay -= ofDay % minutes;
    date->wHour = static_cast<WORD>(ofDay / 60);
    date->wMinute = static_cast<WORD>(ofDay % 60);
    date->wSecond = 0;
    date->wMilliseconds = 0;
    return 0;
}

bool operator<=(const SYSTEMTIME& left, const SYSTEMTIME& right) {
    const WORD a[7] = {left.wYear,   left.wMonth,  left.wDay,         left.wHour,
                       left.wMinute, left.wSecond, left.wMilliseconds};
    const WORD b[7] = {right.wYear,   right.wMonth,  right.wDay,         right.wHour,
                       right.wMinute, right.wSecond, right.wMilliseconds};
    for (int i = 0; i < 7; ++i) {
        if (a[i] != b[i]) {
            // Fields run from the largest unit to the smallest, so the first difference decides.
            return a[i] < b[i];
        }
    }
    return true;
}
