// The one clock of the system. Every date the system writes comes from here, so a test can
// freeze it and get reproducible dated names. Local time follows TZ (localtime_r).
#pragma once

#include <ctime>

#include "platform/win32/export.h"
#include "platform/win32/types.h"

namespace win32 {
// Seconds since 1970-01-01 UTC: the real time, or the frozen value after SetClock.
WINAPI_EXPORT time_t Now();
// Freezes the clock at t (seconds since 1970 UTC) until ResetClock.
WINAPI_EXPORT void SetClock(time_t t);
// Back to the real clock.
WINAPI_EXPORT void ResetClock();
// Replacement for the C library's time(): Now(), also stored in *out when out is not null.
WINAPI_EXPORT time_t Time(time_t* out);
}  // namespace win32

extern "C" {
// The clock as local (GetLocalTime) or UTC (GetSystemTime) fields; wDayOfWeek 0 is Sunday;
// milliseconds are 0 while the clock is frozen. A null pointer is ignored.
WINAPI_EXPORT void GetLocalTime(LPSYSTEMTIME st);
WINAPI_EXPORT void GetSystemTime(LPSYSTEMTIME st);
}
