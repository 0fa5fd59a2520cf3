/*
 * Drives the runtime's list, edit, button and message box emulation through a real dialog, the
 * tests' own property page. The fixture activates the page in a host window, and the tests then
 * act on its controls by window messages or by helpers that play the user, such as ClickListRow
 * and TypeText. They check the state of the controls as well as the notifications that the dialog
 * recorded. That record is shared by all controls of the dialog and grows until it is cleared, so
 * tests empty it before the step they want to look at.
 */
#include "platform/runtime/Controls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/runtime/Dialog.h"
#include "tests/platform/base/TestPage.h"

namespace {

using test_page::CTestPage;

// One LVN_ITEMCHANGED as the dialog received it: the row, and its state bits before and after.
struct Change {
    int item;
    UINT oldState;
    UINT newState;
};

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_page::LoadTestModule();
        // Recorded boxes and the configured answer live outside the fixture, so both are reset
        // here or a test would see what the one before it left.
        ClearMessageBoxes();
        SetMessageBoxAnswer(IDOK);
        m_parent = CreateHostWindow("frame", 400, 400);
        m_page = new CTestPage();
        // The page's own reference, given back in TearDown. It is taken before GetOwner is handed
        // to SetObjects, so that references taken and dropped there cannot delete the page.
        m_page->NonDelegatingAddRef();
        IUnknown* objects[1] = {m_page->GetOwner()};
        // A property page gets its objects before it is activated. The page serves as its own
        // object here.
        ASSERT_EQ(m_page->SetObjects(1, objects), S_OK);
        RECT rc{0, 0, 300, 300};
        ASSERT_EQ(m_page->Activate(m_parent, &rc, FALSE), S_OK);
        m_dlg = m_page->Dialog();
        m_multi = GetDlgItem(m_dlg, test_page::kMultiList);
        m_single = GetDlgItem(m_dlg, test_page::kSingleList);
        // Building and filling the dialog already produced messages. Without this, they would be
        // counted in each test's first check.
        ClearDialogMessages(m_dlg);
    }
    void TearDown() override {
        // The dialog goes first, then the page, then the window that hosted them. One test has
        // deactivated the page itself, so the call must also be harmless on an inactive page.
        m_page->Deactivate();
        m_page->NonDelegatingRelease();
        DestroyWindow(m_parent);
    }

    // The notifications of one list since the last call, as (code, item) pairs, and the
    // item changes among them.
    std::vector<std::pair<UINT, int>> Notifications(int listId, std::vector<Change>* changes = nullptr) {
        std::vector<std::pair<UINT, int>> result;
        for (const DialogMessageRecord& r : GetDialogMessages(m_dlg)) {
            if (r.message != WM_NOTIFY || r.controlId != listId) continue;
            // The announcement that comes before a change is left out, so the expected sequences
            // name completed changes only.
            if (r.code == LVN_ITEMCHANGING) continue;
            result.emplace_back(r.code, r.item);
            if (changes != nullptr && r.code == LVN_ITEMCHANGED) changes->push_back({r.item, r.oldState, r.newState});
        }
        // This empties the record of the whole dialog, including messages from other controls.
        // Read those before calling this.
        ClearDialogMessages(m_dlg);
        return result;
    }

    HWND m_parent = nullptr;
    HWND m_dlg = nullptr;
    HWND m_multi = nullptr;
    HWND m_single = nullptr;
    CTestPage* m_page = nullptr;
};

constexpr UINT kSelFocus = LVIS_SELECTED | LVIS_FOCUSED;

TEST_F(ControlsTest, InitDialogFilledTheListsThroughTheListMessages) {
    const auto columns = GetListViewColumns(m_multi);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].text, "Name");
    EXPECT_EQ(columns[1].text, "Value");
    EXPECT_EQ(columns[1].width, 100);
    EXPECT_EQ(GetListViewRows(m_multi),
              (std::vector<std::vector<std::string>>{{"row 0", "100"}, {"row 1", "101"}, {"row 2", "102"}}));
    EXPECT_EQ(GetListViewExtendedStyle(m_multi), 0x863u);
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETITEMCOUNT, 0, 0), 3);

    // Setting the list up again leaves one set of columns and no rows.
    CTestPage::SetUpList(m_multi);
    EXPECT_EQ(GetListViewColumns(m_multi).size(), 2u);
    EXPECT_TRUE(GetListViewRows(m_multi).empty());

    // A cell of a column that does not exist cannot be set, and a refused column stays out.
    CTestPage::FillList(m_multi);
    LVITEMA item{};
    // The columns are 0 and 1, so 2 is the first that does not exist.
    item.iSubItem = 2;
    item.pszText = const_cast<LPSTR>("x");
    EXPECT_EQ(SendMessageA(m_multi, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item)), FALSE);
    // With a limit of one, the second column that SetUpList inserts is refused.
    SetListViewColumnLimit(m_multi, 1);
    CTestPage::SetUpList(m_multi);
    EXPECT_EQ(GetListViewColumns(m_multi).size(), 1u);
}

