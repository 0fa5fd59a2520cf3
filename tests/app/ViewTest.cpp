// kestrival view: the frame's layout and input on the headless viewer, and the program
// itself in a tmux session on the demo stream.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/DemoInput.h"
#include "app/DemoTables.h"
#include "app/View.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/PropertyFrame.h"
#include "sections/SectionBuilder.h"
#include "tests/support/TestData.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

fs::path TestDir(const std::string& name) {
    const fs::path dir = fs::path(testing::TempDir()) / ("view-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

const fs::path& DemoStream() {
    static const fs::path path = WriteFile(TestDir("demo") / "demo.ts", BuildDemoTransportStream());
    return path;
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first bytes of a file's contents in hex, to compare with an expected start.
std::string Head(const Bytes& bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%.2X ", bytes[i]);
        text += hex;
    }
    return text;
}

// A stream whose service and event names hold terminal escape sequences: a PAT and its PMT,
// an SDT actual, an EIT present/following actual and a TDT, as a section file.
const char kEvilService[] = "Evil\x1b[2J\x1b]0;owned\x07Service";
const char kEvilEvent[] = "Red\x1b[31m Event\x1b[0m\x9b" "5n";

Bytes EvilSections() {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, 0x0401);
    pat.U16(0x0101).Pid(0x0100);
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, 0x0101);
    pmt.Pid(0x0101).U16(0xF000).U8(0x02).Pid(0x0101).U16(0xF000);
    CSectionBuilder sdt = CSectionBuilder::Long(0x42, 0x0401);
    sdt.SyntaxBits(true, true);
    sdt.U16(0x3001).U8(0xFF);
    const std::string provider = "Prov";
    const std::string service = kEvilService;
    Bytes descriptor;
    descriptor.push_back(0x01);
    for (const std::string& text : {provider, service}) {
        descriptor.push_back(static_cast<uint8_t>(text.size()));
        for (char c : text) descriptor.push_back(static_cast<uint8_t>(c));
    }
    sdt.U16(0x0101).U8(0xFC).BeginLength(12, 4 << 1).Descriptor(0x48, descriptor).EndLength();

    CSectionBuilder eit = CSectionBuilder::Long(0x4E, 0x0101);
    eit.SyntaxBits(true, true);
    eit.U16(0x0401).U16(0x3001).U8(0).U8(0x4E);
    const std::string event = kEvilEvent;
    Bytes shortEvent;
    for (char c : std::string("eng")) shortEvent.push_back(static_cast<uint8_t>(c));
    shortEvent.push_back(static_cast<uint8_t>(event.size()));
    for (char c : event) shortEvent.push_back(static_cast<uint8_t>(c));
    shortEvent.push_back(0);
    eit.U16(0x0001).Bytes({0xEA, 0x1A, 0x18, 0x00, 0x00}).U24(0x010000);
    eit.BeginLength(12, 4 << 1).Descriptor(0x4D, shortEvent).EndLength();
    CSectionBuilder tdt = CSectionBuilder::Short(0x70);
    tdt.U16(0xEA1A).U24(0x183000);
    return Concatenate({pat.Build(), pmt.Build(), sdt.Build(), eit.Build(), tdt.Build()});
}

// ---- the headless viewer -----------------------------------------------------------------

class ViewHeadless : public testing::Test {
protected:
    // Plays the input at full speed to its end, or once through when it loops.
    void Open(const fs::path& input, const std::string& name, bool loop = false, bool follow = true) {
        m_dir = TestDir(name);
        SViewOptions options;
        options.fast = true;
        options.loop = loop;
        options.follow = follow;
        options.viewDir = m_dir.string();
        std::string error;
        ASSERT_TRUE(m_viewer.Open(input.string(), options, error)) << error;
        ASSERT_TRUE(m_viewer.Start(error)) << error;
        ASSERT_TRUE(WaitUntil(
            [&] {
                m_viewer.Poll();
                const SViewStatus status = m_viewer.Status();
                return loop ? status.loops > 0 : status.ended;
            },
            20));
    }
    std::vector<std::string> Screen(int width = 120, int height = 50) { return m_viewer.Render(width, height).Lines(); }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
    HWND Control(int id) { return GetDlgItem(m_viewer.Frame().ActivePageDialog(), id); }
    void Tabs(int n) {
        for (int i = 0; i < n; ++i) m_viewer.HandleKey(kKeyTab);
    }
    // The screen row and column where a text starts, or {-1, -1}.
    static std::pair<int, int> Find(const std::vector<std::string>& lines, const std::string& text) {
        for (size_t r = 0; r < lines.size(); ++r) {
            const size_t at = lines[r].find(text);
            if (at != std::string::npos) return {static_cast<int>(r), static_cast<int>(at)};
        }
        return {-1, -1};
    }

    CViewer m_viewer;
    fs::path m_dir;
};

