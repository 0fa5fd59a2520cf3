/*
 * Reads the conditional access table into member fields and prints them into the dialog. Reading
 * and showing are separate steps: ReadTables fills the fields, and InitDialog later formats
 * whatever they hold, so showing needs no access to the store.
 */
#include "pages/CatPage.h"

#include <new>

#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"
#include "psi/CatSection.h"
#include "psi/MpegDescriptors.h"

namespace {

using namespace CatDialog;

constexpr WORD kCatTableId = 0x01;

}  // namespace

CUnknown* CCatPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CCatPage(pUnk); }

CCatPage::CCatPage(LPUNKNOWN pUnk) : CTablePage(pUnk, IDD_CAT_PAGE, IDS_CAT_TITLE) {}

CCatPage::~CCatPage() = default;

// Replaces the base class's reading, so the version is fetched here too. Without a stored section
// the CA fields keep their earlier values; at first the PID is 0xFFFF, shown as "65535 [0xFFFF]".
HRESULT CCatPage::ReadTables() {
    if (m_pTableInfo == nullptr) return E_POINTER;
    m_pTableInfo->GetTransportStreamId(&m_transportStreamId);
    return WalkTable(m_pTableInfo, kCatTableId, [this](const CSectionVector& sections) {
        if (sections.empty()) return;
        // Only the first section counts; its last CA descriptor decides.
        const auto* cat = static_cast<const CCatSection*>(sections.front());
        m_version = cat->GetVersionNumber();
        ForEach<CCaDescriptor>(*cat, [this](const CCaDescriptor& ca) {
            m_caSystemId = ca.GetCaSystemId();
            m_caPid = ca.GetCaPid();
            m_privateData = ca.GetPrivateData();
        });
    });
}

std::string CCatPage::FormatPrivateData(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    // The bytes 0x0A and 0xFF become "0A FF ", with the trailing blank kept.
    for (const uint8_t byte : bytes) text += Format("%.2X ", byte);
    return text;
}

void CCatPage::InitDialog() { ShowHeader(); }

void CCatPage::ShowHeader() const {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(kVersionField, FormatDecimal(m_version));
    SetText(kCaSystemIdField, FormatDecimalHexNarrow(m_caSystemId));
    SetText(kCaPidField, FormatDecimalHexNarrow(m_caPid));
    SetText(kPrivateDataField, FormatPrivateData(m_privateData));
}
