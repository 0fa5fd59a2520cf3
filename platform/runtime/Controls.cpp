/*
 * Simulates edit boxes, buttons and report list views in memory, and gives a host functions to
 * read them and to act as the user. Window messages and the host's functions both end in the same
 * control methods, which change the stored state and notify the parent dialog. A dialog may change
 * a list while it is being notified, so list code looks rows up again after such calls. Handles
 * are resolved to shared objects on each call, and one that is stale or of the wrong kind gives an
 * empty, zero, -1 or FALSE result.
 */
#include "platform/runtime/Controls.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/base/WindowFunctions.h"

namespace {

// Row and header heights of a report list view in pixels, for click positions and pages.
constexpr int kHeaderHeight = 20;
constexpr int kRowHeight = 17;
// An autosized column: pixels per character and the margin around the text.
constexpr int kAutoCharWidth = 6;
constexpr int kAutoMargin = 12;

// Cuts the text to fit and ends it with a zero: "Hello" with cch 4 stores "Hel" and returns 3.
// With no buffer or no room nothing is written, not even the zero.
int CopyText(const std::string& text, LPSTR buffer, int cch) {
    if (buffer == nullptr || cch <= 0) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(cch - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::string TextOf(LPCSTR text) {
    // The callback marker is the pointer value -1 and not readable memory, so it has to be caught
    // before the string is built.
    if (text == nullptr || text == LPSTR_TEXTCALLBACKA) return std::string();
    return std::string(text);
}

class CEditControl : public CWindow {
public:
    using CWindow::CWindow;

    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // The result tells whether the character was accepted, and a typed character does not
        // reach the base window's handling.
        if (uMsg == WM_CHAR) return Type(static_cast<char>(wParam)) ? TRUE : FALSE;
        const LRESULT result = CWindow::WindowProc(uMsg, wParam, lParam);
        // A single-line box reports a text set from outside as a change too.
        if (uMsg == WM_SETTEXT && (Style() & ES_MULTILINE) == 0) CommandToParent(EN_CHANGE);
        return result;
    }

    // Edits at the end of the text, as there is no caret: a character is appended and a backspace
    // removes the last one. Each real change stores the text first and then sends EN_CHANGE, so
    // the dialog reads the new text from its handler.
    bool Type(char c) {
        if ((Style() & ES_READONLY) != 0 || !IsEnabled()) return false;
        std::string text = Text();
        if (c == '\b') {
            // A backspace in an empty box counts as accepted but changes nothing, so no EN_CHANGE
            // is sent.
            if (text.empty()) return true;
            text.pop_back();
        } else {
            if ((Style() & ES_NUMBER) != 0 && (c < '0' || c > '9')) return false;
            if ((Style() & ES_MULTILINE) == 0 && (c == '\r' || c == '\n')) return false;
            text.push_back(c);
        }
        CWindow::SetText(text);
        CommandToParent(EN_CHANGE);
        return true;
    }

    // An already empty box succeeds without a notification. False means only that the box is
    // read-only or disabled, which is what ReplaceText relies on to stop early.
    bool Clear() {
        if ((Style() & ES_READONLY) != 0 || !IsEnabled()) return false;
        if (!Text().empty()) {
            CWindow::SetText(std::string());
            CommandToParent(EN_CHANGE);
        }
        return true;
    }
};

class CButtonControl : public CWindow {
public:
    using CWindow::CWindow;

    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == BM_CLICK) {
            // The message returns 0 whether or not a click went out, so ClickButton checks the
            // button's state itself before sending it.
            if (IsEnabled() && (Style() & BS_TYPEMASK) != BS_GROUPBOX) CommandToParent(BN_CLICKED);
            return 0;
        }
        return CWindow::WindowProc(uMsg, wParam, lParam);
    }
};

// A report list view whose rows, columns and selection live in vectors and a set. The bits in each
// row's state are the reference, and m_selected and m_focused mirror them, so every state change
// has to pass through WriteState, and every insertion or removal of a single row through
// ShiftRows. ChangeState adds the notifications on top of WriteState.
class CListViewControl : public CWindow {
public:
    using CWindow::CWindow;

    struct Row {
        // Holds cells only up to the last one written, so it may be shorter than the column list;
        // Cell reads the rest as empty.
        std::vector<std::string> cells;
        UINT state = 0;
        LPARAM lParam = 0;
    };

