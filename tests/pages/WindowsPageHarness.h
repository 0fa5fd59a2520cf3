#pragma once
// Windows: the page tests' section filter and one page of it shown in a small frame of the
// test's own, over the system's dialogs and common controls (real windows under Wine's null
// graphics driver). The page's controls are read back through their window messages
// (tests/support/WindowsControls.h).

#include <gtest/gtest.h>

#include "platform/base/SystemHeaders.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/SectionFilter.h"
#include "pages/PageResources.h"
#include "platform/base/DialogResources.h"
#include "platform/base/PropertyPage.h"
#include "tests/support/WindowsControls.h"

// ---- A property frame of the test's own -----------------------------------------------

struct PropertyFramePage {
    CLSID clsid{};
    IPropertyPage* pPage = nullptr;  // null for the pages that the test does not make
    std::string title;
    // Taken from the page's own GetPageInfo and used later as its rectangle; stays 0 by 0 for a
    // page that was not made.
    SIZE size{};
};

// A creation function, as a module's factory templates name them.
typedef CUnknown* (*PageCreateFunction)(LPUNKNOWN pUnkOuter, HRESULT* phr);

namespace page_test {

// The site a frame gives its pages; it has nothing to tell them.
class CPageSite final : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IPropertyPageSite ? static_cast<IPropertyPageSite*>(this) : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        if (pLocaleID == nullptr) return E_POINTER;
        *pLocaleID = GetUserDefaultLCID();
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
};

// The pages the object names, of which the test makes one; a hidden top-level window
// holds the shown page's dialog.
class CPropertyFrame {
public:
    // Stores the object without AddRef; the caller keeps it alive until Close or the destructor
    // has run.
    CPropertyFrame(IBaseFilter* pObject, REFCLSID clsid, PageCreateFunction create)
        : m_pObject(pObject), m_clsid(clsid), m_create(create) {}
    ~CPropertyFrame() { Close(); }
    // A copy would release the same pages twice, and the pages hold the address of this frame's
    // own site.
    CPropertyFrame(const CPropertyFrame&) = delete;
    CPropertyFrame& operator=(const CPropertyFrame&) = delete;

    // Builds the page list from the identifiers the object names, and refuses a second call until
    // Close. A failure of MakePage is kept in hr and returned at the end, so the list is still
    // complete and the identifier array is still freed.
    HRESULT Open() {
        if (m_hwnd != nullptr) return E_UNEXPECTED;
        ISpecifyPropertyPages* pSpecify = nullptr;
        HRESULT hr = m_pObject->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify));
        if (FAILED(hr)) return hr;
        CAUUID clsids{};
        hr = pSpecify->GetPages(&clsids);
        pSpecify->Release();
        if (FAILED(hr)) return hr;
        // No WS_VISIBLE, so the window stays hidden; the system's static class spares the frame a
        // window class of its own.
        m_hwnd = CreateWindowExA(0, WC_STATICA, "Properties", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        for (ULONG i = 0; i < clsids.cElems; ++i) {
            PropertyFramePage page;
            page.clsid = clsids.pElems[i];
            if (page.clsid == m_clsid) hr = MakePage(page);
            // Stored even when MakePage failed halfway: the entry carries the page reference, and
            // Close releases it from there.
            m_pages.push_back(page);
        }
        // The array that GetPages allocated belongs to the caller.
        CoTaskMemFree(clsids.pElems);
        if (m_hwnd == nullptr) return HRESULT_FROM_WIN32(GetLastError());
        return hr;
    }

    const std::vector<PropertyFramePage>& Pages() const { return m_pages; }
    size_t PageCount() const { return m_pages.size(); }
    int ActivePage() const { return m_active; }

    // Takes down the old page before activating the new one, so the frame has at most one child
    // dialog, which ActivePageDialog depends on. An index equal to the page count, or one whose
    // page was not made, gives E_INVALIDARG and leaves the shown page alone.
    HRESULT ShowPage(size_t index) {
        if (index >= m_pages.size() || m_pages[index].pPage == nullptr) return E_INVALIDARG;
        if (m_active >= 0) m_pages[static_cast<size_t>(m_active)].pPage->Deactivate();
        // Reset before Activate, so a failed activation leaves no page marked as shown.
        m_active = -1;
        RECT rc{0, 0, m_pages[index].size.cx, m_pages[index].size.cy};
        const HRESULT hr = m_pages[index].pPage->Activate(m_hwnd, &rc, FALSE);
        if (SUCCEEDED(hr)) m_active = static_cast<int>(index);
        return hr;
    }

    // The shown page's dialog: the frame's one child window.
    HWND ActivePageDialog() const { return m_active >= 0 ? GetWindow(m_hwnd, GW_CHILD) : nullptr; }

    // Undoes Open and ShowPage in reverse: the dialog goes while its parent window still exists,
    // then each page drops the object and the site before its release. All state is reset, so a
    // second call does nothing and Open may follow.
    void Close() {
        if (m_active >= 0) m_pages[static_cast<size_t>(m_active)].pPage->Deactivate();
        m_active = -1;
        for (PropertyFramePage& page : m_pages) {
            if (page.pPage == nullptr) continue;
            page.pPage->SetObjects(0, nullptr);
            page.pPage->SetPageSite(nullptr);
            page.pPage->Release();
        }
        m_pages.clear();
        if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }

