// The DVB section files of the shared data, every SDT, EIT, NIT, BAT, SIT and CA message
// section decoded from a buffer of exactly its own size, so that the sanitizer build
// reports any read past a section. Field values are checked against what an independent
// decoder printed in reference/dvb-sdt-other-bat-eit.txt.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvb/BatSection.h"
#include "dvb/CaMessageSection.h"
#include "dvb/EitSection.h"
#include "dvb/NitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/SitSection.h"
#include "sections/SectionFile.h"
#include "tests/support/DescriptorTestSupport.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {
// What one file decodes to: the sections of interest by table_id and a way to find them.
struct SDecoded {
    // Each vector owns its sections in file order. The pointers that Find hands out are borrowed
    // from here, so they stay valid only while the SDecoded lives.
    std::vector<std::unique_ptr<CSdtSection>> sdt;
    std::vector<std::unique_ptr<CEitSection>> eit;
    std::vector<std::unique_ptr<CNitSection>> nit;
    std::vector<std::unique_ptr<CBatSection>> bat;
    std::vector<std::unique_ptr<CSitSection>> sit;
    std::vector<std::unique_ptr<CCaMessageSection>> ca;

    // Scans in file order and returns the first match, or nullptr when there is none. The section
    // number is part of the key because one sub-table can span several sections with the same
    // table_id and extension; a repeated section would yield its earliest copy.
    template <class T>
    static const T* Find(const std::vector<std::unique_ptr<T>>& list, uint8_t tableId, uint16_t extension,
                         uint8_t sectionNumber) {
        for (const auto& s : list)
            if (s->GetTableId() == tableId && s->GetTableIdExtension() == extension &&
                s->GetSectionNumber() == sectionNumber)
                return s.get();
        return nullptr;
    }
};

// Every entry and every descriptor loop of these well-formed files fills its bytes
// exactly: a decoder that lost its place would leave a gap or an overlap.
template <class T>
void ExpectNetworkTableFills(const T& s, size_t body) {
    // The 4 bytes are the two 16-bit fields that hold the loop lengths, one ahead of the first
    // descriptor loop and one ahead of the transport stream loop.
    size_t used = 4u + DescriptorBytes(s);
    size_t loop = 0;
    for (const auto* ts : s.GetTransportStreams()) {
        EXPECT_EQ(DescriptorBytes(*ts), ts->GetTransportDescriptorsLength());
        // An entry has 6 fixed bytes: transport_stream_id, original_network_id and the field with
        // its descriptor length, 2 bytes each. With 20 bytes of descriptors it adds 26.
        loop += 6u + ts->GetTransportDescriptorsLength();
    }
    EXPECT_EQ(loop, s.GetTransportStreamLoopLength());
    // Checks the outer size as well: a transport stream loop that agrees with its own length field
    // could still stop short of the CRC_32 or run into it.
    EXPECT_EQ(used + loop, body);
}

