// The transport stream side: the demultiplexer core with section reassembly over the
// shared captures held in memory, the same feeding the table store, and the baseline that
// every whole-file figure is set against: a plain read of a large file that only checks
// each packet's sync byte and PID (read in blocks of several sizes, or mapped).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchData.h"
#include "monitor/TsMonitor.h"
#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "platform/runtime/TsDemuxCore.h"
#include "platform/runtime/TsPackets.h"

namespace {

void SetRates(benchmark::State& state, uint64_t bytesPerRound, uint64_t itemsPerRound) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytesPerRound));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(itemsPerRound));
}

// The PIDs that start the table chain, as the analyser maps them.
const uint16_t kChainPids[] = {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x1FFB};

// The store on the demultiplexer core: PIDs that the tables point to are mapped on it.
class CStoreOnCore final : public ISectionPinHost, public ITsDemuxSink {
public:
    CStoreOnCore() : m_store(&m_lock, this) {
        m_core.SetSink(this);
        for (uint16_t pid : kChainPids) m_core.MapPid(pid, ETsPidMode::Psi);
    }
    HRESULT MapSectionPid(WORD pid) override { return m_core.MapPid(pid, ETsPidMode::Psi) ? S_OK : E_FAIL; }
    HRESULT UnmapSectionPid(WORD pid) override { return m_core.UnmapPid(pid) ? S_OK : E_FAIL; }
    void NotifyFilterEvent(LONG, LONG_PTR) override {}
    ISectionForwarder* CreateForwarder() override { return nullptr; }
    void OnSection(uint16_t, const uint8_t* section, size_t length) override {
        m_store.ProcessSection(section, static_cast<LONG>(length));
    }
    void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}

    void MapAll(const std::vector<uint16_t>& pids) {
        for (uint16_t pid : pids) m_core.MapPid(pid, ETsPidMode::Psi);
    }
    void Feed(const std::vector<uint8_t>& stream) {
        m_scanner.Feed(stream.data(), stream.size(), [this](const uint8_t* packet) { m_core.PushPacket(packet); });
    }
    CTsDemuxCore& Core() { return m_core; }
    CTableStore& Store() { return m_store; }

private:
    CCritSec m_lock;
    CTsDemuxCore m_core;
    CTsPacketScanner m_scanner;
    CTableStore m_store;
};

// Counts what the core delivers.
class CCountingSink final : public ITsDemuxSink {
public:
    void OnSection(uint16_t, const uint8_t* section, size_t length) override {
        ++sections;
        bytes += length;
        benchmark::DoNotOptimize(section[0]);
    }
    void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}
    uint64_t sections = 0;
    uint64_t bytes = 0;
};

// The demultiplexer core alone over the captures, with the PIDs mapped that the analyser
// ends up mapping for them (the chain, the PMTs and what the tables point to).
void BM_DemuxSections(benchmark::State& state) {
    const std::vector<uint8_t>& stream = bench::CaptureStream();
    if (stream.empty()) {
        state.SkipWithError(("no captures in " + bench::DataDir() + "/ts").c_str());
        return;
    }
    CStoreOnCore probe;
    probe.Feed(stream);
    CCountingSink sink;
    CTsDemuxCore core(&sink);
    for (unsigned pid = 0; pid < kTsPidCount; ++pid)
        if (probe.Core().GetPidMode(static_cast<uint16_t>(pid)) == ETsPidMode::Psi)
            core.MapPid(static_cast<uint16_t>(pid), ETsPidMode::Psi);
    CTsPacketScanner scanner;
    for (auto _ : state)
        scanner.Feed(stream.data(), stream.size(), [&core](const uint8_t* packet) { core.PushPacket(packet); });
    state.counters["sections/round"] = static_cast<double>(sink.sections) / static_cast<double>(state.iterations());
    SetRates(state, stream.size(), stream.size() / kTsPacketSize);
}
BENCHMARK(BM_DemuxSections);

// The core feeding the store over the captures, round after round: mostly repeats once
// the first round has stored the tables, as with a live multiplex.
void BM_DemuxIntoStore(benchmark::State& state) {
    const std::vector<uint8_t>& stream = bench::CaptureStream();
    if (stream.empty()) {
        state.SkipWithError(("no captures in " + bench::DataDir() + "/ts").c_str());
        return;
    }
    CStoreOnCore pipeline;
    for (auto _ : state) pipeline.Feed(stream);
    const SIntakeStatistics counts = pipeline.Store().GetIntakeCounts();
    state.counters["stored"] = static_cast<double>(counts.stored);
    state.counters["repeats"] = static_cast<double>(counts.repeats);
    SetRates(state, stream.size(), stream.size() / kTsPacketSize);
}
BENCHMARK(BM_DemuxIntoStore);