    std::vector<ListViewColumnInfo> m_columns;
    std::vector<Row> m_rows;
    DWORD m_extendedStyle = 0;
    // The most columns InsertColumn accepts; a negative value means no limit.
    int m_columnLimit = -1;
    // The row from which Shift extends a selection, or -1 when there is none. Plain and Ctrl
    // clicks move it, while SelectRange leaves it alone so that repeated Shift actions grow or
    // shrink the same range.
    int m_anchor = -1;
    // The selected rows and the focused one, kept with the rows' states, so that finding
    // them, and a click that deselects the others, take no walk over every row.
    std::set<int> m_selected;
    int m_focused = -1;

    int Count() const { return static_cast<int>(m_rows.size()); }
    bool IsRow(int i) const { return i >= 0 && i < Count(); }
    bool SingleSelection() const { return (Style() & LVS_SINGLESEL) != 0; }

    int FocusedRow() const { return m_focused; }

    // Sets a row's state and keeps the selected and focused rows with it.
    void WriteState(int row, UINT state) {
        // The row must exist, and nobody is notified here.
        m_rows[static_cast<size_t>(row)].state = state;
        if (state & LVIS_SELECTED)
            m_selected.insert(row);
        else
            m_selected.erase(row);
        // Taking the focus overwrites m_focused but leaves the bit in the former row's state, so
        // callers clear that row first.
        if (state & LVIS_FOCUSED)
            m_focused = row;
        else if (m_focused == row)
            m_focused = -1;
    }

    // After a row was inserted at `index` (shift 1) or removed from it (shift -1).
    void ShiftRows(int index, int shift) {
        // Row numbers are the set's keys and cannot be edited in place, so a new set is built.
        // With rows 1, 3 and 5 selected, an insertion at 3 gives 1, 4 and 6, while a removal of 3
        // gives 1 and 4.
        std::set<int> selected;
        for (const int row : m_selected) {
            if (row < index) selected.insert(row);
            else if (shift > 0 || row > index) selected.insert(row + shift);
        }
        m_selected = std::move(selected);
        // A focus on the removed row is lost, and one further down moves along: focus 5 becomes 4
        // after row 2 is removed. The value -1 is below any index and stays as it is.
        if (m_focused >= index) m_focused = shift < 0 && m_focused == index ? -1 : m_focused + shift;
        if (m_anchor >= index) m_anchor = shift < 0 && m_anchor == index ? -1 : m_anchor + shift;
    }

    // The selected rows, and the focused one with `focused`, other than `except`, in row order.
    std::vector<int> MarkedRowsBut(int except, bool focused) const {
        // Works on a copy because callers loop over the result while ChangeState alters
        // m_selected.
        std::set<int> rows = m_selected;
        if (focused && m_focused >= 0) rows.insert(m_focused);
        rows.erase(except);
        return std::vector<int>(rows.begin(), rows.end());
    }

    std::string Cell(int row, int column) const {
        if (!IsRow(row) || column < 0) return std::string();
        const auto& cells = m_rows[static_cast<size_t>(row)].cells;
        return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : std::string();
    }

    LRESULT Notify(UINT code, int item, UINT newState, UINT oldState, UINT changed) {
        NMLISTVIEW nm{};
        nm.hdr.code = code;
        nm.iItem = item;
        nm.uNewState = newState;
        nm.uOldState = oldState;
        nm.uChanged = changed;
        // Passes the row's own lParam so that the dialog can find its data for the row; an item of
        // -1 carries 0. The parent's answer is returned, and for some codes it decides what
        // happens next.
        nm.lParam = IsRow(item) ? m_rows[static_cast<size_t>(item)].lParam : 0;
        return NotifyParent(&nm.hdr);
    }

    // One row's state bits under mask, with the two notifications. The dialog may change
    // the list while it is notified, so the row is looked up again afterwards.
    bool ChangeState(int row, UINT state, UINT mask) {
        if (!IsRow(row)) return false;
        const UINT oldState = m_rows[static_cast<size_t>(row)].state;
        // Bits outside the mask survive: a focused row (1) given state 2 under mask 2 becomes 3,
        // both focused and selected.
        const UINT newState = (oldState & ~mask) | (state & mask);
        if (newState == oldState) return true;
        // A nonzero answer from the dialog forbids the change, and the row keeps its state.
        if (Notify(LVN_ITEMCHANGING, row, newState, oldState, LVIF_STATE) != 0) return false;
        if (!IsRow(row)) return false;
        // The new state is computed again from the row's present bits, because the dialog may have
        // changed others while it handled LVN_ITEMCHANGING.
        WriteState(row, (m_rows[static_cast<size_t>(row)].state & ~mask) | (state & mask));
        Notify(LVN_ITEMCHANGED, row, newState, oldState, LVIF_STATE);
        return true;
    }

