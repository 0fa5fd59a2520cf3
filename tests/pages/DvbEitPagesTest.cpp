/*
 * Builds DVB event sections by hand, feeds them to a page harness and checks what the four EIT
 * pages show in the header, the event list and the box of the selected event. Most tests run once
 * per page through the parameter table. Sections go in before the page is shown, because a page on
 * display does not redraw for new ones. The list needs a TDT and the box fields a TOT, so tests
 * add both unless their absence is the subject. The last tests use recorded files, one of them
 * compared row by row with a parsed text listing.
 */
#include "pages/DvbEitPages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "include/kestrival/PageControls.h"
#ifndef _WIN32
#include "platform/runtime/Controls.h"
#endif
#include "platform/runtime/TsDemuxCore.h"
#include "sections/SectionBuilder.h"
#include "sections/SectionFile.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kList = DvbEitDialog::kEventList;

// Start times in the local-time text are deterministic only in a fixed zone.
class CUtcZone : public ::testing::Environment {
public:
    void SetUp() override {
        // The variable has to be set before the zone is read, or the old zone would stay in force
        // and shift the expected start texts.
        SetEnvironment("TZ", "UTC");
        ReadTimeZone();
    }
};
// The initializer runs before main, so the environment is registered before the tests start.
// GoogleTest owns the object and deletes it; the pointer exists just to have something to
// initialize.
const auto* const kUtcZone = ::testing::AddGlobalTestEnvironment(new CUtcZone);

// One parameter set of the fixture. For the schedule pages tableId is just the first of a range of
// sixteen (0x50 to 0x5F, 0x60 to 0x6F).
struct SPageKind {
    const char* name;
    CLSID clsid;
    PageCreateFunction create;
    uint8_t tableId;  // the page's own table_id
    const char* title;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SPageKind. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const SPageKind& page, std::ostream* os) { *os << page.name; }

const SPageKind kPages[] = {
    {"Actual", CLSID_DvbEitActualPage, &CDvbEitActualPage::CreateInstance, 0x4E, "DVB - EIT Actual"},
    {"Other", CLSID_DvbEitOtherPage, &CDvbEitOtherPage::CreateInstance, 0x4F, "DVB - EIT Other"},
    {"ActualSchedule", CLSID_DvbEitActualSchedulePage, &CDvbEitActualSchedulePage::CreateInstance, 0x50,
     "DVB - EIT Actual Schedule"},
    {"OtherSchedule", CLSID_DvbEitOtherSchedulePage, &CDvbEitOtherSchedulePage::CreateInstance, 0x60,
     "DVB - EIT Other Schedule"},
};

