/*
 * Turns a monitor report into Prometheus exposition text and serves the last published text over
 * HTTP. MetricsText builds the whole page as one string; Publish stores such a string, and a GET
 * of /metrics copies it out through Text, so a scrape computes no figures itself. The stored text,
 * guarded by m_lock, is what the publishing thread and the HTTP thread share. Start parses and
 * resolves the address, starts the libmicrohttpd daemon with its polling thread and records the
 * bound port; Stop ends that thread and is also run by the destructor.
 */
#include "monitor/Metrics.h"

#include <netdb.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// A label value: backslash, double quote and line feed escaped.
std::string Label(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Four hex digits at least, so 256 gives "0x0100" in every family and series of one PID can be
// joined on the label. The longest result, six characters and the terminating zero, fits the
// buffer.
std::string PidLabel(uint16_t pid) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%.4X", pid);
    return text;
}

// The text format wants HELP and TYPE once per name, ahead of its samples and with those samples
// together, so each call is followed by the samples of that name before the next call.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(std::string& out, const char* name, const std::string& labels, double value) {
    char text[64];
    // Seventeen significant digits are enough for a double to read back as the same value.
    std::snprintf(text, sizeof text, "%.17g", value);
    out += name;
    if (!labels.empty()) out += "{" + labels + "}";
    out += ' ';
    out += text;
    out += '\n';
}

// Counts go out as integers, because a double would lose the last digits above 2^53. The argument
// must already be a uint64_t or a double: a plain int converts to both and makes the call
// ambiguous.
void Sample(std::string& out, const char* name, const std::string& labels, uint64_t value) {
    out += name;
    if (!labels.empty()) out += "{" + labels + "}";
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

}  // namespace

std::string MetricsText(const SMonitorReport& report, const std::string& input) {
    std::string out;
    Family(out, "kestrival_monitor_info", "gauge", "The input and the time base of the monitor (always 1).");
    // The input is free text and is escaped; the time base is one of the fixed words of
    // TimeBaseName and needs no escaping.
    Sample(out, "kestrival_monitor_info",
           "input=\"" + Label(input) + "\",time_base=\"" + TimeBaseName(report.timeBase) + "\"", uint64_t{1});
    Family(out, "kestrival_monitor_stream_seconds", "gauge", "The time of the last packet on the time base.");
    Sample(out, "kestrival_monitor_stream_seconds", "", report.seconds);
    Family(out, "kestrival_monitor_packets_total", "counter", "Transport packets taken in.");
    Sample(out, "kestrival_monitor_packets_total", "", report.packets);

    Family(out, "kestrival_monitor_errors_total", "counter",
           "Occurrences of each indicator of the three priorities, per PID where the indicator is per PID.");
    for (size_t i = 0; i < kIndicatorCount; ++i) {
        const SIndicatorInfo& info = IndicatorInfo(static_cast<EIndicator>(i));
        const SIndicatorCount& count = report.indicators[i];
        const std::string labels =
            std::string("indicator=\"") + info.name + "\",priority=\"" + std::to_string(info.priority) + "\"";
        // A per-PID indicator that has not occurred yet still gives one sample, 0 without a pid
        // label, so its series exists from the start. With two errors on 0x0100 and one on 0x0101
        // it gives two samples instead, 2 and 1, whose sum is count.count.
        if (!info.perPid || count.pids.empty()) {
            Sample(out, "kestrival_monitor_errors_total", labels, count.count);
            continue;
        }
        for (const auto& [pid, n] : count.pids)
            Sample(out, "kestrival_monitor_errors_total", labels + ",pid=\"" + PidLabel(pid) + "\"", n);
    }
    Family(out, "kestrival_monitor_priority_errors_total", "counter", "Occurrences of the indicators of each priority.");
    for (int priority = 1; priority <= 3; ++priority)
        Sample(out, "kestrival_monitor_priority_errors_total", "priority=\"" + std::to_string(priority) + "\"",
               report.PriorityCount(priority));

    Family(out, "kestrival_monitor_pid_packets_total", "counter", "Transport packets of each PID.");
    for (const SPidFigures& pid : report.pids)
        Sample(out, "kestrival_monitor_pid_packets_total", "pid=\"" + PidLabel(pid.pid) + "\"", pid.packets);
    // The bit rate in Prometheus's base unit, bytes.
    Family(out, "kestrival_monitor_pid_rate_bytes_per_second", "gauge",
           "The rate of each PID (its bit rate / 8) over the last second of the time base.");
    // A bit rate of 1504000 is written as 188000.
    for (const SPidFigures& pid : report.pids)
        Sample(out, "kestrival_monitor_pid_rate_bytes_per_second", "pid=\"" + PidLabel(pid.pid) + "\"", pid.bitRate / 8);

    Family(out, "kestrival_monitor_table_sections_total", "counter", "Sections of each table, with a good CRC_32.");
    for (const STableFigures& table : report.tables)
        Sample(out, "kestrival_monitor_table_sections_total",
               "table=\"" + Label(table.table) + "\",pid=\"" + PidLabel(table.pid) + "\"", table.sections);
    Family(out, "kestrival_monitor_table_last_section_seconds", "gauge",
           "The time of the last section of each table on the time base.");
    for (const STableFigures& table : report.tables)
        Sample(out, "kestrival_monitor_table_last_section_seconds",
               "table=\"" + Label(table.table) + "\",pid=\"" + PidLabel(table.pid) + "\"", table.lastSeconds);
    return out;
}

bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port, std::string& error) {
    // The last colon divides, since an IPv6 address has colons of its own: "[::1]:9100" gives
    // "[::1]" and "9100", and the brackets are then taken off.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        error = "\"" + text + "\" is no HOST:PORT";
        return false;
    }
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string digits = text.substr(colon + 1);
    // The order matters: the digit and length tests come first so that std::stoul cannot throw.
    // "99999" passes them and fails on its value. On failure `port` keeps its old value, while
    // `host` has already been overwritten.
    if (host.empty() || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos || std::stoul(digits) > 65535) {
        error = "\"" + text + "\" is no HOST:PORT (a host or address, a colon and a port from 0 to 65535)";
        return false;
    }
    port = static_cast<uint16_t>(std::stoul(digits));
    return true;
}

namespace {

MHD_Result Answer(MHD_Connection* connection, unsigned status, const std::string& body, const char* allow) {
    // The library must copy the body: it is sent after this function has returned, when the
    // string, a temporary in OnRequest, is gone.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, "Content-Type",
                            status == MHD_HTTP_OK ? "text/plain; version=0.0.4; charset=utf-8" : "text/plain; charset=utf-8");
    if (allow != nullptr) MHD_add_response_header(response, "Allow", allow);
    const MHD_Result result = MHD_queue_response(connection, status, response);
    // Gives up this function's reference only; a queued response lives on until the library has
    // sent it.
    MHD_destroy_response(response);
    return result;
}

// Runs on the daemon's thread; `cls` is the server that Start passed as `this`. The method is
// compared exactly, so HEAD is answered with 405 as well.
MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char*, size_t* uploadSize, void**) {
    auto* server = static_cast<CMetricsServer*>(cls);
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0) {
        *uploadSize = 0;  // the body, if any, is not read
        return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", "GET");
    }
    if (std::strcmp(url, "/metrics") != 0) return Answer(connection, MHD_HTTP_NOT_FOUND, "only /metrics\n", nullptr);
    return Answer(connection, MHD_HTTP_OK, server->Text(), nullptr);
}

}  // namespace

CMetricsServer::CMetricsServer() = default;
// The daemon's thread reads m_lock and m_text, so it has to end before the members are destroyed.
CMetricsServer::~CMetricsServer() { Stop(); }

bool CMetricsServer::Start(const std::string& hostPort, std::string& error) {
    std::string host;
    uint16_t port = 0;
    if (!ParseHostPort(hostPort, host, port, error)) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(status);
        return false;
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    // The daemon's socket family has to match the address it is given, and the first address found
    // is the one used.
    if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
    // The socket address overrides the port argument. The limits are 32 connections and 10 seconds
    // of inactivity; they carry the u suffix because variadic arguments are not converted to the
    // unsigned int that the library reads.
    m_daemon = MHD_start_daemon(flags, port, nullptr, nullptr, &OnRequest, this, MHD_OPTION_SOCK_ADDR, found->ai_addr,
                                MHD_OPTION_CONNECTION_LIMIT, 32u, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    ::freeaddrinfo(found);
    if (m_daemon == nullptr) {
        error = "cannot listen on " + hostPort + " (the address is not this machine's, or the port is in use)";
        return false;
    }
    // For port 0 the system has chosen the port, so the daemon is asked which one it got.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info != nullptr ? info->port : port;
    return true;
}

// Does nothing when no daemon runs, so a second call is harmless. Port() keeps its last value
// afterwards.
void CMetricsServer::Stop() {
    if (m_daemon != nullptr) MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

// Only a swap happens under the lock; the old text goes with the parameter, after the lock is
// released.
void CMetricsServer::Publish(std::string text) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.swap(text);
}

std::string CMetricsServer::Text() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text;
}