TEST_F(ViewHeadless, DialogUnitsBecomeCellsAndListColumnsSixPixelsACell) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "layout"));
    ASSERT_TRUE(m_viewer.ShowPage(0));
    const std::vector<std::string> lines = Screen();
    // The tab row: all twelve titles on two lines of 120, the shown one in brackets.
    const std::string tabs = lines[0] + lines[1];
    for (const PropertyFramePage& page : m_viewer.Frame().Pages()) EXPECT_TRUE(Contains(tabs, page.title)) << page.title;
    EXPECT_TRUE(Contains(lines[0], "[Programs PAT/PMT]"));
    // The page starts below the tabs and their rule, on row 3: a unit of 4 across and 8 down
    // is a cell. Button 1008 at (161, 259), 14 high, is column 40 of row 33 (a one-line
    // control takes the row of its middle, as its label at y 262 does); the list at (7, 54)
    // has its header on row 7 with "PMT PID" 180 pixels (30 cells) after "Program Number".
    EXPECT_EQ(Find(lines, "Start Viewing"), std::make_pair(3 + 33, 40));
    EXPECT_EQ(Find(lines, "V.PID:"), std::make_pair(3 + 33, 2));
    EXPECT_EQ(Find(lines, "Program Number"), std::make_pair(3 + 7, 2));
    EXPECT_EQ(Find(lines, "PMT PID"), std::make_pair(3 + 7, 32));
    EXPECT_EQ(Find(lines, "257  [0x0101]"), std::make_pair(3 + 9, 2));
    EXPECT_EQ(Find(lines, "Transport Stream ID: 1025  [0x0401]").first, 3 + 1);
    // The status line: position, when the page was read, sections and the stream's own
    // time; wider than 120 columns, it takes the key line's row too, broken between fields.
    const std::string status = lines[lines.size() - 2] + "\n" + lines.back();
    EXPECT_TRUE(Contains(status, "Packet 2580 of 2580 (100%), ended | read ")) << status;
    EXPECT_TRUE(Contains(status, "stored")) << status;
    EXPECT_TRUE(Contains(status, "\nTime: 2026-12-22 ")) << status;
    EXPECT_FALSE(Contains(status, "Tab: next control")) << status;
    // Wide enough, the status line is one row below the keys.
    const std::vector<std::string> wide = Screen(200, 50);
    EXPECT_TRUE(Contains(wide[wide.size() - 2], "Tab: next control"));
    EXPECT_TRUE(Contains(wide.back(), "ended | read ")) << wide.back();
    EXPECT_TRUE(Contains(wide.back(), " | Time: 2026-12-22 ")) << wide.back();
}

TEST_F(ViewHeadless, KeysSelectTabsMoveDigitsTypeAndEnterPresses) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "keys", true));
    ASSERT_TRUE(m_viewer.ShowPage(0));
    EXPECT_EQ(m_viewer.Focus(), Control(1002));
    // Down twice: programme 257 selected, its streams listed (item changes only).
    m_viewer.HandleKey(kKeyDown);
    m_viewer.HandleKey(kKeyDown);
    EXPECT_EQ(GetListViewSelectedRows(Control(1002)), std::vector<int>{1});
    EXPECT_TRUE(Contains(Joined(Screen()), "ISO/IEC 13818-2 Video"));

    // Tab: stream list, video box, audio box, the viewing button. Letters never reach a box.
    Tabs(2);
    EXPECT_EQ(m_viewer.Focus(), Control(1007));
    for (int key : {'2', 'x', '5', '7'}) m_viewer.HandleKey(key);
    m_viewer.HandleKey(kKeyBackspace);
    m_viewer.HandleKey('7');
    EXPECT_EQ(GetControlText(Control(1007)), "257");
    m_viewer.HandleKey(kKeyBackTab);
    EXPECT_EQ(m_viewer.Focus(), Control(1005));
    Tabs(2);
    EXPECT_EQ(m_viewer.Focus(), Control(1006));

    // Enter on the button with the audio box empty: the page's message over the page, until
    // Enter acknowledges it; q does not quit meanwhile.
    Tabs(1);
    EXPECT_EQ(m_viewer.Focus(), Control(1008));
    m_viewer.HandleKey(kKeyEnter);
    EXPECT_TRUE(Contains(m_viewer.ShownMessage(), "Select audio PID from Elementary Stream List"));
    EXPECT_TRUE(Contains(Joined(Screen()), "Select audio PID from Elementary Stream List"));
    EXPECT_TRUE(m_viewer.HandleKey('q'));
    EXPECT_EQ(m_viewer.ShownMessage(), "");

    // Both PIDs: the viewing starts and stops on Enter, and the files keep the streams, each
    // from the start of a PES packet: a picture or sequence header, a layer II frame.
    Tabs(5);
    EXPECT_EQ(m_viewer.Focus(), Control(1006));
    for (int key : {'2', '5', '8'}) m_viewer.HandleKey(key);
    Tabs(1);
    m_viewer.HandleKey(kKeyEnter);
    EXPECT_EQ(GetControlText(Control(1008)), "Stop Viewing");
    const fs::path videoFile = m_dir / "video.es", audioFile = m_dir / "audio.es";
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFileBytes(videoFile).size() > 4 && ReadFileBytes(audioFile).size() > 4; }, 20));
    m_viewer.HandleKey(kKeyEnter);
    EXPECT_EQ(GetControlText(Control(1008)), "Start Viewing");
    const Bytes video = ReadFileBytes(videoFile), audio = ReadFileBytes(audioFile);
    ASSERT_GE(video.size(), 4u);
    ASSERT_GE(audio.size(), 4u);
    EXPECT_EQ(Head(video, 3), "00 00 01 ");
    EXPECT_EQ(Head(audio, 2), "FF FD ");
    // Stopped, the graph plays on and the files stay as they are.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadFileBytes(videoFile).size(), video.size());

    // Right steps to the next page, F12 goes to the last, q and Esc quit.
    m_viewer.HandleKey(kKeyRight);
    EXPECT_EQ(m_viewer.Frame().ActivePage(), 1);
    m_viewer.HandleKey(kKeyF1 + 11);
    EXPECT_EQ(m_viewer.Frame().ActivePage(), 11);
    m_viewer.HandleKey(kKeyRight);
    EXPECT_EQ(m_viewer.Frame().ActivePage(), 0);
    EXPECT_FALSE(m_viewer.HandleKey('q'));
    EXPECT_FALSE(m_viewer.HandleKey(kKeyEscape));
}

