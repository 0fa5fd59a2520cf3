/*
 * Runs an input through an analyser graph, opens the property pages of the graph's filter and
 * prints what their windows show, as text or as JSON. RunDump drives it: it opens the graph and
 * the frame, checks the requested page, then shows the pages one at a time and hands each dialog
 * to CDumpPrinter. The text form has no table of which label belongs to which field, so
 * LayOutDialog works that out from the positions of the windows; the JSON form goes by control ids
 * instead. With details on, the rows of a page's selecting list are clicked in turn and the rest
 * of the page is read again after each click.
 */
#include "app/Dump.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "app/AnalyserGraph.h"
#include "app/JsonWriter.h"
#include "app/TextOut.h"
#include "include/kestrival/PageControls.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/WideText.h"
#ifdef _WIN32
#include "app/windows/WindowsControls.h"
#else
#include "platform/runtime/Controls.h"
#include "platform/runtime/Dialog.h"
#endif
#include "platform/runtime/PropertyFrame.h"

namespace {

// The lists whose selection fills the rest of a page: programmes, channels, NIT and BAT
// transport streams, events. An id counts only where it names a list view.
constexpr int kSelectingListIds[] = {ProgramsDialog::kProgramList, VctDialog::kChannelList,
                                     NitDialog::kTransportStreamList, BatDialog::kTransportStreamList,
                                     AtscEitDialog::kEventList, DvbEitDialog::kEventList};

// One child window with the properties that the layout search compares, read once so that the
// nested loops need not query the windows again. The rectangle is in screen coordinates, which is
// enough because it is compared only with those of its siblings.
struct SChild {
    HWND hwnd;
    int id;
    ControlKind kind;
    RECT rect;
};

std::vector<SChild> Children(HWND hDlg) {
    std::vector<SChild> children;
    for (HWND hwnd : GetChildWindows(hDlg)) {
        SChild child{hwnd, GetDlgCtrlID(hwnd), GetControlKind(hwnd), {}};
        GetWindowRect(hwnd, &child.rect);
        children.push_back(child);
    }
    return children;
}

// Both comparisons are strict, so rectangles that merely touch do not overlap: 10 to 20 and 20 to
// 30 count as separate rows.
bool OverlapVertically(const RECT& a, const RECT& b) { return a.top < b.bottom && b.top < a.bottom; }

}  // namespace

