#include "pages/BatPage.h"

#include <new>

#include "dvb/BatSection.h"
#include "dvb/NameDescriptors.h"
#include "include/kestrival/PageControls.h"
#include "pages/PageResources.h"

namespace {
constexpr STransportStreamPageLayout kBatLayout = {0x4A, BatDialog::kBouquetIdField, BatDialog::kVersionField,
                                                   BatDialog::kTransportStreamList, NM_CLICK};
}

CUnknown* CBatPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CBatPage(pUnk); }

CBatPage::CBatPage(LPUNKNOWN pUnk) : CTransportStreamPage(pUnk, IDD_BAT_PAGE, IDS_BAT_TITLE, kBatLayout) {}

const CDescriptorList& CBatPage::SectionDescriptors(const CSection& section) const {
    return static_cast<const CBatSection&>(section);
}

std::vector<CTransportStreamPage::SEntry> CBatPage::Entries(const CSection& section) const {
    return EntriesOf<CBatSection>(section);
}

const std::string* CBatPage::NameIn(const CDescriptorList& descriptors) const {
    const auto* name = FindFirst<CBouquetNameDescriptor>(descriptors);
    return name != nullptr ? &name->GetBouquetNameUtf8() : nullptr;
}
