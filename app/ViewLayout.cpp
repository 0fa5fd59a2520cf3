/*
 * Turns a dialog's child windows into controls on a character grid and keeps the focus, scroll and
 * message state that goes with the page in front. The geometry is read from the windows again on
 * each call, and the focus functions and the list height all go through PageControls, so they
 * agree on which controls exist and where. ShowPage ties the parts together: the frame switches
 * first, then the state is reset for the new dialog, then its message boxes are queued.
 */
#include "app/ViewLayout.h"

#include <algorithm>

#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/PropertyFrame.h"

namespace viewer {

namespace {

// Rounds halves up, so 12 over a unit of 8 gives 2; a unit of 0 gives 0 instead of dividing by it.
int RoundDiv(long value, long unit) { return unit > 0 ? static_cast<int>((value + unit / 2) / unit) : 0; }

// A control's rectangle in cells of the page. A one-line control takes the row of its
// middle, so that a label and the field beside it, a few units apart in height, share a row.
SControl ControlCells(HWND hwnd, const RECT& r, const RECT& units) {
    SControl c{hwnd, GetControlKind(hwnd), RoundDiv(r.top, units.bottom), RoundDiv(r.left, units.right),
               RoundDiv(r.bottom, units.bottom), RoundDiv(r.right, units.right), false};
    // With 16 pixels a row, a label at 40 to 56 and a field at 36 to 64 would round to rows 3 and
    // 2; their middles, 48 and 50, both give row 3.
    if (c.kind != ControlKind::ListView && c.kind != ControlKind::GroupBox && r.bottom - r.top < 2 * units.bottom) {
        c.top = static_cast<int>(((r.top + r.bottom) / 2) / std::max<LONG>(units.bottom, 1));
        c.bottom = c.top + 1;
    }
    c.right = std::max(c.right, c.left + 1);
    const DWORD style = GetControlStyle(hwnd);
    c.focusable = IsWindowEnabled(hwnd) &&
                  (c.kind == ControlKind::ListView || c.kind == ControlKind::PushButton ||
                   (c.kind == ControlKind::Edit && (style & ES_READONLY) == 0));
    return c;
}

}  // namespace

std::vector<SControl> PageControls(HWND hDlg) {
    std::vector<SControl> controls;
    if (hDlg == nullptr) return controls;
    // One cell in dialog units; mapping leaves the pixels per column in right and per row in
    // bottom.
    RECT units{0, 0, 4, 8};
    MapDialogRect(hDlg, &units);
    RECT origin{};
    GetWindowRect(hDlg, &origin);
    for (HWND hwnd : GetChildWindows(hDlg)) {
        if (!IsWindowVisible(hwnd)) continue;
        RECT r{};
        GetWindowRect(hwnd, &r);
        r = RECT{r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
        controls.push_back(ControlCells(hwnd, r, units));
    }
    return controls;
}

std::vector<HWND> FocusOrder(HWND hDlg) {
    std::vector<HWND> order;
    for (const SControl& c : PageControls(hDlg))
        if (c.focusable) order.push_back(c.hwnd);
    return order;
}

void PageCells(HWND hDlg, int& rows, int& columns) {
    RECT client{};
    RECT units{0, 0, 4, 8};
    if (hDlg != nullptr) {
        GetClientRect(hDlg, &client);
        MapDialogRect(hDlg, &units);
    }
    rows = RoundDiv(client.bottom, units.bottom);
    columns = RoundDiv(client.right, units.right);
}

// The header takes one of the list's rows: a list from row 2 to 10 shows 7. A list not found on
// the page counts as 1.
int ListVisibleRows(HWND hList, HWND hDlg) {
    for (const SControl& c : PageControls(hDlg))
        if (c.hwnd == hList) return std::max(c.bottom - c.top - 1, 1);
    return 1;
}

int ColumnCells(const ListViewColumnInfo& column) { return std::max(column.width / 6, 1); }

// The stored handle is checked against the present controls, so one that was since hidden,
// disabled or destroyed gives null.
HWND SFrameState::Focus(HWND hDlg) const {
    const std::vector<HWND> order = FocusOrder(hDlg);
    return std::find(order.begin(), order.end(), focus) != order.end() ? focus : nullptr;
}

bool SFrameState::SetFocus(HWND hDlg, HWND hwnd) {
    const std::vector<HWND> order = FocusOrder(hDlg);
    if (std::find(order.begin(), order.end(), hwnd) == order.end()) return false;
    focus = hwnd;
    followFocus = true;
    return true;
}

// The scroll positions are keyed by window handle, so those of the previous dialog must go.
void SFrameState::PageShown(HWND hDlg) {
    listTop.clear();
    scrollRow = scrollCol = 0;
    followFocus = true;
    const std::vector<HWND> order = FocusOrder(hDlg);
    focus = order.empty() ? nullptr : order.front();
}

void SFrameState::CollectMessages() {
    const std::vector<MessageBoxRecord> boxes = GetMessageBoxes();
    for (size_t i = seenBoxes; i < boxes.size(); ++i) {
        std::string text = boxes[i].caption.empty() ? std::string() : boxes[i].caption + ": ";
        messages.push_back(text + boxes[i].text);
    }
    seenBoxes = boxes.size();
}

// With 5 rows visible from 0, focused row 7 moves the top to 3, showing rows 3 to 7.
void SFrameState::ShowFocusedRow(HWND hList, int visible) {
    const int row = GetListViewFocusedRow(hList);
    if (row < 0 || visible <= 0) return;
    int& top = listTop[hList];
    if (row < top) top = row;
    if (row >= top + visible) top = row - visible + 1;
}

// An absent page leaves the state untouched, but a failed switch still resets it to whatever
// dialog is then active.
bool ShowPage(CPropertyFrame& frame, SFrameState& state, size_t index) {
    if (index >= frame.PageCount() || frame.Pages()[index].pPage == nullptr) return false;
    const HRESULT hr = frame.ShowPage(index);
    ++state.pageReads;
    state.PageShown(frame.ActivePageDialog());
    state.CollectMessages();
    return SUCCEEDED(hr);
}

}  // namespace viewer
