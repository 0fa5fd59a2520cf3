/*
 * Tests of transport stream format detection and packet scanning on byte streams built in memory,
 * plus two captured files. Sections are packetised into twelve packets, wrapped into units of 188,
 * 192 or 204 bytes, and then damaged or put behind garbage. The detection tests check the unit
 * size, the sync offset and the start of the first unit. The scanner tests run the stream through
 * Scan in chunks of several sizes and compare the packets handed over, and often the skipped and
 * dropped counts, with what the damage must cost. Expected packets come from the unwrapped bytes,
 * so the wrapping must not show in the results.
 */
#include "platform/runtime/TsPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"
#include "tests/support/TestData.h"

namespace {

// Twelve packets of one PID carrying sections of assorted sizes.
std::vector<uint8_t> SamplePackets() {
    std::vector<std::vector<uint8_t>> sections;
    for (int i = 0; i < 8; ++i) {
        // Body sizes run from 40 to 40 + 61 * 7 = 467 bytes, so some sections fit in one packet's
        // payload and others run over several. The fill byte differs per section, 0x10 to 0x17.
        std::vector<uint8_t> body(static_cast<size_t>(40 + 61 * i), static_cast<uint8_t>(0x10 + i));
        sections.push_back(CSectionBuilder::Long(0x42, static_cast<uint16_t>(i)).Bytes(body).Build());
    }
    std::vector<uint8_t> out;
    // The count is made exact whatever the packetiser yields: too few packets are topped up on PID
    // 0x1FFF, too many are cut by the resize. Tests below index packets up to 11 and rely on it.
    CTsPacketiser(0x0011).AddSections(sections, out);
    while (out.size() < 12 * kTsPacketSize) CTsPacketiser(0x1FFF).AddSection(sections[0], out);
    out.resize(12 * kTsPacketSize);
    return out;
}

std::vector<std::vector<uint8_t>> Packets(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> packets;
    // A rest shorter than a packet is left out.
    for (size_t at = 0; at + kTsPacketSize <= bytes.size(); at += kTsPacketSize)
        packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
    return packets;
}

struct SScan {
    std::vector<std::vector<uint8_t>> packets;
    uint64_t skipped = 0;
    uint64_t dropped = 0;
};

// Runs one scanner over the data in pieces of the given size, the last one shorter if need be. The
// chunk must not be 0, or the loop would not advance. Packets are copied out, so the result
// outlives the scanner.
SScan Scan(const std::vector<uint8_t>& data, size_t packetSize, size_t chunk) {
    CTsPacketScanner scanner(packetSize);
    SScan result;
    auto onPacket = [&](const uint8_t* p) { result.packets.emplace_back(p, p + kTsPacketSize); };
    for (size_t at = 0; at < data.size(); at += chunk)
        scanner.Feed(data.data() + at, std::min(chunk, data.size() - at), onPacket);
    // The counters are read only after Finish, which can still hand over a packet held back for
    // want of a following sync byte, and count left-over bytes as skipped.
    scanner.Finish(onPacket);
    EXPECT_EQ(scanner.GetPacketCount(), result.packets.size());
    result.skipped = scanner.GetSkippedBytes();
    result.dropped = scanner.GetDroppedPackets();
    return result;
}

std::vector<uint8_t> Garbage(size_t n) {
    // Holds sync bytes, none a packet stride or less before its end: a real packet there
    // would confirm it.
    std::vector<uint8_t> g(n);
    // Sync bytes stand at 2, 7, 12 and so on, five apart. None of the strides 188, 192 and 204 is
    // a multiple of 5, so one garbage sync byte never confirms another. The margin of 210 exceeds
    // the longest stride, so the place where a confirming byte would stand is still garbage. With
    // n = 250 the last one is at 37, and 37 + 204 = 241. Up to 212 bytes there is none at all.
    for (size_t i = 0; i < n; ++i)
        g[i] = (i % 5 == 2 && i + 210 < n) ? kTsSyncByte : static_cast<uint8_t>(0x30 + i % 7);
    return g;
}

}  // namespace

