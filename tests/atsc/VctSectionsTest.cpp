/*
 * Builds ATSC virtual channel table sections byte by byte and checks what CTvctSection and
 * CCvctSection decode from them. A test sets fields in an SChannelLayout, ChannelBytes turns it
 * into wire bytes, and VctBytes wraps the channels in a section for table 0xC8 or 0xC9. The
 * section classes get only a pointer, so every bound has to come from the bytes themselves.
 * Lengths and counts can therefore be made to disagree with the data, which the last test uses to
 * check where reading stops.
 */
#include "atsc/VctSections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sections/SectionBuilder.h"

namespace {
// The 32 bytes of a channel and its descriptor loop.
struct SChannelLayout {
    // Seven 16-bit units, zero-padded, fill bytes 0 to 13; another number of units would shift
    // every later field.
    std::vector<uint16_t> name = {'K', 'A', 'B', 'C', 0, 0, 0};
    std::vector<uint8_t> numbers = {0xF0, 0x1C, 0x01, 0x04};  // 7.1, modulation 4; bytes 14 to 17
    uint32_t frequency = 0;
    uint16_t tsid = 0x1FE1;
    uint16_t program = 3;
    // The top two bits are the ETM location, here 1; the flags below them are clear.
    uint8_t flags = 0x40;         // byte 26
    // The service type is the low six bits, here 2; the two bits above are reserved and set.
    uint8_t serviceType = 0xC2;   // byte 27
    uint16_t sourceId = 1;
    std::vector<uint8_t> descriptors;
    int descriptorsLength = -1;   // the true length unless set
};

// Writes multi-byte fields high byte first and checks no sizes, so the caller must keep seven name
// units and four number bytes for the offsets to hold.
std::vector<uint8_t> ChannelBytes(const SChannelLayout& c) {
    std::vector<uint8_t> out;
    for (uint16_t u : c.name) out.insert(out.end(), {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
    out.insert(out.end(), c.numbers.begin(), c.numbers.end());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(c.frequency >> shift));
    out.insert(out.end(), {static_cast<uint8_t>(c.tsid >> 8), static_cast<uint8_t>(c.tsid), static_cast<uint8_t>(c.program >> 8),
                           static_cast<uint8_t>(c.program), c.flags, c.serviceType, static_cast<uint8_t>(c.sourceId >> 8),
                           static_cast<uint8_t>(c.sourceId)});
    const int length = c.descriptorsLength >= 0 ? c.descriptorsLength : static_cast<int>(c.descriptors.size());
    // Six reserved one bits stand above a 10-bit length: 40 becomes 0xFC 0x28. A length above 1023
    // would spill into the reserved bits.
    out.insert(out.end(), {static_cast<uint8_t>(0xFC | (length >> 8)), static_cast<uint8_t>(length)});
    out.insert(out.end(), c.descriptors.begin(), c.descriptors.end());
    return out;
}

// The count is separate from the channel list so that the two can disagree. The default tail is an
// additional descriptor loop of length zero; an empty tail leaves out even that length field.
std::vector<uint8_t> VctBytes(uint8_t tableId, uint8_t count, const std::vector<std::vector<uint8_t>>& channels,
                              const std::vector<uint8_t>& tail = {0xFC, 0x00}) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, 0x1FE1, 11);
    b.U8(0).U8(count);
    for (const auto& c : channels) b.Bytes(c);
    b.Bytes(tail);
    return b.Build();
}

std::string NameOf(std::vector<uint16_t> units) {
    SChannelLayout layout;
    layout.name = units;
    std::vector<uint8_t> bytes = VctBytes(0xC8, 1, {ChannelBytes(layout)});
    CTvctSection tvct(bytes.data());
    return tvct.GetChannels().empty() ? "<none>" : tvct.GetChannels()[0]->GetShortName();
}

}  // namespace

