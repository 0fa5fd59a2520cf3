// The ATSC section files of the shared data, every PSIP section decoded from a buffer
// of exactly its own size, so that the sanitizer build reports any read past a section.
// Field values are checked against what an independent decoder printed for the same
// files (the reference files are named at each test).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "atsc/AtscEitSection.h"
#include "atsc/MgtSection.h"
#include "atsc/RrtSection.h"
#include "atsc/SttSection.h"
#include "atsc/VctSections.h"
#include "sections/SectionFile.h"
#include "tests/support/DescriptorTestSupport.h"
#include "tests/support/SectionTestSupport.h"
#include "tests/support/TestData.h"

namespace {
// Each section of a file copied into a buffer of its own size.
std::vector<std::vector<uint8_t>> LoadSections(const std::string& relative) {
    // The checks here are EXPECT and not ASSERT because a fatal gtest assertion can only be used
    // in a function returning void. After a failed load the function therefore carries on, and the
    // size checks in the tests do the stopping.
    CSectionFile file;
    std::string error;
    EXPECT_TRUE(file.Load(TestDataPath(relative).string(), error)) << error;
    EXPECT_EQ(file.GetDamage(), "");
    return SectionBuffers(file);
}

// Picks the sections whose first byte, the table_id, matches and decodes them in file order;
// others are skipped. T is handed only a pointer into the buffer, so the callers keep `sections`
// alive for as long as they use the result.
template <class T>
std::vector<std::unique_ptr<T>> Decode(const std::vector<std::vector<uint8_t>>& sections, uint8_t tableId) {
    std::vector<std::unique_ptr<T>> out;
    for (const auto& bytes : sections)
        if (bytes[0] == tableId) out.push_back(std::make_unique<T>(bytes.data()));
    return out;
}
}  // namespace

