#pragma once
// The BAT page: the bouquet's transport streams, laid out and read as on the NIT page; a
// transport stream is selected by a click on its row.

#include "include/kestrival/Classes.h"
#include "pages/TransportStreamPage.h"

class CBatPage : public CTransportStreamPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CBatPage(LPUNKNOWN pUnk);

protected:
    const CDescriptorList& SectionDescriptors(const CSection& section) const override;
    std::vector<SEntry> Entries(const CSection& section) const override;
    const std::string* NameIn(const CDescriptorList& descriptors) const override;
};
