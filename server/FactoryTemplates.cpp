/*
 * Holds the table that ties each CLSID to the code that creates its objects, and the lookups on
 * it. FindFactoryTemplate gives the row for a CLSID, and the row's CreateInstance obtains the
 * function through CreationFunction and calls it. The filter's row names its function directly;
 * the page rows leave it null and are resolved by CLSID in the page table at each call.
 */
#include "server/FactoryTemplates.h"

#include "filter/SectionFilter.h"
#include "pages/PageClasses.h"
#include "platform/base/ComRuntime.h"

namespace {

constexpr WCHAR kFilterName[] = L"Kestrival PSIP/SI Filter";
constexpr WCHAR kPageName[] = L"Kestrival PSIP/SI Filter Property Page";

}  // namespace

// Registered with the mapper under the merit that keeps graph builders from picking it on
// their own; it lists no pins.
const AMOVIESETUP_FILTER g_sudSectionFilter = {&CLSID_SectionFilter, kFilterName, MERIT_DO_NOT_USE, 0, nullptr};

// Rows are filled by position: name, CLSID, creation function, init routine, mapper data. Only a
// row with mapper data is registered with the filter mapper.
const CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_SectionFilter, CSectionFilter::CreateInstance, nullptr, &g_sudSectionFilter},
    {kPageName, &kPropertyPageClsids[0], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[1], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[2], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[3], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[4], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[5], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[6], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[7], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[8], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[9], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[10], nullptr, nullptr, nullptr},
    {kPageName, &kPropertyPageClsids[11], nullptr, nullptr, nullptr},
};

// Counted here because other files see the array declared without a size and cannot apply sizeof
// to it.
const int g_cTemplates = sizeof g_Templates / sizeof g_Templates[0];

LPFNNewCOMObject CFactoryTemplate::CreationFunction() const {
    if (m_lpfnNew != nullptr) return m_lpfnNew;
    const SPageClass* page = FindPageClass(*m_ClsID);
    return page != nullptr ? page->create : nullptr;
}

CUnknown* CFactoryTemplate::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) const {
    const LPFNNewCOMObject create = CreationFunction();
    // The class factory starts with S_OK in this variable and turns a null object with a success
    // code into E_OUTOFMEMORY, so the real reason must be stored here.
    if (create == nullptr) {
        *phr = CLASS_E_CLASSNOTAVAILABLE;
        return nullptr;
    }
    return create(pUnkOuter, phr);
}

const CFactoryTemplate* FindFactoryTemplate(REFCLSID rclsid) {
    for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].IsClassID(rclsid)) return &g_Templates[i];
    return nullptr;
}
