/*
 * Builds EIT sections in memory and checks how CEitSection splits them into events and
 * descriptors. EitHeader supplies the section start, each test appends event bytes, and Build
 * yields the buffer to decode. Besides well-formed input, the tests cover an empty event loop, a
 * descriptor length that runs past the CRC_32 and an event cut short.
 */
#include "dvb/EitSection.h"

#include <gtest/gtest.h>

#include <vector>

#include "sections/SectionBuilder.h"

namespace {
CSectionBuilder EitHeader(uint8_t tableId = 0x4E, uint16_t serviceId = 0x2D5B) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, serviceId, 27, 0, 1);
    // The six EIT bytes before the event loop: transport_stream_id, original_network_id,
    // segment_last_section_number and last_table_id, the last set to the section's own table_id.
    b.U16(0x2774).U16(0xFBFF).U8(0x01).U8(tableId);
    return b;
}

// The twelve fixed bytes of the worked example: event 0x1234 on 1993-10-13 at 12:45:00,
// lasting 1 h 45 min 30 s, running, scrambled, no descriptors.
const std::vector<uint8_t> kExampleEvent = {0x12, 0x34, 0xC0, 0x79, 0x12, 0x45, 0x00, 0x01, 0x45, 0x30, 0x90, 0x00};
}  // namespace

TEST(EitSection, WorkedExampleEvent) {
    std::vector<uint8_t> bytes = EitHeader().Bytes(kExampleEvent).Build();
    CEitSection eit(bytes.data());
    EXPECT_EQ(eit.GetTableIdExtension(), 0x2D5B);
    EXPECT_EQ(eit.GetTransportStreamId(), 0x2774);
    EXPECT_EQ(eit.GetOriginalNetworkId(), 0xFBFF);
    EXPECT_EQ(eit.GetSegmentLastSectionNumber(), 1);
    EXPECT_EQ(eit.GetLastTableId(), 0x4E);
    ASSERT_EQ(eit.GetEvents().size(), 1u);
    const CEitEvent* e = eit.GetEvents()[0];
    EXPECT_EQ(e->GetEventId(), 0x1234);
    EXPECT_EQ(e->GetStartTimeMjd(), 0xC079);
    EXPECT_EQ(e->GetStartTimeBcd(), 0x124500u);
    EXPECT_EQ(e->GetDuration(), 0x014530u);
    // Byte 0x90 is 1001 0000 in binary: the top three bits give running status 4, the next bit
    // free_CA_mode 1, and the low four bits begin the 12-bit loop length.
    EXPECT_EQ(e->GetRunningStatus(), 4);
    EXPECT_EQ(e->GetFreeCaMode(), 1);
    EXPECT_EQ(e->GetDescriptorsLoopLength(), 0);
    EXPECT_TRUE(e->GetDescriptors().empty());
}

TEST(EitSection, EmptySectionKeepsItsHeaderFields) {
    std::vector<uint8_t> bytes = CSectionBuilder::Long(0x50, 0x0001).U16(2).U16(3).U8(0xF8).U8(0x53).Build();
    // 3 bytes up to section_length, then 5 more of the long header, 6 EIT bytes and 4 of CRC_32,
    // which make the 15.
    ASSERT_EQ(bytes.size(), 18u);  // section_length 15
    CEitSection eit(bytes.data());
    EXPECT_TRUE(eit.GetEvents().empty());
    EXPECT_EQ(eit.GetSegmentLastSectionNumber(), 0xF8);
    EXPECT_EQ(eit.GetLastTableId(), 0x53);
}

TEST(EitSection, EventsInSectionOrderForPresentFollowingAndSchedule) {
    for (uint8_t tableId : {0x4E, 0x4F, 0x50, 0x6F}) {
        SCOPED_TRACE(tableId);
        CSectionBuilder b = EitHeader(tableId);
        b.Bytes(kExampleEvent);
        // Undefined start time, all bits set, kept as received; not running, free.
        b.U16(0x9AB0).Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).U24(0x000500).BeginLength(12, 0x2);
        // The 0x2 above the 12-bit length is binary 0010, running status 1 and free_CA_mode 0. The
        // descriptors take 7 and 4 bytes, so the loop is 11 bytes long.
        b.Descriptor(0x4D, {'i', 't', 'a', 0x00, 0x00}).Descriptor(0x54, {0x00, 0x00}).EndLength();
        std::vector<uint8_t> bytes = b.Build();
        CEitSection eit(bytes.data());
        EXPECT_EQ(eit.GetTableId(), tableId);
        ASSERT_EQ(eit.GetEvents().size(), 2u);
        EXPECT_EQ(eit.GetEvents()[0]->GetEventId(), 0x1234);
        const CEitEvent* e = eit.GetEvents()[1];
        EXPECT_EQ(e->GetEventId(), 0x9AB0);
        EXPECT_EQ(e->GetStartTimeMjd(), 0xFFFF);
        EXPECT_EQ(e->GetStartTimeBcd(), 0xFFFFFFu);
        EXPECT_EQ(e->GetDuration(), 0x000500u);
        EXPECT_EQ(e->GetRunningStatus(), 1);
        EXPECT_EQ(e->GetFreeCaMode(), 0);
        ASSERT_EQ(e->GetDescriptors().size(), 2u);
        EXPECT_EQ(e->GetDescriptors()[0]->GetTag(), 0x4D);
        EXPECT_EQ(e->GetDescriptors()[1]->GetTag(), 0x54);
    }
}

TEST(EitSection, EventLoopPastTheCrcIsCut) {
    // descriptors_loop_length 0x0FF with one 4-byte descriptor left before the CRC_32.
    std::vector<uint8_t> bytes = EitHeader()
                                     .Bytes({0x00, 0x01, 0xE2, 0x84, 0x10, 0x15, 0x00, 0x01, 0x45, 0x00, 0x90, 0xFF})
                                     .Descriptor(0x54, {0x10, 0x00})
                                     .Build();
    CEitSection eit(bytes.data());
    ASSERT_EQ(eit.GetEvents().size(), 1u);
    // The length is reported as received, 255, although only 4 bytes could be parsed.
    EXPECT_EQ(eit.GetEvents()[0]->GetDescriptorsLoopLength(), 0xFF);
    // A second descriptor here would mean that the CRC_32 had been read as descriptor data.
    ASSERT_EQ(eit.GetEvents()[0]->GetDescriptors().size(), 1u);
    EXPECT_EQ(eit.GetEvents()[0]->GetDescriptors()[0]->GetTag(), 0x54);
}

TEST(EitSection, PartialEventBeforeTheCrcIsDropped) {
    // Tails of 1 to 11 bytes; 12 would be a complete event. From 8 bytes on, a parser that counted
    // the 4 CRC_32 bytes as event data would find enough for a second event.
    for (size_t extra = 1; extra < kExampleEvent.size(); ++extra) {
        SCOPED_TRACE(extra);
        CSectionBuilder b = EitHeader().Bytes(kExampleEvent);
        b.Bytes(std::vector<uint8_t>(kExampleEvent.begin(), kExampleEvent.begin() + static_cast<long>(extra)));
        std::vector<uint8_t> bytes = b.Build();
        CEitSection eit(bytes.data());
        EXPECT_EQ(eit.GetEvents().size(), 1u);
    }
}
