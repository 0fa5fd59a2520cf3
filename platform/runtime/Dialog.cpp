/*
 * Builds dialogs out of registered resource tables and keeps a record of what they and the message
 * boxes were told. A module must first pass through LoadModuleResources, whose handle
 * CreateDialogParamA and LoadStringA turn back into its tables. CreateDialogParamA registers the
 * dialog, then its controls, and only then sends WM_INITDIALOG; from there each message enters
 * CDialogWindow::WindowProc, which records it if it is a command or notification before the dialog
 * procedure sees it. Modules, message boxes and the configured answer share one mutex-guarded
 * state, while received messages live in the dialog itself.
 */
#include "platform/runtime/Dialog.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/Window.h"

namespace {

// Rounded a * b / c, as the window system scales dialog units.
LONG MulDivRound(LONG a, LONG b, LONG c) {
    // The product is widened to 64 bits so it cannot overflow, and halves round away from zero: 7
    // * 6 / 4 is 10.5 and gives 11, -7 gives -11. The divisor must be positive.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<LONG>(product >= 0 ? (product + half) / c : -((-product + half) / c));
}

class CDialogWindow : public CWindow {
public:
    // WS_VISIBLE is held back so that the dialog stays hidden until WM_INITDIALOG has been
    // handled; CreateDialogParamA shows it afterwards.
    CDialogWindow(const DIALOG_TEMPLATE& dialogTemplate, DLGPROC dialogProc)
        : CWindow(WC_DIALOGA, dialogTemplate.style & ~WS_VISIBLE, 0, 0,
                  dialogTemplate.caption != nullptr ? dialogTemplate.caption : ""),
          m_templateId(dialogTemplate.id),
          m_baseUnits(DialogBaseUnits(dialogTemplate.pointSize)),
          m_dialogProc(dialogProc) {}

    // Scales the edges rather than the size, so controls that touch in dialog units still touch in
    // pixels. The width can therefore differ by a pixel: at 6 pixels per 4 units, x 1 and cx 1
    // give edges 2 and 3, although one unit alone rounds to 2.
    RECT ToPixels(short x, short y, short cx, short cy) const {
        RECT rc{x, y, x + cx, y + cy};
        rc.left = MulDivRound(rc.left, m_baseUnits.cx, 4);
        rc.right = MulDivRound(rc.right, m_baseUnits.cx, 4);
        rc.top = MulDivRound(rc.top, m_baseUnits.cy, 8);
        rc.bottom = MulDivRound(rc.bottom, m_baseUnits.cy, 8);
        return rc;
    }

    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // Recorded first, so the entry exists even when the procedure handles the message or
        // destroys the dialog.
        Record(uMsg, wParam, lParam);
        const INT_PTR handled = m_dialogProc != nullptr ? m_dialogProc(Handle(), uMsg, wParam, lParam) : FALSE;
        // The answer to WM_INITDIALOG is the procedure's own return value. For other messages a
        // non-zero return only means "handled", and the result comes from DWLP_MSGRESULT, which is
        // how a procedure refuses LVN_ITEMCHANGING.
        if (uMsg == WM_INITDIALOG) return handled;
        if (handled) return m_msgResult;
        return CWindow::WindowProc(uMsg, wParam, lParam);
    }

    int TemplateId() const { return m_templateId; }
    std::vector<DialogMessageRecord> m_messages;

protected:
    bool GetDialogLong(int index, LONG_PTR* pValue) const override {
        if (index == DWLP_MSGRESULT) *pValue = m_msgResult;
        else if (index == DWLP_DLGPROC) *pValue = reinterpret_cast<LONG_PTR>(m_dialogProc);
        else if (index == DWLP_USER) *pValue = m_user;
        else return false;
        return true;
    }

    bool SetDialogLong(int index, LONG_PTR value, LONG_PTR* pOld) override {
        // Fetches the old value and also rejects unknown indexes, so the last branch below can
        // only be DWLP_USER.
        if (!GetDialogLong(index, pOld)) return false;
        if (index == DWLP_MSGRESULT) m_msgResult = value;
        else if (index == DWLP_DLGPROC) m_dialogProc = reinterpret_cast<DLGPROC>(value);
        else m_user = value;
        return true;
    }

private:
    void Record(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        if (uMsg == WM_COMMAND) {
            // The low word holds the control id and the high word the code: 0x000103E9 is id 1001
            // with code 1.
            m_messages.push_back({uMsg, LOWORD(wParam), HIWORD(wParam), -1, 0, 0});
        } else if (uMsg == WM_NOTIFY && lParam != 0) {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
            DialogMessageRecord record{uMsg, static_cast<int>(header->idFrom), header->code, -1, 0, 0};
            // Only list views send the longer structure read below; reading it from another
            // control's plain NMHDR would run past its end. LVN_KEYDOWN is left out because its
            // structure carries a key, not a row.
            const bool fromList = IsWindowClass(GetControlClass(header->hwndFrom), WC_LISTVIEWA);
            if (fromList && header->code != LVN_KEYDOWN) {
                // NMLISTVIEW and NMITEMACTIVATE begin alike.
                const NMLISTVIEW* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
                record.item = nm->iItem;
                if (header->code == LVN_ITEMCHANGING || header->code == LVN_ITEMCHANGED) {
                    record.oldState = nm->uOldState;
                    record.newState = nm->uNewState;
                }
            }
            m_messages.push_back(record);
        }
    }