TEST_F(ViewHeadless, TheBatPageAnswersToClicksOnlyAndTabsTakeClicks) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "bat"));
    // A click on the tab shows the page.
    std::vector<std::string> lines = Screen();
    const auto tab = Find(lines, " DVB - BAT ");
    ASSERT_GE(tab.first, 0);
    m_viewer.HandleMouse(tab.first, tab.second + 2, EMouseAction::Click);
    ASSERT_EQ(m_viewer.Frame().Pages()[static_cast<size_t>(m_viewer.Frame().ActivePage())].title, "DVB - BAT");
    lines = Screen();
    HWND hList = m_viewer.Focus();
    ASSERT_EQ(GetControlKind(hList), ControlKind::ListView);
    ASSERT_EQ(GetDlgCtrlID(hList), 1035);

    // Keys move the selection, and the service list stays empty.
    m_viewer.HandleKey(kKeyDown);
    EXPECT_EQ(GetListViewSelectedRows(hList), std::vector<int>{0});
    EXPECT_FALSE(Contains(Joined(Screen()), "257  [0x0101]"));

    // A click on the second row: selected, and its services shown.
    lines = Screen();
    const auto row = Find(lines, "0x3001  0x0403");
    ASSERT_GE(row.first, 0);
    m_viewer.HandleMouse(row.first, row.second + 9, EMouseAction::Click);
    EXPECT_EQ(GetListViewSelectedRows(hList), std::vector<int>{1});
    EXPECT_TRUE(Contains(Joined(Screen()), "769  [0x0301]"));
}

TEST_F(ViewHeadless, ASmallTerminalScrollsThePageToTheFocus) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "small"));
    ASSERT_TRUE(m_viewer.ShowPage(0));
    // 40 by 16: the tabs take seven rows and leave eight for the page, which shows the
    // focused programme list rather than the header above it.
    std::vector<std::string> lines = Screen(40, 16);
    EXPECT_EQ(Find(lines, "Start Viewing").first, -1);
    EXPECT_GE(Find(lines, "Program Number").first, 0) << Joined(lines);
    Tabs(4);  // the viewing button, at the page's bottom and beyond 40 columns
    lines = Screen(40, 16);
    EXPECT_GE(Find(lines, "Start Viewing").first, 0) << Joined(lines);
    EXPECT_EQ(Find(lines, "Program Number").first, -1) << Joined(lines);
    // Back to the first control: the page scrolls up again.
    Tabs(2);
    EXPECT_GE(Find(Screen(40, 16), "Program Number").first, 0);
    // Every row still fits the width, the status line included.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 40u + 32u);
    // A terminal of a single row does not fail either.
    EXPECT_EQ(Screen(10, 1).size(), 1u);
}

// A text cut to its cell ends in an ellipsis; a list column that cuts a shown cell widens
// as far as the terminal leaves room beside the list.
TEST_F(ViewHeadless, CutTextsEndInAnEllipsisAndCutColumnsWidenWhereThereIsRoom) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "cut"));
    ASSERT_TRUE(m_viewer.ShowPage(8));  // DVB - EIT Actual: Date 54 pixels (9 cells) for "12/22/2026"
    const std::string ellipsis = kEllipsis;
    // 80 columns: no room beside the list, whose columns keep their widths and mark what
    // they cut; a label cut by the field beside it is marked too.
    const std::string narrow = Joined(Screen(80, 50));
    EXPECT_TRUE(Contains(narrow, "  258     514     12/22/2" + ellipsis + " 19:45:" + ellipsis + " 02:00:00")) << narrow;
    EXPECT_TRUE(Contains(narrow, "Duration  Sta" + ellipsis + " CA   Title")) << narrow;
    EXPECT_TRUE(Contains(narrow, "|Start Ti" + ellipsis + " Tue Dec 22 19:45:00 2026")) << narrow;
    // 250 columns: the cut columns widen to their texts and nothing in the list is cut.
    const std::vector<std::string> wide = Screen(250, 50);
    EXPECT_TRUE(Contains(Joined(wide), "SID     EID     Date       Time     Duration  Status CA   Title\n"))
        << Joined(wide);
    EXPECT_TRUE(Contains(Joined(wide), "  258     514     12/22/2026 19:45:00 02:00:00  4      1    The Long Voyage\n"));
    const auto header = Find(wide, "Date       Time");
    ASSERT_GE(header.first, 0);
    for (int row = header.first; row <= header.first + 8; ++row)
        EXPECT_FALSE(Contains(wide[static_cast<size_t>(row)], ellipsis)) << wide[static_cast<size_t>(row)];
}

// Page Down and Page Up move the selection by the rows that the list shows.
TEST_F(ViewHeadless, PageKeysMoveByTheRowsTheListShows) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "page-keys"));
    ASSERT_TRUE(m_viewer.ShowPage(9));  // DVB - EIT Actual Schedule: 19 events
    HWND hList = m_viewer.Focus();
    ASSERT_EQ(GetControlKind(hList), ControlKind::ListView);
    ASSERT_TRUE(Contains(Joined(Screen()), " 1-11/19\n")) << Joined(Screen());  // it shows 11 rows
    m_viewer.HandleKey(kKeyDown);
    ASSERT_EQ(GetListViewSelectedRows(hList), std::vector<int>{0});
    m_viewer.HandleKey(kKeyPageDown);
    EXPECT_EQ(GetListViewSelectedRows(hList), std::vector<int>{11});
    EXPECT_TRUE(Contains(Joined(Screen()), " 2-12/19\n")) << Joined(Screen());
    m_viewer.HandleKey(kKeyPageDown);
    EXPECT_EQ(GetListViewSelectedRows(hList), std::vector<int>{18});
    m_viewer.HandleKey(kKeyPageUp);
    EXPECT_EQ(GetListViewSelectedRows(hList), std::vector<int>{7});
}

