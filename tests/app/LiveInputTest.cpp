#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/CommandOutput.h"
#include "app/AnalyserGraph.h"
#include "app/DemoInput.h"
#include "app/Summary.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestData.h"

namespace {

constexpr size_t kPacket = 188;

// The report without the lines about the input itself.
std::string StoreLines(const std::string& report) {
    std::istringstream lines(report);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.rfind("Input", 0) != 0 && line.rfind("Live input:", 0) != 0 && line.rfind("Run:", 0) != 0)
            kept += line + "\n";
    return kept;
}

// The program's output for a shell command line.
std::string Shell(const std::string& command, int& status) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    if (pipe == nullptr) return text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
    status = ::pclose(pipe);
    return text;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Without the first line, which names the input.
std::string AfterFirstLine(const std::string& text) {
    const size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

struct SSendPlan {
    bool rtp = false;
    size_t perDatagram = 7;
    size_t sequenceJumpAt = 0;  // before this datagram (from 1) the RTP sequence jumps...
    uint16_t sequenceJump = 0;  // ...by so many numbers more
    size_t skipDatagram = 0;    // this datagram (from 1) is not sent at all
    bool shortDatagram = false; // a datagram of 100 bytes after the first one
};

// Sends the stream to 127.0.0.1:port as the plan says, from a thread of its own, after a
// moment for the receiver to open.
std::thread StartSender(const std::vector<uint8_t>& stream, uint16_t port, SSendPlan plan,
                        const char* group = "127.0.0.1") {
    return std::thread([stream, port, plan, group] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, group, &to.sin_addr);
        const in_addr loopback{htonl(INADDR_LOOPBACK)};
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        uint16_t sequence = 0x1234;
        size_t index = 0;
        for (size_t offset = 0; offset < stream.size(); offset += plan.perDatagram * kPacket) {
            ++index;
            const size_t size = std::min(plan.perDatagram * kPacket, stream.size() - offset);
            std::vector<uint8_t> datagram;
            if (plan.rtp) {
                if (index == plan.sequenceJumpAt) sequence = static_cast<uint16_t>(sequence + plan.sequenceJump);
                datagram = {0x80, 33, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, 0, 0, 0,
                            0x11, 0x22, 0x33, 0x44};
                ++sequence;
            }
            datagram.insert(datagram.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset),
                            stream.begin() + static_cast<std::ptrdiff_t>(offset + size));
            if (index != plan.skipDatagram)
                ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (index == 1 && plan.shortDatagram) {
                const std::vector<uint8_t> junk(100, 0x47);
                ::sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            // Gently, so that a small socket buffer on the test machine is not overrun.
            if (index % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fd);
    });
}

struct SUdpCase {
    const char* name;
    SSendPlan plan;
    uint64_t datagrams;  // beyond those of the stream
    uint64_t rtpLosses;
    uint64_t dropped;
};

class CUdpInput : public testing::TestWithParam<SUdpCase> {};