    // LVM_SETITEMSTATE on one row: selecting in a single-selection list first deselects the
    // others, and focusing takes the focus from the row that has it.
    bool SetState(int row, UINT state, UINT mask) {
        if (!IsRow(row)) return false;
        // Both mask and state must hold the bit, so this runs only when selection is being
        // switched on, not when it is being cleared.
        if ((mask & state & LVIS_SELECTED) && SingleSelection()) {
            for (const int other : MarkedRowsBut(row, false)) ChangeState(other, 0, LVIS_SELECTED);
        }
        if (mask & state & LVIS_FOCUSED) {
            const int focused = FocusedRow();
            if (focused >= 0 && focused != row) ChangeState(focused, 0, LVIS_FOCUSED);
        }
        return ChangeState(row, state, mask);
    }

    // What a plain click or arrow key does: only this row selected, and focused.
    void SelectOnly(int row) {
        // The other rows give up their state before this one gains it, so the dialog hears the
        // deselections first. With rows 1 and 4 selected and 4 focused, choosing row 2 sends one
        // change for 1, one for 4 that clears both bits, and then one for 2.
        for (const int other : MarkedRowsBut(row, true)) ChangeState(other, 0, LVIS_SELECTED | LVIS_FOCUSED);
        ChangeState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_anchor = row;
    }

    // Selects both ends and everything between, in either direction, and focuses the row `to`.
    // From 5 to 2, rows 2 to 5 end up selected, a selected row 7 is dropped, and row 2 has the
    // focus.
    void SelectRange(int from, int to) {
        const int low = std::min(from, to);
        const int high = std::max(from, to);
        for (const int other : MarkedRowsBut(-1, false)) {
            if (other < low || other > high) ChangeState(other, 0, LVIS_SELECTED);
        }
        // Count() is read on each pass since a notified dialog may remove rows during the loop.
        for (int i = low; i <= high && i < Count(); ++i) ChangeState(i, LVIS_SELECTED, LVIS_SELECTED);
        SetState(to, LVIS_FOCUSED, LVIS_FOCUSED);
    }

    void DeselectAll() {
        // The focus stays where it is; only the selection goes.
        for (const int row : MarkedRowsBut(-1, false)) ChangeState(row, 0, LVIS_SELECTED);
    }

    // Gives a point 4 pixels into the column and halfway down the row, without any scroll offset.
    // Row 2 lies at y = 20 + 2 * 17 + 8 = 62. A negative row stands for the empty area just below
    // the last row.
    POINT PointOf(int row, int column) const {
        LONG x = 4;
        for (int c = 0; c < column && static_cast<size_t>(c) < m_columns.size(); ++c)
            x += m_columns[static_cast<size_t>(c)].width;
        const LONG y = kHeaderHeight + (row >= 0 ? row : Count()) * kRowHeight + kRowHeight / 2;
        return POINT{x, y};
    }