// The store behind the core on the packets that libdvbpsi gets (DvbpsiBench.cpp): the
// repeatable sections of the mix, stored once and then fed again and again.
void BM_PacketsIntoStoreRepeat(benchmark::State& state) {
    if (bench::SectionMix().empty()) {
        state.SkipWithError(("no section files in " + bench::DataDir()).c_str());
        return;
    }
    std::vector<bench::SSection> repeats;
    {
        CCritSec lock;
        CTableStore store(&lock, nullptr);
        repeats = bench::RepeatableSections(store, bench::SectionMix());
    }
    const bench::SPacketisedMix mix = bench::PacketiseSections(repeats);
    CStoreOnCore pipeline;
    pipeline.MapAll(mix.pids);
    pipeline.Feed(mix.packets);
    const uint64_t stored = pipeline.Store().GetIntakeCounts().stored;
    for (auto _ : state) pipeline.Feed(mix.packets);
    if (pipeline.Store().GetIntakeCounts().stored != stored) state.SkipWithError("a repeat was stored");
    SetRates(state, bench::BytesOf(repeats), repeats.size());
}
BENCHMARK(BM_PacketsIntoStoreRepeat);

// Every section of the mix, as packets, into a fresh store each round (making and
// destroying it is not timed).
void BM_PacketsIntoStoreFirstSight(benchmark::State& state) {
    const std::vector<bench::SSection>& sections = bench::SectionMix();
    if (sections.empty()) {
        state.SkipWithError(("no section files in " + bench::DataDir()).c_str());
        return;
    }
    const bench::SPacketisedMix mix = bench::PacketiseSections(sections);
    for (auto _ : state) {
        state.PauseTiming();
        auto pipeline = std::make_unique<CStoreOnCore>();
        pipeline->MapAll(mix.pids);
        state.ResumeTiming();
        pipeline->Feed(mix.packets);
        state.PauseTiming();
        pipeline.reset();
        state.ResumeTiming();
    }
    SetRates(state, bench::BytesOf(sections), sections.size());
}
BENCHMARK(BM_PacketsIntoStoreFirstSight);

// The baseline: every packet's sync byte and PID looked at, nothing else.
struct SScan {
    uint64_t packets = 0;
    uint64_t badSync = 0;
    uint32_t pids[kTsPidCount] = {};
};

// Scans whole packets of a block; returns the bytes used (a cut packet waits for the next).
size_t ScanPackets(const uint8_t* data, size_t size, SScan& scan) {
    size_t pos = 0;
    for (; pos + kTsPacketSize <= size; pos += kTsPacketSize) {
        scan.badSync += data[pos] != kTsSyncByte;
        ++scan.pids[((data[pos + 1] & 0x1F) << 8) | data[pos + 2]];
    }
    scan.packets += pos / kTsPacketSize;
    return pos;
}

uint64_t FileSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// read(2) in blocks of state.range(0) bytes (a multiple of 188 in the buffer's use).
void BM_PlainReadScan(benchmark::State& state) {
    bench::CBlockReader file(bench::BigCaptureFile(), static_cast<size_t>(state.range(0)));
    if (!file.IsOpen()) {
        state.SkipWithError("no large capture (see bench/make-big-capture.sh)");
        return;
    }
    auto scan = std::make_unique<SScan>();
    for (auto _ : state)
        file.ReadAll([&scan](const uint8_t* data, size_t size) { return ScanPackets(data, size, *scan); });
    benchmark::DoNotOptimize(scan->badSync);
    SetRates(state, file.Size(), file.Size() / kTsPacketSize);
}
BENCHMARK(BM_PlainReadScan)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The file mapped (no MAP_POPULATE, sequential advice) and scanned in place.
void BM_PlainMmapScan(benchmark::State& state) {
    const std::string& path = bench::BigCaptureFile();
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("no large capture (see bench/make-big-capture.sh)");
        return;
    }
    const uint64_t size = FileSize(fd);
    auto scan = std::make_unique<SScan>();
    for (auto _ : state) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        ::madvise(map, size, MADV_SEQUENTIAL);
        ScanPackets(static_cast<const uint8_t*>(map), size, *scan);
        ::munmap(map, size);
    }
    ::close(fd);
    benchmark::DoNotOptimize(scan->badSync);
    SetRates(state, size, size / kTsPacketSize);
}
BENCHMARK(BM_PlainMmapScan)->Unit(benchmark::kMillisecond);

// The same reads as BM_PlainReadScan/1048576, every byte through the monitor (the
// indicators of the three priorities: every packet looked at, the PSI and SI sections
// reassembled and checked), which kestrival monitor does on a file.
void BM_MonitorBigFile(benchmark::State& state) {
    bench::CBlockReader file(bench::BigCaptureFile(), 1 << 20);
    if (!file.IsOpen()) {
        state.SkipWithError("no large capture (see bench/make-big-capture.sh)");
        return;
    }
    uint64_t fired = 0;
    for (auto _ : state) {
        CTsMonitor monitor;
        file.ReadAll([&monitor](const uint8_t* data, size_t size) {
            monitor.Feed(data, size);
            return size;
        });
        monitor.Finish();
        fired += monitor.PriorityCounts()[0];
    }
    benchmark::DoNotOptimize(fired);
    SetRates(state, file.Size(), file.Size() / kTsPacketSize);
}
BENCHMARK(BM_MonitorBigFile)->Unit(benchmark::kMillisecond);

}  // namespace