TEST_F(ControlsTest, ReadingCellsBackIsBoundedByTheBuffer) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = buffer;
    // Four bytes hold three characters and the terminator, so "row 1" is cut to "row", and the
    // result 3 does not count the terminator.
    item.cchTextMax = sizeof buffer;
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item)), 3);
    EXPECT_STREQ(buffer, "row");
    // Row 7 does not exist: the length is 0, and the buffer is emptied so that the text of the
    // earlier call cannot be taken for an answer.
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETITEMTEXTA, 7, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ControlsTest, AClickSendsTheItemChangesAndThenNmClick) {
    ASSERT_TRUE(ClickListRow(m_multi, 1));
    std::vector<Change> changes;
    EXPECT_EQ(Notifications(test_page::kMultiList, &changes),
              (std::vector<std::pair<UINT, int>>{{LVN_ITEMCHANGED, 1}, {NM_CLICK, 1}}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].oldState, 0u);
    // Selection and focus arrive together in one change, not in two.
    EXPECT_EQ(changes[0].newState, kSelFocus);

    // Another row: the old one loses selection and focus first.
    changes.clear();
    // The click is on column 1. It hits the row because the list has the full-row style.
    ClickListRow(m_multi, 2, 1);
    EXPECT_EQ(Notifications(test_page::kMultiList, &changes),
              (std::vector<std::pair<UINT, int>>{{LVN_ITEMCHANGED, 1}, {LVN_ITEMCHANGED, 2}, {NM_CLICK, 2}}));
    EXPECT_EQ(changes[0].oldState, kSelFocus);
    EXPECT_EQ(changes[0].newState, 0u);
    EXPECT_EQ(GetListViewSelectedRows(m_multi), std::vector<int>{2});

    // The same row again changes nothing; a click below the rows deselects.
    ClickListRow(m_multi, 2);
    EXPECT_EQ(Notifications(test_page::kMultiList), (std::vector<std::pair<UINT, int>>{{NM_CLICK, 2}}));
    ClickListRow(m_multi, -1);
    EXPECT_EQ(Notifications(test_page::kMultiList),
              (std::vector<std::pair<UINT, int>>{{LVN_ITEMCHANGED, 2}, {NM_CLICK, -1}}));
    EXPECT_TRUE(GetListViewSelectedRows(m_multi).empty());
    // The page's handler counted the same changes: one for the first click, two for the move to
    // row 2, none for the repeated click and one for the deselection.
    EXPECT_EQ(m_page->m_itemChanges, 4);
}

TEST_F(ControlsTest, KeyboardMovesTheSelectionWithoutNmClick) {
    ClickListRow(m_single, 0);
    // Called only to drop what the click recorded.
    Notifications(test_page::kSingleList);
    ASSERT_TRUE(PressListKey(m_single, VK_DOWN));
    // The key is reported before it takes effect and carries no row, hence -1. Then row 0 loses
    // the selection and row 1 gets it.
    EXPECT_EQ(Notifications(test_page::kSingleList),
              (std::vector<std::pair<UINT, int>>{{LVN_KEYDOWN, -1}, {LVN_ITEMCHANGED, 0}, {LVN_ITEMCHANGED, 1}}));
    PressListKey(m_single, VK_END);
    EXPECT_EQ(GetListViewSelectedRows(m_single), std::vector<int>{2});
    EXPECT_EQ(GetListViewFocusedRow(m_single), 2);
    Notifications(test_page::kSingleList);
    // At the end already: only the key is reported.
    PressListKey(m_single, VK_DOWN);
    EXPECT_EQ(Notifications(test_page::kSingleList), (std::vector<std::pair<UINT, int>>{{LVN_KEYDOWN, -1}}));
    PressListKey(m_single, VK_HOME);
    EXPECT_EQ(GetListViewSelectedRows(m_single), std::vector<int>{0});
}

