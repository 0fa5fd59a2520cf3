#pragma once
// A section filter fed with sections, and one page shown on it in a property frame, for
// the page tests. The frame's dialog and controls are read back through the host's
// control layer; on Windows, the system's dialogs and controls are (WindowsPageHarness.h).

#ifdef _WIN32
#include "tests/pages/WindowsPageHarness.h"
#else

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/SectionFilter.h"
#include "pages/PageResources.h"
#include "platform/base/DialogResources.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/PropertyFrame.h"

namespace page_test {

// The module's page resources, loaded: the instance that their dialogs are made from.
inline HINSTANCE LoadPageResources() { return LoadModuleResources(&GetPageResources()); }

class CPageHarness {
public:
    CPageHarness() {
        SetModuleInstance(LoadModuleResources(&GetPageResources()));
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CSectionFilter::CreateInstance(nullptr, &hr);
        pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_pFilter));
        ClearMessageBoxes();
    }
    ~CPageHarness() {
        m_frame.reset();
        if (m_pFilter != nullptr) m_pFilter->Release();
    }
    CPageHarness(const CPageHarness&) = delete;
    CPageHarness& operator=(const CPageHarness&) = delete;

    CSectionFilter* Filter() const { return static_cast<CSectionFilter*>(m_pFilter); }
    IBaseFilter* FilterInterface() const { return m_pFilter; }

    // Feeds one section to the filter's input pin; the store's result.
    HRESULT Feed(const std::vector<uint8_t>& section) {
        return Filter()->GetInputPin()->ProcessSection(section.data(), static_cast<LONG>(section.size()));
    }

    // Opens the frame with the page of clsid made by create, and shows it (beforeShowing runs
    // between the two, the page connected but not yet shown). Other pages of the filter are
    // not registered and stay unmade.
    void Show(REFCLSID clsid, PageCreateFunction create, const std::function<void()>& beforeShowing = {}) {
        m_registry.Register(clsid, create);
        m_frame = std::make_unique<CPropertyFrame>(&m_registry);
        ASSERT_EQ(m_frame->Open(m_pFilter), S_OK);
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
    // Switches away and back, as a user changing tabs: the page rereads its tables.
    void Reshow() {
        m_frame->Close();
        ASSERT_EQ(m_frame->Open(m_pFilter), S_OK);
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
    CPageCreationRegistry m_registry;
    std::unique_ptr<CPropertyFrame> m_frame;
    size_t m_index = 0;
};

}  // namespace page_test

#endif  // _WIN32