    void Click(int row, int column, UINT keyFlags) {
        int hit = IsRow(row) ? row : -1;
        // Without full-row selection only the first column belongs to the row, so a click on
        // another cell counts as a click beside it and clears the selection.
        if (hit >= 0 && column > 0 && (m_extendedStyle & LVS_EX_FULLROWSELECT) == 0) hit = -1;
        if (hit < 0) {
            DeselectAll();
        } else if ((keyFlags & LVKF_CONTROL) && !SingleSelection()) {
            // Ctrl flips this row's selection and leaves the other selected rows alone, but moves
            // the focus and the anchor here in either case.
            const bool selected = (m_rows[static_cast<size_t>(hit)].state & LVIS_SELECTED) != 0;
            SetState(hit, (selected ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_anchor = hit;
        } else if ((keyFlags & LVKF_SHIFT) && !SingleSelection() && IsRow(m_anchor)) {
            SelectRange(m_anchor, hit);
        } else {
            SelectOnly(hit);
        }
        // NM_CLICK goes out after the selection has changed, so its handler sees the new
        // selection. The row is checked again because the earlier notifications may have removed
        // it.
        NMITEMACTIVATE nm{};
        nm.hdr.code = NM_CLICK;
        nm.iItem = IsRow(hit) ? hit : -1;
        nm.iSubItem = nm.iItem >= 0 ? column : 0;
        // Uses the row and column that were clicked, not the resolved hit, so the point stays on
        // the clicked cell even when it selected nothing.
        nm.ptAction = PointOf(row, std::max(column, 0));
        nm.lParam = IsRow(hit) ? m_rows[static_cast<size_t>(hit)].lParam : 0;
        nm.uKeyFlags = keyFlags;
        NotifyParent(&nm.hdr);
    }

    int RowsPerPage() const {
        // A list 190 pixels high shows (190 - 20) / 17 = 10 rows. At least 1 is returned, so that
        // the page keys still move in a very low list.
        const LONG height = Rect().bottom - Rect().top - kHeaderHeight;
        return std::max(1, static_cast<int>(height / kRowHeight));
    }

    // Reports the key first, then turns a navigation key into a target row, and lastly lets the
    // modifiers decide how that row is selected. Single-selection lists ignore Ctrl and Shift.
    void Key(UINT vk, UINT keyFlags, int rowsPerPage) {
        if (rowsPerPage <= 0) rowsPerPage = RowsPerPage();
        NMLVKEYDOWN nm{};
        nm.hdr.code = LVN_KEYDOWN;
        nm.wVKey = static_cast<WORD>(vk);
        NotifyParent(&nm.hdr);
        // The count and the focus are read only after LVN_KEYDOWN, as its handler may have changed
        // the list. An empty list still reports the key.
        const int count = Count();
        if (count == 0) return;
        const int focused = FocusedRow();
        int target = focused;
        switch (vk) {
            case VK_UP:
                target = focused <= 0 ? 0 : focused - 1;
                break;
            case VK_DOWN:
                target = focused < 0 ? 0 : std::min(focused + 1, count - 1);
                break;
            case VK_HOME:
                target = 0;
                break;
            case VK_END:
                target = count - 1;
                break;
            case VK_PRIOR:
                // Movement stops at the ends: with 10 rows to a page, focus 12 goes to 2 and focus
                // 5 goes to 0. Without a focused row the move starts at the top.
                target = focused < 0 ? 0 : std::max(focused - rowsPerPage, 0);
                break;
            case VK_NEXT:
                target = focused < 0 ? 0 : std::min(focused + rowsPerPage, count - 1);
                break;
            case VK_SPACE:
                // Space acts on the focused row and moves nothing, so it returns before the
                // modifier handling for moves below.
                if (focused < 0) return;
                if ((keyFlags & LVKF_CONTROL) && !SingleSelection()) {
                    const bool selected = (m_rows[static_cast<size_t>(focused)].state & LVIS_SELECTED) != 0;
                    ChangeState(focused, selected ? 0 : LVIS_SELECTED, LVIS_SELECTED);
                } else {
                    SelectOnly(focused);
                }
                return;
            default:
                return;
        }
        if ((keyFlags & LVKF_CONTROL) && !SingleSelection()) {
            // Ctrl moves the focus alone, leaving the selection and the anchor untouched; Ctrl
            // with Space can then toggle the row reached.
            SetState(target, LVIS_FOCUSED, LVIS_FOCUSED);
        } else if ((keyFlags & LVKF_SHIFT) && !SingleSelection()) {
            // With no usable anchor the range starts at the row that had the focus: Shift and Down
            // from row 3 selects rows 3 and 4.
            if (!IsRow(m_anchor)) m_anchor = focused >= 0 ? focused : target;
            SelectRange(m_anchor, target);
        } else {
            SelectOnly(target);
        }
    }

    bool SetCellText(int row, int column, const std::string& text) {
        if (!IsRow(row) || column < 0) return false;
        // A sub-item exists only where its column does.
        if (column > 0 && static_cast<size_t>(column) >= m_columns.size()) return false;
        auto& cells = m_rows[static_cast<size_t>(row)].cells;
        // Grows the row just far enough: writing column 3 of a row with one cell makes four, with
        // columns 1 and 2 empty.
        if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
        cells[static_cast<size_t>(column)] = text;
        return true;
    }

    LRESULT InsertItem(const LVITEMA* item) {
        if (item == nullptr || item->iItem < 0 || item->iSubItem != 0) return -1;
        // A position past the end appends: index 100 in a list of 3 rows becomes 3, and that real
        // index is returned.
        const int index = std::min(item->iItem, Count());
        Row row;
        row.cells.push_back((item->mask & LVIF_TEXT) ? TextOf(item->pszText) : std::string());
        if (item->mask & LVIF_PARAM) row.lParam = item->lParam;
        const UINT state = (item->mask & LVIF_STATE) ? item->state & item->stateMask & (LVIS_SELECTED | LVIS_FOCUSED) : 0;
        // The new row takes the focus, and in a single-selection list the selection.
        if ((state & LVIS_FOCUSED) && m_focused >= 0) WriteState(m_focused, m_rows[static_cast<size_t>(m_focused)].state & ~LVIS_FOCUSED);
        if ((state & LVIS_SELECTED) && SingleSelection()) {
            for (const int other : MarkedRowsBut(-1, false)) WriteState(other, m_rows[static_cast<size_t>(other)].state & ~LVIS_SELECTED);
        }
        // The order matters. The row goes in first, ShiftRows then renumbers the rows below it,
        // and only then is the new row's state written; written earlier, its selection and focus
        // would be shifted to the next row.
        m_rows.insert(m_rows.begin() + index, std::move(row));
        ShiftRows(index, 1);
        WriteState(index, state);
        Notify(LVN_INSERTITEM, index, 0, 0, 0);
        return index;
    }

    bool DeleteItem(int row) {
        if (!IsRow(row)) return false;
        // The dialog is told while the row still exists, so it can read the row and release what
        // its lParam refers to. The check is repeated since the handler may have shortened the
        // list.
        Notify(LVN_DELETEITEM, row, 0, 0, 0);
        if (!IsRow(row)) return false;
        m_rows.erase(m_rows.begin() + row);
        ShiftRows(row, -1);
        return true;
    }

    void DeleteAllItems() {
        // A nonzero answer means that the dialog wants no LVN_DELETEITEM for each row. Otherwise
        // they are sent while all the rows are still in place, and the list is emptied afterwards.
        const bool quiet = Notify(LVN_DELETEALLITEMS, -1, 0, 0, 0) != 0;
        if (!quiet) {
            for (int i = 0; i < Count(); ++i) Notify(LVN_DELETEITEM, i, 0, 0, 0);
        }
        m_rows.clear();
        m_selected.clear();
        m_focused = -1;
        m_anchor = -1;
    }

    LRESULT InsertColumn(int index, const LVCOLUMNA* column) {
        if (column == nullptr || index < 0) return -1;
        if (m_columnLimit >= 0 && m_columns.size() >= static_cast<size_t>(m_columnLimit)) return -1;
        // An index beyond the last column appends the new one.
        const size_t at = std::min(static_cast<size_t>(index), m_columns.size());
        ListViewColumnInfo info;
        if (column->mask & LVCF_TEXT) info.text = TextOf(column->pszText);
        if (column->mask & LVCF_WIDTH) info.width = column->cx;
        if (column->mask & LVCF_FMT) info.format = column->fmt;
        m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(info));
        for (Row& row : m_rows) {
            // Cells move right with their columns: a, b, c with a column inserted at 1 becomes a,
            // empty, b, c. Rows that end before the new column need no cell, and an insertion at 0
            // leaves the cells where they are.
            if (at > 0 && row.cells.size() > at) row.cells.insert(row.cells.begin() + static_cast<std::ptrdiff_t>(at), "");
        }
        return static_cast<LRESULT>(at);
    }

    bool DeleteColumn(int index) {
        if (index < 0 || static_cast<size_t>(index) >= m_columns.size()) return false;
        m_columns.erase(m_columns.begin() + index);
        for (Row& row : m_rows) {
            // Rows too short to have a cell in this column are left alone.
            if (row.cells.size() > static_cast<size_t>(index)) row.cells.erase(row.cells.begin() + index);
        }
        return true;
    }

    // Measures by character count: a longest text of 8 characters gives 8 * 6 + 12 = 60 pixels.
    // The column index must be valid, which the LVM_SETCOLUMNWIDTH case checks first.
    int AutoWidth(int column, bool useHeader) const {
        size_t chars = useHeader ? m_columns[static_cast<size_t>(column)].text.size() : 0;
        for (int r = 0; r < Count(); ++r) chars = std::max(chars, Cell(r, column).size());
        return static_cast<int>(chars) * kAutoCharWidth + kAutoMargin;
    }

    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // Both casts are made for every message, but a pointer is meaningful only in the cases
        // whose lParam carries that structure, and they test it for null before use.
        LVITEMA* item = reinterpret_cast<LVITEMA*>(lParam);
        LVCOLUMNA* column = reinterpret_cast<LVCOLUMNA*>(lParam);
        const int index = static_cast<int>(static_cast<intptr_t>(wParam));
        switch (uMsg) {
            case LVM_GETITEMCOUNT:
                return Count();
            case LVM_INSERTITEMA:
                return InsertItem(item);
            case LVM_DELETEITEM:
                return DeleteItem(index) ? TRUE : FALSE;
            case LVM_DELETEALLITEMS:
                DeleteAllItems();
                return TRUE;
            case LVM_SETITEMA: {
                if (item == nullptr || !IsRow(item->iItem)) return FALSE;
                // A refused text ends the message before the lParam and the state are touched.
                if ((item->mask & LVIF_TEXT) && !SetCellText(item->iItem, item->iSubItem, TextOf(item->pszText)))
                    return FALSE;
                // The lParam and the state belong to the whole row, so they are taken only from an
                // item that addresses column 0.
                if (item->iSubItem == 0 && (item->mask & LVIF_PARAM))
                    m_rows[static_cast<size_t>(item->iItem)].lParam = item->lParam;
                if (item->iSubItem == 0 && (item->mask & LVIF_STATE)) SetState(item->iItem, item->state, item->stateMask);
                return TRUE;
            }
            case LVM_SETITEMTEXTA:
                if (item == nullptr) return FALSE;
                return SetCellText(index, item->iSubItem, TextOf(item->pszText)) ? TRUE : FALSE;
            case LVM_GETITEMA: {
                if (item == nullptr || !IsRow(item->iItem)) return FALSE;
                const Row& row = m_rows[static_cast<size_t>(item->iItem)];
                if (item->mask & LVIF_TEXT) CopyText(Cell(item->iItem, item->iSubItem), item->pszText, item->cchTextMax);
                if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
                if (item->mask & LVIF_PARAM) item->lParam = row.lParam;
                return TRUE;
            }
            case LVM_GETITEMTEXTA:
                if (item == nullptr) return 0;
                // A missing row still leaves the caller an empty, terminated text instead of an
                // untouched buffer.
                if (!IsRow(index)) return CopyText(std::string(), item->pszText, item->cchTextMax);
                return CopyText(Cell(index, item->iSubItem), item->pszText, item->cchTextMax);
            case LVM_GETITEMSTATE:
                return IsRow(index) ? static_cast<LRESULT>(m_rows[static_cast<size_t>(index)].state &
                                                           static_cast<UINT>(lParam))
                                    : 0;
            case LVM_SETITEMSTATE: {
                if (item == nullptr) return FALSE;
                if (index == -1) {
                    // Every row at once; selecting or focusing every row is refused where it
                    // cannot hold.
                    if ((item->state & item->stateMask & LVIS_SELECTED) && SingleSelection()) return FALSE;
                    if (item->state & item->stateMask & LVIS_FOCUSED) return FALSE;
                    for (int i = 0; i < Count(); ++i) ChangeState(i, item->state, item->stateMask);
                    return TRUE;
                }
                return SetState(index, item->state, item->stateMask) ? TRUE : FALSE;
            }
            case LVM_GETNEXTITEM: {
                const UINT wanted = static_cast<UINT>(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
                // The search begins after the given row, so -1 starts at row 0.
                const int after = std::max(index + 1, 0);
                if (wanted & LVNI_FOCUSED)
                    return m_focused >= after && (!(wanted & LVNI_SELECTED) || m_selected.count(m_focused) != 0) ? m_focused : -1;
                if (wanted & LVNI_SELECTED) {
                    // With rows 2, 5 and 9 selected, a start of 5 finds 9 and a start of 9 finds
                    // -1. Passing each result back as the next start walks the selection in row
                    // order.
                    const auto next = m_selected.lower_bound(after);
                    return next != m_selected.end() ? *next : -1;
                }
                return after < Count() ? after : -1;
            }
            case LVM_GETSELECTEDCOUNT:
                return static_cast<LRESULT>(m_selected.size());
            case LVM_ENSUREVISIBLE:
                // Nothing scrolls here; the answer only says whether the row exists.
                return IsRow(index) ? TRUE : FALSE;
            case LVM_INSERTCOLUMNA:
                return InsertColumn(index, column);
            case LVM_DELETECOLUMN:
                return DeleteColumn(index) ? TRUE : FALSE;
            case LVM_GETCOLUMNA: {
                if (column == nullptr || index < 0 || static_cast<size_t>(index) >= m_columns.size()) return FALSE;
                const ListViewColumnInfo& info = m_columns[static_cast<size_t>(index)];
                if (column->mask & LVCF_TEXT) CopyText(info.text, column->pszText, column->cchTextMax);
                if (column->mask & LVCF_WIDTH) column->cx = info.width;
                if (column->mask & LVCF_FMT) column->fmt = info.format;
                if (column->mask & LVCF_SUBITEM) column->iSubItem = index;
                return TRUE;
            }
            case LVM_SETCOLUMNA: {
                if (column == nullptr || index < 0 || static_cast<size_t>(index) >= m_columns.size()) return FALSE;
                ListViewColumnInfo& info = m_columns[static_cast<size_t>(index)];
                if (column->mask & LVCF_TEXT) info.text = TextOf(column->pszText);
                if (column->mask & LVCF_WIDTH) info.width = column->cx;
                if (column->mask & LVCF_FMT) info.format = column->fmt;
                return TRUE;
            }
            case LVM_GETCOLUMNWIDTH:
                return index >= 0 && static_cast<size_t>(index) < m_columns.size()
                           ? m_columns[static_cast<size_t>(index)].width
                           : 0;
            case LVM_SETCOLUMNWIDTH: {
                if (index < 0 || static_cast<size_t>(index) >= m_columns.size()) return FALSE;
                const int width = static_cast<int>(lParam);
                // The two negative constants are requests to measure the column; any other value
                // is stored as the width.
                m_columns[static_cast<size_t>(index)].width =
                    width == LVSCW_AUTOSIZE ? AutoWidth(index, false)
                    : width == LVSCW_AUTOSIZE_USEHEADER ? AutoWidth(index, true)
                                                        : width;
                return TRUE;
            }
            case LVM_SETEXTENDEDLISTVIEWSTYLE: {
                const DWORD old = m_extendedStyle;
                // A mask of 0 replaces the whole style. With an old style of 0x01, a mask and
                // style of 0x20 give 0x21, while a mask of 0 gives 0x20.
                const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
                m_extendedStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
                return static_cast<LRESULT>(old);
            }
            case LVM_GETEXTENDEDLISTVIEWSTYLE:
                return static_cast<LRESULT>(m_extendedStyle);
            case WM_KEYDOWN:
                // A key that arrives as a message carries no modifiers, and a page size of 0 makes
                // Key work it out from the window's height.
                if (IsEnabled()) Key(static_cast<UINT>(wParam), 0, 0);
                return 0;
            default:
                return CWindow::WindowProc(uMsg, wParam, lParam);
        }
    }
};

// Gives null for an unknown handle and for a window of another class. The shared pointer keeps the
// control alive until the caller is done, even if a notified dialog destroys the window meanwhile.
template <class Control>
std::shared_ptr<Control> Find(HWND hwnd) {
    return std::dynamic_pointer_cast<Control>(FindWindowObject(hwnd));
}

}  // namespace

