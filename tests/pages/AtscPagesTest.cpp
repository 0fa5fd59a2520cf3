// The ATSC pages: MGT, VCT and ATSC events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "atsc/EttSection.h"
#include "pages/AtscEitPage.h"
#include "pages/MgtPage.h"
#include "pages/StreamTypeNames.h"
#include "pages/VctPage.h"
#include "platform/base/WindowTypes.h"
#ifndef _WIN32
#include "platform/runtime/Controls.h"
#endif
#include "sections/SectionBuilder.h"
#include "sections/SectionFile.h"
#include "tests/atsc/AtscTestBytes.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::vector<std::string>>;

// A PAT with one program, number 3, whose PMT is on PID 0x30. The pages under test take only the
// transport stream ID from it.
Bytes Pat(uint16_t tsid) { return CSectionBuilder::Long(0x00, tsid, 1).U16(3).Pid(0x30).Build(); }

// Tag, one length byte, payload. The length has 8 bits, so a payload may have at most 255 bytes.
Bytes Descriptor(uint8_t tag, const Bytes& payload) {
    Bytes bytes;
    bytes.reserve(2 + payload.size());
    bytes.push_back(tag);
    bytes.push_back(static_cast<uint8_t>(payload.size()));
    for (const uint8_t byte : payload) bytes.push_back(byte);
    return bytes;
}

// Keeps the order of its parts. That matters for descriptors, as a later one can win over an
// earlier one of the same tag.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Feeds every section of a shared section file.
void FeedFile(page_test::CPageHarness& page, const std::string& name) {
    CSectionFile file;
    std::string error;
    // ASSERT_ returns from this helper only, not from the calling test, which goes on with nothing
    // fed; the failure is recorded all the same.
    ASSERT_TRUE(file.Load(TestDataPath(name).string(), error)) << error;
    // Checked before anything is fed, so a damaged file shows up as such and not as odd page
    // contents further down.
    ASSERT_EQ(file.GetDamage(), "");
    for (size_t i = 0; i < file.GetSections().size(); ++i)
        page.Feed(Bytes(file.SectionData(i), file.SectionData(i) + file.GetSections()[i].length));
}

// Sets TZ for a scope and restores the zone before.
class CTimeZoneScope {
public:
    explicit CTimeZoneScope(const char* zone) {
        // getenv returns a pointer into the environment, which the next change may invalidate, so
        // the old value is copied into m_saved before TZ is set.
        const char* saved = std::getenv("TZ");
        m_hadZone = saved != nullptr;
        if (m_hadZone) m_saved = saved;
        SetEnvironment("TZ", zone);
        // The C library keeps the zone it has read, so it must be read again after each change of
        // TZ, here and in the destructor.
        ReadTimeZone();
    }
    ~CTimeZoneScope() {
        // An unset TZ and an empty one mean different things to the C library, so a zone that was
        // not set before is removed again and not set to "".
        if (m_hadZone)
            SetEnvironment("TZ", m_saved.c_str());
        else
            UnsetEnvironment("TZ");
        ReadTimeZone();
    }

private:
    // Tells an unset TZ from an empty one, which m_saved alone cannot.
    bool m_hadZone = false;
    std::string m_saved;
};

// ---------------------------------------------------------------------------------------
// MGT page

constexpr int kMgtTsid = 1003, kMgtVersion = 1005, kMgtList = 1010;

// One table_type entry of the MGT. The version has 5 bits, so it stays below 32.
struct SMgtEntry {
    uint16_t type;
    uint16_t pid;
    uint8_t version;
    uint32_t bytes;
};

// The section's table_id_extension is 0x0000, so a transport stream ID shown on the page can't
// come from here.
Bytes Mgt(uint8_t version, const std::vector<SMgtEntry>& entries) {
    CSectionBuilder b = CSectionBuilder::Long(0xC7, 0x0000, version);
    b.U8(0).U16(static_cast<uint16_t>(entries.size()));
    // The reserved bits are set as the standard asks: version 11 becomes 0xE0 | 11 = 0xEB, and
    // 0xF000 is an entry's descriptor length of 0 under four reserved bits.
    for (const SMgtEntry& e : entries) b.U16(e.type).Pid(e.pid).U8(0xE0 | e.version).U32(e.bytes).U16(0xF000);
    // The length of the descriptor loop for the whole table, 0 again; it follows the last entry
    // even when there are no entries.
    b.U16(0xF000);
    return b.Build();
}