// A time stamp of 192-byte units that begins with the sync byte, as real ones do for about
// 0.6 s in every 40 s (copy-permission bits 01).
constexpr uint32_t kSyncLikeStamp = 0x47000000;

TEST(TsFormatTest, FindsEachPacketSizeBehindLeadingGarbage) {
    std::vector<uint8_t> packets = SamplePackets();
    for (size_t size : {188u, 192u, 204u}) {
        // A lead of 4 before 188-byte packets puts the first sync byte where a 192-byte unit would
        // have it, so only the distance between sync bytes can tell the two apart.
        for (size_t lead : {0u, 4u, 37u, 300u}) {
          // With the second stamp a 192-byte stream has 0x47 at offsets 0 and 4 of its units, both
          // repeating every 192 bytes. The detector has to settle on offset 4.
          for (uint32_t stamp : {0x00012345u, kSyncLikeStamp}) {
            std::vector<uint8_t> data = Garbage(lead);
            std::vector<uint8_t> wrapped = WrapTsPackets(packets, size, stamp);
            data.insert(data.end(), wrapped.begin(), wrapped.end());
            STsFormat format = DetectTsFormat(data.data(), data.size());
            SCOPED_TRACE(testing::Message() << "size " << size << ", lead " << lead << ", stamp " << stamp);
            EXPECT_EQ(format.packetSize, size);
            EXPECT_EQ(format.syncOffset, size == 192 ? 4u : 0u);
            // The position is that of the unit, not of its sync byte: for 192-byte units the sync
            // byte is at lead + 4.
            EXPECT_EQ(format.firstPacket, lead);
          }
        }
    }
}

TEST(TsFormatTest, ShortStreamsAndWhatIsNoTransportStream) {
    std::vector<uint8_t> packets = SamplePackets();
    std::vector<uint8_t> three(packets.begin(), packets.begin() + 3 * kTsPacketSize);
    EXPECT_EQ(DetectTsFormat(three.data(), three.size()).packetSize, 188u);
    // One unit of 204 bytes is enough when the data is exactly that long.
    std::vector<uint8_t> one = WrapTsPackets(std::vector<uint8_t>(packets.begin(), packets.begin() + 188), 204);
    EXPECT_EQ(DetectTsFormat(one.data(), one.size()).packetSize, 204u);

    // A section file, one of its sections starting with 0x47.
    std::vector<uint8_t> sectionFile;
    // Body lengths grow by one from 150 to 169, so section starts keep no fixed distance. The
    // extension 0x4747 still puts two sync bytes into each header.
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> body(150 + static_cast<size_t>(i));
        // As 13 is odd, k * 13 does not repeat modulo 256 within a body this short, so a body
        // holds 0x47 at most once.
        for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<uint8_t>(k * 13 + static_cast<size_t>(i));
        std::vector<uint8_t> s = CSectionBuilder::Long(i == 3 ? 0x47 : 0x42, 0x4747).Bytes(body).Build();
        sectionFile.insert(sectionFile.end(), s.begin(), s.end());
    }
    // Prose full of capital Gs (0x47).
    const char* words[] = {"Gold", "GAMMA", "glow", "Grid", "green", "GG", "of", "the", "Guide", "signal"};
    std::string text;
    // A fixed seed and wrapping 32-bit arithmetic give the same text on each run.
    uint32_t seed = 12345;
    while (text.size() < 3000) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 10];
        text += (seed >> 8) % 9 == 0 ? ".\n" : " ";
    }
    std::vector<uint8_t> textBytes(text.begin(), text.end());
    // One byte less than the smallest packet.
    std::vector<uint8_t> tooShort(packets.begin(), packets.begin() + 187);
    std::vector<uint8_t> damagedShort = three;
    damagedShort[2 * kTsPacketSize] = 0x00;  // the third of three units has lost its sync byte

    for (const std::vector<uint8_t>* data : {&sectionFile, &textBytes, &tooShort, &damagedShort})
        EXPECT_FALSE(DetectTsFormat(data->data(), data->size()).IsTransportStream()) << data->size();
    EXPECT_FALSE(DetectTsFormat(nullptr, 0).IsTransportStream());
}

