#include "pages/SdtPage.h"

#include <new>
#include <string>
#include <vector>

#include "dvb/NameDescriptors.h"
#include "dvb/SdtSection.h"
#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"
#include "platform/base/WindowFunctions.h"

namespace {

using namespace SdtDialog;

// The table_id given to WalkTable has to agree with the cast in its callback: both of these are
// read as CSdtSection.
constexpr WORD kSdtActual = 0x42;
constexpr WORD kSdtOther = 0x46;

constexpr SListColumn kActualColumns[] = {
    {"Service ID", 100}, {"Type", 50}, {"Provider", 100}, {"Name", 100}, {"Running", 80}, {"CA", 40},
};
constexpr SListColumn kOtherColumns[] = {
    {"TSID", 50},      {"ONID", 50}, {"Service ID", 100}, {"Type", 50},
    {"Provider", 100}, {"Name", 100}, {"Running", 60},    {"CA", 40},
};

// The text of a decoded field as far as its first zero byte.
std::string Shown(const std::string& text) { return text.c_str(); }

// Appends a row: the leading cells, then the service columns. The next row's index.
int AddServiceRow(HWND hList, int row, const std::vector<std::string>& leading, const CSdtService& service) {
    std::vector<std::string> cells = leading;
    cells.push_back(FormatDecimalHex(service.GetServiceId()));
    const size_t type = cells.size();
    cells.resize(type + 3);
    // The last service descriptor decides.
    ForEach<CServiceDescriptor>(service, [&](const CServiceDescriptor& named) {
        cells[type] = FormatHex2(named.GetServiceType());
        cells[type + 1] = Shown(named.GetServiceProviderNameUtf8());
        cells[type + 2] = Shown(named.GetServiceNameUtf8());
    });
    cells.push_back(FormatDecimal(service.GetRunningStatus()));
    cells.push_back(FormatDecimal(service.GetFreeCaMode()));

    const int at = InsertRow(hList, row, cells[0]);
    if (at < 0) return row;
    for (size_t column = 1; column < cells.size(); ++column)
        if (!cells[column].empty()) SetCellText(hList, at, static_cast<int>(column), cells[column]);
    return at + 1;
}

}  // namespace

CUnknown* CSdtPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CSdtPage(pUnk); }

CSdtPage::CSdtPage(LPUNKNOWN pUnk) : CTablePage(pUnk, IDD_SDT_PAGE, IDS_SDT_TITLE) {}

HRESULT CSdtPage::ReadTables() {
    if (m_pTableInfo == nullptr) return E_POINTER;
    m_pTableInfo->GetTransportStreamId(&m_transportStreamId);
    // When the walk delivers no section, the loop assigns nothing and the members keep their
    // earlier values.
    return WalkTable(m_pTableInfo, kSdtActual, [this](const CSectionVector& sections) {
        for (const CSection* section : sections) {
            auto* sdt = static_cast<const CSdtSection*>(section);
            m_version = sdt->GetVersionNumber();
            m_sdtTransportStreamId = sdt->GetTableIdExtension();
            m_originalNetworkId = sdt->GetOriginalNetworkId();
        }
    });
}

void CSdtPage::InitDialog() {
    ShowHeader();
    // The handles are stored before the fill methods use them, and each list gets its columns
    // before its rows.
    m_hList = GetDlgItem(m_hDlg, kActualList);
    m_hSecondList = GetDlgItem(m_hDlg, kOtherList);
    SetUpList(m_hList, kActualColumns);
    FillActualList();
    SetUpList(m_hSecondList, kOtherColumns);
    FillOtherList();
}

void CSdtPage::ShowHeader() const {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(kVersionField, FormatDecimal(m_version));
    SetText(kSdtTransportStreamIdField, FormatDecimalHex(m_sdtTransportStreamId));
    SetText(kOriginalNetworkIdField, FormatDecimalHex(m_originalNetworkId));
}

void CSdtPage::FillActualList() const {
    WalkTable(m_pTableInfo, kSdtActual, [this](const CSectionVector& sections) {
        int row = 0;
        for (const CSection* section : sections)
            for (const CSdtService* service : static_cast<const CSdtSection*>(section)->GetServices())
                row = AddServiceRow(m_hList, row, {}, *service);
    });
}

void CSdtPage::FillOtherList() const {
    WalkTable(m_pTableInfo, kSdtOther, [this](const CSectionVector& sections) {
        // The row index lives outside the section loop, so the services of later sections follow
        // those of earlier ones.
        int row = 0;
        for (const CSection* section : sections) {
            auto* sdt = static_cast<const CSdtSection*>(section);
            // Both IDs belong to the section, not to the service, so they are formatted once and
            // repeated in each of its rows.
            const std::vector<std::string> stream = {FormatHex4(sdt->GetTableIdExtension()),
                                                     FormatHex4(sdt->GetOriginalNetworkId())};
            for (const CSdtService* service : sdt->GetServices())
                row = AddServiceRow(m_hSecondList, row, stream, *service);
        }
    });
}
