/*
 * Keeps a constant table that ties each page's CLSID to its class name and creation function.
 * GetPageClasses hands out the whole table for enumeration, and FindPageClass searches it for one
 * CLSID; a page without a row can be reached through neither.
 */
#include "pages/PageClasses.h"

#include "pages/AtscEitPage.h"
#include "pages/BatPage.h"
#include "pages/CatPage.h"
#include "pages/DvbEitPages.h"
#include "pages/MgtPage.h"
#include "pages/NitPage.h"
#include "pages/ProgramsPage.h"
#include "pages/SdtPage.h"
#include "pages/VctPage.h"

// Each page enters its row here, in the order of the filter's GetPages.
namespace {
constexpr SPageClass kPageClasses[] = {
    {CLSID_ProgramsPage, "CProgramsPage", &CProgramsPage::CreateInstance},
    {CLSID_CatPage, "CCatPage", &CCatPage::CreateInstance},
    {CLSID_MgtPage, "CMgtPage", &CMgtPage::CreateInstance},
    {CLSID_VctPage, "CVctPage", &CVctPage::CreateInstance},
    {CLSID_AtscEitPage, "CAtscEitPage", &CAtscEitPage::CreateInstance},
    {CLSID_NitPropertyPage, "CNitPage", &CNitPage::CreateInstance},
    {CLSID_BatPropertyPage, "CBatPage", &CBatPage::CreateInstance},
    {CLSID_SdtPropertyPage, "CSdtPage", &CSdtPage::CreateInstance},
    {CLSID_DvbEitActualPage, "CDvbEitActualPage", &CDvbEitActualPage::CreateInstance},
    {CLSID_DvbEitActualSchedulePage, "CDvbEitActualSchedulePage", &CDvbEitActualSchedulePage::CreateInstance},
    {CLSID_DvbEitOtherPage, "CDvbEitOtherPage", &CDvbEitOtherPage::CreateInstance},
    {CLSID_DvbEitOtherSchedulePage, "CDvbEitOtherSchedulePage", &CDvbEitOtherSchedulePage::CreateInstance},
};
constexpr size_t kPageClassCount = sizeof kPageClasses / sizeof kPageClasses[0];
}  // namespace

// The count is written unconditionally, so pCount must not be null. The array is static, so the
// caller must not free it.
const SPageClass* GetPageClasses(size_t* pCount) {
    *pCount = kPageClassCount;
    return kPageClasses;
}

// A linear search in which the first matching row wins; null means the table has no such page.
const SPageClass* FindPageClass(REFCLSID clsid) {
    for (size_t i = 0; i < kPageClassCount; ++i)
        if (kPageClasses[i].clsid == clsid) return &kPageClasses[i];
    return nullptr;
}
