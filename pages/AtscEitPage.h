#pragma once
// The ATSC EIT page: every event of the stored ATSC event information sections, with
// its start in local time, and the details of the selected event: title, start, length,
// extended text, AC-3 audio, content advisory and caption services.

#include <cstdint>
#include <string>

#include "include/kestrival/Classes.h"
#include "pages/PageFramework.h"

// The local time of an ATSC start_time (GPS seconds) with the STT's GPS_UTC_offset, as
// "Www Mmm dd hh:mm:ss yyyy\n"; empty when the C library cannot convert it.
std::string FormatGpsLocalTime(uint32_t gpsSeconds, uint8_t gpsUtcOffset);

class CAtscEitPage : public CTablePage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CAtscEitPage(LPUNKNOWN pUnk);
    ~CAtscEitPage() override;

protected:
    void InitDialog() override;
    void OnNotify(const NMHDR& header) override;
    int VersionTable() const override { return 0xCB; }

private:
    void ShowHeader() const;
    void FillList() const;
    void SelectEvent() const;
    void ShowEventInformation(unsigned sourceId, unsigned eventId) const;
    void ClearEventFields() const;
};
