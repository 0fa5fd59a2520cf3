/*
 * Builds ATSC event information (0xCB) and extended text (0xCC) sections byte by byte, decodes
 * them and compares the fields with the values put in. EventBytes lays out one event and EitBytes
 * wraps a list of them; both let a length or count disagree with the bytes that follow, which is
 * how the cut-off cases are made. The decoders get a bare pointer without a size, so their limits
 * have to come from the lengths inside the section.
 */
#include <gtest/gtest.h>

#include <vector>

#include "atsc/AtscEitSection.h"
#include "atsc/EttSection.h"
#include "sections/SectionBuilder.h"
#include "tests/atsc/AtscTestBytes.h"

namespace {
// An event: id bytes, start time, ETM/length bytes, title and descriptors.
std::vector<uint8_t> EventBytes(std::vector<uint8_t> id, uint32_t start, std::vector<uint8_t> etmAndLength,
                                const std::vector<uint8_t>& title, const std::vector<uint8_t>& descriptors,
                                int titleLength = -1) {
    // The fixed part is 12 bytes: id 2, start time 4, ETM and length 3, title_length 1, and
    // descriptors_length 2 after the title. A titleLength of 0 or more replaces only the length
    // byte; the title bytes stay as given.
    std::vector<uint8_t> out = id;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(start >> shift));
    out.insert(out.end(), etmAndLength.begin(), etmAndLength.end());
    out.push_back(static_cast<uint8_t>(titleLength >= 0 ? titleLength : static_cast<int>(title.size())));
    out.insert(out.end(), title.begin(), title.end());
    out.insert(out.end(), {static_cast<uint8_t>(0xF0 | (descriptors.size() >> 8)), static_cast<uint8_t>(descriptors.size())});
    out.insert(out.end(), descriptors.begin(), descriptors.end());
    return out;
}

// The count is passed apart from the events so that a section can claim more of them than it
// holds. The source id travels as the table id extension.
std::vector<uint8_t> EitBytes(uint8_t count, const std::vector<std::vector<uint8_t>>& events, uint16_t sourceId = 3) {
    CSectionBuilder b = CSectionBuilder::Long(0xCB, sourceId, 10);
    b.U8(0).U8(count);
    for (const auto& e : events) b.Bytes(e);
    return b.Build();
}
}  // namespace

TEST(AtscEitSection, WorkedExampleEvents) {
    const std::vector<uint8_t> title = EnglishText("Flipper");
    // 0xC001 without its two reserved bits is event id 1. In 0xE50E10 the two bits below the
    // reserved pair are 10, so the ETM location is 2, and the low 20 bits, 0x50E10, are 331280
    // seconds.
    std::vector<uint8_t> first = EventBytes({0xC0, 0x01}, 1236846636u, {0xE5, 0x0E, 0x10}, title,
                                            {0x86, 0x01, 0x00, 0x87, 0x02, 0x00, 0x00});
    // Id, start and length have all their bits set around an ETM location of 00, so a wrong mask
    // or shift between neighbouring fields shows up.
    std::vector<uint8_t> second = EventBytes({0x3F, 0xFF}, 0xFFFFFFFFu, {0xCF, 0xFF, 0xFF}, {}, {0x81, 0x00});
    std::vector<uint8_t> bytes = EitBytes(2, {first, second});
    CAtscEitSection eit(bytes.data());
    EXPECT_EQ(eit.GetTableIdExtension(), 3);
    EXPECT_EQ(eit.GetProtocolVersion(), 0);
    EXPECT_EQ(eit.GetNumEventsInSection(), 2);
    ASSERT_EQ(eit.GetEvents().size(), 2u);
    const CAtscEitEvent* e = eit.GetEvents()[0];
    EXPECT_EQ(e->GetEventId(), 1);
    EXPECT_EQ(e->GetStartTime(), 1236846636u);
    EXPECT_EQ(e->GetEtmLocation(), 2);
    EXPECT_EQ(e->GetLengthInSeconds(), 331280u);
    EXPECT_EQ(e->GetTitleLength(), title.size());
    ASSERT_NE(e->GetTitleText(), nullptr);
    EXPECT_EQ(e->GetTitleText()->GetText(), "Flipper");
    EXPECT_EQ(e->GetDescriptorsLength(), 7);
    ASSERT_EQ(e->GetDescriptors().size(), 2u);
    EXPECT_EQ(e->GetDescriptors()[0]->GetTag(), 0x86);
    EXPECT_EQ(e->GetDescriptors()[1]->GetTag(), 0x87);
    // No title: descriptors_length stands at bytes 10 and 11. Top start_time bit unsigned.
    const CAtscEitEvent* f = eit.GetEvents()[1];
    EXPECT_EQ(f->GetEventId(), 0x3FFF);
    EXPECT_EQ(f->GetStartTime(), 0xFFFFFFFFu);
    EXPECT_EQ(f->GetEtmLocation(), 0);
    EXPECT_EQ(f->GetLengthInSeconds(), 0xFFFFFu);
    EXPECT_EQ(f->GetTitleLength(), 0);
    EXPECT_EQ(f->GetTitleText(), nullptr);
    EXPECT_EQ(f->GetDescriptorsLength(), 2);
    ASSERT_EQ(f->GetDescriptors().size(), 1u);
    EXPECT_EQ(f->GetDescriptors()[0]->GetTag(), 0x81);
}

TEST(AtscEitSection, NoEvents) {
    std::vector<uint8_t> bytes = EitBytes(0, {});
    CAtscEitSection eit(bytes.data());
    EXPECT_TRUE(eit.GetEvents().empty());
}

