#include "pages/DvbEitPages.h"

#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>

#include "dvb/DvbTime.h"
#include "dvb/EitSection.h"
#include "dvb/EventDescriptors.h"
#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"
#include "platform/base/WindowFunctions.h"

namespace {

using namespace DvbEitDialog;

constexpr WORD kTdtTableId = 0x70;
constexpr WORD kTotTableId = 0x73;

constexpr SListColumn kEventColumns[] = {
    {"SID", 50},      {"EID", 50}, {"Date", 50}, {"Time", 50},
    {"Duration", 60}, {"Status", 30}, {"CA", 30}, {"Title", 150},
};

// These are the list's column indexes, so their order must match kEventColumns.
enum EEventColumn { kSidColumn, kEidColumn, kDateColumn, kTimeColumn, kDurationColumn, kStatusColumn, kCaColumn,
                    kTitleColumn };

// True when GetTable hands out the table: it is stored and passes the store's gates.
bool HasTable(IPsiTableInfo* pTableInfo, WORD tableId) {
    void* pList = nullptr;
    return pTableInfo->GetTable(tableId, &pList) == S_OK && pList != nullptr;
}

// Each part is padded to two digits: 1 hour, 5 minutes and 0 seconds give "01:05:00".
std::string FormatHms(const CBcdTime& time) {
    return Format("%.2d:%.2d:%.2d", time.GetHours(), time.GetMinutes(), time.GetSeconds());
}

// An undefined start, as NVOD reference events carry it: all 40 bits set. It has no date
// and no time to show.
bool IsUndefinedStart(const CEitEvent& event) {
    return event.GetStartTimeMjd() == 0xFFFF && event.GetStartTimeBcd() == 0xFFFFFF;
}

// Where an event was when the list was filled: its section's index in the table and its own
// in the section, as a row's value (never 0, the value of a row without one).
LPARAM EventPlace(size_t section, size_t position) {
    return static_cast<LPARAM>(((static_cast<uint64_t>(section) + 1) << 16) | (position & 0xFFFF));
}

// The event of a service at a place, when the table still has it there; else null.
const CEitEvent* EventAt(const CSectionVector& sections, LPARAM where, unsigned serviceId, unsigned eventId) {
    if (where == 0) return nullptr;
    const auto section = static_cast<size_t>((static_cast<uint64_t>(where) >> 16) - 1);
    if (section >= sections.size()) return nullptr;
    const auto* eit = static_cast<const CEitSection*>(sections[section]);
    const auto& events = eit->GetEvents();
    const size_t position = static_cast<size_t>(where) & 0xFFFF;
    if (eit->GetTableIdExtension() != serviceId || position >= events.size()) return nullptr;
    return events[position]->GetEventId() == eventId ? events[position] : nullptr;
}

// The leading decimal number of a cell; 0 when it has none.
unsigned ParseDecimal(const std::string& text) {
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

CDvbEitPage::CDvbEitPage(LPUNKNOWN pUnk, int titleId, uint8_t tableId)
    : CTablePage(pUnk, IDD_DVB_EIT_PAGE, titleId), m_tableId(tableId) {}

// The list handle must be set before FillList, which selects a row and thereby triggers a
// notification that reads m_hList.
void CDvbEitPage::InitDialog() {
    ShowHeader();
    m_hList = GetDlgItem(m_hDlg, kEventList);
    SetUpList(m_hList, kEventColumns);
    FillList();
}

void CDvbEitPage::ShowHeader() {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(kVersionField, FormatDecimal(m_version));
}

void CDvbEitPage::FillList() {
    int next = 0;
    // Events are listed only while a TDT is stored; the TDT itself is not read.
    WalkTable(m_pTableInfo, m_tableId, [&](const CSectionVector& sections) {
        if (!HasTable(m_pTableInfo, kTdtTableId)) return;
        // Where the first of each service's event ids is, as the event box looks it up.
        std::unordered_map<uint32_t, LPARAM> firstOfEvent;
        for (size_t index = 0; index < sections.size(); ++index) {
            const auto* eit = static_cast<const CEitSection*>(sections[index]);
            const auto& events = eit->GetEvents();
            for (size_t position = 0; position < events.size(); ++position) {
                const CEitEvent* event = events[position];
                const int row = InsertRow(m_hList, next, FormatDecimal(eit->GetTableIdExtension()));
                if (row < 0) continue;
                next = row + 1;
                const uint32_t key = (uint32_t{eit->GetTableIdExtension()} << 16) | event->GetEventId();
                SetRowParam(m_hList, row, firstOfEvent.emplace(key, EventPlace(index, position)).first->second);
                const CMjdUtcTime start(event->GetStartTimeMjd(), event->GetStartTimeBcd());
                const CBcdTime duration(event->GetDuration());
                SetCellText(m_hList, row, kEidColumn, FormatDecimal(event->GetEventId()));
                if (!IsUndefinedStart(*event)) {
                    SetCellText(m_hList, row, kDateColumn,
                                Format("%.2d/%.2d/%.4d", start.GetMonth(), start.GetDay(), start.GetYear()));
                    SetCellText(m_hList, row, kTimeColumn, FormatHms(start));
                }
                SetCellText(m_hList, row, kDurationColumn, FormatHms(duration));
                SetCellText(m_hList, row, kStatusColumn, FormatDecimal(event->GetRunningStatus()));
                SetCellText(m_hList, row, kCaColumn, FormatDecimal(event->GetFreeCaMode()));
                // The first short event descriptor names the event.
                if (const auto* shortEvent = FindFirst<CShortEventDescriptor>(*event))
                    SetCellText(m_hList, row, kTitleColumn, shortEvent->GetEventNameUtf8());
            }
        }
    });
    const int count = GetRowCount(m_hList);
    SetText(kListingLabel, Format("%d Events Listing:", count));
    // The selection's notification fills the event box.
    if (count > 0) SelectRow(m_hList, 0);
}

void CDvbEitPage::OnNotify(const NMHDR& header) {
    // The change notification also arrives when a row loses its selection, so it is used only as a
    // signal, and SelectEvent looks up the current selection itself.
    if (header.idFrom == static_cast<UINT_PTR>(kEventList) && header.code == LVN_ITEMCHANGED) SelectEvent();
}

void CDvbEitPage::ClearEventFields() {
    for (int id : {kTitleField, kStartField, kDurationField, kTextField}) SetText(id, "");
}

void CDvbEitPage::SelectEvent() {
    const int row = FindSelectedRow(m_hList);
    if (row < 0) {
        ClearEventFields();
        return;
    }
    ShowEventInformation(ParseDecimal(GetCellText(m_hList, row, kSidColumn)),
                         ParseDecimal(GetCellText(m_hList, row, kEidColumn)), GetRowParam(m_hList, row));
}

void CDvbEitPage::ShowEventInformation(unsigned serviceId, unsigned eventId, LPARAM where) {
    ClearEventFields();
    SetText(kEventBox,
            Format("Event Informations [SID=0x%.4X] [EID=0x%.4X]", serviceId, eventId));
    // The box needs a TDT and a TOT beside the events; neither is read.
    WalkTable(m_pTableInfo, m_tableId, [&](const CSectionVector& sections) {
        if (!HasTable(m_pTableInfo, kTdtTableId) || !HasTable(m_pTableInfo, kTotTableId)) return;
        auto show = [&](const CEitEvent& event) {
            const CMjdUtcTime start(event.GetStartTimeMjd(), event.GetStartTimeBcd());
            if (!IsUndefinedStart(event)) SetText(kStartField, start.GetText());
            SetText(kDurationField, FormatHms(CBcdTime(event.GetDuration())));
            // Every short event descriptor writes the box: the last one decides it.
            ForEach<CShortEventDescriptor>(event, [&](const CShortEventDescriptor& shortEvent) {
                SetText(kTitleField, shortEvent.GetEventNameUtf8());
                SetText(kTextField, shortEvent.GetEventTextUtf8());
            });
        };
        if (const CEitEvent* event = EventAt(sections, where, serviceId, eventId)) {
            show(*event);
            return;
        }
        for (const CSection* section : sections) {
            const auto* eit = static_cast<const CEitSection*>(section);
            if (eit->GetTableIdExtension() != serviceId) continue;
            for (const CEitEvent* event : eit->GetEvents()) {
                if (event->GetEventId() != eventId) continue;
                show(*event);
                return;
            }
        }
    });
}

// The schedule pages pass the first table id of their range, 0x50 or 0x60, which also serves as
// the table for the version.
CDvbEitActualPage::CDvbEitActualPage(LPUNKNOWN pUnk) : CDvbEitPage(pUnk, IDS_DVB_EIT_ACTUAL_TITLE, 0x4E) {}
CDvbEitOtherPage::CDvbEitOtherPage(LPUNKNOWN pUnk) : CDvbEitPage(pUnk, IDS_DVB_EIT_OTHER_TITLE, 0x4F) {}
CDvbEitActualSchedulePage::CDvbEitActualSchedulePage(LPUNKNOWN pUnk)
    : CDvbEitPage(pUnk, IDS_DVB_EIT_ACTUAL_SCHEDULE_TITLE, 0x50) {}
CDvbEitOtherSchedulePage::CDvbEitOtherSchedulePage(LPUNKNOWN pUnk)
    : CDvbEitPage(pUnk, IDS_DVB_EIT_OTHER_SCHEDULE_TITLE, 0x60) {}

// The creation functions: null when the page cannot be allocated; phr is not written.
CUnknown* CDvbEitActualPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CDvbEitActualPage(pUnk);
}
CUnknown* CDvbEitOtherPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CDvbEitOtherPage(pUnk);
}
CUnknown* CDvbEitActualSchedulePage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CDvbEitActualSchedulePage(pUnk);
}
CUnknown* CDvbEitOtherSchedulePage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CDvbEitOtherSchedulePage(pUnk);
}