// The whole capture over UDP, ended by --packets at its packet count, gives the store of the
// file, with the datagrams, losses and dropped datagrams counted.
TEST_P(CUdpInput, SummaryOfTheWholeStreamMatchesTheFile) {
    REQUIRE_TEST_DATA("ts/dvb-bat-eit-ca.ts");
    const std::filesystem::path file = TestDataPath("ts/dvb-bat-eit-ca.ts");
    const std::vector<uint8_t> stream = ReadFileBytes(file);
    const SUdpCase& c = GetParam();
    const uint64_t packets = stream.size() / kPacket;
    const uint16_t port = FreeLoopbackPort();
    std::thread sender = StartSender(stream, port, c.plan);
    SSummaryOptions options;
    options.packets = packets;
    options.duration = 30;  // a safety net: the run must end at the packet count long before
    const SOutcome live = Summarise("udp://127.0.0.1:" + std::to_string(port), options);
    sender.join();
    const SOutcome fromFile = Summarise(file.string());
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(StoreLines(live.out), StoreLines(fromFile.out));
    const uint64_t datagrams = (packets + c.plan.perDatagram - 1) / c.plan.perDatagram + c.datagrams;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "Live input: %llu datagrams (%llu with RTP), %llu packets, %llu RTP losses, 0 reordered, 0 duplicates, "
                  "0 RTP restarts, %llu datagrams without a whole packet, 0 truncated (0 bytes lost), 0 packets dropped "
                  "(queue full)",
                  static_cast<unsigned long long>(datagrams),
                  static_cast<unsigned long long>(c.plan.rtp ? datagrams : 0), static_cast<unsigned long long>(packets),
                  static_cast<unsigned long long>(c.rtpLosses), static_cast<unsigned long long>(c.dropped));
    EXPECT_EQ(Line(live.out, "Live input:"), expected);
    EXPECT_NE(Line(live.out, "Input bit rate:"), "");
    EXPECT_EQ(Line(live.out, "Run:"), "Run: stopped after " + std::to_string(packets) + " packets (--packets " +
                                          std::to_string(packets) + "), before the end of the input");
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, CUdpInput,
    testing::Values(SUdpCase{"Plain", {false, 7, 0, 0, 0, false}, 0, 0, 0},
                    SUdpCase{"PlainWithShortDatagram", {false, 7, 0, 0, 0, true}, 1, 0, 1},
                    SUdpCase{"RtpWithSequenceGap", {true, 7, 50, 5, 0, false}, 0, 5, 0},
                    SUdpCase{"RtpFourPerDatagram", {true, 4, 0, 0, 0, false}, 0, 0, 0}),
    [](const testing::TestParamInfo<SUdpCase>& info) { return std::string(info.param.name); });

// Every pair of RTP datagrams swapped (one pair across the wrap of the sequence), three
// RTP headers without packets, a cut packet after the whole ones and a restart of the
// sender's numbering: nothing is lost, and the summary says what came.
TEST(UdpInput, SummaryCountsReorderingJunkTruncationAndARestart) {
    const std::vector<uint8_t> stream = BuildDemoTransportStream();
    const size_t chunk = 7 * kPacket;
    const size_t chunks = (stream.size() + chunk - 1) / chunk;
    std::vector<std::vector<uint8_t>> inOrder;
    uint16_t sequence = 65501;  // chunks 34 and 35 carry 65535 and 0
    for (size_t i = 0; i < chunks; ++i) {
        if (i == 100) sequence = static_cast<uint16_t>(sequence + 20000);
        std::vector<uint8_t> datagram = {0x80, 33, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                         0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
        ++sequence;
        const size_t offset = i * chunk;
        datagram.insert(datagram.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset),
                        stream.begin() + static_cast<std::ptrdiff_t>(std::min(offset + chunk, stream.size())));
        if (i == 10) datagram.insert(datagram.end(), 50, 0xFF);
        inOrder.push_back(std::move(datagram));
    }
    std::vector<std::vector<uint8_t>> datagrams;
    for (size_t i = 0; i < chunks; i += 2) {
        if (i + 1 < chunks) datagrams.push_back(inOrder[i + 1]);
        datagrams.push_back(inOrder[i]);
        if (i == 4)
            for (uint16_t junk : {0x1111, 0x7FFF, 0xC000})
                datagrams.push_back({0x80, 33, static_cast<uint8_t>(junk >> 8), static_cast<uint8_t>(junk), 0, 0, 0, 0,
                                     0, 0, 0, 0});
    }
    const uint16_t port = FreeLoopbackPort();
    std::thread sender = StartScriptedSender(datagrams, port);
    SSummaryOptions options;
    options.packets = stream.size() / kPacket;
    options.duration = 30;  // a safety net: the run ends at the packet count long before
    const SOutcome live = Summarise("udp://127.0.0.1:" + std::to_string(port), options);
    sender.join();
    ASSERT_EQ(live.status, 0) << live.err;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "Live input: %zu datagrams (%zu with RTP), %zu packets, 0 RTP losses, %zu reordered, 0 duplicates, "
                  "1 RTP restarts, 3 datagrams without a whole packet, 1 truncated (50 bytes lost), 0 packets dropped "
                  "(queue full)",
                  chunks + 3, chunks, stream.size() / kPacket, chunks / 2);
    EXPECT_EQ(Line(live.out, "Live input:"), expected);
    EXPECT_NE(Line(live.out, "PAT: 1 section(s)"), "") << live.out;
}

