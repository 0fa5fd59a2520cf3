/*
 * A monitor report is turned into Prometheus text and checked, first as a string and then through
 * the HTTP server that publishes it. The report comes from a planned stream with two known faults,
 * so the counter values can be predicted. The server is started on port 0, asked for the port it
 * got, given a text with Publish and then queried. Two tests also use the real promtool and
 * prometheus programs and are skipped, wholly or from that step on, where these are not installed.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "monitor/Metrics.h"
#include "tests/monitor/PlannedStream.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestData.h"

namespace {

using namespace planned;

// The shell's exit status is 0 when it finds the program. The name is inserted into the command as
// it stands, so it has to be a plain program name.
bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// A report with something in it: a lost audio packet and a PAT gap.
SMonitorReport FaultedReport() {
    // The default plan lasts 12 seconds, which at 2000 packets a second gives the 24000 packets
    // expected below.
    CStream stream{SPlan()};
    // Replaces one audio packet by a null packet without renumbering the later ones, which leaves
    // a single jump in the continuity counter. The next line removes the PAT for 1.2 seconds.
    stream.Blank(stream.PacketsOf(kAudio, 3.0)[0]);
    stream.BlankAll(0x0000, 3.0, 4.2);
    CTsMonitor monitor;
    monitor.Feed(stream.Bytes().data(), stream.Bytes().size());
    // Ends the input before the report is taken.
    monitor.Finish();
    return monitor.Report();
}

TEST(Metrics, TextHoldsTheCountersAndPromtoolAcceptsIt) {
    const std::string text = MetricsText(FaultedReport(), "a \"quoted\" name\\");
    EXPECT_NE(text.find("kestrival_monitor_errors_total{indicator=\"Continuity_count_error\",priority=\"1\","
                        "pid=\"0x0101\"} 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("kestrival_monitor_errors_total{indicator=\"PAT_error_2\",priority=\"1\"} 2\n"),
              std::string::npos);
    // An indicator without errors still has its line, with the value 0.
    EXPECT_NE(text.find("kestrival_monitor_errors_total{indicator=\"TDT_error\",priority=\"3\"} 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("kestrival_monitor_packets_total 24000\n"), std::string::npos);
    // 25 audio packets a second.
    const std::string rate = "kestrival_monitor_pid_rate_bytes_per_second{pid=\"0x0101\"} ";
    // Has to be fatal, because the next line computes a pointer from the position found.
    ASSERT_NE(text.find(rate), std::string::npos);
    // 25 packets of 188 bytes are 4700 bytes a second; a deviation of one packet is allowed.
    EXPECT_NEAR(std::atof(text.c_str() + text.find(rate) + rate.size()), 25 * 188, 188);
    EXPECT_NE(text.find("kestrival_monitor_table_last_section_seconds{table=\"PAT\",pid=\"0x0000\"}"),
              std::string::npos);
    EXPECT_NE(text.find("input=\"a \\\"quoted\\\" name\\\\\""), std::string::npos);
    // Comes after the string checks, so those have run even where promtool is missing.
    if (!HaveProgram("promtool")) GTEST_SKIP() << "promtool (Debian's prometheus package) is not installed";
    const std::filesystem::path file = TestTempDir() / "metrics.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // promtool reads it.
    std::ofstream(file) << text;
    const std::string command = "promtool check metrics < '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << said;
    // promtool's warnings about names or help texts would arrive here too, as its error output is
    // merged into the pipe. Silence is required as well as success.
    EXPECT_EQ(said, "");
}

TEST(Metrics, ServerAnswersGetOfMetricsOnly) {
    CMetricsServer server;
    std::string error;
    // Port 0 lets the system choose a free port, so parallel runs do not collide.
    ASSERT_TRUE(server.Start("127.0.0.1:0", error)) << error;
    ASSERT_NE(server.Port(), 0);
    server.Publish("kestrival_monitor_packets_total 7\n");
    const SHttpAnswer metrics = HttpRequest(server.Port(), "GET", "/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.body, "kestrival_monitor_packets_total 7\n");
    EXPECT_EQ(HttpRequest(server.Port(), "GET", "/").status, 404);
    // The path has to match exactly; a longer one that starts the same is not found.
    EXPECT_EQ(HttpRequest(server.Port(), "GET", "/metrics/x").status, 404);
    for (const char* method : {"POST", "PUT", "DELETE", "HEAD"})
        EXPECT_EQ(HttpRequest(server.Port(), method, "/metrics").status, 405) << method;
    server.Stop();
    // Status 0 is what the helper gives when no answer comes, as here after the stop.
    EXPECT_EQ(HttpRequest(server.Port(), "GET", "/metrics").status, 0);
}

TEST(Metrics, BadAddressesAreRefused) {
    // In order: no port, an empty port, no host, a port above 65535, a port that is no number, and
    // a host that cannot resolve because .invalid is reserved.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":9100", "127.0.0.1:65536", "127.0.0.1:x1", "no.such.host.invalid:9100"}) {
        CMetricsServer server;
        std::string error;
        EXPECT_FALSE(server.Start(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // A port that another server holds.
    CMetricsServer first, second;
    std::string error;
    ASSERT_TRUE(first.Start("127.0.0.1:0", error)) << error;
    EXPECT_FALSE(second.Start("127.0.0.1:" + std::to_string(first.Port()), error));
}

// A real Prometheus server on loopback scrapes the endpoint and answers a query for a
// counter with the value served.
TEST(Metrics, PrometheusScrapesTheEndpoint) {
    if (!HaveProgram("prometheus")) GTEST_SKIP() << "prometheus (Debian's prometheus package) is not installed";
    CMetricsServer server;
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1:0", error)) << error;
    server.Publish(MetricsText(FaultedReport(), "planned"));

    const std::filesystem::path dir = TestTempDir() / "prometheus";
    // Samples left from an earlier run could answer the query without any scrape having taken
    // place.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data");
    // No path is configured, because Prometheus scrapes /metrics by default.
    std::ofstream(dir / "prometheus.yml") << "global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\n"
                                          << "scrape_configs:\n  - job_name: kestrival\n    static_configs:\n"
                                          << "      - targets: ['127.0.0.1:" << server.Port() << "']\n";
    const uint16_t port = FreeLoopbackPort(SOCK_STREAM);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child becomes prometheus. If that fails it leaves through _exit, so that it neither runs
    // the parent's exit handlers nor carries on with the tests.
    if (child == 0) {
        const std::string log = (dir / "prometheus.log").string();
        std::freopen(log.c_str(), "w", stdout);
        // Opened for appending, because the line before has already created and emptied the same
        // file.
        std::freopen(log.c_str(), "a", stderr);
        const std::string config = "--config.file=" + (dir / "prometheus.yml").string();
        const std::string storage = "--storage.tsdb.path=" + (dir / "data").string();
        const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
        ::execlp("prometheus", "prometheus", config.c_str(), storage.c_str(), listen.c_str(), nullptr);
        ::_exit(127);
    }
    std::string body;
    bool found = false;
    // Leaves time for start-up and the first scrape. The loop ends as soon as the value appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        body = HttpRequest(port, "GET",
                       "/api/v1/query?query=kestrival_monitor_errors_total%7Bindicator%3D%22PAT_error_2%22%7D").body;
        // The API returns a sample as a pair of time and quoted value, so a 2 appears as ,"2"] at
        // the end of the pair. Until the first scrape the result is empty and does not match.
        found = body.find("\"PAT_error_2\"") != std::string::npos && body.find(",\"2\"]") != std::string::npos;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked after the child has been stopped and waited for, so a failure leaves no process
    // behind.
    EXPECT_TRUE(found) << "the last answer: " << body;
}

}  // namespace
