// The PIDs that the tables point to, mapped and unmapped on the real demultiplexer.
#include "tests/support/TestData.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AnalyserGraph.h"
#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"

namespace {

std::vector<uint8_t> Pat(uint8_t version, std::vector<std::pair<uint16_t, uint16_t>> programs) {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, 0x0401, version);
    pat.U16(0).Pid(0x0050);
    for (const auto& [number, pid] : programs) pat.U16(number).Pid(pid);
    return pat.Build();
}

std::vector<uint8_t> Pmt(uint16_t program) { return CSectionBuilder::Long(0x02, program).Pid(0x0101).U16(0xF000).Build(); }

std::vector<uint8_t> Cat() {
    return CSectionBuilder::Long(0x01, 0xFFFF)
        .Descriptor(0x09, {0x0B, 0x00, 0xE3, 0x00})
        .Descriptor(0x09, {0x0B, 0x01, 0xE3, 0x01})
        .Build();
}

// A stream in which each PID's packets follow in the order given, every table twice.
std::string WriteStream(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& sections) {
    std::vector<uint8_t> stream;
    std::vector<CTsPacketiser> packetisers;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [pid, section] : sections) {
            auto it = std::find_if(packetisers.begin(), packetisers.end(),
                                   [pid = pid](const CTsPacketiser& p) { return p.GetPid() == pid; });
            if (it == packetisers.end()) it = packetisers.insert(packetisers.end(), CTsPacketiser(pid));
            it->AddSection(section, stream);
        }
    }
    const auto path = TestTempDir() / "pid-control.ts";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    return path.string();
}

bool Mapped(const std::vector<WORD>& pids, WORD pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

TEST(GraphPidControlTest, TablesMapWhatTheyNameAndANewPatUnmapsTheOldProgrammes) {
    const std::string input = WriteStream({
        {0x0000, Pat(0, {{1, 0x0100}, {2, 0x0200}, {3, 0x1FFB}})},
        {0x0001, Cat()},
        {0x0100, Pmt(1)},
        {0x0200, Pmt(2)},
        {0x0000, Pat(1, {{1, 0x0100}})},
    });
    CAnalyserGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(input, error)) << error;
    ASSERT_TRUE(graph.RunToEnd(nullptr, error)) << error;

    const std::vector<WORD> pids = graph.MappedPids();
    EXPECT_TRUE(Mapped(pids, 0x0100));   // kept by the new PAT
    EXPECT_FALSE(Mapped(pids, 0x0200));  // programme 2 left with the old version
    EXPECT_FALSE(Mapped(pids, 0x0050));  // a network PID is never mapped
    EXPECT_TRUE(Mapped(pids, 0x0300));   // the first CA_PID of the CAT
    EXPECT_FALSE(Mapped(pids, 0x0301));  // later ones are not used
    EXPECT_TRUE(Mapped(pids, 0x1FFB));   // the chain's own PID stays mapped

    // Both PMTs arrived while their PIDs were mapped.
    EXPECT_EQ(graph.Events().Count(0xC000), 2u);
}

}  // namespace
