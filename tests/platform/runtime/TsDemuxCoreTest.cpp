/*
 * Feeds transport stream packets to CTsDemuxCore and compares what its sink receives, byte for
 * byte, with the sections or PES payloads that went in. The packets come from CTsPacketiser, are
 * built by hand, or are read from a capture through CTsPacketScanner; helpers then drop, repeat or
 * damage some of them. CRecorder is the sink: the core calls it while a packet is being pushed,
 * and a hook in it lets a test remap PIDs in the middle of a delivery. A PID has to be mapped
 * before its packets are pushed, and the core's counters tell why a section was dropped.
 */
#include "platform/runtime/TsDemuxCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/TsPacketiser.h"
#include "platform/runtime/TsPackets.h"
#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"
#include "tests/support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaulted comparison covers PID and bytes, so two whole runs can be compared as vectors,
// order included.
struct SReceived {
    uint16_t pid;
    Bytes bytes;
    bool operator==(const SReceived&) const = default;
};

class CRecorder final : public ITsDemuxSink {
public:
    // Runs first on every section, before the recorder copies its bytes.
    std::function<void(uint16_t pid, size_t index)> onSection;
    std::vector<SReceived> sections;
    std::vector<Bytes> pes;  // one entry per PES packet: its payload, as delivered

    void OnSection(uint16_t pid, const uint8_t* section, size_t length) override {
        // The index is the place this section will take in `sections`. The copy on the next line
        // reads the core's memory after the hook has run, so a buffer that was freed or reused by
        // a remap inside the hook would show up as wrong bytes.
        if (onSection) onSection(pid, sections.size());
        sections.push_back({pid, Bytes(section, section + length)});
    }
    void OnPesPayload(uint16_t, const uint8_t* data, size_t length, bool pesStart) override {
        // A payload that arrives without a start also needs an entry while the list is empty,
        // since back() of an empty vector is undefined.
        if (pesStart || pes.empty()) pes.emplace_back();
        pes.back().insert(pes.back().end(), data, data + length);
    }

    std::vector<Bytes> SectionsOf(uint16_t pid) const {
        std::vector<Bytes> out;
        for (const auto& s : sections)
            if (s.pid == pid) out.push_back(s.bytes);
        return out;
    }
};

// A long section of exactly `total` bytes (at least 12), its body a pattern of `fill`.
Bytes Section(size_t total, uint8_t fill = 0x5A, uint8_t tableId = 0x42) {
    // A long section has 8 header bytes and a 4-byte CRC around its body, so a total of 40 gives a
    // body of 28. A total below 12 would wrap around to a huge size.
    Bytes body(total - 12);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(fill + i * 7);
    return CSectionBuilder::Long(tableId, static_cast<uint16_t>(total)).Bytes(body).Build();
}

std::vector<Bytes> Sections(std::initializer_list<size_t> sizes) {
    std::vector<Bytes> out;
    // The fill differs from section to section, so that equal sizes, such as the two of 4096,
    // still give different bodies and a swapped or repeated section is noticed.
    uint8_t fill = 1;
    for (size_t size : sizes) out.push_back(Section(size, fill++));
    return out;
}

// With packing, a section may start in the packet in which the one before it ends; without it,
// each section starts in a packet of its own.
Bytes Packetise(uint16_t pid, const std::vector<Bytes>& sections, bool pack = true) {
    CTsPacketiser packetiser(pid);
    packetiser.SetPacking(pack);
    Bytes out;
    packetiser.AddSections(sections, out);
    return out;
}

void PushAll(CTsDemuxCore& core, const Bytes& packets) {
    // A rest shorter than a packet at the end is left out, so the core is never handed a pointer
    // to fewer than 188 bytes.
    for (size_t at = 0; at + kTsPacketSize <= packets.size(); at += kTsPacketSize) core.PushPacket(packets.data() + at);
}

uint8_t* PacketAt(Bytes& packets, size_t index) { return packets.data() + index * kTsPacketSize; }

// Takes the packets by value, so the caller's stream stays whole for the next case.
Bytes WithoutPacket(Bytes packets, size_t index) {
    auto at = packets.begin() + static_cast<std::ptrdiff_t>(index * kTsPacketSize);
    packets.erase(at, at + kTsPacketSize);
    return packets;
}

