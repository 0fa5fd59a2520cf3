/*
 * Drives the built module from outside, through its exported entry points and through the COM
 * runtime, and checks what it leaves in the registry, which objects it hands out and when it may
 * be unloaded. The fixture gives a test an empty registry file and an initialised COM, and takes
 * both away afterwards. Helpers either load the module briefly to call one export or read back
 * what a call wrote. The loaded modules and the activation list belong to the process, so tests
 * release their objects and free unused libraries before they check that the module is gone.
 */
#include "tests/support/TestData.h"
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/kestrival/Classes.h"
#include "include/kestrival/TableInfo.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/FilterMapperInterfaces.h"
#include "platform/base/PropertyPage.h"
#include "platform/base/SystemFunctions.h"
#include "platform/runtime/ComRuntime.h"
#include "platform/runtime/FilterMapper.h"

namespace {

// Canonical because this path is compared as plain text with the InprocServer32 value and with
// GetLoadedModules(): a symbolic link or a ".." in it would make equal files look different. It
// throws if the module file does not exist.
const std::string kModule = std::filesystem::canonical(KESTRIVAL_MODULE_FILE).string();

// Every test runs against a registry file of its own and inside COM.
class ModuleTest : public testing::Test {
protected:
    // The test's own name goes into the file name, so tests do not share a registry. A file left
    // by an earlier run that was broken off is removed first, since several tests start by
    // expecting nothing to be registered.
    void SetUp() override {
        m_registry = TestTempDir() /
                     (std::string("server-") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".registry");
        std::filesystem::remove(m_registry);
        // The environment belongs to the whole process, so the runtime in this program and the
        // module loaded into it look at the same setting. It has to be in place before the first
        // registry call of the test; the 1 replaces the previous test's value.
        setenv("KESTRIVAL_REGISTRY", m_registry.c_str(), 1);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    // The activation list would otherwise outlive the test, and a later one that expects
    // REGDB_E_CLASSNOTREG would find the module through it. The file goes last, once COM has been
    // closed.
    void TearDown() override {
        CoClearActivationModules();
        CoUninitialize();
        std::filesystem::remove(m_registry);
    }

    // The caller owns the library because the returned pointer is good only while the module stays
    // loaded. The checks are EXPECT and not ASSERT, since a fatal assertion can't be used in a
    // function that returns a value; after a failed check the result may be null.
    template <class F>
    F Entry(CModuleLibrary& library, const char* name) {
        std::string error;
        EXPECT_TRUE(library.Load(kModule, error)) << error;
        auto entry = reinterpret_cast<F>(library.Entry(name));
        EXPECT_NE(entry, nullptr) << name;
        return entry;
    }
    // The library lives just for this call: the export runs before the local is destroyed, and the
    // HRESULT is a plain value that survives the unloading. Tests that go on to check
    // ModuleIsMapped() rely on that.
    HRESULT CallServer(const char* name) {
        CModuleLibrary library;
        return Entry<LPFNREGISTERSERVER>(library, name)();
    }

    std::filesystem::path m_registry;
};

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(const std::string& path) {
    HKEY hKey = nullptr;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, path.c_str(), &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

// A null value name reads the key's default value. Failures come back as marker texts, so a failed
// comparison shows what was wrong: "<no key>" if the key can't be opened, "<no value>" if the
// value is missing, is not a REG_SZ or does not fit the 4096 bytes.
std::string Text(const std::string& path, const char* value) {
    HKEY hKey = nullptr;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, path.c_str(), &hKey) != ERROR_SUCCESS) return "<no key>";
    char buffer[4096];
    DWORD size = sizeof buffer, type = 0;
    const LONG error = RegQueryValueExA(hKey, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(hKey);
    return error == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : "<no value>";
}

// The filter stands first and the property pages follow; the registration test picks the expected
// name by this order.
std::vector<CLSID> ModuleClasses() {
    std::vector<CLSID> classes = {CLSID_SectionFilter};
    classes.insert(classes.end(), std::begin(kPropertyPageClsids), std::end(kPropertyPageClsids));
    return classes;
}

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

// Lists just the legacy filter category, which is where a registration without a category of its
// own ends up. The result starts empty, so the caller's size check also fails if the query does.
std::vector<SRegisteredFilter> MapperFilters() {
    std::vector<SRegisteredFilter> filters;
    EXPECT_EQ(GetRegisteredFilters(&CLSID_LegacyAmFilterCategory, filters), S_OK);
    return filters;
}

// RTLD_NOLOAD gives a handle only if the module is already mapped, so asking does not load it. A
// handle obtained this way still adds a reference; without the dlclose the question itself would
// keep the module mapped and spoil the later unload checks.
bool ModuleIsMapped() {
    void* handle = ::dlopen(kModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
}

TEST_F(ModuleTest, RegisterWritesThirteenServersAndOnlyTheFilterWithTheMapper) {
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);

    // Zero for the filter, above zero for the pages. EXPECT_EQ evaluates its arguments once, so
    // the increment inside it advances one step per class.
    int index = 0;
    for (const CLSID& clsid : ModuleClasses()) {
        SCOPED_TRACE(GuidToString(clsid));
        EXPECT_EQ(Text(ClassKey(clsid), nullptr),
                  index++ == 0 ? "Kestrival PSIP/SI Filter" : "Kestrival PSIP/SI Filter Property Page");
        EXPECT_EQ(Text(ClassKey(clsid) + "\\InprocServer32", nullptr), kModule);
        EXPECT_EQ(Text(ClassKey(clsid) + "\\InprocServer32", "ThreadingModel"), "Both");
    }
    // Besides the thirteen classes, CLSID holds only the mapper's category.
    HKEY hClsid = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &hClsid), ERROR_SUCCESS);
    // Room for a GUID in text form, 38 characters with its braces, and the terminator. The loop
    // below uses count as the index of the next subkey and stops at the first call that fails, so
    // it ends up as the number of subkeys: 13 classes and 1 category make 14.
    char name[64];
    DWORD count = 0;
    while (RegEnumKeyA(hClsid, count, name, sizeof name) == ERROR_SUCCESS) ++count;
    RegCloseKey(hClsid);
    EXPECT_EQ(count, 14u);