TEST_F(ControlsTest, SingleSelectionHoldsOneRowAndMultipleSelectionMany) {
    // Programmatic selection notifies too; the single list deselects the old row first.
    LVITEMA state{};
    state.state = LVIS_SELECTED;
    state.stateMask = LVIS_SELECTED;
    SendMessageA(m_single, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    SendMessageA(m_single, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
    // The first message selects row 0. The second deselects row 0 and then selects row 2, which
    // makes three changes.
    EXPECT_EQ(Notifications(test_page::kSingleList),
              (std::vector<std::pair<UINT, int>>{{LVN_ITEMCHANGED, 0}, {LVN_ITEMCHANGED, 0}, {LVN_ITEMCHANGED, 2}}));
    EXPECT_EQ(GetListViewSelectedRows(m_single), std::vector<int>{2});
    // Index -1 addresses all rows at once. Selecting all three is refused in a list that may hold
    // one selected row.
    EXPECT_EQ(SendMessageA(m_single, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state)),
              FALSE);
    // Control and shift clicks act as plain clicks here.
    ClickListRow(m_single, 0, 0, LVKF_CONTROL);
    EXPECT_EQ(GetListViewSelectedRows(m_single), std::vector<int>{0});

    SendMessageA(m_multi, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    SendMessageA(m_multi, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(GetListViewSelectedRows(m_multi), (std::vector<int>{0, 2}));
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETSELECTEDCOUNT, 0, 0), 2);
    // The search starts after the given row, so -1 begins at the top. With rows 0 and 2 selected,
    // the three calls give 0, 2 and then -1 for no more.
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETNEXTITEM, 0, LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETITEMSTATE, 2, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETITEMSTATE, 1, LVIS_SELECTED), 0);

    // A control click toggles one row and leaves the others: row 1 joins rows 0 and 2, and the
    // next click takes row 0 out.
    ClickListRow(m_multi, 1, 0, LVKF_CONTROL);
    EXPECT_EQ(GetListViewSelectedRows(m_multi), (std::vector<int>{0, 1, 2}));
    ClickListRow(m_multi, 0, 0, LVKF_CONTROL);
    EXPECT_EQ(GetListViewSelectedRows(m_multi), (std::vector<int>{1, 2}));
    // The plain click leaves row 0 alone selected and makes it the start of the range. The shift
    // click extends the range to row 2, which also gets the focus.
    ClickListRow(m_multi, 0);
    ClickListRow(m_multi, 2, 0, LVKF_SHIFT);
    EXPECT_EQ(GetListViewSelectedRows(m_multi), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(GetListViewFocusedRow(m_multi), 2);

    // Deleting rows sends no item change.
    Notifications(test_page::kMultiList);
    SendMessageA(m_multi, LVM_DELETEALLITEMS, 0, 0);
    // Other notifications may come with the deletion, so only the item changes are excluded.
    for (const auto& [code, item] : Notifications(test_page::kMultiList)) EXPECT_NE(code, LVN_ITEMCHANGED) << item;
}