// A datagram lost on the way: the RTP loss is counted, the packet count is never reached
// and --duration ends the run with the result.
TEST(UdpInput, DurationEndsARunThatLostADatagram) {
    const std::vector<uint8_t> stream = BuildDemoTransportStream();
    const uint16_t port = FreeLoopbackPort();
    SSendPlan plan;
    plan.rtp = true;
    plan.skipDatagram = 3;
    std::thread sender = StartSender(stream, port, plan);
    SSummaryOptions options;
    options.packets = stream.size() / kPacket;
    options.duration = 2.5;
    const auto start = std::chrono::steady_clock::now();
    const SOutcome live = Summarise("udp://127.0.0.1:" + std::to_string(port), options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.join();
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_GE(seconds, 2.4);
    EXPECT_LT(seconds, 10.0);
    EXPECT_NE(Line(live.out, "Live input:").find(", 1 RTP losses,"), std::string::npos) << live.out;
    EXPECT_NE(Line(live.out, "Input bit rate:").find("stopped before the end of the input"), std::string::npos);
    EXPECT_NE(Line(live.out, "PAT: 1 section(s)"), "") << live.out;
}

// --packets below the stream's length: exactly that many packets reach the demultiplexer.
TEST(UdpInput, PacketLimitEndsTheRunOnThePacket) {
    const std::vector<uint8_t> stream = BuildDemoTransportStream();
    const uint16_t port = FreeLoopbackPort();
    std::thread sender = StartSender(stream, port, SSendPlan{});
    SSummaryOptions options;
    options.packets = 100;
    options.duration = 30;
    const SOutcome live = Summarise("udp://127.0.0.1:" + std::to_string(port), options);
    sender.join();
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(Line(live.out, "Packets:").rfind("Packets: 100 read,", 0), 0u) << live.out;
    EXPECT_NE(Line(live.out, "Graph events:").find("EC_COMPLETE"), std::string::npos);
}

// Joining a multicast group, plain and source-specific, where the loopback interface lets us.
TEST(UdpInput, MulticastGroupOnLoopback) {
    const std::vector<uint8_t> stream = BuildDemoTransportStream();
    for (const std::string& form : {std::string("239.255.42.42"), std::string("127.0.0.1@239.255.42.42")}) {
        const uint16_t port = FreeLoopbackPort();
        std::thread sender = StartSender(stream, port, SSendPlan{}, "239.255.42.42");
        SSummaryOptions options;
        options.packets = stream.size() / kPacket;
        options.duration = 3;
        const SOutcome live = Summarise("udp://" + form + ":" + std::to_string(port) + "?interface=lo", options);
        sender.join();
        if (live.status != 0 || Line(live.out, "Live input:").find(" 0 packets,") != std::string::npos)
            GTEST_SKIP() << "multicast on the loopback interface is not available here: " << live.err;
        // Ended by the packet count, not by the duration.
        EXPECT_NE(Line(live.out, "Run:").find("(--packets "), std::string::npos) << form;
        EXPECT_NE(Line(live.out, "PAT: 1 section(s)"), "") << form;
    }
}

TEST(UdpInput, BadAddressesFailAtOpenWithAMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"udp://127.0.0.1", "no port"},
        {"udp://127.0.0.1:0", "the port must be a number"},
        {"udp://127.0.0.1:99999", "the port must be a number"},
        {"udp://10.0.0.1@127.0.0.1:5000", "is no multicast group"},
        {"udp://239.1.1.1:5000?interface=no-such-if0", "no network interface no-such-if0"},
        {"udp://239.1.1.1:5000?ttl=4", "the only option is interface=NAME"},
    };
    for (const auto& [input, message] : cases) {
        const SOutcome outcome = Summarise(input);
        EXPECT_EQ(outcome.status, 1) << input;
        EXPECT_NE(outcome.err.find(message), std::string::npos) << input << ": " << outcome.err;
    }
}