Bytes WithCopies(Bytes packets, size_t index, int copies) {
    // The packet is copied out first, because inserting a vector's own range into itself is not
    // allowed.
    Bytes packet(PacketAt(packets, index), PacketAt(packets, index) + kTsPacketSize);
    auto at = packets.begin() + static_cast<std::ptrdiff_t>((index + 1) * kTsPacketSize);
    // The insertion may move the storage, so the position is taken anew from each insert.
    for (int i = 0; i < copies; ++i) at = packets.insert(at, packet.begin(), packet.end());
    return packets;
}

// One packet built by hand: `adaptation` < 0 for none, else adaptation_field_length.
Bytes Packet(uint16_t pid, bool unitStart, uint8_t cc, int adaptation, const Bytes& payload, bool withPayload = true) {
    // Bytes that the payload does not reach stay 0xFF, which a section parser reads as stuffing.
    Bytes p(kTsPacketSize, 0xFF);
    p[0] = kTsSyncByte;
    // Bit 0x40 is payload_unit_start_indicator; the five low bits take the top of the 13-bit PID.
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    // Bit 0x20 announces an adaptation field and 0x10 a payload; the continuity counter shares the
    // byte in its low four bits.
    uint8_t control = static_cast<uint8_t>((adaptation >= 0 ? 0x20 : 0) | (withPayload ? 0x10 : 0));
    p[3] = static_cast<uint8_t>(control | (cc & 0x0F));
    size_t at = 4;
    if (adaptation >= 0) {
        p[4] = static_cast<uint8_t>(adaptation);
        // The flags byte belongs to the field's length, so it exists only if the length is above
        // 0.
        if (adaptation > 0) p[5] = 0x00;
        // A length of 20 puts the payload at byte 25 and leaves 163 bytes for it; 183 reaches the
        // packet's end at 188 and leaves none.
        at = 5 + static_cast<size_t>(adaptation);
    }
    // Payload that does not fit is cut off without notice, so callers have to slice it to size.
    for (size_t i = 0; i < payload.size() && at + i < kTsPacketSize; ++i) p[at + i] = payload[i];
    return p;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Takes bytes `from` up to but not including `to`.
Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

constexpr uint16_t kPid = 0x0030;

}  // namespace

// A packet that starts a section has 184 payload bytes, one of them the pointer_field, so 183 are
// left for sections. A first section of 181 leaves 2 bytes for the next header and one of 182
// leaves 1. Both are fewer than the 3 bytes that contain section_length, so the core has to carry
// an unfinished header over to the next packet.
TEST(TsDemuxCoreTest, SectionsComeOutAsTheyWentIn) {
    struct SCase {
        const char* name;
        std::vector<Bytes> sections;
        bool pack;
    } cases[] = {
        {"several in one packet", Sections({20, 33, 50, 12, 70, 25}), true},
        {"header split after 2 bytes", Sections({181, 50, 60}), true},
        {"header split after 1 byte", Sections({182, 50}), true},
        {"next section in the last byte", Sections({183, 50}), true},
        {"spanning many packets", Sections({1000, 3000, 17}), true},
        {"largest sections", Sections({4096, 4096, 12}), true},
        {"one section per packet start", Sections({20, 33, 400, 4096}), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new core, so its counters start at zero and no partial section is
        // carried over.
        CRecorder rec;
        CTsDemuxCore core(&rec);
        core.MapPid(kPid, ETsPidMode::Psi);
        PushAll(core, Packetise(kPid, c.sections, c.pack));
        EXPECT_EQ(rec.SectionsOf(kPid), c.sections);
        EXPECT_EQ(core.GetCounters().sectionsDelivered, c.sections.size());
        EXPECT_EQ(core.GetCounters().SectionsDropped(), 0u);
    }
}

// The unmapped PID carries the same sections and comes first, so anything delivered from it would
// show in the total of 2.
TEST(TsDemuxCoreTest, OnlyMappedPidsAreReassembled) {
    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kPid, ETsPidMode::Psi);
    std::vector<Bytes> sections = Sections({300, 40});
    Bytes packets = Join({Packetise(0x0031, sections), Packetise(kPid, sections)});
    PushAll(core, packets);
    EXPECT_EQ(rec.SectionsOf(kPid), sections);
    EXPECT_EQ(rec.sections.size(), 2u);
    // The packets of unmapped PIDs are counted too.
    EXPECT_EQ(core.GetCounters().packets, packets.size() / kTsPacketSize);
    // PIDs have 13 bits, so 0x2000 is the first value out of range. The next line unmaps a PID
    // that was never mapped; both calls report false.
    EXPECT_FALSE(core.MapPid(0x2000, ETsPidMode::Psi));
    EXPECT_FALSE(core.UnmapPid(0x0031));
}

