#pragma once
// Windows: the tests' read-back of real controls through their window messages, with the
// names of the runtime's read-back functions (platform/runtime/Controls.h, Dialog.h) that
// the tests use on other systems. Texts are read through the wide messages and given as
// UTF-8, whatever the ANSI code page.

#include "platform/base/SystemHeaders.h"

#include <string>
#include <vector>

struct ListViewColumnInfo {
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
};

inline std::string Utf8Text(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

inline std::string GetControlText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    return Utf8Text(text.data(), GetWindowTextW(hwnd, text.data(), length + 1));
}

inline std::vector<ListViewColumnInfo> GetListViewColumns(HWND hList) {
    std::vector<ListViewColumnInfo> columns;
    const HWND hHeader = reinterpret_cast<HWND>(SendMessageA(hList, LVM_GETHEADER, 0, 0));
    const int count = hHeader != nullptr ? static_cast<int>(SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 255;
        if (!SendMessageW(hList, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column))) break;
        columns.push_back({Utf8Text(text, lstrlenW(text)), column.cx, column.fmt & LVCFMT_JUSTIFYMASK});
    }
    return columns;
}

inline std::vector<std::vector<std::string>> GetListViewRows(HWND hList) {
    std::vector<std::vector<std::string>> rows;
    const size_t columns = GetListViewColumns(hList).size();
    const int count = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (size_t column = 0; column < columns; ++column) {
            wchar_t text[1024] = {};
            LVITEMW item{};
            item.iSubItem = static_cast<int>(column);
            item.pszText = text;
            item.cchTextMax = 1023;
            const auto length = SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            cells.push_back(Utf8Text(text, static_cast<int>(length)));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

inline std::vector<int> GetListViewSelectedRows(HWND hList) {
    std::vector<int> rows;
    for (int row = -1; (row = static_cast<int>(SendMessageA(hList, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                            LVNI_SELECTED))) >= 0;)
        rows.push_back(row);
    return rows;
}

inline DWORD GetListViewExtendedStyle(HWND hList) {
    return static_cast<DWORD>(SendMessageA(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}

// A key pressed on the list: the control moves its selection itself and notifies.
inline BOOL PressListKey(HWND hList, UINT virtualKey, UINT = 0) {
    if (!IsWindowEnabled(hList)) return FALSE;
    SendMessageA(hList, WM_KEYDOWN, virtualKey, 0);
    SendMessageA(hList, WM_KEYUP, virtualKey, 0);
    return TRUE;
}

// A click on a row (or below the rows, -1): what the control does for it, without a mouse
// (whose button-down handler waits for the mouse to move or be let go): the row becomes the
// only selected and focused one, or none is selected, then NM_CLICK goes to the parent.
inline BOOL ClickListRow(HWND hList, int row, int = 0, UINT = 0) {
    if (!IsWindowEnabled(hList)) return FALSE;
    const int count = static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0));
    const int hit = row >= 0 && row < count ? row : -1;
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = 0;
    for (int other : GetListViewSelectedRows(hList))
        if (other != hit) SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(other), reinterpret_cast<LPARAM>(&state));
    if (hit >= 0) {
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(hit), reinterpret_cast<LPARAM>(&state));
    }
    NMITEMACTIVATE nm{};
    nm.hdr.hwndFrom = hList;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hList));
    nm.hdr.code = NM_CLICK;
    nm.iItem = hit;
    SendMessageA(GetParent(hList), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    return TRUE;
}


// A visible top-level window without a frame whose client area starts at the screen's
// origin, so that a child's window rectangle reads as its place in the parent.
inline HWND CreateHostWindow(const std::string& caption, int width, int height) {
    static const ATOM hostClass = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = "KestrivalTestHostWindow";
        return RegisterClassA(&windowClass);
    }();
    if (hostClass == 0) return nullptr;
    return CreateWindowExA(WS_EX_CONTROLPARENT, "KestrivalTestHostWindow", caption.c_str(), WS_POPUP | WS_VISIBLE, 0,
                           0, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

namespace windows_controls_detail {

inline constexpr char kLimitProperty[] = "KestrivalColumnLimit";
inline constexpr char kProcedureProperty[] = "KestrivalListProcedure";

// The list's own procedure, except that it refuses a column once it has the limit's count.
inline LRESULT CALLBACK LimitedListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto procedure = reinterpret_cast<WNDPROC>(GetPropA(hwnd, kProcedureProperty));
    if (message == LVM_INSERTCOLUMNA || message == LVM_INSERTCOLUMNW) {
        const auto limit = reinterpret_cast<INT_PTR>(GetPropA(hwnd, kLimitProperty)) - 1;
        const HWND hHeader = reinterpret_cast<HWND>(CallWindowProcA(procedure, hwnd, LVM_GETHEADER, 0, 0));
        const auto count = hHeader != nullptr ? SendMessageA(hHeader, HDM_GETITEMCOUNT, 0, 0) : 0;
        if (limit >= 0 && count >= limit) return -1;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        RemovePropA(hwnd, kProcedureProperty);
        RemovePropA(hwnd, kLimitProperty);
    }
    return CallWindowProcA(procedure, hwnd, message, wParam, lParam);
}

}  // namespace windows_controls_detail

