/*
 * Opens a property frame on a section filter and follows its pages from creation through switching
 * and applying to release. The registry given to the frame decides which page classes can be made,
 * so a test chooses by its registrations which of the filter's 12 pages exist. The factories and
 * the test pages report to two global counters, and the fixture compares the number of live
 * objects before and after each of its tests.
 */
#include "platform/runtime/PropertyFrame.h"

#include <gtest/gtest.h>

#include "filter/SectionFilter.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/Dialog.h"
#include "tests/platform/base/TestPage.h"

namespace {

using test_page::CTestPage;

// Globals, because the registry takes plain functions that carry no state of their own. SetUp
// resets them for each test.
int g_pagesCreated = 0;
int g_pagesDestroyed = 0;

CUnknown* CreateCountedPage(LPUNKNOWN, HRESULT*) {
    ++g_pagesCreated;
    return new CTestPage(test_page::kDialogId, &g_pagesDestroyed);
}

// Fails without setting a result; the frame has to report this as E_OUTOFMEMORY.
CUnknown* CreateNothing(LPUNKNOWN, HRESULT*) { return nullptr; }

class PropertyFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_page::LoadTestModule();
        g_pagesCreated = 0;
        g_pagesDestroyed = 0;
        // Taken before the filter exists, so that TearDown, after the last release, must find the
        // same number again.
        m_objectsBefore = CBaseObject::ObjectsActive();
        HRESULT hr = S_OK;
        CUnknown* pFilter = CSectionFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(pFilter, nullptr);
        pFilter->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_pFilter));
    }
    void TearDown() override {
        if (m_pFilter != nullptr) m_pFilter->Release();
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_objectsBefore);
    }

    IUnknown* m_pFilter = nullptr;
    LONG m_objectsBefore = 0;
};

TEST_F(PropertyFrameTest, CreatesThePagesThatGetPagesNamesAndReportsTheUnknownOnes) {
    CPageCreationRegistry registry;
    registry.Register(kPropertyPageClsids[0], &CreateCountedPage);
    registry.Register(kPropertyPageClsids[2], &CreateCountedPage);
    registry.Register(kPropertyPageClsids[3], &CreateNothing);
    {
        // The block ends the frame's life before the last check, which counts the destroyed pages.
        CPropertyFrame frame(&registry);
        ASSERT_EQ(frame.Open(m_pFilter, "Filter Properties"), S_OK);
        ASSERT_EQ(frame.PageCount(), 12u);
        EXPECT_EQ(g_pagesCreated, 2);
        for (size_t i = 0; i < 12; ++i) {
            const PropertyFramePage& page = frame.Pages()[i];
            EXPECT_EQ(page.clsid, kPropertyPageClsids[i]);
            if (i == 0 || i == 2) {
                ASSERT_NE(page.pPage, nullptr);
                EXPECT_EQ(page.createResult, S_OK);
                EXPECT_EQ(page.setObjectsResult, S_OK);
                EXPECT_EQ(page.title, "Test Page");
                EXPECT_EQ(page.size.cx, 300);
                EXPECT_EQ(page.size.cy, 309);
            } else {
                EXPECT_EQ(page.pPage, nullptr);
                // Page 3 has a factory that returned nothing; the other nine have no factory at
                // all.
                EXPECT_EQ(page.createResult, i == 3 ? E_OUTOFMEMORY : REGDB_E_CLASSNOTREG) << i;
            }
        }
        auto* first = static_cast<CTestPage*>(frame.Pages()[0].pPage);
        auto* third = static_cast<CTestPage*>(frame.Pages()[2].pPage);
        // The pages got the filter, and the first one is shown.
        EXPECT_EQ(first->m_pObject, m_pFilter);
        EXPECT_EQ(frame.ActivePage(), 0);
        EXPECT_EQ(frame.ActivateResult(), S_OK);
        HWND firstDialog = frame.ActivePageDialog();
        ASSERT_NE(firstDialog, nullptr);
        EXPECT_EQ(GetDialogTemplateId(firstDialog), test_page::kDialogId);
        EXPECT_EQ(GetParent(firstDialog), frame.Window());
        EXPECT_EQ(GetListViewRows(GetDlgItem(firstDialog, test_page::kMultiList)).size(), 3u);
        // This page is connected but has no dialog yet: the window is made when the page is first
        // shown.
        EXPECT_EQ(third->m_calls, std::vector<std::string>{"OnConnect"});

        // Switching deactivates the shown page and activates the other.
        EXPECT_EQ(frame.ShowPage(1), E_FAIL);
        // 12 is one past the last index. This call and the one before it must leave the page on
        // show alone.
        EXPECT_EQ(frame.ShowPage(12), E_INVALIDARG);
        EXPECT_EQ(frame.ActivePage(), 0);
        ASSERT_EQ(frame.ShowPage(2), S_OK);
        EXPECT_EQ(frame.ActivePage(), 2);
        EXPECT_FALSE(IsWindow(firstDialog));
        EXPECT_EQ(first->m_calls.back(), "WM_DESTROY");
        EXPECT_EQ(third->m_calls, (std::vector<std::string>{"OnConnect", "WM_INITDIALOG", "OnActivate"}));
        ASSERT_EQ(frame.ShowPage(0), S_OK);
        // Showing the page again makes a new dialog. The old handle is only compared, as its
        // window is gone.
        EXPECT_NE(frame.ActivePageDialog(), firstDialog);

        EXPECT_EQ(frame.Apply(), S_OK);
        first->MarkDirty();
        EXPECT_EQ(frame.PageStatus(0), PROPPAGESTATUS_DIRTY);
        EXPECT_EQ(frame.Apply(), S_OK);
        EXPECT_EQ(first->m_calls.back(), "OnApplyChanges");
        // Hiding a page destroys its dialog, not the page object.
        EXPECT_EQ(g_pagesDestroyed, 0);
    }
    // Closing cleared the objects and released the pages.
    EXPECT_EQ(g_pagesDestroyed, 2);
}