TEST(MgtPage, TableTypeNames) {
    // Takes both ends of the ranges and the values next to them, where an off-by-one would show:
    // 0x017F is still EIT-127 (0x017F - 0x0100 = 127) and 0x0180 is reserved. 0x0300 would be
    // rating region 0, which is reserved, so the RRT names start at 0x0301.
    const struct {
        uint16_t type;
        const char* name;
    } cases[] = {
        {0x0000, "[0x0000]  TVCT  current_next_indicator=1"},
        {0x0001, "[0x0001]  TVCT  current_next_indicator=0"},
        {0x0002, "[0x0002]  CVCT  current_next_indicator=1"},
        {0x0003, "[0x0003]  CVCT  current_next_indicator=0"},
        {0x0004, "[0x0004]  Channel ETT"},
        {0x0005, "[0x0005]  DCCSCT"},
        {0x0006, "[0x0006]  Reserved for future ATSC use."},
        {0x00FF, "[0x00FF]  Reserved for future ATSC use."},
        {0x0100, "[0x0100]  EIT-0"},
        {0x017F, "[0x017F]  EIT-127"},
        {0x0180, "[0x0180]  Reserved for future ATSC use."},
        {0x0200, "[0x0200]  Event ETT-0"},
        {0x027F, "[0x027F]  Event ETT-127"},
        {0x0280, "[0x0280]  Reserved for future ATSC use."},
        {0x0300, "[0x0300]  Reserved for future ATSC use."},
        {0x0301, "[0x0301]  RRT with rating_region 1"},
        {0x03FF, "[0x03FF]  RRT with rating_region 255"},
        {0x0400, "[0x0400]  User Private"},
        {0x0FFF, "[0x0FFF]  User Private"},
        {0x1000, "[0x1000]  Reserved for future ATSC use."},
        {0x1401, "[0x1401]  DCCT with dcc_id 0x01"},
        {0x14FF, "[0x14FF]  DCCT with dcc_id 0xFF"},
        {0x1500, "[0x1500]  Reserved for future ATSC use."},
        {0xFFFF, "[0xFFFF]  Reserved for future ATSC use."},
    };
    for (const auto& c : cases) EXPECT_EQ(GetTableTypeName(c.type), c.name);
}

TEST(MgtPage, EmptyStore) {
    page_test::CPageHarness page;
    page.Show(CLSID_MgtPage, &CMgtPage::CreateInstance);
    EXPECT_EQ(page.Text(kMgtTsid), "0  [0x0000]");
    // Without an MGT this page shows version 0, while the VCT and EIT pages show 255 for an empty
    // store.
    EXPECT_EQ(page.Text(kMgtVersion), "0");
    EXPECT_EQ(page.Columns(kMgtList), (std::vector<std::string>{"Table Type", "PID", "Version", "Bytes"}));
    EXPECT_TRUE(page.Rows(kMgtList).empty());
}

TEST(MgtPage, OneRowPerTableEntry) {
    page_test::CPageHarness page;
    // The MGT built here has 0x0000 in its header, so the ID expected below can come only from
    // this PAT.
    page.Feed(Pat(0x1FE1));
    ASSERT_EQ(page.Feed(Mgt(12, {{0x0000, 0x1FFB, 11, 218}, {0x0100, 0x1D00, 3, 1200}, {0x0301, 0x1FFB, 0, 0xFFFFFFFF}})),
              S_OK);
    page.Show(CLSID_MgtPage, &CMgtPage::CreateInstance);
    EXPECT_EQ(page.Text(kMgtTsid), "8161  [0x1FE1]");
    EXPECT_EQ(page.Text(kMgtVersion), "12");
    // number_bytes is a 32-bit count: shown unsigned.
    EXPECT_EQ(page.Rows(kMgtList), (Rows{{"[0x0000]  TVCT  current_next_indicator=1", "0x1FFB", "11", "218"},
                                         {"[0x0100]  EIT-0", "0x1D00", "3", "1200"},
                                         {"[0x0301]  RRT with rating_region 1", "0x1FFB", "0", "4294967295"}}));
}

TEST(MgtPage, NewSectionsShowAfterSwitchingBackOnly) {
    page_test::CPageHarness page;
    page.Show(CLSID_MgtPage, &CMgtPage::CreateInstance);
    page.Feed(Mgt(4, {{0x0004, 0x1E80, 10, 68}}));
    // The page fills its controls when it is shown; a section fed afterwards reaches the store but
    // not the list until the page is shown again.
    EXPECT_TRUE(page.Rows(kMgtList).empty());
    page.Reshow();
    EXPECT_EQ(page.Text(kMgtVersion), "4");
    EXPECT_EQ(page.Rows(kMgtList), (Rows{{"[0x0004]  Channel ETT", "0x1E80", "10", "68"}}));
}

TEST(MgtPage, RealSectionFile) {
    REQUIRE_TEST_DATA("sections/atsc-mgt-tvct-stt.bin");
    page_test::CPageHarness page;
    FeedFile(page, "sections/atsc-mgt-tvct-stt.bin");
    page.Show(CLSID_MgtPage, &CMgtPage::CreateInstance);
    EXPECT_EQ(page.Text(kMgtTsid), "8161  [0x1FE1]");
    EXPECT_EQ(page.Text(kMgtVersion), "12");
    const Rows rows = page.Rows(kMgtList);
    // The count is asserted first, because the rows below are read by index, up to the last one at
    // 10.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"[0x0000]  TVCT  current_next_indicator=1", "0x1FFB", "11", "218"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"[0x0100]  EIT-0", "0x1D00", "10", "1423"}));
    EXPECT_EQ(rows[6], (std::vector<std::string>{"[0x0200]  Event ETT-0", "0x1E00", "10", "1848"}));
    EXPECT_EQ(rows[10], (std::vector<std::string>{"[0x0301]  RRT with rating_region 1", "0x1FFB", "0", "979"}));
}