class CStandardInput : public testing::TestWithParam<const char*> {};

// `cat INPUT | kestrival dump -` prints the pages of `kestrival dump INPUT`, and summary
// gives the same store, for a capture and a section file.
TEST_P(CStandardInput, PipeGivesThePagesOfTheFile) {
    std::filesystem::path input;
    if (std::string(GetParam()) == "demo-sections") {
        input = WriteTestFile("demo-sections.bin", BuildDemoSections());
    } else {
        REQUIRE_TEST_DATA(GetParam());
        input = TestDataPath(GetParam());
    }
    const std::string program = Quote(KESTRIVAL_PROGRAM);
    for (const char* command : {"dump", "summary"}) {
        int fileStatus = -1, pipeStatus = -1;
        const std::string fromFile = Shell(program + " " + command + " " + Quote(input.string()) + " 2>/dev/null",
                                           fileStatus);
        const std::string fromPipe =
            Shell("cat " + Quote(input.string()) + " | " + program + " " + command + " - 2>/dev/null", pipeStatus);
        EXPECT_EQ(fileStatus, 0);
        EXPECT_EQ(pipeStatus, 0);
        ASSERT_FALSE(fromFile.empty()) << command;
        EXPECT_EQ(AfterFirstLine(fromFile), AfterFirstLine(std::string(command) == "summary"
                                                                ? AfterFirstLine(fromPipe)  // the bit rate line
                                                                : fromPipe))
            << command;
        EXPECT_EQ(fromPipe.rfind("Input: - (", 0), 0u) << fromPipe.substr(0, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CStandardInput, testing::Values("ts/dvb-cat-nit-sdt-tdt-tot.ts", "demo-sections"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).find("sections") != std::string::npos ? "SectionFile"
                                                                                                  : "Capture";
                         });

TEST(StandardInput, EmptyOrUnknownInputFails) {
    int status = -1;
    const std::string program = Quote(KESTRIVAL_PROGRAM);
    Shell(program + " summary - </dev/null 2>&1", status);
    EXPECT_NE(status, 0);
    const std::string text = Shell("echo 'not a stream' | " + program + " summary - 2>&1", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(text.find("-: unknown format"), std::string::npos) << text;
}

// Writes the bytes to the descriptor and closes it, from a thread of its own; a reader
// that goes early ends the writing (EPIPE: the test process ignores SIGPIPE).
std::thread StartWriter(int fd, std::vector<uint8_t> bytes) {
    std::signal(SIGPIPE, SIG_IGN);
    return std::thread([fd, bytes = std::move(bytes)] {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
    });
}

// A named FIFO and a pipe given as /dev/fd/N are opened once and read as a stream: every
// packet of the capture arrives, and the store is that of the file.
TEST(NamedInputs, FifoAndDevFdPipeDeliverEveryPacket) {
    const std::vector<uint8_t> stream = BuildDemoTransportStream();
    const std::filesystem::path file = WriteTestFile("fifo-source.ts", stream);
    const SOutcome fromFile = Summarise(file.string());
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const std::string packets = "Packets: " + std::to_string(stream.size() / kPacket) + " read,";

    const std::filesystem::path fifo = TestTempDir() / "input.fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The writer opens when the reader has (a FIFO opened for writing alone has no reader:
    // ENXIO) and gives up after a while. Afterwards it opens and closes the FIFO now and
    // then until the run is over, so that a reader that opens it again (and would wait for
    // ever for a writer) sees its end instead.
    std::atomic<bool> summarised{false};
    std::thread fifoWriter([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            StartWriter(fd, stream).join();
        }
        while (!summarised && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int again = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (again >= 0) ::close(again);
        }
    });
    SSummaryOptions options;
    options.duration = 30;  // a safety net: the input ends long before
    const SOutcome fromFifo = Summarise(fifo.string(), options);
    summarised = true;
    fifoWriter.join();
    ASSERT_EQ(fromFifo.status, 0) << fromFifo.err;
    EXPECT_EQ(Line(fromFifo.out, "Packets:").rfind(packets, 0), 0u) << fromFifo.out;
    EXPECT_EQ(StoreLines(fromFifo.out), StoreLines(fromFile.out));
    EXPECT_EQ(Line(fromFifo.out, "Input bit rate:").find("stopped before"), std::string::npos);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread pipeWriter = StartWriter(ends[1], stream);
    const SOutcome fromPipe = Summarise("/dev/fd/" + std::to_string(ends[0]), options);
    ::close(ends[0]);  // the source read its own descriptor of the pipe
    pipeWriter.join();
    ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_EQ(Line(fromPipe.out, "Packets:").rfind(packets, 0), 0u) << fromPipe.out;
    EXPECT_EQ(StoreLines(fromPipe.out), StoreLines(fromFile.out));
}

void OnWake(int) {}

// A slow input (20 packets a second on a pipe): the wait for the head that shows the
// format ends at the run's duration, at its packet limit, or at a signal, long before the
// 256 KiB of a full head would come; the bit rate counts the head's bytes as they came.
TEST(NamedInputs, SlowInputEndsTheHeadAtTheDurationThePacketLimitOrASignal) {
    const std::vector<uint8_t> stream = BuildDemoTransportStream();
    ASSERT_GT(stream.size(), 200 * kPacket);
    struct sigaction wake {}, previous{};
    wake.sa_handler = OnWake;  // no SA_RESTART: a blocked read or poll returns EINTR
    sigemptyset(&wake.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &wake, &previous), 0);
    const struct {
        const char* name;
        SRunLimits limits;
        bool signal;
    } cases[] = {
        {"duration", {1.0, 0}, false},
        {"packet limit", {0, 12}, false},
        {"signal", {0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::atomic<bool> done{false};
        std::thread writer([&, fd = ends[1]] {
            // 2 packets every 100 ms, for 30 s at the most: a run that waited for the
            // whole head would end when the writer does, and fail.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (size_t at = 0; !done && std::chrono::steady_clock::now() < end; at = (at + 2 * kPacket) % (200 * kPacket)) {
                if (::write(fd, stream.data() + at, 2 * kPacket) < 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(fd);
        });
        std::atomic<bool> opened{false};
        std::thread waker;
        if (c.signal) {
            const pthread_t reader = ::pthread_self();
            waker = std::thread([&opened, reader] {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                while (!opened) {  // again, in case the first came before the wait
                    ::pthread_kill(reader, SIGUSR1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
        }
        const auto start = std::chrono::steady_clock::now();
        CAnalyserGraph graph;
        std::string error;
        const bool open = graph.Open("/dev/fd/" + std::to_string(ends[0]), c.limits, error);
        opened = true;
        if (waker.joinable()) waker.join();
        bool ran = false;
        if (open) ran = graph.RunUntil(c.signal ? SRunLimits{0.5, 0} : c.limits, nullptr, error);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
        ::close(ends[0]);
        writer.join();
        ASSERT_TRUE(open) << error;
        EXPECT_TRUE(ran) << error;
        EXPECT_LT(seconds, 25.0);  // it ended before the writer did
        EXPECT_TRUE(graph.IsTransportStream());
        EXPECT_GT(graph.LiveStatistics().bitRate, 0u);
        if (c.limits.packets != 0) {
            EXPECT_EQ(graph.DemuxStatistics().packetsRead, c.limits.packets);
        }
    }
    ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