// A short event descriptor's bytes: language, name, text.
Bytes ShortEvent(const std::string& language, const std::string& name, const std::string& text) {
    // The language has no length byte, so callers must pass exactly three characters. Name and
    // text each get a one-byte length and must stay below 256 bytes. "eng", "News", "Headlines"
    // gives 3 + 1 + 4 + 1 + 9 = 18 bytes.
    Bytes payload(language.begin(), language.end());
    payload.push_back(static_cast<uint8_t>(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(static_cast<uint8_t>(text.size()));
    payload.insert(payload.end(), text.begin(), text.end());
    return payload;
}

// Field values as they are coded in an EIT event entry. The BCD times read like the clock in hex:
// 0x124500 is 12:45:00. The start uses mjd for its day, and 0xC079 is October 13, 1993.
struct SEvent {
    uint16_t eventId;
    uint16_t mjd;
    uint32_t start;     // BCD hhmmss
    uint32_t duration;  // BCD hhmmss
    uint8_t runningStatus;
    uint8_t freeCaMode;
    std::vector<std::pair<uint8_t, Bytes>> descriptors;
};

// Makes one complete EIT section. The section number is also given as the last section number, so
// a section numbered 1 announces a table of two sections, whether or not a test feeds number 0.
Bytes Eit(uint8_t tableId, uint16_t serviceId, uint8_t version, const std::vector<SEvent>& events,
          uint8_t sectionNumber = 0) {
    CSectionBuilder b = CSectionBuilder::Long(tableId, serviceId, version, sectionNumber, sectionNumber);
    // The fixed EIT header: transport stream id, original network id, last section number of the
    // segment, last table id. The id 0x0401 differs from the one tests put in the PAT, which shows
    // where the page's header field comes from.
    b.U16(0x0401).U16(0x0085).U8(sectionNumber).U8(tableId);
    for (const SEvent& e : events) {
        b.U16(e.eventId).U16(e.mjd).U24(e.start).U24(e.duration);
        // Running status (3 bits) and CA mode (1 bit) share a 16-bit word with the 12-bit
        // descriptor length. Status 4 with CA mode 1 gives 9 in the top four bits. The length
        // covers what is written up to EndLength.
        b.BeginLength(12, static_cast<uint16_t>((e.runningStatus << 1) | e.freeCaMode));
        for (const auto& [tag, payload] : e.descriptors) b.Descriptor(tag, payload);
        b.EndLength();
    }
    return b.Build();
}

Bytes Tdt() { return CSectionBuilder::Short(0x70).U16(0xC079).U24(0x124500).Build(); }
// A TOT carries the same time as the TDT plus a descriptor loop, left empty here.
Bytes Tot() {
    return CSectionBuilder::Short(0x73, true).U16(0xC079).U24(0x124500).BeginLength(12).EndLength().Build();
}
Bytes Pat(uint16_t transportStreamId) {
    return CSectionBuilder::Long(0x00, transportStreamId, 3).U16(1).Pid(0x100).Build();
}

// One event of every kind that the list and the box show.
std::vector<SEvent> ThreeEvents() {
    // Tests pick these by position and expect the rows in this order, so a new event belongs at
    // the end, and the row counts must then change too.
    return {
        {0x1234, 0xC079, 0x124500, 0x014530, 4, 1,
         {{0x4D, ShortEvent("eng", "News", "Headlines")}, {0x4D, ShortEvent("deu", "Nachrichten", "Schlagzeilen")}}},
        // No short event descriptor: the title is empty; other tags are not names.
        {0x0002, 0xC07A, 0x140000, 0x000500, 1, 0, {{0x54, {0x10, 0x00}}}},
        {0x0003, 0xC07A, 0x143000, 0x010000, 2, 0, {{0x4D, ShortEvent("eng", "Film", "A long story")}}},
    };
}

// GoogleTest constructs a new fixture for each test and parameter, so sections fed by one test go
// into a harness that no other test uses.
class DvbEitPagesTest : public ::testing::TestWithParam<SPageKind> {
protected:
    void Show() { harness.Show(GetParam().clsid, GetParam().create); }
    uint8_t TableId() const { return GetParam().tableId; }
    // A failed assertion here leaves just this helper; the calling test goes on and may report
    // further mismatches that follow from the missing section.
    void FeedAll(const std::vector<Bytes>& sections) {
        for (const Bytes& s : sections) ASSERT_EQ(harness.Feed(s), S_OK);
    }
    // Checks the four fields but not the caption of the box, which follows other rules: it can
    // name an event while the fields are empty.
    void ExpectEventFields(const std::string& title, const std::string& start, const std::string& duration,
                           const std::string& text) {
        EXPECT_EQ(harness.Text(DvbEitDialog::kTitleField), title);
        EXPECT_EQ(harness.Text(DvbEitDialog::kStartField), start);
        EXPECT_EQ(harness.Text(DvbEitDialog::kDurationField), duration);
        EXPECT_EQ(harness.Text(DvbEitDialog::kTextField), text);
    }

    page_test::CPageHarness harness;
};

TEST_P(DvbEitPagesTest, EmptyStoreShowsInitialHeaderAndNoEvents) {
    Show();
    // The frame may hold other pages as well, so the page is found by its class id, and the count
    // proves that it was added exactly once.
    int named = 0;
    for (const PropertyFramePage& page : harness.Frame().Pages()) {
        if (page.clsid != GetParam().clsid) continue;
        EXPECT_EQ(page.title, GetParam().title);
        ++named;
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(harness.Text(DvbEitDialog::kTransportStreamIdField), "0  [0x0000]");
    // 255 is what the field shows while no section of the page's table is stored. A real version
    // has five bits and cannot exceed 31.
    EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "255");
    EXPECT_EQ(harness.Text(DvbEitDialog::kListingLabel), "0 Events Listing:");
    EXPECT_EQ(harness.Columns(kList), (std::vector<std::string>{"SID", "EID", "Date", "Time", "Duration", "Status",
                                                                 "CA", "Title"}));
    std::vector<int> widths;
    for (const auto& column : GetListViewColumns(harness.Control(kList))) widths.push_back(column.width);
    EXPECT_EQ(widths, (std::vector<int>{50, 50, 50, 50, 60, 30, 30, 150}));
    EXPECT_TRUE(harness.Rows(kList).empty());
    // Nothing was selected: the box keeps the template's texts.
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations");
    EXPECT_EQ(harness.Text(DvbEitDialog::kTitleField), "Static");
}

TEST_P(DvbEitPagesTest, RowsHeaderAndFirstEventInTheBox) {
    // Two services, 0x0101 (257) and 0x0202 (514), give three rows and one row. The PAT has
    // version 3 and the EIT sections 7, so the version shown below must come from the EIT.
    FeedAll({Pat(4097), Eit(TableId(), 0x0101, 7, ThreeEvents()),
             Eit(TableId(), 0x0202, 7, {{0x0009, 0xE284, 0x101500, 0x235959, 0, 0, {}}}), Tdt(), Tot()});
    Show();
    EXPECT_EQ(harness.Text(DvbEitDialog::kTransportStreamIdField), "4097  [0x1001]");
    EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "7");
    EXPECT_EQ(harness.Text(DvbEitDialog::kListingLabel), "4 Events Listing:");
    // The Title column takes the first short event descriptor, "News", while the box takes the
    // last one, "Nachrichten". An event without such a descriptor still gets a row, with an empty
    // title.
    EXPECT_EQ(harness.Rows(kList), (Rows{
                                       {"257", "4660", "10/13/1993", "12:45:00", "01:45:30", "4", "1", "News"},
                                       {"257", "2", "10/14/1993", "14:00:00", "00:05:00", "1", "0", ""},
                                       {"257", "3", "10/14/1993", "14:30:00", "01:00:00", "2", "0", "Film"},
                                       {"514", "9", "08/23/2017", "10:15:00", "23:59:59", "0", "0", ""},
                                   }));
    // Row 0 is selected at once; of its two short event descriptors the last fills the box.
    EXPECT_EQ(GetListViewSelectedRows(harness.Control(kList)), std::vector<int>{0});
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x0101] [EID=0x1234]");
    ExpectEventFields("Nachrichten", "Wed Oct 13 12:45:00 1993\n", "01:45:30", "Schlagzeilen");
}