TEST_F(ViewHeadless, EscapeSequencesInNamesAreShownEscaped) {
    const fs::path input = WriteFile(TestDir("evil-input") / "evil.bin", EvilSections());
    ASSERT_NO_FATAL_FAILURE(Open(input, "evil"));
    std::string text;
    for (size_t page = 0; page < m_viewer.Frame().PageCount(); ++page) {
        ASSERT_TRUE(m_viewer.ShowPage(page));
        text += m_viewer.Render(200, 60).Text();
        m_viewer.HandleKey(kKeyDown);  // the detail area of a first row too
        text += m_viewer.Render(200, 60).Text();
    }
    EXPECT_TRUE(Contains(text, "Evil\\x1B[2J\\x1B")) << text;  // as far as the column shows it
    EXPECT_TRUE(Contains(text, "Red\\x1B[31m Event\\x")) << text;
    for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << text;
    EXPECT_FALSE(Contains(text, "\xC2\x9B"));  // the C1 control sequence introducer
}

// The demo stream loops at full speed, so the store changes all the time (every TDT replaces
// the last): the page in front is read again, a new dialog each time, and what the user made
// of the old one is there on the new one.
TEST_F(ViewHeadless, ThePageInFrontIsReadAgainWithTheSelectionsTypedPidsFocusAndScrollKept) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "follow", true));
    ASSERT_TRUE(m_viewer.ShowPage(0));
    // Programme 257, its second stream (the audio), and a video PID typed.
    for (int key : std::vector<int>{kKeyDown, kKeyDown, kKeyTab, kKeyDown, kKeyDown, kKeyTab, '2', '5', '7'})
        m_viewer.HandleKey(key);
    ASSERT_EQ(GetListViewSelectedRows(Control(1002)), std::vector<int>{1});
    ASSERT_EQ(GetListViewSelectedRows(Control(1005)), std::vector<int>{1});
    // On 24 rows the page scrolled down to the box at its bottom; then the wheel takes it up
    // three rows.
    std::vector<std::string> lines = Screen(120, 24);
    const int boxRow = Find(lines, "V.PID:").first;
    const int headingRow = Find(lines, "Elementary Streams of").first;
    ASSERT_GE(boxRow, 0) << Joined(lines);
    ASSERT_GE(headingRow, 0) << Joined(lines);
    m_viewer.HandleMouse(boxRow, 0, EMouseAction::WheelUp);
    lines = Screen(120, 24);
    const int scrolledRow = Find(lines, "Elementary Streams of").first;
    ASSERT_EQ(scrolledRow, headingRow + 3) << Joined(lines);

    HWND before = m_viewer.Frame().ActivePageDialog();
    const std::string readBefore = m_viewer.Status().pageRead;
    EXPECT_FALSE(readBefore.empty());
    ASSERT_TRUE(WaitUntil(
        [&] {
            m_viewer.Poll();
            return m_viewer.Frame().ActivePageDialog() != before;
        },
        10));
    EXPECT_EQ(GetListViewSelectedRows(Control(1002)), std::vector<int>{1});
    EXPECT_EQ(GetListViewFocusedRow(Control(1002)), 1);
    EXPECT_EQ(GetListViewSelectedRows(Control(1005)), std::vector<int>{1});
    EXPECT_EQ(GetControlText(Control(1007)), "257");
    EXPECT_EQ(m_viewer.Focus(), Control(1007));
    lines = Screen(120, 24);
    EXPECT_EQ(Find(lines, "Elementary Streams of").first, scrolledRow) << Joined(lines);
    // Typing goes on where it was, and the streams of the programme are shown as it chose them.
    m_viewer.HandleKey('0');
    EXPECT_EQ(GetControlText(Control(1007)), "2570");
    EXPECT_TRUE(Contains(Joined(Screen()), "ISO/IEC 13818-2 Video"));
}

TEST_F(ViewHeadless, WithoutFollowingThePageInFrontStaysTheDialogItWasShownAs) {
    ASSERT_NO_FATAL_FAILURE(Open(DemoStream(), "no-follow", true, false));
    ASSERT_TRUE(m_viewer.ShowPage(0));
    HWND before = m_viewer.Frame().ActivePageDialog();
    const std::string read = m_viewer.Status().pageRead;
    // The store changes all the while; two seconds are twice the interval of following.
    EXPECT_FALSE(WaitUntil(
        [&] {
            m_viewer.Poll();
            return m_viewer.Frame().ActivePageDialog() != before;
        },
        2));
    EXPECT_EQ(m_viewer.Status().pageRead, read);
}