// From now on the list refuses to insert a column once it has `count` (negative: no
// limit), as a list view does that cannot allocate one.
inline void SetListViewColumnLimit(HWND hList, int count) {
    using namespace windows_controls_detail;
    // Stored plus one, so that a stored limit of zero columns is not an absent property.
    SetPropA(hList, kLimitProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(count < 0 ? 0 : count + 1)));
    if (GetPropA(hList, kProcedureProperty) == nullptr) {
        const LONG_PTR previous =
            SetWindowLongPtrA(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LimitedListProc));
        SetPropA(hList, kProcedureProperty, reinterpret_cast<HANDLE>(previous));
    }
}

// The dialog base units of a dialog in the font of pointSize points, as the system's dialog
// manager takes them from the font: the average width of the Latin letters and the height.
inline SIZE DialogBaseUnits(WORD pointSize, const char* face = "MS Sans Serif") {
    SIZE units{};
    const HDC hdc = GetDC(nullptr);
    const HFONT font = CreateFontA(-MulDiv(pointSize, GetDeviceCaps(hdc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE,
                                   FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    const HGDIOBJ previous = SelectObject(hdc, font);
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    TEXTMETRICA metrics{};
    if (GetTextExtentPoint32A(hdc, kLetters, 52, &extent) && GetTextMetricsA(hdc, &metrics))
        units = SIZE{(extent.cx / 26 + 1) / 2, metrics.tmHeight};
    SelectObject(hdc, previous);
    DeleteObject(font);
    ReleaseDC(nullptr, hdc);
    return units;
}

// ---- Driving, as a user -----------------------------------------------------------------

// A push button, clicked: the button sends BN_CLICKED to its dialog.
inline BOOL ClickButton(HWND hButton) {
    if (!IsWindowEnabled(hButton)) return FALSE;
    SendMessageA(hButton, BM_CLICK, 0, 0);
    return TRUE;
}

// Typing at the end of an edit box's text, one character at a time, as the keyboard sends
// it; FALSE when the box refused a character (an ES_NUMBER box refuses all but digits).
inline BOOL TypeText(HWND hEdit, const std::string& text) {
    if (!IsWindowEnabled(hEdit)) return FALSE;
    BOOL taken = TRUE;
    for (char c : text) {
        const int length = GetWindowTextLengthA(hEdit);
        SendMessageA(hEdit, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
        SendMessageA(hEdit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
        if (GetWindowTextLengthA(hEdit) == length && c != '\b') taken = FALSE;
    }
    return taken;
}

// ---- Message boxes ------------------------------------------------------------------------

// The message boxes shown on this thread since ClearMessageBoxes, each read when the system
// activates it and then answered, so that no box waits for a user.
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;  // MB_OK, MB_OKCANCEL, MB_YESNO or MB_YESNOCANCEL, as the box's buttons show
};

namespace windows_controls_detail {

struct MessageBoxState {
    HHOOK hook = nullptr;
    std::vector<MessageBoxRecord> boxes;
    int answer = IDOK;
};

inline MessageBoxState& MessageBoxes() {
    thread_local MessageBoxState state;
    return state;
}

inline LRESULT CALLBACK MessageBoxHook(int code, WPARAM wParam, LPARAM lParam) {
    MessageBoxState& state = MessageBoxes();
    if (code == HCBT_ACTIVATE) {
        const HWND hwnd = reinterpret_cast<HWND>(wParam);
        char className[16] = {};
        GetClassNameA(hwnd, className, sizeof className);
        // A message box: the system's dialog class with its text in the static 0xFFFF.
        if (std::string(className) == "#32770" && GetDlgItem(hwnd, 0xFFFF) != nullptr) {
            const bool yes = GetDlgItem(hwnd, IDYES) != nullptr;
            const bool cancel = GetDlgItem(hwnd, IDCANCEL) != nullptr;
            const UINT type = yes ? (cancel ? MB_YESNOCANCEL : MB_YESNO) : (cancel ? MB_OKCANCEL : MB_OK);
            state.boxes.push_back({GetWindow(hwnd, GW_OWNER), GetControlText(GetDlgItem(hwnd, 0xFFFF)),
                                   GetControlText(hwnd), type});
            // The answer if the box has it, else its first button.
            int answer = state.answer;
            if (GetDlgItem(hwnd, answer) == nullptr) answer = yes ? IDYES : IDOK;
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hwnd, answer)));
        }
    }
    return CallNextHookEx(state.hook, code, wParam, lParam);
}

}  // namespace windows_controls_detail

inline void ClearMessageBoxes() {
    using namespace windows_controls_detail;
    MessageBoxState& state = MessageBoxes();
    if (state.hook == nullptr) state.hook = SetWindowsHookExA(WH_CBT, &MessageBoxHook, nullptr, GetCurrentThreadId());
    state.boxes.clear();
}
inline std::vector<MessageBoxRecord> GetMessageBoxes() { return windows_controls_detail::MessageBoxes().boxes; }
// The button that the next message boxes answer with (IDOK when never set).
inline void SetMessageBoxAnswer(int answer) { windows_controls_detail::MessageBoxes().answer = answer; }
