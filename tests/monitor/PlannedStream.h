/*
 * The stream is built once, in the constructor: a list of periodic events fills a queue, and each
 * packet slot takes one packet from the queue or becomes a null packet. Slot number and time are
 * tied together, so a fault can be placed by time. Faults are then made by overwriting packets in
 * place, which keeps the length and the time of the other packets unchanged. Blanking leaves the
 * later continuity counters alone, so it looks like packet loss, whereas inserting a section
 * renumbers them.
 */
#pragma once
// A clean DVB multiplex built in the test, at 2000 packets a second with exact PCRs, whose
// tables come at the intervals of a plan; and the means to put faults at known places.

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/runtime/TsPacketiser.h"
#include "platform/runtime/TsPackets.h"
#include "sections/SectionBuilder.h"

namespace planned {

inline constexpr double kRate = 2000;  // packets a second
// Has to change together with kRate, because PcrAt multiplies it by the packet index.
inline constexpr uint64_t kTicksPerPacket = 13500;  // 27 MHz / kRate
inline constexpr uint16_t kVideo = 0x0100;
inline constexpr uint16_t kAudio = 0x0101;
inline constexpr uint16_t kPmtPid = 0x1000;
inline constexpr uint16_t kStrayPid = 0x0200;

// Seconds between two of each (0: none).
struct SPlan {
    // Determines the packet count: 12 seconds make 24000 packets.
    double seconds = 12;
    double pat = 0.1, pmt = 0.1, cat = 1, nit = 1, sdt = 0.5, eit = 1, tdt = 5, tot = 5;
    double nitOther = 1, sdtOther = 1, eitOther = 1, bat = 1, schedule = 1, rst = 0;
    double pcr = 0.04, audio = 0.04;
    // Also sets the last section number in section 0, so the sub-table stays complete without
    // section 1.
    bool eitFollowing = true;  // section 1 of the present/following sub-tables
    // Marks the audio packets as scrambled in their header; the payload stays as it is.
    bool scrambleAudio = false;
    double stray = 0;          // packets of a PID that no PMT names
};

// The programme's PMT: AVC video (the PCR PID) and, when asked, MPEG audio.
inline std::vector<uint8_t> PmtSection(uint8_t version, bool audio) {
    // The first PID is the PCR PID, followed by an empty descriptor loop. Each stream is its type,
    // its PID and another empty loop.
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, 1, version);
    pmt.Pid(kVideo).BeginLength().EndLength().U8(0x1B).Pid(kVideo).BeginLength().EndLength();
    if (audio) pmt.U8(0x03).Pid(kAudio).BeginLength().EndLength();
    return pmt.Build();
}

inline double TimeOfPacket(size_t index) { return static_cast<double>(index) / kRate; }