TEST(ViewPlayer, EachViewedStreamFeedsAPlayerProcessOfItsOwnOnItsStandardInput) {
    const fs::path dir = TestDir("player");
    CViewer viewer;
    SViewOptions options;
    options.fast = true;
    options.loop = true;
    // The player writes what it reads to a file named by its process id; the stream never
    // reaches its command line.
    options.player = {"sh", "-c", "exec cat > \"$0/$$.es\"", dir.string()};
    std::string error;
    ASSERT_TRUE(viewer.Open(DemoStream().string(), options, error)) << error;
    ASSERT_TRUE(viewer.Start(error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return viewer.Status().loops > 0; }, 20));
    ASSERT_TRUE(viewer.ShowPage(0));
    HWND hDlg = viewer.Frame().ActivePageDialog();
    ReplaceText(GetDlgItem(hDlg, 1007), "257");
    ReplaceText(GetDlgItem(hDlg, 1006), "258");
    ClickButton(GetDlgItem(hDlg, 1008));
    ASSERT_EQ(GetControlText(GetDlgItem(hDlg, 1008)), "Stop Viewing");
    auto outputs = [&] {
        std::vector<Bytes> files;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".es") files.push_back(ReadFileBytes(entry.path()));
        return files;
    };
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::vector<Bytes> files = outputs();
            return files.size() == 2 && files[0].size() > 4 && files[1].size() > 4;
        },
        20));
    viewer.Close();  // the players see the end of their input and leave
    std::vector<std::string> heads;
    for (const Bytes& file : outputs()) heads.push_back(Head(file, 2));
    std::sort(heads.begin(), heads.end());
    EXPECT_EQ(heads, (std::vector<std::string>{"00 00 ", "FF FD "}));
}

// ---- pacing ------------------------------------------------------------------------------

// A packet of PID 0x0100 that carries only a PCR with this base (90 kHz).
Bytes PcrPacket(uint64_t base, uint8_t cc) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = static_cast<uint8_t>(0x20 | (cc & 0x0F));
    p[4] = 183;
    p[5] = 0x10;
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E);
    p[11] = 0;
    return p;
}

Bytes PatSection() {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, 0x0401);
    pat.U16(0x0101).Pid(0x0100);
    return pat.Build();
}

// Seconds from the start of the graph to the end of the input.
double PlayTime(const fs::path& input, const SViewOptions& options) {
    CViewer viewer;
    std::string error;
    EXPECT_TRUE(viewer.Open(input.string(), options, error)) << error;
    const auto start = Clock::now();
    EXPECT_TRUE(viewer.Start(error)) << error;
    EXPECT_TRUE(WaitUntil(
        [&] {
            viewer.Poll();
            return viewer.Status().ended;
        },
        20));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ViewPacing, TheInputPlaysAtItsPcrsPaceOrARateOrAsFastAsItGoes) {
    const fs::path dir = TestDir("pacing");
    // A transport stream whose PCRs span 1.5 seconds, a PAT before each.
    Bytes ts;
    const Bytes pat = PatSection();
    for (uint8_t i = 0; i < 4; ++i) {
        Bytes packet(188, 0xFF);
        packet[0] = 0x47;
        packet[1] = 0x40;
        packet[3] = static_cast<uint8_t>(0x10 | i);
        packet[4] = 0;
        std::copy(pat.begin(), pat.end(), packet.begin() + 5);
        ts.insert(ts.end(), packet.begin(), packet.end());
        const Bytes pcr = PcrPacket(uint64_t{i} * 45000, i);
        ts.insert(ts.end(), pcr.begin(), pcr.end());
    }
    const fs::path stream = WriteFile(dir / "pcr.ts", ts);
    SViewOptions options;
    options.viewDir = dir.string();
    EXPECT_GE(PlayTime(stream, options), 1.4);
    options.fast = true;
    EXPECT_LT(PlayTime(stream, options), 1.0);

    // A section file has no PCRs: 3200 bytes at 25600 bit/s start their last kilobyte at
    // 0.96 seconds; without a rate it goes as fast as it can.
    Bytes sections;
    while (sections.size() < 3200) sections.insert(sections.end(), pat.begin(), pat.end());
    const fs::path file = WriteFile(dir / "sections.bin", sections);
    options.fast = false;
    options.rate = 25600;
    EXPECT_GE(PlayTime(file, options), 0.85);
    options.rate = 0;
    EXPECT_LT(PlayTime(file, options), 0.8);
}

TEST(ViewPacing, ALoopStartsTheInputAgainAndNeverEnds) {
    const fs::path dir = TestDir("loop");
    const Bytes pat = PatSection();
    const fs::path file = WriteFile(dir / "pat.bin", pat);
    CViewer viewer;
    SViewOptions options;
    options.fast = true;
    options.loop = true;
    options.viewDir = dir.string();
    std::string error;
    ASSERT_TRUE(viewer.Open(file.string(), options, error)) << error;
    ASSERT_TRUE(viewer.Start(error)) << error;
    EXPECT_TRUE(WaitUntil([&] { return viewer.Status().loops >= 3; }, 10));
    viewer.Poll();
    const SViewStatus status = viewer.Status();
    EXPECT_FALSE(status.ended);
    EXPECT_EQ(status.sectionsStored, 1u);  // the repeats are repeats
    EXPECT_GE(status.sectionsReceived, 3u);
    viewer.Close();
}

// ---- the program in tmux ------------------------------------------------------------------

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A tmux server of the test's own with one 120 by 50 session that runs the program, the pane
// kept after it ends so that its exit status can be read.
class CTmux {
public:
    static bool Available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

    // The pane's shell runs the program and writes its exit status to a file.
    CTmux(const fs::path& dir, const std::string& command)
        : m_socket("kestrival-view-" + std::to_string(::getpid())), m_exitFile(dir / "exit-status") {
        const fs::path config = dir / "tmux.conf";
        std::ofstream(config) << "set -g remain-on-exit on\nset -g history-limit 0\n";
        fs::remove(m_exitFile);
        Run("-f " + Quote(config.string()) + " new-session -d -s view -x 120 -y 50 " +
            Quote("env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen " + command + "; echo $? > " +
                  Quote(m_exitFile.string())));
    }
    ~CTmux() { Run("kill-server"); }

