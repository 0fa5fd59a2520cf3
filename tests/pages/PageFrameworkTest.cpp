/*
 * Checks the list view helpers and number formats shared by the property pages, apart from any
 * page class. The fixture creates the programmes page's dialog inside a host window, with a dialog
 * procedure that handles nothing, and works on its list 1002. A test calls SetUpList to make the
 * columns before it reads or fills cells. The format tests need no window.
 */
#include <gtest/gtest.h>

#include "pages/PageFramework.h"
#include "platform/base/WindowFunctions.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/ControlSupport.h"

namespace {

// FALSE tells the dialog manager that a message was not handled, so no page code fills or alters
// the list between a helper's call and the check on it.
INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The programmes page's dialog, for its list view 1002.
class PageFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const HINSTANCE instance = page_test::LoadPageResources();
        m_host = CreateHostWindow("test", 600, 600);
        m_dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRAMS_PAGE), m_host, &IgnoreMessages, 0);
        m_list = GetDlgItem(m_dialog, 1002);
        ASSERT_NE(m_list, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_dialog);
        DestroyWindow(m_host);
    }

    HWND m_host = nullptr;
    HWND m_dialog = nullptr;
    HWND m_list = nullptr;
};

constexpr SListColumn kColumns[] = {{"Program", 80}, {"PMT PID", 90}};

// The row inserted between the two calls must be gone after the second, which shows that SetUpList
// starts from an empty list instead of adding two more columns.
TEST_F(PageFrameworkTest, SetUpTwiceLeavesOneSetOfColumnsAndTheExtendedStyle) {
    ASSERT_TRUE(SetUpList(m_list, kColumns));
    InsertRow(m_list, 0, "1");
    ASSERT_TRUE(SetUpList(m_list, kColumns));
    const auto columns = GetListViewColumns(m_list);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].text, "PMT PID");
    EXPECT_EQ(columns[1].width, 90);
    EXPECT_EQ(GetRowCount(m_list), 0);
    EXPECT_EQ(GetListViewExtendedStyle(m_list) & 0x863u, 0x863u);
}

TEST_F(PageFrameworkTest, ColumnThatCannotBeInsertedEndsTheSetUp) {
    // With room for one column, "Program" goes in and "PMT PID" fails; the first column stays
    // behind.
    SetListViewColumnLimit(m_list, 1);
    EXPECT_FALSE(SetUpList(m_list, kColumns));
    EXPECT_EQ(GetListViewColumns(m_list).size(), 1u);
}

TEST_F(PageFrameworkTest, RowsCellsAndTheLastSelectedRow) {
    SetUpList(m_list, kColumns);
    EXPECT_EQ(FindSelectedRow(m_list), -1);
    for (int i = 0; i < 3; ++i) {
        const int row = InsertRow(m_list, i, FormatDecimal(i + 1));
        EXPECT_EQ(row, i);
        SetCellText(m_list, row, 1, FormatDecimalHex(0x100u * (i + 1)));
    }
    EXPECT_EQ(GetCellText(m_list, 2, 1), "768  [0x0300]");
    EXPECT_EQ(GetCellText(m_list, 1, 0), "2");
    SelectRow(m_list, 0);
    SelectRow(m_list, 2);
    EXPECT_EQ(FindSelectedRow(m_list), 2);
}

TEST(PageFormats, CommonForms) {
    // The wide form puts two spaces before the bracket and the narrow form one; both pad the
    // hexadecimal to four digits, so 2816 gives 0x0B00.
    EXPECT_EQ(FormatDecimalHex(4097), "4097  [0x1001]");
    EXPECT_EQ(FormatDecimalHexNarrow(2816), "2816 [0x0B00]");
    EXPECT_EQ(FormatHex4(0x1FFB), "0x1FFB");
    EXPECT_EQ(FormatHex2(0x1B), "0x1B");
    EXPECT_EQ(FormatDecimal(255), "255");
}

}  // namespace