// Decodes one file and checks each section's layout on the way, so the tests below only need
// counts and field values. The checks are EXPECT ones because the fatal ASSERT macros work only in
// functions that return void.
SDecoded DecodeFile(const std::string& relative) {
    SDecoded out;
    CSectionFile file;
    std::string error;
    EXPECT_TRUE(file.Load(TestDataPath(relative).string(), error)) << error;
    EXPECT_EQ(file.GetDamage(), "");
    // These buffers are destroyed on return while the decoded sections live on in the result, so a
    // section class must not keep pointing into the bytes it was built from.
    const std::vector<std::vector<uint8_t>> buffers = SectionBuffers(file);
    for (size_t i = 0; i < buffers.size(); ++i) {
        const std::vector<uint8_t>& bytes = buffers[i];
        const uint8_t* p = bytes.data();
        const uint8_t tableId = p[0];
        // Takes off 8 header bytes and 4 of CRC_32, so a 100-byte section has a body of 88. A
        // section under 12 bytes would wrap this unsigned value; the CA message branch, whose
        // sections have no such layout, does not use it.
        const size_t body = CSection::ExtentOf(p) - 12;  // from byte 8 up to the CRC_32
        SCOPED_TRACE(::testing::Message() << relative << " section " << i << " table_id " << int(tableId));
        if (tableId == 0x42 || tableId == 0x46) {
            auto s = std::make_unique<CSdtSection>(p);
            // Starts at 3 for original_network_id and the reserved byte that follows it, ahead of
            // the first service.
            size_t used = 3;
            for (const CSdtService* service : s->GetServices()) {
                EXPECT_EQ(DescriptorBytes(*service), service->GetDescriptorsLoopLength());
                // A service has 5 fixed bytes: service_id (2), the EIT flags (1), and running
                // status, free_CA_mode and loop length packed into 2.
                used += 5u + service->GetDescriptorsLoopLength();
            }
            EXPECT_EQ(used, body);
            out.sdt.push_back(std::move(s));
        } else if (tableId >= 0x4E && tableId <= 0x6F) {
            auto s = std::make_unique<CEitSection>(p);
            // The 6 bytes before the first event are transport_stream_id, original_network_id,
            // segment_last_section_number and last_table_id.
            size_t used = 6;
            for (const CEitEvent* event : s->GetEvents()) {
                EXPECT_EQ(DescriptorBytes(*event), event->GetDescriptorsLoopLength());
                // An event has 12 fixed bytes: event_id (2), start time (5), duration (3), and
                // status, free_CA_mode and loop length (2).
                used += 12u + event->GetDescriptorsLoopLength();
            }
            EXPECT_EQ(used, body);
            out.eit.push_back(std::move(s));
        } else if (tableId == 0x40 || tableId == 0x41) {
            auto s = std::make_unique<CNitSection>(p);
            // The first loop is checked here because NIT and BAT name its length differently; the
            // helper checks what the two tables share.
            EXPECT_EQ(DescriptorBytes(*s), s->GetNetworkDescriptorsLength());
            ExpectNetworkTableFills(*s, body);
            out.nit.push_back(std::move(s));
        } else if (tableId == 0x4A) {
            auto s = std::make_unique<CBatSection>(p);
            EXPECT_EQ(DescriptorBytes(*s), s->GetBouquetDescriptorsLength());
            ExpectNetworkTableFills(*s, body);
            out.bat.push_back(std::move(s));
        } else if (tableId == 0x7F) {
            auto s = std::make_unique<CSitSection>(p);
            EXPECT_EQ(DescriptorBytes(*s), s->GetTransmissionInfoLoopLength());
            // The 2 bytes are the length field of the transmission info loop. Each service below
            // adds 4 more: service_id and the field with its status and loop length.
            size_t used = 2u + s->GetTransmissionInfoLoopLength();
            for (const CSitService* service : s->GetServices()) {
                EXPECT_EQ(DescriptorBytes(*service), service->GetServiceLoopLength());
                used += 4u + service->GetServiceLoopLength();
            }
            EXPECT_EQ(used, body);
            out.sit.push_back(std::move(s));
        } else if (tableId >= 0x80 && tableId <= 0x8F) {
            auto s = std::make_unique<CCaMessageSection>(p);
            // The payload is whatever follows the 3-byte header, up to the end of the section: no
            // extended header and no CRC_32 is split off.
            EXPECT_EQ(s->GetPayload(), std::vector<uint8_t>(bytes.begin() + 3, bytes.end()));
            out.ca.push_back(std::move(s));
        }
    }
    // Sections with a table_id outside the branches above are passed over without a failure, so
    // the tests compare the counts they expect.
    return out;
}
}  // namespace

