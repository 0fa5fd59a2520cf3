// A file cut short by another thread at random moments while the graph reads it: every
// run ends, either with the whole file or with the error that names the file and the size
// it was cut to, and the process never dies of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"
#include "tests/platform/runtime/DemuxTestSupport.h"

using namespace demux_test;

namespace {

TEST(FileSourceCut, CutsAtRandomMomentsEndTheRunWithTheErrorOrLeaveItWhole) {
    std::vector<Bytes> sections;
    for (uint32_t i = 0; i < 50000; ++i)
        sections.push_back(CSectionBuilder::Long(0x42, static_cast<uint16_t>(i)).Bytes(Bytes(400, static_cast<uint8_t>(i))).Build());
    CTsPacketiser packetiser(0x0011);
    Bytes packets;
    packetiser.AddSections(sections, packets);
    ASSERT_GT(packets.size(), 20u << 20);  // three mapped windows and more
    CTempDir dir;
    std::mt19937 random(20240611);
    int cutShort = 0, whole = 0;
    for (int run = 0; run < 24; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::filesystem::path path = dir.Write("cut.ts", packets);
        CDemuxGraph g;
        ASSERT_EQ(g.Open(path), S_OK);
        ASSERT_EQ(g.MapPsi({0x0011}), S_OK);
        const auto wait = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 25000)(random));
        const off_t size = std::uniform_int_distribution<off_t>(0, static_cast<off_t>(packets.size()) - 1)(random);
        ASSERT_EQ(g.control->Run(), S_OK);
        std::thread cutter([&] {
            std::this_thread::sleep_for(wait);
            EXPECT_EQ(::truncate(path.c_str(), size), 0);
        });
        bool complete = false, aborted = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!complete && std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (g.events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
            g.events->FreeEventParams(code, p1, p2);
            complete = complete || code == EC_COMPLETE;
            aborted = aborted || code == EC_ERRORABORT;
        }
        cutter.join();
        g.control->Stop();
        ASSERT_TRUE(complete);
        TRef<IFileSourceInfo> info(Query<IFileSourceInfo>(g.source.Get(), IID_IFileSourceInfo));
        char text[512] = "";
        info->GetErrorText(text, sizeof text);
        const size_t received = g.sink->Pin()->Received().size();
        if (aborted) {
            ++cutShort;
            EXPECT_EQ(std::string(text), path.string() + ": the file was cut short at byte " + std::to_string(size));
            EXPECT_LT(received, sections.size());
        } else {
            ++whole;  // the cut came after the last read
            EXPECT_STREQ(text, "");
            EXPECT_EQ(received, sections.size());
        }
    }
    EXPECT_GT(cutShort, 0);
    std::printf("%d runs cut short, %d read whole\n", cutShort, whole);
}

}  // namespace