// ---------------------------------------------------------------------------------------
// VCT page

constexpr int kVctTsid = 1003, kVctVersion = 1011, kChannelList = 1012, kStreamList = 1005;

// Filled by position in the tests, so the order of the fields is part of how it is used. Major and
// minor have 10 bits each in the section.
struct SChannel {
    std::string name;
    uint16_t major;
    uint16_t minor;
    uint16_t program;
    uint16_t sourceId;
    uint8_t serviceType = 0x02;
    uint16_t tsid = 0x1FE1;
    Bytes descriptors;
};

Bytes ChannelBytes(const SChannel& c) {
    Bytes out;
    // short_name is seven UTF-16 code units, high byte first. With a zero high byte only plain
    // ASCII names come out right; shorter names are padded with zeros and longer ones are cut
    // after seven characters.
    for (size_t i = 0; i < 7; ++i) {
        out.push_back(0);
        out.push_back(i < c.name.size() ? static_cast<uint8_t>(c.name[i]) : 0);
    }
    // Four reserved bits, 10 bits major, 10 bits minor and the 8-bit modulation mode make one
    // 32-bit word. Channel 12.3 gives 0xF0000000 | 0x300000 | 0x300 | 0x04 = 0xF0300304, written
    // as F0 30 03 04.
    const uint32_t numbers = 0xF0000000u | (uint32_t{c.major} << 18) | (uint32_t{c.minor} << 8) | 0x04;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(numbers >> shift));
    out.insert(out.end(), {0, 0, 0, 0});  // carrier_frequency
    // channel_TSID and program_number come first, source_id last. The service type has only 6
    // bits, below two bits that are set here.
    out.insert(out.end(), {static_cast<uint8_t>(c.tsid >> 8), static_cast<uint8_t>(c.tsid),
                           static_cast<uint8_t>(c.program >> 8), static_cast<uint8_t>(c.program), 0x4D,
                           static_cast<uint8_t>(0xC0 | c.serviceType), static_cast<uint8_t>(c.sourceId >> 8),
                           static_cast<uint8_t>(c.sourceId)});
    const size_t length = c.descriptors.size();
    // The descriptor length has 10 bits under six reserved ones, so at most 1023 bytes of
    // descriptors fit a channel.
    out.insert(out.end(), {static_cast<uint8_t>(0xFC | (length >> 8)), static_cast<uint8_t>(length)});
    out.insert(out.end(), c.descriptors.begin(), c.descriptors.end());
    return out;
}

// `section` and `last` split one table over several sections; with a `last` above 0 the table
// isn't complete until the others are fed too.
Bytes Tvct(uint8_t version, const std::vector<SChannel>& channels, uint8_t section = 0, uint8_t last = 0) {
    CSectionBuilder b = CSectionBuilder::Long(0xC8, 0x1FE1, version, section, last);
    b.U8(0).U8(static_cast<uint8_t>(channels.size()));
    for (const SChannel& c : channels) b.Bytes(ChannelBytes(c));
    // An empty loop of additional descriptors, with the reserved bits set, closes the table body.
    b.U16(0xFC00);
    return b.Build();
}

struct SElement {
    uint8_t type;
    uint16_t pid;
    std::string language;
};

// Both PIDs have 13 bits under three reserved ones, so PID 0x31 is written as E0 31. Each element
// takes six bytes: type, PID and a language code.
Bytes ServiceLocation(uint16_t pcrPid, const std::vector<SElement>& elements) {
    Bytes payload{static_cast<uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<uint8_t>(pcrPid),
                  static_cast<uint8_t>(elements.size())};
    for (const SElement& e : elements) {
        payload.insert(payload.end(), {e.type, static_cast<uint8_t>(0xE0 | (e.pid >> 8)), static_cast<uint8_t>(e.pid)});
        // A missing language becomes three zero bytes, which the stream list shows as an empty
        // cell.
        for (size_t i = 0; i < 3; ++i) payload.push_back(i < e.language.size() ? static_cast<uint8_t>(e.language[i]) : 0);
    }
    return Descriptor(0xA1, payload);
}

Bytes LongName(const std::string& text) { return Descriptor(0xA0, EnglishText(text)); }