TEST_P(DvbEitPagesTest, ClickAndKeyboardSelectAnEvent) {
    FeedAll({Eit(TableId(), 0x0101, 0, ThreeEvents()), Tdt(), Tot()});
    Show();
    harness.Click(kList, 2);
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x0101] [EID=0x0003]");
    ExpectEventFields("Film", "Thu Oct 14 14:30:00 1993\n", "01:00:00", "A long story");

    // A keyboard move selects too (item-change notifications only).
    ASSERT_TRUE(PressListKey(harness.Control(kList), VK_UP));
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x0101] [EID=0x0002]");
    ExpectEventFields("", "Thu Oct 14 14:00:00 1993\n", "00:05:00", "");

    // A click below the rows selects none: the four fields are emptied, the title stays.
    harness.Click(kList, -1);
    EXPECT_TRUE(GetListViewSelectedRows(harness.Control(kList)).empty());
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x0101] [EID=0x0002]");
    ExpectEventFields("", "", "", "");
}

TEST_P(DvbEitPagesTest, WithoutTdtTheListStaysEmpty) {
    FeedAll({Eit(TableId(), 0x0101, 5, ThreeEvents()), Tot()});
    Show();
    // The version is shown even though no row is, so the header does not depend on the TDT.
    EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "5");
    EXPECT_TRUE(harness.Rows(kList).empty());
    EXPECT_EQ(harness.Text(DvbEitDialog::kListingLabel), "0 Events Listing:");
}

TEST_P(DvbEitPagesTest, WithoutTotTheBoxShowsOnlyItsTitle) {
    FeedAll({Eit(TableId(), 0x0101, 0, ThreeEvents()), Tdt()});
    Show();
    EXPECT_EQ(harness.Rows(kList).size(), 3u);
    // The caption comes from the selected row's ids and is set without a TOT; the four fields stay
    // empty.
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x0101] [EID=0x1234]");
    ExpectEventFields("", "", "", "");
}