    std::string Capture() { return Output(Tmux("capture-pane -p -t view")); }
    // With the attributes as escape sequences.
    std::string CaptureAttributes() { return Output(Tmux("capture-pane -p -e -t view")); }
    void Keys(const std::string& keys) { Run("send-keys -t view " + keys); }
    std::string Display(const std::string& format) {
        std::string out = Output(Tmux("display-message -p -t view " + Quote(format)));
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // The program has ended: its exit status, or empty while it runs.
    std::string ExitStatus() {
        std::ifstream in(m_exitFile);
        std::string status;
        std::getline(in, status);
        return status;
    }
    bool Dead() { return !ExitStatus().empty(); }
    // The program's process: the child of the pane's shell.
    pid_t ProgramPid() {
        const std::string shell = Display("#{pane_pid}");
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream in(entry.path() / "stat");
            std::string line;
            if (!std::getline(in, line)) continue;
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            long parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
                std::to_string(parent) == shell)
                return static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        }
        return 0;
    }
    bool WaitFor(const std::string& text, double seconds = 10) {
        return WaitUntil([&] { return Contains(Capture(), text); }, seconds);
    }

private:
    std::string Tmux(const std::string& args) const { return "tmux -L " + m_socket + " " + args + " 2>/dev/null"; }
    void Run(const std::string& args) const { [[maybe_unused]] const int r = std::system(Tmux(args).c_str()); }

    std::string m_socket;
    fs::path m_exitFile;
};

// Whether a text of a captured screen (CaptureAttributes) is shown in reverse video: the
// attributes that the sequences before it on its row leave set.
bool ShownReversed(const std::string& screen, const std::string& text) {
    const size_t at = screen.find(text);
    if (at == std::string::npos) return false;
    const size_t rowStart = screen.rfind('\n', at) == std::string::npos ? 0 : screen.rfind('\n', at) + 1;
    bool reversed = false;
    for (size_t i = screen.find("\x1b[", rowStart); i < at; i = screen.find("\x1b[", i + 1)) {
        const size_t end = screen.find('m', i);
        if (end == std::string::npos || end > at) break;
        std::string parameters = screen.substr(i + 2, end - i - 2) + ";";
        if (parameters == ";") reversed = false;
        for (size_t from = 0, semi; (semi = parameters.find(';', from)) != std::string::npos; from = semi + 1) {
            const std::string p = parameters.substr(from, semi - from);
            if (p == "0") reversed = false;
            if (p == "7") reversed = true;
            if (p == "27") reversed = false;
        }
    }
    return reversed;
}

#define REQUIRE_TMUX()                                                        \
    do {                                                                      \
        if (!CTmux::Available()) GTEST_SKIP() << "tmux is not installed";     \
    } while (0)

std::string ViewCommand(const std::string& options, const fs::path& input) {
    return Quote(KESTRIVAL_PROGRAM) + " view " + options + " " + Quote(input.string());
}

TEST(ViewTerminal, SwitchesEveryPageSelectsTypesAndViewsWhileTheDemoStreamPlays) {
    REQUIRE_TMUX();
    const fs::path dir = TestDir("tmux-demo");
    CTmux tmux(dir, ViewCommand("--loop --view-dir " + Quote(dir.string()), DemoStream()));
    ASSERT_TRUE(tmux.WaitFor("[Programs PAT/PMT]")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("Sections:")) << tmux.Capture();
    // Wait for a pass of the tables (the stream plays at its PCRs' pace: its time moves).
    ASSERT_TRUE(tmux.WaitFor("Time: 2026-12-22 ")) << tmux.Capture();
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Right through all twelve pages and back to the first: each shows its dialog, its lists
    // filled from the store as it is now (its header as read when it was last hidden).
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"CAT", "CAT Version Number"},
        {"ATSC - MGT", "Tables Listing"},
        {"ATSC - TVCT", "Kestrival Demo Radio"},
        {"ATSC - EIT", "KDMO Late News"},
        {"DVB - NIT", "0x3002  0x0501  Cable"},
        {"DVB - BAT", "Bouquet ID:"},
        {"DVB - SDT", "Kestrival Media Demo One"},
        {"DVB - EIT Actual", "Events Listing"},
        {"DVB - EIT Actual Schedule", "Events Listing"},
        {"DVB - EIT Other", "Events Listing"},
        {"DVB - EIT Other Schedule", "Events Listing"},
        {"Programs PAT/PMT", "PAT Version Number"},
    };
    for (const auto& [title, text] : pages) {
        tmux.Keys("Right");
        ASSERT_TRUE(tmux.WaitFor("[" + title + "]")) << title << "\n" << tmux.Capture();
        EXPECT_TRUE(tmux.WaitFor(text, 3)) << title << "\n" << tmux.Capture();
    }
    // Back on the programmes page, which shows the store as it is.
    EXPECT_TRUE(Contains(tmux.Capture(), "Transport Stream ID: 1025  [0x0401]")) << tmux.Capture();
    EXPECT_TRUE(Contains(tmux.Capture(), "257  [0x0101]")) << tmux.Capture();

    // Select programme 257 with the keyboard, type its PIDs and start viewing.
    tmux.Keys("Down Down");
    ASSERT_TRUE(tmux.WaitFor("ISO/IEC 13818-2 Video")) << tmux.Capture();
    tmux.Keys("Tab Tab 2 5 7 Tab 2 5 8 Tab Enter");
    ASSERT_TRUE(tmux.WaitFor("Stop Viewing")) << tmux.Capture();
    EXPECT_TRUE(Contains(tmux.Capture(), "V.PID: 257")) << tmux.Capture();
    const fs::path video = dir / "video.es", audio = dir / "audio.es";
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(video).size() > 4 && ReadFileBytes(audio).size() > 2; }, 10));
    tmux.Keys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Start Viewing")) << tmux.Capture();
    const Bytes videoBytes = ReadFileBytes(video), audioBytes = ReadFileBytes(audio);
    ASSERT_GE(videoBytes.size(), 4u);
    EXPECT_EQ(Head(videoBytes, 4), "00 00 01 B3 ");
    EXPECT_EQ(Head(audioBytes, 2), "FF FD ");
    // Stopped: nothing more arrives, and the graph plays on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ReadFileBytes(video).size(), videoBytes.size());
    EXPECT_FALSE(tmux.Dead());

    // q stops the graph, closes the pages and gives the terminal back.
    tmux.Keys("q");
    ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), "0");
    EXPECT_FALSE(Contains(tmux.Capture(), "Programs PAT/PMT")) << tmux.Capture();
}