ControlKind ControlKindOf(const std::string& className, DWORD style) {
    if (IsWindowClass(className, WC_STATICA)) return ControlKind::Static;
    if (IsWindowClass(className, WC_EDITA)) return ControlKind::Edit;
    if (IsWindowClass(className, WC_LISTVIEWA)) return ControlKind::ListView;
    if (IsWindowClass(className, WC_BUTTONA)) {
        // Only the type bits are compared, so other style flags do not matter. A button that is
        // neither a push button nor a group box falls through to Other.
        const DWORD type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) return ControlKind::GroupBox;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return ControlKind::PushButton;
    }
    return ControlKind::Other;
}

std::shared_ptr<CWindow> MakeControlWindow(const std::string& className, DWORD style, DWORD exStyle, int id,
                                           const std::string& text) {
    // Classes with no behaviour of their own here become plain windows. That includes buttons of
    // kind Other, which ClickButton therefore refuses.
    switch (ControlKindOf(className, style)) {
        case ControlKind::Edit:
            return std::make_shared<CEditControl>(className, style, exStyle, id, text);
        case ControlKind::PushButton:
        case ControlKind::GroupBox:
            return std::make_shared<CButtonControl>(className, style, exStyle, id, text);
        case ControlKind::ListView:
            return std::make_shared<CListViewControl>(className, style, exStyle, id, text);
        default:
            return std::make_shared<CWindow>(className, style, exStyle, id, text);
    }
}

