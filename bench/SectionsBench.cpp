// The section path: the CRC-32 by each of its paths, and the store's intake of the real
// sections, repeated (all stored once, then fed again and again) and at first sight (the
// store emptied between rounds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/BenchData.h"
#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"

namespace {

std::vector<uint8_t> SectionOfSize(size_t size) {
    CSectionBuilder builder = CSectionBuilder::Long(0x02, 1);
    builder.Pid(0x0100).BeginLength().EndLength();
    while (builder.Build().size() + 5 <= size) builder.U8(0x1B).Pid(0x0101).U16(0xF000);
    return builder.Build();
}

void SetRates(benchmark::State& state, size_t bytesPerRound, size_t itemsPerRound) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytesPerRound));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(itemsPerRound));
}

// CheckSectionCrc as the store runs it, and each path on its own.
void BM_CheckSectionCrc(benchmark::State& state) {
    const std::vector<uint8_t> section = SectionOfSize(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(CheckSectionCrc(section.data(), section.size()));
    SetRates(state, section.size(), 1);
}
BENCHMARK(BM_CheckSectionCrc)->Arg(188)->Arg(1024)->Arg(4096);

template <ECrc32Path Path>
void BM_CheckSectionCrcPath(benchmark::State& state) {
    if (!Crc32PathAvailable(Path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    const std::vector<uint8_t> section = SectionOfSize(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(CheckSectionCrcWith(Path, section.data(), section.size()));
    SetRates(state, section.size(), 1);
}
BENCHMARK_TEMPLATE(BM_CheckSectionCrcPath, ECrc32Path::Bytewise)->Name("BM_CheckSectionCrc/bytewise")->Arg(188)->Arg(1024)->Arg(4096);
BENCHMARK_TEMPLATE(BM_CheckSectionCrcPath, ECrc32Path::Slicing8)->Name("BM_CheckSectionCrc/slicing8")->Arg(188)->Arg(1024)->Arg(4096);
BENCHMARK_TEMPLATE(BM_CheckSectionCrcPath, ECrc32Path::Clmul)->Name("BM_CheckSectionCrc/clmul")->Arg(188)->Arg(1024)->Arg(4096);
BENCHMARK_TEMPLATE(BM_CheckSectionCrcPath, ECrc32Path::Clmul128)->Name("BM_CheckSectionCrc/clmul128")->Arg(188)->Arg(1024)->Arg(4096);

// One PMT section, stored once and then repeated.
void BM_RepeatedPmt(benchmark::State& state) {
    const std::vector<uint8_t> section = SectionOfSize(188);
    CCritSec lock;
    CTableStore pin(&lock, nullptr);
    pin.ProcessSection(section.data(), static_cast<LONG>(section.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(pin.ProcessSection(section.data(), static_cast<LONG>(section.size())));
    SetRates(state, section.size(), 1);
}
BENCHMARK(BM_RepeatedPmt);

// A host that takes every PID and event and makes no forwarder, as the store sees the
// demultiplexer when nothing else is in the graph.
class CCountingHost final : public ISectionPinHost {
public:
    HRESULT MapSectionPid(WORD) override { return S_OK; }
    HRESULT UnmapSectionPid(WORD) override { return S_OK; }
    void NotifyFilterEvent(LONG, LONG_PTR) override { ++events; }
    ISectionForwarder* CreateForwarder() override { return nullptr; }
    uint64_t events = 0;
};

// The repeat path: the sections of the real mix that the store holds in that version,
// fed again and again (one CRC pass, the key from the raw bytes, the index).
void BM_ProcessSectionRepeat(benchmark::State& state) {
    if (bench::SectionMix().empty()) {
        state.SkipWithError(("no section files in " + bench::DataDir()).c_str());
        return;
    }
    CCritSec lock;
    CCountingHost host;
    CTableStore store(&lock, &host);
    const std::vector<bench::SSection> repeats = bench::RepeatableSections(store, bench::SectionMix());
    const uint64_t storedBefore = store.GetIntakeCounts().stored;
    for (auto _ : state)
        for (const bench::SSection& s : repeats)
            benchmark::DoNotOptimize(store.ProcessSection(s.data, static_cast<LONG>(s.length)));
    if (store.GetIntakeCounts().stored != storedBefore) state.SkipWithError("a repeat was stored");
    state.counters["sections"] = static_cast<double>(repeats.size());
    SetRates(state, bench::BytesOf(repeats), repeats.size());
}
BENCHMARK(BM_ProcessSectionRepeat);

// The first-sight path: every section of the mix checked, decoded, stored and followed
// up, into a store emptied between rounds (the emptying is not timed).
void BM_ProcessSectionFirstSight(benchmark::State& state) {
    const std::vector<bench::SSection>& mix = bench::SectionMix();
    if (mix.empty()) {
        state.SkipWithError(("no section files in " + bench::DataDir()).c_str());
        return;
    }
    CCritSec lock;
    CCountingHost host;
    CTableStore store(&lock, &host);
    const std::vector<uint8_t> swallowed = CSectionBuilder::Long(0x00, 1).U16(1).Pid(0x0100).Build();
    for (auto _ : state) {
        for (const bench::SSection& s : mix)
            benchmark::DoNotOptimize(store.ProcessSection(s.data, static_cast<LONG>(s.length)));
        state.PauseTiming();
        store.ClearAtscTables();
        store.ClearDvbTables();
        store.ClearPsiTables();
        // The first PSI section after ClearPsiTables is swallowed: take it now, untimed.
        store.ProcessSection(swallowed.data(), static_cast<LONG>(swallowed.size()));
        state.ResumeTiming();
    }
    SetRates(state, bench::BytesOf(mix), mix.size());
}
BENCHMARK(BM_ProcessSectionFirstSight);

}  // namespace
