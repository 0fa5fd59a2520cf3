#include "app/ViewInput.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/PropertyFrame.h"

namespace viewer {

namespace {

// ---- keys ------------------------------------------------------------------------------------

bool IsQuitKey(int key) { return key == 'q' || key == 'Q' || key == kKeyEscape || key == 3 /* Ctrl-C */; }

// A message box is acknowledged with Enter, Esc, Space or q; other keys wait.
void AcknowledgeKey(SFrameState& state, int key) {
    if (key == kKeyEnter || key == kKeyEscape || key == ' ' || key == 'q' || key == 'Q')
        state.messages.erase(state.messages.begin());
}

// Pages: Left and Right step through them (past those that could not be made), F1 to F12 go
// straight to one. False for any other key.
bool PageKey(CPropertyFrame& frame, SFrameState& state, int key) {
    const int pageCount = static_cast<int>(frame.PageCount());
    if (key == kKeyLeft || key == kKeyRight) {
        const int step = key == kKeyLeft ? -1 : 1;
        for (int n = 1; n <= pageCount; ++n) {
            const int index = ((frame.ActivePage() + step * n) % pageCount + pageCount) % pageCount;
            if (frame.Pages()[static_cast<size_t>(index)].pPage != nullptr) {
                ShowPage(frame, state, static_cast<size_t>(index));
                break;
            }
        }
        return true;
    }
    if (key >= kKeyF1 && key < kKeyF1 + 12) {
        ShowPage(frame, state, static_cast<size_t>(key - kKeyF1));
        return true;
    }
    return false;
}

// Tab and Back Tab move the focus round the page's focusable controls. False for any other key.
bool FocusKey(const std::vector<HWND>& order, SFrameState& state, int key) {
    if (key != kKeyTab && key != kKeyBackTab) return false;
    if (order.empty()) return true;
    auto it = std::find(order.begin(), order.end(), state.focus);
    int index = it == order.end() ? -1 : static_cast<int>(it - order.begin());
    const int n = static_cast<int>(order.size());
    index = key == kKeyTab ? (index + 1) % n : (index <= 0 ? n - 1 : index - 1);
    state.focus = order[static_cast<size_t>(index)];
    state.followFocus = true;
    return true;
}

// The list's virtual key for a key, or 0.
UINT ListKey(int key) {
    switch (key) {
    case kKeyUp: return VK_UP;
    case kKeyDown: return VK_DOWN;
    case kKeyHome: return VK_HOME;
    case kKeyEnd: return VK_END;
    case kKeyPageUp: return VK_PRIOR;
    case kKeyPageDown: return VK_NEXT;
    case ' ': return VK_SPACE;
    default: return 0;
    }
}

// A key for the focused control: a list moves its selection (and keeps it in sight), an
// edit takes digits and Backspace, a button is pressed by Enter or Space.
void ControlKey(HWND focus, HWND hDlg, SFrameState& state, int key) {
    switch (GetControlKind(focus)) {
    case ControlKind::ListView:
        if (const UINT vk = ListKey(key); vk != 0) {
            // A page is what the list shows here, a row a line.
            const int visible = ListVisibleRows(focus, hDlg);
            PressListKey(focus, vk, 0, visible);
            if (IsWindow(focus)) state.ShowFocusedRow(focus, visible);
        }
        break;
    case ControlKind::Edit:
        if (key >= '0' && key <= '9') TypeText(focus, std::string(1, static_cast<char>(key)));
        if (key == kKeyBackspace) TypeText(focus, "\b");
        break;
    case ControlKind::PushButton:
        if (key == kKeyEnter || key == ' ') ClickButton(focus);
        break;
    default:
        break;
    }
}

// ---- the mouse -------------------------------------------------------------------------------

// The place under a cell; where places overlap, the last drawn.
const SHit* HitAt(const SFrameState& state, int row, int col) {
    const SHit* hit = nullptr;
    for (const SHit& h : state.hits)
        if (row == h.row && col >= h.left && col < h.right) hit = &h;
    return hit;
}

// The wheel scrolls the list under the pointer, or else the page when the pointer is on it.
void Wheel(SFrameState& state, const SHit* hit, int row, EMouseAction action) {
    const int step = action == EMouseAction::WheelUp ? -3 : 3;
    if (hit != nullptr && hit->hwnd != nullptr && GetControlKind(hit->hwnd) == ControlKind::ListView) {
        int& top = state.listTop[hit->hwnd];
        top = std::max(0, top + step);
    } else if (row >= state.pageTop && row < state.pageTop + state.pageRows) {
        state.scrollRow = std::max(0, state.scrollRow + step);
        state.followFocus = false;
    }
}

// A click on a list's row (not its header), in the column under the pointer.
void ClickList(SFrameState& state, const SHit& hit, int row, int col) {
    const int line = row - hit.top;
    if (line < 1) return;
    const int index = state.listTop[hit.hwnd] + line - 1;
    int x = col - hit.left, column = 0, at = 0;
    const std::vector<ListViewColumnInfo> columns = GetListViewColumns(hit.hwnd);
    for (size_t c = 0; c < columns.size(); ++c) {
        const int width = ColumnCells(columns[c]);
        if (x >= at && x < at + width) column = static_cast<int>(c);
        at += width;
    }
    ClickListRow(hit.hwnd, index, column);
}

// A click on a control focuses it (when it takes the focus), presses a button and clicks a
// list's row.
void ClickControl(CPropertyFrame& frame, SFrameState& state, const SHit& hit, int row, int col) {
    HWND hwnd = hit.hwnd;
    const ControlKind kind = GetControlKind(hwnd);
    state.SetFocus(frame.ActivePageDialog(), hwnd);
    state.followFocus = false;
    if (kind == ControlKind::PushButton)
        ClickButton(hwnd);
    else if (kind == ControlKind::ListView)
        ClickList(state, hit, row, col);
}

}  // namespace

bool HandleKey(CPropertyFrame* frame, SFrameState& state, int key) {
    if (!state.messages.empty()) {
        AcknowledgeKey(state, key);
        return true;
    }
    if (IsQuitKey(key)) return false;
    if (frame == nullptr) return true;
    if (key == kKeyResize) {
        state.followFocus = true;
        return true;
    }
    if (PageKey(*frame, state, key)) return true;
    HWND hDlg = frame->ActivePageDialog();
    if (FocusKey(FocusOrder(hDlg), state, key)) return true;
    HWND focus = state.Focus(hDlg);
    if (focus == nullptr) return true;
    ControlKey(focus, hDlg, state, key);
    state.CollectMessages();
    return true;
}

void HandleMouse(CPropertyFrame& frame, SFrameState& state, int row, int col, EMouseAction action) {
    if (!state.messages.empty()) {
        if (action == EMouseAction::Click) state.messages.erase(state.messages.begin());
        return;
    }
    const SHit* hit = HitAt(state, row, col);
    if (action != EMouseAction::Click) {
        Wheel(state, hit, row, action);
        return;
    }
    if (hit == nullptr) return;
    if (hit->page >= 0) {
        ShowPage(frame, state, static_cast<size_t>(hit->page));
        return;
    }
    if (hit->hwnd == nullptr) return;
    ClickControl(frame, state, *hit, row, col);
    state.CollectMessages();
}

}  // namespace viewer
