#pragma once
// The host's property frame: the pages of an object, created from the CLSIDs that the
// object's ISpecifyPropertyPages::GetPages names, shown one at a time in a frame window.
//
// Opening the frame creates every page through a page creator, gives each a site of its own
// (SetPageSite), the object (SetObjects with one object) and asks for its title and size
// (GetPageInfo); then the first page that exists is activated. A CLSID that no creation
// function is known for, or whose creation fails, stays in the page list with its error and
// no page, and is never shown. Switching pages deactivates the shown page and activates the
// other. Closing deactivates the shown page, clears every page's object (SetObjects with
// none) and site, and releases the pages.

#include <string>
#include <vector>

#include "platform/base/ComRuntime.h"
#include "platform/base/Guid.h"
#include "platform/base/PropertyPage.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"
#include "platform/base/WindowTypes.h"

// Where a frame gets its pages from; the system's object creation can stand behind it.
class IPropertyPageCreator {
public:
    // A new page with one reference in *ppPage, or an error with *ppPage null.
    virtual HRESULT CreatePage(REFCLSID clsid, IPropertyPage** ppPage) = 0;

protected:
    ~IPropertyPageCreator() = default;
};

// A creation function, as a module's factory templates name them: the object, not yet
// referenced, or null when it cannot be made.
typedef CUnknown* (*PageCreateFunction)(LPUNKNOWN pUnkOuter, HRESULT* phr);

// A table from CLSID to creation function that a module fills.
class CPageCreationRegistry : public IPropertyPageCreator {
public:
    // Replaces an earlier function for the same CLSID.
    void Register(REFCLSID clsid, PageCreateFunction create);
    bool IsRegistered(REFCLSID clsid) const;

    // REGDB_E_CLASSNOTREG for an unknown CLSID, E_OUTOFMEMORY when the function gives no
    // object (or the error it reported), E_NOINTERFACE when the object is not a page.
    HRESULT CreatePage(REFCLSID clsid, IPropertyPage** ppPage) override;

private:
    struct Entry {
        CLSID clsid;
        PageCreateFunction create;
    };
    std::vector<Entry> m_entries;
};

struct PropertyFramePage {
    CLSID clsid{};
    IPropertyPage* pPage = nullptr;  // null when the page could not be created
    HRESULT createResult = S_OK;
    HRESULT setObjectsResult = S_OK;
    HRESULT pageInfoResult = S_OK;
    std::string title;  // the page's title as 8-bit text
    SIZE size{};        // pixels
};

class CPropertyFrame {
public:
    explicit CPropertyFrame(IPropertyPageCreator* pCreator);
    ~CPropertyFrame();
    CPropertyFrame(const CPropertyFrame&) = delete;
    CPropertyFrame& operator=(const CPropertyFrame&) = delete;

    // E_POINTER without an object, E_NOINTERFACE when it names no pages, GetPages' error,
    // E_UNEXPECTED when the frame is open. Otherwise S_OK, even when some pages could not be
    // made (see Pages()); the result of activating the first page is in ActivateResult().
    HRESULT Open(IUnknown* pObject, const std::string& caption = "Properties");
    bool IsOpen() const { return m_hwnd != nullptr; }

    const std::vector<PropertyFramePage>& Pages() const { return m_pages; }
    size_t PageCount() const { return m_pages.size(); }

    // Deactivates the shown page and activates page `index`. E_INVALIDARG for an index out of
    // range, E_FAIL for a page that could not be made; otherwise the result of Activate (no
    // page is shown when that fails).
    HRESULT ShowPage(size_t index);
    // The shown page's index, or -1.
    int ActivePage() const { return m_active; }
    HRESULT ActivateResult() const { return m_activateResult; }
    // The frame window and the dialog of the shown page (null when none).
    HWND Window() const { return m_hwnd; }
    HWND ActivePageDialog() const;
    // The rectangle pages are shown in, in the frame window's pixels.
    RECT PageRect() const { return m_pageRect; }

    // The PROPPAGESTATUS_ flags that page `index` reported to its site, or-ed; 0 for none.
    DWORD PageStatus(size_t index) const;

    // Apply on every page, in order; the first failure, or S_OK.
    HRESULT Apply();
    void Close();

private:
    class CPageSite;

    IPropertyPageCreator* m_pCreator;
    std::vector<PropertyFramePage> m_pages;
    std::vector<CPageSite*> m_sites;
    HWND m_hwnd = nullptr;
    RECT m_pageRect{};
    int m_active = -1;
    HRESULT m_activateResult = S_OK;
};
