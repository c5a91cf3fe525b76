/*
 * Gives the process a single source of the current time, either the real-time clock or a frozen
 * value. Every reading goes through Read, which checks the shared Clock under its mutex and asks
 * the system only when nothing is frozen. Now and Time pass on the seconds, while the two extern
 * "C" functions go through Fill to break them into calendar fields.
 */
#include "platform/win32/clock.h"

#include <cstring>
#include <mutex>

namespace win32 {
namespace {

// lock guards both other fields, and frozenAt means something only while frozen is true, so
// ResetClock can leave its old value in place.
struct Clock {
    std::mutex lock;
    bool frozen = false;
    time_t frozenAt = 0;
};

Clock& TheClock() {
    static auto* clock = new Clock();  // usable from static destructors and late threads
    return *clock;
}

// The clock's reading in whole seconds and milliseconds.
void Read(time_t* seconds, WORD* millis) {
    {
        Clock& c = TheClock();
        std::lock_guard<std::mutex> held(c.lock);
        if (c.frozen) {
            *seconds = c.frozenAt;
            *millis = 0;
            return;
        }
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *seconds = ts.tv_sec;
    *millis = static_cast<WORD>(ts.tv_nsec / 1000000);
}

void Fill(LPSYSTEMTIME st, bool local) {
    if (st == nullptr) {
        return;
    }
    time_t t;
    WORD ms;
    Read(&t, &ms);
    // Conversion fails when the year does not fit tm; the record is then all zeros rather than
    // partly filled.
    tm parts{};
    if ((local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts)) == nullptr) {
        std::memset(st, 0, sizeof(*st));
        return;
    }
    st->wYear = static_cast<WORD>(parts.tm_year + 1900);
    st->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    st->wDay = static_cast<WORD>(parts.tm_mday);
    st->wHour = static_cast<WORD>(parts.tm_hour);
    st->wMinute = static_cast<WORD>(parts.tm_min);
    st->wSecond = static_cast<WORD>(parts.tm_sec);
    st->wMilliseconds = ms;
}

}  // namespace

time_t Now() {
    time_t t;
    WORD ms;
    Read(&t, &ms);
    return t;
}

void SetClock(time_t t) {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> held(c.lock);
    c.frozen = true;
    c.frozenAt = t;
}

void ResetClock() {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> held(c.lock);
    c.frozen = false;
}

time_t Time(time_t* out) {
    time_t t = Now();
    if (out != nullptr) {
        *out = t;
    }
    return t;
}

}  // namespace win32

extern "C" void GetLocalTime(LPSYSTEMTIME st) {
    win32::Fill(st, true);
}

extern "C" void GetSystemTime(LPSYSTEMTIME st) {
    win32::Fill(st, false);
}
