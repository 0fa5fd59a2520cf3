#pragma once
// Setting and removing environment variables in a test, on POSIX and on Windows (whose C
// runtime has _putenv_s, where an empty value removes the variable).

#include <cstdlib>
#include <ctime>

inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Makes the C runtime read TZ again.
inline void ReadTimeZone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

// Why a test that needs the C.UTF-8 locale skips.
#ifdef _WIN32
inline constexpr const char* kNoUtf8Locale = "no C.UTF-8 locale (the Windows C runtime has no UTF-8 locale)";
#else
inline constexpr const char* kNoUtf8Locale = "no C.UTF-8 locale";
#endif