ControlKind GetControlKind(HWND hwnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hwnd);
    return window != nullptr ? ControlKindOf(window->ClassName(), window->Style()) : ControlKind::Other;
}

std::string GetControlText(HWND hwnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hwnd);
    return window != nullptr ? window->Text() : std::string();
}

std::string GetControlClass(HWND hwnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hwnd);
    return window != nullptr ? window->ClassName() : std::string();
}

DWORD GetControlStyle(HWND hwnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hwnd);
    return window != nullptr ? window->Style() : 0;
}

std::vector<HWND> GetChildWindows(HWND hwnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hwnd);
    return window != nullptr ? window->Children() : std::vector<HWND>();
}

std::vector<ListViewColumnInfo> GetListViewColumns(HWND hList) {
    auto list = Find<CListViewControl>(hList);
    return list != nullptr ? list->m_columns : std::vector<ListViewColumnInfo>();
}

std::vector<std::vector<std::string>> GetListViewRows(HWND hList) {
    std::vector<std::vector<std::string>> rows;
    auto list = Find<CListViewControl>(hList);
    if (list == nullptr) return rows;
    // At least one column is read, so the row labels appear even before any column exists. Every
    // row comes back with the same number of cells, padded with empty texts.
    const int columns = std::max<int>(1, static_cast<int>(list->m_columns.size()));
    for (int r = 0; r < list->Count(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < columns; ++c) cells.push_back(list->Cell(r, c));
        rows.push_back(std::move(cells));
    }
    return rows;
}