// The lambdas in m_events hold this and references into m_packetisers, but they run only during
// Build, within the constructor. After that the object is in effect its byte vector, which the
// methods below read and overwrite.
class CStream {
public:
    explicit CStream(const SPlan& plan) : m_plan(plan) { Build(); }
    // Can be changed, so a test may also damage bytes directly. Pointers obtained from Packet
    // become invalid if the vector is resized.
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    size_t Packets() const { return m_bytes.size() / kTsPacketSize; }
    uint8_t* Packet(size_t index) { return m_bytes.data() + index * kTsPacketSize; }
    uint16_t PidOf(size_t index) const {
        const uint8_t* p = m_bytes.data() + index * kTsPacketSize;
        return static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    }
    // The packets of the PID between the two times, in order.
    std::vector<size_t> PacketsOf(uint16_t pid, double from = 0, double to = 1e9) const {
        // The start time is included and the end time is not. From 3.0 the search begins at packet
        // 6000, so element 0 is the first packet of the PID at or after that time.
        std::vector<size_t> found;
        for (size_t i = 0; i < Packets(); ++i)
            if (PidOf(i) == pid && TimeOfPacket(i) >= from && TimeOfPacket(i) < to) found.push_back(i);
        return found;
    }
    // Makes the packet a null packet: it is gone from its PID.
    void Blank(size_t index) {
        // PID 0x1FFF, payload only, counter 0. Setting byte 1 as a whole also clears the flag for
        // a starting section, so PacketsOfTable no longer finds the packet. The old payload
        // remains behind the header.
        uint8_t* p = Packet(index);
        p[1] = 0x1F;
        p[2] = 0xFF;
        p[3] = 0x10;
    }
    void BlankAll(uint16_t pid, double from, double to = 1e9) {
        for (size_t i : PacketsOf(pid, from, to)) Blank(i);
    }
    // The first null packet after `index`.
    size_t NullAfter(size_t index) const {
        // Returns Packets(), one past the last index, when no null packet follows.
        for (size_t i = index + 1; i < Packets(); ++i)
            if (PidOf(i) == kTsNullPid) return i;
        return Packets();
    }
    // Sets the 42-bit PCR of a packet that carries one.
    void SetPcr(size_t index, uint64_t pcr) {
        uint8_t* p = Packet(index);
        // The base counts at 90 kHz and the extension holds the remaining 27 MHz ticks, 0 to 299.
        // Packet 1 has 13500 ticks, so base 45 and extension 0: byte 9 becomes 22 and byte 10
        // becomes 0xFE, which is the lowest base bit, six reserved ones and the top bit of the
        // extension. Bytes 6 to 11 are overwritten without a look at the flags, so the packet must
        // have room for a PCR there.
        const uint64_t base = pcr / 300, extension = pcr % 300;
        p[6] = static_cast<uint8_t>(base >> 25);
        p[7] = static_cast<uint8_t>(base >> 17);
        p[8] = static_cast<uint8_t>(base >> 9);
        p[9] = static_cast<uint8_t>(base >> 1);
        p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8));
        p[11] = static_cast<uint8_t>(extension);
    }
    static uint64_t PcrAt(size_t index) { return index * kTicksPerPacket; }
    // The packets whose section starts with this table_id (a section at the start of the payload).
    std::vector<size_t> PacketsOfTable(uint16_t pid, uint8_t tableId, double from = 0, double to = 1e9) const {
        std::vector<size_t> found;
        for (size_t i : PacketsOf(pid, from, to)) {
            const uint8_t* p = m_bytes.data() + i * kTsPacketSize;
            // Needs the start flag, a pointer field of 0 and the table_id right after it. This
            // assumes a packet without an adaptation field, which is how the table packets here
            // are laid out.
            if ((p[1] & 0x40) != 0 && p[4] == 0 && p[5] == tableId) found.push_back(i);
        }
        return found;
    }
    void BlankTable(uint16_t pid, uint8_t tableId, double from, double to = 1e9) {
        for (size_t i : PacketsOfTable(pid, tableId, from, to)) Blank(i);
    }
    // Puts a one-packet section in the place of the packet, with its PID and counter.
    void ReplaceSection(size_t index, const std::vector<uint8_t>& section) {
        const uint8_t* p = Packet(index);
        // PID and counter are read from the old packet before it is overwritten, so continuity is
        // kept. One packet is copied back: with 4 header bytes and the pointer field there is room
        // for 183 bytes of section.
        CTsPacketiser packetiser(static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]), p[3] & 0x0F);
        std::vector<uint8_t> out;
        packetiser.AddSection(section, out);
        std::memcpy(Packet(index), out.data(), kTsPacketSize);
    }
    // Puts a one-packet section on the packet's PID in the first null packet after it, the
    // counters of the PID's later packets moved on by one. The index of the new packet.
    size_t InsertSectionAfter(size_t index, const std::vector<uint8_t>& section) {
        // A null packet has to follow the index, and no other packet of the same PID may lie
        // between the two, because the new counter is derived from the packet at index.
        const uint16_t pid = PidOf(index);
        const size_t slot = NullAfter(index);
        // The copy brings PID and counter into the slot, where ReplaceSection keeps them. The
        // counter is then raised by one: after a packet with 5 the new one gets 6, and the
        // following packet, which had 6, moves to 7. After 15 comes 0.
        std::memcpy(Packet(slot), Packet(index), kTsPacketSize);
        ReplaceSection(slot, section);
        uint8_t* p = Packet(slot);
        p[3] = static_cast<uint8_t>((p[3] & 0xF0) | ((p[3] + 1) & 0x0F));
        for (size_t i = slot + 1; i < Packets(); ++i)
            if (PidOf(i) == pid) {
                uint8_t* q = Packet(i);
                q[3] = static_cast<uint8_t>((q[3] & 0xF0) | ((q[3] + 1) & 0x0F));
            }
        return slot;
    }

