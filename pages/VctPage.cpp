#include "pages/VctPage.h"

#include <cctype>
#include <new>
#include <string>

#include "atsc/AtscDescriptors.h"
#include "atsc/MultipleString.h"
#include "atsc/VctSections.h"
#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"
#include "pages/StreamTypeNames.h"
#include "platform/base/WindowFunctions.h"

namespace {

using namespace VctDialog;

// The walks cast each section they get for this table_id to CTvctSection, so the two belong
// together.
constexpr WORD kTvctTableId = 0xC8;

constexpr SListColumn kChannelColumns[] = {{"Channel", 60}, {"Station", 80}, {"Source ID", 60},
                                           {"Service", 50}, {"TSID", 50},    {"Description", 150}};
constexpr SListColumn kStreamColumns[] = {{"PID", 80}, {"Type", 50}, {"LC", 50}, {"Contents", 250}};

// The decimal number at the start of text (0 when there is none); pos moves past it.
unsigned LeadingNumber(const std::string& text, size_t& pos) {
    unsigned value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0) {
        // Growth stops once the value has six digits, so it never exceeds 999999 and cannot
        // overflow. Further digits are still consumed, which leaves pos behind the whole number.
        if (value < 100000u) value = value * 10u + static_cast<unsigned>(text[pos] - '0');
        ++pos;
    }
    return value;
}

// The text of the last extended channel name that carries one.
std::string ChannelDescription(const CTvctChannel& channel) {
    std::string description;
    ForEach<CExtendedChannelNameDescriptor>(channel, [&](const CExtendedChannelNameDescriptor& name) {
        if (name.GetLongChannelNameText() != nullptr) description = name.GetLongChannelNameText()->GetUtf8();
    });
    return description;
}

}  // namespace

CUnknown* CVctPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CVctPage(pUnk); }

CVctPage::CVctPage(LPUNKNOWN pUnk) : CTablePage(pUnk, IDD_VCT_PAGE, IDS_VCT_TITLE) {}

CVctPage::~CVctPage() = default;

void CVctPage::InitDialog() {
    ShowHeader();
    m_hList = GetDlgItem(m_hDlg, kChannelList);
    m_hSecondList = GetDlgItem(m_hDlg, kStreamList);
    SetUpList(m_hList, kChannelColumns);
    FillChannelList();
    SetUpList(m_hSecondList, kStreamColumns);
}

void CVctPage::OnNotify(const NMHDR& header) {
    // The list view sends this code for deselected items too, so SelectChannel looks up the
    // current selection itself instead of using the notification's item.
    if (header.idFrom == static_cast<UINT_PTR>(kChannelList) && header.code == LVN_ITEMCHANGED) SelectChannel();
}

void CVctPage::ShowHeader() const {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(kVersionField, FormatDecimal(m_version));
}

void CVctPage::FillChannelList() const {
    WalkTable(m_pTableInfo, kTvctTableId, [this](const CSectionVector& sections) {
        int next = 0;
        for (const CSection* section : sections) {
            for (const CTvctChannel* channel : static_cast<const CTvctSection*>(section)->GetChannels()) {
                // SelectChannel reads this text back as the channel's key, so the format here and
                // the parsing there must change together.
                const int row = InsertRow(
                    m_hList, next, Format("%d.%d", channel->GetMajorChannelNumber(), channel->GetMinorChannelNumber()));
                if (row < 0) continue;
                next = row + 1;
                SetCellText(m_hList, row, 1, channel->GetShortName());
                // The source_id is what joins a channel to its events.
                SetCellText(m_hList, row, 2, FormatHex4(channel->GetSourceId()));
                SetCellText(m_hList, row, 3, FormatHex2(channel->GetServiceType()));
                SetCellText(m_hList, row, 4, FormatHex4(channel->GetChannelTsid()));
                SetCellText(m_hList, row, 5, ChannelDescription(*channel));
            }
        }
    });
}

void CVctPage::SelectChannel() const {
    const int row = FindSelectedRow(m_hList);
    // The stream list is set up anew before the row is tested, so it ends up empty when no channel
    // is selected.
    SetUpList(m_hSecondList, kStreamColumns);
    if (row < 0) return;
    const std::string channel = GetCellText(m_hList, row, 0);
    size_t pos = 0;
    // For "12.3" this gives 12 and stops at the point; the search below finds the point at index
    // 2, and parsing from index 3 gives 3. Without a point, minor stays 0.
    const unsigned major = LeadingNumber(channel, pos);
    unsigned minor = 0;
    const size_t point = channel.find('.');
    if (point != std::string::npos) {
        pos = point + 1;
        minor = LeadingNumber(channel, pos);
    }
    ShowChannelStreams(major, minor);
}

void CVctPage::ShowChannelStreams(unsigned major, unsigned minor) const {
    WalkTable(m_pTableInfo, kTvctTableId, [&](const CSectionVector& sections) {
        // Rows are appended after those already present, and the index carries on from one section
        // to the next.
        int next = GetRowCount(m_hSecondList);
        for (const CSection* section : sections) {
            // The first channel with both numbers counts in each section; a match in a later
            // section adds its streams as well.
            const CTvctChannel* found = nullptr;
            for (const CTvctChannel* channel : static_cast<const CTvctSection*>(section)->GetChannels()) {
                if (channel->GetMajorChannelNumber() == major && channel->GetMinorChannelNumber() == minor) {
                    found = channel;
                    break;
                }
            }
            if (found == nullptr) continue;
            const auto* location = FindFirst<CServiceLocationDescriptor>(*found);
            // A channel without a service location descriptor adds no rows, and the walk goes on
            // to the next section.
            if (location == nullptr) continue;
            for (const CServiceLocationElement* element : location->GetElements()) {
                const int row = InsertRow(m_hSecondList, next, FormatDecimalHex(element->GetElementaryPid()));
                if (row < 0) continue;
                next = row + 1;
                SetCellText(m_hSecondList, row, 1, FormatHex2(element->GetStreamType()));
                SetCellText(m_hSecondList, row, 2, element->GetLanguageCode().c_str());
                // Building a std::string needs a non-null pointer, which GetStreamTypeName
                // provides for each stream type, reserved ones included.
                SetCellText(m_hSecondList, row, 3, std::string(GetStreamTypeName(element->GetStreamType())));
            }
        }
    });
}