UINT GetListViewItemState(HWND hList, int row) {
    auto list = Find<CListViewControl>(hList);
    return list != nullptr && list->IsRow(row) ? list->m_rows[static_cast<size_t>(row)].state : 0;
}

std::vector<int> GetListViewSelectedRows(HWND hList) {
    std::vector<int> rows;
    auto list = Find<CListViewControl>(hList);
    if (list == nullptr) return rows;
    // The set is ordered, so the rows come out ascending.
    return std::vector<int>(list->m_selected.begin(), list->m_selected.end());
}

int GetListViewFocusedRow(HWND hList) {
    auto list = Find<CListViewControl>(hList);
    return list != nullptr ? list->FocusedRow() : -1;
}

DWORD GetListViewExtendedStyle(HWND hList) {
    auto list = Find<CListViewControl>(hList);
    return list != nullptr ? list->m_extendedStyle : 0;
}

void SetListViewColumnLimit(HWND hList, int count) {
    auto list = Find<CListViewControl>(hList);
    // The limit is checked only when a column is inserted; columns already present stay even if
    // there are more of them.
    if (list != nullptr) list->m_columnLimit = count;
}

BOOL ClickButton(HWND hButton) {
    auto button = Find<CButtonControl>(hButton);
    // A group box is also a CButtonControl, hence the extra test of its kind.
    if (button == nullptr || !button->IsEnabled() || GetControlKind(hButton) != ControlKind::PushButton) return FALSE;
    button->WindowProc(BM_CLICK, 0, 0);
    return TRUE;
}

