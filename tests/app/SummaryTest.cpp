#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/DemoInput.h"
#include "app/Summary.h"

namespace {

struct SOutcome {
    int status;
    std::string out;
    std::string err;
};

std::string ReadAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    std::fclose(file);
    return text;
}

SOutcome Summarise(const std::string& path) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    const int status = RunSummary(path, out, err);
    return {status, ReadAll(out), ReadAll(err)};
}

std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(SummaryTest, DemoInputShowsTheNewestPatItsPmtsAndTheCat) {
    const SOutcome outcome = Summarise(WriteFile("demo.bin", BuildDemoSections()).string());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("PAT: 1 section(s)"), std::string::npos);
    EXPECT_NE(outcome.out.find("version 1"), std::string::npos);
    EXPECT_NE(outcome.out.find("PMT: 3 section(s)"), std::string::npos);
    EXPECT_NE(outcome.out.find("CA system 0x0B00, CA PID 0x0600"), std::string::npos);
    EXPECT_NE(outcome.out.find("PMT PIDs mapped: 0x0100 0x0200 0x0300"), std::string::npos);
    EXPECT_NE(outcome.out.find("CA PIDs mapped: 0x0600\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("Sections: 8 read, 0 refused"), std::string::npos);
}

TEST(SummaryTest, UnreadableOrForeignInputIsAnErrorNamingIt) {
    const std::string missing = (std::filesystem::path(testing::TempDir()) / "no-such-input.ts").string();
    const std::string text = WriteFile("notes.txt", {}).string();
    for (const std::string& path : {missing, text}) {
        const SOutcome outcome = Summarise(path);
        EXPECT_EQ(outcome.status, 1) << path;
        EXPECT_NE(outcome.err.find(path), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
}

}  // namespace