    int m_templateId;
    SIZE m_baseUnits;
    DLGPROC m_dialogProc;
    LONG_PTR m_msgResult = 0;
    LONG_PTR m_user = 0;
};

// The mutex guards every other field. A module's place in the vector determines its handle, so
// entries must not be removed or reordered.
struct HostState {
    std::mutex mutex;
    std::vector<const MODULE_RESOURCES*> modules;
    std::vector<MessageBoxRecord> messageBoxes;
    int messageBoxAnswer = IDOK;
};

HostState& Host() {
    static HostState state;
    return state;
}

// Null when the handle is unknown or belongs to a window that is not a dialog. The shared pointer
// keeps the dialog alive while the caller uses it.
std::shared_ptr<CDialogWindow> FindDialog(HWND hDlg) {
    return std::dynamic_pointer_cast<CDialogWindow>(FindWindowObject(hDlg));
}

// The answer a box of this type gives: the configured one when the box has that button.
int AnswerFor(UINT type, int answer) {
    // The mask drops icon and default-button flags: MB_YESNO with MB_ICONQUESTION and a configured
    // IDCANCEL still gives IDYES.
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return answer == IDOK || answer == IDCANCEL ? answer : IDOK;
        case MB_YESNOCANCEL:
            return answer == IDYES || answer == IDNO || answer == IDCANCEL ? answer : IDYES;
        case MB_YESNO:
            return answer == IDYES || answer == IDNO ? answer : IDYES;
        default:
            return IDOK;
    }
}

}  // namespace

HINSTANCE LoadModuleResources(const MODULE_RESOURCES* pResources) {
    if (pResources == nullptr) return nullptr;
    HostState& host = Host();
    std::lock_guard<std::mutex> lock(host.mutex);
    // Looks for the same table address first, so loading a module twice returns the same handle.
    // Only the pointer is kept, so the tables must outlive their use; the third module gets
    // 0x420000.
    size_t index = 0;
    while (index < host.modules.size() && host.modules[index] != pResources) ++index;
    if (index == host.modules.size()) host.modules.push_back(pResources);
    // Handles count from 0x400000 up in steps of 0x10000, as module bases do.
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000 + 0x10000 * index));
}

const MODULE_RESOURCES* GetModuleResources(HINSTANCE hInstance) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(hInstance);
    // The lower bound comes first because the unsigned subtraction would wrap. 0x410000 yields
    // index 1, while 0x410004 is no handle.
    if (value < 0x400000 || (value - 0x400000) % 0x10000 != 0) return nullptr;
    const size_t index = (value - 0x400000) / 0x10000;
    HostState& host = Host();
    std::lock_guard<std::mutex> lock(host.mutex);
    return index < host.modules.size() ? host.modules[index] : nullptr;
}

SIZE DialogBaseUnits(WORD pointSize) {
    // Size 0 counts as 8 points. A 10-point font gives 7.5 and 16.25, rounded to 8 by 16; the
    // minimum of 1 keeps tiny fonts from collapsing every rectangle.
    const LONG points = pointSize != 0 ? pointSize : 8;
    return SIZE{std::max<LONG>(1, MulDivRound(6, points, 8)), std::max<LONG>(1, MulDivRound(13, points, 8))};
}

HWND CreateHostWindow(const std::string& caption, int width, int height) {
    auto window = std::make_shared<CWindow>("KestrivalHostWindow", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, caption);
    window->SetRect(RECT{0, 0, width, height});
    return RegisterWindow(window, nullptr, nullptr);
}

int GetDialogTemplateId(HWND hDlg) {
    auto dialog = FindDialog(hDlg);
    return dialog != nullptr ? dialog->TemplateId() : 0;
}

std::vector<MessageBoxRecord> GetMessageBoxes() {
    HostState& host = Host();
    std::lock_guard<std::mutex> lock(host.mutex);
    // A copy made under the lock, so later boxes do not change what the caller holds.
    return host.messageBoxes;
}

