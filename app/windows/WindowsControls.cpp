/*
 * Reads controls back by sending window messages to live handles, and finds which dialog resource
 * a window was built from. The control kind comes from the window class, and the rows are read
 * cell by cell over the columns found first. A simulated click changes the list's selection, then
 * notifies the parent. For the template search, the dialog's child ids and client size are
 * gathered first, then compared in an enumeration callback with each parsed resource until one
 * fits. Text goes through one conversion helper, except for class names and the host window's
 * caption.
 */
#include "app/windows/WindowsControls.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Converts twice, first only to learn the size, then into the string. As the length is explicit,
// no terminator is counted or written; zero or a negative length gives an empty string.
std::string Utf8(const wchar_t* wide, int length) {
    if (length <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

std::string ClassName(HWND hwnd) {
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// The cell text of a row and column; grows its buffer until the text fits.
std::string CellText(HWND hList, int row, int column) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const auto length = static_cast<size_t>(SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                                             reinterpret_cast<LPARAM>(&item)));
        // A text that fills the buffer may have been cut, so it is read again into one four times
        // larger: 255 characters in a buffer of 256 lead to a retry with 1024. At 1048576
        // characters the growth stops and what was received is returned as it is, with the length
        // capped to the buffer.
        if (length + 1 < buffer.size() || buffer.size() >= (1u << 20))
            return Utf8(buffer.data(), static_cast<int>(std::min(length, buffer.size() - 1)));
        buffer.resize(buffer.size() * 4);
    }
}

// The template's item ids and size in dialog units: DIALOGEX or DIALOG.
struct STemplate {
    // In template order, each cut to 16 bits and sign-extended, the same form in which
    // GetDialogTemplateId collects the window's ids.
    std::vector<int> ids;
    short cx = 0, cy = 0;
};

// Steps over a variable field of a template: a zero word is an absent value (2 bytes), 0xFFFF
// announces an ordinal in the next word (4 bytes), and anything else is UTF-16 text up to and
// including its terminator.
const BYTE* SkipSzOrOrd(const BYTE* p) {
    const WORD first = *reinterpret_cast<const WORD*>(p);
    if (first == 0x0000) return p + 2;
    if (first == 0xFFFF) return p + 4;
    auto* w = reinterpret_cast<const WCHAR*>(p);
    while (*w != 0) ++w;
    return reinterpret_cast<const BYTE*>(w + 1);
}

// Rounds up the offset from the template's start, not the address itself: offset 18 becomes 20,
// and 20 stays 20.
const BYTE* AlignDword(const BYTE* p, const BYTE* base) {
    const auto offset = static_cast<size_t>(p - base);
    return base + ((offset + 3) & ~static_cast<size_t>(3));
}

bool ParseTemplate(const BYTE* base, DWORD size, STemplate& out) {
    if (size < 26) return false;
    // The extended form has 0xFFFF in its second word. It orders its header differently, 26 bytes
    // against 18, so each form needs its own offsets.
    const bool extended = reinterpret_cast<const WORD*>(base)[1] == 0xFFFF;
    const BYTE* p = base;
    DWORD style = 0;
    WORD count = 0;
    if (extended) {
        std::memcpy(&style, p + 12, 4);
        std::memcpy(&count, p + 16, 2);
        std::memcpy(&out.cx, p + 22, 2);
        std::memcpy(&out.cy, p + 24, 2);
        p += 26;
    } else {
        std::memcpy(&style, p, 4);
        std::memcpy(&count, p + 8, 2);
        std::memcpy(&out.cx, p + 14, 2);
        std::memcpy(&out.cy, p + 16, 2);
        p += 18;
    }
    p = SkipSzOrOrd(p);  // menu
    p = SkipSzOrOrd(p);  // class
    p = SkipSzOrOrd(p);  // title
    if ((style & DS_SETFONT) != 0) {
        // With DS_SETFONT the font follows the title: the point size alone in the plain form, but
        // also weight, italic and character set in the extended one, before the typeface name.
        p += extended ? 6 : 2;
        p = SkipSzOrOrd(p);
    }
    for (WORD i = 0; i < count; ++i) {
        // Each item starts on a DWORD boundary, while the strings and creation data before it can
        // end on any word.
        p = AlignDword(p, base);
        if (static_cast<DWORD>(p - base) + 24 > size) return false;
        if (extended) {
            DWORD id = 0;
            std::memcpy(&id, p + 20, 4);
            // An id of 0xFFFFFFFF, as static controls often have, becomes -1 here and so equals
            // the -1 taken from the window.
            out.ids.push_back(static_cast<short>(id & 0xFFFF));
            p += 24;
        } else {
            WORD id = 0;
            std::memcpy(&id, p + 16, 2);
            out.ids.push_back(static_cast<short>(id));
            p += 18;
        }
        p = SkipSzOrOrd(p);  // class
        p = SkipSzOrOrd(p);  // title
        WORD extra = 0;
        std::memcpy(&extra, p, 2);
        p += 2 + extra;
    }
    return true;
}