    const auto filters = MapperFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].clsid, CLSID_SectionFilter);
    EXPECT_EQ(filters[0].name, "Kestrival PSIP/SI Filter");
    EXPECT_EQ(filters[0].merit, 0x200000u);
    EXPECT_TRUE(filters[0].pins.empty());

    // Registering again leaves the same entries.
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    EXPECT_EQ(MapperFilters().size(), 1u);
}

TEST_F(ModuleTest, UnregisterRemovesEverythingAndSucceedsEveryTime) {
    // Removing what is not there counts as success, both before the first registration and after
    // the entries have gone.
    EXPECT_EQ(CallServer("DllUnregisterServer"), S_OK);  // nothing registered yet
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    EXPECT_EQ(CallServer("DllUnregisterServer"), S_OK);
    EXPECT_EQ(CallServer("DllUnregisterServer"), S_OK);
    for (const CLSID& clsid : ModuleClasses()) EXPECT_FALSE(KeyExists(ClassKey(clsid))) << GuidToString(clsid);
    EXPECT_TRUE(MapperFilters().empty());
}

TEST_F(ModuleTest, DllGetClassObjectAnswersOnlyItsClassesAndFactoryInterfaces) {
    CModuleLibrary library;
    auto getClassObject = Entry<LPFNGETCLASSOBJECT>(library, "DllGetClassObject");
    constexpr CLSID kUnknownClass = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    const struct {
        CLSID clsid;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {CLSID_SectionFilter, IID_IClassFactory, S_OK},
        {CLSID_SectionFilter, IID_IUnknown, S_OK},
        {CLSID_SectionFilter, IID_IPersist, E_NOINTERFACE},
        {CLSID_SectionFilter, IID_IBaseFilter, E_NOINTERFACE},
        {kUnknownClass, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GuidToString(c.clsid) + " " + GuidToString(c.iid));
        // A non-null start value, so that the null check after a refusal proves that the call
        // cleared the pointer.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(c.clsid, c.iid, &pv), c.expected);
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(pv, nullptr);
            // Both interfaces asked for with success derive from IUnknown, so this cast fits
            // either. The reference must go while the library is still loaded, as Release runs
            // code inside the module.
            static_cast<IUnknown*>(pv)->Release();
        } else {
            EXPECT_EQ(pv, nullptr);
        }
    }
}