private:
    HRESULT MakePage(PropertyFramePage& page) {
        HRESULT hr = S_OK;
        CUnknown* pUnknown = m_create(nullptr, &hr);
        // With no object to ask, the creation function's own failure code is passed on if it set
        // one.
        if (pUnknown == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // This query supplies the reference that the entry owns and Close releases.
        hr = pUnknown->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page.pPage));
        if (FAILED(hr)) return hr;
        page.pPage->SetPageSite(&m_site);
        IUnknown* pObject = m_pObject;
        hr = page.pPage->SetObjects(1, &pObject);
        if (FAILED(hr)) return hr;
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        hr = page.pPage->GetPageInfo(&info);
        if (FAILED(hr)) return hr;
        // The length includes the terminating null: a title of three ANSI characters gives 4, so
        // the string is sized to 4 for the conversion and cut back to 3. An empty title gives 1
        // and a failed conversion 0; both leave the title empty.
        const int length = WideCharToMultiByte(CP_ACP, 0, info.pszTitle, -1, nullptr, 0, nullptr, nullptr);
        if (length > 1) {
            page.title.resize(static_cast<size_t>(length));
            WideCharToMultiByte(CP_ACP, 0, info.pszTitle, -1, page.title.data(), length, nullptr, nullptr);
            page.title.resize(static_cast<size_t>(length - 1));
        }
        page.size = info.size;
        // The page allocated these strings for the caller; CoTaskMemFree accepts null for those it
        // left out.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        return S_OK;
    }

    IBaseFilter* m_pObject;
    CLSID m_clsid;
    PageCreateFunction m_create;
    CPageSite m_site;
    HWND m_hwnd = nullptr;
    std::vector<PropertyFramePage> m_pages;
    // Index into m_pages, or -1 while no page is shown.
    int m_active = -1;
};

// The module's page resources, which the test program carries (Morvanel.res.o): the
// instance that their dialogs are made from, with the list view's class registered.
inline HINSTANCE LoadPageResources() {
    // A dialog whose template names an unregistered window class normally fails to be created, so
    // this has to run before a page with a list view is activated.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return GetModuleHandleA(nullptr);
}

class CPageHarness {
public:
    CPageHarness() {
        // The test program carries the module's resources (Morvanel.res.o) itself.
        SetModuleInstance(GetModuleHandleA(nullptr));
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CSectionFilter::CreateInstance(nullptr, &hr);
        pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter));
        ClearMessageBoxes();
    }
    // The frame goes first because its pages still refer to the filter; left to member
    // destruction, it would close only after the release below.
    ~CPageHarness() {
        m_frame.reset();
        if (m_pFilter != nullptr) m_pFilter->Release();
    }
    CPageHarness(const CPageHarness&) = delete;
    CPageHarness& operator=(const CPageHarness&) = delete;

    // The downcast holds because the constructor obtained this pointer from a CSectionFilter.
    CSectionFilter* Filter() const { return static_cast<CSectionFilter*>(m_pFilter); }
    IBaseFilter* FilterInterface() const { return m_pFilter; }

    // Passes the whole vector as one section straight to the input pin, with no connected upstream
    // filter or media sample.
    HRESULT Feed(const std::vector<uint8_t>& section) {
        return Filter()->GetInputPin()->ProcessSection(section.data(), static_cast<LONG>(section.size()));
    }

    void Show(REFCLSID clsid, PageCreateFunction create, const std::function<void()>& beforeShowing = {}) {
        m_frame = std::make_unique<CPropertyFrame>(m_pFilter, clsid, create);
        ASSERT_EQ(m_frame->Open(), S_OK);
        if (beforeShowing) beforeShowing();
        for (size_t i = 0; i < m_frame->PageCount(); ++i) {
            if (m_frame->Pages()[i].clsid == clsid) {
                m_index = i;
                ASSERT_EQ(m_frame->ShowPage(i), S_OK);
                return;
            }
        }
        FAIL() << "the filter does not name the page";
    }
    void Reshow() {
        m_frame->Close();
        ASSERT_EQ(m_frame->Open(), S_OK);
        ASSERT_EQ(m_frame->ShowPage(m_index), S_OK);
    }

    HWND Dialog() const { return m_frame->ActivePageDialog(); }
    HWND Control(int id) const { return GetDlgItem(Dialog(), id); }
    std::string Text(int id) const { return GetControlText(Control(id)); }
    std::vector<std::vector<std::string>> Rows(int listId) const { return GetListViewRows(Control(listId)); }
    std::vector<std::string> Columns(int listId) const {
        std::vector<std::string> titles;
        for (const auto& column : GetListViewColumns(Control(listId))) titles.push_back(column.text);
        return titles;
    }
    void Click(int listId, int row) { ClickListRow(Control(listId), row); }
    CPropertyFrame& Frame() { return *m_frame; }

private:
    IBaseFilter* m_pFilter = nullptr;
    std::unique_ptr<CPropertyFrame> m_frame;
    size_t m_index = 0;
};

}  // namespace page_test
