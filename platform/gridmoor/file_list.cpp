#include "platform/gridmoor/file_list.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/win32/clock.h"
#include "platform/win32/file.h"

namespace {

// The entry's name: false (info untouched) when it is empty, "." or "..", or does not fit.
bool SetName(CFileInfoA& info, const char* name, size_t length) {
    if (length == 0 || length >= sizeof(info.m_szName) ||
        (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))) {
        return false;
    }
    memcpy(info.m_szName, name, length);
    info.m_szName[length] = '\0';
    return true;
}

// Reads exactly `digits` decimal digits at p into value; false when any is not a digit.
template <class T>
bool Decimal(const char* p, size_t digits, T& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (!isdigit(static_cast<unsigned char>(p[i]))) {
            return false;
        }
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

bool Digits(const char* p, int digits, int& value) {
    return Decimal(p, static_cast<size_t>(digits), value);
}

// A whole token of decimal digits as a size; false when it is not one or does not fit.
bool Size(const char* p, size_t length, int64_t& size) {
    return length > 0 && length <= 18 && Decimal(p, length, size);
}

bool ValidDate(int year, int month, int day, int hour, int minute, int second) {
    return year >= 1601 && year <= 30827 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

SYSTEMTIME Fields(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME st;
    memset(&st, 0, sizeof(st));
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

// The blank-separated tokens of a line; each keeps where it starts, so that the rest of the line
// after a token (a name with blanks) can be taken as it stands.
struct Tokens {
    static const int kMax = 12;
    const char* start[kMax];
    size_t length[kMax];
    int count = 0;

    explicit Tokens(const char* line) {
        const char* p = line;
        while (count < kMax) {
            while (*p == ' ' || *p == '\t') {
                ++p;
            }
            if (*p == '\0') {
                break;
            }
            start[count] = p;
            while (*p != '\0' && *p != ' ' && *p != '\t') {
                ++p;
            }
            length[count] = static_cast<size_t>(p - start[count]);
            ++count;
        }
    }
    bool Is(int i, const char* text) const {
        return i < count && length[i] == strlen(text) &&
               strncasecmp(start[i], text, length[i]) == 0;
    }
};

// "modify=20090305103000;perm=r;size=1152000;type=file; dayweek.401"
int ReadMlsd(const char* line, CFileInfoA& info) {
    const char* space = strchr(line, ' ');
    if (space == nullptr) {
        return 0;
    }
    CFileInfoA entry;
    memset(&entry, 0, sizeof(entry));
    bool typed = false;
    const char* fact = line;
    while (fact < space) {
        const char* end = static_cast<const char*>(memchr(fact, ';', space - fact));
        if (end == nullptr) {
            end = space;
        }
        const char* eq = static_cast<const char*>(memchr(fact, '=', end - fact));
        if (eq != nullptr) {
            const size_t nameLength = static_cast<size_t>(eq - fact);
            const char* value = eq + 1;
            const size_t valueLength = static_cast<size_t>(end - value);
            if (nameLength == 4 && strncasecmp(fact, "type", 4) == 0) {
                if (valueLength == 4 && strncasecmp(value, "file", 4) == 0) {
                    typed = true;
                } else if (valueLength == 3 && strncasecmp(value, "dir", 3) == 0) {
                    typed = true;
                    entry.m_bFolder = true;
                } else {
                    return 0;  // cdir, pdir, links and the like
                }
            } else if (nameLength == 4 && strncasecmp(fact, "size", 4) == 0) {
                if (!Size(value, valueLength, entry.m_nSize)) {
                    return 0;
                }
            } else if (nameLength == 6 && strncasecmp(fact, "modify", 6) == 0) {
                int y, mo, d, h, mi, s;
                if (valueLength >= 14 && Digits(value, 4, y) && Digits(value + 4, 2, mo) &&
                    Digits(value + 6, 2, d) && Digits(value + 8, 2, h) &&
                    Digits(value + 10, 2, mi) && Digits(value + 12, 2, s) &&
                    ValidDate(y, mo, d, h, mi, s)) {
                    entry.m_stTime = Fields(y, mo, d, h, mi, s);
                }
            }
        }
        fact = end + 1;
    }
    if (!typed || !SetName(entry, space + 1, strlen(space + 1))) {
        return 0;
    }
    if (entry.m_bFolder) {
        entry.m_nSize = 0;
    }
    info = entry;
    return 1;
}

int MonthOf(const char* p, size_t length) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (length != 3) {
        return 0;
    }
    for (int i = 0; i < 12; ++i) {
        if (strncasecmp(p, kMonths[i], 3) == 0) {
            return i + 1;
        }
    }
    return 0;
}

uint64_t Ticks(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The year of a listed date shown without one: the latest year in which that date is not after
// tomorrow (the server's clock may be ahead of ours by a time zone).
int YearOf(int month, int day, int hour, int minute) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME nowTime;
    if (!SystemTimeToFileTime(&now, &nowTime)) {
        return now.wYear;
    }
    const uint64_t limit = Ticks(nowTime) + 24ull * 3600 * 10000000;
    for (int year = now.wYear; year >= now.wYear - 4; --year) {
        const SYSTEMTIME st = Fields(year, month, day, hour, minute, 0);
        FILETIME ft;
        if (SystemTimeToFileTime(&st, &ft) && Ticks(ft) <= limit) {
            return year;  // 29 February goes back to the last leap year
        }
    }
    return now.wYear - 1;
}

// "-rw-r--r--   1 owner group   1152000 Mar  5 10:30 dayweek.401" (the group may be missing;
// "2009" stands for the time in dates more than about half a year away).
int ReadUnix(const char* line, const Tokens& t, CFileInfoA& info) {
    const char kind = line[0];
    if (kind != '-' && kind != 'd') {
        return 0;  // links, devices, "total N"
    }
    // The size is the token before the month; the name follows the time or year token.
    for (int i = 2; i + 2 < t.count; ++i) {
        const int month = MonthOf(t.start[i], t.length[i]);
        int64_t size;
        if (month == 0 || !Size(t.start[i - 1], t.length[i - 1], size)) {
            continue;
        }
        int day = 0;
        if (t.length[i + 1] < 1 || t.length[i + 1] > 2 ||
            !Digits(t.start[i + 1], static_cast<int>(t.length[i + 1]), day)) {
            continue;
        }
        const char* clock = t.start[i + 2];
        int year = 0, hour = 0, minute = 0;
        if (t.length[i + 2] == 4 && Digits(clock, 4, year)) {
        } else if (t.length[i + 2] == 5 && clock[2] == ':' && Digits(clock, 2, hour) &&
                   Digits(clock + 3, 2, minute)) {
            // No year: the latest such date that is not after tomorrow (the server's clock may be
            // ahead of ours by a time zone).
            year = YearOf(month, day, hour, minute);
        } else {
            continue;
        }
        if (!ValidDate(year, month, day, hour, minute, 0)) {
            return 0;
        }
        const char* name = clock + t.length[i + 2];
        if (*name != ' ' && *name != '\t') {
            return 0;
        }
        ++name;  // exactly one blank before the name: further blanks belong to it
        CFileInfoA entry;
        memset(&entry, 0, sizeof(entry));
        if (!SetName(entry, name, strlen(name))) {
            return 0;
        }
        entry.m_bFolder = kind == 'd';
        entry.m_nSize = entry.m_bFolder ? 0 : size;
        entry.m_stTime = Fields(year, month, day, hour, minute, 0);
        info = entry;
        return 1;
    }
    return 0;
}

// "03-05-09  10:30AM       1152000 dayweek.401" or "03-05-2009  10:30PM  <DIR>  week"
int ReadDos(const Tokens& t, CFileInfoA& info) {
    if (t.count < 4) {
        return 0;
    }
    const char* date = t.start[0];
    int month, day, year;
    if (!(t.length[0] == 8 || t.length[0] == 10) || date[2] != '-' || date[5] != '-' ||
        !Digits(date, 2, month) || !Digits(date + 3, 2, day) ||
        !Digits(date + 6, static_cast<int>(t.length[0]) - 6, year)) {
        return 0;
    }
    if (t.length[0] == 8) {
        year += year < 70 ? 2000 : 1900;
    }
    const char* clock = t.start[1];
    int hour, minute;
    if (t.length[1] != 7 || clock[2] != ':' || !Digits(clock, 2, hour) ||
        !Digits(clock + 3, 2, minute) || hour < 1 || hour > 12) {
        return 0;
    }
    const bool pm = toupper(static_cast<unsigned char>(clock[5])) == 'P';
    if (!pm && toupper(static_cast<unsigned char>(clock[5])) != 'A') {
        return 0;
    }
    hour = hour % 12 + (pm ? 12 : 0);
    CFileInfoA entry;
    memset(&entry, 0, sizeof(entry));
    if (t.Is(2, "<DIR>")) {
        entry.m_bFolder = true;
    } else if (!Size(t.start[2], t.length[2], entry.m_nSize)) {
        return 0;
    }
    if (!ValidDate(year, month, day, hour, minute, 0) ||
        !SetName(entry, t.start[3], strlen(t.start[3]))) {
        return 0;
    }
    entry.m_stTime = Fields(year, month, day, hour, minute, 0);
    info = entry;
    return 1;
}

}  // namespace

const CFileInfoA* CFileListA::GetAt(int i) const {
    if (i < 0 || static_cast<unsigned int>(i) >= m_Items.m_nCount) {
        return nullptr;
    }
    return m_Items.m_pItems + i;
}

int CFileListA::GetFileInfo(const char* name, CFileInfoA& info) const {
    if (name == nullptr) {
        return -6;
    }
    for (unsigned int i = 0; i < m_Items.m_nCount; ++i) {
        if (strcmp(m_Items.m_pItems[i].m_szName, name) == 0) {
            info = m_Items.m_pItems[i];
            return static_cast<int>(i);
        }
    }
    return -7;
}

int CFileListA::Add(const CFileInfoA& info) {
    // The capacity doubles, so that a listing of many entries is not moved once per entry.
    if (m_Items.m_nCount == m_Items.m_nAllocated && m_Items.m_nAllocated < (1u << 30)) {
        const unsigned int room = m_Items.m_nAllocated < 16 ? 16 : m_Items.m_nAllocated * 2;
        m_Items.SetSize(room);  // on failure Add grows by one cell, as ever
    }
    const int r = m_Items.Add(info);
    return r < 0 ? -11 : r;
}

int gfFtpLine2FileInfo(const char* line, bool mlsd, CFileInfoA& info) {
    if (line == nullptr) {
        return -6;
    }
    if (mlsd) {
        return ReadMlsd(line, info);
    }
    const Tokens t(line);
    if (t.count == 0) {
        return 0;
    }
    if (isdigit(static_cast<unsigned char>(line[0]))) {
        return ReadDos(t, info);
    }
    return ReadUnix(line, t, info);
}
