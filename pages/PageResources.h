#pragma once
// The module's page resources: the dialog templates of the property pages and the string
// table of their titles. The host loads them (LoadModuleResources) and the module records
// the instance handle it gets (SetModuleInstance), after which the page base finds its
// dialogs and titles by id.

#include "platform/base/DialogResources.h"
#include "platform/base/Types.h"

// Dialog templates.
inline constexpr int IDD_PROGRAMS_PAGE = 101;
inline constexpr int IDD_MGT_PAGE = 102;
inline constexpr int IDD_VCT_PAGE = 103;
inline constexpr int IDD_SDT_PAGE = 104;
inline constexpr int IDD_NIT_PAGE = 105;
inline constexpr int IDD_CAT_PAGE = 106;
inline constexpr int IDD_ATSC_EIT_PAGE = 107;
inline constexpr int IDD_DVB_EIT_PAGE = 108;
inline constexpr int IDD_BAT_PAGE = 112;

// Page titles in the string table.
inline constexpr int IDS_PROGRAMS_TITLE = 1;
inline constexpr int IDS_MGT_TITLE = 2;
inline constexpr int IDS_VCT_TITLE = 3;
inline constexpr int IDS_SDT_TITLE = 4;
inline constexpr int IDS_NIT_TITLE = 5;
inline constexpr int IDS_CAT_TITLE = 6;
inline constexpr int IDS_ATSC_EIT_TITLE = 7;
inline constexpr int IDS_DVB_EIT_ACTUAL_TITLE = 8;
inline constexpr int IDS_DVB_EIT_OTHER_TITLE = 9;
inline constexpr int IDS_DVB_EIT_ACTUAL_SCHEDULE_TITLE = 10;
inline constexpr int IDS_DVB_EIT_OTHER_SCHEDULE_TITLE = 11;
inline constexpr int IDS_BAT_TITLE = 12;

// Every template is this size in dialog units, in this font.
inline constexpr short kPageDialogWidth = 300;
inline constexpr short kPageDialogHeight = 280;
inline constexpr const char kPageFontName[] = "MS Sans Serif";
inline constexpr WORD kPageFontPointSize = 8;

// The nine dialog templates and the twelve titles.
const MODULE_RESOURCES& GetPageResources();
