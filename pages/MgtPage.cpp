/*
 * Fills a list with the entries of the master guide table and turns each numeric table_type into
 * readable text. GetTableTypeName works alone and handles single codes first, then ranges; the
 * page sets up the header and list when the dialog is created and then walks the stored sections.
 */
#include "pages/MgtPage.h"

#include <new>

#include "atsc/MgtSection.h"
#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"
#include "platform/base/WindowFunctions.h"

namespace {

using namespace MgtDialog;

constexpr WORD kMgtTableId = 0xC7;

constexpr SListColumn kTableColumns[] = {{"Table Type", 220}, {"PID", 60}, {"Version", 50}, {"Bytes", 50}};

constexpr const char kReserved[] = "[0x%.4X]  Reserved for future ATSC use.";

}  // namespace

std::string GetTableTypeName(uint16_t tableType) {
    const unsigned value = tableType;
    switch (value) {
        case 0x0000: return Format("[0x%.4X]  %s", value, "TVCT  current_next_indicator=1");
        case 0x0001: return Format("[0x%.4X]  %s", value, "TVCT  current_next_indicator=0");
        case 0x0002: return Format("[0x%.4X]  %s", value, "CVCT  current_next_indicator=1");
        case 0x0003: return Format("[0x%.4X]  %s", value, "CVCT  current_next_indicator=0");
        case 0x0004: return Format("[0x%.4X]  %s", value, "Channel ETT");
        case 0x0005: return Format("[0x%.4X]  %s", value, "DCCSCT");
        default: break;
    }
    // The number in the text is the offset from the start of the range: 0x0103 gives "[0x0103]
    // EIT-3".
    if (value >= 0x0100 && value <= 0x017F) return Format("[0x%.4X]  EIT-%d", value, static_cast<int>(value - 0x0100));
    if (value >= 0x0200 && value <= 0x027F)
        return Format("[0x%.4X]  Event ETT-%d", value, static_cast<int>(value - 0x0200));
    // The range starts at 0x0301, so 0x0300 is reported as reserved; 0x0305 gives rating_region 5.
    if (value >= 0x0301 && value <= 0x03FF)
        return Format("[0x%.4X]  RRT with rating_region %d", value, static_cast<int>(value - 0x0300));
    if (value >= 0x0400 && value <= 0x0FFF) return Format("[0x%.4X]  User Private", value);
    if (value >= 0x1400 && value <= 0x14FF) return Format("[0x%.4X]  DCCT with dcc_id 0x%.2X", value, value - 0x1400);
    // The gaps end here: 0x0006 to 0x00FF, 0x0180 to 0x01FF, 0x0280 to 0x0300, 0x1000 to 0x13FF
    // and everything above 0x14FF.
    return Format(kReserved, value);
}

CUnknown* CMgtPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CMgtPage(pUnk); }

// The version starts at 0 and is shown as such until an MGT has been read.
CMgtPage::CMgtPage(LPUNKNOWN pUnk) : CTablePage(pUnk, IDD_MGT_PAGE, IDS_MGT_TITLE, 0) {}

CMgtPage::~CMgtPage() = default;

void CMgtPage::InitDialog() {
    ShowHeader();
    m_hList = GetDlgItem(m_hDlg, kTableList);
    SetUpList(m_hList, kTableColumns);
    FillList();
}

void CMgtPage::ShowHeader() const {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(kVersionField, FormatDecimal(m_version));
}

void CMgtPage::FillList() const {
    WalkTable(m_pTableInfo, kMgtTableId, [this](const CSectionVector& sections) {
        int next = 0;
        for (const CSection* section : sections) {
            for (const CMgtTableEntry* entry : static_cast<const CMgtSection*>(section)->GetTables()) {
                const int row = InsertRow(m_hList, next, GetTableTypeName(entry->GetTableType()));
                if (row < 0) continue;
                next = row + 1;
                SetCellText(m_hList, row, 1, FormatHex4(entry->GetTableTypePid()));
                SetCellText(m_hList, row, 2, FormatDecimal(entry->GetTableTypeVersionNumber()));
                // Printed unsigned: FormatDecimal takes a long, which has 32 bits on Windows, and
                // would show sizes from 0x80000000 as negative.
                SetCellText(m_hList, row, 3, Format("%u", entry->GetNumberBytes()));
            }
        }
    });
}