// reference/atsc-mgt-tvct-stt.txt
TEST(AtscRealSections, MgtTvctStt) {
    REQUIRE_TEST_DATA("sections/atsc-mgt-tvct-stt.bin");
    const auto sections = LoadSections("sections/atsc-mgt-tvct-stt.bin");

    const auto mgts = Decode<CMgtSection>(sections, 0xC7);
    ASSERT_EQ(mgts.size(), 1u);
    const CMgtSection& mgt = *mgts[0];
    EXPECT_EQ(mgt.GetVersionNumber(), 12);
    EXPECT_EQ(mgt.GetProtocolVersion(), 0);
    struct SEntry {
        uint16_t type;
        uint16_t pid;
        uint8_t version;
        uint32_t size;
    };
    // Table types 0x0100 to 0x0103 are EIT-0 to EIT-3, and 0x0200 to 0x0203 the event text tables
    // that go with them. The first entry, type 0x0000, is the TVCT: its version 11 is the one the
    // TVCT section itself must show further down.
    const SEntry entries[] = {
        {0x0000, 0x1FFB, 11, 218},  {0x0004, 0x1E80, 10, 68},   {0x0100, 0x1D00, 10, 1423}, {0x0101, 0x1D01, 10, 1708},
        {0x0102, 0x1D02, 10, 1487}, {0x0103, 0x1D03, 10, 1087}, {0x0200, 0x1E00, 10, 1848}, {0x0201, 0x1E01, 10, 1845},
        {0x0202, 0x1E02, 10, 2524}, {0x0203, 0x1E03, 10, 1898}, {0x0301, 0x1FFB, 0, 979},
    };
    EXPECT_EQ(mgt.GetTablesDefined(), 11);
    ASSERT_EQ(mgt.GetTables().size(), std::size(entries));
    // Counts the body bytes the decoded fields account for, starting with protocol_version (1) and
    // tables_defined (2).
    size_t used = 3;
    for (size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(i);
        const CMgtTableEntry* e = mgt.GetTables()[i];
        EXPECT_EQ(e->GetTableType(), entries[i].type);
        EXPECT_EQ(e->GetTableTypePid(), entries[i].pid);
        EXPECT_EQ(e->GetTableTypeVersionNumber(), entries[i].version);
        EXPECT_EQ(e->GetNumberBytes(), entries[i].size);
        EXPECT_EQ(DescriptorBytes(*e), e->GetTableTypeDescriptorsLength());
        // An entry has 11 fixed bytes: type 2, PID 2, version 1, number_bytes 4 and descriptors
        // length 2.
        used += 11u + e->GetTableTypeDescriptorsLength();
    }
    EXPECT_EQ(DescriptorBytes(mgt), mgt.GetDescriptorsLength());
    // section_length also covers 5 header bytes and the 4 of the CRC_32, hence the 9 taken off;
    // the 2 added are the trailing descriptors_length. Equality means that no body byte was
    // skipped or counted twice, which the field checks alone would not show for the end of the
    // section.
    EXPECT_EQ(used + 2u + mgt.GetDescriptorsLength(), mgt.GetSectionLength() - 9u);

    const auto tvcts = Decode<CTvctSection>(sections, 0xC8);
    ASSERT_EQ(tvcts.size(), 1u);
    const CTvctSection& tvct = *tvcts[0];
    EXPECT_EQ(tvct.GetTableIdExtension(), 0x1FE1);
    EXPECT_EQ(tvct.GetVersionNumber(), 11);
    struct SChannel {
        uint16_t minor;
        const char* name;
        uint16_t program;
        uint16_t sourceId;
        uint8_t etm;
    };
    // The names are compared at their full seven characters, trailing spaces included, so a getter
    // that trimmed the padding would fail here.
    const SChannel channels[] = {
        {1, "KULX   ", 3, 1, 1},
        {2, "TelXito", 4, 2, 1},
        {3, "LightTV", 5, 3, 0},
        {4, "Quest  ", 6, 4, 0},
    };
    EXPECT_EQ(tvct.GetNumChannelsInSection(), 4);
    ASSERT_EQ(tvct.GetChannels().size(), std::size(channels));
    for (size_t i = 0; i < std::size(channels); ++i) {
        SCOPED_TRACE(i);
        const CTvctChannel* ch = tvct.GetChannels()[i];
        EXPECT_EQ(ch->GetMajorChannelNumber(), 10);
        EXPECT_EQ(ch->GetMinorChannelNumber(), channels[i].minor);
        EXPECT_EQ(ch->GetShortName(), channels[i].name);
        EXPECT_EQ(ch->GetModulationMode(), 0x04);  // 8-VSB
        EXPECT_EQ(ch->GetCarrierFrequency(), 0u);
        EXPECT_EQ(ch->GetChannelTsid(), 0x1FE1);
        EXPECT_EQ(ch->GetProgramNumber(), channels[i].program);
        EXPECT_EQ(ch->GetEtmLocation(), channels[i].etm);
        EXPECT_EQ(ch->GetAccessControlled(), 0);
        EXPECT_EQ(ch->GetHidden(), 0);
        EXPECT_EQ(ch->GetHideGuide(), 0);
        EXPECT_EQ(ch->GetServiceType(), 0x02);  // ATSC digital television
        EXPECT_EQ(ch->GetSourceId(), channels[i].sourceId);
        ASSERT_EQ(ch->GetDescriptors().size(), 1u);
        EXPECT_EQ(ch->GetDescriptors()[0]->GetTag(), 0xA1);
        // A service location descriptor has 3 fixed bytes and 6 for each elementary stream: 21 is
        // three streams on the first channel, 15 is two on the others.
        EXPECT_EQ(ch->GetDescriptors()[0]->GetLength(), i == 0 ? 21 : 15);
    }

    const auto stts = Decode<CSttSection>(sections, 0xCD);
    ASSERT_EQ(stts.size(), 1u);
    const CSttSection& stt = *stts[0];
    // The field counts GPS seconds, 1236854919 here. That is 8301 seconds after 1236846618, which
    // the EIT test below places at 08:30:18, so it reads 10:48:39; taking off the 18 seconds of
    // the GPS to UTC offset gives the UTC time noted here.
    EXPECT_EQ(stt.GetSystemTime(), 0x49B8E887u);  // 2019-03-17 10:48:21 UTC
    EXPECT_EQ(stt.GetGpsUtcOffset(), 18);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsStatus(), 1);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsDayOfMonth(), 0);
    EXPECT_EQ(stt.GetDaylightSaving()->GetDsHour(), 0);
}

