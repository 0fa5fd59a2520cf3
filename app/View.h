#pragma once
// kestrival view: the property frame of the filter as a full-screen terminal program while
// the input plays through the graph.
//
// CViewer is the frame's logic without the terminal: it builds and runs the graph, opens the
// frame on the filter, takes keys and mouse clicks, and lays the shown page out as a grid of
// character cells (SScreen). A dialog unit maps to the grid as a character cell does: 4
// horizontal units a column, 8 vertical units a row; list columns get a cell for every 6 of
// their pixels. The terminal (Terminal.h) only draws the grid and reads input, so the viewer
// runs headless in tests.
//
// The parts: ViewLayout.h (the page's controls in cells and what the frame keeps between
// screens), ViewDrawing.h (the screen), ViewInput.h (keys and the mouse), ViewPlayers.h
// (where a viewing's elementary streams go); View.cpp holds the command: the options, the
// graph and the loop.
//
// Following (ViewFollow.h): the page in front is read again as the store fills, with the
// user's selections, scrolling and focus kept; the store's change shows in its intake count
// of stored sections and the length of its lists, read through IStoreInspection.
//
// Threads: the graph delivers on the source's streaming thread. Everything here runs on the
// thread that created the viewer; it reads the store only through the pages and under the
// store's read guard.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Types.h"
#include "platform/base/WindowTypes.h"

class CPropertyFrame;

struct SViewOptions {
    bool fast = false;       // as fast as the graph takes it, not at the stream's pace
    uint64_t rate = 0;       // bit/s for an input without PCRs; 0: as fast as it goes
    bool loop = false;       // start the input again at its end
    bool follow = true;      // read the page in front again when the store changed, at most once a second
    std::string viewDir;     // where a viewing writes video.es and audio.es; empty: "."
    std::vector<std::string> player;  // a player command and its arguments, one process a stream
};

// Keys beyond the characters (which are their own code, below 0x100).
enum EViewKey : int {
    kKeyUp = 0x100,
    kKeyDown,
    kKeyLeft,
    kKeyRight,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
    kKeyTab,
    kKeyBackTab,
    kKeyEnter,
    kKeyEscape,
    kKeyBackspace,
    kKeyResize,
    kKeyF1,  // kKeyF1 + n - 1 for Fn, up to F12
};

enum class EMouseAction { Click, WheelUp, WheelDown };

// Cell attributes.
inline constexpr unsigned kAttrBold = 1;
inline constexpr unsigned kAttrReverse = 2;
inline constexpr unsigned kAttrUnderline = 4;
inline constexpr unsigned kAttrDim = 8;

// The mark that ends a text cut to its cell: U+2026, shown as "~" by a terminal that is
// not UTF-8 (one cell either way).
inline constexpr char kEllipsis[] = "\xE2\x80\xA6";

// What the terminal shows: one character (UTF-8, never a control character) and its
// attributes per cell.
struct SScreen {
    struct SCell {
        std::string ch = " ";
        unsigned attr = 0;
    };
    int width = 0;
    int height = 0;
    std::vector<std::vector<SCell>> cells;

    SScreen(int w, int h);
    // Writes a text from `col` on, one cell a character, clipped to [clipLeft, clipRight).
    // The text is taken as it is: callers pass printable texts.
    void Put(int row, int col, const std::string& text, unsigned attr, int clipLeft = 0, int clipRight = -1);
    void Fill(int row, int col, int count, unsigned attr, int clipLeft = 0, int clipRight = -1);
    // The rows as plain text, trailing blanks removed.
    std::vector<std::string> Lines() const;
    std::string Text() const;
};

// A stream text as the terminal may show it: every control character escaped, and each
// character one cell wide (others as '?').
std::string TerminalText(const std::string& text);

struct SViewStatus {
    uint64_t bytesRead = 0;
    uint64_t bytesTotal = 0;
    uint32_t packetSize = 0;  // 0 for a section file
    uint64_t loops = 0;
    uint64_t sectionsReceived = 0;
    uint64_t sectionsStored = 0;
    uint64_t sectionsRefused = 0;
    std::string streamTime;  // the newest TDT, TOT or STT as UTC, or empty
    std::string pageRead;    // when the page in front was last read from the store: local "HH:MM:SS"
    bool live = false;       // a live input: the counts below are its own
    uint64_t datagrams = 0;  // UDP: datagrams received
    uint64_t losses = 0;     // UDP: RTP losses, and packets dropped for a full queue
    uint64_t bitRate = 0;    // bits per second taken in
    bool ended = false;
    std::string error;
};

class CViewer {
public:
    CViewer();
    ~CViewer();
    CViewer(const CViewer&) = delete;
    CViewer& operator=(const CViewer&) = delete;

    // Builds the graph for the input with the pacing of the options and opens the frame on
    // the filter, with the first page shown. False, with a message, when that fails.
    bool Open(const std::string& input, const SViewOptions& options, std::string& error);
    // Runs the graph.
    bool Start(std::string& error);
    // Stops the graph, closes the pages and leaves the graph. Also run by the destructor.
    void Close();

    // A key; false when it asks to quit (q or Esc with no message shown).
    bool HandleKey(int key);
    // A mouse action at a cell of the last rendered screen.
    void HandleMouse(int row, int col, EMouseAction action);
    // Takes the graph's events (end of stream, errors) and the message boxes the pages showed;
    // when following, reads the page in front again if the store changed since it was last
    // read, a second ago or more (not while a message box waits or the page is dirty).
    void Poll();
    // Lays the frame out on a screen of this size; also remembers where everything is for
    // the mouse.
    SScreen Render(int width, int height);

    // For hosts and tests.
    CPropertyFrame& Frame() { return *m_frame; }
    bool ShowPage(size_t index);
    // The focused control of the shown page, or null.
    HWND Focus() const;
    bool SetFocus(HWND hwnd);
    SViewStatus Status() const;
    // The message box shown over the page, or empty.
    std::string ShownMessage() const;
    const SViewOptions& Options() const { return m_options; }

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_impl;
    std::unique_ptr<CPropertyFrame> m_frame;
    SViewOptions m_options;
    friend struct SImpl;
};

// The program: returns the exit status (0 after quitting, 1 when the input or the terminal
// cannot be used).
int RunView(const std::string& input, const SViewOptions& options, FILE* err);