// The selected and focused rows move with their rows when rows are inserted or deleted
// before them, and leave with a deleted row; what the list answers agrees with the states.
TEST_F(ControlsTest, SelectionAndFocusFollowInsertedAndDeletedRows) {
    // Inserts a row before position at and returns the index it got. The state counts only when
    // LVIF_STATE is in the mask, so a zero state inserts a plain row.
    auto insert = [](HWND hList, int at, UINT state) {
        char text[] = "new";
        LVITEMA item{};
        item.mask = LVIF_TEXT | (state != 0 ? LVIF_STATE : 0);
        item.iItem = at;
        item.pszText = text;
        item.state = state;
        item.stateMask = state;
        return SendMessageA(hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    };
    // Returns the selected rows and checks that four sources agree on them: the walk with
    // LVM_GETNEXTITEM, the state of each row, the selected count and the helper function. The walk
    // ends because each search starts after the row found last.
    auto selected = [](HWND hList) {
        std::vector<int> rows;
        for (int row = -1; (row = static_cast<int>(SendMessageA(hList, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                                  LVNI_SELECTED))) >= 0;)
            rows.push_back(row);
        for (int row = 0; row < static_cast<int>(SendMessageA(hList, LVM_GETITEMCOUNT, 0, 0)); ++row)
            EXPECT_EQ(SendMessageA(hList, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0,
                      std::find(rows.begin(), rows.end(), row) != rows.end()) << row;
        EXPECT_EQ(SendMessageA(hList, LVM_GETSELECTEDCOUNT, 0, 0), static_cast<LRESULT>(rows.size()));
        EXPECT_EQ(GetListViewSelectedRows(hList), rows);
        return rows;
    };
    ClickListRow(m_multi, 1);
    ClickListRow(m_multi, 2, 0, LVKF_CONTROL);  // rows 1 and 2 selected, 2 focused
    ASSERT_EQ(selected(m_multi), (std::vector<int>{1, 2}));
    // A row inserted at the top pushes the selection from 1 and 2 to 2 and 3, and the focus from 2
    // to 3.
    EXPECT_EQ(insert(m_multi, 0, 0), 0);
    EXPECT_EQ(selected(m_multi), (std::vector<int>{2, 3}));
    EXPECT_EQ(GetListViewFocusedRow(m_multi), 3);
    // Both flags must hold for one row. Row 2 is selected but not focused, so the search passes
    // over it.
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED | LVNI_SELECTED), 3);
    EXPECT_EQ(SendMessageA(m_multi, LVM_DELETEITEM, 3, 0), TRUE);
    EXPECT_EQ(selected(m_multi), (std::vector<int>{2}));
    // The focus left with the deleted row, and no neighbour inherits it.
    EXPECT_EQ(GetListViewFocusedRow(m_multi), -1);
    EXPECT_EQ(SendMessageA(m_multi, LVM_DELETEITEM, 0, 0), TRUE);
    EXPECT_EQ(selected(m_multi), (std::vector<int>{1}));
    // A row inserted selected and focused takes both from the others in a single-selection list.
    ClickListRow(m_single, 1);
    EXPECT_EQ(insert(m_single, 0, kSelFocus), 0);
    EXPECT_EQ(selected(m_single), (std::vector<int>{0}));
    EXPECT_EQ(GetListViewFocusedRow(m_single), 0);
    // The row clicked before the insertion is now row 2, and it has lost both bits.
    EXPECT_EQ(GetListViewItemState(m_single, 2), 0u);
    // A click deselects the others, in row order, however they came to be selected.
    EXPECT_EQ(insert(m_multi, 0, LVIS_SELECTED), 0);
    Notifications(test_page::kMultiList);
    ASSERT_EQ(selected(m_multi), (std::vector<int>{0, 2}));
    ClickListRow(m_multi, 1);
    std::vector<Change> changes;
    Notifications(test_page::kMultiList, &changes);
    // Rows 0 and 2 are deselected in that order before row 1 is selected.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].item, 0);
    EXPECT_EQ(changes[1].item, 2);
    EXPECT_EQ(changes[2].item, 1);
    EXPECT_EQ(selected(m_multi), (std::vector<int>{1}));
}

TEST_F(ControlsTest, WithoutFullRowSelectOnlyTheFirstColumnHitsARow) {
    // wParam names the bits to change and lParam their new values, so this clears full-row
    // selection and leaves the other extended styles alone.
    SendMessageA(m_multi, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, 0);
    ClickListRow(m_multi, 1, 1);
    EXPECT_TRUE(GetListViewSelectedRows(m_multi).empty());
    ClickListRow(m_multi, 1, 0);
    EXPECT_EQ(GetListViewSelectedRows(m_multi), std::vector<int>{1});
}

