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

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/cat.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/bat.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/tot.h>
#include <dvbpsi/atsc_mgt.h>
#include <dvbpsi/atsc_vct.h>
#include <dvbpsi/atsc_eit.h>
#include <dvbpsi/atsc_ett.h>
#include <dvbpsi/atsc_stt.h>
}

#include "bench/BenchData.h"
#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "platform/runtime/TsPackets.h"

namespace {

void SetRates(benchmark::State& state, uint64_t bytesPerRound, uint64_t itemsPerRound) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytesPerRound));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(itemsPerRound));
}

// One libdvbpsi handle per PID, its decoders attached as an application attaches them.
class CDvbpsiDecoders {
public:
    CDvbpsiDecoders() : m_handles(kTsPidCount, nullptr), m_pmtHandle(kTsPidCount, false) {}
    ~CDvbpsiDecoders() {
        for (unsigned pid = 0; pid < kTsPidCount; ++pid) {
            dvbpsi_t* h = m_handles[pid];
            if (h == nullptr) continue;
            if (pid == 0x0000) dvbpsi_pat_detach(h);
            else if (pid == 0x0001) dvbpsi_cat_detach(h);
            else if (m_pmtHandle[pid]) dvbpsi_pmt_detach(h);
            else dvbpsi_DetachDemux(h);
            dvbpsi_delete(h);
        }
    }
    CDvbpsiDecoders(const CDvbpsiDecoders&) = delete;
    CDvbpsiDecoders& operator=(const CDvbpsiDecoders&) = delete;

    // PAT on 0, CAT on 1, and the table demultiplexer on the others. With followPat, each
    // programme of a decoded PAT gets a PMT decoder on its PID.
    void AttachChain(const std::vector<uint16_t>& demuxPids, bool followPat) {
        m_followPat = followPat;
        m_handles[0] = New();
        dvbpsi_pat_attach(m_handles[0], &OnPat, this);
        m_handles[1] = New();
        dvbpsi_cat_attach(m_handles[1], &OnCat, this);
        for (uint16_t pid : demuxPids)
            if (pid > 1 && m_handles[pid] == nullptr) {
                m_handles[pid] = New();
                dvbpsi_AttachDemux(m_handles[pid], &OnNewSubtable, this);
            }
    }
    void AttachPmt(uint16_t pid, uint16_t program) {
        if (pid < 2 || m_handles[pid] != nullptr) return;
        m_handles[pid] = New();
        m_pmtHandle[pid] = true;
        dvbpsi_pmt_attach(m_handles[pid], program, &OnPmt, this);
    }

    void Push(const uint8_t* packets, size_t size) {
        for (size_t pos = 0; pos + kTsPacketSize <= size; pos += kTsPacketSize) {
            uint8_t* packet = const_cast<uint8_t*>(packets + pos);
            const uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
            if (dvbpsi_t* h = m_handles[pid]) dvbpsi_packet_push(h, packet);
        }
    }

    uint64_t tables = 0;

private:
    static void Quiet(dvbpsi_t*, const dvbpsi_msg_level_t, const char*) {}
    static dvbpsi_t* New() { return dvbpsi_new(&Quiet, DVBPSI_MSG_NONE); }
    static CDvbpsiDecoders* Self(void* data) { return static_cast<CDvbpsiDecoders*>(data); }

    static void OnPat(void* data, dvbpsi_pat_t* pat) {
        CDvbpsiDecoders* self = Self(data);
        ++self->tables;
        if (self->m_followPat)
            for (dvbpsi_pat_program_t* p = pat->p_first_program; p != nullptr; p = p->p_next)
                if (p->i_number != 0) self->AttachPmt(p->i_pid, p->i_number);
        dvbpsi_pat_delete(pat);
    }
    static void OnCat(void* data, dvbpsi_cat_t* cat) {
        ++Self(data)->tables;
        dvbpsi_cat_delete(cat);
    }
    static void OnPmt(void* data, dvbpsi_pmt_t* pmt) {
        ++Self(data)->tables;
        dvbpsi_pmt_delete(pmt);
    }
    static void OnNit(void* data, dvbpsi_nit_t* t) { ++Self(data)->tables; dvbpsi_nit_delete(t); }
    static void OnSdt(void* data, dvbpsi_sdt_t* t) { ++Self(data)->tables; dvbpsi_sdt_delete(t); }
    static void OnBat(void* data, dvbpsi_bat_t* t) { ++Self(data)->tables; dvbpsi_bat_delete(t); }
    static void OnEit(void* data, dvbpsi_eit_t* t) { ++Self(data)->tables; dvbpsi_eit_delete(t); }
    static void OnTot(void* data, dvbpsi_tot_t* t) { ++Self(data)->tables; dvbpsi_tot_delete(t); }
    static void OnMgt(void* data, dvbpsi_atsc_mgt_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteMGT(t); }
    static void OnVct(void* data, dvbpsi_atsc_vct_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteVCT(t); }
    static void OnAtscEit(void* data, dvbpsi_atsc_eit_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteEIT(t); }
    static void OnEtt(void* data, dvbpsi_atsc_ett_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteETT(t); }
    static void OnStt(void* data, dvbpsi_atsc_stt_t* t) { ++Self(data)->tables; dvbpsi_atsc_DeleteSTT(t); }

    static void OnNewSubtable(dvbpsi_t* h, uint8_t tableId, uint16_t extension, void* data) {
        if (tableId == 0x40 || tableId == 0x41) dvbpsi_nit_attach(h, tableId, extension, &OnNit, data);
        else if (tableId == 0x42 || tableId == 0x46) dvbpsi_sdt_attach(h, tableId, extension, &OnSdt, data);
        else if (tableId == 0x4A) dvbpsi_bat_attach(h, tableId, extension, &OnBat, data);
        else if (tableId >= 0x4E && tableId <= 0x6F) dvbpsi_eit_attach(h, tableId, extension, &OnEit, data);
        else if (tableId == 0x70 || tableId == 0x73) dvbpsi_tot_attach(h, tableId, extension, &OnTot, data);
        else if (tableId == 0xC7) dvbpsi_atsc_AttachMGT(h, tableId, extension, &OnMgt, data);
        else if (tableId == 0xC8 || tableId == 0xC9) dvbpsi_atsc_AttachVCT(h, tableId, extension, &OnVct, data);
        else if (tableId == 0xCB) dvbpsi_atsc_AttachEIT(h, tableId, extension, &OnAtscEit, data);
        else if (tableId == 0xCC) dvbpsi_atsc_AttachETT(h, tableId, extension, &OnEtt, data);
        else if (tableId == 0xCD) dvbpsi_atsc_AttachSTT(h, tableId, extension, &OnStt, data);
    }

    std::vector<dvbpsi_t*> m_handles;
    std::vector<bool> m_pmtHandle;
    bool m_followPat = false;
};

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
