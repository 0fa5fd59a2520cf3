#pragma once
// The SDT page: the services of the actual transport stream and those of other transport
// streams, each with the type, provider and name of its service descriptor.

#include "include/kestrival/Classes.h"
#include "pages/PageFramework.h"
#include "platform/base/Guid.h"

class CSdtPage : public CTablePage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CSdtPage(LPUNKNOWN pUnk);

    // The PAT's transport stream ID, then version, transport_stream_id and
    // original_network_id of the last stored SDT actual section.
    HRESULT ReadTables() override;

protected:
    void InitDialog() override;

private:
    void ShowHeader() const;
    void FillActualList() const;
    void FillOtherList() const;

    HWND m_hSecondList = nullptr;
    WORD m_sdtTransportStreamId = 0;
    WORD m_originalNetworkId = 0;
};
