/*
 * Provides a small set of the Win32 window functions over a process-wide table from handles to
 * shared window objects. The calls look a handle up, hold a reference while they work, and read or
 * change the object or pass a message straight to its WindowProc on the calling thread; there is
 * no queue. RegisterWindow gives a window its handle and links it to its parent, and
 * DestroyWindowTree undoes both. The table's mutex is not recursive and is not held while a
 * WindowProc runs, so a handler may call these functions in turn.
 */
#include "platform/runtime/Window.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/base/WindowFunctions.h"

namespace {

// The table shares ownership: an entry keeps its window alive until DestroyWindowTree erases it.
struct WindowTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<CWindow>> windows;
    // Counting up from a nonzero value keeps null free to mean no window, and a destroyed window's
    // handle is not given out again: 0x10010, 0x10014 and so on.
    uintptr_t nextHandle = 0x10010;
};

WindowTable& Table() {
    // Built on first use, so that a window registered during static initialisation finds it ready.
    static WindowTable table;
    return table;
}

HWND ToHandle(uintptr_t value) { return reinterpret_cast<HWND>(value); }
uintptr_t FromHandle(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

// Copies text into a caller's buffer of cch characters: at most cch - 1 and a zero.
int CopyText(const std::string& text, LPSTR buffer, int cch) {
    // The test comes before the subtraction because a cch of 0 would make cch - 1 a huge size_t.
    // "Hello" with cch 4 gives "Hel" and 3.
    if (buffer == nullptr || cch <= 0) return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(cch - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

CWindow::CWindow(std::string className, DWORD style, DWORD exStyle, int id, std::string text)
    : m_className(std::move(className)), m_style(style), m_exStyle(exStyle), m_id(id), m_text(std::move(text)) {}

CWindow::~CWindow() = default;

LRESULT CWindow::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_SETTEXT:
            SetText(lParam != 0 ? std::string(reinterpret_cast<LPCSTR>(lParam)) : std::string());
            return TRUE;
        case WM_GETTEXT:
            return CopyText(m_text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(m_text.size());
        default:
            return 0;
    }
}

LONG_PTR CWindow::GetLong(int index) const {
    switch (index) {
        case GWLP_ID:
            return m_id;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(m_style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(m_exStyle);
        case GWLP_USERDATA:
            return m_userData;
        default: {
            // The result of GetDialogLong is not looked at, so an index it leaves untouched reads
            // as 0.
            LONG_PTR value = 0;
            GetDialogLong(index, &value);
            return value;
        }
    }
}

LONG_PTR CWindow::SetLong(int index, LONG_PTR value) {
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_ID:
            old = m_id;
            m_id = static_cast<int>(value);
            return old;
        case GWL_STYLE:
            old = static_cast<LONG_PTR>(m_style);
            m_style = static_cast<DWORD>(value);
            return old;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(m_exStyle);
            m_exStyle = static_cast<DWORD>(value);
            return old;
        case GWLP_USERDATA:
            old = m_userData;
            m_userData = value;
            return old;
        default:
            SetDialogLong(index, value, &old);
            return old;
    }
}

LRESULT CWindow::CommandToParent(WORD code) {
    if (m_parent == nullptr) return 0;
    // The low word holds the id and the high word the code: id 1001 with code 1 gives 0x103E9.
    return SendMessageA(m_parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), code),
                        reinterpret_cast<LPARAM>(m_hwnd));
}

LRESULT CWindow::NotifyParent(NMHDR* pHeader) {
    if (m_parent == nullptr) return 0;
    pHeader->hwndFrom = m_hwnd;
    pHeader->idFrom = static_cast<UINT_PTR>(m_id);
    return SendMessageA(m_parent, WM_NOTIFY, static_cast<WPARAM>(m_id), reinterpret_cast<LPARAM>(pHeader));
}

HWND RegisterWindow(const std::shared_ptr<CWindow>& window, HWND parent, HWND owner) {
    std::shared_ptr<CWindow> parentWindow;
    if (parent != nullptr) {
        // Looked up before the mutex is taken, as FindWindowObject locks the same one. A parent
        // being destroyed is refused because its child list may already have been copied, which
        // would leave the new child behind.
        parentWindow = FindWindowObject(parent);
        if (parentWindow == nullptr || parentWindow->IsDestroying()) return nullptr;
    }
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const uintptr_t value = table.nextHandle;
    table.nextHandle += 4;
    window->m_hwnd = ToHandle(value);
    // A window has a parent or an owner, not both: a given parent wins, and the owner is stored as
    // passed, without a lookup.
    window->m_parent = parentWindow != nullptr ? parent : nullptr;
    window->m_owner = parentWindow == nullptr ? owner : nullptr;
    table.windows.emplace(value, window);
    // Appending keeps the children in creation order, which GetDlgItem and GetWindow go by.
    if (parentWindow != nullptr) parentWindow->m_children.push_back(window->m_hwnd);
    return window->m_hwnd;
}