TEST(AtscEitSection, TitleIsReadWithinTitleLength) {
    // The structure's counts ask for 5 text bytes but title_length holds 2 of them: the
    // title is cut there, and the descriptors are still found after title_length bytes.
    std::vector<uint8_t> title = EnglishText("Hello");
    // The 13 title bytes (8 of structure, 5 of text) become 10, and EventBytes writes 10 as
    // title_length. The segment still claims 5 bytes, so it is dropped whole: the string stays in
    // the list without segments.
    title.resize(title.size() - 3);
    std::vector<uint8_t> event = EventBytes({0x00, 0x07}, 0, {0xF0, 0x00, 0x3C}, title, {0x80, 0x00});
    std::vector<uint8_t> bytes = EitBytes(1, {event});
    CAtscEitSection eit(bytes.data());
    ASSERT_EQ(eit.GetEvents().size(), 1u);
    const CAtscEitEvent* e = eit.GetEvents()[0];
    ASSERT_NE(e->GetTitleText(), nullptr);
    EXPECT_EQ(e->GetTitleText()->GetText(), "");
    ASSERT_EQ(e->GetTitleText()->GetStrings().size(), 1u);
    EXPECT_TRUE(e->GetTitleText()->GetStrings()[0]->GetSegments().empty());
    ASSERT_EQ(e->GetDescriptors().size(), 1u);
    EXPECT_EQ(e->GetDescriptors()[0]->GetTag(), 0x80);
}

TEST(AtscEitSection, EventsAreReadOnlyWhileTheyFitBeforeTheCrc) {
    const std::vector<uint8_t> whole = EventBytes({0x00, 0x01}, 100, {0xF0, 0x07, 0x08}, EnglishText("A"), {});
    std::vector<uint8_t> fixedCut = whole;
    // Eight event bytes and the four of the CRC_32 add up to the 12 of a fixed part, so a limit
    // set behind the CRC would let this event through.
    fixedCut.resize(8);
    std::vector<uint8_t> titleCut = EventBytes({0x00, 0x02}, 100, {0xF0, 0x07, 0x08}, EnglishText("A"), {}, 60);
    std::vector<uint8_t> loopCut = EventBytes({0x00, 0x03}, 100, {0xF0, 0x07, 0x08}, {}, {0x80, 0x00});
    loopCut[11] = 0x30;  // descriptors_length 0x30 with two bytes there
    struct SCase {
        const char* name;
        uint8_t count;
        std::vector<std::vector<uint8_t>> events;
    };
    // Two whole events lead each case and must survive whatever is broken or absent behind them.
    const SCase cases[] = {
        {"count above the events", 5, {whole, whole}},
        {"fixed part cut", 3, {whole, whole, fixedCut}},
        {"title past the CRC", 3, {whole, whole, titleCut}},
        {"descriptor loop past the CRC", 3, {whole, whole, loopCut}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = EitBytes(c.count, c.events);
        CAtscEitSection eit(bytes.data());
        ASSERT_EQ(eit.GetEvents().size(), 2u);
        for (const CAtscEitEvent* e : eit.GetEvents()) EXPECT_EQ(TextOf(e->GetTitleText()), "A");
    }
}

TEST(EttSection, TextPresentOnlyBeyondTheFixedPart) {
    // Fixed part only: section_length 14, no text.
    std::vector<uint8_t> empty = CSectionBuilder::Long(0xCC, 0x0001, 10).U8(0).U32(0x0003040A).Build();
    CEttSection none(empty.data());
    // Five header bytes after the length field, 1 of protocol version, 4 of ETM id and 4 of CRC_32
    // make 14. A text exists only from 15 on.
    EXPECT_EQ(none.GetSectionLength(), 14);
    EXPECT_EQ(none.GetEtmId(), 0x0003040Au);
    EXPECT_EQ(none.GetExtendedTextMessage(), nullptr);
    // One byte more (number_strings 0): a structure without strings.
    std::vector<uint8_t> zero = CSectionBuilder::Long(0xCC, 0x0001, 10).U8(0).U32(0x00010000).U8(0).Build();
    CEttSection bare(zero.data());
    EXPECT_EQ(bare.GetSectionLength(), 15);
    ASSERT_NE(bare.GetExtendedTextMessage(), nullptr);
    EXPECT_TRUE(bare.GetExtendedTextMessage()->GetStrings().empty());
    // A text, read up to the CRC_32 and no further.
    std::vector<uint8_t> text = EnglishText("A long description");
    std::vector<uint8_t> full = CSectionBuilder::Long(0xCC, 0x0001, 10).U8(0).U32(0x0003040A).Bytes(text).Build();
    CEttSection ett(full.data());
    ASSERT_NE(ett.GetExtendedTextMessage(), nullptr);
    EXPECT_EQ(ett.GetExtendedTextMessage()->GetText(), "A long description");
    // Four of the 18 characters go while the segment still claims 18. The CRC_32 is also 4 bytes
    // long, so a decoder running into it would find just enough bytes to fill the count.
    text.resize(text.size() - 4);
    std::vector<uint8_t> cut = CSectionBuilder::Long(0xCC, 0x0001, 10).U8(0).U32(0x0003040A).Bytes(text).Build();
    CEttSection cutEtt(cut.data());
    ASSERT_NE(cutEtt.GetExtendedTextMessage(), nullptr);
    EXPECT_EQ(cutEtt.GetExtendedTextMessage()->GetText(), "");
}

TEST(EttSection, EventEtmId) {
    // The source id takes the top 16 bits, the event id starts at bit 2 and the low bits are 10:
    // 0x30000 + (0x0102 << 2 = 0x408) + 2 = 0x3040A.
    EXPECT_EQ(EventEtmId(3, 0x0102), 0x3040Au);
    EXPECT_EQ(EventEtmId(0xFFFF, 0x3FFF), 0xFFFFFFFEu);
}