TEST_F(ModuleTest, DllCanUnloadNowCountsObjectsFactoriesAndLocks) {
    // Declared first and therefore destroyed last: the entry pointers and the objects below need
    // the module's code to the end of the test.
    CModuleLibrary library;
    auto getClassObject = Entry<LPFNGETCLASSOBJECT>(library, "DllGetClassObject");
    auto canUnloadNow = Entry<LPFNCANUNLOADNOW>(library, "DllCanUnloadNow");
    EXPECT_EQ(canUnloadNow(), S_OK);

    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_SectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);  // the factory itself is alive

    // An outer object may only ask for IUnknown.
    void* pv = reinterpret_cast<void*>(1);
    // The outer object only has to be non-null here, because the request is refused for its
    // interface; the factory serves as one.
    EXPECT_EQ(pFactory->CreateInstance(reinterpret_cast<IUnknown*>(pFactory), IID_IBaseFilter, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)), S_OK);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IClassFactory, &pv), E_NOINTERFACE);  // refused, and destroyed

    // The lock belongs to the module and not to the factory that took it: it still holds after
    // that factory and the filter have been released.
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);  // the filter and the lock
    pFilter->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);  // the lock
    // The first factory is gone, so a new one is needed to reach LockServer. The count then runs
    // 1, 0, 0, 1, 0. If the surplus unlock took it to -1, the last pair would end at -1 again
    // instead of 0.
    ASSERT_EQ(getClassObject(CLSID_SectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);  // one unlock too many is not a lock less
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ModuleTest, CoCreateInstanceLoadsTheRegisteredModuleAndFreeingUnloadsIt) {
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
    // Shows that the registering call left nothing loaded, so the mapping seen later comes from
    // CoCreateInstance.
    ASSERT_FALSE(ModuleIsMapped());

    IPsiTableInfo* pInfo = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IPsiTableInfo,
                               reinterpret_cast<void**>(&pInfo)),
              S_OK)
        << GetLastModuleError();
    EXPECT_EQ(GetLoadedModules(), std::vector<std::string>{kModule});
    IBaseFilter* pFilter = nullptr;
    // Two interfaces of one object: releasing pFilter leaves the reference held by pInfo, which is
    // what keeps the module in place at the first CoFreeUnusedLibraries below.
    ASSERT_EQ(pInfo->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)), S_OK);
    CLSID clsid{};
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SectionFilter);
    pFilter->Release();

    CoFreeUnusedLibraries();  // the filter still lives
    EXPECT_TRUE(ModuleIsMapped());
    pInfo->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(GetLoadedModules().empty());
    EXPECT_FALSE(ModuleIsMapped());
}

TEST_F(ModuleTest, AnUnregisteredClassComesFromTheActivationModules) {
    IBaseFilter* pFilter = nullptr;
    // Used before and after each change to the activation list, so the differing results come from
    // the list alone.
    auto create = [&] {
        return CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&pFilter));
    };
    EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
    CoAddActivationModule("/nonexistent/Morvanel.ax");  // a missing module is passed over
    EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
    // Passing over the module hides the reason from the HRESULT, so the path is looked for in the
    // error text instead.
    EXPECT_NE(GetLastModuleError().find("/nonexistent/Morvanel.ax"), std::string::npos);
    CoAddActivationModule(kModule);
    ASSERT_EQ(create(), S_OK);
    pFilter->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleIsMapped());

    EXPECT_EQ(CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, nullptr),
              E_POINTER);
    // The working module is still on the activation list, but a request for a local server does
    // not consider it.
    EXPECT_EQ(CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_LOCAL_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&pFilter)),
              REGDB_E_CLASSNOTREG);
    // Undoes the one CoInitialize of SetUp, so COM is closed for the next call. It is opened again
    // at the end to give TearDown's CoUninitialize its counterpart.
    CoUninitialize();
    EXPECT_EQ(create(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(pFilter, nullptr);
    CoInitialize(nullptr);
}

// A page comes from the module with its title from the module's string table; a page that
// the module does not build yet is refused cleanly.
TEST_F(ModuleTest, ThePagesComeThroughCom) {
    CoAddActivationModule(kModule);
    // Pages may be skipped, so this count keeps the test from passing when every one of them was.
    int built = 0;
    for (const CLSID& clsid : kPropertyPageClsids) {
        SCOPED_TRACE(GuidToString(clsid));
        IPropertyPage* pPage = nullptr;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                            reinterpret_cast<void**>(&pPage));
        if (hr == REGDB_E_CLASSNOTREG) continue;  // CLASS_E_CLASSNOTAVAILABLE from the module
        ASSERT_EQ(hr, S_OK) << GetLastModuleError();
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        ASSERT_EQ(pPage->GetPageInfo(&info), S_OK);
        ASSERT_NE(info.pszTitle, nullptr);
        EXPECT_NE(info.pszTitle[0], 0);
        // The title was allocated for the caller, who frees it with the COM task allocator.
        CoTaskMemFree(info.pszTitle);
        pPage->Release();
        ++built;
    }
    EXPECT_GT(built, 0);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleIsMapped());
}

