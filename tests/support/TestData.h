#pragma once
// The shared captures and section files, read in place.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// A file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes written to a file of that name in TestTempDir; its path.
inline std::filesystem::path WriteTestFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = TestTempDir() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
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
