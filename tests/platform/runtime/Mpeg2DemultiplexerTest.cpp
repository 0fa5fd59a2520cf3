// The demultiplexer in a graph: file source -> demultiplexer -> section sink, over
// generated transport streams and section files and over the shared captures.

#include "platform/runtime/Mpeg2Demultiplexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/TsPacketiser.h"
#include "platform/runtime/TsPackets.h"
#include "sections/Crc32.h"
#include "sections/SectionBuilder.h"
#include "sections/SectionFile.h"
#include "tests/platform/runtime/DemuxTestSupport.h"
#include "tests/support/TestData.h"

using namespace demux_test;

namespace {

// A long section of exactly `total` bytes (at least 12) whose table_id_extension is `ext`.
Bytes Section(size_t total, uint8_t tableId, uint16_t ext) {
    // The 12 bytes outside the body are the 8-byte header of a long section and its 4-byte CRC, so
    // a total of 12 gives an empty body and a smaller one would wrap around. The fill depends on
    // both ext and the position: with ext 2, byte 3 is 62 + 21 = 83. Sections of equal size
    // therefore still differ when a test compares them.
    Bytes body(total - 12);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(ext * 31 + i * 7);
    return CSectionBuilder::Long(tableId, ext).Bytes(body).Build();
}

// Builds a PAT with four bytes per program, the number and then the PID, so a PAT of n programs is
// 8 + 4n + 4 bytes long. Program number 0 stands for the network PID and not for a PMT.
Bytes Pat(std::initializer_list<std::pair<uint16_t, uint16_t>> programs, uint8_t version = 0) {
    CSectionBuilder b = CSectionBuilder::Long(0x00, 0x0001, version);
    for (const auto& [number, pid] : programs) b.U16(number).Pid(pid);
    return b.Build();
}

// Builds a minimal PMT: 0x1FFF as the PCR PID says that there is no PCR, the program descriptor
// loop is empty, and one stream of type 0x02 follows on esPid, also without descriptors.
Bytes Pmt(uint16_t programNumber, uint16_t esPid) {
    return CSectionBuilder::Long(0x02, programNumber)
        .Pid(0x1FFF)
        .BeginLength()
        .EndLength()
        .U8(0x02)
        .Pid(esPid)
        .BeginLength()
        .EndLength()
        .Build();
}

// Each call has a packetiser of its own, so all sections of one PID belong in a single call to
// form one continuous run of packets. With pack false every section starts in a fresh packet,
// which lets a test work out the packet index from the section index.
Bytes Packetise(uint16_t pid, const std::vector<Bytes>& sections, bool pack = true) {
    CTsPacketiser packetiser(pid);
    packetiser.SetPacking(pack);
    Bytes out;
    packetiser.AddSections(sections, out);
    return out;
}

// Keeps the stream order, so the result can be compared directly with the list that was sent for
// that table.
std::vector<Bytes> WithTableId(const std::vector<Bytes>& sections, uint8_t tableId) {
    std::vector<Bytes> out;
    for (const Bytes& s : sections)
        if (!s.empty() && s[0] == tableId) out.push_back(s);
    return out;
}

// Returns the PID map of a pin in the order its enumerator gives. A pin whose enumeration fails
// also gives an empty list, which is what the test of a deleted pin relies on.
std::vector<PID_MAP> PidMapOf(IPin* pPin) {
    TRef<IMPEG2PIDMap> map(Query<IMPEG2PIDMap>(pPin, IID_IMPEG2PIDMap));
    TRef<IEnumPIDMap> maps;
    std::vector<PID_MAP> out;
    if (!map || FAILED(map->EnumPIDMap(&maps))) return out;
    PID_MAP entry{};
    ULONG fetched = 0;
    while (maps->Next(1, &entry, &fetched) == S_OK && fetched == 1) out.push_back(entry);
    return out;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary directory and the
// short file names cannot collide between tests.
class Mpeg2DemultiplexerTest : public ::testing::Test {
protected:
    CTempDir m_dir;
};

TEST_F(Mpeg2DemultiplexerTest, EveryPacketSizeGivesTheSameSections) {
    const std::vector<Bytes> pat = {Pat({{1, 0x100}})};
    // The sizes cover the packet boundaries: 183 is exactly what one packet holds after its 4-byte
    // header and the pointer field (188 - 4 - 1), 4096 spans many packets, and 12 is a section
    // without a body.
    const std::vector<Bytes> sdt = {Section(50, 0x42, 1), Section(400, 0x42, 2), Section(1000, 0x42, 3),
                                    Section(183, 0x42, 4), Section(4096, 0x42, 5), Section(12, 0x42, 6)};
    const Bytes packets = Interleave({Packetise(0x0000, pat), Packetise(0x0011, sdt)});

    // 193 stands for 192-byte units whose time stamps begin with a sync byte (copy
    // permission bits 01), as real ones do for about 0.6 s in every 40 s.
    for (size_t variant : {188u, 192u, 193u, 204u}) {
        const size_t size = variant == 193 ? 192 : variant;
        SCOPED_TRACE(variant);
        CDemuxGraph g;
        // With the first stamp, each 192-byte unit has 0x47 at offset 0 as well as at offset 4,
        // where the packet really starts. Both repeat at the same distance, so the spacing alone
        // cannot tell them apart.
        const uint32_t stamp = variant == 193 ? 0x47000000u : 0x00012345u;
        ASSERT_EQ(g.Open(m_dir.Write("s.ts", WrapTsPackets(packets, size, stamp))), S_OK);
        ASSERT_EQ(g.MapPsi({0x0000, 0x0011}), S_OK);
        ASSERT_TRUE(g.RunToCompletion());
        const std::vector<Bytes> received = g.sink->Pin()->Received();
        // The two PIDs are interleaved, so each table is compared by itself. The total count below
        // then rules out extra sections with another table_id.
        EXPECT_EQ(WithTableId(received, 0x00), pat);
        EXPECT_EQ(WithTableId(received, 0x42), sdt);
        EXPECT_EQ(received.size(), pat.size() + sdt.size());
        const SDemuxStatistics s = g.Statistics();
        EXPECT_EQ(s.packetSize, size);
        // The packet count is taken from the unwrapped stream, so it is the same for every unit
        // size. The extra 4 or 16 bytes of a unit must not show up as skipped bytes either.
        EXPECT_EQ(s.packetsRead, packets.size() / 188);
        EXPECT_EQ(s.bytesSkipped, 0u);
        EXPECT_EQ(s.sectionsDelivered, received.size());
        EXPECT_EQ(s.sectionsDropped, 0u);
    }
}

TEST_F(Mpeg2DemultiplexerTest, DamageNeverDeliversASectionThatFailsItsCrc) {
    // Twenty sections, each in two packets of its own: section k in packets 2k and 2k+1.
    std::vector<Bytes> sections;
    // A 300-byte section puts 183 bytes in its first packet and 117 in its second, which gives the
    // 40 packets asserted below.
    for (uint16_t i = 0; i < 20; ++i) sections.push_back(Section(300, 0x4E, i));
    const Bytes all = Packetise(0x0020, sections, false);
    std::vector<Bytes> packets;
    for (size_t at = 0; at < all.size(); at += 188) packets.emplace_back(all.begin() + at, all.begin() + at + 188);
    ASSERT_EQ(packets.size(), 40u);
    // Bit 0x80 of the second header byte is the transport_error_indicator. Both flags are set
    // before the erase below, because the erase moves every later packet down by one index.
    packets[13][1] |= 0x80;  // section 6: its second packet flagged as damaged
    packets[18][1] |= 0x80;  // section 9: its first packet
    packets.erase(packets.begin() + 7);  // section 3 loses its second packet: a continuity jump

    Bytes garbage(700);
    // Plants a false sync byte at 5, 66, 127 and so on. These are 61 bytes apart, and neither 188,
    // 192 nor 204 is a multiple of 61, so the planted bytes never line up with each other as
    // packets.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i % 61 == 5 ? 0x47 : i * 13 + 1);

    for (size_t size : {188u, 192u, 204u}) {
        SCOPED_TRACE(size);
        Bytes stream(garbage.begin(), garbage.begin() + 300);  // before the first packet
        size_t garbageBytes = 300;
        for (size_t i = 0; i < packets.size(); ++i) {
            const Bytes unit = WrapTsPackets(packets[i], size);
            stream.insert(stream.end(), unit.begin(), unit.end());
            // The indices count after the erase: 23 and 29 were packets 24 and 30, the first
            // halves of sections 12 and 15. The garbage thus falls between the two halves, and the
            // demultiplexer must find the sync again without giving up the section it has begun.
            // Skipped bytes add up to 300 + 200 + 200 = 700.
            if (i == 23 || i == 29) {  // inside sections 12 and 15, which stay whole
                stream.insert(stream.end(), garbage.begin(), garbage.begin() + 200);
                garbageBytes += 200;
            }
        }
        CDemuxGraph g;
        ASSERT_EQ(g.Open(m_dir.Write("d.ts", stream)), S_OK);
        ASSERT_EQ(g.MapPsi({0x0020}), S_OK);
        ASSERT_TRUE(g.RunToCompletion());

        const std::vector<Bytes> received = g.sink->Pin()->Received();
        for (const Bytes& s : received) EXPECT_TRUE(CheckSectionCrc(s.data(), s.size()));
        std::vector<Bytes> expected;
        for (size_t i = 0; i < sections.size(); ++i)
            if (i != 3 && i != 6 && i != 9) expected.push_back(sections[i]);
        // Compares the whole list, so a section that arrives twice or out of order fails as well
        // as one that is missing.
        EXPECT_EQ(received, expected);

        const SDemuxStatistics s = g.Statistics();
        EXPECT_EQ(s.packetSize, size);
        EXPECT_EQ(s.bytesSkipped, garbageBytes);
        EXPECT_EQ(s.errorPackets, 2u);
        // Section 3 is the only gap: its first packet is followed directly by the first packet of
        // section 4. The packet after a damaged one must not count as a second loss.
        EXPECT_EQ(s.sectionsDroppedGap, 1u);
        EXPECT_EQ(s.sectionsDroppedError, 1u);  // section 9 was never begun
        EXPECT_EQ(s.sectionsDropped, s.sectionsDroppedGap + s.sectionsDroppedError);
    }
}

TEST_F(Mpeg2DemultiplexerTest, AStraySyncByteCostsNoPacketAndACutPacketIsCounted) {
    // 27 sections, one packet each.
    std::vector<Bytes> sections;
    // 100 bytes fit into the 183 available in one packet, so packets and sections have the same
    // index and the same count here.
    for (uint16_t i = 0; i < 27; ++i) sections.push_back(Section(100, 0x4E, i));
    const Bytes packets = Packetise(0x0020, sections, false);
    ASSERT_EQ(packets.size(), 27u * 188);
    const struct {
        const char* name;
        size_t cut;    // bytes cut from the end of packet 12
        Bytes stray;   // then put before packet 13
        size_t sections;
        uint64_t skipped;
        uint64_t dropped;
    } cases[] = {
        {"a stray sync byte", 0, {0x47}, 27, 1, 0},
        {"a packet cut short", 100, {}, 26, 88, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the first part at packet 12, less the bytes cut. A cut of 100 leaves 88 bytes of
        // that packet, which is the skipped count in the second case. In the first case the extra
        // 0x47 stands right before the real sync byte of packet 13, and the reader has to settle
        // on the second of the two.
        Bytes stream(packets.begin(), packets.begin() + static_cast<ptrdiff_t>(13 * 188 - c.cut));
        stream.insert(stream.end(), c.stray.begin(), c.stray.end());
        stream.insert(stream.end(), packets.begin() + 13 * 188, packets.end());
        CDemuxGraph g;
        ASSERT_EQ(g.Open(m_dir.Write("stray.ts", stream)), S_OK);
        ASSERT_EQ(g.MapPsi({0x0020}), S_OK);
        ASSERT_TRUE(g.RunToCompletion());
        EXPECT_EQ(g.sink->Pin()->Received().size(), c.sections);
        const SDemuxStatistics s = g.Statistics();
        EXPECT_EQ(s.bytesSkipped, c.skipped);
        EXPECT_EQ(s.packetsDropped, c.dropped);
        // With one section per packet, the packets read equal the sections received: 27 with the
        // stray byte, 26 when packet 12 is lost.
        EXPECT_EQ(s.packetsRead, c.sections);
    }
}

TEST_F(Mpeg2DemultiplexerTest, PidsMappedInsideReceiveDeliverFromTheNextPacket) {
    // The PMTs follow the PAT packet at once.
    const Bytes stream = Interleave({Packetise(0x0000, {Pat({{0, 0x0010}, {1, 0x0100}, {2, 0x0200}})}),
                                     Packetise(0x0100, {Pmt(1, 0x0101)}), Packetise(0x0200, {Pmt(2, 0x0201)})});
    CDemuxGraph g;
    ASSERT_EQ(g.Open(m_dir.Write("p.ts", stream)), S_OK);
    ASSERT_EQ(g.MapPsi({0x0000}), S_OK);
    CSectionSinkPin* pin = g.sink->Pin();
    std::vector<HRESULT> results;
    // Runs inside Receive for each section. Each PMT occurs once in the stream, so a mapping that
    // took effect any later than the next packet would lose it for good.
    pin->m_onSection = [pin, &results](const Bytes& s) {
        if (s[0] != 0x00) return;
        // The programs start after the 8-byte header and end before the 4-byte CRC. For this PAT
        // of 24 bytes the loop visits offsets 8, 12 and 16, and at 20 only the CRC is left.
        for (size_t at = 8; at + 4 + 4 <= s.size(); at += 4) {
            const uint16_t number = static_cast<uint16_t>(s[at] << 8 | s[at + 1]);
            const uint16_t pid = static_cast<uint16_t>((s[at + 2] & 0x1F) << 8 | s[at + 3]);
            // Program 0 gives the network PID, which is left unmapped. That is why two results and
            // three mapped PIDs are expected, not three and four.
            if (number != 0) results.push_back(pin->MapUpstream(pid));
        }
    };
    ASSERT_TRUE(g.RunToCompletion());
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK}));
    const std::vector<Bytes> received = pin->Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1], Pmt(1, 0x0101));
    EXPECT_EQ(received[2], Pmt(2, 0x0201));

    const std::vector<PID_MAP> maps = PidMapOf(g.sectionPin.Get());
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[0].ulPID, 0x0000u);
    EXPECT_EQ(maps[1].ulPID, 0x0100u);
    EXPECT_EQ(maps[2].ulPID, 0x0200u);
    for (const PID_MAP& m : maps) EXPECT_EQ(m.MediaSampleContent, MEDIA_MPEG2_PSI);
}