TEST(ViewTerminal, SigtermStopsTheViewerAndRestoresTheTerminal) {
    REQUIRE_TMUX();
    const fs::path dir = TestDir("tmux-term");
    CTmux tmux(dir, ViewCommand("--loop --fast --view-dir " + Quote(dir.string()), DemoStream()));
    ASSERT_TRUE(tmux.WaitFor("[Programs PAT/PMT]")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor(", pass ")) << tmux.Capture();  // looping at full speed
    const pid_t pid = tmux.ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), "0");
    EXPECT_FALSE(Contains(tmux.Capture(), "Programs PAT/PMT")) << tmux.Capture();
}

TEST(ViewTerminal, EscapeSequencesInTheStreamReachTheScreenEscaped) {
    REQUIRE_TMUX();
    const fs::path dir = TestDir("tmux-evil");
    const fs::path input = WriteFile(dir / "evil.bin", EvilSections());
    CTmux tmux(dir, ViewCommand("--fast --view-dir " + Quote(dir.string()), input));
    ASSERT_TRUE(tmux.WaitFor("ended")) << tmux.Capture();
    tmux.Keys("F8");
    ASSERT_TRUE(tmux.WaitFor("[DVB - SDT]")) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("Evil\\x1B[2J\\x1B", 3)) << tmux.Capture();
    tmux.Keys("F9");
    ASSERT_TRUE(tmux.WaitFor("[DVB - EIT Actual]")) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("Red\\x1B[31m Event\\x", 3)) << tmux.Capture();
    // The screen was not cleared and the pane's title not set by the stream.
    EXPECT_TRUE(Contains(tmux.Capture(), "DVB - EIT Other Schedule"));
    EXPECT_NE(tmux.Display("#{pane_title}"), "owned");
    tmux.Keys("Escape");
    ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), "0");
}

// A terminal that cannot place the cursor is refused as an unknown one is; one that is not
// UTF-8 shows the ellipsis of a cut text as "~".
TEST(ViewTerminal, ADumbTerminalIsRefusedAndOneNotUtf8MarksCutTextsWithATilde) {
    REQUIRE_TMUX();
    const fs::path dir = TestDir("tmux-terms");
    for (const std::string term : {"dumb", "no-such-terminal"}) {
        SCOPED_TRACE(term);
        const fs::path err = dir / "err";
        CTmux tmux(dir, "env TERM=" + term + " " + ViewCommand("--fast", DemoStream()) + " 2>" + Quote(err.string()));
        ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
        EXPECT_EQ(tmux.ExitStatus(), "1");
        const Bytes message = ReadFileBytes(err);
        EXPECT_TRUE(Contains(std::string(message.begin(), message.end()), "kestrival: the terminal cannot be used"))
            << std::string(message.begin(), message.end());
    }
    CTmux tmux(dir, "env LANG=C LC_ALL=C " + ViewCommand("--fast", DemoStream()));
    ASSERT_TRUE(tmux.WaitFor("ended")) << tmux.Capture();
    tmux.Keys("F9");
    ASSERT_TRUE(tmux.WaitFor("[DVB - EIT Actual]")) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("|Start Ti~ Tue Dec 22", 3)) << tmux.Capture();
    tmux.Keys("q");
    ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), "0");
}

// The stream on standard input: the keys come from the terminal, not from the stream, and
// the status line counts what came in.
TEST(ViewTerminal, AStreamOnStandardInputLeavesTheKeysToTheTerminal) {
    REQUIRE_TMUX();
    const fs::path dir = TestDir("tmux-stdin");
    const std::string pipeline = "cat " + Quote(DemoStream().string()) + " | " +
                                 ViewCommand("--fast --view-dir " + Quote(dir.string()), "-");
    CTmux tmux(dir, "sh -c " + Quote(pipeline));
    ASSERT_TRUE(tmux.WaitFor("[Programs PAT/PMT]")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("ended")) << tmux.Capture();
    // A live input has no end to count towards: the status line shows what came in.
    const std::string screen = tmux.Capture();
    EXPECT_TRUE(Contains(screen, "Mbit/s")) << screen;
    EXPECT_FALSE(Contains(screen, " of 0 (0%)")) << screen;
    tmux.Keys("Right");
    ASSERT_TRUE(tmux.WaitFor("[CAT]")) << tmux.Capture();
    tmux.Keys("q");
    ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), "0");
}