TEST_P(DvbEitPagesTest, OtherTablesAreNotListed) {
    // A section of every other event page's table, and none of this page's.
    for (const SPageKind& other : kPages)
        if (other.tableId != TableId()) {
            // For the Actual page this feeds tables 0x4F, 0x50 and 0x60. None may reach its list
            // or its version field.
            ASSERT_EQ(harness.Feed(Eit(other.tableId, 0x0101, 0, ThreeEvents())), S_OK);
        }
    FeedAll({Tdt(), Tot()});
    Show();
    EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "255");
    EXPECT_TRUE(harness.Rows(kList).empty());
}

TEST_P(DvbEitPagesTest, SwitchingBackShowsNewSectionsAndAGoneEventLeavesTheBoxEmpty) {
    FeedAll({Eit(TableId(), 0x0101, 1, ThreeEvents()), Tdt(), Tot()});
    Show();
    ASSERT_EQ(harness.Rows(kList).size(), 3u);

    // A new version without the events 2 and 3: the page shown does not redraw...
    FeedAll({Eit(TableId(), 0x0101, 2, {ThreeEvents()[0]}), Eit(TableId(), 0x0303, 2, {ThreeEvents()[1]}, 1)});
    EXPECT_EQ(harness.Rows(kList).size(), 3u);
    EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "1");
    // ...and selecting an event that is no longer stored shows nothing of it.
    harness.Click(kList, 2);
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x0101] [EID=0x0003]");
    ExpectEventFields("", "", "", "");

    // Showing the page again rebuilds it from the store: version 2, and two rows instead of three.
    harness.Reshow();
    EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "2");
    EXPECT_EQ(harness.Rows(kList), (Rows{
                                       {"257", "4660", "10/13/1993", "12:45:00", "01:45:30", "4", "1", "News"},
                                       {"771", "2", "10/14/1993", "14:00:00", "00:05:00", "1", "0", ""},
                                   }));
}

// The box shows the first section's event of the row's service and event id, wherever the
// row is, and after the store changed under a page that was not redrawn.
TEST_P(DvbEitPagesTest, TheBoxShowsTheFirstStoredEventOfTheRowsIds) {
    const std::vector<SEvent> three = ThreeEvents();
    // Same service and event id as the first event but another text, so the box reveals which of
    // the two was looked up.
    SEvent again = three[0];
    again.descriptors = {{0x4D, ShortEvent("eng", "Repeat", "Again")}};
    // Makes a one-minute event at 20:00:00 whose name identifies its row.
    auto named = [](uint16_t eventId, const char* name) {
        return SEvent{eventId, 0xC079, 0x200000, 0x000100, 4, 0, {{0x4D, ShortEvent("eng", name, "")}}};
    };
    FeedAll({Eit(TableId(), 0x0101, 1, three), Eit(TableId(), 0x0101, 1, {again}, 1),
             Eit(TableId(), 0x0202, 1, {named(0x10, "One"), named(0x11, "Two")}), Tdt(), Tot()});
    Show();
    const Rows rows = harness.Rows(kList);
    ASSERT_EQ(rows.size(), 6u);
    // Rows are found by title, so the test does not depend on the order of the sections. -1 means
    // not found and is ruled out before the click.
    int repeat = -1, one = -1;
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        if (rows[row][7] == "Repeat") repeat = row;
        if (rows[row][7] == "One") one = row;
    }
    ASSERT_GE(repeat, 0);
    ASSERT_GE(one, 0);
    harness.Click(kList, repeat);  // the event id again, in section 1: section 0's event
    ExpectEventFields("Nachrichten", "Wed Oct 13 12:45:00 1993\n", "01:45:30", "Schlagzeilen");

    // A new version of the other service's section, its events in another order: the row's
    // event is found where it is now.
    FeedAll({Eit(TableId(), 0x0202, 2, {named(0x11, "Two"), named(0x10, "One")})});
    harness.Click(kList, one);
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x0202] [EID=0x0010]");
    EXPECT_EQ(harness.Text(DvbEitDialog::kTitleField), "One");
}

TEST_P(DvbEitPagesTest, OddTimesAreShownAsTheirFieldsGive) {
    // BCD digits above 9 and an MJD of 0; a start beyond 2038 has no calendar time.
    FeedAll({Eit(TableId(), 0x0101, 0, {{0x0001, 0x0000, 0xFFFFFF, 0xFFFFFF, 7, 1, {}}}), Tdt(), Tot()});
    Show();
    // Each BCD byte is taken as tens times ten plus units without a range check: 0xFF gives 15 *
    // 10 + 15 = 165.
    EXPECT_EQ(harness.Rows(kList),
              (Rows{{"257", "1", "00/00/0000", "165:165:165", "165:165:165", "7", "1", ""}}));
    EXPECT_EQ(harness.Text(DvbEitDialog::kDurationField), "165:165:165");
    // Only the length is checked, 24 characters and the newline, as in "Wed Oct 13 12:45:00
    // 1993\n"; the text itself is left open.
    EXPECT_EQ(harness.Text(DvbEitDialog::kStartField).size(), 25u);
}