TEST(TsFormatTest, RealCapturesAre188BytePackets) {
    for (const char* name : {"ts/dvb-cat-nit-sdt-tdt-tot.ts", "ts/atsc-pmt-tvct.ts"}) {
        REQUIRE_TEST_DATA(name);
        std::vector<uint8_t> data = ReadFileBytes(TestDataPath(name).string());
        STsFormat format = DetectTsFormat(data.data(), data.size());
        EXPECT_EQ(format.packetSize, 188u) << name;
        EXPECT_EQ(format.firstPacket, 0u) << name;
    }
}

// A reader that sees the stream as it comes decides only once it has enough, by its amounts.
TEST(TsFormatTest, ProbeWaitsForEnoughDataByItsAmounts) {
    // The amounts are set so that the cases fall on either side of them. The clean run is 30 * 188
    // = 5640 bytes, below the minimum but past the early amount. Four units are 752 bytes, short
    // of 816. Garbage of 37 bytes plus 30 packets makes 5677, still under 8000, while 37 plus 48
    // packets makes 9061 and decides. Pure garbage of 10000 bytes has passed the minimum but not
    // the limit.
    STsProbe probe;
    probe.searchWindow = SIZE_MAX;
    probe.minimum = 8000;
    probe.earlyUnits = 4;  // 816 bytes
    probe.limit = 20000;
    std::vector<uint8_t> packets;
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> more = SamplePackets();
        packets.insert(packets.end(), more.begin(), more.end());
    }
    const std::vector<uint8_t> fewUnits(packets.begin(), packets.begin() + 4 * kTsPacketSize);
    const std::vector<uint8_t> clean(packets.begin(), packets.begin() + 30 * kTsPacketSize);
    std::vector<uint8_t> lastUnitDamaged = clean;
    // Damages the last of the 30 units. The early decision wants a sync byte in each whole unit,
    // so a single miss makes the probe wait for more data.
    lastUnitDamaged[29 * kTsPacketSize] = 0x00;
    std::vector<uint8_t> leadSmall = Garbage(37);
    leadSmall.insert(leadSmall.end(), clean.begin(), clean.end());
    std::vector<uint8_t> leadLarge = Garbage(37);
    leadLarge.insert(leadLarge.end(), packets.begin(), packets.end());

    const struct {
        const char* name;
        std::vector<uint8_t> data;
        bool ended;
        bool decided;
        size_t packetSize;
        size_t firstPacket;
    } cases[] = {
        {"a clean run of whole units, early", clean, false, true, 188, 0},
        {"192-byte units, early", WrapTsPackets(clean, 192), false, true, 192, 0},
        {"fewer units than an early decision needs", fewUnits, false, false, 0, 0},
        {"the same at the end of the input", fewUnits, true, true, 188, 0},
        {"a unit without its sync byte", lastUnitDamaged, false, false, 0, 0},
        {"garbage first, short", leadSmall, false, false, 0, 0},
        {"garbage first, enough", leadLarge, false, true, 188, 37},
        {"no run, short of the limit", Garbage(10000), false, false, 0, 0},
        {"no run at the end of the input", Garbage(10000), true, true, 0, 0},
        {"no run in the limit", Garbage(20000), false, true, 0, 0},
    };
    // Decided and found are separate: garbage at the limit or at the end of the input is decided
    // with a packet size of 0, and an undecided probe leaves the format at 0 too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        STsFormat format;
        EXPECT_EQ(ProbeTsFormat(c.data.data(), c.data.size(), c.ended, probe, format), c.decided);
        EXPECT_EQ(format.packetSize, c.packetSize);
        EXPECT_EQ(format.firstPacket, c.firstPacket);
    }
    // The amounts of a source's head: decided at once, on whatever came.
    STsFormat format;
    // The same 752 bytes that were undecided above, with the input not ended, are decided under
    // the default amounts.
    EXPECT_TRUE(ProbeTsFormat(fewUnits.data(), fewUnits.size(), false, STsProbe{}, format));
    EXPECT_EQ(format.packetSize, 188u);
}