// The first channel tests the choice of the description: two long names with a text, then a long
// name descriptor without any payload, which must not wipe out the second name. The second channel
// has no descriptors at all and a TSID of its own, so that column has to come from the channel and
// not from the section header.
std::vector<SChannel> TwoChannels() {
    return {
        {"KABC", 12, 3, 3, 0x0101, 0x02, 0x1FE1,
         Join({LongName("Old name"), ServiceLocation(0x31, {{0x02, 0x31, ""}, {0x81, 0x34, "eng"}}),
               LongName("Channel Twelve"), Descriptor(0xA0, {})})},
        {"TelXito", 10, 2, 4, 0x0002, 0x04, 0x0800, {}},
    };
}

TEST(VctPage, EmptyStore) {
    page_test::CPageHarness page;
    page.Show(CLSID_VctPage, &CVctPage::CreateInstance);
    EXPECT_EQ(page.Text(kVctTsid), "0  [0x0000]");
    // 255 stands for no version: a real version_number has 5 bits and ends at 31.
    EXPECT_EQ(page.Text(kVctVersion), "255");
    EXPECT_EQ(page.Columns(kChannelList),
              (std::vector<std::string>{"Channel", "Station", "Source ID", "Service", "TSID", "Description"}));
    EXPECT_EQ(page.Columns(kStreamList), (std::vector<std::string>{"PID", "Type", "LC", "Contents"}));
    EXPECT_TRUE(page.Rows(kChannelList).empty());
    EXPECT_TRUE(page.Rows(kStreamList).empty());
}

TEST(VctPage, ChannelRows) {
    page_test::CPageHarness page;
    page.Feed(Pat(0x1FE1));
    ASSERT_EQ(page.Feed(Tvct(11, TwoChannels())), S_OK);
    page.Show(CLSID_VctPage, &CVctPage::CreateInstance);
    EXPECT_EQ(page.Text(kVctTsid), "8161  [0x1FE1]");
    EXPECT_EQ(page.Text(kVctVersion), "11");
    // The Source ID column holds source_id (not program_number); the last long name with
    // a text decides the description, and a channel without one has an empty cell.
    EXPECT_EQ(page.Rows(kChannelList), (Rows{{"12.3", "KABC", "0x0101", "0x02", "0x1FE1", "Channel Twelve"},
                                             {"10.2", "TelXito", "0x0002", "0x04", "0x0800", ""}}));
    // The page selects no channel by itself, so the stream list waits for a click. The EIT page
    // differs: it selects its first event.
    EXPECT_TRUE(page.Rows(kStreamList).empty());
}

TEST(VctPage, SelectingAChannelListsItsStreams) {
    page_test::CPageHarness page;
    page.Feed(Tvct(11, TwoChannels()));
    page.Show(CLSID_VctPage, &CVctPage::CreateInstance);
    // Row 0 is the channel with a service location; its two elements become the two rows, with the
    // PID in decimal and hex (0x31 = 49).
    page.Click(kChannelList, 0);
    EXPECT_EQ(page.Rows(kStreamList), (Rows{{"49  [0x0031]", "0x02", "", GetStreamTypeName(0x02)},
                                            {"52  [0x0034]", "0x81", "eng", "ATSC A/53 audio (AC-3)"}}));
    // A keyboard move selects too; the channel without a service location empties the list.
    PressListKey(page.Control(kChannelList), VK_DOWN);
    EXPECT_TRUE(page.Rows(kStreamList).empty());
    PressListKey(page.Control(kChannelList), VK_UP);
    EXPECT_EQ(page.Rows(kStreamList).size(), 2u);
    // A click below the rows deselects: the stream list is emptied.
    page.Click(kChannelList, -1);
    EXPECT_TRUE(page.Rows(kStreamList).empty());
}

TEST(VctPage, ChannelNumberInSeveralSectionsGivesTheStreamsOfEach) {
    page_test::CPageHarness page;
    // Three channels share the number 7.1, two of them in section 0 and one in section 1. Each has
    // one stream on its own PID, so the rows tell which channels were used.
    SChannel first{"A", 7, 1, 1, 1, 0x02, 0x1FE1, ServiceLocation(0x41, {{0x02, 0x41, ""}})};
    SChannel twin{"B", 7, 1, 2, 2, 0x02, 0x1FE1, ServiceLocation(0x51, {{0x02, 0x51, ""}})};
    SChannel again{"C", 7, 1, 3, 3, 0x02, 0x1FE1, ServiceLocation(0x61, {{0x02, 0x61, ""}})};
    page.Feed(Tvct(2, {first, twin}, 0, 1));
    page.Feed(Tvct(2, {again}, 1, 1));
    page.Show(CLSID_VctPage, &CVctPage::CreateInstance);
    ASSERT_EQ(page.Rows(kChannelList).size(), 3u);
    // Row 1 is the twin, but the click hands on just the channel number. The search by number then
    // takes the first match of each section, so the twin's own stream on 0x51 doesn't appear.
    page.Click(kChannelList, 1);
    // The first 7.1 of each section: not the twin in section 0.
    const Rows streams = page.Rows(kStreamList);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0][0], "65  [0x0041]");
    EXPECT_EQ(streams[1][0], "97  [0x0061]");
}