std::shared_ptr<CWindow> FindWindowObject(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.windows.find(FromHandle(hwnd));
    // The reference is copied under the lock, so the window cannot be freed between the search and
    // the return.
    return it != table.windows.end() ? it->second : nullptr;
}

BOOL DestroyWindowTree(HWND hwnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hwnd);
    // The flag stops a handler that destroys its own window from starting the work again; that
    // inner call gets FALSE.
    if (window == nullptr || window->m_destroying) return FALSE;
    window->m_destroying = true;
    window->m_style &= ~WS_VISIBLE;
    // The window hears WM_DESTROY before its children go and WM_NCDESTROY after. Its entry stays
    // in the table until the end, so handlers can still use its handle.
    window->WindowProc(WM_DESTROY, 0, 0);
    // Children in creation order; the list is copied, as their messages may change it.
    const std::vector<HWND> children = window->m_children;
    for (HWND child : children) DestroyWindowTree(child);
    window->WindowProc(WM_NCDESTROY, 0, 0);

    // Found before the lock is taken, for the same reason as in RegisterWindow. A parent that is
    // being destroyed too is still in the table, and its list is edited here while its own loop
    // runs over the copy.
    std::shared_ptr<CWindow> parent = FindWindowObject(window->m_parent);
    WindowTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (parent != nullptr) {
        auto& siblings = parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    // Drops the table's reference only. The local window was declared before the lock, so if it
    // holds the last reference the object is freed after the mutex is released.
    table.windows.erase(FromHandle(hwnd));
    return TRUE;
}

bool IsWindowClass(const std::string& className, const char* name) {
    if (name == nullptr || className.size() != std::strlen(name)) return false;
    for (size_t i = 0; i < className.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(className[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

namespace {

// Parses a GetDlgItemInt text; false when it is not one number in range.
bool ParseDialogInt(const std::string& text, bool bSigned, long long* pValue) {
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    // A sign counts only for a signed read, so "-5" fails as unsigned.
    if (bSigned && pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const size_t digitsStart = pos;
    long long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        // Checked after each digit, so value is at most 4294967296 before the next step, and ten
        // times that still fits a long long.
        if (value > static_cast<long long>(UINT_MAX) + 1) return false;
        ++pos;
    }
    if (pos == digitsStart) return false;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos != text.size()) return false;
    if (negative) value = -value;
    // Signed takes "-2147483648" but not "2147483648"; unsigned takes up to "4294967295".
    if (bSigned ? (value < INT_MIN || value > INT_MAX) : (value > static_cast<long long>(UINT_MAX))) return false;
    *pValue = value;
    return true;
}

}  // namespace

extern "C" {

LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The reference keeps the window alive until its message returns.
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr) return 0;
    return window->WindowProc(uMsg, wParam, lParam);
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    std::shared_ptr<CWindow> dialog = FindWindowObject(hDlg);
    if (dialog == nullptr) return nullptr;
    // Searches direct children only; with a repeated id the first created wins.
    for (HWND child : dialog->Children()) {
        std::shared_ptr<CWindow> control = FindWindowObject(child);
        if (control != nullptr && control->Id() == nIDDlgItem) return child;
    }
    return nullptr;
}

LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    return control != nullptr ? SendMessageA(control, uMsg, wParam, lParam) : 0;
}

int GetDlgCtrlID(HWND hWnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    return window != nullptr ? window->Id() : 0;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    // Tested separately because the 0 that SendMessageA gives for a missing window looks like a
    // handler's own 0. The handler's result is not passed on.
    if (!IsWindow(hWnd)) return FALSE;
    SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString));
    return TRUE;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    // Leaves an empty string for a missing window or a handler that writes nothing.
    if (lpString != nullptr && nMaxCount > 0) lpString[0] = '\0';
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthA(HWND hWnd) { return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
    return SetWindowTextA(GetDlgItem(hDlg, nIDDlgItem), lpString);
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
    HWND control = GetDlgItem(hDlg, nIDDlgItem);
    if (control == nullptr) {
        if (lpString != nullptr && cchMax > 0) lpString[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, lpString, cchMax));
}

UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    // A return of 0 can be the number 0 or a failure; lpTranslated tells them apart.
    if (lpTranslated != nullptr) *lpTranslated = FALSE;
    std::shared_ptr<CWindow> control = FindWindowObject(GetDlgItem(hDlg, nIDDlgItem));
    if (control == nullptr) return 0;
    long long value = 0;
    if (!ParseDialogInt(control->Text(), bSigned != FALSE, &value)) return 0;
    if (lpTranslated != nullptr) *lpTranslated = TRUE;
    // A negative number travels as its two's complement: "-1" returns 4294967295, which the caller
    // casts back to int.
    return static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    const std::string text =
        bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(static_cast<unsigned>(uValue));
    return SetDlgItemTextA(hDlg, nIDDlgItem, text.c_str());
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr) return FALSE;
    // The result is the state before the call, and TRUE means it was disabled.
    const BOOL wasDisabled = window->IsEnabled() ? FALSE : TRUE;
    window->SetStyle(bEnable ? (window->Style() & ~WS_DISABLED) : (window->Style() | WS_DISABLED));
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    return window != nullptr && window->IsEnabled() ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr) return FALSE;
    const BOOL wasVisible = window->IsVisible() ? TRUE : FALSE;
    window->SetStyle(nCmdShow == SW_HIDE ? (window->Style() & ~WS_VISIBLE) : (window->Style() | WS_VISIBLE));
    return wasVisible;
}

// Visible when the window and every parent above it are.
BOOL IsWindowVisible(HWND hWnd) {
    for (std::shared_ptr<CWindow> window = FindWindowObject(hWnd); window != nullptr;
         window = FindWindowObject(window->ParentHandle())) {
        if (!window->IsVisible()) return FALSE;
    }
    // An unknown handle skips the loop and would count as visible without this test.
    return hWnd != nullptr && IsWindow(hWnd) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hWnd) { return FindWindowObject(hWnd) != nullptr ? TRUE : FALSE; }

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr) return FALSE;
    window->SetRect(RECT{x, y, x + nWidth, y + nHeight});
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr || lpRect == nullptr) return FALSE;
    const RECT& rc = window->Rect();
    *lpRect = RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top};
    return TRUE;
}

// In the coordinates of the top-level window's origin.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr || lpRect == nullptr) return FALSE;
    RECT rc = window->Rect();
    // Rectangles are relative to the parent, so each level's origin is added, the top one's
    // included: left 5 in a panel at 10 in a window at 100 gives 115.
    for (std::shared_ptr<CWindow> parent = FindWindowObject(window->ParentHandle()); parent != nullptr;
         parent = FindWindowObject(parent->ParentHandle())) {
        rc.left += parent->Rect().left;
        rc.right += parent->Rect().left;
        rc.top += parent->Rect().top;
        rc.bottom += parent->Rect().top;
    }
    *lpRect = rc;
    return TRUE;
}

// There is no painting here; the result only says whether the window exists.
BOOL InvalidateRect(HWND hWnd, LPCRECT, BOOL) { return IsWindow(hWnd); }

HWND GetParent(HWND hWnd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr) return nullptr;
    // A top-level window has no parent, so its owner, if any, is given.
    return window->ParentHandle() != nullptr ? window->ParentHandle() : window->OwnerHandle();
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    if (window == nullptr) return nullptr;
    switch (uCmd) {
        case GW_CHILD:
            return window->Children().empty() ? nullptr : window->Children().front();
        case GW_OWNER:
            return window->OwnerHandle();
        case GW_HWNDNEXT: {
            std::shared_ptr<CWindow> parent = FindWindowObject(window->ParentHandle());
            if (parent == nullptr) return nullptr;
            const auto& siblings = parent->Children();
            auto it = std::find(siblings.begin(), siblings.end(), hWnd);
            // ++it runs only when the window was found. Of children A, B and C, B gives C and C
            // gives null.
            if (it == siblings.end() || ++it == siblings.end()) return nullptr;
            return *it;
        }
        default:
            return nullptr;
    }
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    return window != nullptr ? window->GetLong(nIndex) : 0;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    std::shared_ptr<CWindow> window = FindWindowObject(hWnd);
    // As with the read above, 0 means either a missing window or a previous value of 0.
    return window != nullptr ? window->SetLong(nIndex, dwNewLong) : 0;
}

BOOL DestroyWindow(HWND hWnd) { return DestroyWindowTree(hWnd); }

}  // extern "C"
