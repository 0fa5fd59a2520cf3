#pragma once
// kestrival view: the shown page's controls in character cells, and what the frame on the
// terminal keeps from one screen to the next (the focus, the scrolling, the hit map of the
// last screen and the message boxes still to be acknowledged). The drawing (ViewDrawing.h)
// and the keys and the mouse (ViewInput.h) share it.
//
// A dialog unit maps to the grid as a character cell does: 4 horizontal units a column,
// 8 vertical units a row; list columns get a cell for every 6 of their pixels.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/base/WindowTypes.h"
#include "platform/runtime/Controls.h"

class CPropertyFrame;

namespace viewer {

// A visible control of the page, in cells of the page.
struct SControl {
    HWND hwnd;
    ControlKind kind;
    int top, left, bottom, right;
    bool focusable;
};

// Where a click on the last screen lands: a tab or a control, on one screen row.
struct SHit {
    int row, left, right;  // screen cells
    int page;              // a tab, or -1
    HWND hwnd;             // a control, or null
    int top = 0;           // the control's first screen row
};

// The visible controls of a page's dialog (none for null), in the dialog's order.
std::vector<SControl> PageControls(HWND hDlg);
// The controls that take the focus, in the dialog's order.
std::vector<HWND> FocusOrder(HWND hDlg);
// The size of a page's dialog in cells (0 for null).
void PageCells(HWND hDlg, int& rows, int& columns);
// The rows a list of the page shows below its header.
int ListVisibleRows(HWND hList, HWND hDlg);
// The cells a list column takes.
int ColumnCells(const ListViewColumnInfo& column);

struct SFrameState {
    HWND focus = nullptr;
    bool followFocus = true;  // scroll the page to the focus on the next screen
    int scrollRow = 0, scrollCol = 0;
    std::map<HWND, int> listTop;  // the first row each list shows
    size_t seenBoxes = 0;
    std::vector<std::string> messages;  // message boxes still to be acknowledged
    std::vector<SHit> hits;             // of the last screen
    int pageTop = 0, pageRows = 0;      // the screen rows the page takes
    uint64_t pageReads = 0;             // pages read from the store: shown, or read again

    // The focus when it is one of the page's focusable controls, else null.
    HWND Focus(HWND hDlg) const;
    // Moves the focus to a focusable control of the page; false for any other.
    bool SetFocus(HWND hDlg, HWND hwnd);
    // A page came to the front: nothing scrolled, the focus on its first control.
    void PageShown(HWND hDlg);
    // Takes the message boxes the pages showed since the last call.
    void CollectMessages();
    // Keeps the list's focused row among its shown rows.
    void ShowFocusedRow(HWND hList, int visible);
};

// Brings a page of the frame to the front; false for a page that is not there or fails.
bool ShowPage(CPropertyFrame& frame, SFrameState& state, size_t index);

}  // namespace viewer
