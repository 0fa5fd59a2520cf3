// The module's entry points as Windows' loader gives them to a host: Morvanel.ax loaded with
// LoadLibrary, its functions found by name.

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <ocidl.h>
#include <strmif.h>
#include <uuids.h>

#include "include/kestrival/Classes.h"
#include "include/kestrival/TableInfo.h"
#include "tests/windows/WindowsModule.h"

namespace {

// Checks the module only through function pointers found by name, as a COM host would use it. The
// fixture starts COM and loads the module for each test, which then asks for class factories and
// compares the HRESULTs and out-pointers it gets back. Interface pointers have to be released
// within the test, because their code lives in the module that the fixture frees afterwards.
typedef HRESULT(STDAPICALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowFunction)();

class ModuleEntryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_module = LoadLibraryA(ModulePath().c_str());
        ASSERT_NE(m_module, nullptr) << ModulePath() << ": error " << GetLastError();
        // The detour through void* avoids compiler warnings about casting between unrelated
        // function pointer types. A missing export gives null, which the asserts below catch.
        m_getClassObject = reinterpret_cast<GetClassObjectFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
        m_canUnloadNow =
            reinterpret_cast<CanUnloadNowFunction>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
        ASSERT_NE(m_getClassObject, nullptr);
        ASSERT_NE(m_canUnloadNow, nullptr);
    }
    // Runs even after a failed assert in SetUp, so m_module may still be null here. The module is
    // freed while COM is still initialized.
    void TearDown() override {
        if (m_module != nullptr) FreeLibrary(m_module);
        CoUninitialize();
    }

    HMODULE m_module = nullptr;
    GetClassObjectFunction m_getClassObject = nullptr;
    CanUnloadNowFunction m_canUnloadNow = nullptr;
};

TEST_F(ModuleEntryTest, TheLoaderRunsDllMainWhichGivesThePagesTheModulesResources) {
    EXPECT_EQ(GetProcAddress(m_module, "DllMain"), nullptr) << "DllMain is the loader's, not an export";
    // A page's title comes from the module's string table, which the page finds through the
    // module handle that DllMain recorded.
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(m_getClassObject(CLSID_CatPage, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    IPropertyPage* pPage = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&pPage)), S_OK);
    pFactory->Release();
    PROPPAGEINFO info{};
    // The caller states the structure's size before the call, as COM expects.
    info.cb = sizeof info;
    ASSERT_EQ(pPage->GetPageInfo(&info), S_OK);
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_STREQ(info.pszTitle, L"CAT");
    // The strings belong to the caller. CoTaskMemFree accepts null, so the two unchecked ones need
    // no test.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    pPage->Release();
}

TEST_F(ModuleEntryTest, ClassObjectsOnlyForItsClassesAndTheFactoryInterfaces) {
    // A non-null start value shows that the failing call itself clears the pointer.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_getClassObject(CLSID_SectionFilter, IID_IPersist, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    pv = reinterpret_cast<void*>(1);
    // Here the interface is valid but the class is the system's, so the error names the class.
    EXPECT_EQ(m_getClassObject(CLSID_FilterGraph, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(m_getClassObject(CLSID_SectionFilter, IID_IClassFactory, nullptr), E_POINTER);

    for (const CLSID& clsid : kPropertyPageClsids) {
        IUnknown* pUnknown = nullptr;
        ASSERT_EQ(m_getClassObject(clsid, IID_IUnknown, reinterpret_cast<void**>(&pUnknown)), S_OK);
        pUnknown->Release();
    }
}

TEST_F(ModuleEntryTest, CanUnloadOnlyWithoutObjectsFactoriesOrLocks) {
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(m_getClassObject(CLSID_SectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);

    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)), S_OK);
    IPsiTableInfo* pInfo = nullptr;
    EXPECT_EQ(pFilter->QueryInterface(IID_IPsiTableInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    if (pInfo != nullptr) pInfo->Release();
    // The lock outlasts the factory that took it, which is released next.
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "a filter and a lock are left";
    pFilter->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "a lock is left";

    // A new factory can undo the lock because the count belongs to the module, not to one factory
    // object.
    ASSERT_EQ(m_getClassObject(CLSID_SectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

}  // namespace
