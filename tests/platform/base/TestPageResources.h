#pragma once
// The small dialog and string table of the tests' own page (TestPage.h), as plain tables:
// the runtime loads them directly; for Windows, make-rc writes them as a resource script
// that the test program links.

#include "platform/base/DialogResources.h"
#include "platform/base/WindowTypes.h"

namespace test_page {

inline constexpr int kDialogId = 900;
inline constexpr int kTitleId = 1;
inline constexpr int kMultiList = 2001;
inline constexpr int kSingleList = 2002;
inline constexpr int kDigitsEdit = 2003;
inline constexpr int kPlainEdit = 2004;
inline constexpr int kButton = 2005;
inline constexpr int kValue = 2006;
inline constexpr int kMissingDialogId = 901;

inline constexpr DIALOG_CONTROL kControls[] = {
    {IDC_STATIC, WC_STATICA, "Label:", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 4, 4, 40, 8},
    {kValue, WC_STATICA, "Static", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 50, 4, 80, 12},
    {kMultiList, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT, 0, 4, 20, 190, 80},
    {kSingleList, WC_LISTVIEWA, "",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 4, 104, 190,
     60},
    {kDigitsEdit, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER, 0, 4, 170,
     40, 14},
    {kPlainEdit, WC_EDITA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 50, 170, 40, 14},
    {kButton, WC_BUTTONA, "Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 100, 170, 50, 14},
};

inline constexpr DIALOG_TEMPLATE kDialogs[] = {
    {kDialogId, WS_CHILD | DS_SETFONT, 0, 0, 200, 190, nullptr, "MS Sans Serif", 8, kControls,
     sizeof kControls / sizeof kControls[0]},
};

inline constexpr STRING_RESOURCE kStrings[] = {{kTitleId, "Test Page"}};

inline constexpr MODULE_RESOURCES kResources = {kDialogs, 1, kStrings, 1};

}  // namespace test_page
