#include "app/DemoInput.h"

#include <algorithm>
#include <map>

#include "app/DemoTables.h"
#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"

namespace {

constexpr uint16_t kTransportStreamId = 0x0401;

std::vector<uint8_t> Pat(uint8_t version) {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, kTransportStreamId, version);
    pat.U16(0x0000).Pid(0x0010);  // network_PID
    pat.U16(0x0101).Pid(0x0100);
    pat.U16(0x0102).Pid(0x0200);
    pat.U16(0x0103).Pid(0x0300);
    return pat.Build();
}

std::vector<uint8_t> Pmt(uint16_t programNumber, uint16_t base, bool scrambled) {
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, programNumber, 0);
    pmt.Pid(base + 1);  // PCR_PID
    pmt.BeginLength(12, 0xF);
    if (scrambled)
        pmt.Descriptor(0x09, {0x0B, 0x00, 0xE0 | 0x07, 0x00});  // CA system 0x0B00, ECM PID 0x0700
    pmt.EndLength();
    // Video with its stream identifier and a maximum bit rate
    pmt.U8(0x02).Pid(base + 1).BeginLength(12, 0xF);
    pmt.Descriptor(0x02, {0x40});  // video_stream_descriptor
    pmt.Descriptor(0x0E, {0xC0, 0x3A, 0x98});  // maximum_bitrate 15000 x 50 bytes/s
    pmt.EndLength();
    // Audio in two languages
    pmt.U8(0x04).Pid(base + 2).BeginLength(12, 0xF);
    pmt.Descriptor(0x0A, {'e', 'n', 'g', 0x00, 'f', 'r', 'a', 0x03});
    pmt.EndLength();
    // Private data
    pmt.U8(0x06).Pid(base + 3).BeginLength(12, 0xF);
    pmt.Descriptor(0x52, {0x05});
    pmt.EndLength();
    return pmt.Build();
}

std::vector<uint8_t> Cat() {
    CSectionBuilder cat = CSectionBuilder::Long(0x01, 0xFFFF, 0);
    cat.Descriptor(0x09, {0x0B, 0x00, 0xE0 | 0x06, 0x00, 0x01, 0x02});  // EMM PID 0x0600
    cat.Descriptor(0x09, {0x01, 0x00, 0xE0 | 0x06, 0x10});              // EMM PID 0x0610
    return cat.Build();
}

}  // namespace

std::vector<uint8_t> BuildDemoSections() {
    // A repeat of the PAT and a new version of it show the version tracking at work.
    return Concatenate({Pat(0), Cat(), Pmt(0x0101, 0x0100, false), Pmt(0x0102, 0x0200, true),
                        Pat(0), Pmt(0x0103, 0x0300, false), Pat(1), Pmt(0x0101, 0x0100, false)});
}

namespace {

using namespace demo_input;

constexpr size_t kPacket = 188;
constexpr uint16_t kNullPid = 0x1FFF;

// Packets of one PID for one repetition, back to back.
struct SQueue {
    uint16_t pid;
    std::vector<uint8_t> packets;
    size_t Count() const { return packets.size() / kPacket; }
};

class CMultiplex {
public:
    CTsPacketiser& Packetiser(uint16_t pid) { return m_packetisers.try_emplace(pid, pid).first->second; }

    SQueue SectionQueue(uint16_t pid, const Sections& sections) {
        SQueue q{pid, {}};
        Packetiser(pid).AddSections(sections, q.packets);
        return q;
    }

private:
    std::map<uint16_t, CTsPacketiser> m_packetisers;
};

// A packet with an adaptation field that carries only the PCR. It has no payload, so it
// repeats the continuity_counter of the PID's packet before it.
void AddPcrPacket(std::vector<uint8_t>& out, CTsPacketiser& packetiser, uint64_t base) {
    const size_t at = out.size();
    out.resize(at + kPacket, 0xFF);
    uint8_t* p = out.data() + at;
    const uint16_t pid = packetiser.GetPid();
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>(pid >> 8);
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(0x20 | ((packetiser.GetContinuityCounter() + 15) & 0x0F));
    p[4] = 183;   // adaptation_field_length
    p[5] = 0x10;  // PCR_flag
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E);  // extension 0
    p[11] = 0x00;
}

std::vector<uint8_t> PtsField(uint64_t pts) {
    return {static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
            static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
            static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
}

// An access unit of the stream: the start of its header, then filler bytes that never
// form a start code.
std::vector<uint8_t> AccessUnit(const SStream& s, int frame, size_t size) {
    std::vector<uint8_t> unit;
    switch (s.streamType) {
    case 0x02:  // a sequence header before the first picture, picture start codes after
        unit = frame == 0 ? std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81}
                          : std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00, 0x00, 0x57, 0xFF, 0xF8};
        break;
    case 0x1B:  // an access unit delimiter
        unit = {0x00, 0x00, 0x00, 0x01, 0x09, static_cast<uint8_t>(frame == 0 ? 0x10 : 0x30)};
        break;
    case 0x03:
    case 0x04:  // a layer II frame header: 192 kbit/s, 48 kHz, stereo
        unit = {0xFF, 0xFD, 0xA4, 0x00};
        break;
    default:    // AC-3 sync frame: 48 kHz, 192 or 384 kbit/s
        unit = {0x0B, 0x77, 0x00, 0x00, static_cast<uint8_t>(size >= 1536 ? 0x1C : 0x14), 0x40};
        break;
    }
    for (size_t n = unit.size(); n < size; ++n)
        unit.push_back(static_cast<uint8_t>(0x10 + (n * 37 + s.pid + static_cast<size_t>(frame) * 11) % 0xE0));
    return unit;
}