TEST_F(Mpeg2DemultiplexerTest, UnmappingStopsDelivery) {
    // Small sections, three to a packet: the ones after the unmap in the same packet stay out.
    std::vector<Bytes> a, b;
    for (uint16_t i = 0; i < 10; ++i) {
        // Three sections of 50 bytes fill 150 of the 183 bytes in the first packet, and a fourth
        // begins in the rest.
        a.push_back(Section(50, 0x72, i));
        b.push_back(Section(50, 0x71, i));
    }
    CDemuxGraph g;
    ASSERT_EQ(g.Open(m_dir.Write("u.ts", Interleave({Packetise(0x0030, a), Packetise(0x0031, b)}))), S_OK);
    ASSERT_EQ(g.MapPsi({0x0030, 0x0031}), S_OK);
    ULONG pid = 0x0031;
    ASSERT_EQ(g.sectionMap->UnmapPID(1, &pid), S_OK);  // before the run, from this thread
    EXPECT_EQ(g.sectionMap->UnmapPID(1, &pid), S_OK);  // not mapped: nothing to do
    CSectionSinkPin* pin = g.sink->Pin();
    pin->m_onSection = [pin](const Bytes& s) {
        // Byte 4 is the low half of table_id_extension, so this fires on the third section while
        // the same packet still holds the start of the fourth. Exactly three sections must come
        // out.
        if (s[4] == 2) pin->UnmapUpstream(0x0030);  // table_id_extension 2
    };
    ASSERT_TRUE(g.RunToCompletion());
    EXPECT_EQ(pin->Received(), std::vector<Bytes>(a.begin(), a.begin() + 3));
    EXPECT_TRUE(PidMapOf(g.sectionPin.Get()).empty());
}