TEST(VctPage, IncompleteTableLeavesTheListEmpty) {
    page_test::CPageHarness page;
    // Section 0 of a table that announces a section 1. While that one is absent, the page treats
    // the table as not there and shows the same as for an empty store.
    page.Feed(Tvct(5, TwoChannels(), 0, 1));
    page.Show(CLSID_VctPage, &CVctPage::CreateInstance);
    EXPECT_EQ(page.Text(kVctVersion), "255");
    EXPECT_TRUE(page.Rows(kChannelList).empty());
    // The second section has no channels, yet it completes the table, so both channels of section
    // 0 are listed now.
    page.Feed(Tvct(5, {}, 1, 1));
    page.Reshow();
    EXPECT_EQ(page.Text(kVctVersion), "5");
    EXPECT_EQ(page.Rows(kChannelList).size(), 2u);
}

TEST(VctPage, SelectedChannelNoLongerStoredLeavesNoStreams) {
    page_test::CPageHarness page;
    page.Feed(Tvct(1, TwoChannels()));
    page.Show(CLSID_VctPage, &CVctPage::CreateInstance);
    std::vector<SChannel> renumbered = TwoChannels();
    // 12.3 becomes 12.4 in version 2. The page isn't shown again, so its list still has the old
    // 12.3, which the click then looks for in vain.
    renumbered[0].minor = 4;
    page.Feed(Tvct(2, renumbered));
    page.Click(kChannelList, 0);
    EXPECT_TRUE(page.Rows(kStreamList).empty());
}

TEST(VctPage, RealSectionFile) {
    REQUIRE_TEST_DATA("sections/atsc-mgt-tvct-stt.bin");
    page_test::CPageHarness page;
    FeedFile(page, "sections/atsc-mgt-tvct-stt.bin");
    page.Show(CLSID_VctPage, &CVctPage::CreateInstance);
    EXPECT_EQ(page.Text(kVctTsid), "8161  [0x1FE1]");
    EXPECT_EQ(page.Text(kVctVersion), "11");
    const Rows channels = page.Rows(kChannelList);
    ASSERT_EQ(channels.size(), 4u);
    // The spaces that pad the station name are kept as sent, and a channel without a long name has
    // an empty description.
    EXPECT_EQ(channels[0], (std::vector<std::string>{"10.1", "KULX   ", "0x0001", "0x02", "0x1FE1", ""}));
    EXPECT_EQ(channels[3][0], "10.4");
    EXPECT_EQ(channels[3][2], "0x0004");
    page.Click(kChannelList, 0);
    EXPECT_EQ(page.Rows(kStreamList), (Rows{{"49  [0x0031]", "0x02", "", GetStreamTypeName(0x02)},
                                            {"52  [0x0034]", "0x81", "eng", GetStreamTypeName(0x81)},
                                            {"53  [0x0035]", "0x81", "eng", GetStreamTypeName(0x81)}}));
}

// ---------------------------------------------------------------------------------------
// ATSC EIT page

constexpr int kEitTsid = 1003, kEitVersion = 1019, kEventList = 1020, kListing = 1031, kEventBox = 1030;
constexpr int kTitle = 1022, kStart = 1023, kLength = 1024, kDescription = 1029, kAudio = 1032, kAdvisory = 1027,
              kCaption = 1028;
// The order in which Box() reads the controls, and so the order of the expected texts in the
// tests: title, start, length, description, audio, advisory, caption.
constexpr int kEventFields[] = {kTitle, kStart, kLength, kDescription, kAudio, kAdvisory, kCaption};

// One event of an ATSC EIT. `start` counts GPS seconds, `length` is in seconds with 20 bits, and
// `etm` is the 2-bit ETM_location, which says whether a description text is sent.
struct SEvent {
    uint16_t eventId;
    uint32_t start;
    uint8_t etm;
    uint32_t length;
    std::string title;  // empty: no title
    Bytes descriptors;
};

// Each source has its own EIT, told apart by the source ID in the section header; `events` go into
// one section of it.
Bytes AtscEit(uint16_t sourceId, uint8_t version, const std::vector<SEvent>& events, uint8_t section = 0,
              uint8_t last = 0) {
    CSectionBuilder b = CSectionBuilder::Long(0xCB, sourceId, version, section, last);
    b.U8(0).U8(static_cast<uint8_t>(events.size()));
    for (const SEvent& e : events) {
        b.U16(static_cast<uint16_t>(0xC000 | e.eventId)).U32(e.start);
        // Two reserved bits, ETM_location at bit 20 and the length in the 20 bits below. For etm 2
        // and 1800 seconds: 0xC00000 | 0x200000 | 0x708 = 0xE00708.
        b.U24(0xC00000u | (uint32_t{e.etm} << 20) | e.length);
        // An event without a title gets title_length 0 and no text structure at all, which is not
        // the same as a structure with an empty string.
        const Bytes title = e.title.empty() ? Bytes{} : EnglishText(e.title);
        b.U8(static_cast<uint8_t>(title.size())).Bytes(title);
        // The descriptor length has 12 bits and is filled in by EndLength, once the descriptors
        // are written.
        b.BeginLength(12).Bytes(e.descriptors).EndLength();
    }
    return b.Build();
}

