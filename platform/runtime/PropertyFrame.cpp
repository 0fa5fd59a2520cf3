#include "platform/runtime/PropertyFrame.h"

#include <algorithm>

#include "platform/base/ComRuntime.h"
#include "platform/base/PropertyPageList.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Dialog.h"

namespace {

// Space between the frame's edge and the pages.
constexpr LONG kFrameMargin = 6;
// The US English locale that the sites report.
constexpr LCID kFrameLocale = 0x0409;

// Each UTF-16 unit gives one byte: 0x00E9 stays as byte E9, while 0x0416 has no 8-bit form and
// becomes '?'. A null title gives an empty string.
std::string NarrowTitle(LPCOLESTR title) {
    std::string text;
    if (title == nullptr) return text;
    for (; *title != 0; ++title) text.push_back(*title < 0x100 ? static_cast<char>(*title) : '?');
    return text;
}

}  // namespace

// Each page's site: answers the locale and collects the status the page reports.
class CPropertyFrame::CPageSite : public CUnknown, public IPropertyPageSite {
public:
    CPageSite() : CUnknown("property page site", nullptr) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_IPropertyPageSite)
            return GetInterface(static_cast<IPropertyPageSite*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP OnStatusChange(DWORD dwFlags) override {
        m_flags |= dwFlags;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        if (pLocaleID == nullptr) return E_POINTER;
        *pLocaleID = kFrameLocale;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override {
        if (ppUnk != nullptr) *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    DWORD Flags() const { return m_flags; }

private:
    DWORD m_flags = 0;
};

void CPageCreationRegistry::Register(REFCLSID clsid, PageCreateFunction create) {
    for (Entry& entry : m_entries) {
        if (entry.clsid == clsid) {
            entry.create = create;
            return;
        }
    }
    m_entries.push_back({clsid, create});
}

bool CPageCreationRegistry::IsRegistered(REFCLSID clsid) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.clsid == clsid; });
}

HRESULT CPageCreationRegistry::CreatePage(REFCLSID clsid, IPropertyPage** ppPage) {
    if (ppPage == nullptr) return E_POINTER;
    *ppPage = nullptr;
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.clsid == clsid; });
    // An entry whose function is null is treated like an unknown CLSID.
    if (it == m_entries.end() || it->create == nullptr) return REGDB_E_CLASSNOTREG;
    HRESULT hr = S_OK;
    CUnknown* pObject = it->create(nullptr, &hr);
    if (pObject == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // The object has no references yet, so it is deleted directly and not released.
        delete pObject;
        return hr;
    }
    // The object starts without references; the query gives it its first one.
    hr = pObject->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(ppPage));
    if (FAILED(hr) || *ppPage == nullptr) {
        *ppPage = nullptr;
        delete pObject;
        return E_NOINTERFACE;
    }
    return S_OK;
}

CPropertyFrame::CPropertyFrame(IPropertyPageCreator* pCreator) : m_pCreator(pCreator) {}

CPropertyFrame::~CPropertyFrame() { Close(); }