// A receiver may keep a sample past Receive: the sample it kept is never filled again
// while it holds it, whether the section came from one packet or from several.
TEST_F(Mpeg2DemultiplexerTest, ASampleThatTheReceiverKeepsIsNeverRefilled) {
    std::vector<Bytes> sections;
    // Every third section has 400 bytes and needs more than one packet, the others can lie whole
    // inside one. Both ways of filling a sample are covered in turn.
    for (uint16_t i = 0; i < 12; ++i) sections.push_back(Section(i % 3 == 0 ? 400 : 50, 0x72, i));
    CDemuxGraph g;
    ASSERT_EQ(g.Open(m_dir.Write("h.ts", Packetise(0x0030, sections))), S_OK);
    ASSERT_EQ(g.MapPsi({0x0030}), S_OK);
    // Holding half of the samples leaves four to circulate, so twelve sections can only pass if
    // samples are used again while others are held.
    g.sink->Pin()->m_holdSamples = 4;  // of the allocator's 8
    ASSERT_TRUE(g.RunToCompletion());
    EXPECT_EQ(g.sink->Pin()->Received(), sections);
    EXPECT_EQ(g.sink->Pin()->ReleaseHeldSamples(), 0u);
}

TEST_F(Mpeg2DemultiplexerTest, SectionFileDeliversEverySectionInOrderWhateverThePidMap) {
    // A short section has no table_id_extension and this one carries no CRC, so it must pass
    // without a CRC test.
    const Bytes tdt = CSectionBuilder::Short(0x70).U16(0xC079).U24(0x123456).Build();
    const std::vector<Bytes> sections = {Pat({{1, 0x100}}), Pmt(1, 0x101), Section(4096, 0x42, 7), tdt,
                                         Section(20, 0x4E, 1)};
    // The file is the bare sections end to end, with no packets around them. Each section's own
    // length field is what leads to the next one, and the packet size stays 0.
    Bytes file;
    for (const Bytes& s : sections) file.insert(file.end(), s.begin(), s.end());
    {
        CDemuxGraph g;
        ASSERT_EQ(g.Open(m_dir.Write("s.bin", file)), S_OK);  // no PID mapped
        ASSERT_TRUE(g.RunToCompletion());
        EXPECT_EQ(g.sink->Pin()->Received(), sections);
        const SDemuxStatistics s = g.Statistics();
        EXPECT_EQ(s.sectionsDelivered, sections.size());
        EXPECT_EQ(s.packetSize, 0u);
        EXPECT_EQ(s.sectionsDropped, 0u);
    }
    {
        // A last section cut short by the end of the file is dropped, the others come.
        Bytes cut = file;
        const Bytes last = Section(300, 0x4F, 2);
        // The header still announces 300 bytes, but only 100 follow. They count both as one
        // invalid section and as 100 skipped bytes.
        cut.insert(cut.end(), last.begin(), last.begin() + 100);
        CDemuxGraph g;
        ASSERT_EQ(g.Open(m_dir.Write("cut.bin", cut)), S_OK);
        ASSERT_TRUE(g.RunToCompletion());
        EXPECT_EQ(g.sink->Pin()->Received(), sections);
        EXPECT_EQ(g.Statistics().sectionsDroppedInvalid, 1u);
        EXPECT_EQ(g.Statistics().bytesSkipped, 100u);
    }
}