TEST_F(ControlsTest, ADigitsOnlyEditTakesDigitsAndGetDlgItemIntReadsThem) {
    HWND digits = GetDlgItem(m_dlg, test_page::kDigitsEdit);
    // The result is false because "a" and "-" were refused, but the digits around them were still
    // taken.
    EXPECT_FALSE(TypeText(digits, "1a2-3"));
    EXPECT_EQ(GetControlText(digits), "123");
    BOOL translated = FALSE;
    EXPECT_EQ(GetDlgItemInt(m_dlg, test_page::kDigitsEdit, &translated, TRUE), 123u);
    EXPECT_TRUE(translated);
    // Each typed character reported a change.
    int changes = 0;
    for (const DialogMessageRecord& r : GetDialogMessages(m_dlg))
        changes += r.message == WM_COMMAND && r.controlId == test_page::kDigitsEdit && r.code == EN_CHANGE;
    // Five characters were typed, and the two refused ones report no change.
    EXPECT_EQ(changes, 3);

    struct Case {
        const char* text;
        BOOL bSigned;
        UINT value;
        BOOL translated;
    };
    // The rows sit at the edges of the ranges: 2147483647 is the largest signed value and
    // 4294967295 the largest unsigned one, and one more fails in each case. Blanks around the
    // number are accepted, letters after it make the whole text fail, and a minus sign fails when
    // unsigned is asked for. A failure gives the value 0 with the flag FALSE.
    const Case cases[] = {
        {"", TRUE, 0, FALSE},           {"  42 ", TRUE, 42, TRUE},       {"-7", TRUE, static_cast<UINT>(-7), TRUE},
        {"-7", FALSE, 0, FALSE},        {"12ab", TRUE, 0, FALSE},        {"65536", TRUE, 65536, TRUE},
        {"2147483647", TRUE, 2147483647u, TRUE}, {"2147483648", TRUE, 0, FALSE}, {"4294967295", FALSE, 4294967295u, TRUE},
        {"4294967296", FALSE, 0, FALSE}, {"99999999999999999999", TRUE, 0, FALSE}, {"abc", TRUE, 0, FALSE},
    };
    HWND plain = GetDlgItem(m_dlg, test_page::kPlainEdit);
    for (const Case& c : cases) {
        ReplaceText(plain, c.text);
        EXPECT_EQ(GetControlText(plain), c.text);
        // Neither TRUE nor FALSE, so a call that leaves the flag unset fails the check below.
        translated = 2;
        EXPECT_EQ(GetDlgItemInt(m_dlg, test_page::kPlainEdit, &translated, c.bSigned), c.value) << c.text;
        EXPECT_EQ(translated, c.translated) << c.text;
    }
    // No control has this id, which is answered like unreadable text: 0 with the flag cleared.
    EXPECT_EQ(GetDlgItemInt(m_dlg, 4242, &translated, TRUE), 0u);
    EXPECT_FALSE(translated);
}

TEST_F(ControlsTest, AButtonClickReachesTheDialogAndMessageBoxesAreRecorded) {
    HWND button = GetDlgItem(m_dlg, test_page::kButton);
    // The digits edit is still empty, so the page's handler complains in a message box. The box is
    // recorded and answered at once with the configured IDOK.
    ASSERT_TRUE(ClickButton(button));
    const auto boxes = GetMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, m_dlg);
    EXPECT_EQ(boxes[0].text, "Type a number");
    EXPECT_EQ(boxes[0].caption, "Test Page");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(m_page->m_answer, IDOK);

    // The configured answer is given where the box has that button.
    SetMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDNO);
    // A box with only an OK button cannot answer IDNO, so the configured answer is passed over.
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_OK), IDOK);

    TypeText(GetDlgItem(m_dlg, test_page::kDigitsEdit), "256");
    // With a number in the edit, the same click stores the value and changes the button's text.
    ClickButton(button);
    EXPECT_EQ(m_page->m_values, std::vector<int>{256});
    EXPECT_EQ(GetControlText(button), "Stop");

    // A disabled button cannot be clicked.
    EnableWindow(button, FALSE);
    EXPECT_FALSE(ClickButton(button));
    EXPECT_EQ(m_page->m_values.size(), 1u);
}

TEST_F(ControlsTest, DestroyedWindowsLeaveStaleHandles) {
    HWND hDlg = m_dlg;
    m_page->Deactivate();
    // The list was destroyed along with its dialog. Calls on the old handles must fail quietly
    // with null, zero, FALSE or an empty result.
    EXPECT_FALSE(IsWindow(m_multi));
    EXPECT_EQ(GetDlgItem(hDlg, test_page::kMultiList), nullptr);
    EXPECT_EQ(SendMessageA(m_multi, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_FALSE(ClickListRow(m_multi, 0));
    EXPECT_FALSE(SetDlgItemTextA(hDlg, test_page::kValue, "x"));
    EXPECT_TRUE(GetListViewRows(m_multi).empty());
}

}  // namespace
