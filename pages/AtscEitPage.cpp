#include "pages/AtscEitPage.h"

#include <cctype>
#include <ctime>
#include <new>

#include "atsc/Ac3AudioDescriptor.h"
#include "atsc/AtscDescriptors.h"
#include "atsc/AtscEitSection.h"
#include "atsc/EttSection.h"
#include "atsc/MultipleString.h"
#include "atsc/SttSection.h"
#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"
#include "sections/CalendarTime.h"
#include "platform/base/WindowFunctions.h"

namespace {

using namespace AtscEitDialog;

// The fields emptied before each lookup. A field that ShowEventInformation fills must also stand
// here, or it would go on showing the previous event when the next lookup finds nothing.
constexpr int kEventFields[] = {kTitleField,    kStartField,    kLengthField, kDescriptionField,
                                kAudioField,    kAdvisoryField, kCaptionField};

constexpr WORD kAtscEitTableId = 0xCB;
constexpr WORD kEttTableId = 0xCC;
constexpr WORD kSttTableId = 0xCD;

// FillList writes its cells by position in this array, and SelectEvent reads the ids from columns
// 0 and 1, so a change of order must be made in all three places.
constexpr SListColumn kEventColumns[] = {{"SID", 50}, {"EID", 50},       {"Start Time", 100},
                                         {"ETM", 40}, {"Length(s)", 50}, {"Title", 150}};

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The decimal number at the start of text; 0 when there is none.
unsigned LeadingNumber(const std::string& text) {
    unsigned value = 0;
    // Digits stop counting once the value has reached 100000, so the result is at most 999999 and
    // cannot overflow. A 16-bit id has at most five digits and is read in full: "65535" gives
    // 65535.
    for (size_t i = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i)
        if (value < 100000u) value = value * 10u + static_cast<unsigned>(text[i] - '0');
    return value;
}

// The GPS_UTC_offset of the first stored STT section.
uint8_t GpsUtcOffset(const CSectionVector& stt) {
    // With no STT stored the offset is 0, and start times are then converted without a leap second
    // correction.
    return stt.empty() ? 0 : static_cast<const CSttSection*>(stt.front())->GetGpsUtcOffset();
}

// What the matching events of a selection leave in the event box.
struct SEventDetails {
    // Holds strings of its own, so the controls can be written after the table walks have
    // returned.
    std::string title;
    std::string start;
    std::string length;
    std::string description;
    std::string audio;
    std::string advisory;
    std::string caption;
};

std::string CaptionText(const CCaptionServiceDescriptor& captions) {
    std::string text;
    for (const CCaptionService* service : captions.GetServices()) {
        if (service->GetDigitalCc() == 0)
            text = std::string("Line21 Caption - ") + (service->GetLine21Field() == 0 ? " field 1" : " field 2");
        else
            text = "Advanced Caption - Service Number " + std::to_string(service->GetCaptionServiceNumber());
    }
    return FormatDecimal(captions.GetNumberOfServices()) + " : " + text;
}

}  // namespace

std::string FormatGpsLocalTime(uint32_t gpsSeconds, uint8_t gpsUtcOffset) {
    // In 64 bits: GPS times from 2018 on lie past what a 32-bit time_t holds.
    const long long utc = GpsToUtcSeconds(gpsSeconds, gpsUtcOffset);
    const std::time_t value = static_cast<std::time_t>(utc);
    // A time that does not survive the round trip through time_t gives an empty string instead of
    // a wrong date.
    if (static_cast<long long>(value) != utc) return std::string();
    std::tm local{};
    if (!ToLocalCalendarTime(value, &local)) return std::string();
    // Both values index the name arrays below, so they are checked first.
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) return std::string();
    // The text ends in a line feed. Weekday 6, month 2, day 7, 20:05:09 and year 120 give "Sat Mar
    // 07 20:05:09 2020".
    return Format("%s %s %.2d %.2d:%.2d:%.2d %d\n", kWeekdays[local.tm_wday], kMonths[local.tm_mon], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

CUnknown* CAtscEitPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CAtscEitPage(pUnk); }

CAtscEitPage::CAtscEitPage(LPUNKNOWN pUnk) : CTablePage(pUnk, IDD_ATSC_EIT_PAGE, IDS_ATSC_EIT_TITLE) {}

CAtscEitPage::~CAtscEitPage() = default;

// The list handle and the columns must be in place before FillList inserts rows and selects one.
void CAtscEitPage::InitDialog() {
    ShowHeader();
    m_hList = GetDlgItem(m_hDlg, kEventList);
    SetUpList(m_hList, kEventColumns);
    FillList();
}

void CAtscEitPage::OnNotify(const NMHDR& header) {
    // A list view sends this code for a row that loses the selection as well as for one that gains
    // it, so SelectEvent asks the list for its current selection.
    if (header.idFrom == static_cast<UINT_PTR>(kEventList) && header.code == LVN_ITEMCHANGED) SelectEvent();
}

