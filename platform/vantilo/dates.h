// Date helpers over SYSTEMTIME records and time_t values. Local time is the zone that TZ names
// (localtime_r / mktime).
#pragma once

#include <ctime>

#include "platform/vantilo/export.h"
#include "platform/win32/types.h"

// The time value of st read as local time (the day of week and the milliseconds are ignored).
// -1 for null or a field out of range: year 1970..9999, month 1..12, a day the month has, hour
// 0..23, minute and second 0..59, milliseconds 0..999.
VANTILO_API time_t gfSysDate2time_t(const SYSTEMTIME* st);

// The time value of the local date and time given field by field (month 1..12); -1 when out of
// range, with the same limits as gfSysDate2time_t.
VANTILO_API time_t gfArg2time_t(int year, int month, int day, int hour, int minute, int second);

// Moves date forward (backward when forward is false) by the hours, minutes and seconds of shift
// (its other fields are not read), as calendar arithmetic on the wall clock, carrying into days,
// months and years; the day of week is recomputed and the milliseconds stay. Returns 0; -6 for a
// null argument; -9 when date is not a valid date or the result would leave years 1601..30827
// (date is then unchanged).
VANTILO_API int gfSysDateShift(SYSTEMTIME* date, const SYSTEMTIME* shift, bool forward = true);

// Aligns date down to the boundary of `minutes` at or before it, counted from midnight (15: the
// quarter hour); seconds and milliseconds become 0, the day stays. Returns 0; -6 for null or
// minutes outside 1..1440; -9 when the hour or minute is out of range (date unchanged).
VANTILO_API int gfOrderDateTime(SYSTEMTIME* date, int minutes);

// Chronological order of two records: year, month, day, hour, minute, second, milliseconds (the
// day of week is not compared).
VANTILO_API bool operator<=(const SYSTEMTIME& left, const SYSTEMTIME& right);
