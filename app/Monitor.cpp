/*
 * Runs a transport stream through a monitor and reports its indicators as text or JSON, optionally
 * serving them as metrics meanwhile. RunMonitor picks one of two paths: MonitorFile reads a
 * regular file in a loop on the calling thread, while MonitorGraph lets a source graph push data
 * into a sink on the streaming thread and reports from hooks on the calling thread. Both share
 * CMonitorRun, whose calls go in the order Make, StartMetrics, periodic Publish or Print, End. On
 * the graph path the monitor is shared by two threads, so a mutex guards feeding it and reading
 * it.
 */
#include "app/Monitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "app/AnalyserGraph.h"
#include "app/JsonWriter.h"
#include "monitor/Metrics.h"
#include "monitor/TsMonitor.h"
#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"
#include "platform/runtime/StreamSource.h"
#include "platform/runtime/UdpSource.h"
#include "platform/runtime/WideText.h"

namespace {

// The end of the graph for monitor: every byte of the input, as the source delivers it,
// handed to a function on the streaming thread.
class CMonitorSink final : public CBaseFilter {
public:
    using FData = std::function<void(const uint8_t*, size_t)>;

    // The pin is built with phr, so a failure to construct it shows up in the caller's HRESULT,
    // which has to be checked before the filter is used.
    CMonitorSink(FData onData, HRESULT* phr)
        : CBaseFilter("monitor sink", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, phr, std::move(onData)) {}

    int GetPinCount() override { return 1; }
    // An index other than 0 yields null, in keeping with the count of one.
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    class CPin final : public CRenderedInputPin {
    public:
        CPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, FData onData)
            : CRenderedInputPin("monitor sink input", pFilter, pLock, phr, L"In"), m_onData(std::move(onData)) {}

        // Accepts whatever format is offered, since the bytes are passed on uninterpreted; a null
        // pointer is the one thing refused.
        HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt != nullptr ? S_OK : E_POINTER; }

        HRESULT Receive(IMediaSample* pSample) override {
            // The base class decides first whether the sample may be taken. The test is against
            // S_OK, not SUCCEEDED, so that a success code meaning "not taken" also goes back to
            // the caller without its data being delivered.
            const HRESULT hr = CBaseInputPin::Receive(pSample);
            if (hr != S_OK) return hr;
            BYTE* pData = nullptr;
            const LONG length = pSample->GetActualDataLength();
            // The actual data length is used, not the buffer's capacity. Samples that are empty or
            // have no pointer are skipped without an error, so the stream goes on. m_onData runs
            // synchronously here, and a slow callback holds up the streaming thread.
            if (SUCCEEDED(pSample->GetPointer(&pData)) && pData != nullptr && length > 0)
                m_onData(pData, static_cast<size_t>(length));
            return S_OK;
        }

    private:
        FData m_onData;
    };

    // Declared before m_pin because the pin is given its address: members are built in this order
    // and destroyed in reverse, so the lock outlives the pin.
    CCritSec m_lock;
    CPin m_pin;
};

// Indexed by priority - 1; the loop in PrintText over 1 to 3 relies on there being three names.
const char* const kPriorityNames[] = {"First", "Second", "Third"};

// Four hex digits, zero padded: 256 gives "0x0100". A 16-bit value never needs more than six
// characters and the terminator, which fits the buffer.
std::string Pid(uint16_t pid) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%.4X", pid);
    return text;
}

