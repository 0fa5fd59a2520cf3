// The demultiplexer streams a large multiplex while another thread maps and unmaps PIDs
// and the sink maps and unmaps from inside Receive: no deadlock, no race (run under
// ThreadSanitizer), and no section duplicated, reordered or corrupted.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/TsPacketiser.h"
#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"
#include "tests/platform/runtime/DemuxTestSupport.h"

using namespace demux_test;

namespace {

constexpr uint16_t kSteadyPid = 0x0100;  // mapped throughout
constexpr uint16_t kFirstPid = 0x0101;   // 0x0101..0x010C come and go
constexpr int kPidCount = 12;
constexpr uint16_t kSectionsPerPid = 600;

// Section `seq` of a PID: table_id_extension is the sequence, a body byte names the PID.
Bytes SectionOf(uint16_t pid, uint16_t seq) {
    const size_t size = 40 + (seq * 37u + pid) % 700;
    Bytes body(size);
    body[0] = static_cast<uint8_t>(pid >> 8);
    body[1] = static_cast<uint8_t>(pid);
    for (size_t i = 2; i < size; ++i) body[i] = static_cast<uint8_t>(seq + i * pid);
    return CSectionBuilder::Long(0x42, seq).Bytes(body).Build();
}

TEST(Mpeg2DemultiplexerThreadingTest, MappingFromOtherThreadsNeitherLosesNorDuplicates) {
    std::vector<Bytes> streams;
    for (int i = 0; i <= kPidCount; ++i) {
        const auto pid = static_cast<uint16_t>(kSteadyPid + i);
        std::vector<Bytes> sections;
        for (uint16_t seq = 0; seq < kSectionsPerPid; ++seq) sections.push_back(SectionOf(pid, seq));
        CTsPacketiser packetiser(pid);
        Bytes out;
        packetiser.AddSections(sections, out);
        streams.push_back(std::move(out));
    }
    CTempDir dir;
    const auto path = dir.Write("mux.ts", Interleave(streams));

    CDemuxGraph g;
    ASSERT_EQ(g.Open(path), S_OK);
    ASSERT_EQ(g.MapPsi({kSteadyPid}), S_OK);

    // From inside Receive: every 10th steady section toggles the last PID.
    CSectionSinkPin* pin = g.sink->Pin();
    std::atomic<bool> lastMapped{false};
    pin->m_onSection = [&](const Bytes& s) {
        const uint16_t pid = static_cast<uint16_t>(s[8] << 8 | s[9]);
        const uint16_t seq = static_cast<uint16_t>(s[3] << 8 | s[4]);
        if (pid != kSteadyPid || seq % 10 != 0) return;
        const ULONG last = kFirstPid + kPidCount - 1;
        if (lastMapped.exchange(!lastMapped.load()))
            pin->UnmapUpstream(last);
        else
            pin->MapUpstream(last);
    };

    std::atomic<bool> done{false};
    std::thread mapper([&] {
        std::mt19937 random(7);
        TRef<IMPEG2PIDMap> map(Query<IMPEG2PIDMap>(g.sectionPin.Get(), IID_IMPEG2PIDMap));
        TRef<IFileSourceInfo> progress(Query<IFileSourceInfo>(g.source.Get(), IID_IFileSourceInfo));
        while (!done.load()) {
            ULONG pid = kFirstPid + random() % (kPidCount - 1);
            if (random() % 2 == 0)
                EXPECT_EQ(map->MapPID(1, &pid, MEDIA_MPEG2_PSI), S_OK);
            else
                EXPECT_EQ(map->UnmapPID(1, &pid), S_OK);
            TRef<IEnumPIDMap> maps;
            map->EnumPIDMap(&maps);
            // The host's progress line reads meanwhile.
            SDemuxStatistics statistics;
            g.statistics->GetStatistics(&statistics);
            uint64_t read = 0, total = 0;
            progress->GetProgress(&read, &total);
            EXPECT_LE(read, total);
            std::this_thread::yield();
        }
    });
    const bool complete = g.RunToCompletion(120000);
    done = true;
    mapper.join();
    ASSERT_TRUE(complete);

    std::map<uint16_t, std::vector<uint16_t>> seen;
    for (const Bytes& s : pin->Received()) {
        ASSERT_TRUE(CheckSectionCrc(s.data(), s.size()));
        const uint16_t pid = static_cast<uint16_t>(s[8] << 8 | s[9]);
        const uint16_t seq = static_cast<uint16_t>(s[3] << 8 | s[4]);
        ASSERT_EQ(s, SectionOf(pid, seq));
        seen[pid].push_back(seq);
    }
    // Each PID's sections arrive once each, in stream order; the steady PID's all of them.
    for (const auto& [pid, seqs] : seen) {
        for (size_t i = 1; i < seqs.size(); ++i) ASSERT_LT(seqs[i - 1], seqs[i]) << "PID " << pid;
    }
    ASSERT_EQ(seen[kSteadyPid].size(), kSectionsPerPid);
    EXPECT_EQ(g.Statistics().sectionsDropped, 0u);
}

}  // namespace
