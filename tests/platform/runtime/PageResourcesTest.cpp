/*
 * Holds the property pages' resources, as returned by GetPageResources, against tables written out
 * by hand. ExpectedDialogs gives the wanted controls of each dialog, and two tests walk that list:
 * one compares the raw template records, the other creates the windows and compares what they
 * report. Two more tests pin single styles and positions and the string table. The tables are
 * positional, so a control that moves within a template has to move here too.
 */
#include "pages/PageResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/Dialog.h"

namespace {

// One control of a template's table: its id (-1 for a label), kind and template text
// (null where the table gives none).
struct ExpectedControl {
    // Labels share the id -1, so they can be told apart by position alone: the template test
    // compares them in order, and the window test leaves them out of its lookups.
    int id;
    ControlKind kind;
    // Null stands for an empty text: both tests that read this field compare it as "".
    const char* text;
};

constexpr ControlKind S = ControlKind::Static;
constexpr ControlKind E = ControlKind::Edit;
constexpr ControlKind B = ControlKind::PushButton;
constexpr ControlKind G = ControlKind::GroupBox;
constexpr ControlKind L = ControlKind::ListView;

// The controls stand in template order, because the template test pairs them with the template's
// records by index.
struct ExpectedDialog {
    int id;
    std::vector<ExpectedControl> controls;
};

// The NIT and BAT dialogs differ only in three ids and three labels.
std::vector<ExpectedControl> NetworkDialog(int idId, int versionId, int listId, const char* idLabel,
                                           const char* versionLabel, const char* listLabel) {
    // An id has a meaning only within its own dialog: 1005 is a static text here but a list view
    // in dialogs 101 and 103, so rows cannot be carried over between tables by id.
    return {{-1, S, "Transport Stream ID:"}, {1003, S, "Static"}, {-1, S, idLabel},  {idId, S, "Static"},
            {1005, S, "Static"},             {-1, S, versionLabel}, {versionId, S, "Static"}, {-1, S, listLabel},
            {listId, L, nullptr},            {-1, S, "Service list in Transport Stream"}, {1017, L, nullptr},
            {-1, S, "Delivery System:"},     {1018, S, "Static"},  {-1, S, "Frequency:"}, {1019, S, "Static"},
            {-1, S, "Polarisation/Bandwidth:"}, {1020, S, "Static"}, {-1, S, "Modulation:"}, {1021, S, "Static"},
            {-1, S, "Symbol Rate:"},         {1022, S, "Static"},  {-1, S, "Orbital Position:"}, {1023, S, "Static"},
            {1024, S, "Static"},             {-1, S, "FEC Inner/Outer:"}, {1026, S, "Static"}, {1027, S, "Static"}};
}

// The 15 controls that the two event dialogs begin with. Dialog 108 consists of just these, while
// 107 adds six of its own after them.
std::vector<ExpectedControl> EventDialogHead() {
    return {{-1, S, "Transport Stream ID:"}, {1003, S, "Static"},        {-1, S, "EIT Version Number:"},
            {1019, S, "Static"},             {1031, S, "Events Listing:"}, {1020, L, nullptr},
            {1030, G, "Event Informations"}, {-1, S, "Title:"},           {1022, S, "Static"},
            {-1, S, "Start Time:"},          {1023, S, "Static"},         {-1, S, "Length (sec):"},
            {1024, S, "Static"},             {-1, S, "Description:"},     {1029, E, nullptr}};
}

std::vector<ExpectedDialog> ExpectedDialogs() {
    // Each call returns a new vector, so the rows appended for 107 do not show up in 108.
    std::vector<ExpectedControl> atscEit = EventDialogHead();
    for (const ExpectedControl& c : std::vector<ExpectedControl>{{-1, S, "Audio:"},
                                                                 {1032, E, nullptr},
                                                                 {-1, S, "Content Advisory:"},
                                                                 {1027, S, "Static"},
                                                                 {-1, S, "Caption Service:"},
                                                                 {1028, S, "Static"}})
        atscEit.push_back(c);
    // The ids run from 101 to 108 and then jump to 112; the last test relies on this gap when it
    // asks for 109 and expects no dialog.
    return {
        {101,
         {{-1, S, "Transport Stream ID:"},
          {1003, S, "Static"},
          {-1, S, "PAT Version Number:"},
          {1004, S, "Static"},
          {-1, S, "Programs (Sources/Services)  Contained in  the Transport Stream:"},
          {1002, L, nullptr},
          {-1, S, "Elementary Streams of the Selected Program (Source/Service) :"},
          {1005, L, nullptr},
          {-1, S, "V.PID:"},
          {1007, E, nullptr},
          {-1, S, "A.PID"},
          {1006, E, nullptr},
          {1008, B, "Start Viewing"},
          {1009, B, "Refresh"}}},
        {102,
         {{-1, S, "Transport Stream ID:"},
          {1003, S, "Static"},
          {-1, S, "MGT Version Number:"},
          {1005, S, "Static"},
          {-1, S, "Tables Listing:"},
          {1010, L, nullptr}}},
        {103,
         {{-1, S, "Transport Stream ID:"},
          {1003, S, "Static"},
          {-1, S, "VCT Version Number:"},
          {1011, S, "Static"},
          {-1, S, "Channels Listing:"},
          {1012, L, nullptr},
          {-1, S, "Elementary Streams of the selected channel:"},
          {1005, L, nullptr}}},
        {104,
         {{-1, S, "Transport Stream ID:"},
          {1003, S, "Static"},
          {-1, S, "SDT Version Number:"},
          {1013, S, "Static"},
          {-1, S, "Actual Services Listing:"},
          {-1, S, "TSID:"},
          {1016, S, "Static"},
          {-1, S, "ONID:"},
          {1017, S, "Static"},
          {1014, L, nullptr},
          {-1, S, "Other Services Listing:"},
          {1015, L, nullptr}}},
        {105, NetworkDialog(1004, 1015, 1016, "Network ID:", "NIT Version Number:", "Actual Transport Stream Listing:")},
        {106,
         {{-1, S, "Transport Stream ID:"},
          {1003, S, "Static"},
          {-1, S, "CAT Version Number:"},
          {1018, S, "Static"},
          {-1, S, "CA System ID:"},
          {1019, S, "Static"},
          {-1, S, "PID:"},
          {1020, S, "Static"},
          {-1, S, "Private Data:"},
          {1021, E, nullptr}}},
        {107, atscEit},
        {108, EventDialogHead()},
        {112, NetworkDialog(1033, 1034, 1035, "Bouquet ID:", "BAT Version Number:", "Transport Stream Listing:")},
    };
}

TEST(PageResourcesTest, TheNineTemplatesHoldTheControlsOfTheirTables) {
    const MODULE_RESOURCES& resources = GetPageResources();
    // The loop below looks up just the dialogs listed here, so the count is what exposes a
    // template that was added without a table.
    EXPECT_EQ(resources.dialogCount, 9u);
    for (const ExpectedDialog& expected : ExpectedDialogs()) {
        SCOPED_TRACE(expected.id);
        const DIALOG_TEMPLATE* dialog = FindDialogTemplate(resources, expected.id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->cx, 300);
        EXPECT_EQ(dialog->cy, 280);
        EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
        EXPECT_EQ(dialog->pointSize, 8);
        EXPECT_TRUE(dialog->style & WS_CHILD);
        EXPECT_FALSE(dialog->style & WS_CAPTION);
        // This has to be an ASSERT: the loop indexes the template's controls up to the expected
        // size and would read past the end of a shorter template.
        ASSERT_EQ(dialog->controlCount, expected.controls.size());
        for (size_t i = 0; i < expected.controls.size(); ++i) {
            const DIALOG_CONTROL& control = dialog->controls[i];
            const ExpectedControl& want = expected.controls[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(control.id, want.id);
            // Push buttons and group boxes are both windows of the button class and differ in
            // style bits, so the class name alone does not give the kind.
            EXPECT_EQ(ControlKindOf(control.className, control.style), want.kind);
            EXPECT_STREQ(control.text, want.text != nullptr ? want.text : "");
            if (want.kind == L) {
                // The view type is a two-bit number, not a flag. LVS_REPORT is 1 and LVS_LIST is
                // 3, so a plain bit test would also accept a control in list mode; masking and
                // comparing does not.
                EXPECT_EQ(control.style & LVS_TYPEMASK, LVS_REPORT);
            }
        }
    }
}

TEST(PageResourcesTest, StylesAndGeometryFollowTheTables) {
    const MODULE_RESOURCES& resources = GetPageResources();
    const DIALOG_TEMPLATE* programs = FindDialogTemplate(resources, 101);
    ASSERT_NE(programs, nullptr);
    // Digits-only PID boxes; both lists allow several selected rows.
    EXPECT_TRUE(FindDialogControl(*programs, 1006)->style & ES_NUMBER);
    EXPECT_TRUE(FindDialogControl(*programs, 1007)->style & ES_NUMBER);
    EXPECT_FALSE(FindDialogControl(*programs, 1002)->style & LVS_SINGLESEL);
    EXPECT_FALSE(FindDialogControl(*programs, 1005)->style & LVS_SINGLESEL);
    const DIALOG_CONTROL* list = FindDialogControl(*programs, 1002);
    // In dialog units: 7 + 286 = 293, which leaves the same margin of 7 at the right edge of the
    // 300-unit dialog.
    EXPECT_EQ((std::vector<short>{list->x, list->y, list->cx, list->cy}), (std::vector<short>{7, 54, 286, 80}));
    const DIALOG_CONTROL* refresh = FindDialogControl(*programs, 1009);
    EXPECT_EQ((std::vector<short>{refresh->x, refresh->y, refresh->cx, refresh->cy}),
              (std::vector<short>{219, 259, 50, 14}));

    // The styles must be the same in both event dialogs; the width of the description is the one
    // value here that depends on the id.
    for (int id : {107, 108}) {
        const DIALOG_TEMPLATE* events = FindDialogTemplate(resources, id);
        const DWORD listStyle = FindDialogControl(*events, 1020)->style;
        EXPECT_TRUE(listStyle & LVS_SINGLESEL);
        EXPECT_TRUE(listStyle & LVS_SHOWSELALWAYS);
        EXPECT_TRUE(FindDialogControl(*events, 1022)->style & SS_SUNKEN);
        const DWORD description = FindDialogControl(*events, 1029)->style;
        EXPECT_TRUE(description & ES_MULTILINE);
        EXPECT_TRUE(description & ES_READONLY);
        EXPECT_FALSE(description & WS_BORDER);
        EXPECT_EQ(FindDialogControl(*events, 1029)->cx, id == 107 ? 150 : 275);
    }
    const DWORD audio = FindDialogControl(*FindDialogTemplate(resources, 107), 1032)->style;
    EXPECT_TRUE(audio & ES_READONLY);
    EXPECT_FALSE(audio & (ES_MULTILINE | WS_BORDER));
    const DWORD privateData = FindDialogControl(*FindDialogTemplate(resources, 106), 1021)->style;
    EXPECT_TRUE(privateData & ES_MULTILINE);
    EXPECT_TRUE(privateData & ES_READONLY);
    EXPECT_TRUE(privateData & WS_BORDER);
}

TEST(PageResourcesTest, TheStringTableHoldsTheTwelveTitles) {
    HINSTANCE hInstance = LoadModuleResources(&GetPageResources());
    const char* titles[] = {"Programs PAT/PMT", "ATSC - MGT",       "ATSC - TVCT",     "DVB - SDT",
                            "DVB - NIT",        "CAT",              "ATSC - EIT",      "DVB - EIT Actual",
                            "DVB - EIT Other",  "DVB - EIT Actual Schedule", "DVB - EIT Other Schedule", "DVB - BAT"};
    char buffer[256];
    // String ids start at 1 and the array at 0. The returned length leaves out the terminator,
    // which is why it equals strlen.
    for (UINT id = 1; id <= 12; ++id) {
        EXPECT_EQ(LoadStringA(hInstance, id, buffer, sizeof buffer), static_cast<int>(std::strlen(titles[id - 1])));
        EXPECT_STREQ(buffer, titles[id - 1]);
    }
    // The buffer still holds the title of string 12 here, so the empty text after the call shows
    // that a missing id clears it.
    EXPECT_EQ(LoadStringA(hInstance, 13, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // A short buffer gets what fits.
    EXPECT_EQ(LoadStringA(hInstance, 1, buffer, 5), 4);
    // Of the 5 bytes one goes to the terminator, so 4 characters remain: "Programs PAT/PMT"
    // becomes "Prog".
    EXPECT_STREQ(buffer, "Prog");
}

TEST(PageResourcesTest, EveryTemplateMakesADialogWithItsControls) {
    HINSTANCE hInstance = LoadModuleResources(&GetPageResources());
    HWND parent = CreateHostWindow("frame", 500, 500);
    for (const ExpectedDialog& expected : ExpectedDialogs()) {
        SCOPED_TRACE(expected.id);
        // No dialog procedure is given, so the controls keep the text of the template, which is
        // what the loop below compares.
        HWND hDlg = CreateDialogParamA(hInstance, MAKEINTRESOURCEA(static_cast<WORD>(expected.id)), parent, nullptr, 0);
        ASSERT_NE(hDlg, nullptr);
        EXPECT_EQ(GetParent(hDlg), parent);
        RECT rc{};
        GetClientRect(hDlg, &rc);
        // Dialog units turned into pixels with a base unit of 6 by 13: 300 * 6 / 4 = 450 and, on
        // the next line, 280 * 13 / 8 = 455.
        EXPECT_EQ(rc.right, 450);
        EXPECT_EQ(rc.bottom, 455);
        EXPECT_EQ(GetChildWindows(hDlg).size(), expected.controls.size());
        for (const ExpectedControl& want : expected.controls) {
            if (want.id < 0) continue;
            HWND control = GetDlgItem(hDlg, want.id);
            ASSERT_NE(control, nullptr) << want.id;
            EXPECT_EQ(GetControlKind(control), want.kind) << want.id;
            EXPECT_EQ(GetControlText(control), want.text != nullptr ? want.text : "") << want.id;
        }
        DestroyWindow(hDlg);
    }
    // A template that the module does not have.
    EXPECT_EQ(CreateDialogParamA(hInstance, MAKEINTRESOURCEA(109), parent, nullptr, 0), nullptr);
    DestroyWindow(parent);
}

}  // namespace