// Packet 0 held the first 183 bytes of the 300-byte section. The next packet therefore opens with
// the 117 left over, which the core has to step across by the pointer_field to find the first
// 40-byte section. Nothing counts as dropped, because the core had not begun the section whose
// tail it skips.
TEST(TsDemuxCoreTest, PointerFieldSkipsTheTailOfASectionCaughtHalfway) {
    std::vector<Bytes> sections = Sections({300, 40, 40});
    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kPid, ETsPidMode::Psi);
    PushAll(core, WithoutPacket(Packetise(kPid, sections), 0));
    EXPECT_EQ(rec.SectionsOf(kPid), std::vector<Bytes>(sections.begin() + 1, sections.end()));
    EXPECT_EQ(core.GetCounters().SectionsDropped(), 0u);
}

TEST(TsDemuxCoreTest, StuffingEndsThePacketsSections) {
    Bytes a = Section(30, 1);
    Bytes b = Section(40, 2);
    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kPid, ETsPidMode::Psi);
    // The 0xFF where a table_id is due means stuffing to the packet's end. Section b after it is
    // well formed, so a core that searched on would deliver it.
    PushAll(core, Packet(kPid, true, 0, -1, Join({{0x00}, a, {0xFF}, b})));
    EXPECT_EQ(rec.SectionsOf(kPid), std::vector<Bytes>{a});
}

TEST(TsDemuxCoreTest, AdaptationFieldsAroundThePayload) {
    Bytes s = Section(300, 3);
    // The first packet carries the pointer_field and 162 bytes of the section, and the third the
    // other 138, which makes 300.
    Bytes packets = Join({
        Packet(kPid, true, 0, 20, Join({{0x00}, Slice(s, 0, 162)})),  // 163 payload bytes after the field
        Packet(kPid, false, 0, 183, {}, false),                        // adaptation only: the counter stays
        Packet(kPid, false, 1, -1, Slice(s, 162, 300)),
    });
    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kPid, ETsPidMode::Psi);
    PushAll(core, packets);
    EXPECT_EQ(rec.SectionsOf(kPid), std::vector<Bytes>{s});
    // The middle packet repeats counter value 0, as it has no payload. Expecting it to count up
    // would report a gap here.
    EXPECT_EQ(core.GetCounters().continuityGaps, 0u);
}

