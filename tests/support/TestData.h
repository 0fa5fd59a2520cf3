#pragma once
// The shared captures and section files, read in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline std::filesystem::path TestDataPath(const std::string& relative) {
    return std::filesystem::path(KESTRIVAL_TEST_DATA) / relative;
}

// Skips the calling test, with the reason, when the shared data folder is absent.
#define REQUIRE_TEST_DATA(relative)                                                               \
    do {                                                                                          \
        if (!std::filesystem::exists(TestDataPath(relative)))                                     \
            GTEST_SKIP() << "shared test data not found: " << TestDataPath(relative).string();   \
    } while (0)
