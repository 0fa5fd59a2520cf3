#include "app/ViewFollow.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/PropertyFrame.h"

namespace viewer {

namespace {

using SRow = SPageMarks::SRow;
using Rows = std::vector<std::vector<std::string>>;

SRow RowAt(const Rows& rows, int index) {
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return SRow{};
    return SRow{index, rows[static_cast<size_t>(index)]};
}

// Where a marked row stands now: the row with the same cells, else the one with the same
// first cell (a row whose other cells changed with a new version), the nearest to where it
// stood when several match; -1 when it is gone.
int FindRow(const Rows& rows, const SRow& row) {
    if (row.index < 0) return -1;
    for (const bool whole : {true, false}) {
        int best = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            const bool same = whole ? rows[i] == row.cells
                                    : !rows[i].empty() && !row.cells.empty() && rows[i][0] == row.cells[0];
            if (!same) continue;
            const int at = static_cast<int>(i);
            if (best < 0 || std::abs(at - row.index) < std::abs(best - row.index)) best = at;
        }
        if (best >= 0) return best;
    }
    return -1;
}

// Clicks the marked rows again, the focused one last so that the focus ends on it, and
// keeps the focused row on the line of the list where it was.
void RestoreList(HWND hList, const SPageMarks::SList& list, SFrameState& state) {
    const Rows rows = GetListViewRows(hList);
    const int focused = FindRow(rows, list.focused);
    std::vector<int> clicks;
    bool focusedSelected = false;
    for (const SRow& row : list.selected) {
        const int at = FindRow(rows, row);
        if (at < 0 || std::find(clicks.begin(), clicks.end(), at) != clicks.end()) continue;
        if (at == focused) {
            focusedSelected = true;
            continue;
        }
        clicks.push_back(at);
    }
    if (focusedSelected) clicks.push_back(focused);
    UINT flags = 0;
    for (const int at : clicks) {
        ClickListRow(hList, at, 0, flags);
        flags = LVKF_CONTROL;  // the further rows of a multiple selection
    }
    int top = list.top;
    if (focused >= 0) top += focused - list.focused.index;
    state.listTop[hList] = std::max(top, 0);
}

}  // namespace

SPageMarks MarkPage(HWND hDlg, const SFrameState& state) {
    SPageMarks marks;
    marks.scrollRow = state.scrollRow;
    marks.scrollCol = state.scrollCol;
    if (HWND focus = state.Focus(hDlg); focus != nullptr) marks.focusId = GetDlgCtrlID(focus);
    for (HWND hwnd : GetChildWindows(hDlg)) {
        const int id = GetDlgCtrlID(hwnd);
        if (id <= 0) continue;
        const ControlKind kind = GetControlKind(hwnd);
        if (kind == ControlKind::ListView) {
            SPageMarks::SList list;
            list.id = id;
            const Rows rows = GetListViewRows(hwnd);
            for (const int row : GetListViewSelectedRows(hwnd)) list.selected.push_back(RowAt(rows, row));
            list.focused = RowAt(rows, GetListViewFocusedRow(hwnd));
            const auto top = state.listTop.find(hwnd);
            list.top = top != state.listTop.end() ? top->second : 0;
            marks.lists.push_back(std::move(list));
        } else if (kind == ControlKind::Edit && (GetControlStyle(hwnd) & ES_READONLY) == 0) {
            marks.edits.push_back({id, GetControlText(hwnd)});
        }
    }
    return marks;
}

void RestorePage(HWND hDlg, const SPageMarks& marks, SFrameState& state) {
    state.listTop.clear();
    for (const SPageMarks::SList& list : marks.lists) {
        HWND hList = GetDlgItem(hDlg, list.id);
        if (GetControlKind(hList) == ControlKind::ListView) RestoreList(hList, list, state);
    }
    for (const SPageMarks::SEdit& edit : marks.edits) {
        HWND hEdit = GetDlgItem(hDlg, edit.id);
        if (GetControlKind(hEdit) == ControlKind::Edit && GetControlText(hEdit) != edit.text)
            ReplaceText(hEdit, edit.text);
    }
    const std::vector<HWND> order = FocusOrder(hDlg);
    HWND focus = marks.focusId != 0 ? GetDlgItem(hDlg, marks.focusId) : nullptr;
    const bool kept = focus != nullptr && std::find(order.begin(), order.end(), focus) != order.end();
    state.focus = kept ? focus : (order.empty() ? nullptr : order.front());
    state.scrollRow = marks.scrollRow;
    state.scrollCol = marks.scrollCol;
    // The page stays where the user scrolled it; only a focus that had to move is brought into view.
    state.followFocus = !kept;
}

bool CanReadPageAgain(const CPropertyFrame& frame, const SFrameState& state) {
    if (!state.messages.empty()) return false;
    const int active = frame.ActivePage();
    if (active < 0) return false;
    IPropertyPage* pPage = frame.Pages()[static_cast<size_t>(active)].pPage;
    return pPage != nullptr && pPage->IsPageDirty() != S_OK;
}

bool ReadPageAgain(CPropertyFrame& frame, SFrameState& state) {
    const int active = frame.ActivePage();
    if (active < 0) return false;
    const SPageMarks marks = MarkPage(frame.ActivePageDialog(), state);
    const HRESULT hr = frame.ShowPage(static_cast<size_t>(active));
    ++state.pageReads;
    HWND hDlg = frame.ActivePageDialog();
    if (FAILED(hr) || hDlg == nullptr) {
        state.PageShown(hDlg);
        state.CollectMessages();
        return false;
    }
    RestorePage(hDlg, marks, state);
    state.CollectMessages();
    return true;
}

}  // namespace viewer