TEST(VctSections, WorkedExampleChannelInBothTables) {
    SChannelLayout layout;
    // Sets every flag and both ETM bits, leaving only reserved bit 0 clear.
    layout.flags = 0xFE;
    // Four different bytes, so a wrong byte order would show.
    layout.frequency = 0x12345678;
    // Two descriptors, one with an empty payload and one with a single byte: 2 + 3 = 5 bytes.
    layout.descriptors = {0xA1, 0x00, 0x81, 0x01, 0x00};
    for (uint8_t tableId : {0xC8, 0xC9}) {
        SCOPED_TRACE(int(tableId));
        std::vector<uint8_t> bytes = VctBytes(tableId, 1, {ChannelBytes(layout)});
        // Generic because the two tables have different section and channel types; its void return
        // is what the ASSERT macros require.
        auto check = [&](const auto& section) {
            EXPECT_EQ(section.GetTableIdExtension(), 0x1FE1);
            EXPECT_EQ(section.GetVersionNumber(), 11);
            EXPECT_EQ(section.GetNumChannelsInSection(), 1);
            ASSERT_EQ(section.GetChannels().size(), 1u);
            const auto* ch = section.GetChannels()[0];
            EXPECT_EQ(ch->GetShortName(), "KABC");
            EXPECT_EQ(ch->GetMajorChannelNumber(), 7);
            EXPECT_EQ(ch->GetMinorChannelNumber(), 1);
            EXPECT_EQ(ch->GetModulationMode(), 4);
            EXPECT_EQ(ch->GetCarrierFrequency(), 0x12345678u);
            EXPECT_EQ(ch->GetChannelTsid(), 0x1FE1);
            EXPECT_EQ(ch->GetProgramNumber(), 3);
            EXPECT_EQ(ch->GetEtmLocation(), 3);
            EXPECT_EQ(ch->GetAccessControlled(), 1);
            EXPECT_EQ(ch->GetHidden(), 1);
            EXPECT_EQ(ch->GetHideGuide(), 1);
            EXPECT_EQ(ch->GetServiceType(), 2);
            EXPECT_EQ(ch->GetSourceId(), 1);
            EXPECT_EQ(ch->GetDescriptorsLength(), 5);
            ASSERT_EQ(ch->GetDescriptors().size(), 2u);
            EXPECT_EQ(ch->GetDescriptors()[0]->GetTag(), 0xA1);
            EXPECT_EQ(ch->GetDescriptors()[1]->GetTag(), 0x81);
        };
        if (tableId == 0xC8) {
            CTvctSection tvct(bytes.data());
            check(tvct);
        } else {
            CCvctSection cvct(bytes.data());
            check(cvct);
            EXPECT_EQ(cvct.GetChannels()[0]->GetPathSelect(), 1);
            EXPECT_EQ(cvct.GetChannels()[0]->GetOutOfBand(), 1);
        }
    }
    // Only the reserved bits (and path_select, out_of_band) set: nothing leaks.
    layout.flags = 0x0D;
    // The flags 0x0D are 0000 1101: path_select, out_of_band and reserved bit 0. Here 0xC0 sets
    // just the two reserved bits, so the service type must be 0.
    layout.serviceType = 0xC0;
    std::vector<uint8_t> bytes = VctBytes(0xC9, 1, {ChannelBytes(layout)});
    CCvctSection cvct(bytes.data());
    const CCvctChannel* ch = cvct.GetChannels()[0];
    EXPECT_EQ(ch->GetEtmLocation(), 0);
    EXPECT_EQ(ch->GetHidden(), 0);
    EXPECT_EQ(ch->GetHideGuide(), 0);
    EXPECT_EQ(ch->GetPathSelect(), 1);
    EXPECT_EQ(ch->GetOutOfBand(), 1);
    EXPECT_EQ(ch->GetServiceType(), 0);
    EXPECT_EQ(ch->GetSourceId(), 1);
}

TEST(VctSections, ChannelNumbers) {
    struct SCase {
        std::vector<uint8_t> bytes;
        uint16_t major;
        uint16_t minor;
        uint8_t modulation;
    };
    // After four reserved bits come 10 bits of major and 10 of minor number, so the second byte is
    // shared. In the last row 0x29 >> 2 gives major 10, and its low two bits, 01, with 0x0A give
    // minor 256 + 10 = 266. The middle row holds the largest values.
    const SCase cases[] = {
        {{0xF0, 0x1C, 0x01, 0x04}, 7, 1, 4},
        {{0xFF, 0xFF, 0xFF, 0x02}, 1023, 1023, 2},
        {{0xF0, 0x29, 0x0A, 0x04}, 10, 266, 4},
    };
    for (const SCase& c : cases) {
        SChannelLayout layout;
        layout.numbers = c.bytes;
        std::vector<uint8_t> bytes = VctBytes(0xC8, 1, {ChannelBytes(layout)});
        CTvctSection tvct(bytes.data());
        ASSERT_EQ(tvct.GetChannels().size(), 1u);
        EXPECT_EQ(tvct.GetChannels()[0]->GetMajorChannelNumber(), c.major);
        EXPECT_EQ(tvct.GetChannels()[0]->GetMinorChannelNumber(), c.minor);
        EXPECT_EQ(tvct.GetChannels()[0]->GetModulationMode(), c.modulation);
    }
}

// The name is UTF-16 up to the first 0x0000 unit, in UTF-8 whatever the locale.
TEST(VctSections, ShortNamesAreUtf16InUtf8) {
    EXPECT_EQ(NameOf({'K', 'A', 'B', 'C', 0, 0, 0}), "KABC");
    // All seven units are used, so no zero ends the name, and trailing spaces are kept.
    EXPECT_EQ(NameOf({'Q', 'u', 'e', 's', 't', ' ', ' '}), "Quest  ");
    EXPECT_EQ(NameOf({'C', 0x00E9, 0x20AC, 'Z', 0x4E2D, 0x00F1, 'o'}), "C\xC3\xA9\xE2\x82\xAC" "Z\xE4\xB8\xAD\xC3\xB1o");
    // A surrogate pair is one character; a lone surrogate is U+FFFD and the name goes on.
    EXPECT_EQ(NameOf({'A', 0xD83D, 0xDCFA, 'B', 0, 0, 0}), "A\xF0\x9F\x93\xBA" "B");
    // The literal is split before B, which would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(NameOf({'A', 0xDC00, 'B', 0, 0, 0, 0}), "A\xEF\xBF\xBD" "B");
    // A high surrogate in the seventh unit has nothing left in the name to pair with.
    EXPECT_EQ(NameOf({'A', 'B', 'C', 'D', 'E', 'F', 0xD800}), "ABCDEF\xEF\xBF\xBD");
    EXPECT_EQ(NameOf({'A', 0, 'B', 0, 0, 0, 0}), "A");
    EXPECT_EQ(NameOf({0, 0, 0, 0, 0, 0, 0}), "");
}

