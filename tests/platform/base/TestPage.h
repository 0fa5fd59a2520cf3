/*
 * Gives the tests a page whose behaviour can be read from outside. Each callback appends its name
 * to m_calls, and the dialog procedure fills two lists and a text field when the dialog opens. A
 * click on the button reads the number field and either stores the value or shows a message box.
 * LoadTestModule must run before a page is used, since the title and dialog come from the module's
 * resources.
 */
#pragma once
// A small page on the page base, over a small dialog of its own: what the page and control
// tests drive.

#include <string>
#include <vector>

#include "platform/base/DialogResources.h"
#include "platform/base/PropertyPage.h"
#include "platform/base/WindowFunctions.h"
#include "tests/platform/base/TestPageResources.h"
#include "tests/support/ControlSupport.h"

namespace test_page {

// Loads the test resources and makes them the module's. On Windows the test program
// carries them (TestPage.rc, written from the same tables).
inline void LoadTestModule() {
#ifdef _WIN32
    // A null name gives the running program itself, which holds the resources.
    SetModuleInstance(GetModuleHandleA(nullptr));
#else
    SetModuleInstance(LoadModuleResources(&kResources));
#endif
}

class CTestPage : public CBasePropertyPage {
public:
    explicit CTestPage(int dialogId = kDialogId, int* pDestroyed = nullptr)
        : CBasePropertyPage("test page", nullptr, dialogId, kTitleId), m_pDestroyed(pDestroyed) {}
    // Counts through a pointer to the test's own variable, which must outlive the page.
    ~CTestPage() override {
        if (m_pDestroyed != nullptr) ++*m_pDestroyed;
    }

    // Ignores both arguments and returns the page without taking a reference; that is left to the
    // caller.
    static CUnknown* CreateInstance(LPUNKNOWN, HRESULT*) { return new CTestPage(); }

    HRESULT OnConnect(IUnknown* pUnknown) override {
        m_calls.push_back("OnConnect");
        // Kept for comparing only, without a reference of its own.
        m_pObject = pUnknown;
        return S_OK;
    }
    HRESULT OnDisconnect() override {
        m_calls.push_back("OnDisconnect");
        m_pObject = nullptr;
        return S_OK;
    }
    HRESULT OnActivate() override {
        m_calls.push_back("OnActivate");
        return S_OK;
    }
    HRESULT OnDeactivate() override {
        // Notes whether the window still exists at this moment, which shows that the page is told
        // before its dialog is destroyed.
        m_calls.push_back(std::string("OnDeactivate") + (IsWindow(m_hDlg) ? " (dialog open)" : ""));
        return S_OK;
    }
    HRESULT OnApplyChanges() override {
        m_calls.push_back("OnApplyChanges");
        return S_OK;
    }

    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        switch (uMsg) {
            case WM_INITDIALOG:
                m_calls.push_back("WM_INITDIALOG");
                // Stored from the message itself, as the call that creates the dialog has not
                // returned yet.
                m_hDlg = hwnd;
                // Columns are set up before the rows go in, since each row fills both of them.
                SetUpList(GetDlgItem(hwnd, kMultiList));
                SetUpList(GetDlgItem(hwnd, kSingleList));
                FillList(GetDlgItem(hwnd, kMultiList));
                FillList(GetDlgItem(hwnd, kSingleList));
                SetDlgItemTextA(hwnd, kValue, "ready");
                return TRUE;
            case WM_DESTROY:
                m_calls.push_back("WM_DESTROY");
                return TRUE;
            case WM_NOTIFY: {
                const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
                if (header->code == LVN_ITEMCHANGED) ++m_itemChanges;
                return TRUE;
            }
            case WM_COMMAND:
                // The low word names the control and the high word what happened to it, so other
                // notifications from the button are passed over.
                if (LOWORD(wParam) == kButton && HIWORD(wParam) == BN_CLICKED) {
                    BOOL translated = FALSE;
                    // Read as signed, so "-5" gives -5. The flag tells a typed 0 from text that is
                    // no number, as both return 0.
                    const int value = static_cast<int>(GetDlgItemInt(hwnd, kDigitsEdit, &translated, TRUE));
                    if (!translated) {
                        m_answer = MessageBoxA(hwnd, "Type a number", "Test Page", MB_OK | MB_ICONEXCLAMATION);
                    } else {
                        m_values.push_back(value);
                        SetDlgItemTextA(hwnd, kButton, "Stop");
                    }
                }
                return TRUE;
            default:
                return FALSE;
        }
    }

    void MarkDirty() { SetDirty(); }
    // The base's handle; m_hDlg is the copy the page took in WM_INITDIALOG.
    HWND Dialog() const { return m_hwnd; }

    // Two columns, set up as the pages do: rows out, old columns out, style, columns in.
    static void SetUpList(HWND hList) {
        SendMessageA(hList, LVM_DELETEALLITEMS, 0, 0);
        // Deletes column 0 twice, because the second column moves to 0 once the first is gone. On
        // a list without columns the message just fails.
        for (int i = 0; i < 2; ++i) SendMessageA(hList, LVM_DELETECOLUMN, 0, 0);
        const LRESULT style = SendMessageA(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        // A zero mask makes the control replace all its extended styles, so the current ones are
        // read first and kept in the value.
        SendMessageA(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style | 0x863);
        const char* titles[2] = {"Name", "Value"};
        for (int i = 0; i < 2; ++i) {
            LVCOLUMNA column{};
            // The control reads only the fields named in the mask.
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            column.fmt = LVCFMT_LEFT;
            column.cx = 100;
            column.pszText = const_cast<LPSTR>(titles[i]);
            column.iSubItem = i;
            SendMessageA(hList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        }
    }

    // Adds three rows; the last, with i = 2, reads "row 2" and "102".
    static void FillList(HWND hList) {
        for (int i = 0; i < 3; ++i) {
            std::string name = "row " + std::to_string(i);
            std::string value = std::to_string(100 + i);
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = name.data();
            // The control returns where it put the row. The second column is set at that index,
            // which need not be i if the list sorts.
            const int index = static_cast<int>(SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
            item.iSubItem = 1;
            item.pszText = value.data();
            SendMessageA(hList, LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        }
    }

    std::vector<std::string> m_calls;
    std::vector<int> m_values;
    // Not cleared when the dialog closes, so it can name a window that is gone.
    HWND m_hDlg = nullptr;
    IUnknown* m_pObject = nullptr;
    int m_itemChanges = 0;
    int m_answer = 0;

private:
    // May be null, when the test does not count destructions.
    int* m_pDestroyed;
};

}  // namespace test_page