TEST(TsDemuxCoreTest, DamageDropsOnlyThePartialSection) {
    // Each 400-byte section takes three packets of its own: 0-2, 3-5, 6-8.
    std::vector<Bytes> sections = Sections({400, 400, 400});
    // Unpacked, so that damage to one packet touches one section: 400 bytes fill 183 + 184 + 33.
    // Packet 3 starts the second section and packet 4 is its middle.
    const Bytes clean = Packetise(kPid, sections, false);
    // Sets transport_error_indicator.
    auto tei = [](Bytes p, size_t i) { PacketAt(p, i)[1] |= 0x80; return p; };
    auto badAdaptation = [](Bytes p, size_t i) {
        // The payload bit stays set, and with a payload the field can be at most 182 long: 4
        // header bytes, the length byte and 183 already make 188.
        PacketAt(p, i)[3] |= 0x20;
        PacketAt(p, i)[4] = 183;
        return p;
    };
    struct SCase {
        const char* name;
        Bytes packets;
        // The one counter that the case's damage may raise.
        uint64_t STsDemuxCounters::*counter;
        // An error on the unit start loses the second section as well but counts 0, since no part
        // of it had been collected. One repeat of a packet is legal and ignored; a second repeat
        // breaks continuity, so the partial section goes.
        uint64_t dropped;
        std::vector<Bytes> expected;
    } cases[] = {
        {"continuity gap", WithoutPacket(clean, 4), &STsDemuxCounters::sectionsDroppedGap, 1, {sections[0], sections[2]}},
        {"error packet", tei(clean, 4), &STsDemuxCounters::sectionsDroppedError, 1, {sections[0], sections[2]}},
        {"error on the unit start", tei(clean, 3), &STsDemuxCounters::sectionsDroppedError, 0, {sections[0], sections[2]}},
        {"impossible adaptation field", badAdaptation(clean, 4), &STsDemuxCounters::sectionsDroppedError, 1,
         {sections[0], sections[2]}},
        {"packet sent twice", WithCopies(clean, 4, 1), &STsDemuxCounters::sectionsDroppedGap, 0, sections},
        {"packet sent three times", WithCopies(clean, 4, 2), &STsDemuxCounters::sectionsDroppedGap, 1,
         {sections[0], sections[2]}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecorder rec;
        CTsDemuxCore core(&rec);
        core.MapPid(kPid, ETsPidMode::Psi);
        PushAll(core, c.packets);
        EXPECT_EQ(rec.SectionsOf(kPid), c.expected);
        EXPECT_EQ(core.GetCounters().*c.counter, c.dropped);
        // The total equals the single counter, so no drop was booked under another reason as well.
        EXPECT_EQ(core.GetCounters().SectionsDropped(), c.dropped);
    }
}

TEST(TsDemuxCoreTest, ASectionLongerThanItsBytesIsDropped) {
    // Really 400 bytes long, but the header claims 600 + 3. Its three packets carry at most 183 +
    // 184 + 184 = 551, so the next unit start arrives while the core still waits for more.
    Bytes shortOfBytes = CSectionBuilder::Long(0x42, 1).Bytes(Bytes(388, 0x11)).ForceSectionLength(600).Build();
    // One above the largest section_length of 4093, so the header alone is enough to refuse it.
    Bytes tooLong = CSectionBuilder::Long(0x42, 1).Bytes(Bytes(388, 0x11)).ForceSectionLength(4094).Build();
    Bytes a = Section(400, 1);
    Bytes c = Section(400, 3);
    struct SCase {
        const char* name;
        Bytes damaged;
        uint64_t STsDemuxCounters::*counter;
    } cases[] = {
        {"section_length runs past the next unit start", shortOfBytes, &STsDemuxCounters::sectionsDroppedOverrun},
        {"section_length beyond 4093", tooLong, &STsDemuxCounters::sectionsDroppedInvalid},
    };
    for (const SCase& x : cases) {
        SCOPED_TRACE(x.name);
        CRecorder rec;
        CTsDemuxCore core(&rec);
        core.MapPid(kPid, ETsPidMode::Psi);
        // The sound sections on both sides must arrive, which shows that the core finds its place
        // again at the next unit start.
        PushAll(core, Packetise(kPid, {a, x.damaged, c}, false));
        EXPECT_EQ(rec.SectionsOf(kPid), (std::vector<Bytes>{a, c}));
        EXPECT_EQ(core.GetCounters().*x.counter, 1u);
        EXPECT_EQ(core.GetCounters().SectionsDropped(), 1u);
    }
}

TEST(TsDemuxCoreTest, TheSinkMayUnmapTheDeliveringPid) {
    std::vector<Bytes> sections = Sections({30, 30, 30, 500, 30});
    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kPid, ETsPidMode::Psi);
    // The first packet holds three complete 30-byte sections. After the hook unmaps the PID during
    // the first, the other two must not come out, though their bytes are already there.
    rec.onSection = [&](uint16_t pid, size_t) { core.UnmapPid(pid); };
    PushAll(core, Packetise(kPid, sections));
    EXPECT_EQ(rec.SectionsOf(kPid), std::vector<Bytes>{sections[0]});
    EXPECT_EQ(core.GetPidMode(kPid), ETsPidMode::None);
}