private:
    // Times are in seconds from the start of the stream. The period must be positive, or the loop
    // in Build would not get past the event; the places that add events check this.
    struct SEvent {
        double period;
        double next;
        std::function<void()> emit;
    };

    void Queue(const std::vector<uint8_t>& packets) {
        // Splits the bytes into whole packets; a remainder shorter than a packet would be ignored.
        for (size_t at = 0; at + kTsPacketSize <= packets.size(); at += kTsPacketSize)
            m_queue.emplace_back(packets.begin() + static_cast<std::ptrdiff_t>(at),
                                 packets.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
    }
    void Table(double period, double phase, uint16_t pid, std::vector<uint8_t> section) {
        if (period <= 0) return;
        // One packetiser per PID, created on first use, so that tables sharing a PID, such as SDT
        // and BAT, also share one run of continuity counters. The lambda may keep the reference
        // because a std::map does not move its elements when others are added.
        auto& packetiser = m_packetisers.try_emplace(pid, pid).first->second;
        m_events.push_back({period, phase, [this, &packetiser, section] {
                                std::vector<uint8_t> out;
                                packetiser.AddSection(section, out);
                                Queue(out);
                            }});
    }
    std::vector<uint8_t> PesPacket(uint16_t pid, uint8_t streamId, bool pcr) {
        std::vector<uint8_t> p(kTsPacketSize, 0xFF);
        p[0] = kTsSyncByte;
        p[1] = static_cast<uint8_t>(0x40 | (pid >> 8));
        p[2] = static_cast<uint8_t>(pid);
        // This counter is separate from those of the packetisers, so a PID must be fed either by
        // Table or by hand-built packets, not by both.
        uint8_t& cc = m_cc[pid];
        size_t at = 4;
        if (pcr) {
            p[3] = static_cast<uint8_t>(0x30 | cc);
            // The adaptation field takes 7 bytes after its length: one for the flags and six for
            // the PCR. The payload therefore begins at 12.
            p[4] = 7;
            p[5] = 0x10;  // the PCR is written when the packet takes its place
            at = 12;
        } else {
            p[3] = static_cast<uint8_t>(0x10 | cc);
        }
        cc = static_cast<uint8_t>((cc + 1) & 0x0F);
        // A PES header of unspecified length with a PTS of 0. The time stamp is the same in each
        // packet and does not follow the PCR.
        const uint8_t header[] = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
        std::memcpy(p.data() + at, header, sizeof header);
        if (m_plan.scrambleAudio && pid == kAudio) p[3] |= 0x80;
        return p;
    }

    void Build() {
        const SPlan& plan = m_plan;
        // The second argument is the time of the first issue. The phases differ from table to
        // table, which spreads them over the slots: the PAT is first due in packet 2 and the PMT
        // in packet 6.
        Table(plan.pat, 0.001, 0x0000, CSectionBuilder::Long(0x00, 1).U16(1).Pid(kPmtPid).Build());
        Table(plan.pmt, 0.003, kPmtPid, PmtSection(0, true));
        Table(plan.cat, 0.005, 0x0001,
              CSectionBuilder::Long(0x01, 0xFFFF).Descriptor(0x09, {0x01, 0x00, 0xE1, 0x23}).Build());
        // Both descriptor loops are empty. The BAT has the same layout, so it is built with this
        // lambda too.
        auto nit = [](uint8_t tableId, uint16_t network) {
            return CSectionBuilder::Long(tableId, network).BeginLength().EndLength().BeginLength().EndLength().Build();
        };
        Table(plan.nit, 0.107, 0x0010, nit(0x40, 0x1234));
        Table(plan.nitOther, 0.157, 0x0010, nit(0x41, 0x5678));
        auto sdt = [](uint8_t tableId, uint16_t stream) {
            return CSectionBuilder::Long(tableId, stream).U16(0x0022).U8(0xFF).U16(1).U8(0xFD).U16(0x8000).Build();
        };
        Table(plan.sdt, 0.211, 0x0011, sdt(0x42, 1));
        Table(plan.sdtOther, 0.261, 0x0011, sdt(0x46, 2));
        Table(plan.bat, 0.311, 0x0011, nit(0x4A, 7));
        // An EIT without events. The header ends with the last section of the segment and the last
        // table_id, here the table's own.
        auto eit = [](uint8_t tableId, uint16_t service, uint8_t section, uint8_t last) {
            return CSectionBuilder::Long(tableId, service, 0, section, last).U16(1).U16(0x0022).U8(last).U8(tableId).Build();
        };
        // Keeps the announced last section in step with the sections that are really sent.
        const uint8_t lastPf = plan.eitFollowing ? 1 : 0;
        Table(plan.eit, 0.35, 0x0012, eit(0x4E, 1, 0, lastPf));
        if (plan.eitFollowing) Table(plan.eit, 0.45, 0x0012, eit(0x4E, 1, 1, 1));
        Table(plan.eitOther, 0.37, 0x0012, eit(0x4F, 9, 0, 1));
        Table(plan.eitOther, 0.47, 0x0012, eit(0x4F, 9, 1, 1));
        Table(plan.schedule, 0.39, 0x0012, eit(0x50, 1, 0, 0));
        // Date and time are constants, so repeated TDTs and TOTs give the same time however long
        // the stream is.
        Table(plan.tdt, 0.6, 0x0014, CSectionBuilder::Short(0x70).Bytes({0xE6, 0x40, 0x12, 0x00, 0x00}).Build());
        Table(plan.tot, 0.7, 0x0014,
              CSectionBuilder::Short(0x73, true).Bytes({0xE6, 0x40, 0x12, 0x00, 0x00}).BeginLength().EndLength().Build());
        Table(plan.rst, 0.8, 0x0013, CSectionBuilder::Short(0x71).Build());
        if (plan.pcr > 0)
            m_events.push_back({plan.pcr, 0.0, [this] {
                                    // Goes to the front of the queue, ahead of tables still
                                    // waiting, so it takes the slot in which it became due and the
                                    // PCR intervals stay exact.
                                    m_queue.push_front(PesPacket(kVideo, 0xE0, true));
                                    m_pcrPending = true;
                                }});
        if (plan.audio > 0)
            m_events.push_back({plan.audio, 0.02, [this] { Queue(PesPacket(kAudio, 0xC0, false)); }});
        if (plan.stray > 0)
            m_events.push_back({plan.stray, 0.03, [this] {
                                    // Filled by hand with a payload of 0xFF and no start flag; it
                                    // has a PID and a valid counter but no content.
                                    std::vector<uint8_t> p(kTsPacketSize, 0xFF);
                                    uint8_t& cc = m_cc[kStrayPid];
                                    p[0] = kTsSyncByte;
                                    p[1] = static_cast<uint8_t>(kStrayPid >> 8);
                                    p[2] = static_cast<uint8_t>(kStrayPid);
                                    p[3] = static_cast<uint8_t>(0x10 | cc);
                                    cc = static_cast<uint8_t>((cc + 1) & 0x0F);
                                    Queue(p);
                                }});

        const size_t packets = static_cast<size_t>(plan.seconds * kRate);
        m_bytes.reserve(packets * kTsPacketSize);
        for (size_t slot = 0; slot < packets; ++slot) {
            const double now = TimeOfPacket(slot);
            // An event is issued once for each period that has passed, so a period shorter than
            // the half millisecond of a slot gives several packets at once. What does not fit
            // waits in the queue for later slots.
            for (SEvent& event : m_events)
                while (now >= event.next) {
                    event.emit();
                    event.next += event.period;
                }
            std::vector<uint8_t> packet;
            // With nothing waiting, a null packet keeps the rate constant. These packets are also
            // the room that InsertSectionAfter needs.
            if (m_queue.empty()) {
                packet.assign(kTsPacketSize, 0xFF);
                packet[0] = kTsSyncByte;
                packet[1] = 0x1F;
                packet[2] = 0xFF;
                packet[3] = 0x10;
            } else {
                packet = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_bytes.insert(m_bytes.end(), packet.begin(), packet.end());
            CTsPacket view(m_bytes.data() + slot * kTsPacketSize);
            // The PCR can be written only now, since its value depends on the slot the packet
            // finally got. Bit 0x10 of byte 5 is the flag that a PCR is present.
            if (view.GetPid() == kVideo && view.HasAdaptationField() && (view.Data()[5] & 0x10) != 0)
                SetPcr(slot, PcrAt(slot));
        }
    }

    SPlan m_plan;
    std::vector<uint8_t> m_bytes;
    std::vector<SEvent> m_events;
    std::deque<std::vector<uint8_t>> m_queue;
    std::map<uint16_t, CTsPacketiser> m_packetisers;
    // The next counter value for each PID whose packets are built by hand; a new PID starts at 0.
    std::map<uint16_t, uint8_t> m_cc;
    bool m_pcrPending = false;
};

}  // namespace planned
