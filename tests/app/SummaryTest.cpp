/*
 * Runs Summarise on input files and checks the outcome it returns: a status, the report in out and
 * the message in err. Inputs are either built in memory and written as test files, or read from a
 * broadcast capture in the test data. Most report checks are substring searches, so wording
 * elsewhere in the report may change freely. Whole reports are compared only between two runs,
 * where StoreLines removes the lines that depend on the packaging of the input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/app/CommandOutput.h"
#include "app/DemoInput.h"
#include "app/Summary.h"
#include "platform/runtime/TsPacketiser.h"
#include "tests/support/TestData.h"

namespace {

// The report without the lines that name the input and count its packets.
std::string StoreLines(const std::string& report) {
    std::istringstream lines(report);
    std::string line, kept;
    // rfind with position 0 can match only at the start of the line, so a line that merely
    // contains "Packets:" further in is kept. A newline is added to the last line even if the
    // report lacked one.
    while (std::getline(lines, line))
        if (line.rfind("Input:", 0) != 0 && line.rfind("Packets:", 0) != 0) kept += line + "\n";
    return kept;
}

TEST(SummaryTest, DemoInputShowsTheNewestPatItsPmtsAndTheCat) {
    const SOutcome outcome = Summarise(WriteTestFile("demo.bin", BuildDemoSections()).string());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("(section file, "), std::string::npos);
    EXPECT_NE(outcome.out.find("PAT: 1 section(s)"), std::string::npos);
    EXPECT_NE(outcome.out.find("version 1"), std::string::npos);
    EXPECT_NE(outcome.out.find("PMT: 3 section(s)"), std::string::npos);
    EXPECT_NE(outcome.out.find("CA system 0x0B00, CA PID 0x0600"), std::string::npos);
    // The newline in the pattern pins the end of the list: a fourth PID after 0x0300 would fail
    // the check.
    EXPECT_NE(outcome.out.find("PMT PIDs mapped by the filter: 0x0100 0x0200 0x0300\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("CA PIDs mapped by the filter: 0x0600\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("EC_TABLE_RECEIVED for PMTs 0x0101 0x0102 0x0103; EC_COMPLETE"), std::string::npos);
    // The counts must add up: 6 stored and 2 repeats account for the 8 delivered.
    EXPECT_NE(outcome.out.find("Sections: 8 delivered, 0 dropped by the demultiplexer, 6 stored, 2 repeats"),
              std::string::npos);
}

TEST(SummaryTest, UnreadableOrForeignInputIsAnErrorNamingIt) {
    const std::string missing = (TestTempDir() / "no-such-input.ts").string();
    const std::string empty = WriteTestFile("empty.ts", {}).string();
    // Long enough for ten 188-byte packets (1880 bytes), yet without a single 0x47 sync byte.
    const std::string text = WriteTestFile("notes.txt", std::vector<uint8_t>(2000, 'x')).string();
    for (const std::string& path : {missing, empty, text}) {
        const SOutcome outcome = Summarise(path);
        EXPECT_EQ(outcome.status, 1) << path;
        EXPECT_NE(outcome.err.find(path), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty());
    }
}

TEST(SummaryTest, CaptureShowsPatPmtsAndCatWhateverThePacketSize) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    const std::filesystem::path capture = TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    const SOutcome plain = Summarise(capture.string());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("188-byte packets"), std::string::npos);
    EXPECT_NE(plain.out.find("programme 1  [0x0001] on PMT PID 0x0020"), std::string::npos);
    EXPECT_NE(plain.out.find("PMT: 2 section(s)"), std::string::npos);
    EXPECT_NE(plain.out.find("CAT: 1 section(s)"), std::string::npos);
    EXPECT_NE(plain.out.find("PMT PIDs mapped by the filter: 0x0020 0x0040\n"), std::string::npos);

    const std::vector<uint8_t> packets = ReadFileBytes(capture);
    for (size_t size : {192u, 204u}) {
        const std::string name = "capture-" + std::to_string(size) + ".ts";
        const SOutcome wrapped = Summarise(WriteTestFile(name, WrapTsPackets(packets, size)).string());
        ASSERT_EQ(wrapped.status, 0) << wrapped.err;
        EXPECT_NE(wrapped.out.find(std::to_string(size) + "-byte packets"), std::string::npos);
        // The same packets in 192- or 204-byte units must yield the same tables; only the input
        // and packet lines may differ.
        EXPECT_EQ(StoreLines(wrapped.out), StoreLines(plain.out)) << size;
    }
}

TEST(SummaryTest, DamagedCaptureRunsToItsEnd) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    const std::vector<uint8_t> packets = ReadFileBytes(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts"));
    std::vector<uint8_t> damaged;
    // n counts source packets, lost ones included, so the damage falls on fixed packets: 5, 102,
    // 199 and so on are lost. An incomplete packet at the end is left out.
    for (size_t at = 0, n = 0; at + 188 <= packets.size(); at += 188, ++n) {
        if (n % 97 == 5) continue;  // a lost packet: a continuity jump
        std::vector<uint8_t> packet(packets.begin() + static_cast<std::ptrdiff_t>(at),
                                    packets.begin() + static_cast<std::ptrdiff_t>(at + 188));
        if (n % 89 == 7) packet[1] |= 0x80;                      // transport_error_indicator
        if (n % 53 == 3) packet[100] ^= 0x5A;                    // a damaged payload
        // The filler repeats the sync byte, giving false starts, and shifts the packet grid:
        // packet 9 follows 8 kept packets (1504 bytes) and so starts at 1581, not on a multiple of
        // 188.
        if (n % 211 == 9) damaged.insert(damaged.end(), 77, 0x47);  // garbage between packets
        damaged.insert(damaged.end(), packet.begin(), packet.end());
    }
    const SOutcome outcome = Summarise(WriteTestFile("damaged.ts", damaged).string());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("PAT: 1 section(s)"), std::string::npos);
    EXPECT_EQ(outcome.out.find("Packets: 0 read"), std::string::npos);
}

TEST(SummaryTest, ForwardedShowsServicesEventsAndTimeTheSameOnEveryRun) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    SSummaryOptions options;
    options.forwarded = true;
    const SOutcome first = Summarise(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts").string(), options);
    ASSERT_EQ(first.status, 0) << first.err;
    const size_t at = first.out.find("Forwarded to the sibling decoder:");
    // Must stop the test here, since substr throws when given npos.
    ASSERT_NE(at, std::string::npos);
    const std::string forwarded = first.out.substr(at);
    EXPECT_NE(forwarded.find("Srv_1"), std::string::npos) << forwarded;
    EXPECT_NE(forwarded.find("2021-09-05"), std::string::npos) << forwarded;
    const SOutcome second = Summarise(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts").string(), options);
    // Both runs use the same path, so even the input line has to match.
    EXPECT_EQ(second.out, first.out);
}

}  // namespace