TEST(TsDemuxCoreTest, TheSinkMayUnmapAndMapTheDeliveringPidAgain) {
    // Several sections in one packet, and sections that span packets.
    std::vector<Bytes> sections = Sections({30, 30, 30, 500, 30, 250, 250, 40});
    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kPid, ETsPidMode::Psi);
    // The PID is mapped again before the hook returns, so the core must go on with the rest of the
    // same packet. All eight sections arrive, including those whose beginning follows a remap in
    // the same packet.
    rec.onSection = [&](uint16_t pid, size_t) {
        core.UnmapPid(pid);
        core.MapPid(pid, ETsPidMode::Psi);
    };
    PushAll(core, Packetise(kPid, sections));
    EXPECT_EQ(rec.SectionsOf(kPid), sections);
}

TEST(TsDemuxCoreTest, RemappingInsideADeliveryLeavesOtherPidsWhole) {
    const uint16_t kA = 0x0100;
    const uint16_t kB = 0x0101;
    std::vector<Bytes> a;
    std::vector<Bytes> b;
    for (int i = 0; i < 10; ++i) {
        // The fills of the two PIDs lie apart, 0 to 9 against 0x80 to 0x89, so bytes that strayed
        // from one PID's buffer into the other's would be seen.
        a.push_back(Section(250, static_cast<uint8_t>(i)));
        b.push_back(Section(300, static_cast<uint8_t>(0x80 + i)));
    }
    Bytes pa = Packetise(kA, a);
    Bytes pb = Packetise(kB, b);
    // The two PIDs' packets alternate.
    Bytes packets;
    // The rounds go up to the longer stream; the shorter one just drops out once its packets are
    // used up.
    for (size_t i = 0; i * kTsPacketSize < std::max(pa.size(), pb.size()); ++i)
        for (const Bytes* p : {&pa, &pb})
            if ((i + 1) * kTsPacketSize <= p->size())
                packets.insert(packets.end(), p->begin() + static_cast<std::ptrdiff_t>(i * kTsPacketSize),
                               p->begin() + static_cast<std::ptrdiff_t>((i + 1) * kTsPacketSize));

    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kA, ETsPidMode::Psi);
    core.MapPid(kB, ETsPidMode::Psi);
    int deliveriesOfA = 0;
    rec.onSection = [&](uint16_t pid, size_t) {
        if (pid != kA) return;
        ++deliveriesOfA;
        // Each delivery maps 20 further PIDs: 0x0214 to 0x0227 in the first, 0x0228 to 0x023B in
        // the second. Should the core's storage move as it grows, the section in delivery and B's
        // partial one must survive that.
        for (uint16_t n = 0; n < 20; ++n) core.MapPid(static_cast<uint16_t>(0x0200 + deliveriesOfA * 20 + n), ETsPidMode::Psi);
        if (deliveriesOfA == 3) {
            // The section being delivered lies in A's buffer, which the new PID may take over.
            core.UnmapPid(kA);
            core.MapPid(0x0300, ETsPidMode::Psi);
        }
    };
    PushAll(core, packets);
    EXPECT_EQ(rec.SectionsOf(kB), b);
    // The third section is still whole, although its PID was unmapped while it was being
    // delivered; the later ones stay out.
    EXPECT_EQ(rec.SectionsOf(kA), std::vector<Bytes>(a.begin(), a.begin() + 3));
}

