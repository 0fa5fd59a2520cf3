#pragma once
// Broken-down calendar time from a time_t, thread-safe on both C runtimes: the POSIX one has
// localtime_r and gmtime_r, the Windows one localtime_s and gmtime_s (arguments the other
// way round, an error number for a result).

#include <ctime>

// The local time of t in *out, as the C runtime's time zone gives it; false when the
// runtime cannot convert t (out of its range).
inline bool ToLocalCalendarTime(std::time_t t, std::tm* out) {
#ifdef _WIN32
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

// The UTC time of t in *out; false when the runtime cannot convert t.
inline bool ToUtcCalendarTime(std::time_t t, std::tm* out) {
#ifdef _WIN32
    return gmtime_s(out, &t) == 0;
#else
    return gmtime_r(&t, out) != nullptr;
#endif
}
