// The programmes page on a section filter fed with sections: header, programme rows, the
// streams of the selected programme, the stream type names, the messages of a start that
// cannot go ahead, and a graph without a demultiplexer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pages/ProgramsPage.h"
#include "pages/StreamTypeNames.h"
#include "sections/SectionBuilder.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/ControlSupport.h"
#include "tests/support/GraphSupport.h"
#include "tests/support/SectionTestSupport.h"

namespace {

using page_test::CPageHarness;
using Rows = std::vector<std::vector<std::string>>;
using Bytes = std::vector<uint8_t>;

// Control numbers in the page's dialog template. GetDlgItem finds the controls by them, so a
// number changed in the template must change here too.
constexpr int kProgramList = 1002;
constexpr int kTsidField = 1003;
constexpr int kVersionField = 1004;
constexpr int kStreamList = 1005;
constexpr int kAudioBox = 1006;
constexpr int kVideoBox = 1007;
constexpr int kViewingButton = 1008;
constexpr int kRefreshButton = 1009;

// The caption and the three messages are compared as whole strings, so a change of wording or
// capitals on the page has to be repeated here.
constexpr char kCaption[] = "Program/Source/Service Property Page";
constexpr char kAudioMessage[] = "Select audio PID from Elementary Stream List and type it in the audio PID edit box";
constexpr char kVideoMessage[] = "Select video PID from Elementary Stream List and type it in the video PID edit box";
constexpr char kInvalidMessage[] = "PIDs of the selected program are not valid!";

const std::string kName02 = "ISO/IEC 13818-2 Video or ISO/IEC 11172-2 constrained parameter video stream";

// A PAT section: entries of (program_number, PID), program_number 0 for a network entry.
Bytes Pat(uint16_t tsid, uint8_t version, const std::vector<std::pair<uint16_t, uint16_t>>& entries,
          uint8_t sectionNumber = 0, uint8_t lastSectionNumber = 0) {
    // With the default section numbers 0 and 0 the table is complete in one section; a caller that
    // passes a higher last number has to feed the other sections as well. Entries keep the order
    // in which they are given, which the row order tests depend on.
    CSectionBuilder pat = CSectionBuilder::Long(0x00, tsid, version, sectionNumber, lastSectionNumber);
    for (const auto& [number, pid] : entries) pat.U16(number).Pid(pid);
    return pat.Build();
}

// Returns void because a fatal ASSERT can only be used in such a function. A failure here leaves
// this helper but not the calling test.
void FeedFourRowPat(CPageHarness& h) {
    ASSERT_EQ(h.Feed(Pat(0x1001, 5, {{0, 0x0010}, {1, 0x0100}, {2, 0x0200}, {3, 0x0300}})), S_OK);
}

// Nothing is fed, so the header must show zeros rather than empty fields, and both lists must
// already have their columns.
TEST(ProgramsPage, EmptyStoreShowsInitialHeaderColumnsAndNoRows) {
    CPageHarness h;
    h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
    EXPECT_EQ(h.Text(kTsidField), "0  [0x0000]");
    EXPECT_EQ(h.Text(kVersionField), "0");
    EXPECT_EQ(h.Frame().Pages()[0].title, "Programs PAT/PMT");

    const auto programColumns = GetListViewColumns(h.Control(kProgramList));
    ASSERT_EQ(programColumns.size(), 2u);
    EXPECT_EQ(programColumns[0].text, "Program Number");
    EXPECT_EQ(programColumns[1].text, "PMT PID");
    EXPECT_EQ(programColumns[0].width, 180);
    EXPECT_EQ(programColumns[1].width, 180);
    const auto streamColumns = GetListViewColumns(h.Control(kStreamList));
    ASSERT_EQ(streamColumns.size(), 3u);
    EXPECT_EQ(streamColumns[0].text, "PID");
    EXPECT_EQ(streamColumns[1].text, "Type");
    EXPECT_EQ(streamColumns[2].text, "Contents");
    EXPECT_EQ(streamColumns[0].width, 80);
    EXPECT_EQ(streamColumns[1].width, 50);
    EXPECT_EQ(streamColumns[2].width, 250);

    EXPECT_TRUE(h.Rows(kProgramList).empty());
    EXPECT_TRUE(h.Rows(kStreamList).empty());
    EXPECT_EQ(h.Text(kViewingButton), "Start Viewing");
}

TEST(ProgramsPage, RowsFollowSectionsWithNetworkEntriesFirstAndTheHeaderShowsThePat) {
    CPageHarness h;
    FeedFourRowPat(h);
    h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
    EXPECT_EQ(h.Text(kTsidField), "4097  [0x1001]");
    EXPECT_EQ(h.Text(kVersionField), "5");
    EXPECT_EQ(h.Rows(kProgramList), (Rows{{"0  [0x0000]", "0x0010"},
                                          {"1  [0x0001]", "0x0100"},
                                          {"2  [0x0002]", "0x0200"},
                                          {"3  [0x0003]", "0x0300"}}));

    // Two sections: in each, its network entries come before its programmes.
    CPageHarness two;
    // Section 0 of a table whose last section is 1. The network entry is given second but expected
    // first, while the network entry of section 1 stays behind programme 4096: the sorting works
    // within a section, not over the whole table.
    ASSERT_EQ(two.Feed(Pat(0x0002, 7, {{4096, 0x1FFE}, {0, 0x0011}}, 0, 1)), S_OK);
    ASSERT_EQ(two.Feed(Pat(0x0002, 7, {{9, 0x0090}, {0, 0x0012}}, 1, 1)), S_OK);
    two.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
    EXPECT_EQ(two.Rows(kProgramList), (Rows{{"0  [0x0000]", "0x0011"},
                                            {"4096  [0x1000]", "0x1FFE"},
                                            {"0  [0x0000]", "0x0012"},
                                            {"9  [0x0009]", "0x0090"}}));
}

TEST(ProgramsPage, SelectingAProgrammeListsItsStreams) {
    CPageHarness h;
    FeedFourRowPat(h);
    // All three programmes get a PMT, even programme 3 with no streams, because the PMT list is
    // not handed out while a programme of the PAT lacks one.
    ASSERT_EQ(h.Feed(PmtWithStreams(1, {{0x02, 0x0101}, {0x04, 0x0102}, {0xC4, 0x0103}})), S_OK);
    ASSERT_EQ(h.Feed(PmtWithStreams(2, {{0x1B, 0x0201}})), S_OK);
    ASSERT_EQ(h.Feed(PmtWithStreams(3, {})), S_OK);
    h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);

