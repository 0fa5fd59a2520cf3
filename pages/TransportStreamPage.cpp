/*
 * Implements a page that lists transport streams and shows the details of the selected one, with
 * the table, controls and section class supplied by the layout and the derived class's virtual
 * methods. ReadTables stores the header values and InitDialog shows them and fills the stream
 * list. A selection is traced back to its table entry through the two hexadecimal IDs in the row's
 * cells, after which the sections are walked again for the services and delivery parameters. The
 * cell format is therefore part of the lookup, not just display.
 */
#include "pages/TransportStreamPage.h"

#include <cinttypes>
#include <cstdio>

#include "dvb/DeliveryDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"
#include "include/kestrival/PageControls.h"
#include "platform/base/WindowFunctions.h"

namespace {

using namespace TransportStreamDialog;

// ResetTransportStream writes the placeholder to each of these. A field that ShowDeliverySystem
// fills has to be listed here, or its value would stay when another transport stream is selected.
constexpr int kDeliveryFields[] = {
    kDeliverySystemField, kFrequencyField,       kPolarisationField, kModulationField, kSymbolRateField,
    kOrbitalPositionField, kWestEastField, kFecInnerField,     kFecOuterField,
};
constexpr char kNoValue[] = "----";

constexpr SListColumn kStreamColumns[] = {{"ONID", 50}, {"TSID", 50}, {"System", 60}};
constexpr SListColumn kServiceColumns[] = {{"Service ID", 100}, {"Type", 50}};

// The text of a value from a table of names, or `other` past its end.
template <size_t N>
const char* NameFrom(const char* const (&names)[N], unsigned value, const char* other) {
    // The index comes from broadcast data, so it is checked against the table's length: modulation
    // 3 gives "16-QAM" for a satellite, while 4 is past the end and gives `other`.
    return value < N ? names[value] : other;
}

constexpr const char* kPolarizations[] = {"Linear - Horizontal", "Linear - Vertical", "Circular - Left",
                                          "Circular - Right"};
constexpr const char* kSatelliteModulations[] = {"Not defined", "QPSK", "8PSK", "16-QAM"};
// Sixteen entries, one for each value of a four-bit field, so that 15 reaches "no conv. code
// rate".
constexpr const char* kFecInner[] = {
    "Not defined",         "1/2 conv. code rate", "2/3 conv. code rate", "3/4 conv. code rate",
    "5/6 conv. code rate", "7/8 conv. code rate", "8/9 conv. code rate", "reserved",
    "reserved",            "reserved",            "reserved",            "reserved",
    "reserved",            "reserved",            "reserved",            "no conv. code rate",
};
constexpr const char* kWestEast[] = {"Western", "Eastern"};
constexpr const char* kCableModulations[] = {"Not defined", "16-QAM", "32-QAM", "64-QAM", "128-QAM", "256-QAM"};
constexpr const char* kBandwidths[] = {"8 MHz", "7 MHz", "6 MHz", "5 MHz"};
constexpr const char* kConstellations[] = {"QPSK", "16-QAM", "64-QAM"};

// The kind of delivery system that a descriptor tag names, or null.
const char* DeliverySystemOf(uint8_t tag) {
    // A null result tells FillList to go on to the entry's next descriptor.
    switch (tag) {
        case CSatelliteDeliverySystemDescriptor::kTag: return "Satellite";
        case CCableDeliverySystemDescriptor::kTag: return "Cable";
        case CTerrestrialDeliverySystemDescriptor::kTag: return "Terrestrial";
        default: return nullptr;
    }
}

// A value in units of 1/10000 of the named unit, with four decimals: 3120000 gives 312.0000.
std::string FourDecimals(uint32_t value, const char* unit) {
    // The remainder is padded to four digits because it is a fraction: 69000 gives 6.9000, and
    // 3120005 gives 312.0005 where an unpadded 5 would read as 312.5.
    return Format("%" PRIu32 ".%04" PRIu32 " %s", value / 10000, value % 10000, unit);
}

// A value from a "0x"-hexadecimal cell; false when the cell holds none.
bool ParseHexCell(const std::string& text, WORD& value) {
    unsigned parsed = 0;
    // On failure value is left untouched. The literal "0x" has to be there, so this reads only
    // cells written in that form, as FillList does with FormatHex4.
    if (std::sscanf(text.c_str(), "0x%X", &parsed) != 1) return false;
    value = static_cast<WORD>(parsed);
    return true;
}

}  // namespace

