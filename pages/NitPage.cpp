#include "pages/NitPage.h"

#include <new>

#include "dvb/NameDescriptors.h"
#include "dvb/NitSection.h"
#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"

namespace {
constexpr STransportStreamPageLayout kNitLayout = {0x40, NitDialog::kNetworkIdField, NitDialog::kVersionField,
                                                   NitDialog::kTransportStreamList, LVN_ITEMCHANGED};
}

CUnknown* CNitPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CNitPage(pUnk); }

CNitPage::CNitPage(LPUNKNOWN pUnk) : CTransportStreamPage(pUnk, IDD_NIT_PAGE, IDS_NIT_TITLE, kNitLayout) {}

const CDescriptorList& CNitPage::SectionDescriptors(const CSection& section) const {
    return static_cast<const CNitSection&>(section);
}

std::vector<CTransportStreamPage::SEntry> CNitPage::Entries(const CSection& section) const {
    return EntriesOf<CNitSection>(section);
}

const std::string* CNitPage::NameIn(const CDescriptorList& descriptors) const {
    const auto* name = FindFirst<CNetworkNameDescriptor>(descriptors);
    return name != nullptr ? &name->GetNetworkNameUtf8() : nullptr;
}