TEST(DvbRealSections, SdtOtherBatEitFile) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    SDecoded d = DecodeFile("sections/dvb-sdt-other-bat-eit.bin");
    EXPECT_EQ(d.sdt.size(), 3u + 71u);
    EXPECT_EQ(d.bat.size(), 4u);
    EXPECT_EQ(d.eit.size(), 37u);

    // Values below as reference/dvb-sdt-other-bat-eit.txt prints them.
    // SDT actual, version 28, three sections of 14, 6 and 2 services.
    const size_t serviceCounts[] = {14, 6, 2};
    for (uint8_t n = 0; n < 3; ++n) {
        // The cast makes the trace print a digit; a uint8_t would be printed as a character.
        SCOPED_TRACE(int(n));
        const CSdtSection* sdt = SDecoded::Find(d.sdt, 0x42, 0x2774, n);
        ASSERT_NE(sdt, nullptr);
        EXPECT_EQ(sdt->GetVersionNumber(), 28);
        EXPECT_EQ(sdt->GetOriginalNetworkId(), 0xFBFF);
        EXPECT_EQ(sdt->GetServices().size(), serviceCounts[n]);
    }
    const CSdtSection* sdt = SDecoded::Find(d.sdt, 0x42, 0x2774, 0);
    ASSERT_NE(sdt, nullptr);
    // Fatal on purpose: the indexes up to 13 below would run past a shorter list.
    ASSERT_EQ(sdt->GetServices().size(), 14u);
    const CSdtService* lei = sdt->GetServices()[0];  // "LEI +1"
    EXPECT_EQ(lei->GetServiceId(), 0x0585);
    EXPECT_EQ(lei->GetEitScheduleFlag(), 1);
    EXPECT_EQ(lei->GetEitPresentFollowingFlag(), 1);
    EXPECT_EQ(lei->GetRunningStatus(), 4);
    EXPECT_EQ(lei->GetFreeCaMode(), 1);
    ASSERT_EQ(lei->GetDescriptors().size(), 4u);
    EXPECT_EQ(lei->GetDescriptors()[0]->GetTag(), 0x48);
    // The length leaves out the tag and length bytes themselves, so this descriptor takes up 22
    // bytes of the loop.
    EXPECT_EQ(lei->GetDescriptors()[0]->GetLength(), 20);
    EXPECT_EQ(lei->GetDescriptors()[3]->GetTag(), 0xB2);
    EXPECT_EQ(lei->GetDescriptors()[3]->GetLength(), 102);
    EXPECT_EQ(sdt->GetServices()[2]->GetServiceId(), 0x0BB8);  // NVOD reference, running status undefined
    EXPECT_EQ(sdt->GetServices()[2]->GetRunningStatus(), 0);
    EXPECT_EQ(sdt->GetServices()[13]->GetServiceId(), 0x2D57);

    // SDT other, transport stream 7000 of network 318, version 29.
    const CSdtSection* other = SDecoded::Find(d.sdt, 0x46, 0x1B58, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetVersionNumber(), 29);
    EXPECT_EQ(other->GetOriginalNetworkId(), 0x013E);
    ASSERT_FALSE(other->GetServices().empty());
    EXPECT_EQ(other->GetServices()[0]->GetServiceId(), 0x02C0);
    EXPECT_EQ(other->GetServices()[0]->GetEitScheduleFlag(), 0);

    // BAT "Multivision Kids", bouquet 0x6252, version 2: 19 and 9 transport streams.
    const CBatSection* bat = SDecoded::Find(d.bat, 0x4A, 0x6252, 0);
    ASSERT_NE(bat, nullptr);
    EXPECT_EQ(bat->GetVersionNumber(), 2);
    ASSERT_EQ(bat->GetDescriptors().size(), 6u);
    EXPECT_EQ(bat->GetDescriptors()[0]->GetTag(), 0x47);
    EXPECT_EQ(bat->GetDescriptors()[0]->GetLength(), 17);
    ASSERT_EQ(bat->GetTransportStreams().size(), 19u);
    EXPECT_EQ(bat->GetTransportStreams()[0]->GetTransportStreamId(), 0x0320);
    // The network id belongs to the entry, not to the table: the next transport stream in this
    // same bouquet has another one.
    EXPECT_EQ(bat->GetTransportStreams()[0]->GetOriginalNetworkId(), 0xFBFF);
    EXPECT_EQ(bat->GetTransportStreams()[0]->GetDescriptors().size(), 5u);
    EXPECT_EQ(bat->GetTransportStreams()[1]->GetTransportStreamId(), 0x1388);
    EXPECT_EQ(bat->GetTransportStreams()[1]->GetOriginalNetworkId(), 0x013E);
    EXPECT_EQ(bat->GetTransportStreams()[18]->GetTransportStreamId(), 0x2198);
    const CBatSection* bat1 = SDecoded::Find(d.bat, 0x4A, 0x6252, 1);
    ASSERT_NE(bat1, nullptr);
    EXPECT_EQ(bat1->GetTransportStreams().size(), 9u);

    // EIT p/f actual of service 11611, version 27: "Basket: Francia - Italia" on
    // 2017/08/23 (MJD 0xE284) at 10:15:00 for 01:45:00, then the next event at 12:00:00.
    const CEitSection* eit = SDecoded::Find(d.eit, 0x4E, 0x2D5B, 0);
    // For an EIT the table_id_extension is the service_id, and 0x2D5B is 11611.
    ASSERT_NE(eit, nullptr);
    EXPECT_EQ(eit->GetVersionNumber(), 27);
    EXPECT_EQ(eit->GetTransportStreamId(), 0x2774);
    EXPECT_EQ(eit->GetOriginalNetworkId(), 0xFBFF);
    EXPECT_EQ(eit->GetSegmentLastSectionNumber(), 1);
    EXPECT_EQ(eit->GetLastTableId(), 0x4E);
    ASSERT_EQ(eit->GetEvents().size(), 1u);
    const CEitEvent* basket = eit->GetEvents()[0];
    EXPECT_EQ(basket->GetEventId(), 0x00E3);
    EXPECT_EQ(basket->GetStartTimeMjd(), 0xE284);
    // Times are packed BCD, so the hex digits read as the clock: 0x101500 is 10:15:00. Adding the
    // duration 0x014500 gives 12:00:00, where the following event starts.
    EXPECT_EQ(basket->GetStartTimeBcd(), 0x101500u);
    EXPECT_EQ(basket->GetDuration(), 0x014500u);
    EXPECT_EQ(basket->GetRunningStatus(), 4);
    EXPECT_EQ(basket->GetFreeCaMode(), 1);
    ASSERT_EQ(basket->GetDescriptors().size(), 7u);
    EXPECT_EQ(basket->GetDescriptors()[0]->GetTag(), 0x4D);
    EXPECT_EQ(basket->GetDescriptors()[0]->GetLength(), 32);
    // A descriptor tag, unrelated to the EIT table_id of the same value.
    EXPECT_EQ(basket->GetDescriptors()[1]->GetTag(), 0x4E);
    EXPECT_EQ(basket->GetDescriptors()[1]->GetLength(), 202);
    EXPECT_EQ(basket->GetDescriptors()[6]->GetTag(), 0xCC);
    const CEitSection* following = SDecoded::Find(d.eit, 0x4E, 0x2D5B, 1);
    ASSERT_NE(following, nullptr);
    ASSERT_EQ(following->GetEvents().size(), 1u);
    EXPECT_EQ(following->GetEvents()[0]->GetEventId(), 0x00E0);
    EXPECT_EQ(following->GetEvents()[0]->GetStartTimeBcd(), 0x120000u);
    EXPECT_EQ(following->GetEvents()[0]->GetDuration(), 0x001500u);
    EXPECT_EQ(following->GetEvents()[0]->GetRunningStatus(), 1);

    // Service 3000's "Push VOD Buffer Slot": an undefined start time, all bits set, kept as received.
    const CEitSection* push = SDecoded::Find(d.eit, 0x4E, 0x0BB8, 0);
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->GetVersionNumber(), 20);
    ASSERT_EQ(push->GetEvents().size(), 2u);
    const uint16_t pushIds[] = {0x9AB0, 0x3000};
    // BCD again: 5 minutes, and 47 minutes 30 seconds.
    const uint32_t pushDurations[] = {0x000500, 0x004730};
    for (size_t i = 0; i < 2; ++i) {
        const CEitEvent* e = push->GetEvents()[i];
        EXPECT_EQ(e->GetEventId(), pushIds[i]);
        EXPECT_EQ(e->GetStartTimeMjd(), 0xFFFF);
        EXPECT_EQ(e->GetStartTimeBcd(), 0xFFFFFFu);
        EXPECT_EQ(e->GetDuration(), pushDurations[i]);
        EXPECT_EQ(e->GetRunningStatus(), 0);
        EXPECT_EQ(e->GetDescriptors().size(), 2u);
    }
}

