#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ComRuntime.h"
#include "platform/base/MediaType.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/LiveSource.h"
#include "platform/runtime/UdpSource.h"
#include "tests/platform/runtime/DemuxTestSupport.h"

namespace {

TEST(UdpAddress, Forms) {
    struct SCase {
        const char* text;
        bool valid;
        const char* source;
        const char* address;
        uint16_t port;
        const char* interface;
    };
    const SCase cases[] = {
        {"udp://239.1.2.3:1234", true, "", "239.1.2.3", 1234, ""},
        {"udp://10.0.0.9@232.1.1.1:5000?interface=eth0", true, "10.0.0.9", "232.1.1.1", 5000, "eth0"},
        {"udp://:5000", true, "", "", 5000, ""},
        {"udp://127.0.0.1:65535?interface=127.0.0.1", true, "", "127.0.0.1", 65535, "127.0.0.1"},
        {"rtp://239.1.2.3:1234", false, "", "", 0, ""},
        {"udp://239.1.2.3", false, "", "", 0, ""},
        {"udp://239.1.2.3:", false, "", "", 0, ""},
        {"udp://239.1.2.3:12a", false, "", "", 0, ""},
        {"udp://239.1.2.3:65536", false, "", "", 0, ""},
        {"udp://@239.1.2.3:1234", false, "", "", 0, ""},
        {"udp://239.1.2.3:1234?interface=", false, "", "", 0, ""},
        {"udp://239.1.2.3:1234?interface=a&b=c", false, "", "", 0, ""},
    };
    for (const SCase& c : cases) {
        SUdpAddress address;
        std::string error;
        ASSERT_EQ(ParseUdpAddress(c.text, address, error), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(address.source, c.source) << c.text;
        EXPECT_EQ(address.address, c.address) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
        EXPECT_EQ(address.interface, c.interface) << c.text;
    }
}

std::vector<uint8_t> Packets(size_t count) {
    std::vector<uint8_t> bytes(count * 188, 0xFF);
    for (size_t i = 0; i < count; ++i) bytes[i * 188] = 0x47;
    return bytes;
}

std::vector<uint8_t> Rtp(uint8_t first, uint8_t type, uint16_t sequence, std::vector<uint8_t> rest) {
    std::vector<uint8_t> bytes = {first, type, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                  0, 0, 0, 1, 0xCA, 0xFE, 0xBA, 0xBE};
    for (uint8_t byte : rest) bytes.push_back(byte);
    return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(UdpDatagram, PlainAndRtpPayloads) {
    struct SCase {
        const char* name;
        std::vector<uint8_t> bytes;
        bool rtp;
        size_t offset;
        size_t packets;
    };
    const std::vector<uint8_t> csrcs(8, 0);
    const std::vector<uint8_t> extension = {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4};
    const SCase cases[] = {
        {"seven plain packets", Packets(7), false, 0, 7},
        {"one plain packet", Packets(1), false, 0, 1},
        {"100 bytes", std::vector<uint8_t>(100, 0x47), false, 0, 0},
        {"a whole packet and a cut one", Join(Packets(1), std::vector<uint8_t>(50, 0x47)), false, 0, 1},
        {"sync lost in the second packet", [] { auto b = Packets(3); b[188] = 0; return b; }(), false, 0, 1},
        {"empty", {}, false, 0, 0},
        {"RTP, type 33", Rtp(0x80, 33, 7, Packets(7)), true, 12, 7},
        {"RTP with the marker bit", Rtp(0x80, 0x80 | 33, 7, Packets(2)), true, 12, 2},
        {"RTP, dynamic type", Rtp(0x80, 96, 7, Packets(7)), true, 12, 7},
        {"RTP with two CSRCs", Rtp(0x82, 33, 7, Join(csrcs, Packets(3))), true, 20, 3},
        {"RTP with an extension", Rtp(0x90, 33, 7, Join(extension, Packets(3))), true, 20, 3},
        {"RTP with padding", Rtp(0xA0, 33, 7, Join(Packets(2), {0, 0, 3})), true, 12, 2},
        {"RTP with padding beyond the datagram", Rtp(0xA0, 33, 7, Join(Packets(1), {200})), true, 0, 0},
        {"RTP with an extension beyond the datagram", Rtp(0x90, 33, 7, {0xBE, 0xDE, 0x7F, 0xFF}), true, 0, 0},
        {"RTP of another type", Rtp(0x80, 14, 7, Packets(7)), false, 0, 0},
        {"RTP header only", Rtp(0x80, 33, 7, {}), true, 12, 0},
    };
    for (const SCase& c : cases) {
        const SUdpPayload payload = ParseUdpDatagram(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(payload.rtp, c.rtp) << c.name;
        EXPECT_EQ(payload.packets, c.packets) << c.name;
        if (c.packets != 0) {
            EXPECT_EQ(payload.offset, c.offset) << c.name;
        }
        if (c.rtp) {
            EXPECT_EQ(payload.sequence, 7) << c.name;
        }
    }
}

// Load binds the socket: a port that another socket holds without sharing fails there, with
// the address in the text.
TEST(UdpSource, LoadReportsAPortInUse) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::wstring busy = L"udp://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port));

    IBaseFilter* pSource = nullptr;
    ASSERT_EQ(CreateUdpSource(&pSource), S_OK);
    IFileSourceFilter* pLoad = nullptr;
    IFileSourceInfo* pInfo = nullptr;
    ILiveSource* pLive = nullptr;
    ASSERT_EQ(pSource->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&pLoad)), S_OK);
    ASSERT_EQ(pSource->QueryInterface(IID_IFileSourceInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    ASSERT_EQ(pSource->QueryInterface(IID_ILiveSource, reinterpret_cast<void**>(&pLive)), S_OK);
    EXPECT_TRUE(FAILED(pLoad->Load(busy.c_str(), nullptr)));
    char text[256];
    EXPECT_EQ(pInfo->GetErrorText(text, sizeof text), S_OK);
    EXPECT_NE(std::string(text).find("cannot bind to port"), std::string::npos) << text;
    ::close(fd);
    EXPECT_EQ(pLoad->Load(busy.c_str(), nullptr), S_OK) << "the port is free again";
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(pLoad->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::wstring(name), busy);
    CoTaskMemFree(name);
    FreeMediaType(type);
    uint64_t read = 1, total = 1;
    EXPECT_EQ(pInfo->GetProgress(&read, &total), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(total, 0u);
    pLive->Release();
    pInfo->Release();
    pLoad->Release();
    pSource->Release();
}

// A consumer that takes nothing for a while: the reception thread goes on reading the socket,
// the queue fills up to its bound and the packets beyond it are dropped and counted; the
// graph still stops at once.
TEST(UdpSource, AFullQueueDropsPacketsAndNeverBlocksTheSocket) {
    using namespace demux_test;
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const std::wstring input = L"udp://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port));

    TRef<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(&graph), S_OK);
    TRef<IMediaControl> control(Query<IMediaControl>(graph.Get(), IID_IMediaControl));
    TRef<IBaseFilter> source;
    ASSERT_EQ(CreateUdpSource(&source), S_OK);
    TRef<IFileSourceFilter> load(Query<IFileSourceFilter>(source.Get(), IID_IFileSourceFilter));
    TRef<ILiveSource> live(Query<ILiveSource>(source.Get(), IID_ILiveSource));
    ASSERT_EQ(load->Load(input.c_str(), nullptr), S_OK);
    TRef<CSectionSink> sink(CSectionSink::Create());
    sink->Pin()->m_bAcceptAnyType = true;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    sink->Pin()->m_onSection = [&](const Bytes&) {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return release; });
    };
    graph->AddFilter(source.Get(), L"UDP Source");
    graph->AddFilter(sink.Get(), L"Sink");
    TRef<IPin> out;
    source->FindPin(L"Output", &out);
    ASSERT_EQ(graph->Connect(out.Get(), sink->InPin()), S_OK);
    ASSERT_EQ(control->Run(), S_OK);

    // More than the queue holds, in datagrams of seven packets.
    const size_t datagramSize = 7 * 188;
    const size_t datagrams = kUdpQueueBytes / datagramSize * 3 / 2;
    std::vector<uint8_t> datagram = Packets(7);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (size_t i = 0; i < datagrams; ++i) {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(fd);
    SLiveSourceStatistics statistics{};
    for (int wait = 0; wait < 50; ++wait) {
        live->GetLiveStatistics(&statistics);
        if (statistics.datagrams >= datagrams) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(statistics.datagrams, datagrams * 9 / 10) << "the socket was read all along";
    EXPECT_EQ(statistics.packets, statistics.datagrams * 7);
    EXPECT_GT(statistics.packetsDropped, 0u);
    // What was kept: the queue's bound and the few samples that the consumer holds.
    EXPECT_LE((statistics.packets - statistics.packetsDropped) * 188, kUdpQueueBytes + 8 * kFileSourceChunkSize);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