// The page needs the GPS to UTC offset from here to turn event times into calendar time. The
// system time is a fixed number that none of the expected texts depend on.
Bytes Stt(uint8_t gpsUtcOffset) {
    return CSectionBuilder::Long(0xCD, 0x0000, 0).U8(0).U32(1000000000).U8(gpsUtcOffset).U16(0x6000).Build();
}

// The text belongs to an event only through its ETM_id; the section header says nothing about it.
Bytes Ett(uint32_t etmId, const std::string& text) {
    return CSectionBuilder::Long(0xCC, 0x0000, 1).U8(0).U32(etmId).Bytes(EnglishText(text)).Build();
}

// kAc3Summary below is the page's text for exactly these bytes, so the two have to change
// together.
Bytes Ac3Audio() { return Descriptor(0x81, {0x08, 0x3A, 0x0E}); }
constexpr char kAc3Summary[] = "48kHz, Exact 384kbps, Dolby surround, Complete Main, 3/2";

// Caption services: digital (true) with its service number, or line 21 with its field.
Bytes Captions(uint8_t count, const std::vector<std::pair<bool, uint8_t>>& services) {
    // The count has the low 5 bits, under three reserved ones. It is given apart from the list, so
    // the two have to agree for a well-formed descriptor.
    Bytes payload{static_cast<uint8_t>(0xE0 | count)};
    for (const auto& [digital, value] : services) {
        payload.insert(payload.end(), {'e', 'n', 'g'});
        payload.push_back(digital ? static_cast<uint8_t>(0xC0 | value) : static_cast<uint8_t>(0x7E | value));
        // The two flags at the top are clear and the reserved bits after them set.
        payload.insert(payload.end(), {0x3F, 0xFF});
    }
    return Descriptor(0x86, payload);
}

// Rating regions, each with one dimension and a description (empty: none).
Bytes Advisory(const std::vector<std::string>& descriptions) {
    // The number of regions has 6 bits under two reserved ones.
    Bytes payload{static_cast<uint8_t>(0xC0 | descriptions.size())};
    uint8_t region = 1;
    for (const std::string& text : descriptions) {
        // The region number, one rated dimension, the dimension's index 0 and a rating value of 2
        // under four reserved bits. Regions count up from 1 in the order of the descriptions.
        payload.insert(payload.end(), {region++, 1, 0x00, 0xF2});
        const Bytes description = text.empty() ? Bytes{} : EnglishText(text);
        // An empty description is written as length 0, so a region without a text can stand before
        // one that has it.
        payload.push_back(static_cast<uint8_t>(description.size()));
        payload.insert(payload.end(), description.begin(), description.end());
    }
    return Descriptor(0x87, payload);
}

TEST(AtscEitPageTime, GpsSecondsInLocalTime) {
    {
        // The inner braces end this scope and restore the old zone before the next one is set.
        CTimeZoneScope zone("UTC");
        // GPS time starts at midnight, so second 0 less 14 leap seconds is 23:59:46 on the day
        // before. The line break at the end belongs to the text, and the page shows it too.
        EXPECT_EQ(FormatGpsLocalTime(0, 14), "Sat Jan 05 23:59:46 1980\n");
        EXPECT_EQ(FormatGpsLocalTime(1236854919, 18), "Sun Mar 17 10:48:21 2019\n");
        // Past 2038: no 32-bit overflow into a negative calendar time.
        EXPECT_EQ(FormatGpsLocalTime(0xFFFFFFFFu, 0), "Wed Feb 12 06:28:15 2116\n");
    }
    CTimeZoneScope zone("JST-9");
    // In POSIX zone strings the sign is reversed: JST-9 is nine hours ahead of UTC, so 23:59:46
    // becomes 08:59:46 the next day.
    EXPECT_EQ(FormatGpsLocalTime(0, 14), "Sun Jan 06 08:59:46 1980\n");
}

class AtscEitPageTest : public ::testing::Test {
protected:
    // Tests feed first and call this afterwards, because the page reads the store when it is
    // shown.
    void Show() { m_page.Show(CLSID_AtscEitPage, &CAtscEitPage::CreateInstance); }
    std::vector<std::string> Box() const {
        std::vector<std::string> texts;
        for (const int id : kEventFields) texts.push_back(m_page.Text(id));
        return texts;
    }

    // Declared before m_page, so UTC is in force before the page exists and until after it is
    // gone. Without it, the expected times would depend on the machine's zone.
    CTimeZoneScope m_zone{"UTC"};
    page_test::CPageHarness m_page;
};