TEST(TsDemuxCoreTest, PesPayloadWithoutItsHeader) {
    const uint16_t kVideo = 0x0044;
    Bytes payloadA(500), payloadB(300), payloadC(50);
    for (size_t i = 0; i < payloadA.size(); ++i) payloadA[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < payloadB.size(); ++i) payloadB[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < payloadC.size(); ++i) payloadC[i] = static_cast<uint8_t>(0xC0 + i);
    Bytes pts = {0x21, 0x00, 0x01, 0x00, 0x01};
    Bytes packets;
    CTsPacketiser packetiser(kVideo);
    packetiser.AddPes(BuildPesPacket(0xE0, payloadA, pts), packets);
    // The 9 fixed header bytes and 200 more make 209, above the 184 of one packet, so the payload
    // begins in the second packet.
    packetiser.AddPes(BuildPesPacket(0xE0, payloadB, Bytes(200, 0xFF), false), packets);  // header spans packets
    packetiser.AddPes(BuildPesPacket(0xC0, payloadC, pts), packets);

    {
        CRecorder rec;
        CTsDemuxCore core(&rec);
        core.MapPid(kVideo, ETsPidMode::ElementaryStream);
        PushAll(core, packets);
        EXPECT_EQ(rec.pes, (std::vector<Bytes>{payloadA, payloadB, payloadC}));
        EXPECT_EQ(core.GetCounters().pesPackets, 3u);
        // Payload bytes alone: 500 + 300 + 50. The headers are not counted.
        EXPECT_EQ(core.GetCounters().pesBytes, 850u);
    }
    {
        // A lost packet in the first PES packet cuts it; the next ones are whole.
        CRecorder rec;
        CTsDemuxCore core(&rec);
        core.MapPid(kVideo, ETsPidMode::ElementaryStream);
        PushAll(core, WithoutPacket(packets, 1));
        ASSERT_EQ(rec.pes.size(), 3u);
        // The first packet carries 14 header bytes (9 fixed and 5 of PTS) and 170 of payload. The
        // packet after the lost one does arrive, but its payload is withheld, so the entry ends at
        // the gap.
        EXPECT_EQ(rec.pes[0], Slice(payloadA, 0, 184 - 14));
        EXPECT_EQ(rec.pes[1], payloadB);
        EXPECT_EQ(rec.pes[2], payloadC);
        EXPECT_EQ(core.GetCounters().pesPacketsCut, 1u);
    }
}

namespace {
// The capture's sections on its PSI and SI PIDs, read through the scanner in chunks.
struct SCaptureRun {
    std::vector<SReceived> sections;
    STsDemuxCounters counters;
};

SCaptureRun RunCapture(const Bytes& data, size_t packetSize) {
    CRecorder rec;
    CTsDemuxCore core(&rec);
    for (uint16_t pid : {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0014}) core.MapPid(pid, ETsPidMode::Psi);
    CTsPacketScanner scanner(packetSize);
    auto push = [&](const uint8_t* p) { core.PushPacket(p); };
    // Chunks of 1000 are no multiple of a packet size, for instance 5 * 188 + 60, so packets lie
    // across chunk borders and the scanner has to join them.
    for (size_t at = 0; at < data.size(); at += 1000) scanner.Feed(data.data() + at, std::min<size_t>(1000, data.size() - at), push);
    // Finish can still push packets, so it has to come before the counters are read.
    scanner.Finish(push);
    return {rec.sections, core.GetCounters()};
}

// Table 0x70, the time and date table, and 0x72, the stuffing table, have no CRC_32; checking them
// would fail on good data.
bool CarriesCrc(const Bytes& section) { return section[0] != 0x70 && section[0] != 0x72; }
}  // namespace

TEST(TsDemuxCoreTest, RealCaptureGivesSectionsThatPassTheirCrcInEveryPacketSize) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    Bytes data = ReadFileBytes(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts").string());
    ASSERT_EQ(DetectTsFormat(data.data(), data.size()).packetSize, 188u);
    SCaptureRun run = RunCapture(data, 188);
    size_t onPat = 0;
    for (const SReceived& s : run.sections) {
        if (s.pid == 0) {
            ++onPat;
            EXPECT_EQ(s.bytes[0], 0x00);
            EXPECT_TRUE(CheckSectionCrc(s.bytes.data(), s.bytes.size()));
        }
        if (CarriesCrc(s.bytes)) {
            EXPECT_TRUE(CheckSectionCrc(s.bytes.data(), s.bytes.size())) << "PID " << s.pid;
        }
    }
    // Without this, a run that delivered nothing on PID 0 would pass the loop above.
    EXPECT_GT(onPat, 0u);
    EXPECT_EQ(run.counters.SectionsDropped(), 0u);

    for (size_t size : {192u, 204u}) {
        Bytes wrapped = WrapTsPackets(data, size);
        ASSERT_EQ(DetectTsFormat(wrapped.data(), wrapped.size()).packetSize, size);
        // The extra bytes around each packet must not change anything: sections, PIDs and order
        // equal those of the plain capture.
        EXPECT_EQ(RunCapture(wrapped, size).sections, run.sections) << size;
    }
}