// The layout is copied into a constant member, so the caller's structure need not outlive the
// constructor.
CTransportStreamPage::CTransportStreamPage(LPUNKNOWN pUnk, int dialogId, int titleId,
                                           const STransportStreamPageLayout& layout)
    : CTablePage(pUnk, dialogId, titleId), m_layout(layout) {}

HRESULT CTransportStreamPage::ReadTables() {
    if (m_pTableInfo == nullptr) return E_POINTER;
    m_pTableInfo->GetTransportStreamId(&m_transportStreamId);
    return WalkTable(m_pTableInfo, m_layout.tableId, [this](const CSectionVector& sections) {
        for (const CSection* section : sections) {
            // The base class of long sections is enough for the extension and version; whatever
            // depends on the actual table is left to SectionDescriptors, NameIn and Entries of the
            // derived class.
            auto* table = static_cast<const CLongSection*>(section);
            m_networkId = table->GetTableIdExtension();
            m_version = table->GetVersionNumber();
            // Shown as far as its first zero byte, at most 255 characters.
            if (const std::string* name = NameIn(SectionDescriptors(*section)))
                m_name = std::string(name->c_str()).substr(0, 255);
        }
    });
}

void CTransportStreamPage::InitDialog() {
    ShowHeader();
    m_hList = GetDlgItem(m_hDlg, m_layout.streamList);
    m_hSecondList = GetDlgItem(m_hDlg, kServiceList);
    SetUpList(m_hList, kStreamColumns);
    FillList();
    // This also gives the service list its columns, so the dialog starts with placeholders and no
    // services until a row is selected.
    ResetTransportStream();
}

void CTransportStreamPage::OnNotify(const NMHDR& header) {
    // Both the list and the notification code come from the layout, since the derived pages may
    // select on different events.
    if (header.idFrom == static_cast<UINT_PTR>(m_layout.streamList) && header.code == m_layout.selectCode)
        SelectTransportStream();
}

void CTransportStreamPage::ShowHeader() const {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(m_layout.identifierField, FormatDecimalHex(m_networkId));
    SetText(m_layout.versionField, FormatDecimal(m_version));
    SetText(kNameField, m_name);
}

void CTransportStreamPage::FillList() const {
    WalkTable(m_pTableInfo, m_layout.tableId, [this](const CSectionVector& sections) {
        int row = 0;
        for (const CSection* section : sections) {
            for (const SEntry& entry : Entries(*section)) {
                // Columns 0 and 1 are read back by SelectTransportStream as the key of the entry,
                // so their order and format must stay in step with ParseHexCell.
                const int at = InsertRow(m_hList, row, FormatHex4(entry.originalNetworkId));
                // An entry whose row could not be inserted is skipped and its index is used for
                // the next one.
                if (at < 0) continue;
                row = at + 1;
                SetCellText(m_hList, at, 1, FormatHex4(entry.transportStreamId));
                for (const CDescriptor* descriptor : entry.descriptors->GetDescriptors()) {
                    // The first descriptor with a known delivery tag decides the system; an entry
                    // without one leaves the cell blank.
                    if (const char* system = DeliverySystemOf(descriptor->GetTag())) {
                        SetCellText(m_hList, at, 2, system);
                        break;
                    }
                }
            }
        }
    });
}

void CTransportStreamPage::ResetTransportStream() const {
    SetUpList(m_hSecondList, kServiceColumns);
    for (int field : kDeliveryFields) SetText(field, kNoValue);
}

void CTransportStreamPage::SelectTransportStream() const {
    const int row = FindSelectedRow(m_hList);
    // The reset comes before the test of the row, so losing the selection also clears the details
    // of the previous stream.
    ResetTransportStream();
    if (row < 0) return;
    WORD originalNetworkId = 0;
    WORD transportStreamId = 0;
    if (!ParseHexCell(GetCellText(m_hList, row, 0), originalNetworkId) ||
        !ParseHexCell(GetCellText(m_hList, row, 1), transportStreamId))
        return;
    ShowTransportStream(originalNetworkId, transportStreamId);
}

