#include "app/Monitor.h"

#include <chrono>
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
#include "platform/runtime/WideText.h"

namespace {

// The end of the graph for monitor: every byte of the input, as the source delivers it,
// handed to a function on the streaming thread.
class CMonitorSink final : public CBaseFilter {
public:
    using FData = std::function<void(const uint8_t*, size_t)>;

    CMonitorSink(FData onData, HRESULT* phr)
        : CBaseFilter("monitor sink", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, phr, std::move(onData)) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    class CPin final : public CRenderedInputPin {
    public:
        CPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, FData onData)
            : CRenderedInputPin("monitor sink input", pFilter, pLock, phr, L"In"), m_onData(std::move(onData)) {}

        HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt != nullptr ? S_OK : E_POINTER; }

        HRESULT Receive(IMediaSample* pSample) override {
            const HRESULT hr = CBaseInputPin::Receive(pSample);
            if (hr != S_OK) return hr;
            BYTE* pData = nullptr;
            const LONG length = pSample->GetActualDataLength();
            if (SUCCEEDED(pSample->GetPointer(&pData)) && pData != nullptr && length > 0)
                m_onData(pData, static_cast<size_t>(length));
            return S_OK;
        }

    private:
        FData m_onData;
    };

    CCritSec m_lock;
    CPin m_pin;
};

const char* const kPriorityNames[] = {"First", "Second", "Third"};

std::string Pid(uint16_t pid) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%.4X", pid);
    return text;
}

void PrintText(FILE* out, const std::string& input, const SMonitorReport& report, bool final) {
    std::fprintf(out, "Input: %s (transport stream, %zu-byte packets, %llu packets)\n", DisplayName(input).c_str(),
                 report.packetSize, static_cast<unsigned long long>(report.packets));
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
    for (int priority = 1; priority <= 3; ++priority) {
        std::fprintf(out, "%s priority: %llu\n", kPriorityNames[priority - 1],
                     static_cast<unsigned long long>(report.PriorityCount(priority)));
        for (size_t i = 0; i < kIndicatorCount; ++i) {
            const SIndicatorInfo& info = IndicatorInfo(static_cast<EIndicator>(i));
            if (info.priority != priority) continue;
            const SIndicatorCount& count = report.indicators[i];
            std::fprintf(out, "  %-34s %llu", info.name, static_cast<unsigned long long>(count.count));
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

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int RunMonitor(const std::string& input, const SMonitorCommandOptions& options, FILE* out, FILE* err) {
    const CInterruptScope interrupts;
    const auto start = std::chrono::steady_clock::now();
    // The monitor is made once the input shows whether it is live; the sink feeds it from
    // the streaming thread, the command's thread reads it for the reports and the metrics.
    std::mutex lock;
    std::unique_ptr<CTsMonitor> monitor;
    HRESULT hr = S_OK;
    auto* pSink = new CMonitorSink(
        [&](const uint8_t* data, size_t size) {
            std::lock_guard<std::mutex> guard(lock);
            if (monitor != nullptr) monitor->Feed(data, size, SecondsSince(start));
        },
        &hr);
    pSink->AddRef();
    struct SRelease {
        CMonitorSink* p;
        ~SRelease() { p->Release(); }
    } release{pSink};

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
    SMonitorOptions monitorOptions;
    monitorOptions.arrivalTime = graph.IsLive();
    if (options.pidPeriod > 0) monitorOptions.pidPeriod = options.pidPeriod;
    monitor = std::make_unique<CTsMonitor>(monitorOptions);
    if (options.interval > 0 && !graph.IsLive())
        std::fprintf(err, "kestrival: --interval applies to live inputs: %s gets one report at its end\n",
                     DisplayName(input).c_str());

    CMetricsServer server;
    if (!options.metrics.empty()) {
        if (!server.Start(options.metrics, error)) {
            std::fprintf(err, "kestrival: --metrics: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(err, "kestrival: metrics at http://%s/metrics (port %u)\n", options.metrics.c_str(),
                     static_cast<unsigned>(server.Port()));
        std::fflush(err);
    }
    auto report = [&]() {
        std::lock_guard<std::mutex> guard(lock);
        return monitor->Report();
    };
    auto publish = [&](const SMonitorReport& figures) {
        if (!options.metrics.empty()) server.Publish(MetricsText(figures, DisplayName(input)));
    };
    auto print = [&](const SMonitorReport& figures, bool final) {
        if (options.json) PrintJson(out, DisplayName(input), figures);
        else PrintText(out, input, figures, final);
        std::fflush(out);
    };
    publish(report());

    double nextInterval = options.interval;
    double nextPublish = 0.5;
    CAnalyserGraph::SRunHooks hooks;
    hooks.packets = [&]() {
        std::lock_guard<std::mutex> guard(lock);
        return monitor->GetPacketCount();
    };
    hooks.tick = [&]() {
        const double now = SecondsSince(start);
        if (graph.IsLive()) {
            std::lock_guard<std::mutex> guard(lock);
            monitor->Tick(now);
        }
        const bool intervalDue = graph.IsLive() && options.interval > 0 && now >= nextInterval;
        const bool publishDue = !options.metrics.empty() && now >= nextPublish;
        if (!intervalDue && !publishDue) return;
        const SMonitorReport figures = report();
        if (publishDue) {
            publish(figures);
            nextPublish = now + 0.5;
        }
        if (intervalDue) {
            if (!options.json) std::fprintf(out, "--- after %.1f s\n", now);
            print(figures, false);
            while (nextInterval <= now) nextInterval += options.interval;
        }
    };
    hooks.status = [&]() {
        std::array<uint64_t, 3> counts{};
        {
            std::lock_guard<std::mutex> guard(lock);
            counts = monitor->PriorityCounts();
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
    SMonitorReport figures;
    {
        std::lock_guard<std::mutex> guard(lock);
        monitor->Finish(SecondsSince(start));
        figures = monitor->Report();
    }
    publish(figures);
    if (graph.IsLive() && options.interval > 0 && !options.json) std::fprintf(out, "--- at the end\n");
    print(figures, true);
    server.Stop();
    if (!ran) {
        std::fprintf(err, "kestrival: %s\n", error.c_str());
        return 1;
    }
    const int worst = figures.WorstPriority();
    return options.failOn != 0 && worst != 0 && worst <= options.failOn ? 3 : 0;
}
