// The section path: CRC-32 and the store's intake of new and repeated sections.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"

namespace {

std::vector<uint8_t> SectionOfSize(size_t size) {
    CSectionBuilder builder = CSectionBuilder::Long(0x02, 1);
    builder.Pid(0x0100).BeginLength().EndLength();
    while (builder.Build().size() + 5 <= size)
        builder.U8(0x1B).Pid(0x0101).U16(0xF000);
    return builder.Build();
}

void BM_CheckSectionCrc(benchmark::State& state) {
    const std::vector<uint8_t> section = SectionOfSize(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckSectionCrc(section.data(), section.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(section.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CheckSectionCrc)->Arg(188)->Arg(1024)->Arg(4096);

void BM_RepeatedPmt(benchmark::State& state) {
    const std::vector<uint8_t> section = SectionOfSize(188);
    CCritSec lock;
    CTableStore pin(&lock, nullptr);
    pin.ProcessSection(section.data(), static_cast<LONG>(section.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(pin.ProcessSection(section.data(), static_cast<LONG>(section.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(section.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RepeatedPmt);

}  // namespace