// reference/atsc-eit.txt
TEST(AtscRealSections, Eit) {
    REQUIRE_TEST_DATA("sections/atsc-eit.bin");
    const auto sections = LoadSections("sections/atsc-eit.bin");
    const auto eits = Decode<CAtscEitSection>(sections, 0xCB);
    ASSERT_EQ(eits.size(), 16u);

    struct SEvent {
        uint32_t start;
        uint32_t length;
        uint8_t etm;
        std::string title;
    };
    // Keyed by source id and event id together, because an event id is only unique within its
    // source. An event met twice overwrites its earlier entry, so the map can end up smaller than
    // the count of events read.
    std::map<std::pair<uint16_t, uint16_t>, SEvent> events;
    size_t count = 0;
    for (const auto& eit : eits) {
        EXPECT_EQ(eit->GetVersionNumber(), 10);
        EXPECT_EQ(eit->GetEvents().size(), eit->GetNumEventsInSection());
        // Starts with protocol_version and the event count, one byte each; every event then adds
        // its 12 fixed bytes, its title and its descriptors. As with the MGT, the sum must equal
        // section_length less 9.
        size_t used = 2;
        for (const CAtscEitEvent* e : eit->GetEvents()) {
            EXPECT_EQ(DescriptorBytes(*e), e->GetDescriptorsLength());
            ASSERT_NE(e->GetTitleText(), nullptr);
            events[{eit->GetTableIdExtension(), e->GetEventId()}] =
                SEvent{e->GetStartTime(), e->GetLengthInSeconds(), e->GetEtmLocation(), e->GetTitleText()->GetText()};
            used += 12u + e->GetTitleLength() + e->GetDescriptorsLength();
            ++count;
        }
        EXPECT_EQ(used, eit->GetSectionLength() - 9u);
    }
    EXPECT_EQ(count, 71u);
    // That event, 0x000E below, starts at 16:25:18 and runs 7500 seconds to 18:30:18. It crosses
    // 18:00, where one three-hour EIT slot ends and the next begins, so both slots carry it.
    EXPECT_EQ(events.size(), 70u);  // event 14 of source 1 is in two slots

    // GPS start times. The file holds no STT, so the reference prints them counted from the
    // GPS epoch without leap seconds: its 08:30:18 is 1236846618.
    struct SExpected {
        uint16_t sourceId;
        uint16_t eventId;
        uint32_t start;
        uint32_t length;
        uint8_t etm;
        const char* title;
    };
    // Starts are written as offsets from the 08:30:18 events: 11 * 3600 + 1800 is 11 and a half
    // hours later, 20:00:18. The literal with \xED is split in two because a hex escape takes in
    // every hex digit after it, and the following "a" is one.
    const SExpected expected[] = {
        {3, 0x0027, 1236846618, 7200, 1, "The Patty Duke Show: Still Rockin' in Brooklyn Heights"},
        {3, 0x002A, 1236846618 + 3 * 3600, 1800, 1,
         "Dr Josh Axe & Jordan Rubin Health Secrets Revealed -Multi Collagen Protein to support healthy skin, "
         "hair, nails, gut and joints"},
        {3, 0x003A, 1236846618 + 11 * 3600 + 1800, 3600, 0, "Flipper"},
        {4, 0x003B, 1236846618 + 1800, 3600, 0, "Mega Builders"},
        {1, 0x0001, 1236846618, 5400, 1, "Mujeres de Medianoche"},
        // The 8-bit text as received: the reference shows it converted to Unicode.
        {1, 0x0002, 1236846618 + 5400, 1800, 1, "Programaci\xF3n pagada"},
        {1, 0x000E, 1236875118, 7500, 1, "F\xFAtbol: Premier League"},  // 16:25:18 in the reference
        {1, 0x0012, 1236889818, 9000, 1, "Babel"},                      // 20:30:18 in the reference
        {2, 0x001B, 1236846618 + 4 * 3600 + 1800, 1800, 1, "Dra. Ana Mar\xED" "a Polo - Secretos De Salud"},
        {2, 0x0026, 1236889818, 9000, 1, "The Contractor"},
        {4, 0x0046, 1236846618 + 11 * 3600 + 1800, 3600, 1, "Myth Hunters"},
    };
    for (const SExpected& x : expected) {
        SCOPED_TRACE(::testing::Message() << "source " << x.sourceId << " event " << x.eventId);
        // find() is used because operator[] would insert an empty event for a missing key. The
        // ASSERT then ends the test before the end iterator can be dereferenced.
        auto it = events.find({x.sourceId, x.eventId});
        ASSERT_NE(it, events.end());
        EXPECT_EQ(it->second.start, x.start);
        EXPECT_EQ(it->second.length, x.length);
        EXPECT_EQ(it->second.etm, x.etm);
        EXPECT_EQ(it->second.title, x.title);
    }
}