// Carries the dialog's measurements into the enumeration and the matching id out; found stays 0
// when nothing fits.
struct SFindTemplate {
    HWND hDlg;
    std::vector<int> childIds;
    SIZE client;
    int found = 0;
};

BOOL CALLBACK OnDialogResource(HMODULE module, LPCSTR, LPSTR name, LONG_PTR param) {
    auto& find = *reinterpret_cast<SFindTemplate*>(param);
    // Only integer names can be returned as an id, so resources named by a string are passed over.
    if (!IS_INTRESOURCE(name)) return TRUE;
    HRSRC resource = FindResourceA(module, name, MAKEINTRESOURCEA(5));  // RT_DIALOG
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    STemplate parsed;
    if (bytes == nullptr || !ParseTemplate(bytes, SizeofResource(module, resource), parsed)) return TRUE;
    // The template's ids must be the first of the window's, in order; children added after
    // creation do no harm. Ids 1, 2 match a window with 1, 2, 900, but ids 1, 2, 3 do not match
    // one with 1, 2.
    if (parsed.ids.size() > find.childIds.size() ||
        !std::equal(parsed.ids.begin(), parsed.ids.end(), find.childIds.begin()))
        return TRUE;
    RECT size{0, 0, parsed.cx, parsed.cy};
    // Template sizes are in dialog units, which depend on the dialog's font, so the dialog itself
    // converts them to pixels before the comparison.
    MapDialogRect(find.hDlg, &size);
    if (size.right != find.client.cx || size.bottom != find.client.cy) return TRUE;
    find.found = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    // Ends the enumeration, so the first match wins.
    return FALSE;
}

}  // namespace

ControlKind GetControlKind(HWND hwnd) {
    const std::string name = ClassName(hwnd);
    if (lstrcmpiA(name.c_str(), WC_STATICA) == 0) return ControlKind::Static;
    if (lstrcmpiA(name.c_str(), WC_EDITA) == 0) return ControlKind::Edit;
    if (lstrcmpiA(name.c_str(), WC_LISTVIEWA) == 0) return ControlKind::ListView;
    if (lstrcmpiA(name.c_str(), WC_BUTTONA) == 0) {
        // The button class also covers check boxes and radio buttons; only the type bits tell them
        // apart, and types not named here end as Other.
        const auto type = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & BS_TYPEMASK;
        if (type == BS_GROUPBOX) return ControlKind::GroupBox;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return ControlKind::PushButton;
    }
    return ControlKind::Other;
}

std::string GetControlText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The length asked for beforehand may exceed the real text, so the count actually copied
    // decides what is converted.
    const int got = GetWindowTextW(hwnd, text.data(), length + 1);
    return Utf8(text.data(), got);
}

std::vector<HWND> GetChildWindows(HWND hwnd) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

