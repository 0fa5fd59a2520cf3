/*
 * Takes a property page through the life that a property frame would give it: objects set,
 * activated in a parent window, shown, moved, applied, deactivated and released. The fixture's
 * site plays two parts, as the page site that collects status flags and as the one object the page
 * edits. The page logs its callbacks as strings, and the tests check their order there and the
 * effects on the real window. An object must be set before Activate, and both an object and a site
 * before Apply.
 */
#include "platform/base/PropertyPage.h"

#include <gtest/gtest.h>

#include "platform/base/ComRuntime.h"
#include "tests/platform/base/TestPage.h"
#include "tests/support/ControlSupport.h"

namespace {

using test_page::CTestPage;

// A site that counts what the page tells it.
class CCountingSite : public CUnknown, public IPropertyPageSite {
public:
    CCountingSite() : CUnknown("site", nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_IPropertyPageSite) return GetInterface(static_cast<IPropertyPageSite*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        // Keeps the union of all flags reported, so an earlier report stays visible after later
        // ones.
        m_flags |= flags;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
    DWORD m_flags = 0;
};

class PropertyPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_page::LoadTestModule();
        m_parent = CreateHostWindow("frame", 400, 400);
        m_page = new CTestPage();
        // New objects start without references, so this is the fixture's own, given back in
        // TearDown.
        m_page->NonDelegatingAddRef();
        m_site = new CCountingSite();
        m_site->NonDelegatingAddRef();
    }
    void TearDown() override {
        // The page goes first. It may still have a dialog open inside the parent window, so the
        // parent is destroyed last.
        m_page->NonDelegatingRelease();
        m_site->NonDelegatingRelease();
        DestroyWindow(m_parent);
    }
    HRESULT SetObject() {
        IUnknown* objects[1] = {m_site};
        return m_page->SetObjects(1, objects);
    }

    HWND m_parent = nullptr;
    CTestPage* m_page = nullptr;
    CCountingSite* m_site = nullptr;
    // Left, top, right and bottom: a page 300 pixels wide and 200 high.
    RECT m_rect{10, 20, 310, 220};
};

TEST_F(PropertyPageTest, ActivateNeedsAnObjectThenRunsInitDialogActivateMoveAndShow) {
    EXPECT_EQ(m_page->Activate(m_parent, &m_rect, FALSE), E_UNEXPECTED);
    // No object is set yet here either, so E_POINTER shows that the rectangle is checked before
    // the object.
    EXPECT_EQ(m_page->Activate(m_parent, nullptr, FALSE), E_POINTER);
    ASSERT_EQ(SetObject(), S_OK);
    EXPECT_EQ(m_page->m_pObject, static_cast<IUnknown*>(m_site));

    ASSERT_EQ(m_page->Activate(m_parent, &m_rect, FALSE), S_OK);
    // OnConnect was logged by SetObjects; the other two come from Activate, with the dialog
    // already initialised when OnActivate runs.
    EXPECT_EQ(m_page->m_calls, (std::vector<std::string>{"OnConnect", "WM_INITDIALOG", "OnActivate"}));
    HWND hDlg = m_page->Dialog();
    ASSERT_NE(hDlg, nullptr);
    EXPECT_EQ(m_page->m_hDlg, hDlg);
    EXPECT_EQ(GetParent(hDlg), m_parent);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    RECT rc{};
    // GetWindowRect gives screen coordinates, while the page is placed relative to its parent. The
    // numbers agree because the host window's client area starts at the screen origin.
    ASSERT_TRUE(GetWindowRect(hDlg, &rc));
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 20);
    EXPECT_EQ(rc.right, 310);
    EXPECT_EQ(rc.bottom, 220);
    EXPECT_EQ(GetControlText(GetDlgItem(hDlg, test_page::kValue)), "ready");

    // A dialog exists already.
    EXPECT_EQ(m_page->Activate(m_parent, &m_rect, FALSE), E_UNEXPECTED);

    ASSERT_EQ(m_page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(hDlg));
    // The last two entries fix the order of closing: OnDeactivate runs while the controls still
    // exist, and the window is destroyed after it.
    EXPECT_EQ(m_page->m_calls.back(), "WM_DESTROY");
    EXPECT_EQ(m_page->m_calls[m_page->m_calls.size() - 2], "OnDeactivate (dialog open)");
    EXPECT_EQ(m_page->Deactivate(), E_UNEXPECTED);

    // Showing it again makes a new dialog.
    ASSERT_EQ(m_page->Activate(m_parent, &m_rect, FALSE), S_OK);
    EXPECT_NE(m_page->Dialog(), hDlg);
    EXPECT_EQ(m_page->Deactivate(), S_OK);

    // A count of zero tells the page to let go of its object, and a null array is allowed then.
    // Activate refuses again afterwards.
    EXPECT_EQ(m_page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(m_page->m_calls.back(), "OnDisconnect");
    EXPECT_EQ(m_page->Activate(m_parent, &m_rect, FALSE), E_UNEXPECTED);
}

TEST_F(PropertyPageTest, SetObjectsChecksItsArguments) {
    IUnknown* none[1] = {nullptr};
    EXPECT_EQ(m_page->SetObjects(1, nullptr), E_POINTER);
    EXPECT_EQ(m_page->SetObjects(1, none), E_POINTER);
    // Both entries are valid, so it is the count that is refused: the page takes one object at a
    // time.
    IUnknown* two[2] = {m_site, m_site};
    EXPECT_EQ(m_page->SetObjects(2, two), E_UNEXPECTED);
    // None of the refused calls may have reached OnConnect.
    EXPECT_TRUE(m_page->m_calls.empty());
}