    // Row 0 is the network entry, so in this PAT the row number equals the programme number.
    h.Click(kProgramList, 1);
    EXPECT_EQ(h.Rows(kStreamList), (Rows{{"257  [0x0101]", "0x02", kName02},
                                         {"258  [0x0102]", "0x04", "ISO/IEC 13818-3 Audio"},
                                         {"259  [0x0103]", "0xC4", "User private"}}));

    // A keyboard move selects as well.
    ASSERT_TRUE(PressListKey(h.Control(kProgramList), VK_DOWN));
    // The key moves the selection from row 1 to row 2, programme 2, whose only stream is on
    // 0x0201, which is 513.
    EXPECT_EQ(h.Rows(kStreamList), (Rows{{"513  [0x0201]", "0x1B", "MPEG-4 Part 10 Video"}}));

    // The network row, a programme without streams, and no selection at all: empty.
    h.Click(kProgramList, 0);
    EXPECT_TRUE(h.Rows(kStreamList).empty());
    // Row 1 fills the stream list first; otherwise the list would be empty already and the click
    // on row 3 would prove nothing.
    h.Click(kProgramList, 1);
    h.Click(kProgramList, 3);
    EXPECT_TRUE(h.Rows(kStreamList).empty());
    h.Click(kProgramList, 1);
    ASSERT_EQ(h.Rows(kStreamList).size(), 3u);
    // Row -1 is a click beside the rows, which takes the selection away.
    h.Click(kProgramList, -1);
    EXPECT_TRUE(h.Rows(kStreamList).empty());
    // Emptying the list must remove rows only; the three columns have to survive for the next
    // selection.
    EXPECT_EQ(GetListViewColumns(h.Control(kStreamList)).size(), 3u);
}

