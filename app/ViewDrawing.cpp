#include "app/ViewDrawing.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/TextOut.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/PropertyFrame.h"

namespace {

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

char32_t Decode(const std::string& ch) {
    const auto b = static_cast<unsigned char>(ch[0]);
    if (b < 0x80 || ch.size() == 1) return b;
    char32_t code = b & (0xFF >> (ch.size() + 1));
    for (size_t k = 1; k < ch.size(); ++k) code = (code << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
    return code;
}

// Characters that do not take exactly one cell: combining marks, zero-width and format
// characters, and the wide East Asian ranges.
bool IsSingleCell(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F))
        return false;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x1F000)
        return false;
    return true;
}

int Width(const std::string& text) { return static_cast<int>(Characters(text).size()); }

// A text cut to `width` cells: one that does not fit ends in an ellipsis, so that what is
// shown is never taken for the whole (the terminal shows it as "~" when it is not UTF-8).
std::string Clip(const std::string& text, int width) {
    if (width <= 0) return std::string();
    std::vector<std::string> chars = Characters(text);
    if (static_cast<int>(chars.size()) <= width) return text;
    std::string out;
    for (int i = 0; i < width - 1; ++i) out += chars[static_cast<size_t>(i)];
    return out + kEllipsis;
}

// A control's text for one line: the line breaks that end it (time texts end in one) go.
std::string ControlLine(const std::string& text) { return TerminalText(OneLineText(text)); }

// A frame's top or bottom edge: "+---+", never narrower than its two corners.
std::string Edge(int width) {
    std::string edge(static_cast<size_t>(std::max(width, 2)), '-');
    edge.front() = edge.back() = '+';
    return edge;
}

std::string Blank(int width) { return std::string(static_cast<size_t>(std::max(width, 0)), ' '); }

}  // namespace

std::string TerminalText(const std::string& text) {
    std::string out;
    for (const std::string& ch : Characters(PrintableText(text))) out += IsSingleCell(Decode(ch)) ? ch : "?";
    return out;
}

// ---- the screen ---------------------------------------------------------------------------

SScreen::SScreen(int w, int h) : width(std::max(w, 0)), height(std::max(h, 0)) {
    cells.assign(static_cast<size_t>(height), std::vector<SCell>(static_cast<size_t>(width)));
}

void SScreen::Put(int row, int col, const std::string& text, unsigned attr, int clipLeft, int clipRight) {
    if (row < 0 || row >= height) return;
    if (clipRight < 0 || clipRight > width) clipRight = width;
    clipLeft = std::max(clipLeft, 0);
    for (const std::string& ch : Characters(text)) {
        if (col >= clipRight) break;
        if (col >= clipLeft) cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = {ch, attr};
        ++col;
    }
}

void SScreen::Fill(int row, int col, int count, unsigned attr, int clipLeft, int clipRight) {
    Put(row, col, std::string(static_cast<size_t>(std::max(count, 0)), ' '), attr, clipLeft, clipRight);
}