// Works in two passes. The first pairs each list view with the static text just above it; the
// second pairs each field with a label. The order matters, because a text taken as a list's
// heading must no longer serve as a field or as a label. The result holds window handles and no
// text, so it stays usable while the contents of the page change.
SDialogLayout LayOutDialog(HWND hDlg) {
    RECT units{0, 0, 4, 8};  // 4 dialog units across, 8 down
    MapDialogRect(hDlg, &units);
    // MapDialogRect turns the units into pixels of the dialog's font, so the tolerances grow with
    // it. With a character cell of 6 by 13 pixels, left edges may differ by 6, a heading may end
    // up to 13 above its list, and a label up to 6 above its field (13 / 2, rounded down).
    const LONG alignment = units.right;
    const LONG listGap = units.bottom;
    const LONG labelGap = units.bottom / 2;

    const std::vector<SChild> children = Children(hDlg);
    SDialogLayout layout;
    std::vector<HWND> headings;
    for (const SChild& list : children) {
        if (list.kind != ControlKind::ListView) continue;
        const SChild* heading = nullptr;
        for (const SChild& text : children) {
            // A heading must end at or above the top of the list, no further away than listGap,
            // and start at nearly the same left edge. It may have an id of its own, unlike a
            // label.
            if (text.kind != ControlKind::Static || text.rect.bottom > list.rect.top ||
                list.rect.top - text.rect.bottom > listGap || std::labs(text.rect.left - list.rect.left) > alignment)
                continue;
            // The lowest candidate is the nearest one; on a tie the first in child order stays.
            if (heading == nullptr || text.rect.bottom > heading->rect.bottom) heading = &text;
        }
        layout.lists.push_back({list.hwnd, heading != nullptr ? heading->hwnd : nullptr});
        if (heading != nullptr) headings.push_back(heading->hwnd);
    }
    auto isHeading = [&](HWND hwnd) { return std::find(headings.begin(), headings.end(), hwnd) != headings.end(); };

    for (const SChild& field : children) {
        // A field is a static or edit control with an id of its own. Statics with IDC_STATIC are
        // the candidates for labels.
        if (field.id == IDC_STATIC || (field.kind != ControlKind::Static && field.kind != ControlKind::Edit) ||
            isHeading(field.hwnd))
            continue;
        const SChild* label = nullptr;
        for (const SChild& text : children) {
            if (text.id != IDC_STATIC || text.kind != ControlKind::Static || isHeading(text.hwnd)) continue;
            // Of the texts in the same row that end left of the field, the one that reaches
            // furthest right wins. With labels ending at 50 and 120 and a field starting at 130,
            // the second is taken. Fields in between do not block the search, so several fields
            // can share one label.
            if (OverlapVertically(text.rect, field.rect) && text.rect.right <= field.rect.left &&
                (label == nullptr || text.rect.right > label->rect.right))
                label = &text;
        }
        // Only a field with no label in its row looks above itself, and within the smaller gap.
        if (label == nullptr) {
            for (const SChild& text : children) {
                if (text.id != IDC_STATIC || text.kind != ControlKind::Static || isHeading(text.hwnd)) continue;
                if (text.rect.bottom <= field.rect.top && field.rect.top - text.rect.bottom <= labelGap &&
                    std::labs(text.rect.left - field.rect.left) <= alignment &&
                    (label == nullptr || text.rect.bottom > label->rect.bottom))
                    label = &text;
            }
        }
        const HWND labelWindow = label != nullptr ? label->hwnd : nullptr;
        // Fields that share a label join its line, in child order. The null check keeps fields
        // without a label apart; otherwise they would all gather in one line. A line is created
        // with its first field, so its field list is never empty.
        auto line = std::find_if(layout.lines.begin(), layout.lines.end(),
                                 [&](const SDialogLayout::SLine& l) { return labelWindow != nullptr && l.label == labelWindow; });
        if (line != layout.lines.end())
            line->fields.push_back(field.hwnd);
        else
            layout.lines.push_back({labelWindow, {field.hwnd}});
    }
    return layout;
}