TEST_F(AtscEitPageTest, EmptyStore) {
    Show();
    EXPECT_EQ(m_page.Text(kEitTsid), "0  [0x0000]");
    EXPECT_EQ(m_page.Text(kEitVersion), "255");
    EXPECT_EQ(m_page.Text(kListing), "0 Events Listing:");
    EXPECT_EQ(m_page.Columns(kEventList),
              (std::vector<std::string>{"SID", "EID", "Start Time", "ETM", "Length(s)", "Title"}));
    EXPECT_TRUE(m_page.Rows(kEventList).empty());
    EXPECT_EQ(m_page.Text(kEventBox), "Event Informations");
    // "Static" is the text the control was created with: with no event to select, the page doesn't
    // write into the fields.
    EXPECT_EQ(m_page.Text(kTitle), "Static");
}

TEST_F(AtscEitPageTest, WithoutSttNoEventIsListed) {
    m_page.Feed(AtscEit(3, 6, {{5, 0, 0, 60, "News", {}}}));
    Show();
    // The version shows that the EIT has been stored; only the list waits for the STT, without
    // which a start time can't be converted.
    EXPECT_EQ(m_page.Text(kEitVersion), "6");
    EXPECT_EQ(m_page.Text(kListing), "0 Events Listing:");
    EXPECT_TRUE(m_page.Rows(kEventList).empty());
    EXPECT_EQ(m_page.Text(kCaption), "Static");
    m_page.Feed(Stt(14));
    m_page.Reshow();
    EXPECT_EQ(m_page.Text(kListing), "1 Events Listing:");
}

class AtscEitPageFilled : public AtscEitPageTest {
protected:
    // Two sources share event ID 5, so a lookup by event ID alone would mix them up. The four
    // events also cover the four values of ETM_location. Show() comes last, as the page lists what
    // is stored at that moment.
    void SetUp() override {
        m_page.Feed(Pat(0x1FE1));
        m_page.Feed(Stt(14));
        m_page.Feed(AtscEit(3, 6,
                            {{5, 0, 2, 1800, "News",
                              Join({Ac3Audio(), Captions(2, {{false, 1}, {true, 3}}), Advisory({"", "TV-PG", "TV-Y"})})},
                             {6, 1000000000, 0, 60, "", {}}}));
        m_page.Feed(AtscEit(4, 2,
                            {{5, 86400, 1, 3600, "Film", Captions(1, {{false, 1}})},
                             {7, 86400 + 3600, 3, 90, "Late", Captions(0, {})}}));
        // An ETM_id has the source in the upper 16 bits, then the event ID shifted by two, with 2
        // in the low bits for an event. For source 3 and event 5 that is 0x0003 and 5 * 4 + 2 =
        // 0x16.
        m_page.Feed(Ett(0x00030016, "Evening news."));
        // A text for event 6, whose ETM_location is 0. It is stored on purpose, to show that the
        // page goes by ETM_location and not by what it can find.
        m_page.Feed(Ett(EventEtmId(3, 6), "Not referenced: ETM_location is 0."));
        Show();
    }
};

TEST_F(AtscEitPageFilled, RowsAndTheFirstEventSelected) {
    EXPECT_EQ(m_page.Text(kEitTsid), "8161  [0x1FE1]");
    // Source 3 has version 6 and source 4 version 2; the field shows that of the first source
    // listed.
    EXPECT_EQ(m_page.Text(kEitVersion), "6");
    EXPECT_EQ(m_page.Text(kListing), "4 Events Listing:");
    EXPECT_EQ(m_page.Rows(kEventList), (Rows{{"3", "5", "Sat Jan 05 23:59:46 1980\n", "02", "1800", "News"},
                                             {"3", "6", "Wed Sep 14 01:46:26 2011\n", "00", "60", ""},
                                             {"4", "5", "Sun Jan 06 23:59:46 1980\n", "01", "3600", "Film"},
                                             {"4", "7", "Mon Jan 07 00:59:46 1980\n", "03", "90", "Late"}}));
    // No click has happened: the page selects the first row itself and fills the box from it.
    EXPECT_EQ(GetListViewSelectedRows(m_page.Control(kEventList)), std::vector<int>{0});
    EXPECT_EQ(m_page.Text(kEventBox), "Event Informations [SID=0x0003] [EID=0x0005]");
    // The first region of the advisory has no text, so the first one that has it, TV-PG, is shown.
    // The caption field gives the number of services and then the digital one, the second of the
    // two.
    EXPECT_EQ(Box(), (std::vector<std::string>{"News", "Sat Jan 05 23:59:46 1980\n", "1800", "Evening news.",
                                               kAc3Summary, "TV-PG", "2 : Advanced Caption - Service Number 3"}));
}