TEST_F(PropertyPageTest, PageInfoGivesTheTitleAndTheTemplateSize) {
    PROPPAGEINFO info{};
    ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    EXPECT_EQ(std::wstring(info.pszTitle), L"Test Page");
    // 200 by 190 dialog units in pixels: at 6 by 13 pixels per 4 by 8 units in the
    // runtime's 8-point font; on Windows, at the base units the system's font gives.
    const SIZE units = DialogBaseUnits(8);
    // Adding half the divisor rounds to the nearest pixel. With a base of 6 by 13, the width is
    // (200 * 6 + 2) / 4 = 300, and the height is (190 * 13 + 4) / 8 = 309, up from 308.75.
    const auto pixels = [](LONG dialogUnits, LONG base, LONG per) { return (dialogUnits * base + per / 2) / per; };
    EXPECT_EQ(info.size.cx, pixels(200, units.cx, 4));
    EXPECT_EQ(info.size.cy, pixels(190, units.cy, 8));
    EXPECT_EQ(info.pszDocString, nullptr);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    // The title is allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(info.pszTitle);
    // Measuring ran no page code and left no window behind.
    EXPECT_TRUE(m_page->m_calls.empty());
    EXPECT_EQ(GetWindow(m_parent, GW_CHILD), nullptr);

    // Without a usable template the page still answers GetPageInfo, using the default size, and
    // only Activate fails.
    CTestPage* missing = new CTestPage(test_page::kMissingDialogId);
    missing->NonDelegatingAddRef();
    ASSERT_EQ(missing->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.size.cx, kDefaultPageWidth);
    EXPECT_EQ(info.size.cy, kDefaultPageHeight);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(missing->GetPageInfo(nullptr), E_POINTER);
    // Its dialog cannot be made.
    IUnknown* objects[1] = {m_site};
    missing->SetObjects(1, objects);
    EXPECT_EQ(missing->Activate(m_parent, &m_rect, FALSE), E_OUTOFMEMORY);
    missing->NonDelegatingRelease();
}

TEST_F(PropertyPageTest, DirtyApplyAndTheUnimplementedMethods) {
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(m_page->Apply(), E_UNEXPECTED);  // no object, no site
    ASSERT_EQ(SetObject(), S_OK);
    EXPECT_EQ(m_page->Apply(), E_UNEXPECTED);  // no site
    ASSERT_EQ(m_page->SetPageSite(m_site), S_OK);
    // A site is never replaced directly: it has to be cleared with null first. Clearing when none
    // is set is refused too, as the last check shows.
    EXPECT_EQ(m_page->SetPageSite(m_site), E_UNEXPECTED);

    EXPECT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(m_page->m_calls.back(), "OnConnect");  // clean: OnApplyChanges does not run
    m_page->MarkDirty();
    // MarkDirty tells the site at once, before it returns.
    EXPECT_EQ(m_site->m_flags, PROPPAGESTATUS_DIRTY);
    EXPECT_EQ(m_page->IsPageDirty(), S_OK);
    EXPECT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(m_page->m_calls.back(), "OnApplyChanges");
    // A successful Apply also clears the dirty mark, so a further Apply would have nothing to do.
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);

    EXPECT_EQ(m_page->Help(nullptr), E_NOTIMPL);
    EXPECT_EQ(m_page->TranslateAccelerator(nullptr), E_NOTIMPL);
    // Both calls need an open dialog, and this page was never activated.
    EXPECT_EQ(m_page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(m_page->Move(&m_rect), E_UNEXPECTED);

    ASSERT_EQ(m_page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(m_page->SetPageSite(nullptr), E_UNEXPECTED);
}

TEST_F(PropertyPageTest, ShowAndMoveWorkOnTheOpenDialog) {
    ASSERT_EQ(SetObject(), S_OK);
    ASSERT_EQ(m_page->Activate(m_parent, &m_rect, FALSE), S_OK);
    HWND hDlg = m_page->Dialog();
    EXPECT_EQ(m_page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(hDlg));
    EXPECT_EQ(m_page->Show(7), E_INVALIDARG);
    EXPECT_EQ(m_page->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(hDlg));
    RECT moved{0, 0, 50, 60};
    EXPECT_EQ(m_page->Move(&moved), S_OK);
    RECT rc{};
    // A client rectangle starts at 0,0, so right and bottom are the width and height given to
    // Move.
    GetClientRect(hDlg, &rc);
    EXPECT_EQ(rc.right, 50);
    EXPECT_EQ(rc.bottom, 60);
    EXPECT_EQ(m_page->Move(nullptr), E_POINTER);
}

TEST_F(PropertyPageTest, ReleasingAnActivePageDestroysItsDialog) {
    int destroyed = 0;
    // The page reports its end through this counter, which can still be read after the page is
    // gone. A page of its own is used because the fixture's page must live until TearDown.
    CTestPage* page = new CTestPage(test_page::kDialogId, &destroyed);
    page->NonDelegatingAddRef();
    IUnknown* objects[1] = {m_site};
    page->SetObjects(1, objects);
    ASSERT_EQ(page->Activate(m_parent, &m_rect, FALSE), S_OK);
    HWND hDlg = page->Dialog();
    ASSERT_EQ(page->SetPageSite(m_site), S_OK);
    // Drops the test's last reference without a Deactivate first, so the cleanup has to come from
    // the page's destruction.
    page->NonDelegatingRelease();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(IsWindow(hDlg));
    // The dialog's messages no longer reach the page.
    EXPECT_EQ(SendMessageA(hDlg, WM_COMMAND, 0, 0), 0);
}

}  // namespace