namespace {

// The selecting list of a dialog, or null.
HWND SelectingList(HWND hDlg) {
    // The first id in the array that names a list view wins. The kind is checked because another
    // dialog may use the same number for a different control.
    for (int id : kSelectingListIds) {
        HWND hList = GetDlgItem(hDlg, id);
        if (hList != nullptr && GetControlKind(hList) == ControlKind::ListView) return hList;
    }
    return nullptr;
}

std::vector<std::string> ColumnTitles(HWND hList) {
    std::vector<std::string> titles;
    for (const ListViewColumnInfo& column : GetListViewColumns(hList)) titles.push_back(column.text);
    return titles;
}

// A label or heading as a line starts: its text with a colon.
std::string Caption(const std::string& text) {
    // Trailing spaces go before the colon is tested, so "Version " becomes "Version:" and "PID: "
    // becomes "PID:" without a second colon.
    std::string caption = PrintableText(text);
    while (!caption.empty() && caption.back() == ' ') caption.pop_back();
    if (caption.empty() || caption.back() != ':') caption.push_back(':');
    return caption;
}

// A control's or cell's text for a line of the text form: the line breaks that end it (the
// time texts end in one) are left out, every other control character is shown escaped.
std::string LineText(const std::string& text) { return PrintableText(OneLineText(text)); }

// Characters on the terminal of a UTF-8 text: every byte that does not continue a sequence.
size_t DisplayWidth(const std::string& text) {
    // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. "Zürich" has
    // seven bytes and counts as six.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Collects titles and cells as printable lines first, since the column widths are known only once
// every line has been seen.
void PrintTable(FILE* out, const std::string& indent, const std::vector<std::string>& columns,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<std::string>> lines;
    lines.push_back({});
    for (const std::string& title : columns) lines.back().push_back(PrintableText(title));
    for (const auto& row : rows) {
        lines.push_back({});
        for (const std::string& cell : row) lines.back().push_back(LineText(cell));
    }
    std::vector<size_t> widths;
    for (const auto& line : lines) {
        // A row may have more cells than there are titles, so the widths grow with the longest
        // line.
        if (widths.size() < line.size()) widths.resize(line.size(), 0);
        for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(line[c]));
    }
    if (!columns.empty()) {
        std::vector<std::string> rule;
        // An empty title over empty cells still gets one dash, so that the column stays visible.
        for (size_t c = 0; c < columns.size(); ++c) rule.push_back(std::string(std::max<size_t>(widths[c], 1), '-'));
        // The rule goes in after the widths are measured, because it is made from them. Without
        // titles the empty first line is dropped instead.
        lines.insert(lines.begin() + 1, rule);
    } else {
        lines.erase(lines.begin());
    }
    for (const auto& line : lines) {
        std::string text = indent;
        for (size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            // Pads to the column width plus two: a four-character cell in a column of six is
            // followed by four spaces. The padding is computed from characters, not bytes, so
            // UTF-8 text lines up.
            if (c + 1 < line.size()) text.append(widths[c] - DisplayWidth(line[c]) + 2, ' ');
        }
        while (text.size() > indent.size() && text.back() == ' ') text.pop_back();
        std::fprintf(out, "%s\n", text.c_str());
    }
    if (rows.empty()) std::fprintf(out, "%s(no rows)\n", indent.c_str());
}

// The header fields as "label: value" lines and each list as a table, except one list.
void PrintPageText(FILE* out, const SDialogLayout& layout, HWND exceptList, const std::string& indent) {
    // The texts are read from the windows on each call, so the same layout prints the current
    // state after every click. A null exceptList leaves no list out.
    for (const SDialogLayout::SLine& line : layout.lines) {
        std::string text = indent;
        text += line.label != nullptr ? Caption(GetControlText(line.label))
                                      : "Control " + std::to_string(GetDlgCtrlID(line.fields.front())) + ":";
        std::string values;
        for (HWND field : line.fields) {
            const std::string value = LineText(GetControlText(field));
            // Separates only values that have text: "5", "" and "7" give "5  7". A line whose
            // values are all empty shows just its caption.
            if (!values.empty() && !value.empty()) values += "  ";
            values += value;
        }
        if (!values.empty()) text += " " + values;
        std::fprintf(out, "%s\n", text.c_str());
    }
    for (const SDialogLayout::SList& list : layout.lists) {
        if (list.list == exceptList) continue;
        std::fprintf(out, "\n%s%s\n", indent.c_str(),
                     list.heading != nullptr ? Caption(GetControlText(list.heading)).c_str()
                                             : ("List " + std::to_string(GetDlgCtrlID(list.list)) + ":").c_str());
        PrintTable(out, indent + "  ", ColumnTitles(list.list), GetListViewRows(list.list));
    }
}

// Every control with an id and its text, and every list view, except one list.
void WritePageState(CJsonWriter& json, HWND hDlg, HWND exceptList) {
    // The maps order the JSON keys by id, whatever the order of the windows, and keep each key
    // unique within its object. Controls of every kind other than list views go into the first,
    // not just the statics and edits of the text form.
    std::map<int, HWND> controls;
    std::map<int, HWND> lists;
    for (const SChild& child : Children(hDlg)) {
        if (child.id == IDC_STATIC) continue;
        auto& table = child.kind == ControlKind::ListView ? lists : controls;
        table.emplace(child.id, child.hwnd);  // the first of an id, as GetDlgItem finds it
    }
    json.Key("controls");
    json.BeginObject();
    for (const auto& [id, hwnd] : controls) {
        json.Key(std::to_string(id));
        json.String(GetControlText(hwnd));
    }
    json.EndObject();
    json.Key("lists");
    json.BeginObject();
    for (const auto& [id, hList] : lists) {
        if (hList == exceptList) continue;
        json.Key(std::to_string(id));
        json.BeginObject();
        json.Key("columns");
        json.BeginArray(true);
        for (const std::string& title : ColumnTitles(hList)) json.String(title);
        json.EndArray();
        json.Key("rows");
        json.BeginArray();
        for (const auto& row : GetListViewRows(hList)) {
            json.BeginArray(true);
            for (const std::string& cell : row) json.String(cell);
            json.EndArray();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndObject();
}

// Clicks each row of the selecting list in turn, selecting it alone, and calls shown(row).
template <class Shown>
void ForEachSelection(HWND hList, Shown shown) {
    // The count is taken once, before the first click. The callback reads the page right after the
    // click, so the page must have updated by the time ClickListRow returns. The last row stays
    // selected afterwards.
    const int rows = static_cast<int>(GetListViewRows(hList).size());
    for (int row = 0; row < rows; ++row) {
        ClickListRow(hList, row);
        shown(row);
    }
}

std::string HexResult(HRESULT hr) {
    // Two characters of prefix, eight digits and the terminator need 11 bytes. The cast prints a
    // negative HRESULT as its bit pattern, such as 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", static_cast<unsigned>(hr));
    return text;
}

// Call Input once, then Page for each page, then Finish once. In JSON mode Input leaves the root
// object and the "pages" array open, Page adds elements to it and Finish closes both. Text is
// printed as it comes, whereas JSON is collected and reaches the output only in Finish. The
// options are held by reference and must outlive the printer.
class CDumpPrinter {
public:
    CDumpPrinter(const SDumpOptions& options, FILE* out) : m_options(options), m_out(out) {}

    void Input(const CAnalyserGraph& graph, const std::string& input, const std::string& error) {
        const SDemuxStatistics demux = graph.DemuxStatistics();
        if (m_options.json) {
            m_json.BeginObject();
            m_json.Key("input");
            m_json.BeginObject();
            m_json.Key("path");
            m_json.String(input);
            m_json.Key("format");
            m_json.String(graph.IsTransportStream() ? "transport stream" : "section file");
            m_json.Key("bytes");
            m_json.Number(static_cast<long long>(graph.InputSize()));
            if (graph.IsTransportStream()) {
                m_json.Key("packet_size");
                m_json.Number(demux.packetSize);
            }
            if (!error.empty()) {
                m_json.Key("error");
                m_json.String(error);
            }
            m_json.EndObject();
            m_json.Key("pages");
            m_json.BeginArray();
            return;
        }
        if (graph.IsTransportStream())
            std::fprintf(m_out, "Input: %s (transport stream, %u-byte packets, %llu bytes)\n",
                         DisplayName(input).c_str(), demux.packetSize,
                         static_cast<unsigned long long>(graph.InputSize()));
        else
            std::fprintf(m_out, "Input: %s (section file, %llu bytes)\n", DisplayName(input).c_str(),
                         static_cast<unsigned long long>(graph.InputSize()));
    }

    void Page(size_t index, const PropertyFramePage& page, HWND hDlg) {
        HWND hSelecting = SelectingList(hDlg);
        if (m_options.json) {
            m_json.BeginObject();
            m_json.Key("index");
            m_json.Number(static_cast<long long>(index + 1));
            m_json.Key("title");
            m_json.String(page.title);
            m_json.Key("clsid");
            m_json.String(GuidToString(page.clsid));
            m_json.Key("dialog");
            m_json.Number(GetDialogTemplateId(hDlg));
            // The full state is written before any row is clicked, because the clicks change the
            // page. The details below leave out the selecting list, whose rows are already here.
            WritePageState(m_json, hDlg, nullptr);
            m_json.Key("details");
            // The array is written even when it stays empty, so each page object has the same
            // keys.
            m_json.BeginArray();
            if (m_options.details && hSelecting != nullptr) {
                ForEachSelection(hSelecting, [&](int row) {
                    m_json.BeginObject();
                    m_json.Key("list");
                    m_json.Number(GetDlgCtrlID(hSelecting));
                    m_json.Key("row");
                    m_json.Number(row);
                    WritePageState(m_json, hDlg, hSelecting);
                    m_json.EndObject();
                });
            }
            m_json.EndArray();
            m_json.EndObject();
            return;
        }
        const SDialogLayout layout = LayOutDialog(hDlg);
        std::fprintf(m_out, "\nPage %zu: %s\n", index + 1, PrintableText(page.title).c_str());
        PrintPageText(m_out, layout, nullptr, "  ");
        if (m_options.details && hSelecting != nullptr) {
            ForEachSelection(hSelecting, [&](int row) {
                std::fprintf(m_out, "\n  Row %d of list %d selected:\n", row, GetDlgCtrlID(hSelecting));
                PrintPageText(m_out, layout, hSelecting, "    ");
            });
        }
    }

    // The message about no pages belongs to the text form; in JSON the empty "pages" array says
    // the same.
    void Finish(size_t pagesShown) {
        if (m_options.json) {
            m_json.EndArray();
            m_json.EndObject();
            std::fputs(m_json.Text().c_str(), m_out);
        } else if (pagesShown == 0) {
            std::fprintf(m_out, "\nNo page of the filter could be shown.\n");
        }
    }

private:
    const SDumpOptions& m_options;
    FILE* m_out;
    CJsonWriter m_json;
};

}  // namespace

// Returns 0 on success, 2 for a page number past the last page and 1 for other failures.
// Everything up to the creation of the printer writes to err only, so these early returns leave
// out untouched.
int RunDump(const std::string& input, const SDumpOptions& options, FILE* out, FILE* err,
            IPropertyPageCreator* pCreator) {
    const CInterruptScope interrupts;
    CAnalyserGraph graph;
    std::string error;
    bool ran = false;
    // A true result with ran still false does not stop the dump: the pages are printed with what
    // was gathered, and the error is reported at the end.
    if (!OpenAndRun(graph, input, {options.duration, options.packets}, err, ran, error)) return 1;

    // The pages come from the module through COM, as the filter names them.
    CComPageCreator modulePages;
    // Must be set before pCreator is replaced on the next line. It stays null when the caller
    // supplies a creator, and then the HRESULT alone explains a missing page.
    const CComPageCreator* pModulePages = pCreator == nullptr ? &modulePages : nullptr;
    if (pCreator == nullptr) pCreator = &modulePages;
    CPropertyFrame frame(pCreator);
    const HRESULT hr = frame.Open(graph.Filter(), "Kestrival PSIP/SI Filter Properties");
    if (FAILED(hr)) {
        std::fprintf(err, "kestrival: the filter's pages cannot be opened: %s\n", HexResult(hr).c_str());
        return 1;
    }
    const std::string noPages = NoPagesError(frame, pModulePages);
    if (!noPages.empty()) {
        std::fprintf(err, "kestrival: %s\n", noPages.c_str());
        return 1;
    }
    // Page numbers start at 1, and 0 selects all pages. Page 3 becomes index 2, which a filter
    // with two pages rejects.
    if (options.page > 0) {
        const auto index = static_cast<size_t>(options.page - 1);
        if (index >= frame.PageCount()) {
            std::fprintf(err, "kestrival: the filter has no page %d (it names %zu)\n", options.page, frame.PageCount());
            return 2;
        }
        // A page asked for by number must exist, so its absence is an error here; the loop below
        // passes over it in a full dump.
        if (frame.Pages()[index].pPage == nullptr) {
            const std::string why = pModulePages != nullptr ? pModulePages->ErrorFor(frame.Pages()[index].clsid) : "";
            std::fprintf(err, "kestrival: page %d %s is not available: %s\n", options.page,
                         GuidToString(frame.Pages()[index].clsid).c_str(),
                         why.empty() ? HexResult(frame.Pages()[index].createResult).c_str() : why.c_str());
            return 1;
        }
    }

    CDumpPrinter printer(options, out);
    printer.Input(graph, input, error);
    size_t shown = 0;
    bool failed = false;
    for (size_t i = 0; i < frame.PageCount(); ++i) {
        if (options.page > 0 && i + 1 != static_cast<size_t>(options.page)) continue;
        const PropertyFramePage& page = frame.Pages()[i];
        if (page.pPage == nullptr) continue;  // a page this build does not have
        // ShowPage comes first, since the dialog is then fetched as that of the active page.
        const HRESULT shownResult = frame.ShowPage(i);
        HWND hDlg = frame.ActivePageDialog();
        if (FAILED(shownResult) || hDlg == nullptr) {
            std::fprintf(err, "kestrival: page %zu (%s) cannot be shown: %s\n", i + 1,
                         PrintableText(page.title).c_str(), HexResult(shownResult).c_str());
            // With a page number given, only one iteration gets this far, so the assignment cannot
            // erase an earlier failure. In a full dump the page is reported and skipped, and the
            // exit code does not change.
            failed = options.page > 0;
            continue;
        }
        printer.Page(i, page, hDlg);
        ++shown;
    }
    printer.Finish(shown);
    // The frame is closed only after the last page has been read, because the printer works on its
    // live windows.
    frame.Close();
    // An incomplete run is reported after its pages and decides the exit code, even if they were
    // all shown.
    if (!ran) {
        std::fprintf(err, "kestrival: %s\n", error.c_str());
        return 1;
    }
    return failed ? 1 : 0;
}