TEST_F(Mpeg2DemultiplexerTest, SharedSectionFileComesOutAsItsParserSplitsIt) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    const std::filesystem::path path = TestDataPath("sections/dvb-sdt-other-bat-eit.bin");
    CSectionFile file;
    std::string error;
    ASSERT_TRUE(file.Load(path.string(), error)) << error;
    CDemuxGraph g;
    ASSERT_EQ(g.Open(path), S_OK);
    ASSERT_TRUE(g.RunToCompletion());
    const std::vector<Bytes> received = g.sink->Pin()->Received();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(received.size(), file.GetSections().size());
    for (size_t i = 0; i < received.size(); ++i) {
        const Bytes expected(file.SectionData(i), file.SectionData(i) + file.GetSections()[i].length);
        EXPECT_EQ(received[i], expected) << i;
    }
}

TEST_F(Mpeg2DemultiplexerTest, RealCaptureGivesAPatWhoseCrcPassesInEveryPacketSize) {
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    const Bytes capture = ReadFileBytes(TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts"));
    std::vector<Bytes> first;
    for (size_t size : {188u, 204u}) {
        SCOPED_TRACE(size);
        CDemuxGraph g;
        // The first pass reads the capture as it is, the second wraps its 188-byte packets into
        // 204-byte units. The content is the same, so the first pass serves as the expected result
        // of the second.
        ASSERT_EQ(g.Open(size == 188 ? TestDataPath("ts/dvb-cat-nit-sdt-tdt-tot.ts")
                                     : m_dir.Write("c.ts", WrapTsPackets(capture, size))),
                  S_OK);
        ASSERT_EQ(g.MapPsi({0x0000, 0x0001, 0x0010, 0x0011, 0x0014}), S_OK);
        ASSERT_TRUE(g.RunToCompletion());
        const std::vector<Bytes> received = g.sink->Pin()->Received();
        const std::vector<Bytes> pats = WithTableId(received, 0x00);
        ASSERT_FALSE(pats.empty());
        EXPECT_TRUE(CheckSectionCrc(pats[0].data(), pats[0].size()));
        EXPECT_EQ(g.Statistics().packetSize, size);
        if (first.empty())
            first = received;
        else
            EXPECT_EQ(received, first);
    }
}

TEST_F(Mpeg2DemultiplexerTest, ElementaryStreamFlowsOnASecondPinRenderedToTheNullRenderer) {
    // The sizes make one PES packet that fits into a single transport packet and two that span
    // several.
    const Bytes p1(1000, 0x11), p2(50, 0x22), p3(3000, 0x33);
    CTsPacketiser video(0x0040);
    Bytes es;
    // One packetiser carries all three PES packets, so the PID keeps one run of continuity from
    // the first to the last.
    for (const Bytes* p : {&p1, &p2, &p3}) video.AddPes(BuildPesPacket(0xE0, *p), es);
    const Bytes stream = Interleave({Packetise(0x0000, {Pat({{1, 0x100}})}), es});

    CDemuxGraph g;
    ASSERT_EQ(g.Open(m_dir.Write("es.ts", stream)), S_OK);
    ASSERT_EQ(g.MapPsi({0x0000}), S_OK);
    CMediaType videoType = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    TRef<IPin> videoPin;
    ASSERT_EQ(g.demux->CreateOutputPin(&videoType, const_cast<LPWSTR>(L"MpegVideo"), &videoPin), S_OK);
    ASSERT_EQ(g.graph->Render(videoPin.Get()), S_OK);
    TRef<IMPEG2PIDMap> videoMap(Query<IMPEG2PIDMap>(videoPin.Get(), IID_IMPEG2PIDMap));
    ULONG pid = 0x0040;
    ASSERT_EQ(videoMap->MapPID(1, &pid, MEDIA_ELEMENTARY_STREAM), S_OK);

    // A recording sink on a third pin sees the payload bytes themselves.
    CMediaType audioType = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO);
    TRef<IPin> recordPin;
    ASSERT_EQ(g.demux->CreateOutputPin(&audioType, const_cast<LPWSTR>(L"MpegAudio"), &recordPin), S_OK);
    TRef<CSectionSink> recorder(CSectionSink::Create());
    recorder->Pin()->m_bAcceptAnyType = true;
    g.graph->AddFilter(recorder.Get(), L"Recorder");
    ASSERT_EQ(g.graph->Connect(recordPin.Get(), recorder->InPin()), S_OK);
    TRef<IMPEG2PIDMap> recordMap(Query<IMPEG2PIDMap>(recordPin.Get(), IID_IMPEG2PIDMap));
    // The same PID goes to a pin whose media type says audio. The PID map decides what a pin
    // carries, not its type.
    ASSERT_EQ(recordMap->MapPID(1, &pid, MEDIA_ELEMENTARY_STREAM), S_OK);

    ASSERT_TRUE(g.RunToCompletion());  // all three renderers reached the end
    Bytes payload;
    // Joins the pieces before comparing, since the test does not fix how the payload is divided
    // into samples.
    for (const Bytes& piece : recorder->Pin()->Received()) payload.insert(payload.end(), piece.begin(), piece.end());
    Bytes expected = p1;
    expected.insert(expected.end(), p2.begin(), p2.end());
    expected.insert(expected.end(), p3.begin(), p3.end());
    EXPECT_EQ(payload, expected);
    EXPECT_EQ(g.sink->Pin()->Received().size(), 1u);  // the PAT only
    const SDemuxStatistics s = g.Statistics();
    // The PID feeds two pins, yet each PES packet counts once. The bytes are payload only, 1000 +
    // 50 + 3000 = 4050, without the PES headers.
    EXPECT_EQ(s.pesPackets, 3u);
    EXPECT_EQ(s.pesBytes, expected.size());
}

