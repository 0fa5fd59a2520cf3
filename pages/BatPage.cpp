#include "pages/BatPage.h"

#include <new>

#include "dvb/BatSection.h"
#include "dvb/NameDescriptors.h"
#include "pages/PageResources.h"

namespace {
constexpr STransportStreamPageLayout kBatLayout = {0x4A, 0x47, 1033, 1034, 1035, NM_CLICK};
}

CUnknown* CBatPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CBatPage(pUnk); }

CBatPage::CBatPage(LPUNKNOWN pUnk) : CTransportStreamPage(pUnk, IDD_BAT_PAGE, IDS_BAT_TITLE, kBatLayout) {}

const CDescriptorList& CBatPage::SectionDescriptors(const CSection& section) const {
    return static_cast<const CBatSection&>(section);
}

std::vector<CTransportStreamPage::SEntry> CBatPage::Entries(const CSection& section) const {
    return EntriesOf<CBatSection>(section);
}

const std::string* CBatPage::NameOf(const CDescriptor& descriptor) const {
    auto* name = dynamic_cast<const CBouquetNameDescriptor*>(&descriptor);
    return name != nullptr ? &name->GetBouquetName() : nullptr;
}