TEST_P(DvbEitPagesTest, UndefinedStartShowsNoDateOrTime) {
    // All 40 bits of the start are set, which DVB defines as an undefined start. The previous test
    // also has 0xFFFFFF as its time but an MJD of 0, so the time alone must not trigger this case.
    // The duration is still shown.
    FeedAll({Eit(TableId(), 0x0101, 0, {{0x0001, 0xFFFF, 0xFFFFFF, 0x013000, 4, 0, {}}}), Tdt(), Tot()});
    Show();
    EXPECT_EQ(harness.Rows(kList), (Rows{{"257", "1", "", "", "01:30:00", "4", "0", ""}}));
    EXPECT_EQ(harness.Text(DvbEitDialog::kStartField), "");
    EXPECT_EQ(harness.Text(DvbEitDialog::kDurationField), "01:30:00");
}

// The page names become the suffixes of the test names, so they must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Pages, DvbEitPagesTest, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

// The schedule pages list every sub-table of their range, in the store's order.
TEST(DvbEitSchedulePages, ListEverySubTableOfTheirRange) {
    // The first and last table ids that the page must list, both included.
    struct SCase {
        PageCreateFunction create;
        CLSID clsid;
        uint8_t first, last;
    };
    for (const SCase& c : {SCase{&CDvbEitActualSchedulePage::CreateInstance, CLSID_DvbEitActualSchedulePage, 0x50, 0x5F},
                           SCase{&CDvbEitOtherSchedulePage::CreateInstance, CLSID_DvbEitOtherSchedulePage, 0x60, 0x6F}}) {
        page_test::CPageHarness harness;
        const SEvent event{0x0001, 0xC079, 0x000000, 0x010000, 1, 0, {}};
        SEvent second = event;
        second.eventId = 2;
        SEvent later = event;
        later.start = 0x060000;
        // Fed as last table, second table, first table. The expected keys keep that order; sorting
        // by table id would put service 514 first.
        for (const Bytes& s : {Eit(c.last, 0x0101, 4, {event}), Eit(static_cast<uint8_t>(c.first + 1), 0x0101, 4, {later}),
                               Eit(c.first, 0x0202, 4, {event, second}), Tdt(), Tot()})
            ASSERT_EQ(harness.Feed(s), S_OK);
        harness.Show(c.clsid, c.create);
        std::vector<std::string> keys;
        for (const auto& row : harness.Rows(kList)) keys.push_back(row[0] + "/" + row[1]);
        EXPECT_EQ(keys, (std::vector<std::string>{"257/1", "257/1", "514/1", "514/2"}));
        EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "4");
        // Two events of one service and event_id: the box shows the first in the store.
        EXPECT_EQ(harness.Rows(kList)[1][3], "06:00:00");
        // Row 1 starts at 06:00:00, yet the box shows 00:00:00. Both rows have the ids 257/1, and
        // the lookup by ids stops at row 0's event.
        harness.Click(kList, 1);
        EXPECT_EQ(harness.Text(DvbEitDialog::kStartField), "Wed Oct 13 00:00:00 1993\n");
    }
}

// The TDT and TOT sections of a capture: PID 0x0014 run through the demultiplexer core.
class CTimeSections : public ITsDemuxSink {
public:
    // The first byte of a section is its table id: 0x70 is a TDT, 0x73 a TOT. Other tables are
    // dropped. The bytes are copied, so the result does not depend on the pointer after the call.
    void OnSection(uint16_t, const uint8_t* section, size_t length) override {
        if (section[0] == 0x70 || section[0] == 0x73) sections.emplace_back(section, section + length);
    }
    void OnPesPayload(uint16_t, const uint8_t*, size_t, bool) override {}
    std::vector<Bytes> sections;
};