TEST(ProgramsPage, AProgrammeWithoutItsPmtAndAnIncompletePmtListShowNoStreams) {
    CPageHarness h;
    // This PAT has no network entry, so programme 1 is on row 0 and programme 2 on row 1.
    ASSERT_EQ(h.Feed(Pat(1, 0, {{1, 0x0100}, {2, 0x0200}})), S_OK);
    ASSERT_EQ(h.Feed(PmtWithStreams(1, {{0x02, 0x0101}})), S_OK);
    h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
    // Programme 2 has no PMT yet: the store does not hand out the PMT list.
    h.Click(kProgramList, 0);
    EXPECT_TRUE(h.Rows(kStreamList).empty());

    // The store now holds two PMTs for a PAT with two programmes, and the page gets the list. Row
    // 1 still shows nothing, since neither PMT has programme number 2. Going to row 1 and back to
    // row 0 makes the page look up programme 1 anew without being shown again.
    ASSERT_EQ(h.Feed(PmtWithStreams(7, {{0x03, 0x0701}})), S_OK);  // a PMT of a programme the PAT does not name
    h.Click(kProgramList, 1);
    EXPECT_TRUE(h.Rows(kStreamList).empty());
    h.Click(kProgramList, 0);
    EXPECT_EQ(h.Rows(kStreamList), (Rows{{"257  [0x0101]", "0x02", kName02}}));
}

TEST(ProgramsPage, SwitchingAwayAndBackShowsWhatArrivedMeanwhile) {
    CPageHarness h;
    h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
    // The sections arrive while the page is shown. The page keeps its old contents until Reshow
    // closes the frame, opens it again and shows the page, which reads the store afresh.
    FeedFourRowPat(h);
    EXPECT_TRUE(h.Rows(kProgramList).empty());
    EXPECT_EQ(h.Text(kVersionField), "0");
    h.Reshow();
    EXPECT_EQ(h.Rows(kProgramList).size(), 4u);
    EXPECT_EQ(h.Text(kTsidField), "4097  [0x1001]");
    EXPECT_EQ(h.Text(kVersionField), "5");
}

// A frame opened before the first PAT (over a graph that has just started) shows the page
// later: its header is read with its list, not when the page was connected.
TEST(ProgramsPage, TheHeaderShownFirstIsReadWithTheList) {
    CPageHarness h;
    // The lambda runs after the frame has opened on the filter and before ShowPage. A header read
    // on connection would show version 0 here, next to a list of four rows.
    h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance, [&h] { FeedFourRowPat(h); });
    EXPECT_EQ(h.Rows(kProgramList).size(), 4u);
    EXPECT_EQ(h.Text(kTsidField), "4097  [0x1001]");
    EXPECT_EQ(h.Text(kVersionField), "5");
}

