#pragma once
// The VCT page: the virtual channels of the terrestrial virtual channel table, and the
// elementary streams of the selected channel from its service location descriptor.

#include "include/kestrival/Classes.h"
#include "pages/PageFramework.h"

class CVctPage : public CTablePage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CVctPage(LPUNKNOWN pUnk);
    ~CVctPage() override;

protected:
    void InitDialog() override;
    void OnNotify(const NMHDR& header) override;
    int VersionTable() const override { return 0xC8; }

private:
    void ShowHeader() const;
    void FillChannelList() const;
    void SelectChannel() const;
    void ShowChannelStreams(unsigned major, unsigned minor) const;

    HWND m_hSecondList = nullptr;
};