std::vector<Bytes> TimeSectionsOf(const std::string& capture) {
    std::ifstream file(TestDataPath(capture), std::ios::binary);
    // The extra parentheses around the first argument are needed: without them C++ would read this
    // line as a function declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CTimeSections sink;
    CTsDemuxCore core(&sink);
    core.MapPid(0x0014, ETsPidMode::Psi);
    // Packets are taken at fixed steps of 188 bytes from the start of the file. One without the
    // sync byte 0x47 is skipped, with no search for a new start, and an incomplete last packet is
    // ignored: 400 bytes give the packets at 0 and 188.
    for (size_t offset = 0; offset + 188 <= bytes.size(); offset += 188)
        if (bytes[offset] == 0x47) core.PushPacket(&bytes[offset]);
    return sink.sections;
}

void FeedSectionFile(page_test::CPageHarness& harness, const std::string& name) {
    CSectionFile file;
    std::string error;
    ASSERT_TRUE(file.Load(TestDataPath(name).string(), error)) << error;
    // Results of Feed are not checked here, unlike in FeedAll; the tests judge the file by the
    // rows that appear.
    for (size_t i = 0; i < file.GetSections().size(); ++i)
        harness.Feed(Bytes(file.SectionData(i), file.SectionData(i) + file.GetSections()[i].length));
}

// The events of the reference listing's EIT p/f actual sections, as list rows (the
// running status is left out where the listing names it in words of its own).
struct SReferenceEvent {
    // Texts in the form of the list's columns, so they can be compared with the cells directly.
    std::string sid, eid, date, time, duration, ca, name;
    // Stays true until a byte of 0x80 or above is found in the name; it decides whether the name
    // is compared.
    bool asciiName;
};

// Reads the listing line by line. A service id applies to the events after it, an event id line
// opens a new entry, and the detail lines fill the entry opened last.
std::vector<SReferenceEvent> ReferenceEvents(const std::string& listing) {
    std::ifstream file(TestDataPath(listing));
    std::vector<SReferenceEvent> events;
    std::string line, sid;
    bool inEit = false;
    // Returns the rest of the current line after the label, or an empty string if the label is
    // absent, so an empty value counts as no value. It captures line by reference and thus sees
    // each new line.
    auto after = [&](const char* label) -> std::string {
        const size_t at = line.find(label);
        return at == std::string::npos ? std::string() : line.substr(at + std::string(label).size());
    };
    // Takes the decimal form out of a text such as "0x2D5B (11611)", because the list shows ids in
    // decimal. A text without parentheses comes back whole.
    auto decimalInParens = [](const std::string& text) {
        const size_t open = text.find('(');
        return text.substr(open + 1, text.find(')') - open - 1);
    };
    while (std::getline(file, line)) {
        // A line that begins with "* " opens a new table and decides whether the lines up to the
        // next one count.
        if (line.rfind("* ", 0) == 0) inEit = line.find("EIT p/f Actual") != std::string::npos;
        if (!inEit) continue;
        if (std::string v = after("Service Id: "); !v.empty()) sid = decimalInParens(v);
        if (std::string v = after("- Event Id: "); !v.empty()) events.push_back({sid, decimalInParens(v), "", "", "", "", "", true});
        if (events.empty()) continue;
        SReferenceEvent& e = events.back();
        if (std::string v = after("Start UTC: "); !v.empty()) {  // yyyy/mm/dd hh:mm:ss
            // Reorders the date to the list's month/day/year: "2017/08/23 10:15:00" becomes
            // "08/23/2017" and "10:15:00". The fixed positions require the full format.
            e.date = v.substr(5, 2) + "/" + v.substr(8, 2) + "/" + v.substr(0, 4);
            e.time = v.substr(11, 8);
            // The listing's form of an undefined start (all 40 bits set), which the page
            // leaves empty.
            if (v == "1970/01/01 00:00:00") {
                e.date = "";
                e.time = "";
            }
        }
        // The first duration of an event is kept; later lines with the same label do not replace
        // it.
        if (std::string v = after("Duration: "); !v.empty() && e.duration.empty()) e.duration = v;
        if (std::string v = after("CA mode: "); !v.empty()) e.ca = v == "controlled" ? "1" : "0";
        // The first non-empty name is kept, in line with the Title column, which shows the first
        // short event descriptor. The label takes the opening quote, and the closing one is cut
        // off below.
        if (std::string v = after("Event name: \""); !v.empty() && e.name.empty()) {
            e.name = v.substr(0, v.size() - 1);
            // The cast matters where char is signed: a byte such as 0xC3 would be negative there
            // and pass as ASCII.
            for (char ch : e.name) e.asciiName = e.asciiName && static_cast<unsigned char>(ch) < 0x80;
        }
    }
    return events;
}