// reference/atsc-rrt.txt
TEST(AtscRealSections, Rrt) {
    REQUIRE_TEST_DATA("sections/atsc-rrt.bin");
    const auto sections = LoadSections("sections/atsc-rrt.bin");
    const auto rrts = Decode<CRrtSection>(sections, 0xCA);
    ASSERT_EQ(rrts.size(), 1u);
    const CRrtSection& rrt = *rrts[0];
    EXPECT_EQ(rrt.GetRatingRegion(), 1);
    EXPECT_EQ(rrt.GetVersionNumber(), 0);
    EXPECT_EQ(TextOf(rrt.GetRatingRegionNameText()), "U.S. (50 states + possessions)");
    struct SDimension {
        const char* name;
        uint8_t graduated;
        uint8_t values;
    };
    const SDimension dimensions[] = {
        {"Entire Audience", 1, 6}, {"Dialogue", 0, 2}, {"Language", 0, 2},         {"Sex", 0, 2},
        {"Violence", 0, 2},        {"Children", 1, 3}, {"Fantasy Violence", 0, 2}, {"MPAA", 0, 9},
    };
    EXPECT_EQ(rrt.GetDimensionsDefined(), 8);
    ASSERT_EQ(rrt.GetDimensions().size(), std::size(dimensions));
    // The 3 are protocol_version, the region name's length byte and dimensions_defined. The region
    // number is not among them, as it sits in the table id extension. Each dimension then adds its
    // whole encoded length, names and values included.
    size_t used = 3u + rrt.GetRatingRegionNameLength();
    for (size_t i = 0; i < std::size(dimensions); ++i) {
        SCOPED_TRACE(i);
        const CRrtDimension* d = rrt.GetDimensions()[i];
        EXPECT_EQ(TextOf(d->GetDimensionNameText()), dimensions[i].name);
        EXPECT_EQ(d->GetGraduatedScale(), dimensions[i].graduated);
        EXPECT_EQ(d->GetValuesDefined(), dimensions[i].values);
        EXPECT_EQ(d->GetValues().size(), dimensions[i].values);
        used += d->GetLength();
    }
    EXPECT_EQ(used + 2u + rrt.GetDescriptorsLength(), rrt.GetSectionLength() - 9u);

    const CRrtDimension* entire = rrt.GetDimensions()[0];
    // In this dimension the abbreviated and the full text are the same, so both getters are held
    // against one list. Swapping them would go unnoticed here; the MPAA values below, where "R"
    // and "NR" have longer full texts, tell them apart.
    const char* const tv[] = {"", "None", "TV-G", "TV-PG", "TV-14", "TV-MA"};
    for (size_t i = 0; i < std::size(tv); ++i) {
        EXPECT_EQ(TextOf(entire->GetValues()[i]->GetAbbrevRatingValueText()), tv[i]);
        EXPECT_EQ(TextOf(entire->GetValues()[i]->GetRatingValueText()), tv[i]);
    }
    // Index 7 is the last of the eight dimensions, a number the ASSERT above has already made sure
    // of.
    const CRrtDimension* mpaa = rrt.GetDimensions()[7];
    EXPECT_EQ(TextOf(mpaa->GetValues()[5]->GetAbbrevRatingValueText()), "R");
    EXPECT_EQ(TextOf(mpaa->GetValues()[5]->GetRatingValueText()), "Restricted, under 17 must be accompanied by adult");
    EXPECT_EQ(TextOf(mpaa->GetValues()[8]->GetAbbrevRatingValueText()), "NR");
    EXPECT_EQ(TextOf(mpaa->GetValues()[8]->GetRatingValueText()), "Not Rated by MPAA");
}