TEST_F(ModuleTest, ARegisteredModuleThatCannotBeLoadedIsReported) {
    HKEY hKey = nullptr;
    // Written by hand, since DllRegisterServer would enter the path of the real module.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (ClassKey(CLSID_SectionFilter) + "\\InprocServer32").c_str(), &hKey),
              ERROR_SUCCESS);
    const std::string missing = "/nonexistent/Morvanel.ax";
    // The size of a REG_SZ counts its terminating zero, hence the + 1.
    ASSERT_EQ(RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<LPCBYTE>(missing.c_str()),
                             static_cast<DWORD>(missing.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    CoAddActivationModule(kModule);  // a registration wins over the activation list
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &pv),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(pv, nullptr);
    EXPECT_NE(GetLastModuleError().find(missing), std::string::npos);

    // A host that passes over the registration asks a module of its choice.
    EXPECT_EQ(CoCreateInstanceFromModule(missing, CLSID_SectionFilter, nullptr, IID_IBaseFilter, &pv),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(GetLastModuleError().find(missing), std::string::npos);
    // An interface ID passed as the class is simply a class the module does not know. Here the
    // module's own code comes back, where the activation list turns it into REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstanceFromModule(kModule, IID_IUnknown, nullptr, IID_IUnknown, &pv), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(CoCreateInstanceFromModule(kModule, CLSID_SectionFilter, nullptr, IID_IBaseFilter, &pv), S_OK);
    EXPECT_EQ(GetLoadedModules(), std::vector<std::string>{kModule});
    static_cast<IBaseFilter*>(pv)->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleIsMapped());
}

TEST_F(ModuleTest, ADamagedRegistryFailsRegistrationAndCreationAndStaysAsItIs) {
    // The last string lacks its closing quote, so the file can't be read to its end although its
    // first lines are well formed.
    const std::string damaged = "KESTRIVAL REGISTRY 1\nkey \"CLSID\"\nvalue \"x\" sz \"unterminated\n";
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the module opens the file.
    std::ofstream(m_registry) << damaged;
    EXPECT_EQ(CallServer("DllRegisterServer"), HRESULT_FROM_WIN32(ERROR_BADDB));
    EXPECT_EQ(CallServer("DllUnregisterServer"), HRESULT_FROM_WIN32(ERROR_BADDB));
    void* pv = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &pv),
              REGDB_E_READREGDB);
    EXPECT_NE(GetLastModuleError().find(m_registry.string()), std::string::npos);
    // Read back whole after both failed calls: neither may replace a file it could not read, or
    // entries of other classes would be lost.
    std::ifstream in(m_registry);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

