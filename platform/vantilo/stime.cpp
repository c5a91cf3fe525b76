/*
 * Converts the stored time value to local calendar fields for formatting, day of week and
 * SYSTEMTIME, and reads it back from text. The conversions out go through Local, which refuses -1,
 * so they depend on m_time and not on m_bValid. Parsing checks only the shape of the text and
 * leaves calendar rules to gfArg2time_t.
 */
#include "platform/vantilo/stime.h"

#include <cstring>

#include "platform/vantilo/dates.h"

namespace {

// Largest output of one Format call into a CSString.
constexpr size_t kMaxFormatted = 64 * 1024;

// A false result also covers values whose year does not fit struct tm, where localtime_r returns
// null. Callers must not read out after false.
bool Local(time_t value, struct tm& out) {
    return value != -1 && localtime_r(&value, &out);
}

// Reads exactly n digits at *p.
bool Digits(const char*& p, int n, int& value) {
    // p is the caller's pointer: it ends after the n digits, or on the first character that is no
    // digit. The terminator is no digit, so the scan cannot run past the text.
    value = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
    }
    return true;
}

}  // namespace

CSTime::CSTime(const SYSTEMTIME& st) : m_time(gfSysDate2time_t(&st)) {
    m_bValid = m_time != -1;
}

int CSTime::Format(CSString& out, const char* format) const {
    if (format == nullptr) {
        return -6;
    }
    struct tm t;
    if (!Local(m_time, t)) {
        return -9;
    }
    // Handled first because strftime would return 0 at every size and the loop would grow to its
    // limit for nothing.
    if (*format == '\0') {
        out.Free();
        return 0;
    }
    // strftime gives 0 both for "does not fit" and for an empty result: grow until the text fits
    // or the limit is reached, where the result counts as empty.
    for (size_t size = 64; size <= kMaxFormatted; size *= 2) {
        // Formatting goes into a separate block, so out keeps its text if an allocation fails. The
        // sizes run 64, 128 and so on up to 65536.
        CSString block;
        if (block.AllocMem(static_cast<int>(size)) < 0) {
            return -11;
        }
        size_t n = strftime(block.GetBuffer(), size, format, &t);
        if (n > 0) {
            block.ReleaseBuffer(static_cast<int>(n));
            // Copying the text spares out the oversized block.
            int r = out.Assign(block.GetText());
            return r < 0 ? r : static_cast<int>(n);
        }
    }
    out.Free();
    return 0;
}

int CSTime::Format(char* buffer, int size, const char* format) const {
    if (buffer == nullptr || size <= 0 || format == nullptr) {
        return -6;
    }
    // Cleared before the time is converted, so the -9 return also leaves empty text.
    buffer[0] = '\0';
    struct tm t;
    if (!Local(m_time, t)) {
        return -9;
    }
    if (*format == '\0') {
        return 0;
    }
    size_t n = strftime(buffer, static_cast<size_t>(size), format, &t);
    if (n == 0) {
        // After a 0 from strftime the buffer's content is unspecified, so it is terminated again.
        buffer[0] = '\0';
        return -8;
    }
    return static_cast<int>(n);
}

int CSTime::GetDayOfWeek() const {
    struct tm t;
    return Local(m_time, t) ? t.tm_wday : -9;
}

bool CSTime::GetAsSystemTime(SYSTEMTIME& st) const {
    struct tm t;
    if (!Local(m_time, t)) {
        return false;
    }
    // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    st.wMilliseconds = 0;
    return true;
}

int CSTime::ParseDateTime(const char* text, int) {
    // Cleared first, so each early return below leaves the time invalid.
    m_time = -1;
    m_bValid = false;
    if (text == nullptr) {
        return -6;
    }
    const char* p = text;
    int year, month, day, hour, minute, second = 0;
    // The checks stop at the first mismatch, so nothing is read beyond a text that ends early.
    if (!Digits(p, 4, year) || *p++ != '-' || !Digits(p, 2, month) || *p++ != '-' ||
        !Digits(p, 2, day) || *p++ != ' ' || !Digits(p, 2, hour) || *p++ != ':' ||
        !Digits(p, 2, minute)) {
        return -9;
    }
    if (*p == ':') {
        ++p;
        if (!Digits(p, 2, second)) {
            return -9;
        }
        if (*p == '.') {
            ++p;
            if (*p < '0' || *p > '9') {
                return -9;
            }
            // Any number of fraction digits is accepted and dropped, as the value is kept in whole
            // seconds.
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
    }
    while (*p == ' ') {
        ++p;
    }
    if (*p != '\0') {
        return -9;
    }
    // Digits alone do not make a date: 2024-02-30 gets this far and is refused here.
    time_t value = gfArg2time_t(year, month, day, hour, minute, second);
    if (value == -1) {
        return -9;
    }
    m_time = value;
    m_bValid = true;
    return 0;
}