TEST(TsDemuxCoreTest, DamagedCaptureDeliversOnlyWholeSections) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    Bytes data = ReadFileBytes(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts").string());
    SCaptureRun clean = RunCapture(data, 188);
    // Whole sections as strings, so that each one from the damaged run can be looked up by its
    // exact bytes.
    std::set<std::string> known;
    for (const SReceived& s : clean.sections) known.insert(std::string(s.bytes.begin(), s.bytes.end()));

    // The capture's sections packed back to back per PID, so that most span packets, with
    // the PIDs' packets interleaved.
    std::map<uint16_t, std::vector<Bytes>> byPid;
    for (const SReceived& s : clean.sections) byPid[s.pid].push_back(s.bytes);
    std::vector<Bytes> streams;
    for (const auto& [pid, sections] : byPid) streams.push_back(Packetise(pid, sections));
    std::vector<Bytes> packets;
    // `added` starts at 1 to enter the loop, which ends after a round in which no stream had a
    // packet left.
    for (size_t i = 0, added = 1; added != 0; ++i) {
        added = 0;
        for (const Bytes& stream : streams)
            if ((i + 1) * kTsPacketSize <= stream.size()) {
                packets.push_back(Slice(stream, i * kTsPacketSize, (i + 1) * kTsPacketSize));
                ++added;
            }
    }

    // Lost packets, packets flagged in error whose bytes are damaged too, and garbage.
    Bytes damaged;
    for (size_t i = 0; i < packets.size(); ++i) {
        // The steps 23, 19 and 17 share no factor, so the three kinds of damage fall on changing
        // packets and combinations.
        if (i % 23 == 5) continue;
        Bytes packet = packets[i];
        if (i % 19 == 7) {
            packet[1] |= 0x80;
            // Had the core used the packet in spite of its error flag, these flipped bytes would
            // turn up in a section that `known` does not contain.
            for (size_t k = 20; k < 60; ++k) packet[k] ^= 0x5A;
        }
        damaged.insert(damaged.end(), packet.begin(), packet.end());
        if (i % 17 == 9)
            for (size_t g = 0; g < 77; ++g) damaged.push_back(static_cast<uint8_t>(0x20 + g % 13));
    }
    SCaptureRun run = RunCapture(damaged, 188);
    size_t onPat = 0;
    for (const SReceived& s : run.sections) {
        onPat += s.pid == 0;
        // Sections may be missing, but whatever arrives has to equal a section of the undamaged
        // run.
        EXPECT_TRUE(known.count(std::string(s.bytes.begin(), s.bytes.end())) != 0) << "PID " << s.pid << ", table_id " << int(s.bytes[0]);
    }
    EXPECT_GT(onPat, 0u);
    EXPECT_GT(run.sections.size(), clean.sections.size() / 2);
    // This and the next line make sure that both kinds of damage really hit partial sections.
    EXPECT_GT(run.counters.sectionsDroppedGap, 0u);
    EXPECT_GT(run.counters.sectionsDroppedError, 0u);
}

namespace {
struct SPushed {
    std::vector<SReceived> sections;
    STsDemuxCounters counters;
    uint64_t scannerPackets = 0;
    uint64_t skipped = 0;
};

SPushed PushInChunks(const Bytes& data, size_t packetSize, bool inRuns) {
    CRecorder rec;
    CTsDemuxCore core(&rec);
    for (uint16_t pid : {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0014}) core.MapPid(pid, ETsPidMode::Psi);
    CTsPacketScanner scanner(packetSize);
    auto push = [&](const uint8_t* p) { core.PushPacket(p); };
    auto pushRun = [&](const uint8_t* first, size_t count, size_t stride) {
        // The returned number of units taken tells the scanner where to go on. The callback always
        // agrees to continue, so a run stops early only at a unit without its sync byte.
        return core.PushPackets(first, count, stride, [] { return true; });
    };
    for (size_t at = 0; at < data.size(); at += 7777) {
        const size_t n = std::min<size_t>(7777, data.size() - at);
        if (inRuns) scanner.FeedRuns(data.data() + at, n, pushRun);
        else scanner.Feed(data.data() + at, n, push);
    }
    scanner.Finish(push);
    return {rec.sections, core.GetCounters(), scanner.GetPacketCount(), scanner.GetSkippedBytes()};
}
}  // namespace

