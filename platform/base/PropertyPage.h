#pragma once
// Property pages: the page and page-site interfaces, and the base that a page derives from.
//
// A property frame creates a page, gives it a site (SetPageSite), the objects it shows
// (SetObjects), asks for its title and size (GetPageInfo), and shows one page at a time
// (Activate, Deactivate). A page class derives from CBasePropertyPage and overrides the
// On... operations; the base creates the page's dialog from the module's template and hands
// every message of the dialog to OnReceiveMessage.

#include "platform/base/DialogResources.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"
#include "platform/base/WindowTypes.h"

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

inline constexpr IID IID_IPropertyPage = MakeGuid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IPropertyPageSite = MakeGuid("{B196B28C-BAB4-101A-B69C-00AA00341D07}");

// What a page tells its site through OnStatusChange.
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

// pszTitle, pszDocString and pszHelpFile are CoTaskMemAlloc'd (or null); the receiver frees
// them.
struct PROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle;
    SIZE size;  // pixels
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};

struct IPropertyPageSite : public IUnknown {
    STDMETHOD(OnStatusChange)(DWORD dwFlags) = 0;
    STDMETHOD(GetLocaleID)(LCID* pLocaleID) = 0;
    STDMETHOD(GetPageContainer)(IUnknown** ppUnk) = 0;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) = 0;
};

struct IPropertyPage : public IUnknown {
    STDMETHOD(SetPageSite)(IPropertyPageSite* pPageSite) = 0;
    STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) = 0;
    STDMETHOD(Deactivate)() = 0;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* pPageInfo) = 0;
    STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) = 0;
    STDMETHOD(Show)(UINT nCmdShow) = 0;
    STDMETHOD(Move)(LPCRECT pRect) = 0;
    STDMETHOD(IsPageDirty)() = 0;
    STDMETHOD(Apply)() = 0;
    STDMETHOD(Help)(LPCOLESTR pszHelpDir) = 0;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) = 0;
};

// The page size that GetPageInfo reports when the dialog's size cannot be found.

#endif  // _WIN32

inline constexpr LONG kDefaultPageWidth = 340;
inline constexpr LONG kDefaultPageHeight = 150;

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    // pName names the object for debugging (may be null), pUnk is the outer unknown,
    // dialogId the page's dialog template and titleId the string that is its title.
    CBasePropertyPage(const char* pName, LPUNKNOWN pUnk, int dialogId, int titleId);
    // Releases the site and destroys a dialog that is still open.
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The operations a page overrides; each base version does nothing and succeeds.
    // OnConnect receives the one object of SetObjects, OnDisconnect runs when it is cleared.
    virtual HRESULT OnConnect(IUnknown* pUnknown);
    virtual HRESULT OnDisconnect();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnApplyChanges();
    // Every message of the dialog, from WM_INITDIALOG on. FALSE lets the default dialog
    // handling run; the base returns FALSE.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // IPropertyPage.
    // A site when none is held, or null to drop the held one; E_UNEXPECTED otherwise.
    STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
    // Creates the dialog as a child of hWndParent (WM_INITDIALOG reaches OnReceiveMessage),
    // calls OnActivate, moves the dialog into *pRect and shows it. E_POINTER without pRect,
    // E_UNEXPECTED without an object or while a dialog exists, E_OUTOFMEMORY when the
    // dialog cannot be created.
    STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    // Calls OnDeactivate and destroys the dialog; E_UNEXPECTED without a dialog.
    STDMETHODIMP Deactivate() override;
    // The title from the string table and the dialog's size in pixels (the default size when
    // the template cannot be found).
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    // One object: OnConnect with it (E_POINTER when it is null). None: OnDisconnect. More
    // than one: E_UNEXPECTED.
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    // SW_SHOW, SW_SHOWNORMAL or SW_HIDE.
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    // S_OK when dirty, S_FALSE otherwise.
    STDMETHODIMP IsPageDirty() override;
    // OnApplyChanges when the page is dirty; the page is clean again when that succeeds.
    // E_UNEXPECTED without an object or a site.
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG* pMsg) override;

protected:
    // Marks the page dirty and tells the site.
    void SetDirty();

    HWND m_hwnd = nullptr;  // the dialog, from Activate until Deactivate
    HWND m_Dlg = nullptr;   // the dialog as WM_INITDIALOG gave it
    IPropertyPageSite* m_pPageSite = nullptr;
    BOOL m_bDirty = FALSE;
    int m_TitleId;
    int m_DialogId;
    BOOL m_bObjectSet = FALSE;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    SIZE GetDialogSize() const;
};