BOOL ClickListRow(HWND hList, int row, int column, UINT keyFlags) {
    auto list = Find<CListViewControl>(hList);
    if (list == nullptr || !list->IsEnabled()) return FALSE;
    // A row outside the list is a click on the empty area, and it still returns TRUE.
    list->Click(row, column, keyFlags);
    return TRUE;
}

BOOL PressListKey(HWND hList, UINT virtualKey, UINT keyFlags, int rowsPerPage) {
    auto list = Find<CListViewControl>(hList);
    if (list == nullptr || !list->IsEnabled()) return FALSE;
    list->Key(virtualKey, keyFlags, rowsPerPage);
    return TRUE;
}

// Types one character at a time, with EN_CHANGE after each change. A refused character is skipped
// and the rest still go in: "12a3" typed into an empty numeric box leaves "123" and returns FALSE.
BOOL TypeText(HWND hEdit, const std::string& text) {
    auto edit = Find<CEditControl>(hEdit);
    if (edit == nullptr || !edit->IsEnabled()) return FALSE;
    BOOL all = TRUE;
    for (char c : text) {
        if (!edit->Type(c)) all = FALSE;
    }
    return all;
}

BOOL ReplaceText(HWND hEdit, const std::string& text) {
    auto edit = Find<CEditControl>(hEdit);
    // The old text is removed as a change of its own, so replacing "ab" with "12" sends EN_CHANGE
    // three times. If typing then refuses a character, the old text is not restored.
    if (edit == nullptr || !edit->Clear()) return FALSE;
    return TypeText(hEdit, text);
}
