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