TEST(ProgramsPage, StreamTypeNames) {
    // The cases take in the edges of the ranges that share a name, such as 0x1C and 0x7F, or 0xC4
    // and 0xFF. The type is an int so that a failed comparison prints a number; a uint8_t would be
    // printed as a character.
    const std::vector<std::pair<int, std::string>> cases = {
        {0x00, "ITU-T|ISO/IEC reserved"},
        {0x01, "ISO/IEC 11172-2 Video"},
        {0x02, kName02},
        {0x05, "ITU-T Rec. H.222.0|ISO/IEC 13818-1 private_sections"},
        {0x08, "Annex A-DSM CC"},
        {0x0F, "ISO/IEC 13818-7 Audio with ADTS transport syntax"},
        {0x14, "ISO/IEC 13818-6 DSM-CC Synch. Download Protocol (ATSC A/90)"},
        {0x1A, "IPMP Stream"},
        {0x1B, "MPEG-4 Part 10 Video"},
        {0x1C, "ITU-T Rec. H.222.0|ISO/IEC 13818-1 reserved"},
        {0x7F, "ITU-T Rec. H.222.0|ISO/IEC 13818-1 reserved"},
        {0x80, "ISO/IEC 13818-2 Video"},
        {0x81, "ATSC A/53 audio (AC-3)"},
        {0x82, "SCTE Standard Subtitle (SCTE 54 and SCTE 27"},
        {0x83, "SCTE Isochronous Data (SCTE 54 and ANSI/SCTE 19"},
        {0x84, "Reserved y ATSC and SCTE for future use"},
        {0x85, "ATSC Program Identifier"},
        {0x86, "SMPTE Splice Info per SMPTE 312M"},
        {0x87, "Dolby Digital Plus"},
        {0x88, "SMPE VC-9 Video"},
        {0x89, "Reserved y ATSC and SCTE for future use"},
        {0x8F, "Reserved y ATSC and SCTE for future use"},
        {0x90, "Reserved y ATSC and SCTE for future use"},
        {0x91, "DTS Audio"},
        {0x92, "Reserved y ATSC and SCTE for future use"},
        {0x94, "Reserved y ATSC and SCTE for future use"},
        {0x95, "ATSC Data Service Table, Network Resources Table (A/90)"},
        {0x96, "Reserved y ATSC and SCTE for future use"},
        {0xC1, "Reserved y ATSC and SCTE for future use"},
        {0xC2, "ATSC synchronous data stream (A/90)"},
        {0xC3, "SCTE asynchronous data stream (SCTE 53)"},
        {0xC4, "User private"},
        {0xFF, "User private"},
    };
    for (const auto& [type, name] : cases) EXPECT_EQ(GetStreamTypeName(static_cast<uint8_t>(type)), name) << type;
}

// What is typed into the two boxes and the one message that a press of the button must then show.
struct SPidEntry {
    const char* audio;  // nullptr: the box stays empty
    const char* video;
    const char* message;
};

TEST(ProgramsPage, AStartThatCannotGoAheadShowsOneMessage) {
    // The order of the checks shows in the second case: with both boxes empty, only the audio
    // message appears. Zero is refused in either box, and 65536 is refused too, because as a
    // 16-bit PID it becomes 0.
    const SPidEntry cases[] = {
        {nullptr, "33", kAudioMessage},
        {nullptr, nullptr, kAudioMessage},
        {"34", nullptr, kVideoMessage},
        {"34", "0", kInvalidMessage},
        {"0", "33", kInvalidMessage},
        {"34", "65536", kInvalidMessage},  // its low 16 bits are 0
    };
    for (const SPidEntry& entry : cases) {
        // A new page for each case, so that both boxes start empty and no text is left from the
        // case before.
        CPageHarness h;
        FeedFourRowPat(h);
        h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
        if (entry.audio != nullptr) {
            ASSERT_TRUE(TypeText(h.Control(kAudioBox), entry.audio));
        }
        if (entry.video != nullptr) {
            ASSERT_TRUE(TypeText(h.Control(kVideoBox), entry.video));
        }
        // Empties the record of message boxes just before the press, so that the count of one
        // below belongs to this press alone.
        ClearMessageBoxes();
        ASSERT_TRUE(ClickButton(h.Control(kViewingButton)));
        const auto boxes = GetMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << entry.message;
        EXPECT_EQ(boxes[0].text, entry.message);
        EXPECT_EQ(boxes[0].caption, kCaption);
        EXPECT_EQ(boxes[0].type, MB_OK);
        EXPECT_EQ(h.Text(kViewingButton), "Start Viewing");
    }
}