void ClearMessageBoxes() {
    HostState& host = Host();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.messageBoxes.clear();
}

void SetMessageBoxAnswer(int answer) {
    HostState& host = Host();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.messageBoxAnswer = answer;
}

std::vector<DialogMessageRecord> GetDialogMessages(HWND hDlg) {
    auto dialog = FindDialog(hDlg);
    return dialog != nullptr ? dialog->m_messages : std::vector<DialogMessageRecord>();
}

void ClearDialogMessages(HWND hDlg) {
    auto dialog = FindDialog(hDlg);
    if (dialog != nullptr) dialog->m_messages.clear();
}

extern "C" {

HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
    const MODULE_RESOURCES* resources = GetModuleResources(hInstance);
    // Templates are found by number only; a name given as a string fails.
    if (resources == nullptr || lpTemplateName == nullptr || !IS_INTRESOURCE(lpTemplateName)) return nullptr;
    const DIALOG_TEMPLATE* dialogTemplate =
        FindDialogTemplate(*resources, static_cast<int>(reinterpret_cast<uintptr_t>(lpTemplateName)));
    if (dialogTemplate == nullptr) return nullptr;
    if (hWndParent != nullptr && !IsWindow(hWndParent)) return nullptr;

    auto dialog = std::make_shared<CDialogWindow>(*dialogTemplate, lpDialogFunc);
    dialog->SetRect(dialog->ToPixels(dialogTemplate->x, dialogTemplate->y, dialogTemplate->cx, dialogTemplate->cy));
    const bool child = (dialogTemplate->style & WS_CHILD) != 0;
    // A WS_CHILD dialog gets the window as its parent, any other dialog as its owner.
    HWND hDlg = RegisterWindow(dialog, child ? hWndParent : nullptr, child ? nullptr : hWndParent);
    if (hDlg == nullptr) return nullptr;

    HWND focus = nullptr;
    // Controls are registered in template order before WM_INITDIALOG, so the procedure can already
    // reach them. The first one with WS_TABSTOP is passed to it in wParam.
    for (size_t i = 0; i < dialogTemplate->controlCount; ++i) {
        const DIALOG_CONTROL& c = dialogTemplate->controls[i];
        auto control = MakeControlWindow(c.className != nullptr ? c.className : "", c.style, c.exStyle, c.id,
                                         c.text != nullptr ? c.text : "");
        control->SetRect(dialog->ToPixels(c.x, c.y, c.cx, c.cy));
        HWND hControl = RegisterWindow(control, hDlg, nullptr);
        if (focus == nullptr && (c.style & WS_TABSTOP) != 0) focus = hControl;
    }

    SendMessageA(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), dwInitParam);
    // The dialog procedure may have destroyed the dialog while it was initialised.
    if (!IsWindow(hDlg)) return nullptr;
    if (dialogTemplate->style & WS_VISIBLE) ShowWindow(hDlg, SW_SHOW);
    return hDlg;
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
    auto dialog = FindDialog(hDlg);
    if (dialog == nullptr || lpRect == nullptr) return FALSE;
    // ToPixels takes a position and a size, so the right and bottom edges are turned into extents
    // and added back there. Coordinates must fit in a short.
    const RECT rc = dialog->ToPixels(static_cast<short>(lpRect->left), static_cast<short>(lpRect->top),
                                     static_cast<short>(lpRect->right - lpRect->left),
                                     static_cast<short>(lpRect->bottom - lpRect->top));
    *lpRect = rc;
    return TRUE;
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (lpBuffer == nullptr || cchBufferMax <= 0) return 0;
    // Emptied up front, so a missing module or string leaves a valid empty text.
    lpBuffer[0] = '\0';
    const MODULE_RESOURCES* resources = GetModuleResources(hInstance);
    if (resources == nullptr) return 0;
    const char* text = FindStringResource(*resources, uID);
    if (text == nullptr) return 0;
    // One place is kept for the terminator: "Hello" into a buffer of 4 becomes "Hel" and returns
    // 3.
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(lpBuffer, text, n);
    lpBuffer[n] = '\0';
    return static_cast<int>(n);
}

// Shows nothing and never waits for a user: the call is stored and answered at once. Null text is
// stored as empty and a null caption as "Error".
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    HostState& host = Host();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.messageBoxes.push_back(
        {hWnd, lpText != nullptr ? lpText : "", lpCaption != nullptr ? lpCaption : "Error", uType});
    return AnswerFor(uType, host.messageBoxAnswer);
}

}  // extern "C"
