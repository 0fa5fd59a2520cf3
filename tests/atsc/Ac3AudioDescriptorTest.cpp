/*
 * Checks how an ATSC AC-3 descriptor is decoded from hand-built bytes and how its one-line summary
 * is worded. The helpers pack field values into a tag, a length, three fixed bytes and an optional
 * tail; a CDescriptorLoop parses the result under a context, and the typed descriptor found in it
 * is compared getter by getter. The tests go from one complete descriptor through the summary
 * wording and the tail bytes to descriptors that are cut short, and end with the part the context
 * plays in choosing the class.
 */
#include "atsc/Ac3AudioDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/DescriptorTestSupport.h"

namespace {
// An AC-3 descriptor with the three fixed bytes and the given tail.
Bytes Ac3(uint8_t rates, uint8_t bitRate, uint8_t service, const Bytes& tail = {}) {
    // The size is two header bytes, three fixed bytes and the tail, while the length byte counts
    // just what follows it: a two-byte tail gives 7 bytes with length 5. The length is narrowed to
    // one byte, so a tail must not exceed 252 bytes.
    Bytes bytes(5 + tail.size());
    bytes[0] = 0x81;
    bytes[1] = static_cast<uint8_t>(3 + tail.size());
    bytes[2] = rates;
    bytes[3] = bitRate;
    bytes[4] = service;
    std::copy(tail.begin(), tail.end(), bytes.begin() + 5);
    return bytes;
}

// The code fills the upper six bits and the surround mode the lower two, so BitRate(14, 2) is
// 0x3A. Nothing is masked: a surround above 3 would spill into the code.
uint8_t BitRate(unsigned code, unsigned surround) { return static_cast<uint8_t>(code << 2 | surround); }
// From the top down, three bits of bsmod, four of channels and one of full service: Service(0, 7,
// 0) is 0x0E and Service(2, 8, 0) is 0x50.
uint8_t Service(unsigned bsmod, unsigned channels, unsigned full) {
    return static_cast<uint8_t>(bsmod << 5 | channels << 1 | full);
}
}  // namespace

TEST(Ac3AudioDescriptor, DecodesFieldsAndSummary) {
    // 0x08 is sample rate code 0 in the top three bits and bsid 8 in the lower five, 0x3A is bit
    // rate code 14 with surround mode 2, and 0x0E is bsmod 0, channels 7 and full service 0.
    CDescriptorLoop loop(Ac3(0x08, 0x3A, 0x0E), kAtscContext);
    const auto* d = loop.First<CAc3AudioDescriptor>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetTag(), 0x81);
    EXPECT_EQ(d->GetLength(), 3);
    EXPECT_EQ(d->GetSampleRateCode(), 0);
    EXPECT_EQ(d->GetBsid(), 8);
    EXPECT_EQ(d->GetBitRateCode(), 14);
    EXPECT_EQ(d->GetSurroundMode(), 2);
    EXPECT_EQ(d->GetBsmod(), 0);
    EXPECT_EQ(d->GetNumChannels(), 7);
    EXPECT_EQ(d->GetFullSvc(), 0);
    EXPECT_EQ(d->GetMainid(), 0);
    EXPECT_EQ(d->GetAsvcflags(), 0);
    // A length of 3 ends the descriptor at the fixed bytes, which is also why the main id and the
    // flags read 0.
    EXPECT_TRUE(d->GetRemainingBytes().empty());
    EXPECT_EQ(d->GetSummary(), "48kHz, Exact 384kbps, Dolby surround, Complete Main, 3/2");
}

TEST(Ac3AudioDescriptor, SummaryParts) {
    // Bit 5 of the bit rate code turns Exact into Upper and the lower five bits pick the rate, so
    // codes 0 and 32 both name 32kbps. The rates bytes keep bsid at 8 and vary the sample rate
    // code: 0x28, 0x48, 0x68 and 0xE8 are codes 1, 2, 3 and 7.
    struct {
        uint8_t rates, bitRate, service;
        const char* summary;
    } cases[] = {
        {0x08, BitRate(0x2E, 0), Service(0, 2, 1), "48kHz, Upper 384kbps, Complete Main, 2/0"},
        {0x08, BitRate(0, 0), Service(0, 2, 1), "48kHz, Exact 32kbps, Complete Main, 2/0"},
        {0x08, BitRate(18, 0), Service(0, 2, 1), "48kHz, Exact 640kbps, Complete Main, 2/0"},
        {0x08, BitRate(32, 0), Service(0, 2, 1), "48kHz, Upper 32kbps, Complete Main, 2/0"},
        {0x08, BitRate(50, 0), Service(0, 2, 1), "48kHz, Upper 640kbps, Complete Main, 2/0"},
        // Codes beyond the rate list name no rate.
        {0x08, BitRate(19, 0), Service(0, 2, 1), "48kHz, Complete Main, 2/0"},
        {0x08, BitRate(31, 0), Service(0, 2, 1), "48kHz, Complete Main, 2/0"},
        {0x08, BitRate(51, 0), Service(0, 2, 1), "48kHz, Complete Main, 2/0"},
        {0x08, BitRate(63, 0), Service(0, 2, 1), "48kHz, Complete Main, 2/0"},
        // Only surround mode 2 is remarked on.
        {0x08, BitRate(10, 1), Service(0, 2, 1), "48kHz, Exact 192kbps, Complete Main, 2/0"},
        {0x08, BitRate(10, 3), Service(0, 2, 1), "48kHz, Exact 192kbps, Complete Main, 2/0"},
        {0x68, BitRate(10, 0), Service(0, 2, 1), "Reserved, Exact 192kbps, Complete Main, 2/0"},
        {0xE8, BitRate(10, 0), Service(0, 2, 1), "48 or 44.1 or 32kHz, Exact 192kbps, Complete Main, 2/0"},
        {0x28, BitRate(10, 0), Service(1, 1, 1), "44.1kHz, Exact 192kbps, Music and Effects, 1/0"},
        {0x48, BitRate(10, 2), Service(2, 8, 0), "32kHz, Exact 192kbps, Dolby surround, Visually Impaired, 1"},
        {0x08, BitRate(10, 0), Service(7, 9, 0), "48kHz, Exact 192kbps, Voice Over, <= 2"},
        {0x08, BitRate(10, 0), Service(6, 13, 0), "48kHz, Exact 192kbps, Emergency, <= 6"},
        {0x08, BitRate(10, 0), Service(3, 14, 0), "48kHz, Exact 192kbps, Hearing Impaired, Reserved (E)"},
        {0x08, BitRate(10, 0), Service(5, 15, 0), "48kHz, Exact 192kbps, Commentary, Reserved (F)"},
        {0x08, BitRate(10, 0), Service(4, 0, 0), "48kHz, Exact 192kbps, Dialogue, 1+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        CDescriptorLoop loop(Ac3(c.rates, c.bitRate, c.service), kAtscContext);
        const auto* d = loop.First<CAc3AudioDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetSummary(), c.summary);
    }
}