TEST(TsPacketScannerTest, YieldsEveryPacketWhateverTheChunks) {
    std::vector<uint8_t> packets = SamplePackets();
    auto expected = Packets(packets);
    for (size_t size : {188u, 192u, 204u}) {
        std::vector<uint8_t> data = WrapTsPackets(packets, size);
        // The sizes lie just below, at and above a packet, just above the longest unit, and beyond
        // the whole stream of at most 12 * 204 = 2448 bytes, which then arrives in one call.
        for (size_t chunk : {1u, 3u, 187u, 188u, 189u, 205u, 411u, 1000u, 100000u}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", chunk " << chunk);
            SScan scan = Scan(data, size, chunk);
            EXPECT_EQ(scan.packets, expected);
            // Time stamps and the 16 trailing bytes of 204-byte units belong to their units and do
            // not count as skipped.
            EXPECT_EQ(scan.skipped, 0u);
        }
    }
}

TEST(TsPacketScannerTest, TimeStampsThatBeginWithTheSyncByteAreNoSyncBytes) {
    const std::vector<uint8_t> packets = SamplePackets();
    const auto expected = Packets(packets);
    const std::vector<uint8_t> wrapped = WrapTsPackets(packets, 192, kSyncLikeStamp);
    // From the first unit on; behind garbage; and with a stray byte before the fifth unit.
    std::vector<uint8_t> behindGarbage = Garbage(37);
    behindGarbage.insert(behindGarbage.end(), wrapped.begin(), wrapped.end());
    // The stray byte goes in at 4 * 192 = 768. The fifth sync byte was due at 772 and now stands
    // at 773, with the stray byte and the first stamp byte as false candidates before it.
    std::vector<uint8_t> stray(wrapped.begin(), wrapped.begin() + 4 * 192);
    stray.push_back(0x47);
    stray.insert(stray.end(), wrapped.begin() + 4 * 192, wrapped.end());
    const struct {
        const char* name;
        // A reference, so the vectors above have to outlive the table.
        const std::vector<uint8_t>& data;
        uint64_t skipped;
    } cases[] = {{"clean", wrapped, 0}, {"behind garbage", behindGarbage, 37}, {"a stray byte", stray, 1}};
    for (const auto& c : cases) {
        for (size_t chunk : {1u, 190u, 4096u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
            const SScan scan = Scan(c.data, 192, chunk);
            EXPECT_EQ(scan.packets, expected);
            EXPECT_EQ(scan.skipped, c.skipped);
        }
    }
}

TEST(TsPacketScannerTest, RegainsSyncAfterGarbageAndCountsIt) {
    std::vector<uint8_t> packets = SamplePackets();
    auto expected = Packets(packets);
    for (size_t size : {188u, 192u, 204u}) {
        std::vector<uint8_t> wrapped = WrapTsPackets(packets, size);
        // Garbage before the first unit, between the third and fourth, and a partial unit at the end.
        std::vector<uint8_t> data = Garbage(11);
        data.insert(data.end(), wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(3 * size));
        // These 250 bytes hold eight sync bytes, at 2 to 37, and the scanner must pass over each
        // of them.
        std::vector<uint8_t> middle = Garbage(250);
        data.insert(data.end(), middle.begin(), middle.end());
        data.insert(data.end(), wrapped.begin() + static_cast<std::ptrdiff_t>(3 * size), wrapped.end());
        // 100 bytes are less than any unit. They begin like a real one, yet Finish has to count
        // them as skipped and not hand over a packet.
        data.insert(data.end(), wrapped.begin(), wrapped.begin() + 100);
        for (size_t chunk : {1u, 64u, 188u, 4096u}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", chunk " << chunk);
            SScan scan = Scan(data, size, chunk);
            EXPECT_EQ(scan.packets, expected);
            EXPECT_EQ(scan.skipped, 11u + 250u + 100u);
        }
    }
}

