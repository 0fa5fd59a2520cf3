/*
 * Runs the monitor command in-process through RunMonitor and checks its exit status, its report
 * and its messages. Files are built from a planned stream whose faults sit at known packet
 * indexes, so the expected counts and positions are computed rather than recorded. The live tests
 * read a UDP address instead: one sends datagrams from a second thread while a third polls the
 * metrics over HTTP, the other sends nothing. RunMonitor returns only when the run has ended, so
 * whatever must happen during a run is started before it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/Monitor.h"
#include "tests/app/CommandOutput.h"
#include "monitor/TsMonitor.h"
#include "tests/monitor/PlannedStream.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestData.h"

namespace {

using namespace planned;

struct SRun {
    int status = -1;
    std::string out, err;
};

// Output goes to temporary files because RunMonitor writes to FILE streams. They are read back
// only after it returns, so a live run's interval reports and its final one arrive together in
// `out`.
SRun Monitor(const std::string& input, const SMonitorCommandOptions& options) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    SRun run;
    run.status = RunMonitor(input, options, out, err);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

// The search resumes one character after each match, not after its end, so overlapping matches
// count too: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The SDT actual every 2.5 s: four gaps beyond its 2 s (third priority).
SPlan SlowSdt() {
    SPlan plan;
    plan.sdt = 2.5;
    return plan;
}

// And a lost audio packet (first priority).
std::vector<uint8_t> FaultedStream(size_t& lostAt) {
    CStream stream(SlowSdt());
    // The index goes back to the caller, since the packet number expected in the report is derived
    // from it.
    lostAt = stream.PacketsOf(kAudio, 3.0)[0];
    stream.Blank(lostAt);
    return stream.Bytes();
}

TEST(MonitorCommand, JsonDocumentOfAFile) {
    size_t lostAt = 0;
    const std::filesystem::path file = WriteTestFile("faulted.ts", FaultedStream(lostAt));
    SMonitorCommandOptions options;
    options.json = true;
    const SRun run = Monitor(file.string(), options);
    ASSERT_EQ(run.status, 0) << run.err;
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix
    // stops inside the number, which leaves further digits of the seconds open.
    EXPECT_EQ(run.out.rfind("{\n  \"input\": \"" + file.string() + "\",\n  \"timeBase\": \"pcr\",\n  \"seconds\": 11.9995", 0), 0u)
        << run.out;
    const std::string cc = "{\"priority\": 1, \"name\": \"Continuity_count_error\", \"count\": 1, \"pids\": {\"0x0101\": 1}, "
                           "\"first\": {\"packet\": " + std::to_string(lostAt + 80) + ", \"seconds\": " ;
    EXPECT_NE(run.out.find(cc), std::string::npos) << run.out;
    // With a table every 2.5 s, a stream of about 12 s holds five of them, and the four gaps
    // between them each exceed 2 s.
    EXPECT_NE(run.out.find("{\"priority\": 3, \"name\": \"SDT_actual_error\", \"count\": 4, \"first\""), std::string::npos);
    // An indicator that never fired is still listed, with empty pids and no "first" object: the
    // closing brace follows directly.
    EXPECT_NE(run.out.find("{\"priority\": 2, \"name\": \"CRC_error\", \"count\": 0, \"pids\": {}}"), std::string::npos);
    EXPECT_EQ(Occurrences(run.out, "\"name\": "), kIndicatorCount);
}

TEST(MonitorCommand, TextReportAndFailOn) {
    size_t lostAt = 0;
    const std::filesystem::path file = WriteTestFile("faulted-text.ts", FaultedStream(lostAt));
    SMonitorCommandOptions options;
    SRun run = Monitor(file.string(), options);
    // Errors in the stream alone do not change the exit status; without failOn the command still
    // returns 0.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Time base: the PCR of PID 0x0100"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("First priority: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Continuity_count_error             1  PIDs 0x0101 (1);  first packet " +
                           std::to_string(lostAt + 80) + " at 3."),
              std::string::npos)
        << run.out;
    // The limit takes in the priorities above it: this stream has errors of first and third
    // priority, so a limit of 2 fails on the first-priority one. The status is 3 whichever limit
    // was set.
    for (int failOn : {1, 2, 3}) {
        options.failOn = failOn;
        EXPECT_EQ(Monitor(file.string(), options).status, 3) << failOn;
    }
    // Only the third priority fired: --fail-on 1 and 2 pass.
    const std::filesystem::path third = WriteTestFile("third.ts", CStream(SlowSdt()).Bytes());
    for (int failOn : {1, 2, 3}) {
        options.failOn = failOn;
        EXPECT_EQ(Monitor(third.string(), options).status, failOn == 3 ? 3 : 0) << failOn;
    }
}

// --packets ends a file exactly there; the report covers those packets.
TEST(MonitorCommand, PacketLimitEndsAFileExactly) {
    const std::filesystem::path file = WriteTestFile("limited.ts", CStream(SPlan()).Bytes());
    SMonitorCommandOptions options;
    options.packets = 1000;
    const SRun run = Monitor(file.string(), options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(transport stream, 188-byte packets, 1000 packets)"), std::string::npos) << run.out;
    // The note about stopping early goes to the error stream, which keeps the report on standard
    // output clear of it.
    EXPECT_NE(run.err.find("stopped after 1000 packets (--packets 1000), before the end of the input"),
              std::string::npos)
        << run.err;
}

TEST(MonitorCommand, RefusesWhatIsNoTransportStream) {
    REQUIRE_TEST_DATA("sections/ca-message.bin");
    const SRun run = Monitor(TestDataPath("sections/ca-message.bin").string(), SMonitorCommandOptions());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not a transport stream"), std::string::npos) << run.err;
    // A file that cannot be opened gives the same status 1 as one with the wrong content, so only
    // the message, which names the file, tells them apart.
    const SRun missing = Monitor((TestTempDir() / "no-such.ts").string(), SMonitorCommandOptions());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no-such.ts"), std::string::npos) << missing.err;
}

// The stream over UDP, the datagram with the audio packet at 3 s not sent and the two with
// the audio packets at 6 and 6.04 s swapped: the live monitor counts, on the arrival time
// base, the continuity errors that the same datagrams in that order give, and reports at
// each interval as well as at the end.
TEST(MonitorCommand, LiveUdpWithDroppedAndReorderedDatagrams) {
    CStream planned{SPlan()};
    const std::vector<uint8_t> stream = planned.Bytes();
    constexpr size_t kPerDatagram = 7 * kTsPacketSize;
    // Dividing a packet index by the 7 packets of a datagram gives the datagram that carries it:
    // packet 6000 would be in datagram 857. The divisor has to stay in step with kPerDatagram.
    const size_t lost = planned.PacketsOf(kAudio, 3.0)[0] / 7;
    const size_t early = planned.PacketsOf(kAudio, 6.0)[0] / 7, late = planned.PacketsOf(kAudio, 6.0)[1] / 7;
    std::vector<std::vector<uint8_t>> datagrams;
    for (size_t at = 0; at < stream.size(); at += kPerDatagram)
        datagrams.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                               stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + kPerDatagram, stream.size())));
    // The swap comes before the erase because erasing the earlier datagram moves all later ones
    // down by one, after which `early` and `late` would point at the wrong datagrams.
    std::swap(datagrams[early], datagrams[late]);
    datagrams.erase(datagrams.begin() + static_cast<std::ptrdiff_t>(lost));
    std::vector<uint8_t> sent;
    for (const auto& datagram : datagrams) sent.insert(sent.end(), datagram.begin(), datagram.end());
    // The expected counts come from feeding the same bytes, in the order sent, straight to a
    // monitor. Only continuity errors are compared, as they depend on packet order and not on the
    // time base.
    CTsMonitor expected;
    expected.Feed(sent.data(), sent.size());
    expected.Finish();
    const SIndicatorCount cc = expected.Report().Get(EIndicator::Continuity_count_error);
    // With no errors expected, the comparison at the end would prove nothing about loss or
    // reordering.
    ASSERT_GT(cc.count, 0u);

    const uint16_t port = FreeLoopbackPort();
    std::thread sender = StartScriptedSender(datagrams, port);
    // The metrics while the run lasts.
    const uint16_t metricsPort = FreeLoopbackPort(SOCK_STREAM);
    std::string served;
    // The scraper starts before the monitor does, so early requests may fail; it tries again every
    // 100 ms, for at most 10 s, and keeps only bodies answered with status 200.
    std::thread scraper([&served, metricsPort] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (served.find("kestrival_monitor_packets_total ") == std::string::npos && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const SHttpAnswer answer = HttpRequest(metricsPort, "GET", "/metrics");
            if (answer.status == 200) served = answer.body;
        }
    });
    SMonitorCommandOptions options;
    options.metrics = "127.0.0.1:" + std::to_string(metricsPort);
    options.json = true;
    options.interval = 0.25;
    // The limit equals the number of packets sent, so the run ends once the last datagram has been
    // counted.
    options.packets = sent.size() / kTsPacketSize;
    options.duration = 30;  // a safety net: the packet count ends the run long before
    const SRun run = Monitor("udp://127.0.0.1:" + std::to_string(port), options);
    // Both joins come before the first ASSERT, which returns from the test on failure: destroying
    // a thread that is still joinable would terminate the process. Joining the scraper also makes
    // `served` readable here without a lock.
    sender.join();
    scraper.join();
    EXPECT_NE(served.find("kestrival_monitor_info{input=\"udp://127.0.0.1:" + std::to_string(port) + "\",time_base=\"arrival\"} 1"),
              std::string::npos)
        << served;
    EXPECT_NE(run.err.find("kestrival: metrics at http://127.0.0.1:" + std::to_string(metricsPort) + "/metrics"),
              std::string::npos)
        << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // Interval reports precede the final one in the same output, so the last opening brace
    // followed by "input" marks where the final report starts.
    const size_t final = run.out.rfind("{\n  \"input\"");
    ASSERT_NE(final, std::string::npos) << run.out;
    const std::string last = run.out.substr(final);
    EXPECT_NE(last.find("\"timeBase\": \"arrival\""), std::string::npos) << last;
    std::string pids;
    // Rebuilds the pids object as the report prints it, such as "0x0101": 2, with a comma before
    // every entry but the first. The entries must come in the report's own order for the text to
    // match.
    for (const auto& [pid, n] : cc.pids) {
        char text[32];
        std::snprintf(text, sizeof text, "%s\"0x%.4X\": %llu", pids.empty() ? "" : ", ", pid,
                      static_cast<unsigned long long>(n));
        pids += text;
    }
    EXPECT_NE(last.find("\"name\": \"Continuity_count_error\", \"count\": " + std::to_string(cc.count) + ", \"pids\": {" +
                        pids + "}"),
              std::string::npos)
        << last;
    EXPECT_GE(Occurrences(run.out, "\"timeBase\""), 2u) << "a report per interval and one at the end";
}

}  // namespace

namespace {

// A report at an interval before the first packet says so, with no packet size of 0.
TEST(MonitorCommand, LiveReportBeforeAnyPacket) {
    SMonitorCommandOptions options;
    options.interval = 0.1;
    options.duration = 0.35;
    // Nothing sends to this port, so the duration alone ends the run. At 0.35 s it leaves room for
    // interval reports at about 0.1, 0.2 and 0.3 s, and a run without packets still counts as a
    // success.
    const SRun run = Monitor("udp://127.0.0.1:" + std::to_string(FreeLoopbackPort()), options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(transport stream, no packets yet)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("0-byte packets"), std::string::npos) << run.out;
}

}  // namespace