TEST(DvbRealSections, EitScheduleFile) {
    REQUIRE_TEST_DATA("sections/dvb-eit-schedule.bin");
    SDecoded d = DecodeFile("sections/dvb-eit-schedule.bin");
    std::map<uint8_t, size_t> byTableId;
    for (const auto& eit : d.eit) {
        ++byTableId[eit->GetTableId()];
        // A schedule sub-table never names a last_table_id before its own, nor one of the
        // other group.
        EXPECT_GE(eit->GetLastTableId(), eit->GetTableId());
        // The high nibble tells the schedule groups apart: 0x52 gives 0x50 and 0x60 gives 0x60.
        // Present/following tables 0x4E and 0x4F both give 0x40, so for them the check is looser.
        EXPECT_EQ(eit->GetLastTableId() & 0xF0, eit->GetTableId() & 0xF0) << int(eit->GetTableId());
    }
    // Comparing whole maps also fails on a table_id that is not listed, which separate lookups
    // would miss.
    const std::map<uint8_t, size_t> expected = {{0x4E, 2}, {0x4F, 2}, {0x50, 32}, {0x51, 32}, {0x52, 28}, {0x60, 42}};
    EXPECT_EQ(byTableId, expected);
}

TEST(DvbRealSections, SitAndCaMessageFiles) {
    REQUIRE_TEST_DATA("sections/dvb-sit.bin");
    REQUIRE_TEST_DATA("sections/ca-message.bin");
    SDecoded sit = DecodeFile("sections/dvb-sit.bin");
    EXPECT_EQ(sit.sit.size(), 30u);
    SDecoded ca = DecodeFile("sections/ca-message.bin");
    ASSERT_EQ(ca.ca.size(), 2u);
    EXPECT_EQ(ca.ca[0]->GetTableId(), 0x80);
    EXPECT_EQ(ca.ca[1]->GetTableId(), 0x81);
    // With the 3-byte header, this section is 41 bytes long.
    EXPECT_EQ(ca.ca[0]->GetPayload().size(), 38u);
}
