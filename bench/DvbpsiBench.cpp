// The same sections and the same captures through Debian's libdvbpsi, in the same run as
// the store's benchmarks, so that the ratio is measured side by side. libdvbpsi takes
// transport packets, so it gets the packets of bench::PacketiseSections; the store's
// figures on the very same packets are BM_PacketsIntoStore* (DemuxBench.cpp).
//
// Its PAT, PMT and CAT decoders sit on their PIDs; the table demultiplexer of every other
// PID attaches its NIT, SDT, BAT, EIT, TDT/TOT, and ATSC MGT, VCT, EIT, ETT and STT
// decoders as their tables show up. Every decoded table is counted and freed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "bench/BenchData.h"
#include "bench/DvbpsiDecoders.h"
#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "platform/runtime/TsPackets.h"

namespace {

void SetRates(benchmark::State& state, uint64_t bytesPerRound, uint64_t itemsPerRound) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytesPerRound));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(itemsPerRound));
}

using bench::CDvbpsiDecoders;

void AttachForMix(CDvbpsiDecoders& decoders, const bench::SPacketisedMix& mix) {
    decoders.AttachChain(mix.pids, false);
    for (const auto& [pid, program] : mix.pmtPids) decoders.AttachPmt(pid, program);
}

// The repeatable sections of the mix (those that BM_ProcessSectionRepeat feeds), decoded
// once, then fed again and again.
void BM_DvbpsiRepeat(benchmark::State& state) {
    if (bench::SectionMix().empty()) {
        state.SkipWithError(("no section files in " + bench::DataDir()).c_str());
        return;
    }
    CCritSec lock;
    CTableStore store(&lock, nullptr);
    const std::vector<bench::SSection> repeats = bench::RepeatableSections(store, bench::SectionMix());
    const bench::SPacketisedMix mix = bench::PacketiseSections(repeats);
    CDvbpsiDecoders decoders;
    AttachForMix(decoders, mix);
    decoders.Push(mix.packets.data(), mix.packets.size());
    decoders.Push(mix.packets.data(), mix.packets.size());
    const uint64_t tablesBefore = decoders.tables;
    for (auto _ : state) decoders.Push(mix.packets.data(), mix.packets.size());
    state.counters["tables"] = static_cast<double>(decoders.tables - tablesBefore);
    SetRates(state, bench::BytesOf(repeats), repeats.size());
}
BENCHMARK(BM_DvbpsiRepeat);

// Every section of the mix into fresh decoders each round (making and freeing the handles
// is not timed).
void BM_DvbpsiFirstSight(benchmark::State& state) {
    const std::vector<bench::SSection>& sections = bench::SectionMix();
    if (sections.empty()) {
        state.SkipWithError(("no section files in " + bench::DataDir()).c_str());
        return;
    }
    const bench::SPacketisedMix mix = bench::PacketiseSections(sections);
    uint64_t tables = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto decoders = std::make_unique<CDvbpsiDecoders>();
        AttachForMix(*decoders, mix);
        state.ResumeTiming();
        decoders->Push(mix.packets.data(), mix.packets.size());
        state.PauseTiming();
        tables += decoders->tables;
        decoders.reset();
        state.ResumeTiming();
    }
    state.counters["tables/round"] = static_cast<double>(tables) / static_cast<double>(state.iterations());
    SetRates(state, bench::BytesOf(sections), sections.size());
}
BENCHMARK(BM_DvbpsiFirstSight);

// The captures in memory, round after round, with the chain PIDs and the PMTs that the
// PAT names: the counterpart of BM_DemuxIntoStore.
void BM_DvbpsiCapture(benchmark::State& state) {
    const std::vector<uint8_t>& stream = bench::CaptureStream();
    if (stream.empty()) {
        state.SkipWithError(("no captures in " + bench::DataDir() + "/ts").c_str());
        return;
    }
    CDvbpsiDecoders decoders;
    decoders.AttachChain({0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x1FFB}, true);
    for (auto _ : state) decoders.Push(stream.data(), stream.size());
    state.counters["tables"] = static_cast<double>(decoders.tables);
    SetRates(state, stream.size(), stream.size() / kTsPacketSize);
}
BENCHMARK(BM_DvbpsiCapture);

// The large capture file (see BigCaptureFile), read in blocks of 1 MiB as the plain read
// scan reads it, every packet through libdvbpsi with the chain attached: the counterpart
// of the whole program on the same file.
void BM_DvbpsiBigFile(benchmark::State& state) {
    bench::CBlockReader file(bench::BigCaptureFile(), 1 << 20);
    if (!file.IsOpen()) {
        state.SkipWithError("no large capture (see bench/make-big-capture.sh)");
        return;
    }
    uint64_t tables = 0;
    for (auto _ : state) {
        CDvbpsiDecoders decoders;
        decoders.AttachChain({0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x1FFB}, true);
        file.ReadAll([&decoders](const uint8_t* data, size_t size) {
            const size_t whole = size - size % kTsPacketSize;
            decoders.Push(data, whole);
            return whole;
        });
        tables = decoders.tables;
    }
    state.counters["tables"] = static_cast<double>(tables);
    SetRates(state, file.Size(), file.Size() / kTsPacketSize);
}
BENCHMARK(BM_DvbpsiBigFile)->Unit(benchmark::kMillisecond);

}  // namespace