TEST(VctSections, ChannelLoopAndAdditionalDescriptors) {
    // No channels: the additional loop stands at offset 10.
    {
        // Offset 10 follows the 8-byte long header, the protocol version and the channel count.
        std::vector<uint8_t> bytes = VctBytes(0xC8, 0, {}, {0xFC, 0x04, 0xA0, 0x00, 0x80, 0x00});
        CTvctSection tvct(bytes.data());
        EXPECT_TRUE(tvct.GetChannels().empty());
        EXPECT_EQ(tvct.GetAdditionalDescriptorsLength(), 4);
        ASSERT_EQ(tvct.GetDescriptors().size(), 2u);
        EXPECT_EQ(tvct.GetDescriptors()[0]->GetTag(), 0xA0);
        EXPECT_EQ(tvct.GetDescriptors()[1]->GetTag(), 0x80);
    }
    // Channels placed by their descriptors_length; only the low 10 bits of the
    // additional length count.
    SChannelLayout a;
    SChannelLayout b;
    // Distinct source ids show which channel was read. The first takes 32 bytes and the second 35,
    // so the third starts at 10 + 32 + 35 = 77 and is found only if the second's descriptors are
    // stepped over.
    b.sourceId = 2;
    b.descriptors = {0x80, 0x01, 0x00};
    SChannelLayout c;
    c.sourceId = 3;
    // Taken as a full 16-bit number, 0xFC02 would be 64514 instead of 2.
    std::vector<uint8_t> bytes = VctBytes(0xC8, 3, {ChannelBytes(a), ChannelBytes(b), ChannelBytes(c)}, {0xFC, 0x02, 0x80, 0x00});
    CTvctSection tvct(bytes.data());
    ASSERT_EQ(tvct.GetChannels().size(), 3u);
    EXPECT_TRUE(tvct.GetChannels()[0]->GetDescriptors().empty());
    EXPECT_EQ(tvct.GetChannels()[1]->GetDescriptors().size(), 1u);
    EXPECT_EQ(tvct.GetChannels()[2]->GetSourceId(), 3);
    EXPECT_EQ(tvct.GetAdditionalDescriptorsLength(), 2);
    EXPECT_EQ(tvct.GetDescriptors().size(), 1u);
}

TEST(VctSections, ChannelsAreReadOnlyWhileTheyFitBeforeTheCrc) {
    SChannelLayout whole;
    SChannelLayout overlong;
    overlong.descriptors = {0x80, 0x00};
    // Claims 40 descriptor bytes where two are present.
    overlong.descriptorsLength = 40;
    std::vector<uint8_t> partial = ChannelBytes(whole);
    // Cuts the channel after two of its four frequency bytes, well short of the 32 it needs.
    partial.resize(20);
    struct SCase {
        const char* name;
        uint8_t count;
        std::vector<std::vector<uint8_t>> channels;
        size_t read;
    };
    // A channel that does not fit is dropped whole: in the last row the second one needs 32 + 40
    // bytes but has 34 before the CRC, so one channel remains.
    const SCase cases[] = {
        {"count above the channels", 4, {ChannelBytes(whole), ChannelBytes(whole)}, 2},
        {"last channel's fixed part cut", 3, {ChannelBytes(whole), ChannelBytes(whole), partial}, 2},
        {"last channel's loop past the CRC", 2, {ChannelBytes(whole), ChannelBytes(overlong)}, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t tableId : {0xC8, 0xC9}) {
            // With an empty tail the CRC follows the channels directly, and its bytes must not be
            // taken for an additional descriptor loop.
            std::vector<uint8_t> bytes = VctBytes(tableId, c.count, c.channels, {});
            if (tableId == 0xC8) {
                CTvctSection s(bytes.data());
                // Must stop the test on a mismatch, since back() on an empty list is undefined;
                // each case expects at least one channel.
                ASSERT_EQ(s.GetChannels().size(), c.read);
                EXPECT_EQ(s.GetChannels().back()->GetShortName(), "KABC");
                EXPECT_TRUE(s.GetDescriptors().empty());
            } else {
                CCvctSection s(bytes.data());
                EXPECT_EQ(s.GetChannels().size(), c.read);
                EXPECT_TRUE(s.GetDescriptors().empty());
            }
        }
    }
}