// Interleaves the queues so that each one's packets are spread evenly over the repetition;
// the order within a queue is kept.
void Interleave(const std::vector<SQueue>& queues, std::vector<uint8_t>& out) {
    struct SSlot {
        uint64_t numerator, denominator;  // the packet's place in the repetition: (2i + 1) / 2n
        size_t queue, index;
    };
    std::vector<SSlot> slots;
    for (size_t q = 0; q < queues.size(); ++q)
        for (size_t i = 0; i < queues[q].Count(); ++i) slots.push_back({2 * i + 1, 2 * queues[q].Count(), q, i});
    std::stable_sort(slots.begin(), slots.end(), [](const SSlot& a, const SSlot& b) {
        return a.numerator * b.denominator < b.numerator * a.denominator;
    });
    for (const SSlot& slot : slots) {
        const auto begin = queues[slot.queue].packets.begin() + static_cast<std::ptrdiff_t>(slot.index * kPacket);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(kPacket));
    }
}

}  // namespace

std::vector<uint8_t> BuildDemoTransportStream() {
    CMultiplex mux;
    std::vector<uint8_t> stream;
    const Sections pmts = Pmts();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int64_t now = kFirstCycleTime + cycle;
        std::vector<SQueue> queues;
        // Each repetition opens with the tables that the others are found by.
        const std::vector<SAtscPid> atsc = AtscTables(now, cycle % 4 == 1);
        for (const SQueue& q : {mux.SectionQueue(0x0000, {demo_input::Pat()}),
                                mux.SectionQueue(0x0001, {demo_input::Cat()}),
                                mux.SectionQueue(atsc.front().pid, atsc.front().sections)})
            stream.insert(stream.end(), q.packets.begin(), q.packets.end());

        for (size_t n = 0; n < Programmes().size(); ++n)
            queues.push_back(mux.SectionQueue(Programmes()[n].pmtPid, {pmts[n]}));
        if (cycle % 3 == 0) queues.push_back(mux.SectionQueue(0x0010, Nit()));
        Sections sdtBat = Sdt();
        if (cycle % 3 == 1)
            for (Section& s : Bat()) sdtBat.push_back(std::move(s));
        queues.push_back(mux.SectionQueue(0x0011, sdtBat));
        Sections eit = EitPresentFollowing(now);
        if (cycle % 2 == 0)
            for (Section& s : EitSchedule()) eit.push_back(std::move(s));
        queues.push_back(mux.SectionQueue(0x0012, eit));
        queues.push_back(mux.SectionQueue(0x0014, {Tdt(now), Tot(now)}));
        for (uint16_t pid : {kEmmPid, kSecondEmmPid}) queues.push_back(mux.SectionQueue(pid, {Emm(pid, cycle)}));
        for (uint16_t pid : {kEcmPid, kSecondEcmPid}) queues.push_back(mux.SectionQueue(pid, {Ecm(pid, cycle)}));
        for (size_t n = 1; n < atsc.size(); ++n)
            if (!atsc[n].texts || cycle % 2 == 1) queues.push_back(mux.SectionQueue(atsc[n].pid, atsc[n].sections));

        // Video and audio: three pictures and two audio frames a repetition, the PCR ahead.
        const uint64_t clock = 900000 + static_cast<uint64_t>(cycle) * 90000;
        for (const SProgramme& p : Programmes())
            for (const SStream& s : p.streams) {
                if (s.pesStreamId == 0) continue;
                SQueue q{s.pid, {}};
                CTsPacketiser& packetiser = mux.Packetiser(s.pid);
                if (s.pid == p.pcrPid) AddPcrPacket(q.packets, packetiser, clock);
                const bool video = s.pesStreamId == 0xE0;
                const int frames = video ? 3 : 2;
                const uint64_t period = video ? 3600 : s.pesStreamId == 0xBD ? 2880 : 2160;
                for (int f = 0; f < frames; ++f) {
                    const size_t size = video && f == 0 ? 3u * s.pesSize : s.pesSize;
                    const uint64_t pts = clock + 27000 + static_cast<uint64_t>(f) * period;
                    std::vector<uint8_t> pes =
                        BuildPesPacket(s.pesStreamId, AccessUnit(s, f, size), PtsField(pts), !video);
                    pes[7] = 0x80;  // PTS only
                    packetiser.AddPes(pes, q.packets);
                }
                queues.push_back(std::move(q));
            }

        // Null packets fill about one packet in twenty.
        size_t count = 0;
        for (const SQueue& q : queues) count += q.Count();
        SQueue nulls{kNullPid, {}};
        for (size_t n = 0; n < count / 20; ++n) {
            const size_t at = nulls.packets.size();
            nulls.packets.resize(at + kPacket, 0xFF);
            nulls.packets[at] = 0x47;
            nulls.packets[at + 1] = 0x1F;
            nulls.packets[at + 2] = 0xFF;
            nulls.packets[at + 3] = 0x10;
        }
        queues.push_back(std::move(nulls));
        Interleave(queues, stream);
    }
    return stream;
}