// The final flag changes nothing but the label of the elapsed time. The input name is passed raw,
// as DisplayName is applied here, unlike PrintJson, which gets a name already converted.
void PrintText(FILE* out, const std::string& input, const SMonitorReport& report, bool final) {
    if (report.packetSize == 0) {
        // A live input before its first packets: the packet size is not known yet.
        std::fprintf(out, "Input: %s (transport stream, no packets yet)\n", DisplayName(input).c_str());
    } else {
        std::fprintf(out, "Input: %s (transport stream, %zu-byte packets, %llu packets)\n", DisplayName(input).c_str(),
                     report.packetSize, static_cast<unsigned long long>(report.packets));
    }
    switch (report.timeBase) {
    case ETimeBase::Pcr:
        std::fprintf(out, "Time base: the PCR of PID %s, packets between PCRs placed by their byte position\n",
                     Pid(report.pcrPid).c_str());
        break;
    case ETimeBase::Arrival:
        std::fprintf(out, "Time base: arrival time\n");
        break;
    default:
        std::fprintf(out, "Time base: none (no PCR in the input: the intervals were not measured)\n");
        break;
    }
    std::fprintf(out, "%s: %.3f s\n", final ? "Duration" : "So far", report.seconds);
    // The indicator table is scanned once per priority, so the lines come out grouped by priority
    // whatever the table's order. Within a group the table's order is kept.
    for (int priority = 1; priority <= 3; ++priority) {
        std::fprintf(out, "%s priority: %llu\n", kPriorityNames[priority - 1],
                     static_cast<unsigned long long>(report.PriorityCount(priority)));
        for (size_t i = 0; i < kIndicatorCount; ++i) {
            const SIndicatorInfo& info = IndicatorInfo(static_cast<EIndicator>(i));
            if (info.priority != priority) continue;
            const SIndicatorCount& count = report.indicators[i];
            std::fprintf(out, "  %-34s %llu", info.name, static_cast<unsigned long long>(count.count));
            // The first and last occurrences are printed for a nonzero count alone; with a count
            // of 0 the line ends after the number. The PID list is left out when empty.
            if (count.count != 0) {
                if (!count.pids.empty()) {
                    std::fprintf(out, "  PIDs");
                    for (const auto& [pid, n] : count.pids)
                        std::fprintf(out, " %s (%llu)", Pid(pid).c_str(), static_cast<unsigned long long>(n));
                    std::fprintf(out, ";");
                }
                std::fprintf(out, "  first packet %llu at %.3f s, last packet %llu at %.3f s",
                             static_cast<unsigned long long>(count.first.packet), count.first.seconds,
                             static_cast<unsigned long long>(count.last.packet), count.last.seconds);
            }
            std::fprintf(out, "\n");
        }
    }
}

void Occurrence(CJsonWriter& json, const char* key, const SOccurrence& at) {
    json.Key(key);
    json.BeginObject(true);
    json.Key("packet");
    json.Number(static_cast<long long>(at.packet));
    json.Key("seconds");
    json.Real(at.seconds);
    json.EndObject();
}