TEST_F(Mpeg2DemultiplexerTest, APidMappedOnTwoPinsReachesBoth) {
    const std::vector<Bytes> sections = {Section(500, 0x42, 1), Section(60, 0x42, 2)};
    CDemuxGraph g;
    ASSERT_EQ(g.Open(m_dir.Write("two.ts", Packetise(0x0011, sections))), S_OK);
    ASSERT_EQ(g.MapPsi({0x0011}), S_OK);
    CMediaType type = SectionPinType();
    TRef<IPin> second;
    ASSERT_EQ(g.demux->CreateOutputPin(&type, const_cast<LPWSTR>(L"PSI 2"), &second), S_OK);
    TRef<CSectionSink> other(CSectionSink::Create());
    g.graph->AddFilter(other.Get(), L"Other");
    ASSERT_EQ(g.graph->Connect(second.Get(), other->InPin()), S_OK);
    TRef<IMPEG2PIDMap> map(Query<IMPEG2PIDMap>(second.Get(), IID_IMPEG2PIDMap));
    ULONG pid = 0x0011;
    // At this point the PID is already mapped as PSI on the first pin. The refused call must leave
    // nothing behind, as the next line maps the same PID with the right content.
    EXPECT_EQ(map->MapPID(1, &pid, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);  // the other content: refused
    ASSERT_EQ(map->MapPID(1, &pid, MEDIA_MPEG2_PSI), S_OK);
    ASSERT_TRUE(g.RunToCompletion());
    EXPECT_EQ(g.sink->Pin()->Received(), sections);
    EXPECT_EQ(other->Pin()->Received(), sections);
    // Deliveries are counted per pin: two sections on two pins make four.
    EXPECT_EQ(g.Statistics().sectionsDelivered, 4u);
}

TEST(Mpeg2DemultiplexerPinsTest, OutputPinsAreMadeRenamedAndDeleted) {
    TRef<IBaseFilter> filter;
    ASSERT_EQ(CreateMpeg2Demultiplexer(&filter), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_MPEG2Demultiplexer);
    TRef<IMpeg2Demultiplexer> demux(Query<IMpeg2Demultiplexer>(filter.Get(), IID_IMpeg2Demultiplexer));
    ASSERT_TRUE(demux);

    CMediaType video = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    TRef<IPin> pin;
    ASSERT_EQ(demux->CreateOutputPin(&video, const_cast<LPWSTR>(L"MpegVideo"), &pin), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    // QueryPinInfo hands out a reference to the filter, which the caller has to release or the
    // filter would never be destroyed.
    info.pFilter->Release();
    EXPECT_EQ(std::wstring(info.achName), L"MpegVideo");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // Reads the first media type the pin offers. The copy is made before the enumerator's
    // structure is freed, so the returned value stands on its own.
    auto firstType = [&pin]() {
        TRef<IEnumMediaTypes> types;
        pin->EnumMediaTypes(&types);
        AM_MEDIA_TYPE* pmt = nullptr;
        ULONG fetched = 0;
        types->Next(1, &pmt, &fetched);
        const CMediaType type(*pmt);
        DeleteMediaType(pmt);
        return type;
    };
    EXPECT_EQ(firstType(), video);
    EXPECT_EQ(demux->CreateOutputPin(&video, const_cast<LPWSTR>(L"MpegVideo"), nullptr), VFW_E_DUPLICATE_NAME);
    // The input pin's name is taken too: names are unique across the whole filter, not only among
    // output pins.
    EXPECT_EQ(demux->CreateOutputPin(&video, const_cast<LPWSTR>(L"Input"), nullptr), VFW_E_DUPLICATE_NAME);
    EXPECT_EQ(demux->CreateOutputPin(nullptr, const_cast<LPWSTR>(L"X"), nullptr), E_POINTER);

    CMediaType mpeg1 = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Video);
    ASSERT_EQ(demux->SetOutputPinMediaType(const_cast<LPWSTR>(L"MpegVideo"), &mpeg1), S_OK);
    EXPECT_EQ(firstType(), mpeg1);
    EXPECT_EQ(demux->SetOutputPinMediaType(const_cast<LPWSTR>(L"Nope"), &mpeg1), VFW_E_NOT_FOUND);

    TRef<IMPEG2PIDMap> map(Query<IMPEG2PIDMap>(pin.Get(), IID_IMPEG2PIDMap));
    ASSERT_TRUE(map);
    // PIDs have 13 bits, so 0x1FFF is the highest and 0x2000 is just out of range. Calls with a
    // count of 1 see only the valid first entry.
    ULONG pids[] = {0x0044, 0x2000};
    EXPECT_EQ(map->MapPID(1, nullptr, MEDIA_ELEMENTARY_STREAM), E_POINTER);
    EXPECT_EQ(map->MapPID(0, pids, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);
    // The valid 0x0044 comes first in the array, so the empty map checked next shows that the PIDs
    // are tested before the first one is entered.
    EXPECT_EQ(map->MapPID(2, pids, MEDIA_ELEMENTARY_STREAM), E_INVALIDARG);  // all or nothing
    EXPECT_TRUE(PidMapOf(pin.Get()).empty());
    EXPECT_EQ(map->MapPID(1, pids, MEDIA_TRANSPORT_PACKET), E_NOTIMPL);
    EXPECT_EQ(map->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM), S_OK);
    ASSERT_EQ(PidMapOf(pin.Get()).size(), 1u);
    EXPECT_EQ(PidMapOf(pin.Get())[0].MediaSampleContent, MEDIA_ELEMENTARY_STREAM);

    // Deleted: gone from the filter, while the reference held here stays good.
    ASSERT_EQ(demux->DeleteOutputPin(const_cast<LPWSTR>(L"MpegVideo")), S_OK);
    TRef<IPin> found;
    EXPECT_EQ(filter->FindPin(L"MpegVideo", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(demux->DeleteOutputPin(const_cast<LPWSTR>(L"MpegVideo")), VFW_E_NOT_FOUND);
    // Starts with the wrong direction, so the check below fails if the call succeeds without
    // writing a result.
    PIN_DIRECTION dir = PINDIR_INPUT;
    EXPECT_EQ(pin->QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    EXPECT_TRUE(FAILED(map->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM)));
    EXPECT_TRUE(PidMapOf(pin.Get()).empty());
    // The name is free again.
    EXPECT_EQ(demux->CreateOutputPin(&video, const_cast<LPWSTR>(L"MpegVideo"), nullptr), S_OK);
}

// Deleting a connected pin is refused while the graph runs and leaves the pin in place, so the
// same call can succeed after Stop. It then breaks the connection on both ends: the sink's pin and
// the deleted pin, still referenced by the graph helper, each report no peer.
TEST_F(Mpeg2DemultiplexerTest, AConnectedPinIsDeletedOnlyWhenStopped) {
    CDemuxGraph g;
    ASSERT_EQ(g.Open(m_dir.Write("x.ts", Packetise(0x0000, {Pat({{1, 0x100}})}))), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.demux->DeleteOutputPin(const_cast<LPWSTR>(L"PSI")), VFW_E_NOT_STOPPED);
    ASSERT_EQ(g.control->Stop(), S_OK);
    ASSERT_EQ(g.demux->DeleteOutputPin(const_cast<LPWSTR>(L"PSI")), S_OK);
    EXPECT_FALSE(g.sink->Pin()->IsConnected());
    TRef<IPin> peer;
    EXPECT_EQ(g.sectionPin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

}  // namespace
