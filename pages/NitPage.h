#pragma once
// The NIT page: the network's transport streams on the shared transport stream page; a
// transport stream is selected when the list's selection changes.

#include "include/kestrival/Classes.h"
#include "pages/TransportStreamPage.h"

class CNitPage : public CTransportStreamPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CNitPage(LPUNKNOWN pUnk);

protected:
    const CDescriptorList& SectionDescriptors(const CSection& section) const override;
    std::vector<SEntry> Entries(const CSection& section) const override;
    const std::string* NameIn(const CDescriptorList& descriptors) const override;
};