TEST(TsPacketScannerTest, APacketCutShortCostsAtMostItselfAndTheNext) {
    std::vector<uint8_t> packets = SamplePackets();
    auto expected = Packets(packets);
    // Packet 4 loses its last 88 bytes: packet 5 follows it early.
    std::vector<uint8_t> data(packets.begin(), packets.begin() + 4 * 188 + 100);
    data.insert(data.end(), packets.begin() + 5 * 188, packets.end());
    SScan scan = Scan(data, 188, 500);
    // Stops the test when there are too few packets, as the iterator arithmetic below needs at
    // least six. Ten is twelve less packets 4 and 5; what comes between head and tail is left
    // open.
    ASSERT_GE(scan.packets.size(), 10u);
    std::vector<std::vector<uint8_t>> head(scan.packets.begin(), scan.packets.begin() + 4);
    std::vector<std::vector<uint8_t>> tail(scan.packets.end() - 6, scan.packets.end());
    EXPECT_EQ(head, std::vector<std::vector<uint8_t>>(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(tail, std::vector<std::vector<uint8_t>>(expected.begin() + 6, expected.end()));
    EXPECT_GT(scan.skipped, 0u);
}

TEST(TsPacketScannerTest, OnlyASyncByteThatTheNextOneConfirmsStartsAPacket) {
    const std::vector<uint8_t> packets = SamplePackets();
    const auto expected = Packets(packets);
    // The expected packets less those at the given indices, in their old order.
    auto without = [&](std::initializer_list<size_t> lost) {
        std::vector<std::vector<uint8_t>> kept;
        for (size_t i = 0; i < expected.size(); ++i)
            if (std::find(lost.begin(), lost.end(), i) == lost.end()) kept.push_back(expected[i]);
        return kept;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> before5;  // bytes put before packet 5 (its unit), in place of what `cut` removes
        size_t cut;                    // bytes cut from the end of packet 4
        size_t damage;                 // packets whose sync byte is lost, from packet 5 on (0: none)
        std::vector<std::vector<uint8_t>> packets;
        uint64_t skipped;              // beyond the bytes left of the unit cut and of the units lost whole
        uint64_t dropped;
    } cases[] = {
        {"a stray sync byte before a packet", {0x47}, 0, 0, expected, 1, 0},
        {"three stray bytes, two of them sync bytes", {0x47, 0x00, 0x47}, 0, 0, expected, 3, 0},
        {"a packet cut short", {}, 88, 0, without({4}), 0, 1},
        {"a packet cut short, its tail a sync byte", {0x47}, 88, 0, without({4}), 1, 1},
        {"a packet that lost its sync byte", {}, 0, 1, without({5}), 0, 1},
    };
    for (const auto& c : cases) {
        for (size_t size : {188u, 192u, 204u}) {
            const std::vector<uint8_t> wrapped = WrapTsPackets(packets, size);
            const ptrdiff_t fifth = static_cast<ptrdiff_t>(5 * size);
            std::vector<uint8_t> data(wrapped.begin(), wrapped.begin() + fifth - static_cast<ptrdiff_t>(c.cut));
            data.insert(data.end(), c.before5.begin(), c.before5.end());
            // Taken before the rest is appended, while the size of the data is still the start of
            // packet 5's unit. For 192-byte units the sync byte lies 4 bytes further on.
            const size_t damagedAt = data.size() + TsSyncOffset(size);
            data.insert(data.end(), wrapped.begin() + fifth, wrapped.end());
            if (c.damage != 0) data[damagedAt] = 0x00;
            for (size_t chunk : {1u, 190u, 4096u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", size " << size << ", chunk " << chunk);
                const SScan scan = Scan(data, size, chunk);
                EXPECT_EQ(scan.packets, c.packets);
                // A cut unit leaves size - cut bytes to skip: 188 - 88 = 100, or 204 - 88 = 116.
                // With the extra sync byte in front of packet 5 these become 101 and 117. A unit
                // that lost its sync byte is skipped whole, time stamp or trailing bytes included.
                EXPECT_EQ(scan.skipped, c.skipped + (c.cut != 0 ? size - c.cut : 0) + c.damage * size);
                EXPECT_EQ(scan.dropped, c.dropped);
            }
        }
    }
}

TEST(TsPacketScannerTest, DamageCostsOnlyTheDamagedPacketInAnyChunks) {
    // Streams of 40 packets of random payload, each with one fault at a random unit: a stray
    // sync byte before it, the unit before it cut short, or its sync byte lost.
    std::mt19937 random(20270104);
    for (int round = 0; round < 150; ++round) {
        const size_t size = std::array<size_t, 3>{188, 192, 204}[random() % 3];
        std::vector<uint8_t> packets;
        for (uint8_t i = 0; i < 40; ++i) {
            // The header gives each packet its own PID, 0x0100 + i, and a continuity counter of i
            // modulo 16, so a lost or doubled packet shows in the comparison. The random payload
            // may hold 0x47 anywhere.
            for (uint8_t b : {uint8_t{0x47}, uint8_t{0x01}, i, static_cast<uint8_t>(0x10 | (i & 0x0F))}) packets.push_back(b);
            for (size_t k = 4; k < kTsPacketSize; ++k) packets.push_back(static_cast<uint8_t>(random()));
        }
        const auto all = Packets(packets);
        std::vector<uint8_t> data = WrapTsPackets(packets, size, random() % 2 != 0 ? kSyncLikeStamp : 0x00012345u);
        // The unit is one of 5 to 34, so at least five intact units precede the fault region's
        // neighbour or the fault itself less one, and five follow.
        const size_t unit = 5 + random() % 30;
        const size_t at = unit * size;
        const int fault = static_cast<int>(random() % 3);
        size_t cut = 0;
        if (fault == 0) {
            data.insert(data.begin() + static_cast<ptrdiff_t>(at), kTsSyncByte);
        } else if (fault == 1) {
            cut = 1 + random() % 150;
            data.erase(data.begin() + static_cast<ptrdiff_t>(at - cut), data.begin() + static_cast<ptrdiff_t>(at));
        } else {
            data[at + TsSyncOffset(size)] = 0x00;
        }
        // A cut within a 204-byte unit's trailing bytes leaves its packet whole.
        std::vector<std::vector<uint8_t>> expected = all;
        // The cut falls on the unit before the chosen one, hence unit - 1, whereas a lost sync
        // byte costs the unit itself. With 204-byte units a cut of 16 takes only trailing bytes
        // and one of 17 reaches the packet. A stray byte costs no packet.
        if (fault == 1 && !(size == 204 && cut <= 16)) expected.erase(expected.begin() + static_cast<ptrdiff_t>(unit - 1));
        if (fault == 2) expected.erase(expected.begin() + static_cast<ptrdiff_t>(unit));
        SCOPED_TRACE(testing::Message() << "round " << round << ", size " << size << ", fault " << fault);
        // The run in one piece is checked against the expected packets and then serves as the
        // reference for the chunked runs, whose skipped and dropped counts must match it too.
        const SScan whole = Scan(data, size, data.size());
        EXPECT_EQ(whole.packets, expected);
        for (size_t chunk : {1u, 7u, 190u, 1000u}) {
            const SScan scan = Scan(data, size, chunk);
            EXPECT_EQ(scan.packets, whole.packets) << "chunk " << chunk;
            EXPECT_EQ(scan.skipped, whole.skipped) << "chunk " << chunk;
            EXPECT_EQ(scan.dropped, whole.dropped) << "chunk " << chunk;
        }
    }
}

TEST(TsPacketScannerTest, ALonePacketAfterGarbageIsHandedOverAtTheEnd) {
    std::vector<uint8_t> packets = SamplePackets();
    // Garbage this short holds no sync byte, so the first candidate is the packet at 40. Its
    // confirming byte would stand at 228, just where the data ends.
    std::vector<uint8_t> data = Garbage(40);
    data.insert(data.end(), packets.begin(), packets.begin() + 188);
    CTsPacketScanner scanner;
    int count = 0;
    auto onPacket = [&](const uint8_t*) { ++count; };
    scanner.Feed(data.data(), data.size(), onPacket);
    EXPECT_EQ(count, 0);  // not confirmed by a following sync byte yet
    scanner.Finish(onPacket);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(scanner.GetSkippedBytes(), 40u);
}