std::vector<std::string> SScreen::Lines() const {
    std::vector<std::string> lines;
    for (const auto& row : cells) {
        std::string line;
        for (const SCell& cell : row) line += cell.ch;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string SScreen::Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
}

namespace viewer {

namespace {

constexpr int kStatusRows = 2;  // the key line and the status line

// ---- the tab row ----------------------------------------------------------------------------

// Every page's title, on as many lines as it takes, and a rule below; the page takes the rows
// from there to the key line.
void DrawTabs(SScreen& screen, const CPropertyFrame& frame, SFrameState& state) {
    int row = 0, col = 0;
    for (size_t i = 0; i < frame.PageCount(); ++i) {
        const PropertyFramePage& page = frame.Pages()[i];
        const bool active = static_cast<int>(i) == frame.ActivePage();
        std::string title = active ? "[" : " ";
        title += TerminalText(page.title);
        title += active ? "]" : " ";
        const int w = Width(title);
        if (col > 0 && col + w + 1 > screen.width) {
            ++row;
            col = 0;
        }
        if (col > 0) screen.Put(row, col++, "|", kAttrDim);
        unsigned attr = active ? (kAttrReverse | kAttrBold) : 0;
        if (page.pPage == nullptr) attr = kAttrDim;
        screen.Put(row, col, title, attr);
        state.hits.push_back({row, col, col + w, page.pPage != nullptr ? static_cast<int>(i) : -1, nullptr});
        col += w;
    }
    ++row;
    for (int c = 0; c < screen.width; ++c) screen.Put(row, c, "-", kAttrDim);
    state.pageTop = row + 1;
    state.pageRows = std::max(screen.height - state.pageTop - kStatusRows, 0);
}

// ---- the page -------------------------------------------------------------------------------

// Scrolls the page so that the focused control shows, when the state asks for that, and keeps
// the scrolling within the page.
void ScrollToFocus(SFrameState& state, const std::vector<SControl>& controls, HWND focus, int pageHeight,
                   int pageWidth, int width) {
    if (state.followFocus && focus != nullptr) {
        for (const SControl& c : controls) {
            if (c.hwnd != focus) continue;
            if (c.top < state.scrollRow) state.scrollRow = c.top;
            if (c.bottom > state.scrollRow + state.pageRows) state.scrollRow = std::max(c.bottom - state.pageRows, 0);
            if (c.top < state.scrollRow) state.scrollRow = c.top;
            if (c.left < state.scrollCol) state.scrollCol = c.left;
            if (c.right > state.scrollCol + width) state.scrollCol = std::max(c.right - width, 0);
            if (c.left < state.scrollCol) state.scrollCol = c.left;
        }
        state.followFocus = false;
    }
    state.scrollRow = std::clamp(state.scrollRow, 0, std::max(pageHeight - state.pageRows, 0));
    state.scrollCol = std::clamp(state.scrollCol, 0, std::max(pageWidth - width, 0));
}

// The page's controls on the screen, in cells of the page: what falls outside the page's rows
// of the screen is not drawn.
class CPageDrawing {
public:
    CPageDrawing(SScreen& screen, SFrameState& state, HWND hDlg, HWND focus)
        : m_screen(screen), m_state(state), m_controls(PageControls(hDlg)), m_focus(focus) {
        int pageHeight = 0;
        PageCells(hDlg, pageHeight, m_pageWidth);
        ScrollToFocus(m_state, m_controls, focus, pageHeight, m_pageWidth, m_screen.width);
    }

    void Draw() {
        for (const SControl& c : m_controls) {
            switch (c.kind) {
            case ControlKind::Static: DrawStatic(c); break;
            case ControlKind::Edit: DrawEdit(c); break;
            case ControlKind::PushButton: DrawButton(c); break;
            case ControlKind::GroupBox: DrawGroupBox(c); break;
            case ControlKind::ListView: DrawListView(c); break;
            default: break;
            }
        }
    }

private:
    int ScreenRow(int pageRow) const { return pageRow - m_state.scrollRow + m_state.pageTop; }
    int ScreenCol(int pageCol) const { return pageCol - m_state.scrollCol; }
    bool Shown(int screenRow) const {
        return screenRow >= m_state.pageTop && screenRow < m_state.pageTop + m_state.pageRows;
    }

    void Put(int pageRow, int pageCol, const std::string& text, unsigned attr, int left, int right) {
        const int r = ScreenRow(pageRow);
        if (!Shown(r)) return;
        m_screen.Put(r, ScreenCol(pageCol), text, attr, ScreenCol(left), ScreenCol(right));
    }

    // Where a click on a row of a control lands; `top` is the control's first row.
    void Hit(int pageRow, int left, int right, HWND hwnd, int top) {
        const int r = ScreenRow(pageRow);
        if (!Shown(r)) return;
        m_state.hits.push_back(
            {r, std::max(ScreenCol(left), 0), std::min(ScreenCol(right), m_screen.width), -1, hwnd, ScreenRow(top)});
    }

    void Room(const SControl& c, int length, int& left, int& right, int edge = -1) const;
    std::vector<int> ColumnWidths(const SControl& c, const std::vector<ListViewColumnInfo>& columns,
                                  const std::vector<std::vector<std::string>>& rows, int top, int visible,
                                  int& right) const;
    void DrawStatic(const SControl& c);
    void DrawTallStatic(const SControl& c, const std::string& text);
    void DrawEdit(const SControl& c);
    void DrawButton(const SControl& c);
    void DrawGroupBox(const SControl& c);
    void DrawListView(const SControl& c);
    void DrawListHeader(const SControl& c, const std::vector<ListViewColumnInfo>& columns,
                        const std::vector<int>& widths, int rowCount, int top, int visible);
    void DrawListRow(const SControl& c, const std::vector<int>& widths, const std::vector<std::string>& cells,
                     unsigned attr, int line);

    SScreen& m_screen;
    SFrameState& m_state;
    const std::vector<SControl> m_controls;
    const HWND m_focus;
    int m_pageWidth = 0;
};

// The room a one-line text may take: from its left edge to the next control on its rows (or
// the page's edge, or `edge` when given), moving left into free cells when that is not enough.
void CPageDrawing::Room(const SControl& c, int length, int& left, int& right, int edge) const {
    int limitLeft = 0, limitRight = std::max(edge >= 0 ? edge : m_pageWidth, c.right);
    for (const SControl& o : m_controls) {
        if (o.hwnd == c.hwnd || o.bottom <= c.top || o.top >= c.bottom) continue;
        if (o.kind == ControlKind::GroupBox) {
            // A group box around the text keeps it inside its frame.
            if (o.top <= c.top && o.bottom >= c.bottom && o.left <= c.left && o.right >= c.right) {
                limitLeft = std::max(limitLeft, std::min(o.left + 1, c.left));
                limitRight = std::min(limitRight, std::max(o.right - 1, c.right));
            }
            continue;
        }
        if (o.left >= c.right && o.left - 1 < limitRight) limitRight = std::max(o.left - 1, c.right);
        if (o.right <= c.left && o.right + 1 > limitLeft) limitLeft = std::min(o.right + 1, c.left);
    }
    left = c.left;
    right = limitRight;
    if (length > right - left) left = std::max(limitLeft, right - length);
}

void CPageDrawing::DrawStatic(const SControl& c) {
    const std::string text = GetControlText(c.hwnd);
    if (c.bottom - c.top >= 2) {
        DrawTallStatic(c, text);
        return;
    }
    const std::string line = ControlLine(text);
    int left = 0, right = 0;
    Room(c, Width(line), left, right);
    Put(c.top, left, Clip(line, right - left), 0, left, right);
}

// A tall text: its lines, wrapped to its width.
void CPageDrawing::DrawTallStatic(const SControl& c, const std::string& text) {
    int line = c.top;
    size_t start = 0;
    while (start <= text.size() && line < c.bottom) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> chars = Characters(ControlLine(text.substr(start, end - start)));
        const int w = c.right - c.left;
        for (size_t at = 0; line < c.bottom && (at < chars.size() || at == 0); at += static_cast<size_t>(w)) {
            std::string piece;
            for (size_t k = at; k < chars.size() && k < at + static_cast<size_t>(w); ++k) piece += chars[k];
            Put(line++, c.left, piece, 0, c.left, c.right);
            if (chars.empty()) break;
        }
        start = end + 1;
    }
}

// An edit shows the end of its text, a cell kept free for the next character.
void CPageDrawing::DrawEdit(const SControl& c) {
    const std::string text = ControlLine(GetControlText(c.hwnd));
    const int w = c.right - c.left;
    const std::vector<std::string> chars = Characters(text);
    std::string shown;
    for (size_t k = chars.size() > static_cast<size_t>(w - 1) ? chars.size() - static_cast<size_t>(w - 1) : 0;
         k < chars.size(); ++k)
        shown += chars[k];
    const unsigned attr = c.hwnd == m_focus ? kAttrReverse : kAttrUnderline;
    Put(c.top, c.left, Blank(w), attr, c.left, c.right);
    Put(c.top, c.left, shown, attr, c.left, c.right);
    Hit(c.top, c.left, c.right, c.hwnd, c.top);
}

// A button: its text centred, taking room beside it when the text is wider.
void CPageDrawing::DrawButton(const SControl& c) {
    const std::string text = ControlLine(GetControlText(c.hwnd));
    const int length = Width(text);
    int left = c.left, right = c.right;
    if (length > right - left) Room(c, length, left, right);
    const int w = right - left;
    const int pad = std::max((w - length) / 2, 0);
    const unsigned attr = c.hwnd == m_focus ? (kAttrReverse | kAttrBold | kAttrUnderline) : kAttrReverse;
    Put(c.top, left, Blank(w), attr, left, right);
    Put(c.top, left + pad, text, attr, left, right);
    Hit(c.top, left, right, c.hwnd, c.top);
}

void CPageDrawing::DrawGroupBox(const SControl& c) {
    const std::string edge = Edge(c.right - c.left);
    Put(c.top, c.left, edge, kAttrDim, c.left, c.right);
    Put(c.bottom - 1, c.left, edge, kAttrDim, c.left, c.right);
    for (int r = c.top + 1; r < c.bottom - 1; ++r) {
        Put(r, c.left, "|", kAttrDim, c.left, c.right);
        Put(r, c.right - 1, "|", kAttrDim, c.left, c.right);
    }
    Put(c.top, c.left + 1, ControlLine(GetControlText(c.hwnd)), 0, c.left, c.right);
}

// A list: its header, then the rows from the list's first shown one; the selected rows
// reversed, the focused row marked while the list has the focus.
void CPageDrawing::DrawListView(const SControl& list) {
    const std::vector<ListViewColumnInfo> columns = GetListViewColumns(list.hwnd);
    const std::vector<std::vector<std::string>> rows = GetListViewRows(list.hwnd);
    const int rowCount = static_cast<int>(rows.size());
    const int visible = std::max(list.bottom - list.top - 1, 1);
    int& top = m_state.listTop[list.hwnd];
    top = std::clamp(top, 0, std::max(rowCount - visible, 0));
    // Columns that a shown text does not fit widen into the room beside the list.
    SControl c = list;
    const std::vector<int> widths = ColumnWidths(list, columns, rows, top, visible, c.right);
    DrawListHeader(c, columns, widths, rowCount, top, visible);
    Hit(c.top, c.left, c.right, c.hwnd, c.top);
    const int focusedRow = GetListViewFocusedRow(c.hwnd);
    for (int line = 0; line < visible; ++line) {
        const int index = top + line;
        Hit(c.top + 1 + line, c.left, c.right, c.hwnd, c.top);
        if (index >= rowCount) continue;
        unsigned attr = (GetListViewItemState(c.hwnd, index) & LVIS_SELECTED) != 0 ? kAttrReverse : 0;
        if (c.hwnd == m_focus && index == focusedRow) attr |= kAttrBold | kAttrUnderline;
        DrawListRow(c, widths, rows[static_cast<size_t>(index)], attr, line);
    }
}

// The cells each column takes: its own width, and more for a column whose title or a shown
// cell it would cut, the columns from the left first, as far as the room allows: the list's
// cells that its columns leave free, then those beside it up to the next control on its rows
// or the screen's edge. `right` becomes the list's right edge as drawn.
std::vector<int> CPageDrawing::ColumnWidths(const SControl& c, const std::vector<ListViewColumnInfo>& columns,
                                            const std::vector<std::vector<std::string>>& rows, int top, int visible,
                                            int& right) const {
    std::vector<int> widths;
    int total = 0;
    for (const ListViewColumnInfo& column : columns) {
        widths.push_back(ColumnCells(column));
        total += widths.back();
    }
    int left = c.left, roomRight = c.right;
    Room(c, 0, left, roomRight, m_state.scrollCol + m_screen.width);
    int spare = std::max(roomRight, c.right) - c.left - total;
    for (size_t k = 0; k < columns.size() && spare > 0; ++k) {
        int needed = Width(TerminalText(columns[k].text));
        for (int index = top; index < top + visible && index < static_cast<int>(rows.size()); ++index) {
            const std::vector<std::string>& cells = rows[static_cast<size_t>(index)];
            if (k < cells.size()) needed = std::max(needed, Width(ControlLine(cells[k])));
        }
        // A cell keeps one blank before the next column.
        const int grow = std::min(std::max(needed + 1 - widths[k], 0), spare);
        widths[k] += grow;
        total += grow;
        spare -= grow;
    }
    right = std::max(c.right, c.left + total);
    return widths;
}

// The columns' titles, and which rows show of how many when they do not all fit.
void CPageDrawing::DrawListHeader(const SControl& c, const std::vector<ListViewColumnInfo>& columns,
                                  const std::vector<int>& widths, int rowCount, int top, int visible) {
    const unsigned attr = c.hwnd == m_focus ? (kAttrReverse | kAttrBold) : (kAttrUnderline | kAttrBold);
    Put(c.top, c.left, Blank(c.right - c.left), attr, c.left, c.right);
    int x = c.left;
    for (size_t k = 0; k < columns.size(); ++k) {
        Put(c.top, x, Clip(TerminalText(columns[k].text), widths[k] - 1), attr, c.left, c.right);
        x += widths[k];
    }
    if (rowCount > visible) {
        char where[64];
        std::snprintf(where, sizeof where, " %d-%d/%d ", top + 1, std::min(top + visible, rowCount), rowCount);
        Put(c.top, c.right - Width(where), where, attr, c.left, c.right);
    }
}

void CPageDrawing::DrawListRow(const SControl& c, const std::vector<int>& widths, const std::vector<std::string>& cells,
                               unsigned attr, int line) {
    Put(c.top + 1 + line, c.left, Blank(c.right - c.left), attr, c.left, c.right);
    int x = c.left;
    for (size_t k = 0; k < widths.size() && k < cells.size(); ++k) {
        Put(c.top + 1 + line, x, Clip(ControlLine(cells[k]), widths[k] - 1), attr, c.left, c.right);
        x += widths[k];
    }
}

// ---- the message box and the status lines -------------------------------------------------

// A message box over the page until it is acknowledged.
void DrawMessageBox(SScreen& screen, const std::string& message, const SFrameState& state) {
    const int width = screen.width;
    const std::string text = TerminalText(message);
    const int w = std::min(std::max(Width(text) + 4, 20), width);
    const int left = std::max((width - w) / 2, 0);
    const int r = state.pageTop + std::max(state.pageRows / 2 - 2, 0);
    screen.Put(r, left, Edge(w), kAttrBold);
    screen.Fill(r + 1, left, w, kAttrReverse);
    screen.Put(r + 1, left + 2, Clip(text, w - 4), kAttrReverse);
    screen.Fill(r + 2, left, w, kAttrReverse);
    screen.Put(r + 2, left + (w - 6) / 2, "[ OK ]", kAttrReverse | kAttrBold);
    screen.Put(r + 3, left, Edge(w), kAttrBold);
}

// How far the input has come: packets for a transport stream, bytes for a section file, of
// the whole when the input has an end.
std::string ProgressText(const SViewStatus& status) {
    char text[160];
    const auto n = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    const unsigned percent =
        status.bytesTotal != 0 ? static_cast<unsigned>(status.bytesRead * 100 / status.bytesTotal) : 0u;
    if (status.live || status.bytesTotal == 0) {
        // No end to count towards: what came in so far.
        if (status.packetSize != 0)
            std::snprintf(text, sizeof text, "Packet %llu", n(status.bytesRead / status.packetSize));
        else
            std::snprintf(text, sizeof text, "Byte %llu", n(status.bytesRead));
    } else if (status.packetSize != 0) {
        std::snprintf(text, sizeof text, "Packet %llu of %llu (%u%%)", n(status.bytesRead / status.packetSize),
                      n(status.bytesTotal / status.packetSize), percent);
    } else {
        std::snprintf(text, sizeof text, "Byte %llu of %llu (%u%%)", n(status.bytesRead), n(status.bytesTotal),
                      percent);
    }
    return text;
}

// The status line's fields, each to be shown whole: the progress, when the page in front was
// read, the sections, the stream's time and an error.
std::vector<std::string> StatusFields(const SViewStatus& status) {
    std::vector<std::string> fields;
    std::string line = ProgressText(status);
    char text[160];
    if (status.live) {
        if (status.datagrams != 0) {
            std::snprintf(text, sizeof text, ", %llu datagrams, %llu lost", static_cast<unsigned long long>(status.datagrams),
                          static_cast<unsigned long long>(status.losses));
            line += text;
        }
        std::snprintf(text, sizeof text, ", %.3f Mbit/s", static_cast<double>(status.bitRate) / 1e6);
        line += text;
    }
    if (status.loops != 0) line += ", pass " + std::to_string(status.loops + 1);
    if (status.ended) line += ", ended";
    fields.push_back(line);
    if (!status.pageRead.empty()) fields.push_back("read " + status.pageRead);
    std::snprintf(text, sizeof text, "Sections: %llu received, %llu stored, %llu refused",
                  static_cast<unsigned long long>(status.sectionsReceived),
                  static_cast<unsigned long long>(status.sectionsStored),
                  static_cast<unsigned long long>(status.sectionsRefused));
    fields.emplace_back(text);
    fields.push_back("Time: " + (status.streamTime.empty() ? std::string("-") : status.streamTime));
    if (!status.error.empty()) fields.push_back(TerminalText(status.error));
    return fields;
}

// Fields joined by " | ", from `first` on as many as fit the width (at least one); `first`
// ends past the last one taken.
std::string JoinFields(const std::vector<std::string>& fields, size_t& first, int width) {
    std::string line;
    for (; first < fields.size(); ++first) {
        const std::string next = line.empty() ? fields[first] : line + " | " + fields[first];
        if (!line.empty() && Width(next) > width) break;
        line = next;
    }
    return line;
}

}  // namespace

void DrawFrame(SScreen& screen, const CPropertyFrame& frame, SFrameState& state) {
    state.hits.clear();
    DrawTabs(screen, frame, state);
    // The page, drawn from its dialog, scrolled when the terminal is smaller.
    HWND hDlg = frame.ActivePageDialog();
    CPageDrawing(screen, state, hDlg, state.Focus(hDlg)).Draw();
    if (!state.messages.empty()) DrawMessageBox(screen, state.messages.front(), state);
}

void DrawStatusLines(SScreen& screen, const SViewStatus& status) {
    const int width = screen.width, height = screen.height;
    const std::vector<std::string> fields = StatusFields(status);
    size_t next = 0;
    const std::string whole = JoinFields(fields, next, width);
    const auto putStatus = [&](int row, const std::string& line) {
        screen.Put(row, 0, Clip(line, width), kAttrReverse);
        screen.Fill(row, Width(line), width, kAttrReverse);
    };
    if (next == fields.size() || height < 2) {
        screen.Put(height - 2, 0,
                   Clip("Left/Right F1-F12: page  Tab: next control  arrows: select  digits: PID  Enter: press  q: quit",
                        width),
                   kAttrDim);
        putStatus(height - 1, whole);
        return;
    }
    // A status too wide for the terminal takes the key line's row as well.
    putStatus(height - 2, whole);
    putStatus(height - 1, JoinFields(fields, next, std::max(width, 1) * 4));
}

}  // namespace viewer
