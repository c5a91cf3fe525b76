// CSTime: a time value with a validity flag.
#pragma once

#include <ctime>

#include "platform/vantilo/export.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

// Layout: virtual table, the time value (-1 when there is none), the validity flag. The flag is
// the user's: constructors and ParseDateTime set it (true exactly when the value is not -1), and
// the operations below look at the value only. Local time is the zone TZ names.
//
// Result codes: -6 a null or too small argument; -8 the text does not fit the caller's buffer;
// -9 a value that is -1 or that the C library cannot convert, or a text that is not a date.
class VANTILO_API CSTime {
  public:
    CSTime() {}
    // Also the conversion behind "time := value": the flag follows the value.
    CSTime(time_t value) : m_time(value), m_bValid(value != -1) {}
    // The SYSTEMTIME read as local time (gfSysDate2time_t); invalid when it is no date.
    explicit CSTime(const SYSTEMTIME& st);
    virtual ~CSTime() {}

    // Local time formatted with strftime codes ("%d_%m_%y.unl", "%Y-%m-%d %H:%M"). Any pattern is
    // safe, also one from a setting. Returns the length; out is unchanged on failure.
    int Format(CSString& out, const char* format) const;
    // Into buffer of size bytes (terminator included); on failure buffer holds "" when size > 0.
    int Format(char* buffer, int size, const char* format) const;
    // Day of week of the local time, 0 Sunday .. 6 Saturday; -9 without a value.
    int GetDayOfWeek() const;
    // The local time as a SYSTEMTIME (milliseconds 0, day of week filled); false without a value,
    // st then unchanged.
    bool GetAsSystemTime(SYSTEMTIME& st) const;
    // Reads local "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (digits as shown, an optional
    // fraction ".ddd" after the seconds, trailing blanks allowed). flags: 0 (no other form is
    // known). Returns 0 and sets a valid value; -6 for null, -9 for any other text: the time is
    // then -1 and invalid.
    int ParseDateTime(const char* text, int flags = 0);

    time_t m_time = -1;
    bool m_bValid = false;
};