HRESULT CPropertyFrame::Open(IUnknown* pObject, const std::string& caption) {
    if (pObject == nullptr) return E_POINTER;
    if (IsOpen()) return E_UNEXPECTED;
    ISpecifyPropertyPages* pSpecify = nullptr;
    HRESULT hr = pObject->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify));
    if (FAILED(hr) || pSpecify == nullptr) return E_NOINTERFACE;
    CAUUID pages{0, nullptr};
    hr = pSpecify->GetPages(&pages);
    pSpecify->Release();
    if (FAILED(hr)) {
        // The array is freed on failure too; pages starts with a null pointer, which CoTaskMemFree
        // accepts.
        CoTaskMemFree(pages.pElems);
        return hr;
    }

    // Both start at the default and grow to the largest page, so one rectangle serves every page.
    LONG width = kDefaultPageWidth;
    LONG height = kDefaultPageHeight;
    for (ULONG i = 0; i < pages.cElems && pages.pElems != nullptr; ++i) {
        PropertyFramePage page;
        page.clsid = pages.pElems[i];
        page.createResult =
            m_pCreator != nullptr ? m_pCreator->CreatePage(page.clsid, &page.pPage) : REGDB_E_CLASSNOTREG;
        CPageSite* pSite = nullptr;
        if (SUCCEEDED(page.createResult) && page.pPage != nullptr) {
            pSite = new CPageSite();
            // The frame's own reference is taken before the page sees the site, so the page's
            // AddRef and Release pairs cannot destroy it. Close drops it.
            pSite->NonDelegatingAddRef();
            page.pPage->SetPageSite(pSite);
            IUnknown* objects[1] = {pObject};
            page.setObjectsResult = page.pPage->SetObjects(1, objects);
            PROPPAGEINFO info{};
            page.pageInfoResult = page.pPage->GetPageInfo(&info);
            if (SUCCEEDED(page.pageInfoResult)) {
                page.title = NarrowTitle(info.pszTitle);
                page.size = info.size;
                width = std::max(width, info.size.cx);
                height = std::max(height, info.size.cy);
            }
            // Freed whether or not GetPageInfo succeeded: info starts zeroed, so strings that were
            // not filled in are null.
            CoTaskMemFree(info.pszTitle);
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
        } else {
            page.pPage = nullptr;
            // A success code without a page becomes E_FAIL, so a null pPage always goes with a
            // failing createResult.
            if (SUCCEEDED(page.createResult)) page.createResult = E_FAIL;
        }
        m_pages.push_back(page);
        // A null site is stored for a page that could not be made, which keeps both lists the same
        // length.
        m_sites.push_back(pSite);
    }
    CoTaskMemFree(pages.pElems);

    // With a margin of 6, a 300 by 200 page area gives the rectangle (6, 6, 306, 206) and a window
    // of 312 by 212.
    m_pageRect = RECT{kFrameMargin, kFrameMargin, kFrameMargin + width, kFrameMargin + height};
    m_hwnd = CreateHostWindow(caption, static_cast<int>(width + 2 * kFrameMargin),
                              static_cast<int>(height + 2 * kFrameMargin));
    // Stays S_OK when there is no page to show; a failing activation is recorded here and does not
    // make Open fail.
    m_activateResult = S_OK;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].pPage != nullptr) {
            m_activateResult = ShowPage(i);
            break;
        }
    }
    return S_OK;
}

HRESULT CPropertyFrame::ShowPage(size_t index) {
    if (!IsOpen() || index >= m_pages.size()) return E_INVALIDARG;
    IPropertyPage* pPage = m_pages[index].pPage;
    if (pPage == nullptr) return E_FAIL;
    // The old page goes before the new one comes, and the index is cleared in between, so a failed
    // Activate leaves no page marked as shown. Asking for the page already shown deactivates and
    // activates it again.
    if (m_active >= 0) {
        m_pages[static_cast<size_t>(m_active)].pPage->Deactivate();
        m_active = -1;
    }
    const HRESULT hr = pPage->Activate(m_hwnd, &m_pageRect, FALSE);
    if (SUCCEEDED(hr)) m_active = static_cast<int>(index);
    return hr;
}

HWND CPropertyFrame::ActivePageDialog() const {
    if (m_active < 0) return nullptr;
    // The page's dialog is recognised as the first child of the frame window that has a dialog
    // template id; other children are passed over.
    for (HWND child = GetWindow(m_hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDialogTemplateId(child) != 0) return child;
    }
    return nullptr;
}

DWORD CPropertyFrame::PageStatus(size_t index) const {
    return index < m_sites.size() && m_sites[index] != nullptr ? m_sites[index]->Flags() : 0;
}

HRESULT CPropertyFrame::Apply() {
    HRESULT result = S_OK;
    for (PropertyFramePage& page : m_pages) {
        if (page.pPage == nullptr) continue;
        const HRESULT hr = page.pPage->Apply();
        // A failing page does not keep the later ones from being applied; only the first error is
        // kept.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// Can be called again: after the first call the lists are empty and the window is null, so nothing
// is done twice.
void CPropertyFrame::Close() {
    if (m_active >= 0) {
        m_pages[static_cast<size_t>(m_active)].pPage->Deactivate();
        m_active = -1;
    }
    for (size_t i = 0; i < m_pages.size(); ++i) {
        IPropertyPage* pPage = m_pages[i].pPage;
        if (pPage != nullptr) {
            // Object and site are taken away before the release, because the page may live on if
            // someone else holds a reference to it.
            pPage->SetObjects(0, nullptr);
            pPage->SetPageSite(nullptr);
            pPage->Release();
        }
        if (m_sites[i] != nullptr) m_sites[i]->NonDelegatingRelease();
    }
    m_pages.clear();
    m_sites.clear();
    // The window goes last, since destroying it also destroys its child windows, among them any
    // dialog a page still had there.
    if (m_hwnd != nullptr) {
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
}