std::vector<ListViewColumnInfo> GetListViewColumns(HWND hList) {
    std::vector<ListViewColumnInfo> columns;
    // Asks for columns by rising index until the list view refuses one, so a list without columns
    // gives an empty result.
    for (int index = 0;; ++index) {
        wchar_t text[512] = L"";
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = static_cast<int>(std::size(text));
        if (!SendMessageW(hList, LVM_GETCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column))) break;
        text[std::size(text) - 1] = L'\0';
        columns.push_back({Utf8(text, lstrlenW(text)), column.cx, column.fmt & LVCFMT_JUSTIFYMASK});
    }
    return columns;
}

std::vector<std::vector<std::string>> GetListViewRows(HWND hList) {
    std::vector<std::vector<std::string>> rows;
    // At least one column is read, so that a list without columns still yields its items' own
    // text.
    const auto columns = static_cast<int>(std::max<size_t>(GetListViewColumns(hList).size(), 1));
    const auto count = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        rows.emplace_back();
        for (int column = 0; column < columns; ++column) rows.back().push_back(CellText(hList, row, column));
    }
    return rows;
}

// Returns FALSE without touching anything when the window is no list view or is disabled. A row
// out of range counts as a click on empty space: all rows lose their selection and the parent gets
// NM_CLICK with item -1.
BOOL ClickListRow(HWND hList, int row, int column, UINT) {
    if (GetControlKind(hList) != ControlKind::ListView || !IsWindowEnabled(hList)) return FALSE;
    const auto count = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = 0;
    for (int other = 0; other < count; ++other)
        if (other != row) SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(other), reinterpret_cast<LPARAM>(&state));
    const bool hit = row >= 0 && row < count;
    if (hit) {
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = hList;
    click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hList));
    click.hdr.code = NM_CLICK;
    click.iItem = hit ? row : -1;
    click.iSubItem = column;
    RECT rect{};
    // LVM_GETITEMRECT takes the wanted part of the item in the left field, then overwrites the
    // rectangle with the result.
    rect.left = LVIR_BOUNDS;
    if (hit && SendMessageA(hList, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)))
        click.ptAction = POINT{rect.left + 2, (rect.top + rect.bottom) / 2};
    // Sent, not posted: the parent has handled the click by the time this returns.
    SendMessageA(GetParent(hList), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    return TRUE;
}

// Returns 0 when the window is not of the system's dialog class or when no template fits.
int GetDialogTemplateId(HWND hDlg) {
    char name[16] = "";
    if (GetClassNameA(hDlg, name, sizeof name) == 0 || std::strcmp(name, "#32770") != 0) return 0;
    SFindTemplate find{hDlg, {}, {}};
    for (HWND child : GetChildWindows(hDlg)) find.childIds.push_back(static_cast<short>(GetDlgCtrlID(child)));
    RECT client{};
    GetClientRect(hDlg, &client);
    find.client = SIZE{client.right, client.bottom};
    const auto module = reinterpret_cast<HMODULE>(GetWindowLongPtrA(hDlg, GWLP_HINSTANCE));
    EnumResourceNamesA(module, MAKEINTRESOURCEA(5), OnDialogResource, reinterpret_cast<LONG_PTR>(&find));
    return find.found;
}

namespace {

LRESULT CALLBACK FrameWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

HWND CreateHostWindow(const std::string& caption, int width, int height) {
    // The class is registered once, on the first call; if that fails, the zero is kept and every
    // later call returns null too.
    static const ATOM frameClass = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = FrameWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = "KestrivalHostWindow";
        return RegisterClassA(&windowClass);
    }();
    if (frameClass == 0) return nullptr;
    RECT rect{0, 0, width, height};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    // Width and height are meant for the client area; the rectangle grows by the caption and
    // borders, so its left and top can become negative and the window's size is taken as
    // differences.
    AdjustWindowRect(&rect, style, FALSE);
    // Not shown: the program reads the pages, no one looks at them.
    return CreateWindowExA(WS_EX_CONTROLPARENT, "KestrivalHostWindow", caption.c_str(), style, CW_USEDEFAULT,
                           CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}