TEST_F(ModuleTest, TheOlderMapperFilesFiltersWithPinsAtTheirClass) {
    IFilterMapper* pMapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               reinterpret_cast<void**>(&pMapper)),
              S_OK);
    constexpr CLSID kFilter = MakeGuid("{11111111-2222-3333-4444-555555555555}");
    constexpr CLSID kMajor = MakeGuid("{455F176C-4B06-47CE-9AEF-8CAEF73DF7B5}");
    EXPECT_EQ(pMapper->RegisterFilter(kFilter, L"Test filter", MERIT_NORMAL), S_OK);
    // A pin must exist before it can be given a media type; the same call succeeds once
    // RegisterPin has run.
    EXPECT_EQ(pMapper->RegisterPinType(kFilter, L"In", kMajor, GUID_NULL), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pMapper->RegisterPin(kFilter, L"In", TRUE, FALSE, FALSE, FALSE, GUID_NULL, nullptr), S_OK);
    EXPECT_EQ(pMapper->RegisterPinType(kFilter, L"In", kMajor, GUID_NULL), S_OK);

    std::vector<SRegisteredFilter> filters;
    // A null category asks for the filters of all categories.
    ASSERT_EQ(GetRegisteredFilters(nullptr, filters), S_OK);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].clsid, kFilter);
    EXPECT_EQ(filters[0].name, "Test filter");
    EXPECT_EQ(filters[0].merit, MERIT_NORMAL);
    ASSERT_EQ(filters[0].pins.size(), 1u);
    EXPECT_EQ(filters[0].pins[0].name, "In");
    EXPECT_TRUE(filters[0].pins[0].rendered);
    EXPECT_FALSE(filters[0].pins[0].output);
    ASSERT_EQ(filters[0].pins[0].mediaTypes.size(), 1u);
    EXPECT_EQ(filters[0].pins[0].mediaTypes[0].first, kMajor);

    EXPECT_EQ(pMapper->UnregisterFilter(kFilter), S_OK);
    // Unlike DllUnregisterServer, the mapper reports a filter that is no longer registered.
    EXPECT_EQ(pMapper->UnregisterFilter(kFilter), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(KeyExists(ClassKey(kFilter) + "\\Pins"));
    ASSERT_EQ(GetRegisteredFilters(nullptr, filters), S_OK);
    EXPECT_TRUE(filters.empty());
    pMapper->Release();
}

TEST_F(ModuleTest, TheMapperReplacesARegistrationAndChecksTheDescription) {
    IFilterMapper2* pMapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&pMapper)),
              S_OK);
    constexpr CLSID kFilter = MakeGuid("{11111111-2222-3333-4444-555555555555}");
    const REGPINTYPES types[] = {{&GUID_NULL, &GUID_NULL}};
    WCHAR outName[] = L"Out";  // the published structure names its pin through a non-const pointer
    const REGFILTERPINS pins[] = {{outName, FALSE, TRUE, FALSE, TRUE, nullptr, nullptr, 1, types}};
    // The structures only point to one another, from the registration to its pins and on to the
    // types, so the arrays must outlive the RegisterFilter calls.
    const REGFILTER2 withPin = {1, MERIT_NORMAL, {{1, pins}}};
    const REGFILTER2 withoutPins = {1, MERIT_UNLIKELY, {{0, nullptr}}};
    const REGFILTER2 version2 = {2, MERIT_NORMAL, {{0, nullptr}}};
    EXPECT_EQ(pMapper->RegisterFilter(kFilter, L"F", nullptr, nullptr, nullptr, &withPin), S_OK);
    // Same class and name, but a lower merit and no pins. The two refused calls that follow both
    // carry MERIT_NORMAL, so finding MERIT_UNLIKELY and no pins afterwards proves both that this
    // call replaced the first entry and that the refused ones changed nothing.
    EXPECT_EQ(pMapper->RegisterFilter(kFilter, L"F", nullptr, nullptr, nullptr, &withoutPins), S_OK);
    EXPECT_EQ(pMapper->RegisterFilter(kFilter, L"F", nullptr, nullptr, nullptr, &version2), E_INVALIDARG);
    EXPECT_EQ(pMapper->RegisterFilter(kFilter, nullptr, nullptr, nullptr, nullptr, &withPin), E_INVALIDARG);
    auto filters = MapperFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].merit, MERIT_UNLIKELY);
    EXPECT_TRUE(filters[0].pins.empty());
    EXPECT_EQ(pMapper->UnregisterFilter(nullptr, nullptr, kFilter), S_OK);
    EXPECT_EQ(pMapper->UnregisterFilter(nullptr, nullptr, kFilter), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    pMapper->Release();
}

}  // namespace
