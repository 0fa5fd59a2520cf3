// The section path: the CRC-32 by each of its paths, and the store's intake of the real
// sections, repeated (all stored once, then fed again and again) and at first sight (the
// store emptied between rounds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "dvb/DvbString.h"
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

// DVB texts decoded as a new section decodes them, one field of each kind: plain ASCII in
// the default table (display bytes and text shared), ISO 8859-1 and ISO 6937 in the default
// table (both readings weighed), a selected ISO 8859 part, 16-bit, GB 2312 and UTF-8.
void BM_DvbTexts(benchmark::State& state) {
    const std::vector<std::string> fields = {
        "Le journal de 20 heures, presente par la redaction",
        "Documentaire r\xE9" "alis\xE9 en 2014 : la m\xE9t\xE9o \xE0 la carte, ann\xE9" "e pr\xE9" "cis\xE9" "e",
        "Gr\xC8u\xFB" "e aus K\xC8oln: \xC8Uberblick \xC8uber die Nachrichten des Tages f\xC8ur alle",
        "\x05Les pirates de la c\xF4te, m\xE9t\xE9o, \xF0\xFE\xFD",
        std::string("\x11\x00\x43\x00\x61\x00\x66\x00\xE9\x00\x20\x4E\x2D\x65\x87\xE0\x8A\x00\x41", 19),
        "\x13\xD6\xD0\xCE\xC4\xD0\xC2\xCE\xC5 \xD6\xD0\xB9\xFA\xB5\xE7\xCA\xD3\xCC\xA8",
        "\x15" "Caf\xC3\xA9 Live \xE2\x80\x94 \xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8",
    };
    size_t bytes = 0;
    for (const std::string& field : fields) bytes += field.size();
    for (auto _ : state) {
        for (const std::string& field : fields) {
            const CDvbString text(CByteReader(reinterpret_cast<const uint8_t*>(field.data()), field.size()), "fre");
            benchmark::DoNotOptimize(text.GetUtf8().data());
        }
    }
    SetRates(state, bytes, fields.size());
}
BENCHMARK(BM_DvbTexts);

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
