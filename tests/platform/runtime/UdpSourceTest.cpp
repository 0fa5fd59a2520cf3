/*
 * Covers UDP reception from the address text to the running source filter. The first tests call
 * the address parser, the datagram parser and the RTP sequence counter directly, with tables of
 * inputs and expected results. The later ones load a real source on a local port, which binds its
 * socket, and check when a port is refused or shared. The last two connect the source to a sink in
 * a filter graph, send datagrams from a plain socket while it runs, and poll the live statistics
 * until the reception thread has caught up.
 */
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
#include "tests/support/LoopbackPort.h"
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
    // The host may be empty, but an empty sender before the @, an empty port, an empty interface
    // and a second parameter are refused. 65535 is the highest port taken and 65536 the first
    // refused.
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
        // A refused text only has to leave an explanation. The address fields are not looked at,
        // so their values in those rows carry no meaning.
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

// Only the sync byte at each multiple of 188 matters here; the rest is 0xFF, so no other byte
// looks like a sync byte.
std::vector<uint8_t> Packets(size_t count) {
    std::vector<uint8_t> bytes(count * 188, 0xFF);
    for (size_t i = 0; i < count; ++i) bytes[i * 188] = 0x47;
    return bytes;
}

// Puts the fixed 12-byte RTP header before the rest. The first byte holds the version, the padding
// and extension flags and the CSRC count; the second the marker bit and the payload type. The
// sequence number goes high byte first: 1000 becomes 0x03, 0xE8. The timestamp and the sender's
// identifier are the same in each datagram.
std::vector<uint8_t> Rtp(uint8_t first, uint8_t type, uint16_t sequence, std::vector<uint8_t> rest) {
    std::vector<uint8_t> bytes = {first, type, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                  0, 0, 0, 1, 0xCA, 0xFE, 0xBA, 0xBE};
    for (uint8_t byte : rest) bytes.push_back(byte);
    return bytes;
}

// The first vector is taken by value and extended, so the caller's own bytes stay as they were.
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
    // Eight bytes are two CSRC entries of four, matching the count in 0x82: the payload starts at
    // 12 + 8 = 20.
    const std::vector<uint8_t> csrcs(8, 0);
    // Four bytes of extension header whose length field says one 32-bit word, then that word. This
    // too moves the payload from 12 to 20.
    const std::vector<uint8_t> extension = {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4};
    // With 0xA0 the last byte gives the padding length, itself included, so {0, 0, 3} takes three
    // bytes off. A padding of 200 is more than the 189 bytes after the header, and an extension of
    // 0x7FFF words would need 131068 bytes; both stay RTP but yield no packets. Type 14 is not
    // taken as RTP, and its first byte, 0x80, is no sync byte either.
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
        // Without packets the offset has no meaning and is not compared, so the 12 in the
        // header-only row is not checked.
        if (c.packets != 0) {
            EXPECT_EQ(payload.offset, c.offset) << c.name;
        }
        // The sequence number is expected even where the padding or extension is broken, since it
        // lies in the fixed header.
        if (c.rtp) {
            EXPECT_EQ(payload.sequence, 7) << c.name;
        }
    }
}