TEST_F(AtscEitPageFilled, SelectingOtherEvents) {
    // ETM_location 0: no description although an ETT is stored for the event.
    m_page.Click(kEventList, 1);
    EXPECT_EQ(m_page.Text(kEventBox), "Event Informations [SID=0x0003] [EID=0x0006]");
    EXPECT_EQ(Box(), (std::vector<std::string>{"", "Wed Sep 14 01:46:26 2011\n", "60", "", "", "", ""}));
    // ETM_location 1 but no ETT stored: an empty description.
    m_page.Click(kEventList, 2);
    EXPECT_EQ(Box(), (std::vector<std::string>{"Film", "Sun Jan 06 23:59:46 1980\n", "3600", "", "", "",
                                               "1 : Line21 Caption -  field 2"}));
    // A caption descriptor with no services still gives its count, unlike an event without the
    // descriptor, whose field is empty.
    m_page.Click(kEventList, 3);
    EXPECT_EQ(m_page.Text(kCaption), "0 : ");
    // No row selected: the seven fields are emptied and the box keeps its title.
    m_page.Click(kEventList, -1);
    EXPECT_EQ(Box(), std::vector<std::string>(7, ""));
    // Still the title of row 3, the last one selected.
    EXPECT_EQ(m_page.Text(kEventBox), "Event Informations [SID=0x0004] [EID=0x0007]");
}

TEST_F(AtscEitPageFilled, KeyboardMoveSelectsToo) {
    // End moves the selection to the last row, so the box must follow the selection and not just
    // mouse clicks.
    PressListKey(m_page.Control(kEventList), VK_END);
    EXPECT_EQ(m_page.Text(kTitle), "Late");
}

TEST_F(AtscEitPageFilled, SelectedEventNoLongerStoredLeavesTheBoxEmpty) {
    // The new version of the section of source 3 (its latest event in the same time slot).
    m_page.Feed(AtscEit(3, 7, {{8, 0, 0, 10, "Other", {}}, {9, 1000000000, 0, 10, "Other", {}}}));
    // The list still has the old rows, so row 1 is event 6, which version 7 no longer has. The box
    // title comes from the row itself, while the fields need the stored event and stay empty.
    m_page.Click(kEventList, 1);
    EXPECT_EQ(m_page.Text(kEventBox), "Event Informations [SID=0x0003] [EID=0x0006]");
    EXPECT_EQ(Box(), std::vector<std::string>(7, ""));
}

TEST_F(AtscEitPageTest, LaterSectionOfTheSameSourceWritesOver) {
    // An offset of 0 makes the times easy to read: a start of 600 is ten minutes past midnight.
    m_page.Feed(Stt(0));
    // Both sections hold an event 5 of source 3. They make two rows with the same IDs, and
    // selecting either looks up the same pair.
    m_page.Feed(AtscEit(3, 1, {{5, 0, 0, 60, "First", Join({Ac3Audio(), Advisory({"TV-G"})})}}, 0, 1));
    m_page.Feed(AtscEit(3, 1, {{5, 600, 0, 120, "", Advisory({"TV-14"})}}, 1, 1));
    Show();
    ASSERT_EQ(m_page.Rows(kEventList).size(), 2u);
    // The second match rewrites title, start and length; the audio of the first stays,
    // as the second has no AC-3 descriptor.
    EXPECT_EQ(Box(), (std::vector<std::string>{"", "Sun Jan 06 00:10:00 1980\n", "120", "", kAc3Summary, "TV-14", ""}));
}

TEST_F(AtscEitPageTest, RealSectionFiles) {
    REQUIRE_TEST_DATA("sections/atsc-eit.bin");
    REQUIRE_TEST_DATA("sections/atsc-mgt-tvct-stt.bin");
    // This file brings the STT, without which the events of the second file would not be listed.
    // Both are fed before the page is shown.
    FeedFile(m_page, "sections/atsc-mgt-tvct-stt.bin");
    FeedFile(m_page, "sections/atsc-eit.bin");
    Show();
    EXPECT_EQ(m_page.Text(kEitTsid), "8161  [0x1FE1]");
    EXPECT_EQ(m_page.Text(kEitVersion), "10");
    const Rows rows = m_page.Rows(kEventList);
    ASSERT_FALSE(rows.empty());
    // The number in the heading has to agree with the rows, whatever the file holds.
    EXPECT_EQ(m_page.Text(kListing), std::to_string(rows.size()) + " Events Listing:");
    // GPS 08:30:18 less the STT's 18 leap seconds.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"3", "39", "Sun Mar 17 08:30:00 2019\n", "01", "7200",
                                                 "The Patty Duke Show: Still Rockin' in Brooklyn Heights"}));
    EXPECT_EQ(m_page.Text(kTitle), "The Patty Duke Show: Still Rockin' in Brooklyn Heights");
    EXPECT_EQ(m_page.Text(kAudio), "48kHz, Exact 192kbps, Complete Main, 2/0");
    // The second event has its own title, advisory and length, so these checks fail if the box
    // keeps anything from the first.
    m_page.Click(kEventList, 1);
    EXPECT_EQ(m_page.Text(kTitle), "Flipper");
    EXPECT_EQ(m_page.Text(kAdvisory), "TV-G");
    EXPECT_EQ(m_page.Text(kLength), "1800");
}

}  // namespace