void CAtscEitPage::ShowHeader() const {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(kVersionField, FormatDecimal(m_version));
}

void CAtscEitPage::FillList() const {
    int rows = 0;
    WalkTable(m_pTableInfo, kAtscEitTableId, [&](const CSectionVector& eits) {
        WalkTable(m_pTableInfo, kSttTableId, [&](const CSectionVector& stt) {
            const uint8_t offset = GpsUtcOffset(stt);
            for (const CSection* section : eits) {
                const auto* eit = static_cast<const CAtscEitSection*>(section);
                for (const CAtscEitEvent* event : eit->GetEvents()) {
                    const int row = InsertRow(m_hList, rows, FormatDecimal(eit->GetTableIdExtension()));
                    if (row < 0) continue;
                    rows = row + 1;
                    SetCellText(m_hList, row, 1, FormatDecimal(event->GetEventId()));
                    SetCellText(m_hList, row, 2, FormatGpsLocalTime(event->GetStartTime(), offset));
                    SetCellText(m_hList, row, 3, Format("%.2X", event->GetEtmLocation()));
                    SetCellText(m_hList, row, 4, FormatDecimal(event->GetLengthInSeconds()));
                    SetCellText(m_hList, row, 5, Utf8TextOf(event->GetTitleText()));
                }
            }
        });
    });
    SetText(kListingLabel, Format("%d Events Listing:", GetRowCount(m_hList)));
    // The selection notification shows the first event.
    if (GetRowCount(m_hList) > 0) SelectRow(m_hList, 0);
}

void CAtscEitPage::ClearEventFields() const {
    for (const int id : kEventFields) SetText(id, std::string());
}

void CAtscEitPage::SelectEvent() const {
    const int row = FindSelectedRow(m_hList);
    if (row < 0) {
        ClearEventFields();
        return;
    }
    ShowEventInformation(LeadingNumber(GetCellText(m_hList, row, 0)), LeadingNumber(GetCellText(m_hList, row, 1)));
}

void CAtscEitPage::ShowEventInformation(unsigned sourceId, unsigned eventId) const {
    ClearEventFields();
    SetText(kEventBox, Format("Event Informations [SID=0x%.4X] [EID=0x%.4X]", sourceId, eventId));
    bool found = false;
    SEventDetails details;
    WalkTable(m_pTableInfo, kAtscEitTableId, [&](const CSectionVector& eits) {
        WalkTable(m_pTableInfo, kSttTableId, [&](const CSectionVector& stt) {
            const uint8_t offset = GpsUtcOffset(stt);
            for (const CSection* section : eits) {
                const auto* eit = static_cast<const CAtscEitSection*>(section);
                if (eit->GetTableIdExtension() != sourceId) continue;
                const CAtscEitEvent* event = nullptr;
                for (const CAtscEitEvent* candidate : eit->GetEvents()) {
                    if (candidate->GetEventId() == eventId) {
                        event = candidate;
                        break;
                    }
                }
                if (event == nullptr) continue;
                // A match in a later section of the same source writes over an earlier one.
                found = true;
                details.title = Utf8TextOf(event->GetTitleText());
                details.start = FormatGpsLocalTime(event->GetStartTime(), offset);
                details.length = FormatDecimal(event->GetLengthInSeconds());
                details.description.clear();
                if (event->GetEtmLocation() != 0) {
                    const uint32_t etmId = EventEtmId(static_cast<uint16_t>(sourceId), static_cast<uint16_t>(eventId));
                    WalkTable(m_pTableInfo, kEttTableId, [&](const CSectionVector& etts) {
                        for (const CSection* ett : etts) {
                            const auto* text = static_cast<const CEttSection*>(ett);
                            if (text->GetEtmId() != etmId) continue;
                            details.description = Utf8TextOf(text->GetExtendedTextMessage());
                            break;
                        }
                    });
                }
                // The last descriptor of each kind decides.
                ForEach<CAc3AudioDescriptor>(*event, [&](const CAc3AudioDescriptor& audio) {
                    details.audio = audio.GetSummary();
                });
                ForEach<CCaptionServiceDescriptor>(*event, [&](const CCaptionServiceDescriptor& captions) {
                    details.caption = CaptionText(captions);
                });
                ForEach<CContentAdvisoryDescriptor>(*event, [&](const CContentAdvisoryDescriptor& advisory) {
                    for (const CRatingRegion* region : advisory.GetRatingRegions()) {
                        if (region->GetRatingDescriptionText() == nullptr) continue;
                        details.advisory = region->GetRatingDescriptionText()->GetUtf8();
                        break;
                    }
                });
            }
        });
    });
    if (!found) return;
    SetText(kTitleField, details.title);
    SetText(kStartField, details.start);
    SetText(kLengthField, details.length);
    SetText(kDescriptionField, details.description);
    SetText(kAudioField, details.audio);
    SetText(kAdvisoryField, details.advisory);
    SetText(kCaptionField, details.caption);
}