// Runs of packets, the sync bytes looked at by the core, give what packet after packet gives:
// on a capture with garbage between packets, broken sync bytes and packets in error.
TEST(TsDemuxCoreTest, PacketRunsTakeWhatSinglePacketsTake) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    Bytes data = ReadFileBytes(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts").string());
    for (size_t size : {188u, 192u}) {
        Bytes wrapped = size == 188 ? data : WrapTsPackets(data, size);
        Bytes damaged;
        for (size_t i = 0; (i + 1) * size <= wrapped.size(); ++i) {
            Bytes unit = Slice(wrapped, i * size, (i + 1) * size);
            // The packet sits at the end of its unit: at offset 0 for 188 bytes and at 4 for 192.
            const size_t sync = size - kTsPacketSize;
            if (i % 37 == 3) unit[sync + 1] |= 0x80;     // transport_error_indicator
            if (i % 101 == 50) unit[sync] = 0x48;        // a broken sync byte
            damaged.insert(damaged.end(), unit.begin(), unit.end());
            // Two of these bytes look like sync bytes, so the scanner cannot simply resume at the
            // next 0x47.
            if (i % 211 == 100) damaged.insert(damaged.end(), {0x47, 0x00, 0x47, 0x12, 0x34});  // garbage
        }
        const SPushed single = PushInChunks(damaged, size, false);
        const SPushed runs = PushInChunks(damaged, size, true);
        // These three checks show that the damage took effect; otherwise two empty or undisturbed
        // runs would compare equal as well.
        EXPECT_GT(single.sections.size(), 0u) << size;
        EXPECT_GT(single.counters.errorPackets, 0u) << size;
        EXPECT_GT(single.skipped, 0u) << size;
        EXPECT_EQ(runs.sections, single.sections) << size;
        EXPECT_EQ(runs.counters.packets, single.counters.packets) << size;
        EXPECT_EQ(runs.counters.errorPackets, single.counters.errorPackets) << size;
        EXPECT_EQ(runs.counters.continuityGaps, single.counters.continuityGaps) << size;
        EXPECT_EQ(runs.counters.sectionsDelivered, single.counters.sectionsDelivered) << size;
        EXPECT_EQ(runs.counters.SectionsDropped(), single.counters.SectionsDropped()) << size;
        EXPECT_EQ(runs.scannerPackets, single.scannerPackets) << size;
        EXPECT_EQ(runs.skipped, single.skipped) << size;
    }
}

// A run ends after the mapped packet whose afterMapped said so, and ends at a unit without
// its sync byte; what it took is counted, nothing after it.
TEST(TsDemuxCoreTest, APacketRunEndsWhereAskedAndAtALostSyncByte) {
    CRecorder rec;
    CTsDemuxCore core(&rec);
    core.MapPid(kPid, ETsPidMode::Psi);
    const Bytes section = Section(40);
    // Mapped packets stand at index 1 and 3, with packets of an unmapped PID around them.
    Bytes run = Join({Packet(0x0100, false, 0, -1, {}), Packet(kPid, true, 0, -1, Join({{0x00}, section})),
                      Packet(0x0100, false, 1, -1, {}), Packet(kPid, true, 1, -1, Join({{0x00}, section})),
                      Packet(0x0100, false, 2, -1, {})});
    size_t calls = 0;
    // The callback is asked after mapped packets only. It agrees after index 1 and declines after
    // index 3, so four units are taken and the fifth is left.
    EXPECT_EQ(core.PushPackets(run.data(), 5, kTsPacketSize, [&] { return ++calls < 2; }), 4u);
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(core.GetCounters().packets, 4u);
    EXPECT_EQ(rec.sections.size(), 2u);

    // Reset, so that the second run is counted by itself.
    core.ResetCounters();
    PacketAt(run, 3)[0] = 0x00;  // the sync byte lost: the run is the first three units
    // The callback would go on, but the unit at index 3 has no sync byte: the run stops in front
    // of it and does not count it.
    EXPECT_EQ(core.PushPackets(run.data(), 5, kTsPacketSize, [] { return true; }), 3u);
    EXPECT_EQ(core.GetCounters().packets, 3u);
}