TEST(DvbEitPagesRealData, ActualEventsAgreeWithTheReferenceListing) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    REQUIRE_TEST_DATA("reference/dvb-sdt-other-bat-eit.txt");
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    page_test::CPageHarness harness;
    FeedSectionFile(harness, "sections/dvb-sdt-other-bat-eit.bin");
    const std::vector<Bytes> times = TimeSectionsOf("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    ASSERT_FALSE(times.empty());
    // The section file is completed with the time sections of another capture, since the list and
    // the box need them.
    for (const Bytes& s : times) harness.Feed(s);
    harness.Show(CLSID_DvbEitActualPage, &CDvbEitActualPage::CreateInstance);

    EXPECT_EQ(harness.Text(DvbEitDialog::kTransportStreamIdField), "10100  [0x2774]");
    EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "27");
    const Rows rows = harness.Rows(kList);
    const std::vector<SReferenceEvent> reference = ReferenceEvents("reference/dvb-sdt-other-bat-eit.txt");
    // The fixed count guards the parser: without it, a listing read as empty could match an empty
    // list. Equal sizes also make the indexing in the loop valid.
    ASSERT_EQ(reference.size(), 38u);
    ASSERT_EQ(rows.size(), reference.size());
    EXPECT_EQ(harness.Text(DvbEitDialog::kListingLabel), "38 Events Listing:");
    // Row and reference event are paired by position, so this checks the order of the rows too.
    // Column 5, the running status, is left to the two checks after the loop.
    for (size_t i = 0; i < rows.size(); ++i) {
        const SReferenceEvent& e = reference[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i][0], e.sid);
        EXPECT_EQ(rows[i][1], e.eid);
        EXPECT_EQ(rows[i][2], e.date);
        EXPECT_EQ(rows[i][3], e.time);
        EXPECT_EQ(rows[i][4], e.duration);
        EXPECT_EQ(rows[i][6], e.ca);
        if (e.asciiName) {
            EXPECT_EQ(rows[i][7], e.name);
        }
    }
    EXPECT_EQ(rows[0][5], "4");  // running
    EXPECT_EQ(rows[1][5], "1");  // not running

    // The box of row 0: the name of its short event descriptor, whose text is empty.
    EXPECT_EQ(harness.Text(DvbEitDialog::kEventBox), "Event Informations [SID=0x2D5B] [EID=0x00E3]");
    EXPECT_EQ(harness.Text(DvbEitDialog::kTitleField), "Basket: Francia - Italia");
    EXPECT_EQ(harness.Text(DvbEitDialog::kStartField), "Wed Aug 23 10:15:00 2017\n");
    EXPECT_EQ(harness.Text(DvbEitDialog::kDurationField), "01:45:00");
}

TEST(DvbEitPagesRealData, ScheduleFileFillsAllFourPages) {
    REQUIRE_TEST_DATA("sections/dvb-eit-schedule.bin");
    REQUIRE_TEST_DATA("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    const std::vector<Bytes> times = TimeSectionsOf("ts/dvb-cat-nit-sdt-tdt-tot.ts");
    // Events of the file's stored sections, per page.
    const std::map<uint8_t, size_t> expected = {{0x4E, 1}, {0x4F, 2}, {0x50, 5}, {0x60, 37}};
    for (const SPageKind& page : kPages) {
        SCOPED_TRACE(page.name);
        // A new harness for each page, so the file is stored and shown from the start four times.
        page_test::CPageHarness harness;
        FeedSectionFile(harness, "sections/dvb-eit-schedule.bin");
        for (const Bytes& s : times) harness.Feed(s);
        harness.Show(page.clsid, page.create);
        EXPECT_EQ(harness.Rows(kList).size(), expected.at(page.tableId));
        EXPECT_EQ(harness.Text(DvbEitDialog::kVersionField), "0");
        if (page.tableId == 0x4F) {
            EXPECT_EQ(harness.Rows(kList)[0][1], "1001");
            EXPECT_EQ(harness.Text(DvbEitDialog::kTitleField), "Event name 1");
            EXPECT_EQ(harness.Text(DvbEitDialog::kTextField), "Event text 1");
        }
    }
}

}  // namespace
