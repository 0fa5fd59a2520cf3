#pragma once
// The four DVB event pages: present/following and schedule events, of the actual transport
// stream and of other ones. They share dialog 108 and differ only in the table they list
// and their title.
//
// The list shows one row per event while a TDT is stored; selecting a row shows the event's
// name, text, start and duration in the "Event Informations" box, which also needs a TOT.

#include <cstdint>

#include "include/kestrival/Classes.h"
#include "pages/PageFramework.h"
#include "platform/base/Guid.h"

// What the four pages share; tableId is the table_id that the page asks GetTable for.
class CDvbEitPage : public CTablePage {
public:
    CDvbEitPage(LPUNKNOWN pUnk, int titleId, uint8_t tableId);

    // The event box for the event of service_id and event_id, looked up in the store: the
    // first section of the service in the table that holds the event. `where`, the row's
    // value that the list was filled with, says where that event was then: taken when it
    // still holds it, so that a row's event is found without a walk over the table.
    void ShowEventInformation(unsigned serviceId, unsigned eventId, LPARAM where = 0);

protected:
    void InitDialog() override;
    void OnNotify(const NMHDR& header) override;
    int VersionTable() const override { return m_tableId; }

private:
    void ShowHeader();
    void FillList();
    void SelectEvent();
    void ClearEventFields();

    const uint8_t m_tableId;
};

// table_id 0x4E: present/following, actual transport stream.
class CDvbEitActualPage : public CDvbEitPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    explicit CDvbEitActualPage(LPUNKNOWN pUnk);
};

// table_id 0x4F: present/following, other transport streams.
class CDvbEitOtherPage : public CDvbEitPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    explicit CDvbEitOtherPage(LPUNKNOWN pUnk);
};

// table_id 0x50 to 0x5F: schedule, actual transport stream.
class CDvbEitActualSchedulePage : public CDvbEitPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    explicit CDvbEitActualSchedulePage(LPUNKNOWN pUnk);
};

// table_id 0x60 to 0x6F: schedule, other transport streams.
class CDvbEitOtherSchedulePage : public CDvbEitPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    explicit CDvbEitOtherSchedulePage(LPUNKNOWN pUnk);
};