// The whole packets are taken; what is left after them is counted as truncated.
TEST(UdpDatagram, BytesLeftAfterTheWholePackets) {
    struct SCase {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t packets;
        size_t rest;
    };
    // Counting stops at the first packet without its sync byte and everything from there on is
    // rest: in the damaged row 2 * 188 = 376 bytes, although the third packet is intact. Padding
    // is taken off first, so of the four bytes {0x47, 0, 0, 3} only one is left over.
    const SCase cases[] = {
        {"seven whole packets", Packets(7), 7, 0},
        {"a cut packet at the end", Join(Packets(7), std::vector<uint8_t>(50, 0x47)), 7, 50},
        {"sync lost in the second of three", [] { auto b = Packets(3); b[188] = 0; return b; }(), 1, 376},
        {"RTP, a cut packet before the padding", Rtp(0xA0, 33, 7, Join(Packets(2), {0x47, 0, 0, 3})), 2, 1},
        {"RTP, whole packets and padding", Rtp(0xA0, 33, 7, Join(Packets(2), {0, 0, 3})), 2, 0},
    };
    for (const SCase& c : cases) {
        const SUdpPayload payload = ParseUdpDatagram(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(payload.packets, c.packets) << c.name;
        EXPECT_EQ(payload.rest, c.rest) << c.name;
    }
}

// The RTP sequence numbers of the datagrams with packets, in the order of arrival.
TEST(RtpSequence, LossesReorderingDuplicatesAndRestarts) {
    struct SCase {
        const char* name;
        std::vector<uint16_t> sequence;
        // Totals after the whole row. Losses are a net figure: a number that arrives late is taken
        // off them again and counted as reordered.
        uint64_t losses, reordered, duplicates, restarts;
    };
    // The gap in {100, 202} is 101 numbers. 102 is 100 behind the newest and is taken back,
    // leaving 100 losses; 101 is 101 behind and is not, though it still counts as reordered. A
    // jump is named by the numbers it skips: from 100 to 3101 are 3000, the most counted as
    // losses, and 3102 is a restart. One far number alone is no restart: 40000 followed by 102 is
    // a stray, while 30000 followed by 30001 or 30002 confirms the new numbering.
    const SCase cases[] = {
        {"in order", {10, 11, 12, 13}, 0, 0, 0, 0},
        {"across the wrap", {65534, 65535, 0, 1}, 0, 0, 0, 0},
        {"loss across the wrap", {65534, 1, 2}, 2, 0, 0, 0},
        {"two lost", {10, 11, 14, 15}, 2, 0, 0, 0},
        {"pairs swapped", {10, 12, 11, 14, 13, 16, 15, 17}, 0, 3, 0, 0},
        {"the first pair swapped", {11, 10, 12}, 0, 1, 0, 0},
        {"a pair swapped across the wrap", {65534, 0, 65535, 1}, 0, 1, 0, 0},
        {"four late after the fifth", {0, 5, 1, 2, 3, 4, 6}, 0, 4, 0, 0},
        {"one late, one lost", {10, 13, 11, 14}, 1, 1, 0, 0},
        {"repeated", {10, 11, 11, 12, 10, 13}, 0, 0, 2, 0},
        {"late by the most that is taken back", {100, 202, 102, 203}, 100, 1, 0, 0},
        {"later than that: a stray one", {100, 202, 101, 203}, 101, 1, 0, 0},
        {"3000 lost at once", {100, 3101, 3102}, 3000, 0, 0, 0},
        {"a jump of 3001", {100, 3102, 3103}, 0, 0, 0, 1},
        {"a jump of 20000", {100, 101, 20102, 20103, 20104}, 0, 0, 0, 1},
        {"a jump of 32768", {100, 101, 32870, 32871}, 0, 0, 0, 1},
        {"a jump of 40000", {100, 101, 40102, 40103}, 0, 0, 0, 1},
        {"a jump back", {10000, 10001, 5000, 5001}, 0, 0, 0, 1},
        {"a loss after a restart", {100, 101, 30000, 30001, 30003}, 1, 0, 0, 1},
        {"a loss straight after a restart", {100, 101, 30000, 30002, 30003}, 1, 0, 0, 1},
        {"a loss after a jump of 40000", {100, 101, 40102, 40103, 40105, 40106}, 1, 0, 0, 1},
        {"a restart with pairs swapped", {100, 101, 20103, 20102, 20105, 20104, 20106}, 0, 2, 0, 1},
        {"a stray number", {100, 101, 40000, 102, 103}, 0, 1, 0, 0},
        {"a late one from before a restart", {100, 102, 30000, 30001, 101, 30002}, 1, 1, 0, 1},
    };
    for (const SCase& c : cases) {
        // Each row needs its own counter, which remembers earlier numbers, and zeroed statistics,
        // because Take adds to what is there.
        CRtpSequence sequence;
        SLiveSourceStatistics statistics{};
        for (uint16_t number : c.sequence) sequence.Take(number, statistics);
        EXPECT_EQ(statistics.rtpLosses, c.losses) << c.name;
        EXPECT_EQ(statistics.rtpReordered, c.reordered) << c.name;
        EXPECT_EQ(statistics.rtpDuplicates, c.duplicates) << c.name;
        EXPECT_EQ(statistics.rtpRestarts, c.restarts) << c.name;
    }
}

// Load binds the socket: a port that another socket holds without sharing fails there, with
// the address in the text.
TEST(UdpSource, LoadReportsAPortInUse) {
    // The zeroed address leaves the port at 0, so the system picks a free one; getsockname then
    // tells which. The socket stays open until the first Load has failed.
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
    // The three interfaces belong to the same filter and each holds its own reference, so each is
    // released at the end.
    ASSERT_EQ(pSource->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&pLoad)), S_OK);
    ASSERT_EQ(pSource->QueryInterface(IID_IFileSourceInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    ASSERT_EQ(pSource->QueryInterface(IID_ILiveSource, reinterpret_cast<void**>(&pLive)), S_OK);
    EXPECT_TRUE(FAILED(pLoad->Load(busy.c_str(), nullptr)));
    char text[256];
    EXPECT_EQ(pInfo->GetErrorText(text, sizeof text), S_OK);
    EXPECT_NE(std::string(text).find("cannot bind to port"), std::string::npos) << text;
    ::close(fd);
    // The same filter is loaded again after its failure: a failed Load must not keep it from a
    // later one.
    EXPECT_EQ(pLoad->Load(busy.c_str(), nullptr), S_OK) << "the port is free again";
    // The caller owns the returned name and the contents of the media type, hence the two calls
    // that free them.
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(pLoad->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::wstring(name), busy);
    CoTaskMemFree(name);
    FreeMediaType(type);
    // Both start at 1 so that the zeros below can only come from the call. A live source has no
    // length to report progress against.
    uint64_t read = 1, total = 1;
    EXPECT_EQ(pInfo->GetProgress(&read, &total), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(total, 0u);
    pLive->Release();
    pInfo->Release();
    pLoad->Release();
    pSource->Release();
}

// Load on a source of its own: the result and the error text.
HRESULT LoadUdp(demux_test::TRef<IBaseFilter>& source, const std::string& input, std::string& error) {
    EXPECT_EQ(CreateUdpSource(&source), S_OK);
    demux_test::TRef<IFileSourceFilter> load(demux_test::Query<IFileSourceFilter>(source.Get(), IID_IFileSourceFilter));
    demux_test::TRef<IFileSourceInfo> info(demux_test::Query<IFileSourceInfo>(source.Get(), IID_IFileSourceInfo));
    // The text is widened character by character, which holds only for ASCII input such as the
    // addresses used here.
    const HRESULT hr = load->Load(std::wstring(input.begin(), input.end()).c_str(), nullptr);
    // Starts empty, so the caller gets an empty string if no text is written.
    char text[512] = "";
    info->GetErrorText(text, sizeof text);
    error = text;
    return hr;
}

// A unicast port is not shared: a second receiver on it would take the datagrams from the
// first. Receivers of a multicast group share its port.
TEST(UdpSource, ASecondReceiverOnAUnicastPortIsRefused) {
    const uint16_t port = FreeLoopbackPort();
    const std::string input = "udp://127.0.0.1:" + std::to_string(port);
    // The first source has to stay alive through all the attempts that follow, as its socket is
    // what makes the port busy.
    demux_test::TRef<IBaseFilter> first, second;
    std::string error;
    ASSERT_EQ(LoadUdp(first, input, error), S_OK) << error;
    EXPECT_TRUE(FAILED(LoadUdp(second, input, error)));
    // A search from the back limited to position 0 is a test for the beginning: the message has to
    // start with the address as it was given.
    EXPECT_EQ(error.rfind(input + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("port " + std::to_string(port) + ": the port is in use"), std::string::npos) << error;
    // Nor on all local addresses, which takes in the loopback one.
    demux_test::TRef<IBaseFilter> third;
    EXPECT_TRUE(FAILED(LoadUdp(third, "udp://:" + std::to_string(port), error))) << error;
}

TEST(UdpSource, ReceiversOfAMulticastGroupShareItsPort) {
    const std::string input = "udp://239.255.42.43:" + std::to_string(FreeLoopbackPort()) + "?interface=lo";
    demux_test::TRef<IBaseFilter> first, second;
    std::string error;
    // Failure of the first receiver is put down to the environment and skips the test. Once it has
    // joined, the second has no such excuse, so its failure counts.
    if (FAILED(LoadUdp(first, input, error)))
        GTEST_SKIP() << "multicast on the loopback interface is not available here: " << error;
    EXPECT_EQ(LoadUdp(second, input, error), S_OK) << error;
}

// Datagrams through the real source: a swapped pair, a repeated datagram, junk without
// packets, a truncated datagram, a lost one and a restart of the sender's numbering, each
// counted for what it is.
TEST(UdpSource, CountsWhatTheRtpSequenceAndThePayloadsShow) {
    using namespace demux_test;
    // The port is free when asked for and is bound by the Load below, before anything is sent to
    // it.
    const uint16_t port = FreeLoopbackPort();
    TRef<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(&graph), S_OK);
    TRef<IMediaControl> control(Query<IMediaControl>(graph.Get(), IID_IMediaControl));
    TRef<IBaseFilter> source;
    std::string error;
    ASSERT_EQ(LoadUdp(source, "udp://127.0.0.1:" + std::to_string(port), error), S_OK) << error;
    TRef<ILiveSource> live(Query<ILiveSource>(source.Get(), IID_ILiveSource));
    TRef<CSectionSink> sink(CSectionSink::Create());
    // The sink is made for sections, so it is told to take any media type; otherwise the
    // connection could hang on the type the source offers.
    sink->Pin()->m_bAcceptAnyType = true;
    graph->AddFilter(source.Get(), L"UDP Source");
    graph->AddFilter(sink.Get(), L"Sink");
    TRef<IPin> out;
    source->FindPin(L"Output", &out);
    ASSERT_EQ(graph->Connect(out.Get(), sink->InPin()), S_OK);
    // The graph runs before the first datagram is sent, as UDP does not repeat what nobody
    // received.
    ASSERT_EQ(control->Run(), S_OK);

    std::vector<std::vector<uint8_t>> datagrams;
    // 1003 after 1004 is the swapped pair and the second 1005 the duplicate. All seven carry
    // packets, so they add 49 to the packet count, the repeated datagram included.
    for (uint16_t number : {1000, 1001, 1002, 1004, 1003, 1005, 1005}) datagrams.push_back(Rtp(0x80, 33, number, Packets(7)));
    // Its number, 5, is far from 1005 but must cause neither a loss nor a restart: a datagram
    // without packets does not reach the sequence count.
    datagrams.push_back(Rtp(0x80, 33, 5, {}));              // an RTP header alone
    datagrams.push_back(std::vector<uint8_t>(100, 0x47));  // no whole packet
    datagrams.push_back(Rtp(0x80, 33, 1006, Join(Packets(7), std::vector<uint8_t>(50, 0x47))));
    // 1008 after 1006 leaves 1007 lost; 30000 after 1009 is the jump, and 30001 confirms it as a
    // restart.
    for (uint16_t number : {1008, 1009, 30000, 30001, 30002}) datagrams.push_back(Rtp(0x80, 33, number, Packets(7)));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (const std::vector<uint8_t>& datagram : datagrams)
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    SLiveSourceStatistics statistics{};
    // Waits at most 100 * 50 ms = 5 seconds and ends as soon as all fifteen datagrams are counted.
    // The checks after Stop use this last snapshot.
    for (int wait = 0; wait < 100 && statistics.datagrams < datagrams.size(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        live->GetLiveStatistics(&statistics);
    }
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(statistics.datagrams, datagrams.size());
    // Seven, one and five datagrams with packets make 13. The header alone is not among them; with
    // the 100 stray bytes it makes up the two dropped ones.
    EXPECT_EQ(statistics.rtpDatagrams, 13u);
    EXPECT_EQ(statistics.packets, 13u * 7);
    EXPECT_EQ(statistics.rtpLosses, 1u) << "1007";
    EXPECT_EQ(statistics.rtpReordered, 1u);
    EXPECT_EQ(statistics.rtpDuplicates, 1u);
    EXPECT_EQ(statistics.rtpRestarts, 1u);
    EXPECT_EQ(statistics.datagramsDropped, 2u);
    EXPECT_EQ(statistics.datagramsTruncated, 1u);
    EXPECT_EQ(statistics.bytesTruncated, 50u);
    // Dropped packets are those the queue had no room for, and this sink takes everything at once.
    EXPECT_EQ(statistics.packetsDropped, 0u);
}

// A consumer that takes nothing for a while: the reception thread goes on reading the socket,
// the queue fills up to its bound and the packets beyond it are dropped and counted; the
// graph still stops at once.
TEST(UdpSource, AFullQueueDropsPacketsAndNeverBlocksTheSocket) {
    using namespace demux_test;
    // One address serves both sides: its port goes into the text the source loads and the
    // structure is the target of sendto. The port is kept in network byte order, so it is turned
    // back for the text.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(FreeLoopbackPort());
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
    // The first delivery blocks here until the test sets the flag, so the queue behind it can only
    // fill. The condition is checked again at each wake-up, which covers spurious ones and lets
    // later deliveries straight through.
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
    // One and a half times the datagrams that fit in the queue's bound: for every 100 that fit,
    // 150 are sent. The division comes first, so a partial datagram is not counted.
    const size_t datagrams = kUdpQueueBytes / datagramSize * 3 / 2;
    std::vector<uint8_t> datagram = Packets(7);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (size_t i = 0; i < datagrams; ++i) {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // A short pause after every 32 datagrams, about 42 kB, gives the reception thread time to
        // empty the socket. Datagrams lost in the system's own buffer would never reach the
        // statistics.
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(fd);
    SLiveSourceStatistics statistics{};
    // Up to 50 * 100 ms = 5 seconds. Not every datagram need arrive even on loopback, so running
    // out of time is no failure by itself.
    for (int wait = 0; wait < 50; ++wait) {
        live->GetLiveStatistics(&statistics);
        if (statistics.datagrams >= datagrams) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A tenth may be missing. If reception stopped once the queue was full, about two thirds of
    // the datagrams would be the most to expect besides what the socket buffer holds.
    EXPECT_GT(statistics.datagrams, datagrams * 9 / 10) << "the socket was read all along";
    // Packets are counted as received, before the queue accepts or drops them, so each datagram
    // adds seven whatever becomes of them.
    EXPECT_EQ(statistics.packets, statistics.datagrams * 7);
    EXPECT_GT(statistics.packetsDropped, 0u);
    // What was kept: the queue's bound and the few samples that the consumer holds.
    EXPECT_LE((statistics.packets - statistics.packetsDropped) * 188, kUdpQueueBytes + 8 * kFileSourceChunkSize);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag changes under the mutex, so a waiting callback can't miss it between checking
        // the condition and going to sleep.
        release = true;
    }
    // The waiting delivery is let go before Stop; nothing else would wake it, and the sink would
    // still be stuck in its callback while the graph stops.
    released.notify_all();
    EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