// The main id byte follows langcod, and langcod2 when the channels are 1+1; its meaning
// depends on the service type.
TEST(Ac3AudioDescriptor, MainIdByteFollowsTheLanguageCodes) {
    // For a main service the id is the top three bits of its byte, so 0xA0 gives 5 and 0x60 gives
    // 3; for an associated service the whole byte is the flags. The field that does not apply
    // reads 0. In the 1+1 case that ends early, 0xE0 is langcod2 and would read as id 7 if the
    // second language code were not skipped.
    struct {
        const char* name;
        uint8_t service;
        Bytes tail;
        uint8_t mainid, asvcflags;
    } cases[] = {
        {"main service, mainid at byte 6", Service(0, 2, 1), {0xAA, 0xA0}, 5, 0},
        {"1+1, mainid at byte 7", Service(0, 0, 1), {0xAA, 0xBB, 0x60}, 3, 0},
        {"1+1 ending before byte 7", Service(0, 0, 1), {0xAA, 0xE0}, 0, 0},
        {"associated service flags", Service(2, 2, 0), {0xAA, 0x5C}, 0, 0x5C},
        {"associated service, 1+1", Service(4, 0, 0), {0xAA, 0xBB, 0x81}, 0, 0x81},
        {"only langcod", Service(1, 2, 1), {0xAA}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Ac3(0x08, BitRate(10, 0), c.service, c.tail);
        CDescriptorLoop loop(bytes, kAtscContext);
        const auto* d = loop.First<CAc3AudioDescriptor>();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetMainid(), c.mainid);
        EXPECT_EQ(d->GetAsvcflags(), c.asvcflags);
        // The whole tail stays available here, language codes and id byte included, although the
        // id is also decoded from it.
        EXPECT_EQ(d->GetRemainingBytes(), c.tail);
        EXPECT_FALSE(d->GetSummary().empty());
    }
}

// Shorter than the three fixed bytes: what is there is decoded, the rest reads 0, and no
// summary describes fields that were not sent.
TEST(Ac3AudioDescriptor, ShortDescriptorHasNoSummary) {
    // As the first fixed byte 0x28 is sample rate code 1 with bsid 8; as the second it is bit rate
    // code 10.
    struct {
        Bytes bytes;
        uint8_t length;
        uint8_t sampleRate, bsid, bitRate;
    } cases[] = {
        {{0x81, 0x00}, 0, 0, 0, 0},
        {{0x81, 0x01, 0x28}, 1, 1, 8, 0},
        {{0x81, 0x02, 0x28, 0x28}, 2, 1, 8, 10},
        // The length claims the fixed bytes but the loop ends before them.
        {{0x81, 0x05, 0x28, 0x28}, 5, 1, 8, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        CDescriptorLoop loop(c.bytes, kAtscContext);
        const auto* d = loop.First<CAc3AudioDescriptor>();
        ASSERT_NE(d, nullptr);
        // The length is reported as sent, not as received: the last case says 5 with two bytes
        // present.
        EXPECT_EQ(d->GetLength(), c.length);
        EXPECT_EQ(d->GetSampleRateCode(), c.sampleRate);
        EXPECT_EQ(d->GetBsid(), c.bsid);
        EXPECT_EQ(d->GetBitRateCode(), c.bitRate);
        EXPECT_EQ(d->GetBsmod(), 0);
        EXPECT_EQ(d->GetNumChannels(), 0);
        EXPECT_TRUE(d->GetRemainingBytes().empty());
        EXPECT_EQ(d->GetSummary(), "");
    }
}

TEST(Ac3AudioDescriptor, OnlyTheAtscContextMapsTag0x81) {
    const Bytes bytes = Ac3(0x08, 0x3A, 0x0E);
    CDescriptorLoop atsc(bytes, kAtscContext);
    EXPECT_NE(atsc.First<CAc3AudioDescriptor>(), nullptr);

    CDescriptorLoop dvb(bytes, kDvbContext);
    ASSERT_EQ(dvb.Descriptors().size(), 1u);
    const CDescriptor* generic = dvb.Descriptors()[0];
    // typeid of the object gives its exact class, so a class derived from CDescriptor would fail
    // here where a null check or a cast to the base would pass.
    EXPECT_EQ(typeid(*generic), typeid(CDescriptor));
    EXPECT_EQ(generic->GetTag(), 0x81);
    EXPECT_EQ(generic->GetLength(), 3);
}
