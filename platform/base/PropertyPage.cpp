#include "platform/base/PropertyPage.h"

#include <cstring>

#include "platform/base/ComRuntime.h"
#include "platform/base/WindowFunctions.h"

CBasePropertyPage::CBasePropertyPage(const char* pName, LPUNKNOWN pUnk, int dialogId, int titleId)
    : CUnknown(pName, pUnk), m_TitleId(titleId), m_DialogId(dialogId) {}

// The derived part of the page is already destroyed when this runs, so its overrides can no longer
// be called. OnDeactivate is not called for a dialog that is still open.
CBasePropertyPage::~CBasePropertyPage() {
    if (m_hwnd != nullptr) {
        // The dialog must not reach this object once it is gone.
        SetWindowLongPtrA(m_hwnd, DWLP_USER, 0);
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
    if (m_pPageSite != nullptr) {
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBasePropertyPage::OnConnect(IUnknown*) { return S_OK; }
HRESULT CBasePropertyPage::OnDisconnect() { return S_OK; }
HRESULT CBasePropertyPage::OnActivate() { return S_OK; }
HRESULT CBasePropertyPage::OnDeactivate() { return S_OK; }
HRESULT CBasePropertyPage::OnApplyChanges() { return S_OK; }
INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CBasePropertyPage* pPage = nullptr;
    if (uMsg == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        pPage = reinterpret_cast<CBasePropertyPage*>(lParam);
        // A dialog created only to be measured has no page behind it.
        if (pPage == nullptr) return TRUE;
        pPage->m_Dlg = hwnd;
    } else {
        pPage = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
        if (pPage == nullptr) return FALSE;
    }
    return pPage->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
    if (pPageSite != nullptr) {
        if (m_pPageSite != nullptr) return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
    } else {
        if (m_pPageSite == nullptr) return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

namespace {

// The pages' dialogs hold list views, whose window class the common controls library
// registers only when asked; a host need not have asked. Elsewhere the runtime has it.
void RegisterListViewClass() {
#ifdef _WIN32
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
#endif
}

// The parent of a dialog that is only measured. Windows refuses a child dialog without a
// parent (ERROR_TLW_WITH_WSCHILD), so there it is the desktop window.
HWND MeasuringParent() {
#ifdef _WIN32
    return GetDesktopWindow();
#else
    return nullptr;
#endif
}

// A page's dialog from the module's template. On Windows a Unicode dialog, so that its
// controls hold every character whatever the ANSI code page (an edit control made through
// the ANSI functions keeps its text in that code page).
HWND CreatePageDialog(int dialogId, HWND hWndParent, DLGPROC procedure, LPARAM param) {
#ifdef _WIN32
    return CreateDialogParamW(GetModuleInstance(), MAKEINTRESOURCEW(static_cast<WORD>(dialogId)), hWndParent,
                              procedure, param);
#else
    return CreateDialogParamA(GetModuleInstance(), MAKEINTRESOURCEA(static_cast<WORD>(dialogId)), hWndParent,
                              procedure, param);
#endif
}

}  // namespace

STDMETHODIMP CBasePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL) {
    if (pRect == nullptr) return E_POINTER;
    if (!m_bObjectSet) return E_UNEXPECTED;
    if (m_hwnd != nullptr) return E_UNEXPECTED;
    RegisterListViewClass();
    m_hwnd = CreatePageDialog(m_DialogId, hWndParent, &CBasePropertyPage::DialogProc, reinterpret_cast<LPARAM>(this));
    if (m_hwnd == nullptr) return E_OUTOFMEMORY;
    OnActivate();
    Move(pRect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    OnDeactivate();
    HWND hwnd = m_hwnd;
    m_hwnd = nullptr;
    DestroyWindow(hwnd);
    m_Dlg = nullptr;
    return S_OK;
}

SIZE CBasePropertyPage::GetDialogSize() const {
    SIZE size{kDefaultPageWidth, kDefaultPageHeight};
    // Created without a page behind it, so that no page code runs; measured and dropped.
    RegisterListViewClass();
    HWND hwnd = CreatePageDialog(m_DialogId, MeasuringParent(), &CBasePropertyPage::DialogProc, 0);
    if (hwnd == nullptr) return size;
    RECT rc{};
    if (GetWindowRect(hwnd, &rc)) {
        size.cx = rc.right - rc.left;
        size.cy = rc.bottom - rc.top;
    }
    DestroyWindow(hwnd);
    return size;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
    if (pPageInfo == nullptr) return E_POINTER;
#ifdef _WIN32
    // The string table holds UTF-16, as the title is given.
    WCHAR title[256] = {};
    const int length = LoadStringW(GetModuleInstance(), static_cast<UINT>(m_TitleId), title, 256);
#else
    char title[256] = {};
    const int length = LoadStringA(GetModuleInstance(), static_cast<UINT>(m_TitleId), title, sizeof title);
#endif
    LPOLESTR pTitle =
        static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(OLECHAR) * (static_cast<size_t>(length > 0 ? length : 0) + 1)));
    if (pTitle == nullptr) return E_OUTOFMEMORY;
#ifdef _WIN32
    for (int i = 0; i < length; ++i) pTitle[i] = title[i];
#else
    // The titles are ASCII texts; each byte becomes the character of the same value.
    for (int i = 0; i < length; ++i) pTitle[i] = static_cast<OLECHAR>(static_cast<unsigned char>(title[i]));
#endif
    pTitle[length > 0 ? length : 0] = 0;

    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = pTitle;
    pPageInfo->size = GetDialogSize();
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
    if (cObjects == 1) {
        if (ppUnk == nullptr || *ppUnk == nullptr) return E_POINTER;
        // A page that refuses the object stays without one: it cannot be activated.
        const HRESULT hr = OnConnect(*ppUnk);
        m_bObjectSet = SUCCEEDED(hr) ? TRUE : FALSE;
        return hr;
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow) {
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    if (nCmdShow != static_cast<UINT>(SW_SHOW) && nCmdShow != static_cast<UINT>(SW_SHOWNORMAL) &&
        nCmdShow != static_cast<UINT>(SW_HIDE)) {
        return E_INVALIDARG;
    }
    ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect) {
    if (pRect == nullptr) return E_POINTER;
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP CBasePropertyPage::Apply() {
    if (!m_bObjectSet) return E_UNEXPECTED;
    if (m_pPageSite == nullptr) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr)) m_bDirty = FALSE;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

void CBasePropertyPage::SetDirty() {
    // Set before the site is told, so that a site which calls IsPageDirty from within
    // OnStatusChange already gets S_OK. Without a site the change is still recorded.
    m_bDirty = TRUE;
    if (m_pPageSite != nullptr) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
