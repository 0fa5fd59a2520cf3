#include "pages/PageClasses.h"

// Each page enters its row here, in the order of the filter's GetPages.
namespace {
constexpr SPageClass kPageClasses[] = {
    {GUID_NULL, nullptr, nullptr},
};
constexpr size_t kPageClassCount = 0;
}  // namespace

const SPageClass* GetPageClasses(size_t* pCount) {
    *pCount = kPageClassCount;
    return kPageClasses;
}

const SPageClass* FindPageClass(REFCLSID clsid) {
    for (size_t i = 0; i < kPageClassCount; ++i)
        if (kPageClasses[i].clsid == clsid) return &kPageClasses[i];
    return nullptr;
}