void CTransportStreamPage::ShowTransportStream(WORD originalNetworkId, WORD transportStreamId) const {
    // Entries are found by both IDs, as a transport_stream_id is unique only within its original
    // network.
    WalkTable(m_pTableInfo, m_layout.tableId, [&](const CSectionVector& sections) {
        // Counting across sections lets services from a match in a later section follow those
        // already listed.
        int row = 0;
        for (const CSection* section : sections) {
            for (const SEntry& entry : Entries(*section)) {
                if (entry.originalNetworkId != originalNetworkId || entry.transportStreamId != transportStreamId)
                    continue;
                for (const CDescriptor* descriptor : entry.descriptors->GetDescriptors()) {
                    // Every descriptor that is not a service list goes to ShowDeliverySystem,
                    // which changes nothing for a kind it does not know.
                    if (descriptor->GetTag() != CServiceListDescriptor::kTag) {
                        ShowDeliverySystem(*descriptor);
                        continue;
                    }
                    const auto* list = DescriptorAs<CServiceListDescriptor>(descriptor);
                    // The tag alone does not guarantee the decoded class, so a descriptor that
                    // does not convert is passed over.
                    if (list == nullptr) continue;
                    for (const CServiceListEntry& service : list->GetEntries()) {
                        const int at = InsertRow(m_hSecondList, row, FormatDecimalHex(service.GetServiceId()));
                        if (at < 0) continue;
                        row = at + 1;
                        SetCellText(m_hSecondList, at, 1, FormatHex2(service.GetServiceType()));
                    }
                }
                break;  // the first matching entry of each section
            }
        }
    });
}

// Tries the three delivery classes in turn and writes the fields of the one that fits. The cable
// branch sets only four fields and relies on ResetTransportStream for the others.
void CTransportStreamPage::ShowDeliverySystem(const CDescriptor& descriptor) const {
    // Products are taken in 64 bits: an "unspecified" all-ones field stays a true number.
    if (const auto* satellite = DescriptorAs<CSatelliteDeliverySystemDescriptor>(&descriptor)) {
        SetText(kDeliverySystemField, "Satellite");
        // The descriptor counts in steps of 10 kHz: 1170000 is shown as 11700000 kHz.
        SetText(kFrequencyField, Format("%" PRIu64 " kHz", uint64_t{satellite->GetFrequency()} * 10));
        SetText(kPolarisationField, NameFrom(kPolarizations, satellite->GetPolarization(), "Reserved"));
        SetText(kModulationField, NameFrom(kSatelliteModulations, satellite->GetModulation(), "Reserved"));
        // Here the step is 100 symbols per second, so 275000 is shown as 27500000 symbol/s.
        SetText(kSymbolRateField, Format("%" PRIu64 " symbol/s", uint64_t{satellite->GetSymbolRate()} * 100));
        // The orbital position is still in BCD at this point, unlike the frequency: 0x0192 becomes
        // 192 and is shown as "192 /10", meaning 19.2 degrees.
        SetText(kOrbitalPositionField, Format("%" PRIu32 " /10", BcdToBinary(satellite->GetOrbitalPosition())));
        SetText(kWestEastField, NameFrom(kWestEast, satellite->GetWestEastFlag(), "Eastern"));
        SetText(kFecInnerField, NameFrom(kFecInner, satellite->GetFecInner(), "reserved"));
        SetText(kFecOuterField, kNoValue);
    } else if (const auto* cable = DescriptorAs<CCableDeliverySystemDescriptor>(&descriptor)) {
        SetText(kDeliverySystemField, "Cable");
        SetText(kFrequencyField, FourDecimals(cable->GetFrequency(), "MHz"));
        SetText(kModulationField, NameFrom(kCableModulations, cable->GetModulation(), "Reserved"));
        SetText(kSymbolRateField, FourDecimals(cable->GetSymbolRate(), "Msymbol/s"));
    } else if (const auto* terrestrial = DescriptorAs<CTerrestrialDeliverySystemDescriptor>(&descriptor)) {
        SetText(kDeliverySystemField, "Terrestrial");
        // The centre frequency counts in steps of 10 Hz: 50600000 is shown as 506000000 Hz.
        SetText(kFrequencyField, Format("%" PRIu64 " Hz", uint64_t{terrestrial->GetCentreFrequency()} * 10));
        // For a terrestrial stream the polarisation field carries the channel bandwidth, and the
        // modulation field below it the constellation.
        SetText(kPolarisationField, NameFrom(kBandwidths, terrestrial->GetBandwidth(), "Reserved"));
        SetText(kModulationField, NameFrom(kConstellations, terrestrial->GetConstellation(), "Reserved"));
        // These have no terrestrial value and are written explicitly, so nothing stays from a
        // satellite descriptor shown before in the same entry.
        for (int field : {kOrbitalPositionField, kWestEastField, kFecInnerField, kFecOuterField})
            SetText(field, kNoValue);
    }
}