// Indicators appear in table order with their priority as a field, not grouped as in the text
// report. Nothing here tells an interim report from the final one.
void PrintJson(FILE* out, const std::string& input, const SMonitorReport& report) {
    CJsonWriter json;
    json.BeginObject();
    json.Key("input");
    json.String(input);
    json.Key("timeBase");
    json.String(TimeBaseName(report.timeBase));
    json.Key("seconds");
    json.Real(report.seconds);
    json.Key("indicators");
    json.BeginArray();
    for (size_t i = 0; i < kIndicatorCount; ++i) {
        const SIndicatorInfo& info = IndicatorInfo(static_cast<EIndicator>(i));
        const SIndicatorCount& count = report.indicators[i];
        json.BeginObject(true);
        json.Key("priority");
        json.Number(info.priority);
        json.Key("name");
        json.String(info.name);
        json.Key("count");
        json.Number(static_cast<long long>(count.count));
        // Whether "pids" is present depends on the kind of indicator, not on its count: a per-PID
        // indicator without errors still gets an empty object. "first" and "last" below do depend
        // on the count.
        if (info.perPid) {
            json.Key("pids");
            json.BeginObject(true);
            for (const auto& [pid, n] : count.pids) {
                json.Key(Pid(pid));
                json.Number(static_cast<long long>(n));
            }
            json.EndObject();
        }
        if (count.count != 0) {
            Occurrence(json, "first", count.first);
            Occurrence(json, "last", count.last);
        }
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::fputs(json.Text().c_str(), out);
}

// The steady clock keeps intervals right when the system's wall clock is changed during a run.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the two ways of reading an input share: the monitor, the metrics endpoint and the
// reports.
class CMonitorRun {
public:
    CMonitorRun(const std::string& input, const SMonitorCommandOptions& options, FILE* out, FILE* err)
        : m_input(input), m_options(options), m_out(out), m_err(err) {}

    // Creates the monitor, so it must come before StartMetrics, which asks the monitor for a
    // report. It is separate from the constructor because the graph path learns whether the input
    // is live only after opening it. A pidPeriod of 0 or less keeps the monitor's own default.
    void Make(bool live) {
        SMonitorOptions options;
        options.arrivalTime = live;
        if (m_options.pidPeriod > 0) options.pidPeriod = m_options.pidPeriod;
        options.packetLimit = m_options.packets;
        monitor = std::make_unique<CTsMonitor>(options);
        if (m_options.interval > 0 && !live)
            std::fprintf(m_err, "kestrival: --interval applies to live inputs: %s gets one report at its end\n",
                         DisplayName(m_input).c_str());
    }

    // Returns true when no endpoint was asked for, so callers treat false as a failure that has
    // already been reported and just exit.
    bool StartMetrics() {
        if (m_options.metrics.empty()) return true;
        std::string error;
        if (!m_server.Start(m_options.metrics, error)) {
            std::fprintf(m_err, "kestrival: --metrics: %s\n", error.c_str());
            return false;
        }
        std::string host;
        uint16_t port = 0;
        // The option is parsed again merely to print the address. A host with a colon in it, such
        // as the IPv6 address ::1, is put in brackets as URLs require: [::1]. The port printed is
        // the one the server reports, not the parsed one.
        ParseHostPort(m_options.metrics, host, port, error);
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        std::fprintf(m_err, "kestrival: metrics at http://%s:%u/metrics\n", host.c_str(),
                     static_cast<unsigned>(m_server.Port()));
        std::fflush(m_err);
        // Puts up a first report at once, so the endpoint has figures before the first periodic
        // publication.
        Publish(monitor->Report());
        return true;
    }

    void Publish(const SMonitorReport& report) {
        if (!m_options.metrics.empty()) m_server.Publish(MetricsText(report, DisplayName(m_input)));
    }
    // Twice a second at most.
    bool PublishDue(double now) {
        // The next time is counted from now, not from the missed deadline: a call at 0.7 s sets
        // 1.2 s. A late caller therefore gets one publication, not a burst. A true result has
        // already moved the deadline, so the caller should publish.
        if (m_options.metrics.empty() || now < m_nextPublish) return false;
        m_nextPublish = now + 0.5;
        return true;
    }

    void Print(const SMonitorReport& report, bool final) {
        if (m_options.json) PrintJson(m_out, DisplayName(m_input), report);
        else PrintText(m_out, m_input, report, final);
        std::fflush(m_out);
    }

    // The final report and the exit status.
    int End(const SMonitorReport& report, bool ran, const std::string& error) {
        // The figures are published and printed even when the run failed, so what was measured
        // before the error is not lost. The server is stopped after that, and the error message
        // follows the report.
        Publish(report);
        Print(report, true);
        m_server.Stop();
        if (!ran) {
            std::fprintf(m_err, "kestrival: %s\n", error.c_str());
            return 1;
        }
        // A failed run has returned 1 by now. Otherwise 3 means that an indicator at least as
        // severe as failOn was hit, a lower number being more severe: with failOn 2, a worst
        // priority of 1 or 2 gives 3, while 3, or 0 for no errors, gives 0.
        const int worst = report.WorstPriority();
        return m_options.failOn != 0 && worst != 0 && worst <= m_options.failOn ? 3 : 0;
    }

    std::unique_ptr<CTsMonitor> monitor;

private:
    // These two are references, so the caller's input and options must outlive this object.
    const std::string& m_input;
    const SMonitorCommandOptions& m_options;
    FILE* m_out;
    FILE* m_err;
    CMetricsServer m_server;
    // Starts at 0.5 rather than 0 because StartMetrics has already published once.
    double m_nextPublish = 0.5;
};

// A regular file, read in 1 MiB blocks straight into the monitor on this thread.
int MonitorFile(const std::string& input, const SMonitorCommandOptions& options, FILE* out, FILE* err, int fd,
                uint64_t size) {
    const auto start = std::chrono::steady_clock::now();
    CMonitorRun run(input, options, out, err);
    run.Make(false);
    // This function owns fd from the moment it is called, so this early return has to close it
    // too.
    if (!run.StartMetrics()) {
        ::close(fd);
        return 1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t read = 0;
    bool ran = true;
    std::string error, stopped;
    // Progress rewrites one line with a carriage return, which makes sense on a terminal but would
    // clutter a log file.
    const bool showProgress = ::isatty(::fileno(err)) != 0;
    double lastShown = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read broken off by some other signal is simply repeated. If the user interrupted, the
        // code goes on instead, past the error and end-of-file tests, to the branch below that
        // words the stop.
        if (got < 0 && errno == EINTR && !CInterruptScope::Interrupted()) continue;
        if (got < 0 && errno != EINTR) {
            error = DisplayName(input) + ": cannot read: " + std::strerror(errno);
            ran = false;
            break;
        }
        if (got > 0) {
            run.monitor->Feed(buffer.data(), static_cast<size_t>(got));
            read += static_cast<uint64_t>(got);
        }
        // More reading is pointless once the monitor has seen that the input holds no packets; the
        // message is given after the loop.
        if (run.monitor->ShowedNoPackets()) break;
        if (got <= 0 && !CInterruptScope::Interrupted()) break;  // the end of the file
        const double now = SecondsSince(start);
        char text[160] = "";
        // The limits are tested after a block has been fed, so a run can pass its duration by the
        // time one block takes. An interrupt takes precedence over the packet limit, and that over
        // the duration. An empty text means carry on.
        if (CInterruptScope::Interrupted()) {
            std::snprintf(text, sizeof text, "stopped by an interrupt after %.1f s", now);
        } else if (options.packets != 0 && run.monitor->GetPacketCount() >= options.packets) {
            if (read < size)
                std::snprintf(text, sizeof text, "stopped after %llu packets (--packets %llu)",
                              static_cast<unsigned long long>(run.monitor->GetPacketCount()),
                              static_cast<unsigned long long>(options.packets));
            else
                break;
        } else if (options.duration > 0 && now >= options.duration) {
            std::snprintf(text, sizeof text, "stopped after %.1f s (--duration %g)", now, options.duration);
        }
        if (text[0] != '\0') {
            stopped = text;
            break;
        }
        if (run.PublishDue(now)) run.Publish(run.monitor->Report());
        // The first line appears after a second, so short runs show none, and then at most four a
        // second. The size test keeps the percentage from dividing by zero.
        if (showProgress && now > 1 && now - lastShown >= 0.25 && size != 0) {
            lastShown = now;
            // The file may have grown since its size was taken, so the bytes read are capped for
            // the percentage: 1200 read of 1000 shows 100%, not 120%.
            std::fprintf(err, "\r%s: %3u%% (%llu of %llu bytes)", DisplayName(input).c_str(),
                         static_cast<unsigned>(std::min<uint64_t>(read, size) * 100 / size),
                         static_cast<unsigned long long>(read), static_cast<unsigned long long>(size));
            std::fflush(err);
        }
    }
    ::close(fd);
    // lastShown is above 0 only if a progress line was written; the newline keeps later messages
    // from overwriting it.
    if (lastShown > 0) std::fprintf(err, "\n");
    if (!stopped.empty())
        std::fprintf(err, "kestrival: %s: %s, before the end of the input\n", DisplayName(input).c_str(),
                     stopped.c_str());
    // The monitor is finished before the report is taken from it. An input without packets gets a
    // message and status 1 in place of a report.
    run.monitor->Finish();
    if (run.monitor->ShowedNoPackets()) {
        std::fprintf(err, "kestrival: %s: a section file, not a transport stream: monitor needs the packets\n",
                     DisplayName(input).c_str());
        return 1;
    }
    return run.End(run.monitor->Report(), ran, error);
}

// A live input (or anything but a regular file) through the source's graph, into the
// monitor from the streaming thread; the command's thread ticks it and reports.
int MonitorGraph(const std::string& input, const SMonitorCommandOptions& options, FILE* out, FILE* err) {
    const auto start = std::chrono::steady_clock::now();
    CMonitorRun run(input, options, out, err);
    std::mutex lock;  // the monitor, between the streaming thread and this one
    HRESULT hr = S_OK;
    // The monitor does not exist until the graph has been opened, hence the null test: data that
    // arrives earlier is dropped. Times are seconds since start, the same origin that Tick and
    // Finish use, so they can be compared.
    auto* pSink = new CMonitorSink(
        [&](const uint8_t* data, size_t size) {
            std::lock_guard<std::mutex> guard(lock);
            if (run.monitor != nullptr) run.monitor->Feed(data, size, SecondsSince(start));
        },
        &hr);
    // Holds a reference of this function's own, given back by SRelease on every return path, so
    // the sink stays valid while the graph is set up and torn down.
    pSink->AddRef();
    struct SRelease {
        CMonitorSink* p;
        ~SRelease() { p->Release(); }
    } release{pSink};

    // Declared after the lock, the run and the release guard, so it is destroyed before them. The
    // sink's callback refers to those locals, and they must still exist while the graph goes away.
    CAnalyserGraph graph;
    std::string error;
    const SRunLimits limits{options.duration, options.packets};
    if (FAILED(hr) || !graph.OpenToSink(input, limits, pSink, error)) {
        std::fprintf(err, "kestrival: %s\n", error.empty() ? "cannot build the graph" : error.c_str());
        return 1;
    }
    if (!graph.IsTransportStream()) {
        std::fprintf(err, "kestrival: %s: a section file, not a transport stream: monitor needs the packets\n",
                     DisplayName(input).c_str());
        return 1;
    }
    {
        // The streaming thread tests the monitor pointer under this lock, so it has to be set
        // under it as well.
        std::lock_guard<std::mutex> guard(lock);
        run.Make(graph.IsLive());
    }
    if (!run.StartMetrics()) return 1;
    // Copies the figures under the lock and lets go of it, so that formatting and output do not
    // hold up the streaming thread. It must not be called with the lock held, since std::mutex is
    // not recursive.
    auto report = [&]() {
        std::lock_guard<std::mutex> guard(lock);
        return run.monitor->Report();
    };

    double nextInterval = options.interval;
    CAnalyserGraph::SRunHooks hooks;
    hooks.packets = [&]() {
        std::lock_guard<std::mutex> guard(lock);
        return run.monitor->GetPacketCount();
    };
    hooks.tick = [&]() {
        const double now = SecondsSince(start);
        // Feed runs only when data arrives; the tick tells the monitor of the passing time even
        // while a live input is silent. The lock is released at the end of this block, before
        // report() takes it again.
        if (graph.IsLive()) {
            std::lock_guard<std::mutex> guard(lock);
            run.monitor->Tick(now);
        }
        const bool intervalDue = graph.IsLive() && options.interval > 0 && now >= nextInterval;
        const bool publishDue = run.PublishDue(now);
        if (!intervalDue && !publishDue) return;
        // One snapshot serves both outputs, so figures published and printed in the same tick
        // agree.
        const SMonitorReport figures = report();
        if (publishDue) run.Publish(figures);
        // The deadline moves in whole intervals past now, which skips the missed ones and keeps
        // the original rhythm: with an interval of 5 and a deadline of 5, a tick at 12.3 s prints
        // once and sets 15. The separator line is left out for JSON, as it would not parse.
        if (intervalDue) {
            if (!options.json) std::fprintf(out, "--- after %.1f s\n", now);
            run.Print(figures, false);
            while (nextInterval <= now) nextInterval += options.interval;
        }
    };
    // Fetches just the three totals rather than a whole report. Even three 20-digit counts need 86
    // bytes with the terminator, well within the buffer.
    hooks.status = [&]() {
        std::array<uint64_t, 3> counts{};
        {
            std::lock_guard<std::mutex> guard(lock);
            counts = run.monitor->PriorityCounts();
        }
        char text[128];
        std::snprintf(text, sizeof text, " | priority 1: %llu, 2: %llu, 3: %llu", static_cast<unsigned long long>(counts[0]),
                      static_cast<unsigned long long>(counts[1]), static_cast<unsigned long long>(counts[2]));
        return std::string(text);
    };
    graph.SetRunHooks(hooks);
    const bool ran = graph.RunUntil(limits, err, error);
    if (graph.StoppedEarly())
        std::fprintf(err, "kestrival: %s: %s, before the end of the input\n", DisplayName(input).c_str(),
                     graph.StopText().c_str());
    // Finish and Report share one hold of the lock, so no data can get in between closing the
    // monitor and reading the final figures.
    SMonitorReport figures;
    {
        std::lock_guard<std::mutex> guard(lock);
        run.monitor->Finish(SecondsSince(start));
        figures = run.monitor->Report();
    }
    if (graph.IsLive() && options.interval > 0 && !options.json) std::fprintf(out, "--- at the end\n");
    return run.End(figures, ran, error);
}

}  // namespace

// Returns 0 for a completed run, 1 when the input or the metrics endpoint failed, and 3 when
// errors reached the failOn priority.
int RunMonitor(const std::string& input, const SMonitorCommandOptions& options, FILE* out, FILE* err) {
    // Has to live as long as the run: MonitorFile polls CInterruptScope::Interrupted() to stop
    // early and still report.
    const CInterruptScope interrupts;
    // A regular file is read here; what is no regular file, or cannot be opened here, goes
    // through the graph's sources, which say why when they cannot read it either.
    struct stat info {};
    // The rfind call with position 0 tests for a prefix. Both name tests come before stat, so
    // standard input and UDP addresses are never looked up as file names.
    if (input != kStandardInputName && input.rfind(kUdpScheme, 0) != 0 && ::stat(input.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
        const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return MonitorFile(input, options, out, err, fd, static_cast<uint64_t>(info.st_size));
    }
    return MonitorGraph(input, options, out, err);
}