// The demo stream on standard input in stages that the test releases: first only null
// packets (enough for the program to take its input as a transport stream and open the
// pages on an empty store), then the stream up to the first packet of programme 257's PMT
// (the PAT is there, no PMT yet), then the rest. Each stage waits for its file, ten seconds
// at most.
class CStagedDemo {
public:
    explicit CStagedDemo(const fs::path& dir) : m_dir(dir) {
        const std::vector<uint8_t> demo = BuildDemoTransportStream();
        const uint16_t pmtPid = demo_input::Programmes().front().pmtPid;
        size_t cut = 0;
        while (cut + 188 <= demo.size() && ((demo[cut + 1] & 0x1F) << 8 | demo[cut + 2]) != pmtPid) cut += 188;
        Bytes nulls;
        for (int n = 0; n < 1400; ++n) {  // above the 256 KiB the program looks at first
            Bytes packet(188, 0xFF);
            packet[0] = 0x47;
            packet[1] = 0x1F;
            packet[3] = 0x10;
            nulls.insert(nulls.end(), packet.begin(), packet.end());
        }
        WriteFile(dir / "stage0.ts", nulls);
        WriteFile(dir / "stage1.ts", Bytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(cut)));
        WriteFile(dir / "stage2.ts", Bytes(demo.begin() + static_cast<std::ptrdiff_t>(cut), demo.end()));
        for (const char* go : {"go1", "go2"}) fs::remove(dir / go);
    }
    // The pane's command: the stages into the program's standard input.
    std::string Command(const std::string& options) const {
        const std::string d = Quote(m_dir.string());
        const std::string wait = "w() { i=0; while [ ! -e " + d + "/$1 ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; }";
        const std::string feed =
            wait + "; cat " + d + "/stage0.ts; w go1; cat " + d + "/stage1.ts; w go2; cat " + d + "/stage2.ts";
        return "sh -c " + Quote("{ " + feed + "; } | " + ViewCommand(options + " --view-dir " + d, "-"));
    }
    void Release(int stage) const { std::ofstream(m_dir / ("go" + std::to_string(stage))); }

private:
    fs::path m_dir;
};

TEST(ViewTerminal, TheProgrammesPageFillsByItselfAsTheDemoStreamComesInAndKeepsItsSelection) {
    REQUIRE_TMUX();
    const fs::path dir = TestDir("tmux-follow");
    const CStagedDemo demo(dir);
    CTmux tmux(dir, demo.Command(""));
    ASSERT_TRUE(tmux.WaitFor("[Programs PAT/PMT]")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("Packet 1400")) << tmux.Capture();
    // Nothing stored yet: no programme, and the status line says when the page was read.
    std::string screen = tmux.Capture();
    EXPECT_TRUE(Contains(screen, "Transport Stream ID: 0  [0x0000]")) << screen;
    EXPECT_FALSE(Contains(screen, "257  [0x0101]")) << screen;
    EXPECT_TRUE(Contains(screen, " | read ")) << screen;

    // The PAT comes: the page fills by itself, header and programme list.
    demo.Release(1);
    ASSERT_TRUE(tmux.WaitFor("257  [0x0101]")) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("Transport Stream ID: 1025  [0x0401]", 3)) << tmux.Capture();
    EXPECT_TRUE(Contains(tmux.Capture(), "260  [0x0104]")) << tmux.Capture();
    // Programme 257 selected; its PMT has not come, so it has no streams yet.
    tmux.Keys("Down Down");
    ASSERT_TRUE(WaitUntil([&] { return ShownReversed(tmux.CaptureAttributes(), "257  [0x0101]"); }, 10))
        << tmux.CaptureAttributes();
    EXPECT_FALSE(Contains(tmux.Capture(), "ISO/IEC 13818-2 Video")) << tmux.Capture();

    // The rest: the page is read again with the programme still selected, and its streams
    // show without a key pressed.
    demo.Release(2);
    ASSERT_TRUE(tmux.WaitFor("ISO/IEC 13818-2 Video")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("ended")) << tmux.Capture();
    screen = tmux.CaptureAttributes();
    EXPECT_TRUE(ShownReversed(screen, "257  [0x0101]")) << screen;
    // The focus stayed on the programme list, on that row: Down goes on to the next one.
    tmux.Keys("Down");
    EXPECT_TRUE(WaitUntil([&] { return ShownReversed(tmux.CaptureAttributes(), "258  [0x0102]"); }, 10))
        << tmux.CaptureAttributes();
    EXPECT_FALSE(ShownReversed(tmux.CaptureAttributes(), "257  [0x0101]"));
    tmux.Keys("q");
    ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), "0");
}

TEST(ViewTerminal, WithoutFollowingThePageStaysAsFirstReadUntilItIsShownAgain) {
    REQUIRE_TMUX();
    const fs::path dir = TestDir("tmux-no-follow");
    const CStagedDemo demo(dir);
    CTmux tmux(dir, demo.Command("--no-follow"));
    ASSERT_TRUE(tmux.WaitFor("[Programs PAT/PMT]")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("Packet 1400")) << tmux.Capture();
    demo.Release(1);
    demo.Release(2);
    ASSERT_TRUE(tmux.WaitFor("ended")) << tmux.Capture();
    // Twice the interval of following after the whole stream came: as it was first read.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string screen = tmux.Capture();
    EXPECT_TRUE(Contains(screen, "Transport Stream ID: 0  [0x0000]")) << screen;
    EXPECT_FALSE(Contains(screen, "257  [0x0101]")) << screen;
    // Shown again, the page reads the store.
    tmux.Keys("Right");
    ASSERT_TRUE(tmux.WaitFor("[CAT]")) << tmux.Capture();
    tmux.Keys("Left");
    ASSERT_TRUE(tmux.WaitFor("[Programs PAT/PMT]")) << tmux.Capture();
    EXPECT_TRUE(tmux.WaitFor("257  [0x0101]", 3)) << tmux.Capture();
    EXPECT_TRUE(Contains(tmux.Capture(), "Transport Stream ID: 1025  [0x0401]")) << tmux.Capture();
    tmux.Keys("q");
    ASSERT_TRUE(WaitUntil([&] { return tmux.Dead(); }, 10)) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), "0");
}

}  // namespace