TEST_F(PropertyFrameTest, AnObjectWithoutPagesOrNoObjectIsRefused) {
    CPageCreationRegistry registry;
    CPropertyFrame frame(&registry);
    EXPECT_EQ(frame.Open(nullptr), E_POINTER);
    CTestPage* page = new CTestPage();
    // The test keeps a reference of its own across the refused Open and gives it back afterwards.
    page->NonDelegatingAddRef();
    EXPECT_EQ(frame.Open(page->GetOwner()), E_NOINTERFACE);
    page->NonDelegatingRelease();

    // No page at all can be made: the frame opens with nothing shown.
    ASSERT_EQ(frame.Open(m_pFilter), S_OK);
    EXPECT_EQ(frame.PageCount(), 12u);
    EXPECT_EQ(frame.ActivePage(), -1);
    EXPECT_EQ(frame.ActivePageDialog(), nullptr);
    // The two refused attempts above left the frame free to open, but an open frame does not open
    // a second time.
    EXPECT_EQ(frame.Open(m_pFilter), E_UNEXPECTED);
    frame.Close();
    EXPECT_FALSE(frame.IsOpen());
}

TEST(PageCreationRegistryTest, UnknownClassesAndObjectsThatAreNoPages) {
    CPageCreationRegistry registry;
    // A made-up value, so that the null found afterwards must have been written by CreatePage.
    IPropertyPage* pPage = reinterpret_cast<IPropertyPage*>(1);
    EXPECT_EQ(registry.CreatePage(kPropertyPageClsids[0], &pPage), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(pPage, nullptr);
    // The class is still unregistered, so E_POINTER shows that a null output pointer takes
    // precedence over an unknown class.
    EXPECT_EQ(registry.CreatePage(kPropertyPageClsids[0], nullptr), E_POINTER);

    const LONG before = CBaseObject::ObjectsActive();
    registry.Register(CLSID_SectionFilter, &CSectionFilter::CreateInstance);
    EXPECT_TRUE(registry.IsRegistered(CLSID_SectionFilter));
    EXPECT_EQ(registry.CreatePage(CLSID_SectionFilter, &pPage), E_NOINTERFACE);
    EXPECT_EQ(pPage, nullptr);
    // The filter was created before it proved to be no page, so CreatePage must have released it.
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

}  // namespace