TEST(ProgramsPage, OutsideAGraphWithADemultiplexerViewingFailsQuietlyAndRefreshRedrawsNothing) {
    // In the first round the filter is in no graph; in the second it is in a graph that holds no
    // demultiplexer. Both must behave alike.
    for (bool inGraph : {false, true}) {
        CPageHarness h;
        IGraphBuilder* pGraph = nullptr;
        if (inGraph) {
            ASSERT_EQ(CreateFilterGraph(&pGraph), S_OK);
            ASSERT_EQ(pGraph->AddFilter(h.FilterInterface(), L"Kestrival PSIP/SI Filter"), S_OK);
        }
        ASSERT_EQ(h.Feed(Pat(1, 3, {{1, 0x0100}})), S_OK);
        h.Show(CLSID_ProgramsPage, &CProgramsPage::CreateInstance);
        EXPECT_EQ(h.Text(kTsidField), "1  [0x0001]");
        ASSERT_EQ(h.Rows(kProgramList).size(), 1u);

        // Both PIDs are valid numbers, so the start gets past the checks that show a message and
        // fails later, without one.
        ASSERT_TRUE(TypeText(h.Control(kAudioBox), "258"));
        ASSERT_TRUE(TypeText(h.Control(kVideoBox), "257"));
        ClearMessageBoxes();
        ASSERT_TRUE(ClickButton(h.Control(kViewingButton)));
        EXPECT_TRUE(GetMessageBoxes().empty());
        EXPECT_EQ(h.Text(kViewingButton), "Start Viewing");

        // The store now has version 4 with two programmes. One row and version 3 after the press
        // show that Refresh left the page as it was.
        ASSERT_EQ(h.Feed(Pat(1, 4, {{1, 0x0100}, {2, 0x0200}})), S_OK);
        ASSERT_TRUE(ClickButton(h.Control(kRefreshButton)));
        EXPECT_EQ(h.Rows(kProgramList).size(), 1u) << inGraph;
        EXPECT_EQ(h.Text(kVersionField), "3");

        // The frame is closed while the graph still exists, so the page lets go of the filter and
        // its graph before the test drops its own reference. In the first round there is no graph
        // to release.
        h.Frame().Close();
        if (pGraph != nullptr) pGraph->Release();
    }
}

TEST(ProgramsPage, AnObjectWithoutTheTableInterfaceIsRefused) {
    HRESULT hr = S_OK;
    // The object is held through the one reference that the query for IPropertyPage returns.
    // pUnknown points to the same object without a reference of its own, so it can be used only
    // until pPage is released.
    CUnknown* pUnknown = CProgramsPage::CreateInstance(nullptr, &hr);
    ASSERT_NE(pUnknown, nullptr);
    IPropertyPage* pPage = nullptr;
    ASSERT_EQ(pUnknown->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&pPage)), S_OK);
    IBaseFilter* pRenderer = nullptr;
    ASSERT_EQ(CreateNullRenderer(&pRenderer), S_OK);
    // The null renderer is a real COM object but has no table interface, so the refusal comes from
    // the query for that interface and not from a null pointer.
    IUnknown* objects[] = {pRenderer};
    EXPECT_EQ(pPage->SetObjects(1, objects), E_NOINTERFACE);
    // Refused, the page has no object to show.
    const RECT rect{0, 0, 100, 100};
    EXPECT_EQ(pPage->Activate(nullptr, &rect, FALSE), E_UNEXPECTED);
    // OnConnect is called directly, past SetObjects, to reach its own check for null. It has to
    // come before the release of pPage, which ends the object's life.
    EXPECT_EQ(static_cast<CProgramsPage*>(pUnknown)->OnConnect(nullptr), E_POINTER);
    pPage->Release();
    pRenderer->Release();
}

}  // namespace
