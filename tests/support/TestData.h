#pragma once
// The shared captures and section files, read in place.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

// A folder of this test process's own for the files a test writes: ctest runs test
// processes side by side, and files of the same name must not meet.
inline const std::filesystem::path& TestTempDir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path path = std::filesystem::path(testing::TempDir()) /
                                     ("kestrival-test-" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

inline std::filesystem::path TestDataPath(const std::string& relative) {
    return std::filesystem::path(KESTRIVAL_TEST_DATA) / relative;
}

// Skips the calling test, with the reason, when the shared data folder is absent.
#define REQUIRE_TEST_DATA(relative)                                                               \
    do {                                                                                          \
        if (!std::filesystem::exists(TestDataPath(relative)))                                     \
            GTEST_SKIP() << "shared test data not found: " << TestDataPath(relative).string();   \
    } while (0)
