#pragma once
// The monitor's counters for Prometheus: the text exposition format, and a small HTTP
// endpoint (libmicrohttpd, its own thread) that serves the last text it was given at
// /metrics, to GET only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "monitor/TsMonitor.h"

// The report in the Prometheus text format (version 0.0.4): a counter per indicator (and
// per PID for the per-PID ones), the packets and bit rate of each PID, and the time and
// count of each table's sections.
std::string MetricsText(const SMonitorReport& report, const std::string& input);

struct MHD_Daemon;

class CMetricsServer {
public:
    CMetricsServer();
    ~CMetricsServer();
    CMetricsServer(const CMetricsServer&) = delete;
    CMetricsServer& operator=(const CMetricsServer&) = delete;

    // Listens on HOST:PORT (an IPv4 or IPv6 address or a host name, [ADDRESS] for IPv6
    // with brackets; PORT 0 takes a free port). False, with what is wrong in `error`.
    bool Start(const std::string& hostPort, std::string& error);
    void Stop();
    // The port listened on (the one taken, for PORT 0); 0 before Start.
    uint16_t Port() const { return m_port; }

    // The text that /metrics answers with from now on. The server's thread only ever
    // copies the text under this lock: it never waits for the monitor.
    void Publish(std::string text);
    std::string Text() const;

private:
    MHD_Daemon* m_daemon = nullptr;
    uint16_t m_port = 0;
    mutable std::mutex m_lock;
    std::string m_text;
};

// Splits HOST:PORT ("[::1]:9100", "127.0.0.1:0", "localhost:9100"); false with `error`.
bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port, std::string& error);
